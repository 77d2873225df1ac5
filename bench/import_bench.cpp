// Times the whole path of the register wizard's import of a workbook of
// 10,000 rows, as its steps run it: the workbook's read (with its progress),
// the destinations offered and the columns matched by title, the rows'
// conversion and writes with the neutral values, department links and
// departments made (one transaction), the progress bar paced by time, and
// the dictionary step (item classes and calibration organisations derived
// from the register). Against it: the same workbook read by the same reader
// plus a bare prepared insert loop of the same rows and columns in one
// transaction. On SQLite and (when the KELVORA_TEST_PG* variables name a
// server) on PostgreSQL. Each round starts from an empty register,
// department, class and organisation table (emptied outside the timing).
// Fails when the import takes more than 1.5 times the bare side.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/excelimport.h"
#include "register/mastertree.h"
#include "register/organisations.h"
#include "register/workbook.h"
#include "tests/register/xlsxwriter.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kRows = 10000;
constexpr double kMaxRatio = 1.5;
constexpr int kRoundsPerSample = 3;

// The sheet's columns: titles as the register names them.
const QStringList& Columns()
{
    static const QStringList columns = {"计量器具编号", "计量器具名称", "规格型号", "准确度等级", "测量范围",
                                        "制造厂家",     "出厂编号",     "使用部门", "存放地点",   "确认间隔",
                                        "检定周期值",   "检定周期单位", "检定日期", "有效日期",   "购买价格"};
    return columns;
}

struct Target : bench::Connection
{
    QString workbook; // the .xlsx of the rows
    QList<QVariantList> bareRows; // the converted values, as the import binds them
};

// The workbook read as the wizard reads it, its progress paced alike.
Worksheet readWorkbook(const Target& t)
{
    ProgressPace pace;
    int shown = 0;
    WorkbookResult read = ReadWorkbookSheet(t.workbook, 0, [&](int permille) {
        if (!pace.due())
            return;
        shown = permille;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!read.ok || read.sheet.rowCount != kRows + 1)
        throw DbError(QSqlError("the workbook could not be read: " + read.error), "read", KindOf(t.db));
    return std::move(read.sheet);
}

bool prepare(Target& t, const QString& folder)
{
    const QList<bench::Instrument> instruments = bench::GenerateInstruments(kRows, Clock::today());
    QList<QStringList> rows{Columns()};
    for (const bench::Instrument& i : instruments) {
        rows.push_back({i.number, i.name, i.model, i.accuracy, i.range, i.maker, i.serial, i.depart, i.location,
                        i.regime, i.cycleValue, i.cycleUnit, i.calibratedOn.toString("yyyy-MM-dd"),
                        i.validUntil.toString("yyyy-MM-dd"), WorkbookNumberText(i.price)});
        t.bareRows.push_back({i.number, i.name, i.model, i.accuracy, i.range, i.maker, i.serial, i.depart,
                              i.location, i.regime, i.cycleValue, i.cycleUnit, i.calibratedOn, i.validUntil,
                              i.price});
    }
    t.workbook = folder + "/" + t.label + ".xlsx";
    if (!test::WriteTextXlsx(t.workbook, rows)) {
        bench::Out() << t.label << ": the workbook could not be written" << Qt::endl;
        return false;
    }
    return true;
}

// What the wizard's "开始导入" runs once the sheet is read: the mapping
// (the destinations offered, each sheet title matched without case as
// "自动匹配" does), the rows with the bar's progress paced by time, and the
// dictionary step.
void wizardImport(const Target& t, const Worksheet& sheet, benchmark::State& state)
{
    const ImportProfile& profile = ImportProfile::of(ImportKind::Register);
    const QList<ImportDestination> offered = ImportDestinations(t.db, profile);
    QList<ImportMapping> mappings;
    for (int c = 1; c <= sheet.columnCount; ++c) {
        const QString title = sheet.cell(1, c);
        for (const ImportDestination& d : offered)
            if (d.name.compare(title, Qt::CaseInsensitive) == 0) {
                mappings << ImportMapping{c, title, d};
                break;
            }
    }
    if (mappings.size() != Columns().size() || !FirstColumnIsKey(mappings, profile)) {
        state.SkipWithError("a column is not offered for import");
        return;
    }
    const int n = ImportRowCount(sheet, mappings);
    ProgressPace pace;
    int shown = 0;
    const auto progress = [&](int i) {
        if (!pace.due() && i < n)
            return;
        shown = i;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    ImportOptions options; // as the wizard sets them for an operator of every scope
    options.completeRegisterRows = true;
    const ImportOutcome o = RunImport(t.db, profile, sheet, mappings, options, progress);
    if (o.aborted || o.imported != kRows) {
        state.SkipWithError("the import failed");
        return;
    }
    GenerateTreeFromRegister(t.db, MasterTree::ItemClass);
    GenerateMeasureDepartsFromRegister(t.db);
}

// The same rows through one prepared insert, in one transaction.
void bareInserts(const Target& t)
{
    QStringList names, marks;
    for (const QString& c : Columns()) {
        names << TBast::IdentifierSql(c);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("insert into 器具库 (") + names.join(", ") + QStringLiteral(") values (") +
                        marks.join(", ") + QLatin1Char(')');
    int owner = 0;
    if (!Transactions::begin(t.db, &owner))
        throw DbError(t.db.lastError(), "begin", KindOf(t.db));
    QSqlQuery q(t.db);
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql, KindOf(t.db));
    for (const QVariantList& row : t.bareRows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, BindValue(row[i]));
        if (!q.exec())
            throw DbError(q.lastError(), sql, KindOf(t.db));
    }
    QSqlError error;
    if (!Transactions::commit(t.db, &owner, &error))
        throw DbError(error, "commit", KindOf(t.db));
}

void emptyRegister(const Target& t)
{
    RunSql(t.db, QStringLiteral("delete from 器具库"));
    RunSql(t.db, QStringLiteral("delete from 部门表"));
    RunSql(t.db, QStringLiteral("delete from 器具分类"));
    RunSql(t.db, QStringLiteral("delete from 检定单位"));
}

template <class Work>
void timed(const Target& t, benchmark::State& state, Work work)
{
    for (auto _ : state) {
        try {
            // Several rounds a sample: one round varies too much on a loaded machine.
            for (int round = 0; round < kRoundsPerSample; ++round) {
                work();
                state.PauseTiming();
                emptyRegister(t);
                state.ResumeTiming();
            }
        } catch (const DbError& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir folder;
    std::vector<std::unique_ptr<Target>> targets;
    bench::PgAccess pg;
    bool ok = bench::OpenTargets(folder.path(), pg, &targets);

    for (auto& t : targets) {
        if (!prepare(*t, folder.path())) {
            ok = false;
            continue;
        }
        Target* target = t.get();
        benchmark::RegisterBenchmark((t->label + QStringLiteral("/bare")).toStdString().c_str(),
                                     [target](benchmark::State& state) {
                                         timed(*target, state, [target] {
                                             const Worksheet sheet = readWorkbook(*target);
                                             bareInserts(*target);
                                         });
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/import")).toStdString().c_str(),
            [target](benchmark::State& state) {
                timed(*target, state, [target, &state] {
                    const Worksheet sheet = readWorkbook(*target);
                    wizardImport(*target, sheet, state);
                });
            })
            ->Unit(benchmark::kMillisecond);
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets)
        if (!bench::RatioWithin(reporter, t->label, "import", "import", kMaxRatio, false))
            ok = false;

    for (auto& t : targets)
        t->db.close();
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "register import: passed" : "register import: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
