#include "register/environment.h"
#include "core/sqlutil.h"

#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

const QString AllMonthsItem = QStringLiteral("全部");

QStringList EnvironmentYearItems(const QSqlDatabase& db, int currentYear)
{
    QList<int> years;
    for (int y = 2009; y <= std::max(2020, currentYear); ++y)
        years << y;
    const QString year =
        DialectOf(db).DatePartSql(QStringLiteral("yyyy"), QStringLiteral("日期"));
    for (const QSqlRecord& row :
         SelectRows(db, QStringLiteral("select distinct %1 from 环境状况记录库 where 日期 is not null "
                                       "order by 1")
                            .arg(year))) {
        bool ok = false;
        const int value = row.value(0).toInt(&ok);
        if (ok && value > 0 && !years.contains(value))
            years << value;
    }
    std::sort(years.begin(), years.end());
    QStringList out;
    for (int y : years)
        out << QString::number(y);
    return out;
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
