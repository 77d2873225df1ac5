#include "core/clock.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "training/widgets/trainingplanfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Today is 2024-05-15; plan P1 starts in May, plan P2 in June.
class TrainingPlanTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(10, 0)));
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
                     "values ('P1', '五月计划', '2024-05-02 00:00:00', '2024-05-03 00:00:00', '安全', 0), "
                     "('P2', '六月计划', '2024-06-02 00:00:00', '2024-06-03 00:00:00', '安全', 0)");
    }
    void TearDown() override
    {
        Clock::reset();
        test::WindowTest::TearDown();
    }
    void withList(const std::function<void(TFrm_TrainingPlan&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_TrainingPlan&>(d));
            d.reject();
        });
        ShowTrainingPlan();
        EXPECT_FALSE(runner->pending());
    }
};

// The boxes choose the month; a plan's courses follow it; a course gets its
// number and its plan; a plan with a course is not deleted, one without is.
TEST_P(TrainingPlanTest, TheMonthChoosesThePlansAndCoursesFollowThem)
{
    withList([this](TFrm_TrainingPlan& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        EXPECT_EQ(list.FPeriod.year->currentText(), "2024");
        EXPECT_EQ(list.FPeriod.month->currentText(), "5");
        ASSERT_EQ(list.ADS_Plan.recordCount(), 1);
        EXPECT_EQ(list.ADS_Plan.text("计划编号"), "P1");

        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanCourseEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加培训课程");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            typeText(e.Edt_Name, "消防");
            clickButton(e.frame.Btn_OK);
        });
        clickButton(list.Btn_AddCourse);
        EXPECT_EQ(list.ADS_Course.recordCount(), 1);

        triggerAction(list.bbDel);
        EXPECT_EQ(messages->texts().last(),
                  "此培训计划已有培训课程或培训人员，请先删除它们后再删除培训计划！");

        list.FPeriod.month->setCurrentText("6");
        ASSERT_EQ(list.ADS_Plan.recordCount(), 1);
        EXPECT_EQ(list.ADS_Plan.text("计划编号"), "P2");
        EXPECT_EQ(list.ADS_Course.recordCount(), 0);
        triggerAction(list.bbDel); // answered OK
        EXPECT_TRUE(list.ADS_Plan.isEmpty());
        messages->clear();
        clickButton(list.Btn_AddCourse);
        EXPECT_EQ(messages->texts(), QStringList{"请先填写培训计划"});
    });
    EXPECT_EQ(committedValue("select 计划编号 from 培训课程 where 课程名称 = '消防'").toString(), "P1");
    EXPECT_EQ(committedValue("select 计划名称 from 培训课程 where 课程名称 = '消防'").toString(),
              "五月计划");
    EXPECT_FALSE(committedValue("select 课程编号 from 培训课程").toString().isEmpty());
    EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'P2'"), 0);
    EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'P1'"), 1);
}

