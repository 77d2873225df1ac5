#include "core/dbfile.h"

#include "core/clock.h"
#include "core/schemacatalog.h"
#include "core/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace kelvora {

namespace {

// A connection of its own to one file, removed when the object dies.
class FileConnection
{
public:
    FileConnection(const QString& path, const QString& options)
        : m_name(QStringLiteral("kelvora_file_") + QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        m_open = db.open();
    }
    ~FileConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;

    bool isOpen() const { return m_open; }
    QString name() const { return m_name; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

bool SyncFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the process that named a partial copy after itself still runs.
// A number that is no process of this machine means a copy left by a killed
// program.
bool ProcessRuns(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Removes the partial copies of stem, and the rollback journals SQLite
// writes beside them, that a killed copy left in dir: those of a process
// that no longer runs, and those of earlier versions, whose names carry no
// process. The copies of a running process are left to it.
void RemoveStaleLeftovers(const QString& dir, const QString& stem)
{
    static const QRegularExpression rest(
        QStringLiteral("^(?:(\\d+)-)?[A-Za-z0-9]{6}\\.part(?:-journal)?$"));
    const QString prefix = QLatin1Char('.') + stem + QLatin1Char('-');
    const QStringList names =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(stem.isEmpty() ? QStringLiteral(".") : prefix))
            continue;
        // Without a stem, any stem: the rest starts after its last '-' but
        // one (the process) or last (an earlier version's name).
        QRegularExpressionMatch m;
        if (stem.isEmpty()) {
            static const QRegularExpression any(
                QStringLiteral("^\\..+?-(?:(\\d+)-)?[A-Za-z0-9]{6}\\.part(?:-journal)?$"));
            m = any.match(name);
        } else {
            m = rest.match(name.mid(prefix.size()));
        }
        if (!m.hasMatch())
            continue;
        if (!m.captured(1).isEmpty() && ProcessRuns(m.captured(1).toLongLong()))
            continue;
        QFile::remove(dir + name);
    }
}

// An empty owner-only file in folder, named after the stem and this
// process; stale leftovers of the stem go first. Empty text when none
// could be made.
QString EmptyPartialFile(const QString& folder, const QString& stem)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    RemoveStaleLeftovers(dir, stem);
    QTemporaryFile file(dir + QLatin1Char('.') + stem + QLatin1Char('-') +
                        QString::number(::getpid()) + QStringLiteral("-XXXXXX.part"));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

bool VacuumInto(const QSqlDatabase& db, const QString& target)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("VACUUM INTO ?")))
        return false;
    q.addBindValue(target);
    return q.exec();
}

// Whether the schema objects of an open database are the system's own:
// every shipped table with every shipped column (an operator's own columns
// of the register may be there too), no other table, indexes only on those
// tables, and no view or trigger, which would run statements of their own
// on the operator's data. A table or column that the login's schema upgrade
// adds may be missing: a backup of an older version lacks it, and the next
// login brings it.
bool SystemSchemaOnly(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select type, name, tbl_name, sql from sqlite_master")))
        return false;
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    QSet<QString> tables;
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString();
        const QString sql = q.value(3).toString().simplified();
        if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        if (type == QLatin1String("table")) {
            if (!catalog.table(name) ||
                !sql.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
                return false;
            tables.insert(name.toLower());
        } else if (type == QLatin1String("index")) {
            if (!catalog.table(q.value(2).toString()))
                return false;
        } else {
            return false;
        }
    }
    q.finish();
    const SchemaAdditions& upgrade = SchemaUpgradeAdditions();
    for (const QString& table : catalog.tableNames()) {
        if (!tables.contains(table.toLower())) {
            if (upgrade.tables.contains(table.toLower()))
                continue;
            return false;
        }
        if (!q.prepare(QStringLiteral("select name from pragma_table_info(?)")))
            return false;
        q.addBindValue(table);
        if (!q.exec())
            return false;
        QSet<QString> columns;
        while (q.next())
            columns.insert(q.value(0).toString().toLower());
        const QSet<QString> added = upgrade.columns.value(table.toLower());
        for (const SchemaCatalog::Column& column : catalog.table(table)->columns)
            if (!columns.contains(column.name.toLower()) && !added.contains(column.name.toLower()))
                return false;
    }
    return true;
}

} // namespace

