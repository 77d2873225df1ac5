#include "core/apppaths.h"
#include "core/dataset.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/utils.h"
#include "tests/support/dbfixture.h"
#include "tests/support/lockholder.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;

class TransactionTest : public test::DataModuleTest
{
protected:
    int committedLogins(const QString& name)
    {
        return SelectValue(otherConnection(), "select count(*) from login where UserName = ?",
                           {name})
            .toInt();
    }

    const int owner = 0;
};

// A failed statement of any of the helpers, run while a transaction is
// open, leaves the transaction usable: what was written before and after it
// commits.
TEST_P(TransactionTest, FailedStatementLeavesTheTransactionUsable)
{
    struct Case
    {
        const char* what;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"RunSql",
         [this] {
             EXPECT_THROW(RunSql(db(), "insert into login (sysid) values ('x', 1)"), DbError);
         }},
        {"SelectRows",
         [this] { EXPECT_THROW(SelectRows(db(), "select * from 没有的表"), DbError); }},
        {"SelectValue",
         [this] { EXPECT_THROW(SelectValue(db(), "select 1 / 没有的列 from login"), DbError); }},
        {"duplicate key",
         [this] {
             EXPECT_THROW(RunSql(db(), "insert into login (UserName) values ('前')"), DbError);
         }},
        {"DataSet",
         [] {
             DataSet ds;
             ds.setCommandText("select * from 没有的表");
             EXPECT_THROW(ds.open(), DbError);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = QStringLiteral("前%1").arg(n);
        const QString after = QStringLiteral("后%1").arg(n++);
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        RunSql(db(), "insert into login (UserName) values ('前')");
        RunSql(db(), "update login set UserName = ? where UserName = '前'", {before});
        RunSql(db(), "insert into login (UserName) values ('前')");
        c.fail();
        RunSql(db(), "insert into login (UserName) values (?)", {after});
        RunSql(db(), "delete from login where UserName = '前'");
        ASSERT_TRUE(Transactions::commit(db(), &owner));
        EXPECT_EQ(committedLogins(before), 1);
        EXPECT_EQ(committedLogins(after), 1);
    }
}

// A part of a transaction in which a statement failed and was passed over
// still commits, and the rows of a select read inside a transaction are all
// there even when other statements run before they are read.
TEST_P(TransactionTest, SavepointsAndReadsInsideATransaction)
{
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    for (int i = 0; i < 5; ++i)
        RunSql(db(), "insert into login (UserName) values (?)", {QStringLiteral("读%1").arg(i)});
    {
        Savepoint part(db());
        EXPECT_THROW(SelectRows(db(), "select * from 没有的表"), DbError);
        RunSql(db(), "insert into login (UserName) values ('部分')");
        part.commit();
    }
    QSqlQuery rows = RunSql(db(), "select UserName from login where UserName like '读%' order by "
                                  "UserName");
    RunSql(db(), "insert into login (UserName) values ('其间')");
    QStringList names;
    while (rows.next())
        names << rows.value(0).toString();
    EXPECT_EQ(names.size(), 5);
    DataSet ds;
    ds.setCommandText("select * from login where UserName like '读%'");
    ds.open();
    EXPECT_EQ(ds.recordCount(), 5);
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(committedLogins("部分"), 1);
    EXPECT_EQ(committedLogins("其间"), 1);
}

// A commit the database refuses (a deferred foreign key) rolls back and
// closes the transaction: a new one can begin and commit.
TEST_P(TransactionTest, FailedCommitClosesTheTransaction)
{
    RunSql(db(), "create table kv_parent (id integer primary key)");
    RunSql(db(), "create table kv_child (id integer primary key, pid integer references "
                 "kv_parent (id) deferrable initially deferred)");
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into kv_child (id, pid) values (1, 99)");
    QSqlError error;
    EXPECT_FALSE(Transactions::commit(db(), &owner, &error));
    EXPECT_EQ(ClassifyDBError(error, kind()), DbErrorClass::Referenced)
        << error.text().toStdString();
    EXPECT_FALSE(Transactions::inTransaction(db()));
    EXPECT_EQ(Transactions::owner(db()), nullptr);

    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into kv_parent (id) values (5)");
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from kv_child").toInt(), 0);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from kv_parent").toInt(), 1);
}

