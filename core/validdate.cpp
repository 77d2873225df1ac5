/*
 * Moves a start date by a calibration cycle using two range-checked helpers, one counting Julian
 * days and one counting whole months; a null date from the month step ends the calculation before
 * the day offset is added.
 */
#include "core/validdate.h"

#include "core/currentoperator.h"

namespace kelvora {

namespace {

constexpr int FirstYear = 1;
constexpr int LastYear = 9999;

QDate addDays(const QDate& date, qint64 days)
{
    static const qint64 first = QDate(FirstYear, 1, 1).toJulianDay();
    static const qint64 last = QDate(LastYear, 12, 31).toJulianDay();
    // The sum is 64-bit and is checked before a QDate is built from it.
    const qint64 jd = date.toJulianDay() + days;
    if (jd < first || jd > last)
        return {};
    return QDate::fromJulianDay(jd);
}

QDate addMonths(const QDate& date, qint64 months)
{
    // Months are counted from January of year 1: January 2024 plus 13 gives 2023 * 12 + 0 + 13 =
    // 24289, which splits back into year 2025, month 2.
    const qint64 index = qint64(date.year() - FirstYear) * 12 + (date.month() - 1) + months;
    if (index < 0 || index >= qint64(LastYear - FirstYear + 1) * 12)
        return {};
    const int year = int(index / 12) + FirstYear;
    const int month = int(index % 12) + 1;
    const int day = qMin(date.day(), QDate(year, month, 1).daysInMonth());
    return QDate(year, month, day);
}

} // namespace

QDate CalcValidDate(int cycleValue, const QString& cycleUnit, const QDate& startDate)
{
    if (!startDate.isValid() || startDate.year() < FirstYear || startDate.year() > LastYear)
        return {};
    const qint64 offset = SysMeasureWeekInt;
    if (cycleUnit == QStringLiteral("天"))
        return addDays(startDate, qint64(cycleValue) + offset);

    qint64 months = 0;
    if (cycleUnit == QStringLiteral("月"))
        months = cycleValue;
    else if (cycleUnit == QStringLiteral("年"))
        months = qint64(cycleValue) * 12;
    else
        return {};
    const QDate stepped = addMonths(startDate, months);
    if (!stepped.isValid())
        return {};
    return addDays(stepped, offset);
}

} // namespace kelvora
