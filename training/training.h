#pragma once

#include "training/money.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kelvora {

class DataSet;

// The training subsystem's rules without a window: companies, teachers and
// courseware with their numbering, courseware categories, plans with their
// courses, trainees, the cost columns of a plan and the cost analysis.
// Every function takes the connection, binds operator input and throws
// DbError when a statement fails.

// ---- numbering and short codes ----------------------------------------------------

// The texts of a failed draw: "-1" gives failureText, "-2" the exhausted-range
// text (planExhausted: the plan's own wording).
QString TrainingNumberFailureText(const QString& result, const QString& failureText,
                                  bool planExhausted = false);
extern const QString NumberFailureText;        // 系统自动编号计算发生未知错误…
extern const QString TeacherNumberFailureText; // 系统对讲师自动编号计算发生未知错误…
// The pinyin initials stored beside a teacher's or a courseware's name.
QString TrainingPinyinCode(const QString& name);

// ---- courseware categories -------------------------------------------------------

// Draws a code of kind 讲师编号 (the teachers' counter) and adds the category.
// Returns the code, or the draw's "-1"/"-2".
QString AddCourseCategory(const QSqlDatabase& db, const QString& name);
// Renames the category and the copy of its name that its courseware keeps,
// together; a category deleted meanwhile throws the changed-row DbError.
void RenameCourseCategory(const QSqlDatabase& db, const QString& code, const QString& name);
// The number of courseware rows filed under the category.
int CoursewareCountOf(const QSqlDatabase& db, const QString& code);
// Deletes the category when no courseware is filed under it; false (nothing
// deleted) otherwise; a category deleted meanwhile throws the changed-row
// DbError.
bool DeleteCourseCategory(const QSqlDatabase& db, const QString& code);

// ---- plans, courses, periods -------------------------------------------------------

// The years the year boxes offer: 2009 up to the current year (at least to
// 2020, as the forms always offered), as the repair and loan lists do; a
// current year before 2009 comes first.
QStringList TrainingYears(int currentYear);

// The rows of a table whose date column lies in the year and month:
// statement prefix + " where " + condition, values appended to params.
QString PeriodCondition(const QSqlDatabase& db, const QString& column, int year, int month,
                        QVariantList& params);
// Plans starting in the year and month.
QString PlanStatement(const QSqlDatabase& db, int year, int month, QVariantList& params);
// Code and name of those plans, for the plan trees.
QString PlanTreeStatement(const QSqlDatabase& db, int year, int month, QVariantList& params);
// The trainees of those plans; the statement joins, so its dataset names
// 培训人员 as the table it writes.
QString TraineeStatement(const QSqlDatabase& db, int year, int month, QVariantList& params);

// Whether another plan than the one with sysid (null for a new plan)
// already has the code.
bool PlanCodeTaken(const QSqlDatabase& db, const QString& code, const QVariant& sysid);
extern const QString PlanCodeTakenText;
// Writes the plan's new name into the copies its courses (培训课程) and
// trainees (培训人员) keep, found by the plan code. Throws DbError; call
// inside the plan's save.
void RenamePlanCopies(const QSqlDatabase& db, const QString& planCode, const QString& name);
// Whether the plan is marked finished; false for an unknown plan.
bool IsPlanFinished(const QSqlDatabase& db, const QString& planCode);
// The rows that refer to the plan: its courses and its trainees.
int PlanDependentCount(const QSqlDatabase& db, const QString& planCode);
extern const QString PlanHasDependentsText;

// A plan as stored, read and locked by its code inside a save's write part
// (StoredRows): what a course, a trainee or a cost save attaches to, read
// after the lock, so another operator's rename, finish or delete is seen
// here and not after the save. Throws the changed-row DbError
// (RowChangedSqlError) when the plan is gone; std::logic_error outside a
// write part.
struct StoredPlan
{
    QString code, name;
    bool finished = false;
};
StoredPlan RequireStoredPlan(const QSqlDatabase& db, const QString& planCode);
// The delete's rule, inside its write part and after its confirmation: the
// plan locked as RequireStoredPlan locks it (an enrolment or a new course
// waits for the delete, or the count sees it), then whether courses or
// trainees refer to it now.
bool PlanInUseAsStored(const QSqlDatabase& db, const QString& planCode);
// The plan's trainee rows: its head count.
int PlanTraineeCount(const QSqlDatabase& db, const QString& planCode);

// ---- trainees ----------------------------------------------------------------------

