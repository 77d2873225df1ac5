// Times the grid's batch column edit of 20,000 register rows (one column
// set to one value on every row shown) against the same statements run bare
// on the connection, on SQLite and (when the KELVORA_TEST_PG* variables name
// a server) on PostgreSQL. The edit locks the rows in one statement on
// PostgreSQL, then for each row reads the stored row when the edit begins
// (locked on PostgreSQL; the post writes on that read) and updates the
// changed column by key. The bare side runs the same statements, each shape
// prepared once a round. Each round runs in a transaction that is rolled
// back, so every round starts alike; both sides are checked to write the
// same rows. Fails when the edit takes more than twice its bare statements.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/dataset.h"
#include "core/gridtools.h"
#include "core/rowlocks.h"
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

constexpr int kRows = 20000;
constexpr double kMaxRatio = 2.0;
const QString kColumn = QStringLiteral("使用人员");

struct Target : bench::Connection
{
    std::unique_ptr<DataSet> list;
    QVariantList keys;
    QString lockedSql; // the stored row by key, as the edit reads it to write on
    QString updateSql;
    int round = 0;
};

// A value no round has written before: every round changes every row.
QString NextValue(Target& t)
{
    return QStringLiteral("批量%1").arg(++t.round);
}

int RowsWith(const QSqlDatabase& db, const QString& value)
{
    return SelectValue(db, QStringLiteral("select count(*) from 器具库 where 使用人员 = ?"),
                       {value})
        .toInt();
}

void RunCommand(Target& t, const QString& value)
{
    BatchEditValue edit;
    edit.kind = QStringLiteral("Str");
    edit.text = value;
    BatchEditColumn(*t.list, kColumn, edit);
}

void RunBare(Target& t, const QString& value)
{
    const bool pg = KindOf(t.db) == pPostgres;
    if (pg) {
        OrderedRowLocks locks(t.db);
        locks.rows(QStringLiteral("器具库"), QStringLiteral("ID"), t.keys, true);
        locks.lock();
    }
    QSqlQuery locked(t.db), update(t.db);
    for (auto [q, sql] : {std::pair{&locked, t.lockedSql}, std::pair{&update, t.updateSql}})
        if (!q->prepare(sql))
            throw DbError(q->lastError(), sql, KindOf(t.db));
    for (const QVariant& key : t.keys) {
        locked.bindValue(0, key);
        if (!locked.exec())
            throw DbError(locked.lastError(), locked.lastQuery(), KindOf(t.db));
        while (locked.next())
            locked.record();
        locked.finish();
        update.bindValue(0, value);
        update.bindValue(1, key);
        if (!update.exec() || update.numRowsAffected() != 1)
            throw DbError(update.lastError(), t.updateSql, KindOf(t.db));
    }
}

bool prepare(Target& t)
{
    bench::InsertInstruments(t.db, bench::GenerateInstruments(kRows, Clock::today()));
    t.list = std::make_unique<DataSet>();
    t.list->setConnection(t.db);
    t.list->setCommandText(QStringLiteral("select * from 器具库 order by 计量器具编号"));
    t.list->open();
    if (t.list->keyField().compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 ||
        t.list->recordCount() != kRows) {
        bench::Out() << t.label << ": the list holds " << t.list->recordCount() << " rows by "
                     << t.list->keyField() << Qt::endl;
        return false;
    }
    for (int r = 1; r <= t.list->recordCount(); ++r)
        t.keys << t.list->valueAt(r, t.list->keyField());
    QStringList columns;
    QSqlQuery q(t.db);
    if (!q.exec(QStringLiteral("select * from 器具库 where 1 = 0")))
        throw DbError(q.lastError(), q.lastQuery(), KindOf(t.db));
    for (int c = 0; c < q.record().count(); ++c)
        columns << TBast::IdentifierSql(q.record().fieldName(c));
    t.lockedSql = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                  QStringLiteral(" from 器具库 where ID = ?") +
                  (KindOf(t.db) == pPostgres ? QStringLiteral(" for update") : QString());
    t.updateSql = QStringLiteral("update 器具库 set 使用人员 = ? where ID = ?");

    // One round of each side, rolled back: both change every row.
    int owner = 0;
    for (const bool bare : {false, true}) {
        const QString value = NextValue(t);
        if (!Transactions::begin(t.db, &owner))
            return false;
        bare ? RunBare(t, value) : RunCommand(t, value);
        const int changed = RowsWith(t.db, value);
        Transactions::rollback(t.db, &owner);
        if (changed != kRows) {
            bench::Out() << t.label << ": " << (bare ? "the bare statements" : "the edit")
                         << " changed " << changed << " rows" << Qt::endl;
            return false;
        }
    }
    bench::Out() << t.label << ": " << kRows + 1 << " reads and " << kRows << " updates a round"
                 << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::RunTargets<Target>(
        argc, argv, QStringLiteral("batch column edit"), prepare,
        [](Target& t) {
            Target* target = &t;
            bench::RegisterRolledBack(t.label + "/edit/bare", t.db,
                                      [target] { RunBare(*target, NextValue(*target)); });
            bench::RegisterRolledBack(t.label + "/edit/command", t.db,
                                      [target] { RunCommand(*target, NextValue(*target)); });
        },
        [](const bench::RecordingReporter& reporter, Target& t) {
            return bench::RatioWithin(reporter, t.label + "/edit", "command",
                                      QStringLiteral("batch column edit"), kMaxRatio, false);
        });
}
