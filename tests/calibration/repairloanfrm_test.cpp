// The repair and loan windows as the operator uses them: the lists, their
// editors and the return, on both kinds of database.
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/instrumentlist.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/recordpicker.h"
#include "register/widgets/mastertreefrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;

// Today is 2025-03-01. R2 waits for repair after its calibration, R3 is on loan;
// L1 belongs to 甲车间 and its user 张三. Person P2 (李四) works in 乙车间.
class RepairLoanWindowTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 是否借出, "
                     "使用人员编号, 使用人员, 使用部门编号, 使用部门, 使用部门层次编号, 检定周期值, "
                     "检定周期单位) values "
                     "('R1', '压力表', '在用', '正常', 0, NULL, NULL, NULL, NULL, NULL, '12', '月'), "
                     "('R2', '卡尺', '在用', '检后待修', 0, NULL, NULL, NULL, NULL, NULL, '6', '月'), "
                     "('R3', '量块', '在用', '正常', 1, NULL, NULL, NULL, NULL, NULL, '6', '月'), "
                     "('L1', '万用表', '在用', '正常', 0, 'P1', '张三', 'A', '甲车间', 'A|', '12', '月')");
        RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 所属部门编号, 所属部门名称, 所属部门层次编号) "
                     "values ('P1', '张三', 'A', '甲车间', 'A|'), ('P2', '李四', 'B', '乙车间', 'B|')");
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.dataScope = "(1=1)";
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }

    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // The record picker takes the offered rows (all, or only the listed).
    void pick(QStringList* offered = nullptr, const QString& only = {})
    {
        runner->then([offered, only](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            if (offered)
                for (int no = 1; no <= w.ADS_Select.recordCount(); ++no)
                    *offered << w.ADS_Select.valueAt(no, "计量器具编号").toString();
            if (!only.isEmpty())
                w.ADS_Select.locate("计量器具编号", only);
            if (only.isEmpty())
                w.RzBmpButton2Click();
            else
                w.RzBmpButton1Click();
            w.Btn_OKClick();
        });
    }

    QString workflow(const QString& number)
    {
        return committedValue("select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
};

// "增加" picks instruments in 正常 or 检后待修; one save as 修后待检 with
// "更新全部" writes a repair for each, moves both to 修后待检 and queues a
// 待检 calibration record each. Deleting one repair from the list restores
// its instrument and removes its calibration record, and says so.
TEST_P(RepairLoanWindowTest, RepairAddedAsRepairedToCheckThenDeleted)
{
    QStringList offered;
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemRepair&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&list).isEmpty())
            << test::ScreenFitProblems(&list).join("\n").toStdString();
        EXPECT_EQ(list.RzComboBox1->currentText(), "2025");
        pick(&offered);
        runner->then([](QDialog& e) {
            auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
            EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
                << test::ScreenFitProblems(&w).join("\n").toStdString();
            EXPECT_EQ(w.ADS_List.recordCount(), 4);
            EXPECT_EQ(w.FDataSet->value("修理状态").toString(), "正在修理");
            EXPECT_EQ(w.FDataSet->value("修复日期").toDateTime().date(), QDate(2025, 3, 1));
            ASSERT_TRUE(clickButton(w.RB_ToCheck));
            ASSERT_TRUE(clickButton(w.CB_UpdateAll));
            w.FDataSet->setValue("修理人员", "赵六");
            w.Btn_OKClick();
            EXPECT_TRUE(w.isHidden());
        });
        triggerAction(list.bbAdd);
        list.RG_State->button(1)->click();
        EXPECT_EQ(list.ADS_ItemRepair.recordCount(), 4);

        ASSERT_TRUE(list.ADS_ItemRepair.locate("计量器具编号", "R2"));
        messages->answer(mb::IdOk);
        triggerAction(list.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        d.reject();
    });
    ShowItemRepair();
    EXPECT_FALSE(runner->pending());
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"L1", "R1", "R2", "R3"}));
    EXPECT_EQ(workflow("R1"), "修后待检");
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'R1' and "
                             "维修检定状态 = '待检'"),
              1);
    EXPECT_EQ(workflow("R2"), "正常");
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'R2'"), 0);
    EXPECT_EQ(committedCount("select count(*) from 修理库"), 3);
    EXPECT_EQ(committedValue("select 修理人员 from 修理库 where 计量器具编号 = 'L1'").toString(), "赵六");
}

