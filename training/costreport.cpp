/*
 * Picks one of two report templates by the byDepartment flag, loads it by name and fills in the
 * period, the company and the result rows.
 */
#include "training/costreport.h"

#include "core/dataset.h"
#include "core/report.h"

namespace kelvora {

QString CostReportName(bool byDepartment)
{
    return byDepartment ? QStringLiteral("培训费用统计部门") : QStringLiteral("培训费用统计培训计划");
}

QString CostReportPeriodText(const QDate& from, const QDate& to)
{
    // From 2025-01-01 to 2025-12-31 this gives 统计日期：2025-01-01至2025-12-31.
    return QStringLiteral("统计日期：") + from.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("至") + to.toString(QStringLiteral("yyyy-MM-dd"));
}

ReportTemplate BuildCostReport(bool byDepartment, DataSet* rows, const QDate& from,
                               const QDate& to, const QString& company, QString* error)
{
    ReportTemplate report = ReportTemplate::Load(CostReportName(byDepartment), error);
    // A failed load is returned unfilled, so the caller checks isValid() before using the report.
    if (!report.isValid())
        return report;
    report.SetMemo(QStringLiteral("Memo22"), CostReportPeriodText(from, to));
    report.SetMemo(QStringLiteral("memo_company"), company);
    report.SetBand(QStringLiteral("detail"), rows);
    return report;
}

} // namespace kelvora
