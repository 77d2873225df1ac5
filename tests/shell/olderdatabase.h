#pragma once

#include "core/bast.h"

#include <QStringList>

namespace kelvora::test {

// An older database: the shipped schema without what the upgrade adds. The
// main pass and the operation-rights step run on both kinds at login; the
// other steps only on the embedded kind, so only there is their work taken
// away, unless every step is asked for.
QStringList OlderDatabaseStatements(TDBObject kind, bool everyStep = false);

} // namespace kelvora::test
