#include "tests/support/smtppeer.h"

#include <QFile>
#include <QJsonDocument>

namespace kelvora::test {

bool SmtpPeer::start(const QString& user, const QString& password, bool tls)
{
    const QString script = QStringLiteral(KELVORA_SOURCE_DIR "/tests/service/smtp_peer.py");
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{script, m_out.path(), user, password} +
                        (tls ? QStringList{"tls"} : QStringList{}));
    if (!m_process.waitForStarted(10000))
        return false;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000)) {
            m_error = QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
    }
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

QList<QJsonObject> SmtpPeer::mails() const
{
    QList<QJsonObject> out;
    for (int n = 1;; ++n) {
        QFile f(m_out.filePath(QString::number(n) + ".json"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        out << QJsonDocument::fromJson(f.readAll()).object();
    }
}

} // namespace kelvora::test
