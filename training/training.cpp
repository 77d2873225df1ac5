/*
 * Keeps the training records: courseware categories, plans, their trainees and their costs. The
 * statement builders return SQL and append its values to the caller's list, in the order of the
 * question marks. Code that checks before it writes locks the stored row first, so that its check
 * still holds when it writes. Costs flow in one direction: WritePlanCostTotals stores a plan's
 * head count and totals, the two analyses read them back, and OpenCostAnalysis lays either result
 * out as text rows in a data set.
 */
#include "training/training.h"

#include "core/autoid.h"
#include "core/bast.h"
#include "core/dataset.h"
#include "core/pinyin.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/treenodes.h"
#include "core/transaction.h"

#include <algorithm>

#include <QSet>
#include <QSqlRecord>

namespace kelvora {

namespace {

QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// An amount read through CastAmount: its decimal text.
Money AmountOf(const QVariant& value)
{
    return Money::fromVariant(value);
}

// A currency column read as its decimal text on both kinds, so no binary
// value stands between the database and Money.
QString CastAmount(const QString& column, const QString& alias)
{
    // Both names go into the SQL as text and are not bound, so they must be fixed column names.
    // Column p.实际培训费用 with alias 培训费用 gives CAST(p.实际培训费用 AS varchar(40)) AS 培训费用.
    return QStringLiteral("CAST(%1 AS varchar(40)) AS %2").arg(column, alias);
}

// The plans of the range, on the plan table written as alias.
QString RangeCondition(const QSqlDatabase& db, const QString& alias,
                       const CostAnalysisRange& range, QVariantList& params)
{
    const TBast b = DialectOf(db);
    // The range holds the whole of its last day, whatever the plan's hour.
    QString condition = QStringLiteral("%1.开始时间 >= ? and %1.结束时间 < ?").arg(alias);
    // With a last day of 2025-12-31 the bound is 2026-01-01, exclusive, so a plan ending at 17:00
    // that day counts. A plan must both begin and end in the range; one that crosses an edge is
    // left out.
    params << TBast::DateText(range.from) << TBast::DateText(range.to.addDays(1));
    if (!range.includeUnfinished)
        condition += QStringLiteral(" and %1.完成标志 = %2").arg(alias, b.GetTrueText());
    return condition;
}

} // namespace

// ---- numbering and short codes ----------------------------------------------------

const QString NumberFailureText =
    QStringLiteral("系统自动编号计算发生未知错误，请重新启动软件后重试！");
const QString TeacherNumberFailureText =
    QStringLiteral("系统对讲师自动编号计算发生未知错误，请重新启动软件后重试！");

QString TrainingNumberFailureText(const QString& result, const QString& failureText,
                                  bool planExhausted)
{
    if (result == QLatin1String("-2"))
        return planExhausted
                   ? QStringLiteral("您的培训计划自动编号设置已经超限，请在自动编号设置中重新设置！")
                   : QStringLiteral("您的自动编号设置已经超限，请在自动编号设置中重新设置！");
    if (LastAutoIdDrawBusy())
        return AutoIdBusyText();
    return failureText;
}

QString TrainingPinyinCode(const QString& name)
{
    return GetPinyinCode(name, PinyinUnknownMark, 255);
}

// ---- courseware categories -------------------------------------------------------

QString AddCourseCategory(const QSqlDatabase& db, const QString& name)
{
    const QString code = NextAutoID(QStringLiteral("讲师编号"), db);
    // A failed draw comes back in place of a code and nothing is inserted, so the caller must test
    // the result for these two values; TrainingNumberFailureText finds the words for them.
    if (code == QLatin1String("-1") || code == QLatin1String("-2"))
        return code;
    RunSql(db, QStringLiteral("insert into 培训课件类别 (课件类别编号, 课件类别名称) values (?, ?)"),
           {code, name});
    return code;
}

// The category's name is also copied into its courseware rows, so both tables are updated within
// one savepoint; renaming only the category would leave the courseware with the old name.
void RenameCourseCategory(const QSqlDatabase& db, const QString& code, const QString& name)
{
    Savepoint part(db);
    // The category as stored, locked: one deleted meanwhile is not renamed
    // into nothing (the changed-row DbError).
    RequireStoredRow(db, QStringLiteral("培训课件类别"), QStringLiteral("课件类别编号"), code, {});
    RunSql(db, QStringLiteral("update 培训课件类别 set 课件类别名称 = ? where 课件类别编号 = ?"),
           {name, code});
    RunSql(db, QStringLiteral("update 培训课件 set 课件类别名称 = ? where 课件类别编号 = ?"),
           {name, code});
    part.commit();
}

int CoursewareCountOf(const QSqlDatabase& db, const QString& code)
{
    return SelectValue(db, QStringLiteral("select count(*) from 培训课件 where 课件类别编号 = ?"),
                       {code})
        .toInt();
}

bool DeleteCourseCategory(const QSqlDatabase& db, const QString& code)
{
    Savepoint part(db);
    // The category locked first: a courseware save filing under it waits,
    // or has filed before the count (a category gone: the changed-row
    // DbError).
    RequireStoredRow(db, QStringLiteral("培训课件类别"), QStringLiteral("课件类别编号"), code, {});
    if (CoursewareCountOf(db, code) > 0)
        return false;
    RunSql(db, QStringLiteral("delete from 培训课件类别 where 课件类别编号 = ?"), {code});
    part.commit();
    return true;
}

// ---- plans, courses, periods -------------------------------------------------------

QStringList TrainingYears(int currentYear)
{
    QStringList years;
    // The list runs from 2009 to 2020 or the current year, whichever is later: 2015 gives 2009 to
    // 2020, 2026 gives 2009 to 2026. An earlier year, say 2005, is put in front, so the current
    // year is in the list in either case.
    if (currentYear < 2009)
        years << QString::number(currentYear);
    for (int y = 2009; y <= std::max(2020, currentYear); ++y)
        years << QString::number(y);
    return years;
}

// Compares the year and month parts of the column, so by its start time a plan running from 30
// March into April belongs to March alone. Year and month are appended to params in the order of
// the two question marks; the column name goes into the text.
QString PeriodCondition(const QSqlDatabase& db, const QString& column, int year, int month,
                        QVariantList& params)
{
    const TBast b = DialectOf(db);
    params << year << month;
    return QStringLiteral("%1 = ? and %2 = ?")
        .arg(b.DatePartSql(QStringLiteral("yyyy"), column),
             b.DatePartSql(QStringLiteral("mm"), column));
}

QString PlanStatement(const QSqlDatabase& db, int year, int month, QVariantList& params)
{
    return QStringLiteral("select * from 培训计划 where ") +
           PeriodCondition(db, QStringLiteral("开始时间"), year, month, params);
}

QString PlanTreeStatement(const QSqlDatabase& db, int year, int month, QVariantList& params)
{
    return QStringLiteral("select 计划编号, 计划名称 from 培训计划 where ") +
           PeriodCondition(db, QStringLiteral("开始时间"), year, month, params) +
           QStringLiteral(" order by 开始时间, sysid");
}

QString TraineeStatement(const QSqlDatabase& db, int year, int month, QVariantList& params)
{
    // The condition on b.开始时间 also drops trainees whose plan is not found, since the left join
    // gives them NULL there.
    return QStringLiteral("select a.* from 培训人员 a left join 培训计划 b on a.计划编号 = "
                          "b.计划编号 where ") +
           PeriodCondition(db, QStringLiteral("b.开始时间"), year, month, params) +
           QStringLiteral(" order by a.sysid");
}

const QString PlanCodeTakenText = QStringLiteral("此计划编号已经存在，请重新输入计划编号！");

// Brings the plan name copied into courses and trainees up to date. The plan's own row is not
// touched and no savepoint is opened, so the caller updates the plan and holds the transaction
// around both.
void RenamePlanCopies(const QSqlDatabase& db, const QString& planCode, const QString& name)
{
    for (const QString& table : {QStringLiteral("培训课程"), QStringLiteral("培训人员")})
        RunSql(db, QStringLiteral("update %1 set 计划名称 = ? where 计划编号 = ?").arg(table),
               {name, planCode});
}

bool PlanCodeTaken(const QSqlDatabase& db, const QString& code, const QVariant& sysid)
{
    // A plan not yet stored has no sysid, and any row with the code is a clash. It needs its own
    // query, as sysid <> NULL is true for no row and would count nothing. A stored plan leaves
    // itself out, so it can be saved with its code unchanged.
    if (sysid.isNull())
        return SelectValue(db, QStringLiteral("select count(*) from 培训计划 where 计划编号 = ?"),
                           {code})
                   .toInt() > 0;
    return SelectValue(db,
                       QStringLiteral("select count(*) from 培训计划 where 计划编号 = ? and "
                                      "sysid <> ?"),
                       {code, sysid})
               .toInt() > 0;
}

bool IsPlanFinished(const QSqlDatabase& db, const QString& planCode)
{
    const QVariant flag =
        SelectValue(db, QStringLiteral("select 完成标志 from 培训计划 where 计划编号 = ?"),
                    {planCode});
    // NULL counts as unfinished and any non-zero value as finished. This is a plain read; code
    // about to write relies on RequireStoredPlan instead.
    return !flag.isNull() && flag.toInt() != 0;
}

const QString PlanHasDependentsText =
    QStringLiteral("此培训计划已有培训课程或培训人员，请先删除它们后再删除培训计划！");

int PlanDependentCount(const QSqlDatabase& db, const QString& planCode)
{
    return SelectValue(db, QStringLiteral("select count(*) from 培训课程 where 计划编号 = ?"),
                       {planCode})
               .toInt() +
           PlanTraineeCount(db, planCode);
}

// Reads the plan under its row lock and throws when it is gone, so the name and the finished flag
// it returns hold until the caller's transaction ends.
StoredPlan RequireStoredPlan(const QSqlDatabase& db, const QString& planCode)
{
    const QSqlRecord row =
        RequireStoredRow(db, QStringLiteral("培训计划"), QStringLiteral("计划编号"), planCode,
                         {QStringLiteral("计划名称"), QStringLiteral("完成标志")});
    const QVariant flag = row.value(QStringLiteral("完成标志"));
    return {planCode, TextOf(row.value(QStringLiteral("计划名称"))),
            !flag.isNull() && flag.toInt() != 0};
}

// The plan is locked before its dependents are counted. An enrolment locks the same row, so it is
// either in the count or waits until the caller's transaction is over.
bool PlanInUseAsStored(const QSqlDatabase& db, const QString& planCode)
{
    RequireStoredPlan(db, planCode);
    return PlanDependentCount(db, planCode) > 0;
}

int PlanTraineeCount(const QSqlDatabase& db, const QString& planCode)
{
    return SelectValue(db,
                       QStringLiteral("select Count(*) as counts from 培训人员 where 计划编号 = ?"),
                       {planCode})
        .toInt();
}

// ---- trainees ----------------------------------------------------------------------

const QString PlanFinishedText =
    QStringLiteral("此培训计划已经完成，不能再添加新的培训人员！");

QString TraineeCandidateStatement(TraineeSource source)
{
    // The two statements end differently: a caller adding a condition starts it with where for
    // Personnel, but with and for Employees, which already ends in where 1=1.
    return QStringLiteral("select %1 from %2 ")
        .arg(TraineeCandidateColumns(source).join(QLatin1Char(',')),
             source == TraineeSource::Personnel ? QStringLiteral("人员管理")
                                                : QStringLiteral("员工表 where 1=1"));
}

QStringList TraineeCandidateColumns(TraineeSource source)
{
    // EnrolTrainees reads these columns from the source table and uses the names again for its
    // insert into 培训人员, so a column added here must exist in both tables or be taken out there.
    if (source == TraineeSource::Personnel)
        return {QStringLiteral("人员编号"),     QStringLiteral("姓名"),
                QStringLiteral("拼音简码"),     QStringLiteral("性别"),
                QStringLiteral("所属部门编号"), QStringLiteral("所属部门名称"),
                QStringLiteral("所属部门层次编号")};
    return {QStringLiteral("员工编号"), QStringLiteral("员工姓名"), QStringLiteral("姓名拼音码"),
            QStringLiteral("性别"),     QStringLiteral("部门编号"), QStringLiteral("所属部门"),
            QStringLiteral("管理级别"), QStringLiteral("岗位编号"), QStringLiteral("岗位名称")};
}

QString TraineeKeyColumn(TraineeSource source)
{
    return source == TraineeSource::Personnel ? QStringLiteral("人员编号")
                                              : QStringLiteral("员工编号");
}

// Given candidates A, A, B and C, with B deleted and C already enrolled, the repeat of A is
// dropped, B goes into gone, C is skipped without a report and added is 1. A finished plan sets
// finished and inserts nobody; a deleted plan ends in an exception.
EnrolResult EnrolTrainees(const QSqlDatabase& db, TraineeSource source, const QString& planCode,
                          const QStringList& candidates)
{
    EnrolResult result;
    const QString key = TraineeKeyColumn(source);
    const QString table =
        source == TraineeSource::Personnel ? QStringLiteral("人员管理") : QStringLiteral("员工表");
    const QStringList candidateColumns = TraineeCandidateColumns(source);
    QVariantList keys;
    QSet<QString> asked;
    for (const QString& id : candidates) {
        if (!asked.contains(id)) {
            asked.insert(id);
            keys << id;
        }
    }
    Savepoint part(db);
    // The plan and the candidates, locked together in the one lock order and
    // then read as stored: a rename, finish or delete by another operator
    // since the pick is seen here, and one made after waits for this save.
    OrderedRowLocks locks(db);
    locks.rows(QStringLiteral("培训计划"), QStringLiteral("计划编号"), {planCode}, false);
    locks.rows(table, key, keys, false);
    locks.lock();
    const StoredPlan plan = RequireStoredPlan(db, planCode);
    // Tested after the lock, so a plan finished since the candidates were picked is refused.
    // Leaving here skips the commit, with nothing written.
    if (plan.finished) {
        result.finished = true;
        return result;
    }
    const StoredRows stored = StoredRows::Read(db, table, key, keys, candidateColumns);
    for (const QVariant& id : stored.missing())
        result.gone << id.toString();

    // The columns copied into 培训人员: the person's own, or the employee's
    // without the two that only describe the post.
    QStringList copied = candidateColumns;
    if (source == TraineeSource::Employees) {
        copied.removeAll(QStringLiteral("管理级别"));
        copied.removeAll(QStringLiteral("岗位名称"));
    }
    // An employee's department goes in as a whole copy too (code, path and
    // level code), as a person's does: the department tree and the cost
    // analysis read those.
    QHash<QString, TreeCopy> departments;
    if (source == TraineeSource::Employees) {
        copied << QStringLiteral("所属部门编号") << QStringLiteral("所属部门名称")
               << QStringLiteral("所属部门层次编号");
        for (const TreeCopy& node : ReadTreeCopies(db, true))
            if (!departments.contains(node.code))
                departments.insert(node.code, node);
    }
    // Read after the plan was locked, so the rows of an enrolment that held the lock earlier are
    // seen, and the same person is not put into the plan twice.
    QSet<QString> enrolled;
    for (const QSqlRecord& row :
         SelectRows(db, QStringLiteral("select %1 from 培训人员 where 计划编号 = ?").arg(key),
                    {planCode}))
        enrolled.insert(TextOf(row.value(0)));
    // Two extra marks for the plan's code and name: 7 copied columns give 9 marks for Personnel,
    // and for Employees 9 - 2 + 3 = 10 columns give 12.
    QStringList marks(copied.size() + 2, QStringLiteral("?"));
    const QString insert = QStringLiteral("insert into 培训人员 (计划编号, 计划名称, %1) values (%2)")
                               .arg(copied.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", ")));
    PreparedStatements statements(db);
    for (const QVariant& id : std::as_const(keys)) {
        if (!stored.contains(id) || enrolled.contains(id.toString()))
            continue;
        const QSqlRecord person = stored.record(id);
        QVariantMap row;
        for (const QString& column : candidateColumns)
            row.insert(column, person.value(column));
        if (source == TraineeSource::Employees) {
            // The path and the level code come from the department tree. For a code the tree does
            // not hold, the employee's own department text is kept and the level code stays NULL.
            const QVariant code = person.value(QStringLiteral("部门编号"));
            const auto found = departments.constFind(TextOf(code));
            row.insert(QStringLiteral("所属部门编号"), code);
            row.insert(QStringLiteral("所属部门名称"), found != departments.cend()
                                                       ? QVariant(found->path)
                                                       : person.value(QStringLiteral("所属部门")));
            row.insert(QStringLiteral("所属部门层次编号"),
                       found != departments.cend() ? QVariant(found->levelCode) : QVariant());
        }
        // The values follow the insert's column list: plan code, plan name, then copied in its
        // order.
        QVariantList values{planCode, plan.name};
        for (const QString& column : copied)
            values << row.value(column);
        statements.run(insert, values);
        enrolled.insert(id.toString());
        ++result.added;
    }
    part.commit();
    return result;
}

