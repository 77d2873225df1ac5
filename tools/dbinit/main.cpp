// Makes the shipped empty database from the SQL under db/:
//   kelvora-dbinit --template FILE        the template database
//   kelvora-dbinit --sqlite FILE          a fresh working SQLite database
//   kelvora-dbinit --home DIR [--template-from FILE]
//                                         a home folder ready to run on SQLite
//   kelvora-dbinit --pgsql --host H[:PORT] --user U [--database pranvel]
//                                         the PostgreSQL database, made when
//                                         missing; the password is read from
//                                         the PGPASSWORD environment variable
// A working database made fresh by --home or --pgsql gets its administrator's
// name and password from KELVORA_ADMIN_NAME and KELVORA_ADMIN_PASSWORD (both
// "admin" when unset); the template and --sqlite keep him without password.
#include "core/administrator.h"
#include "core/datamodule.h"
#include "core/homesetup.h"
#include "core/inifile.h"
#include "core/schema.h"
#include "core/sqlutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>

using namespace kelvora;

namespace {

// Returns the exit code as well as printing, so a caller can report an error and leave in one
// statement.
int fail(const QString& message)
{
    QTextStream(stderr) << "kelvora-dbinit: " << message << Qt::endl;
    return 1;
}

// The administrator of a fresh working database: installation settings.
struct Administrator
{
    // The default applies only when the variable is unset. One that is set but empty gives an
    // empty string, which goes on to the settings check in main.
    QString name = qEnvironmentVariable("KELVORA_ADMIN_NAME", QStringLiteral("admin"));
    QString password = qEnvironmentVariable("KELVORA_ADMIN_PASSWORD", QStringLiteral("admin"));
};

int makeHome(const QString& home, const QString& templateFrom, const Administrator& admin)
{
    QString error;
    if (!PrepareHome(home, templateFrom, QString(), {admin.name, admin.password}, &error))
        return fail(error);
    return 0;
}

// Works through two connections in turn: the first, to the server's own postgres database, creates
// the target if it is missing, and the second fills the target. One connection cannot do both,
// because PostgreSQL ties a connection to a single existing database.
int makePostgres(const QString& address, const QString& user, const QString& database,
                 const Administrator& administrator)
{
    QString host;
    // PostgreSQL's standard port, set before the address is split because the port part of --host
    // is optional.
    int port = 5432;
    SplitHostAddress(address, &host, &port);
    const QString password = qEnvironmentVariable("PGPASSWORD");
    {
        // The inner block makes the handle and its query go out of scope before removeDatabase
        // below. Qt warns and leaves queries invalid when a connection is removed while still in
        // use.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "admin");
        admin.setHostName(host);
        admin.setPort(port);
        admin.setUserName(user);
        admin.setPassword(password);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open())
            return fail(admin.lastError().text());
        // Here the name is compared as a bound value, so case matters. CREATE DATABASE takes no
        // bound parameters, which is why the name is put into that statement as text.
        const bool exists =
            SelectValue(admin, QStringLiteral("select count(*) from pg_database where datname = ?"),
                        {database})
                .toInt() > 0;
        if (!exists) {
            // PostgreSQL accepts an encoding that differs from the template's only when copying
            // template0, so UTF8 works whatever encoding the server's default template has.
            QSqlQuery q(admin);
            // The name is checked above to be a plain identifier.
            if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                            .arg(database)))
                return fail(q.lastError().text());
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase("admin");
    // Failures while filling the database are kept here instead of returned at once, so the
    // connection is still closed and removed before the code reaches the caller.
    int rc = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "target");
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        if (!db.open())
            return fail(db.lastError().text());
        // Only a database without tables is filled. A second run on a filled one changes neither
        // its tables nor its administrator, and still exits with 0.
        if (UserTables(db).isEmpty()) {
            TBast dialect;
            dialect.SetDBObject(pPostgres);
            QString error;
            // The order matters: the administrator is set only once the schema has been made, and
            // a failed schema skips that step. Whichever fails leaves its message in error.
            if (!CreateSchema(db, dialect, &error) ||
                !SetInitialAdministrator(db, administrator.name, administrator.password, &error))
                rc = fail(error);
        } else {
            QTextStream(stdout) << "database " << database << " already holds tables; left as it is"
                                << Qt::endl;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("target");
    return rc;
}

} // namespace

// The first mode found wins, in the order template, sqlite, home, pgsql. With both --template and
// --home given, only the template is made. Success exits with 0, failure with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("template"), QStringLiteral("Make the template database."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("sqlite"), QStringLiteral("Make a working SQLite database."),
                      QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("home"), QStringLiteral("Prepare a home folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("template-from"),
                      QStringLiteral("Copy this template into the home folder."),
                      QStringLiteral("file")});
    // A plain switch without a value. The options after it have defaults, but a default does not
    // count as set, so --host alone selects no mode and ends in the help text.
    parser.addOption({QStringLiteral("pgsql"), QStringLiteral("Make the PostgreSQL database.")});
    parser.addOption({QStringLiteral("host"), QStringLiteral("Server host[:port]."),
                      QStringLiteral("host"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("Server user."),
                      QStringLiteral("user"), QStringLiteral("postgres")});
    parser.addOption({QStringLiteral("database"), QStringLiteral("Database name."),
                      QStringLiteral("name"), QStringLiteral("pranvel")});
    // Handles --help and unknown options by ending the program itself, so the code below sees only
    // options declared above.
    parser.process(app);

    QString error;
    if (parser.isSet(QStringLiteral("template")))
        return CreateSqliteDatabase(parser.value(QStringLiteral("template")), &error) ? 0
                                                                                      : fail(error);
    // The same call as for the template. Neither mode reads the administrator settings, so a bad
    // value there cannot stop them.
    if (parser.isSet(QStringLiteral("sqlite")))
        return CreateSqliteDatabase(parser.value(QStringLiteral("sqlite")), &error) ? 0
                                                                                    : fail(error);
    const Administrator admin;
    if (parser.isSet(QStringLiteral("home")) || parser.isSet(QStringLiteral("pgsql"))) {
        // Checked before anything is made, so a bad setting leaves nothing half done.
        const QString problem = AdministratorSettingProblem(admin.name, admin.password);
        if (!problem.isEmpty())
            return fail(problem + QStringLiteral(" (KELVORA_ADMIN_NAME, KELVORA_ADMIN_PASSWORD)"));
    }
    // A relative folder is resolved against the current directory: "data" given in /srv becomes
    // /srv/data. Without --template-from the second argument is an empty string.
    if (parser.isSet(QStringLiteral("home")))
        return makeHome(QDir(parser.value(QStringLiteral("home"))).absolutePath(),
                        parser.value(QStringLiteral("template-from")), admin);
    if (parser.isSet(QStringLiteral("pgsql"))) {
        const QString database = parser.value(QStringLiteral("database"));
        // PostgreSQL folds unquoted names to lower case. "Stock" would be created as stock, while
        // the lookup and the second connection would ask for Stock and not find it. The pattern
        // also keeps out spaces, quotes and hyphens, which would break the unquoted CREATE
        // DATABASE statement.
        static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
        if (!plain.match(database).hasMatch())
            return fail(QStringLiteral("database name must be a plain lower-case identifier"));
        return makePostgres(parser.value(QStringLiteral("host")),
                            parser.value(QStringLiteral("user")), database, admin);
    }
    // Reached when no mode was chosen. showHelp prints the usage and exits with 1, so nothing
    // needs to be returned after it.
    parser.showHelp(1);
}
