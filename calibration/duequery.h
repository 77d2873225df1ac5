#pragma once

#include "core/datafilter.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace kelvora {

// The due query: the register's instruments whose 有效日期 falls in a chosen
// window (today, N days, N weeks or N months from today, or a date range),
// optionally narrowed by a second range on 检定日期 or 购买日期 and by the
// workflow state. Both bounds are inclusive; N months keeps the day of the
// month or takes the month's last day. The condition is a DataFilter of
// values: it is handed between windows as it is and reaches SQL only with
// bound values.

enum class DueWindow
{
    Today,   // 今日到期
    Days,    // 于 N 天内到期
    Weeks,   // 于 N 周内到期
    Months,  // 于 N 月内到期
    Range,   // 于 [date] 至 [date] 内到期
    Overdue, // 过期未检 [date] 至 [date]
};

struct DueQueryInput
{
    DueWindow window = DueWindow::Today;
    // The whole number N of Days, Weeks and Months as typed.
    QString count;
    // The range of Range and Overdue.
    QDate from;
    QDate to;
    // "并 [column] = [date] 至 [date]" when ticked; the column is one of
    // DueExtraColumns().
    bool extraRange = false;
    QString extraColumn = QStringLiteral("检定日期");
    QDate extraFrom;
    QDate extraTo;
    // One of DueStates(); "全部" adds no state condition.
    QString state = QStringLiteral("正常");
};

// The state list's items, "正常" first.
const QStringList& DueStates();
extern const QString DueAllStates; // 全部
// The columns the extra range may name.
const QStringList& DueExtraColumns();

// The inclusive bounds of 有效日期 for the window on the given day; nothing
// when N is not a whole number (or negative) or a range is incomplete.
std::optional<std::pair<QDate, QDate>> DueBounds(const DueQueryInput& input, const QDate& today);

// The whole condition: the window, the extra range and the state. Nothing,
// with the reason in *error, when the input cannot make one.
std::optional<DataFilter> BuildDueCondition(const DueQueryInput& input, const QDate& today,
                                            QString* error = nullptr);

// True when the condition (or one of the parts it is joined with) asks for
// 维修检定状态 "正常" only.
bool RestrictsToNormal(const DueQueryInput& input, const QList<DataFilter>& otherParts);

// Joins the due condition with the list's non-empty filter parts.
DataFilter CombineDueCondition(const DataFilter& due, const QList<DataFilter>& otherParts);

// The order the due query lists the register in, and what takes
// instruments from it keeps.
QString DueQueryOrder();

// "select <columns> from 器具库 where <condition> and <scope>": the condition
// rendered with bound values (appended to params) against the register's
// field table, the operator's data scope after it and, with withSuffix,
// ItemScopeSuffix, which leaves out instruments out of use. columns is a
// list of known register columns, or "*". Throws std::runtime_error when the
// condition names a column the register does not offer.
QString RegisterStatement(const QSqlDatabase& db, const DataFilter& condition,
                          const QString& columns, bool withSuffix, QVariantList& params);

} // namespace kelvora
