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
};

} // namespace kelvora
