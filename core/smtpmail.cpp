/*
 * Sends a mail through libcurl's blocking easy interface and checks comma-separated address lists.
 * SendSmtpMail turns the account into a URL, TLS mode and login, the recipients into both the
 * envelope and the To header, and the body and files into MIME parts, and only then contacts the
 * server. The helpers cut and encode text before it enters a header. A failure before the transfer
 * returns with nothing sent; a failed transfer is sorted by its libcurl code into the optional
 * flags and a readable reason. Sends share no state except libcurl's one-time initialisation.
 */
#include "core/smtpmail.h"

#include "core/clock.h"

#include <QByteArray>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <mutex>

namespace kelvora {

namespace {

void initCurlOnce()
{
    // Sends may start on several threads at once: call_once runs the global set-up a single time
    // and makes the others wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An RFC 2047 encoded word for header text that is not plain ASCII.
QByteArray headerText(const QString& text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            ascii = false;
    if (ascii)
        return text.toLatin1();
    // For example "é" is the bytes C3 A9 in UTF-8 and becomes "=?UTF-8?B?w6k=?=". One character
    // outside the printable ASCII range is enough to encode the whole text.
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// A header value may not carry a line end: anything from one on is dropped.
QString oneLine(const QString& text)
{
    QString out = text;
    const qsizetype cut = out.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (cut >= 0)
        out.truncate(cut);
    return out;
}

// The form used in the SMTP envelope and the From header. The text is cut at a line end before it
// is trimmed, so an address that begins with a line end comes out as "<>".
QByteArray angleAddress(const QString& address)
{
    return "<" + oneLine(address).trimmed().toUtf8() + ">";
}

// Owns the libcurl objects of one send, so each return path frees them. Members still null are
// skipped, and the easy handle goes last because the lists and the MIME tree were attached to it.
struct CurlCleanup
{
    CURL* curl = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    ~CurlCleanup()
    {
        if (headers)
            curl_slist_free_all(headers);
        if (recipients)
            curl_slist_free_all(recipients);
        if (mime)
            curl_mime_free(mime);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// libcurl calls this repeatedly during the transfer; a non-zero result aborts it, and SendSmtpMail
// then returns false with none of its flags set. An empty function, the default argument, is
// tested before the call and means the send cannot be cancelled.
int progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancelled = static_cast<const std::function<bool()>*>(data);
    return (*cancelled && (*cancelled)()) ? 1 : 0;
}

} // namespace

QStringList SplitAddresses(const QString& list)
{
    QStringList out;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

bool IsMailAddressList(const QString& list)
{
    static const QRegularExpression address(
        QStringLiteral("^[^@\\s,;<>\"]+@[^@\\s,;<>\".]+(\\.[^@\\s,;<>\".]+)+$"));
    const QStringList addresses = SplitAddresses(list);
    if (addresses.isEmpty())
        return false;
    for (const QString& a : addresses)
        if (!address.match(a).hasMatch())
            return false;
    return true;
}

// Blocks the calling thread until the send ends. error must point to a string, as the failure
// paths write to it without a test; the three flags may be null.
bool SendSmtpMail(const SmtpAccount& account, const MailMessage& message, QString* error,
                  const std::function<bool()>& cancelled, bool* unreachable, bool* loginRefused,
                  bool* certificateRefused)
{
    if (loginRefused)
        *loginRefused = false;
    if (certificateRefused)
        *certificateRefused = false;
    initCurlOnce();
    CurlCleanup c;
    c.curl = curl_easy_init();
    if (!c.curl) {
        *error = QStringLiteral("无法初始化邮件发送");
        return false;
    }
    if (unreachable)
        *unreachable = false;
    if (account.host.trimmed().isEmpty()) {
        if (unreachable)
            *unreachable = true;
        *error = QStringLiteral("没有设置发送邮件服务器");
        return false;
    }
    if (message.recipients.isEmpty()) {
        *error = QStringLiteral("没有收件人地址");
        return false;
    }
    // A port of zero or less counts as not set.
    const int port = account.port > 0 ? account.port : 25;
    // Port 465 speaks TLS from the first byte; the others start in plain
    // text and switch to TLS when the server offers STARTTLS.
    const bool implicitTls = port == ImplicitTlsPort;
    const QByteArray url = (implicitTls ? "smtps://" : "smtp://") +
                           QUrl::toAce(account.host.trimmed()) + ":" + QByteArray::number(port);
    const QByteArray user = account.userName.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray from = angleAddress(message.fromAddress);

    curl_easy_setopt(c.curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(c.curl, CURLOPT_USE_SSL,
                     static_cast<long>(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // The trusted certificates are the system's, or those of the file
    // SSL_CERT_FILE names (as for OpenSSL's own tools).
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(c.curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c.curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c.curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c.curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(c.curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c.curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops answering ends the send after two minutes.
    curl_easy_setopt(c.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.curl, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c.curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl leaves progress reports off by default; without this line the callback would not run
    // and cancelled would not be asked.
    curl_easy_setopt(c.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c.curl, CURLOPT_XFERINFODATA, &cancelled);
    // Starts out empty so that, after a failure, an unused buffer can be told from one holding a
    // message.
    char curlError[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c.curl, CURLOPT_ERRORBUFFER, curlError);

    QList<QByteArray> keep; // the strings curl points at until the send ends
    QByteArrayList toHeader;
    // Each recipient is used twice: in angle brackets for the envelope, which decides the
    // delivery, and bare for the To header, which is only shown.
    for (const QString& r : message.recipients) {
        keep << angleAddress(r);
        c.recipients = curl_slist_append(c.recipients, keep.last().constData());
        toHeader << oneLine(r).trimmed().toUtf8();
    }
    curl_easy_setopt(c.curl, CURLOPT_MAIL_RCPT, c.recipients);

    const QDateTime now = Clock::now();
    keep << "Date: " + now.toString(Qt::RFC2822Date).toLatin1();
    keep << "From: " + headerText(oneLine(message.fromName)) + " " + from;
    keep << "To: " + toHeader.join(", ");
    // The cut must come before the encoding: headerText would otherwise take the line end for a
    // non-ASCII character and encode everything after it too.
    keep << "Subject: " + headerText(oneLine(message.subject));
    keep << "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@kelvora>";
    // The headers are the last five entries of keep, behind the recipients: with two recipients
    // keep holds seven, and i runs from 2 to 6. A header added above needs this 5 raised.
    for (qsizetype i = keep.size() - 5; i < keep.size(); ++i)
        c.headers = curl_slist_append(c.headers, keep[i].constData());
    curl_easy_setopt(c.curl, CURLOPT_HTTPHEADER, c.headers);

    c.mime = curl_mime_init(c.curl);
    curl_mimepart* text = curl_mime_addpart(c.mime);
    const QByteArray body = message.body.toUtf8();
    // The size is passed explicitly, so a NUL character in the body does not end the text early.
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "base64");
    for (const QString& path : message.attachments) {
        curl_mimepart* part = curl_mime_addpart(c.mime);
        const QByteArray local = QFile::encodeName(path);
        // An unreadable file is reported here, before any connection is made. The content itself
        // is read during the transfer, so the file must stay in place until then.
        if (curl_mime_filedata(part, local.constData()) != CURLE_OK) {
            *error = QStringLiteral("无法附加文件 %1").arg(QFileInfo(path).fileName());
            return false;
        }
        keep << headerText(oneLine(QFileInfo(path).fileName()));
        // Must follow curl_mime_filedata, which sets the part's name from the local path; this
        // replaces it with the encoded one.
        curl_mime_filename(part, keep.last().constData());
        curl_mime_type(part, "application/vnd.ms-excel");
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c.curl, CURLOPT_MIMEPOST, c.mime);

    const CURLcode code = curl_easy_perform(c.curl);
    if (code == CURLE_OK)
        return true;
    if (loginRefused)
        *loginRefused = code == CURLE_LOGIN_DENIED;
    if (certificateRefused)
        *certificateRefused =
            code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR;
    if (unreachable) {
        // A time-out has the same code whether connecting failed or a connected server fell
        // silent. The port tells them apart: it is 0 without a connection, while a stall after
        // connecting to port 25 gives 25 and does not count as unreachable.
        long connectedPort = 0;
        curl_easy_getinfo(c.curl, CURLINFO_PRIMARY_PORT, &connectedPort);
        *unreachable = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
                       code == CURLE_URL_MALFORMAT ||
                       (code == CURLE_OPERATION_TIMEDOUT && connectedPort == 0);
    }
    QString reason = QString::fromUtf8(curlError).trimmed();
    // The buffer's text is the more specific one; the general text for the code stands in when it
    // is empty.
    if (reason.isEmpty())
        reason = QString::fromUtf8(curl_easy_strerror(code));
    long response = 0;
    curl_easy_getinfo(c.curl, CURLINFO_RESPONSE_CODE, &response);
    // Zero means that no reply code was received; a mailbox refused with 550 adds " (SMTP 550)".
    if (response > 0)
        reason += QStringLiteral(" (SMTP %1)").arg(response);
    // The reason is libcurl's and the server's text; the password is never in it.
    if (!password.isEmpty())
        reason.replace(account.password, QStringLiteral("***"));
    *error = reason;
    return false;
}

} // namespace kelvora
