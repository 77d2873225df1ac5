// The work reminders window on both kinds of database: the item tree and
// the instruments of an item within the operator's scope, the lead changed
// in place (counted again at once), the date picker, the item editor with
// its checks and the database's key, the built-in items' protection, the
// notice made from an item and the operation rights.
#include "calibration/duequery.h"
#include "calibration/wakeup.h"
#include "calibration/workflowsave.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/pubdicshow.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

// The shipped built-in items (ids 1 to 4) and four instruments: I1 to I3 in
// department D1|, which the operator sees, I4 in D3|, which he does not.
class WakeUpWindow : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        const struct
        {
            const char *number, *due, *depart;
        } items[] = {{"I1", "2024-05-15", "D1|"},
                     {"I2", "2024-05-30", "D1|"},
                     {"I3", "2024-06-20", "D1|"},
                     {"I4", "2024-05-20", "D3|"}};
        for (const auto& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 有效日期, 使用部门层次编号, "
                   "维修检定状态) values (?, '压力表', ?, ?, '正常')",
                   {i.number, QDateTime(QDate::fromString(i.due, "yyyy-MM-dd"), QTime(0, 0)),
                    i.depart});
        CurrentOperator op;
        op.userName = "admin";
        op.dataScope = "(使用部门层次编号 in ('D1|'))";
        SetCurrentOperator(op);
    }
    void TearDown() override
    {
        WakeUpNoticeEditorHook() = nullptr;
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    void withWindow(int index, const std::function<void(TFrm_WakeUp&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_WakeUp&>(d));
            d.reject();
        });
        EXPECT_EQ(ShowWakeUp(index), "0");
        EXPECT_FALSE(runner->pending());
    }
    // An item of its own, not built in, counted by its stored statements.
    void addStoredItem(const QString& name, const QString& condition)
    {
        RunSql(db(),
               "insert into 到期提醒 (项目名称, 提前数, 提前类型, 统计语句, 查询语句, 组合类型, "
               "系统保护) values (?, 1, '1', ?, ?, 0, 0)",
               {name, "select count(*) as countstr from 器具库 where " + condition,
                "select 计量器具编号, 计量器具名称 from 器具库 where " + condition});
    }
    static QStringList numbers(const DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "计量器具编号").toString();
        list.sort();
        return list;
    }
    static QTreeWidgetItem* node(TFrm_WakeUp& w, int item)
    {
        return w.TV_OtherOpation->topLevelItem(0)->child(item);
    }
};

KELVORA_DB_TEST_SUITE(WakeUpWindow);

TEST_P(WakeUpWindow, ALeadChangedInTheWindowChangesItsItemsCountAtOnce)
{
    withWindow(3, [&](TFrm_WakeUp& w) {
        EXPECT_EQ(w.windowTitle(), "工作提醒");
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        ASSERT_NE(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.CurrentItem()->field.name, "一个月内到期及已超期器具");
        // One month from 2024-05-10 within the operator's departments.
        EXPECT_EQ(node(w, 2)->text(0), "一个月内到期及已超期器具->共2");
        EXPECT_EQ(numbers(w.ADS_Wakeup), QStringList({"I1", "I2"}));
        EXPECT_EQ(w.Label3->text(), "一个月内到期及已超期器具");
        EXPECT_EQ(w.FReportTitle, "一个月内到期及已超期器具 提醒报表");
        // The instrument details, also by a double click on the grid (not 修改).
        QStringList browsed;
        const auto previous = ListToolHooks().browseItemMaster;
        ListToolHooks().browseItemMaster = [&browsed](const QString& n) { browsed << n; };
        w.ADS_Wakeup.locate("计量器具编号", "I2");
        ASSERT_TRUE(triggerAction(w.bbitemopation));
        w.ADS_Wakeup.locate("计量器具编号", "I1");
        emit w.DBGridEh1->doubleClicked(w.DBGridEh1->model()->index(0, 1));
        ListToolHooks().browseItemMaster = previous;
        EXPECT_EQ(browsed, QStringList({"I2", "I1"}));
        EXPECT_EQ(runner->shown(), 1);

        ASSERT_TRUE(w.RzPanel1->isVisible());
        EXPECT_EQ(w.RzSpinEdit1->value(), 1);
        EXPECT_EQ(w.RzComboBox1->currentText(), "月");

        // Two months: the count and the rows follow at once, built-in or not.
        w.RzSpinEdit1->setValue(2);
        ASSERT_TRUE(clickButton(w.RzButton1));
        EXPECT_EQ(messages->texts().last(), "保存设置成功！");
        EXPECT_EQ(node(w, 2)->text(0), "一个月内到期及已超期器具->共3");
        EXPECT_EQ(w.CurrentItem()->field.name, "一个月内到期及已超期器具");
        EXPECT_EQ(numbers(w.ADS_Wakeup), QStringList({"I1", "I2", "I3"}));
        // Ten days.
        w.RzSpinEdit1->setValue(10);
        w.RzComboBox1->setCurrentText("日");
        ASSERT_TRUE(clickButton(w.RzButton1));
        EXPECT_EQ(node(w, 2)->text(0), "一个月内到期及已超期器具->共1");
        EXPECT_EQ(numbers(w.ADS_Wakeup), QStringList({"I1"}));

        // Another date rebuilds every count for it and selects the first item.
        w.RzDateTimePicker1->setDate(QDate(2024, 5, 30));
        EXPECT_EQ(w.CurrentItem()->field.name, "当日到期器具");
        EXPECT_EQ(node(w, 0)->text(0), "当日到期器具->共1");
        EXPECT_EQ(numbers(w.ADS_Wakeup), QStringList({"I2"}));
        EXPECT_EQ(node(w, 2)->text(0), "一个月内到期及已超期器具->共2");
    });
    EXPECT_EQ(committedCount("select 提前数 from 到期提醒 where id = 3"), 10);
    EXPECT_EQ(committedValue("select 提前类型 from 到期提醒 where id = 3").toString(), "2");
}

