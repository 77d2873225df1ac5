/*
 * Builds the result, fee and department figures over the calibration records and the instrument
 * register. Some functions run their statement and return finished rows, while the fee statements
 * are returned as SQL text with their bind values in params, for the caller to run. The scope
 * condition goes into the SQL as text and the other variable values are bound by position, so
 * values must be appended to params in the order of their question marks. The fee list and the fee
 * total share one condition, so the sum covers exactly the listed records.
 */
#include "calibration/measurestats.h"

#include "calibration/itemmeasure.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

namespace {

QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// 操作日期 from the first day's start up to the end of the last day.
QString OperatedIn(const QDate& from, const QDate& to, QVariantList& params)
{
    // The upper bound is exclusive: a range of 1 to 31 March binds 1 March and 1 April, so a
    // record of 31 March 23:59 still counts.
    params << from << to.addDays(1);
    return QStringLiteral("操作日期 >= ? and 操作日期 < ?");
}

QString FeeWhere(const QSqlDatabase& db, int year, int month, const QString& scope,
                 QVariantList& params)
{
    const TBast b = DialectOf(db);
    QString sql = QStringLiteral("from 器具检定 where (维修检定状态='检定完毕' or 维修检定状态='检后待修')"
                                 " and %1 = ?")
                      .arg(b.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("录入日期")));
    // The year is bound before the month because its placeholder comes first in the text; month 0
    // adds neither a condition nor a value.
    params << year;
    if (month > 0) {
        sql += QStringLiteral(" and %1 = ?")
                   .arg(b.DatePartSql(QStringLiteral("mm"), QStringLiteral("录入日期")));
        params << month;
    }
    // The parentheses keep an "or" inside the scope condition from loosening the state and date
    // conditions before it.
    return sql + QStringLiteral(" and (") + ScopeCondition(scope) + QStringLiteral(")");
}

} // namespace

std::optional<int> WholePercentHalfEven(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return std::nullopt;
    // Integer arithmetic keeps the half exact. For 1 of 8, num is 100, q 12 and r 4: a tie with q
    // even, so 12 stays. For 3 of 8, q is 37 and r 4: a tie with q odd, so it becomes 38. part
    // must not be negative, as a negative remainder never passes the test below.
    const qint64 num = part * 100;
    qint64 q = num / whole;
    const qint64 r = num % whole;
    if (2 * r > whole || (2 * r == whole && (q % 2) != 0))
        ++q;
    return int(q);
}

QList<ResultStatRow> ResultStatistics(const QSqlDatabase& db, const QDate& from, const QDate& to,
                                      const QString& scope)
{
    QVariantList params;
    // The department table is reduced to one name per level code before the join. Without that,
    // two departments sharing a level code would return the same counts twice.
    const QString range = OperatedIn(from, to, params);
    // A record without a department (a NULL or an empty level code) counts
    // in one row "无".
    const QString sql =
        QStringLiteral("select b.使用部门层次编号, d.departname, b.受检数, b.合格数 from "
                       "(select COALESCE(使用部门层次编号, '') as 使用部门层次编号, count(*) as 受检数, "
                       "sum(case when 新检定结果 = '合格' then 1 else 0 end) as 合格数 "
                       "from 器具检定 where %1 and (%2) and 维修检定状态 in ('检定完毕','检后待修') "
                       "group by COALESCE(使用部门层次编号, '')) b "
                       "left join (select 部门层次编号, max(departname) as departname from 部门表 "
                       "group by 部门层次编号) d on d.部门层次编号 = b.使用部门层次编号 "
                       "order by b.使用部门层次编号")
            .arg(range, ScopeCondition(scope));
    QList<ResultStatRow> out;
    for (const QSqlRecord& r : SelectRows(db, sql, params)) {
        ResultStatRow row;
        row.levelCode = TextOf(r.value(0));
        row.departName = r.value(1).isNull() ? QStringLiteral("无") : r.value(1).toString();
        row.tested = r.value(2).toLongLong();
        const qint64 passed = r.value(3).toLongLong();
        // With no passed record both passed and passRate stay unset, so 0 of 8 is reported as no
        // value and not as 0 percent.
        if (passed > 0) {
            row.passed = passed;
            row.passRate = WholePercentHalfEven(passed, row.tested);
        }
        out << row;
    }
    return out;
}

QString FeeStatisticsStatement(const QDate& from, const QDate& to, bool ignoreFree,
                               const QString& scope, QVariantList& params)
{
    // The free-of-charge condition stands before the range but binds nothing, so the two dates
    // remain the only values whether or not it is present. Filling both markers and the scope in
    // one arg call keeps a percent sign inside the scope text from being taken for a marker.
    const QString range = OperatedIn(from, to, params);
    return QStringLiteral("select a.计量器具编号, b.计量器具名称, a.检定费用, a.检定次数 from "
                          "(select 计量器具编号, sum(新检定费) as 检定费用, count(计量器具编号) as 检定次数 "
                          "from 器具检定 where (维修检定状态='检定完毕' or 维修检定状态='检后待修') and "
                          "%1%2 and (%3) group by 计量器具编号) a "
                          "left join 器具库 b on a.计量器具编号 = b.计量器具编号 order by a.计量器具编号")
        .arg(ignoreFree ? QStringLiteral("新检定费 > 0 and ") : QString(), range,
             ScopeCondition(scope));
}

