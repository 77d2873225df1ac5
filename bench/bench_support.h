#pragma once

#include "core/bast.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvora::bench {

// What the benchmark programs share: their output, the two databases they
// time on and a reporter that keeps each benchmark's time.

QTextStream& Out();

// A database to time on: "SQLite" or "PostgreSQL".
struct Connection
{
    QString label;
    QSqlDatabase db;
    TBast bast;
};

// A fresh SQLite database with the shipped schema in the folder; false (with
// the error printed) when it cannot be made.
bool OpenSqlite(Connection& c, const QString& folder);

// A fresh PostgreSQL database with the shipped schema on the server the
// KELVORA_TEST_PG* variables name; DropPostgres removes it again.
struct PgAccess
{
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
};
bool OpenPostgres(Connection& c, PgAccess& pg);
void DropPostgres(const PgAccess& pg);

// The databases a run times on: SQLite in the folder, and PostgreSQL when
// the KELVORA_TEST_PG* variables name a server. False when one that should
// be there could not be made (the others are still returned).
template <class T>
bool OpenTargets(const QString& folder, PgAccess& pg, std::vector<std::unique_ptr<T>>* targets)
{
    bool ok = true;
    auto lite = std::make_unique<T>();
    if (OpenSqlite(*lite, folder))
        targets->push_back(std::move(lite));
    else
        ok = false;
    if (qEnvironmentVariableIsEmpty("KELVORA_TEST_PGHOST")) {
        Out() << "PostgreSQL skipped: KELVORA_TEST_PGHOST is not set "
                 "(scripts/bench.sh starts a private server)"
              << Qt::endl;
        return ok;
    }
    auto server = std::make_unique<T>();
    if (OpenPostgres(*server, pg))
        targets->push_back(std::move(server));
    else
        ok = false;
    return ok;
}

// A figure that holds on a loaded machine: the other programs' load comes
// and goes within seconds, so a benchmark is sampled several times, each
// sample long enough for several rounds of its work, and the samples of all
// the program's benchmarks run interleaved in random order. Load only ever
// adds time, so each benchmark's fastest sample is the one least disturbed:
// the ratios compare the fastest samples (the medians' ratio is printed
// beside them).
inline constexpr int kSamples = 7;
inline constexpr double kSampleSeconds = 1.0;

// benchmark::Initialize with the samples interleaved (unless the command
// line says otherwise).
void InitializeInterleaved(int* argc, char** argv);
// Samples the benchmark as above; times in milliseconds.
benchmark::internal::Benchmark* Sampled(benchmark::internal::Benchmark* b);

// Runs work once an iteration inside a transaction that is rolled back,
// so that every iteration writes on the same data; a failure ends the
// benchmark with its text.
template <class Work> void RolledBack(const QSqlDatabase& db, benchmark::State& state, Work work)
{
    int owner = 0;
    for (auto _ : state) {
        if (!Transactions::begin(db, &owner)) {
            state.SkipWithError("no transaction");
            return;
        }
        try {
            work();
        } catch (const std::exception& e) {
            Transactions::rollback(db, &owner);
            state.SkipWithError(e.what());
            return;
        }
        Transactions::rollback(db, &owner);
    }
}

// Registers the benchmark name, sampled, running work once an iteration
// in a transaction on db that is rolled back (RolledBack).
void RegisterRolledBack(const QString& name, const QSqlDatabase& db,
                        std::function<void()> work);

// Keeps the adjusted real time of each benchmark (in its unit): its fastest
// and its median sample when it has several samples, else its one run.
// Prints the aggregates of a sampled benchmark, not each sample.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // The fastest sample, else the median; 0 when not timed.
    double time(const std::string& name) const;
    std::map<std::string, double> fastest;
    std::map<std::string, double> medians;
};

// Prints "<label>: <name> / bare = r (limit l)" for the benchmarks
// "<label>/<measured>" and "<label>/bare" and tells whether the ratio keeps
// within the limit; a ratio that was not measured passes only when
// missingPasses.
bool RatioWithin(const RecordingReporter& reporter, const QString& label, const char* measured,
                 const QString& name, double limit, bool missingPasses);
// The same against "<label>/<baseline>".
bool RatioWithin(const RecordingReporter& reporter, const QString& label, const char* measured,
                 const char* baseline, const QString& name, double limit, bool missingPasses);

// The whole run of a benchmark program over its databases: opens the
// targets (type T, a Connection), prepares each (prepare(T&) false or an
// exception, which is printed: the run fails and the target is not timed),
// registers each one's benchmarks (registerAll(T&)), runs them sampled and
// interleaved, checks each target's figures (check(reporter, T&) false: the
// run fails), closes the targets and drops the PostgreSQL database. Prints
// "<name>: passed" or "<name>: FAILED" and returns the program's exit code.
template <class T, class Prepare, class RegisterAll, class Check>
int RunTargets(int argc, char** argv, const QString& name, Prepare prepare,
               RegisterAll registerAll, Check check)
{
    QCoreApplication app(argc, argv);
    InitializeInterleaved(&argc, argv);

    QTemporaryDir folder;
    std::vector<std::unique_ptr<T>> targets;
    PgAccess pg;
    bool ok = OpenTargets(folder.path(), pg, &targets);
    for (auto& t : targets) {
        bool prepared = false;
        try {
            prepared = prepare(*t);
        } catch (const std::exception& e) {
            Out() << t->label << ": " << e.what() << Qt::endl;
        }
        if (!prepared) {
            ok = false;
            continue;
        }
        registerAll(*t);
    }

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets)
        if (!check(reporter, *t))
            ok = false;
    for (auto& t : targets)
        t->db.close();
    targets.clear();
    DropPostgres(pg);
    Out() << name << (ok ? ": passed" : ": FAILED") << Qt::endl;
    return ok ? 0 : 1;
}

} // namespace kelvora::bench
