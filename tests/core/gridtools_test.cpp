/*
 * Runs the grid tools against a real database: query conditions turned into filters, saved
 * queries, batch edits, grid search, and the field dialog's sessions. Before each test the fixture
 * empties the item table and describes four of its columns in 字段表, and the tools read those
 * descriptions to decide which columns they accept. Tests then add items, open them as a DataSet
 * or start a FieldCtrlSession, and compare the result with what the tables hold. Row order matters
 * throughout: items are opened by sysid, so row numbers, which start at 1, are expected to follow
 * the order of insertion.
 */
#include "core/advancedquery.h"
#include "core/datamodule.h"
#include "core/dataset.h"
#include "core/fieldlayout.h"
#include "core/gridtools.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/windowtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Serves both as the name of the item table and as the 表名 key under which its columns are
// described in 字段表.
const QString Module = QStringLiteral("数据字典表");

// A column of the module's field table with the flags the tools read.
struct FieldRow
{
    QString field;
    QString caption;
    QString type;
    // Written to both 顺序号 and 原始顺序号, so every column starts out at its default position.
    int order;
};

} // namespace

// Fixture shared by all tests here; it leaves an empty item table and a known set of column
// descriptions, so expected counts can be exact.
class GridToolsTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "delete from 数据字典表");
        // Removes only this module's descriptions; rows that 字段表 holds for other tables stay.
        RunSql(db(), "delete from 字段表 where 表名=?", {Module});
        // One column for each of the types text, number and boolean, plus a second text column.
        // Columns such as 内容 and sysid exist in the item table but are left undescribed, which
        // lets tests check that the tools refuse what is not offered.
        for (const FieldRow& r : {FieldRow{"项目名称", "项目", "文本", 1},
                                  FieldRow{"类别", "类别", "文本", 2},
                                  FieldRow{"parid", "上级", "数值", 3},
                                  FieldRow{"数据标志", "有效", "布尔", 4}})
            RunSql(db(),
                   "insert into 字段表 (表名, 列名, 标题名, 字段类型, 顺序号, 原始顺序号, 系统显示, "
                   "显示宽度, 是否显示, 原始是否显示, 过滤依据, 查询依据, 批量修改依据, 排序显示, "
                   "排序选择, 升降序, 打印选择, 是否打印, 原始是否打印) values (?, ?, ?, ?, ?, ?, "
                   "1, 80, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1)",
                   {Module, r.field, r.caption, r.type, r.order, r.order});
    }

    // Each tuple is name, category, parid, while the insert binds parid first. 数据标志 is not set, so
    // the tests rely on its column default being true.
    void addItems(const QList<std::tuple<QString, QString, int>>& items)
    {
        for (const auto& [name, category, parent] : items)
            RunSql(db(), "insert into 数据字典表 (parid, 项目名称, 类别) values (?, ?, ?)",
                   {parent, name, category});
    }

    // The caller owns the data set. The fixed order by sysid is what lets tests address items by
    // row number.
    std::unique_ptr<DataSet> openItems()
    {
        auto ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from 数据字典表 order by sysid");
        ds->open();
        return ds;
    }

    // Reads the table afresh on each call, so columns a test has just added to 字段表 are included.
    QList<FieldTableRow> columns() { return QueryColumns(db(), Module); }

    // The names the filter keeps, in memory and through SQL with bound
    // values: both must agree.
    QStringList namesFiltered(const DataFilter& filter)
    {
        // The filter is set on an already opened data set, so this half checks the in-memory
        // evaluation; the half below sends the same filter to the database as a where clause.
        auto ds = openItems();
        ds->setFilter(filter);
        QStringList local;
        for (int r = 1; r <= ds->recordCount(); ++r)
            local << ds->valueAt(r, "项目名称").toString();
        const FilterSql sql = FilterToSql(filter, Module, ReadFieldTable(db(), Module),
                                          DM->Bast1);
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(sql.ok()) << sql.error.toStdString();
        QStringList remote;
        for (const QSqlRecord& r :
             SelectRows(db(), "select 项目名称 from 数据字典表 where " + sql.where +
                                  " order by sysid",
                        sql.values))
            remote << r.value(0).toString();
        EXPECT_EQ(local, remote);
        return local;
    }

    // Puts the same name in the shown field and, as the last member, in the actual column.
    // Conditions whose caption differs from the column, such as 上级 for parid, are written out in
    // full instead.
    static QueryCondition text(const QString& field, const QString& op, const QString& value,
                               const QString& connector = "并且")
    {
        return {"文本字段", field, op, value, connector, field};
    }
};

