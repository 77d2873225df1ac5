// Times the register list's 其他批量修改 (RunBatchEdit) changing the 状态
// of every row the list shows, at 10,000 and at 20,000 instruments, on
// tables filled moments before and never analysed, on SQLite and (when the
// KELVORA_TEST_PG* variables name a server) on PostgreSQL. The change locks
// the chosen rows in one statement on PostgreSQL, then for each row reads
// the stored row when its edit begins (locked on PostgreSQL), inserts its
// status-log row and updates 状态 by key. The bare side runs the same
// statements straight on the connection, each shape prepared once a round.
// Each round runs in a transaction that is rolled back, so every round
// starts alike; both sides are checked to change every row and log each.
// Fails when, at either size, the change takes more than twice its bare
// statements; when its time at 20,000 is more than 2.2 times its time at
// 10,000; or when at 20,000 it takes longer than 2 s on SQLite or 4 s on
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
constexpr double kPostgresMs = 4000;
// Not one of the out-of-use states: no generated row refuses it.
const QString kState = QStringLiteral("备用");
const QString kOperatorId = QStringLiteral("7");
const QString kOperator = QStringLiteral("张三");

// The list of the first `size` instruments and its rows' keys.
struct Size
{
    int size = 0;
    std::unique_ptr<DataSet> list;
    QVariantList keys;
};

struct Target : bench::Connection
{
    std::vector<Size> sizes;
    QString readSql; // the stored row by key, locked on PostgreSQL, as the edit reads it
    QString logSql;
    QString updateSql;
};

QString Label(const Target& t, const Size& s)
{
    return t.label + QLatin1Char('/') + QString::number(s.size);
}

void RunCommand(Size& s)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::State;
    choice.texts = {kState};
    const QString refused = RunBatchEdit(*s.list, s.keys, choice, kOperatorId, kOperator,
                                         [](int) {});
    if (!refused.isEmpty())
        throw DbError(QSqlError(refused), QStringLiteral("batch"), pSQLite);
}

void RunBare(const Target& t, const Size& s)
{
    if (KindOf(t.db) == pPostgres) {
        OrderedRowLocks locks(t.db);
        locks.rows(QStringLiteral("器具库"), QStringLiteral("ID"), s.keys, true);
        locks.lock();
    }
    QSqlQuery read(t.db), log(t.db), update(t.db);
    for (auto [q, sql] : {std::pair{&read, t.readSql}, std::pair{&log, t.logSql},
                          std::pair{&update, t.updateSql}})
        if (!q->prepare(sql))
            throw DbError(q->lastError(), sql, KindOf(t.db));
    const int state = 1;
    const int number = 2;
    for (const QVariant& key : s.keys) {
        read.bindValue(0, key);
        if (!read.exec() || !read.next())
            throw DbError(read.lastError(), t.readSql, KindOf(t.db));
        const QSqlRecord row = read.record();
        read.finish();
        if (row.value(state).toString() != kState) {
            log.bindValue(0, row.value(number));
            log.bindValue(1, row.value(state));
            log.bindValue(2, kState);
            log.bindValue(3, kOperatorId);
            log.bindValue(4, kOperator);
            log.bindValue(5, QStringLiteral("批量修改"));
            if (!log.exec())
                throw DbError(log.lastError(), t.logSql, KindOf(t.db));
            update.bindValue(0, kState);
            update.bindValue(1, key);
            if (!update.exec() || update.numRowsAffected() != 1)
                throw DbError(update.lastError(), t.updateSql, KindOf(t.db));
        }
    }
}

int Changed(const Target& t, const Size& s)
{
    const int rows =
        SelectValue(t.db, QStringLiteral("select count(*) from 器具库 where 状态 = ? and ID <= ?"),
                    {kState, s.size})
            .toInt();
    const int logged = SelectValue(t.db, QStringLiteral("select count(*) from 状态管理 where "
                                                        "改后状态 = ? and 操作类别 = '批量修改'"),
                                   {kState})
                           .toInt();
    return rows == s.size && logged == s.size ? s.size : -1;
}

bool prepare(Target& t)
{
    // Every generated instrument starts in another state than the one set.
    QList<bench::Instrument> instruments = bench::GenerateInstruments(kRows, Clock::today());
    for (bench::Instrument& i : instruments)
        if (i.state == kState)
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
    QStringList columns;
    QSqlQuery q(t.db);
    if (!q.exec(QStringLiteral("select * from 器具库 where 1 = 0")))
        throw DbError(q.lastError(), q.lastQuery(), KindOf(t.db));
    // The state and the number first, where the bare side reads them.
    columns << QStringLiteral("ID") << QStringLiteral("状态") << QStringLiteral("计量器具编号");
    for (int c = 0; c < q.record().count(); ++c) {
        const QString name = q.record().fieldName(c);
        if (!columns.contains(name, Qt::CaseInsensitive))
            columns << TBast::IdentifierSql(name);
    }
    t.readSql = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                QStringLiteral(" from 器具库 where ID = ?") +
                (KindOf(t.db) == pPostgres ? QStringLiteral(" for update") : QString());
    t.logSql = QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作员编号, "
                              "操作员, 操作类别) values (?, ?, ?, ?, ?, ?)");
    t.updateSql = QStringLiteral("update 器具库 set 状态 = ? where ID = ?");

    // One round of each side at each size, rolled back: both change and
    // log every row.
    int owner = 0;
    for (Size& s : t.sizes)
        for (const bool bare : {false, true}) {
            if (!Transactions::begin(t.db, &owner))
                return false;
            bare ? RunBare(t, s) : RunCommand(s);
            const int changed = Changed(t, s);
            Transactions::rollback(t.db, &owner);
            if (changed != s.size) {
                bench::Out() << Label(t, s) << ": " << (bare ? "the bare statements" : "the change")
                             << " did not change and log every row" << Qt::endl;
                return false;
            }
        }
    bench::Out() << t.label << ": per row a read, a log row and an update a round" << Qt::endl;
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
