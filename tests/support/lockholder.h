#pragma once

#include <QString>

#include <thread>

namespace kelvora::test {

// Another program writing to an SQLite file: a connection of its own, on a
// thread of its own, begins a write, changes a row, and commits after
// holdMs. The constructor returns once the write lock is held; the
// destructor waits for the commit.
class SqliteWriteHolder
{
public:
    SqliteWriteHolder(const QString& path, int holdMs);
    ~SqliteWriteHolder();
    SqliteWriteHolder(const SqliteWriteHolder&) = delete;
    SqliteWriteHolder& operator=(const SqliteWriteHolder&) = delete;

    // Whether the lock was taken.
    bool held() const { return m_held; }

private:
    std::thread m_thread;
    bool m_held = false;
};

} // namespace kelvora::test
