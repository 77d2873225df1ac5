#include "core/autoid.h"
#include "core/dataset.h"
#include "core/dberror.h"
#include "core/fieldlayout.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace kelvora;

class DataSetTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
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

// A local dataset changes only in memory, also in bulk; the view keeps its
// filter and sort, and the current row stays on a row that is left.
TEST_P(DataSetTest, ALocalDatasetNeverWritesAndMovesRowsInBulk)
{
    auto ds = openDictionary();
    ds->setLocalOnly(true);
    ds->edit();
    ds->setValue("项目名称", "改名");
    ASSERT_TRUE(ds->post());
    ds->append();
    ds->setValue("项目名称", "新增");
    ASSERT_TRUE(ds->post());
    EXPECT_TRUE(ds->value("sysid").isNull());
    ds->first();
    ds->remove();
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(countRows(), 3);
    EXPECT_EQ(countRows("项目名称 = '状态'"), 1);

    const int name = ds->fieldIndex("项目名称");
    QList<QVariantList> rows;
    for (const char* text : {"甲", "乙", "丙"}) {
        QVariantList row(ds->fieldCount());
        row[name] = QString::fromUtf8(text);
        rows << row;
    }
    ds->appendRows(rows);
    EXPECT_EQ(ds->recordCount(), 6);
    EXPECT_EQ(ds->value("项目名称").toString(), "甲");
    ds->setSort("项目名称 DESC");
    ds->setFilter(DataFilter::compare("项目名称", DataFilter::Op::NotEqual, "乙"));
    auto names = [&] {
        QStringList out;
        for (int no = 1; no <= ds->recordCount(); ++no)
            out << ds->valueAt(no, "项目名称").toString();
        return out;
    };
    const QStringList shown = names();
    ASSERT_EQ(shown.size(), 5);
    ds->moveTo(shown.indexOf("新增") + 1);
    // Remove the first and the last shown: the current row stays where it was.
    ds->removeRows({1, 5});
    EXPECT_EQ(names(), shown.mid(1, 3));
    EXPECT_EQ(ds->value("项目名称").toString(), "新增");
    ds->setFilter(DataFilter());
    EXPECT_TRUE(names().contains("乙"));
    EXPECT_EQ(countRows(), 3);

    // A value a field cannot hold adds nothing.
    QVariantList bad(ds->fieldCount());
    bad[ds->fieldIndex("sysid")] = "不是数字";
    EXPECT_THROW(ds->appendRows({rows.first(), bad}), DataSetError);
    EXPECT_EQ(ds->recordCount(), 4);
    // A dataset that writes refuses the bulk operations.
    auto stored = openDictionary();
    EXPECT_THROW(stored->appendRows(rows), DataSetError);
    EXPECT_THROW(stored->removeRows({1}), DataSetError);
}

// After the part of the transaction that posted a row is rolled back, the
// row is again the insert or the edit it was, and saving again writes it.
TEST_P(DataSetTest, ARolledBackPostIsRestoredAndWrittenAgain)
{
    auto ds = openDictionary();
    for (const bool inserting : {true, false}) {
        SCOPED_TRACE(inserting ? "insert" : "edit");
        ds->locate("项目名称", "检定结果");
        if (inserting)
            ds->append();
        else
            ds->edit();
        const QString name = inserting ? "新项目" : "改后";
        const QString named = "项目名称 = '" + name + "'";
        ds->setValue("项目名称", name);
        const DataSet::PendingEdit pending = ds->pendingEdit();
        {
            Savepoint part(db());
            ASSERT_TRUE(ds->post());
            part.rollback();
        }
        EXPECT_EQ(countRows(named), 0);
        ds->restoreEdit(pending);
        EXPECT_EQ(ds->state(), inserting ? DataSet::Insert : DataSet::Edit);
        EXPECT_EQ(ds->value("项目名称").toString(), name);
        ASSERT_TRUE(ds->post());
        EXPECT_EQ(countRows(named), 1);
    }
    EXPECT_EQ(countRows(), 4);
    EXPECT_EQ(countRows("项目名称 = '检定结果'"), 0);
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

TEST_P(DataSetTest, EnteredValuesMustFitTheFieldKind)
{
    DataSet rule;
    rule.setCommandText("select * from autoid where 类型 = ?", {"器具编号"});
    rule.setUpdateTable("autoid", "类型");
    rule.open();
    rule.fieldByName("当前编号")->label = "当前顺序号";
    DataSet logins;
    logins.setCommandText("select * from login");
    logins.open();
    DataSet reg;
    reg.setCommandText("select * from 器具库");
    reg.open();
    struct Case
    {
        DataSet* ds;
        QString field;
        QVariant entered;
        bool accepted;
        QVariant stored;
        QString label;
    };
    const Case cases[] = {
        {&rule, "当前编号", "六", false, {}, "当前顺序号"},
        {&rule, "当前编号", "4a", false, {}, "当前顺序号"},
        {&rule, "总长度", "4.5", false, {}, "总长度"},
        {&rule, "当前编号", " 12 ", true, 12LL, {}},
        {&rule, "总长度", "6.0", true, 6LL, {}},
        {&rule, "当前编号", "", true, QVariant(), {}},
        {&logins, "SendTime", "abc", false, {}, "SendTime"},
        {&logins, "SendTime", "2024-3-1", true, QDateTime(QDate(2024, 3, 1), QTime(0, 0)), {}},
        {&logins, "SendTime", " ", true, QVariant(), {}},
        {&reg, "购买价格", "12元", false, {}, "购买价格"},
        {&reg, "购买价格", "12.5", true, 12.5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.field + " " + c.entered.toString()).toStdString());
        // A value the kind holds, to see that a refusal keeps it.
        const FieldKind kind = c.ds->fieldByName(c.field)->kind;
        const QVariant before = DataSet::normalize(
            kind == FieldKind::DateTime ? QVariant(QDateTime(QDate(2020, 1, 2), QTime(0, 0)))
                                        : QVariant(7),
            kind);
        c.ds->setValue(c.field, before);
        if (c.accepted) {
            c.ds->setValue(c.field, c.entered);
            EXPECT_EQ(c.ds->value(c.field), c.stored);
            EXPECT_EQ(c.ds->value(c.field).isNull(), c.stored.isNull());
            continue;
        }
        try {
            c.ds->setValue(c.field, c.entered);
            ADD_FAILURE() << "value accepted";
        } catch (const DataSetError& e) {
            EXPECT_TRUE(e.text().startsWith(c.label + "：")) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(c.entered.toString()));
            EXPECT_EQ(e.field(), c.field);
        }
        EXPECT_EQ(c.ds->value(c.field), before);
    }
    logins.cancel();
    reg.cancel();
    // The refused entry never reaches the rule, so numbering goes on.
    RunSql(db(), "update autoid set 当前编号 = 1, 总长度 = 4, 前置字符 = 'BQ', 后置字符 = '' "
                 "where 类型 = '器具编号'");
    rule.requery();
    EXPECT_THROW(rule.setValue("当前编号", "4a"), DataSetError);
    ASSERT_TRUE(rule.post());
    EXPECT_EQ(NextAutoID("器具编号"), "BQ0001");
    EXPECT_EQ(NextAutoID("器具编号"), "BQ0002");
}

