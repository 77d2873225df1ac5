// The year boxes of the training lists offer every year from 2009 to the
// current one, so a plan of any of those years can be listed, costed,
// enrolled and assessed.
#include "core/clock.h"
#include "core/sqlutil.h"
#include "tests/support/windowtest.h"
#include "training/widgets/trainingcostfrm.h"
#include "training/widgets/trainingplanfrm.h"
#include "training/widgets/trainingtraineefrm.h"

#include <functional>

#include <gtest/gtest.h>

using namespace kelvora;

// Today is 2026-03-10; plan P3 ran in April 2023 with one trainee.
class TrainingYearsTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the inserts below go through db(). A skip or fatal
        // failure in it returns only from the base SetUp, so the state is tested again here before
        // anything touches the database.
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
        // The plan lies wholly in April 2023, outside the fixed today of March 2026. Each window
        // must therefore start with 0 rows and reach 1 only through its year and month boxes.
        RunSql(
            db(),
            "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
            "values ('P3', '四月计划', '2023-04-02 00:00:00', '2023-04-03 00:00:00', '安全', 0)");
        // The two trainee windows count rows of this table, not plans, so they need a trainee
        // enrolled under the same plan code P3.
        RunSql(db(), "insert into 培训人员 (计划编号, 计划名称, 人员编号, 所属部门编号) "
                     "values ('P3', '四月计划', 'E1', 'D1')");
    }
    void TearDown() override
    {
        Clock::reset();
        test::WindowTest::TearDown();
    }
};

TEST_P(TrainingYearsTest, EveryYearUpToTheCurrentOneIsOffered)
{
    QStringList years;
    // Both ends count, which gives 18 entries from 2009 to 2026. The list comparison below also
    // checks their order, oldest first.
    for (int y = 2009; y <= 2026; ++y)
        years << QString::number(y);

    struct Window
    {
        const char* name;
        // The accessors cast the dialog without a check, so show must open the very class that
        // boxes and rows of the same entry name.
        std::function<void()> show;
        std::function<PeriodBoxes(QDialog&)> boxes;
        std::function<int(QDialog&)> rows;
    };
    const Window windows[] = {
        {"培训计划", [] { ShowTrainingPlan(); },
         [](QDialog& d) { return static_cast<TFrm_TrainingPlan&>(d).FPeriod; },
         [](QDialog& d) { return static_cast<TFrm_TrainingPlan&>(d).ADS_Plan.recordCount(); }},
        {"培训费用", [] { ShowTrainingMoney(); },
         [](QDialog& d) { return static_cast<TFrm_TrainingMoney&>(d).FPeriod; },
         [](QDialog& d) { return static_cast<TFrm_TrainingMoney&>(d).ADS_Plan.recordCount(); }},
        {"培训人员", [] { ShowTrainingCustomer(); },
         [](QDialog& d) { return static_cast<TFrm_TrainingCustomer&>(d).FPeriod; },
         [](QDialog& d) {
             return static_cast<TFrm_TrainingCustomer&>(d).ADS_Trainee.recordCount();
         }},
        {"培训考核", [] { ShowTrainingAssessment(); },
         [](QDialog& d) { return static_cast<TFrm_TrainingAssessment&>(d).FPeriod; },
         [](QDialog& d) {
             return static_cast<TFrm_TrainingAssessment&>(d).ADS_Trainee.recordCount();
         }},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        // The checks sit in a callback, and a window that never opened would skip them all without
        // failing. This flag makes that case fail.
        bool shown = false;
        // Queued before show(), since the step works on the dialog while it is open. It ends with
        // reject() to close the window before the next case.
        runner->then([&](QDialog& d) {
            shown = true;
            const PeriodBoxes boxes = w.boxes(d);
            EXPECT_EQ(boxes.year->currentText(), "2026");
            EXPECT_EQ(w.rows(d), 0);
            QStringList offered;
            EXPECT_TRUE(test::chooseFromList(boxes.year, "2023", &offered));
            EXPECT_EQ(offered, years);
            EXPECT_TRUE(test::chooseFromList(boxes.month, "4"));
            EXPECT_EQ(w.rows(d), 1);
            d.reject();
        });
        w.show();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(runner->pending());
    }
}

KELVORA_DB_TEST_SUITE(TrainingYearsTest);
