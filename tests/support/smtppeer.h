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
// Whether this process may listen on the mail ports below 1024 (465, 587):
// as root, or where the kernel lets every user do so.
bool CanListenOnMailPorts();

class SmtpPeer
{
public:
    enum class Tls
    {
        Off,
        StartTls, // offered after EHLO
        Implicit  // from the first byte, as on port 465
    };
    bool start(const QString& user, const QString& password, bool tls = false);
    // The peer on a given port (0: a free one); with TLS its certificate is
    // made by openssl for 127.0.0.1 and self-signed.
    bool start(const QString& user, const QString& password, Tls tls, int fixedPort);
    // The peer's certificate (PEM); empty without TLS.
    QString certificate() const;
    ~SmtpPeer();
    // The mails received so far, in order of arrival.
    QList<QJsonObject> mails() const;
    // The connections made to the peer so far.
    int connections() const;
    // While held, a mail's data is neither taken nor refused; a client that
    // goes away meanwhile has sent nothing. holding() says that a mail waits.
    void hold(bool on);
    bool holding() const;
    QString error() const { return m_error; }
    int port = 0;

private:
    QTemporaryDir m_out;
    QProcess m_process;
    QString m_error;
};

// While it lives, the mail client trusts the certificates of the file (the
// environment variable SSL_CERT_FILE names it); an empty file name trusts
// the system's alone. The previous value comes back at the end.
class TrustedCertificates
{
public:
    explicit TrustedCertificates(const QString& file);
    ~TrustedCertificates();
    TrustedCertificates(const TrustedCertificates&) = delete;
    TrustedCertificates& operator=(const TrustedCertificates&) = delete;

private:
    QByteArray m_previous;
    bool m_had = false;
};

} // namespace kelvora::test