// Modify refuses a choice that holds a 修后待检 repair; the read-only view
// has its own caption.
TEST_P(RepairLoanWindowTest, RepairedRecordsAreNotBatchEditedAndBrowseHasItsCaption)
{
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 修理日期) values ('R1', '修后待检', ?)",
           {QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemRepair&>(d);
        list.RG_State->button(1)->click();
        ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 1);
        DBGridEh* grid = list.DBGridEh1;
        int column = 0;
        while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
            ++column;
        const QModelIndex index = grid->model()->index(0, column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          grid->visualRect(index).center());
        triggerAction(list.bbEdit);
        EXPECT_EQ(messages->texts().last(), "您选择的数据存在修后待检的器具，不能执行批量修改！");
        d.reject();
    });
    ShowItemRepair();
    const QString id = committedValue("select max(ID) from 修理库").toString();
    runner->then([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "浏览计量器具修理记录 只读");
        EXPECT_TRUE(static_cast<TFrm_ItemRepairEdit&>(d).RB_ToCheck->isChecked());
        d.reject();
    });
    BrowseItemRepair(id);
    EXPECT_EQ(BrowseItemRepair("99999"), "-1");
    EXPECT_EQ(messages->texts().last(), "没有找到此器具修理信息");
}

// R2 failed its calibration of notice N7: its calibration opened the repair
// that waits in 检后待修. A repair added for R2 carries that repair on: the
// 检后待修 view is empty afterwards, the new repair keeps the notice and the
// notice line follows it, and the next batch edit of it goes through without
// a word about another user. Added as 修后待检 at once, likewise. When
// another program closed the open repair meanwhile, the add still saves.
TEST_P(RepairLoanWindowTest, ARepairAddedForAFailedInstrumentCarriesOnItsOpenRepair)
{
    struct Case
    {
        const char* state;      // the radio button ticked in the add
        bool closedMeanwhile;   // a second connection deletes the open repair first
        const char* finalState; // after the batch edit (正在修理) or the add (修后待检)
    };
    const Case cases[] = {{"正在修理", false, "修后待检"},
                          {"修后待检", false, "修后待检"},
                          {"正在修理", true, "修后待检"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.closedMeanwhile ? " closed meanwhile" : ""));
        RunSql(db(), "delete from 修理库");
        RunSql(db(), "delete from 器具检定");
        RunSql(db(), "delete from 检定通知明细");
        RunSql(db(), "delete from 检定通知");
        RunSql(db(), "update 器具库 set 维修检定状态 = '检后待修' where 计量器具编号 = 'R2'");
        RunSql(db(), "insert into 检定通知 (检定通知编号, 待通知数量, 已通知数量, 待检数量) values "
                     "('N7', 0, 0, 0)");
        RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                     "('N7', 'R2', '检后待修')");
        RunSql(db(), "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 检定通知编号, "
                     "修理日期) values ('R2', '卡尺', '检后待修', 'N7', '2025-03-01 00:00:00')");
        const bool toCheck = QString(c.state) == "修后待检";
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_ItemRepair&>(d);
            list.RG_State->button(2)->click();
            ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 1);
            pick(nullptr, "R2");
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
                ASSERT_EQ(w.ADS_List.recordCount(), 1);
                if (toCheck) {
                    ASSERT_TRUE(clickButton(w.RB_ToCheck));
                }
                w.FDataSet->setValue("修理人员", "赵六");
                w.Btn_OKClick();
                EXPECT_TRUE(w.isHidden());
            });
            // Another program closes the open repair after the list showed it.
            if (c.closedMeanwhile)
                RunSql(otherConnection(), "delete from 修理库 where 修理状态 = '检后待修'");
            triggerAction(list.bbAdd);
            list.RG_State->button(2)->click();
            EXPECT_EQ(list.ADS_ItemRepair.recordCount(), 0);
            if (!toCheck) {
                list.RG_State->button(0)->click();
                ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 1);
                DBGridEh* grid = list.DBGridEh1;
                int column = 0;
                while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
                    ++column;
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                  grid->visualRect(grid->model()->index(0, column)).center());
                runner->then([](QDialog& e) {
                    auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
                    ASSERT_TRUE(clickButton(w.RB_ToCheck));
                    w.Btn_OKClick();
                    EXPECT_TRUE(w.isHidden());
                });
                triggerAction(list.bbEdit);
            }
            for (const QString& text : messages->texts())
                EXPECT_FALSE(text.contains("其他用户")) << text.toStdString();
            d.reject();
        });
        ShowItemRepair();
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(committedCount("select count(*) from 修理库 where 计量器具编号 = 'R2'"), 1);
        EXPECT_EQ(committedCount("select count(*) from 修理库 where 修理状态 = '检后待修'"), 0);
        EXPECT_EQ(
            committedValue("select 修理状态 from 修理库 where 计量器具编号 = 'R2'").toString(),
            c.finalState);
        EXPECT_EQ(
            committedValue("select 修理人员 from 修理库 where 计量器具编号 = 'R2'").toString(),
            "赵六");
        EXPECT_EQ(workflow("R2"), c.finalState);
        EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'R2' and "
                                 "维修检定状态 = '待检'"),
                  1);
        // The notice goes on with the repair unless the open repair was
        // closed before the add could take it.
        EXPECT_EQ(
            committedValue("select 检定通知编号 from 修理库 where 计量器具编号 = 'R2'").toString(),
            c.closedMeanwhile ? "" : "N7");
        EXPECT_EQ(committedValue("select 维修检定状态 from 检定通知明细 where 计量器具编号 = 'R2'")
                      .toString(),
                  c.closedMeanwhile ? "检后待修" : c.finalState);
        messages->clear();
    }
}

