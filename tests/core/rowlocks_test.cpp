// The ordered row locks at 5,000 keys: every way of naming rows takes them
// all in one statement (PostgreSQL; SQLite sends nothing), and the wait
// bound counts the wait for rows other sessions hold, not the time the
// statement works (the bound itself: calibration/lockorder_test.cpp).
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace kelvora;

namespace {

constexpr int kKeys = 5000;
const QString kNotice = QStringLiteral("TZ-BIG");

QString Number(int i)
{
    return QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace

// kKeys instruments, a calibration record of each on the notice TZ-BIG,
// its line, and kKeys notices of their own without lines.
class RowLocksTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QVariant day = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
        Savepoint part(db(), Savepoint::Statements::Covered);
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)", {kNotice, day});
        for (int i = 0; i < kKeys; ++i) {
            const QString number = Number(i);
            numbers << number;
            codes << QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0'));
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态) "
                   "values (?, '压力表', '待检')",
                   {number});
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 检定通知编号, 维修检定状态, 录入日期) "
                   "values (?, ?, '待检', ?)",
                   {number, kNotice, day});
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) "
                   "values (?, ?, '待检')",
                   {kNotice, number});
            RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)",
                   {codes.last(), day});
        }
        part.commit();
        for (const QSqlRecord& r : SelectRows(db(), "select ID from 器具检定 order by ID"))
            ids << r.value(0).toLongLong();
    }

    // How many of the rows a statement names another session could lock
    // now, and how many there are.
    std::pair<int, int> freeAndAll(const QString& table, const QString& condition,
                                   const QVariantList& values)
    {
        QSqlDatabase other = otherConnection();
        RunSql(other, "begin");
        const int free =
            SelectValue(other,
                        "select count(*) from (select 1 from " + table + " where " + condition +
                            " for update skip locked) x",
                        values)
                .toInt();
        RunSql(other, "rollback");
        const int all =
            SelectValue(other, "select count(*) from " + table + " where " + condition, values)
                .toInt();
        return {free, all};
    }

    QStringList numbers;
    QStringList codes;
    QList<qint64> ids;
};

KELVORA_DB_TEST_SUITE(RowLocksTest);

