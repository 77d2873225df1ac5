#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvora {

// The sender's mailbox: server, port and login (the password deciphered).
struct SmtpAccount
{
    QString host;
    int port = 25;
    QString userName;
    QString password;
};

// One mail: sender, recipients, subject, plain-text body and files to attach.
struct MailMessage
{
    QString fromAddress;
    QString fromName;
    QStringList recipients;
    QString subject;
    QString body;
    // Full paths; each file is attached under its own file name.
    QStringList attachments;
};

// The port of SMTP over TLS from the first byte ("smtps").
constexpr int ImplicitTlsPort = 465;

// Sends the mail over SMTP with libcurl: AUTH LOGIN with the account's
// name and password; on port 465 over TLS from the start, on the other
// ports with STARTTLS when the server offers it. The server's certificate
// is verified against the system's trusted certificates, or against those
// of the file the environment variable SSL_CERT_FILE names. Subject, sender name, body and attachment
// names are UTF-8 (encoded words in the headers, base64 bodies). The
// connect time-out is 30 s. The send is abandoned as soon as cancelled()
// returns true. True when the server accepted the mail; otherwise false
// with the reason in *error (never holding the password) and, when
// unreachable is given, whether no connection to the server was made at all
// (no host, host not found, connection refused or timed out) and, when
// loginRefused is given, whether the server refused the login and, when
// certificateRefused is given, whether the server's certificate failed the
// verification. cancelled is called on the sending thread.
bool SendSmtpMail(const SmtpAccount& account, const MailMessage& message, QString* error,
                  const std::function<bool()>& cancelled = {}, bool* unreachable = nullptr,
                  bool* loginRefused = nullptr, bool* certificateRefused = nullptr);

// The addresses of a comma-separated list, trimmed, empty ones left out.
QStringList SplitAddresses(const QString& list);

// Whether a comma-separated list holds at least one address and each reads
// as a mail address: a local part, "@", a domain with a dot, no blanks.
bool IsMailAddressList(const QString& list);

} // namespace kelvora
