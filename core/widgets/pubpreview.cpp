#include "core/widgets/pubpreview.h"

#include "core/fieldtable.h"
#include "core/report.h"
#include "core/messages.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "core/widgets/pagepreview.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// Rows measured for the widths of the columns: enough to find the wide
// texts without reading a whole register.
constexpr int MeasuredRows = 2000;

QFont PrintFont(int pointSize, bool bold = false)
{
    // The printed faces, whose text a PDF reader reads back as written.
    QFont font = DefaultFormFont();
    font.setFamilies(ReportFontFamilies());
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

std::function<QString()>& PreviewCompanyName()
{
    static std::function<QString()> source;
    return source;
}

// ---- GridPrintLayout ------------------------------------------------------------

GridPrintLayout::GridPrintLayout(DataSet* data, QList<PrintTableColumn> columns, QString title,
                                 QString company)
    : m_data(data), m_columns(std::move(columns)), m_title(std::move(title)),
      m_company(std::move(company))
{
}

QString GridPrintLayout::FooterText(int page, int pageCount)
{
    return QStringLiteral("第 ") + QString::number(page) + QStringLiteral(" 页/共 ") +
           QString::number(pageCount) + QStringLiteral("页");
}

QString GridPrintLayout::cellText(int recNo, int column) const
{
    const int f = m_data->fieldIndex(m_columns[column].field);
    if (f < 0)
        return {};
    const QVariant v = m_data->valueAt(recNo, f);
    if (m_data->field(f).kind == FieldKind::Bool)
        return v.isNull() ? QString() : (v.toBool() ? QStringLiteral("是") : QStringLiteral("否"));
    return DataSetModel::formatValue(v, m_data->field(f).kind, m_data->field(f).displayFormat);
}

GridPrintLayout::Metrics GridPrintLayout::metrics(const QRectF& page,
                                                  const QPaintDevice* device) const
{
    const int dpi = device ? device->logicalDpiY() : 0;
    if (!m_metrics || m_measuredPage != page.size() || m_measuredDpi != dpi) {
        m_metrics = measure(page, device);
        m_measuredPage = page.size();
        m_measuredDpi = dpi;
    }
    return *m_metrics;
}

GridPrintLayout::Metrics GridPrintLayout::measure(const QRectF& page,
                                                  const QPaintDevice* device) const
{
    Metrics m;
    QFontMetricsF body(PrintFont(9), device);
    QFontMetricsF head(PrintFont(9, true), device);
    QFontMetricsF title(PrintFont(20, true), device);
    m.rowHeight = body.height() * 1.5;
    m.titleHeight = title.height() * 2;
    m.footerHeight = body.height() * 2;
    m.rowsPerPage = std::max(
        1, int(std::floor((page.height() - m.titleHeight - m.footerHeight - m.rowHeight) /
                          m.rowHeight)));
    const int rows = m_data ? std::min(m_data->recordCount(), MeasuredRows) : 0;
    // Every column at the print's size, at least as wide as its title; a
    // column wider than the page is cut to it (its texts elided).
    const double padding = body.height();
    for (int c = 0; c < m_columns.size(); ++c) {
        double w = head.horizontalAdvance(m_columns[c].caption);
        if (m_columns[c].width > 0) {
            // A width from the field table, in screen pixels.
            const int dpi = device ? device->logicalDpiX() : 96;
            w = std::max(w, m_columns[c].width * dpi / 96.0 - padding);
        } else {
            for (int r = 1; r <= rows; ++r)
                w = std::max(w, body.horizontalAdvance(cellText(r, c)));
        }
        m.widths << std::min(w + padding, page.width());
    }
    // Columns side by side while they fit; the rest continue on further pages.
    QList<int> band;
    double used = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!band.isEmpty() && used + m.widths[c] > page.width() + 0.5) {
            m.bands << band;
            band.clear();
            used = 0;
        }
        band << c;
        used += m.widths[c];
    }
    m.bands << band;
    return m;
}

QList<QList<int>> GridPrintLayout::columnPages(const QRectF& page, const QPaintDevice* device) const
{
    return metrics(page, device).bands;
}

QList<double> GridPrintLayout::columnWidths(const QRectF& page, const QPaintDevice* device) const
{
    return metrics(page, device).widths;
}

int GridPrintLayout::pageCount(const QRectF& page, const QPaintDevice* device) const
{
    const Metrics m = metrics(page, device);
    const int rows = m_data ? m_data->recordCount() : 0;
    return std::max(1, (rows + m.rowsPerPage - 1) / m.rowsPerPage) * int(m.bands.size());
}

