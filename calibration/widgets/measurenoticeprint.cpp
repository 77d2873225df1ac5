// The notice prints: the notice templates (检定通知单样式1 to 3) over the
// current notice or every notice of the chosen period, and the 送检登记表
// of the current notice, each previewed; the designs open the template.
#include "calibration/noticereport.h"
#include "core/currentoperator.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "core/messages.h"

#include "core/report.h"
#include "core/widgets/reportview.h"

namespace kelvora {

namespace {

// Loads the template, fills it and previews it; a template that cannot be
// read is reported by the preview.
void PreviewNoticeReport(const QString& name, const QList<QVariantMap>& rows,
                         const CompanyMemos* company, QWidget* parent)
{
    ReportTemplate report = ReportTemplate::Load(name);
    if (report.isValid())
        FillNoticeReport(report, rows, company);
    PreviewReport(report, parent);
}

} // namespace

void TFrm_MeasureNotice::PrintNotice(int style, bool allOfPeriod)
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以打印的检定通知单"));
        return;
    }
    try {
        const QSqlDatabase db = ADS_OutTime.connection();
        const DataFilter filter = ADS_OutTime.filter();
        if (allOfPeriod) {
            const CompanyMemos company = ReadCompanyMemos(db);
            PreviewNoticeReport(NoticeTemplateName(style),
                                NoticeReportRows(db, PeriodYear(), PeriodMonth(), LoginDataScope, filter), &company,
                                this);
        } else {
            PreviewNoticeReport(NoticeTemplateName(style), NoticeReportRows(db, notice, LoginDataScope, filter),
                                nullptr, this);
        }
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("检索检定通知单数据发生异常，请稍后重试！"));
    }
}

void TFrm_MeasureNotice::DesignNotice(int style)
{
    if (CurrentNotice().isEmpty()) {
        ShowMessageBox(QStringLiteral("请先选择检定通知单"));
        return;
    }
    DesignReport(NoticeTemplateName(style), this);
}

void TFrm_MeasureNotice::PrintRegisterForm()
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以打印的送检登记表"));
        return;
    }
    try {
        PreviewNoticeReport(
            RegisterFormTemplateName(),
            NoticeReportRows(ADS_OutTime.connection(), notice, LoginDataScope,
                             ADS_OutTime.filter()), nullptr,
            this);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("检索送检登记数据发生异常，请稍后重试！"));
    }
}

void TFrm_MeasureNotice::DesignRegisterForm()
{
    if (CurrentNotice().isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以打印的送检登记表"));
        return;
    }
    DesignReport(RegisterFormTemplateName(), this);
}

} // namespace kelvora
