/*
 * Makes and checks password hash strings with libsodium, which ready() initialises before either
 * function uses it. Both turn the password into UTF-8, since different bytes would never verify.
 */
#include "core/password.h"

#include <sodium.h>

namespace kelvora {

namespace {

bool ready()
{
    // A result of 1 means already initialised, so only a negative one is failure; the static keeps
    // the outcome for later calls.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Interactive cost: a login takes a fraction of a second.
constexpr unsigned long long OpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t MemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

} // namespace

QString HashPassword(const QString& password)
{
    if (!ready())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              OpsLimit, MemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& password, const QString& stored)
{
    if (!ready() || !stored.startsWith(QLatin1String("$argon2id$")))
        return false;
    const QByteArray hash = stored.toLatin1();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    // Salt and cost are read from the stored string, so older hashes still verify after OpsLimit
    // or MemLimit changes.
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace kelvora
