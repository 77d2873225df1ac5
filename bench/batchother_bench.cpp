// Times the register list's 其他批量修改 (RunBatchEdit) changing the 状态
// of every row the list shows, at 10,000 and at 20,000 instruments, on
// tables filled moments before and never analysed, on SQLite and (when the
// KELVORA_TEST_PG* variables name a server) on PostgreSQL. The change is
// set-based: it locks the chosen rows in one statement on PostgreSQL, reads
// what its rule and its log need of them in one, inserts the status-log
// rows in one insert … select in the operator's order, updates 状态 in one
// statement, and sets the list's held rows in memory. The bare side runs
// the same set-based statements straight on the connection, the keys bound
// as one value, the state compared in the statements themselves. Each round
// runs in a transaction that is rolled back, so every round starts alike;
// the rounds set one of two states in turn, so the list's rows change in
// memory in every round as in the first; both sides are checked to change
// every row and log each.
// Fails when, at either size, the change takes more than twice its bare
// statements; when its time at 20,000 is more than 2.2 times its time at
// 10,000; or when at 20,000 it takes longer than 2 s on SQLite or 3 s on
// PostgreSQL.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/dataset.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/batchedit.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kRows = 20000;
const int kSizes[] = {10000, kRows};
constexpr double kMaxRatio = 2.0;
constexpr double kMaxGrowth = 2.2;
constexpr double kSqliteMs = 2000;
constexpr double kPostgresMs = 3000;
// Not out-of-use states: no generated row refuses them. The rounds set
// them in turn.
const QString kStates[] = {QStringLiteral("备用"), QStringLiteral("闲置")};
const QString kOperatorId = QStringLiteral("7");
const QString kOperator = QStringLiteral("张三");

// The list of the first `size` instruments and its rows' keys.
struct Size
{
    int size = 0;
    std::unique_ptr<DataSet> list;
    QVariantList keys;
    QVariant boundKeys; // the keys as one value
    int round = 0;      // which of the states the next round sets
};

struct Target : bench::Connection
{
    std::vector<Size> sizes;
    QString readSql; // what the rule and the log need of the chosen rows
    QString logSql;  // the log rows in the keys' order, of the rows whose state changes
    QString updateSql;
};

QString Label(const Target& t, const Size& s)
{
    return t.label + QLatin1Char('/') + QString::number(s.size);
}

QString NextState(Size& s)
{
    return kStates[s.round++ % 2];
}

void RunCommand(Size& s)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::State;
    choice.texts = {NextState(s)};
    const QString refused = RunBatchEdit(*s.list, s.keys, choice, kOperatorId, kOperator,
                                         [](int) {});
    if (!refused.isEmpty())
        throw DbError(QSqlError(refused), QStringLiteral("batch"), pSQLite);
}

// The same work set-based straight on the connection: the lock, the read
// of the rows (each checked present), the log rows and the update.
void RunBare(const Target& t, Size& s)
{
    const QString state = NextState(s);
    if (KindOf(t.db) == pPostgres) {
        OrderedRowLocks locks(t.db);
        locks.rows(QStringLiteral("器具库"), QStringLiteral("ID"), s.keys, true);
        locks.lock();
    }
    QSqlQuery q(t.db);
    q.setForwardOnly(true);
    const auto run = [&](const QString& sql, const QVariantList& values) {
        if (!q.prepare(sql))
            throw DbError(q.lastError(), sql, KindOf(t.db));
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw DbError(q.lastError(), sql, KindOf(t.db));
    };
    run(t.readSql, {s.boundKeys});
    // Each row's number, state and workflow state taken, as the rule
    // takes them.
    int read = 0;
    qsizetype taken = 0;
    while (q.next()) {
        taken += q.value(1).toString().size() + q.value(2).toString().size() +
                 q.value(3).toString().size();
        ++read;
    }
    benchmark::DoNotOptimize(taken);
    if (read != s.size)
        throw DbError(QSqlError(QStringLiteral("rows gone")), t.readSql, KindOf(t.db));
    run(t.logSql, {state, kOperatorId, kOperator, QStringLiteral("批量修改"), s.boundKeys, state});
    run(t.updateSql, {state, s.boundKeys, state});
    if (q.numRowsAffected() != s.size)
        throw DbError(q.lastError(), t.updateSql, KindOf(t.db));
}

// The rows of the size set to the state and logged so, or -1.
int Changed(const Target& t, const Size& s, const QString& state)
{
    const int rows =
        SelectValue(t.db, QStringLiteral("select count(*) from 器具库 where 状态 = ? and ID <= ?"),
                    {state, s.size})
            .toInt();
    const int logged = SelectValue(t.db, QStringLiteral("select count(*) from 状态管理 where "
                                                        "改后状态 = ? and 操作类别 = '批量修改'"),
                                   {state})
                           .toInt();
    return rows == s.size && logged == s.size ? s.size : -1;
}

