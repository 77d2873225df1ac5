/*
 * Copies, restores and compacts the SQLite working file, keeps the exit-backup settings and
 * empties the business tables. Backup and restore both start from a snapshot of the working file,
 * so a failure there ends the call before anything is replaced. Restore and compaction share one
 * order: close the data module's connection, work on the file, reopen it whatever the outcome.
 * File failures come back as return values, while the clearing lets its SQL errors pass to the
 * caller.
 */
#include "shell/databack.h"

#include "core/apppaths.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "shell/login.h"

#include <QFile>
#include <QFileInfo>

namespace kelvora {

namespace {

bool SameFile(const QString& a, const QString& b)
{
    // canonicalFilePath resolves links, so two spellings of one existing file compare equal. It is
    // empty for a file that does not exist, such as a new backup target, and then the absolute
    // paths have to decide.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

ExitBackupSettings ReadExitBackupSettings()
{
    const IniFile ini = SetIni();
    ExitBackupSettings s;
    s.folder = ReadSetting(ini, setkeys::BackupFolder);
    // Only the exact text "1" switches the backup on; a missing or different value reads as off.
    s.enabled = ReadSetting(ini, setkeys::BackupFlag) == QLatin1String("1");
    return s;
}

QString WriteExitBackupSettings(const ExitBackupSettings& settings)
{
    const IniFile ini = SetIni();
    WriteSetting(ini, setkeys::BackupFolder, settings.folder);
    const QString folder = ReadSetting(ini, setkeys::BackupFolder);
    WriteSetting(ini, setkeys::BackupFlag,
                 settings.enabled ? QStringLiteral("1") : QStringLiteral("0"));
    // The folder is set for this run even when the flag is off, so the flag has to be consulted
    // separately.
    BackupPath = folder;
    return folder;
}

QString ExitBackupFolderText(const QString& chosen)
{
    // An empty choice stays empty, because adding the slash would turn it into the root folder.
    // "/data" becomes "/data/", and "/data/" is left alone.
    if (chosen.isEmpty() || chosen.endsWith(QLatin1Char('/')))
        return chosen;
    return chosen + QLatin1Char('/');
}

QString ProposedBackupName()
{
    return QStringLiteral("Kelvora数据备份") + DatabaseFileStamp() + QStringLiteral(".db");
}

bool BackupDatabase(const QString& chosen)
{
    if (chosen.trimmed().isEmpty())
        return false;
    QString target = chosen;
    // Only a name without any suffix is extended: "copy" becomes "copy.db", but "copy.bak" keeps
    // its name. This comes before the comparison with the working file, which must see the final
    // name.
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".db");
    const QString working = AppPaths::workingDatabase();
    // Renaming a copy over the live file would cut the program off its data.
    if (SameFile(target, working))
        return false;
    // The snapshot is written to the target's own folder, so the swap below is a rename within one
    // folder, and an existing target stays untouched until the snapshot is complete.
    const QString partial =
        SnapshotDatabase(working, QFileInfo(target).absolutePath(), QStringLiteral("Kelvora数据备份"));
    if (partial.isEmpty())
        return false;
    if (!ReplaceFileAtomically(partial, target)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

RestoreOutcome RestoreDatabase(TDM& dm, const QString& chosen)
{
    RestoreOutcome outcome;
    const QString working = AppPaths::workingDatabase();
    switch (ExamineDatabaseFile(chosen)) {
    case DatabaseFileKind::NotDatabase:
        outcome.result = RestoreResult::NotDatabase;
        return outcome;
    case DatabaseFileKind::Foreign:
        outcome.result = RestoreResult::Foreign;
        return outcome;
    case DatabaseFileKind::System:
        break;
    }
    // The working file cannot be its own source; this is checked before any copy is made or the
    // connection is closed.
    if (SameFile(chosen, working)) {
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    // The data as it is now goes aside first; without that copy nothing
    // is replaced. It never replaces a file: the chosen one may be an
    // earlier copy aside of the same minute.
    const QString folder = QFileInfo(chosen).absolutePath();
    outcome.asideFile = RenameWithoutReplacing(
        SnapshotDatabase(working, folder, QStringLiteral("Kelvora还原前备份")),
        folder + QStringLiteral("/Kelvora还原前备份") + DatabaseFileStamp());
    if (outcome.asideFile.isEmpty()) {
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    // The connection must be closed before the file is exchanged, and it is reopened before the
    // outcome is looked at, so that a refused restore also gives the session its database back.
    dm.CloseWorkingDatabase();
    const ReplaceOutcome replaced = RestoreDatabaseFile(working, chosen);
    outcome.reopened = dm.ReopenWorkingDatabase();
    outcome.result = replaced == ReplaceOutcome::Done    ? RestoreResult::Restored
                     : replaced == ReplaceOutcome::InUse ? RestoreResult::InUse
                                                         : RestoreResult::Failed;
    // A refused restore changed nothing: its copy aside goes again, so
    // repeated attempts leave no files behind.
    if (replaced != ReplaceOutcome::Done) {
        QFile::remove(outcome.asideFile);
        outcome.asideFile.clear();
    }
    if (outcome.reopened && outcome.result == RestoreResult::Restored) {
        // The upgrade needs the reopened connection. A failure here leaves the result at Restored,
        // so callers must check upgradeFailure and reopened as well; reopened also turns false
        // when the dictionary cannot be loaded.
        outcome.upgradeFailure = RunLoginUpgrades(LoginUpgrades::standard(), dm.FDBType);
        // The caches follow what the upgrade added.
        if (outcome.upgradeFailure.isEmpty() && !dm.OpenDictionary())
            outcome.reopened = false;
    }
    return outcome;
}

bool CompactDatabase(TDM& dm, const QString& file, bool* inUse)
{
    dm.CloseWorkingDatabase();
    const ReplaceOutcome compacted = CompactDatabaseFile(file);
    const bool reopened = dm.ReopenWorkingDatabase();
    // inUse is written on success too. False is also returned when the compaction worked but the
    // reopening did not, and inUse is then false.
    if (inUse)
        *inUse = compacted == ReplaceOutcome::InUse;
    return compacted == ReplaceOutcome::Done && reopened;
}

void ClearBusinessData(const QSqlDatabase& db, bool keepMasterData)
{
    static const char* const business[] = {
        "Delete from 器具库",         "Delete from 修理库",       "Delete from 器具借用",
        "Delete from 器具分类",       "Delete from 环境状况记录库", "Delete from 器具检定",
        "Delete from 检定通知",       "Delete from 检定通知明细", "Delete from 检定结果统计",
        "Delete from 检定结果统计明细", "Delete from 文档类别",     "Delete from 文档管理",
        "Delete from 状态管理",       "Delete from 检定周期修改记录",
        "update Autoid set 前置字符='',后置字符='',当前编号=1",
    };
    // Rows of 数据字典表 whose parid is 0 stay in both cases, as do those with a null parid, since a
    // comparison with null is not true in SQL.
    static const char* const master[] = {
        "Delete from 人员管理", "Delete from 检验规范", "Delete from 部门表",
        "Delete from 检定单位", "Delete from 修理单位", "Delete from 数据字典表 where parid<>0",
    };
    // A failing statement throws out of the loop with the earlier deletions already done, so only
    // a rollback by the caller restores them.
    for (const char* sql : business)
        RunSql(db, QString::fromUtf8(sql));
    if (!keepMasterData)
        for (const char* sql : master)
            RunSql(db, QString::fromUtf8(sql));
    // The cleared classes (and departments) leave no grant behind: a code
    // the numbering hands out again must not reach an old scope.
    DropVanishedScopeCodes(db);
}

} // namespace kelvora