QString GoneTraineesText(TraineeSource source, const QStringList& who)
{
    // A long list is cut: the count says how many.
    const int shown = 10;
    QString names = who.mid(0, shown).join(QStringLiteral("、"));
    if (who.size() > shown)
        names += QStringLiteral(" 等");
    // The names go in last, so a percent sign followed by a digit in one of them is not taken for
    // a placeholder.
    return QStringLiteral("所选%1中有%2人已被其他用户删除，没有加入培训计划：%3")
        .arg(source == TraineeSource::Personnel ? QStringLiteral("人员") : QStringLiteral("员工"))
        .arg(who.size())
        .arg(names);
}

// ---- costs -------------------------------------------------------------------------

const QString PlanFinishedCostsText =
    QStringLiteral("此培训计划已经完成，不能修改费用信息！");

CostColumns CostColumnsOf(const QString& prefix)
{
    return {prefix + QStringLiteral("培训费用"), prefix + QStringLiteral("咨询费用"),
            prefix + QStringLiteral("其他费用"), prefix + QStringLiteral("总费用"),
            prefix + QStringLiteral("人均费用")};
}

// Works from the stored costs, not from values passed in, so the cost parts must be saved before
// it is called. It opens no savepoint: the plan's lock and the update belong to the caller's
// transaction.
PlanCostTotals WritePlanCostTotals(const QSqlDatabase& db, const QString& planCode)
{
    RequireStoredPlan(db, planCode);
    const CostColumns planned = CostColumnsOf(QStringLiteral("预计"));
    const CostColumns actual = CostColumnsOf(QStringLiteral("实际"));
    // This order fixes the positions read below: 0 to 2 are planned, 3 to 5 actual. Change both
    // together.
    const QStringList parts{planned.training, planned.consulting, planned.other,
                            actual.training,  actual.consulting,  actual.other};
    QStringList read;
    for (const QString& column : parts)
        read << CastAmount(column, column);
    const QList<QSqlRecord> rows =
        SelectRows(db,
                   QStringLiteral("select %1 from 培训计划 where 计划编号 = ?")
                       .arg(read.join(QStringLiteral(", "))),
                   {planCode});
    if (rows.isEmpty())
        ThrowRowChanged(db, QStringLiteral("select from 培训计划"));
    const QSqlRecord& row = rows.first();
    PlanCostTotals totals;
    // The count as of now is stored in 参加人数, by which AnalyseCostsByDepartment later divides.
    // EnrolTrainees does not touch that column, so run this again after the trainees change.
    totals.heads = PlanTraineeCount(db, planCode);
    totals.planned = {AmountOf(row.value(0)), AmountOf(row.value(1)), AmountOf(row.value(2))};
    totals.actual = {AmountOf(row.value(3)), AmountOf(row.value(4)), AmountOf(row.value(5))};
    RunSql(db,
           QStringLiteral("update 培训计划 set 参加人数 = ?, %1 = ?, %2 = ?, %3 = ?, %4 = ? "
                          "where 计划编号 = ?")
               .arg(planned.total, planned.perHead, actual.total, actual.perHead),
           {totals.heads, totals.planned.total().toVariant(),
            totals.planned.perHead(totals.heads).toVariant(), totals.actual.total().toVariant(),
            totals.actual.perHead(totals.heads).toVariant(), planCode});
    return totals;
}

