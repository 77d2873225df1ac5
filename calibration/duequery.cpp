/*
 * Turns the due query's input into date bounds, the bounds into a DataFilter, and the filter into
 * a select over 器具库. BuildDueCondition takes the bounds from DueBounds and adds the second range
 * and the state; CombineDueCondition then joins the result with filter parts from elsewhere. Up to
 * that point the condition stays a tree of values, and RegisterStatement renders it as SQL with
 * placeholders. No state is kept between calls, since the day is passed in and the bound values go
 * out through params.
 */
#include "calibration/duequery.h"

#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/fieldtable.h"
#include "core/sqlutil.h"

#include <QDateTime>

#include <stdexcept>

namespace kelvora {

namespace {

const QString kValid = QStringLiteral("有效日期");
const QString kWorkflow = QStringLiteral("维修检定状态");
const QString kNormal = QStringLiteral("正常");

// Both bounds are bound as midnight, so the upper bound includes its day for dates stored without
// a time of day.
QVariant Moment(const QDate& date)
{
    return QDateTime(date, QTime(0, 0));
}

DataFilter Between(const QString& column, const QDate& from, const QDate& to)
{
    return DataFilter::allOf(
        {DataFilter::compare(column, DataFilter::Op::GreaterEqual, Moment(from)),
         DataFilter::compare(column, DataFilter::Op::LessEqual, Moment(to))});
}

} // namespace

const QString DueAllStates = QStringLiteral("全部");

// Also the list BuildDueCondition checks a state against, so a state missing here is refused
// there.
const QStringList& DueStates()
{
    static const QStringList states = {QStringLiteral("正常"),     QStringLiteral("全部"),
                                       QStringLiteral("待通知"),   QStringLiteral("已通知"),
                                       QStringLiteral("待检"),     QStringLiteral("正在检定"),
                                       QStringLiteral("检定完毕"), QStringLiteral("检后待修"),
                                       QStringLiteral("正在修理"), QStringLiteral("修后待检")};
    return states;
}

const QStringList& DueExtraColumns()
{
    static const QStringList columns = {QStringLiteral("检定日期"), QStringLiteral("购买日期")};
    return columns;
}

std::optional<std::pair<QDate, QDate>> DueBounds(const DueQueryInput& input, const QDate& today)
{
    // Stays 0 for Today, Range and Overdue, whose count text is not parsed and so cannot make them
    // fail.
    int n = 0;
    if (input.window == DueWindow::Days || input.window == DueWindow::Weeks ||
        input.window == DueWindow::Months) {
        bool ok = false;
        // Blanks around the number are accepted; an empty text, "3.5" or a number too large for
        // int fails. 0 is valid and gives today to today.
        n = input.count.trimmed().toInt(&ok);
        if (!ok || n < 0)
            return std::nullopt;
    }
    // A bound past the last day a stored date can hold (year 9999) covers
    // everything from today: stored dates are compared as text on SQLite,
    // where a five-digit year would sort before today.
    const QDate lastDay(9999, 12, 31);
    const auto upTo = [&](const QDate& bound) {
        return std::make_pair(today, !bound.isValid() || bound > lastDay ? lastDay : bound);
    };
    switch (input.window) {
    case DueWindow::Today:
        return std::make_pair(today, today);
    case DueWindow::Days:
        return upTo(today.addDays(n));
    case DueWindow::Weeks:
        // The 64-bit factor keeps a large count from overflowing int: 400000000 weeks are
        // 2800000000 days, which upTo then cuts to the last day.
        return upTo(today.addDays(7LL * n));
    case DueWindow::Months:
        // QDate::addMonths keeps the day or clamps it to the month's end; a
        // count past the calendar's end gives no date.
        return upTo(n > 12 * 10000 ? QDate() : today.addMonths(n));
    // Both take the dates as given and do not look at today. Their order is not checked here.
    case DueWindow::Range:
    case DueWindow::Overdue:
        if (!input.from.isValid() || !input.to.isValid())
            return std::nullopt;
        return std::make_pair(input.from, input.to);
    }
    return std::nullopt;
}

std::optional<DataFilter> BuildDueCondition(const DueQueryInput& input, const QDate& today,
                                            QString* error)
{
    const auto bounds = DueBounds(input, today);
    if (!bounds) {
        if (error)
            *error = QStringLiteral("请输入整数！");
        return std::nullopt;
    }
    QList<DataFilter> parts;
    parts << Between(kValid, bounds->first, bounds->second);
    if (input.extraRange) {
        // The column name becomes part of the condition, so it must be one of the offered columns
        // before it is used.
        if (!DueExtraColumns().contains(input.extraColumn) || !input.extraFrom.isValid() ||
            !input.extraTo.isValid()) {
            if (error)
                *error = QStringLiteral("日期范围不正确！");
            return std::nullopt;
        }
        parts << Between(input.extraColumn, input.extraFrom, input.extraTo);
    }
    // "全部" is tested before the list, because it is itself an item there and would otherwise
    // become a comparison with that text.
    if (input.state != DueAllStates) {
        if (!DueStates().contains(input.state)) {
            if (error)
                *error = QStringLiteral("器具维修检定状态不正确！");
            return std::nullopt;
        }
        parts << DataFilter::compare(kWorkflow, DataFilter::Op::Equal, input.state);
    }
    return DataFilter::allOf(parts);
}

// Works on the filters' stored text: another part counts when its whole text equals that of the
// plain comparison 维修检定状态 = 正常, built here the same way as in BuildDueCondition.
bool RestrictsToNormal(const DueQueryInput& input, const QList<DataFilter>& otherParts)
{
    if (input.state == kNormal)
        return true;
    const QString normal =
        DataFilter::compare(kWorkflow, DataFilter::Op::Equal, kNormal).toStoredText();
    for (const DataFilter& part : otherParts)
        if (part.toStoredText() == normal)
            return true;
    return false;
}

DataFilter CombineDueCondition(const DataFilter& due, const QList<DataFilter>& otherParts)
{
    QList<DataFilter> parts{due};
    for (const DataFilter& part : otherParts)
        if (!part.isEmpty())
            parts << part;
    // With nothing to join, the due condition goes back unchanged instead of being wrapped in a
    // group of one.
    return parts.size() == 1 ? due : DataFilter::allOf(parts);
}

QString DueQueryOrder()
{
    // ID settles the order of rows with the same number. The leading space lets the text follow a
    // statement directly.
    return QStringLiteral(" order by 计量器具编号, ID");
}

QString RegisterStatement(const QSqlDatabase& db, const DataFilter& condition,
                          const QString& columns, bool withSuffix, QVariantList& params)
{
    TBast dialect;
    dialect.SetDBObject(KindOf(db));
    const FilterSql where = FilterToSql(condition, QStringLiteral("器具库"),
                                        ReadFieldTable(db, QStringLiteral("器具库")), dialect);
    // Thrown before params is touched, so the caller's list is unchanged on failure.
    if (!where.ok())
        throw std::runtime_error(where.error.toStdString());
    params << where.values;
    // The parentheses keep the scope applying to the whole condition; without them an "or" inside
    // the filter could let rows past it.
    QString sql = QStringLiteral("select ") + columns + QStringLiteral(" from 器具库 where (") +
                  where.where + QStringLiteral(") and ") + ScopeCondition(LoginDataScope);
    if (withSuffix)
        sql += ItemScopeSuffix;
    return sql;
}

} // namespace kelvora
