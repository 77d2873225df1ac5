#pragma once

#include <QDate>
#include <QString>

namespace kelvora {

// The date until which a calibration stays valid: the start date (as a rule
// the calibration date) advanced by the cycle, then moved by the site-wide
// day offset SysMeasureWeekInt (core/currentoperator.h), read at each call.
//
// The unit is compared exactly against "天" (days), "月" (calendar months) and
// "年" (12 calendar months). A month step keeps the day of the month and
// clamps it to the target month's last day (31 January + 1 month gives 28 or
// 29 February); the offset is added in days after it. A negative cycle value
// moves backwards by the same rules.
//
// A valid-until date has no time of day. The result is a null (invalid) date
// when none can be computed: an unknown unit, an invalid start, or a step
// that leaves the years 1 to 9999. Nothing is shown to the user.
QDate CalcValidDate(int cycleValue, const QString& cycleUnit, const QDate& startDate);

} // namespace kelvora
