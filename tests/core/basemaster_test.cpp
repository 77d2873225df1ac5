/*
 * Drives a real list window over a small seeded database and checks what its user would see. The
 * fixture inserts departments, classes and four instruments, sets the operator, then builds the
 * window and hands it grid, dataset and search panels. Tests click tree nodes, type search text or
 * call command slots, and compare the rows the dataset still shows, the recorded messages and the
 * tables. Tool hooks and the modal runner are shared state, so a test that replaces one puts the
 * earlier one back. The last test needs no database: its window throws while being constructed.
 */
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/fieldctrl.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/gridtoolfrms.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "core/widgets/pubquery.h"
#include "tests/support/dbfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/windowtest.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace kelvora;

namespace {

// A list of instruments as the register list builds it on the base.
class TFrm_TestList : public TFrm_BaseMaster
{
public:
    DataSet ds;
    // Counts how often the edit command really ran. Qt emits triggered only for an enabled action,
    // so a double click on a disabled command leaves the count as it is.
    int edits = 0;
    TFrm_TestList()
    {
        connect(bbEdit, &QAction::triggered, this, [this] { ++edits; });
    }
};

} // namespace

// Holds one list window over four instruments. The helpers read the rows left by the filter and
// imitate the user's clicks, so a test can change one part of the filter at a time and compare
// instrument numbers.
class ListBaseTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own SetUp. Without
        // this check the inserts below would run with no usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(),
               "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
               "(1, 0, '计量室', '01', '01|'), (2, 0, '车间', '02', '02|')");
        RunSql(db(),
               "insert into 器具分类 (sysid, parid, 分类名称, 分类编号, 计量器具分类层次编号) "
               "values (1, 0, '长度', 'C1', 'C1|'), (2, 0, '压力', 'C2', 'C2|')");
        struct Row
        {
            const char *no, *name, *py, *cls, *dep, *result;
        };
        // The rows are chosen so that each filter gives a different answer. Class C1| holds A001
        // and A002, department 01| holds A001 and A003, and both together leave A001. A004 has
        // neither class nor result, so it is the row "<未指定>" has to find.
        const Row rows[] = {
            {"A001", "游标卡尺", "YBKC", "C1|", "01|", "合格"},
            {"A002", "千分尺", "QFC", "C1|", "02|", "合格"},
            {"A003", "压力表", "YLB", "C2|", "01|", "不合格"},
            {"A004", "温度计", "WDJ", "", "02|", ""},
        };
        for (const Row& r : rows)
            RunSql(
                db(),
                "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类层次编号, "
                "使用部门层次编号, 检定结果) values (?, ?, ?, ?, ?, ?)",
                {r.no, r.name, r.py, r.cls, r.dep, r.result});
        // The operator is set before the window exists because the trees are built under his
        // conditions. Here both conditions match every code, and the flag lets "<未指定>" act as a
        // filter.
        CurrentOperator op;
        op.userName = "甲";
        op.unItemTypeFlag = true;
        op.departTreeCreate = "(部门层次编号 like '%')";
        op.itemTreeCreate = "(计量器具分类层次编号 like '%')";
        SetCurrentOperator(op);
        list = CreateForm<TFrm_TestList>();
        list->ds.setCommandText("select * from 器具库 order by 计量器具编号");
        list->ds.open();
        // The module name and the two level fields are set before the layout and the search panels
        // that work from them. The level fields name the instrument columns that the class and
        // department trees filter on.
        list->FModuleName = "器具库";
        list->FClassLevelField = "计量器具分类层次编号";
        list->FDepartLevelField = "使用部门层次编号";
        list->SetMainGrid(list->DBGridEh1);
        list->SetMainDataSet(&list->ds);
        ApplyFieldLayout(list->FModuleName, &list->ds, list->DBGridEh1);
        // Builds the trees for the operator of the moment. A test that changes the operator or his
        // conditions must call this again, as NarrowScopeShowsOnlyItsRows does.
        list->SetSearchPanelKind(2);
        list->SetQuickSearch(1);
        list->show();
    }
    void TearDown() override
    {
        // The window owns an open dataset, so both go before the base fixture takes down what they
        // work on.
        list.reset();
        test::DataModuleTest::TearDown();
    }

    // The instrument numbers in the dataset's present order. Records count from 1, and recordCount
    // takes in only what the filter lets through, so a filter without matches gives an empty list.
    QStringList shown()
    {
        QStringList nos;
        for (int r = 1; r <= list->ds.recordCount(); ++r)
            nos << list->ds.valueAt(r, "计量器具编号").toString();
        return nos;
    }
    // Adds a row to the grid's selection as a Ctrl+click does.
    void choose(int row)
    {
        QTableView* view = list->DBGridEh1;
        // A hidden column has no rectangle to click on, so the first visible one after column 0 is
        // used. Rows count from 0 here, unlike the dataset's records: choose(3) is the fourth
        // record. Ctrl toggles, so choosing a selected row again would take it out of the
        // selection.
        int column = 1;
        while (view->isColumnHidden(column))
            ++column;
        const QRect r = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    void click(QTreeWidget* tree, const QString& caption)
    {
        const auto found = tree->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
        // A fatal assertion in a helper leaves only the helper. The test goes on, and its next
        // comparison fails as well.
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        tree->setCurrentItem(found.first());
        // setCurrentItem does not emit itemClicked, so the signal is sent by hand to reach the
        // slot a mouse click would reach.
        Q_EMIT tree->itemClicked(found.first(), 0);
    }

    std::unique_ptr<TFrm_TestList> list;
};

