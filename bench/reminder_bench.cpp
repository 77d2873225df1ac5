// Times the reminder counts: every built-in reminder item counted over a
// register of 100,000 instruments by the reminder rule with an operator's
// scope, against the same count statements run bare on the connection, on
// SQLite and (when the KELVORA_TEST_PG* variables name a server) on
// PostgreSQL. Prints each statement's plan, and fails when a count reads no
// index or the rule takes more than three times the bare statements.
#include "bench/reminder_data.h"

#include "calibration/reminder.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/schema.h"
#include "core/sqlutil.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kInstruments = 100000;
constexpr double kMaxRatio = 3.0;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Target
{
    QString label; // "SQLite" or "PostgreSQL"
    QSqlDatabase db;
    TBast bast;
    QDate baseDate;
    QStringList bare; // the built-in count statements, expanded
    QString scope;
    QStringList scopedStatements; // the same with the scope line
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
        out() << t.label << ": inserting " << kInstruments << " instruments" << Qt::endl;
        bench::InsertInstruments(t.db, bench::GenerateInstruments(kInstruments, t.baseDate));
        t.bare = bench::BuiltInCountStatements(t.db, t.bast, t.baseDate);
        t.scope = bench::OperatorScope();
        for (const QString& sql : t.bare)
            t.scopedStatements << WakeupRunnableSql(t.db, sql, t.scope);
        const QStringList bare = bench::BareCounts(t.db, t.bare);
        const QStringList scoped = bench::ScopedCounts(t.db, t.bast, t.baseDate, t.scope);
        if (t.bare.isEmpty() || scoped.size() != bare.size()) {
            out() << t.label << ": the built-in items do not match the reminder tree" << Qt::endl;
            return false;
        }
        bool ok = true;
        for (int i = 0; i < t.bare.size(); ++i) {
            bool number = false;
            scoped[i].toLongLong(&number);
            out() << t.label << ": item " << i + 1 << " bare " << bare[i] << ", with scope "
                  << scoped[i] << Qt::endl;
            if (!number) {
                out() << t.label << ": the reminder rule failed on item " << i + 1 << Qt::endl;
                ok = false;
            }
            for (const QString& sql : {t.bare[i], WakeupRunnableSql(t.db, t.bare[i], t.scope)}) {
                const QString plan = bench::QueryPlan(t.db, sql);
                const bool indexed = bench::PlanUsesIndex(plan);
                out() << "  " << (sql == t.bare[i] ? "bare" : "with scope") << ": "
                      << shortened(sql) << Qt::endl;
                for (const QString& line : plan.split(QLatin1Char('\n')))
                    out() << "    " << shortened(line) << Qt::endl;
                if (!indexed) {
                    out() << t.label << ": this count reads no index" << Qt::endl;
                    ok = false;
                }
            }
        }
        return ok;
    } catch (const DbError& e) {
        out() << t.label << ": " << e.what() << Qt::endl;
        return false;
    }
}

// Keeps the adjusted real time of each benchmark while printing as usual.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

bool openSqlite(Target& t, const QString& folder)
{
    const QString path = folder + QStringLiteral("/bench.db");
    QString error;
    if (!CreateSqliteDatabase(path, &error)) {
        out() << "SQLite: " << error << Qt::endl;
        return false;
    }
    t.label = QStringLiteral("SQLite");
    t.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_sqlite"));
    t.db.setDatabaseName(path);
    if (!t.db.open() || !PrepareSqliteConnection(t.db)) {
        out() << "SQLite: " << t.db.lastError().text() << Qt::endl;
        return false;
    }
    t.bast.SetDBObject(pSQLite);
    return true;
}

struct PgAccess
{
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
};

QSqlDatabase pgConnection(const PgAccess& pg, const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(pg.host);
    db.setPort(pg.port);
    db.setUserName(pg.user);
    db.setPassword(pg.password);
    db.setDatabaseName(database);
    db.open();
    return db;
}

bool openPostgres(Target& t, PgAccess& pg)
{
    pg.host = qEnvironmentVariable("KELVORA_TEST_PGHOST");
    pg.port = qEnvironmentVariableIntValue("KELVORA_TEST_PGPORT");
    if (pg.port == 0)
        pg.port = 5432;
    pg.user = qEnvironmentVariable("KELVORA_TEST_PGUSER", QStringLiteral("postgres"));
    pg.password = qEnvironmentVariable("KELVORA_TEST_PGPASSWORD");
    pg.database = QStringLiteral("kelvora_bench_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase admin =
            pgConnection(pg, QStringLiteral("bench_admin"), QStringLiteral("postgres"));
        QSqlQuery q(admin);
        if (!admin.isOpen() ||
            !q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                        .arg(pg.database))) {
            out() << "PostgreSQL: " << (admin.isOpen() ? q.lastError() : admin.lastError()).text()
                  << Qt::endl;
            pg.database.clear();
            return false;
        }
    }
    t.label = QStringLiteral("PostgreSQL");
    t.db = pgConnection(pg, QStringLiteral("bench_pg"), pg.database);
    t.bast.SetDBObject(pPostgres);
    QString error;
    if (!t.db.isOpen() || !CreateSchema(t.db, t.bast, &error)) {
        out() << "PostgreSQL: " << (t.db.isOpen() ? error : t.db.lastError().text()) << Qt::endl;
        return false;
    }
    return true;
}

void dropPostgres(const PgAccess& pg)
{
    if (pg.database.isEmpty())
        return;
    QSqlDatabase::database(QStringLiteral("bench_pg"), false).close();
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench_admin")));
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pg.database));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir folder;
    std::vector<std::unique_ptr<Target>> targets;
    bool ok = true;

    auto lite = std::make_unique<Target>();
    if (openSqlite(*lite, folder.path()))
        targets.push_back(std::move(lite));
    else
        ok = false;

    PgAccess pg;
    if (qEnvironmentVariableIsEmpty("KELVORA_TEST_PGHOST")) {
        out() << "PostgreSQL skipped: KELVORA_TEST_PGHOST is not set "
                 "(scripts/bench.sh starts a private server)"
              << Qt::endl;
    } else {
        auto server = std::make_unique<Target>();
        if (openPostgres(*server, pg))
            targets.push_back(std::move(server));
        else
            ok = false;
    }

    for (auto& t : targets) {
        t->baseDate = Clock::today();
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        Target* target = t.get();
        benchmark::RegisterBenchmark((t->label + QStringLiteral("/bare")).toStdString().c_str(),
                                     [target](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(
                                                 bench::BareCounts(target->db, target->bare));
                                     })
            ->Unit(benchmark::kMillisecond);
        // Where the time goes: the statements with the scope, run straight.
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/scoped_statements")).toStdString().c_str(),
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

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets) {
        const std::string label = t->label.toStdString();
        const auto bare = reporter.times.find(label + "/bare");
        const auto rule = reporter.times.find(label + "/rule_with_scope");
        if (bare == reporter.times.end() || rule == reporter.times.end() || bare->second <= 0) {
            out() << t->label << ": ratio not measured" << Qt::endl;
            continue;
        }
        const double ratio = rule->second / bare->second;
        out() << t->label << ": rule with scope / bare = " << QString::number(ratio, 'f', 2)
              << " (limit " << kMaxRatio << ")" << Qt::endl;
        if (ratio > kMaxRatio) {
            out() << t->label << ": too slow" << Qt::endl;
            ok = false;
        }
    }

    for (auto& t : targets)
        t->db.close();
    targets.clear();
    dropPostgres(pg);
    out() << (ok ? "reminder counts: passed" : "reminder counts: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
