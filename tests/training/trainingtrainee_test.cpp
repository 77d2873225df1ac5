#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/modal.h"
#include "core/widgets/recordpicker.h"
#include "training/widgets/trainingcostfrm.h"
#include "training/widgets/trainingtraineefrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;

// Today is 2024-05-15. Plans of May: OPEN (unfinished) and DONE (finished,
// nobody enrolled); two persons and two employees to enrol.
class TrainingTraineeTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(10, 0)));
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志) values "
                     "('OPEN', '安全培训', '2024-05-02 00:00:00', '2024-05-03 00:00:00', 0), "
                     "('DONE', '质量培训', '2024-05-06 00:00:00', '2024-05-07 00:00:00', 1)");
        RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 所属部门编号, 所属部门名称, 所属部门层次编号) "
                     "values ('R1', '张三', 'D1', '总部', 'D1|'), ('R2', '李四', 'D1', '总部', 'D1|')");
        RunSql(db(), "insert into 员工表 (员工编号, 员工姓名, 部门编号, 所属部门, 岗位编号) "
                     "values ('E1', '王五', 'D1', '总部', 'G1'), ('E2', '赵六', 'D1', '总部', 'G2')");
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
    static void chooseNode(QTreeWidget* tree, const QString& caption)
    {
        const auto found = tree->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        tree->setCurrentItem(found.first());
        emit tree->itemClicked(found.first(), 0);
    }
    // The next picker takes every candidate (or is cancelled); meanwhile
    // runs while it is open, after it read the candidates.
    void pickAll(bool confirm = true, std::function<void()> meanwhile = {})
    {
        runner->then([confirm, meanwhile](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            if (!confirm) {
                w.Btn_CancelClick();
                return;
            }
            w.RzBmpButton2Click();
            if (meanwhile)
                meanwhile();
            w.Btn_OKClick();
        });
    }
};

// Persons are enrolled into the chosen plan once each; a finished plan
// refuses them even without trainees; no plan chosen, nothing to do; a
// cancelled pick leaves no transaction open.
TEST_P(TrainingTraineeTest, PersonsAreEnrolledOnceAndNeverIntoAFinishedPlan)
{
    withList<TFrm_TrainingCustomer>(&ShowTrainingCustomer, [this](TFrm_TrainingCustomer& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        triggerAction(list.bbAdd);
        EXPECT_EQ(messages->texts().last(),
                  "请先在左侧栏中选择培训计划后再执行增加培训人员操作！");
        chooseNode(list.TV_OtherOpation, "质量培训");
        triggerAction(list.bbAdd);
        EXPECT_EQ(messages->texts().last(), "此培训计划已经完成，不能再添加新的培训人员！");

        chooseNode(list.TV_OtherOpation, "安全培训");
        pickAll(false);
        triggerAction(list.bbAdd);
        EXPECT_FALSE(Transactions::inTransaction(db()));
        pickAll();
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Trainee.recordCount(), 2);
        pickAll();
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Trainee.recordCount(), 2);
        EXPECT_FALSE(Transactions::inTransaction(db()));
    });
    EXPECT_EQ(committedCount("select count(*) from 培训人员 where 计划编号 = 'OPEN'"), 2);
    EXPECT_EQ(committedValue("select 所属部门层次编号 from 培训人员 where 人员编号 = 'R1'").toString(),
              "D1|");
    EXPECT_EQ(committedCount("select count(*) from 培训人员 where 计划编号 = 'DONE'"), 0);
}