// Where a trainee comes from: a person of 人员管理 or an employee of 员工表.
enum class TraineeSource
{
    Personnel,
    Employees
};
// The picker's statement of the source.
QString TraineeCandidateStatement(TraineeSource source);
// The candidate columns in the picker's order.
QStringList TraineeCandidateColumns(TraineeSource source);
extern const QString PlanFinishedText; // 此培训计划已经完成，不能再添加新的培训人员！
// The key a candidate is picked and enrolled by: 人员编号 or 员工编号.
QString TraineeKeyColumn(TraineeSource source);

struct EnrolResult
{
    bool finished = false; // the plan is finished: nothing was added
    int added = 0;
    // The picked candidates another operator deleted before the save (by
    // their key, in the order picked): not enrolled.
    QStringList gone;
};
// Adds the picked candidates, by their keys (TraineeKeyColumn), to the plan
// in one transaction (a savepoint inside an open one). The plan and the
// candidates are read and locked as stored at this save (StoredRows), not
// as the picker showed them: a plan deleted meanwhile refuses the whole
// pick with the changed-row DbError, a finished plan takes no one, and
// every copy is written from what was read: the plan's 计划名称 and the
// candidate's columns (TraineeCandidateColumns) as they stand now. A
// candidate deleted meanwhile is not enrolled (EnrolResult::gone); one the
// plan already has is skipped, as is a second pick of the same one. An
// employee's department (部门编号) is also written as the whole copy a
// person's is: 所属部门编号, 所属部门名称 (its path in 部门表 now) and
// 所属部门层次编号. A failure adds no one and throws.
EnrolResult EnrolTrainees(const QSqlDatabase& db, TraineeSource source, const QString& planCode,
                          const QStringList& candidates);
// What the window says of the candidates not enrolled because they were
// deleted meanwhile; `who` names each as the picker showed it.
QString GoneTraineesText(TraineeSource source, const QStringList& who);

// ---- costs -------------------------------------------------------------------------

extern const QString PlanFinishedCostsText; // 此培训计划已经完成，不能修改费用信息！

// The cost columns of a group: prefix 预计 or 实际 + 培训费用, 咨询费用,
// 其他费用, 总费用, 人均费用.
struct CostColumns
{
    QString training, consulting, other, total, perHead;
};
CostColumns CostColumnsOf(const QString& prefix);

// One group of costs: the three parts, their total and the per-head share.
struct CostGroup
{
    Money training, consulting, other;
    Money total() const { return training + consulting + other; }
    // total / heads, half to even at four decimals; 0 without heads.
    Money perHead(int heads) const { return total().perHead(heads); }
};

// The totals of a cost save, inside its write part after its post (which
// merged the parts the operator typed into the stored row): both groups'
// totals and per-head costs worked out of the three parts as stored now,
// over the plan's trainees counted now, written with that head count as
// 参加人数. So a part another operator saved meanwhile, or a trainee
// enrolled meanwhile, counts. Throws the changed-row DbError when the plan
// is gone.
struct PlanCostTotals
{
    int heads = 0;
    CostGroup planned, actual;
};
PlanCostTotals WritePlanCostTotals(const QSqlDatabase& db, const QString& planCode);

// ---- the cost analysis -------------------------------------------------------------

struct CostAnalysisRange
{
    QDate from, to;                   // plans lying wholly within, by day
    bool includeUnfinished = false;   // else finished plans only
    QString departCode;               // by department: only this one when set
};

// One department's share of the actual costs of the plans in the range: of
// each plan the costs divided by its stored 参加人数 times the department's
// trainees in it (each share rounded to four decimals); the per-head cost
// is the department's total over its trainees.
struct DepartCostRow
{
    QString departCode, departName;
    int trainees = 0; // 参培人次
    CostGroup actual;
    Money total() const { return actual.total(); }
    Money perHead() const { return actual.perHead(trainees); }
};
QList<DepartCostRow> AnalyseCostsByDepartment(const QSqlDatabase& db,
                                              const CostAnalysisRange& range);

// The stored actual costs of each plan in the range.
struct PlanCostRow
{
    QString planCode, planName;
    int heads = 0; // 参加人数
    CostGroup actual;
    Money total, perHead; // 实际总费用, 实际人均费用 as stored
};
QList<PlanCostRow> AnalyseCostsByPlan(const QSqlDatabase& db, const CostAnalysisRange& range);

// The result columns of the two analyses, as the grid and the reports name them.
QStringList DepartCostColumns();
QStringList PlanCostColumns();
// A result row as text by those columns (amounts with four decimals).
QVariantMap DepartCostValues(const DepartCostRow& row);
QVariantMap PlanCostValues(const PlanCostRow& row);

// Runs one analysis into a local dataset of texts named by its columns (the
// amounts with their four decimals), the first row current. Throws DbError.
void OpenCostAnalysis(DataSet* result, bool byDepartment, const CostAnalysisRange& range);

} // namespace kelvora