// The class, department, attribute and typed parts of the filter are joined with "and", and a
// click replaces only the part of its own tree. The steps build on each other, so their order
// matters.
TEST_P(ListBaseTest, TreesAndQuickSearchBuildTheFilter)
{
    const QString root = list->TV_ItemType->topLevelItem(0)->text(0);
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "A004"}));
    click(list->TV_ItemType, "长度");
    EXPECT_EQ(shown(), QStringList({"A001", "A002"}));
    click(list->TV_Master, "计量室");
    EXPECT_EQ(shown(), QStringList({"A001"}));
    click(list->TV_ItemType, root); // the class root clears only the class part
    EXPECT_EQ(shown(), QStringList({"A001", "A003"}));
    // Department 01| still holds from the click before. The one row without a class, A004, belongs
    // to 02|, so nothing is left until the department root clears that part.
    click(list->TV_ItemType, "<未指定>");
    EXPECT_EQ(shown(), QStringList());
    click(list->TV_Master, list->TV_Master->topLevelItem(0)->text(0));
    EXPECT_EQ(shown(), QStringList({"A004"}));
    // A004 has an empty result, so "合格" together with "<未指定>" leaves nothing. Clearing the class
    // part then shows the two instruments that passed.
    click(list->TV_OtherOpation, "合格");
    EXPECT_EQ(shown(), QStringList());
    click(list->TV_ItemType, root);
    EXPECT_EQ(shown(), QStringList({"A001", "A002"}));
    // Typed text is a value, also with a quote; blanks clear the part.
    list->RzRadioButton2->setChecked(true);
    // With the second button checked the text is looked for in the name: "卡" occurs in 游标卡尺. The
    // result part "合格" is still in force and A001 meets it too.
    list->RzEdit1->setText("卡");
    EXPECT_EQ(shown(), QStringList({"A001"}));
    list->RzEdit1->setText("卡' or '1'='1");
    EXPECT_EQ(shown(), QStringList());
    list->RzEdit1->setText("   ");
    EXPECT_EQ(shown(), QStringList({"A001", "A002"}));
    list->RzEdit1->setText("尺");
    // Refreshing drops the typed text and the tree parts together. Had "合格" survived, two rows
    // would come back instead of four.
    list->bbRefreshClick();
    EXPECT_EQ(list->RzEdit1->text(), "");
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "A004"}));
    // Without the operator's flag "<未指定>" filters nothing.
    CurrentOperator op;
    op.unItemTypeFlag = false;
    SetCurrentOperator(op);
    click(list->TV_ItemType, "<未指定>");
    EXPECT_EQ(shown().size(), 4);
}

