#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kelvora {

// The periodic-calibration rate statistics: a header in 周检率统计信息 (a
// date range and an optional list of usage states) and its generated rows
// in 周检率统计, one per using department and instrument category, with for
// each management class A, B and C:
//   应检  instruments of 器具库 whose 检定日期 lies in the range,
//   实检  records of 器具检定 whose 新检定日期 lies in the range and whose
//         维修检定状态 is 检定完毕, of a department and category that has a
//         due row,
//   合格  those of them with 检定结果 合格 (and, when states are chosen,
//         状态 among them),
// and the rates 实检/应检 and 合格/实检 as percentages with one decimal.

// The states stored in a header's 状态 text ("'a','b',"), in order.
QStringList StatusValuesOf(const QString& statusText);
// The 状态 text with a value ticked (appended once) or unticked (every
// occurrence removed); a non-empty result ends with a comma.
QString ToggleStatusValue(const QString& statusText, const QString& value, bool ticked);

// "66.7" for 2 of 3; "0.0" when the divisor is 0.
QString CycleRate(qint64 part, qint64 whole);

// Generates the rows of the statistic with the code from its first header
// with that code. Both counts keep to the scope (the stored condition,
// LoginDataScope), and the rows are stored under the scope's key
// (StatisticScopeKey): the old rows of the code and scope are replaced in
// one savepoint, only when the new ones are complete; rows of other scopes
// stay. Returns the number of rows; throws DbError.
int GenerateCycle(const QSqlDatabase& db, const QString& code, const QString& scope);

bool CycleRowsExist(const QSqlDatabase& db, const QString& code, const QString& scope);

// The rows of a statistic counted in the scope, for the grid, in the order
// they were generated.
QString CycleRowsStatement(QVariantList& params, const QString& code, const QString& scope);

// A header's code changed: its rows (of every scope) follow.
void RenameCycleRows(const QSqlDatabase& db, const QString& oldCode, const QString& newCode);

} // namespace kelvora
