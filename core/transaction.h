#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// The one transaction a connection may have open, and who owns it. A window
// that finds a transaction open when it starts works inside it and never
// commits or rolls it back; only the owner does.
class Transactions
{
public:
    static bool inTransaction(const QSqlDatabase& db);
    static const void* owner(const QSqlDatabase& db);
    // Begins a transaction owned by owner; false when one is already open
    // or the database refuses.
    static bool begin(const QSqlDatabase& db, const void* owner);
    // Commit or roll back: only the owner's transaction; false otherwise.
    static bool commit(const QSqlDatabase& db, const void* owner);
    static bool rollback(const QSqlDatabase& db, const void* owner);
    // Forgets the state of a connection that was closed.
    static void forget(const QSqlDatabase& db);
};

// A part of a transaction that can fail on its own: inside an open
// transaction a savepoint, released by commit() and rolled back to when the
// object dies without it, so the transaction stays usable (on PostgreSQL a
// failed statement would otherwise abort all of it). Outside a transaction
// it is a transaction of its own.
class Savepoint
{
public:
    explicit Savepoint(const QSqlDatabase& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool isValid() const { return m_valid; }
    // Keeps the work done since the savepoint; throws DbError on failure.
    void commit();
    // Undoes the work done since the savepoint.
    void rollback();

private:
    QSqlDatabase m_db;
    QString m_name;
    bool m_ownTransaction = false;
    bool m_valid = false;
    bool m_done = false;
};

} // namespace kelvora
