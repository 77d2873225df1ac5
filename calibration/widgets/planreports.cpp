#include "calibration/widgets/planreports.h"

#include "core/messages.h"
#include "core/widgets/basemaster.h"

namespace kelvora {

void ShowPlanReport(const QSqlDatabase&, const QString&, const PlanmyTreeNodeData&, DataSet*,
                    DataSet*, bool, QWidget*)
{
    ShowMessageBox(NotYetProvidedText());
}

void DesignPlanReport(const QString&, QWidget*)
{
    ShowMessageBox(NotYetProvidedText());
}

} // namespace kelvora