// The person picker speaks of persons and searches their numbers; the
// trainees of a plan renamed after their enrolment still show under it.
TEST_P(TrainingTraineeTest, PickerSpeaksOfPersonsAndTraineesFollowTheirPlansCode)
{
    withList<TFrm_TrainingCustomer>(&ShowTrainingCustomer, [this](TFrm_TrainingCustomer& list) {
        chooseNode(list.TV_OtherOpation, "安全培训");
        runner->then([](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            EXPECT_EQ(w.windowTitle(), "人员选择");
            EXPECT_EQ(w.RzGroupBox3->title(), "已选择人员");
            EXPECT_FALSE(w.Label1->text().contains("器具"));
            EXPECT_FALSE(w.PageControl_Search->isVisible()); // no instrument trees
            EXPECT_FALSE(w.N4->isVisible());
            EXPECT_EQ(w.ADS_Select.recordCount(), 2);
            ASSERT_TRUE(clickButton(w.RzRadioButton3)); // 按编号
            ASSERT_TRUE(test::typeText(w.RzEdit1, "R2"));
            ASSERT_EQ(w.ADS_Select.recordCount(), 1);
            EXPECT_EQ(w.ADS_Select.text("姓名"), "李四");
            w.RzBmpButton2Click();
            w.Btn_OKClick();
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Trainee.recordCount(), 1);
    });
    EXPECT_EQ(committedValue("select 人员编号 from 培训人员 where 计划编号 = 'OPEN'").toString(), "R2");

    RunSql(db(), "update 培训计划 set 计划名称 = '安全生产培训' where 计划编号 = 'OPEN'");
    withList<TFrm_TrainingCustomer>(&ShowTrainingCustomer, [](TFrm_TrainingCustomer& list) {
        chooseNode(list.TV_OtherOpation, "安全生产培训");
        EXPECT_EQ(list.ADS_Trainee.recordCount(), 1);
        EXPECT_EQ(list.ADS_Trainee.text("人员编号"), "R2");
        chooseNode(list.TV_OtherOpation, "质量培训");
        EXPECT_EQ(list.ADS_Trainee.recordCount(), 0);
    });
}

// Employees enrol as persons do, a finished plan refuses them too; their
// assessment is typed into the grid, in its four columns only.
TEST_P(TrainingTraineeTest, EmployeesAreAssessedInTheGrid)
{
    withList<TFrm_TrainingAssessment>(&ShowTrainingAssessment, [this](TFrm_TrainingAssessment& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        EXPECT_EQ(list.Lab_Hint->text(), "请在下面记录框中填写考核信息");
        chooseNode(list.TV_OtherOpation, "质量培训");
        triggerAction(list.bbAdd);
        EXPECT_EQ(messages->texts().last(), "此培训计划已经完成，不能再添加新的培训人员！");
        chooseNode(list.TV_OtherOpation, "安全培训");
        pickAll();
        triggerAction(list.bbAdd);
        ASSERT_EQ(list.ADS_Trainee.recordCount(), 2);

        EXPECT_TRUE(list.DBGridEh1->isEditable());
        DataSetModel* model = list.DBGridEh1->dataModel();
        int score = -1, name = -1;
        for (int c = 0; c < list.DBGridEh1->gridColumnCount(); ++c) {
            if (list.DBGridEh1->gridColumn(c).fieldName == "考核分值")
                score = c;
            if (list.DBGridEh1->gridColumn(c).fieldName == "员工姓名")
                name = c;
        }
        ASSERT_GE(score, 0);
        ASSERT_GE(name, 0);
        EXPECT_TRUE(model->flags(model->index(0, score)) & Qt::ItemIsEditable);
        EXPECT_FALSE(model->flags(model->index(0, name)) & Qt::ItemIsEditable);
        list.ADS_Trainee.first();
        const QString who = list.ADS_Trainee.text("员工编号");
        EXPECT_TRUE(model->setData(model->index(0, score), "88.5"));
        list.ADS_Trainee.next(); // leaving the row saves it
        EXPECT_EQ(committedValue("select 考核分值 from 培训人员 where 员工编号 = ?", {who}).toDouble(),
                  88.5);
    });
    EXPECT_EQ(committedValue("select 岗位编号 from 培训人员 where 员工编号 = 'E2'").toString(), "G2");
}

// Employees enrolled in 培训考核 carry their department whole (code, path,
// level code) as persons do: the window's own department tree finds them
// and the cost analysis counts them under their department. The path is
// the one stored when they are enrolled: another program renamed 二车间
// while the window was open.
TEST_P(TrainingTraineeTest, EmployeesCarryTheirWholeDepartment)
{
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
                 "(1, 0, '总部', 'D1', 'D1|'), (2, 1, '二车间', 'D2', 'D1|D2|')");
    RunSql(db(), "update 员工表 set 部门编号 = 'D2', 所属部门 = '二车间' where 员工编号 = 'E2'");
    withList<TFrm_TrainingAssessment>(&ShowTrainingAssessment, [this](TFrm_TrainingAssessment& list) {
        chooseNode(list.TV_OtherOpation, "安全培训");
        RunSql(otherConnection(), "update 部门表 set departname = '三车间' where departcode = 'D2'");
        pickAll();
        triggerAction(list.bbAdd);
        ASSERT_EQ(list.ADS_Trainee.recordCount(), 2);
        // The window's department tree: 总部 holds both, 三车间 one.
        for (const auto& [caption, count] : {std::pair{"总部", 2}, std::pair{"二车间", 1}}) {
            SCOPED_TRACE(caption);
            chooseNode(list.TV_Master, QString::fromUtf8(caption));
            EXPECT_EQ(list.ADS_Trainee.recordCount(), count);
        }
    });
    const struct
    {
        const char *employee, *code, *path, *level;
    } expected[] = {{"E1", "D1", "总部", "D1|"}, {"E2", "D2", "总部\\三车间", "D1|D2|"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.employee);
        const QList<QSqlRecord> rows = SelectRows(
            otherConnection(),
            "select 所属部门编号, 所属部门名称, 所属部门层次编号, 部门编号, 所属部门 from 培训人员 "
            "where 员工编号 = ?",
            {e.employee});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(0).toString(), e.code);
        EXPECT_EQ(rows[0].value(1).toString(), QString::fromUtf8(e.path));
        EXPECT_EQ(rows[0].value(2).toString(), e.level);
        EXPECT_EQ(rows[0].value(3).toString(), e.code); // the employee's own columns too
    }

    // The plan finished with its costs: both trainees' share goes to their
    // departments, none to "no department".
    RunSql(db(), "update 培训计划 set 完成标志 = 1, 参加人数 = 2, 实际培训费用 = 100, 实际咨询费用 = 0, "
                 "实际其他费用 = 0, 实际总费用 = 100, 实际人均费用 = 50 where 计划编号 = 'OPEN'");
    runner->then([](QDialog& d) {
        auto& list = static_cast<TFrm_TrainingSummary&>(d);
        clickButton(list.RzBitBtn1);
        EXPECT_EQ(list.ADS_Summary.recordCount(), 2);
        EXPECT_FALSE(list.ADS_Summary.locate("所属部门编号", ""));
        for (const char* code : {"D1", "D2"}) {
            SCOPED_TRACE(code);
            ASSERT_TRUE(list.ADS_Summary.locate("所属部门编号", code));
            EXPECT_EQ(list.ADS_Summary.text("实际总费用"), "50.0000");
        }
        d.reject();
    });
    ShowTrainingSummary();
    EXPECT_FALSE(runner->pending());
}