// A new plan: the finished box shows only once it was saved, a code drawn
// only into a blank box unless replaced, a taken code refused.
TEST_P(TrainingPlanTest, ANewPlanIsNumberedUniquelyAndFinishedOnlyAfterItsFirstSave)
{
    withList([this](TFrm_TrainingPlan& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_FALSE(e.CB_Finished->isVisible());
            typeText(e.Edt_Number, "P2");
            typeText(e.Edt_Name, "新计划");
            e.Cmb_Category->setCurrentText("安全");
            e.FDataSet->setValue("培训类别", "安全");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "此计划编号已经存在，请重新输入计划编号！");
            e.act_GenerateNumber->trigger(); // the box holds a code: nothing
            EXPECT_EQ(e.Edt_Number->text(), "P2");
            e.act_ReplaceNumber->trigger();
            EXPECT_NE(e.Edt_Number->text(), "P2");
            EXPECT_EQ(e.Edt_Number->text().size(), 6);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        ASSERT_TRUE(list.ADS_Plan.locate("计划名称", "新计划"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            EXPECT_TRUE(e.CB_Finished->isVisible());
            clickButton(e.CB_Finished);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    EXPECT_EQ(committedValue("select 完成标志 from 培训计划 where 计划名称 = '新计划'").toInt(), 1);
    EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'P2'"), 1);
}

// A double click on the blank code box of a new plan draws a code; on a box
// that holds one it leaves it.
TEST_P(TrainingPlanTest, ADoubleClickDrawsACodeIntoABlankBoxOnly)
{
    withList([this](TFrm_TrainingPlan& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            ASSERT_TRUE(e.Edt_Number->text().isEmpty());
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            const QString drawn = e.Edt_Number->text();
            EXPECT_EQ(drawn.size(), 6);
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(e.Edt_Number->text(), drawn);
            typeText(e.Edt_Name, "双击计划");
            e.Cmb_Category->setCurrentText("安全");
            e.FDataSet->setValue("培训类别", "安全");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible());
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(
        committedValue("select 计划编号 from 培训计划 where 计划名称 = '双击计划'").toString().size(),
        6);
}

// A saved plan keeps its code: the box takes no typing and draws no new
// code, and its courses stay with it.
TEST_P(TrainingPlanTest, ASavedPlansCodeStaysFixed)
{
    RunSql(db(), "insert into 培训课程 (计划编号, 课程名称) values ('P1', '消防')");
    withList([this](TFrm_TrainingPlan& list) {
        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "P1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            EXPECT_FALSE(e.Edt_Number->isEnabled());
            EXPECT_FALSE(e.act_GenerateNumber->isEnabled());
            EXPECT_FALSE(e.act_ReplaceNumber->isEnabled());
            e.GenerateNumber(true);
            EXPECT_EQ(e.Edt_Number->text(), "P1");
            typeText(e.Edt_Name, "五月安全计划");
            // Even a code set behind the box's back is not saved.
            ASSERT_TRUE(e.FDataSet->isEditing());
            e.FDataSet->setValue("计划编号", "P9");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        EXPECT_FALSE(messages->texts().contains("此计划编号已经存在，请重新输入计划编号！"));
    });
    EXPECT_EQ(committedValue("select 计划名称 from 培训计划 where 计划编号 = 'P1'").toString(),
              "五月安全计划");
    EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'P9'"), 0);
    EXPECT_EQ(committedCount("select count(*) from 培训课程 where 计划编号 = 'P1'"), 1);
}

// Renaming a plan writes the new name into its courses and trainees in the
// same save; the other plan's copies keep their name.
TEST_P(TrainingPlanTest, ARenamedPlansNameFollowsIntoItsCoursesAndTrainees)
{
    for (const char* plan : {"P1", "P2"}) {
        const QString name = QString(plan) == "P1" ? "五月计划" : "六月计划";
        RunSql(db(), "insert into 培训课程 (计划编号, 计划名称, 课程名称) values (?, ?, '消防')",
               {plan, name});
        RunSql(db(), "insert into 培训人员 (计划编号, 计划名称, 姓名) values (?, ?, '张三')",
               {plan, name});
    }
    withList([&](TFrm_TrainingPlan& list) {
        ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "P1"));
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlanEdit&>(d);
            typeText(e.Edt_Name, "五月安全计划");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    for (const char* table : {"培训课程", "培训人员"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(committedCount(QString("select count(*) from %1 where 计划编号 = 'P1' and "
                                         "计划名称 = '五月安全计划'")
                                     .arg(table)),
                  1);
        EXPECT_EQ(committedCount(QString("select count(*) from %1 where 计划名称 = '五月计划'")
                                     .arg(table)),
                  0);
        EXPECT_EQ(committedCount(QString("select count(*) from %1 where 计划编号 = 'P2' and "
                                         "计划名称 = '六月计划'")
                                     .arg(table)),
                  1);
    }
}

// While A's "确实要删除所选择的信息吗?" box is open on P1 (no course, no
// trainee), B enrols a trainee, adds a course or deletes the plan: A's OK
// decides on the plan as stored then. Nobody meanwhile: P1 goes.
TEST_P(TrainingPlanTest, APlanIsDeletedOnlyIfUnusedAfterTheConfirmation)
{
    // Records like the fixture's recorder; B acts while the question is open.
    struct Peeking : test::MessageRecorder
    {
        std::function<void(const QString&)> peek;
        int messageBox(const QString& text, const QString& caption, int style) override
        {
            if (peek)
                peek(text);
            return MessageRecorder::messageBox(text, caption, style);
        }
    };
    const QString inUse = "此培训计划已有培训课程或培训人员，请先删除它们后再删除培训计划！";
    const struct
    {
        const char* name;
        const char* other; // B's statement, or none
        QString told;      // after the question
        bool kept;
    } cases[] = {
        {"B enrols a trainee",
         "insert into 培训人员 (计划编号, 计划名称, 人员编号) values ('P1', '五月计划', 'R1')", inUse,
         true},
        {"B adds a course", "insert into 培训课程 (计划编号, 计划名称, 课程名称) values ('P1', '五月计划', '消防')",
         inUse, true},
        {"B deletes the plan", "delete from 培训计划 where 计划编号 = 'P1'",
         "记录已被其他用户修改或删除，请刷新后重试。", false},
        {"nobody", nullptr, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 培训人员");
        RunSql(db(), "delete from 培训课程");
        RunSql(db(), "delete from 培训计划 where 计划编号 = 'P1'");
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
                     "values ('P1', '五月计划', '2024-05-02 00:00:00', '2024-05-03 00:00:00', '安全', 0)");
        auto peeking = std::make_shared<Peeking>();
        const std::shared_ptr<MessageSink> previous = setMessageSink(peeking);
        peeking->peek = [&](const QString& text) {
            if (text == "确实要删除所选择的信息吗?" && c.other)
                RunSql(otherConnection(), c.other);
        };
        withList([&](TFrm_TrainingPlan& list) {
            ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "P1"));
            triggerAction(list.bbDel);
            EXPECT_EQ(list.ADS_Plan.locate("计划编号", "P1"), c.kept);
        });
        setMessageSink(previous);
        QStringList told{"确实要删除所选择的信息吗?"};
        if (!c.told.isEmpty())
            told << c.told;
        EXPECT_EQ(peeking->texts(), told);
        EXPECT_EQ(committedCount("select count(*) from 培训计划 where 计划编号 = 'P1'"),
                  c.kept ? 1 : 0);
        // Whatever B added stays with its plan.
        EXPECT_EQ(committedCount("select count(*) from 培训人员 where 计划编号 = 'P1'") +
                      committedCount("select count(*) from 培训课程 where 计划编号 = 'P1'"),
                  c.kept ? 1 : 0);
    }
}

// While A's new course is open, B renames the plan or deletes it: the
// course is saved with the plan's name as stored, or refused with the
// changed-row text and nothing written (the entry stays until A leaves).
TEST_P(TrainingPlanTest, ANewCourseAttachesToThePlanAsStoredAtTheSave)
{
    const struct
    {
        const char* name;
        const char* other;
        const char* planName; // of the saved course, or none
    } cases[] = {
        {"B renames the plan", "update 培训计划 set 计划名称 = '五月安全计划' where 计划编号 = 'P1'",
         "五月安全计划"},
        {"B deletes the plan", "delete from 培训计划 where 计划编号 = 'P1'", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 培训课程");
        RunSql(db(), "delete from 培训计划 where 计划编号 = 'P1'");
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
                     "values ('P1', '五月计划', '2024-05-02 00:00:00', '2024-05-03 00:00:00', '安全', 0)");
        messages->clear();
        withList([&](TFrm_TrainingPlan& list) {
            ASSERT_TRUE(list.ADS_Plan.locate("计划编号", "P1"));
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_TrainingPlanCourseEdit&>(d);
                typeText(e.Edt_Name, "消防");
                RunSql(otherConnection(), c.other);
                clickButton(e.frame.Btn_OK);
                EXPECT_EQ(e.isVisible(), c.planName == nullptr);
                if (e.isVisible()) {
                    EXPECT_EQ(e.Edt_Name->text(), "消防");
                    clickButton(e.frame.Btn_Cancel);
                }
            });
            clickButton(list.Btn_AddCourse);
        });
        if (c.planName) {
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
            EXPECT_EQ(committedValue("select 计划名称 from 培训课程 where 课程名称 = '消防'").toString(),
                      c.planName);
        } else {
            EXPECT_EQ(messages->texts().value(0), "记录已被其他用户修改或删除，请刷新后重试。");
            EXPECT_EQ(committedCount("select count(*) from 培训课程"), 0);
        }
    }
}

KELVORA_DB_TEST_SUITE(TrainingPlanTest);