// Both kinds refuse alike what a text column cannot hold whole: a text
// longer than the column's declared length and one holding NUL, naming the
// field by its label; nothing is cut. A name that is no field is refused too.
TEST_P(DataSetTest, TextsMustFitTheirColumnWholeOnBothKinds)
{
    DataSet reg;
    reg.setCommandText("select * from 器具库");
    reg.open();
    reg.fieldByName("计量器具名称")->label = "器具名称";
    reg.append();
    reg.setValue("计量器具编号", "L-1");
    const QString fifty(50, QChar(0x540d));
    // A character outside the BMP is one character, as both kinds count it.
    const QString wide = QString(49, QChar(0x540d)) + QString::fromUcs4(U"\U00020000");
    struct Case
    {
        const char* what;
        QString entered;
        QString refusal; // empty: accepted
    };
    const Case cases[] = {
        {"51 characters", fifty + "x", "“器具名称”最多只能输入50个字符，您输入了51个字符，请核对！"},
        {"NUL", "a" + QString(QChar(0)) + "b",
         "“器具名称”中含有空字符（NUL），不能保存，请删除后重试！"},
        {"50 characters", fifty, {}},
        {"a wide character", wide, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant before = reg.value("计量器具名称");
        if (c.refusal.isEmpty()) {
            reg.setValue("计量器具名称", c.entered);
            EXPECT_EQ(reg.value("计量器具名称").toString(), c.entered);
            continue;
        }
        try {
            reg.setValue("计量器具名称", c.entered);
            ADD_FAILURE() << "text accepted";
        } catch (const DataSetError& e) {
            EXPECT_EQ(e.text(), c.refusal);
            EXPECT_EQ(e.field(), "计量器具名称");
        }
        EXPECT_EQ(reg.value("计量器具名称"), before);
    }
    ASSERT_TRUE(reg.post());
    EXPECT_EQ(SelectValue(otherConnection(), "select 计量器具名称 from 器具库 where 计量器具编号 = 'L-1'")
                  .toString(),
              wide);
    // A field the statement does not give is no silent no-op.
    EXPECT_THROW(reg.setValue("没有这一项", "x"), DataSetError);
    // A statement run with a NUL in a bound text is refused before it runs.
    try {
        RunSql(db(), "update 器具库 set 备注1 = ?", {QString("a") + QChar(0)});
        ADD_FAILURE() << "NUL accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::NulInText);
    }
}

// A number its column cannot hold is refused on both kinds alike, naming
// the field: PostgreSQL would refuse it without a name, SQLite store it.
TEST_P(DataSetTest, NumbersMustFitTheirColumnOnBothKinds)
{
    DataSet reg;
    reg.setCommandText("select * from 器具库");
    reg.open();
    reg.fieldByName("购买价格")->label = "购买价格";
    reg.append();
    reg.setValue("计量器具编号", "N-1");
    const struct
    {
        const char* what;
        QVariant entered;
        bool refused;
    } cases[] = {
        {"money too large", 1e16, true},
        {"money too small", -1e16, true},
        {"money that fits", 123456789012.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            reg.setValue("购买价格", c.entered);
            EXPECT_FALSE(c.refused) << "value accepted";
        } catch (const DataSetError& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(e.text(), "“购买价格”的数值超出了允许的范围，请核对！");
        }
    }
    ASSERT_TRUE(reg.post());
    EXPECT_DOUBLE_EQ(SelectValue(otherConnection(),
                                 "select 购买价格 from 器具库 where 计量器具编号 = 'N-1'")
                         .toDouble(),
                     123456789012.5);
}

TEST_P(DataSetTest, EditOrDeleteOfARowChangedElsewhereIsNotTakenAsSaved)
{
    struct Case
    {
        const char* what;
        const char* otherProgram; // run on the row 检定结果 after the dataset read it
    };
    const Case cases[] = {
        {"deleted", "delete from 数据字典表 where 项目名称 = '检定结果'"},
        {"key changed", "update 数据字典表 set sysid = sysid + 1000 where 项目名称 = '检定结果'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ds = openDictionary();
        ASSERT_TRUE(ds->locate("项目名称", "检定结果"));
        RunSql(db(), c.otherProgram);
        ds->setValue("内容", "合格");
        try {
            ds->post();
            ADD_FAILURE() << "post taken as saved";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::RowChanged);
            EXPECT_TRUE(TranslateDBError(e));
            EXPECT_EQ(messages->texts().last(), "记录已被其他用户修改或删除，请刷新后重试。");
        }
        // The entry stays pending; nothing was stored.
        EXPECT_EQ(ds->state(), DataSet::Edit);
        EXPECT_EQ(countRows("内容 = '合格'"), 0);
        ds->cancel();
        EXPECT_TRUE(ds->value("内容").isNull());
        EXPECT_THROW(ds->remove(), DbError);
        EXPECT_EQ(ds->recordCount(), 3);
        EXPECT_EQ(ds->value("项目名称").toString(), "检定结果");
        // The rows of this case go back for the next one.
        RunSql(db(), "delete from 数据字典表");
        for (const char* item : {"状态", "检定结果", "存放地点"})
            RunSql(db(), "insert into 数据字典表 (parid, 项目名称, 数据标志) values (0, ?, 0)",
                   {QString::fromUtf8(item)});
    }
}

// An edit works on the stored row: it starts from the row as stored when
// it begins, and its post applies only its own change to the row as stored
// when it writes, so what another program changed meanwhile in the other
// columns stays; the held row then shows what is stored. Inside a write
// part the row read is locked on PostgreSQL until the transaction ends.
TEST_P(DataSetTest, AnEditWritesItsOwnChangeOnTheStoredRow)
{
    auto ds = openDictionary();
    ASSERT_TRUE(ds->locate("项目名称", "检定结果"));
    const QVariant key = ds->value("sysid");
    QSqlDatabase other = otherConnection();
    RunSql(other, "update 数据字典表 set 内容 = '不合格' where sysid = ?", {key});
    ds->edit();
    EXPECT_EQ(ds->value("内容").toString(), "不合格"); // the stored row, not the one read
    RunSql(other, "update 数据字典表 set 类别 = '外部' where sysid = ?", {key});
    ds->setValue("内容", "合格");
    ds->setValue("数据标志", false); // set to what it held: no change of its own
    RunSql(other, "update 数据字典表 set 数据标志 = ? where sysid = ?", {true, key});
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(SelectValue(other,
                          "select count(*) from 数据字典表 where sysid = ? and 内容 = '合格' and "
                          "类别 = '外部' and 数据标志 = ?",
                          {key, true})
                  .toInt(),
              1);
    EXPECT_EQ(ds->value("类别").toString(), "外部");
    EXPECT_TRUE(ds->value("数据标志").toBool());
    EXPECT_FALSE(Transactions::inTransaction(db()));

    if (isPostgres()) {
        Savepoint part(db());
        ds->edit();
        QSqlQuery probe(other);
        EXPECT_FALSE(probe.exec(
            "select sysid from 数据字典表 where sysid = " + key.toString() + " for update nowait"));
        ds->cancel();
        part.rollback();
        EXPECT_TRUE(probe.exec(
            "select sysid from 数据字典表 where sysid = " + key.toString() + " for update nowait"));
    }
}

TEST_P(DataSetTest, ColumnsThatSqlMustQuoteAreWrittenSortedAndDeleted)
{
    DataSet reg;
    reg.setCommandText("select * from 器具库");
    reg.open();
    const int hoop = reg.fieldIndex("HOOP-UP编码");
    ASSERT_GE(hoop, 0);
    EXPECT_EQ(reg.field(hoop).name, "HOOP-UP编码");
    const QString stored = "select \"HOOP-UP编码\" from 器具库 where 计量器具编号 = ?";
    for (const auto& [no, code] : {std::pair{"Q-1", "H-05"}, std::pair{"Q-2", "H-09"}}) {
        reg.append();
        reg.setValue("计量器具编号", no);
        reg.setValue("HOOP-UP编码", code);
        ASSERT_TRUE(reg.post());
        EXPECT_EQ(SelectValue(db(), stored, {no}).toString(), code);
    }
    ASSERT_TRUE(reg.locate("计量器具编号", "Q-1"));
    reg.setValue("HOOP-UP编码", "H-01");
    ASSERT_TRUE(reg.post());
    EXPECT_EQ(SelectValue(db(), stored, {"Q-1"}).toString(), "H-01");
    EXPECT_EQ(reg.value("HOOP-UP编码").toString(), "H-01"); // read again after the post

    // The saved sort names the column as SQL must write it, and both the
    // database and the dataset take that clause.
    RunSql(db(), "update 字段表 set 排序选择 = 0 where 表名 = '器具库'");
    RunSql(db(), "update 字段表 set 排序选择 = 1, 升降序 = 0 where 表名 = '器具库' and "
                 "列名 = 'HOOP-UP编码'");
    const QString clause = GetSortClause("器具库");
    EXPECT_EQ(clause, "\"HOOP-UP编码\" DESC");
    EXPECT_EQ(SelectValue(db(), "select 计量器具编号 from 器具库 order by " + clause).toString(),
              "Q-2");
    ASSERT_TRUE(ApplySort("器具库", &reg));
    EXPECT_EQ(reg.valueAt(1, "计量器具编号").toString(), "Q-2");
    reg.setSort("HOOP-UP编码 ASC");
    EXPECT_EQ(reg.valueAt(1, "计量器具编号").toString(), "Q-1");

    ASSERT_TRUE(reg.locate("计量器具编号", "Q-2"));
    reg.remove();
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 1);
}

