// The notice prints: the notice templates (检定通知单样式1 to 3) over one
// notice or every notice of the chosen period, and the 送检登记表 of one
// notice; each fills the data of NoticeReportStatement.
#include "calibration/measurenotice.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "core/messages.h"

namespace kelvora {

void TFrm_MeasureNotice::PrintNotice(int, bool)
{
    ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::DesignNotice(int)
{
    ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::PrintRegisterForm()
{
    ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::DesignRegisterForm()
{
    ShowMessageBox(NotYetProvidedText());
}

} // namespace kelvora