// A part of work that reads before it writes, begun while another program
// writes, waits for that write to end and then passes (a deferred begin
// would be refused at its first write without waiting). An editor's
// transaction stays deferred: beginning it takes no write lock.
TEST_P(TransactionTest, WritingPartWaitsForAnotherProgramsWrite)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 1000);
        ASSERT_TRUE(writer.held());
        Savepoint part(db());
        ASSERT_TRUE(part.isValid());
        const int before = SelectValue(db(), "select count(*) from login").toInt();
        RunSql(db(), "insert into login (UserName) values ('等')");
        EXPECT_NO_THROW(part.commit());
        EXPECT_EQ(committedLogins("等"), 1);
        EXPECT_EQ(SelectValue(db(), "select count(*) from login").toInt(), before + 1);
    }
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 300);
        ASSERT_TRUE(writer.held());
        QElapsedTimer begun;
        begun.start();
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        EXPECT_LT(begun.elapsed(), 200);
        ASSERT_TRUE(Transactions::rollback(db(), &owner));
    }
}

// A save that meets a row another session holds waits a bounded time, then
// fails with the busy text; the transaction stays usable, and once the
// other session ends the same save passes.
TEST_P(TransactionTest, WriteOnARowAnotherSessionHoldsWaitsABoundedTime)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server's row locks";
    RunSql(db(), "insert into login (UserName) values ('锁')");
    QSqlQuery hold(otherConnection());
    ASSERT_TRUE(hold.exec("begin"));
    ASSERT_TRUE(hold.exec("update login set PW = 'x' where UserName = '锁'"));

    ASSERT_TRUE(Transactions::begin(db(), &owner));
    QElapsedTimer waited;
    waited.start();
    try {
        Savepoint part(db());
        RunSql(db(), "update login set PW = 'y' where UserName = '锁'");
        part.commit();
        ADD_FAILURE() << "the update did not wait for the row";
    } catch (const DbError& e) {
        EXPECT_LT(waited.elapsed(), ServerLockWaitMs + 4000);
        EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Busy);
        EXPECT_TRUE(TranslateDBError(e));
        EXPECT_EQ(messages->texts().value(0), "数据库正被其他程序使用，请稍后再试！");
    }
    ASSERT_TRUE(hold.exec("rollback"));
    RunSql(db(), "update login set PW = 'y' where UserName = '锁'");
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(SelectValue(otherConnection(), "select PW from login where UserName = '锁'").toString(),
              "y");
}

// Under a covering savepoint statements run without savepoints of their own:
// on PostgreSQL the rows they write carry the covering savepoint's
// transaction id, where a savepoint per statement gives each row one of its
// own. A failed statement ends the work; rolling the covering savepoint back
// leaves the transaction usable, and what came before it commits.
TEST_P(TransactionTest, CoveringSavepointRunsStatementsWithoutSavepointsOfTheirOwn)
{
    const auto transactionIds = [this](const char* pattern) {
        return SelectValue(db(),
                           "select count(distinct xmin::text) from login where UserName like ?",
                           {QString::fromUtf8(pattern)})
            .toInt();
    };
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into login (UserName) values ('外')");
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        EXPECT_TRUE(Transactions::statementsCovered(db()));
        for (int i = 0; i < 4; ++i)
            RunSql(db(), "insert into login (UserName) values (?)",
                   {QStringLiteral("盖%1").arg(i)});
        if (kind() == pPostgres) {
            EXPECT_EQ(transactionIds("盖%"), 1);
        }
        EXPECT_THROW(RunSql(db(), "insert into 没有的表 values (1)"), DbError);
        part.rollback();
    }
    EXPECT_FALSE(Transactions::statementsCovered(db()));
    for (int i = 0; i < 3; ++i)
        RunSql(db(), "insert into login (UserName) values (?)", {QStringLiteral("守%1").arg(i)});
    if (kind() == pPostgres) {
        EXPECT_EQ(transactionIds("守%"), 3);
    }
    EXPECT_THROW(RunSql(db(), "insert into 没有的表 values (1)"), DbError);
    RunSql(db(), "insert into login (UserName) values ('后')");
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(committedLogins("外"), 1);
    EXPECT_EQ(committedLogins("后"), 1);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName like '盖%'")
                  .toInt(),
              0);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName like '守%'")
                  .toInt(),
              3);
}

