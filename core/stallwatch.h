#pragma once

#include <QSqlDatabase>

#include <cstdint>

namespace kelvora {

// A PostgreSQL server that stops answering without closing its sockets (a
// frozen host or process) keeps the kernel acknowledging every packet, so
// neither TCP keepalive nor the user time-out ends a call that waits for its
// answer. The watch does: a statement that has waited longer than the probe
// delay makes it try a fresh connection to the same server; when that gets
// no answer within the probe time-out either, the socket of the waiting
// connection is shut down and the call returns with a connection error,
// which the statement helpers report and recover from as from any lost
// connection. A server that answers the probe is only slow (a long query, a
// lock wait): the statement goes on, and is probed again after another
// delay.
class StallGuard
{
public:
    // Watches the connection's calls until the guard ends; nothing on
    // SQLite or on a connection that is not open.
    explicit StallGuard(const QSqlDatabase& db);
    ~StallGuard();
    StallGuard(const StallGuard&) = delete;
    StallGuard& operator=(const StallGuard&) = delete;

private:
    std::uint64_t m_id = 0;
};

// The delay before a waiting statement is probed and the time the probe
// waits for the server's answer; 10 s and 5 s unless changed (tests).
void SetStallWatchTimes(int probeAfterMs, int probeTimeoutMs);

} // namespace kelvora
