#pragma once

#include "core/smtpmail.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvora {

// The notice mail: a stored subject and body template (table 邮件格式, the
// first row) in which "[" + column + "]" stands for a column's value, and
// the SMS templates (短信格式类别) that use the same placeholders.

// One row's columns as text: name and value (empty for NULL).
using ColumnTexts = QList<QPair<QString, QString>>;

// Replaces every "[" + name + "]" (exact case) by the value, for every
// column. A placeholder of no column stays as written.
QString FillPlaceholders(const QString& text, const ColumnTexts& columns);

// The preview's subject: the subject template filled with the notice's
// columns, on one line (a line break of a value becomes a blank), since the
// subject is a mail header.
QString NoticeMailSubject(const QString& subjectTemplate, const ColumnTexts& notice);
// The preview's body: the body template filled with each line's columns,
// one paragraph per line, in the lines' order.
QString NoticeMailBody(const QString& bodyTemplate, const QList<ColumnTexts>& lines);

// The column names of a table the field table shows (是否显示 set), in
// 顺序号 order: the names the template's field lists offer. Throws DbError.
QStringList ShownFieldNames(const QSqlDatabase& db, const QString& table);

// The recipients of the 收件地址 box: addresses separated by commas (or
// line breaks), trimmed; none of them holds a line break.
QStringList NoticeMailRecipients(const QString& text);

// The sender mailbox as the mailbox settings stored it (systemset): the
// account logs in with EmailUsernameOK and the deciphered password; the
// sender address is EmailUsername. Nothing when there is no systemset row.
// Throws DbError.
struct NoticeMailSender
{
    SmtpAccount account;
    QString fromAddress;
    // The stored password cannot be read (no key of this installation or
    // of the database reads it): the send reaches no server.
    bool passwordUnreadable = false;
};
std::optional<NoticeMailSender> ReadNoticeMailSender(const QSqlDatabase& db);

enum class NoticeMailOutcome
{
    NoRecipient,   // "请输入收件地址！"
    ConnectFailed, // no connection, or the login was refused
    SendFailed,    // the server did not take the mail
    Stopped,       // the operator stopped the send before the server took it
    PasswordUnreadable, // the stored password cannot be read; no server was asked
    Sent
};

// Sends the notice mail: from the sender's address under the company's
// name, to the recipients, the subject and body as the preview holds them,
// no attachment. The reason (never the password) goes to *reason. The send
// is abandoned as soon as cancelled() returns true (it is called on the
// sending thread).
NoticeMailOutcome SendNoticeMail(const NoticeMailSender& sender, const QString& fromName,
                                 const QString& recipients, const QString& subject,
                                 const QString& body, QString* reason,
                                 const std::function<bool()>& cancelled = {});

// The message the mail form shows for an outcome.
QString NoticeMailMessage(NoticeMailOutcome outcome);

} // namespace kelvora
