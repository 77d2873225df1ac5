#include "core/dataset.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

using namespace kelvora;

class DataSetTest : public test::DbTest
{
protected:
    void SetUp() override
    {
        test::DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        openDataModule();
        RunSql(db(), "delete from 数据字典表");
        int i = 0;
        for (const char* item : {"状态", "检定结果", "存放地点"}) {
            RunSql(db(),
                   "insert into 数据字典表 (parid, 项目名称, 类别, 数据标志) values (0, ?, ?, 0)",
                   {QString::fromUtf8(item), ++i % 2 ? QStringLiteral("器具") : QString()});
        }
    }

    std::unique_ptr<DataSet> openDictionary(const QString& order = "sysid")
    {
        auto ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from 数据字典表 order by " + order);
        ds->open();
        return ds;
    }

    int countRows(const QString& where = "1=1")
    {
        return SelectValue(db(), "select count(*) from 数据字典表 where " + where).toInt();
    }
};

TEST_P(DataSetTest, OpensWithFieldKindsKeyAndRows)
{
    auto ds = openDictionary();
    EXPECT_EQ(ds->state(), DataSet::Browse);
    EXPECT_EQ(ds->updateTable(), "数据字典表");
    EXPECT_EQ(ds->keyField(), "sysid");
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(ds->field(ds->fieldIndex("数据标志")).kind, FieldKind::Bool);
    EXPECT_EQ(ds->field(ds->fieldIndex("SYSID")).kind, FieldKind::Integer);
    EXPECT_EQ(ds->value("项目名称").toString(), "状态");
    EXPECT_EQ(ds->value("数据标志").metaType().id(), QMetaType::Bool);
    EXPECT_FALSE(ds->value("数据标志").toBool());

    DataSet logins;
    logins.setCommandText("select * from login");
    logins.open();
    EXPECT_EQ(logins.field(logins.fieldIndex("SendTime")).kind, FieldKind::DateTime);
    EXPECT_EQ(logins.field(logins.fieldIndex("username")).name, "UserName");
}

TEST_P(DataSetTest, AppendPostsWithTheKeyAndTheDatabaseDefaults)
{
    auto ds = openDictionary();
    ds->append();
    EXPECT_EQ(ds->state(), DataSet::Insert);
    EXPECT_EQ(ds->recordCount(), 4);
    ds->setValue("项目名称", "管理类别");
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(ds->state(), DataSet::Browse);
    EXPECT_FALSE(ds->value("sysid").isNull());
    // Defaults of the table come back into the row.
    EXPECT_EQ(ds->value("parid").toInt(), 0);
    EXPECT_FALSE(ds->value("系统锁定").toBool());
    EXPECT_EQ(countRows("项目名称 = '管理类别'"), 1);
    // Dates round-trip without a "T" and without a time shift.
    DataSet logins;
    logins.setCommandText("select * from login");
    logins.open();
    logins.append();
    logins.setValue("UserName", "赵六");
    logins.setValue("SendTime", QDateTime(QDate(2024, 2, 29), QTime(7, 45)));
    logins.setValue("lock", true);
    ASSERT_TRUE(logins.post());
    EXPECT_EQ(
        TBast::ToDateTime(SelectValue(db(), "select SendTime from login where UserName='赵六'")),
        QDateTime(QDate(2024, 2, 29), QTime(7, 45)));
    EXPECT_EQ(SelectValue(db(), "select lock from login where UserName='赵六'").toInt(), 1);
}

TEST_P(DataSetTest, EditWritesOnlyTheChangedColumnsAndCancelRestores)
{
    auto ds = openDictionary();
    ds->moveTo(2);
    // Another program changes a column this window does not touch.
    RunSql(db(), "update 数据字典表 set 类别 = '外部' where 项目名称 = '检定结果'");
    ds->setValue("内容", "合格");
    EXPECT_EQ(ds->state(), DataSet::Edit);
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(countRows("项目名称 = '检定结果' and 内容 = '合格' and 类别 = '外部'"), 1);
    EXPECT_EQ(ds->value("类别").toString(), "外部"); // reloaded after the post

    ds->setValue("内容", "不合格");
    ds->cancel();
    EXPECT_EQ(ds->value("内容").toString(), "合格");
    ds->append();
    ds->cancel();
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(countRows(), 3);
}

TEST_P(DataSetTest, RemoveDeletesTheCurrentRow)
{
    auto ds = openDictionary();
    ds->moveTo(2);
    ds->remove();
    EXPECT_EQ(ds->recordCount(), 2);
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_EQ(ds->value("项目名称").toString(), "存放地点");
    EXPECT_EQ(countRows("项目名称 = '检定结果'"), 0);
    ds->last();
    ds->remove();
    ds->remove();
    EXPECT_TRUE(ds->isEmpty());
    EXPECT_EQ(ds->recNo(), 0);
    EXPECT_EQ(countRows(), 0);
}

