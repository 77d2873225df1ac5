#pragma once

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace kelvora {

// Process-wide: the product version of the program, set when the splash
// window is created; empty before.
extern QString AppVersionText;

// Formats a moment with a date pattern of the system's own form: yyyy, yy,
// m, mm (minutes right after an hour), d, dd, h, hh, n, nn, s, ss; text in
// quotes and every other character are copied.
QString FormatDateTimeText(const QDateTime& moment, const QString& pattern);
// The current date and time (the clock's) in such a pattern: "yyyy-mm-dd",
// "yyyy", "m", "yyyy-mm".
QString NowText(const QString& pattern);

// The value rounded to the decimals (halves away from zero); 0 on failure.
double RoundFloat(int decimals, double value);

// The ratio as a percentage with the decimals: 0.95 with 1 gives "95.0";
// "-1" on failure.
QString FormatPercent(int decimals, double ratio);

// The version of a program file: for this program (an empty name or the
// running program) the version compiled in; empty for any other file.
QString GetProductVersion(const QString& file = {});
// The four-part file version ("14.5.0.0") of this program; empty for any
// other file.
QString GetFileVersionText(const QString& file = {});

// The operation-log hook: given texts such as "登录系统"; it records nothing.
void WriteOperationLog(const QString& text);

} // namespace kelvora
