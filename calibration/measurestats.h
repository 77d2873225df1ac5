#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace kelvora {

// The result, fee and department statistics: read-only figures over
// 器具检定 and 器具库, each one set-based statement.

// The whole percentage of part in whole, a half rounded to the even
// number (1 of 8 gives 12, 3 of 8 gives 38); nothing when whole is 0.
std::optional<int> WholePercentHalfEven(qint64 part, qint64 whole);

// One department level code of the result statistics.
struct ResultStatRow
{
    QString levelCode;
    QString departName;   // "无" when no department has the level code
    qint64 tested = 0;    // records 检定完毕 or 检后待修 operated in the range
    std::optional<qint64> passed;  // those with 新检定结果 合格; none without any
    std::optional<int> passRate;   // passed × 100 / tested, halves to even
};
// Per exact level code of the calibration record (no roll-up), within the
// scope (the stored condition, LoginDataScope); 操作日期 from the first day to the end of the last. Throws DbError.
QList<ResultStatRow> ResultStatistics(const QSqlDatabase& db, const QDate& from, const QDate& to,
                                      const QString& scope);

// Per instrument: its fee total and number of calibrations 检定完毕 or
// 检后待修 operated in the range within the scope (only those with a fee above 0 when
// ignoreFree), the name from the register. Columns 计量器具编号,
// 计量器具名称, 检定费用, 检定次数.
QString FeeStatisticsStatement(const QDate& from, const QDate& to, bool ignoreFree,
                               const QString& scope, QVariantList& params);

// The fee list: the calibration records 检定完毕 or 检后待修 entered in the
// year and month (0: the whole year), within the scope; and the sum of their
// fees (column cou).
QString FeeListStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                         QVariantList& params);
QString FeeTotalStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                          QVariantList& params);
// The fee total as the label shows it: the whole decimal sum, with at least
// two decimals and up to the fees' four ("80.00", "112.6456"); empty for
// NULL.
QString FeeTotalText(const QVariant& total);
// The years the fee list offers: those of 录入日期 and the current one.
QStringList FeeListYears(const QSqlDatabase& db, int currentYear);

// The status box of the department count.
extern const QString AllStates;         // <全部>
extern const QString UnassignedState;  // <未指定>
QStringList DepartCountStates(const QSqlDatabase& db);

// Instruments per name (rows, in name order) and department name (columns,
// in the order of the department codes; "<未指定>", for a code 部门表
// lacks, last); an empty cell is 0.
struct DepartCountPivot
{
    QStringList departs;
    QStringList names;
    QList<QList<qint64>> counts; // [name][depart]
};
// Instruments within the scope. state: AllStates, UnassignedState (状态 blank or NULL) or a value.
DepartCountPivot DepartmentItemCount(const QSqlDatabase& db, const QString& state,
                                     const QString& scope);

} // namespace kelvora
