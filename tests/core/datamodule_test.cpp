#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cryptstring.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/schema.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvora;

namespace {
const QString SqliteFailText =
    "数据库联接失败，请确认安装程序的完整性！\n\r\n\r单击确定后，系统将关闭！";
}

class DataModule : public test::DbTest
{
protected:
    void expectFailurePath()
    {
        EXPECT_TRUE(dm->terminateRequested());
        ASSERT_EQ(messages->entries().size(), 1);
        if (kind() == pSQLite)
            EXPECT_EQ(messages->entries()[0].text, SqliteFailText);
        else
            EXPECT_TRUE(messages->entries()[0].text.contains("单击确定后，系统将关闭！"));
    }
};

TEST_P(DataModule, OpensTheKindTheSettingsChoose)
{
    TDM& dm = openDataModule();
    EXPECT_FALSE(dm.terminateRequested());
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(dm.Bast1.DBObject(), kind());
    EXPECT_EQ(dm.FDBType, kind() == pSQLite ? "SQLITE" : "PGSQL");
    EXPECT_TRUE(dm.ADOConnection().isOpen());
    EXPECT_TRUE(dm.ADOConnection_7().isOpen());
    EXPECT_TRUE(dm.Qry_Dic.active);
    EXPECT_TRUE(dm.OpenSystemSet());
    EXPECT_EQ(dm.Qry_SystemSet.rows.size(), 1);
    EXPECT_TRUE(dm.OpenFunctionLogin("系统管理员"));
    EXPECT_EQ(DM, &dm);
}

TEST_P(DataModule, KindIsReadWithoutCase)
{
    IniFile ini(AppPaths::setIni());
    ini.writeString("dbset", "datatype", kind() == pSQLite ? "sqlite" : "pgsql");
    TDM& dm = openDataModule();
    EXPECT_FALSE(dm.terminateRequested());
    EXPECT_EQ(dm.Bast1.DBObject(), kind());
}