// Another operator deletes this operator's own item while the window shows
// it: the lead's 保存 and 修改 then say that the item is gone, in the
// changed-row text, never "保存设置成功！", and the tree is read again
// without it; nothing is written and no editor opens.
TEST_P(WakeUpWindow, AnItemDeletedMeanwhileIsNotSavedButSaidGone)
{
    const char* const name = "我的提醒";
    for (const bool lead : {true, false}) {
        SCOPED_TRACE(lead ? "保存" : "修改");
        addStoredItem(name, "维修检定状态 = '正常'");
        messages->clear();
        withWindow(5, [&](TFrm_WakeUp& w) {
            ASSERT_NE(w.CurrentItem(), nullptr);
            ASSERT_EQ(w.CurrentItem()->field.name, name);
            RunSql(otherConnection(), "delete from 到期提醒 where 项目名称 = ?", {QString(name)});
            const int shown = runner->shown();
            if (lead) {
                ASSERT_TRUE(typeText(w.RzSpinEdit1, "3"));
                ASSERT_TRUE(clickButton(w.RzButton1));
            } else {
                ASSERT_TRUE(triggerAction(w.bbEdit));
            }
            EXPECT_EQ(messages->texts(), QStringList({"记录已被其他用户修改或删除，请刷新后重试。"}));
            EXPECT_EQ(runner->shown(), shown);
            const QTreeWidgetItem* root = w.TV_OtherOpation->topLevelItem(0);
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->childCount(), 4);
            for (int i = 0; i < root->childCount(); ++i)
                EXPECT_FALSE(root->child(i)->text(0).startsWith(name));
        });
        EXPECT_EQ(committedCount("select count(*) from 到期提醒 where 项目名称 = ?", {QString(name)}), 0);
    }
}

TEST_P(WakeUpWindow, TheRootShowsNoRowsAndAnIndexBeyondTheLastTakesTheLast)
{
    withWindow(0, [&](TFrm_WakeUp& w) {
        EXPECT_EQ(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.ADS_Wakeup.recordCount(), 0);
        EXPECT_FALSE(w.RzPanel1->isVisible());
        // The grid keeps its columns, the class codes hidden.
        EXPECT_TRUE(w.ADS_Wakeup.hasField("计量器具分类层次编号"));
    });
    withWindow(99, [&](TFrm_WakeUp& w) {
        ASSERT_NE(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.CurrentItem()->field.name, "待检器具");
    });
}