TEST_P(GridToolsTest, ConditionsJoinAndBeforeOrAndKeepValuesAsValues)
{
    // The names are chosen to collide with SQL syntax: a quote, a "%" wildcard, and a complete
    // injected condition. 卡'尺 does not contain 卡尺, because the quote stands between the two
    // characters.
    addItems({{"游标卡尺", "器具", 1},
              {"卡尺'%", "器具", 2},
              {"千分尺", "量具", 3},
              {"卡'尺", "量具", 9},
              {"x' or '1'='1", "器具", 4}});
    const auto cols = columns();
    ASSERT_EQ(cols.size(), 4);

    struct Case
    {
        QList<QueryCondition> rows;
        QStringList names;
    };
    // Matches only 卡'尺, the one item with parid 9.
    const QueryCondition number{"数值字段", "上级", "=", "9", "并且", "parid"};
    const QList<Case> cases = {
        // A 并且 B 或者 C (并且): (A and B) or C; the last connector is unused.
        {{text("类别", "=", "器具"), text("项目名称", "包含", "卡尺", "或者"), number},
         {"游标卡尺", "卡尺'%", "卡'尺"}},
        {{text("项目名称", "包含", "卡尺")}, {"游标卡尺", "卡尺'%"}},
        // A quote, a "%" or SQL in a value is only ever a value.
        {{text("项目名称", "包含", "'%")}, {"卡尺'%"}},
        {{text("项目名称", "包含", "%")}, {"卡尺'%"}},
        {{text("项目名称", "=", "x' or '1'='1")}, {"x' or '1'='1"}},
        {{text("项目名称", "=", "' or 1=1 --")}, {}},
        {{{"数值字段", "上级", ">=", "3", "并且", "parid"}}, {"千分尺", "卡'尺", "x' or '1'='1"}},
        {{text("数据标志", "=", "是")}, {"游标卡尺", "卡尺'%", "千分尺", "卡'尺", "x' or '1'='1"}},
        {{text("数据标志", "=", "否")}, {}},
        {{}, {"游标卡尺", "卡尺'%", "千分尺", "卡'尺", "x' or '1'='1"}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto filter = ConditionsToFilter(c.rows, cols, &error);
        ASSERT_TRUE(filter) << error.toStdString();
        // The number of conditions is printed on failure to help tell the cases apart.
        EXPECT_EQ(namesFiltered(*filter), c.names) << c.rows.size();
    }

    // A column the field table does not offer is refused, never written.
    QString error;
    EXPECT_FALSE(ConditionsToFilter({text("内容; drop table 字段表", "=", "x")}, cols, &error));
    EXPECT_FALSE(error.isEmpty());
    // The column is offered, but "like" is not among the accepted operators, so the conditions are
    // refused as a whole. The error argument may be left out.
    EXPECT_FALSE(ConditionsToFilter({text("项目名称", "like", "x")}, cols));
}

TEST_P(GridToolsTest, SavedConditionsRoundTripPerOperatorAndModule)
{
    const auto cols = columns();
    const QList<QueryCondition> rows = {
        text("项目名称", "包含", "卡'尺%", "或者"),
        {"数值字段", "上级", ">=", "0.00", "并且", "parid"},
    };
    // SortEntry takes the column, whether it is descending, and whether it is the first entry.
    // Later entries carry their own leading comma, so joining with an empty string already gives a
    // full sort clause.
    const QStringList sort = {SortEntry("类别", true, true), SortEntry("parid", false, false)};
    EXPECT_EQ(sort.join(QString()), "类别 DESC,parid");
    SaveQuery(db(), "Frm_A", "常用", "7", rows, sort);
    // Same module and name under operator 8. It must neither show up in operator 7's query nor be
    // removed when operator 7 saves again.
    SaveQuery(db(), "Frm_A", "常用", "8", {text("类别", "=", "别人的")}, {});

    auto saved = LoadSavedQuery(db(), "Frm_A", "常用", "7", cols);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->conditions, rows);
    EXPECT_EQ(saved->sortEntries, sort);
    EXPECT_TRUE(SavedQueryExists(db(), "Frm_A", "常用", "7"));
    EXPECT_FALSE(SavedQueryExists(db(), "Frm_B", "常用", "7"));
    EXPECT_FALSE(LoadSavedQuery(db(), "Frm_B", "常用", "7", cols));

    // Saving again under the name replaces the composition whole.
    SaveQuery(db(), "Frm_A", "常用", "7", {text("类别", "=", "器具")}, {});
    saved = LoadSavedQuery(db(), "Frm_A", "常用", "7", cols);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->conditions, QList<QueryCondition>{text("类别", "=", "器具")});
    // Saving with an empty sort list stores no sort row, and hasSortRow reports that.
    EXPECT_FALSE(saved->hasSortRow);
    EXPECT_EQ(committedCount("select count(*) from 过滤条件 where 操作员编号='8'"), 1);

    // A stored sort naming no offered column loses that entry; a stored
    // condition naming one is refused when applied.
    RunSql(db(),
           "insert into 过滤条件 (模块名称, 条件名称, 类型, 排序内容, 排序行数, 操作员编号) "
           "values ('Frm_A', '改过', '1', '类别 DESC,sysid; drop table 字段表,parid', 3, '7')");
    RunSql(db(),
           "insert into 过滤条件 (模块名称, 条件名称, 类型, 字段类型, 查询字段, 实际字段, 查询方法, "
           "查询内容, 关联条件, 操作员编号) values ('Frm_A', '改过', '0', '文本字段', 'x', "
           "'1=1 or 项目名称', '=', 'x', '并且', '7')");
    saved = LoadSavedQuery(db(), "Frm_A", "改过", "7", cols);
    ASSERT_TRUE(saved);
    // The stored text splits into three entries. The middle one names no offered column and is
    // dropped, while parid keeps the comma it had as a later entry.
    EXPECT_EQ(saved->sortEntries, QStringList({"类别 DESC", ",parid"}));
    // Loading keeps the bad condition, since an empty list would have given a valid filter; the
    // refusal happens in ConditionsToFilter, so callers must check its result before using a
    // loaded query.
    EXPECT_FALSE(ConditionsToFilter(saved->conditions, cols));
}