// A home without its template cannot start on either kind: the program
// ends with what is missing and the command that prepares the home, also
// where the server connects (no server set-up window, which could change
// nothing), and the log says the same.
TEST_P(DataModule, MissingTemplateSaysWhatIsMissingAndTheCommand)
{
    QFile::remove(AppPaths::templateDatabase());
    int setups = 0;
    TDM::serverSetupHandler() = [&](TDM&) { ++setups; };
    openDataModule();
    TDM::serverSetupHandler() = nullptr;
    EXPECT_EQ(setups, 0);
    EXPECT_TRUE(dm->terminateRequested());
    const QString text = MissingTemplateText(AppPaths::templateDatabase(), AppPaths::home());
    EXPECT_TRUE(text.contains(AppPaths::templateDatabase())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("--home \"%1\"").arg(AppPaths::home())))
        << text.toStdString();
    EXPECT_EQ(messages->texts(),
              QStringList{text + QStringLiteral("\n\r\n\r单击确定后，系统将关闭！")});
    QFile log(AppPaths::inHome(QStringLiteral("log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(AppPaths::templateDatabase()));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::templateDatabase()));
}

TEST_P(DataModule, UnreachableDatabaseTakesTheFailurePath)
{
    if (kind() == pSQLite) {
        QFile::remove(AppPaths::workingDatabase());
        openDataModule();
        expectFailurePath();
        // The failure path does not leave an empty database behind.
        EXPECT_FALSE(QFileInfo::exists(AppPaths::workingDatabase()));
        return;
    }
    // Wrong password.
    writeSettings(QStringLiteral("not-the-password"));
    openDataModule();
    expectFailurePath();
    EXPECT_TRUE(messages->entries()[0].text.contains(pg->address()));
    // A port where nothing listens.
    messages->clear();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    writeSettings(std::nullopt, QStringLiteral("127.0.0.1:%1").arg(port));
    openDataModule();
    expectFailurePath();
    // No host at all: nothing is opened and the dictionary fails.
    messages->clear();
    writeSettings(std::nullopt, QString());
    openDataModule();
    expectFailurePath();
}

// A working file that is no database (empty, or text) is refused as it was
// found: no byte of it changes and no journal files appear beside it.
TEST_P(DataModule, RefusedWorkingFileIsLeftAsItWas)
{
    if (kind() != pSQLite)
        GTEST_SKIP() << "the embedded kind's file";
    const QString path = AppPaths::workingDatabase();
    for (const QByteArray& content : {QByteArray(), QByteArray("部门表,现有数据\n")}) {
        SCOPED_TRACE(content.size());
        messages->clear();
        QFile::remove(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        openDataModule();
        expectFailurePath();
        closeDataModule();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
        EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
        EXPECT_FALSE(QFileInfo::exists(path + "-shm"));
    }
}

TEST_P(DataModule, ServerSetupHandlerReplacesTheMessage)
{
    if (kind() == pSQLite)
        GTEST_SKIP() << "the embedded kind has no server set-up";
    int called = 0;
    TDM::serverSetupHandler() = [&](TDM&) { ++called; };
    writeSettings(QStringLiteral("wrong"));
    openDataModule();
    TDM::serverSetupHandler() = nullptr;
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(dm->terminateRequested());
    EXPECT_TRUE(messages->entries().isEmpty());
}

TEST_P(DataModule, AbsentKindMeansTheServerAtTheDefaultHost)
{
    IniFile ini(AppPaths::setIni());
    ini.deleteKey("DBSet", "DataType");
    TDM& dm = openDataModule();
    EXPECT_EQ(dm.FDBType, "PGSQL");
    EXPECT_EQ(dm.hostAddress(), kind() == pSQLite ? "127.0.0.1" : pg->address());
}

TEST_P(DataModule, ClearTextPasswordIsUsedAndStoredEnciphered)
{
    if (kind() == pSQLite)
        GTEST_SKIP() << "the embedded kind has no password";
    IniFile ini(AppPaths::setIni());
    ini.writeString("DBSet", "PW", pg->password);
    TDM& dm = openDataModule();
    EXPECT_FALSE(dm.terminateRequested());
    const QString stored = ini.readString("DBSet", "PW");
    ASSERT_TRUE(stored.startsWith("{enc}")) << stored.toStdString();
    EXPECT_EQ(CryptString(stored.mid(5), "Decrypt"), pg->password);
}

// A server password typed in the clear that is exactly the cipher of
// another text: the server's reading is found, and stored enciphered.
TEST_P(DataModule, AClearPasswordShapedLikeACipherConnects)
{
    if (kind() == pSQLite)
        GTEST_SKIP() << "the embedded kind has no password";
    const QString password = CryptString("abc123", "encrypt");
    ASSERT_NE(password, "-1");
    const QString role = QString("kelvora_clear_%1").arg(QCoreApplication::applicationPid());
    QSqlDatabase admin = test::PgAdminConnection(*pg);
    QSqlQuery(admin).exec("drop role if exists " + role);
    // A member of the tables' owner, with a password of its own.
    RunSql(admin,
           QString("create role %1 login password '%2' in role %3").arg(role, password, pg->user));
    IniFile ini(AppPaths::setIni());
    ASSERT_TRUE(ini.writeString("DBSet", "username", role));
    ASSERT_TRUE(ini.writeString("DBSet", "PW", password));

    TDM& dm = openDataModule();
    EXPECT_FALSE(dm.terminateRequested()) << messages->texts().join("|").toStdString();
    EXPECT_TRUE(dm.ADOConnection().isOpen());
    const QString stored = ini.readString("DBSet", "PW");
    EXPECT_TRUE(stored.startsWith("{enc}")) << stored.toStdString();
    EXPECT_EQ(SecretCandidates(ini, setkeys::Password).first(), password);
    // The next start reads it at once.
    messages->clear();
    EXPECT_FALSE(openDataModule().terminateRequested());
    EXPECT_EQ(ini.readString("DBSet", "PW"), stored);
    closeDataModule();
    QSqlQuery(admin).exec("drop role if exists " + role);
}

// The working database, its journal files and the exit backup hold the
// password hashes: only their owner reads them.
TEST(HomeDatabase, IsMadeOwnerOnlyWithItsJournalFiles)
{
    test::TempHome home;
    const QString path = AppPaths::workingDatabase();
    ASSERT_TRUE(CreateSqliteDatabase(path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "owner_only_check");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(PrepareSqliteConnection(db));
        RunSql(db, "insert into login (UserName) values ('张三')");
        for (const QString& file : {path, path + "-wal", path + "-shm"}) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(QFileInfo::exists(file));
            EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << "no group or other bits";
            EXPECT_TRUE(QFileInfo(file).permissions() & QFile::ReadOwner);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("owner_only_check");
}

// The exit backup: a consistent copy holding the last committed save, and
// never over an earlier copy of the same minute.
TEST(ExitBackup, CopyHoldsTheLastCommittedSave)
{
    test::TempHome home;
    test::ScopedMessageRecorder rec;
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::workingDatabase());
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::templateDatabase());
    QFile::setPermissions(AppPaths::workingDatabase(), QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(AppPaths::setIni());
    ini.writeString("DBSet", "DataType", "SQLITE");
    const QString folder = home.file("bak") + "/";
    QDir().mkpath(folder);
    ini.writeString("backpath", "path", folder);
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 30)));

    QStringList written;
    {
        TDM dm;
        ASSERT_FALSE(dm.terminateRequested());
        QSqlDatabase conn = dm.ADOConnection();
        RunSql(conn, "insert into login (UserName) values ('已提交')");
        // A transaction left open at exit is not part of the copy.
        ASSERT_TRUE(conn.transaction());
        RunSql(conn, "insert into login (UserName) values ('未提交')");
        written << dm.ExitBackup();
        conn.rollback();
    }
    {
        TDM dm; // its destructor makes the second copy of the same minute
    }
    Clock::reset();

    EXPECT_EQ(written[0], folder + "Kelvora关闭后备份2024年03月01日17时05分.db");
    const QString second = folder + "Kelvora关闭后备份2024年03月01日17时05分(2).db";
    ASSERT_TRUE(QFileInfo::exists(written[0]));
    ASSERT_TRUE(QFileInfo::exists(second));
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "backup_check");
        copy.setDatabaseName(written[0]);
        ASSERT_TRUE(copy.open());
        EXPECT_EQ(SelectValue(copy, "pragma integrity_check").toString(), "ok");
        EXPECT_EQ(SelectValue(copy, "select count(*) from login where UserName='已提交'").toInt(),
                  1);
        EXPECT_EQ(SelectValue(copy, "select count(*) from login where UserName='未提交'").toInt(),
                  0);
        copy.close();
    }
    QSqlDatabase::removeDatabase("backup_check");
}

