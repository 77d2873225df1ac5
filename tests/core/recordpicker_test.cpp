/*
 * Tests the instrument picker, in which rows move between a list of candidates and the caller's
 * target, and the functions for opening, filtering and moving such rows. RecordPickerTest fills
 * small class, department and instrument tables; its pick() queues a step that acts inside the
 * modal window, then returns the result text, "0" or "-1". The candidates are a private copy and
 * the target is a local dataset, so moving rows changes no table. PickLogicTest calls the
 * functions directly, and both suites put 100,000 rows through them to show that rows move in
 * bulk.
 */
#include "core/currentoperator.h"
#include "core/recordpick.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/gridtoolfrms.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubquery.h"
#include "core/widgets/recordpicker.h"
#include "core/widgets/treepickers.h"
#include "tests/support/demobatchedit.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Eleven columns, in an order the tests rely on: the grids show them after a number column, and
// the query tools receive their names, with the instrument number at index 1.
const QString Columns = "ID, 计量器具编号, 计量器具名称, 拼音简码, 计量器具分类层次编号, "
                        "使用部门层次编号, 借用部门层次编号, 状态, 维修检定状态, 检定结果, "
                        "计量器具种别";

// The numbers of the visible rows, in order.
QStringList numbers(const DataSet& ds)
{
    QStringList out;
    // Row numbers start at 1. Reading by number through a const reference leaves the current row
    // where the test put it.
    for (int no = 1; no <= ds.recordCount(); ++no)
        out << ds.valueAt(no, "计量器具编号").toString();
    return out;
}

// The node reached by the captions below the root, each looked up among
// the children of the one before.
QTreeWidgetItem* node(QTreeWidget* tree, const QStringList& path)
{
    // An empty path gives the root. A caption that is not found gives null, and the check of at
    // keeps it null for the rest of the path.
    QTreeWidgetItem* at = tree->topLevelItem(0);
    for (const QString& caption : path) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; at && i < at->childCount() && !next; ++i)
            if (at->child(i)->text(0) == caption)
                next = at->child(i);
        at = next;
    }
    return at;
}

} // namespace

class RecordPickerTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skipped or failed base set-up leaves no database to fill.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Code 010 begins like 01, but the level code "010|" does not begin with "01|": the
        // closing bar keeps a prefix match on the first class from taking in the third.
        RunSql(db(), "insert into 器具分类 (sysid, parid, 分类名称, 分类编号, 计量器具分类层次编号) "
                     "values (1, 0, '长度', '01', '01|'), (2, 1, '卡尺类', '0101', '01|0101|'), "
                     "(3, 0, '热工', '010', '010|')");
        // Built like the classes, with the same near miss between "01|" and "010|", for the
        // department filters.
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '计量室', '01', '01|'), (2, 1, '长度组', '02', '01|02|'), "
                     "(3, 0, '质检部', '010', '010|')");
        RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别) values (1, '长度计量', '器具')");
        RunSql(db(), "insert into 器具种别 (器具类别名称, 器具种别) values ('长度计量', '游标卡尺')");
        // The rows differ so that each filter has something to find and something to leave out. A2
        // has a null usage state and B1 an empty one, which both count as unspecified; B2 has no
        // class, department or result at all.
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类层次编号, "
               "使用部门层次编号, 借用部门层次编号, 状态, 维修检定状态, 检定结果, 计量器具种别) "
               "values ('A1', '卡尺', 'KC', '01|0101|', '01|02|', NULL, '在用', '正常', '合格', "
               "'游标卡尺'), "
               "('A2', '千分尺', 'QFC', '01|', '01|', '01|', NULL, '正在修理', '不合格', NULL), "
               "('B1', '温度计', 'WDJ', '010|', '010|', '010|', '', '正常', '合格', NULL), "
               "('B2', '压力表', 'YLB', NULL, NULL, NULL, '封存', '正在检定', NULL, NULL)");
        CurrentOperator op;
        op.userName = "甲";
        // Conditions that hold for every row, so the operator's rights hide no node of the class
        // and department trees.
        op.itemTreeCreate = "(1=1)";
        op.departTreeCreate = "(1=1)";
        SetCurrentOperator(op);
        target = std::make_unique<DataSet>();
        // Rows can be moved only into a dataset that does not write to the database;
        // MovePickRows() throws for another.
        target->setLocalOnly(true);
        // The condition is false for each row, so the target gets its columns and starts empty.
        target->setCommandText("select " + Columns + " from 器具库 where 1=0");
        target->open();
        // Some tests replace these process-wide hooks; TearDown() puts them back even after a
        // failed ASSERT.
        savedTools = ListToolHooks();
    }

    void TearDown() override
    {
        // Released while the database of the fixture is still there, before the base takes it
        // down.
        target.reset();
        ListToolHooks() = savedTools;
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }

    // Opens the picker over every instrument; step acts in it.
    QString pick(const std::function<void(TFrm_PubCustomerSel&)>& step)
    {
        runner->then([step](QDialog& d) { step(static_cast<TFrm_PubCustomerSel&>(d)); });
        // A text the picker does not return, so a result that was not set is noticed.
        QString result = "unset";
        PickRecords("select " + Columns + " from 器具库 order by ID", target.get(), result);
        // A step still waiting means that no window opened and that the checks inside it did not
        // run.
        EXPECT_FALSE(runner->pending());
        return result;
    }

    // Picks the department with the caption in the department picker that
    // the next modal show opens.
    void pickDepartment(const QString& caption)
    {
        // The caption is copied, because the step runs after this method has returned.
        runner->then([caption](QDialog& d) {
            auto& w = static_cast<TFrm_DepartmentShow&>(d);
            const auto found =
                w.TreeViewMain->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            w.TreeViewMain->setCurrentItem(found.first());
            w.Btn_OKClick();
        });
    }

    std::unique_ptr<DataSet> target;
    ListTools savedTools;
};