// The other-attribute node "<未指定>" under "存放地点" keeps the repairs
// without a place; the root shows all again.
TEST_P(RepairLoanWindowTest, UnassignedPlaceNodeFiltersRepairs)
{
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 修理日期, 存放地点) values "
                 "('R1', '正在修理', '2025-03-01 00:00:00', '库房'), "
                 "('R2', '正在修理', '2025-03-02 00:00:00', ''), "
                 "('R3', '正在修理', '2025-03-03 00:00:00', NULL)");
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemRepair&>(d);
        ASSERT_EQ(w.ADS_ItemRepair.recordCount(), 3);
        const auto nodes =
            w.TV_OtherOpation->findItems("存放地点", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(nodes.size(), 1);
        QTreeWidgetItem* unassigned = nodes.first()->child(0);
        ASSERT_NE(unassigned, nullptr);
        EXPECT_EQ(unassigned->text(0), "<未指定>");
        w.TV_OtherOpation->setCurrentItem(unassigned);
        w.TV_OtherOpationClick();
        QStringList shown;
        for (int no = 1; no <= w.ADS_ItemRepair.recordCount(); ++no)
            shown << w.ADS_ItemRepair.valueAt(no, "计量器具编号").toString();
        shown.sort();
        EXPECT_EQ(shown, (QStringList{"R2", "R3"}));
        w.TV_OtherOpation->setCurrentItem(w.TV_OtherOpation->topLevelItem(0));
        w.TV_OtherOpationClick();
        EXPECT_EQ(w.ADS_ItemRepair.recordCount(), 3);
        d.reject();
    });
    ShowItemRepair();
    EXPECT_FALSE(runner->pending());
}