void GridPrintLayout::paintPage(QPainter& painter, const QRectF& page, int pageNo) const
{
    const Metrics m = metrics(page, painter.device());
    const int rows = m_data ? m_data->recordCount() : 0;
    const int bands = int(m.bands.size());
    const int pages = std::max(1, (rows + m.rowsPerPage - 1) / m.rowsPerPage) * bands;
    const int rowPage = (pageNo - 1) / bands;
    const QList<int>& columns = m.bands[(pageNo - 1) % bands];
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(PrintFont(20, true));
    painter.drawText(QRectF(page.left(), page.top(), page.width(), m.titleHeight),
                     Qt::AlignCenter, m_title);
    double y = page.top() + m.titleHeight;
    const QFont bodyFont = PrintFont(9);
    const QFontMetricsF body(bodyFont, painter.device());
    auto drawRow = [&](const std::function<QString(int)>& textOf, bool bold) {
        painter.setFont(bold ? PrintFont(9, true) : bodyFont);
        double x = page.left();
        for (int c : columns) {
            const QRectF cell(x, y, m.widths[c], m.rowHeight);
            painter.drawRect(cell);
            const QRectF inner = cell.adjusted(body.height() / 2, 0, -body.height() / 2, 0);
            QString text = textOf(c);
            if (!bold && body.horizontalAdvance(text) > inner.width())
                text = body.elidedText(text, Qt::ElideRight, inner.width());
            painter.drawText(inner, Qt::AlignVCenter | (bold ? Qt::AlignHCenter : Qt::AlignLeft),
                             text);
            x += m.widths[c];
        }
        y += m.rowHeight;
    };
    drawRow([&](int c) { return m_columns[c].caption; }, true);
    const int first = rowPage * m.rowsPerPage + 1;
    for (int r = first; r < first + m.rowsPerPage && r <= rows; ++r)
        drawRow([&](int c) { return cellText(r, c); }, false);
    painter.setFont(bodyFont);
    const QRectF footer(page.left(), page.bottom() - m.footerHeight, page.width(), m.footerHeight);
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, FooterText(pageNo, pages));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, m_company);
    painter.restore();
}

int GridPrintLayout::print(QPrinter& printer,
                           const std::function<bool(int done, int pages)>& progress) const
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel).translated(
        -printer.pageRect(QPrinter::DevicePixel).topLeft());
    const int pages = pageCount(page, &printer);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.newPage();
        paintPage(painter, page, p);
        if (progress && !progress(p, pages)) {
            painter.end();
            return 0;
        }
    }
    painter.end();
    return pages;
}

// ---- TFrm_PubPreviewEh ----------------------------------------------------------

