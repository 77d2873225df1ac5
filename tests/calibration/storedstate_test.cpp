// The add and edit saves of the calibration, repair and loan windows against
// another operator who changes the register between this operator's pick
// (or the queued record) and the save: the saves read what they rely on as
// stored, after their locks.
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;

// Today is 2024-05-10, the valid-until offset -1 day. W1 and W2 are in use
// and at rest, 有效期管理 12/月, used by 甲车间; person P2 (李四) works in
// 乙车间.
class StoredStateTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 是否借出, "
                     "确认间隔, 检定周期值, 检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果, "
                     "使用部门编号, 使用部门, 使用部门层次编号) values "
                     "('W1', '压力表', '在用', '正常', 0, '有效期管理', '12', '月', '12/月', ?, ?, "
                     "'合格', 'A', '甲车间', 'A|'), "
                     "('W2', '卡尺', '在用', '正常', 0, '有效期管理', '12', '月', '12/月', ?, ?, "
                     "'合格', 'A', '甲车间', 'A|')",
                     {day(2023, 5, 10), day(2024, 5, 9), day(2023, 5, 10), day(2024, 5, 9)});
        RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 所属部门编号, 所属部门名称, 所属部门层次编号) "
                     "values ('P2', '李四', 'B', '乙车间', 'B|')");
        CurrentOperator op;
        op.userName = "admin";
        op.sysId = "1";
        op.measurePopedomFlag = true;
        op.measureWeekInt = -1;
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

    static QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

    // The record picker takes every offered instrument.
    void pickAll()
    {
        runner->then([](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            ASSERT_TRUE(clickButton(w.RzBmpButton2));
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        });
    }

    // Presses 保存 once more when the first press met a read another
    // program's write overtook (SQLite) and said nothing about number.
    void save(QDialog& w, QAbstractButton* ok, const QString& number)
    {
        ASSERT_TRUE(clickButton(ok));
        if (!w.isHidden() && messages->texts().filter(number).isEmpty()) {
            ASSERT_TRUE(clickButton(ok));
        }
    }

    QString stored(const QString& column, const QString& number)
    {
        return committedValue("select " + column + " from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
};

// 增加检定, 增加修理 and 增加借用 pick W1 and W2; before the save another
// operator scraps W2 in the register (allowed: W2 is at rest). Each save
// refuses, naming W2, and writes nothing: no record, W1 neither moved on
// nor lent, no status log row. The same save without the scrapping writes.
TEST_P(StoredStateTest, AnAddForAnInstrumentScrappedMeanwhileWritesNothing)
{
    struct Command
    {
        const char* name;
        const char* table;
        std::function<void()> show;
        std::function<QAction*(QDialog&)> add;
        // Fills the entry as the operator does; returns the 保存 button.
        std::function<QAbstractButton*(QDialog&)> fill;
    };
    const Command commands[] = {
        {"增加检定", "器具检定", [] { ShowItemMeasure(); },
         [](QDialog& d) { return static_cast<TFrm_ItemMeasure&>(d).bbAdd; },
         [](QDialog& d) -> QAbstractButton* {
             auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
             EXPECT_TRUE(clickButton(w.RB_Done));
             if (!w.DTP_Date->isChecked()) {
                 EXPECT_TRUE(clickButton(w.DTP_Date->checkBox()));
             }
             w.DTP_Date->setDate(QDate(2024, 5, 10));
             EXPECT_TRUE(test::chooseFromList(w.CB_Result, "合格"));
             EXPECT_TRUE(test::chooseFromList(w.CB_After, "在用"));
             EXPECT_TRUE(clickButton(w.CB_UpdateAll));
             return w.frame.Btn_OK;
         }},
        {"增加修理", "修理库", [] { ShowItemRepair(); },
         [](QDialog& d) { return static_cast<TFrm_ItemRepair&>(d).bbAdd; },
         [](QDialog& d) -> QAbstractButton* {
             auto& w = static_cast<TFrm_ItemRepairEdit&>(d);
             EXPECT_TRUE(clickButton(w.CB_UpdateAll));
             return w.frame.Btn_OK;
         }},
        {"增加借用", "器具借用", [] { ShowItemBorrow(); },
         [](QDialog& d) { return static_cast<TFrm_ItemBorrow&>(d).bbAdd; },
         [](QDialog& d) -> QAbstractButton* {
             auto& w = static_cast<TFrm_ItemBorrowEdit&>(d);
             EXPECT_TRUE(test::typeText(w.Edt_Borrower, "P2"));
             test::pressKey(&w, Qt::Key_Tab);
             EXPECT_TRUE(clickButton(w.CB_UpdateAll));
             return w.frame.Btn_OK;
         }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        for (const bool scrapped : {true, false}) {
            messages->clear();
            runner->then([&](QDialog& list) {
                pickAll();
                runner->then([&](QDialog& e) {
                    QAbstractButton* ok = c.fill(e);
                    ASSERT_NE(ok, nullptr);
                    if (scrapped)
                        RunSql(otherConnection(),
                               "update 器具库 set 状态 = '报废' where 计量器具编号 = 'W2'");
                    ASSERT_NO_FATAL_FAILURE(save(e, ok, "W2"));
                    if (scrapped) {
                        EXPECT_EQ(messages->texts().last(),
                                  "计量器具编号：W2的器具已被其他用户置为“报废”，本次保存未执行，请刷新后重试！");
                        EXPECT_FALSE(e.isHidden());
                        e.reject();
                    } else {
                        EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
                    }
                });
                triggerAction(c.add(list));
                list.reject();
            });
            c.show();
            EXPECT_FALSE(runner->pending());
            const int records =
                committedCount(QStringLiteral("select count(*) from %1").arg(c.table));
            if (scrapped) {
                EXPECT_EQ(records, 0);
                for (const QString number : {"W1", "W2"}) {
                    EXPECT_EQ(stored("维修检定状态", number), "正常");
                    EXPECT_EQ(stored("是否借出", number).toInt(), 0);
                }
                EXPECT_EQ(stored("状态", "W1"), "在用");
                EXPECT_EQ(stored("状态", "W2"), "报废");
                EXPECT_EQ(committedCount("select count(*) from 状态管理"), 0);
                RunSql(otherConnection(), "update 器具库 set 状态 = '在用' where 计量器具编号 = 'W2'");
            } else {
                EXPECT_EQ(records, 2);
                RunSql(otherConnection(), QStringLiteral("delete from %1").arg(c.table));
                RunSql(otherConnection(), "delete from 状态管理");
                RunSql(otherConnection(), "delete from 检定周期修改记录");
                RunSql(otherConnection(), "update 器具库 set 维修检定状态 = '正常', 是否借出 = 0");
            }
        }
    }
}

// A record waits as 待检 (queued with 有效期管理 12/月). While 修改检定 is
// open on it, another operator changes W1's cycle, or its regime, in the
// register. 检定完毕 on 2024-05-10 with "修改检定周期" unticked keeps the
// register's values as stored: the valid-until date follows them, and the
// cycle log starts from them.
TEST_P(StoredStateTest, AFinishedQueuedRecordKeepsTheRegistersCycleAndRegime)
{
    struct Case
    {
        const char* name;
        const char* change;
        const char* regime;
        const char* cycle;
        QDate valid;
    };
    const Case cases[] = {
        {"cycle", "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月' where 计量器具编号 = 'W1'",
         "有效期管理", "6", CalcValidDate(6, "月", QDate(2024, 5, 10))},
        {"regime",
         "update 器具库 set 确认间隔 = '不需确认', 检定周期值 = '', 检定周期单位 = '', 检定周期 = '', "
         "有效日期 = NULL where 计量器具编号 = 'W1'",
         "不需确认", "", QDate()},
    };
    ASSERT_EQ(cases[0].valid, QDate(2024, 11, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "update 器具库 set 维修检定状态 = '待检', 确认间隔 = '有效期管理', "
                     "检定周期值 = '12', 检定周期单位 = '月', 检定周期 = '12/月', 有效日期 = ? "
                     "where 计量器具编号 = 'W1'",
               {day(2024, 5, 9)});
        RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                     "检定周期值, 检定周期单位, 检定周期, 录入日期) values ('W1', '压力表', '在用', "
                     "'待检', '有效期管理', '12', '月', '12/月', ?)",
               {day(2024, 5, 3)});
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_ItemMeasure&>(d);
            ASSERT_TRUE(test::chooseRows(list.DBGridEh1, list.ADS_ItemMeasure, {"W1"}));
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemMeasureEdit&>(e);
                EXPECT_FALSE(w.CB_ChangeCycle->isChecked());
                ASSERT_TRUE(clickButton(w.RB_Done));
                if (!w.DTP_Date->isChecked()) {
                    ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
                }
                w.DTP_Date->setDate(QDate(2024, 5, 10));
                ASSERT_TRUE(test::chooseFromList(w.CB_Result, "合格"));
                ASSERT_TRUE(test::chooseFromList(w.CB_After, "在用"));
                RunSql(otherConnection(), c.change);
                ASSERT_NO_FATAL_FAILURE(save(e, w.frame.Btn_OK, "W1"));
                EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
            });
            triggerAction(list.bbEdit);
            d.reject();
        });
        ShowItemMeasure();
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(stored("确认间隔", "W1"), c.regime);
        EXPECT_EQ(stored("检定周期值", "W1"), c.cycle);
        EXPECT_EQ(stored("维修检定状态", "W1"), "正常");
        EXPECT_EQ(TBast::ToDate(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'W1'")),
                  c.valid);
        EXPECT_EQ(committedValue("select 新确认间隔 from 器具检定").toString(), c.regime);
        EXPECT_EQ(committedValue("select 原确认间隔 from 检定周期修改记录").toString(), c.regime);
        EXPECT_EQ(committedValue("select 原检定周期值 from 检定周期修改记录").toString(), c.cycle);
        RunSql(db(), "delete from 器具检定");
        RunSql(db(), "delete from 检定周期修改记录");
    }
}