TEST_P(ListBaseTest, CounterAndCommandsFollowTheRows)
{
    EXPECT_EQ(list->Lab_Count->text(), "当前记录数：4条");
    EXPECT_TRUE(list->bbEdit->isEnabled());
    // The filter is set on the dataset itself, past the window's trees and search box, so the
    // counter and the commands have to follow the dataset's own changes.
    list->ds.setFilter(DataFilter::compare("计量器具编号", DataFilter::Op::Equal, "无"));
    EXPECT_EQ(list->Lab_Count->text(), "当前记录数：0条");
    EXPECT_FALSE(list->bbEdit->isEnabled());
    EXPECT_FALSE(list->bbDel->isEnabled());
    // A disabled or hidden command runs neither from a double click nor the menu.
    list->GridDblClick();
    EXPECT_EQ(list->edits, 0);
    list->ds.setFilter(DataFilter());
    list->GridDblClick();
    EXPECT_EQ(list->edits, 1);
    // The command is enabled again at this point, so a count that stays at 1 shows that being
    // hidden is enough to stop the double click.
    list->bbEdit->setVisible(false);
    list->GridDblClick();
    EXPECT_EQ(list->edits, 1);
    // The menu holds the very same command, so it is hidden there too.
    EXPECT_TRUE(list->AdvPopupMenu1->actions().contains(list->bbEdit));
}

// A command whose work throws stops at its own slot: the operator reads
// the failure in the system's words, the database's own words (never the
// values bound) go to the error log, and the list goes on working. Here the
// print tool a part installs runs a statement that fails, then throws what
// no handler knows.
TEST_P(ListBaseTest, CommandThatThrowsIsAnsweredAtItsSlotAndTheListGoesOn)
{
    // The hook is shared by every list window of the process, so the one found here is kept and
    // put back at the end.
    const auto saved = ListToolHooks().gridPreview;
    // Each case pairs what the operator reads with what the log must hold. The three kinds differ
    // in what a handler can learn: a statement that really fails, a DbError with a known native
    // code, and a thrown int, which only a catch-all can receive.
    const struct
    {
        const char* name;
        std::function<void()> work;
        QString shown;
        QString logged;
    } cases[] = {
        {"failed statement",
         [this] {
             // The value is bound to a parameter so that the log can be searched for it
             // afterwards. The table does not exist, so the statement fails on both databases,
             // each with its own wording.
             RunSql(db(), "select * from 无此表 where 编号 = ?", {QStringLiteral("秘密值")});
         },
         "数据库操作失败，请重新启动软件后重试！",
         isPostgres() ? "relation \"无此表\" does not exist" : "no such table: 无此表"},
        {"recognised error",
         [this] {
             // The native error code selects the message. On PostgreSQL 08006 is answered as a
             // lost connection, on SQLite 5 as a database in use by another program.
             throw DbError(QSqlError({}, "database unavailable", QSqlError::StatementError,
                                     isPostgres() ? "08006" : "5"),
                           "select 1", kind());
         },
         isPostgres() ? "与数据库服务器的联接已中断，请检查网络和服务器后重试！"
                      : "数据库正被其他程序使用，请稍后再试！",
         isPostgres() ? "database unavailable (08006)" : "database unavailable (5)"},
        {"no known kind", [] { throw 42; }, "操作失败，请重新启动软件后重试！",
         "an exception of unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        // A new capture for each pass, so that the text logged by one case cannot satisfy the
        // next.
        test::LogCapture log;
        int runs = 0;
        // The hook refers to this pass's run counter and case, so it must be replaced before it is
        // called again. The next pass does that, and the saved hook goes back after the last.
        ListToolHooks().gridPreview = [&](DBGridEh*, const QString&) {
            ++runs;
            c.work();
        };
        // As its tool bar button runs it; nothing escapes the slot.
        EXPECT_NO_THROW(test::triggerAction(list->bbPrint));
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(messages->texts(), QStringList{c.shown});
        EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
        EXPECT_FALSE(log.text().contains("秘密值")) << log.text().toStdString();
        // The list still answers its commands.
        click(list->TV_ItemType, "压力");
        EXPECT_EQ(shown(), QStringList{"A003"});
        EXPECT_NO_THROW(test::triggerAction(list->bbRefresh));
        EXPECT_EQ(shown().size(), 4);
    }
    ListToolHooks().gridPreview = saved;
}

// The steps share one window and one selection: nothing chosen, one row, two rows, then two rows
// of which one cannot be deleted. The wording of the question follows the number of rows chosen.
TEST_P(ListBaseTest, BatchDeleteIsAllOrNothing)
{
    messages->clear();
    list->bbBatchDeleteClick();
    EXPECT_EQ(messages->texts(), QStringList{"请选择要删除的数据，您可以按下Ctrl选择多条数据！"});
    // One selected row: the single-row question.
    messages->clear();
    choose(3);
    // Cancelling leaves A004 both in the table and in the selection, which the next step adds to.
    messages->answer(mb::IdCancel);
    list->bbBatchDeleteClick();
    EXPECT_EQ(messages->texts(), QStringList{"确实要删除所选择的信息吗?"});
    // Several rows: deleted together.
    choose(0);
    messages->clear();
    // Rows 3 and 0 are chosen now, A004 and A001, so A002 and A003 remain. No answer is queued
    // this time and the deletion goes ahead.
    list->bbBatchDeleteClick();
    EXPECT_EQ(messages->texts(), QStringList({"确实要删除所选择的所有信息吗？", "删除成功！"}));
    EXPECT_EQ(shown(), QStringList({"A002", "A003"}));
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 2);
    // A row that cannot go takes the others back with it.
    RunSql(db(), "create table 引用 (no varchar(20) references 器具库(计量器具编号))");
    // The foreign key holds A003 back while A002 is free to go. A delete that kept its partial
    // work would leave one row in the table; the count of 2 shows that A002 came back.
    RunSql(db(), "insert into 引用 values ('A003')");
    // Ctrl+click toggles, so a selection left from the deletion before would turn the clicks below
    // into the wrong choice.
    list->DBGridEh1->clearSelection();
    for (int r : {0, 1})
        choose(r);
    messages->clear();
    list->bbBatchDeleteClick();
    EXPECT_EQ(messages->texts().last(), "删除发生错误，请重新启动软件后重新操作！");
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 2);
    EXPECT_EQ(shown(), QStringList({"A002", "A003"}));
}