bool prepare(Target& t)
{
    // Every generated instrument starts in another state than the one set.
    QList<bench::Instrument> instruments = bench::GenerateInstruments(kRows, Clock::today());
    for (bench::Instrument& i : instruments)
        if (i.state == kStates[0] || i.state == kStates[1])
            i.state = QStringLiteral("在用");
    bench::InsertInstruments(t.db, instruments, false);
    for (const int size : kSizes) {
        Size s;
        s.size = size;
        s.list = std::make_unique<DataSet>();
        s.list->setConnection(t.db);
        s.list->setCommandText(
            QStringLiteral("select * from 器具库 where ID <= ? order by 计量器具编号"), {size});
        s.list->open();
        if (s.list->keyField().compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 ||
            s.list->recordCount() != size) {
            bench::Out() << t.label << ": the list holds " << s.list->recordCount()
                         << " rows by " << s.list->keyField() << Qt::endl;
            return false;
        }
        for (int r = 1; r <= s.list->recordCount(); ++r)
            s.keys << s.list->valueAt(r, s.list->keyField());
        t.sizes.push_back(std::move(s));
    }
    const bool pg = KindOf(t.db) == pPostgres;
    for (Size& s : t.sizes) {
        QList<qint64> ids;
        for (const QVariant& key : s.keys)
            ids << key.toLongLong();
        s.boundKeys = KeyListValue(KindOf(t.db), ids);
    }
    const QString inKeys = InKeyList(KindOf(t.db), QStringLiteral("ID"), true);
    t.readSql = QStringLiteral("select ID, 计量器具编号, 状态, 维修检定状态 from 器具库 where ") +
                inKeys;
    const QString text = pg ? QStringLiteral("cast(? as text)") : QStringLiteral("?");
    t.logSql = QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作员编号, "
                              "操作员, 操作类别) select r.计量器具编号, coalesce(r.状态, ''), ") +
               QStringList(4, text).join(QStringLiteral(", ")) +
               (pg ? QStringLiteral(" from unnest(cast(? as integer[])) with ordinality as k(n, i) "
                                    "join 器具库 r on r.ID = k.n where (r.状态 = ?) is not true "
                                    "order by k.i")
                   : QStringLiteral(" from json_each(?) k cross join 器具库 r where r.ID = k.value "
                                    "and (r.状态 = ?) is not true order by k.key"));
    t.updateSql = QStringLiteral("update 器具库 set 状态 = ? where ") + inKeys +
                  QStringLiteral(" and (状态 = ?) is not true");

    // One round of each side at each size, rolled back: both change and
    // log every row.
    int owner = 0;
    for (Size& s : t.sizes)
        for (const bool bare : {false, true}) {
            if (!Transactions::begin(t.db, &owner))
                return false;
            const QString state = kStates[s.round % 2];
            bare ? RunBare(t, s) : RunCommand(s);
            const int changed = Changed(t, s, state);
            Transactions::rollback(t.db, &owner);
            if (changed != s.size) {
                bench::Out() << Label(t, s) << ": " << (bare ? "the bare statements" : "the change")
                             << " did not change and log every row" << Qt::endl;
                return false;
            }
        }
    bench::Out() << t.label << ": a lock, a read, a log insert and an update a round" << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::RunTargets<Target>(
        argc, argv, QStringLiteral("other batch change"), prepare,
        [](Target& t) {
            Target* target = &t;
            for (Size& s : t.sizes) {
                Size* size = &s;
                bench::RegisterRolledBack(Label(t, s) + "/bare", t.db,
                                          [target, size] { RunBare(*target, *size); });
                bench::RegisterRolledBack(Label(t, s) + "/command", t.db,
                                          [size] { RunCommand(*size); });
            }
        },
        [](const bench::RecordingReporter& reporter, Target& t) {
            bool ok = true;
            for (const Size& s : t.sizes)
                ok = bench::RatioWithin(reporter, Label(t, s), "command",
                                        QStringLiteral("其他批量修改"), kMaxRatio, false) &&
                     ok;
            ok = bench::RatioWithin(reporter, t.label, "20000/command", "10000/command",
                                    QStringLiteral("其他批量修改 at 20,000"), kMaxGrowth, false) &&
                 ok;
            const double ms = reporter.time((t.label + QStringLiteral("/20000/command")).toStdString());
            const double limit = KindOf(t.db) == pPostgres ? kPostgresMs : kSqliteMs;
            bench::Out() << t.label << ": 其他批量修改 of 20,000 rows " << QString::number(ms, 'f', 0)
                         << " ms (limit " << limit << " ms)" << Qt::endl;
            if (ms <= 0 || ms > limit) {
                bench::Out() << t.label << ": too slow" << Qt::endl;
                ok = false;
            }
            return ok;
        });
}