// ---- the cost analysis -------------------------------------------------------------

QList<DepartCostRow> AnalyseCostsByDepartment(const QSqlDatabase& db,
                                              const CostAnalysisRange& range)
{
    // One row per department and plan: the department's trainees in the
    // plan with the plan's head count and actual costs. Trainees without a
    // department (NULL or '') form one group on both kinds.
    QVariantList params;
    QString condition = RangeCondition(db, QStringLiteral("b"), range, params);
    // An empty code means all departments; otherwise only rows with exactly this code count, not
    // those of departments below it. The code is appended after the range's dates, as its question
    // mark comes after theirs.
    if (!range.departCode.isEmpty()) {
        condition += QStringLiteral(" and a.所属部门编号 = ?");
        params << range.departCode;
    }
    // Trainees are counted per department and plan in the inner query and the costs are joined on
    // afterwards, so the amounts need no grouping. The left join keeps trainees whose department
    // is missing from 部门表, with an empty name.
    const QString sql =
        QStringLiteral("select t.部门编号, d.departname, t.人次, p.参加人数, %1, %2, %3 from "
                       "(select coalesce(a.所属部门编号, '') as 部门编号, a.计划编号 as 计划编号, "
                       "count(*) as 人次 "
                       "from 培训人员 a inner join 培训计划 b on a.计划编号 = b.计划编号 where %4 "
                       "group by coalesce(a.所属部门编号, ''), a.计划编号) t "
                       "inner join 培训计划 p on p.计划编号 = t.计划编号 "
                       "left join 部门表 d on d.departcode = t.部门编号 "
                       "order by t.部门编号, t.计划编号")
            .arg(CastAmount(QStringLiteral("p.实际培训费用"), QStringLiteral("培训费用")),
                 CastAmount(QStringLiteral("p.实际咨询费用"), QStringLiteral("咨询费用")),
                 CastAmount(QStringLiteral("p.实际其他费用"), QStringLiteral("其他费用")),
                 condition);
    QList<DepartCostRow> rows;
    for (const QSqlRecord& r : SelectRows(db, sql, params)) {
        const QString code = TextOf(r.value(0));
        // A new row begins when the code changes, which relies on the order by: unsorted, a
        // department could appear several times. The empty test covers the first record, before
        // last() has anything to return.
        if (rows.isEmpty() || rows.last().departCode != code) {
            DepartCostRow row;
            row.departCode = code;
            row.departName = TextOf(r.value(1));
            rows << row;
        }
        DepartCostRow& row = rows.last();
        const int trainees = r.value(2).toInt();
        // A plan whose costs were never saved has no head count: it shares
        // nothing out.
        const int heads = r.value(3).isNull() ? 0 : r.value(3).toInt();
        row.trainees += trainees;
        // The department's share is cost × trainees / heads: for a cost of 100 and 3 heads, 2
        // trainees carry 66.6667 and 1 carries 33.3333. Each share is rounded by itself, so three
        // departments with one trainee each add up to 99.9999.
        row.actual.training += AmountOf(r.value(4)).mulDiv(trainees, heads);
        row.actual.consulting += AmountOf(r.value(5)).mulDiv(trainees, heads);
        row.actual.other += AmountOf(r.value(6)).mulDiv(trainees, heads);
    }
    return rows;
}