// A score typed into the grid is kept however the operator goes on with the
// cell's editor still open: 关闭, 增加 (its picker cancelled) or another
// month. A row another program deleted meanwhile cannot be written: the
// operator reads why and is asked; keeping the row keeps the window open,
// dropping it closes the window.
TEST_P(TrainingTraineeTest, AScoreTypedIntoTheGridIsNeverLostSilently)
{
    RunSql(db(), "insert into 培训人员 (计划编号, 计划名称, 员工编号, 员工姓名) values "
                 "('OPEN', '安全培训', 'E1', '王五')");
    const auto typeScore = [](TFrm_TrainingAssessment& list, const QString& score) {
        DBGridEh* grid = list.DBGridEh1;
        int column = -1;
        for (int c = 0; c < grid->gridColumnCount(); ++c)
            if (grid->gridColumn(c).fieldName == "考核分值")
                column = c;
        ASSERT_GE(column, 0);
        ASSERT_TRUE(test::activate(&list));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, column));
        for (const QChar c : score)
            QTest::sendKeyEvent(QTest::Click, grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
        ASSERT_TRUE(grid->isEditingCell());
    };
    const auto score = [this] {
        return committedValue("select 考核分值 from 培训人员 where 员工编号 = 'E1'");
    };
    struct Case
    {
        const char* name;
        std::function<void(TFrm_TrainingAssessment&)> goOn;
        bool closes;
    };
    const QList<Case> cases = {
        {"关闭", [](TFrm_TrainingAssessment& list) { triggerAction(list.bbExit); }, true},
        {"增加",
         [this](TFrm_TrainingAssessment& list) {
             pickAll(false);
             triggerAction(list.bbAdd);
         },
         false},
        {"另一个月份",
         [](TFrm_TrainingAssessment& list) {
             EXPECT_TRUE(test::chooseFromList(list.FPeriod.month, "6"));
         },
         false},
    };
    int typed = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++typed;
        bool closed = false;
        withList<TFrm_TrainingAssessment>(&ShowTrainingAssessment, [&](TFrm_TrainingAssessment& list) {
            chooseNode(list.TV_OtherOpation, "安全培训");
            typeScore(list, QString::number(typed));
            c.goOn(list);
            closed = !list.isVisible();
        });
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(score().toInt(), typed);
        EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    }

    // Another program deletes the row while its score is typed.
    withList<TFrm_TrainingAssessment>(&ShowTrainingAssessment, [&](TFrm_TrainingAssessment& list) {
        typeScore(list, "99");
        QSqlDatabase other = otherConnection();
        RunSql(other, "delete from 培训人员 where 员工编号 = 'E1'");
        messages->answer(mb::IdOk);     // why the row was not written
        messages->answer(mb::IdCancel); // keep it
        triggerAction(list.bbExit);
        EXPECT_TRUE(list.isVisible());
        EXPECT_EQ(messages->texts(), (QStringList{"记录已被其他用户修改或删除，请刷新后重试。",
                                                  "修改的数据没有保存，是否放弃修改？"}));
        EXPECT_EQ(list.ADS_Trainee.text("考核分值"), "99");
        messages->answer(mb::IdOk);
        messages->answer(mb::IdOk); // drop it
        triggerAction(list.bbExit);
        EXPECT_FALSE(list.isVisible());
    });
    EXPECT_EQ(committedCount("select count(*) from 培训人员 where 员工编号 = 'E1'"), 0);
}

