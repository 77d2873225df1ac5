// Several operators on the same rows: the notice line commands, the
// calibration save and the batch changes, each on a connection of its own,
// never deadlock and never wait past the lock-wait bound; rows another
// connection holds make a command wait at most the bound in all, then it is
// refused busy and writes nothing. On both kinds.
#include "calibration/calibrationsave.h"
#include "calibration/measurenotice.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/dataset.h"
#include "core/dberror.h"
#include "core/gridtools.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/batchedit.h"
#include "tests/support/dbfixture.h"
#include "tests/support/lockholder.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace kelvora;

namespace {

const QString Scope = QStringLiteral("(1 = 1)");

// The instruments of the notice (their lines open) and those at rest.
QStringList NoticeNumbers()
{
    QStringList out;
    for (int i = 1; i <= 8; ++i)
        out << QStringLiteral("L%1").arg(i);
    return out;
}

QStringList RestNumbers()
{
    QStringList out;
    for (int i = 1; i <= 8; ++i)
        out << QStringLiteral("R%1").arg(i);
    return out;
}

QVariant Day(const char* text)
{
    return QDateTime(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"), QTime(0, 0));
}

// A connection of the worker's own, opened on its thread like the data
// module's (the same connect options, SQLite's pragmas).
QSqlDatabase OpenWorkerConnection(const QString& name)
{
    QSqlDatabase db = QSqlDatabase::cloneDatabase(TDM::ConnectionName, name);
    if (!db.open())
        return db;
    if (KindOf(db) == pSQLite)
        PrepareSqliteConnection(db);
    return db;
}

// What the operator's command runs: its writes and the notice's counts in
// one part, as the notice list does.
enum class Command
{
    NoticeState,
    CalibrationSave,
    BatchChange,
    ColumnEdit,
};

struct Outcome
{
    int done = 0;
    int deadlocks = 0;
    int busy = 0;
    int refused = 0;
    int failed = 0;
    qint64 longestMs = 0;
    int records = 0;
    QStringList errors;
};

// One operator's command on db: some of the instruments (all: every one) in
// a random order.
void RunCommand(const QSqlDatabase& db, Command command, std::mt19937& random, int* records,
                bool all = false)
{
    auto shuffled = [&](QStringList numbers, int count) {
        std::shuffle(numbers.begin(), numbers.end(), random);
        return all ? numbers : numbers.mid(0, count);
    };
    switch (command) {
    case Command::NoticeState: {
        const QStringList numbers = shuffled(NoticeNumbers(), 1 + int(random() % 8));
        const QString state = random() % 2 ? NoticeNotified : NoticeWaiting;
        Savepoint part(db);
        SetNoticeLineState(db, "N1", numbers, state, Scope);
        UpdateNoticeCounts(db, "N1");
        part.commit();
        break;
    }
    case Command::CalibrationSave: {
        const QStringList numbers = shuffled(RestNumbers(), 1 + int(random() % 8));
        CalibrationSave save;
        save.state = QString::fromUtf8(kStateFinished);
        save.operatorId = "7";
        save.operatorName = "张三";
        save.entry = {{"新检定日期", Day("2024-03-15")},
                      {"新检定结果", "合格"},
                      {"检后状态", "在用"},
                      {"录入日期", Day("2024-05-10")},
                      {"检定通知编号", "N1"}};
        for (const QString& number : numbers) {
            QVariantMap row;
            row["计量器具编号"] = number;
            row["维修检定状态"] = "正常";
            save.instruments << row;
        }
        const CalibrationSaveResult r = SaveCalibrations(db, save);
        if (!r.ok)
            throw std::runtime_error(r.message.toStdString());
        *records += int(r.recordIds.size());
        break;
    }
    case Command::BatchChange:
    case Command::ColumnEdit: {
        DataSet ds;
        ds.setConnection(db);
        ds.setCommandText("select * from 器具库 order by 计量器具编号");
        ds.open();
        QVariantList keys;
        for (int r = 1; r <= ds.recordCount(); ++r)
            keys << ds.valueAt(r, ds.keyField());
        std::shuffle(keys.begin(), keys.end(), random);
        const int person = int(random() % 100);
        const QString user = QStringLiteral("使用者%1").arg(person);
        if (command == Command::BatchChange) {
            BatchChoice choice;
            choice.attribute = BatchAttribute::User;
            choice.texts = {QStringLiteral("U%1").arg(person), user};
            const QString refused = RunBatchEdit(ds, keys, choice, "7", "张三");
            if (!refused.isEmpty())
                throw SaveRefused(refused);
        } else {
            // The grid's rows in an order of the operator's sort.
            ds.setSort(random() % 2 ? "计量器具编号 desc" : "计量器具编号");
            BatchEditValue value;
            value.kind = "Str";
            value.text = user;
            BatchEditColumn(ds, "使用人员", value);
        }
        break;
    }
    }
}

// Runs commands for the time on one connection of its own.
Outcome RunOperator(const QString& name, int seed, int ms, const QList<Command>& commands)
{
    Outcome out;
    {
        const QSqlDatabase db = OpenWorkerConnection(name);
        if (!db.isOpen()) {
            out.failed = 1;
            out.errors << "no connection";
        } else {
            std::mt19937 random(seed);
            QElapsedTimer running;
            running.start();
            while (running.elapsed() < ms) {
                const Command command = commands.at(int(random() % commands.size()));
                QElapsedTimer took;
                took.start();
                try {
                    RunCommand(db, command, random, &out.records);
                    ++out.done;
                } catch (const DbError& e) {
                    const DbErrorClass cls = ClassifyDBError(e.error, e.kind);
                    if (cls == DbErrorClass::Conflict)
                        ++out.deadlocks;
                    else if (cls == DbErrorClass::Busy)
                        ++out.busy;
                    else
                        ++out.failed;
                    out.errors << QString::fromStdString(e.what());
                } catch (const SaveRefused& e) {
                    ++out.refused;
                    out.errors << e.text();
                } catch (const std::exception& e) {
                    ++out.failed;
                    out.errors << QString::fromStdString(e.what());
                }
                out.longestMs = std::max(out.longestMs, took.elapsed());
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

class LockOrderTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values ('N1', ?)",
               {Day("2024-05-01")});
        for (const QString& number : NoticeNumbers() + RestNumbers()) {
            const bool inNotice = number.startsWith('L');
            RunSql(
                db(),
                "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                "检定周期值, 检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果, "
                "使用部门层次编号) "
                "values (?, '压力表', '在用', ?, '有效期管理', '12', '月', '12/月', ?, ?, '合格', "
                "'D1|')",
                {number, inNotice ? "待通知" : "正常", Day("2023-03-15"), Day("2024-03-14")});
            if (inNotice)
                RunSql(db(),
                       "insert into 检定通知明细 (检定通知编号, 计量器具编号, 使用部门层次编号, "
                       "维修检定状态) values ('N1', ?, 'D1|', '待通知')",
                       {number});
        }
        UpdateNoticeCounts(db(), "N1");
        // The persons a batch change picks as 使用人员.
        for (int p = 0; p < 100; ++p)
            RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values (?, ?, '使用人员')",
                   {QString("U%1").arg(p), QString("使用者%1").arg(p)});
    }
    void TearDown() override
    {
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    int count(const QString& sql, const QVariantList& values = {})
    {
        return SelectValue(db(), sql, values).toInt();
    }
    QString registerState(const QString& number)
    {
        return SelectValue(db(), "select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
    // The rows the commands change, as stored.
    QString snapshot()
    {
        QStringList out;
        for (const QSqlRecord& r : SelectRows(
                 db(),
                 "select 计量器具编号, 维修检定状态, 使用人员 from 器具库 order by 计量器具编号"))
            out << r.value(0).toString() + r.value(1).toString() + r.value(2).toString();
        for (const QSqlRecord& r : SelectRows(
                 db(), "select 计量器具编号, 维修检定状态 from 检定通知明细 order by 计量器具编号"))
            out << r.value(0).toString() + r.value(1).toString();
        out << SelectValue(db(), "select 已通知数量 from 检定通知").toString();
        return out.join('|');
    }
    QString lineState(const QString& number)
    {
        return SelectValue(db(),
                           "select 维修检定状态 from 检定通知明细 where 检定通知编号 = 'N1' and "
                           "计量器具编号 = ?",
                           {number})
            .toString();
    }
    // The stored data is whole: every line and its register row agree, the
    // notice's counts are its lines', each record has its cycle-log row.
    void expectDataWhole(int records)
    {
        int waiting = 0, notified = 0;
        for (const QString& number : NoticeNumbers()) {
            EXPECT_EQ(lineState(number), registerState(number)) << number.toStdString();
            (lineState(number) == NoticeWaiting ? waiting : notified) += 1;
        }
        const QList<QSqlRecord> counts = SelectRows(
            db(), "select 待通知数量, 已通知数量 from 检定通知 where 检定通知编号 = 'N1'");
        EXPECT_EQ(counts.first().value(0).toInt(), waiting);
        EXPECT_EQ(counts.first().value(1).toInt(), notified);
        EXPECT_EQ(count("select count(*) from 器具检定"), records);
        EXPECT_EQ(count("select count(*) from 检定周期修改记录"), records);
        for (const QString& number : RestNumbers())
            EXPECT_EQ(registerState(number), "正常");
        // A batch change writes all instruments alike: one operator's value.
        EXPECT_EQ(count("select count(distinct 使用人员) from 器具库"), 1);
    }
};

// Three operators for some seconds, each on a connection of its own, mixing
// the state commands on the notice's lines, calibration saves carrying the
// notice, batch changes and column edits over every instrument, each in its
// own random order: no deadlock, no command waits past the bound, nothing
// refused, and the data whole afterwards.
TEST_P(LockOrderTest, OperatorsOnSharedRowsNeverDeadlock)
{
    const QList<Command> mix = {Command::NoticeState, Command::CalibrationSave,
                                Command::BatchChange, Command::ColumnEdit};
    constexpr int kOperators = 3;
    constexpr int kRunMs = 4000;
    std::vector<Outcome> outcomes(kOperators);
    std::vector<std::thread> operators;
    for (int i = 0; i < kOperators; ++i)
        operators.emplace_back([&, i] {
            outcomes[i] = RunOperator(QStringLiteral("operator%1").arg(i), 17 + i, kRunMs, mix);
        });
    for (std::thread& t : operators)
        t.join();
    int done = 0, records = 0;
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.deadlocks, 0) << o.errors.join("\n").toStdString();
        EXPECT_EQ(o.busy, 0) << o.errors.join("\n").toStdString();
        EXPECT_EQ(o.refused, 0) << o.errors.join("\n").toStdString();
        EXPECT_EQ(o.failed, 0) << o.errors.join("\n").toStdString();
        // SQLite's writers wait their busy time-out, the server's the bound.
        EXPECT_LT(o.longestMs, isPostgres() ? ServerLockWaitMs : 10000);
        done += o.done;
        records += o.records;
    }
    EXPECT_GT(done, kOperators * 5);
    expectDataWhole(records);
}

// Rows of the command held by other sessions, released one after another
// each before the bound: on PostgreSQL the command waits the bound in all,
// however many rows it meets, then it is refused busy and writes nothing;
// on SQLite another program's write holds the file a while, and the command
// waits for it and then runs.
TEST_P(LockOrderTest, RowsHeldElsewhereBoundTheWholeWait)
{
    struct Case
    {
        const char* name;
        Command command;
        // The rows held, one session each: a statement locking them.
        QList<QPair<QString, QVariantList>> held;
    };
    const QString reg = "select 1 from 器具库 where 计量器具编号 = ? for update";
    const Case cases[] = {
        {"notice state",
         Command::NoticeState,
         {{reg, {"L1"}},
          {"select 1 from 检定通知明细 where 计量器具编号 = ? for update", {"L2"}},
          {"select 1 from 检定通知 where 检定通知编号 = ? for update", {"N1"}}}},
        {"calibration save",
         Command::CalibrationSave,
         {{reg, {"R1"}}, {reg, {"R2"}}, {reg, {"R3"}}}},
        {"batch change", Command::BatchChange, {{reg, {"L3"}}, {reg, {"R4"}}, {reg, {"R5"}}}},
    };
    const int step = ServerLockWaitMs * 2 / 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int records = count("select count(*) from 器具检定");
        const int logs = count("select count(*) from 检定周期修改记录");
        const QString before = snapshot();
        std::vector<std::unique_ptr<test::RowHolder>> holders;
        std::optional<test::SqliteWriteHolder> writer;
        if (isPostgres()) {
            for (int i = 0; i < c.held.size(); ++i) {
                holders.push_back(std::make_unique<test::RowHolder>(
                    TDM::ConnectionName, c.held.at(i).first, c.held.at(i).second, step * (i + 1)));
                ASSERT_TRUE(holders.back()->held());
            }
        } else {
            writer.emplace(dm->ADOConnection().databaseName(), step);
            ASSERT_TRUE(writer->held());
        }
        std::mt19937 random(5);
        int written = 0;
        QElapsedTimer took;
        took.start();
        std::optional<DbError> failure;
        try {
            // Every instrument: the held rows among them.
            RunCommand(db(), c.command, random, &written, true);
        } catch (const DbError& e) {
            failure = e;
        }
        const qint64 waited = took.elapsed();
        holders.clear();
        writer.reset();
        EXPECT_LT(waited, ServerLockWaitMs + 1000);
        if (isPostgres()) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(ClassifyDBError(failure->error, failure->kind), DbErrorClass::Busy);
            EXPECT_GE(waited, ServerLockWaitMs - 200);
            EXPECT_EQ(count("select count(*) from 器具检定"), records);
            EXPECT_EQ(count("select count(*) from 检定周期修改记录"), logs);
            EXPECT_EQ(snapshot(), before);
        } else {
            EXPECT_FALSE(failure.has_value()) << failure->what();
        }
    }
}

KELVORA_DB_TEST_SUITE(LockOrderTest);
