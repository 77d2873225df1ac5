/*
 * Builds the cost analysis's report from the caller's rows and period and passes it to the
 * preview, or shows a message when no valid template comes back.
 */
#include "training/widgets/trainingreport.h"

#include "core/messages.h"
#include "core/report.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/reportview.h"
#include "training/costreport.h"

namespace kelvora {

void PreviewCostReport(bool byDepartment, DataSet* rows, const QDate& from, const QDate& to,
                       QWidget* parent)
{
    // The name provider may be unset; the report then gets an empty company name.
    const auto& company = PreviewCompanyName();
    QString error;
    const ReportTemplate report =
        BuildCostReport(byDepartment, rows, from, to, company ? company() : QString(), &error);
    if (!report.isValid()) {
        ShowMessageBox(error.isEmpty() ? QStringLiteral("报表模板读取失败！") : error);
        return;
    }
    PreviewReport(report, parent);
}

} // namespace kelvora
