#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kelvora::test {

// The loopback SMTP peer (tests/service/smtp_peer.py on Debian's aiosmtpd):
// requires AUTH LOGIN with the given name and password; with tls it offers
// STARTTLS under a self-signed certificate.
class SmtpPeer
{
public:
    bool start(const QString& user, const QString& password, bool tls = false);
    ~SmtpPeer();
    // The mails received so far, in order of arrival.
    QList<QJsonObject> mails() const;
    // The connections made to the peer so far.
    int connections() const;
    QString error() const { return m_error; }
    int port = 0;

private:
    QTemporaryDir m_out;
    QProcess m_process;
    QString m_error;
};

} // namespace kelvora::test