// Three shows share one target. The result tells of confirming with something picked, while the
// target keeps what was moved: it holds A2 after the second show, and A2 and A1 after the third,
// although that one was cancelled.
TEST_P(RecordPickerTest, ResultsAndPickedRows)
{
    // Confirming with nothing picked.
    EXPECT_EQ(pick([](TFrm_PubCustomerSel& w) {
                  EXPECT_EQ(w.windowTitle(), "器具选择");
                  EXPECT_EQ(numbers(w.ADS_Select), QStringList({"A1", "A2", "B1", "B2"}));
                  w.Btn_OKClick();
              }),
              "-1");
    EXPECT_TRUE(target->isEmpty());

    // One row picked and confirmed: its values are in the target.
    EXPECT_EQ(pick([](TFrm_PubCustomerSel& w) {
                  w.ADS_Select.moveTo(2);
                  ASSERT_TRUE(test::clickButton(w.RzBmpButton1));
                  EXPECT_EQ(numbers(w.ADS_Select), QStringList({"A1", "B1", "B2"}));
                  EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
                      << test::ScreenFitProblems(&w).join("\n").toStdString();
                  w.Btn_OKClick();
              }),
              "0");
    ASSERT_EQ(numbers(*target), QStringList{"A2"});
    EXPECT_EQ(target->value("计量器具名称").toString(), "千分尺");
    EXPECT_EQ(target->value("维修检定状态").toString(), "正在修理");
    EXPECT_FALSE(target->value("ID").isNull());
    // The added row is posted; none is left open for editing.
    EXPECT_EQ(target->state(), DataSet::Browse);

    // Cancelled after moving: "-1", but the rows stay in the target. The
    // candidates are a private copy: what was picked before is offered
    // again, and nothing reaches the database.
    EXPECT_EQ(pick([](TFrm_PubCustomerSel& w) {
                  EXPECT_EQ(w.ADS_Select.recordCount(), 4);
                  ASSERT_TRUE(test::clickButton(w.RzBmpButton1));
                  w.Btn_CancelClick();
              }),
              "-1");
    EXPECT_EQ(numbers(*target), QStringList({"A2", "A1"}));
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 4);
}

