/*
 * Keeps two header trees (plans and statistics), deletes a branch with its rows, and turns the due
 * dates in 器具库 into stored counts per department, year and month. A header and its rows are tied
 * by 计划编号, and 统计范围 separates the counts made under different scopes. GeneratePlan needs a header
 * with both dates first; PlanMonthStatement then reads the rows it stored. The detail and item
 * statements go back to the live register over dates the caller passes, so they can differ from
 * counts stored earlier. The three statement builders run nothing: they return the text and append
 * its values to params in the order of the question marks.
 */
#include "calibration/measureplan.h"

#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <functional>

namespace kelvora {

namespace {

QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QString DateTextOf(const QVariant& value)
{
    const QDateTime moment = TBast::ToDateTime(value);
    return moment.isValid() ? moment.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

const QString PlanRootCode = QStringLiteral("AA999999");

// The name is pasted into the statement text, since a table name can't be bound. It therefore
// comes from this fixed pair and not from input.
QString PlanTableName(PlanTable table)
{
    return table == PlanTable::Plan ? QStringLiteral("检定计划表") : QStringLiteral("周检率统计信息");
}

// Reads all rows in one statement, groups them by parent, then walks down from parent 0. Only
// plans are filtered by owner; for statistics the owner is ignored and the maker stays empty.
QList<PlanTreeRow> LoadPlanTreeRows(const QSqlDatabase& db, PlanTable table, const QString& owner)
{
    const bool plan = table == PlanTable::Plan;
    QString sql = QStringLiteral("select sysid, parid, 计划名称, 计划编号, 开始日期, 结束日期, 报表名称, 制作人 "
                                 "from %1")
                      .arg(PlanTableName(table));
    QVariantList params;
    if (plan) {
        sql += QStringLiteral(" where userid = ?");
        params << owner.toInt();
    }
    // Siblings keep this order, because the child lists are filled as the rows are read.
    sql += QStringLiteral(" order by sysid");
    QList<PlanmyTreeNodeData> all;
    QHash<qint32, QList<int>> childrenOf;
    for (const QSqlRecord& r : SelectRows(db, sql, params)) {
        PlanmyTreeNodeData d;
        d.sysid = r.value(0).toInt();
        // A null parent counts as 0, the top of the tree.
        d.parid = r.value(1).isNull() ? 0 : r.value(1).toInt();
        d.name = TextOf(r.value(2));
        d.code = TextOf(r.value(3));
        d.startDate = DateTextOf(r.value(4));
        d.endDate = DateTextOf(r.value(5));
        d.reportName = TextOf(r.value(6));
        if (plan)
            d.maker = TextOf(r.value(7));
        childrenOf[d.parid] << int(all.size());
        all << d;
    }
    // Depth first from the top, so that a parent always comes first and a
    // row whose parent is missing (or a cycle) is never reached.
    QList<PlanTreeRow> out;
    // parentIndex is a position in the result and not a sysid, -1 at the top. Rows 1 (parent 0), 2
    // (parent 1) and 3 (parent 0) come out as 1 with -1, 2 with 0, 3 with -1.
    std::function<void(qint32, int, int)> walk = [&](qint32 parid, int parentIndex, int depth) {
        // Bounds the recursion: the top rows are walked at depth 0, and anything below depth 64 is
        // left out.
        if (depth > 64)
            return;
        for (int i : childrenOf.value(parid)) {
            // A row with sysid 0 would start the walk from the top again, and a row that is its
            // own parent would lead back to itself.
            if (all[i].sysid == 0 || all[i].sysid == parid)
                continue;
            out << PlanTreeRow{all[i], parentIndex};
            walk(all[i].sysid, int(out.size()) - 1, depth + 1);
        }
    };
    walk(0, -1, 0);
    return out;
}

// Collects the branch breadth first from one read of the headers, then deletes the headers by
// sysid and their rows by code. Owners aren't checked, so children of another owner go too. There
// is no savepoint here: the deletes stand or fall together only within the caller's transaction.
void DeletePlanSubtree(const QSqlDatabase& db, PlanTable table, qint32 sysid)
{
    const QString headers = PlanTableName(table);
    const QString rows = table == PlanTable::Plan ? QStringLiteral("年检计划汇总")
                                                  : QStringLiteral("周检率统计");
    QHash<qint32, QList<std::pair<qint32, QString>>> childrenOf;
    QString ownCode;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select sysid, parid, 计划编号 from %1").arg(headers))) {
        const qint32 id = r.value(0).toInt();
        childrenOf[r.value(1).toInt()] << std::pair{id, TextOf(r.value(2))};
        if (id == sysid)
            ownCode = TextOf(r.value(2));
    }
    QList<qint64> ids{sysid};
    QSet<qint64> seen{sysid};
    QStringList codes;
    if (!ownCode.isEmpty())
        codes << ownCode;
    QSet<QString> seenCodes(codes.begin(), codes.end());
    QList<qint32> queue{sysid};
    while (!queue.isEmpty()) {
        const qint32 id = queue.takeFirst();
        for (const auto& [child, code] : childrenOf.value(id)) {
            // Each sysid is queued once, so the loop ends even when parents form a cycle.
            if (seen.contains(child))
                continue;
            seen.insert(child);
            ids << child;
            queue << child;
            if (!code.isEmpty() && !seenCodes.contains(code)) {
                seenCodes.insert(code);
                codes << code;
            }
        }
    }
    // The keys go as one value each, however large the subtree.
    const TDBObject kind = KindOf(db);
    RunSql(db,
           QStringLiteral("delete from %1 where ").arg(headers) +
               InKeyList(kind, QStringLiteral("sysid"), true),
           {KeyListValue(kind, ids)});
    // Without any code there is nothing to find rows by. The row delete names no scope, so a
    // plan's counts go for every 统计范围.
    if (!codes.isEmpty()) {
        RunSql(db,
               QStringLiteral("delete from %1 where ").arg(rows) +
                   InKeyList(kind, QStringLiteral("计划编号")),
               {KeyListValue(kind, codes)});
        // A statistic's code may repeat: its other headers go with it.
        if (table == PlanTable::Cycle && !ownCode.isEmpty())
            RunSql(db, QStringLiteral("delete from 周检率统计信息 where 计划编号 = ?"), {ownCode});
    }
}

// Looks through the plans of every owner, so a code used by someone else counts as taken.
bool PlanCodeExists(const QSqlDatabase& db, const QString& code)
{
    return SelectValue(db, QStringLiteral("select count(*) from 检定计划表 where 计划编号 = ?"), {code})
               .toInt() > 0;
}

// The order matters: GeneratePlan pairs the first name with m1 and the twelfth with m12 by
// position alone.
const QStringList& PlanMonthColumns()
{
    static const QStringList months{
        QStringLiteral("一月份"), QStringLiteral("二月份"), QStringLiteral("三月份"),
        QStringLiteral("四月份"), QStringLiteral("五月份"), QStringLiteral("六月份"),
        QStringLiteral("七月份"), QStringLiteral("八月份"), QStringLiteral("九月份"),
        QStringLiteral("十月份"), QStringLiteral("十一月份"), QStringLiteral("十二月份")};
    return months;
}

// Returns nothing when the plan is missing or either date is null or unreadable. The order of the
// dates isn't checked; with the start after the end, "between" simply matches no instrument.
std::optional<std::pair<QDate, QDate>> ReadPlanRange(const QSqlDatabase& db, const QString& code)
{
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select 开始日期, 结束日期 from 检定计划表 where 计划编号 = ?"), {code});
    if (rows.isEmpty())
        return std::nullopt;
    const QDate start = TBast::ToDateTime(rows.first().value(0)).date();
    const QDate end = TBast::ToDateTime(rows.first().value(1)).date();
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return std::pair{start, end};
}

// The key is 40 hex digits, which fits the varchar(40) cast in GeneratePlan. It is taken from the
// condition's text, so a change in how ScopeCondition words a scope makes rows stored under the
// old key unreachable for that scope.
QString StatisticScopeKey(const QString& scope)
{
    // A scope of a thousand departments is a long text; its digest keeps
    // the key short and equal for equal scopes.
    return QString::fromLatin1(
        QCryptographicHash::hash(ScopeCondition(scope).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// GeneratePlan leaves at least one row even when nothing is due, so one row is enough to tell that
// the plan was generated for this scope.
bool PlanRowsExist(const QSqlDatabase& db, const QString& code, const QString& scope)
{
    return !SelectRows(db,
                       QStringLiteral("select 年份 from 年检计划汇总 where 计划编号 = ? and 统计范围 = ? "
                                      "limit 1"),
                       {code, StatisticScopeKey(scope)})
                .isEmpty();
}

// Replaces the plan's rows for this scope and returns how many there are now, the added zero row
// included. Rows of other scopes stay.
int GeneratePlan(const QSqlDatabase& db, const QString& code, const QString& scope)
{
    // One generation of a plan at a time: the plan's row is locked first
    // (PostgreSQL; on SQLite the part is the writer already), so a second
    // program's generation waits for this one and then replaces its rows
    // instead of adding a second set beside them.
    Savepoint part(db);
    if (KindOf(db) == pPostgres)
        SelectRows(db, QStringLiteral("select 计划编号 from 检定计划表 where 计划编号 = ? for update"),
                   {code});
    // Read after the lock, so on PostgreSQL the dates can't change before the counts are written.
    // A missing range throws before the delete, so the old rows stay.
    const auto range = ReadPlanRange(db, code);
    if (!range)
        throw DbError(QSqlError(QStringLiteral("no plan range"), {}, QSqlError::StatementError),
                      code, KindOf(db));
    const TBast b = DialectOf(db);
    const QStringList& months = PlanMonthColumns();
    // Counted per department, year and month first (the one pass over the
    // register), then spread over the twelve month columns and named.
    QStringList sums;
    // Turns month rows into columns. A department with 3 instruments due in March and 2 in May of
    // one year arrives as (m=3, n=3) and (m=5, n=2) and leaves as one row with m3=3, m5=2 and 0
    // elsewhere.
    for (int m = 1; m <= 12; ++m)
        sums << QStringLiteral("sum(case when c.m = %1 then c.n else 0 end) as m%1").arg(m);
    QStringList picks;
    for (int m = 1; m <= 12; ++m)
        picks << QStringLiteral("g.m%1").arg(m);
    const QString year = b.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("有效日期"));
    const QString month = b.DatePartSql(QStringLiteral("mm"), QStringLiteral("有效日期"));
    const QString key = StatisticScopeKey(scope);
    // NULLIF merges null and empty department codes into one NULL group, which the check for the
    // zero row relies on. The left join keeps a department missing from 部门表, with an empty name.
    // All six texts go in through one arg call, so a percent sign in the scope condition isn't
    // taken for a placeholder.
    const QString insert =
        QStringLiteral("insert into 年检计划汇总 (计划编号, 统计范围, 年份, 使用部门编号, 使用部门, %1) "
                       "select CAST(? AS varchar(10)), CAST(? AS varchar(40)), g.y, g.使用部门编号, "
                       "COALESCE(d.departname, ''), %2 "
                       "from (select c.使用部门编号, c.y, %3 from "
                       "(select NULLIF(使用部门编号, '') as 使用部门编号, %4 as y, %5 as m, count(*) as n "
                       "from 器具库 where (%6) and 有效日期 between ? and ? "
                       "group by NULLIF(使用部门编号, ''), %4, %5) c "
                       "group by c.使用部门编号, c.y) g "
                       "left join 部门表 d on g.使用部门编号 = d.departcode")
            .arg(months.join(QStringLiteral(", ")), picks.join(QStringLiteral(", ")),
                 sums.join(QStringLiteral(", ")), year, month, ScopeCondition(scope));
    // Rows of an older database, counted in a scope nobody knows, go too.
    RunSql(db,
           QStringLiteral("delete from 年检计划汇总 where 计划编号 = ? and (统计范围 = ? or 统计范围 is null)"),
           {code, key});
    RunSql(db, insert, {code, key, range->first, range->second});
    // A calendar month without any due instrument had a row of no
    // department in the month list; it stays as one zero row.
    QStringList totals;
    for (const QString& month : months)
        totals << QStringLiteral("COALESCE(sum(%1), 0)").arg(month);
    // An aggregate without grouping returns one row even over no rows, so first() has something to
    // read. Columns 0 to 11 are the month totals, 12 the row count and 13 the rows without a
    // department.
    const QList<QSqlRecord> sumRows = SelectRows(
        db,
        QStringLiteral("select %1, count(*), sum(case when 使用部门编号 is null then 1 else 0 end) "
                       "from 年检计划汇总 where 计划编号 = ? and 统计范围 = ?")
            .arg(totals.join(QStringLiteral(", "))),
        {code, key});
    const QSqlRecord& s = sumRows.first();
    bool emptyMonth = false;
    // Months outside the plan's range count as empty too: a plan from January to June has zero
    // totals for July to December.
    for (int i = 0; i < 12; ++i)
        emptyMonth = emptyMonth || s.value(i).toLongLong() == 0;
    int count = s.value(12).toInt();
    // A row without a department already serves as the zero row. Over no rows column 13 is null
    // and reads as 0, so the zero row is added then as well.
    if (emptyMonth && s.value(13).toInt() == 0) {
        QStringList zeros;
        for (int i = 0; i < 12; ++i)
            zeros << QStringLiteral("0");
        RunSql(db,
               QStringLiteral("insert into 年检计划汇总 (计划编号, 统计范围, 年份, 使用部门编号, 使用部门, %1) "
                              "values (?, ?, ?, NULL, '', %2)")
                   .arg(months.join(QStringLiteral(", ")), zeros.join(QStringLiteral(", "))),
               {code, key, range->first.year()});
        ++count;
    }
    part.commit();
    return count;
}

// A null month counts as 0, since one null would make the whole 合计 null. Within a year the row
// without a department sorts first.
QString PlanMonthStatement(QVariantList& params, const QString& code, const QString& scope)
{
    QStringList parts;
    for (const QString& month : PlanMonthColumns())
        parts << QStringLiteral("COALESCE(%1, 0)").arg(month);
    params << code << StatisticScopeKey(scope);
    return QStringLiteral("select 年检计划汇总.*, %1 as 合计 from 年检计划汇总 where 计划编号 = ? "
                          "and 统计范围 = ? order by 年份, COALESCE(使用部门编号, '')")
        .arg(parts.join(QStringLiteral(" + ")));
}

// Lists the instruments behind one cell of the month list, using the same date parts as
// GeneratePlan. Year or month 0 and an absent departCode leave that filter out. Department 01,
// year 2024 and month 3 append start, end, 01, 2024, 3.
QString PlanDetailStatement(const QSqlDatabase& db, const QDate& start, const QDate& end,
                            const std::optional<QString>& departCode, int year, int month,
                            const QString& scope, QVariantList& params)
{
    const TBast b = DialectOf(db);
    QString sql = QStringLiteral(
                      "select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,"
                      "计量器具分类编号,计量器具分类层次编号,测量范围,出厂编号,检定周期,有效日期 "
                      "from 器具库 where (%1) and 有效日期 between ? and ?")
                      .arg(ScopeCondition(scope));
    params << start << end;
    if (departCode) {
        // Empty differs from absent: it asks for instruments without a department, null or empty,
        // as GeneratePlan groups them.
        if (departCode->isEmpty()) {
            sql += QStringLiteral(" and (使用部门编号 is null or 使用部门编号 = '')");
        } else {
            sql += QStringLiteral(" and 使用部门编号 = ?");
            params << *departCode;
        }
    }
    if (year > 0) {
        sql += QStringLiteral(" and %1 = ?")
                   .arg(b.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("有效日期")));
        params << year;
    }
    if (month > 0) {
        sql += QStringLiteral(" and %1 = ?")
                   .arg(b.DatePartSql(QStringLiteral("mm"), QStringLiteral("有效日期")));
        params << month;
    }
    sql += QStringLiteral(" order by 有效日期, 计量器具编号");
    return sql;
}

// Takes the instruments by the same scope and date condition that GeneratePlan counts by, both end
// dates included. One without 有效日期 never matches.
QString PlanItemsStatement(const QDate& start, const QDate& end, const QString& scope,
                           QVariantList& params)
{
    params << start << end;
    return QStringLiteral("select * from 器具库 where (%1) and 有效日期 between ? and ? "
                          "order by 使用部门编号, 有效日期")
        .arg(ScopeCondition(scope));
}

} // namespace kelvora
