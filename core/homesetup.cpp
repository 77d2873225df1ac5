/*
 * Builds a home folder step by step and stops at the first step that reports an error. PrepareHome
 * checks the administrator's settings, makes the folders, supplies the template, then makes a
 * missing working database and records the protected initial password in set.ini.
 * EnsureInstalledHome is the route for an installed program: it finds the shared data beside the
 * executable and calls PrepareHome with the paths found there. A working database counts as ready
 * once its file exists, so a half-made one must not stay behind.
 */
#include "core/homesetup.h"

#include "core/administrator.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/password.h"
#include "core/schema.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

namespace kelvora {

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit to be entered, so folders get 0700 where files get 0600.
constexpr QFileDevice::Permissions OwnerOnlyFolder = OwnerOnly | QFileDevice::ExeOwner;

// mkpath also succeeds for a folder that exists, so the rights of an existing one are narrowed to
// its owner too.
bool makeFolder(const QString& path, QString* error)
{
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, OwnerOnlyFolder)) {
        *error = QStringLiteral("cannot make the folder ") + path;
        return false;
    }
    return true;
}

// SQLite keeps its write-ahead log and shared memory in files beside the database. They go with
// it, so that a new database of the same name does not meet an old log.
void removeDatabaseFiles(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// Gives the administrator of the fresh database at path his name and
// password; on failure the file is removed, so that a later run makes it anew.
bool setAdministrator(const QString& path, const HomeAdministrator& admin, QString* error)
{
    const QString connection = QStringLiteral("kelvora_home_setup");
    // Stays false when the open fails, so that case removes the files as well.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            ok = SetInitialAdministrator(db, admin.name, admin.password, error);
            db.close();
        }
    }
    // Qt wants no QSqlDatabase handle left when a connection is removed; the inner block above has
    // ended the life of db by now.
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        removeDatabaseFiles(path);
    return ok;
}

} // namespace

HomeAdministrator HomeAdministrator::fromEnvironment()
{
    // The defaults stand in only for unset variables. One that is set but empty comes through as
    // an empty string.
    return {qEnvironmentVariable("KELVORA_ADMIN_NAME", QStringLiteral("admin")),
            qEnvironmentVariable("KELVORA_ADMIN_PASSWORD", QStringLiteral("admin"))};
}

bool PrepareHome(const QString& home, const QString& templateFrom, const QString& guidePage,
                 const HomeAdministrator& admin, QString* error)
{
    // Lets a caller pass null for error: the steps below write through the pointer
    // unconditionally.
    QString ignored;
    if (!error)
        error = &ignored;
    // Comes before the first folder is made, so refused settings leave the disk as it was.
    const QString problem = AdministratorSettingProblem(admin.name, admin.password);
    if (!problem.isEmpty()) {
        *error = problem + QStringLiteral(" (KELVORA_ADMIN_NAME, KELVORA_ADMIN_PASSWORD)");
        return false;
    }
    const QString db = home + QStringLiteral("/db");
    if (!makeFolder(home, error) || !makeFolder(db, error) ||
        !makeFolder(home + QStringLiteral("/report"), error))
        return false;
    const QString tpl = db + QStringLiteral("/version7.0.db");
    if (!templateFrom.isEmpty()) {
        // QFile::copy does not overwrite, so the old template has to go first.
        QFile::remove(tpl);
        if (!QFile::copy(templateFrom, tpl) || !QFile::setPermissions(tpl, OwnerOnly)) {
            *error = QStringLiteral("cannot copy the template ") + templateFrom;
            return false;
        }
    } else if (!QFileInfo::exists(tpl) && !CreateSqliteDatabase(tpl, error)) {
        return false;
    }
    const QString working = db + QStringLiteral("/Halvern.db");
    IniFile ini(db + QStringLiteral("/set.ini"));
    if (!QFileInfo::exists(working)) {
        if (!CreateSqliteDatabase(working, error) || !setAdministrator(working, admin, error))
            return false;
        QFile::setPermissions(working, OwnerOnly);
        // The password change's reminder compares with it; only its
        // protected form is kept.
        const QString initial = HashPassword(admin.password);
        // An empty hash counts as a failure here, just like a refused write.
        if (initial.isEmpty() || !WriteSetting(ini, setkeys::InitialAdminPassword, initial)) {
            *error = QStringLiteral("cannot write the settings file");
            return false;
        }
    }
    if (!guidePage.isEmpty()) {
        const QString guide = home + QStringLiteral("/locWWW/first.htm");
        if (!QFileInfo::exists(guide)) {
            if (!makeFolder(home + QStringLiteral("/locWWW"), error))
                return false;
            if (!QFile::copy(guidePage, guide)) {
                *error = QStringLiteral("cannot copy the guide page ") + guidePage;
                return false;
            }
            QFile::setPermissions(guide, OwnerOnly);
        }
    }
    // Only a missing key is filled in, so a home that already names another kind keeps it.
    if (!ini.hasKey(QStringLiteral("DBSet"), QStringLiteral("DataType")))
        ini.writeString(QStringLiteral("DBSet"), QStringLiteral("DataType"),
                        QStringLiteral("SQLITE"));
    return true;
}

QString InstalledDataDir()
{
    // applicationDirPath needs the application object. Without one the program is treated as not
    // installed.
    if (!QCoreApplication::instance())
        return {};
    // For a program in /usr/bin the joined path is /usr/bin/../share/kelvora, which cleanPath
    // turns into /usr/share/kelvora.
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../share/kelvora"));
    return QFileInfo::exists(dir + QStringLiteral("/db/version7.0.db")) ? dir : QString();
}

bool EnsureInstalledHome(QString* error)
{
    const QString data = InstalledDataDir();
    // A home on the server kind has no working file, and one may have lost
    // its template: either is made (the working file only where missing).
    if (data.isEmpty() || (QFileInfo::exists(AppPaths::workingDatabase()) &&
                           QFileInfo::exists(AppPaths::templateDatabase())))
        return true;
    const QString guide = data + QStringLiteral("/locWWW/first.htm");
    // The template source is never empty here, so the home's template is replaced even when only
    // the working database was missing. An empty guide path makes PrepareHome skip that step.
    return PrepareHome(AppPaths::home(), data + QStringLiteral("/db/version7.0.db"),
                       QFileInfo::exists(guide) ? guide : QString(),
                       HomeAdministrator::fromEnvironment(), error);
}

} // namespace kelvora
