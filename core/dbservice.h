#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvora {

// The database server's service on this machine, where systemd runs it.

// Runs systemctl with the given fixed arguments; its exit code, or -1 when
// it cannot run (no systemd on this machine, no systemctl). Tests replace it.
using SystemctlRunner = std::function<int(const QStringList& arguments)>;
SystemctlRunner& systemctlRunner();

// The PostgreSQL unit.
extern const QString DatabaseServerUnit;

// True for an address of this machine ("127.0.0.1", "localhost", "::1",
// empty), with or without ":port".
bool IsLocalServerAddress(const QString& address);

// When systemd runs this machine and the PostgreSQL unit is not active,
// asks systemd to start it. True when it was started, so that a failed
// connection is worth one more try.
bool StartLocalDatabaseServer();

} // namespace kelvora
