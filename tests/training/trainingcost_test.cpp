/*
 * Drives the cost windows as an operator would and compares what they show with what is committed.
 * The fixture fixes the date, stores the plans and signs in an operator; each test then opens a
 * list window through withList, whose step works in that window and queues further steps for the
 * dialogs it opens. One test changes a plan from a second connection while the editor is open, to
 * show which figures a save relies on. The others cover the analysis window, its prints and the
 * trainees without a department.
 */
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
        // A skip or fatal failure in the base SetUp only leaves that function, so this one has to
        // stop by itself before it uses the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The clock is fixed before a window opens, since the analysis window takes its first
        // range from today's month: 1 to 31 May.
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
        // Person numbers are the plan code and an index, such as DONE0 to DONE2; the test of
        // trainees without a department picks its rows by them.
        for (const QString plan : {"THREE", "DONE"})
            for (int i = 0; i < 3; ++i)
                RunSql(db(), "insert into 培训人员 (计划编号, 人员编号, 所属部门编号) values (?, ?, 'D1')",
                       {plan, plan + QString::number(i)});
        CurrentOperator op;
        op.userName = "甲";
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
    }
    // The operator and the clock outlive the fixture object, so both are put back before the base
    // class takes down the rest.
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    // Opens a list window with show and runs step in it. The step is queued first because the
    // window's modal run uses it up. The cast is unchecked, so List must be the class that show
    // opens. reject() also runs when an ASSERT in the step returns early, so the window still
    // closes, and the last check catches a queued step that no dialog took.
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
    // Reads a committed column as text, so that Money::parse gets decimal text. The column name is
    // joined into the statement because a placeholder can stand only for a value. A NULL column
    // comes back as empty text, for which Money::parse has no value, so ask only for columns that
    // are filled.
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
        // The editor's step has to be queued before the action is triggered: the editor runs
        // modally inside triggerAction, which returns once the editor has closed.
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingMoneyEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加培训费用");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_FALSE(e.frame.Btn_SaveApp->isVisible());
            EXPECT_EQ(e.Lab_Heads->text(), "参加培训人数：3(人)");
            typeText(e.FActual.training, "100.00");
            EXPECT_EQ(e.FActual.total->text(), "100.0000");
            EXPECT_EQ(e.FActual.perHead->text(), "33.3333");
            // Planned and actual costs are totalled apart: 50 + 0.01 is 50.0100, and over three
            // heads 16.6700.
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

        // No step is queued for this plan, because the refusal comes as a message and no editor
        // opens.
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