QString FeeListStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                         QVariantList& params)
{
    return QStringLiteral("select * ") + FeeWhere(db, year, month, scope, params);
}

QString FeeTotalStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                          QVariantList& params)
{
    // A sum without grouping returns one row even when no record matches; its value is then NULL,
    // which FeeTotalText shows as an empty text.
    return QStringLiteral("select sum(新检定费) as cou ") + FeeWhere(db, year, month, scope, params);
}

QString FeeTotalText(const QVariant& total)
{
    if (total.isNull())
        return {};
    bool ok = false;
    const double value = total.toDouble(&ok);
    if (!ok)
        return {};
    // The fees hold four decimals: their sum read to four places is the
    // decimal sum (a double of SQLite's sum included); at least two show.
    QString text = QString::number(value, 'f', 4);
    // Stops when two digits are left after the point: "80.0000" loses two zeros and ends as
    // "80.00", while "112.6456" has no trailing zero and stays whole.
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 3)
        text.chop(1);
    // A tiny negative sum, such as a rounding remainder of doubles, is formatted as "-0.0000" and
    // trimmed to "-0.00".
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

QStringList FeeListYears(const QSqlDatabase& db, int currentYear)
{
    return ItemMeasureYears(db, currentYear);
}

const QString AllStates = QStringLiteral("<全部>");
const QString UnassignedState = QStringLiteral("<未指定>");

QStringList DepartCountStates(const QSqlDatabase& db)
{
    // The two fixed entries come first, and the contains test below keeps a dictionary value with
    // the same text, or a repeated one, from appearing twice.
    QStringList out{AllStates, UnassignedState};
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                       "on a.sysid = b.parid where a.项目名称 = '状态' order by b.sysid"))) {
        const QString value = TextOf(r.value(0));
        if (!value.isEmpty() && !out.contains(value))
            out << value;
    }
    return out;
}

DepartCountPivot DepartmentItemCount(const QSqlDatabase& db, const QString& state,
                                     const QString& scope)
{
    QString where = QStringLiteral(" where (") + ScopeCondition(scope) + QStringLiteral(")");
    QVariantList params;
    // An empty state filters nothing, just like AllStates; only a real state value is bound.
    if (state == UnassignedState) {
        where += QStringLiteral(" and (状态 is null or 状态 = '')");
    } else if (state != AllStates && !state.isEmpty()) {
        where += QStringLiteral(" and 状态 = ?");
        params << state;
    }
    // The inner query counts per name and department code, the outer one adds up codes whose
    // departments share a name. Codes "01" and "02" of the same department name with 3 and 2
    // instruments give one cell of 5. Codes without a department row all fall under "<未指定>".
    const QString sql =
        QStringLiteral("select a.计量器具名称, COALESCE(b.departname, '<未指定>') as 使用部门, "
                       "sum(a.数量) as 数量, min(b.departcode) as 部门编号 from "
                       "(select 计量器具名称, count(计量器具名称) as 数量, 使用部门编号 from 器具库%1 "
                       "group by 计量器具名称, 使用部门编号) a "
                       "left join 部门表 b on a.使用部门编号 = b.departcode "
                       "group by a.计量器具名称, COALESCE(b.departname, '<未指定>')")
            .arg(where);
    QMap<QString, QHash<QString, qint64>> cells; // name -> depart -> count
    QHash<QString, QString> codeOf;               // depart -> its least code
    for (const QSqlRecord& r : SelectRows(db, sql, params)) {
        const QString depart = TextOf(r.value(1));
        // Added and not assigned, because TextOf maps a NULL and an empty name to the same key and
        // their counts must both survive.
        cells[TextOf(r.value(0))][depart] += r.value(2).toLongLong();
        const QString code = TextOf(r.value(3));
        // Keeps the smallest code that is not empty; an empty one holds the place only until a
        // real code turns up.
        if (!codeOf.contains(depart) || (!code.isEmpty() && code < codeOf.value(depart)))
            codeOf.insert(depart, code);
    }
    // Columns in the order of the department codes; "<未指定>" last.
    QStringList departs = codeOf.keys();
    // The hash returns its keys in no fixed order, so the sort alone decides the columns. A
    // department without a code goes after those with one, and equal codes fall back to the name.
    std::sort(departs.begin(), departs.end(), [&codeOf](const QString& a, const QString& b) {
        const QString& ca = codeOf[a];
        const QString& cb = codeOf[b];
        if (ca.isEmpty() != cb.isEmpty())
            return cb.isEmpty();
        return ca != cb ? ca < cb : a < b;
    });
    DepartCountPivot out;
    out.departs = departs;
    // The map iterates in key order, which gives the rows their name order; the statement itself
    // has no ordering.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        out.names << it.key();
        QList<qint64> row;
        // Each row gets one entry per column in the order of departs, so counts can be indexed by
        // the positions in names and departs.
        for (const QString& d : departs)
            row << it.value().value(d, 0);
        out.counts << row;
    }
    return out;
}

} // namespace kelvora
