// Times the whole path of the register wizard's import of a workbook of
// 10,000 and of 20,000 rows naming 280 classes and 50 departments (ten
// departments with four sections each) that do not exist yet, as its steps
// run it: the workbook's read (with its progress),
// the destinations offered and the columns matched by title, the rows'
// conversion and writes with the neutral values, department links and
// departments made (one transaction), the progress bar paced by time, and
// the dictionary step (item classes and calibration organisations derived
// from the register). Against it: the same workbook read by the same reader
// plus bare inserts of the rows the import stores (read back from an import
// made before the timing): the departments, the classes and the register
// rows, each table through one prepared insert that binds the columns whose
// values differ between rows and writes the others as literals, in one
// transaction, with the page cache the import gives a SQLite connection. On SQLite and (when the KELVORA_TEST_PG* variables name a
// server) on PostgreSQL. Each round starts from an empty register,
// department, class and organisation table (emptied outside the timing),
// so the tables are filled moments before and never analysed.
// Fails when, at either size, the import takes more than 1.5 times the
// bare side; when its time at 20,000 rows is more than 2.2 times its time
// at 10,000; or when at 20,000 rows it takes longer than 2 s on SQLite or
// 5 s on PostgreSQL.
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
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

const int kSizes[] = {10000, 20000};
constexpr double kMaxRatio = 1.5;
constexpr double kMaxGrowth = 2.2;
constexpr double kSqliteMs = 2000;
constexpr double kPostgresMs = 5000;
constexpr int kRoundsPerSample = 2;
constexpr int kClasses = 280;
constexpr int kDepartments = 10; // each with kSections sections: 50 departments in all
constexpr int kSections = 4;

// The sheet's columns: titles as the register names them.
const QStringList& Columns()
{
    static const QStringList columns = {"计量器具编号", "计量器具名称", "规格型号",   "准确度等级",
                                        "测量范围",     "制造厂家",     "出厂编号",   "使用部门",
                                        "存放地点",     "确认间隔",     "检定周期值", "检定周期单位",
                                        "检定日期",     "有效日期",     "购买价格",   "计量器具分类"};
    return columns;
}

// A table's rows as the import stores them: one insert, with the values
// every row shares written in, and each row's other values.
struct StoredRows
{
    QString sql;
    QList<QVariantList> rows;
};

// One workbook of `rows` rows.
struct Size
{
    int rows = 0;
    QString workbook; // the .xlsx of the rows
    // What the import stores, in the order it writes it.
    std::vector<StoredRows> stored;
};

struct Target : bench::Connection
{
    std::vector<Size> sizes;
};

QString Label(const Target& t, const Size& s)
{
    return t.label + QLatin1Char('/') + QString::number(s.rows);
}