TEST_P(RowLocksTest, EveryWayOfNamingRowsLocksFiveThousandInOneStatement)
{
    const QVariant numberArray = OrderedRowLocks::TextArray(numbers);
    const QVariant idArray = OrderedRowLocks::IntegerArray(ids);
    const QString byNumber = InKeyList(pPostgres, "计量器具编号");
    const QString byId = InKeyList(pPostgres, "ID", true);
    struct Case
    {
        const char* name;
        std::function<void(OrderedRowLocks&)> name_;
        QString table;
        QString condition;
        QVariantList values;
        int rows;
    };
    const Case cases[] = {
        {"instruments", [&](OrderedRowLocks& l) { l.instruments(numbers); }, "器具库", byNumber,
         {numberArray}, kKeys},
        {"instruments of records", [&](OrderedRowLocks& l) { l.instrumentsOfRecords(ids); },
         "器具库", byNumber, {numberArray}, kKeys},
        {"instruments of rows",
         [&](OrderedRowLocks& l) { l.instrumentsOfRows("器具检定", ids); }, "器具库", byNumber,
         {numberArray}, kKeys},
        {"instruments of the notice", [&](OrderedRowLocks& l) { l.instrumentsOfNotice(kNotice); },
         "器具库", byNumber, {numberArray}, kKeys},
        {"records", [&](OrderedRowLocks& l) { l.calibrationRecords(ids); }, "器具检定", byId,
         {idArray}, kKeys},
        {"lines by number",
         [&](OrderedRowLocks& l) { l.noticeLines(kNotice, numbers); }, "检定通知明细", byNumber,
         {numberArray}, kKeys},
        {"lines of the notice", [&](OrderedRowLocks& l) { l.linesOfNotice(kNotice); },
         "检定通知明细", byNumber, {numberArray}, kKeys},
        {"lines of records", [&](OrderedRowLocks& l) { l.noticeLinesOfRecords(ids); },
         "检定通知明细", byNumber, {numberArray}, kKeys},
        {"notices", [&](OrderedRowLocks& l) { l.notices(codes); }, "检定通知",
         InKeyList(pPostgres, "检定通知编号"), {OrderedRowLocks::TextArray(codes)}, kKeys},
        {"notices of records", [&](OrderedRowLocks& l) { l.noticesOfRecords(ids); }, "检定通知",
         "检定通知编号 = ?", {kNotice}, 1},
        {"rows by key",
         [&](OrderedRowLocks& l) {
             QVariantList keys;
             for (const QSqlRecord& r : SelectRows(db(), "select ID from 检定通知明细"))
                 keys << r.value(0);
             l.rows("检定通知明细", "ID", keys, true);
         },
         "检定通知明细", byNumber, {numberArray}, kKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int owner = 0;
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        try {
            OrderedRowLocks locks(db());
            c.name_(locks);
            EXPECT_EQ(locks.isEmpty(), !isPostgres());
            locks.lock();
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
        }
        if (isPostgres()) {
            EXPECT_EQ(freeAndAll(c.table, c.condition, c.values), std::make_pair(0, c.rows));
        }
        Transactions::rollback(db(), &owner);
        if (isPostgres()) {
            EXPECT_EQ(freeAndAll(c.table, c.condition, c.values), std::make_pair(c.rows, c.rows));
        }
    }
}

// A locking statement that works longer than the bound, with no row held
// elsewhere, takes its rows: only waiting counts.
TEST_P(RowLocksTest, TheBoundCountsTheWaitNotTheWork)
{
    if (!isPostgres())
        GTEST_SKIP() << "row locks are taken on the server only";
    // Each row costs the statement a millisecond and more.
    RunSql(db(), "create view 慢器具 as select * from 器具库 where pg_sleep(0.0011) is not null");
    QVariantList keys;
    for (const QString& n : numbers)
        keys << n;
    const QString all = InKeyList(pPostgres, "计量器具编号");
    const QVariantList values{OrderedRowLocks::TextArray(numbers)};
    {
        int owner = 0;
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        QElapsedTimer took;
        took.start();
        std::optional<DbError> failure;
        try {
            OrderedRowLocks locks(db());
            locks.rows("慢器具", "计量器具编号", keys, false);
            locks.lock();
        } catch (const DbError& e) {
            failure = e;
        }
        const qint64 ms = took.elapsed();
        EXPECT_FALSE(failure.has_value()) << failure->what();
        EXPECT_GT(ms, ServerLockWaitMs);
        EXPECT_EQ(freeAndAll("器具库", all, values), std::make_pair(0, kKeys));
        Transactions::rollback(db(), &owner);
    }
}

// A key list of thousands of keys bound as one value (InKeyList) names its
// rows on tables filled moments before and never analysed: texts with
// quotes, backslashes and braces and whole numbers alike, and its negation
// the other rows. On PostgreSQL the array is a constant of the plan, of
// the column's own type, so the executor hashes it: the table is read once
// (or few keys found by the index), never a loop comparing every row with
// every key.
TEST_P(RowLocksTest, AKeyListOfThousandsOfKeysNamesItsRowsInOneRead)
{
    const TDBObject kind = isPostgres() ? pPostgres : pSQLite;
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称) values ('a\"b\\\\c{1,2}''', "
                 "'压力表'), ('NOT-LISTED', '压力表')");
    QStringList texts = numbers.mid(0, kKeys - 1000);
    texts << "a\"b\\\\c{1,2}'" << "missing" << "";
    QList<qint64> records = ids.mid(1000);
    records << -1;
    struct Case
    {
        const char* what;
        QString sql;
        QVariant keys;
        int count;
    };
    const Case cases[] = {
        {"texts", "select count(*) from 器具库 where " + InKeyList(kind, "计量器具编号"),
         KeyListValue(kind, texts), kKeys - 1000 + 1},
        {"texts left out",
         "select count(*) from 器具库 where not (" + InKeyList(kind, "计量器具编号") + ")",
         KeyListValue(kind, texts), 1000 + 1},
        {"numbers", "select count(*) from 器具检定 where " + InKeyList(kind, "ID", true),
         KeyListValue(kind, records), kKeys - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SelectValue(db(), c.sql, {c.keys}).toInt(), c.count);
        if (isPostgres()) {
            // The array written into the statement: an explanation takes no
            // bound value.
            QString literal = c.keys.toString();
            literal.replace("'", "''");
            QString sql = c.sql;
            sql.replace("?", "'" + literal + "'");
            QString plan;
            for (const QSqlRecord& r : SelectRows(db(), "explain " + sql))
                plan += r.value(0).toString() + '\n';
            EXPECT_TRUE(plan.contains("= ANY ('{") || plan.contains("<> ALL ('{"))
                << plan.left(400).toStdString();
            EXPECT_FALSE(plan.contains("Nested Loop")) << plan.left(400).toStdString();
            EXPECT_FALSE(plan.contains("Join Filter")) << plan.left(400).toStdString();
        }
    }
}