// A new loan on 2025-03-01 is due back on 2025-03-16; the borrower is
// required; a person number typed into "借用人员：" fills borrower, user and
// borrowing department. The register shows the loan until "器具归还", which
// gives back the user and department from before; a second return is
// refused and only the returned loan can be deleted.
TEST_P(RepairLoanWindowTest, LoanAddedThenReturned)
{
    QStringList offered;
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&list).isEmpty())
            << test::ScreenFitProblems(&list).join("\n").toStdString();
        pick(&offered, "L1");
        runner->then([this](QDialog& e) {
            auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
            EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
                << test::ScreenFitProblems(&w).join("\n").toStdString();
            EXPECT_EQ(w.FDataSet->value("预定归还日期").toDateTime().date(), QDate(2025, 3, 16));
            EXPECT_EQ(w.FDataSet->value("借用日期").toDateTime().date(), QDate(2025, 3, 1));
            w.Btn_OKClick();
            EXPECT_EQ(messages->texts().last(), "借用人员不能为空！");
            ASSERT_TRUE(test::typeText(w.Edt_Borrower, "P2"));
            test::pressKey(&w, Qt::Key_Tab);
            EXPECT_EQ(w.FDataSet->value("借用人员").toString(), "李四");
            EXPECT_EQ(w.FDataSet->value("使用人员编号").toString(), "P2");
            EXPECT_EQ(w.FDataSet->value("借用部门").toString(), "乙车间");
            // The amount is typed after its yuan sign.
            EXPECT_EQ(w.Edt_Amount->text(), "￥0.00");
            ASSERT_TRUE(test::typeText(w.Edt_Amount, "12.5"));
            test::pressKey(&w, Qt::Key_Tab);
            EXPECT_DOUBLE_EQ(w.FDataSet->value("扣款金额").toDouble(), 12.5);
            w.Btn_OKClick();
            EXPECT_TRUE(w.isHidden());
        });
        triggerAction(list.bbAdd);
        ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 1);
        EXPECT_EQ(committedValue("select 使用部门 from 器具库 where 计量器具编号 = 'L1'").toString(),
                  "乙车间");

        triggerAction(list.bbDel);
        EXPECT_EQ(messages->texts().last(), "未归还器具不能删除！");
        messages->answer(mb::IdOk);
        triggerAction(list.bbReturn);
        EXPECT_EQ(messages->texts().last(), "归还成功！");
        list.RG_State->button(2)->click();
        ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 1);
        triggerAction(list.bbReturn);
        EXPECT_EQ(messages->texts().last(), "此器具已归还，不能重复归还！");
        messages->answer(mb::IdOk);
        triggerAction(list.bbDel);
        EXPECT_EQ(list.ADS_ItemBorrow.recordCount(), 0);
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_FALSE(runner->pending());
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"L1", "R1"}));
    const QList<QVariant> user = {
        committedValue("select 使用人员 from 器具库 where 计量器具编号 = 'L1'"),
        committedValue("select 使用部门 from 器具库 where 计量器具编号 = 'L1'"),
        committedValue("select 是否借出 from 器具库 where 计量器具编号 = 'L1'")};
    EXPECT_EQ(user[0].toString(), "张三");
    EXPECT_EQ(user[1].toString(), "甲车间");
    EXPECT_EQ(user[2].toInt(), 0);
    EXPECT_EQ(committedCount("select count(*) from 器具借用"), 0);
}

// L1 of 甲车间 is lent to 李四 of 乙车间; while it is out both departments
// are recoded and 乙车间 renamed in "使用部门管理". The register's borrowing
// department and the loan follow, and "器具归还" gives L1 back to 甲车间
// under its new code and level code, inside its operators' scope.
TEST_P(RepairLoanWindowTest, AReturnAfterADepartmentRecodeBringsTheNewCode)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '甲车间', 'A', 'A|'), (0, '乙车间', 'B', 'B|')");
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        pick(nullptr, "L1");
        runner->then([](QDialog& e) {
            auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
            ASSERT_TRUE(test::typeText(w.Edt_Borrower, "P2"));
            test::pressKey(&w, Qt::Key_Tab);
            w.Btn_OKClick();
        });
        triggerAction(list.bbAdd);
        d.reject();
    });
    ShowItemBorrow();
    ASSERT_EQ(committedValue("select 借用部门编号 from 器具库 where 计量器具编号 = 'L1'").toString(),
              "B");

    struct Recode
    {
        QString code, newCode, newName;
    };
    for (const Recode& r : {Recode{"A", "A9", ""}, Recode{"B", "B9", "丙车间"}}) {
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_DepartmentSet&>(d);
            for (QTreeWidgetItemIterator it(w.TreeViewMain); *it; ++it)
                if (TFrm_MasterTreeSet::NodeData(*it).code == r.code)
                    w.TreeViewMain->setCurrentItem(*it);
            runner->then([&](QDialog& e) {
                auto& editor = static_cast<TFrm_DepartmentSetEdit&>(e);
                test::typeText(editor.Edt_Code, r.newCode);
                if (!r.newName.isEmpty())
                    test::typeText(editor.Edt_Name, r.newName);
                clickButton(editor.frame.Btn_OK);
            });
            triggerAction(w.bbEdit);
            d.reject();
        });
        ShowDepartmentSet();
        ASSERT_FALSE(runner->pending());
    }
    EXPECT_EQ(committedValue("select 借用部门编号 || '/' || 借用部门 || '/' || 借用部门层次编号 "
                             "from 器具库 where 计量器具编号 = 'L1'")
                  .toString(),
              "B9/丙车间/B9|");
    EXPECT_EQ(committedValue("select 借用部门编号 || '/' || 原使用部门编号 || '/' || 原使用部门层次编号 "
                             "from 器具借用")
                  .toString(),
              "B9/A9/A9|");

    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 1);
        messages->answer(mb::IdOk);
        triggerAction(list.bbReturn);
        EXPECT_EQ(messages->texts().last(), "归还成功！");
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_EQ(committedValue("select 使用部门编号 || '/' || 使用部门 || '/' || 使用部门层次编号 "
                             "from 器具库 where 计量器具编号 = 'L1'")
                  .toString(),
              "A9/甲车间/A9|");
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 使用部门编号 = 'A' or "
                             "使用部门层次编号 like 'A|%' or 借用部门编号 = 'B'"),
              0);
}

