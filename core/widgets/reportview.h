#pragma once

#include "core/report.h"
#include "core/widgets/previewbase.h"

#include <QDialog>
#include <QString>

#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QProgressBar;
class QToolBar;
class QWidget;

namespace kelvora {

class PagePreview;

// The print preview of a filled report ("预览报表"): the pages as they will
// print, each drawn when it is shown. "打印" prints on the printer the
// operator chooses, "导出PDF" writes the report to a file the operator
// names; both show their progress page by page, and "停止" stops them.
class TFrm_ReportPreview : public TFrm_PagePreviewBase
{
    Q_OBJECT
public:
    explicit TFrm_ReportPreview(const ReportTemplate& report, QWidget* parent = nullptr);
    ~TFrm_ReportPreview() override;

    void bbPrintClick();
    void bbSavePdfClick();

    QAction *bbPrint, *bbSavePdf, *bbClose;
    ReportTemplate Report;
    std::unique_ptr<ReportPages> Pages;

protected:
    QString PageText(int page) const override;
    void BusyChanged(bool busy) override;
};

// Opens the preview window on the report. A failure shows
// "报表预览失败，请重新启动软件后重试。".
void PreviewReport(const ReportTemplate& report, QWidget* parent);

// The printer dialog, then the report on the chosen printer with a
// progress window whose "停止" stops it; false when cancelled, stopped or
// failed.
bool PrintReport(const ReportTemplate& report, QWidget* parent);

// "设计": copies the shipped template into the home folder's report/ when
// the operator has no copy yet and opens the copy in the desktop's editor
// for HTML files. A name that is no plain file name or a template that
// does not exist is reported, and nothing is opened.
void DesignReport(const QString& name, QWidget* parent);
// The same, returning whether the file was handed to the desktop.
bool DesignReportFile(const QString& name, QString* error = nullptr);

} // namespace kelvora