// A chosen row the list cannot find again is no success: the batch fails
// whole. A delete the dataset refuses is answered by the list itself.
TEST_P(ListBaseTest, BatchDeleteReportsOnlyWhatWasDeleted)
{
    struct Case
    {
        const char* what;
        QString statement;
        QString shown;
    };
    const Case cases[] = {
        // The statement leaves out the key: no chosen row can be found by it.
        {"rows without their key",
         "select 计量器具编号, 计量器具名称, 计量器具分类层次编号, 使用部门层次编号 from 器具库 "
         "order by 计量器具编号",
         "删除发生错误，请重新启动软件后重新操作！"},
        // A joined statement names no table to delete from.
        {"a list that cannot delete",
         "select a.*, b.departname from 器具库 a left join 部门表 b on "
         "b.部门层次编号 = a.使用部门层次编号 order by a.计量器具编号",
         "数据集的语句连接了多个表，没有指定要保存的表，不能保存或删除记录。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->ds.close();
        // The statement is exchanged under the open window. Both statements still return four
        // rows, so the grid looks usable and the trouble appears only when deleting.
        list->ds.setCommandText(c.statement);
        list->ds.open();
        list->DBGridEh1->clearSelection();
        for (int r : {0, 1})
            choose(r);
        messages->clear();
        list->bbBatchDeleteClick();
        EXPECT_EQ(messages->texts(), QStringList({"确实要删除所选择的所有信息吗？", c.shown}));
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 4);
        EXPECT_EQ(list->ds.recordCount(), 4);
        // The refused batch must also end its transaction, or the next pass would begin inside it.
        EXPECT_FALSE(Transactions::inTransaction(db()));
    }
}

