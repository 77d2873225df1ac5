#include "core/transaction.h"

#include "core/sqlutil.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <mutex>

namespace kelvora {

namespace {

struct State
{
    bool open = false;
    const void* owner = nullptr;
};

// Connections are per thread; the table of their states is shared.
std::mutex g_mutex;

QHash<QString, State>& states()
{
    static QHash<QString, State> map;
    return map;
}

std::atomic<int> g_savepoints{0};

} // namespace

bool Transactions::inTransaction(const QSqlDatabase& db)
{
    std::lock_guard lock(g_mutex);
    return states().value(db.connectionName()).open;
}

const void* Transactions::owner(const QSqlDatabase& db)
{
    std::lock_guard lock(g_mutex);
    return states().value(db.connectionName()).owner;
}

bool Transactions::begin(const QSqlDatabase& db, const void* owner)
{
    std::lock_guard lock(g_mutex);
    State& s = states()[db.connectionName()];
    if (s.open)
        return false;
    QSqlDatabase conn = db;
    if (!conn.transaction())
        return false;
    s.open = true;
    s.owner = owner;
    return true;
}

bool Transactions::commit(const QSqlDatabase& db, const void* owner)
{
    std::lock_guard lock(g_mutex);
    State& s = states()[db.connectionName()];
    if (!s.open || s.owner != owner)
        return false;
    QSqlDatabase conn = db;
    if (!conn.commit())
        return false;
    s = State{};
    return true;
}

bool Transactions::rollback(const QSqlDatabase& db, const void* owner)
{
    std::lock_guard lock(g_mutex);
    State& s = states()[db.connectionName()];
    if (!s.open || s.owner != owner)
        return false;
    QSqlDatabase conn = db;
    const bool ok = conn.rollback();
    s = State{};
    return ok;
}

void Transactions::forget(const QSqlDatabase& db)
{
    std::lock_guard lock(g_mutex);
    states().remove(db.connectionName());
}

Savepoint::Savepoint(const QSqlDatabase& db) : m_db(db)
{
    if (Transactions::inTransaction(db)) {
        m_name = QStringLiteral("kv_sp_%1").arg(g_savepoints.fetch_add(1));
        QSqlQuery q(m_db);
        m_valid = q.exec(QStringLiteral("SAVEPOINT ") + m_name);
    } else {
        m_ownTransaction = true;
        m_valid = Transactions::begin(db, this);
    }
}

Savepoint::~Savepoint()
{
    if (!m_done)
        rollback();
}

void Savepoint::commit()
{
    if (m_done || !m_valid)
        return;
    m_done = true;
    if (m_ownTransaction) {
        if (!Transactions::commit(m_db, this)) {
            const QSqlError e = m_db.lastError();
            Transactions::rollback(m_db, this);
            throw DbError(e, QStringLiteral("COMMIT"), KindOf(m_db));
        }
        return;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name))
        throw DbError(q.lastError(), QStringLiteral("RELEASE SAVEPOINT"), KindOf(m_db));
}

void Savepoint::rollback()
{
    if (!m_valid) {
        m_done = true;
        return;
    }
    m_done = true;
    if (m_ownTransaction) {
        Transactions::rollback(m_db, this);
        return;
    }
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
    q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}

} // namespace kelvora
