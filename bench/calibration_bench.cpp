// Times saving one finished calibration for 1,000 picked instruments in one
// save, against the same record inserts, register updates and cycle-log
// inserts run bare on the connection, on SQLite and (when the
// KELVORA_TEST_PG* variables name a server) on PostgreSQL. Each round runs
// in a transaction that is rolled back, so every round starts alike. Fails
// when the save takes more than three times the bare statements.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/calibrationsave.h"
#include "core/bast.h"
#include "core/clock.h"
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

constexpr int kInstruments = 1000;
constexpr double kMaxRatio = 3.0;

struct Target : bench::Connection
{
    CalibrationSave save;
    QList<QSqlRecord> records; // what one save writes
};

bool prepare(Target& t)
{
    try {
        const QList<bench::Instrument> instruments =
            bench::GenerateInstruments(kInstruments, Clock::today());
        bench::InsertInstruments(t.db, instruments);
        const QList<QSqlRecord> rows = SelectRows(t.db, QStringLiteral("select * from 器具库"));
        t.save.state = kStateFinished;
        t.save.operatorId = QStringLiteral("1");
        t.save.operatorName = QStringLiteral("bench");
        t.save.entry = {{QStringLiteral("新检定日期"), QDateTime(Clock::today(), QTime(0, 0))},
                        {QStringLiteral("新检定结果"), QStringLiteral("合格")},
                        {QStringLiteral("检后状态"), QStringLiteral("在用")},
                        {QStringLiteral("录入日期"), QDateTime(Clock::today(), QTime(0, 0))}};
        for (const QSqlRecord& r : rows) {
            QVariantMap row;
            for (const QString& column : CalibrationListColumns())
                row[column] = r.value(column);
            t.save.instruments << row;
        }
        // One save, rolled back, gives the records the bare writes repeat.
        int owner = 0;
        if (!Transactions::begin(t.db, &owner))
            return false;
        const CalibrationSaveResult r = SaveCalibrations(t.db, t.save);
        t.records = SelectRows(t.db, QStringLiteral("select * from 器具检定 order by ID"));
        Transactions::rollback(t.db, &owner);
        if (!r.ok || t.records.size() != kInstruments) {
            bench::Out() << t.label << ": the save failed: " << r.message << Qt::endl;
            return false;
        }
        return true;
    } catch (const DbError& e) {
        bench::Out() << t.label << ": " << e.what() << Qt::endl;
        return false;
    }
}

// One statement straight on the connection: prepared, values bound, no
// savepoint or reconnect of the statement helpers.
void bareExec(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql, KindOf(db));
    for (const QVariant& v : values)
        q.addBindValue(BindValue(v));
    if (!q.exec())
        throw DbError(q.lastError(), sql, KindOf(db));
}

// The writes of a finished calibration without any of the save's rules:
// per instrument the same record insert, register update and cycle-log
// insert, from the records one save wrote.
void bareWrites(const Target& t)
{
    for (const QSqlRecord& row : t.records) {
        QStringList names, marks;
        QVariantList values;
        for (int i = 0; i < row.count(); ++i) {
            if (row.fieldName(i).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
                row.value(i).isNull())
                continue;
            names << TBast::IdentifierSql(row.fieldName(i));
            marks << QStringLiteral("?");
            values << row.value(i);
        }
        bareExec(t.db,
               QStringLiteral("insert into 器具检定 (") + names.join(QStringLiteral(", ")) +
                   QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) +
                   QLatin1Char(')'),
               values);
        const auto v = [&row](const char* column) { return row.value(QString::fromUtf8(column)); };
        bareExec(t.db,
               QStringLiteral(
                   "update 器具库 set 检定日期2 = 检定日期1, 确认间隔2 = 确认间隔1, "
                   "检定周期2 = 检定周期1, 有效日期2 = 有效日期1, 检定周期值2 = 检定周期值1, "
                   "检定周期单位2 = 检定周期单位1, 检定结果2 = 检定结果1, "
                   "检定日期1 = 检定日期, 确认间隔1 = 确认间隔, 检定周期1 = 检定周期, "
                   "有效日期1 = 有效日期, 检定周期值1 = 检定周期值, 检定周期单位1 = 检定周期单位, "
                   "检定结果1 = 检定结果, 状态 = ?, 确认间隔 = ?, 检定周期 = ?, 检定周期值 = ?, "
                   "检定周期单位 = ?, 检定日期 = ?, 有效日期 = ?, 检定结果 = ?, "
                   "维修检定状态 = ? where 计量器具编号 = ?"),
               {v("检后状态"), v("新确认间隔"), v("新检定周期"), v("新检定周期值"),
                v("新检定周期单位"), v("新检定日期"), v("新有效日期"), v("新检定结果"),
                QStringLiteral("正常"), v("计量器具编号")});
        bareExec(t.db,
               QStringLiteral(
                   "insert into 检定周期修改记录 (计量器具编号, 计量器具名称, 拼音简码, "
                   "计量器具分类编号, 计量器具分类, 计量器具分类层次编号, 计量器具类别, "
                   "计量器具种别, 检定结果, 管理类别, 法制管理类别, 检定地点, 原确认间隔, "
                   "新确认间隔, 原检定周期值, 原检定周期单位, 原检定周期, 新检定周期, "
                   "新检定周期值, 新检定周期单位, 原检定日期, 新检定日期, 原有效日期, "
                   "新有效日期, 操作类别, 修改日期) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {v("计量器具编号"), v("计量器具名称"), v("拼音简码"), v("计量器具分类编号"),
                v("计量器具分类"), v("计量器具分类层次编号"), v("计量器具类别"),
                v("计量器具种别"), v("检定结果"), v("管理类别"), v("法制管理类别"),
                v("检定地点"), v("确认间隔"), v("新确认间隔"), v("检定周期值"),
                v("检定周期单位"), v("检定周期"), v("新检定周期"), v("新检定周期值"),
                v("新检定周期单位"), v("检定日期"), v("新检定日期"), v("有效日期"),
                v("新有效日期"), QStringLiteral("检定后修改"), v("录入日期")});
    }
}

template <class Work>
void rolledBack(const Target& t, benchmark::State& state, Work work)
{
    int owner = 0;
    for (auto _ : state) {
        if (!Transactions::begin(t.db, &owner)) {
            state.SkipWithError("no transaction");
            return;
        }
        try {
            work();
        } catch (const DbError& e) {
            Transactions::rollback(t.db, &owner);
            state.SkipWithError(e.what());
            return;
        }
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
        if (!prepare(*t)) {
            ok = false;
            continue;
        }
        Target* target = t.get();
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/bare")).toStdString().c_str(),
            [target](benchmark::State& state) {
                rolledBack(*target, state, [target] { bareWrites(*target); });
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (t->label + QStringLiteral("/save")).toStdString().c_str(),
            [target](benchmark::State& state) {
                rolledBack(*target, state, [target, &state] {
                    const CalibrationSaveResult r = SaveCalibrations(target->db, target->save);
                    if (!r.ok || r.recordIds.size() != kInstruments)
                        state.SkipWithError("the save failed");
                });
            })
            ->Unit(benchmark::kMillisecond);
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (auto& t : targets)
        if (!bench::RatioWithin(reporter, t->label, "save", "save", kMaxRatio, false))
            ok = false;

    for (auto& t : targets)
        t->db.close();
    targets.clear();
    bench::DropPostgres(pg);
    bench::Out() << (ok ? "calibration save: passed" : "calibration save: FAILED") << Qt::endl;
    return ok ? 0 : 1;
}