// The workbook read as the wizard reads it, its progress paced alike.
Worksheet readWorkbook(const Target& t, const Size& s)
{
    ProgressPace pace;
    int shown = 0;
    WorkbookResult read = ReadWorkbookSheet(s.workbook, 0, [&](int permille) {
        if (!pace.due())
            return;
        shown = permille;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!read.ok || read.sheet.rowCount != s.rows + 1)
        throw DbError(QSqlError("the workbook could not be read: " + read.error), "read", KindOf(t.db));
    return std::move(read.sheet);
}

QString wizardImport(const Target& t, const Size& s, const Worksheet& sheet);
StoredRows readStored(const Target& t, const QString& table);
void emptyRegister(const Target& t);

bool prepare(Target& t, const QString& folder)
{
    for (const int size : kSizes) {
        Size s;
        s.rows = size;
        QList<QStringList> rows{Columns()};
        int n = 0;
        for (const bench::Instrument& i : bench::GenerateInstruments(size, Clock::today())) {
            // Spread over classes and departments none of which exists yet.
            const QString className = QStringLiteral("分类%1").arg(n % kClasses, 3, 10, QLatin1Char('0'));
            const QString depart = QStringLiteral("部门%1\\工段%2")
                                       .arg(n % kDepartments)
                                       .arg((n / kDepartments) % kSections);
            ++n;
            rows.push_back({i.number, i.name, i.model, i.accuracy, i.range, i.maker, i.serial, depart,
                            i.location, i.regime, i.cycleValue, i.cycleUnit,
                            i.calibratedOn.toString("yyyy-MM-dd"), i.validUntil.toString("yyyy-MM-dd"),
                            WorkbookNumberText(i.price), className});
        }
        s.workbook = folder + "/" + Label(t, s).replace(QLatin1Char('/'), QLatin1Char('-')) + ".xlsx";
        if (!test::WriteTextXlsx(s.workbook, rows)) {
            bench::Out() << Label(t, s) << ": the workbook could not be written" << Qt::endl;
            return false;
        }
        // The rows as the import stores them, for the bare side.
        const Worksheet sheet = readWorkbook(t, s);
        const QString error = wizardImport(t, s, sheet);
        if (!error.isEmpty()) {
            bench::Out() << Label(t, s) << ": " << error << Qt::endl;
            return false;
        }
        s.stored.push_back(readStored(t, QStringLiteral("部门表")));
        s.stored.push_back(readStored(t, QStringLiteral("器具分类")));
        s.stored.push_back(readStored(t, QStringLiteral("器具库")));
        emptyRegister(t);
        t.sizes.push_back(std::move(s));
    }
    return true;
}

// What the wizard's "开始导入" runs once the sheet is read: the mapping
// (the destinations offered, each sheet title matched without case as
// "自动匹配" does), the rows with the bar's progress paced by time, and the
// dictionary step.
// Empty when every row came in, else what failed.
QString wizardImport(const Target& t, const Size& s, const Worksheet& sheet)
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
    if (mappings.size() != Columns().size() || !FirstColumnIsKey(mappings, profile))
        return QStringLiteral("a column is not offered for import");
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
    options.linkItemClasses = true; // "生成字典数据" is ticked
    const ImportOutcome o = RunImport(t.db, profile, sheet, mappings, options, progress);
    if (o.aborted || o.imported != s.rows || o.departmentsCreated != kDepartments * (kSections + 1) ||
        o.classesCreated != kClasses)
        return QStringLiteral("the import failed");
    // Finds every row linked already: makes and writes nothing.
    const GenerateOutcome classes = GenerateTreeFromRegister(t.db, MasterTree::ItemClass);
    if (classes.status != GenerateOutcome::Done || classes.count != 0)
        return QStringLiteral("the classes were not made");
    GenerateMeasureDepartsFromRegister(t.db);
    return {};
}

// The table's rows (but their own key) as stored, for bare inserts.
StoredRows readStored(const Target& t, const QString& table)
{
    const QList<QSqlRecord> records =
        SelectRows(t.db, QStringLiteral("select * from ") + TBast::IdentifierSql(table) + QStringLiteral(" order by 1"));
    StoredRows out;
    if (records.isEmpty())
        return out;
    QStringList names, marks;
    QList<int> bound;
    const QSqlRecord& first = records.first();
    for (int c = 1; c < first.count(); ++c) { // the first column is the table's own key
        names << TBast::IdentifierSql(first.fieldName(c));
        bool shared = true;
        for (const QSqlRecord& r : records)
            if (r.isNull(c) != first.isNull(c) || r.value(c) != first.value(c)) {
                shared = false;
                break;
            }
        if (shared) {
            marks << t.db.driver()->formatValue(first.field(c));
        } else {
            marks << QStringLiteral("?");
            bound << c;
        }
    }
    out.sql = QStringLiteral("insert into ") + TBast::IdentifierSql(table) + QStringLiteral(" (") + names.join(", ") +
              QStringLiteral(") values (") + marks.join(", ") + QLatin1Char(')');
    for (const QSqlRecord& r : records) {
        QVariantList values;
        for (const int c : bound)
            values << r.value(c);
        out.rows << values;
    }
    return out;
}

