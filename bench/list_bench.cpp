// Times the register list over 100,000 instruments filled as a working
// register is, on SQLite and (when the KELVORA_TEST_PG* variables name a
// server) on PostgreSQL, each against a bare QSqlQuery read of the same
// statement in the same run. The statement is the one the register window
// opens (ItemMasterStatement: its columns, the operator's data scope, the
// state 正常 and its order), for an operator whose scope is that of the
// reminder benchmark:
// - opening the list's dataset on its shown columns, against reading the
//   statement's rows bare (bound 1.5x);
// - the quick search by name, under 100 ms;
// - a title sort by name, its time printed (the search and the sort work
//   on the rows held in memory, so a database read is no baseline for
//   them);
// - the memory the dataset holds for the rows, against the size of their
//   values (bound 3x);
// - a filter on a column the list does not show (read for the rows held
//   when the filter asks for it), against a bare read of the statement
//   with that column in place of the shown ones (bound 2x).
// Prints each ratio with its bound and fails when one is broken.
#include "bench/bench_support.h"
#include "bench/register_data.h"
#include "bench/reminder_data.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dataset.h"
#include "core/fieldtable.h"
#include "core/schemacatalog.h"
#include "core/sqlutil.h"
#include "register/itemmaster.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kInstruments = 100000;
constexpr double kMaxOpenRatio = 1.5;
constexpr double kMaxSearchMs = 100.0;
constexpr double kMaxMemoryRatio = 3.0;
constexpr double kMaxHiddenFilterRatio = 2.0;
// Filled in every instrument and left out of the statement, as 界面调整
// hides it; no index holds it, so its bare select reads the table as the
// dataset's read does.
const QString kHiddenColumn = QStringLiteral("使用人员");
const QString kSearchColumn = QStringLiteral("计量器具名称");
const QString kSearchText = QStringLiteral("压力");

// The register window's state tab it opens on.
const QString kWorkflowState = QStringLiteral("正常");

struct Target : bench::Connection
{
    QString sql;                   // the list's statement: the key and the shown columns
    QVariantList params;           // its values
    QString likeSql;               // the statement narrowed by the quick search's like
    QString hiddenSql;             // the statement reading only the hidden column
    std::unique_ptr<DataSet> list; // opened once for the search and sort timings
    double heldBytes = 0;
    double valueBytes = 0;
    QVariant hiddenValue; // the value the filter on the hidden column looks for
};

// The register window's column list (ItemMasterColumns) with kHiddenColumn
// hidden in the field table, as 界面调整 hides it.
QStringList listColumns(const QSqlDatabase& db)
{
    RunSql(db, QStringLiteral("update 字段表 set 是否显示 = ? where 表名 = ? and 列名 = ?"),
           {0, QStringLiteral("器具库"), kHiddenColumn});
    return ItemMasterColumns(db);
}

// The window's statement over other columns, with the window's condition
// and order: "select <columns> from 器具库 where <scope> and 维修检定状态 = ?
// <tail>", the tail being the window's order unless one is given.
QString statementOf(const QStringList& columns, QVariantList* params, const QString& tail = {})
{
    QVariantList values;
    QString sql = ItemMasterStatement(columns, kWorkflowState, values);
    if (!tail.isNull())
        sql = sql.left(sql.lastIndexOf(QStringLiteral(" order by "))) + tail;
    *params = values;
    return sql;
}

// Reads every value of the statement's rows, as a list that keeps nothing.
int bareRead(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {})
{
    QSqlQuery q = RunSql(db, sql, params);
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            benchmark::DoNotOptimize(q.value(i));
        ++rows;
    }
    return rows;
}

// The size of the values of the statement's rows: a text its UTF-8 bytes
// (as both databases store it), a number or date 8 bytes, a boolean 1, a
// blob its bytes; NULL nothing.
double valueBytes(const QSqlDatabase& db, const QString& sql, const QVariantList& params)
{
    QSqlQuery q = RunSql(db, sql, params);
    const QSqlRecord rec = q.record();
    QVector<FieldKind> kinds;
    for (int i = 0; i < rec.count(); ++i) {
        const auto* column =
            SchemaCatalog::instance().column(QStringLiteral("器具库"), rec.fieldName(i));
        kinds << (column ? column->kind : FieldKind::Text);
    }
    double bytes = 0;
    while (q.next()) {
        for (int i = 0; i < kinds.size(); ++i) {
            const QVariant v = q.value(i);
            if (v.isNull())
                continue;
            switch (kinds[i]) {
            case FieldKind::Text:
            case FieldKind::Memo:
                bytes += double(v.toString().toUtf8().size());
                break;
            case FieldKind::Bool:
                bytes += 1;
                break;
            case FieldKind::Blob:
                bytes += double(v.toByteArray().size());
                break;
            default:
                bytes += 8;
            }
        }
    }
    return bytes;
}

