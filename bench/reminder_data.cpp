/*
 * Provides one operator filter and two sets of reminder counts for the same base date.
 * BuiltInCountStatements expands the protected items' SQL and BareCounts runs it as it stands,
 * while ScopedCounts lets BuildWakeupTree count under a filter and cuts the numbers back out of
 * the node captions. Both count functions add one entry per statement or node, in order, so a
 * result is matched to its item by position. The plan functions only need a connection or plan
 * text.
 */
#include "bench/reminder_data.h"

#include "calibration/reminder.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"

#include <QSqlQuery>

namespace kelvora::bench {

namespace {

QStringList scopeClasses()
{
    QStringList codes;
    // Plain text order decides: "01|02|" is cut to "01|" and passes, "05|" differs at its second
    // character and fails. Without the cut, "04|07|" would sort after "04|" and drop out.
    for (const QString& code : ClassCodes())
        if (code.left(3) <= QLatin1String("04|"))
            codes << code;
    return codes;
}

QString orList(const QString& column, const QStringList& codes)
{
    QStringList parts;
    for (const QString& code : codes)
        parts << column + QStringLiteral(" = '") + code + QLatin1Char('\'');
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

} // namespace

QString OperatorScope()
{
    return ComposeDataScope(
        orList(QStringLiteral("计量器具分类层次编号"), scopeClasses()),
        orList(QStringLiteral("使用部门层次编号"), QStringList{QString()} + DepartCodes()),
        ScopeTrees{ClassCodes(), DepartCodes()});
}

bool InOperatorScope(const Instrument& instrument)
{
    return scopeClasses().contains(instrument.classCode);
}

QStringList BuiltInCountStatements(const QSqlDatabase& db, const TBast& bast, const QDate& baseDate)
{
    QStringList statements;
    for (const ReminderItem& item : ReadReminderItems(db, WakeupItemsSql, WakeupNameColumn))
        if (item.protectedItem)
            statements << ExpandReminderStatement(bast, item.storedCountSql, item.leadAmount,
                                                  item.leadUnit, baseDate);
    return statements;
}

QStringList BareCounts(const QSqlDatabase& db, const QStringList& statements)
{
    QStringList counts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            throw DbError(q.lastError(), sql, KindOf(db));
        // A statement that yields no row still adds an empty text, so the counts stay in step with
        // the statements.
        counts << (q.next() ? q.value(0).toString() : QString());
    }
    return counts;
}

QStringList ScopedCounts(const QSqlDatabase& db, const TBast& bast, const QDate& baseDate,
                         const QString& filter)
{
    const WakeupTree tree = BuildWakeupTree(db, bast, WakeupRootCaption, WakeupNameColumn,
                                            WakeupItemsSql, baseDate, filter);
    QStringList counts;
    for (const WakeupNode& node : tree.items) {
        if (!node.error.isEmpty()) {
            counts << node.error;
            continue;
        }
        // The caption is taken to start with exactly this prefix; what follows it is the count as
        // text.
        const QString prefix = node.field.name + QStringLiteral("->共");
        counts << node.caption.mid(prefix.size());
    }
    return counts;
}

QString QueryPlan(const QSqlDatabase& db, const QString& sql)
{
    const bool lite = KindOf(db) == pSQLite;
    QStringList lines;
    for (const QSqlRecord& r : SelectRows(
             db, (lite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql))
        // SQLite: id, parent, notused, detail; PostgreSQL: one text column.
        lines << r.value(lite ? 3 : 0).toString();
    return lines.join(QLatin1Char('\n'));
}

// One index anywhere in the plan is enough. "Bitmap Index Scan" is caught by the "Index Scan"
// test, while SQLite's "USING INTEGER PRIMARY KEY" does not count.
bool PlanUsesIndex(const QString& plan)
{
    // SQLite: "SEARCH ... USING (COVERING) INDEX"; PostgreSQL: "Index Scan",
    // "Index Only Scan", "Bitmap Index Scan".
    return plan.contains(QLatin1String("USING INDEX")) ||
           plan.contains(QLatin1String("USING COVERING INDEX")) ||
           plan.contains(QLatin1String("Index Scan")) ||
           plan.contains(QLatin1String("Index Only Scan"));
}

} // namespace kelvora::bench
