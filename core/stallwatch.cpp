#include "core/stallwatch.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

namespace kelvora {

namespace {

using Clock = std::chrono::steady_clock;

PGconn* serverHandle(const QSqlDatabase& db)
{
    if (db.driverName() != QLatin1String("QPSQL") || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

struct Watched
{
    std::uint64_t id = 0;
    PGconn* conn = nullptr;
    int socket = -1;
    // What a fresh connection to the same server needs.
    std::string host, port, dbname, user, password;
    Clock::time_point due;
};

enum class ProbeResult { Answered, Silent };

// Connects anew and waits at most the time-out for the server's answer; a
// refusal by the server (a wrong password, too many clients) is an answer.
ProbeResult probe(const Watched& w, int timeoutMs)
{
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {w.host.c_str(), w.port.c_str(), w.dbname.c_str(), w.user.c_str(),
                            w.password.c_str(), nullptr};
    PGconn* conn = PQconnectStartParams(keys, values, 0);
    if (!conn)
        return ProbeResult::Answered; // out of memory: nothing is known
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ProbeResult result = ProbeResult::Silent;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD) {
        if (state == PGRES_POLLING_OK) {
            result = ProbeResult::Answered;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0 || ::poll(&p, 1, int(left)) <= 0)
            continue;
        state = PQconnectPoll(conn);
        if (state == PGRES_POLLING_FAILED) {
            // The server's own refusal carries a severity; a refused or
            // unreachable address does not.
            const std::string message = text(PQerrorMessage(conn));
            if (message.find("FATAL") != std::string::npos ||
                message.find("ERROR") != std::string::npos)
                result = ProbeResult::Answered;
            break;
        }
    }
    PQfinish(conn);
    return result;
}

class Watch
{
public:
    static Watch& instance()
    {
        // Never destroyed: the thread may still be probing at exit.
        static Watch* watch = new Watch;
        return *watch;
    }

    std::uint64_t add(PGconn* conn)
    {
        Watched w;
        w.conn = conn;
        w.socket = PQsocket(conn);
        w.host = text(PQhost(conn));
        w.port = text(PQport(conn));
        w.dbname = text(PQdb(conn));
        w.user = text(PQuser(conn));
        w.password = text(PQpass(conn));
        std::lock_guard lock(m_mutex);
        w.id = ++m_next;
        w.due = Clock::now() + std::chrono::milliseconds(m_probeAfterMs);
        const bool sooner = w.due < m_waitingUntil;
        m_watched.push_back(std::move(w));
        // The thread sleeps until the first statement is due. Waking it for
        // each statement would cost a switch to it and back per statement;
        // only one due sooner than its wait (the first after an idle spell)
        // needs it awake.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        else if (sooner)
            m_wake.notify_one();
        return m_next;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        m_watched.remove_if([id](const Watched& w) { return w.id == id; });
    }

    void setTimes(int probeAfterMs, int probeTimeoutMs)
    {
        std::lock_guard lock(m_mutex);
        m_probeAfterMs = probeAfterMs;
        m_probeTimeoutMs = probeTimeoutMs;
        m_waitingUntil = Clock::time_point::min();
        m_wake.notify_one();
    }

private:
    Watch() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            for (const Watched& w : m_watched)
                next = std::min(next, w.due);
            if (next == Clock::time_point::max()) {
                m_waitingUntil = next;
                m_wake.wait(lock);
                continue;
            }
            if (Clock::now() < next) {
                m_waitingUntil = next;
                m_wake.wait_until(lock, next);
                continue;
            }
            m_waitingUntil = Clock::time_point::min();
            // The first one due is probed without the lock, so statements
            // start and end meanwhile.
            Watched* due = nullptr;
            for (Watched& w : m_watched)
                if (w.due <= Clock::now()) {
                    due = &w;
                    break;
                }
            if (!due)
                continue;
            const Watched copy = *due;
            const int timeoutMs = m_probeTimeoutMs;
            lock.unlock();
            const ProbeResult result = probe(copy, timeoutMs);
            lock.lock();
            for (Watched& w : m_watched) {
                if (w.id != copy.id)
                    continue;
                if (result == ProbeResult::Silent) {
                    // The waiting call still owns the socket: shutting it
                    // down ends the wait, closing it would not be ours.
                    ::shutdown(w.socket, SHUT_RDWR);
                    w.due = Clock::time_point::max();
                } else {
                    w.due = Clock::now() + std::chrono::milliseconds(m_probeAfterMs);
                }
                break;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Watched> m_watched;
    std::uint64_t m_next = 0;
    int m_probeAfterMs = 10000;
    int m_probeTimeoutMs = 5000;
    // Until when the thread sleeps (max: until woken; min: it is awake).
    Clock::time_point m_waitingUntil = Clock::time_point::min();
    std::thread m_thread;
};

} // namespace

StallGuard::StallGuard(const QSqlDatabase& db)
{
    PGconn* conn = serverHandle(db);
    if (conn && PQsocket(conn) >= 0)
        m_id = Watch::instance().add(conn);
}

StallGuard::~StallGuard()
{
    if (m_id)
        Watch::instance().remove(m_id);
}

void SetStallWatchTimes(int probeAfterMs, int probeTimeoutMs)
{
    Watch::instance().setTimes(probeAfterMs, probeTimeoutMs);
}

} // namespace kelvora
