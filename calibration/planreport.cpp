/*
 * Fills a report template for one plan or statistics node: memos for the titles, bands for the
 * node's header row, the tree's headers, the displayed rows with their column sums, and the
 * instruments. FillPlanReport drives it; RowsOf turns query records into the maps a band takes,
 * and TotalsOf adds up the displayed data set. The template has to load before anything is read
 * from the database.
 */
#include "calibration/planreport.h"

#include "core/bast.h"
#include "core/dataset.h"
#include "core/sqlutil.h"

#include <QSqlRecord>

namespace kelvora {

namespace {

// Compared without case to the header's column names; a column not listed here goes to the band
// exactly as it was read.
const QStringList DateColumns{QStringLiteral("开始日期"), QStringLiteral("结束日期"),
                              QStringLiteral("制作时间")};

QList<QVariantMap> RowsOf(const QList<QSqlRecord>& records)
{
    QList<QVariantMap> out;
    for (const QSqlRecord& r : records) {
        QVariantMap row;
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), r.value(i));
        out << row;
    }
    return out;
}

// The sums of the detail's count columns: the twelve months and 合计 of a
// month table, 应检, 实检 and 合格 of each class of a rate table.
QVariantMap TotalsOf(DataSet* rows)
{
    // Both table shapes are asked for in one list. Columns the data set lacks are skipped below,
    // so a month table gets no rate sums and a rate table no month sums.
    QStringList counted = PlanMonthColumns();
    counted << QStringLiteral("合计");
    for (const QString& cls : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        counted << cls + QStringLiteral("应检") << cls + QStringLiteral("实检")
                << cls + QStringLiteral("合格");
    QVariantMap totals;
    for (const QString& column : counted) {
        const int f = rows->fieldIndex(column);
        if (f < 0)
            continue;
        // Rows of the data set count from 1. A null or non-numeric cell adds 0.
        qlonglong sum = 0;
        for (int r = 1; r <= rows->recordCount(); ++r)
            sum += rows->valueAt(r, f).toLongLong();
        totals.insert(column, sum);
    }
    return totals;
}

} // namespace

ReportTemplate FillPlanReport(const QSqlDatabase& db, PlanTable table, const QString& name,
                              const PlanmyTreeNodeData& node, const QString& owner,
                              const QString& company, DataSet* rows, DataSet* items,
                              QString* error)
{
    ReportTemplate report = ReportTemplate::Load(name, error);
    // An invalid template goes back at once, before any query runs.
    if (!report.isValid())
        return report;
    const QString headers = PlanTableName(table);
    report.SetMemo(QStringLiteral("memo_company"), company);
    report.SetMemo(QStringLiteral("memo_title"), node.reportName);
    report.SetMemo(QStringLiteral("Memo_YearPlanTitle"),
                   node.reportName + node.maker + QStringLiteral("年度检定计划"));
    report.SetMemo(QStringLiteral("Memo_MonthPlanTitle"),
                   node.reportName + node.maker + QStringLiteral("月度检定计划"));
    report.SetMemo(QStringLiteral("Memo_YearPlanSubTitle"),
                   company + node.maker + QStringLiteral("计量检定年度计划"));
    report.SetMemo(QStringLiteral("Memo_MonthPlanSubTitle"),
                   company + node.maker + QStringLiteral("计量检定月度计划"));
    QList<QVariantMap> master =
        RowsOf(SelectRows(db, QStringLiteral("select * from %1 where 计划编号 = ? order by sysid").arg(headers),
                          {node.code}));
    // The header's dates are days: printed without a time on both kinds
    // (SQLite hands them over as text).
    for (QVariantMap& row : master)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (DateColumns.contains(it.key(), Qt::CaseInsensitive) && !it.value().isNull()) {
                // A value that cannot be read as a moment stays as it is, so it still prints.
                const QDateTime moment = TBast::ToDateTime(it.value());
                if (moment.isValid())
                    it.value() = moment.date();
            }
    report.SetBand(QStringLiteral("master"), master);
    // Plans are limited to the owner's rows; an owner text that is not a number is bound as 0.
    // Statistics are listed in full.
    if (table == PlanTable::Plan)
        report.SetBand(QStringLiteral("plans"),
                       RowsOf(SelectRows(db,
                                         QStringLiteral("select * from 检定计划表 where userid = ? "
                                                        "order by sysid"),
                                         {owner.toInt()})));
    else
        report.SetBand(QStringLiteral("plans"),
                       RowsOf(SelectRows(db, QStringLiteral("select * from 周检率统计信息 order by sysid"))));
    // Without an active data set the detail band is set empty and no total band is set.
    if (rows && rows->isActive()) {
        report.SetBand(QStringLiteral("detail"), rows);
        report.SetBand(QStringLiteral("total"), QList<QVariantMap>{TotalsOf(rows)});
    } else {
        report.SetBand(QStringLiteral("detail"), QList<QVariantMap>{});
    }
    if (items)
        report.SetBand(QStringLiteral("items"), items);
    return report;
}

} // namespace kelvora