// Bytes the process's heap holds (glibc: in small chunks and in mapped
// blocks).
double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

std::unique_ptr<DataSet> openList(const Target& t)
{
    auto ds = std::make_unique<DataSet>();
    ds->setConnection(t.db);
    ds->setCommandText(t.sql, t.params);
    ds->open();
    return ds;
}

DataFilter quickSearch()
{
    return DataFilter::compare(kSearchColumn, DataFilter::Op::Contains, kSearchText);
}

DataFilter hiddenFilter(const Target& t)
{
    return DataFilter::compare(kHiddenColumn, DataFilter::Op::Equal, t.hiddenValue);
}

// Fills the register, checks that the dataset agrees with the bare reads and
// measures the memory the rows take. False when something is wrong.
bool prepare(Target& t)
{
    try {
        bench::Out() << t.label << ": inserting " << kInstruments << " instruments ("
                     << bench::FilledColumns().size() << " columns filled)" << Qt::endl;
        bench::InsertInstruments(t.db, bench::GenerateInstruments(kInstruments, Clock::today()));
        const QStringList columns = listColumns(t.db);
        QVariantList unused;
        t.sql = statementOf(columns, &t.params);
        t.likeSql = statementOf(columns, &unused,
                                QStringLiteral(" and ") + kSearchColumn +
                                    QStringLiteral(" like ? order by 计量器具编号, ID"));
        t.hiddenSql = statementOf({kHiddenColumn}, &unused);
        bench::Out() << t.label << ": " << t.sql.left(160) << "..." << t.sql.right(160)
                     << Qt::endl;

        // The memory the dataset holds for the rows: the heap in use after the
        // open (the query is gone by then) less the heap in use before it. A
        // bare read first warms the database's own caches.
        const int bareRows = bareRead(t.db, t.sql, t.params);
        t.valueBytes = valueBytes(t.db, t.sql, t.params);
        const double before = heapInUse();
        t.list = openList(t);
        t.heldBytes = heapInUse() - before;
        bench::Out() << t.label << ": " << t.list->recordCount() << " rows of "
                     << t.list->fieldCount() << " columns hold "
                     << qlonglong(t.heldBytes / t.list->recordCount()) << " bytes a row for "
                     << qlonglong(t.valueBytes / t.list->recordCount()) << " bytes of values"
                     << Qt::endl;
        if (t.list->recordCount() != bareRows || bareRows < kInstruments / 4) {
            bench::Out() << t.label << ": the dataset holds " << t.list->recordCount()
                         << " rows, the bare read " << bareRows << Qt::endl;
            return false;
        }
        t.list->setFilter(quickSearch());
        const int found = t.list->recordCount();
        const int bareFound =
            bareRead(t.db, t.likeSql, t.params + QVariantList{QStringLiteral("%") + kSearchText +
                                                              QStringLiteral("%")});
        t.list->setFilter(DataFilter());
        if (found != bareFound || found == 0) {
            bench::Out() << t.label << ": the quick search finds " << found << ", like finds "
                         << bareFound << Qt::endl;
            return false;
        }
        // The hidden column: not held after the open, read by the filter.
        t.hiddenValue = SelectValue(t.db, t.hiddenSql + QStringLiteral(" limit 1"), t.params);
        auto probe = openList(t);
        if (probe->hasField(kHiddenColumn)) {
            bench::Out() << t.label << ": the statement holds " << kHiddenColumn << Qt::endl;
            return false;
        }
        probe->setFilter(hiddenFilter(t));
        int hiddenFound = 0;
        for (QSqlQuery q = RunSql(t.db, t.hiddenSql, t.params); q.next();)
            hiddenFound += q.value(0) == t.hiddenValue ? 1 : 0;
        if (probe->recordCount() != hiddenFound || hiddenFound == 0) {
            bench::Out() << t.label << ": the hidden-column filter finds "
                         << probe->recordCount() << ", the database " << hiddenFound << Qt::endl;
            return false;
        }
        return true;
    } catch (const DbError& e) {
        bench::Out() << t.label << ": " << e.what() << Qt::endl;
        return false;
    }
}

