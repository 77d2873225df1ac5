// Times the register ledger (the report template 台账报表 filled with the
// register's rows) written to a PDF against a simple table of the same rows
// and columns drawn straight with QPainter on a QPdfWriter (fixed row
// height, a rectangle and a text per cell, the page breaks counted), at
// 1,000 and 10,000 rows, in the same run. The report engine reads its rows
// from memory, so no database takes part. Fails when the ledger takes more
// than twice the simple table.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/clock.h"
#include "core/report.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kelvora;

namespace {

constexpr double kMaxRatio = 2.0;

// The ledger's columns, as the template names them.
const QStringList& Columns()
{
    // MakeRows pairs these names with an instrument's values by position, so both lists must keep
    // the same length and order. A name moved here alone would put values under the wrong column.
    static const QStringList columns = {"计量器具编号", "计量器具名称", "规格型号", "测量范围",
                                        "准确度等级",   "出厂编号",     "制造厂家", "使用部门",
                                        "检定周期",     "检定日期",     "有效日期", "检定结果",
                                        "状态"};
    return columns;
}

// One register in two forms, row for row in the same order. A text row has one cell more than its
// map, the row number in front.
struct Rows
{
    QList<QVariantMap> maps;   // for the template
    QList<QStringList> texts;  // for the simple table: the same values as text
};

// Runs before any benchmark starts, so generating and formatting the rows is not part of either
// measured time.
Rows MakeRows(int count)
{
    Rows rows;
    const QList<bench::Instrument> instruments =
        bench::GenerateInstruments(count, QDate(2025, 3, 1));
    int n = 0;
    for (const bench::Instrument& i : instruments) {
        const QVariantList values = {i.number,   i.name,  i.model,        i.range,
                                     i.accuracy, i.serial, i.maker,       i.depart,
                                     i.cycle,    i.calibratedOn, i.validUntil, i.result,
                                     i.state};
        QVariantMap map;
        // The row number, counted from 1, is the extra first cell that SimpleTable allows for with
        // its column count plus one.
        QStringList texts{QString::number(++n)};
        for (int c = 0; c < Columns().size(); ++c) {
            map.insert(Columns()[c], values[c]);
            // The map keeps a date as a QDate for the template to format; only the text form is
            // fixed here.
            texts << (values[c].typeId() == QMetaType::QDate
                          ? values[c].toDate().toString(QStringLiteral("yyyy-MM-dd"))
                          : values[c].toString());
        }
        rows.maps << map;
        rows.texts << texts;
    }
    return rows;
}

void SimpleTable(const QString& path, const QList<QStringList>& rows)
{
    QPdfWriter writer(path);
    // Resolution and page layout are set before the painter starts on the writer, so they already
    // hold for the first page.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
    QPainter painter(&writer);
    QFont font;
    font.setFamilies(ReportFontFamilies());
    font.setPointSizeF(8.5);
    painter.setFont(font);
    // Only the size is used, as the painter's origin is already inside the margins. A4 landscape
    // less 12 mm on each side is 273 by 186 mm, about 3224 by 2197 pixels at 300 dpi, so each of
    // the 14 columns is about 230 pixels wide.
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    // Measuring against the writer gives the height in its own 300 dpi pixels, the unit of the
    // page size it is divided into below.
    const double rowHeight = QFontMetricsF(font, &writer).height() * 1.5;
    const int columns = int(Columns().size()) + 1;
    const double width = page.width() / columns;
    // One row height is kept free at the top of each page. If 40 heights fit, 39 rows are drawn at
    // 1 to 39 heights down, the last ends at 40, and row index 39 opens the second page. The
    // result must stay above zero, as it is the divisor for the page position.
    const int perPage = int(std::floor(page.height() / rowHeight)) - 1;
    for (int r = 0; r < rows.size(); ++r) {
        const int onPage = r % perPage;
        // The first page exists once the painter has begun, so row 0 must not ask for another.
        if (r > 0 && onPage == 0)
            writer.newPage();
        const double y = (onPage + 1) * rowHeight;
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(c * width, y, width, rowHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             rows[r][c]);
        }
    }
}

// Loads the template anew on each call, so the measured time covers loading and filling it as well
// as writing the PDF.
void Ledger(const QString& path, const QList<QVariantMap>& rows, benchmark::State& state)
{
    ReportTemplate report = ReportTemplate::Load(QStringLiteral("台账报表"));
    report.SetMemo(QStringLiteral("memo_company"), QStringLiteral("东方仪表有限公司"));
    report.SetBand(QStringLiteral("detail"), rows);
    QString error;
    if (!report.WritePdf(path, &error))
        state.SkipWithError(error.toStdString().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so the variable has to be
    // set before that. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Clock::setFixed(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("bench.pdf"));
    const QList<int> sizes = {1000, 10000};
    QList<Rows> data;
    for (int rows : sizes)
        data << MakeRows(rows);
    for (int s = 0; s < sizes.size(); ++s) {
        // The pointer goes into the benchmark closures and is used only when they run, so data
        // must be complete by now: a later append could move its elements.
        const Rows* rows = &data[s];
        // The ratio check below builds the same "1000 rows" text to find the results, so the two
        // spellings must change together.
        const QString label = QString::number(sizes[s]) + QStringLiteral(" rows");
        benchmark::RegisterBenchmark((label + QStringLiteral("/bare")).toStdString().c_str(),
                                     [rows, pdf](benchmark::State& state) {
                                         for (auto _ : state)
                                             SimpleTable(pdf, rows->texts);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((label + QStringLiteral("/ledger")).toStdString().c_str(),
                                     [rows, pdf](benchmark::State& state) {
                                         for (auto _ : state)
                                             Ledger(pdf, rows->maps, state);
                                     })
            ->Unit(benchmark::kMillisecond);
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool ok = true;
    // No early exit: a failed ratio at 1,000 rows still leaves the 10,000 rows to be compared.
    for (int rows : sizes)
        if (!bench::RatioWithin(reporter, QString::number(rows) + QStringLiteral(" rows"),
                                "ledger", "ledger to PDF", kMaxRatio, false))
            ok = false;
    bench::Out() << (ok ? "report engine: passed" : "report engine: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