TEST_P(WakeUpWindow, ItemsAreAddedWithTheDatabasesKeyCheckedEditedAndDeleted)
{
    withWindow(1, [&](TFrm_WakeUp& w) {
        // Built-in items cannot be edited, deleted or turned into a notice.
        ASSERT_TRUE(triggerAction(w.bbEdit));
        EXPECT_EQ(messages->texts().last(), "此提醒项目为系统保护项目，不能更改！");
        ASSERT_TRUE(triggerAction(w.bbDel));
        EXPECT_EQ(messages->texts().last(), "此提醒项目为系统保护项目，不能更改！");
        ASSERT_TRUE(triggerAction(w.bbcreatenotice));
        EXPECT_EQ(messages->texts().last(), "此提醒项目为系统保护项目，不能生成检定通知单！");

        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_WakeUpEdit&>(d);
            EXPECT_EQ(e.windowTitle(), "增加工作提醒项目");
            const QStringList problems = test::ScreenFitProblems(&e);
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
            // The defaults of a new item.
            EXPECT_EQ(e.SE_Lead->value(), 1);
            EXPECT_EQ(e.CB_Unit->currentText(), "年");
            EXPECT_EQ(e.Edt_Table->text(), "器具库");
            EXPECT_TRUE(e.CB_Mail->isChecked());
            EXPECT_TRUE(e.FDataSet->value("id").isNull());

            test::pressKey(&e, Qt::Key_F5);
            EXPECT_EQ(messages->texts().last(), "项目名称不能为空！");
            ASSERT_TRUE(test::typeText(e.Edt_Name, "一周内到期"));
            e.SE_Lead->setValue(7);
            e.CB_Unit->setCurrentText("日");
            test::pressKey(&e, Qt::Key_F5);
            EXPECT_EQ(messages->texts().last(), "提醒查询字段不能为空！");
            // A column that is no date column of the register is refused.
            e.FDataSet->setValue("查询字段名", "计量器具名称");
            test::pressKey(&e, Qt::Key_F5);
            EXPECT_TRUE(e.isVisible());
            // The picker offers the register's date columns by caption.
            QStringList offered;
            runner->then([&offered](QDialog& p) {
                auto& pick = static_cast<TFrm_PubDicShow&>(p);
                for (int no = 1; no <= pick.ADS_Select.recordCount(); ++no)
                    offered << pick.ADS_Select.valueAt(no, "列名").toString();
                ASSERT_TRUE(pick.ADS_Select.locate("列名", "有效日期"));
                pick.Btn_OKClick();
            });
            ASSERT_TRUE(e.Edt_DateField->runButtonClick());
            EXPECT_TRUE(offered.contains("有效日期"));
            EXPECT_FALSE(offered.contains("计量器具名称"));
            EXPECT_EQ(e.Edt_DateField->text(), "有效日期");
            test::pressKey(&e, Qt::Key_F5);
            EXPECT_FALSE(e.isVisible());
        });
        ASSERT_TRUE(triggerAction(w.bbAdd));
        ASSERT_EQ(w.Items().size(), 5);
        // The tree is built again with the first item current.
        ASSERT_NE(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.CurrentItem()->field.name, "当日到期器具");
        EXPECT_TRUE(w.Items().last().field.combined);
        // Counted by its columns: after the present moment, so nothing of 2024.
        EXPECT_EQ(node(w, 4)->text(0), "一周内到期->共0");
        w.SelectNode(5);

        // Edited: the unit shows as stored.
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_WakeUpEdit&>(d);
            EXPECT_EQ(e.windowTitle(), "修改工作提醒项目");
            EXPECT_EQ(e.CB_Unit->currentText(), "日");
            EXPECT_EQ(e.SE_Lead->value(), 7);
            ASSERT_TRUE(test::typeText(e.Edt_Name, "两周内到期"));
            e.SE_Lead->setValue(14);
            test::pressKey(&e, Qt::Key_F5);
            EXPECT_FALSE(e.isVisible());
        });
        ASSERT_TRUE(triggerAction(w.bbEdit));
        EXPECT_EQ(w.CurrentItem()->field.name, "两周内到期");
        EXPECT_EQ(w.CurrentItem()->field.leadAmount, 14);
    });
    const int id = committedCount("select id from 到期提醒 where 项目名称 = '两周内到期'");
    EXPECT_GT(id, 4);
    EXPECT_EQ(committedCount("select count(*) from 到期提醒 where id = ? and 组合类型 <> 0 and "
                             "系统保护 = 0 and 提前类型 = '2' and 查询字段名 = '有效日期' and "
                             "表名 = '器具库'",
                             {id}),
              1);

    // Deleted after the question; with the last deletable item gone the built-in
    // ones stay. A table of that item alone leaves the root, an empty grid and
    // 修改/删除 disabled.
    RunSql(db(), "delete from 到期提醒 where 系统保护 <> 0");
    withWindow(1, [&](TFrm_WakeUp& w) {
        ASSERT_EQ(w.Items().size(), 1);
        messages->answer(mb::IdCancel);
        ASSERT_TRUE(triggerAction(w.bbDel));
        EXPECT_EQ(messages->texts().last(), "确实要删除此提醒项目吗？");
        EXPECT_EQ(w.Items().size(), 1);
        messages->answer(mb::IdOk);
        ASSERT_TRUE(triggerAction(w.bbDel));
        EXPECT_TRUE(w.Items().isEmpty());
        EXPECT_EQ(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.ADS_Wakeup.recordCount(), 0);
        EXPECT_FALSE(w.bbEdit->isEnabled());
        EXPECT_FALSE(w.bbDel->isEnabled());
    });
    EXPECT_EQ(committedCount("select count(*) from 到期提醒"), 0);
}

