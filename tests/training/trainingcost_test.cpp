#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "training/widgets/trainingcostfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include "core/widgets/reportview.h"

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Today is 2024-05-15. May's plans: THREE (three trainees of D1), EMPTY (no
// trainee) and DONE (finished, with costs 100.00 + 0 + 0 saved over three).
class TrainingCostTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(10, 0)));
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '总部', 'D1', 'D1|')");
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志, "
                     "参加人数, 实际培训费用, 实际咨询费用, 实际其他费用, 实际总费用, 实际人均费用) values "
                     "('THREE', '三人', '2024-05-02 00:00:00', '2024-05-03 00:00:00', 0, NULL, NULL, "
                     "NULL, NULL, NULL, NULL), "
                     "('EMPTY', '无人', '2024-05-04 00:00:00', '2024-05-05 00:00:00', 0, NULL, NULL, "
                     "NULL, NULL, NULL, NULL), "
                     "('DONE', '完成', '2024-05-06 00:00:00', '2024-05-07 15:00:00', 1, 3, 100.00, 0, "
                     "0, 100, 33.3333)");
        for (const QString plan : {"THREE", "DONE"})
            for (int i = 0; i < 3; ++i)
                RunSql(db(), "insert into 培训人员 (计划编号, 人员编号, 所属部门编号) values (?, ?, 'D1')",
                       {plan, plan + QString::number(i)});
        CurrentOperator op;
        op.userName = "甲";
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    template <class List>
    void withList(void (*show)(), const std::function<void(List&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<List&>(d));
            d.reject();
        });
        show();
        EXPECT_FALSE(runner->pending());
    }
    QString stored(const QString& plan, const QString& column)
    {
        return committedValue("select CAST(" + column + " AS varchar(40)) from 培训计划 where 计划编号 = ?",
                              {plan})
            .toString();
    }
};

// 100.00 + 0 + 0 over three trainees: 100.0000 and 33.3333 a head, shown
// as typed and stored with the head count; nobody enrolled gives 0 a head;
// a finished plan's costs stay closed.
TEST_P(TrainingCostTest, TheEditorWorksOutTotalsAndPerHeadCostsExactly)
{
    withList<TFrm_TrainingMoney>(&ShowTrainingMoney, [this](TFrm_TrainingMoney& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        EXPECT_FALSE(list.bbAdd->isVisible());
        EXPECT_EQ(list.bbEdit->text(), "填写费用");
        ASSERT_EQ(list.ADS_Plan.recordCount(), 3);

        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "THREE"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingMoneyEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加培训费用");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_FALSE(e.frame.Btn_SaveApp->isVisible());
            EXPECT_EQ(e.Lab_Heads->text(), "参加培训人数：3(人)");
            typeText(e.FActual.training, "100.00");
            EXPECT_EQ(e.FActual.total->text(), "100.0000");
            EXPECT_EQ(e.FActual.perHead->text(), "33.3333");
            typeText(e.FPlanned.training, "50");
            typeText(e.FPlanned.other, "0.01");
            EXPECT_EQ(e.FPlanned.total->text(), "50.0100");
            EXPECT_EQ(e.FPlanned.perHead->text(), "16.6700");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);

        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "EMPTY"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingMoneyEdit&>(d);
            typeText(e.FActual.training, "90");
            EXPECT_EQ(e.FActual.perHead->text(), "0.0000");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);

        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "DONE"));
        triggerAction(list.bbEdit);
        EXPECT_EQ(messages->texts().last(), "此培训计划已经完成，不能修改费用信息！");
    });
    EXPECT_EQ(committedCount("select 参加人数 from 培训计划 where 计划编号 = 'THREE'"), 3);
    EXPECT_EQ(Money::parse(stored("THREE", "实际总费用"))->toString(), "100.0000");
    EXPECT_EQ(Money::parse(stored("THREE", "实际人均费用"))->toString(), "33.3333");
    EXPECT_EQ(Money::parse(stored("THREE", "预计人均费用"))->toString(), "16.6700");
    EXPECT_EQ(committedCount("select 参加人数 from 培训计划 where 计划编号 = 'EMPTY'"), 0);
    EXPECT_EQ(Money::parse(stored("EMPTY", "实际人均费用"))->toString(), "0.0000");
}

// The analysis by department and by plan; the prints ask for the matching
// result first.
TEST_P(TrainingCostTest, TheAnalysisSharesTheFinishedPlansCosts)
{
    withList<TFrm_TrainingSummary>(&ShowTrainingSummary, [this](TFrm_TrainingSummary& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        EXPECT_EQ(list.Date_From->date(), QDate(2024, 5, 1));
        EXPECT_EQ(list.Date_To->date(), QDate(2024, 5, 31));
        list.act_PlanReport->trigger();
        EXPECT_EQ(messages->texts().last(), "请先查询数据！");

        clickButton(list.RzBitBtn1);
        ASSERT_EQ(list.ADS_Summary.recordCount(), 1);
        EXPECT_EQ(list.ADS_Summary.text("部门名称"), "总部");
        EXPECT_EQ(list.ADS_Summary.text("参培人次"), "3");
        EXPECT_EQ(list.ADS_Summary.text("实际总费用"), "100.0000");
        EXPECT_EQ(list.ADS_Summary.text("实际人均费用"), "33.3333");
        list.act_PlanReport->trigger();
        EXPECT_EQ(messages->texts().last(), "请先按培训计划进行数据统计！");
        messages->clear();
        runner->then([](QDialog& d) {
            EXPECT_TRUE(dynamic_cast<TFrm_ReportPreview*>(&d));
            d.reject();
        });
        list.act_DepartReport->trigger();
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();

        clickButton(list.RB_Plan);
        EXPECT_FALSE(list.Edt_Depart->isVisible());
        ASSERT_EQ(list.ADS_Summary.recordCount(), 1);
        EXPECT_EQ(list.ADS_Summary.text("计划编号"), "DONE");
        EXPECT_EQ(list.ADS_Summary.text("实际人均费用"), "33.3333");
        list.act_DepartReport->trigger();
        EXPECT_EQ(messages->texts().last(), "请先按部门进行数据统计！");

        clickButton(list.CB_Unfinished);
        clickButton(list.RzBitBtn1);
        EXPECT_EQ(list.ADS_Summary.recordCount(), 3);
    });
}

// Trainees without a department, whether stored NULL or '', make one row
// with one share of the costs on both kinds.
TEST_P(TrainingCostTest, TraineesWithoutADepartmentMakeOneRow)
{
    RunSql(db(), "update 培训人员 set 所属部门编号 = NULL where 人员编号 = 'DONE0'");
    RunSql(db(), "update 培训人员 set 所属部门编号 = '' where 人员编号 = 'DONE1'");
    withList<TFrm_TrainingSummary>(&ShowTrainingSummary, [](TFrm_TrainingSummary& list) {
        clickButton(list.RzBitBtn1);
        ASSERT_EQ(list.ADS_Summary.recordCount(), 2);
        const struct
        {
            QString code, trainees, total;
        } rows[] = {{"", "2", "66.6667"}, {"D1", "1", "33.3333"}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.code.toStdString());
            ASSERT_TRUE(list.ADS_Summary.locate("所属部门编号", r.code));
            EXPECT_EQ(list.ADS_Summary.text("参培人次"), r.trainees);
            EXPECT_EQ(list.ADS_Summary.text("实际总费用"), r.total);
        }
    });
}

KELVORA_DB_TEST_SUITE(TrainingCostTest);