// Column names with a blank or a comma keep their sort, used at once and
// saved and read back.
TEST_P(GridToolsTest, SortsOnNamesWithBlanksAndCommasKeepEveryEntry)
{
    for (const FieldRow& r : {FieldRow{"铭牌 号", "铭牌 号", "文本", 5},
                              FieldRow{"批,次", "批,次", "文本", 6}})
        RunSql(db(),
               "insert into 字段表 (表名, 列名, 标题名, 字段类型, 顺序号, 原始顺序号, 系统显示, "
               "显示宽度, 是否显示, 原始是否显示, 过滤依据, 查询依据, 批量修改依据, 排序显示, "
               "排序选择, 升降序, 打印选择, 是否打印, 原始是否打印) values (?, ?, ?, ?, ?, ?, "
               "1, 80, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1)",
               {Module, r.field, r.caption, r.type, r.order, r.order});
    addItems({{"a", "x", 1}, {"b", "y", 2}, {"b", "x", 3}});
    const QStringList sort = {SortEntry("铭牌 号", true, true), SortEntry("批,次", false, false)};
    // Names that are not plain identifiers are put in double quotes. Without them the comma inside
    // 批,次 would read as a separator between two entries.
    EXPECT_EQ(sort, (QStringList{"\"铭牌 号\" DESC", ",\"批,次\""}));
    SaveQuery(db(), "Frm_A", "带空格", "7", {text("项目名称", "包含", "%")}, sort);
    // columns() is called after the two inserts above, so both new names count as offered when the
    // stored sort is checked.
    const auto saved = LoadSavedQuery(db(), "Frm_A", "带空格", "7", columns());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sortEntries, sort);

    const struct
    {
        QString clause;
        QStringList order;
    } cases[] = {
        {sort.join(QString()), {"b x", "b y", "a x"}},
        {saved->sortEntries.join(QString()), {"b x", "b y", "a x"}},
        {"\"批,次\" DESC,\"铭牌 号\"", {"b y", "a x", "b x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause.toStdString());
        DataSet ds;
        // The item table has no columns with these names, so aliases supply them for the data set
        // to sort on.
        ds.setCommandText("select 项目名称 as \"铭牌 号\", 类别 as \"批,次\" from 数据字典表 "
                          "order by sysid");
        ds.open();
        ds.setSort(c.clause);
        QStringList order;
        for (int r = 1; r <= ds.recordCount(); ++r)
            order << ds.valueAt(r, "铭牌 号").toString() + " " + ds.valueAt(r, "批,次").toString();
        EXPECT_EQ(order, c.order);
    }
}

TEST_P(GridToolsTest, BatchEditChangesEachShownRowOnceAlsoWhenFilteredOnTheColumn)
{
    addItems({{"a", "器具", 1}, {"b", "量具", 2}, {"c", "器具", 3}, {"d", "器具", 4}});
    auto ds = openItems();
    // Filtered and sorted on the very column the edit changes.
    ds->setFilter(DataFilter::compare("类别", DataFilter::Op::Equal, "器具"));
    ds->setSort("类别 DESC,项目名称");
    ASSERT_EQ(ds->recordCount(), 3);
    BatchEditValue value;
    value.kind = "Str";
    value.text = "仪表";
    int progressed = 0;
    // The return value is the number of rows changed, and the callback's last report must equal
    // it.
    EXPECT_EQ(BatchEditColumn(*ds, "类别", value, [&](int done) { progressed = done; }), 3);
    EXPECT_EQ(progressed, 3);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 类别='仪表'"), 3);
    EXPECT_EQ(committedValue("select 类别 from 数据字典表 where 项目名称='b'").toString(), "量具");
    // The filter and the sort are applied again: the changed rows left the list.
    EXPECT_EQ(ds->recordCount(), 0);
    EXPECT_EQ(ds->sort(), "类别 DESC,项目名称");

    // A number column and a boolean column, over the rows shown.
    ds->setFilter(DataFilter::compare("parid", DataFilter::Op::Greater, 1));
    value.kind = "Int";
    value.text = "7";
    EXPECT_EQ(BatchEditColumn(*ds, "parid", value), 3);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid=7"), 3);
    value.kind = "Bool";
    value.text = "否";
    EXPECT_EQ(BatchEditColumn(*ds, "数据标志", value), 3);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 数据标志=0"), 3);

    // A value the column cannot hold changes nothing.
    value.kind = "Int";
    // Not a number, so the edit throws. The three rows keep 7 and no transaction may stay open on
    // the connection afterwards.
    value.text = "七";
    EXPECT_THROW(BatchEditColumn(*ds, "parid", value), DataSetError);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid=7"), 3);
    EXPECT_FALSE(Transactions::inTransaction(db()));
}

TEST_P(GridToolsTest, DictionaryBatchEditWritesThePickedRowOrClearsTheTargets)
{
    addItems({{"源甲", "源", 42}, {"a", "器具", 1}, {"b", "器具", 2}});
    FieldTableRow row;
    // The trailing comma must not produce an empty key. Keys and targets pair up by position: 项目名称
    // fills 内容, and parid fills parid.
    row.dictionaryUpdateFields = "项目名称,parid,";
    // Starts at "from" because the select list is made from the update fields.
    row.dictionaryUpdateSql = "from 数据字典表 where 类别='源' order by sysid";
    row.updateTargetFields = "内容,parid,";
    const DictionaryRows dic = ReadDictionaryRows(row);
    EXPECT_EQ(dic.keys, QStringList({"项目名称", "parid"}));
    EXPECT_EQ(dic.targets, QStringList({"内容", "parid"}));
    ASSERT_EQ(dic.rows.size(), 1);

    auto ds = openItems();
    ds->setFilter(DataFilter::compare("类别", DataFilter::Op::Equal, "器具"));
    BatchEditValue value;
    value.kind = "Dic";
    value.text = "源甲";
    value.dicRow = dic.rows.first();
    value.dicKeys = dic.keys;
    value.dicTargets = dic.targets;
    // The column passed in is 类别, yet only the targets are written: the check after the second
    // edit still finds both rows under 器具.
    EXPECT_EQ(BatchEditColumn(*ds, "类别", value), 2);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 内容='源甲' and parid=42"), 2);

    // An empty choice empties the text targets and zeroes the number targets.
    value.text.clear();
    value.dicRow.reset();
    EXPECT_EQ(BatchEditColumn(*ds, "类别", value), 2);
    // COALESCE lets the check accept either null or an empty string as an emptied text.
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 类别='器具' and "
                             "COALESCE(内容, '')='' and parid=0"),
              2);
    // The source row lies outside the filter, so it must keep its 42.
    EXPECT_EQ(committedValue("select parid from 数据字典表 where 项目名称='源甲'").toInt(), 42);
}

