#include "core/dbfile.h"

#include "core/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

#include <cstdio>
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

// An empty owner-only file in folder; empty text when none could be made.
QString EmptyPartialFile(const QString& folder, const QString& stem)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QTemporaryFile file(dir + QLatin1Char('.') + stem + QStringLiteral("-XXXXXX.part"));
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

// Tables that every database of this system holds, whatever its version.
const QStringList& SystemTables()
{
    static const QStringList tables = {QStringLiteral("systemset"), QStringLiteral("字段表"),
                                       QStringLiteral("fun"), QStringLiteral("login"),
                                       QStringLiteral("器具库")};
    return tables;
}

} // namespace

QString DatabaseFileStamp()
{
    return Clock::now().toString(QStringLiteral("yyyy年MM月dd日hh时mm分"));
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

DatabaseFileKind ExamineDatabaseFile(const QString& path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return DatabaseFileKind::NotDatabase;
        if (file.read(16) != QByteArray("SQLite format 3", 16))
            return DatabaseFileKind::NotDatabase;
    }
    FileConnection c(path, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!c.isOpen())
        return DatabaseFileKind::NotDatabase;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
        q.value(0).toString() != QLatin1String("ok"))
        return DatabaseFileKind::NotDatabase;
    q.finish();
    if (!q.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
        return DatabaseFileKind::NotDatabase;
    QStringList names;
    while (q.next())
        names << q.value(0).toString().toLower();
    for (const QString& table : SystemTables())
        if (!names.contains(table.toLower()))
            return DatabaseFileKind::Foreign;
    return DatabaseFileKind::System;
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
