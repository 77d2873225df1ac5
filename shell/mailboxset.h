#pragma once

#include "core/smtpmail.h"

#include <QString>

#include <functional>

namespace kelvora {

// The sender mailbox as the settings window holds it: the boxes' texts.
struct SenderMailbox
{
    QString host;
    QString port; // digits, read as an integer when the test runs
    QString address;
    QString password;

    bool operator==(const SenderMailbox&) const = default;
};

enum class MailboxTestOutcome
{
    BadUserName,   // no at sign: the server is never contacted
    ConnectFailed, // neither attempt reached the server (or the port is no number)
    SendFailed,    // the server was reached but took no mail
    CertificateRefused, // the server's certificate failed the verification
    Sent
};

struct MailboxTestResult
{
    MailboxTestOutcome outcome = MailboxTestOutcome::BadUserName;
    // The account name that authenticated: the full address or the part
    // before the at sign.
    QString userName;
    // What libcurl and the server said (never the password); for the log.
    QString reason;
};

using MailSender = std::function<bool(const SmtpAccount&, const MailMessage&, QString* error,
                                      bool* unreachable, bool* certificateRefused)>;

// The test mail: sent from the address to itself, logging in first with the
// full address, then with the part before the at sign.
MailboxTestResult TestSenderMailbox(const SenderMailbox& mailbox, const MailSender& sender = {});

// The message the window shows for an outcome; a refused certificate is
// told with the reason the client gave.
QString MailboxTestMessage(MailboxTestOutcome outcome, const QString& reason = {});

// The test mail's subject, sender name and body.
MailMessage MailboxTestMail(const QString& address);

} // namespace kelvora