TEST_P(WakeUpWindow, ANoticeFromAnItemTakesItsInstrumentsInStateNormalOnly)
{
    // A stored condition that would reach every department: the notice takes
    // only the rows the window read within the scope, never the stored text.
    addStoredItem("自定义到期", "有效日期<=curdate or 1=1");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'I2'");
    RunSql(db(), "update 器具库 set 状态 = '封存' where 计量器具编号 = 'I3'");
    withWindow(5, [&](TFrm_WakeUp& w) {
        ASSERT_NE(w.CurrentItem(), nullptr);
        EXPECT_EQ(w.CurrentItem()->field.name, "自定义到期");
        EXPECT_EQ(numbers(w.ADS_Wakeup), QStringList({"I1", "I2", "I3"}));

        // Without the notice editor the command says so.
        ASSERT_TRUE(triggerAction(w.bbcreatenotice));
        EXPECT_EQ(messages->texts().mid(messages->texts().size() - 2),
                  QStringList({"系统将自动检索维修检定状态为“正常”的器具！", "该功能尚未提供"}));

        std::optional<DataFilter> handed;
        DataSet* handedLines = nullptr;
        WakeUpNoticeEditorHook() = [&](QDialog* owner, DataSet* notices, DataSet* lines,
                                       const DataFilter& condition) {
            EXPECT_EQ(owner, &w);
            EXPECT_TRUE(notices->isActive() && notices->isEmpty());
            handedLines = lines;
            handed = condition;
            return QStringLiteral("0");
        };
        ASSERT_TRUE(triggerAction(w.bbcreatenotice));
        EXPECT_EQ(handedLines, &w.ADS_OutTime);
        ASSERT_TRUE(handed.has_value());
        // What the notice editor selects with it.
        QVariantList params;
        const QString sql = RegisterStatement(db(), *handed, "计量器具编号", true, params);
        QStringList picked;
        for (const QSqlRecord& r : SelectRows(db(), sql, params))
            picked << r.value(0).toString();
        EXPECT_EQ(picked, QStringList{"I1"});
    });
}

// 生成通知单 of an item that shows 5,000 instruments: the notice editor
// opens with every one of them still 正常 (the numbers go to the database
// as one value, not one comparison each) and saves them all as lines. A
// second program moves two of them on meanwhile: one before the command,
// which the editor then leaves out, one while the editor is open, which
// its save refuses by name until the operator takes it off.
TEST_P(WakeUpWindow, ANoticeFromAnItemOfFiveThousandInstrumentsTakesThemAll)
{
    const int count = 5000;
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        for (int i = 0; i < count; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 有效日期, 使用部门层次编号, "
                   "维修检定状态) values (?, '压力表', ?, 'D1|', '正常')",
                   {QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')),
                    QDateTime(QDate(2024, 5, 20), QTime(0, 0))});
        part.commit();
    }
    addStoredItem("批量到期", "计量器具编号 like 'M%'");
    WakeUpNoticeEditorHook() = [](QDialog* owner, DataSet* notices, DataSet*,
                                  const DataFilter& condition) {
        return ShowMeasureNoticeEdit(owner, notices, &condition, QStringLiteral("增加检定通知"));
    };
    QSqlDatabase other = otherConnection();
    int listed = 0;
    withWindow(5, [&](TFrm_WakeUp& w) {
        ASSERT_NE(w.CurrentItem(), nullptr);
        ASSERT_EQ(w.CurrentItem()->field.name, "批量到期");
        ASSERT_EQ(w.ADS_Wakeup.recordCount(), count);
        RunSql(other, "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'M00007'");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            listed = e.ADS_Item.recordCount();
            EXPECT_FALSE(e.ADS_Item.locate("计量器具编号", "M00007"));
            RunSql(other, "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = 'M04321'");
            test::typeText(e.Edt_Number, "TZ-5000");
            e.Btn_OKClick();
            EXPECT_EQ(messages->texts().mid(1), QStringList{WorkflowWrites::MovedText("M04321")});
            EXPECT_FALSE(e.isHidden());
            ASSERT_TRUE(e.ADS_Item.locate("计量器具编号", "M04321"));
            test::clickButton(e.Btn_Delete);
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        ASSERT_TRUE(triggerAction(w.bbcreatenotice));
        EXPECT_FALSE(messages->texts().contains("检索数据发生异常！"));
    });
    EXPECT_EQ(listed, count - 1);
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'TZ-5000'"),
              count - 2);
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 计量器具编号 like 'M%' and "
                             "维修检定状态 = '待通知'"),
              count - 2);
    EXPECT_EQ(committedCount("select 待通知数量 from 检定通知 where 检定通知编号 = 'TZ-5000'"),
              count - 2);
}

