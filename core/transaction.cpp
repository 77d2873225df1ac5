#include "core/transaction.h"

#include "core/sqlutil.h"
#include "core/stallwatch.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(lcTransaction, "kelvora.transaction")

struct State
{
    bool open = false;
    bool lost = false;
    const void* owner = nullptr;
    // The covering savepoints open (Savepoint::Statements::Covered).
    int covered = 0;
    // The savepoints open.
    int parts = 0;
    // Lost, but still open in the database's session (an undo that the
    // database refused): ending it rolls it back there too.
    bool heldByDatabase = false;
    // SQLite: the transaction holds the write lock (it began as a writer,
    // or a write part took the lock).
    bool writer = false;
    // The database holds the transaction (always, but for Mode::OnWrite
    // before its first write).
    bool begun = true;
    bool onWrite = false;
};

// Connections are per thread; the table of their states is shared. The lock
// is never held while a statement runs.
std::mutex g_mutex;

QHash<QString, State>& states()
{
    static QHash<QString, State> map;
    return map;
}

State stateOf(const QSqlDatabase& db)
{
    std::lock_guard lock(g_mutex);
    return states().value(db.connectionName());
}

void setState(const QSqlDatabase& db, const State& s)
{
    std::lock_guard lock(g_mutex);
    if (s.open)
        states()[db.connectionName()] = s;
    else
        states().remove(db.connectionName());
}

std::atomic<int> g_savepoints{0};

// The write parts that could not begin and are still alive, per connection.
struct RefusedParts
{
    int count = 0;
    QSqlError error;
};

QHash<QString, RefusedParts>& refusedParts()
{
    static QHash<QString, RefusedParts> map;
    return map;
}

// Rolls back what the database still holds of a transaction that was
// handled as lost because an undo failed; nothing to do after a real loss.
void rollBackHeld(const QSqlDatabase& db, const State& s)
{
    if (!s.heldByDatabase || !db.isOpen())
        return;
    QSqlDatabase conn = db;
    const StallGuard watch(db);
    if (!conn.rollback())
        qCWarning(lcTransaction).noquote()
            << "rollback of a transaction whose undo failed:" << conn.lastError().databaseText();
}

void markWriter(const QSqlDatabase& db)
{
    std::lock_guard lock(g_mutex);
    const auto it = states().find(db.connectionName());
    // A statement run before the database holds the transaction (a
    // connection's setting) writes nothing of it.
    if (it != states().end() && it->begun)
        it->writer = true;
}

// SQLITE_BUSY, with its extended codes: SQLITE_BUSY_SNAPSHOT (517) among them.
bool sqliteBusy(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().trimmed().toInt(&ok);
    return ok && (code & 0xff) == 5;
}

// Makes the open SQLite transaction a writer before a write part begins.
// A deferred transaction that read before another program wrote can no
// longer write (SQLITE_BUSY_SNAPSHOT), and one that read while another
// program writes is refused at once rather than after its busy time: such
// a transaction holds no write lock, so it wrote nothing, and it begins
// afresh as a writer, which waits its busy time and then reads the current
// data. The write lock is tried with a write that changes nothing (the
// header's user version written as it is). False, with the reason, only
// when another program still holds the database; any other refusal is
// left to the statements of the part.
bool takeWriteLock(const QSqlDatabase& db, QSqlError* error)
{
    const State s = stateOf(db);
    if (!s.open || s.lost || s.writer || KindOf(db) != pSQLite)
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return true;
    const qlonglong version = q.value(0).toLongLong();
    q.finish();
    if (q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version))) {
        markWriter(db);
        return true;
    }
    if (!sqliteBusy(q.lastError()))
        return true;
    q.finish();
    QSqlDatabase conn = db;
    conn.rollback();
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        markWriter(db);
        return true;
    }
    if (error)
        *error = begin.lastError();
    // Open again, as its owner believes it to be.
    QSqlQuery deferred(db);
    deferred.exec(QStringLiteral("BEGIN"));
    return false;
}

} // namespace

bool Transactions::inTransaction(const QSqlDatabase& db)
{
    return stateOf(db).open;
}

bool Transactions::isBegun(const QSqlDatabase& db)
{
    const State s = stateOf(db);
    return s.open && s.begun;
}

bool Transactions::isLost(const QSqlDatabase& db)
{
    return stateOf(db).lost;
}