// Both enrolling windows, as one case each.
struct EnrolWindow
{
    const char* name;
    void (*show)();
    const char* key;  // 人员编号 or 员工编号
    const char* name1; // the first candidate's name column
};
const EnrolWindow EnrolWindows[] = {
    {"培训人员", &ShowTrainingCustomer, "人员编号", "姓名"},
    {"培训考核", &ShowTrainingAssessment, "员工编号", "员工姓名"},
};

// While A's picker is open, B renames the plan, renames the first
// candidate and moves him to 二车间, and deletes the second. A takes every
// one: the first is enrolled as stored now (new name, new department, the
// plan's new name), the second is not, and A is told so.
TEST_P(TrainingTraineeTest, ThePickIsEnrolledAsStoredAtTheSave)
{
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
                 "(1, 0, '总部', 'D1', 'D1|'), (2, 1, '二车间', 'D2', 'D1|D2|')");
    const struct
    {
        const EnrolWindow& window;
        QStringList meanwhile; // B's statements
        const char *first, *second, *newName, *told;
    } cases[] = {
        {EnrolWindows[0],
         {"update 人员管理 set 姓名 = '张三丰', 所属部门编号 = 'D2', 所属部门名称 = '总部\\二车间', "
          "所属部门层次编号 = 'D1|D2|' where 人员编号 = 'R1'",
          "delete from 人员管理 where 人员编号 = 'R2'"},
         "R1", "R2", "张三丰", "所选人员中有1人已被其他用户删除，没有加入培训计划：R2 李四"},
        {EnrolWindows[1],
         {"update 员工表 set 员工姓名 = '王五一', 部门编号 = 'D2', 所属部门 = '二车间' "
          "where 员工编号 = 'E1'",
          "delete from 员工表 where 员工编号 = 'E2'"},
         "E1", "E2", "王五一", "所选员工中有1人已被其他用户删除，没有加入培训计划：E2 赵六"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.name);
        RunSql(db(), "update 培训计划 set 计划名称 = '安全培训' where 计划编号 = 'OPEN'");
        RunSql(db(), "delete from 培训人员");
        messages->clear();
        withList<TFrm_TrainingTraineeBase>(c.window.show, [&](TFrm_TrainingTraineeBase& list) {
            chooseNode(list.TV_OtherOpation, "安全培训");
            pickAll(true, [&] {
                QSqlDatabase other = otherConnection();
                RunSql(other, "update 培训计划 set 计划名称 = '安全生产培训' where 计划编号 = 'OPEN'");
                for (const QString& statement : c.meanwhile)
                    RunSql(other, statement);
            });
            triggerAction(list.bbAdd);
            EXPECT_EQ(messages->texts(), QStringList{c.told});
            ASSERT_EQ(list.ADS_Trainee.recordCount(), 1);
            EXPECT_EQ(list.ADS_Trainee.text(c.window.name1), c.newName);
        });
        const QList<QSqlRecord> rows = SelectRows(
            otherConnection(),
            QString("select %1, %2, 计划名称, 所属部门编号, 所属部门名称, 所属部门层次编号 from 培训人员 "
                    "where 计划编号 = 'OPEN' and %1 is not null")
                .arg(c.window.key, c.window.name1));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(0).toString(), c.first);
        EXPECT_EQ(rows[0].value(1).toString(), c.newName);
        EXPECT_EQ(rows[0].value(2).toString(), "安全生产培训");
        EXPECT_EQ(rows[0].value(3).toString(), "D2");
        EXPECT_EQ(rows[0].value(4).toString(), "总部\\二车间");
        EXPECT_EQ(rows[0].value(5).toString(), "D1|D2|");
    }
}