// Follows the four instruments through one window, with rows going down by button and double click
// and coming back up the same two ways.
TEST_P(RecordPickerTest, MovingRowsBothWays)
{
    pick([this](TFrm_PubCustomerSel& w) {
        // "↓↓选择全部" with a filter active moves only the rows shown.
        w.TV_ItemType->setCurrentItem(node(w.TV_ItemType, {"长度"}));
        // Setting the current item in code is no click, so the handler that applies the filter is
        // called by hand.
        w.TV_ItemTypeClick();
        ASSERT_TRUE(test::clickButton(w.RzBmpButton2));
        EXPECT_EQ(numbers(*target), QStringList({"A1", "A2"}));
        // Drops the filter. B1 and B2 were hidden when all shown rows were moved, so they are
        // still candidates.
        w.RzBitBtn1Click();
        EXPECT_EQ(numbers(w.ADS_Select), QStringList({"B1", "B2"}));

        // Back up one: a candidate again, at the end of the list.
        target->first();
        ASSERT_TRUE(test::clickButton(w.RzBmpButton3));
        EXPECT_EQ(numbers(*target), QStringList{"A2"});
        EXPECT_EQ(numbers(w.ADS_Select), QStringList({"B1", "B2", "A1"}));
        // The returned row was added at the end, but the current row is the first one.
        EXPECT_EQ(w.ADS_Select.recNo(), 1);

        // A double click on the lower grid removes, on the upper one picks.
        Q_EMIT w.DBGridEh2->gridDoubleClicked();
        EXPECT_TRUE(target->isEmpty());
        Q_EMIT w.DBGridEh2->gridDoubleClicked(); // an empty grid: nothing
        // A1 came back first and A2 after it, so the order is now B1, B2, A1, A2 and row 3 is A1.
        w.ADS_Select.moveTo(3);
        Q_EMIT w.DBGridEh1->gridDoubleClicked();
        EXPECT_EQ(numbers(*target), QStringList{"A1"});

        ASSERT_TRUE(test::clickButton(w.RzBmpButton2));
        EXPECT_TRUE(w.ADS_Select.isEmpty());
        ASSERT_TRUE(test::clickButton(w.RzBmpButton4));
        EXPECT_TRUE(target->isEmpty());
        EXPECT_EQ(w.ADS_Select.recordCount(), 4);
        w.Btn_CancelClick();
    });
}

