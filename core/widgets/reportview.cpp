/*
 * Shows a filled report page by page in a window, prints it or writes it as a PDF, and opens a
 * report's template for editing. The preview lays the pages out once against its own printer and
 * draws them through a callback, while printing and PDF export go back to the template and render
 * it anew. Both run inside RunBusy and pass a progress callback whose result tells the renderer
 * whether to go on. PrintReport prints without a preview, on a printer of its own. The design
 * functions need no filled report: they work from a template's name and the operator's copy of its
 * file.
 */
#include "core/widgets/reportview.h"

#include "core/apppaths.h"
#include "core/messages.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "core/widgets/pagepreview.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvora {

namespace {

QString PreviewFailedText()
{
    return QStringLiteral("报表预览失败，请重新启动软件后重试。");
}

} // namespace

TFrm_ReportPreview::TFrm_ReportPreview(const ReportTemplate& report, QWidget* parent)
    : TFrm_PagePreviewBase(parent), Report(report)
{
    setWindowTitle(QStringLiteral("预览报表 - ") + report.name());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bbPrint = AddCommand("bbPrint", QStringLiteral("打印"), [this] { bbPrintClick(); });
    bbSavePdf = AddCommand("bbSavePdf", QStringLiteral("导出PDF"), [this] { bbSavePdfClick(); });
    AddPageCommands();
    bbClose = AddCommand("bbClose", QStringLiteral("关闭"), [this] { reject(); });
    ToolBar->addSeparator();
    ToolBar->addWidget(Lab_Page);
    // addWidget returns the action that wraps the gauge. BusyChanged finds it again by this name,
    // so the two strings must stay the same.
    ToolBar->addWidget(Gauge)->setObjectName(QStringLiteral("GaugeAction"));
    layout->addWidget(ToolBar);
    PreviewBox->setObjectName(QStringLiteral("PreviewBox"));
    layout->addWidget(PreviewBox, 1);

    // Laid out once for the printer's page, at the resolution the PDF is
    // written at; each page is drawn when shown.
    Printer->setResolution(ReportResolution);
    // Resolution and page layout have to be set before ReportPages is built from this printer, and
    // before the pixel sizes below are read from it.
    Printer->setPageLayout(report.PageLayout());
    Printer->setDocName(report.name());
    // Built over the member Report, not the parameter, so the pages rest on a copy that lives as
    // long as the window. Report is declared before Pages and is therefore destroyed after it.
    Pages = std::make_unique<ReportPages>(Report, *Printer);
    const int dpi = Printer->resolution();
    const QRectF paper = Printer->pageLayout().fullRectPixels(dpi);
    // The preview shows the whole sheet, but pages are drawn from the corner of the printable
    // area, hence the shift by its top left. With margins of one inch at 300 dpi the offset is
    // (300, 300).
    const QRectF paint = Printer->pageLayout().paintRectPixels(dpi);
    // The callback keeps a plain pointer while Pages owns the object. Replacing Pages later means
    // calling setPages again.
    ReportPages* pages = Pages.get();
    PreviewBox->setPages(pages->pageCount(), paper.size(), dpi,
                         [pages, offset = paint.topLeft()](QPainter& painter, int page) {
                             painter.translate(offset);
                             pages->paintPage(painter, page);
                         });
    setBusy(false);
    showPage(0);
    resize(1000, 700);
}

TFrm_ReportPreview::~TFrm_ReportPreview() = default;

// Pages count from 0 inside and from 1 on screen: page 0 of 3 reads "第 1 页/共 3页".
QString TFrm_ReportPreview::PageText(int page) const
{
    return QStringLiteral("  第 ") + QString::number(page + 1) + QStringLiteral(" 页/共 ") +
           QString::number(PreviewBox->pageCount()) + QStringLiteral("页  ");
}

// Uses the three actions unchecked, so it must not run before the constructor has made them.
void TFrm_ReportPreview::BusyChanged(bool busy)
{
    bbPrint->setEnabled(!busy);
    bbSavePdf->setEnabled(!busy);
    bbClose->setEnabled(!busy);
    // The gauge sits in the tool bar: its action shows it.
    for (QAction* a : ToolBar->actions())
        if (a->objectName() == QLatin1String("GaugeAction"))
            a->setVisible(busy);
}