QString DatabaseFileStamp()
{
    return Clock::now().toString(QStringLiteral("yyyy年MM月dd日hh时mm分"));
}

void RemoveStalePartialCopies(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    RemoveStaleLeftovers(dir, QString());
}

QString SnapshotDatabase(const QString& source, const QString& folder, const QString& stem)
{
    if (!QFileInfo(source).isFile())
        return {};
    const QString partial = EmptyPartialFile(folder, stem);
    if (partial.isEmpty())
        return {};
    bool ok = false;
    {
        // A connection of its own sees the last committed state, whatever
        // the program's connection has open.
        FileConnection source_(source, QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        ok = source_.isOpen() && VacuumInto(source_.db(), partial);
    }
    ok = ok && SyncFile(partial);
    if (!ok) {
        QFile::remove(partial);
        return {};
    }
    return partial;
}

bool ReplaceFileAtomically(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    SyncFolder(QFileInfo(to).absolutePath());
    return true;
}

QString RenameWithoutReplacing(const QString& partial, const QString& stem)
{
    QString target;
    for (int n = 1; !partial.isEmpty() && target.isEmpty() && n < 1000; ++n) {
        const QString candidate =
            n == 1 ? stem + QStringLiteral(".db") : stem + QStringLiteral("(%1).db").arg(n);
        // QFile::rename never replaces an existing file.
        if (QFile::rename(partial, candidate))
            target = candidate;
        else if (!QFileInfo::exists(candidate))
            break;
    }
    if (target.isEmpty() && !partial.isEmpty())
        QFile::remove(partial);
    return target;
}

bool HasSqliteHeader(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

DatabaseFileKind ExamineDatabaseFile(const QString& path)
{
    if (!HasSqliteHeader(path))
        return DatabaseFileKind::NotDatabase;
    FileConnection c(path, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!c.isOpen())
        return DatabaseFileKind::NotDatabase;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
        q.value(0).toString() != QLatin1String("ok"))
        return DatabaseFileKind::NotDatabase;
    q.finish();
    return SystemSchemaOnly(c.db()) ? DatabaseFileKind::System : DatabaseFileKind::Foreign;
}

ReplaceOutcome ReplaceDatabaseFile(
    const QString& target,
    const std::function<bool(const QString& lockedConnection, const QString& emptyFile)>& make)
{
    if (!QFileInfo(target).isFile())
        return ReplaceOutcome::Failed;
    // The lock: exclusive locking mode and the rollback journal. Leaving
    // write-ahead logging needs the only connection to the file, which
    // tells whether another program holds it; the write takes the file's
    // exclusive lock, kept until the connection closes. The program's
    // connection sets write-ahead logging again when it opens.
    FileConnection lock(target, QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!lock.isOpen())
        return ReplaceOutcome::Failed;
    {
        QSqlQuery q(lock.db());
        if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")))
            return ReplaceOutcome::Failed;
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !q.next() ||
            q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            return ReplaceOutcome::InUse;
        q.finish();
        // Reading takes the lock for good in exclusive mode.
        if (!q.exec(QStringLiteral("select count(*) from sqlite_master")))
            return ReplaceOutcome::InUse;
        q.finish();
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QString partial = EmptyPartialFile(folder, QFileInfo(target).fileName());
    if (partial.isEmpty())
        return ReplaceOutcome::Failed;
    const bool ok = make(lock.name(), partial) && SyncFile(partial) &&
                    ExamineDatabaseFile(partial) != DatabaseFileKind::NotDatabase &&
                    ReplaceFileAtomically(partial, target);
    if (!ok) {
        QFile::remove(partial);
        return ReplaceOutcome::Failed;
    }
    return ReplaceOutcome::Done;
}

ReplaceOutcome CompactDatabaseFile(const QString& path)
{
    return ReplaceDatabaseFile(path, [](const QString& locked, const QString& emptyFile) {
        return VacuumInto(QSqlDatabase::database(locked, false), emptyFile);
    });
}

ReplaceOutcome RestoreDatabaseFile(const QString& target, const QString& source)
{
    return ReplaceDatabaseFile(target, [&source](const QString&, const QString& emptyFile) {
        FileConnection from(source, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        return from.isOpen() && VacuumInto(from.db(), emptyFile);
    });
}

} // namespace kelvora