// The cases run in order in one window, and each starts from the filters the earlier ones left. A
// new choice in a tree replaces that tree's former choice, while choices of different kinds narrow
// the list together until "show all" or a root clears them.
TEST_P(RecordPickerTest, FiltersNarrowTheCandidates)
{
    pick([this](TFrm_PubCustomerSel& w) {
        struct Case
        {
            const char* name;
            std::function<void()> act;
            QStringList shown;
        };
        // This helper and the ones below only build an action, which the loop runs later; that is
        // why their arguments are captured by value.
        auto classNode = [&w](const QStringList& path) {
            return [&w, path] {
                w.TV_ItemType->setCurrentItem(node(w.TV_ItemType, path));
                w.TV_ItemTypeClick();
            };
        };
        auto otherNode = [&w](const QStringList& path) {
            return [&w, path] {
                QTreeWidgetItem* n = node(w.TV_OtherOpation, path);
                // A missing caption fails here by name instead of showing up as a wrong list.
                ASSERT_NE(n, nullptr);
                w.TV_OtherOpation->setCurrentItem(n);
                w.TV_OtherOpationClick();
            };
        };
        // The radio button comes first, as it decides which column the typed text is matched
        // against.
        auto quick = [&w](QRadioButton* by, const QString& text) {
            return [&w, by, text] {
                ASSERT_TRUE(test::clickButton(by));
                ASSERT_TRUE(test::typeText(w.RzEdit1, text));
            };
        };
        // The action opens the department picker modally and returns only when it is closed, so
        // the step for it has to be queued before the trigger.
        auto department = [this, &w](QAction* query, const QString& caption) {
            return [this, query, caption] {
                pickDepartment(caption);
                query->trigger();
            };
        };
        const QString root = w.TV_OtherOpation->topLevelItem(0)->text(0);
        // Quick search ignores case and matches anywhere: "a" finds A1 and A2, "dj" finds WDJ. The
        // last case shows that a department replaces the one before: the borrower filter had left
        // only A2, which together with the using department below would give nothing, yet A1 is
        // listed.
        const Case cases[] = {
            {"a class and the classes below it", classNode({"长度"}), {"A1", "A2"}},
            {"a class below", classNode({"长度", "卡尺类"}), {"A1"}},
            {"<未指定> finds the instruments without a class", classNode({"<未指定>"}), {"B2"}},
            {"the root narrows nothing", classNode({}), {"A1", "A2", "B1", "B2"}},
            {"a workflow state", otherNode({"维修检定状态", "正在修理"}), {"A2"}},
            {"a dictionary value", otherNode({"检定结果", "合格"}), {"A1", "B1"}},
            {"an item keeps the value before it", otherNode({"检定结果"}), {"A1", "B1"}},
            {"<未指定> of a value: the rows without one", otherNode({"状态", "<未指定>"}),
             {"A2", "B1"}},
            {"an instrument kind", otherNode({"计量器具类别", "长度计量", "游标卡尺"}), {"A1"}},
            {"the root clears the tree's part", otherNode({}), {"A1", "A2", "B1", "B2"}},
            {"quick search by number", quick(w.RzRadioButton3, "a"), {"A1", "A2"}},
            {"with a class", classNode({"长度", "卡尺类"}), {"A1"}},
            {"show all", [&w] { ASSERT_TRUE(test::clickButton(w.RzBitBtn1)); },
             {"A1", "A2", "B1", "B2"}},
            {"quick search by pinyin", quick(w.RzRadioButton1, "dj"), {"B1"}},
            {"blank quick search", quick(w.RzRadioButton1, " "), {"A1", "A2", "B1", "B2"}},
            {"using department by level code", department(w.N4, "计量室"), {"A1", "A2"}},
            {"borrowing department by level code", department(w.N3, "计量室"), {"A2"}},
            {"a department below", department(w.N4, "长度组"), {"A1"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.act();
            EXPECT_EQ(numbers(w.ADS_Select), c.shown);
        }
        EXPECT_FALSE(root.isEmpty());
        // A cancelled department pick leaves the list as it was.
        runner->then([](QDialog& d) { static_cast<TFrm_DepartmentShow&>(d).Btn_CancelClick(); });
        w.N4->trigger();
        EXPECT_EQ(numbers(w.ADS_Select), QStringList{"A1"});
        w.Btn_CancelClick();
    });
}

// Plays the picker once with empty hooks and once with recording ones, to see which module name
// and columns it passes on and how it applies a returned filter.
TEST_P(RecordPickerTest, QueryToolsGetTheStatementsColumns)
{
    // Without the tools installed they say so.
    ListToolHooks().gridSearchFields = nullptr;
    ListToolHooks().advancedQueryFields = nullptr;
    pick([this](TFrm_PubCustomerSel& w) {
        w.N1->trigger();
        w.N2->trigger();
        // One message for each of the two actions, and the picker stays usable.
        EXPECT_EQ(messages->texts(), QStringList({"该功能尚未提供", "该功能尚未提供"}));
        w.Btn_CancelClick();
    });
    QStringList searched;
    QStringList queried;
    // The hooks write to locals of this test, so they must not be called after it; TearDown()
    // removes them.
    ListToolHooks().gridSearchFields = [&](DBGridEh*, const QString& module,
                                           const QStringList& columns) {
        EXPECT_EQ(module, "器具库");
        searched = columns;
    };
    ListToolHooks().advancedQueryFields = [&](const QString& module, const QStringList& columns) {
        EXPECT_EQ(module, "器具库");
        queried = columns;
        // The pair is a filter and a sort order. The result 合格 leaves A1 and B1, and the
        // descending number puts B1 first.
        return std::optional(std::make_pair(
            DataFilter::compare("检定结果", DataFilter::Op::Equal, "合格"),
            QString("计量器具编号 DESC")));
    };
    pick([](TFrm_PubCustomerSel& w) {
        w.N1->trigger();
        w.N2->trigger();
        EXPECT_EQ(numbers(w.ADS_Select), QStringList({"B1", "A1"}));
        w.Btn_CancelClick();
    });
    // Eleven names, as in Columns; index 1 is the one after ID.
    EXPECT_EQ(searched.size(), 11);
    EXPECT_EQ(searched.value(1), "计量器具编号");
    EXPECT_EQ(queried, searched);
}

// The installed advanced query over the statement's columns narrows the
// candidates by values: a quote or "%" in the value is matched as written.
TEST_P(RecordPickerTest, AdvancedQueryNarrowsTheCandidatesByValues)
{
    // C1 carries both characters that would do harm in a filter built as text: a quote would end
    // the value, and a per cent sign would match anything.
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态) values (?, ?, '正常')",
           {"C1", "卡尺'%"});
    struct Case
    {
        const char* name;
        QString op;
        QString value;
        bool descending; // a sort entry on the number, descending
        QStringList shown;
    };
    // As a wildcard, "%" would list all named instruments, not C1 alone. 尺 occurs in the names of
    // A1, A2 and C1, so the last case lists these three, highest number first.
    const Case cases[] = {
        {"contains a quote and a per cent sign", "包含", "尺'%", false, {"C1"}},
        {"a per cent sign alone is no wildcard", "包含", "%", false, {"C1"}},
        {"equal to a value with a quote", "=", "卡尺'%", false, {"C1"}},
        {"equal, without a wildcard", "=", "卡尺", false, {"A1"}},
        {"contains, sorted descending", "包含", "尺", true, {"C1", "A2", "A1"}},
    };
    pick([&](TFrm_PubCustomerSel& w) {
        // Each query replaces the filter of the one before: the fourth case leaves A1 alone, and
        // the fifth still finds three rows.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The query window opens inside the picker's own step, so its step is queued here,
            // just before the trigger that shows it.
            runner->then([&c](QDialog& d) {
                auto* q = dynamic_cast<TFrm_PubQuerySelect*>(&d);
                ASSERT_NE(q, nullptr);
                EXPECT_EQ(q->windowTitle(), "通用查询");
                // The statement's columns only, in its order; no saved
                // conditions for the picker.
                EXPECT_EQ(q->CB_Str->itemText(0), "计量器具编号");
                // A column outside the statement must not be offered, as the candidates hold no
                // value for it.
                EXPECT_EQ(q->CB_Str->findText("出厂编号"), -1);
                EXPECT_TRUE(q->Btn_Question->isHidden());
                q->CB_Str->setCurrentText("计量器具名称");
                q->CB1->setCurrentText(c.op);
                q->Edt_Str->setText(c.value);
                // Puts the typed condition on the query's list; the candidates change only once
                // RzButton3 confirms the window.
                EXPECT_TRUE(test::clickButton(q->RzButton5));
                if (c.descending) {
                    q->CB_OrderbyField->setCurrentText("计量器具编号");
                    q->CB_Orderby->setCurrentText("降序");
                    EXPECT_TRUE(test::clickButton(q->RzButton9));
                }
                EXPECT_TRUE(test::clickButton(q->RzButton3));
            });
            w.N2->trigger();
            EXPECT_EQ(numbers(w.ADS_Select), c.shown);
        }
        // Cancelled: the candidates stay as they were.
        runner->then([](QDialog& d) {
            auto& q = static_cast<TFrm_PubQuerySelect&>(d);
            // The condition is added before the cancel, so a query that took effect too early
            // would change the list checked below.
            q.Edt_Str->setText("千分");
            EXPECT_TRUE(test::clickButton(q.RzButton5));
            EXPECT_TRUE(test::clickButton(q.RzButton4));
        });
        w.N2->trigger();
        EXPECT_EQ(numbers(w.ADS_Select), QStringList({"C1", "A2", "A1"}));
        w.Btn_CancelClick();
    });
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("; ").toStdString();
    // The four instruments of SetUp() and C1: filtering and cancelling left the table alone.
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 5);
}