void registerBenchmarks(Target* t)
{
    auto name = [t](const char* what) {
        return (t->label + QLatin1Char('/')).toStdString() + what;
    };

    benchmark::RegisterBenchmark(name("bare_read").c_str(), [t](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bareRead(t->db, t->sql, t->params));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("open").c_str(), [t](benchmark::State& state) {
        for (auto _ : state) {
            auto ds = openList(*t);
            // The first screen of the grid.
            for (int r = 1; r <= 40; ++r)
                for (int f = 0; f < ds->fieldCount(); ++f)
                    benchmark::DoNotOptimize(ds->valueAt(r, f));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("quick_search").c_str(), [t](benchmark::State& state) {
        const DataFilter search = quickSearch();
        for (auto _ : state) {
            state.PauseTiming();
            t->list->setFilter(DataFilter());
            state.ResumeTiming();
            t->list->setFilter(search);
        }
        t->list->setFilter(DataFilter());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("bare_hidden_read").c_str(), [t](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bareRead(t->db, t->hiddenSql, t->params));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("hidden_filter").c_str(), [t](benchmark::State& state) {
        const DataFilter filter = hiddenFilter(*t);
        for (auto _ : state) {
            state.PauseTiming();
            auto ds = openList(*t);
            state.ResumeTiming();
            ds->setFilter(filter);
            state.PauseTiming();
            ds.reset();
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("title_sort").c_str(), [t](benchmark::State& state) {
        const QString clause = kSearchColumn + QStringLiteral(" ASC");
        for (auto _ : state) {
            state.PauseTiming();
            t->list->setSort(QString());
            state.ResumeTiming();
            t->list->setSort(clause);
        }
        t->list->setSort(QString());
    })->Unit(benchmark::kMillisecond);
}

// Prints a measure against its bound; false when the bound is broken.
bool within(const QString& label, const QString& what, double value, double bound,
            const QString& unit = QStringLiteral("x"))
{
    const bool ok = value <= bound;
    bench::Out() << label << ": " << what << " = " << QString::number(value, 'f', 2) << unit
                 << " (bound " << bound << unit << ")" << (ok ? "" : " BROKEN") << Qt::endl;
    return ok;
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
    LoginDataScope = bench::OperatorScope();

    for (auto& t : targets) {
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        registerBenchmarks(t.get());
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets) {
        if (!t->list)
            continue;
        const std::string label = t->label.toStdString();
        auto time = [&](const char* what) { return reporter.time(label + "/" + what); };
        const double bare = time("bare_read"), open = time("open"), search = time("quick_search"),
                     sort = time("title_sort"), bareHidden = time("bare_hidden_read"),
                     hidden = time("hidden_filter");
        if (bare <= 0 && open <= 0 && search <= 0 && sort <= 0 && bareHidden <= 0 && hidden <= 0) {
            bench::Out() << t->label << ": not timed (--benchmark_filter)" << Qt::endl;
            continue;
        }
        if (bare <= 0 || open <= 0 || search <= 0 || sort <= 0 || bareHidden <= 0 || hidden <= 0) {
            bench::Out() << t->label << ": not every timing was measured" << Qt::endl;
            ok = false;
            continue;
        }
        ok = within(t->label, QStringLiteral("open / bare read"), open / bare, kMaxOpenRatio) && ok;
        ok = within(t->label, QStringLiteral("quick search"), search, kMaxSearchMs,
                    QStringLiteral(" ms")) &&
             ok;
        bench::Out() << t->label << ": title sort = " << QString::number(sort, 'f', 2) << " ms"
                     << Qt::endl;
        ok = within(t->label, QStringLiteral("rows held / size of their values"),
                    t->heldBytes / t->valueBytes, kMaxMemoryRatio) &&
             ok;
        ok = within(t->label, QStringLiteral("filter on a column not shown / bare select of it"),
                    hidden / bareHidden, kMaxHiddenFilterRatio) &&
             ok;
    }

    for (auto& t : targets) {
        t->list.reset();
        t->db.close();
    }
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "register list: passed" : "register list: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
