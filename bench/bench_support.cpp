/*
 * Opens the databases the benches run on, registers their timed work with one common sampling, and
 * judges the results. Recorded times flow from the registered benchmarks through RecordingReporter
 * into its two maps, which RatioWithin reads by name. The PostgreSQL functions share the
 * connection names bench_admin and bench_pg, and an empty database name means there is nothing to
 * drop.
 */
#include "bench/bench_support.h"

#include "core/datamodule.h"
#include "core/schema.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace kelvora::bench {

namespace {

// Returns the connection even when opening fails; callers test isOpen() and read lastError() from
// it. It stays registered under its name, so DropPostgres can find it later.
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

} // namespace

QTextStream& Out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool OpenSqlite(Connection& c, const QString& folder)
{
    const QString path = folder + QStringLiteral("/bench.db");
    QString error;
    if (!CreateSqliteDatabase(path, &error)) {
        Out() << "SQLite: " << error << Qt::endl;
        return false;
    }
    c.label = QStringLiteral("SQLite");
    c.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_sqlite"));
    c.db.setDatabaseName(path);
    if (!c.db.open() || !PrepareSqliteConnection(c.db)) {
        Out() << "SQLite: " << c.db.lastError().text() << Qt::endl;
        return false;
    }
    c.bast.SetDBObject(pSQLite);
    return true;
}

bool OpenPostgres(Connection& c, PgAccess& pg)
{
    pg.host = qEnvironmentVariable("KELVORA_TEST_PGHOST");
    // An unset or non-numeric variable reads as 0, which selects 5432 below.
    pg.port = qEnvironmentVariableIntValue("KELVORA_TEST_PGPORT");
    if (pg.port == 0)
        pg.port = 5432;
    pg.user = qEnvironmentVariable("KELVORA_TEST_PGUSER", QStringLiteral("postgres"));
    pg.password = qEnvironmentVariable("KELVORA_TEST_PGPASSWORD");
    // The process id keeps concurrent runs apart: process 4242 gets kelvora_bench_4242.
    pg.database = QStringLiteral("kelvora_bench_%1").arg(QCoreApplication::applicationPid());
    {
        // The new database cannot be connected to before it exists, so the command goes through
        // the server's postgres database. template0 allows UTF8 even where the server's default
        // template has another encoding.
        QSqlDatabase admin =
            pgConnection(pg, QStringLiteral("bench_admin"), QStringLiteral("postgres"));
        QSqlQuery q(admin);
        if (!admin.isOpen() ||
            !q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                        .arg(pg.database))) {
            Out() << "PostgreSQL: " << (admin.isOpen() ? q.lastError() : admin.lastError()).text()
                  << Qt::endl;
            // Tells DropPostgres that nothing was created. Later failures leave the name set, so
            // the half-built database can still be dropped.
            pg.database.clear();
            return false;
        }
    }
    c.label = QStringLiteral("PostgreSQL");
    c.db = pgConnection(pg, QStringLiteral("bench_pg"), pg.database);
    c.bast.SetDBObject(pPostgres);
    QString error;
    if (!c.db.isOpen() || !CreateSchema(c.db, c.bast, &error)) {
        Out() << "PostgreSQL: " << (c.db.isOpen() ? error : c.db.lastError().text()) << Qt::endl;
        return false;
    }
    return true;
}

void DropPostgres(const PgAccess& pg)
{
    if (pg.database.isEmpty())
        return;
    // The false keeps the lookup from reopening a closed connection. The drop runs on bench_admin
    // because PostgreSQL refuses to drop the database a session is connected to.
    QSqlDatabase::database(QStringLiteral("bench_pg"), false).close();
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench_admin")));
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pg.database));
}

void InitializeInterleaved(int* argc, char** argv)
{
    // The flag goes first: one given on the command line comes later and wins.
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), interleave.data());
    args.push_back(nullptr);
    int count = *argc + 1;
    // Initialize removes the flags it takes, the inserted one included, so the rest fits back into
    // argv. With three arguments, one of them a benchmark flag, four go in and two remain.
    benchmark::Initialize(&count, args.data());
    // What Google Benchmark did not take stays for the program.
    for (int i = 0; i < count; ++i)
        argv[i] = args[i];
    *argc = count;
}

