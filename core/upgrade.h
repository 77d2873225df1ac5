#pragma once

#include "core/bast.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QPair>
#include <QStringList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace kelvora {

// The schema upgrade steps the login runs on the data module's working
// database. Each returns a status text: "-1" when it failed, anything else
// when it passed. Every step asks the catalogue whether its change is there
// and makes it only when it is missing, so each may run at every login; a
// change and the fill that goes with it run in one transaction, so a step
// that fails leaves nothing half done and runs whole at the next login.

// The main pass, on both kinds.
QString UpgradeDatabase();
// Operators' scope columns and the operation-rights tables, on both kinds.
QString UpgradePermissionTables();
// The embedded kind only, before the version-gated steps.
QString UpgradeCalibrationDates();

// Whether the last of these routines on this thread failed because
// another program kept the database busy past the wait: the login then
// says so in the busy words instead of its upgrade failure. A routine with
// nothing to change takes no write lock on SQLite and so never waits.
bool LastUpgradeBusy();
// How long a routine that must change something waits for another
// program's write (SQLite) or upgrade to end: 120 s.
int& UpgradeLockWaitMs();

// The version-gated steps of the embedded kind.
QString UpgradeSchema10510();
QString UpgradeSchema10550();
QString UpgradeSchema10720();
QString UpgradeSchema10730();
QString UpgradeSchema10101();
QString UpgradeSchema11200();

// A step that runs when the program's version number exceeds its gate.
struct GatedUpgradeStep
{
    int gate;
    QString (*run)();
};

// The gated steps in the order they run: 10510, 10550, 10720, 10730,
// 10101, 11200.
const QList<GatedUpgradeStep>& GatedUpgradeSteps();

// What the login's schema upgrade brings an embedded database that lacks
// it, in lower case: the tables it creates whole, and per table the columns
// it adds when the table is there. A database of an older version lacks
// only these.
struct SchemaAdditions
{
    QSet<QString> tables;
    QHash<QString, QSet<QString>> columns;
};

// Found once by walking the login's passes (the gated steps the program's
// version passes among them) without a database: each step notes the
// tables and columns it would add instead of adding them.
const SchemaAdditions& SchemaUpgradeAdditions();

// The program's version number: the four-part version text with every "."
// removed, read as one decimal integer ("14.5.0.0" gives 14500); 0 when the
// text is not a version.
int VersionNumber(const QString& versionText);

// The one routine that copies a table from the template database into the
// working database: the template's rows are read first, then, in one
// transaction (a savepoint inside an open one), a table of that name is
// dropped, the template's table with its indexes is created and the rows
// are inserted. Throws DbError; on failure the working table is untouched.
// Afterwards the progress hook runs, unless showProgress is false.
void CopyTemplateTable(const QSqlDatabase& db, const QSqlDatabase& templateDb,
                       const TBast& dialect, const QString& table, bool showProgress = true);

// Called after every table copied from the template, before the step goes
// on: the desktop program shows its please-wait window there. Empty by
// default (the daemon and the tests).
std::function<void()>& UpgradeProgressHook();

// Creates the shipped indexes of a table that are missing and whose
// columns all exist. A unique index that rows already there refuse
// (duplicates, found by a read before anything is written) is left out and
// its name returned; any other failure throws
// DbError. Used after columns are added, and by the main pass on every table.
QStringList EnsureShippedIndexes(const QSqlDatabase& db, const TBast& dialect, const QString& table);

// The tables the reminder daemon writes, DatabaseKey and MailClaim, with
// every column it uses, made or completed as the login's upgrade makes
// them, so that a daemon sends on a database no desktop has upgraded yet.
// Asks the catalogue first and changes nothing on an upgraded database;
// otherwise holds the upgrade's lock while it changes. Throws DbError.
void EnsureDaemonTables(const QSqlDatabase& db, const TBast& dialect);

// What the login says when unique indexes were left out: per table the
// indexes that its duplicate rows refused.
QString DuplicateKeyIndexText(const QList<QPair<QString, QStringList>>& refused);

} // namespace kelvora