// A covering savepoint under which a failed statement was caught and
// passed over cannot keep its work on PostgreSQL: its commit fails and
// rolls it back, and the transaction goes on. SQLite keeps the work.
TEST_P(TransactionTest, CoveringSavepointWithAPassedOverFailureLeavesTheTransactionUsable)
{
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into login (UserName) values ('外')");
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        RunSql(db(), "insert into login (UserName) values ('内')");
        EXPECT_THROW(SelectRows(db(), "select * from 没有的表"), DbError);
        if (kind() == pPostgres)
            EXPECT_THROW(part.commit(), DbError);
        else
            part.commit();
    }
    RunSql(db(), "insert into login (UserName) values ('后')");
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(committedLogins("外"), 1);
    EXPECT_EQ(committedLogins("后"), 1);
    EXPECT_EQ(committedLogins("内"), kind() == pPostgres ? 0 : 1);
}

// A statement set prepares each statement once and runs it again with new
// values; a failed run leaves the statement and the transaction usable; the
// prepared statements go when the set ends.
TEST_P(TransactionTest, PreparedStatementsPrepareEachShapeOnce)
{
    const QString insert = QStringLiteral("insert into login (UserName, PW) values (?, ?)");
    const auto prepared = [this] {
        return SelectValue(db(), "select count(*) from pg_prepared_statements "
                                 "where statement like '%into login (UserName, PW)%'")
            .toInt();
    };
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    {
        PreparedStatements statements(db());
        for (int i = 0; i < 3; ++i)
            statements.run(insert, {QStringLiteral("备%1").arg(i), QString::number(i)});
        if (kind() == pPostgres) {
            EXPECT_EQ(prepared(), 1);
        }
        EXPECT_THROW(statements.run(insert, {QStringLiteral("备0"), QStringLiteral("x")}), DbError);
        statements.run(insert, {QStringLiteral("备3"), QStringLiteral("3")});
        const QString select = QStringLiteral(
            "select UserName, PW from login where UserName like ? order by UserName");
        const QList<QSqlRecord> rows = statements.select(select, {QStringLiteral("备%")});
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows.at(3).value(1).toString(), "3");
        EXPECT_EQ(statements.select(select, {QStringLiteral("备1")}).size(), 1);
        EXPECT_EQ(statements.value("select PW from login where UserName = ?", {"备2"}).toString(),
                  "2");
        EXPECT_FALSE(statements.value("select PW from login where UserName = ?", {"无"}).isValid());
    }
    if (kind() == pPostgres) {
        EXPECT_EQ(prepared(), 0);
    }
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName like '备%'")
                  .toInt(),
              4);
}

// A write part that cannot begin because another program holds the file
// past the busy time runs nothing: every way a command writes fails with
// the busy error before it reaches the database, a part begun inside it is
// refused at once without a second wait, and once the part is gone the
// connection works again. Nothing is written, not even in autocommit.
TEST_P(TransactionTest, APartThatCouldNotBeginWritesNothing)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    RunSql(db(), "PRAGMA busy_timeout = 200");
    RunSql(db(), "insert into login (UserName) values ('改')");
    DataSet ds;
    ds.setCommandText("select * from login where UserName = '改'");
    ds.open();
    const struct
    {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"RunSql", [this] { RunSql(db(), "insert into login (UserName) values ('忙')"); }},
        {"SelectValue", [this] { SelectValue(db(), "select count(*) from login"); }},
        {"PreparedStatements",
         [this] {
             PreparedStatements statements(db());
             statements.run("insert into login (UserName) values (?)", {"忙"});
         }},
        {"DataSet post",
         [&ds] {
             ds.edit();
             ds.setValue("PW", "忙");
             ds.post();
         }},
        {"inner part",
         [this] {
             QElapsedTimer waited;
             waited.start();
             Savepoint inner(db());
             EXPECT_FALSE(inner.isValid());
             EXPECT_LT(waited.elapsed(), 150);
             inner.commit();
         }},
    };
    test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 3000);
    ASSERT_TRUE(writer.held());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Savepoint part(db());
        EXPECT_FALSE(part.isValid());
        try {
            c.write();
            ADD_FAILURE() << "the statement ran outside its part";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Busy);
        }
        if (ds.isEditing())
            ds.cancel();
        EXPECT_THROW(part.commit(), DbError);
        EXPECT_FALSE(Transactions::partRefused(db()));
    }
    EXPECT_FALSE(Transactions::inTransaction(db()));
    EXPECT_EQ(committedLogins("忙"), 0);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where PW = '忙'").toInt(),
              0);
}