// Another operator acts on plan TWO (two trainees of D1) while A's 填写费用
// is open; A types 实际培训费用 300 and presses 确定. The save decides on the
// plan as stored then: the totals and the per-head cost come from the parts
// as stored (B's 咨询费用 counts) over the trainees as enrolled then; a plan
// finished or deleted meanwhile takes nothing, and the editor keeps A's
// entry. The two analyses then agree on the plan's costs.
TEST_P(TrainingCostTest, TheCostSaveWorksOutTotalsFromThePlanAsStoredThen)
{
    const QString changedRow = "记录已被其他用户修改或删除，请刷新后重试。";
    // An empty message marks a save that goes through, and a null training one that is refused. In
    // the first case B's 50 joins A's 300: 350 over two heads is 175. In the second the 300 is
    // shared by three, which gives 100 although the editor showed 150.
    const struct
    {
        const char* name;
        const char* other;    // B's statement on plan TWO
        QString message;      // what A reads at 确定, if anything
        const char* training; // what is stored then
        const char* total;
        const char* perHead;
        int heads;
    } cases[] = {
        {"B saves 咨询费用 50",
         "update 培训计划 set 实际咨询费用 = 50, 实际总费用 = 50, 实际人均费用 = 25, 参加人数 = 2 "
         "where 计划编号 = 'TWO'",
         {}, "300.0000", "350.0000", "175.0000", 2},
        {"B enrols a third trainee",
         "insert into 培训人员 (计划编号, 人员编号, 所属部门编号) values ('TWO', 'TWO2', 'D1')", {},
         "300.0000", "300.0000", "100.0000", 3},
        {"B finishes the plan", "update 培训计划 set 完成标志 = 1 where 计划编号 = 'TWO'",
         "此培训计划已经完成，不能修改费用信息！", nullptr, nullptr, nullptr, 0},
        {"B deletes the plan", "delete from 培训计划 where 计划编号 = 'TWO'", changedRow, nullptr,
         nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same plan with two trainees, since the one before may have
        // left it finished, deleted or with a third trainee. The trainees are deleted by a
        // statement of their own, so that TWO2 does not raise the next count.
        RunSql(db(), "delete from 培训计划 where 计划编号 = 'TWO'");
        RunSql(db(), "delete from 培训人员 where 计划编号 = 'TWO'");
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志) values "
                     "('TWO', '两人', '2024-05-08 00:00:00', '2024-05-09 00:00:00', 0)");
        for (int i = 0; i < 2; ++i)
            RunSql(db(), "insert into 培训人员 (计划编号, 人员编号, 所属部门编号) values ('TWO', ?, 'D1')",
                   {"TWO" + QString::number(i)});
        // The checks after the window closes look at the first message or at there being none, so
        // messages of an earlier case must be gone.
        messages->clear();
        withList<TFrm_TrainingMoney>(&ShowTrainingMoney, [&](TFrm_TrainingMoney& list) {
            ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "TWO"));
            // Capturing by reference is sound here, as both steps run before withList returns and
            // the loop's variables are still alive.
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_TrainingMoneyEdit&>(d);
                EXPECT_EQ(e.Lab_Heads->text(), "参加培训人数：2(人)");
                // B's change lands after the editor has counted two trainees and before A
                // confirms, so the editor's own figures are out of date when it saves.
                RunSql(otherConnection(), c.other);
                typeText(e.FActual.training, "300");
                EXPECT_EQ(e.FActual.perHead->text(), "150.0000"); // as the editor counted
                clickButton(e.frame.Btn_OK);
                if (c.message.isEmpty()) {
                    EXPECT_FALSE(e.isVisible());
                    return;
                }
                // Refused: the entry stays for A, and leaving drops it.
                EXPECT_TRUE(e.isVisible());
                EXPECT_EQ(Money::fromVariant(e.FDataSet->value("实际培训费用")).toString(),
                          "300.0000");
                // A refused save leaves the editor open; Cancel closes it, and control goes back
                // to the list's step.
                clickButton(e.frame.Btn_Cancel);
            });
            triggerAction(list.bbEdit);
            if (c.training) {
                // The list shows what was stored.
                EXPECT_EQ(Money::fromVariant(list.ADS_Plan.value("实际总费用")).toString(), c.total);
                EXPECT_EQ(list.ADS_Plan.value("参加人数").toInt(), c.heads);
            }
        });
        // value(0) gives an empty text when there was no message, so a missing refusal fails the
        // comparison instead of reading past the end of the list.
        if (c.message.isEmpty())
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        else
            EXPECT_EQ(messages->texts().value(0), c.message);
        if (!c.training) {
            // One count serves both refusals: a finished plan still has its row with these columns
            // NULL, and a deleted plan has no row, so either gives 0.
            EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'TWO' and "
                                     "(实际培训费用 is not null or 参加人数 is not null)"),
                      0);
            continue;
        }
        EXPECT_EQ(Money::parse(stored("TWO", "实际培训费用"))->toString(), c.training);
        EXPECT_EQ(Money::parse(stored("TWO", "实际总费用"))->toString(), c.total);
        EXPECT_EQ(Money::parse(stored("TWO", "实际人均费用"))->toString(), c.perHead);
        EXPECT_EQ(committedCount("select 参加人数 from 培训计划 where 计划编号 = 'TWO'"), c.heads);
        // By plan and by department the plan costs the same.
        RunSql(db(), "update 培训计划 set 完成标志 = 1 where 计划编号 = 'TWO'");
        // The analysis is asked for finished plans only, which is why TWO was marked finished just
        // before. The two days leave out DONE, which lies on 6 and 7 May, so one row is expected
        // from each analysis.
        const CostAnalysisRange range{QDate(2024, 5, 8), QDate(2024, 5, 9), false, {}};
        const auto plans = AnalyseCostsByPlan(db(), range);
        const auto departs = AnalyseCostsByDepartment(db(), range);
        ASSERT_EQ(plans.size(), 1);
        ASSERT_EQ(departs.size(), 1);
        // The plan's row has a total of its own beside the three parts; both have to come to the
        // stored total.
        EXPECT_EQ(plans[0].total.toString(), c.total);
        EXPECT_EQ(plans[0].actual.total().toString(), c.total);
        // The trainees all belong to D1 and the stored head count equals their number, so the
        // department bears the whole cost: in the second case 300 × 3/3.
        EXPECT_EQ(departs[0].total().toString(), c.total);
    }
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
        // DONE is the only finished plan, and its three trainees are all in D1, so the one row
        // carries the full 100.00.
        ASSERT_EQ(list.ADS_Summary.recordCount(), 1);
        EXPECT_EQ(list.ADS_Summary.text("部门名称"), "总部");
        EXPECT_EQ(list.ADS_Summary.text("参培人次"), "3");
        EXPECT_EQ(list.ADS_Summary.text("实际总费用"), "100.0000");
        EXPECT_EQ(list.ADS_Summary.text("实际人均费用"), "33.3333");
        list.act_PlanReport->trigger();
        EXPECT_EQ(messages->texts().last(), "请先按培训计划进行数据统计！");
        // Cleared so that the check after the print proves that this print raised no message.
        messages->clear();
        // The preview is modal too, so the step that closes it is queued before the print is
        // triggered.
        runner->then([](QDialog& d) {
            EXPECT_TRUE(dynamic_cast<TFrm_ReportPreview*>(&d));
            d.reject();
        });
        list.act_DepartReport->trigger();
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();

        // Switching to the analysis by plan is expected to reload the rows at once: they are
        // checked without another click on the query button.
        clickButton(list.RB_Plan);
        EXPECT_FALSE(list.Edt_Depart->isVisible());
        ASSERT_EQ(list.ADS_Summary.recordCount(), 1);
        EXPECT_EQ(list.ADS_Summary.text("计划编号"), "DONE");
        EXPECT_EQ(list.ADS_Summary.text("实际人均费用"), "33.3333");
        list.act_DepartReport->trigger();
        EXPECT_EQ(messages->texts().last(), "请先按部门进行数据统计！");

        // The unfinished plans come in after a new query. EMPTY is among the three rows, so a plan
        // with neither trainees nor costs is still listed by plan.
        clickButton(list.CB_Unfinished);
        clickButton(list.RzBitBtn1);
        EXPECT_EQ(list.ADS_Summary.recordCount(), 3);
    });
}

// Trainees without a department, whether stored NULL or '', make one row
// with one share of the costs on both kinds.
TEST_P(TrainingCostTest, TraineesWithoutADepartmentMakeOneRow)
{
    // DONE0 gets NULL and DONE1 an empty text, while DONE2 keeps D1, so two rows are expected
    // instead of three.
    RunSql(db(), "update 培训人员 set 所属部门编号 = NULL where 人员编号 = 'DONE0'");
    RunSql(db(), "update 培训人员 set 所属部门编号 = '' where 人员编号 = 'DONE1'");
    withList<TFrm_TrainingSummary>(&ShowTrainingSummary, [](TFrm_TrainingSummary& list) {
        clickButton(list.RzBitBtn1);
        ASSERT_EQ(list.ADS_Summary.recordCount(), 2);
        // The plan's 100.00 is shared over its stored three heads: two thirds is 66.6667 and one
        // third 33.3333, together 100.0000 again. The rows are found by department code, so their
        // order does not matter.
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