TEST_P(ListBaseTest, CopyAddAndExport)
{
    list->bbCopyAdd->setVisible(true);
    messages->clear();
    // Record 1 is A001. The copy takes its number along, and the unique number makes the database
    // refuse it.
    list->ds.moveTo(1);
    list->bbCopyAddClick(); // the number is unique: the copy is refused
    EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 4);
    // The refused copy leaves no row behind: filters, sorts and "显示全部"
    // work on at once.
    EXPECT_EQ(list->ds.state(), DataSet::Browse);
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "A004"}));
    EXPECT_EQ(list->Lab_Count->text(), "当前记录数：4条");
    click(list->TV_ItemType, "长度");
    EXPECT_EQ(shown(), QStringList({"A001", "A002"}));
    list->ds.setSort("计量器具编号 DESC");
    EXPECT_EQ(shown(), QStringList({"A002", "A001"}));
    list->bbRefreshClick();
    EXPECT_EQ(shown().size(), 4);
    // Still the one message of the refused copy, so the filter, the sort and the refresh went
    // through without a complaint.
    EXPECT_EQ(messages->entries().size(), 1);
    list->ds.setSort({});
    // Export of the grid as tab-separated text.
    const QString file = home->file("台账.txt");
    // Queues the file name that the export will ask for, so no file dialog has to be operated.
    messages->answerText(file);
    list->bbExportClick("txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("游标卡尺"));
    EXPECT_TRUE(text.contains("压力表"));
    // A tool that is not installed says so.
    messages->clear();
    // Takes the sort tool out of the shared hooks and leaves the place empty for a single click.
    // It goes back before the result is checked.
    const auto sortTool = std::exchange(ListToolHooks().sortSetting, nullptr);
    list->bbsortClick();
    ListToolHooks().sortSetting = sortTool;
    EXPECT_EQ(messages->texts(), QStringList{"该功能尚未提供"});
}

TEST_P(ListBaseTest, GridToolCommandsOpenTheToolsOverTheList)
{
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    // 高级查询 replaces the filter with the composed one.
    runner->then([](QDialog& d) {
        // The scripts run in the order in which the dialogs open, and the cast does not check the
        // type. A script queued out of turn would treat one dialog as another.
        auto& q = static_cast<TFrm_PubQuery&>(d);
        q.CB_Str->setCurrentText("计量器具名称");
        q.CB1->setCurrentText("包含");
        q.Edt_Str->setText("卡尺");
        q.RzButton5->click();
        q.RzButton3->click();
    });
    list->bbListFilterClick();
    EXPECT_EQ(shown(), QStringList{"A001"});
    // 排序 and 界面调整 cancelled: the list stays as it is.
    runner->then([](QDialog& d) { static_cast<TFrm_PubSort&>(d).Btn_Cancel->click(); });
    // Queued after the sort script because the layout command is clicked second below.
    runner->then([](QDialog& d) { static_cast<TFrm_FieldCtrl&>(d).frame.Btn_Cancel->click(); });
    list->bbsortClick();
    list->bbDesktopClick();
    EXPECT_EQ(shown(), QStringList{"A001"});
    // Nothing pending means both dialogs really opened and used up their scripts. Without this
    // check, commands that did nothing would pass as well.
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("; ").toStdString();
    setModalRunner(previous);
}

TEST_P(ListBaseTest, ColumnsComeFromTheFieldTable)
{
    // The same selection the layout should follow: shown fields in their sequence number, with
    // sysid deciding between equal numbers. At least three are needed, since three are compared
    // below.
    const QList<QSqlRecord> rows =
        SelectRows(db(), "select 列名, 标题名 from 字段表 where 表名 = '器具库' and 是否显示 = 1 "
                         "order by 顺序号, sysid");
    ASSERT_GE(rows.size(), 3);
    DBGridEh* grid = list->DBGridEh1;
    EXPECT_EQ(grid->gridColumn(0).title, "序号");
    QStringList shownFields;
    // Column 0 is the running number and belongs to no field, so the fields start at 1.
    for (int c = 1; c < grid->gridColumnCount(); ++c)
        if (grid->gridColumn(c).visible)
            shownFields << grid->gridColumn(c).fieldName;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shownFields.value(i).toLower(), rows[i].value(0).toString().toLower());
        // The running number shifts grid columns by one against the list: the field at index 0
        // stands in column 1. This holds while no hidden column stands before the ones compared.
        const int at = shownFields.indexOf(shownFields.value(i)) + 1;
        EXPECT_EQ(grid->gridColumn(at).title, rows[i].value(1).toString());
    }
}

