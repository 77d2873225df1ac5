#include "core/apppaths.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dbfile.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/schemacatalog.h"
#include "core/upgrade.h"
#include "shell/databack.h"
#include "shell/login.h"
#include "shell/widgets/cleardatafrm.h"
#include "shell/widgets/databackfrm.h"
#include "tests/shell/olderdatabase.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kelvora;

namespace {

const QString RestoreFailed = QStringLiteral(
    "恢复数据失败，请检查文件路径是否正确，并且要保证您的主程序处于关闭状态！");
const QString RestoreInUse =
    QStringLiteral("恢复数据失败：另一个程序正在使用数据库，数据没有恢复，请稍后重试！");

QStringList DepartmentNames(const QSqlDatabase& db)
{
    QStringList names;
    for (const QSqlRecord& r : SelectRows(db, "select departname from 部门表 order by departname"))
        names << r.value(0).toString();
    return names;
}

void AddDepartment(const QSqlDatabase& db, const QString& code, const QString& name)
{
    RunSql(db, "insert into 部门表 (departcode, departname) values (?, ?)", {code, name});
}

// Writes an SQLite file with one table of its own.
void WriteForeignDatabase(const QString& path)
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "foreign_db");
        other.setDatabaseName(path);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("create table 部门表 (departname text)"));
        ASSERT_TRUE(q.exec("insert into 部门表 values ('别的系统')"));
        other.close();
    }
    QSqlDatabase::removeDatabase("foreign_db");
}

// Writes a copy of the working database, then changes its schema with the
// statements.
void WriteAlteredCopy(const QString& path, const QStringList& statements)
{
    ASSERT_TRUE(BackupDatabase(path));
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "altered_db");
        copy.setDatabaseName(path);
        ASSERT_TRUE(copy.open());
        QSqlQuery q(copy);
        for (const QString& sql : statements)
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        copy.close();
    }
    QSqlDatabase::removeDatabase("altered_db");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// ---- backup, restore, compaction (the SQLite working file) ----------------

class DataBackWindow : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 30)));
        folder = home->file("bak");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        window.reset();
        Clock::reset();
        BackupPath.clear();
        test::WindowTest::TearDown();
    }
    TFrm_DataBack& open()
    {
        window = std::make_unique<TFrm_DataBack>();
        window->show();
        return *window;
    }
    QStringList backupFolderFiles() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString folder;
    std::unique_ptr<TFrm_DataBack> window;
};

INSTANTIATE_TEST_SUITE_P(Kinds, DataBackWindow, ::testing::Values(pSQLite), test::KindName);

TEST_P(DataBackWindow, BackupTakenWhileRunningRestoresToTheSameData)
{
    AddDepartment(db(), "01", "备份前");
    TFrm_DataBack& w = open();
    // The name typed without its extension gets ".db"; a transaction open
    // on the program's connection is not part of the copy.
    ASSERT_TRUE(Transactions::begin(db(), this));
    AddDepartment(db(), "02", "未提交");
    messages->answerText(folder + "/周一");
    ASSERT_TRUE(test::clickButton(w.Btn_Back));
    Transactions::rollback(db(), this);
    EXPECT_EQ(messages->texts(), QStringList{"备份数据成功！"});
    // The save dialog proposes the name with the date stamp.
    EXPECT_EQ(messages->questions().value(0),
              "数据备份|" + AppPaths::inHome("Kelvora数据备份2024年03月01日17时05分.db"));
    const QString backup = folder + "/周一.db";
    ASSERT_EQ(ExamineDatabaseFile(backup), DatabaseFileKind::System);
    EXPECT_EQ(backupFolderFiles(), QStringList{"周一.db"});
    EXPECT_EQ((QFileInfo(backup).permissions() & (QFile::ReadOther | QFile::ReadGroup)).toInt(), 0);

    // The data changes, then the backup comes back.
    RunSql(db(), "delete from 部门表");
    AddDepartment(db(), "03", "备份后");
    messages->clear();
    messages->answerText(backup);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    EXPECT_EQ(messages->texts(), (QStringList{"确实要恢复数据库吗？", "恢复数据成功！"}));
    // The program's connection works on the restored data at once, and
    // other programs see it too.
    EXPECT_EQ(DepartmentNames(db()), QStringList{"备份前"});
    EXPECT_EQ(DepartmentNames(otherConnection()), QStringList{"备份前"});
    RunSql(db(), "insert into 部门表 (departcode, departname) values ('04', '恢复后')");
    EXPECT_EQ(committedCount("select count(*) from 部门表"), 2);
    // The data as it was before the restore lies beside the backup.
    const QString aside = folder + "/Kelvora还原前备份2024年03月01日17时05分.db";
    ASSERT_TRUE(QFileInfo::exists(aside));
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "aside_check");
        copy.setDatabaseName(aside);
        ASSERT_TRUE(copy.open());
        EXPECT_EQ(DepartmentNames(copy), QStringList{"备份后"});
        copy.close();
    }
    QSqlDatabase::removeDatabase("aside_check");
    // The backup itself is untouched.
    EXPECT_EQ(ExamineDatabaseFile(backup), DatabaseFileKind::System);
}