bool Transactions::isWriter(const QSqlDatabase& db)
{
    const State s = stateOf(db);
    return s.open && s.writer;
}

void Transactions::noteWrite(const QSqlDatabase& db)
{
    markWriter(db);
}

const void* Transactions::owner(const QSqlDatabase& db)
{
    return stateOf(db).owner;
}

namespace {

// Begins the database's transaction on a connection found open: as a writer
// (BEGIN IMMEDIATE, SQLite) when asked, else the driver's own deferred
// begin. Nothing was held before it, so a connection found lost is reopened
// and asked again; one still unreachable fails as a statement that met the
// loss does.
bool StartInDatabase(const QSqlDatabase& db, bool immediate, QSqlError& e)
{
    QSqlDatabase conn = db;
    auto start = [&] {
        if (immediate) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                return true;
            e = q.lastError();
            return false;
        }
        if (conn.transaction())
            return true;
        e = conn.lastError();
        return false;
    };
    std::optional<StallGuard> watch(std::in_place, db);
    bool ok = start();
    watch.reset();
    if (!ok && IsConnectionLoss(db, e)) {
        if (ReopenConnection(db))
            ok = start();
        if (!ok && IsConnectionLoss(db, e))
            e = ConnectionLossError(e, false);
    }
    return ok;
}

} // namespace

bool Transactions::begin(const QSqlDatabase& db, const void* owner, Mode mode, QSqlError* error)
{
    if (stateOf(db).open)
        return false;
    if (mode == Mode::OnWrite) {
        // Nothing is sent: the database's transaction begins at the first
        // write (beginWrites).
        State s{true, false, owner};
        s.begun = false;
        s.onWrite = true;
        setState(db, s);
        return true;
    }
    if (!EnsureConnection(db)) {
        if (error)
            *error = ConnectionLossError(db.lastError(), false);
        return false;
    }
    QSqlError e;
    const bool ok = StartInDatabase(db, mode == Mode::Writing && KindOf(db) == pSQLite, e);
    if (!ok) {
        if (error)
            *error = e;
        return false;
    }
    State s{true, false, owner};
    s.writer = mode == Mode::Writing;
    setState(db, s);
    return true;
}

bool Transactions::commit(const QSqlDatabase& db, const void* owner, QSqlError* error)
{
    const State s = stateOf(db);
    if (!s.open || s.owner != owner)
        return false;
    setState(db, State{});
    if (!s.begun)
        return true;
    if (s.lost) {
        rollBackHeld(db, s);
        if (error)
            *error = ConnectionLossError(QSqlError(), true);
        return false;
    }
    QSqlDatabase conn = db;
    QSqlError e;
    const StallGuard watch(db);
    if (KindOf(db) == pSQLite) {
        // The statement's own error carries the code the mapping knows.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("COMMIT")))
            return true;
        e = q.lastError();
    } else {
        if (conn.commit())
            return true;
        e = conn.lastError();
    }
    if (IsConnectionLoss(db, e)) {
        e = ConnectionLossError(e, true);
        ReopenConnection(db);
    } else {
        // SQLite keeps a transaction open after a failed commit.
        conn.rollback();
    }
    if (error)
        *error = e;
    return false;
}

bool Transactions::rollback(const QSqlDatabase& db, const void* owner)
{
    const State s = stateOf(db);
    if (!s.open || s.owner != owner)
        return false;
    setState(db, State{});
    if (!s.begun)
        return true;
    if (s.lost) {
        rollBackHeld(db, s);
        return true;
    }
    QSqlDatabase conn = db;
    std::optional<StallGuard> watch(std::in_place, db);
    const bool ok = conn.rollback();
    watch.reset();
    if (ok)
        return true;
    if (IsConnectionLoss(db, conn.lastError()))
        ReopenConnection(db);
    return false;
}

bool Transactions::restart(const QSqlDatabase& db, const void* owner)
{
    const State s = stateOf(db);
    if (!s.open || s.owner != owner)
        return false;
    rollback(db, owner);
    return begin(db, owner, s.onWrite ? Mode::OnWrite : Mode::Deferred);
}

