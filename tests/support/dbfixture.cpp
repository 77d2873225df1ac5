/*
 * Builds the environment a database test runs in: a temporary home folder, a database of the
 * parameter's kind and a settings file pointing at it. SQLite tests work on a copied file;
 * PostgreSQL tests work on a database cloned from one template per process, which is far cheaper
 * than building the schema each time. SetUp makes these in that order, openDataModule() connects
 * the program's data module, and TearDown undoes it in reverse. A shared admin connection creates
 * and drops the PostgreSQL databases.
 */
#include "tests/support/dbfixture.h"

#include "core/apppaths.h"
#include "core/cryptstring.h"
#include "core/inifile.h"
#include "core/schema.h"
#include "core/sqlutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <atomic>

namespace kelvora::test {

std::optional<PgServer> PgServer::fromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("KELVORA_TEST_PGHOST"))
        return std::nullopt;
    PgServer s;
    s.host = qEnvironmentVariable("KELVORA_TEST_PGHOST");
    // An unset or non-numeric port reads as 0 and becomes 5432 below.
    s.port = qEnvironmentVariableIntValue("KELVORA_TEST_PGPORT");
    if (s.port == 0)
        s.port = 5432;
    s.user = qEnvironmentVariable("KELVORA_TEST_PGUSER", QStringLiteral("postgres"));
    s.password = qEnvironmentVariable("KELVORA_TEST_PGPASSWORD");
    return s;
}

TempHome::TempHome()
{
    // Kept apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing; the destructor has to restore the right one of the two.
    m_hadPrevious = qEnvironmentVariableIsSet("KELVORA_HOME");
    m_previous = qgetenv("KELVORA_HOME");
    qputenv("KELVORA_HOME", m_dir.path().toLocal8Bit());
    QDir(m_dir.path()).mkpath(QStringLiteral("db"));
}

TempHome::~TempHome()
{
    if (m_hadPrevious)
        qputenv("KELVORA_HOME", m_previous);
    else
        qunsetenv("KELVORA_HOME");
}

std::string KindName(const ::testing::TestParamInfo<TDBObject>& info)
{
    return info.param == pSQLite ? "SQLite" : "PostgreSQL";
}

QSqlDatabase PgAdminConnection(const PgServer& server)
{
    const QString name = QStringLiteral("kelvora_test_admin");
    // Passing false keeps database() from opening the connection by itself. Once open, the
    // connection is handed out as it is, so the server argument matters only while it is closed.
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isOpen()) {
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setPassword(server.password);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.open();
    }
    return db;
}

namespace {

// The database every PostgreSQL test copies: the one the test script made,
// or one made by this process on first use.
QString pgTemplate(const PgServer& server)
{
    // Filled on success only: a failed build leaves it empty, and the next test tries again.
    static QString name;
    if (!name.isEmpty())
        return name;
    const QString fromScript = qEnvironmentVariable("KELVORA_TEST_PGTEMPLATE");
    if (!fromScript.isEmpty())
        return name = fromScript;
    const QString made = QStringLiteral("kt_tpl_%1").arg(QCoreApplication::applicationPid());
    QSqlDatabase admin = PgAdminConnection(server);
    QSqlQuery q(admin);
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(made));
    // PostgreSQL accepts an encoding other than that of template1 only when copying template0.
    if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(made)))
        return {};
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "kt_tpl_build");
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setPassword(server.password);
        db.setDatabaseName(made);
        if (db.open()) {
            TBast dialect;
            dialect.SetDBObject(pPostgres);
            QString error;
            ok = CreateSchema(db, dialect, &error);
            if (!ok)
                ADD_FAILURE() << "schema: " << error.toStdString();
            // PostgreSQL refuses to copy a database while other sessions are connected to it, so
            // this connection must be gone before a test clones the template.
            db.close();
        }
    }
    // Stands after the block because the QSqlDatabase handle must be destroyed before its
    // connection is removed.
    QSqlDatabase::removeDatabase("kt_tpl_build");
    if (!ok)
        return {};
    // Registered only for a database made here; one named by KELVORA_TEST_PGTEMPLATE was returned
    // earlier and is not dropped.
    std::atexit([] {
        if (auto s = PgServer::fromEnvironment()) {
            QSqlQuery drop(PgAdminConnection(*s));
            drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
    });
    return name = made;
}

// Keeps database names apart within a process, as the process id does between processes: process
// 4242 makes kt_4242_0, then kt_4242_1.
std::atomic<int> g_counter{0};

} // namespace

