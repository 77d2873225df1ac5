/*
 * Turns a short text into Base64 cipher text and back, using a pass phrase kept in a key file. The
 * text functions choose the phrase and the bytes (GBK or UTF-8) and all end in cryptText, which
 * builds a BlockCipher and runs cfb8 over the bytes. A failure travels back as the text "-1" and
 * an unknown mode as an empty text, so a caller has to compare the result before using it. The
 * column pair prefixes the UTF-8 form, which tells the reader which encoding to undo.
 */
#include "core/cryptstring.h"

#include "core/apppaths.h"
#include "core/textcodec.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

namespace kelvora {

namespace {

using Block = std::array<unsigned char, 8>;

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Triple DES (encrypt K1, decrypt K2, encrypt K3) on one 8-byte block.
class BlockCipher
{
public:
    explicit BlockCipher(const QByteArray& passPhrase)
    {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(passPhrase.constData()),
             static_cast<size_t>(passPhrase.size()), digest);
        // SHA-1 gives 20 bytes and the key takes 24: the last four stay zero from the braces.
        // Ciphers already stored depend on this fill.
        std::array<unsigned char, 24> key{};
        std::copy(digest, digest + SHA_DIGEST_LENGTH, key.begin());
        m_ctx.reset(EVP_CIPHER_CTX_new());
        if (!m_ctx ||
            EVP_EncryptInit_ex(m_ctx.get(), EVP_des_ede3_ecb(), nullptr, key.data(), nullptr) != 1)
            return;
        // Calls pass exactly one whole block and no final call follows, so there is nothing to
        // pad.
        EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0);
        m_ok = true;
    }

    bool ok() const { return m_ok; }

    bool apply(const Block& in, Block& out)
    {
        int len = 0;
        // Deciphering runs the block cipher forwards as well: CFB only needs the same key stream
        // on both sides.
        if (EVP_EncryptUpdate(m_ctx.get(), out.data(), &len, in.data(), 8) != 1 || len != 8) {
            m_ok = false;
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> m_ctx;
    bool m_ok = false;
};

// CFB with 8-bit feedback: the shift register always takes the cipher byte.
bool cfb8(BlockCipher& cipher, const QByteArray& input, bool encrypt, QByteArray& output)
{
    Block reg{};
    Block zero{};
    if (!cipher.apply(zero, reg)) // initial vector: the block operation on zeros
        return false;
    output.resize(input.size());
    Block t{};
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (!cipher.apply(reg, t))
            return false;
        const auto in = static_cast<unsigned char>(input[i]);
        // Only the first byte of the block is used, so each text byte costs one block operation
        // and the output is as long as the input.
        const unsigned char out = in ^ t[0];
        output[i] = static_cast<char>(out);
        const unsigned char c = encrypt ? out : in;
        // Register 1 2 3 4 5 6 7 8 with cipher byte 99 becomes 2 3 4 5 6 7 8 99.
        std::move(reg.begin() + 1, reg.end(), reg.begin());
        reg[7] = c;
    }
    return true;
}

// Only enciphering makes the key file: a key made to decipher would read
// nothing, and a program that only reads (the daemon) writes no file.
QByteArray PassPhraseFor(const QString& mode)
{
    return CipherPassPhrase(mode == QLatin1String("encrypt"));
}

} // namespace