// Another operator lends L1 while this one's editor is open on R1 and L1:
// the save lends neither, names L1, and keeps the other operator's loan on
// the register; without L1 the entry saves.
TEST_P(RepairLoanWindowTest, AnInstrumentLentMeanwhileIsNotLentAgain)
{
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        pick();
        runner->then([this](QDialog& e) {
            auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
            ASSERT_TRUE(test::typeText(w.Edt_Borrower, "P2"));
            test::pressKey(&w, Qt::Key_Tab);
            ASSERT_TRUE(clickButton(w.CB_UpdateAll));
            // The other operator's loan of L1 to 张三.
            const QSqlDatabase other = otherConnection();
            RunSql(other, "insert into 器具借用 (计量器具编号, 借用人员, 使用人员, 归还标志, 借用日期) "
                          "values ('L1', '张三', '张三', 0, ?)",
                   {QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
            RunSql(other, "update 器具库 set 是否借出 = 1, 借用人员 = '张三' "
                          "where 计量器具编号 = 'L1'");
            // On SQLite the editor read before the other write: its save
            // begins its transaction afresh and reads the loan stored now.
            w.Btn_OKClick();
            EXPECT_EQ(messages->texts().last(),
                      "计量器具编号：L1的器具已被其他用户借出，本次保存未执行，请刷新后重试！");
            EXPECT_FALSE(w.isHidden());
            EXPECT_EQ(committedCount("select count(*) from 器具借用"), 1);
            EXPECT_EQ(committedValue("select 是否借出 from 器具库 where 计量器具编号 = 'R1'").toInt(), 0);
            EXPECT_EQ(committedValue("select 借用人员 from 器具库 where 计量器具编号 = 'L1'").toString(),
                      "张三");
            // The operator takes L1 off the list and saves R1 alone.
            ASSERT_TRUE(w.ADS_List.locate("计量器具编号", "L1"));
            ASSERT_TRUE(clickButton(w.Btn_CusDel));
            ASSERT_EQ(w.ADS_List.recordCount(), 1);
            w.Btn_OKClick();
            EXPECT_TRUE(w.isHidden());
        });
        triggerAction(list.bbAdd);
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from 器具借用 where 计量器具编号 = 'L1'"), 1);
    EXPECT_EQ(committedValue("select 借用人员 from 器具库 where 计量器具编号 = 'R1'").toString(), "李四");
    EXPECT_EQ(committedValue("select 是否借出 from 器具库 where 计量器具编号 = 'R1'").toInt(), 1);
}

// "修改借用" on a chosen loan without an agreed return date proposes the
// loan date + 15 days and writes the new borrower; the read-only view has
// its own caption and reports a loan that is not there.
TEST_P(RepairLoanWindowTest, LoanBatchEditAndBrowse)
{
    RunSql(db(), "insert into 器具借用 (计量器具编号, 借用人员, 使用人员, 借用日期, 归还标志) values "
                 "('L1', '张三', '张三', '2025-03-01 00:00:00', 0)");
    const QString id = committedValue("select max(ID) from 器具借用").toString();
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 1);
        DBGridEh* grid = list.DBGridEh1;
        int column = 0;
        while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
            ++column;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          grid->visualRect(grid->model()->index(0, column)).center());
        runner->then([](QDialog& e) {
            auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
            EXPECT_EQ(w.ADS_List.recordCount(), 1);
            EXPECT_EQ(w.FDataSet->value("预定归还日期").toDateTime().date(), QDate(2025, 3, 16));
            ASSERT_TRUE(test::typeText(w.Edt_Borrower, "P2"));
            test::pressKey(&w, Qt::Key_Tab);
            w.Btn_OKClick();
            EXPECT_TRUE(w.isHidden());
        });
        triggerAction(list.bbEdit);
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedValue("select 借用人员 from 器具借用").toString(), "李四");
    EXPECT_TRUE(committedValue("select 预定归还日期 from 器具借用").toString().startsWith("2025-03-16"));
    EXPECT_EQ(committedValue("select 使用部门 from 器具库 where 计量器具编号 = 'L1'").toString(),
              "乙车间");

    runner->then([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "浏览计量器具借用记录 只读");
        EXPECT_FALSE(static_cast<TFrm_ItemBorrowEdit&>(d).GB_Borrow->isEnabled());
        d.reject();
    });
    BrowseItemBorrow(id);
    EXPECT_EQ(BrowseItemBorrow("99999"), "-1");
    EXPECT_EQ(messages->texts().last(), "没有找到此器具借用信息");
}