TFrm_PubPreviewEh::TFrm_PubPreviewEh(QWidget* parent)
    : TFrm_PagePreviewBase(parent), PreviewBox1(PreviewBox)
{
    setWindowTitle(QStringLiteral("预览报表"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bbPrint = AddCommand("bbPrint", QStringLiteral("打印"), [this] { bbPrintClick(); });
    bbSetup = AddCommand("bbSetup", QStringLiteral("设置"), [this] { bbSetupClick(); });
    AddPageCommands();
    bbTitle = AddCommand("bbTitle", QStringLiteral("标题"), [this] { bbTitleClick(); });
    bbClose = AddCommand("bbClose", QStringLiteral("关闭"), [this] { bbCloseClick(); });
    layout->addWidget(ToolBar);
    // The page number and the progress of a print sit in a bar of their own,
    // so that the tool bar holds the commands only.
    auto* status = new QHBoxLayout;
    status->setContentsMargins(6, 2, 6, 2);
    status->addWidget(Lab_Page);
    status->addStretch(1);
    status->addWidget(Gauge);
    layout->addLayout(status);
    PreviewBox1->setObjectName(QStringLiteral("PreviewBox1"));
    layout->addWidget(PreviewBox1, 1);
    setBusy(false);
    setWindowState(Qt::WindowMaximized);
    resize(1000, 700);
}

TFrm_PubPreviewEh::~TFrm_PubPreviewEh() = default;

void TFrm_PubPreviewEh::SetTable(DataSet* data, const QList<PrintTableColumn>& columns,
                                 const QString& title)
{
    FTitle = title;
    const auto& company = PreviewCompanyName();
    FLayout =
        std::make_unique<GridPrintLayout>(data, columns, title, company ? company() : QString());
    updatePreview();
}

void TFrm_PubPreviewEh::updatePreview()
{
    if (!FLayout) {
        PreviewBox1->setPages(0, {}, 96, {});
        return;
    }
    const int dpi = Printer->resolution();
    const QRectF paper = Printer->pageLayout().fullRectPixels(dpi);
    const QRectF paint = Printer->pageLayout().paintRectPixels(dpi);
    const QRectF page(0, 0, paint.width(), paint.height());
    // Counted on an image of the printer's resolution: the pages are the
    // printer's, without drawing any.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    probe.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    const int pages = FLayout->pageCount(page, &probe);
    GridPrintLayout* grid = FLayout.get();
    PreviewBox1->setPages(pages, paper.size(), dpi,
                          [grid, page, offset = paint.topLeft()](QPainter& painter, int p) {
                              painter.translate(offset);
                              grid->paintPage(painter, page, p + 1);
                          });
    showPage(PreviewBox1->currentPage());
}

QString TFrm_PubPreviewEh::PageText(int page) const
{
    return GridPrintLayout::FooterText(page + 1, std::max(1, PreviewBox1->pageCount()));
}

void TFrm_PubPreviewEh::BusyChanged(bool busy)
{
    bbPrint->setEnabled(!busy);
    bbSetup->setEnabled(!busy);
    bbTitle->setEnabled(!busy);
    bbClose->setEnabled(!busy);
}

void TFrm_PubPreviewEh::bbPrintClick()
{
    QPrintDialog dialog(Printer.get(), this);
    if (RunModal(dialog) == QDialog::Accepted)
        PrintPages();
}

void TFrm_PubPreviewEh::PrintPages()
{
    if (!FLayout)
        return;
    int printed = 0;
    const bool stopped = RunBusy([&] {
        printed = FLayout->print(*Printer,
                                 [this](int done, int pages) { return Progress(done, pages); });
    });
    if (printed <= 0 && !stopped)
        ShowMessageBox(QStringLiteral("打印失败，请重新启动软件后重试。"));
}

void TFrm_PubPreviewEh::bbSetupClick()
{
    QPageSetupDialog dialog(Printer.get(), this);
    if (RunModal(dialog) == QDialog::Accepted)
        updatePreview();
}

void TFrm_PubPreviewEh::bbTitleClick()
{
    const auto answer = messageSink().inputBox(QStringLiteral("报表名称"),
                                               QStringLiteral("请输入新的报表名称"), FTitle);
    if (!answer || answer->trimmed().isEmpty())
        return;
    FTitle = *answer;
    if (FLayout)
        FLayout->setTitle(FTitle);
    PreviewBox1->refresh();
}

void TFrm_PubPreviewEh::bbCloseClick()
{
    close();
}

// ---- show routines ---------------------------------------------------------------

QList<PrintTableColumn> GridPrintColumns(const DBGridEh* grid)
{
    QList<PrintTableColumn> columns;
    if (!grid)
        return columns;
    for (const DBGridColumn& c : grid->gridColumns())
        if (!c.fieldName.isEmpty() && c.visible)
            columns << PrintTableColumn{c.fieldName, c.title};
    return columns;
}

void ShowTablePreview(DataSet* data, const QList<PrintTableColumn>& columns, const QString& title,
                      QString& result)
{
    result = QStringLiteral("-1");
    try {
        TFrm_PubPreviewEh form;
        form.SetTable(data, columns, title);
        RunModal(form);
        result = QStringLiteral("0");
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("报表预览失败，请重新启动软件后重试。"));
    }
}

QList<PrintTableColumn> FieldTablePrintColumns(const QString& module, const DataSet& data)
{
    QList<PrintTableColumn> columns;
    for (const FieldTableRow& row : ReadFieldTable(data.connection(), module)) {
        if (!row.print)
            continue;
        const int f = data.fieldIndex(row.fieldName);
        if (f < 0)
            continue;
        const QString name = data.field(f).name;
        if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("sysid"), Qt::CaseInsensitive) == 0)
            continue;
        columns << PrintTableColumn{name, row.caption.isEmpty() ? name : row.caption, row.width};
    }
    return columns;
}

void ShowDataSetTablePrint(DataSet* data, const QString& module, const QString& title)
{
    if (!data || !data->isActive() || data->isEmpty()) {
        ShowMessageBox(QStringLiteral("数据为空，不能打印"));
        return;
    }
    try {
        const QList<PrintTableColumn> columns = FieldTablePrintColumns(module, *data);
        TFrm_PubPreviewEh form;
        form.SetTable(data, columns, title);
        RunModal(form);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("预览出错,请重新启动软件后重试！"));
    }
}

void ShowGridPreview(DBGridEh* grid, const QString& title, QString& result)
{
    ShowTablePreview(grid ? grid->dataSet() : nullptr, GridPrintColumns(grid), title, result);
}

} // namespace kelvora