bool Transactions::beginWrites(const QSqlDatabase& db, QSqlError* error)
{
    State s = stateOf(db);
    if (!s.open || s.begun)
        return true;
    QSqlError e;
    bool ok = EnsureConnection(db);
    if (!ok)
        e = ConnectionLossError(db.lastError(), false);
    else
        ok = StartInDatabase(db, KindOf(db) == pSQLite, e);
    if (!ok) {
        if (error)
            *error = e;
        return false;
    }
    s.begun = true;
    s.writer = true;
    setState(db, s);
    return true;
}

bool Transactions::endWrites(const QSqlDatabase& db)
{
    State s = stateOf(db);
    if (!s.open || !s.onWrite || !s.begun)
        return true;
    QSqlDatabase conn = db;
    std::optional<StallGuard> watch(std::in_place, db);
    const bool ok = conn.rollback();
    watch.reset();
    if (!ok) {
        if (IsConnectionLoss(db, conn.lastError())) {
            // The server ended the transaction with the connection: nothing
            // of it is left, and the reads go on on the reopened one.
            ReopenConnection(db);
        } else {
            return false;
        }
    }
    State held{true, false, s.owner};
    held.begun = false;
    held.onWrite = true;
    setState(db, held);
    return true;
}

bool Transactions::connectionLost(const QSqlDatabase& db)
{
    State s = stateOf(db);
    // A transaction the database does not hold yet loses nothing.
    if (!s.open || !s.begun)
        return false;
    s.lost = true;
    setState(db, s);
    return true;
}

bool Transactions::undoFailed(const QSqlDatabase& db)
{
    State s = stateOf(db);
    if (!s.open || !s.begun)
        return false;
    s.lost = true;
    s.heldByDatabase = true;
    setState(db, s);
    return true;
}

void Transactions::forget(const QSqlDatabase& db)
{
    setState(db, State{});
}

bool Transactions::statementsCovered(const QSqlDatabase& db)
{
    return stateOf(db).covered > 0;
}

bool Transactions::inWritePart(const QSqlDatabase& db)
{
    return stateOf(db).parts > 0;
}

bool Transactions::partRefused(const QSqlDatabase& db, QSqlError* error)
{
    std::lock_guard lock(g_mutex);
    const auto it = refusedParts().constFind(db.connectionName());
    if (it == refusedParts().cend())
        return false;
    if (error)
        *error = it->error;
    return true;
}

void Transactions::refusePart(const QSqlDatabase& db, const QSqlError& error, int change)
{
    std::lock_guard lock(g_mutex);
    RefusedParts& parts = refusedParts()[db.connectionName()];
    if (parts.count == 0)
        parts.error = error;
    parts.count += change;
    if (parts.count <= 0)
        refusedParts().remove(db.connectionName());
}

void Transactions::countPart(const QSqlDatabase& db, int change)
{
    std::lock_guard lock(g_mutex);
    const auto it = states().find(db.connectionName());
    if (it != states().end())
        it->parts = std::max(0, it->parts + change);
}

void Transactions::coverStatements(const QSqlDatabase& db, int change)
{
    std::lock_guard lock(g_mutex);
    const auto it = states().find(db.connectionName());
    if (it != states().end())
        it->covered = std::max(0, it->covered + change);
}

Savepoint::Savepoint(const QSqlDatabase& db, Statements statements) : m_db(db)
{
    if (Transactions::partRefused(db, &m_error)) {
        // A part inside one that could not begin cannot begin either, and
        // waits no second busy time to learn it.
        m_ownTransaction = !Transactions::inTransaction(db);
    } else if (Transactions::inTransaction(db)) {
        m_name = QStringLiteral("kv_sp_%1").arg(g_savepoints.fetch_add(1));
        // An OnWrite transaction begins in the database with its first part.
        bool begun = true;
        if (!Transactions::isBegun(db) && !Transactions::isLost(db)) {
            begun = Transactions::beginWrites(db, &m_error);
            m_beganWrites = begun;
        }
        if (begun && takeWriteLock(db, &m_error)) {
            QSqlQuery q(m_db);
            {
                const StallGuard watch(m_db);
                m_valid = q.exec(QStringLiteral("SAVEPOINT ") + m_name);
            }
            if (!m_valid) {
                m_error = q.lastError();
                // The connection broke under the open transaction: it is
                // lost, and said so, as a statement that met the break would.
                if (IsConnectionLoss(m_db, m_error)) {
                    const bool transactionLost = Transactions::connectionLost(m_db);
                    ReopenConnection(m_db);
                    m_error = ConnectionLossError(m_error, transactionLost);
                } else if (m_beganWrites) {
                    Transactions::endWrites(m_db);
                }
                m_beganWrites = false;
            }
        }
    } else {
        m_ownTransaction = true;
        m_valid = Transactions::begin(db, this, Transactions::Mode::Writing, &m_error);
    }
    if (!m_valid) {
        // Nothing of the command may run outside the part it asked for.
        if (m_error.type() == QSqlError::NoError)
            m_error = QSqlError(QStringLiteral("无法开始事务"), {}, QSqlError::TransactionError);
        m_refused = true;
        Transactions::refusePart(m_db, m_error, 1);
    }
    if (m_valid) {
        m_counted = true;
        Transactions::countPart(m_db, 1);
    }
    if (m_valid && statements == Statements::Covered) {
        m_covering = true;
        Transactions::coverStatements(m_db, 1);
    }
}

