#pragma once

#include "core/inifile.h"

#include <QString>

namespace kelvora {

// The settings file db/set.ini below the home folder.
IniFile SetIni();

// Writes the name of the start-up step reached as the only line of log.txt
// when key logflag of section DBSet is "1"; creates logflag as "0" when it
// is missing. Every failure is swallowed.
void TraceStartup(const QString& stepName);

// The database password of section DBSet, deciphered. A password that an
// older file holds in the clear is recognised, used, and written back
// enciphered.
QString ReadDbPassword(const IniFile& ini, const QString& section = QStringLiteral("DBSet"),
                       const QString& key = QStringLiteral("PW"));

} // namespace kelvora