// The installed grid search over the statement's columns moves the upper
// grid to the matching candidate.
TEST_P(RecordPickerTest, GridSearchMovesToTheMatchingCandidate)
{
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态) values (?, ?, '正常')",
           {"C1", "卡尺'%"});
    pick([&](TFrm_PubCustomerSel& w) {
        // Fixes the starting row, since the search runs on from the current one.
        w.ADS_Select.moveTo(1);
        // From the first row: the first name holding the text.
        runner->then([](QDialog& d) {
            auto* s = dynamic_cast<TFrm_PubLookUp9*>(&d);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->CB_Caption->itemText(0), "计量器具编号");
            // As in the advanced query, only columns of the statement can be searched.
            EXPECT_EQ(s->CB_Caption->findText("出厂编号"), -1);
            s->CB_Caption->setCurrentText("计量器具名称");
            EXPECT_TRUE(test::typeText(s->inputs.Edt_Text, "千分"));
            EXPECT_TRUE(test::clickButton(s->Btn_OK));
        });
        w.N1->trigger();
        EXPECT_EQ(w.ADS_Select.value("计量器具编号").toString(), "A2");
        // A quote and "%" are text to find; 下一个 continues after the match
        // and reports the end, leaving the row where it was.
        runner->then([](QDialog& d) {
            auto& s = static_cast<TFrm_PubLookUp9&>(d);
            s.CB_Caption->setCurrentText("计量器具名称");
            EXPECT_TRUE(test::typeText(s.inputs.Edt_Text, "'%"));
            EXPECT_TRUE(test::clickButton(s.RzBitBtn1));
            // Read while the search window is still open, to show that the grid moves at once. The
            // search went on from A2, where the first one had ended.
            EXPECT_EQ(s.FGrid->dataSet()->value("计量器具编号").toString(), "C1");
            // C1 is the last row, so this search meets the end and reports it.
            EXPECT_TRUE(test::clickButton(s.RzBitBtn1));
            EXPECT_TRUE(test::clickButton(s.Btn_Cancel));
        });
        w.N1->trigger();
        // Cancelling the search window does not take the grid back to where it was.
        EXPECT_EQ(w.ADS_Select.value("计量器具编号").toString(), "C1");
        EXPECT_EQ(messages->texts(), QStringList{"没有找到要查找的数据！"});
        w.Btn_CancelClick();
    });
}

