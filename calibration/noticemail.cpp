/*
 * Turns notice templates into a subject and body, reads the sender mailbox and sends the mail.
 * Reading the mailbox does not fail on bad settings: an invalid port becomes -1 and an unreadable
 * password sets a flag. SendNoticeMail tests both before it calls the SMTP code, and condenses the
 * result into one outcome, for which NoticeMailMessage holds the text shown to the operator.
 */
#include "calibration/noticemail.h"

#include "core/cryptstring.h"
#include "core/sharedsecret.h"
#include "core/fieldtable.h"
#include "core/sqlutil.h"

#include <QRegularExpression>
#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

QString FillPlaceholders(const QString& text, const ColumnTexts& columns)
{
    // One pass over the text, so that a value holding "[name]" of another
    // column is never expanded in turn.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        // Without a closing bracket no placeholder can follow, so the rest is copied as written.
        if (close < 0) {
            out += text.mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        // If two columns have the same name, the first one in the list supplies the value.
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&name](const auto& c) { return c.first == name; });
        if (found == columns.end()) {
            // Not a column: the "[" stays and the search goes on after it.
            out += QLatin1Char('[');
            // Only the bracket is skipped, not the text up to the "]". In "[[name]" the first try
            // looks up "[name" and fails; the search then restarts at the second "[" and finds
            // "name".
            i = open + 1;
            continue;
        }
        out += found->second;
        i = close + 1;
    }
    return out;
}

QString NoticeMailSubject(const QString& subjectTemplate, const ColumnTexts& notice)
{
    QString subject = FillPlaceholders(subjectTemplate, notice);
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    // Runs after the filling, so it catches breaks from the template as well as from values. A
    // whole run of breaks becomes a single blank, so a CR LF pair does not leave two.
    subject.replace(breaks, QStringLiteral(" "));
    return subject;
}

QString NoticeMailBody(const QString& bodyTemplate, const QList<ColumnTexts>& lines)
{
    QStringList paragraphs;
    paragraphs.reserve(lines.size());
    for (const ColumnTexts& line : lines)
        paragraphs << FillPlaceholders(bodyTemplate, line);
    return paragraphs.join(QLatin1Char('\n'));
}

QStringList ShownFieldNames(const QSqlDatabase& db, const QString& table)
{
    QStringList names;
    for (const FieldTableRow& row : ReadFieldTable(db, table))
        if (row.visible)
            names << row.fieldName;
    return names;
}

QStringList NoticeMailRecipients(const QString& text)
{
    QStringList out;
    // A CR LF pair or a trailing comma produces empty parts, which are dropped below. A semicolon
    // does not separate addresses.
    static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
    for (const QString& part : text.split(separators)) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

std::optional<NoticeMailSender> ReadNoticeMailSender(const QSqlDatabase& db)
{
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select smtp, emailport, EmailUsername, emailpw, EmailUsernameOK "
                           "from systemset"));
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord& r = rows.first();
    auto text = [&r](const char* name) {
        const QVariant v = r.value(QLatin1String(name));
        return v.isNull() ? QString() : v.toString().trimmed();
    };
    NoticeMailSender sender;
    sender.account.host = text("smtp");
    bool ok = false;
    // A blank, a text, 0 or 70000 all end as -1, which SendNoticeMail answers with ConnectFailed
    // without trying to connect.
    const int port = text("emailport").toInt(&ok);
    // A port that is no number reaches no server.
    sender.account.port = ok && port > 0 && port <= 65535 ? port : -1;
    sender.account.userName = text("EmailUsernameOK");
    // Read without the trimming that text() does, so the stored value is passed on for deciphering
    // unchanged.
    const QString stored = r.value(QStringLiteral("emailpw")).toString();
    // Under the database's own key, so any installation sends with it.
    const QString password = DecipherSharedSecret(db, stored);
    // The result "-1" is taken as the sign of a failed deciphering. The password is then left
    // empty and the flag alone carries the failure to SendNoticeMail.
    sender.passwordUnreadable = password == QLatin1String("-1");
    sender.account.password = sender.passwordUnreadable ? QString() : password;
    sender.fromAddress = text("EmailUsername");
    return sender;
}

NoticeMailOutcome SendNoticeMail(const NoticeMailSender& sender, const QString& fromName,
                                 const QString& recipients, const QString& subject,
                                 const QString& body, QString* reason,
                                 const std::function<bool()>& cancelled)
{
    // The checks run from recipients to password to port, and the first failure decides the
    // outcome. reason must point to a string, as the later checks write to it unconditionally; a
    // missing recipient leaves it untouched.
    const QStringList to = NoticeMailRecipients(recipients);
    if (to.isEmpty())
        return NoticeMailOutcome::NoRecipient;
    // A password that cannot be read is never sent in its place.
    if (sender.passwordUnreadable) {
        *reason = QStringLiteral("发件邮箱的密码无法解密");
        return NoticeMailOutcome::PasswordUnreadable;
    }
    if (sender.account.port <= 0) {
        *reason = QStringLiteral("端口不是有效的数字");
        return NoticeMailOutcome::ConnectFailed;
    }
    MailMessage message;
    message.fromAddress = sender.fromAddress;
    message.fromName = fromName;
    message.recipients = to;
    message.subject = subject;
    message.body = body;
    bool unreachable = false;
    bool refused = false;
    if (SendSmtpMail(sender.account, message, reason, cancelled, &unreachable, &refused))
        return NoticeMailOutcome::Sent;
    // Asked only after a failed send, and before the failure is classified, since a stop also ends
    // the send without success. A mail already accepted stays Sent even if the operator stops
    // afterwards.
    if (cancelled && cancelled())
        return NoticeMailOutcome::Stopped;
    return unreachable || refused ? NoticeMailOutcome::ConnectFailed : NoticeMailOutcome::SendFailed;
}

QString NoticeMailMessage(NoticeMailOutcome outcome)
{
    // There is no default branch: a new outcome needs its own case here, otherwise the form gets
    // an empty message.
    switch (outcome) {
    case NoticeMailOutcome::NoRecipient:
        return QStringLiteral("请输入收件地址！");
    case NoticeMailOutcome::ConnectFailed:
        return QStringLiteral("连接邮件服务器失败，请核对您邮箱设置的正确性及网络是否连接！");
    case NoticeMailOutcome::SendFailed:
        return QStringLiteral("邮件发送失败，请检查您的邮件发送设置是否正确！");
    case NoticeMailOutcome::PasswordUnreadable:
        return QStringLiteral("发件邮箱的密码无法读取，邮件没有发出。请在“发送邮箱设置”中重新输入密码，测试成功后保存！");
    case NoticeMailOutcome::Stopped:
        return QStringLiteral("邮件发送已停止，邮件没有发出。");
    case NoticeMailOutcome::Sent:
        return QStringLiteral("邮件发送成功");
    }
    return {};
}

} // namespace kelvora
