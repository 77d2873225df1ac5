/*
 * Runs a Python SMTP peer as a child process and exchanges state with it through files in a
 * temporary directory. The peer's port arrives as the first line of its standard output, so start
 * must succeed before port can be used. After that, mails, connections and holding read files from
 * the directory, while hold creates or removes one as a signal. TrustedCertificates works apart
 * from the peer, on the process environment.
 */
#include "tests/support/smtppeer.h"

#include <QFile>
#include <QJsonDocument>

#include <unistd.h>

namespace kelvora::test {

bool SmtpPeer::start(const QString& user, const QString& password, bool tls)
{
    return start(user, password, tls ? Tls::StartTls : Tls::Off, 0);
}

QString SmtpPeer::certificate() const
{
    const QString path = m_out.filePath(QStringLiteral("cert.pem"));
    return QFile::exists(path) ? path : QString();
}

bool SmtpPeer::start(const QString& user, const QString& password, Tls tls, int fixedPort)
{
    const QString script = QStringLiteral(KELVORA_SOURCE_DIR "/tests/service/smtp_peer.py");
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString mode = tls == Tls::StartTls   ? QStringLiteral("tls")
                         : tls == Tls::Implicit ? QStringLiteral("smtps")
                                                : QStringLiteral("plain");
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{script, m_out.path(), user, password, mode,
                                QString::number(fixedPort)});
    if (!m_process.waitForStarted(10000))
        return false;
    // Each wait may last 40 seconds, and output without a line end starts a new one. If the wait
    // fails, the peer's standard error is kept for error().
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(40000)) {
            m_error = QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
    }
    // A line that is not a number becomes 0, so start reports failure.
    port = m_process.readLine().trimmed().toInt();
    return port > 0;
}

SmtpPeer::~SmtpPeer()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

int SmtpPeer::connections() const
{
    QFile f(m_out.filePath(QStringLiteral("connections")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toInt();
}

void SmtpPeer::hold(bool on)
{
    QFile f(m_out.filePath(QStringLiteral("hold")));
    if (on)
        f.open(QIODevice::WriteOnly);
    else
        f.remove();
}

bool SmtpPeer::holding() const
{
    return QFile::exists(m_out.filePath(QStringLiteral("holding")));
}

QList<QJsonObject> SmtpPeer::mails() const
{
    QList<QJsonObject> out;
    // Files are read as 1.json, 2.json and so on, and the first number that cannot be opened ends
    // the list.
    for (int n = 1;; ++n) {
        QFile f(m_out.filePath(QString::number(n) + ".json"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        out << QJsonDocument::fromJson(f.readAll()).object();
    }
}

bool CanListenOnMailPorts()
{
    if (::geteuid() == 0)
        return true;
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    // A limit of 465 or less also covers 587; with 1024 the answer is false.
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() <= 465;
}

// m_had is kept because an empty previous value could mean either unset or set to nothing.
TrustedCertificates::TrustedCertificates(const QString& file)
    : m_previous(qgetenv("SSL_CERT_FILE")), m_had(qEnvironmentVariableIsSet("SSL_CERT_FILE"))
{
    if (file.isEmpty())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", QFile::encodeName(file));
}

TrustedCertificates::~TrustedCertificates()
{
    if (m_had)
        qputenv("SSL_CERT_FILE", m_previous);
    else
        qunsetenv("SSL_CERT_FILE");
}

} // namespace kelvora::test
