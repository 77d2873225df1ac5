#include "core/settings.h"

#include "core/apppaths.h"
#include "core/cryptstring.h"

#include <QSaveFile>

#include <limits>

namespace kelvora {

QString DefaultImeName;

namespace {

QString sectionOf(const SetKey& key)
{
    return QString::fromLatin1(key.section);
}

QString keyOf(const SetKey& key)
{
    return QString::fromLatin1(key.key);
}

const QString Failed = QStringLiteral("-1");

// Strict Base64 as the cipher writes it: whole groups of four, padding
// only at the end.
bool looksLikeCipher(const QString& text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    const qsizetype body = text.size() - (text.endsWith(QLatin1String("==")) ? 2
                                          : text.endsWith(QLatin1Char('='))  ? 1
                                                                             : 0);
    for (qsizetype i = 0; i < body; ++i) {
        const QChar c = text[i];
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') &&
            c != QLatin1Char('/'))
            return false;
    }
    return true;
}

bool printable(const QString& text)
{
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

const QStringList& UsageCounterKeys()
{
    static const QStringList keys = {
        QStringLiteral("ACount"),    QStringLiteral("ARepair"), QStringLiteral("Apopedom"),
        QStringLiteral("AAuto"),     QStringLiteral("ADDic"),   QStringLiteral("AMeasureNotice"),
        QStringLiteral("AMeasure"),  QStringLiteral("ABorrow"), QStringLiteral("APlan"),
        QStringLiteral("AMeaRes"),   QStringLiteral("AMeaMon"), QStringLiteral("ATimeout"),
        QStringLiteral("AType"),     QStringLiteral("AWakeup"), QStringLiteral("ACustomer"),
        QStringLiteral("AGetExcel"), QStringLiteral("AFile")};
    return keys;
}

IniFile SetIni()
{
    return IniFile(AppPaths::setIni());
}

IniFile DbServerSetIni()
{
    return IniFile(AppPaths::dbDir() + QStringLiteral("/DBServerSet.ini"));
}

QString ReadSetting(const IniFile& ini, const SetKey& key)
{
    return ini.readString(sectionOf(key), keyOf(key), QString::fromUtf8(key.defaultValue));
}

QString ReadSetting(const SetKey& key)
{
    return ReadSetting(SetIni(), key);
}

bool WriteSetting(const IniFile& ini, const SetKey& key, const QString& value)
{
    return ini.writeString(sectionOf(key), keyOf(key), value);
}

bool WriteSetting(const SetKey& key, const QString& value)
{
    return WriteSetting(SetIni(), key, value);
}

QString ReadDataType()
{
    return ReadSetting(setkeys::DataType).trimmed().toUpper();
}

QString ReadSecret(const IniFile& ini, const QString& section, const QString& key)
{
    const QString stored = ini.readString(section, key);
    if (stored.isEmpty())
        return {};
    if (looksLikeCipher(stored)) {
        const QString plain = CryptString(stored, QStringLiteral("Decrypt"));
        if (plain != Failed && printable(plain))
            return plain;
        // Either a clear text that happens to look like a cipher or a cipher
        // made under another key: rewriting it could destroy the only copy.
        // (A cipher of another key may also decipher to printable garbage;
        // neither case can be told apart for certain without the key.)
        return stored;
    }
    // Clear text: use it as it stands, and store it enciphered from now on.
    const QString enciphered = CryptString(stored, QStringLiteral("encrypt"));
    if (enciphered != Failed && !enciphered.isEmpty())
        ini.writeString(section, key, enciphered);
    return stored;
}

QString ReadSecret(const IniFile& ini, const SetKey& key)
{
    return ReadSecret(ini, sectionOf(key), keyOf(key));
}

bool WriteSecret(const IniFile& ini, const SetKey& key, const QString& plainText)
{
    if (plainText.isEmpty())
        return WriteSetting(ini, key, QString());
    const QString enciphered = CryptString(plainText, QStringLiteral("encrypt"));
    if (enciphered == Failed || enciphered.isEmpty())
        return false;
    return WriteSetting(ini, key, enciphered);
}

Account ReadServiceLogin(const IniFile& ini)
{
    return {ReadSetting(ini, setkeys::ServiceUser), ReadSecret(ini, setkeys::ServicePassword)};
}

Account ReadDbLink(const IniFile& ini)
{
    return {ReadSetting(ini, setkeys::LinkUser), ReadSecret(ini, setkeys::LinkPassword)};
}

void TraceStartup(const QString& stepName)
{
    const IniFile ini = SetIni();
    const QString section = sectionOf(setkeys::LogFlag);
    const QString key = keyOf(setkeys::LogFlag);
    if (!ini.hasKey(section, key)) {
        ini.writeString(section, key, QString::fromLatin1(setkeys::LogFlag.defaultValue));
        return;
    }
    if (ini.readString(section, key).trimmed() != QLatin1String("1"))
        return;
    QSaveFile log(AppPaths::inHome(QStringLiteral("log.txt")));
    if (!log.open(QIODevice::WriteOnly))
        return;
    log.write(stepName.toUtf8() + '\n');
    log.commit();
}

void CountUsage(const QString& key)
{
    const IniFile ini = SetIni();
    const QString section = QString::fromLatin1(setkeys::CountSection);
    const int count = ini.readInteger(section, key, 0);
    if (count < std::numeric_limits<int>::max())
        ini.writeInteger(section, key, count + 1);
}

void LoadImeName()
{
    const auto name = SetIni().tryReadString(sectionOf(setkeys::ImeName), keyOf(setkeys::ImeName),
                                             QString::fromUtf8(setkeys::ImeName.defaultValue));
    DefaultImeName = name.value_or(Failed);
}

} // namespace kelvora