// A loan needs its borrowing department: without one (a borrower typed by
// name) the save says so and nothing is lent; W1 keeps 甲车间. An older
// loan stored without one left the using department as it was, and its
// return leaves it so: another operator's change of it during the loan
// stays.
TEST_P(StoredStateTest, ALoanWithoutABorrowingDepartmentKeepsTheUsingDepartment)
{
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        runner->then([](QDialog& p) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(p);
            ASSERT_TRUE(w.ADS_Select.locate("计量器具编号", "W1"));
            w.RzBmpButton1Click();
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        });
        runner->then([this](QDialog& e) {
            auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
            ASSERT_TRUE(test::typeText(w.Edt_Borrower, "王五"));
            test::pressKey(&w, Qt::Key_Tab);
            ASSERT_TRUE(test::typeText(w.Edt_User, "王五"));
            test::pressKey(&w, Qt::Key_Tab);
            ASSERT_TRUE(w.FDataSet->text("借用部门").isEmpty());
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
            EXPECT_EQ(messages->texts().last(), "借用部门不能为空！");
            EXPECT_FALSE(w.isHidden());
            e.reject();
        });
        triggerAction(list.bbAdd);
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from 器具借用"), 0);
    EXPECT_EQ(stored("使用部门", "W1"), "甲车间");
    EXPECT_EQ(stored("是否借出", "W1").toInt(), 0);

    // The older loan, stored lent without a borrowing department.
    RunSql(db(), "insert into 器具借用 (计量器具编号, 借用人员, 使用人员, 归还标志, 借用日期, "
                 "原使用人员, 原使用部门编号, 原使用部门, 原使用部门层次编号) values "
                 "('W1', '王五', '王五', 0, ?, '', 'A', '甲车间', 'A|')",
           {day(2024, 5, 10)});
    RunSql(db(), "update 器具库 set 是否借出 = 1, 使用人员 = '王五' where 计量器具编号 = 'W1'");
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemBorrow&>(d);
        ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 1);
        RunSql(otherConnection(), "update 器具库 set 使用部门编号 = 'C', 使用部门 = '丙车间', "
                                  "使用部门层次编号 = 'C|' where 计量器具编号 = 'W1'");
        messages->answer(mb::IdOk);
        triggerAction(list.bbReturn);
        EXPECT_EQ(messages->texts().last(), "归还成功！");
        d.reject();
    });
    ShowItemBorrow();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(stored("使用部门编号", "W1") + "/" + stored("使用部门", "W1"), "C/丙车间");
    EXPECT_EQ(stored("使用人员", "W1"), "");
    EXPECT_EQ(stored("是否借出", "W1").toInt(), 0);
}

KELVORA_DB_TEST_SUITE(StoredStateTest);
