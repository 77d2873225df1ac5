#pragma once

#include "core/dbfile.h"

#include <QSqlDatabase>
#include <QString>

namespace kelvora {

class TDM;

// Database maintenance without windows: backup, restore and compaction of
// the SQLite working file, the exit-backup settings, and the clearing of
// the business data (both kinds).

// The exit-backup box of the backup window: on or off, and the folder.
struct ExitBackupSettings
{
    bool enabled = false;
    QString folder;
};

ExitBackupSettings ReadExitBackupSettings();
// Writes the folder, reads it back, writes the flag and makes the folder
// read back the exit-backup folder of this run (BackupPath). Returns it.
QString WriteExitBackupSettings(const ExitBackupSettings& settings);
// A folder chosen in the folder dialog as the box shows it: ending in "/".
QString ExitBackupFolderText(const QString& chosen);

// The name the save dialog proposes: "Kelvora数据备份" + stamp + ".db".
QString ProposedBackupName();

// Writes a consistent copy of the working file to target, replacing a file
// of that name (the save dialog asked). A missing ".db" is appended; the
// working file itself is never a target. False when nothing was written.
bool BackupDatabase(const QString& target);

enum class RestoreResult
{
    Restored,
    NotDatabase, // refused: not an SQLite database, or a damaged one
    Foreign,     // refused: a database, but not one of this system
    InUse,       // another program has the working file open: nothing changed
    Failed,      // the copy aside or the replacement failed
};

struct RestoreOutcome
{
    RestoreResult result = RestoreResult::Failed;
    // The previous working file, kept beside the chosen one as
    // "Kelvora还原前备份" + stamp + ".db" (never replacing a file); only
    // when the restore went ahead: a refused one removes its copy again.
    QString asideFile;
    // The connection is open again (on the restored file, or on the old one).
    bool reopened = true;
    // The login's upgrade of the restored file, run before the session goes
    // on (a backup of an older version lacks what this version's windows
    // read): its failure text, empty when it upgraded or had nothing to do.
    QString upgradeFailure;
};

// Looks at the chosen file first and changes nothing when it is not a
// database of this system. Otherwise keeps the current working file aside
// beside the chosen one, closes the data module's connection, replaces the
// working file by a consistent copy of the chosen one, and reopens.
// Nothing is replaced when the copy aside cannot be made or another
// program holds the working file.
RestoreOutcome RestoreDatabase(TDM& dm, const QString& chosen);

// Compacts the working file: closes the data module's connection, VACUUM
// into a temporary file and a rename over the working file, reopens (also
// after a failure). True when compacted and reopened; inUse (when given)
// tells whether it failed because another program has the file open.
bool CompactDatabase(TDM& dm, const QString& file, bool* inUse = nullptr);

// Deletes the business data in the order the system's tables need, then
// restarts every numbering kind at 1 without prefix or suffix; with
// keepMasterData false also the personnel, norms, departments,
// calibration and repair organisations and the dictionary's values. The
// instrument classes go in both cases, and the operators' scopes lose the
// classes and departments cleared. Operators, roles, the field table,
// settings, reminder items, standards, plans and training stay. Runs in
// the caller's transaction; throws DbError.
void ClearBusinessData(const QSqlDatabase& db, bool keepMasterData);

} // namespace kelvora
