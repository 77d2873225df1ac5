// Times the reminder counts: every built-in reminder item counted over a
// register of 100,000 instruments by the reminder rule with an operator's
// scope, against the same scoped count statements run bare on the
// connection (the same rows counted), on SQLite and (when the
// KELVORA_TEST_PG* variables name a server) on PostgreSQL. Prints each
// statement's plan, and fails when a count reads no index, the two ways
// count differently, or the rule takes more than twice the bare statements.
#include "bench/bench_support.h"
#include "bench/reminder_data.h"

#include "calibration/reminder.h"
#include "core/clock.h"
#include "core/sqlutil.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kInstruments = 100000;
constexpr double kMaxRatio = 2.0;

struct Target : bench::Connection
{
    QDate baseDate;
    QStringList unscoped; // the built-in count statements, expanded
    QString scope;
    QStringList scopedStatements; // the same with the scope line: the bare side
};

// Long statements and plan lines (the scope lists every class) cut short.
QString shortened(const QString& text)
{
    constexpr int kWidth = 160;
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return one.size() > kWidth ? one.left(kWidth) + QStringLiteral("...") : one;
}

// Fills the register, checks that both ways count, prints counts and plans.
// False when something is wrong.
bool prepare(Target& t)
{
    try {
        bench::Out() << t.label << ": inserting " << kInstruments << " instruments" << Qt::endl;
        bench::InsertInstruments(t.db, bench::GenerateInstruments(kInstruments, t.baseDate));
        t.unscoped = bench::BuiltInCountStatements(t.db, t.bast, t.baseDate);
        t.scope = bench::OperatorScope();
        for (const QString& sql : t.unscoped)
            t.scopedStatements << WakeupRunnableSql(t.db, sql, t.scope);
        const QStringList bare = bench::BareCounts(t.db, t.scopedStatements);
        const QStringList scoped = bench::ScopedCounts(t.db, t.bast, t.baseDate, t.scope);
        if (t.unscoped.isEmpty() || scoped.size() != bare.size()) {
            bench::Out() << t.label << ": the built-in items do not match the reminder tree"
                         << Qt::endl;
            return false;
        }
        bool ok = true;
        for (int i = 0; i < t.unscoped.size(); ++i) {
            bool number = false;
            scoped[i].toLongLong(&number);
            bench::Out() << t.label << ": item " << i + 1 << " bare " << bare[i] << ", with scope "
                         << scoped[i] << Qt::endl;
            if (!number) {
                bench::Out() << t.label << ": the reminder rule failed on item " << i + 1
                             << Qt::endl;
                ok = false;
            } else if (scoped[i] != bare[i]) {
                bench::Out() << t.label << ": the two ways count item " << i + 1 << " differently"
                             << Qt::endl;
                ok = false;
            }
            for (const QString& sql : {t.unscoped[i], t.scopedStatements[i]}) {
                const QString plan = bench::QueryPlan(t.db, sql);
                const bool indexed = bench::PlanUsesIndex(plan);
                bench::Out() << "  " << (sql == t.unscoped[i] ? "without scope" : "with scope") << ": "
                             << shortened(sql) << Qt::endl;
                for (const QString& line : plan.split(QLatin1Char('\n')))
                    bench::Out() << "    " << shortened(line) << Qt::endl;
                if (!indexed) {
                    bench::Out() << t.label << ": this count reads no index" << Qt::endl;
                    ok = false;
                }
            }
        }
        return ok;
    } catch (const DbError& e) {
        bench::Out() << t.label << ": " << e.what() << Qt::endl;
        return false;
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
        t->baseDate = Clock::today();
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        Target* target = t.get();
        // The bare side: the rule's own scoped statements, run straight.
        benchmark::RegisterBenchmark((t->label + QStringLiteral("/bare")).toStdString().c_str(),
                                     [target](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(
                                                 bench::BareCounts(target->db, target->scopedStatements));
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/rule_with_scope")).toStdString().c_str(),
            [target](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(bench::ScopedCounts(target->db, target->bast,
                                                                 target->baseDate, target->scope));
            })
            ->Unit(benchmark::kMillisecond);
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets)
        if (!bench::RatioWithin(reporter, t->label, "rule_with_scope", "rule with scope", kMaxRatio,
                                true))
            ok = false;

    for (auto& t : targets)
        t->db.close();
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "reminder counts: passed" : "reminder counts: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
