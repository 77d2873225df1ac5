#pragma once

#include <QString>
#include <QVariantList>

#include <atomic>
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

// Another session holding rows: a connection of its own (a clone of the
// connection named, so with its connect options), on a thread of its own,
// opens a transaction, runs the locking statement (a "select … for update"),
// and rolls back after holdMs. The constructor returns once the statement
// ran; the destructor waits for the rollback.
class RowHolder
{
public:
    RowHolder(const QString& connection, const QString& sql, const QVariantList& values,
              int holdMs);
    ~RowHolder();
    RowHolder(const RowHolder&) = delete;
    RowHolder& operator=(const RowHolder&) = delete;

    // Whether the rows are held.
    bool held() const { return m_state == 1; }

private:
    std::thread m_thread;
    std::atomic<int> m_state{0};
};

} // namespace kelvora::test