// Every imported row names its class by code, and every class was made once.
bool ClassesLinked(const Target& t, const Size& s)
{
    return SelectValue(t.db, QStringLiteral("select count(*) from 器具库 r join 器具分类 c on "
                                            "c.分类编号 = r.计量器具分类编号 and c.分类名称 = "
                                            "r.计量器具分类 and c.计量器具分类层次编号 = "
                                            "r.计量器具分类层次编号"))
                   .toInt() == s.rows &&
           SelectValue(t.db, QStringLiteral("select count(*) from 器具分类")).toInt() == kClasses;
}

// The rows the import stores, each table's through one prepared insert, in
// one transaction, with the import's page cache on SQLite.
void bareInserts(const Target& t, const Size& s)
{
    const bool lite = KindOf(t.db) != pPostgres;
    const QVariant cache = lite ? SelectValue(t.db, QStringLiteral("PRAGMA cache_size")) : QVariant();
    if (lite)
        RunSql(t.db, QStringLiteral("PRAGMA cache_size = -%1").arg(ImportPageCacheKiB));
    int owner = 0;
    if (!Transactions::begin(t.db, &owner))
        throw DbError(t.db.lastError(), "begin", KindOf(t.db));
    for (const StoredRows& table : s.stored) {
        QSqlQuery q(t.db);
        if (!q.prepare(table.sql))
            throw DbError(q.lastError(), table.sql, KindOf(t.db));
        for (const QVariantList& row : table.rows) {
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, BindValue(row[i]));
            if (!q.exec())
                throw DbError(q.lastError(), table.sql, KindOf(t.db));
        }
    }
    QSqlError error;
    if (!Transactions::commit(t.db, &owner, &error))
        throw DbError(error, "commit", KindOf(t.db));
    if (lite)
        RunSql(t.db, QStringLiteral("PRAGMA cache_size = %1").arg(cache.toLongLong()));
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
        for (Size& s : t->sizes) {
            Size* size = &s;
            benchmark::RegisterBenchmark((Label(*t, s) + QStringLiteral("/bare")).toStdString().c_str(),
                                         [target, size](benchmark::State& state) {
                                             timed(*target, state, [target, size] {
                                                 const Worksheet sheet = readWorkbook(*target, *size);
                                                 bareInserts(*target, *size);
                                             });
                                         })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                (Label(*t, s) + QStringLiteral("/import")).toStdString().c_str(),
                [target, size](benchmark::State& state) {
                    timed(*target, state, [target, size, &state] {
                        const Worksheet sheet = readWorkbook(*target, *size);
                        const QString error = wizardImport(*target, *size, sheet);
                        if (!error.isEmpty())
                            state.SkipWithError(error.toStdString().c_str());
                        state.PauseTiming();
                        const bool linked = ClassesLinked(*target, *size);
                        state.ResumeTiming();
                        if (!linked)
                            state.SkipWithError("the rows do not name their classes");
                    });
                })
                ->Unit(benchmark::kMillisecond);
        }
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets) {
        for (const Size& s : t->sizes)
            if (!bench::RatioWithin(reporter, Label(*t, s), "import", "import", kMaxRatio, false))
                ok = false;
        if (!bench::RatioWithin(reporter, t->label, "20000/import", "10000/import", "import at 20,000",
                                kMaxGrowth, false))
            ok = false;
        const double ms =
            reporter.time((t->label + QStringLiteral("/20000/import")).toStdString()) / kRoundsPerSample;
        const double limit = KindOf(t->db) == pPostgres ? kPostgresMs : kSqliteMs;
        bench::Out() << t->label << ": import of 20,000 rows " << QString::number(ms, 'f', 0) << " ms (limit "
                     << limit << " ms)" << Qt::endl;
        if (ms <= 0 || ms > limit) {
            bench::Out() << t->label << ": too slow" << Qt::endl;
            ok = false;
        }
    }

    for (auto& t : targets)
        t->db.close();
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "register import: passed" : "register import: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