void TFrm_ReportPreview::bbPrintClick()
{
    // The dialog stores the operator's choice in Printer itself, the same object Render prints on
    // below.
    QPrintDialog dialog(Printer.get(), this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    int printed = 0;
    const bool stopped = RunBusy([&] {
        printed = Report.Render(*Printer, [this](int done, int pages) {
            return Progress(done, pages);
        });
    });
    // A run the operator stopped may have printed nothing either, so stopped keeps the failure
    // message for real failures.
    if (printed <= 0 && !stopped)
        ShowMessageBox(QStringLiteral("打印失败，请重新启动软件后重试。"), QStringLiteral("系统提示"),
                       true);
}

void TFrm_ReportPreview::bbSavePdfClick()
{
    const QString path = messageSink().saveFileName(
        QStringLiteral("导出PDF"), Report.name() + QStringLiteral(".pdf"),
        QStringLiteral("PDF 文件 (*.pdf)"));
    // No file name means the operator cancelled: nothing is written and no message appears.
    if (path.isEmpty())
        return;
    QString error;
    bool written = false;
    const bool stopped = RunBusy([&] {
        written = Report.WritePdf(path, &error, [this](int done, int pages) {
            return Progress(done, pages);
        });
    });
    if (!written && !stopped)
        ShowMessageBox(QStringLiteral("导出PDF失败：") + error, QStringLiteral("系统提示"), true);
}

void PreviewReport(const ReportTemplate& report, QWidget* parent)
{
    if (!report.isValid()) {
        ShowMessageBox(PreviewFailedText(), QStringLiteral("系统提示"), true);
        return;
    }
    // The constructor already lays the report out, so it stands inside the try together with the
    // modal run.
    try {
        TFrm_ReportPreview dialog(report, parent);
        RunModal(dialog);
    } catch (const std::exception&) {
        ShowMessageBox(PreviewFailedText(), QStringLiteral("系统提示"), true);
    }
}

// Only an exception brings up a message here. An invalid report, a cancelled dialog and a run
// without printed pages all just return false, and the caller cannot tell them apart.
bool PrintReport(const ReportTemplate& report, QWidget* parent)
{
    if (!report.isValid())
        return false;
    try {
        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(ReportResolution);
        printer.setPageLayout(report.PageLayout());
        printer.setDocName(report.name());
        QPrintDialog dialog(&printer, parent);
        if (RunModal(dialog) != QDialog::Accepted)
            return false;
        // The range starts as 0 to 0 because the page count is known only when the callback first
        // receives it.
        QProgressDialog progress(QStringLiteral("正在打印 ") + report.name() + QStringLiteral("……"),
                                 QStringLiteral("停止"), 0, 0, parent);
        progress.setWindowTitle(QStringLiteral("打印"));
        progress.setWindowModality(Qt::WindowModal);
        // In milliseconds: a job expected to finish sooner shows no progress window.
        progress.setMinimumDuration(500);
        return report.Render(printer, [&progress](int done, int pages) {
                   progress.setMaximum(pages);
                   progress.setValue(done);
                   // Rendering keeps this thread busy, so pending events are handled here. Without
                   // that a click on "停止" might not reach wasCanceled.
                   QCoreApplication::processEvents();
                   return !progress.wasCanceled();
               }) > 0;
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("打印失败，请重新启动软件后重试。"), QStringLiteral("系统提示"),
                       true);
        return false;
    }
}

bool DesignReportFile(const QString& name, QString* error)
{
    // Makes each failure a single return statement; error may be null, as it is by default.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Checked before the name goes into any path.
    if (!ReportTemplate::IsValidName(name))
        return fail(QStringLiteral("报表模板名称无效：") + name);
    const QString local = ReportTemplate::LocalPath(name);
    // An existing copy is left alone, so the operator's edits survive. QFile::copy does not
    // overwrite either: a folder of that name ends in the copy error below.
    if (!QFileInfo(local).isFile()) {
        const QString shipped = ReportTemplate::ShippedPath(name);
        if (!QFile::exists(shipped))
            return fail(QStringLiteral("没有找到报表模板：") + name + QStringLiteral(".htm"));
        // The folder is asked for first; when the answer is empty, no copy is tried.
        if (AppPaths::privateFolder(QStringLiteral("report")).isEmpty() ||
            !QFile::copy(shipped, local))
            return fail(QStringLiteral("报表模板无法复制到：") + local);
        // A copy of a resource is read-only; the operator's copy is his to
        // edit, and his only, as everything in the home.
        QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
    }
    // A failure here leaves the copy in place, and the next call goes straight to opening it.
    if (!messageSink().openUrl(QUrl::fromLocalFile(local)))
        return fail(QStringLiteral("没有可以编辑报表模板的程序：") + local);
    // Clears what an earlier call may have left in the caller's string.
    if (error)
        error->clear();
    return true;
}

void DesignReport(const QString& name, QWidget* parent)
{
    Q_UNUSED(parent);
    QString error;
    if (!DesignReportFile(name, &error))
        ShowMessageBox(error, QStringLiteral("系统提示"), true);
}

} // namespace kelvora