TEST(ExitBackup, FolderIsUpToTheLastSeparatorAndBlanksMeanNone)
{
    test::TempHome home;
    test::ScopedMessageRecorder rec;
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::workingDatabase());
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::templateDatabase());
    QFile::setPermissions(AppPaths::workingDatabase(), QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(AppPaths::setIni());
    ini.writeString("DBSet", "DataType", "SQLITE");
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(17, 5)));
    TDM dm;
    ASSERT_FALSE(dm.terminateRequested());
    QDir().mkpath(home.file("bak"));
    BackupPath = home.file("bak"); // no trailing separator: the parent folder
    EXPECT_EQ(dm.ExitBackup(), home.path() + "/Kelvora关闭后备份2024年03月01日17时05分.db");
    BackupPath = "   ";
    EXPECT_EQ(dm.ExitBackup(), "");
    BackupPath.clear();
    Clock::reset();
}

// What a backup killed part way leaves: while the copy is made (here held
// up by a lock on the working database) no file bears a backup's name, and
// the finished copy is owner-only.
TEST(ExitBackup, ACopyUnderWayBearsNoBackupName)
{
    test::TempHome home;
    test::ScopedMessageRecorder rec;
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::workingDatabase());
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::templateDatabase());
    QFile::setPermissions(AppPaths::workingDatabase(), QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(AppPaths::setIni());
    ini.writeString("DBSet", "DataType", "SQLITE");
    const QString folder = home.file("bak") + "/";
    QDir().mkpath(folder);
    ini.writeString("backpath", "path", folder);
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(17, 5)));
    const QString name = "Kelvora关闭后备份2024年03月01日17时05分.db";
    const auto files = [&] {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    TDM dm;
    ASSERT_FALSE(dm.terminateRequested());
    dm.ADOConnection().close();
    QString written;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "backup_holder");
        holder.setDatabaseName(AppPaths::workingDatabase());
        ASSERT_TRUE(holder.open());
        RunSql(holder, "pragma locking_mode=exclusive");
        RunSql(holder, "begin exclusive");
        RunSql(holder, "insert into login (UserName) values ('未提交')");
        std::thread backup([&] { written = dm.ExitBackup(); });
        QElapsedTimer waited;
        waited.start();
        while (files().isEmpty() && waited.elapsed() < 5000)
            QThread::msleep(10);
        QThread::msleep(300);
        const QStringList during = files();
        RunSql(holder, "rollback");
        holder.close();
        backup.join();
        EXPECT_EQ(during.size(), 1);
        for (const QString& f : during)
            EXPECT_FALSE(f.startsWith("Kelvora关闭后备份")) << f.toStdString();
    }
    QSqlDatabase::removeDatabase("backup_holder");
    Clock::reset();
    EXPECT_EQ(written, folder + name);
    EXPECT_EQ(files(), QStringList{name}) << "the temporary file is gone";
    EXPECT_EQ(QFileInfo(folder + name).permissions() & 0x0077, 0) << "no group or other bits";
    BackupPath.clear();
}