TEST_P(DataBackWindow, RestoreRefusesWhatIsNotADatabaseOfThisSystem)
{
    AddDepartment(db(), "01", "现有数据");
    const QByteArray header("SQLite format 3", 16);
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> write;
        QString message;
    };
    const QString notDatabase = "所选文件不是有效的数据库文件，数据没有恢复。";
    const QString foreign = "所选文件不是本系统的数据库，数据没有恢复。";
    const Case cases[] = {
        {"text.db", [](const QString& p) { WriteBytes(p, "部门表,现有数据\n"); }, notDatabase},
        {"empty.db", [](const QString& p) { WriteBytes(p, ""); }, notDatabase},
        {"damaged.db",
         [&](const QString& p) { WriteBytes(p, header + QByteArray(8192, '\x5a')); }, notDatabase},
        {"other.db", [](const QString& p) { WriteForeignDatabase(p); }, foreign},
        // Copies of a working database with schema objects of their own.
        {"trigger.db",
         [](const QString& p) {
             WriteAlteredCopy(p, {"create trigger kv_t after insert on 器具检定 "
                                  "begin delete from 器具库; end"});
         },
         foreign},
        {"view.db",
         [](const QString& p) { WriteAlteredCopy(p, {"create view kv_v as select * from 器具库"}); },
         foreign},
        // A column and a table that every version has, which no upgrade
        // brings back.
        {"column.db",
         [](const QString& p) {
             WriteAlteredCopy(p, {"alter table 器具库 drop column 规格型号"});
         },
         foreign},
        {"missing.db",
         [](const QString& p) { WriteAlteredCopy(p, {"drop table 检定计划表"}); },
         foreign},
        // An older version's backup that carries a trigger of its own.
        {"oldtrigger.db",
         [](const QString& p) {
             WriteAlteredCopy(p, test::OlderDatabaseStatements(pSQLite) +
                                     QStringList{"create trigger kv_t after insert on 器具检定 "
                                                 "begin delete from 器具库; end"});
         },
         foreign},
        {"table.db",
         [](const QString& p) { WriteAlteredCopy(p, {"create table kv_extra (a text)"}); },
         foreign},
        {"index.db",
         [](const QString& p) {
             WriteAlteredCopy(p, {"create table kv_extra (a text)",
                                  "create index kv_extra_a on kv_extra (a)"});
         },
         foreign},
        // The names of the tables every version has, and nothing else.
        {"names.db",
         [](const QString& p) {
             {
                 QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "names_db");
                 other.setDatabaseName(p);
                 ASSERT_TRUE(other.open());
                 QSqlQuery q(other);
                 for (const char* t : {"systemset", "字段表", "fun", "login", "器具库"})
                     ASSERT_TRUE(q.exec(QStringLiteral("create table %1 (a text)")
                                            .arg(QString::fromUtf8(t))));
                 other.close();
             }
             QSqlDatabase::removeDatabase("names_db");
         },
         foreign},
    };
    TFrm_DataBack& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        c.write(path);
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        messages->clear();
        messages->answerText(path);
        messages->answer(mb::IdOk);
        ASSERT_TRUE(test::clickButton(w.Btn_Restore));
        EXPECT_EQ(messages->texts(), (QStringList{"确实要恢复数据库吗？", c.message}));
        // Nothing changed: the working data, the chosen file, no copy aside.
        EXPECT_EQ(DepartmentNames(db()), QStringList{"现有数据"});
        EXPECT_EQ(DepartmentNames(otherConnection()), QStringList{"现有数据"});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        for (const QString& file : backupFolderFiles())
            EXPECT_FALSE(file.contains("还原前备份")) << file.toStdString();
    }

    // An operator's own register columns belong to the system's database.
    const QString custom = folder + "/custom.db";
    WriteAlteredCopy(custom, {"alter table 器具库 add column 出厂编号2 varchar(20)"});
    EXPECT_EQ(ExamineDatabaseFile(custom), DatabaseFileKind::System);

    // A cancelled question or file dialog does nothing either.
    const QString good = folder + "/good.db";
    ASSERT_TRUE(BackupDatabase(good));
    messages->clear();
    messages->answerText(good);
    messages->answer(mb::IdCancel);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    messages->answerText(std::nullopt);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    EXPECT_EQ(messages->texts(), QStringList{"确实要恢复数据库吗？"});
    for (const QString& file : backupFolderFiles())
        EXPECT_FALSE(file.contains("还原前备份")) << file.toStdString();
}