TEST_P(ListBaseTest, QuotesPercentAndUnderscoreAreTextNotPatterns)
{
    // As patterns, "%" would match every name and "_" every name that is not empty. As text each
    // occurs in one name, B001 and B002. B003 contains neither and shows the difference.
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 计量器具名称, 检定结果) values "
           "('B001', '100%量程', 'O''K'), ('B002', '1_0量程', 'OK'), ('B003', '10量程', 'OK')");
    RunSql(db(), "insert into 数据字典表 (sysid, parid, 项目名称, 内容, 数据标志) values "
                 "(900, (select sysid from 数据字典表 where 项目名称 = '检定结果' and parid = 0), "
                 "'检定结果', 'O''K', 1)");
    list->ds.requery();
    // The attribute tree was built in SetUp, before "O'K" was in the dictionary, so it is loaded
    // again to offer the new value.
    list->LoadOtherAttributeTree();
    list->RzRadioButton2->setChecked(true);
    // "0量程" is found in 1_0量程 and 10量程, but not in 100%量程, where "%" stands between. A lone quote
    // finds nothing, because the quote of B001 is in its result and not in its name.
    const std::pair<QString, QStringList> typed[] = {
        {"%", {"B001"}}, {"_", {"B002"}}, {"0量程", {"B002", "B003"}}, {"'", {}}};
    for (const auto& [text, rows] : typed) {
        list->RzEdit1->setText(text);
        EXPECT_EQ(shown(), rows) << text.toStdString();
    }
    list->RzEdit1->clear();
    click(list->TV_OtherOpation, "O'K");
    EXPECT_EQ(shown(), QStringList{"B001"});
}

TEST_P(ListBaseTest, NarrowScopeShowsOnlyItsRows)
{
    CurrentOperator op;
    op.userName = "乙";
    op.dataScope = "(使用部门层次编号 = '01|')";
    op.departTreeCreate = "(部门层次编号 = '01|')";
    op.itemTreeCreate = "(计量器具分类层次编号 = 'C1|')";
    SetCurrentOperator(op);
    // LoginDataScope takes its text from the operator, so the statement can be put together only
    // after SetCurrentOperator. With 01| it keeps A001 and A003.
    list->ds.setCommandText("select * from 器具库 where 1=1 and " + LoginDataScope +
                            " order by 计量器具编号");
    list->ds.open();
    list->SetSearchPanelKind(2);
    EXPECT_EQ(shown(), QStringList({"A001", "A003"}));
    EXPECT_TRUE(list->TV_Master->findItems("车间", Qt::MatchRecursive).isEmpty());
    EXPECT_FALSE(list->TV_Master->findItems("计量室", Qt::MatchRecursive).isEmpty());
    // A003 is shown although its class 压力 is missing from the tree: the rows follow the data
    // scope, the trees follow their own conditions.
    EXPECT_TRUE(list->TV_ItemType->findItems("压力", Qt::MatchRecursive).isEmpty());
}

TEST_P(ListBaseTest, CopyAddCopiesEveryFieldButTheKey)
{
    DataSet dic;
    // This dictionary row has no unique number to stand in the way, so here the copy succeeds,
    // unlike the copy of A001.
    dic.setCommandText("select * from 数据字典表 where 项目名称 = '检定结果' and parid = 0");
    dic.open();
    list->SetMainDataSet(&dic);
    const QVariant key = dic.value("sysid");
    messages->clear();
    list->bbCopyAddClick();
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(dic.recordCount(), 2);
    // After copying, the new record is the current one, with a key of its own.
    EXPECT_NE(dic.value("sysid"), key);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 数据字典表 where 项目名称 = '检定结果' "
                                "and parid = 0")
                  .toInt(),
              2);
    // The window outlives the local dataset, so it is given its own dataset back before dic is
    // destroyed.
    list->SetMainDataSet(&list->ds);
}