// While A's picker is open, B deletes the plan, or finishes it. A takes
// every candidate: nothing is enrolled, A reads why, and after a delete
// the tree no longer offers the plan.
TEST_P(TrainingTraineeTest, APlanDeletedOrFinishedWhileThePickerIsOpenTakesNoOne)
{
    const struct
    {
        const char* name;
        const char* other;
        const char* told;
        bool offered; // the plan still in the tree afterwards
    } changes[] = {
        {"删除", "delete from 培训计划 where 计划编号 = 'OPEN'",
         "记录已被其他用户修改或删除，请刷新后重试。", false},
        {"完成", "update 培训计划 set 完成标志 = 1 where 计划编号 = 'OPEN'",
         "此培训计划已经完成，不能再添加新的培训人员！", true},
    };
    for (const EnrolWindow& window : EnrolWindows)
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(window.name) + " " + change.name);
            RunSql(db(), "delete from 培训计划 where 计划编号 = 'OPEN'");
            RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志) values "
                         "('OPEN', '安全培训', '2024-05-02 00:00:00', '2024-05-03 00:00:00', 0)");
            messages->clear();
            withList<TFrm_TrainingTraineeBase>(window.show, [&](TFrm_TrainingTraineeBase& list) {
                chooseNode(list.TV_OtherOpation, "安全培训");
                pickAll(true, [&] { RunSql(otherConnection(), change.other); });
                triggerAction(list.bbAdd);
                EXPECT_EQ(messages->texts(), QStringList{change.told});
                EXPECT_EQ(list.ADS_Trainee.recordCount(), 0);
                EXPECT_EQ(!list.TV_OtherOpation
                               ->findItems("安全培训", Qt::MatchRecursive | Qt::MatchExactly)
                               .isEmpty(),
                          change.offered);
                EXPECT_FALSE(Transactions::inTransaction(db()));
            });
            EXPECT_EQ(committedCount("select count(*) from 培训人员"), 0);
        }
}

