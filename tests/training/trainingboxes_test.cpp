#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "tests/support/windowtest.h"
#include "training/widgets/trainingcostfrm.h"
#include "training/widgets/trainingplanfrm.h"

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Today is 2024-05-15; the database is the one the program ships.
class TrainingBoxesTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(10, 0)));
    }
    void TearDown() override
    {
        Clock::reset();
        test::WindowTest::TearDown();
    }
    template <class List> void withList(void (*show)(), const std::function<void(List&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<List&>(d));
            d.reject();
        });
        show();
        EXPECT_FALSE(runner->pending());
    }
};

// A cost of four decimals is shown with them in its box, as the total shows
// it, and a third and fourth decimal can be typed; an amount of two
// decimals still shows two.
TEST_P(TrainingBoxesTest, CostBoxesHoldTheFourDecimalsOfTheirAmounts)
{
    RunSql(db(),
           "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志, 实际培训费用, "
           "实际咨询费用) values ('P1', '安全', '2024-05-02 00:00:00', '2024-05-03 00:00:00', 0, "
           "100.1234, 50)");
    withList<TFrm_TrainingMoney>(&ShowTrainingMoney, [this](TFrm_TrainingMoney& list) {
        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "P1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingMoneyEdit&>(d);
            EXPECT_EQ(e.FActual.training->text(), "100.1234");
            EXPECT_EQ(e.FActual.consulting->text(), "50.00");
            EXPECT_EQ(e.FActual.total->text(), "150.1234");
            typeText(e.FActual.other, "0.125");
            EXPECT_EQ(e.FActual.total->text(), "150.2484");
            typeText(e.FActual.consulting, "1,234.5678");
            EXPECT_EQ(e.FActual.total->text(), "1334.8162");
            if (qEnvironmentVariableIsSet("KELVORA_SHOT"))
                e.grab().save(qEnvironmentVariable("KELVORA_SHOT") + "-cost.png");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    EXPECT_DOUBLE_EQ(committedValue("select 实际培训费用 from 培训计划").toDouble(), 100.1234);
    EXPECT_DOUBLE_EQ(committedValue("select 实际咨询费用 from 培训计划").toDouble(), 1234.5678);
    EXPECT_DOUBLE_EQ(committedValue("select 实际其他费用 from 培训计划").toDouble(), 0.125);
}

// On the database as shipped 培训类别 has no values yet: the first plan's
// refusal says where they are added; once a category is added there, the
// plan is saved with it.
TEST_P(TrainingBoxesTest, TheFirstPlanSaysWhereTrainingCategoriesAreAdded)
{
    withList<TFrm_TrainingPlan>(&ShowTrainingPlan, [this](TFrm_TrainingPlan& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            typeText(e.Edt_Number, "P1");
            typeText(e.Edt_Name, "安全培训");
            QStringList offered;
            test::chooseFromList(e.Cmb_Category, "", &offered);
            EXPECT_EQ(offered, QStringList{""});
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(
                messages->texts().last(),
                "培训类别不能为空！\n“培训类别”还没有可选的数据，请先在“数据字典管理”中增加。");
            EXPECT_TRUE(e.isVisible());
            // The operator adds one in 数据字典管理 (another window, which
            // reads the dictionary again when it closes).
            RunSql(otherConnection(),
                   "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) "
                   "select sysid, '安全', 类别, 1, 0 from 数据字典表 "
                   "where 项目名称 = '培训类别' and parid = 0");
            ASSERT_TRUE(dm->OpenDictionary());
            ASSERT_TRUE(test::chooseFromList(e.Cmb_Category, "安全"));
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedValue("select 培训类别 from 培训计划 where 计划编号 = 'P1'").toString(),
              "安全");
}

KELVORA_DB_TEST_SUITE(TrainingBoxesTest);
