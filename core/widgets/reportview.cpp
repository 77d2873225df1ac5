#include "core/widgets/reportview.h"

#include "core/apppaths.h"
#include "core/messages.h"
#include "core/widgets/modal.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QUrl>

namespace kelvora {

namespace {

QString PreviewFailedText()
{
    return QStringLiteral("报表预览失败，请重新启动软件后重试。");
}

} // namespace

void SetupReportPreview(QPrintPreviewDialog& dialog, const ReportTemplate& report)
{
    dialog.setWindowTitle(QStringLiteral("预览报表 - ") + report.name());
    dialog.printer()->setPageLayout(report.PageLayout());
    dialog.printer()->setDocName(report.name());
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [report](QPrinter* printer) { report.Render(*printer); });
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* save = bar->addAction(QStringLiteral("导出PDF"));
        save->setObjectName(QStringLiteral("bbSavePdf"));
        save->setToolTip(QStringLiteral("导出PDF"));
        QObject::connect(save, &QAction::triggered, &dialog, [report] {
            const QString path = messageSink().saveFileName(
                QStringLiteral("导出PDF"), report.name() + QStringLiteral(".pdf"),
                QStringLiteral("PDF 文件 (*.pdf)"));
            if (path.isEmpty())
                return;
            QString error;
            if (!report.WritePdf(path, &error))
                ShowMessageBox(QStringLiteral("导出PDF失败：") + error, QStringLiteral("系统提示"),
                               true);
        });
    }
}

void PreviewReport(const ReportTemplate& report, QWidget* parent)
{
    if (!report.isValid()) {
        ShowMessageBox(PreviewFailedText(), QStringLiteral("系统提示"), true);
        return;
    }
    try {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog dialog(&printer, parent);
        SetupReportPreview(dialog, report);
        dialog.resize(1000, 700);
        RunModal(dialog);
    } catch (const std::exception&) {
        ShowMessageBox(PreviewFailedText(), QStringLiteral("系统提示"), true);
    }
}

bool PrintReport(const ReportTemplate& report, QWidget* parent)
{
    if (!report.isValid())
        return false;
    try {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(report.PageLayout());
        printer.setDocName(report.name());
        QPrintDialog dialog(&printer, parent);
        if (RunModal(dialog) != QDialog::Accepted)
            return false;
        return report.Render(printer) > 0;
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("打印失败，请重新启动软件后重试。"), QStringLiteral("系统提示"),
                       true);
        return false;
    }
}

bool DesignReportFile(const QString& name, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!ReportTemplate::IsValidName(name))
        return fail(QStringLiteral("报表模板名称无效：") + name);
    const QString local = ReportTemplate::LocalPath(name);
    if (!QFileInfo(local).isFile()) {
        const QString shipped = ReportTemplate::ShippedPath(name);
        if (!QFile::exists(shipped))
            return fail(QStringLiteral("没有找到报表模板：") + name + QStringLiteral(".htm"));
        if (AppPaths::privateFolder(QStringLiteral("report")).isEmpty() ||
            !QFile::copy(shipped, local))
            return fail(QStringLiteral("报表模板无法复制到：") + local);
        // A copy of a resource is read-only; the operator's copy is his to
        // edit, and his only, as everything in the home.
        QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (!messageSink().openUrl(QUrl::fromLocalFile(local)))
        return fail(QStringLiteral("没有可以编辑报表模板的程序：") + local);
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
