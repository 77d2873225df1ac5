#pragma once

#include "calibration/measureplan.h"
#include "core/report.h"

#include <QSqlDatabase>

namespace kelvora {

class DataSet;

// Fills the reports of the plan and rate windows (report/<name>.htm):
// - memos: memo_company (the company's full name), memo_title (the node's
//   report name), Memo_YearPlanTitle / Memo_MonthPlanTitle (report name,
//   maker and "年度检定计划" / "月度检定计划"), Memo_YearPlanSubTitle /
//   Memo_MonthPlanSubTitle (company, maker and "计量检定年度计划" /
//   "计量检定月度计划");
// - band "master": the node's header row (its columns outside any band);
// - band "detail": the rows on display (the month table or the rate rows);
// - band "total": one row of the detail's column sums (the counts);
// - band "plans": the headers of the tree (the operator's plans, or every
//   statistic);
// - band "items": the instruments, when given.
// Throws DbError when the headers cannot be read; an invalid template
// comes back invalid with the reason in error.
ReportTemplate FillPlanReport(const QSqlDatabase& db, PlanTable table, const QString& name,
                              const PlanmyTreeNodeData& node, const QString& owner,
                              const QString& company, DataSet* rows, DataSet* items,
                              QString* error = nullptr);

} // namespace kelvora
