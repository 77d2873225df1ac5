#pragma once

#include <QString>

namespace kelvora {

// The home folder holds db/ (settings, databases, cipher key), report/,
// ExcelTmp/, log/ and temporary files. It is $KELVORA_HOME when set, else
// the folder of the program file when that holds db/, else (an installed
// program) kelvora/ in the user's XDG data folder.
class AppPaths
{
public:
    static QString home();
    static QString dbDir();
    static QString setIni();           // db/set.ini
    static QString workingDatabase();  // db/Halvern.db
    static QString templateDatabase(); // db/version7.0.db
    static QString reportDir();
    // Joins a path below the home folder.
    static QString inHome(const QString& relative);
    // The folder below the home, made (with its missing parents below the
    // home) readable by its owner only, whatever the umask; an existing one
    // is made so too. Empty when it cannot be made.
    static QString privateFolder(const QString& relative);
};

// Makes the file, empty when missing, readable and writable by its owner
// only, so that what is then written into it (truncating, or by a QSaveFile,
// which keeps the modes of the file it replaces) is never readable by
// others, whatever the umask. False when it cannot be made so.
bool PrepareOwnerOnlyFile(const QString& path);

} // namespace kelvora
