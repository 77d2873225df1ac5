#pragma once

#include "core/bast.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kelvora {

// The environment records (table 环境状况记录库): temperature, humidity
// and air pressure at a date and time.

// The years and months the list chooses from; month 0 is "全部". The years
// run from 2009 to 2020 and on to the current year, and take in every year a
// stored record is dated in (a mistyped 2062 or an early 2008 too), in order.
QStringList EnvironmentYearItems(const QSqlDatabase& db, int currentYear);
QStringList EnvironmentMonthItems();
extern const QString AllMonthsItem;

// The list's statement for one year and, unless month is 0, one month,
// comparing the date parts of 日期 through the dialect; the year and month
// go in as the returned bound values.
QString EnvironmentStatement(const TBast& dialect, int month);
QVariantList EnvironmentValues(int year, int month);

// The columns the editor requires.
QStringList EnvironmentRequiredFields();

} // namespace kelvora