QList<PlanCostRow> AnalyseCostsByPlan(const QSqlDatabase& db, const CostAnalysisRange& range)
{
    QVariantList params;
    const QString sql =
        QStringLiteral("select b.计划编号, b.计划名称, b.参加人数, %1, %2, %3, %4, %5 from 培训计划 b "
                       "where %6 order by b.开始时间, b.计划编号")
            .arg(CastAmount(QStringLiteral("b.实际培训费用"), QStringLiteral("实际培训费用")),
                 CastAmount(QStringLiteral("b.实际咨询费用"), QStringLiteral("实际咨询费用")),
                 CastAmount(QStringLiteral("b.实际其他费用"), QStringLiteral("实际其他费用")),
                 CastAmount(QStringLiteral("b.实际总费用"), QStringLiteral("实际总费用")),
                 CastAmount(QStringLiteral("b.实际人均费用"), QStringLiteral("实际人均费用")),
                 RangeCondition(db, QStringLiteral("b"), range, params));
    QList<PlanCostRow> rows;
    for (const QSqlRecord& r : SelectRows(db, sql, params)) {
        PlanCostRow row;
        row.planCode = TextOf(r.value(0));
        row.planName = TextOf(r.value(1));
        row.heads = r.value(2).toInt();
        row.actual = {AmountOf(r.value(3)), AmountOf(r.value(4)), AmountOf(r.value(5))};
        // Total and per-head cost are taken as stored, not worked out again from the parts; NULL
        // shows as 0.
        row.total = AmountOf(r.value(6));
        row.perHead = AmountOf(r.value(7));
        rows << row;
    }
    return rows;
}

