#include "core/dataset.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/utils.h"
#include "tests/support/dbfixture.h"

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
        {"ExecSql", [] { EXPECT_EQ(ExecSql("update 没有的表 set a = 1"), "-1"); }},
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
        EXPECT_EQ(ExecSql("select * from 没有的表"), "-1");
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

KELVORA_DB_TEST_SUITE(TransactionTest);
