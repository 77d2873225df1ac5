#include "core/settings.h"

#include "core/apppaths.h"
#include "core/cryptstring.h"

#include <QFile>
#include <QSaveFile>

namespace kelvora {

IniFile SetIni()
{
    return IniFile(AppPaths::setIni());
}

void TraceStartup(const QString& stepName)
{
    const IniFile ini = SetIni();
    if (!ini.hasKey(QStringLiteral("DBSet"), QStringLiteral("logflag"))) {
        ini.writeString(QStringLiteral("DBSet"), QStringLiteral("logflag"), QStringLiteral("0"));
        return;
    }
    if (ini.readString(QStringLiteral("DBSet"), QStringLiteral("logflag")).trimmed() !=
        QLatin1String("1"))
        return;
    QSaveFile log(AppPaths::inHome(QStringLiteral("log.txt")));
    if (!log.open(QIODevice::WriteOnly))
        return;
    log.write(stepName.toUtf8() + '\n');
    log.commit();
}

namespace {

// A deciphered value is taken as real only when it is printable text.
bool looksDeciphered(const QString& value)
{
    if (value == QLatin1String("-1"))
        return false;
    for (const QChar c : value)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

QString ReadDbPassword(const IniFile& ini, const QString& section, const QString& key)
{
    const QString stored = ini.readString(section, key);
    if (stored.isEmpty())
        return {};
    const QString plain = CryptString(stored, QStringLiteral("Decrypt"));
    if (looksDeciphered(plain))
        return plain;
    // Written in the clear by hand or by an older version: use it as it
    // stands and store it enciphered from now on.
    const QString enciphered = CryptString(stored, QStringLiteral("encrypt"));
    if (enciphered != QLatin1String("-1"))
        ini.writeString(section, key, enciphered);
    return stored;
}

} // namespace kelvora