TEST_P(DataSetTest, AJoinedStatementWritesOnlyTheTableItNames)
{
    const QString child = "insert into 数据字典表 (parid, 项目名称, 内容) "
                          "select sysid, 项目名称, '在用' from 数据字典表 where 项目名称 = '状态'";
    RunSql(db(), child);
    const QString statements[] = {
        "select b.*, a.类别 as 项目类别 from 数据字典表 a join 数据字典表 b on b.parid = a.sysid",
        "select b.*, a.类别 as 项目类别 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid",
    };
    for (const QString& sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        DataSet ds;
        ds.setCommandText(sql);
        ds.open();
        ASSERT_EQ(ds.recordCount(), 1);
        EXPECT_TRUE(ds.isReadOnly());
        EXPECT_TRUE(ds.updateTable().isEmpty());
        ds.setValue("内容", "停用");
        EXPECT_THROW(ds.post(), DataSetError);
        ds.cancel();
        EXPECT_THROW(ds.remove(), DataSetError);
        EXPECT_EQ(countRows("内容 = '在用'"), 1);

        // Named, it writes that table's columns only.
        ds.setUpdateTable("数据字典表", "sysid");
        ds.open();
        EXPECT_FALSE(ds.isReadOnly());
        ds.setValue("内容", "停用");
        ds.setValue("项目类别", "不写");
        ASSERT_TRUE(ds.post());
        EXPECT_EQ(countRows("内容 = '停用'"), 1);
        RunSql(db(), "update 数据字典表 set 内容 = '在用' where 内容 = '停用'");
    }
}