// BatchEditColumn has to join a transaction that is already open and must neither commit nor roll
// it back.
TEST_P(GridToolsTest, BatchEditInsideAnOpenTransactionLeavesItToItsOwner)
{
    addItems({{"a", "器具", 1}, {"b", "器具", 2}});
    // Only the variable's address matters; it identifies who began the transaction, and the same
    // address is passed to end it.
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    auto ds = openItems();
    BatchEditValue value;
    value.kind = "Str";
    value.text = "量具";
    EXPECT_EQ(BatchEditColumn(*ds, "类别", value), 2);
    EXPECT_TRUE(Transactions::inTransaction(db()));
    EXPECT_EQ(Transactions::owner(db()), &owner);
    ASSERT_TRUE(Transactions::rollback(db(), &owner));
    // A count of 0 after the owner's rollback proves the edit had not been committed on its own.
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 类别='量具'"), 0);
}

TEST_P(GridToolsTest, GridSearchMatchesWholeOrPartAndFromARow)
{
    addItems({{"游标卡尺", "器具", 1}, {"卡尺", "量具", 0}, {"千分尺", "器具", 3}});
    auto ds = openItems();
    GridSearchValue value{"Str", false, {}, "卡尺"};
    // The last two arguments are the row to start from, itself included, and whether the whole
    // text must match. In part 卡尺 is found in row 1, as a whole only in row 2.
    EXPECT_EQ(FindGridRow(*ds, "项目名称", value, 1, false), 1);
    EXPECT_EQ(FindGridRow(*ds, "项目名称", value, 1, true), 2);
    // The search runs to the end without wrapping round to row 1, and 0 means not found.
    EXPECT_EQ(FindGridRow(*ds, "项目名称", value, 3, false), 0);
    value.text.clear();
    // An empty search text finds nothing, although it is contained in every string.
    EXPECT_EQ(FindGridRow(*ds, "项目名称", value, 1, false), 0);
    RunSql(db(), "update 数据字典表 set 数据标志=0 where 项目名称='千分尺'");
    // The update went straight to the database, so the open data set has to read its rows again
    // before it can see the change.
    ds->requery();
    EXPECT_EQ(FindGridRow(*ds, "数据标志", {"Bool", false, {}, {}}, 1, false), 3);
    // Row 1 is also 器具 but lies before the starting row, so the first whole match from row 2 on is
    // row 3.
    EXPECT_EQ(FindGridRow(*ds, "类别", {"Str", false, {}, "器具"}, 2, true), 3);
}

