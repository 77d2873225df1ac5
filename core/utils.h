#pragma once

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace kelvora {

// Process-wide: the product version of the program, set when the splash
// window is created; empty before.
extern QString AppVersionText;

// Copies field values between two records. The field list names fields,
// each followed by "," (a last name without one counts too; blanks around
// names are ignored). With a list, every named field whose source is no
// auto-number is copied; without one, fields are paired by position up to
// the smaller count and auto-number targets are skipped. Values go through
// their text form into the target's type; a null value leaves the target
// null. Any failure (a missing field, a value the target's type cannot
// take, a read-only target) stops the copy and sets status to "-1";
// success leaves status as it was.
void CopyFieldValues(const QSqlRecord& source, QSqlRecord& target, const QString& fieldList,
                     QString& status);
// The same list rule, every named field copied; without a list each target
// field takes the source field of the same name.
void CopyNamedFieldValues(const QSqlRecord& source, QSqlRecord& target, const QString& fieldList,
                          QString& status);

// Formats a moment with a date pattern of the system's own form: yyyy, yy,
// m, mm (minutes right after an hour), d, dd, h, hh, n, nn, s, ss; text in
// quotes and every other character are copied.
QString FormatDateTimeText(const QDateTime& moment, const QString& pattern);
// The current date and time (the clock's) in such a pattern: "yyyy-mm-dd",
// "yyyy", "m", "yyyy-mm".
QString NowText(const QString& pattern);

// The day serial number (days since 30 December 1899) of a date, its time
// of day dropped, in decimal; "null" for a null, zero or unreadable date.
// Takes dates, date-times and their stored text.
QString DateSerialText(const QVariant& date);

// The value rounded to the decimals (halves away from zero); 0 on failure.
double RoundFloat(int decimals, double value);

// The ratio as a percentage with the decimals: 0.95 with 1 gives "95.0";
// "-1" on failure.
QString FormatPercent(int decimals, double ratio);

// Inserts the symbol (its first double-byte character, or its first two
// single-byte ones) into the text at the caret, a position counted in GBK
// bytes (0 in front). A caret inside a double-byte character inserts nothing.
QString InsertSymbolAt(const QString& text, int caretBytes, const QString& symbol);

// The version of a program file: for this program (an empty name or the
// running program) the version compiled in; empty for any other file.
QString GetProductVersion(const QString& file = {});
// The four-part file version ("14.5.0.0") of this program; empty for any
// other file.
QString GetFileVersionText(const QString& file = {});

// Runs one statement on the data module's connection, with values bound to
// its "?" marks; an empty text on success, "-1" on failure.
QString ExecSql(const QString& statement, const QVariantList& values = {});

// The operation-log hook: given texts such as "登录系统"; it records nothing.
void WriteOperationLog(const QString& text);

} // namespace kelvora
