/*
 * Builds the year and month choices, the list statement and its bound values for the environment
 * records. EnvironmentStatement and EnvironmentValues have to be given the same month, since month
 * 0 drops both the second placeholder and the second value.
 */
#include "register/environment.h"
#include "core/sqlutil.h"

#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

const QString AllMonthsItem = QStringLiteral("全部");

QStringList EnvironmentYearItems(const QSqlDatabase& db, int currentYear)
{
    QList<int> years;
    // With 2018 as the current year the range still reaches 2020; with 2026 it reaches 2026.
    for (int y = 2009; y <= std::max(2020, currentYear); ++y)
        years << y;
    return YearItems(db, QStringLiteral("环境状况记录库"), QStringLiteral("日期"), years);
}

QStringList EnvironmentMonthItems()
{
    QStringList months;
    for (int m = 1; m <= 12; ++m)
        months << QString::number(m);
    months << AllMonthsItem;
    return months;
}

QString EnvironmentStatement(const TBast& dialect, int month)
{
    QString sql = QStringLiteral("select * from 环境状况记录库 where %1 = ?")
                      .arg(dialect.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("日期")));
    if (month != 0)
        sql += QStringLiteral(" and %1 = ?")
                   .arg(dialect.DatePartSql(QStringLiteral("mm"), QStringLiteral("日期")));
    // ID settles the order of records with the same date and time.
    return sql + QStringLiteral(" order by 日期, 时间, ID");
}

QVariantList EnvironmentValues(int year, int month)
{
    QVariantList values{year};
    if (month != 0)
        values << month;
    return values;
}

QStringList EnvironmentRequiredFields()
{
    return {QStringLiteral("日期"), QStringLiteral("时间")};
}

} // namespace kelvora