TEST_P(GridToolsTest, FieldDialogSessionWorksOnItsOwnConnectionAndTransaction)
{
    {
        // The braces end the session at a definite point, which the check after them depends on.
        FieldCtrlSession session(FieldCtrlSession::Layout, Module);
        DataSet& rows = session.rows();
        ASSERT_EQ(rows.recordCount(), 4);
        rows.moveTo(1);
        // The first row cannot move up, and the call reports that by returning false.
        EXPECT_FALSE(session.moveUp());
        EXPECT_TRUE(session.moveDown());
        // The current row follows the moved column: 项目名称 is now second with 顺序号 2, and 类别 has
        // taken row 1.
        EXPECT_EQ(rows.text("列名"), "项目名称");
        EXPECT_EQ(rows.value("顺序号").toInt(), 2);
        EXPECT_EQ(rows.valueAt(1, "列名").toString(), "类别");
        session.setAll(false);
        // The shared connection sees nothing of it until it is committed.
        EXPECT_EQ(SelectValue(db(), "select count(*) from 字段表 where 表名=? and 是否显示=0",
                              {Module})
                      .toInt(),
                  0);
        EXPECT_FALSE(Transactions::inTransaction(db()));
    }
    // Ended without a commit: all undone.
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              0);

    {
        FieldCtrlSession session(FieldCtrlSession::Layout, Module);
        session.rows().moveTo(4);
        EXPECT_FALSE(session.moveDown());
        EXPECT_TRUE(session.moveUp());
        // All four columns start out shown, so inverting hides all four, as the count after the
        // commit confirms.
        session.invert();
        session.commit();
    }
    EXPECT_EQ(committedValue("select 顺序号 from 字段表 where 表名=? and 列名='数据标志'", {Module})
                  .toInt(),
              3);
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              4);
    {
        FieldCtrlSession session(FieldCtrlSession::Layout, Module);
        // Brings back 是否显示 and 顺序号 after the move and the inversion committed above.
        session.restoreDefaults();
        session.commit();
    }
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=1 and "
                             "顺序号=原始顺序号",
                             {Module}),
              4);
}

