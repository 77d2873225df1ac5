#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kelvora {

// The update check without windows: fetching the maker's update
// description, reading it and comparing versions.

// The numbers of a dotted version ("14.6.0.0"); nothing when a part is not
// a number.
std::optional<QList<int>> VersionParts(const QString& version);
// Compares two versions part by part, a missing part counting as 0
// ("14.6" is newer than "14.5.0.0", "14.10" newer than "14.9"); negative,
// zero or positive as a is older, the same or newer. Both must be readable.
int CompareVersions(const QList<int>& a, const QList<int>& b);

// What the update description says for the database kind in use.
struct UpdateInfo
{
    QString downloadUrl;
    QString version;
};
// Reads the ini text of the description: the SQLite kind's keys
// ([url] DownUrl, [ver] ver) or the server kind's ([nurl] nDownUrl,
// [netver] netver). An absent address gives the web site; an absent
// version stays empty, which no comparison reads: a description that does
// not say the newest version tells nothing about being up to date.
UpdateInfo ReadUpdateDescription(const QByteArray& text, bool serverKind);

// The address of the description: [update] scheme ("https" unless set to
// "http") :// the update host ([update] host) /Trindle/Vexupdate.ini.
QString UpdateDescriptionUrl();
// The maker's web site and product page ([links] website, product).
QString WebsiteUrl();
QString ProductPageUrl();
// Whether an address from the description may be opened: http or https.
bool IsWebAddress(const QString& url);

// An HTTP GET through libcurl: the body of a successful answer (a status
// below 400, at most 64 KiB), nothing on any failure. Redirects are not
// followed; the whole request gives up after timeoutMs.
std::optional<QByteArray> HttpGet(const QString& url, int timeoutMs = 10000);

// The update check: "0" when the program is up to date, "-1" when the
// description could not be fetched or read, and an empty text when
// notify was called with a newer version, or when the start-up found no
// network (IsOnline false: nothing is done).
QString CheckNewVersion(bool serverKind, const std::function<void(const UpdateInfo&)>& notify);

} // namespace kelvora
