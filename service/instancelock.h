#pragma once

#include <QString>

namespace kelvora {

// One daemon per home folder: the running daemon holds a write lock on
// db/Sentrel.lock below the home (an fcntl record lock, which dies with
// its process, so a crashed daemon leaves nothing to clean up). The lock
// also tells another process which daemon holds it.

// The lock file of the current home folder.
QString SentrelLockPath();

class SentrelInstanceLock
{
public:
    SentrelInstanceLock() = default;
    ~SentrelInstanceLock();
    SentrelInstanceLock(const SentrelInstanceLock&) = delete;
    SentrelInstanceLock& operator=(const SentrelInstanceLock&) = delete;

    // Takes the lock of the file, creating it owner-only. False when another
    // process holds it (*holder: its process id) or the file cannot be
    // opened (*holder: 0, *error: why).
    bool acquire(const QString& path, qint64* holder, QString* error);

private:
    int m_fd = -1;
};

// The process id of the daemon that holds the lock of the file; 0 when none
// does.
qint64 SentrelLockHolder(const QString& path);

// Asks the daemon that holds the lock of the file to stop (SIGTERM) and
// waits up to waitMs for it to let go. True when no daemon holds the lock
// afterwards; *stopped tells whether one was running.
bool StopRunningSentrel(const QString& path, int waitMs, bool* stopped);

} // namespace kelvora
