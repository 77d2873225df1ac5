/*
 * Finds out whether a newer program version is on offer. CheckNewVersion fetches a small ini text
 * with HttpGet, lets ReadUpdateDescription pick the version and download address for the database
 * kind, and compares the version number by number with the running one. It depends on IsOnline,
 * which starts out false, so without a successful PingHost beforehand it returns at once.
 */
#include "shell/update.h"

#include "core/inifile.h"
#include "core/settings.h"
#include "core/utils.h"
#include "shell/startup.h"

#include <QTemporaryFile>
#include <QUrl>

#include <curl/curl.h>

namespace kelvora {

namespace {

constexpr qsizetype MaxDescriptionBytes = 64 * 1024;

size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    // Counts the bytes that really arrive, so a body without an announced length is bounded too.
    // After 60000 bytes a chunk of 5536 still fits; one of 6000 makes libcurl fail the transfer,
    // and HttpGet returns nothing.
    if (body->size() + qsizetype(n) > MaxDescriptionBytes)
        return 0; // stops the transfer
    body->append(data, qsizetype(n));
    return n;
}

QString LinkSetting(const QString& key, const QString& defaultValue)
{
    return SetIni().readString(QStringLiteral("links"), key, defaultValue);
}

} // namespace

std::optional<QList<int>> VersionParts(const QString& version)
{
    const QString text = version.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QList<int> parts;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        // Digits only: no sign, blank or letter passes.
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        // A number too large for an int fails here too. "1.2.10" gives 1, 2, 10, while "1..2",
        // "1.2." and "v1" give nothing.
        const int n = digits ? part.toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        parts << n;
    }
    return parts;
}

int CompareVersions(const QList<int>& a, const QList<int>& b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // A missing part counts as 0, so 1.2 equals 1.2.0. Parts compare as numbers, which puts
        // 1.10 above 1.9.
        const int x = a.value(i, 0);
        const int y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString WebsiteUrl()
{
    return LinkSetting(QStringLiteral("website"), QStringLiteral("https://www.kelvora.com/"));
}

QString ProductPageUrl()
{
    return LinkSetting(QStringLiteral("product"),
                       QStringLiteral("https://www.kelvora.com/product.htm"));
}

bool IsWebAddress(const QString& url)
{
    // QUrl stores the scheme in lower case, so "HTTPS" passes as well.
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty() &&
           (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http"));
}

UpdateInfo ReadUpdateDescription(const QByteArray& text, bool serverKind)
{
    // The ini reader reads files: the text goes through a private one.
    UpdateInfo info{WebsiteUrl(), QString()};
    QTemporaryFile file;
    if (!file.open())
        return info;
    file.write(text);
    // The ini reader opens the file by name, so the buffered text has to be on disk first.
    file.flush();
    const IniFile ini(file.fileName());
    if (serverKind) {
        info.downloadUrl = ini.readString(QStringLiteral("nurl"), QStringLiteral("nDownUrl"),
                                          info.downloadUrl);
        info.version =
            ini.readString(QStringLiteral("netver"), QStringLiteral("netver"), info.version);
    } else {
        info.downloadUrl =
            ini.readString(QStringLiteral("url"), QStringLiteral("DownUrl"), info.downloadUrl);
        info.version = ini.readString(QStringLiteral("ver"), QStringLiteral("ver"), info.version);
    }
    return info;
}

QString UpdateDescriptionUrl()
{
    // Only the exact text "http" selects plain HTTP; "HTTP" or anything else gives https.
    const QString scheme =
        SetIni().readString(QStringLiteral("update"), QStringLiteral("scheme"), QString()) ==
                QLatin1String("http")
            ? QStringLiteral("http")
            : QStringLiteral("https");
    return scheme + QStringLiteral("://") + ProbeHost().trimmed() +
           QStringLiteral("/Trindle/Vexupdate.ini");
}

std::optional<QByteArray> HttpGet(const QString& url, int timeoutMs)
{
    // Runs once per process, at the first call. The outcome is remembered, so a failed set-up is
    // not tried again.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return std::nullopt;
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    QByteArray body;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Answers with status 400 or above fail the transfer, so an error page is not read as a
    // description.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The casts are needed because curl_easy_setopt is variadic and expects a long. A time-out of
    // 20000 allows 5000 for connecting; one of 3000 applies to both.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(timeoutMs, 5000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, long(MaxDescriptionBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    // Released before the result is tested, so both ways out free the handle.
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return std::nullopt;
    return body;
}

// Returns "-1" when the check failed and "0" when nothing newer exists. The empty text means
// either offline or that notify has already run.
QString CheckNewVersion(bool serverKind, const std::function<void(const UpdateInfo&)>& notify)
{
    if (!IsOnline)
        return {};
    const std::optional<QByteArray> text = HttpGet(UpdateDescriptionUrl());
    if (!text)
        return QStringLiteral("-1");
    const UpdateInfo info = ReadUpdateDescription(*text, serverKind);
    const auto newest = VersionParts(info.version);
    const auto current = VersionParts(GetFileVersionText());
    if (!newest || !current)
        return QStringLiteral("-1");
    // Running 2.9 against an offered 2.10 compares 9 with 10, so notify is called; equal or older
    // offers fall through to "0".
    if (CompareVersions(*current, *newest) < 0) {
        notify(info);
        return {};
    }
    return QStringLiteral("0");
}

} // namespace kelvora