// The ASSERT, FAIL and GTEST_SKIP macros return from this function, so the settings are written
// only once the database exists. On the PostgreSQL path pg is set by then, which writeSettings()
// and otherConnection() rely on.
void DbTest::SetUp()
{
    home = std::make_unique<TempHome>();
    const QString dbDir = home->file(QStringLiteral("db"));
    // Every home gets the template; the SQLite kind copies it as its working file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVORA_TEST_TEMPLATE_DB),
                            dbDir + QStringLiteral("/version7.0.db")));
    if (kind() == pSQLite) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVORA_TEST_TEMPLATE_DB),
                                dbDir + QStringLiteral("/Halvern.db")));
        // QFile::copy() carries the permissions over, so a read-only template would otherwise give
        // a working file that cannot be written.
        QFile::setPermissions(dbDir + QStringLiteral("/Halvern.db"),
                              QFile::ReadOwner | QFile::WriteOwner);
    } else {
        pg = PgServer::fromEnvironment();
        if (!pg) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "CI=true but no PostgreSQL server (KELVORA_TEST_PGHOST) is set";
            GTEST_SKIP() << "no PostgreSQL server (KELVORA_TEST_PGHOST)";
        }
        const QString tpl = pgTemplate(*pg);
        ASSERT_FALSE(tpl.isEmpty()) << "cannot make the PostgreSQL template database";
        pgDatabase = QStringLiteral("kt_%1_%2")
                         .arg(QCoreApplication::applicationPid())
                         .arg(g_counter.fetch_add(1));
        QSqlQuery q(PgAdminConnection(*pg));
        // An earlier process with the same id may have left a database of this name behind.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(pgDatabase));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(pgDatabase, tpl)))
            << q.lastError().text().toStdString();
        // writeSettings() puts no database name in the settings file; the name travels through
        // this variable, which TearDown clears.
        qputenv("KELVORA_PG_DATABASE", pgDatabase.toUtf8());
    }
    writeSettings();
}

// Returns the open connection if there is one; a closed one is configured and opened again under
// the same name. A failed open() is not reported here, so the caller sees it through isOpen().
QSqlDatabase DbTest::otherConnection()
{
    const QString name = QStringLiteral("kelvora_test_other");
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase existing = QSqlDatabase::database(name, false);
        if (existing.isOpen())
            return existing;
    }
    QSqlDatabase other =
        QSqlDatabase::contains(name)
            ? QSqlDatabase::database(name, false)
            : QSqlDatabase::addDatabase(kind() == pSQLite ? "QSQLITE" : "QPSQL", name);
    if (kind() == pSQLite) {
        other.setDatabaseName(AppPaths::workingDatabase());
        // Makes a statement wait up to 10000 ms for another connection's lock instead of failing
        // at once with a busy error.
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    } else {
        other.setHostName(pg->host);
        other.setPort(pg->port);
        other.setUserName(pg->user);
        other.setPassword(pg->password);
        other.setDatabaseName(pgDatabase);
    }
    other.open();
    return other;
}

// A skip or a failed assertion leaves only DbTest::SetUp(), not this function, hence the check
// before the data module is opened on a database that may not exist.
void DataModuleTest::SetUp()
{
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    openDataModule();
}

// Also runs after a skipped or failed SetUp, so each step checks what was really made. Both
// connections are closed before the database is dropped and before the home folder with the SQLite
// file is removed.
void DbTest::TearDown()
{
    if (QSqlDatabase::contains("kelvora_test_other")) {
        QSqlDatabase::database("kelvora_test_other", false).close();
        QSqlDatabase::removeDatabase("kelvora_test_other");
    }
    closeDataModule();
    if (!pgDatabase.isEmpty() && pg) {
        QSqlQuery q(PgAdminConnection(*pg));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
        qunsetenv("KELVORA_PG_DATABASE");
    }
    home.reset();
}

// The overrides count for PostgreSQL only, as the SQLite branch returns first. Without a host
// override the address joins host and port: host db1 and port 5433 give "db1:5433".
void DbTest::writeSettings(std::optional<QString> password, std::optional<QString> host)
{
    IniFile ini(AppPaths::setIni());
    if (kind() == pSQLite) {
        ini.writeString(QStringLiteral("DBSet"), QStringLiteral("DataType"),
                        QStringLiteral("SQLITE"));
        return;
    }
    ini.writeString(QStringLiteral("DBSet"), QStringLiteral("DataType"), QStringLiteral("PGSQL"));
    ini.writeString(QStringLiteral("DBSet"), QStringLiteral("HostAddress"),
                    host.value_or(pg->address()));
    ini.writeString(QStringLiteral("DBSet"), QStringLiteral("username"), pg->user);
    ini.writeString(QStringLiteral("DBSet"), QStringLiteral("PW"),
                    CryptString(password.value_or(pg->password), QStringLiteral("encrypt")));
}

TDM& DbTest::openDataModule()
{
    // The old module must be gone before the new one is constructed; assigning to dm alone would
    // build the new one while the old is still alive.
    closeDataModule();
    dm = std::make_unique<TDM>();
    return *dm;
}

void DbTest::closeDataModule()
{
    dm.reset();
}

// Gives an invalid QSqlDatabase while no data module is open.
QSqlDatabase DbTest::db() const
{
    return dm ? dm->ADOConnection() : QSqlDatabase();
}

} // namespace kelvora::test
