#pragma once

#include "core/report.h"

#include <QString>

class QPrintPreviewDialog;
class QWidget;

namespace kelvora {

// The print preview of a filled report ("预览报表"): the pages as they will
// print, with the preview's own print button and "导出PDF", which writes the
// report to a file the operator names. A failure shows
// "报表预览失败，请重新启动软件后重试。".
void PreviewReport(const ReportTemplate& report, QWidget* parent);

// The printer dialog, then the report on the chosen printer; false when
// cancelled or failed.
bool PrintReport(const ReportTemplate& report, QWidget* parent);

// "设计": copies the shipped template into the home folder's report/ when
// the operator has no copy yet and opens the copy in the desktop's editor
// for HTML files. A name that is no plain file name or a template that
// does not exist is reported, and nothing is opened.
void DesignReport(const QString& name, QWidget* parent);
// The same, returning whether the file was handed to the desktop.
bool DesignReportFile(const QString& name, QString* error = nullptr);

// The preview dialog a report is shown in (tests look into it); the
// "导出PDF" action is named "bbSavePdf".
void SetupReportPreview(QPrintPreviewDialog& dialog, const ReportTemplate& report);

} // namespace kelvora