// A backup of an older version lacks the tables and columns that the
// login's schema upgrade adds: it restores, and the next login brings the
// restored data up to the shipped schema.
TEST_P(DataBackWindow, AnOlderVersionsBackupRestoresUpgradedAtOnce)
{
    AddDepartment(db(), "01", "去年的数据");
    const QString older = folder + "/去年.db";
    WriteAlteredCopy(older, test::OlderDatabaseStatements(pSQLite));
    ASSERT_EQ(ExamineDatabaseFile(older), DatabaseFileKind::System);
    RunSql(db(), "delete from 部门表");

    TFrm_DataBack& w = open();
    messages->answerText(older);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    EXPECT_EQ(messages->texts().value(0), "确实要恢复数据库吗？");
    EXPECT_EQ(messages->texts().last(), "恢复数据成功！");
    EXPECT_EQ(DepartmentNames(db()), QStringList{"去年的数据"});
    // The session goes on upgraded: the windows read what this version has.
    EXPECT_TRUE(ColumnExists(db(), "修理库", "待检记录ID"));
    EXPECT_TRUE(TableExists(db(), "FunctionItem"));

    // The next login finds nothing left to do.
    ASSERT_EQ(UpgradeDatabase(), QString());
    ASSERT_EQ(RunLoginUpgrades(LoginUpgrades::standard(), "SQLITE"), QString());
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    for (const QString& table : catalog.tableNames()) {
        ASSERT_TRUE(TableExists(db(), table)) << table.toStdString();
        const QStringList columns = TableColumns(db(), table);
        for (const SchemaCatalog::Column& column : catalog.table(table)->columns)
            EXPECT_TRUE(columns.contains(column.name, Qt::CaseInsensitive))
                << table.toStdString() << "." << column.name.toStdString();
    }
    EXPECT_EQ(DepartmentNames(db()), QStringList{"去年的数据"});
    const QString after = folder + "/升级后.db";
    ASSERT_TRUE(BackupDatabase(after));
    EXPECT_EQ(ExamineDatabaseFile(after), DatabaseFileKind::System);
}