TEST_P(DataSetTest, NewRecordHookAndPostWithoutReading)
{
    auto ds = openDictionary();
    int calls = 0;
    QObject::connect(ds.get(), &DataSet::newRecord, ds.get(), [&calls](DataSet* d) {
        ++calls;
        EXPECT_EQ(d->state(), DataSet::Insert);
        d->setValue("类别", "器具");
    });
    ds->append();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds->value("类别").toString(), "器具");
    ds->setValue("项目名称", "管理类别");
    // A batch save skips reading the row again: the key comes back, the
    // database's defaults do not.
    ds->setReloadAfterPost(false);
    ASSERT_TRUE(ds->post());
    EXPECT_FALSE(ds->value("sysid").isNull());
    EXPECT_TRUE(ds->value("parid").isNull());
    EXPECT_EQ(countRows("项目名称 = '管理类别' and 类别 = '器具' and parid = 0"), 1);
    ds->setReloadAfterPost(true);
    ds->setValue("内容", "x");
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(ds->value("parid").toInt(), 0);
}

TEST_P(DataSetTest, DetailFollowsTheMastersRow)
{
    for (const char* code : {"M1", "M2"})
        RunSql(db(), "insert into TestMaster (Code, Name) values (?, ?)", {code, code});
    for (const auto& [code, name] :
         {std::pair{"M1", "d1"}, std::pair{"M1", "d2"}, std::pair{"M2", "d3"}})
        RunSql(db(), "insert into TestDetail (Code, UnionName) values (?, ?)", {code, name});
    DataSet master;
    master.setCommandText("select * from TestMaster order by Code");
    DataSet detail;
    detail.setCommandText("select * from TestDetail where Code = ? order by sysid");
    detail.setMasterSource(&master, {"Code"});
    auto names = [&detail] {
        QStringList list;
        for (int r = 1; r <= detail.recordCount(); ++r)
            list << detail.valueAt(r, "UnionName").toString();
        return list;
    };
    master.open();
    ASSERT_TRUE(detail.isActive());
    EXPECT_EQ(names(), QStringList({"d1", "d2"}));
    master.next();
    EXPECT_EQ(names(), QStringList({"d3"}));
    detail.append();
    EXPECT_EQ(detail.value("Code").toString(), "M2");
    detail.setValue("UnionName", "d4");
    master.first(); // the pending detail row is written first
    EXPECT_EQ(names(), QStringList({"d1", "d2"}));
    EXPECT_EQ(SelectValue(db(), "select Code from TestDetail where UnionName = 'd4'").toString(),
              "M2");

    master.append();
    EXPECT_TRUE(detail.isEmpty());
    master.setValue("Code", "M3");
    detail.append();
    EXPECT_EQ(detail.value("Code").toString(), "M3");
    detail.cancel();
    ASSERT_TRUE(master.post());
    EXPECT_TRUE(detail.isActive());
    EXPECT_TRUE(detail.isEmpty());
    master.close();
    EXPECT_FALSE(detail.isActive());
    detail.setMasterSource(nullptr, {});
    detail.setCommandText("select * from TestDetail where Code = ?", {"M1"});
    detail.open();
    EXPECT_EQ(names(), QStringList({"d1", "d2"}));
}

