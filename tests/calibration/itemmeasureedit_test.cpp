// The calibration record editor: picking instruments, the checks before a
// save and a save that writes one record per picked instrument.
#include "calibration/widgets/itemmeasureedit.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;

class ItemMeasureEditTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        savedOffset = SysMeasureWeekInt;
        savedRight = LoginMeasurePopedomFlag;
        SysMeasureWeekInt = -1;
        LoginMeasurePopedomFlag = true;
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                     "检定周期值, 检定周期单位, 检定周期, 检定结果) values "
                     "('A1', '压力表', '在用', '正常', '有效期管理', '12', '月', '12/月', '合格'), "
                     "('A2', '卡尺', '在用', '正常', '有效期管理', '6', '月', '6/月', '合格'), "
                     "('A3', '量块', '在用', '待检', '有效期管理', '6', '月', '6/月', '合格')");
        list = std::make_unique<DataSet>();
        list->setCommandText("select * from 器具检定 order by ID");
        list->open();
    }

    void TearDown() override
    {
        list.reset();
        SysMeasureWeekInt = savedOffset;
        LoginMeasurePopedomFlag = savedRight;
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // Picks every offered instrument.
    void pickAll(QStringList* offered = nullptr)
    {
        runner->then([offered](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            if (offered)
                for (int no = 1; no <= w.ADS_Select.recordCount(); ++no)
                    *offered << w.ADS_Select.valueAt(no, "计量器具编号").toString();
            w.RzBmpButton2Click();
            w.Btn_OKClick();
        });
    }

    QString showAdd()
    {
        return ShowItemMeasureEdit(nullptr, {}, nullptr, false, false, true, 2, "增加检定记录",
                                   list.get());
    }

    std::unique_ptr<DataSet> list;
    int savedOffset = 0;
    bool savedRight = false;
};

// Only instruments in 正常 are offered; one save with "更新全部" writes a
// finished calibration for each and closes the window.
TEST_P(ItemMeasureEditTest, AddForAllPickedInstruments)
{
    QStringList offered;
    pickAll(&offered);
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
            << test::ScreenFitProblems(&w).join("\n").toStdString();
        EXPECT_EQ(w.ADS_List.recordCount(), 2);
        EXPECT_EQ(w.FDataSet->value("维修检定状态").toString(), "待检");
        EXPECT_EQ(w.FDataSet->value("检定证书").toString(), "<空>");
        ASSERT_TRUE(clickButton(w.RB_Done));
        w.FDataSet->setValue("新检定日期", QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
        w.FDataSet->setValue("新检定结果", "合格");
        w.FDataSet->setValue("检后状态", "在用");
        ASSERT_TRUE(clickButton(w.CB_UpdateAll));
        w.Btn_OKClick();
        EXPECT_TRUE(w.isHidden());
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(offered, QStringList({"A1", "A2"}));
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 2);
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 维修检定状态 = '检定完毕'"), 2);
    EXPECT_EQ(committedValue("select 维修检定状态 from 器具库 where 计量器具编号 = 'A1'").toString(),
              "正常");
    EXPECT_EQ(committedValue("select 检定周期值1 from 器具库 where 计量器具编号 = 'A2'").toString(),
              "6");
    EXPECT_EQ(committedCount("select count(*) from 检定周期修改记录"), 2);
}

// A cancelled pick shows no editor and writes nothing.
TEST_P(ItemMeasureEditTest, CancelledPickShowsNothing)
{
    runner->then([](QDialog& d) { static_cast<TFrm_PubCustomerSel&>(d).Btn_CancelClick(); });
    EXPECT_EQ(showAdd(), "-1");
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
}

// The checks before a save, in their order; without "更新全部" each save
// writes the current instrument and the window goes on with the next.
TEST_P(ItemMeasureEditTest, ChecksThenOneInstrumentPerSave)
{
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        ASSERT_TRUE(clickButton(w.RB_Repair));
        w.Btn_OKClick();
        EXPECT_EQ(messages->texts().last(), "请选择检定结果！");
        w.FDataSet->setValue("新检定结果", "不合格");
        ASSERT_TRUE(clickButton(w.RB_Done));
        messages->answer(mb::IdCancel);
        w.Btn_OKClick();
        EXPECT_TRUE(messages->texts().last().startsWith("您选择了由系统自动根据现有检定周期计算有效期"));
        EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
        ASSERT_TRUE(clickButton(w.RB_Repair));
        w.FDataSet->setValue("新检定日期", QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
        w.Btn_OKClick();
        EXPECT_EQ(messages->texts().last(), "保存成功");
        EXPECT_EQ(w.ADS_List.recordCount(), 1);
        EXPECT_FALSE(w.isHidden());
        w.Btn_CancelClick();
    });
    showAdd();
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 1);
    EXPECT_EQ(committedCount("select count(*) from 修理库 where 修理状态 = '检后待修'"), 1);
}

// Without the calibration right only "待检" can be ticked.
TEST_P(ItemMeasureEditTest, WithoutTheRightOnlyWaiting)
{
    LoginMeasurePopedomFlag = false;
    pickAll();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_FALSE(w.RB_Done->isEnabled());
        EXPECT_FALSE(w.RB_Repair->isEnabled());
        EXPECT_FALSE(w.RB_Doing->isEnabled());
        EXPECT_TRUE(w.RB_Wait->isChecked());
        w.Btn_CancelClick();
    });
    showAdd();
}

KELVORA_DB_TEST_SUITE(ItemMeasureEditTest);