KELVORA_DB_TEST_SUITE(DataModule);

// What a killed compaction, backup or restore left (a full-size partial copy
// and its journal) goes when the program starts, in the database folder and
// in the exit-backup folder; a copy a running program is making stays, and
// so do files that are not such copies.
TEST(StaleCopies, GoWhenTheProgramStarts)
{
    test::TempHome home;
    test::ScopedMessageRecorder rec;
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::workingDatabase());
    QFile::copy(KELVORA_TEST_TEMPLATE_DB, AppPaths::templateDatabase());
    QFile::setPermissions(AppPaths::workingDatabase(), QFile::ReadOwner | QFile::WriteOwner);
    const QString backups = home.file("bak") + "/";
    QDir().mkpath(backups);
    IniFile ini(AppPaths::setIni());
    ini.writeString("DBSet", "DataType", "SQLITE");
    ini.writeString("backpath", "path", backups);
    const QString db = QFileInfo(AppPaths::workingDatabase()).absolutePath() + "/";
    const QString dead = "4194305"; // above any process number Linux hands out
    const QString running = QString::number(QCoreApplication::applicationPid());
    const struct
    {
        QString file;
        bool stays;
    } files[] = {
        {db + ".Halvern.db-" + dead + "-Ab12Cd.part", false},
        {db + ".Halvern.db-" + dead + "-Ab12Cd.part-journal", false},
        {db + ".Halvern.db-Xy34Zw.part", false}, // an earlier version's name
        {db + ".Halvern.db-" + running + "-Qq56Rr.part", true},
        {db + "notes.part", true},
        {db + ".Halvern.db-" + dead + "-toolong1.part", true},
        {backups + ".Kelvora关闭后备份-" + dead + "-Mn78Op.part", false},
        {backups + "Kelvora关闭后备份2024年03月01日17时05分.db", true},
    };
    for (const auto& f : files) {
        QFile file(f.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    TDM dm;
    ASSERT_FALSE(dm.terminateRequested());
    for (const auto& f : files)
        EXPECT_EQ(QFileInfo::exists(f.file), f.stays) << f.file.toStdString();
}
