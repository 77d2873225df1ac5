// Times the annual plan's generation and the instruments-per-department
// crosstab over a register of 100,000 instruments, each against the bare
// aggregate statement it rests on (the same grouping read straight from the
// connection), on SQLite and (when the KELVORA_TEST_PG* variables name a
// server) on PostgreSQL. The generation runs in a transaction that is rolled
// back, so every round starts alike. Fails when either takes more than twice
// its bare statement.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/measureplan.h"
#include "calibration/measurestats.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kInstruments = 100000;
constexpr double kMaxRatio = 2.0;
// Links the plan row that prepare stores with the GeneratePlan call that is timed.
const QString kPlanCode = QStringLiteral("BENCH");

// A connection together with the plan's date range. prepare sets the range, and the benchmarks
// later read it through a pointer to the target.
struct Target : bench::Connection
{
    QDate from;
    QDate to;
};

// Fills the register first, because the department rows are selected from it. A database error is
// printed with the target's label and returned as false, so the other target can still run.
bool prepare(Target& t)
{
    try {
        const QDate base = Clock::today();
        bench::InsertInstruments(t.db, bench::GenerateInstruments(kInstruments, base));
        // The departments the register names, so that the joins find names.
        RunSql(t.db, QStringLiteral("insert into 部门表 (parid, departname, departcode, 部门层次编号) "
                                    "select distinct 0, 使用部门, 使用部门编号, 使用部门层次编号 from 器具库 "
                                    "where 使用部门编号 is not null"));
        // The range is counted from the same day as the generated register, so the two move
        // together from run to run. For a base of 2025-03-01 it reaches from 2024-12-31 to
        // 2026-09-01.
        t.from = base.addDays(-60);
        t.to = base.addMonths(18);
        RunSql(t.db,
               QStringLiteral("insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                              "values (0, ?, '基准计划', ?, ?, 1)"),
               {kPlanCode, QDateTime(t.from, QTime(0, 0)), QDateTime(t.to, QTime(0, 0))});
        return true;
    } catch (const DbError& e) {
        bench::Out() << t.label << ": " << e.what() << Qt::endl;
        return false;
    }
}

// A select read to its end straight on the connection.
qint64 bareRead(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    // Has to be set before the query is executed; it spares the driver from keeping rows already
    // passed, so the baseline measures reading alone.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql, KindOf(db));
    for (const QVariant& v : values)
        q.addBindValue(BindValue(v));
    if (!q.exec())
        throw DbError(q.lastError(), sql, KindOf(db));
    // The last column is the count in both statements read here. Adding it up makes each round
    // fetch a value from every row instead of only stepping over them.
    qint64 sum = 0;
    while (q.next())
        sum += q.value(q.record().count() - 1).toLongLong();
    return sum;
}

// Runs work once per round. With rollBack set, beginning and rolling back the transaction fall
// inside the measured time, so two benchmarks that are compared must pass the same flag.
template <class Work>
void timed(const Target& t, benchmark::State& state, bool rollBack, Work work)
{
    int owner = 0;
    for (auto _ : state) {
        if (rollBack && !Transactions::begin(t.db, &owner)) {
            state.SkipWithError("no transaction");
            return;
        }
        try {
            work();
        } catch (const DbError& e) {
            // The transaction is ended before leaving, or the connection would carry it into the
            // next benchmark.
            if (rollBack)
                Transactions::rollback(t.db, &owner);
            state.SkipWithError(e.what());
            return;
        }
        if (rollBack)
            Transactions::rollback(t.db, &owner);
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
        // A target that could not be filled registers no benchmarks, but the run goes on with the
        // rest and already counts as failed.
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        // The closures keep this raw pointer. It stays valid because each target lives on the heap
        // under its unique_ptr and targets is cleared only after the benchmarks have run.
        Target* target = t.get();
        const TBast& b = target->bast;
        // Gives one row per department, year and month of 有效日期. The single arg call fills both
        // uses of %1 and %2 at once, so inserted SQL is not searched for markers again.
        const QString planBare =
            QStringLiteral("select 使用部门编号, %1, %2, count(*) from 器具库 where (%3) and "
                           "有效日期 between ? and ? group by 使用部门编号, %1, %2")
                .arg(b.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("有效日期")),
                     b.DatePartSql(QStringLiteral("mm"), QStringLiteral("有效日期")), WidestScope);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("-plan/bare")).toStdString().c_str(),
            [target, planBare](benchmark::State& state) {
                // The bare select changes nothing, yet it runs in a rolled-back transaction too,
                // so that it bears the same overhead as the generation.
                timed(*target, state, true, [&] {
                    bareRead(target->db, planBare,
                             {QDateTime(target->from, QTime(0, 0)), QDateTime(target->to, QTime(0, 0))});
                });
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("-plan/generate")).toStdString().c_str(),
            [target](benchmark::State& state) {
                timed(*target, state, true, [&] {
                    // A plan without rows is reported as an error, since generating nothing would
                    // pass for a very fast result.
                    if (GeneratePlan(target->db, kPlanCode, WidestScope) == 0)
                        state.SkipWithError("no rows");
                });
            })
            ->Unit(benchmark::kMillisecond);
        // One row per pair of instrument name and department, the figures the crosstab spreads
        // over its columns.
        const QString countBare = QStringLiteral(
            "select 计量器具名称, 使用部门编号, count(计量器具名称) from 器具库 where (%1) "
            "group by 计量器具名称, 使用部门编号").arg(WidestScope);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("-departcount/bare")).toStdString().c_str(),
            [target, countBare](benchmark::State& state) {
                // Both department counts only read, so they run without a transaction.
                timed(*target, state, false, [&] { bareRead(target->db, countBare, {}); });
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("-departcount/pivot")).toStdString().c_str(),
            [target](benchmark::State& state) {
                timed(*target, state, false, [&] {
                    if (DepartmentItemCount(target->db, AllStates, WidestScope).names.isEmpty())
                        state.SkipWithError("no rows");
                });
            })
            ->Unit(benchmark::kMillisecond);
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each label is the target's name plus the same suffix used at registration, "-plan" or
    // "-departcount", without the part after the slash.
    for (auto& t : targets) {
        if (!bench::RatioWithin(reporter, t->label + QStringLiteral("-plan"), "generate",
                                QStringLiteral("annual plan"), kMaxRatio, false))
            ok = false;
        if (!bench::RatioWithin(reporter, t->label + QStringLiteral("-departcount"), "pivot",
                                QStringLiteral("department count"), kMaxRatio, false))
            ok = false;
    }

    // Connections are closed and their targets destroyed before DropPostgres, so none of them is
    // still open when it runs.
    for (auto& t : targets)
        t->db.close();
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "statistics: passed" : "statistics: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