// What a backup, a restore or a compaction killed part way leaves (partial
// copies and the journals beside them) is removed by the next operation
// that writes copies of the same name there; the copies of a program that
// still runs stay.
TEST_P(DataBackWindow, NextOperationsRemoveTheLeftoversOfKilledOnes)
{
    const qint64 gone = [] {
        QProcess p;
        p.start("true", QStringList());
        p.waitForStarted();
        const qint64 pid = p.processId();
        p.waitForFinished();
        return pid;
    }();
    ASSERT_GT(gone, 0);
    const qint64 running = ::getppid();
    const QString dbDir = AppPaths::dbDir();
    auto leave = [](const QString& dir, const QString& stem, const QString& owner) {
        QStringList paths;
        const QString base = dir + "/." + stem + "-" + (owner.isEmpty() ? "" : owner + "-") + "Ab3xY9.part";
        for (const QString& path : {base, base + "-journal"}) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("half");
            paths << path;
        }
        return paths;
    };
    auto exist = [](const QStringList& paths) {
        QStringList found;
        for (const QString& p : paths)
            if (QFileInfo::exists(p))
                found << p;
        return found;
    };
    const QStringList staleBackup = leave(folder, "Kelvora数据备份", QString::number(gone)) +
                                    leave(folder, "Kelvora数据备份", QString());
    const QStringList runningBackup = leave(folder, "Kelvora数据备份", QString::number(running));
    const QStringList staleAside = leave(folder, "Kelvora还原前备份", QString::number(gone));
    const QStringList staleWorking = leave(dbDir, "Halvern.db", QString::number(gone));
    const QStringList runningWorking = leave(dbDir, "Halvern.db", QString::number(running));

    const QString backup = folder + "/b.db";
    ASSERT_TRUE(BackupDatabase(backup));
    EXPECT_EQ(exist(staleBackup), QStringList());
    EXPECT_EQ(exist(runningBackup), runningBackup);
    EXPECT_EQ(exist(staleAside), staleAside);
    EXPECT_EQ(exist(staleWorking), staleWorking);

    ASSERT_EQ(RestoreDatabase(*dm, backup).result, RestoreResult::Restored);
    EXPECT_EQ(exist(staleAside), QStringList());
    EXPECT_EQ(exist(staleWorking), QStringList());
    EXPECT_EQ(exist(runningWorking), runningWorking);

    const QStringList staleCompaction = leave(dbDir, "Halvern.db", QString::number(gone));
    ASSERT_TRUE(CompactDatabase(*dm, AppPaths::workingDatabase()));
    EXPECT_EQ(exist(staleCompaction), QStringList());
    EXPECT_EQ(exist(runningWorking), runningWorking);
    EXPECT_EQ(exist(runningBackup), runningBackup);
    // Nothing of the operations themselves is left.
    for (const QString& name : QDir(dbDir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(!name.endsWith(".part") || runningWorking.contains(dbDir + "/" + name))
            << name.toStdString();
}

TEST_P(DataBackWindow, RestoreAndCompactionLeaveAFileAnotherProgramHoldsAlone)
{
    AddDepartment(db(), "01", "现有数据");
    const QString backup = folder + "/b.db";
    ASSERT_TRUE(BackupDatabase(backup));
    RunSql(db(), "update 部门表 set departname = '改过'");
    // Another program (the daemon, say) has the working file open.
    ASSERT_EQ(DepartmentNames(otherConnection()), QStringList{"改过"});

    TFrm_DataBack& w = open();
    messages->answerText(backup);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    ASSERT_TRUE(test::clickButton(w.Btn_Compress));
    ASSERT_EQ(messages->entries().size(), 3);
    // Which program it is the window cannot know: the messages name none.
    EXPECT_EQ(messages->entries()[1].text, RestoreInUse);
    EXPECT_EQ(messages->entries()[2].text, "压缩失败：另一个程序正在使用数据库，请稍后重试！");
    EXPECT_EQ(messages->entries()[2].style & mb::IconMask, mb::IconError);
    // Both connections go on working on the unchanged data.
    EXPECT_EQ(DepartmentNames(db()), QStringList{"改过"});
    RunSql(db(), "insert into 部门表 (departcode, departname) values ('02', '之后')");
    EXPECT_EQ(DepartmentNames(otherConnection()), (QStringList{"之后", "改过"}));
    EXPECT_EQ(SelectValue(db(), "PRAGMA journal_mode").toString(), "wal");
}

// A restore refused because another program has the working file open
// leaves no copy aside of the data it did not replace, however often it is
// tried; once the other program is gone, the restore keeps one.
TEST_P(DataBackWindow, ARefusedRestoreLeavesNoCopyAside)
{
    AddDepartment(db(), "01", "现有数据");
    const QString backup = folder + "/b.db";
    ASSERT_TRUE(BackupDatabase(backup));
    RunSql(db(), "update 部门表 set departname = '改过'");
    ASSERT_EQ(DepartmentNames(otherConnection()), QStringList{"改过"});
    TFrm_DataBack& w = open();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        messages->clear();
        messages->answerText(backup);
        messages->answer(mb::IdOk);
        ASSERT_TRUE(test::clickButton(w.Btn_Restore));
        EXPECT_EQ(messages->texts().value(1), RestoreInUse);
        EXPECT_EQ(backupFolderFiles(), QStringList{"b.db"});
    }
    EXPECT_EQ(DepartmentNames(db()), QStringList{"改过"});
    otherConnection().close();
    messages->clear();
    messages->answerText(backup);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(w.Btn_Restore));
    EXPECT_EQ(DepartmentNames(db()), QStringList{"现有数据"});
    const QStringList files = backupFolderFiles();
    EXPECT_EQ(files.size(), 2) << files.join("|").toStdString();
    EXPECT_TRUE(files.contains("Kelvora还原前备份2024年03月01日17时05分.db"))
        << files.join("|").toStdString();
}