// Sets the order of the result's columns. Each name must match a key in DepartCostValues; a name
// without one gives an empty cell.
QStringList DepartCostColumns()
{
    return {QStringLiteral("部门名称"),     QStringLiteral("所属部门编号"),
            QStringLiteral("参培人次"),     QStringLiteral("实际培训费用"),
            QStringLiteral("实际咨询费用"), QStringLiteral("实际其他费用"),
            QStringLiteral("实际总费用"),   QStringLiteral("实际人均费用")};
}

QStringList PlanCostColumns()
{
    return {QStringLiteral("计划编号"),     QStringLiteral("计划名称"),
            QStringLiteral("参加人数"),     QStringLiteral("实际培训费用"),
            QStringLiteral("实际咨询费用"), QStringLiteral("实际其他费用"),
            QStringLiteral("实际总费用"),   QStringLiteral("实际人均费用")};
}

QVariantMap DepartCostValues(const DepartCostRow& row)
{
    return {{QStringLiteral("部门名称"), row.departName},
            {QStringLiteral("所属部门编号"), row.departCode},
            {QStringLiteral("参培人次"), QString::number(row.trainees)},
            {QStringLiteral("实际培训费用"), row.actual.training.toString()},
            {QStringLiteral("实际咨询费用"), row.actual.consulting.toString()},
            {QStringLiteral("实际其他费用"), row.actual.other.toString()},
            {QStringLiteral("实际总费用"), row.total().toString()},
            {QStringLiteral("实际人均费用"), row.perHead().toString()}};
}

