#include "core/settings.h"

#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cryptstring.h"

#include <QTextStream>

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

// What this version writes before an enciphered secret. Base64 has no
// "{", so a cipher stored bare by an earlier version never starts with it.
const QString SecretMark = QStringLiteral("{enc}");
// Before a cipher of the text's UTF-8 bytes: a secret GBK cannot hold.
const QString Utf8SecretMark = QStringLiteral("{enc8}");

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

QString enciphered(const QString& plainText)
{
    if (plainText.isEmpty())
        return {};
    const QString cipher = CryptString(plainText, QStringLiteral("encrypt"));
    if (cipher != Failed && !cipher.isEmpty())
        return SecretMark + cipher;
    // A character GBK lacks: the UTF-8 bytes are enciphered instead.
    const QString utf8 = CryptStringUtf8(plainText, QStringLiteral("encrypt"));
    if (utf8 == Failed || utf8.isEmpty())
        return Failed;
    return Utf8SecretMark + utf8;
}

// The readings of a stored secret, likeliest first, and whether the stored
// form is certain (marked, or no cipher at all).
struct Readings
{
    QStringList passwords;
    bool clearForCertain = false;
};

Readings readingsOf(const QString& stored)
{
    Readings out;
    if (stored.isEmpty()) {
        out.passwords << QString();
        return out;
    }
    if (stored.startsWith(Utf8SecretMark)) {
        const QString plain =
            CryptStringUtf8(stored.mid(Utf8SecretMark.size()), QStringLiteral("Decrypt"));
        if (plain != Failed)
            out.passwords << plain;
        if (!out.passwords.contains(stored))
            out.passwords << stored;
        return out;
    }
    const bool marked = stored.startsWith(SecretMark);
    const QString cipher = marked ? stored.mid(SecretMark.size()) : stored;
    if (looksLikeCipher(cipher)) {
        const QString plain = CryptString(cipher, QStringLiteral("Decrypt"));
        // A bare cipher of an earlier version deciphers to the text typed in
        // its window; a clear text shaped like one deciphers to noise.
        if (plain != Failed && (marked || printable(plain)))
            out.passwords << plain;
    }
    // Also a clear text that merely looks enciphered, or a cipher made
    // under another key, which is never rewritten.
    if (!out.passwords.contains(stored))
        out.passwords << stored;
    out.clearForCertain = !marked && !looksLikeCipher(stored);
    return out;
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

QStringList SecretCandidates(const IniFile& ini, const SetKey& key)
{
    return readingsOf(ini.readString(sectionOf(key), keyOf(key))).passwords;
}

QString ReadSecret(const IniFile& ini, const QString& section, const QString& key)
{
    const QString stored = ini.readString(section, key);
    const Readings readings = readingsOf(stored);
    if (readings.clearForCertain) {
        // Clear text: used as it stands, and stored enciphered from now on.
        const QString cipher = enciphered(stored);
        if (cipher != Failed)
            ini.writeString(section, key, cipher);
    }
    return readings.passwords.first();
}

QString ReadSecret(const IniFile& ini, const SetKey& key)
{
    return ReadSecret(ini, sectionOf(key), keyOf(key));
}

QString EncipheredSecret(const QString& plainText)
{
    return enciphered(plainText);
}

bool WriteSecret(const IniFile& ini, const SetKey& key, const QString& plainText)
{
    const QString cipher = enciphered(plainText);
    if (cipher == Failed)
        return false;
    return WriteSetting(ini, key, cipher);
}

void ConfirmSecret(const IniFile& ini, const SetKey& key, const QString& plainText)
{
    const QString stored = ini.readString(sectionOf(key), keyOf(key));
    if (stored.startsWith(SecretMark) &&
        CryptString(stored.mid(SecretMark.size()), QStringLiteral("Decrypt")) == plainText)
        return;
    if (stored.startsWith(Utf8SecretMark) &&
        CryptStringUtf8(stored.mid(Utf8SecretMark.size()), QStringLiteral("Decrypt")) == plainText)
        return;
    if (stored.isEmpty() && plainText.isEmpty())
        return;
    WriteSecret(ini, key, plainText);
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
    SaveFileOwnerOnly(AppPaths::inHome(QStringLiteral("log.txt")), stepName.toUtf8() + '\n');
}

void LogProblem(const QString& text)
{
    const QString line = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                         QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextStream(stderr) << line << Qt::endl;
    AppendFileOwnerOnly(AppPaths::inHome(QStringLiteral("log.txt")), line.toUtf8() + '\n');
}

void CountUsage(const QString& key)
{
    const IniFile ini = SetIni();
    const QString section = QString::fromLatin1(setkeys::CountSection);
    // Read and written under the file's lock: two programs counting at once
    // both count.
    ini.updateString(section, key, QString(), [](const QString& stored) -> std::optional<QString> {
        bool ok = false;
        int count = stored.trimmed().toInt(&ok);
        if (!ok)
            count = 0;
        if (count >= std::numeric_limits<int>::max())
            return std::nullopt;
        return QString::number(count + 1);
    });
}

void LoadImeName()
{
    const auto name = SetIni().tryReadString(sectionOf(setkeys::ImeName), keyOf(setkeys::ImeName),
                                             QString::fromUtf8(setkeys::ImeName.defaultValue));
    DefaultImeName = name.value_or(Failed);
}

} // namespace kelvora
