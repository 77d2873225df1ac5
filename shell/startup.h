#pragma once

#include "core/dateformats.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// Process-wide values of the start-up.
// The network probe found the update host: only then is the update check run.
extern bool IsOnline;
// The company's full name from SystemInfo, shown by the main window.
extern QString CompanyFullName;
// Set when the server set-up ran during the data module's creation: no login follows.
extern bool SkipLogin;

// The application title: "Kelvora-企业计量器具管理系统(增强版)".
QString ApplicationTitle();

// The date and time patterns pass when they are one of the four accepted
// pairs; the comparison is exact ("HH:mm:ss" and "yyyy-mm-dd" fail).
bool DateFormatsAccepted(const DateFormats& formats);
// The explanation the date-format window shows, with now written in the
// short date and short time patterns.
QString DateFormatMessage(const QDateTime& now, const DateFormats& formats);

// At least 1024 by 768 device-independent pixels.
bool ScreenSizeAccepted(int width, int height);
QString ScreenSizeText();

// The update host of the settings (section update, key host, "host" or
// "host:port", port 80 when none is given).
QString ProbeHost();
// Connects to the host over TCP within timeoutMs; true when the connection
// was made. Sets IsOnline; never fails.
bool PingHost(const QString& host, int timeoutMs = 1000);

// The client dataset engine needs no registration here; the step stays.
void RegisterMidas();

// What the company label shows while the company has no name of its own.
QString CompanyNameInvitation();
// Reads the company name into CompanyFullName; an empty SystemInfo table
// gains the row "Kelvora". Returns "-1" after showing the message when the
// table cannot be read or written, otherwise an empty text.
QString LoadCompanyName(const QSqlDatabase& db);

} // namespace kelvora
