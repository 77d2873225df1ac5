#pragma once

#include "core/inifile.h"

#include <QString>
#include <QStringList>

namespace kelvora {

// One key of a settings file and the value a reader gets when the file,
// the section or the key is missing.
struct SetKey
{
    const char* section;
    const char* key;
    const char* defaultValue;
};

// Every key of db/set.ini, and the two sections of db/DBServerSet.ini.
// Section and key names compare without case.
namespace setkeys {
// Database kind "SQLITE" or "PGSQL", read upper-cased.
inline constexpr SetKey DataType{"DBSet", "DataType", "pgsql"};
inline constexpr SetKey HostAddress{"DBSet", "HostAddress", "127.0.0.1"};
inline constexpr SetKey UserName{"DBSet", "username", "sa"};
// Enciphered; read and write it through SecretCandidates and WriteSecret.
inline constexpr SetKey Password{"DBSet", "PW", ""};
// "1" traces the start-up steps into log.txt.
inline constexpr SetKey LogFlag{"DBSet", "logflag", "0"};
// Folder of the exit backup, ending in "/".
inline constexpr SetKey BackupFolder{"backpath", "path", ""};
// "1" or "0": the backup window's exit-backup box.
inline constexpr SetKey BackupFlag{"backpath", "flag", "0"};
inline constexpr SetKey ImeName{"ime", "imename", ""};
// Serial port of the SMS modem as chosen in the window's list.
inline constexpr SetKey SmsPort{"smsset", "port", "COM1"};
// SMS message centre: China Mobile's public centre number.
inline constexpr SetKey MessageCenterNum{"smsset", "MessageCenterNum", "+8613800100500"};
// The operator under whose settings the reminder daemon works.
inline constexpr SetKey ServiceUser{"ServiceLogin", "username", ""};
inline constexpr SetKey ServicePassword{"ServiceLogin", "pw", ""}; // enciphered
// The password the home's new working database gave the system
// administrator, in its protected form (HashPassword), never in the clear;
// written when the home is made. The password change reminds an operator
// who still logs in with it. Empty: no reminder.
inline constexpr SetKey InitialAdminPassword{"Admin", "InitialPW", ""};
// db/DBServerSet.ini: the daemon's database account on the server kind.
inline constexpr SetKey LinkUser{"DBLink", "username", "sa"};
inline constexpr SetKey LinkPassword{"DBLink", "PW", ""}; // enciphered
// The server's "host" or "host:port"; empty: HostAddress of set.ini.
inline constexpr SetKey LinkHost{"DBLink", "HostAddress", ""};
// Section of the usage counters; its keys are UsageCounterKeys().
inline constexpr const char* CountSection = "count";
} // namespace setkeys

// The keys of section count, one per main-window function.
const QStringList& UsageCounterKeys();

// The settings file db/set.ini below the home folder.
IniFile SetIni();
// The daemon's server account file, db/DBServerSet.ini below the home folder.
IniFile DbServerSetIni();

// One value, read at once from the file (the key's default when absent).
QString ReadSetting(const SetKey& key);
QString ReadSetting(const IniFile& ini, const SetKey& key);
// Writes one value; false when the file could not be written (the old file
// is then left whole).
bool WriteSetting(const SetKey& key, const QString& value);
bool WriteSetting(const IniFile& ini, const SetKey& key, const QString& value);

// The database kind of the settings file, upper-cased ("SQLITE", "PGSQL").
QString ReadDataType();

// Secrets (passwords) are stored as "{enc}" followed by the cipher's
// Base64 text. A value written in the clear by hand is used as it stands,
// whatever its characters, and a bare cipher that an earlier version wrote
// keeps reading.

// Every password a stored value may stand for, likeliest first: a
// cipher's deciphered text (marked, or bare and printable), then the value
// as it stands (a clear text, however it looks). One empty text when the
// key is empty or missing.
QStringList SecretCandidates(const IniFile& ini, const SetKey& key);
// The likeliest reading. A value that is certainly clear text (not shaped
// like a cipher) is written back enciphered. A cipher that this
// installation cannot decipher (made with another key) is never rewritten.
QString ReadSecret(const IniFile& ini, const SetKey& key);
QString ReadSecret(const IniFile& ini, const QString& section, const QString& key);
// Enciphers and writes; an empty text is written empty. Nothing is written
// when the text cannot be enciphered, so no secret is stored in the clear.
bool WriteSecret(const IniFile& ini, const SetKey& key, const QString& plainText);
// The stored form WriteSecret writes: "{enc}" and the cipher of the text's
// GBK bytes, or "{enc8}" and the cipher of its UTF-8 bytes when GBK lacks a
// character of it; empty for an empty text, "-1" when it cannot be made.
QString EncipheredSecret(const QString& plainText);
// After the password was accepted (a connection opened with it): stores it
// enciphered unless it already is. Failures are swallowed.
void ConfirmSecret(const IniFile& ini, const SetKey& key, const QString& plainText);

// Writes the name of the start-up step reached as the only line of log.txt
// when key logflag of section DBSet is "1"; creates logflag as "0" when it
// is missing. Every failure is swallowed.
void TraceStartup(const QString& stepName);

// Reports a failure whose cause no message box shows (a schema upgrade step
// that failed): one line with the moment and the text on standard error and
// at the end of log.txt, whatever logflag says. Every failure is swallowed.
void LogProblem(const QString& text);

// Adds one to the usage counter key of section count (text that is no
// number counts as 0). Every failure is swallowed.
void CountUsage(const QString& key);

// Process-wide: the input method name edit fields start with, "-1" when
// the settings file could not be read. Empty until LoadImeName runs.
extern QString DefaultImeName;

// Reads section ime, key imename into DefaultImeName; "-1" on failure.
void LoadImeName();

} // namespace kelvora
