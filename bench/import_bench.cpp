// Times the register wizard's whole import of 10,000 sheet rows (the row
// conversion, the neutral values of the columns the sheet leaves out, the
// department links and the departments made, all in the rows' writes in one
// transaction) against a bare prepared insert loop of the same rows and
// columns in one transaction, on SQLite and (when the KELVORA_TEST_PG*
// variables name a server) on PostgreSQL. Each round starts from an empty
// register and department table (emptied outside the timing). Fails when
// the import takes more than 1.5 times the bare loop.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/excelimport.h"
#include "register/workbook.h"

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
    Worksheet sheet;
    QList<ImportMapping> mappings;
    QList<QVariantList> bareRows; // the converted values, as the import binds them
};

bool prepare(Target& t)
{
    try {
        const QList<bench::Instrument> instruments = bench::GenerateInstruments(kRows, Clock::today());
        t.sheet.rows.push_back(Columns());
        for (const bench::Instrument& i : instruments) {
            const QString price = WorkbookNumberText(i.price);
            t.sheet.rows.push_back({i.number, i.name, i.model, i.accuracy, i.range, i.maker, i.serial, i.depart,
                                    i.location, i.regime, i.cycleValue, i.cycleUnit,
                                    i.calibratedOn.toString("yyyy-MM-dd"), i.validUntil.toString("yyyy-MM-dd"),
                                    price});
            t.bareRows.push_back({i.number, i.name, i.model, i.accuracy, i.range, i.maker, i.serial, i.depart,
                                  i.location, i.regime, i.cycleValue, i.cycleUnit, i.calibratedOn, i.validUntil,
                                  i.price});
        }
        t.sheet.rowCount = static_cast<int>(t.sheet.rows.size());
        t.sheet.columnCount = static_cast<int>(Columns().size());
        const QList<ImportDestination> offered =
            ImportDestinations(t.db, ImportProfile::of(ImportKind::Register));
        for (int c = 0; c < Columns().size(); ++c)
            for (const ImportDestination& d : offered)
                if (d.name == Columns()[c])
                    t.mappings << ImportMapping{c + 1, Columns()[c], d};
        if (t.mappings.size() != Columns().size()) {
            bench::Out() << t.label << ": a column is not offered for import" << Qt::endl;
            return false;
        }
        return true;
    } catch (const DbError& e) {
        bench::Out() << t.label << ": " << e.what() << Qt::endl;
        return false;
    }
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
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        Target* target = t.get();
        benchmark::RegisterBenchmark((t->label + QStringLiteral("/bare")).toStdString().c_str(),
                                     [target](benchmark::State& state) {
                                         timed(*target, state, [target] { bareInserts(*target); });
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/import")).toStdString().c_str(),
            [target](benchmark::State& state) {
                timed(*target, state, [target, &state] {
                    ImportOptions options; // as the wizard sets them for an operator of every scope
                    options.completeRegisterRows = true;
                    const ImportOutcome o = RunImport(target->db, ImportProfile::of(ImportKind::Register),
                                                      target->sheet, target->mappings, options);
                    if (o.aborted || o.imported != kRows)
                        state.SkipWithError("the import failed");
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