benchmark::internal::Benchmark* Sampled(benchmark::internal::Benchmark* b)
{
    // The unit affects more than the display: GetAdjustedRealTime reports in it, so the recorded
    // times are milliseconds.
    return b->Repetitions(kSamples)->MinTime(kSampleSeconds)->Unit(benchmark::kMillisecond);
}

// The work runs later, when the benchmarks run, so whatever it points to must still exist then.
void RegisterRolledBack(const QString& name, const QSqlDatabase& db, std::function<void()> work)
{
    Sampled(benchmark::RegisterBenchmark(name.toStdString().c_str(),
                                         [db, work](benchmark::State& state) {
                                             RolledBack(db, state, work);
                                         }));
}

// Single repetitions are recorded but kept off the console, where their aggregates stand for them.
// A failed run is shown but records no time.
void RecordingReporter::ReportRuns(const std::vector<Run>& runs)
{
    std::vector<Run> shown;
    for (const Run& run : runs) {
        if (run.error_occurred) {
            shown.push_back(run);
            continue;
        }
        // The name leaves out how the benchmark was sampled.
        benchmark::BenchmarkName key = run.run_name;
        // Otherwise the key would end in parts such as /repetitions:5, and a lookup of
        // SQLite/edit/bare would miss it.
        key.min_time.clear();
        key.repetitions.clear();
        const std::string name = key.str();
        const double time = run.GetAdjustedRealTime();
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                medians[name] = time;
            shown.push_back(run);
            continue;
        }
        const auto known = fastest.find(name);
        // Samples of 12, 10 and 11 ms leave 10.
        if (known == fastest.end() || time < known->second)
            fastest[name] = time;
        // A lone run has no aggregates to stand for it, so it is shown itself.
        if (run.repetitions <= 1)
            shown.push_back(run);
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

// Gives 0.0 for a name that was not measured, so callers must not take zero as a fast result.
double RecordingReporter::time(const std::string& name) const
{
    if (const auto it = fastest.find(name); it != fastest.end())
        return it->second;
    const auto it = medians.find(name);
    return it == medians.end() ? 0.0 : it->second;
}

bool RatioWithin(const RecordingReporter& reporter, const QString& label, const char* measured,
                 const QString& name, double limit, bool missingPasses)
{
    return RatioWithin(reporter, label, measured, "bare", name, limit, missingPasses);
}

bool RatioWithin(const RecordingReporter& reporter, const QString& label, const char* measured,
                 const char* baseline, const QString& name, double limit, bool missingPasses)
{
    const std::string key = label.toStdString();
    const std::string bareKey = key + "/" + baseline;
    const std::string timedKey = key + "/" + measured;
    // Only the aggregates reached the reporter: the medians stand in.
    const bool sampled = reporter.fastest.count(bareKey) && reporter.fastest.count(timedKey);
    // Both sides come from the same map, so a fastest sample is not divided by a median.
    const auto& times = sampled ? reporter.fastest : reporter.medians;
    const auto bare = times.find(bareKey);
    const auto timed = times.find(timedKey);
    // A side can be missing when a filter leaves it out or its run fails; missingPasses then
    // decides the result. The zero test guards the division.
    if (bare == times.end() || timed == times.end() || bare->second <= 0) {
        Out() << label << ": ratio not measured" << Qt::endl;
        return missingPasses;
    }
    const double ratio = timed->second / bare->second;
    Out() << label << ": " << name << " / " << baseline << " = " << QString::number(ratio, 'f', 2)
          << " (limit " << limit << ")";
    // The medians are printed for comparison only and do not affect the verdict.
    const auto bareMedian = reporter.medians.find(bareKey);
    const auto timedMedian = reporter.medians.find(timedKey);
    if (sampled && bareMedian != reporter.medians.end() && timedMedian != reporter.medians.end() &&
        bareMedian->second > 0)
        Out() << ", fastest samples; medians "
              << QString::number(timedMedian->second / bareMedian->second, 'f', 2);
    Out() << Qt::endl;
    // The unrounded ratio is compared: with a limit of 2, 19 ms over 10 ms passes and exactly 2
    // passes, but 2.004 fails although it prints as 2.00.
    if (ratio > limit) {
        Out() << label << ": too slow" << Qt::endl;
        return false;
    }
    return true;
}

} // namespace kelvora::bench