// The dialog's changes stay in the session until it commits: meanwhile
// another program writes the same rows at once (nothing is locked, on
// either kind), and what it changed in a column the dialog did not change
// stays after the commit.
TEST_P(GridToolsTest, FieldDialogSessionHoldsNothingUntilItCommits)
{
    QSqlDatabase other = otherConnection();
    // With this timeout SQLite waits up to 300 ms on a locked database before it fails. A lock
    // held by the session would therefore show up both as an exception and as more than the 250 ms
    // allowed below.
    if (!isPostgres())
        RunSql(other, "PRAGMA busy_timeout = 300");
    FieldCtrlSession session(FieldCtrlSession::Layout, Module);
    session.setAll(false);
    session.rows().moveTo(1);
    EXPECT_TRUE(session.moveDown());
    QElapsedTimer timer;
    timer.start();
    EXPECT_NO_THROW(RunSql(other, "update 字段表 set 显示宽度 = 99 where 表名 = ?", {Module}));
    EXPECT_LT(timer.elapsed(), 250);
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              0);
    session.commit();
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              4);
    // The other program's width survives because the commit writes only what the dialog changed,
    // not whole rows.
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 显示宽度=99", {Module}),
              4);
    EXPECT_EQ(committedValue("select 顺序号 from 字段表 where 表名=? and 列名='项目名称'", {Module})
                  .toInt(),
              2);
    // Committed again without a change: nothing is written over the other
    // program's later change.
    RunSql(other, "update 字段表 set 是否显示 = 1 where 表名 = ?", {Module});
    // The session's own rows still say hidden, but that change was already written by the first
    // commit and must not be written a second time.
    session.commit();
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              0);
}