TEST_P(RecordPickerTest, HiddenColumnsAndCreationFailure)
{
    pick([](TFrm_PubCustomerSel& w) {
        for (DBGridEh* grid : {w.DBGridEh1, w.DBGridEh2}) {
            // The number column and the eleven of the statement, the same in both grids.
            ASSERT_EQ(grid->gridColumnCount(), 12);
            EXPECT_EQ(grid->gridColumn(0).title, "序号");
            QStringList hidden;
            for (int i = 1; i < grid->gridColumnCount(); ++i)
                if (!grid->gridColumn(i).visible)
                    hidden << grid->gridColumn(i).fieldName;
            // Hidden but still part of the rows: the pinyin search and the class and department
            // filters compare these columns, so they have to stay in the statement.
            EXPECT_EQ(hidden, QStringList({"拼音简码", "计量器具分类层次编号", "使用部门层次编号",
                                           "借用部门层次编号"}));
        }
        w.Btn_CancelClick();
    });
    QString result = "unset";
    // Called without pick(), since a queued step would stay pending when no window opens.
    PickRecords("select 没有的列 from 器具库", target.get(), result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{"器具选择创建失败，请重新启动软件后重试。"});
    // Still the one show from above: the bad statement is noticed before a window is shown.
    EXPECT_EQ(runner->shown(), 1);
}

// The window over 100,000 instruments: one statement, and every row moves
// down and back at once.
TEST_P(RecordPickerTest, AHundredThousandCandidatesOpenAndMoveAtOnce)
{
    // The database makes the rows itself in one statement, and does so before the timer starts, so
    // the limits measure only the picker.
    RunSql(db(), "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                 "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态) "
                 "select 'N' || cast(i as varchar(10)), '名称', '正常' from n");
    QElapsedTimer timer;
    timer.start();
    qint64 opened = 0;
    qint64 moved = 0;
    pick([&](TFrm_PubCustomerSel& w) {
        // restart() returns the time up to the open window and begins again at zero, so the second
        // figure covers only the two moves.
        opened = timer.restart();
        // The four instruments of SetUp() come on top of the 100,000.
        EXPECT_EQ(w.ADS_Select.recordCount(), 100004);
        ASSERT_TRUE(test::clickButton(w.RzBmpButton2));
        EXPECT_EQ(target->recordCount(), 100004);
        ASSERT_TRUE(test::clickButton(w.RzBmpButton4));
        EXPECT_EQ(w.ADS_Select.recordCount(), 100004);
        // Taken before the window closes, so tearing it down is not counted.
        moved = timer.elapsed();
        w.Btn_CancelClick();
    });
    // Generous bounds: the suite runs many tests at once on shared machines;
    // a row-by-row move of 100,000 rows takes minutes, not seconds.
    EXPECT_LT(opened, 10000);
    EXPECT_LT(moved, 10000);
}

