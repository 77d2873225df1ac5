/*
 * Fills a named report template from a plan node and its rows and previews it, or opens the
 * template in the designer.
 */
#include "calibration/widgets/planreports.h"

#include "calibration/planreport.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/reportview.h"

namespace kelvora {

void ShowPlanReport(const QSqlDatabase& db, PlanTable table, const QString& name,
                    const PlanmyTreeNodeData& node, DataSet* rows, DataSet* items, bool design,
                    QWidget* parent)
{
    if (design) {
        DesignReport(name, parent);
        return;
    }
    // The provider of the company name may be unset; the report then gets an empty name.
    const auto& companyName = PreviewCompanyName();
    QString error;
    const ReportTemplate report = FillPlanReport(db, table, name, node, LoginSysID,
                                                 companyName ? companyName() : QString(), rows,
                                                 items, &error);
    // A failed fill without an error text is reported as a missing template.
    if (!report.isValid()) {
        ShowMessageBox(error.isEmpty() ? QStringLiteral("报表模板不存在：") + name : error);
        return;
    }
    PreviewReport(report, parent);
}

void DesignPlanReport(const QString& name, QWidget* parent)
{
    DesignReport(name, parent);
}

} // namespace kelvora