// A private connection that cannot be opened (the database moved, the
// server refuses) fails its dialog's session with the database's error and
// leaves no connection name behind; once it can be opened again the
// session works and gives its name back when it ends.
TEST_P(GridToolsTest, PrivateConnectionThatFailsToOpenLeavesNoNameBehind)
{
    // A QSqlDatabase copy refers to the same connection, so the settings changed below are the
    // ones the session's private connection is made from.
    QSqlDatabase shared = DM->ADOConnection();
    const QString databaseName = shared.databaseName();
    const int port = shared.port();
    const QStringList before = QSqlDatabase::connectionNames();
    // The clone copies these settings; the open shared connection keeps
    // working on the ones it was opened with.
    if (isPostgres())
        shared.setPort(1);
    else
        shared.setDatabaseName(home->file("无此目录/Halvern.db"));
    // Repeated so that a name left behind by one failure would still be there to disturb the next
    // attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(FieldCtrlSession(FieldCtrlSession::Layout, Module), DbError);
        EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    }
    // Put back before the next session is opened, as the shared connection outlives this block.
    shared.setDatabaseName(databaseName);
    shared.setPort(port);
    {
        FieldCtrlSession session(FieldCtrlSession::Layout, Module);
        EXPECT_EQ(session.rows().recordCount(), 4);
        // A living session accounts for exactly one extra connection name, and the list must be
        // back to its earlier state once the session has ended.
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 1);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 字段表 where 表名=?", {Module}).toInt(), 4);
}

TEST_P(GridToolsTest, PrintColumnsFollowTheFlagsAndLeaveTheListAlone)
{
    // The three updates give each case its own column: 项目名称 moves to the end, parid is no longer
    // offered, and 数据标志 stays offered but is not printed.
    RunSql(db(), "update 字段表 set 顺序号=9 where 表名=? and 列名='项目名称'", {Module});
    RunSql(db(), "update 字段表 set 打印选择=0 where 表名=? and 列名='parid'", {Module});
    RunSql(db(), "update 字段表 set 是否打印=0 where 表名=? and 列名='数据标志'", {Module});
    auto ds = openItems();
    const QString firstField = ds->field(0).name;
    FieldCtrlSession session(FieldCtrlSession::Print, Module);
    // 打印选择 rows only are offered.
    EXPECT_EQ(session.rows().recordCount(), 3);
    session.renumber();
    // The offered rows had the numbers 2, 4 and 9; renumbering closes the gaps to 1, 2 and 3 and
    // keeps their order.
    EXPECT_EQ(session.rows().valueAt(3, "顺序号").toInt(), 3);
    QStringList printed;
    for (const auto& c : session.printColumns(*ds))
        printed << c.field + "=" + c.caption;
    // Print columns come in the session's order with their captions, so 项目名称 appears last, as 项目.
    // 数据标志 is missing because its 是否打印 is 0.
    EXPECT_EQ(printed, QStringList({"类别=类别", "项目名称=项目"}));
    // Choosing print columns must not reorder or hide the fields of the data set passed in, since
    // the list on screen uses it too.
    EXPECT_EQ(ds->field(0).name, firstField);
    EXPECT_TRUE(ds->field(0).visible);
}

KELVORA_DB_TEST_SUITE(GridToolsTest);
