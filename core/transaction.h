#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace kelvora {

// The one transaction a connection may have open, and who owns it. A window
// that finds a transaction open when it starts works inside it and never
// commits or rolls it back; only the owner does.
class Transactions
{
public:
    // Also true for a transaction lost with its connection, until its owner
    // ends it: until then every statement fails rather than running outside
    // the transaction its window believes open.
    static bool inTransaction(const QSqlDatabase& db);
    // Whether the database holds the open transaction: false for one begun
    // with Mode::OnWrite until its first write.
    static bool isBegun(const QSqlDatabase& db);
    static bool isLost(const QSqlDatabase& db);
    static const void* owner(const QSqlDatabase& db);
    // Whether the open transaction writes: it began as a writer
    // (Mode::Writing) or, on SQLite, a write part took the write lock.
    static bool isWriter(const QSqlDatabase& db);
    // Notes that a statement other than a read ran in the open SQLite
    // transaction: it holds the write lock, and what it wrote stays with it.
    static void noteWrite(const QSqlDatabase& db);
    // How a transaction takes SQLite's write lock. A transaction that will
    // write begins as a writer (BEGIN IMMEDIATE): it waits its busy time for
    // another program's write to end and then cannot be refused later on,
    // whereas a deferred one that read first is refused at its first write
    // without waiting. PostgreSQL makes no difference between these two.
    // OnWrite: the transaction of a window held open while an operator
    // types (a record editor's). The database holds nothing of it until its
    // first write part (a Savepoint) or its first statement that writes:
    // the database's transaction begins there, as a writer, and reads until
    // then run on their own, so they see what other programs committed,
    // pin no SQLite snapshot (a checkpoint passes) and hold no PostgreSQL
    // lock. A write part that began it and is undone ends it again (it
    // wrote nothing else); a commit or rollback before it began has
    // nothing to end.
    enum class Mode
    {
        Deferred,
        Writing,
        OnWrite,
    };
    // Begins a transaction owned by owner; false when one is already open
    // or the database refuses (the reason goes to error).
    static bool begin(const QSqlDatabase& db, const void* owner, Mode mode = Mode::Deferred,
                      QSqlError* error = nullptr);
    // Commit or roll back: only the owner's transaction; false otherwise.
    // A failed commit rolls back what is left and closes the transaction;
    // the reason goes to error. The commit of a lost transaction fails.
    static bool commit(const QSqlDatabase& db, const void* owner, QSqlError* error = nullptr);
    static bool rollback(const QSqlDatabase& db, const void* owner);
    // Rolls back the owner's transaction and begins it afresh, in the mode
    // it began in: for a transaction that can no longer write (lost, or an
    // SQLite snapshot that another program's write has overtaken) and holds
    // nothing written.
    static bool restart(const QSqlDatabase& db, const void* owner);
    // Begins in the database the open transaction of Mode::OnWrite that has
    // not begun there yet (as a writer: BEGIN IMMEDIATE on SQLite, which
    // waits the busy time); true when nothing was to begin. The statement
    // helpers call it before a statement that writes.
    static bool beginWrites(const QSqlDatabase& db, QSqlError* error = nullptr);
    // The connection was lost: an open transaction is marked lost (true),
    // else nothing is (false).
    static bool connectionLost(const QSqlDatabase& db);
    // An undo inside the open transaction failed: it is handled as lost
    // (true), though the database still holds it, which ending it rolls
    // back; nothing when none is open (false).
    static bool undoFailed(const QSqlDatabase& db);
    // Forgets the state of a connection that was closed.
    static void forget(const QSqlDatabase& db);
    // Whether a covering savepoint is open, so that the statement helpers
    // run statements without a savepoint of their own.
    static bool statementsCovered(const QSqlDatabase& db);
    // Whether a Savepoint is open on the connection: the part of a
    // transaction that writes. A row read again there to be written is
    // locked (PostgreSQL) until the transaction ends.
    static bool inWritePart(const QSqlDatabase& db);
    // Whether a write part (a Savepoint) that could not begin is still
    // alive on the connection, and why it could not (error). While it is,
    // every statement fails with that error before it runs, so a command
    // refused as busy writes nothing, not even outside a transaction.
    static bool partRefused(const QSqlDatabase& db, QSqlError* error = nullptr);

private:
    friend class Savepoint;
    static void coverStatements(const QSqlDatabase& db, int change);
    static void countPart(const QSqlDatabase& db, int change);
    static void refusePart(const QSqlDatabase& db, const QSqlError& error, int change);
    // Rolls back the database's transaction of an open OnWrite transaction
    // and leaves it open as not begun; false when the database refused.
    static bool endWrites(const QSqlDatabase& db);
};

// A part of a transaction that can fail on its own: inside an open
// transaction a savepoint, released by commit() and rolled back to when the
// object dies without it, so the transaction stays usable (on PostgreSQL a
// failed statement would otherwise abort all of it). Outside a transaction
// it is a writing transaction of its own. A part that cannot begin (the
// database stays busy past its wait, say) runs nothing: until it dies every
// statement on the connection fails with the reason, and commit() throws it.
class Savepoint
{
public:
    // How the statements run while the savepoint lives. Guarded: on
    // PostgreSQL each in a savepoint of its own, so that a failed one can be
    // passed over. Covered: without one, which saves two server commands a
    // statement; a failed statement then leaves the PostgreSQL transaction
    // unusable until this savepoint is rolled back, which its owner does by
    // letting the failure end the work. For work that gives up at its first
    // failed statement, such as a save of many rows; a savepoint made inside
    // still lets a part of it fail on its own.
    enum class Statements
    {
        Guarded,
        Covered
    };

    explicit Savepoint(const QSqlDatabase& db, Statements statements = Statements::Guarded);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool isValid() const { return m_valid; }
    // Keeps the work done since the savepoint; throws DbError on failure,
    // also when the savepoint could not be set. A savepoint that cannot be
    // released (a failed statement was passed over under a covering one)
    // is rolled back first, so the transaction stays usable.
    void commit();
    // Undoes the work done since the savepoint.
    void rollback();

private:
    void uncover();
    // Rolls back to the savepoint and releases it; false when the database
    // refused, and the transaction is then handled as lost.
    bool undo();

    QSqlDatabase m_db;
    QString m_name;
    QSqlError m_error;
    bool m_ownTransaction = false;
    bool m_valid = false;
    bool m_done = false;
    bool m_covering = false;
    bool m_counted = false;
    bool m_refused = false;
    // The part began the database's transaction of an OnWrite transaction.
    bool m_beganWrites = false;
};

} // namespace kelvora