TEST_P(DataBackWindow, CompactionKeepsTheDataAndShrinksTheFile)
{
    AddDepartment(db(), "01", "甲");
    AddDepartment(db(), "02", "乙");
    RunSql(db(), "create table 压缩试验 (x blob)");
    for (int i = 0; i < 200; ++i)
        RunSql(db(), "insert into 压缩试验 values (randomblob(8000))");
    RunSql(db(), "delete from 压缩试验");
    RunSql(db(), "PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 before = QFileInfo(AppPaths::workingDatabase()).size();
    const int fields = SelectValue(db(), "select count(*) from 字段表").toInt();

    TFrm_DataBack& w = open();
    ASSERT_TRUE(test::clickButton(w.Btn_Compress));
    EXPECT_EQ(messages->texts(), QStringList{"压缩成功！"});
    EXPECT_LT(QFileInfo(AppPaths::workingDatabase()).size(), before - 1000000);
    EXPECT_EQ(DepartmentNames(db()), (QStringList{"乙", "甲"}));
    EXPECT_EQ(committedCount("select count(*) from 字段表"), fields);
    // The connection is back in its own mode and writes.
    EXPECT_EQ(SelectValue(db(), "PRAGMA journal_mode").toString(), "wal");
    AddDepartment(db(), "03", "丙");
    EXPECT_EQ(committedCount("select count(*) from 部门表"), 3);
    // No temporary file is left beside the database.
    for (const QString& file : QDir(home->file("db")).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(file.endsWith(".part")) << file.toStdString();
}

TEST_P(DataBackWindow, BackupNeverReplacesTheWorkingFileAndReportsAFailedCopy)
{
    AddDepartment(db(), "01", "现有数据");
    TFrm_DataBack& w = open();
    struct Case
    {
        QString target;
        QString message;
    };
    const Case cases[] = {
        {AppPaths::workingDatabase(), "备份数据失败，请检查文件路径是否正确？"},
        {home->file("没有的目录/x.db"), "备份数据失败，请检查文件路径是否正确？"},
        {"", ""}, // a cancelled dialog says nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        messages->clear();
        messages->answerText(c.target.isEmpty() ? std::nullopt : std::optional(c.target));
        ASSERT_TRUE(test::clickButton(w.Btn_Back));
        EXPECT_EQ(messages->texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    AddDepartment(db(), "02", "之后");
    EXPECT_EQ(DepartmentNames(otherConnection()), (QStringList{"之后", "现有数据"}));
    // An existing file of the chosen name is replaced whole.
    const QString target = folder + "/x.db";
    WriteBytes(target, "旧文件");
    messages->clear();
    messages->answerText(target);
    ASSERT_TRUE(test::clickButton(w.Btn_Back));
    EXPECT_EQ(messages->texts(), QStringList{"备份数据成功！"});
    EXPECT_EQ(ExamineDatabaseFile(target), DatabaseFileKind::System);
}

TEST_P(DataBackWindow, ExitBackupFolderIsWrittenWhenTheWindowCloses)
{
    // Opening shows the stored settings; the box follows the tick.
    WriteSetting(setkeys::BackupFolder, "/srv/备份/");
    WriteSetting(setkeys::BackupFlag, "1");
    {
        TFrm_DataBack& w = open();
        EXPECT_EQ(w.Edt_Path->text(), "/srv/备份/");
        EXPECT_TRUE(w.CB_AutoBack->isChecked());
        EXPECT_TRUE(w.Edt_Path->isEnabled());
        EXPECT_TRUE(w.Edt_Path->isReadOnly());
        // Unticking empties the box; closing stores it and ends the backup.
        ASSERT_TRUE(test::clickButton(w.CB_AutoBack));
        EXPECT_FALSE(w.Edt_Path->isEnabled());
        EXPECT_EQ(w.Edt_Path->text(), "");
        // The window's own close button.
        EXPECT_EQ(w.Btn_Close->text(), "关闭&C");
        ASSERT_TRUE(test::clickButton(w.Btn_Close));
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_EQ(ReadSetting(setkeys::BackupFolder), "");
    EXPECT_EQ(ReadSetting(setkeys::BackupFlag), "0");
    EXPECT_EQ(BackupPath, "");
    EXPECT_EQ(dm->ExitBackup(), "");

    // A chosen folder gets its separator; the next exit backs up into it.
    {
        TFrm_DataBack& w = open();
        EXPECT_FALSE(w.Btn_Path->isEnabled());
        ASSERT_TRUE(test::clickButton(w.CB_AutoBack));
        messages->answerText(folder);
        ASSERT_TRUE(test::clickButton(w.Btn_Path));
        EXPECT_EQ(messages->questions().last(), "请选择要备份的数据文件|");
        EXPECT_EQ(w.Edt_Path->text(), folder + "/");
        w.reject();
    }
    EXPECT_EQ(ReadSetting(setkeys::BackupFolder), folder + "/");
    EXPECT_EQ(ReadSetting(setkeys::BackupFlag), "1");
    EXPECT_EQ(BackupPath, folder + "/");
    EXPECT_EQ(dm->ExitBackup(), folder + "/Kelvora关闭后备份2024年03月01日17时05分.db");
}

TEST_P(DataBackWindow, FitsTheSmallScreen)
{
    TFrm_DataBack& w = open();
    const QStringList problems = test::ScreenFitProblems(&w);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    EXPECT_FALSE(w.Lab_ServerNote->isVisible());
}

// On the server kind the window offers none of its file operations.
class DataBackOnServer : public test::WindowTest
{
};

INSTANTIATE_TEST_SUITE_P(Kinds, DataBackOnServer, ::testing::Values(pPostgres), test::KindName);

TEST_P(DataBackOnServer, SaysTheDataLivesOnTheServerAndOffersNothing)
{
    WriteSetting(setkeys::BackupFolder, "/srv/备份/");
    WriteSetting(setkeys::BackupFlag, "1");
    {
        TFrm_DataBack w;
        w.show();
        EXPECT_TRUE(w.Lab_ServerNote->isVisible());
        EXPECT_TRUE(w.Lab_ServerNote->text().contains("数据库服务器"));
        for (QWidget* control : std::initializer_list<QWidget*>{
                 w.Btn_Back, w.Btn_Restore, w.Btn_Compress, w.CB_AutoBack, w.Btn_Path})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        // Its close button is the way out here too.
        ASSERT_TRUE(test::clickButton(w.Btn_Close));
        EXPECT_FALSE(w.isVisible());
    }
    // Closing writes nothing, and the exit makes no file copy.
    EXPECT_EQ(ReadSetting(setkeys::BackupFolder), "/srv/备份/");
    EXPECT_EQ(ReadSetting(setkeys::BackupFlag), "1");
    BackupPath = home->path() + "/";
    EXPECT_EQ(dm->ExitBackup(), "");
    BackupPath.clear();
}

// ---- data clearing (both kinds) ----------------------------------------------

class ClearDataWindow : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LoginPassword = QStringLiteral("pw-1");
        // A row in every table that takes one with its defaults, so that
        // what is kept can be told from what is cleared.
        for (const QString& table : UserTables(db())) {
            try {
                RunSql(db(), QStringLiteral("insert into %1 default values").arg(table));
            } catch (const DbError&) {
                // A table with a required column keeps its seed rows.
            }
        }
        RunSql(db(), "insert into 检定通知 (检定通知编号) values ('TZ-1')");
        RunSql(db(), "insert into 数据字典表 (parid, 内容) values (1, '某值')");
        RunSql(db(), "update autoid set 前置字符 = 'Q', 后置字符 = 'Z', 当前编号 = 57");
        counts = tableCounts();
    }
    void TearDown() override
    {
        LoginPassword.clear();
        test::WindowTest::TearDown();
    }
    QHash<QString, int> tableCounts()
    {
        QHash<QString, int> c;
        for (const QString& table : UserTables(otherConnection()))
            c.insert(table.toLower(),
                     committedCount(QStringLiteral("select count(*) from %1").arg(table)));
        return c;
    }
    // Runs the window: types the password, leaves or clears the tick and
    // confirms with F5, answering the question with answer.
    void run(const QString& password, bool keepBase, int answer = mb::IdOk)
    {
        messages->answer(answer);
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ClearData&>(d);
            EXPECT_TRUE(w.CB_KeepBase->isChecked());
            EXPECT_FALSE(w.frame.Btn_SaveApp->isVisible());
            EXPECT_FALSE(w.frame.TB_First->isVisible());
            EXPECT_FALSE(w.frame.Label_NotNull->isVisible());
            const QStringList problems = test::ScreenFitProblems(&w);
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
            ASSERT_TRUE(test::typeText(w.Edt_PW, password));
            if (!keepBase) {
                ASSERT_TRUE(test::clickButton(w.CB_KeepBase));
            }
            test::pressKey(&w, Qt::Key_F5);
            stillOpen = w.isVisible();
        });
        ShowClearData();
    }

    QHash<QString, int> counts;
    bool stillOpen = false;
};

KELVORA_DB_TEST_SUITE(ClearDataWindow);

TEST_P(ClearDataWindow, ClearsTheBusinessDataAndNothingElse)
{
    const QStringList business = {"器具库",     "修理库",         "器具借用",     "器具分类",
                                  "环境状况记录库", "器具检定",       "检定通知",     "检定通知明细",
                                  "检定结果统计", "检定结果统计明细", "文档类别",     "文档管理",
                                  "状态管理",   "检定周期修改记录"};
    const QStringList master = {"人员管理", "检验规范", "部门表", "检定单位", "修理单位"};
    for (const QString& t : business + master)
        ASSERT_GT(counts.value(t), 0) << t.toStdString();
    const int dictionaryItems =
        committedCount("select count(*) from 数据字典表 where parid = 0");

    for (bool keepBase : {true, false}) {
        SCOPED_TRACE(keepBase ? "keeping the master data" : "with the master data");
        messages->clear();
        run(QStringLiteral("pw-1"), keepBase);
        EXPECT_EQ(messages->texts(),
                  (QStringList{"初始化后数据将您所选择的全部数据，确实要执行此操作吗？",
                               "初始化成功！"}));
        EXPECT_FALSE(stillOpen);
        const QHash<QString, int> after = tableCounts();
        QStringList cleared = business;
        if (!keepBase)
            cleared += master;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.key() == "数据字典表")
                continue; // below
            const bool empty = cleared.contains(it.key());
            EXPECT_EQ(after.value(it.key()), empty ? 0 : it.value()) << it.key().toStdString();
        }
        // The dictionary keeps its items and loses their values only with
        // the master data.
        EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid = 0"),
                  dictionaryItems);
        EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid <> 0") > 0, keepBase);
        // Every numbering kind starts again at 1 without prefix or suffix.
        EXPECT_EQ(committedCount("select count(*) from autoid where 当前编号 <> 1 or "
                                 "coalesce(前置字符, '') <> '' or coalesce(后置字符, '') <> ''"),
                  0);
        counts = after;
    }
}

TEST_P(ClearDataWindow, AWrongPasswordACancelOrAFailureChangesNothing)
{
    // A wrong password: the window says so and stays.
    run(QStringLiteral("pw-2"), true);
    EXPECT_EQ(messages->texts(), QStringList{"密码不正确"});
    EXPECT_TRUE(stillOpen);
    // The question cancelled.
    messages->clear();
    run(QStringLiteral("pw-1"), true, mb::IdCancel);
    EXPECT_EQ(messages->texts(),
              QStringList{"初始化后数据将您所选择的全部数据，确实要执行此操作吗？"});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(tableCounts(), counts);

    // A statement late in the run fails: every earlier one is undone.
    RunSql(db(), "drop table 检定周期修改记录");
    counts = tableCounts();
    messages->clear();
    run(QStringLiteral("pw-1"), false);
    EXPECT_EQ(messages->texts().value(1), "初始化操作发生异常错误，请重新启动软件后重试！");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(tableCounts(), counts);
    // The connection is left without a transaction and usable.
    EXPECT_FALSE(Transactions::inTransaction(db()));
    AddDepartment(db(), "Z9", "之后");
    EXPECT_EQ(committedCount("select count(*) from 部门表 where departcode = 'Z9'"), 1);
}
