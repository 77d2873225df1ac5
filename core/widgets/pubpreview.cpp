#include "core/widgets/pubpreview.h"

#include "core/messages.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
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
    QFont font = DefaultFormFont();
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
    QFontMetricsF title(PrintFont(20, true), device);
    m.rowHeight = body.height() * 1.5;
    m.titleHeight = title.height() * 2;
    m.footerHeight = body.height() * 2;
    m.rowsPerPage = std::max(
        1, int(std::floor((page.height() - m.titleHeight - m.footerHeight - m.rowHeight) /
                          m.rowHeight)));
    const int rows = m_data ? std::min(m_data->recordCount(), MeasuredRows) : 0;
    double total = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        double w = body.horizontalAdvance(m_columns[c].caption);
        for (int r = 1; r <= rows; ++r)
            w = std::max(w, body.horizontalAdvance(cellText(r, c)));
        w += body.height();
        m.widths << w;
        total += w;
    }
    if (total > page.width() && total > 0)
        for (double& w : m.widths)
            w *= page.width() / total;
    return m;
}

int GridPrintLayout::pageCount(const QRectF& page, const QPaintDevice* device) const
{
    const Metrics m = metrics(page, device);
    const int rows = m_data ? m_data->recordCount() : 0;
    return std::max(1, (rows + m.rowsPerPage - 1) / m.rowsPerPage);
}

void GridPrintLayout::paintPage(QPainter& painter, const QRectF& page, int pageNo) const
{
    const Metrics m = metrics(page, painter.device());
    const int rows = m_data ? m_data->recordCount() : 0;
    const int pages = std::max(1, (rows + m.rowsPerPage - 1) / m.rowsPerPage);
    painter.save();
    painter.setFont(PrintFont(20, true));
    painter.drawText(QRectF(page.left(), page.top(), page.width(), m.titleHeight),
                     Qt::AlignCenter, m_title);
    double y = page.top() + m.titleHeight;
    auto drawRow = [&](const std::function<QString(int)>& textOf, bool bold) {
        painter.setFont(PrintFont(9, bold));
        double x = page.left();
        for (int c = 0; c < m_columns.size(); ++c) {
            const QRectF cell(x, y, m.widths[c], m.rowHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(3, 0, -3, 0),
                             Qt::AlignVCenter | (bold ? Qt::AlignHCenter : Qt::AlignLeft),
                             textOf(c));
            x += m.widths[c];
        }
        y += m.rowHeight;
    };
    drawRow([&](int c) { return m_columns[c].caption; }, true);
    const int first = (pageNo - 1) * m.rowsPerPage + 1;
    for (int r = first; r < first + m.rowsPerPage && r <= rows; ++r)
        drawRow([&](int c) { return cellText(r, c); }, false);
    painter.setFont(PrintFont(9));
    const QRectF footer(page.left(), page.bottom() - m.footerHeight, page.width(), m.footerHeight);
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, FooterText(pageNo, pages));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, m_company);
    painter.restore();
}

void GridPrintLayout::print(QPrinter& printer) const
{
    QPainter painter(&printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel).translated(
        -printer.pageRect(QPrinter::DevicePixel).topLeft());
    const int pages = pageCount(page, &printer);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.newPage();
        paintPage(painter, page, p);
    }
}

// ---- TFrm_PubPreviewEh ----------------------------------------------------------

TFrm_PubPreviewEh::TFrm_PubPreviewEh(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("预览报表"));
    setFont(DefaultFormFont());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(QStringLiteral("工具栏"), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [&](const char* name, const QString& text, void (TFrm_PubPreviewEh::*slot)()) {
        QAction* a = ToolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    bbPrint = action("bbPrint", QStringLiteral("打印"), &TFrm_PubPreviewEh::bbPrintClick);
    bbSetup = action("bbSetup", QStringLiteral("设置"), &TFrm_PubPreviewEh::bbSetupClick);
    bbPrior = action("bbPrior", QStringLiteral("上页"), &TFrm_PubPreviewEh::bbPriorClick);
    bbNext = action("bbNext", QStringLiteral("下页"), &TFrm_PubPreviewEh::bbNextClick);
    bbStop = action("bbStop", QStringLiteral("停止"), &TFrm_PubPreviewEh::bbStopClick);
    bbTitle = action("bbTitle", QStringLiteral("标题"), &TFrm_PubPreviewEh::bbTitleClick);
    bbClose = action("bbClose", QStringLiteral("关闭"), &TFrm_PubPreviewEh::bbCloseClick);
    layout->addWidget(ToolBar);
    Printer = new QPrinter(QPrinter::HighResolution);
    PreviewBox1 = new QPrintPreviewWidget(Printer, this);
    PreviewBox1->setObjectName(QStringLiteral("PreviewBox1"));
    connect(PreviewBox1, &QPrintPreviewWidget::paintRequested, this,
            &TFrm_PubPreviewEh::paintRequested);
    layout->addWidget(PreviewBox1, 1);
    setWindowState(Qt::WindowMaximized);
    resize(1000, 700);
}

void TFrm_PubPreviewEh::SetTable(DataSet* data, const QList<PrintTableColumn>& columns,
                                 const QString& title)
{
    FTitle = title;
    const auto& company = PreviewCompanyName();
    FLayout =
        std::make_unique<GridPrintLayout>(data, columns, title, company ? company() : QString());
    PreviewBox1->updatePreview();
}

void TFrm_PubPreviewEh::paintRequested(QPrinter* printer)
{
    if (FLayout)
        FLayout->print(*printer);
}

void TFrm_PubPreviewEh::bbPrintClick()
{
    QPrintDialog dialog(Printer, this);
    if (RunModal(dialog) == QDialog::Accepted)
        PreviewBox1->print();
}

void TFrm_PubPreviewEh::bbSetupClick()
{
    QPageSetupDialog dialog(Printer, this);
    if (RunModal(dialog) == QDialog::Accepted)
        PreviewBox1->updatePreview();
}

void TFrm_PubPreviewEh::bbPriorClick()
{
    PreviewBox1->setCurrentPage(PreviewBox1->currentPage() - 1);
}

void TFrm_PubPreviewEh::bbNextClick()
{
    PreviewBox1->setCurrentPage(PreviewBox1->currentPage() + 1);
}

void TFrm_PubPreviewEh::bbStopClick()
{
    // The preview is drawn in one pass; there is nothing running to stop.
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
    PreviewBox1->updatePreview();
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

void ShowGridPreview(DBGridEh* grid, const QString& title, QString& result)
{
    ShowTablePreview(grid ? grid->dataSet() : nullptr, GridPrintColumns(grid), title, result);
}

} // namespace kelvora