Savepoint::~Savepoint()
{
    if (!m_done)
        rollback();
}

void Savepoint::commit()
{
    if (m_done)
        return;
    uncover();
    m_done = true;
    if (!m_valid)
        throw DbError(m_error,
                      m_ownTransaction ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT"),
                      KindOf(m_db));
    if (!m_ownTransaction && Transactions::isLost(m_db))
        throw DbError(ConnectionLossError(QSqlError(), true), QStringLiteral("RELEASE SAVEPOINT"),
                      KindOf(m_db));
    if (m_ownTransaction) {
        QSqlError e;
        if (!Transactions::commit(m_db, this, &e))
            throw DbError(e, QStringLiteral("COMMIT"), KindOf(m_db));
        return;
    }
    QSqlQuery q(m_db);
    std::optional<StallGuard> watch(std::in_place, m_db);
    const bool released = q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
    watch.reset();
    if (released)
        return;
    const QSqlError error = q.lastError();
    if (IsConnectionLoss(m_db, error)) {
        const bool transactionLost = Transactions::connectionLost(m_db);
        ReopenConnection(m_db);
        throw DbError(ConnectionLossError(error, transactionLost),
                      QStringLiteral("RELEASE SAVEPOINT"), KindOf(m_db));
    }
    if (!undo())
        throw DbError(ConnectionLossError(error, true), QStringLiteral("RELEASE SAVEPOINT"),
                      KindOf(m_db));
    throw DbError(error, QStringLiteral("RELEASE SAVEPOINT"), KindOf(m_db));
}

void Savepoint::uncover()
{
    if (m_refused) {
        m_refused = false;
        Transactions::refusePart(m_db, QSqlError(), -1);
    }
    if (m_counted) {
        m_counted = false;
        Transactions::countPart(m_db, -1);
    }
    if (m_covering) {
        m_covering = false;
        Transactions::coverStatements(m_db, -1);
    }
}

bool Savepoint::undo()
{
    QSqlQuery q(m_db);
    QSqlError error;
    {
        const StallGuard watch(m_db);
        if (!q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name))
            error = q.lastError();
        else if (!q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name))
            error = q.lastError();
        else
            return true;
    }
    // The transaction is no longer in a state anybody knows: it is handled
    // as lost, so that its statements fail until its owner ends it and the
    // editors begin it afresh at the next save.
    qCWarning(lcTransaction).noquote()
        << "undo of a savepoint failed:" << error.nativeErrorCode() << error.databaseText()
        << error.driverText();
    if (IsConnectionLoss(m_db, error)) {
        Transactions::connectionLost(m_db);
        ReopenConnection(m_db);
    } else {
        Transactions::undoFailed(m_db);
    }
    return false;
}

void Savepoint::rollback()
{
    uncover();
    if (!m_valid) {
        m_done = true;
        return;
    }
    m_done = true;
    if (m_ownTransaction) {
        Transactions::rollback(m_db, this);
        return;
    }
    if (Transactions::isLost(m_db))
        return;
    // The part was all the transaction wrote: ending the database's
    // transaction undoes it and holds nothing (SQLite's write lock, the
    // PostgreSQL transaction) while the window stays open.
    if (m_beganWrites && Transactions::endWrites(m_db))
        return;
    undo();
}

} // namespace kelvora