// The register's history pages open a repair's and a loan's read-only
// view on a double click, once the views are installed.
TEST_P(RepairLoanWindowTest, HistoryRecordsOpenTheirViews)
{
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态) values ('R1', '正在修理')");
    RunSql(db(), "insert into 器具借用 (计量器具编号, 归还标志) values ('L1', 0)");
    const auto saved = ListToolHooks().browseRecord;
    InstallHistoryBrowse();
    QStringList captions;
    for (int i = 0; i < 2; ++i)
        runner->then([&captions](QDialog& d) {
            captions << d.windowTitle();
            d.reject();
        });
    EXPECT_TRUE(ListToolHooks().browseRecord(
        "修理库", committedValue("select max(ID) from 修理库")));
    EXPECT_TRUE(ListToolHooks().browseRecord(
        "器具借用", committedValue("select max(ID) from 器具借用")));
    EXPECT_FALSE(ListToolHooks().browseRecord("状态管理", 1));
    ListToolHooks().browseRecord = saved;
    EXPECT_EQ(captions, (QStringList{"浏览计量器具修理记录 只读", "浏览计量器具借用记录 只读"}));
}

// 修改 of repair records lists each instrument with its state and workflow
// state as the register stores them, also when another program changed them
// after the list was read.
TEST_P(RepairLoanWindowTest, TheEditorsListShowsTheStoredStates)
{
    RunSql(db(), "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 修理日期) values "
                 "('R2', '卡尺', '检后待修', '2025-03-01 00:00:00'), "
                 "('R1', '压力表', '检后待修', '2025-03-01 00:00:00')");
    RunSql(db(), "update 器具库 set 维修检定状态 = '检后待修' where 计量器具编号 = 'R1'");
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemRepair&>(d);
        ASSERT_TRUE(clickButton(qobject_cast<QAbstractButton*>(list.RG_State->button(2))));
        ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 2);
        RunSql(otherConnection(), "update 器具库 set 状态 = '限用' where 计量器具编号 = 'R1'");
        DBGridEh* grid = list.DBGridEh1;
        int column = 0;
        while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
            ++column;
        for (int row = 0; row < 2; ++row)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              grid->visualRect(grid->model()->index(row, column)).center());
        ASSERT_EQ(grid->selectedCount(), 2);
        runner->then([](QDialog& e) {
            auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
            ASSERT_EQ(w.ADS_List.recordCount(), 2);
            QMap<QString, QString> shown;
            for (int no = 1; no <= 2; ++no)
                shown.insert(w.ADS_List.valueAt(no, "计量器具编号").toString(),
                             w.ADS_List.valueAt(no, "维修检定状态").toString() + "/" +
                                 w.ADS_List.valueAt(no, "状态").toString());
            EXPECT_EQ(shown.value("R1"), "检后待修/限用");
            EXPECT_EQ(shown.value("R2"), "检后待修/在用");
            e.reject();
        });
        triggerAction(list.bbEdit);
        EXPECT_FALSE(runner->pending());
        d.reject();
    });
    ShowItemRepair();
}

KELVORA_DB_TEST_SUITE(RepairLoanWindowTest);