namespace {

QString cryptText(const QByteArray& passPhrase, const QString& text, const QString& mode,
                  bool utf8)
{
    const bool encrypt = mode == QLatin1String("encrypt");
    const bool decrypt = mode == QLatin1String("Decrypt");
    if (!encrypt && !decrypt)
        return {};
    const QString failed = QStringLiteral("-1");
    if (passPhrase.isEmpty())
        return failed;
    BlockCipher cipher(passPhrase);
    if (!cipher.ok())
        return failed;

    if (encrypt) {
        const auto bytes = utf8 ? std::optional<QByteArray>(text.toUtf8()) : toGbk(text);
        if (!bytes)
            return failed;
        QByteArray out;
        if (!cfb8(cipher, *bytes, true, out))
            return failed;
        return QString::fromLatin1(out.toBase64());
    }

    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The length test insists on complete padding: "QUI=" passes, "QUI" fails.
    if (!decoded || text.size() % 4 != 0)
        return failed;
    QByteArray plain;
    if (!cfb8(cipher, decoded.decoded, false, plain))
        return failed;
    if (utf8) {
        const QString result = QString::fromUtf8(plain);
        // fromUtf8 puts a replacement character for bytes that are not UTF-8, so a text that does
        // not encode back to the same bytes was deciphered wrongly, for example with another
        // phrase.
        return result.toUtf8() == plain ? result : failed;
    }
    const auto result = fromGbk(plain);
    return result ? *result : failed;
}

} // namespace

QString CryptStringWithPhrase(const QByteArray& passPhrase, const QString& text,
                              const QString& mode)
{
    return cryptText(passPhrase, text, mode, false);
}

QString CryptStringUtf8(const QString& text, const QString& mode)
{
    // Tested before the phrase is fetched, so an unknown mode neither reads nor makes the key
    // file.
    if (mode != QLatin1String("encrypt") && mode != QLatin1String("Decrypt"))
        return {};
    return cryptText(PassPhraseFor(mode), text, mode, true);
}

QString EncipherColumnSecret(const QString& plainText)
{
    const QString gbk = CryptString(plainText, QStringLiteral("encrypt"));
    if (gbk != QLatin1String("-1"))
        return gbk;
    const QString utf8 = CryptStringUtf8(plainText, QStringLiteral("encrypt"));
    // Base64 has neither "-" nor "{", so neither "-1" nor the prefix can be mistaken for cipher
    // text.
    return utf8 == QLatin1String("-1") ? utf8 : QStringLiteral("{enc8}") + utf8;
}

QString DecipherColumnSecret(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // The prefixes are 6 and 5 characters long and differ at the fifth, so neither matches the
    // other.
    if (stored.startsWith(QLatin1String("{enc8}")))
        return CryptStringUtf8(stored.mid(6), QStringLiteral("Decrypt"));
    return CryptString(stored.startsWith(QLatin1String("{enc}")) ? stored.mid(5) : stored,
                       QStringLiteral("Decrypt"));
}

QByteArray CipherPassPhrase()
{
    return CipherPassPhrase(true);
}

QByteArray CipherPassPhrase(bool makeWhenMissing)
{
    const QString path = AppPaths::dbDir() + QStringLiteral("/cipher.key");
    QFile existing(path);
    // Trimming removes the newline written after the phrase. A file that exists but is empty gives
    // an empty phrase and is not replaced, and cryptText then answers "-1".
    if (existing.open(QIODevice::ReadOnly))
        return existing.readAll().trimmed();
    if (!makeWhenMissing)
        return {};

    QDir().mkpath(AppPaths::dbDir());
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray phrase;
    // The size less one leaves out the terminating zero: 62 characters, indexes 0 to 61.
    for (int i = 0; i < 22; ++i)
        phrase += alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];

    // Created exclusively, so two programs starting at once agree on one phrase.
    QFile made(path);
    if (made.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        made.write(phrase + '\n');
        made.close();
        return phrase;
    }
    // The exclusive open also fails when another program has just made the file; its phrase is
    // then used and the one drawn here is dropped.
    QFile again(path);
    if (again.open(QIODevice::ReadOnly))
        return again.readAll().trimmed();
    return {};
}

QString CryptString(const QString& text, const QString& mode)
{
    if (mode != QLatin1String("encrypt") && mode != QLatin1String("Decrypt"))
        return {};
    return CryptStringWithPhrase(PassPhraseFor(mode), text, mode);
}

} // namespace kelvora