TEST_P(ListBaseTest, SeparatorsStandOnlyBetweenShownGroups)
{
    for (QAction* a : {list->bbBatchEdit, list->bbDesktop, list->bbsort, list->bbFind})
        a->setVisible(false);
    list->TidyToolBar();
    QStringList shownBar;
    for (QAction* a : list->dxBarManager1->actions())
        if (a->isVisible())
            shownBar << (a->isSeparator() ? QStringLiteral("|") : a->text());
    // After tidying, a separator stands only between two shown commands: none comes first or last,
    // and no two stand side by side where the hidden commands were.
    EXPECT_EQ(shownBar, QStringList({"增加", "修改", "删除", "批量删除", "显示全部", "选择全部",
                                     "|", "导出", "|", "打印", "|", "关闭"}));
}

TEST_P(ListBaseTest, RoleDeniedOperationsHideTheirCommandsEverywhere)
{
    // Every command of the tool bar has its tag; only the two drop-down
    // groups and 关闭 have none.
    const QSet<QAction*> untagged = {list->bbFind, list->bbToExcel, list->bbExit};
    for (QAction* a : list->dxBarManager1->actions()) {
        if (!a->isSeparator()) {
            // Checks both directions at once: a command outside the set needs a tag, and one
            // inside it must have none. A new tool bar command without a tag fails here.
            EXPECT_EQ(CommandTag(a) > 0, !untagged.contains(a)) << a->text().toStdString();
        }
    }
    for (QAction* a : list->bbFind->menu()->actions() + list->bbToExcel->menu()->actions())
        EXPECT_GT(CommandTag(a), 0) << a->text().toStdString();

    // A role denied deleting, both queries and every export.
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                 "('计量员', '计量器具总台账', ',5,14,15,16,17,18,19,'), "
                 "('计量员', '工作提醒', ',4,')");
    // The role's rights are loaded before the windows below are created, because those windows are
    // checked as soon as CreateForm returns.
    ASSERT_TRUE(DM->OpenFunctionLogin("计量员"));
    struct RegisterList : TFrm_TestList
    {
        RegisterList() { FRightsFunction = QStringLiteral("计量器具总台账"); }
    };
    auto denied = CreateForm<RegisterList>();
    // bbFind and bbToExcel have no tag that could be denied. They go because the commands in their
    // menus are denied.
    for (QAction* a : {denied->bbDel, denied->bblistfind, denied->bbListFilter,
                       denied->bbToExcelNew, denied->bbToHtml, denied->bbFind, denied->bbToExcel})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    // Deleting one row and deleting a batch are separate rights, so bbBatchDelete stays although
    // bbDel is gone.
    for (QAction* a : {denied->bbAdd, denied->bbEdit, denied->bbBatchDelete, denied->bbRefresh,
                       denied->bbPrint, denied->bbExit})
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    // The context menu's export submenu, whose items are all denied, goes too.
    QStringList menu;
    for (QAction* a : denied->AdvPopupMenu1->actions())
        if (a->isVisible() && !a->isSeparator())
            menu << a->text();
    EXPECT_EQ(menu, QStringList(
                        {"增加", "修改", "批量删除", "显示全部", "批量修改", "界面调整", "打印"}));
    // Another function's rights, and a window of no function, deny nothing.
    struct ReminderList : TFrm_TestList
    {
        ReminderList() { FRightsFunction = QStringLiteral("工作提醒"); }
    };
    auto other = CreateForm<ReminderList>();
    EXPECT_FALSE(other->bbEdit->isVisible());
    EXPECT_TRUE(other->bbDel->isVisible());
    EXPECT_TRUE(list->bbDel->isVisible());
    EXPECT_TRUE(list->bbFind->isVisible());
    // Replaces the rights of 计量员, so that what this role was denied does not stay loaded.
    ASSERT_TRUE(DM->OpenFunctionLogin("系统管理员"));
}

