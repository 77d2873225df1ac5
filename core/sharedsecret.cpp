#include "core/sharedsecret.h"

#include "core/cryptstring.h"
#include "core/dberror.h"
#include "core/sqlutil.h"

#include <QSqlQuery>
#include <QSqlRecord>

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

// The database's key as stored: missing (no row), readable, damaged (a
// row whose text is empty or not the Base64 of 32 bytes: nobody can read
// with it) or unavailable (the table cannot be read: a database from before
// the key table, a lost connection).
enum class KeyState
{
    Missing,
    Readable,
    Damaged,
    Unavailable
};

struct StoredKey
{
    KeyState state = KeyState::Unavailable;
    QByteArray key;
    QVariant text; // the row's value as stored
};

StoredKey ReadKey(const QSqlDatabase& db)
{
    StoredKey out;
    QList<QSqlRecord> rows;
    try {
        rows = SelectRows(db, QStringLiteral("select KeyText from DatabaseKey where id = 1"));
    } catch (const DbError&) {
        return out;
    }
    if (rows.isEmpty()) {
        out.state = KeyState::Missing;
        return out;
    }
    out.text = rows.first().value(0);
    out.state = KeyState::Damaged;
    if (out.text.isNull())
        return out;
    const auto decoded = QByteArray::fromBase64Encoding(out.text.toString().trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_secretbox_KEYBYTES)
        return out;
    out.key = decoded.decoded;
    out.state = KeyState::Readable;
    return out;
}

std::optional<QByteArray> KeyOf(const QSqlDatabase& db)
{
    StoredKey k = ReadKey(db);
    if (k.state != KeyState::Readable)
        return std::nullopt;
    return k.key;
}

// Whether a deciphered text can be a password someone typed: a cipher of
// the earlier form carries no check, so one made under another key, or a
// damaged one, deciphers to bytes that mostly hold control, unassigned or
// private-use characters.
bool Readable(const QString& text)
{
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

bool IsSharedSecretForm(const QString& stored)
{
    return stored.startsWith(Mark);
}

bool EnsureDatabaseKey(const QSqlDatabase& db, bool* replaced)
{
    if (replaced)
        *replaced = false;
    const StoredKey found = ReadKey(db);
    if (found.state == KeyState::Readable)
        return true;
    if (found.state == KeyState::Unavailable || !SodiumReady())
        return false;
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    const QString keyText = QString::fromLatin1(key.toBase64());
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    try {
        if (found.state == KeyState::Missing) {
            RunSql(db, QStringLiteral("insert into DatabaseKey (id, KeyText) values (1, ?)"),
                   {keyText});
        } else {
            // A key nobody can read protects nothing: it is replaced, unless
            // another program replaced it first (the row no longer holds
            // the damaged text).
            const int changed =
                found.text.isNull()
                    ? RunSql(db, QStringLiteral("update DatabaseKey set KeyText = ? "
                                                "where id = 1 and KeyText is null"),
                             {keyText})
                          .numRowsAffected()
                    : RunSql(db, QStringLiteral("update DatabaseKey set KeyText = ? "
                                                "where id = 1 and KeyText = ?"),
                             {keyText, found.text.toString()})
                          .numRowsAffected();
            if (replaced)
                *replaced = changed > 0;
        }
    } catch (const DbError& e) {
        // Another program made it first: its key is the database's.
        if (ClassifyDBError(e.error, e.kind) != DbErrorClass::Duplicate)
            return false;
    }
    return ReadKey(db).state == KeyState::Readable;
}

QString EncipherSharedSecret(const QSqlDatabase& db, const QString& plainText)
{
    if (!SodiumReady())
        return Failed;
    std::optional<QByteArray> key = KeyOf(db);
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
    // An earlier version's form: this installation's own key. Nothing tells
    // a wrong key there but what it reads to.
    if (!IsSharedSecretForm(stored)) {
        const QString text = DecipherColumnSecret(stored);
        return text == Failed || Readable(text) ? text : Failed;
    }
    if (!SodiumReady())
        return Failed;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Mark.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Failed;
    const QByteArray& box = decoded.decoded;
    if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return Failed;
    std::optional<QByteArray> key = KeyOf(db);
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
