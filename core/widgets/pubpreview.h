#pragma once

#include "core/dataset.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/previewbase.h"

#include <QAction>
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <optional>

class QPaintDevice;
class QPainter;
class QPrinter;
class QLabel;
class QProgressBar;

namespace kelvora {

class PagePreview;

// One column of a printed table: the field and its title.
struct PrintTableColumn
{
    QString field;
    QString caption;
    int width = 0; // screen pixels (字段表's 显示宽度); 0: as wide as the widest text
};

// Lays a dataset's rows out as a printed table: the title centred on top
// of every page ("宋体" bold), the column titles, the rows with columns as
// wide as their widest text (every row measured) and never narrower than
// their title, and a footer of "第 n 页/共 m页" on the left and the
// company's name on the right. A text wider than its column (a column of a
// set width, or one as wide as the page) wraps within it and its row grows.
// Columns that do not fit the page's width continue on further pages: the
// rows of a page first, then the next columns of the same rows, each such
// page led by the first column again so that its rows can be told apart.
class GridPrintLayout
{
public:
    GridPrintLayout(DataSet* data, QList<PrintTableColumn> columns, QString title,
                    QString company);

    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    // Pages for a page of this size (device pixels at the resolution).
    int pageCount(const QRectF& page, const QPaintDevice* device) const;
    // The left footer of a page (1-based).
    static QString FooterText(int page, int pageCount);
    // Draws one page (1-based).
    void paintPage(QPainter& painter, const QRectF& page, int pageNo) const;
    // Prints every page; progress (pages done, pages) returning false stops
    // it. Returns the pages printed, 0 when stopped or failed.
    int print(QPrinter& printer,
              const std::function<bool(int done, int pages)>& progress = {}) const;
    // The groups of columns side by side on a page (indexes into the
    // columns), for a page of this size; a group after the first is printed
    // after the first column, which it does not hold.
    QList<QList<int>> columnPages(const QRectF& page, const QPaintDevice* device) const;
    // Each column's printed width (device pixels).
    QList<double> columnWidths(const QRectF& page, const QPaintDevice* device) const;

private:
    struct Metrics
    {
        double titleHeight, rowHeight, lineHeight, footerHeight;
        QList<double> widths;
        QList<QList<int>> bands; // the columns of each page across
        QList<int> rowPages;     // the first row (1-based) of each page down
        QList<quint16> lines;    // each row's lines (empty: one each)
        QList<bool> wraps;       // a column whose texts may wrap
        double rowHeightOf(int recNo) const
        {
            return lines.isEmpty() ? rowHeight : rowHeight + (lines[recNo - 1] - 1) * lineHeight;
        }
    };
    // Measured once per page size and resolution: every page reuses it.
    const Metrics& metrics(const QRectF& page, const QPaintDevice* device) const;
    Metrics measure(const QRectF& page, const QPaintDevice* device) const;
    QString cellText(int recNo, int column) const;
    QString cellText(int recNo, int column, int field) const;

    mutable std::optional<Metrics> m_metrics;
    mutable QSizeF m_measuredPage;
    mutable int m_measuredDpi = 0;

    QPointer<DataSet> m_data;
    QList<PrintTableColumn> m_columns;
    QString m_title;
    QString m_company;
};

// The company name printed in the footer; the start-up sets it.
std::function<QString()>& PreviewCompanyName();

// "预览报表": the print preview of a table with its tool bar.
class TFrm_PubPreviewEh : public TFrm_PagePreviewBase
{
    Q_OBJECT
public:
    explicit TFrm_PubPreviewEh(QWidget* parent = nullptr);
    ~TFrm_PubPreviewEh() override;

    void SetTable(DataSet* data, const QList<PrintTableColumn>& columns, const QString& title);

    void bbPrintClick();
    void bbSetupClick();
    void bbTitleClick();
    void bbCloseClick();
    // Prints every page on Printer, the gauge moving page by page; "停止"
    // stops it.
    void PrintPages();

    QAction *bbPrint, *bbSetup, *bbTitle, *bbClose;
    // The base's page view under this window's name.
    PagePreview* PreviewBox1;
    QString FTitle;
    std::unique_ptr<GridPrintLayout> FLayout;

protected:
    QString PageText(int page) const override;
    void BusyChanged(bool busy) override;

private:
    // Lays the pages out again for the printer's page.
    void updatePreview();
};

// The columns a grid prints: its visible bound columns, in their order,
// with their titles (the row-number column is not printed).
QList<PrintTableColumn> GridPrintColumns(const DBGridEh* grid);

// Previews the rows of a dataset as a table; result "0", or "-1" on failure
// ("报表预览失败，请重新启动软件后重试。").
void ShowTablePreview(DataSet* data, const QList<PrintTableColumn>& columns, const QString& title,
                      QString& result);
// The columns of a table print from the field table: the module's rows
// with 是否打印 in 顺序号 order whose column the dataset holds (never id or
// sysid), with their captions (标题名) and widths (显示宽度). Throws DbError.
QList<PrintTableColumn> FieldTablePrintColumns(const QString& module, const DataSet& data);

// "打印当前明细数据": the rows of a dataset printed as a table with the
// title, its columns from the field table of the module. An empty dataset
// says "数据为空，不能打印"; a failure "预览出错,请重新启动软件后重试！".
void ShowDataSetTablePrint(DataSet* data, const QString& module, const QString& title);

// The list's 打印: previews the grid with the list's title.
void ShowGridPreview(DBGridEh* grid, const QString& title, QString& result);

} // namespace kelvora
