/*
 * Lays the rows of a dataset out as a paged table, and shows, retitles and prints it from a
 * preview window. measure() turns the page size, the fonts and the texts into column widths, row
 * heights and page breaks; pageCount() and paintPage() both read that one kept result, so page
 * numbers and contents agree. The window gives paintPage() to its page view as a callback, and
 * print() runs the same method on the printer. SetTable() has to come first, as it makes the
 * layout that the preview and the print need. The routines at the end collect the columns from a
 * grid or from the field table and run the window modally.
 */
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
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// measure() and paintPage() have to ask for the same size and weight, or the texts no longer fit
// the widths measured for them.
QFont PrintFont(int pointSize, bool bold = false)
{
    // The printed faces, whose text a PDF reader reads back as written.
    QFont font = DefaultFormFont();
    font.setFamilies(ReportFontFamilies());
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// The width of a text in a font, from each character's advance, kept as
// met: adding advances costs far less than shaping every printed cell.
class AdvanceSum
{
public:
    explicit AdvanceSum(const QFontMetricsF& metrics) : m_metrics(metrics) {}
    double operator()(const QString& text)
    {
        double sum = 0;
        for (const QChar ch : text) {
            // Half of a surrogate pair has no advance of its own, so the sum so far is dropped and
            // the whole text is measured at once.
            if (ch.isSurrogate())
                return m_metrics.horizontalAdvance(text);
            auto it = m_advances.constFind(ch.unicode());
            if (it == m_advances.constEnd())
                it = m_advances.insert(ch.unicode(), m_metrics.horizontalAdvance(ch));
            sum += *it;
        }
        return sum;
    }

private:
    // Held by reference: the metrics must outlive this object, as body does in measure().
    const QFontMetricsF& m_metrics;
    // Keyed by UTF-16 unit and good for one font on one device; another font needs an AdvanceSum
    // of its own.
    QHash<char16_t, qreal> m_advances;
};

// The lines of a text wrapped to a width: at word boundaries, else anywhere.
QStringList WrappedLines(const QString& text, const QFont& font, double width,
                         const QPaintDevice* device)
{
    // QTextLayout breaks a line at the Unicode line separator, not at a line feed. One character
    // replaces one, and the lines are cut from layout.text(), so the positions agree.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font,
                       const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the text, so it has to come before textLength() is
        // read.
        line.setLineWidth(width);
        // Trimming drops the blank or the separator left at the end of a broken line.
        lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one entry comes back whatever the text is.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

} // namespace

// Returned by reference so that a caller can assign the function. Until one is set it is empty,
// and SetTable() then prints an empty name.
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

// The page is used as given and so counts from 1: 2 and 5 give "第 2 页/共 5页". The window's label
// uses this text too, which keeps it the same as the printed footer.
QString GridPrintLayout::FooterText(int page, int pageCount)
{
    return QStringLiteral("第 ") + QString::number(page) + QStringLiteral(" 页/共 ") +
           QString::number(pageCount) + QStringLiteral("页");
}

QString GridPrintLayout::cellText(int recNo, int column) const
{
    return cellText(recNo, column, m_data->fieldIndex(m_columns[column].field));
}

// recNo counts from 1. A negative field index means that the dataset lacks the field: the column
// is still printed, with empty cells.
QString GridPrintLayout::cellText(int recNo, int, int f) const
{
    if (f < 0)
        return {};
    const QVariant v = m_data->valueAt(recNo, f);
    // A null stays blank, so that an unset value is not printed as 否.
    if (m_data->field(f).kind == FieldKind::Bool)
        return v.isNull() ? QString() : (v.toBool() ? QStringLiteral("是") : QStringLiteral("否"));
    return DataSetModel::formatValue(v, m_data->field(f).kind, m_data->field(f).displayFormat);
}

// The page size and the vertical resolution are the key, so an image and a printer that agree on
// both share one result. The title's text is not needed in it, as the title's height comes from
// its font alone. The reference points into m_metrics and holds the new values after a call with
// another key.
const GridPrintLayout::Metrics& GridPrintLayout::metrics(const QRectF& page,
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

// The steps build on each other: heights, then column widths, then the lines of each row, then the
// page breaks down and at last those across.
GridPrintLayout::Metrics GridPrintLayout::measure(const QRectF& page,
                                                  const QPaintDevice* device) const
{
    Metrics m;
    const QFont bodyFont = PrintFont(9);
    QFontMetricsF body(bodyFont, device);
    QFontMetricsF head(PrintFont(9, true), device);
    QFontMetricsF title(PrintFont(20, true), device);
    m.lineHeight = body.height();
    // Half a line of air goes to a row once, and each further line adds one lineHeight: a row of
    // three lines is 1.5 + 2 = 3.5 lines high.
    m.rowHeight = body.height() * 1.5;
    m.titleHeight = title.height() * 2;
    m.footerHeight = body.height() * 2;
    // Without a dataset there are no rows, so the loops below do not reach cellText(), which reads
    // through m_data.
    const int rows = m_data ? m_data->recordCount() : 0;
    // Looked up once for each column instead of once for each cell; -1 stands for a field that is
    // not there.
    QList<int> fields;
    for (const PrintTableColumn& column : m_columns)
        fields << (m_data ? m_data->fieldIndex(column.field) : -1);
    // Every column at the print's size, at least as wide as its title and
    // as its widest text over every row; the first column takes at most a
    // third of the page and the others what is left beside it, so that the
    // first column leads every page across.
    const double padding = body.height();
    // The padding above is the half body height that paintPage() leaves on each side of a cell's
    // text. The two have to change together.
    AdvanceSum advance(body);
    const int columns = int(m_columns.size());
    m.wraps.fill(false, columns);
    for (int c = 0; c < columns; ++c) {
        double w = head.horizontalAdvance(m_columns[c].caption);
        if (m_columns[c].width > 0) {
            // A width from the field table, in screen pixels: a longer text wraps.
            const int dpi = device ? device->logicalDpiX() : 96;
            // With 120 screen pixels at 300 dpi, 120 * 300 / 96 = 375 device pixels. The padding
            // is taken off because w is the width of the text alone, and it is added again below.
            w = std::max(w, m_columns[c].width * dpi / 96.0 - padding);
            m.wraps[c] = true;
        } else {
            for (int r = 1; r <= rows; ++r)
                w = std::max(w, advance(cellText(r, c, fields[c])));
        }
        // On a page 900 wide the first column gets at most 300. If it takes 200, another column
        // gets at most 700, so the two still fit side by side.
        const double most = c == 0 ? page.width() / 3
                                   : page.width() - (columns > 0 ? m.widths.value(0) : 0);
        if (w + padding > most) {
            // The title wins over the limit: with a limit of 60, a title of 80 and a padding of
            // 10, w becomes 80 and the column 90 wide.
            w = std::max(most, head.horizontalAdvance(m_columns[c].caption) + padding) - padding;
            m.wraps[c] = true;
        }
        // A title wider than the page is still held to the page's width.
        m.widths << std::min(w + padding, page.width());
    }
    // The rows whose texts wrap take more lines.
    if (std::find(m.wraps.cbegin(), m.wraps.cend(), true) != m.wraps.cend()) {
        m.lines.fill(1, rows);
        for (int c = 0; c < columns; ++c) {
            if (!m.wraps[c])
                continue;
            // Must equal the inner width that paintPage() wraps to, or the lines counted here
            // differ from the lines drawn.
            const double inner = m.widths[c] - padding;
            for (int r = 1; r <= rows; ++r) {
                const QString text = cellText(r, c, fields[c]);
                // Added advances are never narrower than the shaped text:
                // only a text over the width by them is shaped.
                if (!text.contains(QLatin1Char('\n')) &&
                    (advance(text) <= inner || body.horizontalAdvance(text) <= inner + 0.5))
                    continue;
                const qsizetype n = WrappedLines(text, bodyFont, inner, device).size();
                // The lower bound is the count so far, so a row keeps the highest count of its
                // columns: 2, 3 and 1 lines leave 3. One row is held to 1000 lines.
                m.lines[r - 1] = quint16(std::clamp<qsizetype>(n, m.lines[r - 1], 1000));
            }
        }
        // An empty list tells rowHeightOf() that each row has one line.
        if (std::all_of(m.lines.cbegin(), m.lines.cend(), [](quint16 n) { return n == 1; }))
            m.lines.clear();
    }
    // Rows down a page while they fit below the column titles.
    const double room = page.height() - m.titleHeight - m.footerHeight - m.rowHeight;
    double y = 0;
    for (int r = 1; r <= rows; ++r) {
        const double h = m.rowHeightOf(r);
        // With a room of 100 and rows of 40, rows 1 and 2 reach 80 and row 3 would reach 120, so
        // it opens the next page and rowPages is 1, 3. The test y > 0 lets a row taller than the
        // room stand on a page instead of leaving an empty one before it. The half pixel absorbs
        // rounding.
        if (m.rowPages.isEmpty() || (y > 0 && y + h > room + 0.5)) {
            m.rowPages << r;
            y = 0;
        }
        y += h;
    }
    // A table without rows still gets one page with its titles.
    if (m.rowPages.isEmpty())
        m.rowPages << 1;
    // Columns side by side while they fit; the rest continue on further
    // pages after the first column.
    QList<int> band;
    double used = 0;
    for (int c = 0; c < columns; ++c) {
        // Widths of 200, 300, 250 and 250 on a page of 700 give the bands 0, 1 and 2, 3: the third
        // column would reach 750, so it starts a new band. There the count starts at 200 for the
        // repeated first column, and 200 + 250 + 250 just fits.
        if (!band.isEmpty() && used + m.widths[c] > page.width() + 0.5) {
            m.bands << band;
            band.clear();
            used = m.widths[0];
        }
        band << c;
        used += m.widths[c];
    }
    // Added even when empty, so there is at least one band and paintPage() can divide by their
    // number.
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

// Each group of rows is printed once for each band: 3 pages down and 2 bands across make 6 pages.
int GridPrintLayout::pageCount(const QRectF& page, const QPaintDevice* device) const
{
    const Metrics& m = metrics(page, device);
    return int(m.rowPages.size()) * int(m.bands.size());
}

void GridPrintLayout::paintPage(QPainter& painter, const QRectF& page, int pageNo) const
{
    const Metrics& m = metrics(page, painter.device());
    const int rows = m_data ? m_data->recordCount() : 0;
    const int bands = int(m.bands.size());
    const int pages = int(m.rowPages.size()) * bands;
    if (pageNo < 1 || pageNo > pages)
        return;
    // Pages run across before they run down. With 2 bands, page 4 gives 3 / 2 = 1 and 3 % 2 = 1:
    // the second group of rows, second band.
    const int rowPage = (pageNo - 1) / bands;
    const int across = (pageNo - 1) % bands;
    QList<int> columns = m.bands[across];
    if (across > 0)
        columns.prepend(0);
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(PrintFont(20, true));
    painter.drawText(QRectF(page.left(), page.top(), page.width(), m.titleHeight),
                     Qt::AlignCenter, m_title);
    double y = page.top() + m.titleHeight;
    const QFont bodyFont = PrintFont(9);
    const QFontMetricsF body(bodyFont, painter.device());
    // Draws one row at y and moves y below it, so the calls have to come in printed order. bold
    // marks the row of column titles, which is centred and does not wrap.
    auto drawRow = [&](const std::function<QString(int)>& textOf, bool bold, double height) {
        painter.setFont(bold ? PrintFont(9, true) : bodyFont);
        double x = page.left();
        for (int c : columns) {
            const QRectF cell(x, y, m.widths[c], height);
            painter.drawRect(cell);
            const QRectF inner = cell.adjusted(body.height() / 2, 0, -body.height() / 2, 0);
            const QString text = textOf(c);
            if (!bold && m.wraps.value(c) && body.horizontalAdvance(text) > inner.width() + 0.5) {
                // Wrapped within its column, from the row's top.
                const QStringList lines = WrappedLines(text, bodyFont, inner.width(), painter.device());
                // The first line stands where a row of one line has its text, (1.5 - 1) / 2 = a
                // quarter line below the top, so it lines up with the short texts beside it.
                double line = y + (m.rowHeight - m.lineHeight) / 2;
                for (const QString& part : lines) {
                    painter.drawText(QRectF(inner.left(), line, inner.width(), m.lineHeight),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
                    line += m.lineHeight;
                }
            } else if (height > m.rowHeight) {
                // In a grown row a text that is not wrapped keeps to the height of a plain row,
                // level with the first line of its neighbours.
                painter.drawText(QRectF(inner.left(), y, inner.width(), m.rowHeight),
                                 Qt::AlignVCenter | (bold ? Qt::AlignHCenter : Qt::AlignLeft), text);
            } else {
                painter.drawText(inner, Qt::AlignVCenter | (bold ? Qt::AlignHCenter : Qt::AlignLeft),
                                 text);
            }
            x += m.widths[c];
        }
        y += height;
    };
    drawRow([&](int c) { return m_columns[c].caption; }, true, m.rowHeight);
    QList<int> fields;
    for (const PrintTableColumn& column : m_columns)
        fields << (m_data ? m_data->fieldIndex(column.field) : -1);
    const int first = m.rowPages[rowPage];
    // With rowPages 1, 3 and five rows, the first page down prints rows 1 and 2 and the second
    // rows 3 to 5.
    const int end = rowPage + 1 < m.rowPages.size() ? m.rowPages[rowPage + 1] : rows + 1;
    // The breaks were kept from the measuring, so r is also checked against the present row count,
    // in case the dataset has shrunk or gone since.
    for (int r = first; r < end && r <= rows; ++r)
        drawRow([&](int c) { return cellText(r, c, fields[c]); }, false, m.rowHeightOf(r));
    // Without rows the painter still has the bold font of the column titles.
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
    // A painter on the printer starts at the corner of the printable area, so the rectangle is
    // moved to begin at (0, 0).
    const QRectF page = printer.pageRect(QPrinter::DevicePixel).translated(
        -printer.pageRect(QPrinter::DevicePixel).topLeft());
    const int pages = pageCount(page, &printer);
    for (int p = 1; p <= pages; ++p) {
        // Asked for between pages only, so that no blank sheet is added.
        if (p > 1)
            printer.newPage();
        paintPage(painter, page, p);
        // Asked after each page, the last included. A stop returns 0 although pages have already
        // been drawn.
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
    // BusyChanged() uses the four actions, so they have to exist before the busy state is set.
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
    // The old layout is freed here while the page view still holds a callback that points to it,
    // so updatePreview() has to follow at once.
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
    // The printable size moved to the origin, the same shape of page that print() works with.
    const QRectF page(0, 0, paint.width(), paint.height());
    // Counted on an image of the printer's resolution: the pages are the
    // printer's, without drawing any.
    QImage probe(1, 1, QImage::Format_RGB32);
    // The image counts in dots per metre: 300 dpi gives 300 / 0.0254, rounded to 11811. Both have
    // to be set before pageCount(), because the fonts are measured on this device.
    probe.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    probe.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    const int pages = FLayout->pageCount(page, &probe);
    GridPrintLayout* grid = FLayout.get();
    // The view counts pages from 0 and paintPage() from 1. The offset moves the drawing from the
    // paper's corner to that of the printable area. The captured pointer is owned by FLayout.
    PreviewBox1->setPages(pages, paper.size(), dpi,
                          [grid, page, offset = paint.topLeft()](QPainter& painter, int p) {
                              painter.translate(offset);
                              grid->paintPage(painter, page, p + 1);
                          });
    showPage(PreviewBox1->currentPage());
}

QString TFrm_PubPreviewEh::PageText(int page) const
{
    // The page comes in counted from 0. An empty preview reads as page 1 of 1.
    return GridPrintLayout::FooterText(page + 1, std::max(1, PreviewBox1->pageCount()));
}

// Setting up or retitling would change the printer or the layout under a running print, and
// closing would end the window, so the four commands are off meanwhile.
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
    // print() returns 0 for a stop as well as for a failure. The result of RunBusy() tells them
    // apart, and a stop shows no message.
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
    // Another paper or margin changes the printable size, so the pages are counted again.
    if (RunModal(dialog) == QDialog::Accepted)
        updatePreview();
}

void TFrm_PubPreviewEh::bbTitleClick()
{
    const auto answer = messageSink().inputBox(QStringLiteral("报表名称"),
                                               QStringLiteral("请输入新的报表名称"), FTitle);
    // A cancelled or blank answer keeps the present title. The trimming is for this test alone:
    // the title is stored as typed.
    if (!answer || answer->trimmed().isEmpty())
        return;
    FTitle = *answer;
    if (FLayout)
        FLayout->setTitle(FTitle);
    // A redraw is enough, since the title's text has no part in the measured layout.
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
    // The width stays 0, so the print measures the texts and does not follow the grid's column
    // widths on screen.
    for (const DBGridColumn& c : grid->gridColumns())
        if (!c.fieldName.isEmpty() && c.visible)
            columns << PrintTableColumn{c.fieldName, c.title};
    return columns;
}

void ShowTablePreview(DataSet* data, const QList<PrintTableColumn>& columns, const QString& title,
                      QString& result)
{
    // Set before anything can throw, so a failure leaves "-1". "0" means that the window was shown
    // and closed, printed or not.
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
        // The dataset's own spelling of the name is taken over that of the field table, and it
        // also serves as the title when the row has no caption.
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
        // Inside the try because reading the field table can throw; that failure gives the same
        // message as one of the window.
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
    // Without a grid both the dataset and the columns are empty, and the preview has one page with
    // the title and the footer.
    ShowTablePreview(grid ? grid->dataSet() : nullptr, GridPrintColumns(grid), title, result);
}

} // namespace kelvora