// The batch editor's "其他器具" fills its list through the picker.
TEST_P(RecordPickerTest, TheBatchEditorFillsItsListThroughThePicker)
{
    auto editor = CreateForm<test::TFrm_DemoBatchEdit>();
    // The list has to be open before rows can be moved into it.
    editor->OpenList();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubCustomerSel&>(d);
        w.TV_OtherOpation->setCurrentItem(node(w.TV_OtherOpation, {"维修检定状态", "正常"}));
        w.TV_OtherOpationClick();
        // Moves the filtered rows only: of the four instruments, A1 and B1 have the state 正常.
        ASSERT_TRUE(test::clickButton(w.RzBmpButton2));
        w.Btn_OKClick();
    });
    editor->show();
    ASSERT_TRUE(test::clickButton(editor->Btn_CusSelect));
    // The picked rows arrive in the editor's own list, not in the fixture's target, which this
    // test leaves unused.
    EXPECT_EQ(numbers(editor->ADS_List), QStringList({"A1", "B1"}));
}

KELVORA_DB_TEST_SUITE(RecordPickerTest);

// ---- the rules without a window ------------------------------------------------------

TEST(PickColumns, TheListBetweenSelectAndFrom)
{
    struct Case
    {
        QString statement;
        QString text;
        QStringList names;
    };
    // The text is returned untrimmed, blanks included. For the names an alias wins and a table
    // prefix is dropped, and a comma inside parentheses does not split, so coalesce(c, d) as e is
    // the single name e. Without both markers the result is empty.
    const Case cases[] = {
        {"select a, b from t", " a, b ", {"a", "b"}},
        {"select t.a, b as 名称, coalesce(c, d) as e from t", " t.a, b as 名称, coalesce(c, d) as e ",
         {"a", "名称", "e"}},
        // Looked up as written: the upper-case words are not the markers.
        {"SELECT a FROM t", "", {}},
        {"select a", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        EXPECT_EQ(PickColumnListText(c.statement), c.text);
        EXPECT_EQ(PickColumnNames(c.statement), c.names);
    }
}

// Needs the database but no window, so the tests open their datasets themselves.
class PickLogicTest : public test::DataModuleTest
{
};

// The instruments out of use are never offered; one without a usage state
// is in use.
TEST_P(PickLogicTest, TheOutOfUseExclusionKeepsInstrumentsWithoutAState)
{
    // In SQL a comparison with null is neither true nor false, so a plain exclusion list would
    // also drop N; it is here to prove that the condition treats null separately.
    RunSql(db(), "insert into 器具库 (计量器具编号, 状态) values ('N', NULL), ('E', ''), "
                 "('U', '在用'), ('S', '封存'), ('X', '报废'), ('D', '禁用'), ('L', '遗失')");
    // The suffix is appended straight to a where clause, so 1=1 gives it a condition to continue
    // from.
    const QList<QSqlRecord> rows =
        SelectRows(db(), "select 计量器具编号 from 器具库 where 1=1" + ItemScopeSuffix +
                             " order by 计量器具编号");
    QStringList shown;
    for (const QSqlRecord& r : rows)
        shown << r.value(0).toString();
    EXPECT_EQ(shown, QStringList({"E", "N", "U"}));
}

// A register of 100,000 instruments opens by one statement and moves, filters
// and moves back at once.
TEST_P(PickLogicTest, AHundredThousandInstrumentsStayFast)
{
    // Even numbers get class "01|" and odd ones "02|", so a class filter splits the rows into two
    // halves of 50,000.
    RunSql(db(), "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                 "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号) "
                 "select 'N' || cast(i as varchar(10)), '名称', "
                 "case when i % 2 = 0 then '01|' else '02|' end from n");
    DataSet candidates;
    DataSet target;
    QElapsedTimer timer;
    timer.start();
    OpenPickCandidates(candidates, "select ID, 计量器具编号, 计量器具名称, 计量器具分类层次编号 "
                                   "from 器具库 where 计量器具名称 = ? order by ID",
                       {"名称"});
    target.setLocalOnly(true);
    target.setCommandText("select ID, 计量器具编号, 计量器具名称, 计量器具分类层次编号 from 器具库 "
                          "where 1=0");
    target.open();
    // Covers the opening of both datasets; the rest of the test is timed separately.
    const qint64 opened = timer.restart();
    ASSERT_EQ(candidates.recordCount(), 100000);

    candidates.setFilter(PickClassPart(false, "01|"));
    // The numbers are positions in the filtered view: 1 to 50000 are the rows of class "01|", not
    // the first half of the table.
    QList<int> all;
    for (int no = 1; no <= candidates.recordCount(); ++no)
        all << no;
    EXPECT_EQ(MovePickRows(candidates, target, all), 50000);
    candidates.setFilter(DataFilter());
    // With the filter gone, the 50,000 rows it had hidden are what is left.
    EXPECT_EQ(candidates.recordCount(), 50000);
    // Built anew, because the numbers now count rows of the target.
    all.clear();
    for (int no = 1; no <= target.recordCount(); ++no)
        all << no;
    // The same function moves rows back with the two datasets swapped, so the candidates must be
    // able to take rows as well.
    EXPECT_EQ(MovePickRows(target, candidates, all), 50000);
    EXPECT_EQ(candidates.recordCount(), 100000);
    EXPECT_TRUE(target.isEmpty());
    const qint64 moved = timer.elapsed();
    // Rows are moved in bulk: a row at a time would take minutes.
    EXPECT_LT(moved, 5000) << "opened in " << opened << " ms";
    EXPECT_LT(opened, 10000);
}