// Every kind of value a held row keeps comes back as it went in: after the
// post (the row as written and read again) and after a fresh open.
TEST_P(DataSetTest, HeldRowsKeepEveryKindOfValue)
{
    const QString longText = QString(40000, QChar(0x957F)) + QStringLiteral("尾"); // past 64 KiB
    const QByteArray blob("\x00\x01\xFF\xD8jpeg\x00", 9);
    const QDateTime moment(QDate(2024, 2, 29), QTime(7, 45, 30));
    struct Cell
    {
        const char* field;
        QVariant value; // NULL: not set
    };
    const QList<QList<Cell>> rows = {
        {{"计量器具编号", "K1"},
         {"计量器具名称", QStringLiteral("压力表")},
         {"规格型号", QString("")},
         {"配套设备", QStringLiteral("Café ü ÿ")},
         {"备注1", longText},
         {"购买价格", -12.5},
         {"MCP", 3.25e10},
         {"是否借出", true},
         {"检定日期", moment},
         {"出厂日期", QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
         {"图片", blob}},
        {{"计量器具编号", "K2"},
         {"计量器具名称", QVariant()},
         {"是否借出", false},
         {"MCP", 0.0},
         {"检定日期", QVariant()},
         {"有效日期", QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59))}},
    };
    auto check = [&](DataSet& ds, const QString& when) {
        for (const QList<Cell>& row : rows) {
            ASSERT_TRUE(ds.locate("计量器具编号", row.first().value)) << when.toStdString();
            for (const Cell& c : row) {
                const QVariant v = ds.value(c.field);
                EXPECT_EQ(v.isNull(), c.value.isNull()) << c.field << " " << when.toStdString();
                if (!c.value.isNull()) {
                    EXPECT_EQ(v, c.value) << c.field << " " << when.toStdString();
                    EXPECT_EQ(v.metaType(), c.value.metaType())
                        << c.field << " " << when.toStdString();
                }
            }
        }
        // A column never written is NULL, not an empty text.
        EXPECT_TRUE(ds.value("准确度").isNull());
    };
    {
        DataSet ds;
        ds.setCommandText("select * from 器具库");
        ds.open();
        for (const QList<Cell>& row : rows) {
            ds.append();
            for (const Cell& c : row)
                ds.setValue(c.field, c.value);
            ASSERT_TRUE(ds.post());
        }
        check(ds, "after the post");
    }
    DataSet fresh;
    fresh.setCommandText("select * from 器具库");
    fresh.open();
    EXPECT_EQ(fresh.value("ID").metaType().id(), QMetaType::LongLong);
    check(fresh, "after the open");

    // Whole numbers of every width, negative ones included.
    const QList<qlonglong> numbers = {0, -1, 127, -129, 40000, -70000, 2147483647, -2147483647};
    for (int i = 0; i < numbers.size(); ++i)
        RunSql(db(), "insert into 字段表 (表名, 列名, 顺序号) values ('整数', ?, ?)",
               {QString::number(i), numbers[i]});
    DataSet fields;
    fields.setCommandText("select * from 字段表 where 表名 = '整数'");
    fields.open();
    fields.setSort("顺序号 ASC");
    QList<qlonglong> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    for (int r = 1; r <= fields.recordCount(); ++r) {
        EXPECT_EQ(fields.valueAt(r, "顺序号").metaType().id(), QMetaType::LongLong);
        EXPECT_EQ(fields.valueAt(r, "顺序号").toLongLong(), sorted[r - 1]);
    }
    fields.first();
    fields.setValue("顺序号", -32769);
    ASSERT_TRUE(fields.post());
    EXPECT_EQ(fields.value("顺序号").toLongLong(), -32769);
}

// Sorting compares the held cells in the order of their values: NULL first,
// texts by their characters whichever way they are held, numbers and dates by
// value; edits, inserts, deletes and a new field order keep rows whole.
TEST_P(DataSetTest, SortFilterAndEditsWorkOnTheHeldRows)
{
    const QStringList names = {"b", "B", "é", "压力表", "", "ab", "a\u00FF", "\u0100"};
    for (int i = 0; i < names.size(); ++i)
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 购买价格, 检定日期) values (?, ?, "
               "?, ?)",
               {QString("N%1").arg(i), names[i], 100 - i * 10.5,
                BindValue(QDateTime(QDate(2025, 1, 1 + (i * 3) % 8), QTime(i, 0)))});
    RunSql(db(), "insert into 器具库 (计量器具编号) values ('N-')");
    DataSet ds;
    ds.setCommandText("select * from 器具库");
    ds.open();
    auto column = [&](const char* field) {
        QStringList out;
        for (int r = 1; r <= ds.recordCount(); ++r) {
            const QVariant v = ds.valueAt(r, field);
            out << (v.isNull() ? QStringLiteral("<null>") : ds.valueAt(r, field).toString());
        }
        return out;
    };
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    expected.prepend("<null>");
    ds.setSort("计量器具名称 ASC");
    EXPECT_EQ(column("计量器具名称"), expected);
    ds.setSort("计量器具名称 DESC");
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(column("计量器具名称"), expected);

    ds.setSort("购买价格 DESC, 计量器具编号 ASC");
    EXPECT_EQ(column("计量器具编号").first(), "N0");
    EXPECT_EQ(column("计量器具编号").last(), "N-");
    ds.setSort("检定日期 ASC, 计量器具编号 DESC");
    QStringList dates = column("检定日期");
    EXPECT_EQ(dates.first(), "<null>");
    dates.removeFirst();
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));

    struct Case
    {
        DataFilter filter;
        QStringList numbers;
    };
    const Case cases[] = {
        // Contains folds the case of A-Z only, as the database does.
        {DataFilter::compare("计量器具名称", DataFilter::Op::Contains, "AB"), {"N5"}},
        {DataFilter::compare("计量器具名称", DataFilter::Op::Contains, "é"), {"N2"}},
        {DataFilter::compare("计量器具名称", DataFilter::Op::Contains, "压力"), {"N3"}},
        {DataFilter::compare("计量器具名称", DataFilter::Op::Equal, ""), {"N4"}},
        {DataFilter::compare("购买价格", DataFilter::Op::Greater, 80), {"N0", "N1"}},
        {DataFilter::compare("检定日期", DataFilter::Op::Equal,
                             QDateTime(QDate(2025, 1, 4), QTime(1, 0))),
         {"N1"}},
    };
    ds.setSort("计量器具编号 ASC");
    for (const Case& c : cases) {
        ds.setFilter(c.filter);
        EXPECT_EQ(column("计量器具编号"), c.numbers);
    }
    ds.setFilter(DataFilter());

    // An edit that changes the sort value, an insert and a delete.
    ASSERT_TRUE(ds.locate("计量器具编号", "N3"));
    ds.setValue("计量器具名称", QStringLiteral("一个更长的中文名称"));
    ds.setValue("购买价格", QVariant());
    ASSERT_TRUE(ds.post());
    ds.append();
    ds.setValue("计量器具编号", "N9");
    ds.setValue("计量器具名称", "Z");
    ASSERT_TRUE(ds.post());
    ASSERT_TRUE(ds.locate("计量器具编号", "N0"));
    ds.remove();
    ds.setSort("计量器具名称 DESC");
    EXPECT_EQ(column("计量器具名称").first(), "一个更长的中文名称");
    EXPECT_EQ(column("计量器具编号").first(), "N3");
    EXPECT_TRUE(ds.valueAt(1, "购买价格").isNull());
    EXPECT_FALSE(column("计量器具编号").contains("N0"));
    EXPECT_TRUE(column("计量器具名称").contains("Z"));

    // A new field order moves each row's cells with their fields.
    const int name = ds.fieldIndex("计量器具名称");
    const int number = ds.fieldIndex("计量器具编号");
    QList<int> order;
    order << name << number;
    for (int i = 0; i < ds.fieldCount(); ++i)
        if (i != name && i != number)
            order << i;
    const QStringList before = column("计量器具名称");
    const QStringList beforeNumbers = column("计量器具编号");
    ds.setFieldOrder(order);
    EXPECT_EQ(ds.field(0).name, "计量器具名称");
    EXPECT_EQ(column("计量器具名称"), before);
    EXPECT_EQ(column("计量器具编号"), beforeNumbers);
    for (int r = 1; r <= ds.recordCount(); ++r)
        EXPECT_EQ(ds.valueAt(r, 0), ds.valueAt(r, "计量器具名称"));
}

