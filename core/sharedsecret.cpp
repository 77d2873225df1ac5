#include "core/sharedsecret.h"

#include "core/cryptstring.h"
#include "core/dberror.h"
#include "core/sqlutil.h"

#include <sodium.h>

#include <optional>

namespace kelvora {

namespace {

const QLatin1String Mark("{dbk}");
const QString Failed = QStringLiteral("-1");

bool SodiumReady()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The database's key; none when it has none or it cannot be read (a
// database from before the key table, a damaged value).
std::optional<QByteArray> ReadKey(const QSqlDatabase& db)
{
    QVariant stored;
    try {
        stored = SelectValue(db, QStringLiteral("select KeyText from DatabaseKey where id = 1"));
    } catch (const DbError&) {
        return std::nullopt;
    }
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.toString().trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

bool IsSharedSecretForm(const QString& stored)
{
    return stored.startsWith(Mark);
}

bool EnsureDatabaseKey(const QSqlDatabase& db)
{
    if (ReadKey(db))
        return true;
    if (!SodiumReady())
        return false;
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    try {
        RunSql(db, QStringLiteral("insert into DatabaseKey (id, KeyText) values (1, ?)"),
               {QString::fromLatin1(key.toBase64())});
    } catch (const DbError& e) {
        // Another program made it first: its key is the database's.
        if (ClassifyDBError(e.error, e.kind) != DbErrorClass::Duplicate)
            return false;
    }
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    return ReadKey(db).has_value();
}

QString EncipherSharedSecret(const QSqlDatabase& db, const QString& plainText)
{
    if (!SodiumReady())
        return Failed;
    std::optional<QByteArray> key = ReadKey(db);
    if (!key)
        return Failed;
    const QByteArray plain = plainText.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    const bool ok =
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce,
                              reinterpret_cast<const unsigned char*>(key->constData())) == 0;
    sodium_memzero(key->data(), static_cast<size_t>(key->size()));
    if (!ok)
        return Failed;
    return Mark + QString::fromLatin1(out.toBase64());
}

QString DecipherSharedSecret(const QSqlDatabase& db, const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // An earlier version's form: this installation's own key.
    if (!IsSharedSecretForm(stored))
        return DecipherColumnSecret(stored);
    if (!SodiumReady())
        return Failed;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Mark.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Failed;
    const QByteArray& box = decoded.decoded;
    if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return Failed;
    std::optional<QByteArray> key = ReadKey(db);
    if (!key)
        return Failed;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    const bool ok =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData())) == 0;
    sodium_memzero(key->data(), static_cast<size_t>(key->size()));
    if (!ok)
        return Failed;
    const QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return text;
}

} // namespace kelvora
