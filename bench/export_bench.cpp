// Times the grid export of 65,000 register rows (the visible columns of a
// register list: texts, dates, whole numbers and amounts) to an xls file
// against writing the same cells as plain text (each cell's text, tabs and
// line ends, UTF-8) to a file replaced whole the same way, in the same run. It also follows the heap
// while the export reads the grid: the export writes rows as it reads them,
// so the heap grows by no more than a few MiB over the grid's own. Fails
// when the export takes more than 1.5 times the plain text, or its heap
// grows by more than 16 MiB.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/gridexport.h"

#include <QCoreApplication>
#include <QDate>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

using namespace kelvora;

namespace {

constexpr int kRows = 65000;
constexpr double kMaxRatio = 1.5;
constexpr double kMaxHeapGrowth = 16.0 * 1024 * 1024;

double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// The rows of a register list held in memory, as the grid holds them.
class RegisterGrid : public GridSource
{
public:
    QList<GridColumn> columns;
    QList<QVariantList> rows;
    // The heap's peak while the grid is read, sampled every 500 rows.
    mutable double peak = 0;
    bool watch = false;

    bool isOpen() const override { return true; }
    int columnCount() const override { return int(columns.size()); }
    GridColumn column(int index) const override { return columns[index]; }
    int rowCount() const override { return int(rows.size()); }
    QVariant cellValue(int row, int column) const override
    {
        if (watch && column == 0 && row % 500 == 0)
            peak = std::max(peak, heapInUse());
        return rows[row][column];
    }
};

RegisterGrid MakeGrid()
{
    RegisterGrid grid;
    const QList<std::pair<QString, GridFieldKind>> columns = {
        {"计量器具编号", GridFieldKind::Text}, {"计量器具名称", GridFieldKind::Text},
        {"规格型号", GridFieldKind::Text},     {"准确度等级", GridFieldKind::Text},
        {"测量范围", GridFieldKind::Text},     {"制造厂家", GridFieldKind::Text},
        {"出厂编号", GridFieldKind::Text},     {"使用部门", GridFieldKind::Text},
        {"使用人员", GridFieldKind::Text},     {"存放地点", GridFieldKind::Text},
        {"检定周期值", GridFieldKind::Integer}, {"检定日期", GridFieldKind::Date},
        {"有效日期", GridFieldKind::Date},     {"检定结果", GridFieldKind::Text},
        {"状态", GridFieldKind::Text},         {"购买价格", GridFieldKind::Currency}};
    for (const auto& [name, kind] : columns)
        grid.columns << GridColumn{name, name, kind, true};
    for (const bench::Instrument& i : bench::GenerateInstruments(kRows, QDate(2025, 3, 1)))
        grid.rows << QVariantList{i.number, i.name,     i.model,         i.accuracy,
                                  i.range,  i.maker,    i.serial,        i.depart,
                                  i.user,   i.location, i.cycleValue.toInt(), i.calibratedOn,
                                  i.validUntil, i.result, i.state,       i.price};
    return grid;
}

// The same cells as plain text, into a file replaced whole as the export's.
void PlainText(const RegisterGrid& grid, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QString line;
    for (const QVariantList& row : grid.rows) {
        line.clear();
        for (int c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += QLatin1Char('\t');
            const QVariant& v = row[c];
            line += v.typeId() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("yyyy-MM-dd"))
                                                   : v.toString();
        }
        line += QLatin1Char('\n');
        file.write(line.toUtf8());
    }
    file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir folder;
    RegisterGrid grid = MakeGrid();
    const QString text = folder.filePath(QStringLiteral("plain.txt"));
    const QString xls = folder.filePath(QStringLiteral("export.xls"));
    bool ok = XlsLimitProblem(grid).isEmpty();

    benchmark::RegisterBenchmark("xls/bare",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         PlainText(grid, text);
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xls/export",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         if (!WriteGridFile(grid, QStringLiteral("xls"), xls))
                                             state.SkipWithError("the export failed");
                                 })
        ->Unit(benchmark::kMillisecond);

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!bench::RatioWithin(reporter, QStringLiteral("xls"), "export", "grid export", kMaxRatio, false))
        ok = false;

    // The heap while one export runs, over the heap before it.
    malloc_trim(0);
    const double before = heapInUse();
    grid.peak = before;
    grid.watch = true;
    if (!WriteGridFile(grid, QStringLiteral("xls"), xls))
        ok = false;
    grid.watch = false;
    const double growth = grid.peak - before;
    bench::Out() << "xls: heap growth while exporting " << kRows << " rows = "
                 << QString::number(growth / 1024 / 1024, 'f', 2) << " MiB (limit "
                 << kMaxHeapGrowth / 1024 / 1024 << " MiB)" << Qt::endl;
    if (growth > kMaxHeapGrowth)
        ok = false;

    bench::Out() << (ok ? "grid export: passed" : "grid export: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