KELVORA_DB_TEST_SUITE(DataSetTest);

// A dataset that reads only some columns of its table reads any other one
// when it is asked for: a filter, a sort or a value set on it. The column is
// read once for every row held, by key (the statement again with the column
// for many rows, by key for few and for rows added since), and kept. A
// user-defined column counts, with the kind its declared type gives.
TEST_P(DataSetTest, ColumnsNotHeldAreReadOnceForTheRowsHeld)
{
    RunSql(db(), "alter table 器具库 add 残值 numeric(19,4) null");
    RunSql(db(), "alter table 器具库 add 入库检查日 " +
                     QString(KindOf(db()) == pSQLite ? "datetime" : "timestamp(0)"));
    const struct
    {
        int rows;
        const char* why;
    } cases[] = {{5, "few rows: by key"}, {400, "many rows: the statement again"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RunSql(db(), "delete from 器具库");
        for (int i = 1; i <= c.rows; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 备注1, 残值, 入库检查日) values "
                   "(?, ?, ?, ?, ?)",
                   {QString("N%1").arg(i, 4, 10, QChar('0')), "表", i % 2 ? "外借" : "在库",
                    i * 1.5, QDateTime(QDate(2024, 1, 1).addDays(i), QTime(0, 0))});
        DataSet ds;
        ds.setCommandText("select ID, 计量器具编号 from 器具库 where 计量器具名称 = ? order by "
                          "计量器具编号",
                          {"表"});
        ds.open();
        EXPECT_TRUE(ds.isTableColumn("残值"));
        EXPECT_TRUE(ds.tableColumns().contains("入库检查日", Qt::CaseInsensitive));
        EXPECT_FALSE(ds.hasField("备注1"));
        // A row added since the open is read by key.
        const QVariant added = SelectValue(
            db(), "insert into 器具库 (计量器具编号, 计量器具名称, 备注1) values ('Z1', '尺', "
                  "'外借') returning ID");
        ASSERT_TRUE(ds.fetchRecord(added));
        ds.setFilter(DataFilter::compare("备注1", DataFilter::Op::Equal, "外借"));
        EXPECT_EQ(ds.recordCount(), (c.rows + 1) / 2 + 1);
        ds.setFilter(DataFilter::compare("备注1", DataFilter::Op::NotEqual, "外借"));
        EXPECT_EQ(ds.recordCount(), c.rows / 2);
        ds.setFilter({});
        ds.setSort("残值 DESC");
        ds.first();
        EXPECT_EQ(ds.text("计量器具编号"), QString("N%1").arg(c.rows, 4, 10, QChar('0')));
        EXPECT_EQ(ds.field(ds.fieldIndex("残值")).kind, FieldKind::Money);
        EXPECT_EQ(ds.field(ds.fieldIndex("残值")).visible, false);
        ds.setFilter(DataFilter::compare("入库检查日", DataFilter::Op::Less,
                                         QDateTime(QDate(2024, 1, 4), QTime(0, 0))));
        EXPECT_EQ(ds.field(ds.fieldIndex("入库检查日")).kind, FieldKind::DateTime);
        EXPECT_EQ(ds.recordCount(), 2);
        ds.setFilter({});
        // Set on a column not held: the edit compares against the stored value.
        ASSERT_TRUE(ds.locate("计量器具编号", "N0002"));
        ds.setValue("备注2", "新");
        EXPECT_TRUE(ds.post());
        EXPECT_EQ(SelectValue(db(), "select 备注2 from 器具库 where 计量器具编号 = 'N0002'")
                      .toString(),
                  "新");
        // Names that are no columns change nothing.
        const int fields = ds.fieldCount();
        ds.fetchFields({"没有此列", "计量器具编号"});
        EXPECT_EQ(ds.fieldCount(), fields);
    }
}