TEST_P(DataSetTest, DuplicateKeepsTheEntryAndTheRetrySavesOneRow)
{
    DataSet logins;
    logins.setCommandText("select * from login");
    logins.open();
    RunSql(db(), "insert into login (UserName) values ('重名')");
    ASSERT_TRUE(Transactions::begin(db(), this));
    logins.append();
    logins.setValue("UserName", "重名");
    logins.setValue("PopedomName", "计量员");
    {
        Savepoint sp(db());
        try {
            logins.post();
            FAIL() << "duplicate accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Duplicate);
        }
    } // rolled back to the savepoint
    EXPECT_EQ(logins.state(), DataSet::Insert);
    EXPECT_EQ(logins.value("PopedomName").toString(), "计量员");
    logins.setValue("UserName", "不重名");
    {
        Savepoint sp(db());
        ASSERT_TRUE(logins.post());
        sp.commit();
    }
    ASSERT_TRUE(Transactions::commit(db(), this));
    EXPECT_EQ(SelectValue(db(), "select count(*) from login where PopedomName = '计量员'").toInt(),
              1);
}

TEST_P(DataSetTest, FilterSortAndLocateWorkOnValues)
{
    RunSql(
        db(),
        "insert into 数据字典表 (parid, 项目名称, 内容, 数据标志) values (1, 'x', 'O''Neil', 1)");
    auto ds = openDictionary();
    struct Case
    {
        DataFilter filter;
        QStringList names;
    };
    const Case cases[] = {
        {DataFilter(), {"状态", "检定结果", "存放地点", "x"}},
        {DataFilter::compare("类别", DataFilter::Op::Equal, "器具"), {"状态", "存放地点"}},
        {DataFilter::compare("类别", DataFilter::Op::IsBlank), {"检定结果", "x"}},
        {DataFilter::compare("内容", DataFilter::Op::Equal, "O'Neil"), {"x"}},
        {DataFilter::compare("项目名称", DataFilter::Op::Contains, "X"), {"x"}},
        {DataFilter::compare("项目名称", DataFilter::Op::StartsWith, "检定"), {"检定结果"}},
        {DataFilter::allOf(
             {DataFilter::compare("数据标志", DataFilter::Op::Equal, false),
              DataFilter::negate(DataFilter::compare("类别", DataFilter::Op::IsBlank))}),
         {"状态", "存放地点"}},
        {DataFilter::anyOf({DataFilter::compare("parid", DataFilter::Op::Greater, 0),
                            DataFilter::compare("项目名称", DataFilter::Op::Equal, "状态")}),
         {"状态", "x"}},
    };
    for (const Case& c : cases) {
        ds->setFilter(c.filter);
        QStringList names;
        for (int r = 1; r <= ds->recordCount(); ++r)
            names << ds->valueAt(r, "项目名称").toString();
        EXPECT_EQ(names, c.names);
    }
    ds->setFilter(DataFilter());
    ds->setSort("数据标志 DESC, 项目名称 ASC");
    EXPECT_EQ(ds->valueAt(1, "项目名称").toString(), "x");
    EXPECT_TRUE(ds->locate("项目名称", "检定结果"));
    EXPECT_EQ(ds->value("项目名称").toString(), "检定结果");
    EXPECT_FALSE(ds->locate("项目名称", "无"));
    // Sorting keeps the current row.
    ds->setSort("sysid DESC");
    EXPECT_EQ(ds->value("项目名称").toString(), "检定结果");
}

TEST_P(DataSetTest, TransactionsHaveOneOwnerAndSavepointsNest)
{
    int owner = 0, other = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    EXPECT_FALSE(Transactions::begin(db(), &other));
    EXPECT_FALSE(Transactions::commit(db(), &other));
    EXPECT_EQ(Transactions::owner(db()), &owner);
    RunSql(db(), "insert into 数据字典表 (项目名称) values ('外层')");
    {
        Savepoint sp(db());
        RunSql(db(), "insert into 数据字典表 (项目名称) values ('内层')");
        EXPECT_THROW(RunSql(db(), "insert into no_such_table values (1)"), DbError);
    }
    // The transaction is still usable after the failed statement.
    EXPECT_EQ(countRows("项目名称 in ('外层', '内层')"), 1);
    ASSERT_TRUE(Transactions::rollback(db(), &owner));
    EXPECT_FALSE(Transactions::inTransaction(db()));
    EXPECT_EQ(countRows("项目名称 = '外层'"), 0);
    // Outside a transaction a savepoint is a transaction of its own.
    {
        Savepoint sp(db());
        RunSql(db(), "insert into 数据字典表 (项目名称) values ('独立')");
        sp.commit();
    }
    EXPECT_EQ(countRows("项目名称 = '独立'"), 1);
}

KELVORA_DB_TEST_SUITE(DataSetTest);