QVariantMap PlanCostValues(const PlanCostRow& row)
{
    return {{QStringLiteral("计划编号"), row.planCode},
            {QStringLiteral("计划名称"), row.planName},
            {QStringLiteral("参加人数"), QString::number(row.heads)},
            {QStringLiteral("实际培训费用"), row.actual.training.toString()},
            {QStringLiteral("实际咨询费用"), row.actual.consulting.toString()},
            {QStringLiteral("实际其他费用"), row.actual.other.toString()},
            {QStringLiteral("实际总费用"), row.total.toString()},
            {QStringLiteral("实际人均费用"), row.perHead.toString()}};
}

// The analysis is worked out in full before the data set is closed, so if a query throws, result
// still has its earlier content.
void OpenCostAnalysis(DataSet* result, bool byDepartment, const CostAnalysisRange& range)
{
    const QSqlDatabase db = result->connection();
    const QStringList columns = byDepartment ? DepartCostColumns() : PlanCostColumns();
    QList<QVariantMap> values;
    if (byDepartment) {
        for (const DepartCostRow& r : AnalyseCostsByDepartment(db, range))
            values << DepartCostValues(r);
    } else {
        for (const PlanCostRow& r : AnalyseCostsByPlan(db, range))
            values << PlanCostValues(r);
    }
    QList<QVariantList> rows;
    for (const QVariantMap& v : values) {
        QVariantList row;
        // A QVariantMap is sorted by key, so the values are fetched name by name to bring them
        // into column order.
        for (const QString& c : columns)
            row << v.value(c);
        rows << row;
    }
    // A statement that gives the columns as texts and no row; the rows are
    // the ones worked out above.
    QStringList fields;
    for (const QString& c : columns)
        fields << QStringLiteral("CAST('' AS varchar(100)) AS ") + c;
    result->close();
    result->setLocalOnly(true);
    result->setCommandText(QStringLiteral("select ") + fields.join(QStringLiteral(", ")) +
                           QStringLiteral(" where 1=0"));
    result->open();
    // The rows are added once open() has given the set its columns; first() then puts the cursor
    // on the top row.
    result->appendRows(rows);
    result->first();
}

} // namespace kelvora