// Columns read later are held beside the rows: each row keeps showing the
// stored value of such a column after it is edited, after other rows are
// deleted or cancelled, after a second column is read, and after the fields
// are put in a new order; a comparison on a text column matches as the
// filter's own comparison does.
TEST_P(DataSetTest, ColumnsReadLaterFollowTheRows)
{
    for (const int rows : {5, 400}) {
        SCOPED_TRACE(rows);
        RunSql(db(), "delete from 器具库");
        for (int i = 1; i <= rows; ++i)
            RunSql(db(), "insert into 器具库 (计量器具编号, 备注1, 使用人员) values (?, ?, ?)",
                   {QString("N%1").arg(i, 4, 10, QChar('0')), QString("备注%1").arg(i % 3),
                    i % 2 ? QVariant(QString("张%1").arg(i)) : QVariant()});
        DataSet ds;
        ds.setCommandText("select ID, 计量器具编号 from 器具库 order by 计量器具编号");
        ds.open();
        auto stored = [&](const char* column) {
            QStringList values;
            QSqlQuery q = RunSql(db(), QString("select %1 from 器具库 order by 计量器具编号")
                                           .arg(column));
            while (q.next())
                values << q.value(0).toString();
            return values;
        };
        auto shown = [&](const char* column) {
            QStringList values;
            for (int r = 1; r <= ds.recordCount(); ++r)
                values << ds.valueAt(r, column).toString();
            return values;
        };
        // Each comparison against the database's answer.
        const struct
        {
            DataFilter::Op op;
            const char* sql;
        } ops[] = {{DataFilter::Op::Equal, "= '备注1'"},
                   {DataFilter::Op::NotEqual, "<> '备注1'"},
                   {DataFilter::Op::Less, "< '备注1'"},
                   {DataFilter::Op::GreaterEqual, ">= '备注1'"}};
        for (const auto& o : ops) {
            ds.setFilter(DataFilter::compare("备注1", o.op, "备注1"));
            EXPECT_EQ(ds.recordCount(),
                      SelectValue(db(), QString("select count(*) from 器具库 where 备注1 %1")
                                            .arg(o.sql))
                          .toInt())
                << o.sql;
        }
        ds.setFilter({});
        EXPECT_EQ(shown("备注1"), stored("备注1"));
        // An edit of a row written whole, then a second column read.
        ASSERT_TRUE(ds.locate("计量器具编号", "N0002"));
        ds.setValue("备注1", "改");
        ASSERT_TRUE(ds.post());
        ds.setFilter(DataFilter::compare("使用人员", DataFilter::Op::NotEqual, "张1"));
        EXPECT_EQ(ds.recordCount(), rows - 1); // NULL counts as not equal
        ds.setFilter({});
        EXPECT_EQ(shown("备注1"), stored("备注1"));
        EXPECT_EQ(shown("使用人员"), stored("使用人员"));
        // A cancelled insert and a delete.
        ds.append();
        ds.cancel();
        ASSERT_TRUE(ds.locate("计量器具编号", "N0001"));
        ds.remove();
        EXPECT_EQ(shown("备注1"), stored("备注1"));
        EXPECT_EQ(shown("使用人员"), stored("使用人员"));
        // A new order of the fields.
        QList<int> order;
        for (int i = ds.fieldCount() - 1; i >= 0; --i)
            order << i;
        ds.setFieldOrder(order);
        EXPECT_EQ(shown("备注1"), stored("备注1"));
        EXPECT_EQ(shown("使用人员"), stored("使用人员"));
        ASSERT_TRUE(ds.locate("计量器具编号", "N0003"));
        ds.edit();
        EXPECT_EQ(ds.text("使用人员"), "张3");
        ds.cancel();
    }
}

// Whole records: an editor on a list's rows gets every column of the row it
// is on, read when the row becomes current; the other rows read NULL in those
// columns until a filter asks for one, which reads it for all.
TEST_P(DataSetTest, WholeRecordsReadTheCurrentRowOnly)
{
    for (const char* n : {"A1", "A2", "A3"})
        RunSql(db(), "insert into 器具库 (计量器具编号, 备注1, 借用人员) values (?, ?, 'X')",
               {QString(n), QString("备注") + n});
    DataSet ds;
    ds.setCommandText("select ID, 计量器具编号 from 器具库 order by 计量器具编号");
    ds.open();
    ds.setWholeRecords(true);
    EXPECT_TRUE(ds.hasField("图片"));
    EXPECT_EQ(ds.text("备注1"), "备注A1");
    EXPECT_TRUE(ds.valueAt(2, "备注1").isNull()); // not read yet
    ds.next();
    EXPECT_EQ(ds.text("借用人员"), "X");
    ds.edit();
    ds.setValue("备注1", "改");
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(SelectValue(db(), "select 借用人员 from 器具库 where 计量器具编号 = 'A2'").toString(),
              "X"); // an unchanged column is not written
    // A new record holds every column.
    ds.append();
    ds.setValue("计量器具编号", "A4");
    ds.setValue("借用人员", "Y");
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(SelectValue(db(), "select 借用人员 from 器具库 where 计量器具编号 = 'A4'").toString(),
              "Y");
    ds.setWholeRecords(false);
    ds.setFilter(DataFilter::compare("备注1", DataFilter::Op::StartsWith, "备注"));
    EXPECT_EQ(ds.recordCount(), 2); // A1 and A3 read for the filter
}