TEST_P(ListBaseTest, MenuAndDoubleClickFollowTheMainGrid)
{
    // A window whose main grid is one of its own, not DBGridEh1.
    auto* second = new DBGridEh(list->RzPanel5);
    second->setObjectName("DBGridEh2");
    DataSet details;
    details.setCommandText("select * from 部门表 order by sysid");
    details.open();
    second->setDataSet(&details);
    list->RzPanel5->show();
    list->SetMainGrid(second);
    QCoreApplication::processEvents();

    // The signals are emitted directly. DBGridEh1 is no longer the main grid, so neither its menu
    // request nor its double click may reach a command.
    Q_EMIT list->DBGridEh1->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(list->AdvPopupMenu1->isVisible());
    Q_EMIT list->DBGridEh1->doubleClicked(list->DBGridEh1->model()->index(0, 1));
    EXPECT_EQ(list->edits, 0);

    Q_EMIT second->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(list->AdvPopupMenu1->isVisible());
    list->AdvPopupMenu1->hide();
    Q_EMIT second->doubleClicked(second->model()->index(0, 1));
    EXPECT_EQ(list->edits, 1);
    // The record counter counts the main grid's rows.
    list->ShowRecordCount();
    // Two departments in the second grid, against four instruments in the dataset of the window.
    EXPECT_EQ(list->Lab_Count->text(), "当前记录数：2条");
    list->SetMainGrid(list->DBGridEh1);
}

TEST_P(ListBaseTest, ReloadReturnsToTheRecordTheEditorLeft)
{
    const QString key = list->ds.keyField();
    ASSERT_FALSE(key.isEmpty());
    click(list->TV_ItemType, "长度");
    // A002 is the second of the two filtered rows. Once A000 is added it is third, so returning by
    // position would land on A001; the reload has to return by key.
    ASSERT_TRUE(list->ds.locate("计量器具编号", "A002"));
    // An editor changed the row and another added one, in the database.
    RunSql(db(), "update 器具库 set 计量器具名称 = '外径千分尺' where 计量器具编号 = 'A002'");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号) values "
                 "('A000', '钢直尺', 'C1|')");
    // The changes above went past the dataset, so the new name can appear only if the rows are
    // really read again.
    EXPECT_TRUE(list->ReloadList());
    EXPECT_EQ(list->ds.text("计量器具编号"), "A002");
    EXPECT_EQ(list->ds.text("计量器具名称"), "外径千分尺");
    EXPECT_EQ(shown(), QStringList({"A000", "A001", "A002"})); // the filter stays
    const QVariant added =
        SelectValue(db(), "select " + key + " from 器具库 where 计量器具编号 = 'A000'");
    // A key passed in takes precedence over the current record, as after adding a record in an
    // editor.
    EXPECT_TRUE(list->ReloadList(added));
    EXPECT_EQ(list->ds.text("计量器具编号"), "A000");
    EXPECT_EQ(list->Lab_Count->text(), "当前记录数：3条");
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

KELVORA_DB_TEST_SUITE(ListBaseTest);

namespace {

class BrokenList : public TFrm_BaseMaster
{
public:
    // Throws before the window is complete, so ShowListWindow has no object to prepare or show.
    BrokenList() { throw std::runtime_error("the list's statement failed"); }
};

} // namespace

TEST(ListWindowShow, CreationFailureShowsTheCaptionAndCreateFailed)
{
    test::ScopedMessageRecorder messages;
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    bool prepared = false;
    // The result is "-1", the callback that would prepare the window is not run, and the modal
    // runner sees no dialog. The caption passed in opens the message.
    EXPECT_EQ(ShowListWindow<BrokenList>("检定记录", 0, 0, [&](BrokenList&) { prepared = true; }),
              "-1");
    EXPECT_FALSE(prepared);
    EXPECT_EQ(runner->shown(), 0);
    EXPECT_EQ(messages->texts(), QStringList{"检定记录创建失败，请重新启动软件后重试。"});
    setModalRunner(previous);
}
