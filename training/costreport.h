#pragma once

#include <QDate>
#include <QString>

namespace kelvora {

class DataSet;
class ReportTemplate;

// The two prints of the cost analysis: the template of each and how it is
// filled from the analysis's result rows.

// "培训费用统计部门" or "培训费用统计培训计划".
QString CostReportName(bool byDepartment);
// "统计日期：" + from + "至" + to, the text of the memo "Memo22".
QString CostReportPeriodText(const QDate& from, const QDate& to);

// Loads the template and fills it: the memo "Memo22" with the period,
// "memo_company" with the company's name and the band "detail" with the
// result rows. The report is invalid when the template could not be
// loaded; error then says why.
ReportTemplate BuildCostReport(bool byDepartment, DataSet* rows, const QDate& from,
                               const QDate& to, const QString& company, QString* error = nullptr);

} // namespace kelvora
