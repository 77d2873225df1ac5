/*
 * Turns a date cell of an import into year-month-day text. The Normalize functions hand back a
 * text that ReadImportDate accepts; any other non-empty text is rebuilt by cutting at separators
 * or at byte positions of its GBK form. The overloads without a settings argument use the shared
 * settings objects, so a change made through those references counts from the next cell on. Only a
 * result built by positions is read again as a check.
 */
#include "register/importdates.h"

#include "core/textcodec.h"


namespace kelvora {

namespace {

const QString ErrorText = QStringLiteral("Error");

// The bytes from start to end (1-based, inclusive) of the GBK text, decoded
// again; nothing when a position is not a number or the cut splits a
// character.
std::optional<QString> bytesBetween(const QByteArray& gbk, const QString& start, const QString& end)
{
    // The start is raised to 1, and an end beyond the text needs no check because mid() stops at
    // the last byte. An empty range gives an empty string rather than nothing, so
    // BuildDateByPositions goes on with a gap instead of returning the error text.
    bool okStart = false, okEnd = false;
    int from = start.trimmed().toInt(&okStart);
    const int to = end.trimmed().toInt(&okEnd);
    if (!okStart || !okEnd)
        return std::nullopt;
    if (from < 1)
        from = 1;
    if (to < from || from > gbk.size())
        return QString();
    return fromGbk(gbk.mid(from - 1, to - from + 1));
}

} // namespace

QDate ReadImportDate(const QString& text)
{
    // By hand rather than by a pattern: every date cell of an import comes
    // through here.
    const QString t = text.trimmed();
    int i = 0;
    // Takes at most the given number of ASCII digits and fails when another digit follows, so
    // 2021-123-4 is refused instead of being read as month 12. A failure leaves i advanced, which
    // does no harm because the function then gives up.
    const auto digits = [&t, &i](int least, int most, int* value) {
        int n = 0, v = 0;
        while (i < t.size() && n < most && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            v = v * 10 + (t[i].unicode() - '0');
            ++i;
            ++n;
        }
        *value = v;
        return n >= least && !(i < t.size() && t[i].isDigit());
    };
    const auto separator = [&t, &i] {
        if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('/') || t[i] == QLatin1Char('.'))) {
            ++i;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0;
    if (!digits(4, 4, &year) || !separator() || !digits(1, 2, &month) || !separator() || !digits(1, 2, &day))
        return QDate();
    if (i < t.size()) {
        // A time of day after a blank: h:m or h:m:s.
        if (!t[i].isSpace())
            return QDate();
        while (i < t.size() && t[i].isSpace())
            ++i;
        // The time is parsed for its form only and its numbers are dropped; anything left after it
        // makes the cell unreadable.
        int h = 0, m = 0, sec = 0;
        if (!digits(1, 2, &h) || i >= t.size() || t[i] != QLatin1Char(':'))
            return QDate();
        ++i;
        if (!digits(1, 2, &m))
            return QDate();
        if (i < t.size() && t[i] == QLatin1Char(':')) {
            ++i;
            if (!digits(1, 2, &sec))
                return QDate();
        }
        if (i != t.size())
            return QDate();
    }
    // QDate checks the calendar: 2021-2-30 comes back invalid.
    return QDate(year, month, day);
}

SeparatorDateSettings& ImportSeparatorDateSettings()
{
    static SeparatorDateSettings settings;
    return settings;
}

PositionDateSettings& ImportPositionDateSettings()
{
    static PositionDateSettings settings;
    return settings;
}

QString BuildDateBySeparators(const QString& text, const SeparatorDateSettings& s)
{
    QString result;
    QString rest = text;
    // The year: the text before the first separator after it, or all of it.
    QString year = text;
    // With prefix 20 and a dot as both separators, 21.3.7 gives year 2021, rest 3.7, month 3 and
    // day 7, hence 2021-3-7.
    if (!s.yearSeparator.isEmpty()) {
        const int at = text.indexOf(s.yearSeparator);
        year = at < 0 ? text : text.left(at);
    }
    result = s.yearPrefix.trimmed() + year;
    if (s.hasMonth) {
        const int at = s.yearSeparator.isEmpty() ? -1 : text.indexOf(s.yearSeparator);
        rest = at < 0 ? QString() : text.mid(at + s.yearSeparator.size());
        QString month = rest;
        if (!s.monthSeparator.isEmpty()) {
            const int m = rest.indexOf(s.monthSeparator);
            if (m >= 0)
                month = rest.left(m);
        }
        result += QLatin1Char('-') + month;
    } else {
        result += QLatin1Char('-') + s.monthSubstitute;
    }
    if (s.hasDay) {
        // The day is cut from rest, not from month. When hasMonth is off, rest is still the whole
        // text, so the day is what follows the first month separator in it.
        const int at = s.monthSeparator.isEmpty() ? -1 : rest.indexOf(s.monthSeparator);
        const QString day = at < 0 ? QString() : rest.mid(at + s.monthSeparator.size());
        result += QLatin1Char('-') + day;
    } else {
        result += QLatin1Char('-') + s.daySubstitute;
    }
    return result;
}

QString BuildDateByPositions(const QString& text, const PositionDateSettings& s)
{
    const std::optional<QByteArray> gbk = toGbk(text);
    if (!gbk)
        return ErrorText;
    // Positions count bytes: 2021年3月7日 has its year at 1 to 4, its month at 7 and its day at 10,
    // as 年 and 月 take two each. One part that cannot be cut fails the whole date.
    const auto part = [&gbk](bool has, const QString& start, const QString& end,
                             const QString& substitute) -> std::optional<QString> {
        if (!has)
            return substitute;
        return bytesBetween(*gbk, start, end);
    };
    const std::optional<QString> year = part(s.hasYear, s.yearStart, s.yearEnd, s.yearSubstitute);
    const std::optional<QString> month = part(s.hasMonth, s.monthStart, s.monthEnd, s.monthSubstitute);
    const std::optional<QString> day = part(s.hasDay, s.dayStart, s.dayEnd, s.daySubstitute);
    if (!year || !month || !day)
        return ErrorText;
    return s.yearPrefix + *year + QLatin1Char('-') + *month + QLatin1Char('-') + *day;
}

QString NormalizeImportDateBySeparators(const QString& text, const SeparatorDateSettings& settings)
{
    if (ReadImportDate(text).isValid())
        return text;
    if (text.isEmpty())
        return QString();
    return BuildDateBySeparators(text, settings);
}

QString NormalizeImportDateByPositions(const QString& text, const PositionDateSettings& settings)
{
    if (ReadImportDate(text).isValid())
        return text;
    if (text.isEmpty())
        return QString();
    const QString built = BuildDateByPositions(text, settings);
    // The build checks no calendar, so a text like 2021-13-01 is caught only here.
    return ReadImportDate(built).isValid() ? built : ErrorText;
}

QString NormalizeImportDateBySeparators(const QString& text)
{
    return NormalizeImportDateBySeparators(text, ImportSeparatorDateSettings());
}

QString NormalizeImportDateByPositions(const QString& text)
{
    return NormalizeImportDateByPositions(text, ImportPositionDateSettings());
}

} // namespace kelvora