TEST_P(WakeUpWindow, TheRoleHidesTheCommandsItDenies)
{
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                 "('计量员', '工作提醒', ',2,5,10,')");
    ASSERT_TRUE(DM->OpenFunctionLogin("计量员"));
    withWindow(1, [&](TFrm_WakeUp& w) {
        for (QAction* a : {w.bbcreatenotice, w.bbDel, w.bbPrint})
            EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
        for (QAction* a : {w.bbitemopation, w.bbAdd, w.bbEdit, w.bbToExcelNew, w.bbExit})
            EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
        for (QAction* a : {w.bbRefresh, w.bbFind, w.bbDesktop, w.bbBatchEdit, w.bbBatchDelete,
                           w.bb_PrintSel})
            EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    });
}

// The lead panel changes an item every operator and the daemon use: it
// saves only for a role that may 修改 (code 4); without that right it only
// shows the lead.
TEST_P(WakeUpWindow, TheLeadPanelSavesOnlyWithTheRightToEdit)
{
    const struct
    {
        const char* deny;
        bool saves;
    } cases[] = {{",3,4,5,", false}, {",3,5,", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deny);
        RunSql(db(), "delete from FunctionLogin");
        RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                     "('计量员', '工作提醒', ?)",
               {c.deny});
        ASSERT_TRUE(DM->OpenFunctionLogin("计量员"));
        QString id;
        int before = -1;
        messages->clear();
        withWindow(3, [&](TFrm_WakeUp& w) {
            ASSERT_NE(w.CurrentItem(), nullptr);
            id = w.CurrentItem()->field.id;
            before = w.RzSpinEdit1->value();
            EXPECT_TRUE(w.RzPanel1->isVisible());
            EXPECT_EQ(w.RzButton1->isVisible(), c.saves);
            EXPECT_EQ(w.RzSpinEdit1->isEnabled(), c.saves);
            EXPECT_EQ(w.RzComboBox1->isEnabled(), c.saves);
            if (c.saves) {
                typeText(w.RzSpinEdit1, QString::number(before + 2));
                clickButton(w.RzButton1);
            }
        });
        EXPECT_EQ(committedValue("select 提前数 from 到期提醒 where id = ?", {id}).toInt(),
                  c.saves ? before + 2 : before);
        EXPECT_EQ(messages->texts(), c.saves ? QStringList{"保存设置成功！"} : QStringList{});
    }
}

// The notice condition carries the numbers as values: a quote stays a
// character of the number, and no numbers select nothing.
TEST_P(WakeUpWindow, TheNoticeConditionSelectsTheShownInstrumentsInStateNormal)
{
    const QList<std::pair<QStringList, QStringList>> cases{
        {{"I1", "I2", "X'1"}, {"I1"}},
        {{}, {}},
    };
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'I2'");
    for (const auto& [numbers, expected] : cases) {
        SCOPED_TRACE(numbers.join(",").toStdString());
        QVariantList params;
        const QString sql =
            RegisterStatement(db(), WakeupNoticeCondition(numbers), "计量器具编号", true, params);
        EXPECT_FALSE(sql.contains("X'1"));
        QStringList picked;
        for (const QSqlRecord& r : SelectRows(db(), sql + " order by 计量器具编号", params))
            picked << r.value(0).toString();
        EXPECT_EQ(picked, expected);
    }
}

} // namespace
