/*
 * Tries out a mailbox by sending a mail from its address to itself, and words the outcome for the
 * window. The address and port are checked first, without any contact with the server; then up to
 * two account names are tried, and the first success ends the test. When both fail, the last
 * attempt decides the outcome and the reason.
 */
#include "shell/mailboxset.h"

namespace kelvora {

MailMessage MailboxTestMail(const QString& address)
{
    MailMessage m;
    m.fromAddress = address;
    m.fromName = QStringLiteral("Kelvora");
    m.recipients = QStringList{address};
    m.subject = QStringLiteral("恭喜您的邮箱设置成功");
    m.body = QStringLiteral("恭喜您的邮箱设置成功\r\nKelvora");
    return m;
}

MailboxTestResult TestSenderMailbox(const SenderMailbox& mailbox, const MailSender& sender)
{
    MailboxTestResult result;
    const QString address = mailbox.address.trimmed();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0) {
        result.outcome = MailboxTestOutcome::BadUserName;
        return result;
    }
    bool portOk = false;
    const int port = mailbox.port.trimmed().toInt(&portOk);
    // Texts such as "abc", "0" or "70000" end here as ConnectFailed without a sending attempt;
    // surrounding blanks are tolerated.
    if (!portOk || port <= 0 || port > 65535) {
        result.outcome = MailboxTestOutcome::ConnectFailed;
        result.reason = QStringLiteral("端口不是有效的数字");
        return result;
    }
    // An empty sender selects the real SMTP client; the lambda fits its longer parameter list to
    // MailSender.
    const MailSender send = sender ? sender
                                   : [](const SmtpAccount& a, const MailMessage& m, QString* e,
                                        bool* unreachable, bool* certificateRefused) {
                                         return SendSmtpMail(a, m, e, {}, unreachable, nullptr,
                                                             certificateRefused);
                                     };
    const MailMessage message = MailboxTestMail(address);
    bool unreachable = true;
    bool certificateRefused = false;
    // For "user@host" the position is 4, so the names tried are "user@host" and then "user", as
    // servers differ in which form they accept.
    for (const QString& name : {address, address.left(at)}) {
        SmtpAccount account;
        account.host = mailbox.host.trimmed();
        account.port = port;
        account.userName = name;
        // Unlike the host, port and address, the password is passed on untrimmed, because blanks
        // may belong to it.
        account.password = mailbox.password;
        QString error;
        // Fresh flags for each attempt keep the first attempt's findings out of the second.
        bool thisUnreachable = false;
        bool thisCertificate = false;
        if (send(account, message, &error, &thisUnreachable, &thisCertificate)) {
            result.outcome = MailboxTestOutcome::Sent;
            result.userName = name;
            result.reason.clear();
            return result;
        }
        unreachable = thisUnreachable;
        certificateRefused = thisCertificate;
        result.reason = error;
    }
    // Unreachable outranks a refused certificate; SendFailed remains when neither flag is set.
    result.outcome = unreachable          ? MailboxTestOutcome::ConnectFailed
                     : certificateRefused ? MailboxTestOutcome::CertificateRefused
                                          : MailboxTestOutcome::SendFailed;
    return result;
}

QString MailboxTestMessage(MailboxTestOutcome outcome, const QString& reason)
{
    switch (outcome) {
    case MailboxTestOutcome::BadUserName:
        return QStringLiteral("用户名填写格式不正确，请填写完整EMAIL格式！");
    case MailboxTestOutcome::ConnectFailed:
        return QStringLiteral("连接邮件服务器失败，请核对SMTP服务器格式是否正确！");
    case MailboxTestOutcome::SendFailed:
        return QStringLiteral("测试邮件发送失败，请确认邮箱设置的正确性后重试！");
    case MailboxTestOutcome::CertificateRefused:
        // The reason is used for this outcome only, on a line of its own, and is left out when
        // empty.
        return QStringLiteral("邮件服务器的安全证书未通过验证，测试邮件没有发出。") +
               (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    case MailboxTestOutcome::Sent:
        return QStringLiteral("测试成功，已经给您的信箱发送一份邮件，请查收！");
    }
    return {};
}

} // namespace kelvora
