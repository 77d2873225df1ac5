/*
 * Takes, queries and waits on a POSIX record lock over the whole lock file, whose content is never
 * read or written. A successful acquire keeps its descriptor open, and the lock lasts until that
 * descriptor closes. Stopping a daemon signals the process id the kernel reports, then polls the
 * lock until it is free.
 */
#include "service/instancelock.h"

#include "core/apppaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kelvora {

namespace {

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 reaches to the end of the file however large, so an empty file can be locked too.
    lock.l_len = 0;
    return lock;
}

} // namespace

QString SentrelLockPath()
{
    return AppPaths::inHome(QStringLiteral("db/Sentrel.lock"));
}

SentrelInstanceLock::~SentrelInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SentrelInstanceLock::acquire(const QString& path, qint64* holder, QString* error)
{
    *holder = 0;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        const int cause = errno;
        if (cause == EACCES || cause == EAGAIN) {
            *holder = SentrelLockHolder(path);
            // Let go between the two calls: try once more.
            if (*holder == 0 && ::fcntl(fd, F_SETLK, &lock) == 0) {
                m_fd = fd;
                return true;
            }
        } else {
            *error = QString::fromLocal8Bit(std::strerror(cause));
        }
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// F_GETLK ignores the caller's own locks, and closing any descriptor of the file drops them, so
// the process holding the lock must not call this.
qint64 SentrelLockHolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock = wholeFile(F_WRLCK);
    const int rc = ::fcntl(fd, F_GETLK, &lock);
    ::close(fd);
    if (rc != 0 || lock.l_type == F_UNLCK)
        return 0;
    return lock.l_pid;
}

bool StopRunningSentrel(const QString& path, int waitMs, bool* stopped)
{
    *stopped = false;
    const qint64 pid = SentrelLockHolder(path);
    if (pid <= 0)
        return true;
    *stopped = true;
    // ESRCH means the process ended after the lookup; the loop below still confirms the lock is
    // free.
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0 && errno != ESRCH)
        return false;
    QElapsedTimer t;
    t.start();
    // The lock is checked before the time, so even waitMs 0 gives true when it is already free.
    while (SentrelLockHolder(path) != 0) {
        if (t.elapsed() >= waitMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace kelvora
