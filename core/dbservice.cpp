/*
 * Tells whether a server address means this machine and starts the PostgreSQL unit through
 * systemctl. StartLocalDatabaseServer calls whatever runner systemctlRunner() holds; the default
 * one blocks its caller until systemctl ends or a timeout passes. The start does not look at an
 * address, so a caller that means only local servers tests that first.
 */
#include "core/dbservice.h"

#include "core/datamodule.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelvora {

const QString DatabaseServerUnit = QStringLiteral("postgresql.service");

namespace {

int RunSystemctl(const QStringList& arguments)
{
    // The same test systemd's own library makes for "booted with systemd".
    if (!QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
        return -1;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return -1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(5000))
        return -1;
    // Killing ends only the systemctl client, not a start job systemd has already taken on. The
    // short wait lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

SystemctlRunner& systemctlRunner()
{
    static SystemctlRunner runner = &RunSystemctl;
    return runner;
}

bool IsLocalServerAddress(const QString& address)
{
    const auto local = [](const QString& host) {
        return host.isEmpty() || host == QLatin1String("localhost") ||
               host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
    };
    // The whole text is tested before the split, since the colons of a bare "::1" are not a port
    // separator.
    if (local(address.trimmed().toLower()))
        return true;
    QString host;
    int port = 0;
    SplitHostAddress(address, &host, &port);
    host = host.trimmed().toLower();
    // "[::1]" has 5 characters, so mid(1, 3) leaves "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return local(host);
}

bool StartLocalDatabaseServer()
{
    const SystemctlRunner& run = systemctlRunner();
    if (!run)
        return false;
    const int state =
        run({QStringLiteral("is-active"), QStringLiteral("--quiet"), DatabaseServerUnit});
    // 0: running already; -1: no systemd here.
    if (state == 0 || state < 0)
        return false;
    return run({QStringLiteral("start"), DatabaseServerUnit}) == 0;
}

} // namespace kelvora