// A typed score that can no longer be written (another program deleted its
// row) and that the operator keeps stops the command that asked to save
// it: the reason and the question are said once, and the tree choice, the
// quick-search text and the typed score stay. The same for every command.
TEST_P(TrainingTraineeTest, AKeptRowStopsTheCommandThatAskedToSaveIt)
{
    RunSql(db(), "insert into 培训人员 (计划编号, 计划名称, 员工编号, 员工姓名) values "
                 "('OPEN', '安全培训', 'E1', '王五')");
    withList<TFrm_TrainingAssessment>(&ShowTrainingAssessment, [&](TFrm_TrainingAssessment& list) {
        chooseNode(list.TV_OtherOpation, "安全培训");
        {
            // Text left in the quick-search box (its search is not this list's).
            const QSignalBlocker quiet(list.RzEdit1);
            list.RzEdit1->setText("王");
        }
        DBGridEh* grid = list.DBGridEh1;
        int column = -1;
        for (int c = 0; c < grid->gridColumnCount(); ++c)
            if (grid->gridColumn(c).fieldName == "考核分值")
                column = c;
        ASSERT_GE(column, 0);
        ASSERT_TRUE(test::activate(&list));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, column));
        for (const QChar c : QString("77"))
            QTest::sendKeyEvent(QTest::Click, grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
        ASSERT_TRUE(grid->isEditingCell());
        RunSql(otherConnection(), "delete from 培训人员 where 员工编号 = 'E1'");
        const struct
        {
            const char* name;
            QAction* command;
        } commands[] = {{"显示全部", list.bbRefresh},
                        {"增加", list.bbAdd},
                        {"删除", list.bbDel},
                        {"界面调整", list.bbDesktop},
                        {"导出到Excel", list.bbToExcelNew}};
        for (const auto& c : commands) {
            SCOPED_TRACE(c.name);
            messages->clear();
            const int shown = runner->shown();
            messages->answer(mb::IdOk);     // why the row was not written
            messages->answer(mb::IdCancel); // keep it
            triggerAction(c.command);
            EXPECT_EQ(messages->texts(), (QStringList{"记录已被其他用户修改或删除，请刷新后重试。",
                                                      "修改的数据没有保存，是否放弃修改？"}));
            EXPECT_EQ(runner->shown(), shown);
            ASSERT_NE(list.TV_OtherOpation->currentItem(), nullptr);
            EXPECT_EQ(list.TV_OtherOpation->currentItem()->text(0), "安全培训");
            EXPECT_EQ(list.RzEdit1->text(), "王");
            EXPECT_TRUE(list.ADS_Trainee.isEditing());
            EXPECT_EQ(list.ADS_Trainee.text("考核分值"), "77");
        }
        // Dropped, the command runs.
        messages->clear();
        messages->answer(mb::IdOk);
        messages->answer(mb::IdOk);
        triggerAction(list.bbRefresh);
        EXPECT_EQ(messages->texts().size(), 2);
        EXPECT_FALSE(list.ADS_Trainee.isEditing());
        EXPECT_EQ(list.RzEdit1->text(), "");
    });
}

KELVORA_DB_TEST_SUITE(TrainingTraineeTest);
