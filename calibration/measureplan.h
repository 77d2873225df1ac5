#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace kelvora {

// The annual calibration plans (检定计划表, one tree per operator) and the
// periodic-calibration rate statistics (周检率统计信息, one tree for all):
// their trees, their deletion and the plan's generated month table
// 年检计划汇总.

// What a plan or statistic tree keeps with a node.
struct PlanmyTreeNodeData
{
    qint32 sysid = 0;
    qint32 parid = 0;
    QString name;
    QString code;
    QString unused;
    QString startDate; // yyyy-MM-dd
    QString endDate;
    QString reportName;
    QString maker;
};

// The code of the root node (sysid 0) of both trees.
extern const QString PlanRootCode;

enum class PlanTable
{
    Plan,  // 检定计划表: the operator's own plans
    Cycle, // 周检率统计信息: every operator's statistics
};
QString PlanTableName(PlanTable table);

struct PlanTreeRow
{
    PlanmyTreeNodeData data;
    int parent = -1; // index of the parent row; -1 under the root
};

// The rows of a tree that hang from the top (parid 0), every row after its
// parent, siblings in sysid order. Plans are the owner's only (owner is
// LoginSysID); statistics take no owner. One statement.
QList<PlanTreeRow> LoadPlanTreeRows(const QSqlDatabase& db, PlanTable table, const QString& owner);

// Deletes a node with every node below it and their generated rows
// (年检计划汇总 or 周检率统计 by code); a statistic also takes every other
// header that still carries the node's code. Runs in the caller's
// transaction; throws DbError.
void DeletePlanSubtree(const QSqlDatabase& db, PlanTable table, qint32 sysid);

// Whether any plan (of any operator) has the code.
bool PlanCodeExists(const QSqlDatabase& db, const QString& code);

// The twelve month columns of 年检计划汇总 in calendar order.
const QStringList& PlanMonthColumns();

// The range of a plan by its code; nothing when there is no such plan or a
// date is missing. Throws DbError.
std::optional<std::pair<QDate, QDate>> ReadPlanRange(const QSqlDatabase& db, const QString& code);

// Generated rows (年检计划汇总, 周检率统计) belong to the data scope they
// were counted in: 统计范围 holds this key of the scope. An operator reads,
// asks about and replaces only the rows of his own scope, so he never sees
// figures counted over instruments outside it, and his generation leaves
// the rows of every other scope alone.
QString StatisticScopeKey(const QString& scope);

// Whether 年检计划汇总 holds rows for the code counted in the scope.
bool PlanRowsExist(const QSqlDatabase& db, const QString& code, const QString& scope);

// Generates the month table of a plan: per using department (a blank code
// counts as none, as the drill-down reads it) and year of 有效日期, the number of instruments within the scope falling due in each
// calendar month of the plan's range; a department name comes from 部门表
// (empty when unknown). When some calendar month has no due instrument in
// the whole range, one more row with no department and zero counts stands
// for it, as the month list always had one. The old rows of the code and
// scope are replaced in one savepoint, only when the new ones are complete.
// scope is the stored condition (LoginDataScope). Returns the number of
// rows; throws DbError, leaving the old rows.
int GeneratePlan(const QSqlDatabase& db, const QString& code, const QString& scope);

// The month table of a plan for the grid, as counted in the scope: every
// column of 年检计划汇总 and 合计, the sum of the twelve months, ordered by
// year and department code.
QString PlanMonthStatement(QVariantList& params, const QString& code, const QString& scope);

// The due instruments of a plan's range for the drill-down: the detail
// columns of 器具库 within the scope, narrowed to a department (when given;
// an empty code stands for the instruments without one), the year of
// 有效日期 (when year > 0) and its month (when month > 0). A cell of the
// month table lists exactly the instruments it counts.
QString PlanDetailStatement(const QSqlDatabase& db, const QDate& start, const QDate& end,
                            const std::optional<QString>& departCode, int year, int month,
                            const QString& scope, QVariantList& params);

// The instruments of a plan's range within the scope, every column (the
// year and month reports).
QString PlanItemsStatement(const QDate& start, const QDate& end, const QString& scope,
                           QVariantList& params);

} // namespace kelvora