namespace {

// Runs work in a child process and gives its exit code, or 128 and the
// signal when it died of one: a crash fails the test instead of ending the
// run. The child uses the connections it inherits; the parent waits.
int RunInChildProcess(const std::function<int()>& work)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 98;
        try {
            code = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Another program adds and drops a user-defined register column, twelve
// times, while a list holds rows read whole (as under an open editor) and a
// list of every column is open: moving, editing, saving and reading the list
// again go on without a statement prepared for the columns as they were.
// On SQLite such a statement crashed the driver; the rounds run in a child
// process there, so that a crash fails the test.
TEST_P(DataSetTest, ColumnsAnotherProgramAddsOrDropsAreTakenUp)
{
    for (const char* n : {"A1", "A2", "A3"})
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称) values (?, '表')", {QString(n)});
    const auto rounds = [this]() -> int {
        QSqlDatabase other = otherConnection();
        DataSet list;
        list.setCommandText("select ID, 计量器具编号, 计量器具名称 from 器具库 order by 计量器具编号");
        list.open();
        list.setWholeRecords(true);
        DataSet all;
        all.setCommandText("select * from 器具库 order by 计量器具编号");
        all.open();
        for (int round = 0; round < 12; ++round) {
            const QString column = QStringLiteral("颜色%1").arg(round);
            RunSql(other, "alter table 器具库 add column " + column + " varchar(20)");
            if (round % 2)
                list.first();
            else
                list.last();
            if (list.text("计量器具编号").isEmpty())
                return 1;
            list.edit();
            list.setValue("计量器具名称", QStringLiteral("表%1").arg(round));
            if (!list.post())
                return 2;
            all.requery();
            if (!all.hasField(column) || all.recordCount() != 3)
                return 3;
            RunSql(other, "alter table 器具库 drop column " + column);
            list.next();
            list.edit();
            list.setValue("计量器具名称", QStringLiteral("尺%1").arg(round));
            if (!list.post())
                return 4;
            all.last();
            all.edit();
            all.setValue("计量器具名称", QStringLiteral("秤%1").arg(round));
            if (!all.post())
                return 5;
            all.requery();
            if (all.hasField(column))
                return 6;
        }
        return SelectValue(db(), "select 计量器具名称 from 器具库 where 计量器具编号 = 'A3'")
                       .toString() == "秤11"
                   ? 0
                   : 7;
    };
    // A PostgreSQL connection is not to be shared with a child process; no
    // crash is possible there.
    EXPECT_EQ(isPostgres() ? rounds() : RunInChildProcess(rounds), 0);
}

// A field another program dropped while the operator typed into it: the
// save says which field is gone and keeps the entry; nothing is written.
// With the field left as it was, the rest saves.
TEST_P(DataSetTest, AFieldAnotherProgramDroppedIsNamedWhenSaved)
{
    RunSql(db(), "alter table 器具库 add column 颜色 varchar(20)");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称) values ('A1', '表')");
    DataSet ds;
    ds.setCommandText("select * from 器具库");
    ds.open();
    ASSERT_TRUE(ds.hasField("颜色"));
    const QString gone = "字段“颜色”已被其他用户删除，不能保存，请关闭窗口后重新打开！";
    for (const bool adding : {false, true}) {
        SCOPED_TRACE(adding ? "new record" : "edit");
        if (adding) {
            RunSql(db(), "alter table 器具库 add column 颜色 varchar(20)");
            ds.requery();
            ds.append();
            ds.setValue("计量器具编号", "A2");
        } else {
            ds.edit();
        }
        ds.setValue("计量器具名称", "新表");
        ds.setValue("颜色", "红");
        RunSql(otherConnection(), "alter table 器具库 drop column 颜色");
        try {
            ds.post();
            ADD_FAILURE() << "saved into a dropped column";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::ColumnGone);
            EXPECT_EQ(DBErrorText(e), gone);
        }
        EXPECT_EQ(ds.state(), adding ? DataSet::Insert : DataSet::Edit);
        EXPECT_EQ(ds.text("计量器具名称"), "新表");
        EXPECT_EQ(ds.text("颜色"), "红");
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库 where 计量器具名称 = '新表'").toInt(),
                  adding ? 1 : 0);
        ds.setValue("颜色", QVariant());
        EXPECT_TRUE(ds.post());
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库 where 计量器具名称 = '新表'").toInt(),
                  adding ? 2 : 1);
    }
}

// Values a command stored with statements of its own are set on the held
// rows in memory: the given fields of the given rows change, every other
// cell keeps what it held (a date, a column read later, a NULL), a name the
// dataset does not hold is left out, only rows that changed are announced,
// nothing is written, and the filter applies once it is applied again.
TEST_P(DataSetTest, StoredValuesAreSetOnTheHeldRowsInMemory)
{
    RunSql(db(), "delete from 器具库");
    for (int i = 1; i <= 4; ++i)
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 状态, 维修检定状态, 检定日期, 备注1) values "
               "(?, '在用', ?, ?, ?)",
               {QString("N%1").arg(i), i == 4 ? QVariant() : QVariant("正常"),
                QDateTime(QDate(2024, 1, i), QTime(8, 30)), QString("备%1").arg(i)});
    DataSet ds;
    ds.setCommandText("select ID, 计量器具编号, 状态, 维修检定状态, 检定日期 from 器具库 order by "
                      "计量器具编号");
    ds.open();
    ds.fetchFields({"备注1"}); // held beside the rows
    ds.setFilter(DataFilter::compare("状态", DataFilter::Op::Equal, "在用"));
    ASSERT_EQ(ds.recordCount(), 4);
    QList<int> announced;
    QObject::connect(&ds, &DataSet::rowChanged, [&](DataSet*, int recNo) { announced << recNo; });

    // N2 and N4 are set; N3 is given the values it holds already.
    ds.setStoredValues({2, 4, 3}, {"状态", "维修检定状态", "没有此列"},
                       {{"封存", "待检", "x"}, {"封存", QVariant(), "x"}, {"在用", "正常", "x"}});
    EXPECT_EQ(announced, (QList<int>{2, 4}));
    const QStringList states{"在用", "封存", "在用", "封存"};
    const QStringList works{"正常", "待检", "正常", ""};
    for (int r = 1; r <= 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(ds.valueAt(r, "状态").toString(), states[r - 1]);
        EXPECT_EQ(ds.valueAt(r, "维修检定状态").toString(), works[r - 1]);
        EXPECT_EQ(ds.valueAt(r, "备注1").toString(), QString("备%1").arg(r));
        EXPECT_EQ(ds.valueAt(r, "检定日期").toDateTime(), QDateTime(QDate(2024, 1, r), QTime(8, 30)));
    }
    EXPECT_TRUE(ds.valueAt(4, "维修检定状态").isNull());
    EXPECT_FALSE(ds.hasField("没有此列"));
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库 where 状态 = '封存'").toInt(), 0);

    ds.reapplyFilter();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.valueAt(2, "计量器具编号").toString(), "N3");

    // Not while a row is being edited.
    ds.first();
    ds.edit();
    announced.clear();
    ds.setStoredValues({1}, {"状态"}, {{"报废"}});
    EXPECT_TRUE(announced.isEmpty());
    ds.cancel();
    EXPECT_EQ(ds.text("状态"), "在用");
}