// An undo the database refuses leaves the transaction in a state nobody
// knows: it is handled as lost, its statements fail until its owner ends it,
// and ending it rolls back what the database still held, so the next
// transaction starts clean.
TEST_P(TransactionTest, AFailedUndoIsHandledAsALostTransaction)
{
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into login (UserName) values ('前')");
    QSqlQuery raw(db());
    ASSERT_TRUE(raw.exec("SAVEPOINT kv_outside"));
    {
        Savepoint part(db());
        RunSql(db(), "insert into login (UserName) values ('中')");
        // Something ends the savepoint behind its owner's back: its undo
        // finds nothing to roll back to, while the transaction stays open.
        ASSERT_TRUE(raw.exec("RELEASE SAVEPOINT kv_outside"));
    }
    EXPECT_TRUE(Transactions::isLost(db()));
    try {
        RunSql(db(), "insert into login (UserName) values ('后')");
        ADD_FAILURE() << "a statement ran in a transaction in an unknown state";
    } catch (const DbError& e) {
        EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::TransactionLost);
    }
    EXPECT_TRUE(Transactions::rollback(db(), &owner));
    EXPECT_FALSE(Transactions::inTransaction(db()));
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into login (UserName) values ('新')");
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(committedLogins("前"), 0);
    EXPECT_EQ(committedLogins("中"), 0);
    EXPECT_EQ(committedLogins("新"), 1);
}

KELVORA_DB_TEST_SUITE(TransactionTest);

// SQLite: a transaction that read before another program wrote can no
// longer write. That is no busy database: its write part begins the
// transaction afresh and works on the current data at once. While another
// program holds its write, a part waits the busy time: it writes once the
// other finished within it, and says busy when the other outlasts it.
TEST_P(TransactionTest, AWritePartOfAnOvertakenTransactionBeginsAfresh)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's snapshots";
    const auto readThenLetOtherWrite = [this](const QString& name) {
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        SelectValue(db(), "select count(*) from login");
        RunSql(otherConnection(), "insert into login (UserName) values (?)", {name});
    };
    readThenLetOtherWrite("乙");
    {
        QElapsedTimer begun;
        begun.start();
        Savepoint part(db());
        ASSERT_TRUE(part.isValid());
        EXPECT_LT(begun.elapsed(), 1000);
        // The part reads what the other program wrote.
        EXPECT_EQ(SelectValue(db(), "select count(*) from login where UserName = '乙'").toInt(), 1);
        RunSql(db(), "insert into login (UserName) values ('甲')");
        EXPECT_NO_THROW(part.commit());
    }
    // A second part of the same transaction holds the lock already.
    {
        Savepoint part(db());
        ASSERT_TRUE(part.isValid());
        RunSql(db(), "insert into login (UserName) values ('甲二')");
        part.commit();
    }
    ASSERT_TRUE(Transactions::inTransaction(db()));
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(committedLogins("甲"), 1);
    EXPECT_EQ(committedLogins("甲二"), 1);

    RunSql(db(), "PRAGMA busy_timeout = 400");
    struct Case
    {
        int holdMs;
        bool writes;
    };
    for (const Case c : {Case{100, true}, Case{2000, false}}) {
        SCOPED_TRACE(c.holdMs);
        const QString name = QStringLiteral("丙%1").arg(c.holdMs);
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        SelectValue(db(), "select count(*) from login");
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), c.holdMs);
        ASSERT_TRUE(writer.held());
        try {
            Savepoint part(db());
            EXPECT_EQ(part.isValid(), c.writes);
            if (part.isValid())
                RunSql(db(), "insert into login (UserName) values (?)", {name});
            part.commit();
            EXPECT_TRUE(c.writes);
        } catch (const DbError& e) {
            EXPECT_FALSE(c.writes);
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Busy);
        }
        // The owner's transaction is still open, and ends as its owner says.
        EXPECT_TRUE(Transactions::inTransaction(db()));
        EXPECT_TRUE(Transactions::commit(db(), &owner));
        EXPECT_EQ(committedLogins(name), c.writes ? 1 : 0);
    }
    RunSql(db(), "PRAGMA busy_timeout = 10000");
}