// A value the target cannot hold moves nothing; empty dates stay empty.
TEST_P(PickLogicTest, AFailedMoveMovesNothing)
{
    // Texts under the name of the target's date column.
    const QString texts = "select 内容 as 计量器具编号, 项目名称 as 出厂日期 from 数据字典表 "
                          "where sysid in (%1) order by sysid";
    // The target has a real date column, while the candidates deliver plain text under its name,
    // so each move has to convert the values.
    DataSet target;
    target.setLocalOnly(true);
    target.setCommandText("select 计量器具编号, 出厂日期 from 器具库 where 1=0");
    target.open();
    DataSet candidates;
    OpenPickCandidates(candidates, texts.arg("101, 102"));
    EXPECT_EQ(MovePickRows(candidates, target, {1, 2}), 2);
    EXPECT_EQ(numbers(target), QStringList({"在用", "封存"}));
    // An empty text becomes a null date and does not make the move fail.
    EXPECT_TRUE(target.value("出厂日期").isNull());

    // Opens the same dataset again, now with rows whose text is no date.
    OpenPickCandidates(candidates, texts.arg("1, 2"));
    // The exception leaves both sides as they were: the two new candidates are still there, and
    // the target holds just the two rows moved before.
    EXPECT_THROW(MovePickRows(candidates, target, {1, 2}), DataSetError);
    EXPECT_EQ(candidates.recordCount(), 2);
    EXPECT_EQ(target.recordCount(), 2);

    // A dataset that writes to the database is no target.
    DataSet stored;
    // Opened without setLocalOnly(true), the one thing that sets it apart from the target above.
    stored.setCommandText("select 计量器具编号 from 器具库 where 1=0");
    stored.open();
    EXPECT_THROW(MovePickRows(target, stored, {1}), DataSetError);
    EXPECT_EQ(target.recordCount(), 2);
    // This test inserts no instruments, so a single row here would mean that the refused move had
    // reached the table.
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 0);
}

KELVORA_DB_TEST_SUITE(PickLogicTest);
