#include "core/autoid.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "training/training.h"
#include "tests/support/lockholder.h"
#include "tests/support/dbfixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;

class TrainingLogicTest : public test::DataModuleTest
{
protected:
    // A plan in May 2024 with its actual costs and head count.
    void addPlan(const QString& code, const QString& start, const QString& end, bool finished,
                 const QVariant& heads, const QString& training, const QString& consulting = "0",
                 const QString& other = "0")
    {
        RunSql(db(),
               "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志, 参加人数, "
               "实际培训费用, 实际咨询费用, 实际其他费用) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {code, code + "名称", start, end, finished ? 1 : 0, heads, training, consulting,
                other});
    }
    void addTrainees(const QString& plan, const QString& depart, int count)
    {
        for (int i = 0; i < count; ++i)
            RunSql(db(),
                   "insert into 培训人员 (计划编号, 计划名称, 人员编号, 所属部门编号) "
                   "values (?, ?, ?, ?)",
                   {plan, plan, QString("%1-%2-%3").arg(plan, depart).arg(i), depart});
    }
    CostAnalysisRange may(bool unfinished = false, const QString& depart = {})
    {
        return {QDate(2024, 5, 1), QDate(2024, 5, 31), unfinished, depart};
    }
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '总部', 'D1', 'D1|'), (2, 0, '车间', 'D2', 'D2|')");
    }
};

// 100.00 + 0 + 0 over three trainees: 100.0000 in all and 33.3333 a head,
// by department and by plan alike; a department share of a plan is the
// plan's cost over its stored head count times the department's trainees,
// and the per-head cost is the total over all the department's trainees.
TEST_P(TrainingLogicTest, CostsAreSharedOutExactlyByDepartment)
{
    addPlan("P1", "2024-05-02 09:00:00", "2024-05-31 17:00:00", true, 3, "100.00");
    addTrainees("P1", "D1", 3);
    auto rows = AnalyseCostsByDepartment(db(), may());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].departName, "总部");
    EXPECT_EQ(rows[0].trainees, 3);
    EXPECT_EQ(rows[0].total().toString(), "100.0000");
    EXPECT_EQ(rows[0].perHead().toString(), "33.3333");
    EXPECT_EQ(DepartCostValues(rows[0]).value("实际人均费用").toString(), "33.3333");

    // A second plan: two trainees of D1 and one of D2 share 90 + 9 + 0.03.
    addPlan("P2", "2024-05-10 00:00:00", "2024-05-12 00:00:00", true, 3, "90", "9", "0.03");
    addTrainees("P2", "D1", 2);
    addTrainees("P2", "D2", 1);
    rows = AnalyseCostsByDepartment(db(), may());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].departCode, "D1");
    EXPECT_EQ(rows[0].trainees, 5);
    EXPECT_EQ(rows[0].actual.training.toString(), "160.0000");
    EXPECT_EQ(rows[0].actual.consulting.toString(), "6.0000");
    EXPECT_EQ(rows[0].actual.other.toString(), "0.0200");
    EXPECT_EQ(rows[0].total().toString(), "166.0200");
    EXPECT_EQ(rows[0].perHead().toString(), "33.2040");
    EXPECT_EQ(rows[1].departCode, "D2");
    EXPECT_EQ(rows[1].total().toString(), "33.0100");
    EXPECT_EQ(rows[1].perHead().toString(), "33.0100");

    // One department only.
    rows = AnalyseCostsByDepartment(db(), may(false, "D2"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].departCode, "D2");

    const auto plans = AnalyseCostsByPlan(db(), may());
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].planCode, "P1");
    EXPECT_EQ(plans[0].actual.training.toString(), "100.0000");
    EXPECT_EQ(PlanCostValues(plans[1]).value("实际其他费用").toString(), "0.0300");
}

// Which plans enter: only finished ones unless asked, only those lying
// wholly inside the range (a plan ending late on the last day is inside);
// a plan whose head count was never saved shares nothing and divides by
// nobody.
TEST_P(TrainingLogicTest, TheRangeAndTheFinishedFlagChooseThePlans)
{
    addPlan("IN", "2024-05-01 00:00:00", "2024-05-31 18:00:00", true, 1, "10");
    addPlan("OPEN", "2024-05-03 00:00:00", "2024-05-04 00:00:00", false, 1, "20");
    addPlan("EARLY", "2024-04-30 00:00:00", "2024-05-04 00:00:00", true, 1, "40");
    addPlan("LATE", "2024-05-30 00:00:00", "2024-06-01 00:00:00", true, 1, "80");
    addPlan("NOHEADS", "2024-05-05 00:00:00", "2024-05-06 00:00:00", true, QVariant(), "160");
    for (const QString plan : {"IN", "OPEN", "EARLY", "LATE", "NOHEADS"})
        addTrainees(plan, "D1", 1);
    auto codes = [](const QList<PlanCostRow>& rows) {
        QStringList list;
        for (const auto& r : rows)
            list << r.planCode;
        return list;
    };
    EXPECT_EQ(codes(AnalyseCostsByPlan(db(), may())), QStringList({"IN", "NOHEADS"}));
    EXPECT_EQ(codes(AnalyseCostsByPlan(db(), may(true))), QStringList({"IN", "OPEN", "NOHEADS"}));
    auto rows = AnalyseCostsByDepartment(db(), may());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].trainees, 2);
    EXPECT_EQ(rows[0].total().toString(), "10.0000");
    EXPECT_EQ(rows[0].perHead().toString(), "5.0000");
    rows = AnalyseCostsByDepartment(db(), may(true));
    EXPECT_EQ(rows[0].total().toString(), "30.0000");
    // Nobody in the range at all: no rows, nothing divided.
    EXPECT_TRUE(AnalyseCostsByDepartment(db(), {QDate(2023, 1, 1), QDate(2023, 1, 31), false, {}}).isEmpty());
    const CostGroup hundred{*Money::parse("100"), {}, {}};
    EXPECT_EQ(hundred.perHead(0).toString(), "0.0000");
}

// The analysis divides by the head count stored with the costs, not by the
// trainees enrolled since: two heads saved, a third enrolled later.
TEST_P(TrainingLogicTest, TheStoredHeadCountSharesTheCosts)
{
    addPlan("P1", "2024-05-02 00:00:00", "2024-05-03 00:00:00", true, 2, "100.00");
    addTrainees("P1", "D1", 2);
    addTrainees("P1", "D2", 1);
    const auto rows = AnalyseCostsByDepartment(db(), may());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].total().toString(), "100.0000");
    EXPECT_EQ(rows[1].total().toString(), "50.0000");
    EXPECT_EQ(rows[1].perHead().toString(), "50.0000");
    EXPECT_EQ(PlanTraineeCount(db(), "P1"), 3);
}

// Enrolment adds each candidate once, refuses a finished plan wholly, and
// a failure part way adds no one. Every copy is what is stored at the
// save: the plan's name and the person's or employee's columns.
TEST_P(TrainingLogicTest, EnrolmentIsOneTransactionAndRespectsTheFinishedPlan)
{
    addPlan("P1", "2024-05-02 00:00:00", "2024-05-03 00:00:00", false, QVariant(), "0");
    addPlan("DONE", "2024-05-02 00:00:00", "2024-05-03 00:00:00", true, QVariant(), "0");
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 所属部门编号, 所属部门名称) values "
                 "('A', '甲', 'D1', '总部'), ('B', '乙', NULL, NULL), ('C', '丁', NULL, NULL), "
                 "('D', '戊', NULL, NULL)");
    RunSql(db(), "insert into 员工表 (员工编号, 员工姓名, 部门编号, 岗位编号, 管理级别) values "
                 "('E1', '丙', 'D2', 'G1', '高')");
    const QStringList persons{"A", "B", "A"};
    EnrolResult r = EnrolTrainees(db(), TraineeSource::Personnel, "P1", persons);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.added, 2);
    EXPECT_TRUE(r.gone.isEmpty());
    r = EnrolTrainees(db(), TraineeSource::Personnel, "P1", persons);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(PlanTraineeCount(db(), "P1"), 2);
    EXPECT_EQ(SelectValue(db(), "select 所属部门名称 from 培训人员 where 人员编号 = 'A'").toString(),
              "总部");
    EXPECT_EQ(SelectValue(db(), "select 计划名称 from 培训人员 where 人员编号 = 'A'").toString(),
              "P1名称");

    for (TraineeSource source : {TraineeSource::Personnel, TraineeSource::Employees}) {
        r = EnrolTrainees(db(), source, "DONE", persons);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.added, 0);
    }
    EXPECT_EQ(PlanTraineeCount(db(), "DONE"), 0);

    r = EnrolTrainees(db(), TraineeSource::Employees, "P1", {"E1", "E9"});
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.gone, QStringList{"E9"});
    EXPECT_EQ(SelectValue(db(), "select 岗位编号 from 培训人员 where 员工编号 = 'E1'").toString(), "G1");
    EXPECT_EQ(SelectValue(db(), "select 所属部门名称 from 培训人员 where 员工编号 = 'E1'").toString(),
              "车间");

    // A plan that is gone takes no one.
    EXPECT_THROW(EnrolTrainees(db(), TraineeSource::Personnel, "P9", persons), DbError);

    // A row the table refuses fails the insert: nobody of the pick stays.
    if (isPostgres()) {
        RunSql(db(), "alter table 培训人员 add constraint 不收戊 check (人员编号 <> 'D')");
        EXPECT_ANY_THROW(EnrolTrainees(db(), TraineeSource::Personnel, "P1", {"C", "D"}));
        EXPECT_EQ(PlanTraineeCount(db(), "P1"), 3);
    }
}

// 5,000 persons in one pick, one of them deleted before the save: one read
// of the candidates, the others enrolled, the deleted one named.
TEST_P(TrainingLogicTest, FiveThousandPersonsEnrolInOnePick)
{
    addPlan("P1", "2024-05-02 00:00:00", "2024-05-03 00:00:00", false, QVariant(), "0");
    QStringList picked;
    {
        Savepoint part(db());
        PreparedStatements statements(db());
        for (int i = 0; i < 5000; ++i) {
            picked << QString("R%1").arg(i, 5, 10, QLatin1Char('0'));
            statements.run("insert into 人员管理 (人员编号, 姓名) values (?, ?)",
                           {picked.last(), QString("人%1").arg(i)});
        }
        part.commit();
    }
    RunSql(db(), "delete from 人员管理 where 人员编号 = 'R04321'");
    const EnrolResult r = EnrolTrainees(db(), TraineeSource::Personnel, "P1", picked);
    EXPECT_EQ(r.added, 4999);
    EXPECT_EQ(r.gone, QStringList{"R04321"});
    EXPECT_EQ(PlanTraineeCount(db(), "P1"), 4999);
    EXPECT_EQ(SelectValue(db(), "select 姓名 from 培训人员 where 人员编号 = 'R04999'").toString(),
              "人4999");
    EXPECT_EQ(GoneTraineesText(TraineeSource::Personnel, {"R04321 人4321"}),
              "所选人员中有1人已被其他用户删除，没有加入培训计划：R04321 人4321");
}

// On PostgreSQL an enrolment and a plan's delete wait for another session
// that holds the plan or a picked person (its rename or delete in
// progress), and then decide on what it left.
TEST_P(TrainingLogicTest, EnrolmentAndDeleteWaitForTheRowsTheyDecideOn)
{
    if (!isPostgres())
        GTEST_SKIP() << "SQLite's writer transaction keeps every other program out";
    addPlan("P1", "2024-05-02 00:00:00", "2024-05-03 00:00:00", false, QVariant(), "0");
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名) values ('A', '甲')");
    const int hold = ServerLockWaitMs / 3;
    const struct
    {
        const char* name;
        const char* held;
        std::function<void()> command;
    } cases[] = {
        {"enrolment, person held", "select 1 from 人员管理 where 人员编号 = 'A' for update",
         [this] {
             Savepoint part(db());
             EXPECT_EQ(EnrolTrainees(db(), TraineeSource::Personnel, "P1", {"A"}).added, 1);
         }},
        {"enrolment, plan held", "select 1 from 培训计划 where 计划编号 = 'P1' for update",
         [this] {
             Savepoint part(db());
             EXPECT_EQ(EnrolTrainees(db(), TraineeSource::Personnel, "P1", {"A"}).added, 1);
         }},
        {"delete, plan held", "select 1 from 培训计划 where 计划编号 = 'P1' for update",
         [this] {
             Savepoint part(db());
             EXPECT_FALSE(PlanInUseAsStored(db(), "P1"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RowHolder holder(TDM::ConnectionName, c.held, {}, hold);
        ASSERT_TRUE(holder.held());
        QElapsedTimer took;
        took.start();
        c.command(); // rolled back when it ends
        EXPECT_GE(took.elapsed(), hold - 200);
    }
}

// Categories: a rename carries the name to the category's courseware; a
// category with courseware is not deleted; codes come from the teachers'
// counter.
TEST_P(TrainingLogicTest, CategoriesCarryTheirCoursewareAndRefuseToLeaveThemBehind)
{
    const QString code = AddCourseCategory(db(), "安全");
    ASSERT_NE(code, "-1");
    RunSql(db(), "insert into 培训课件 (课件编号, 课件名称, 课件类别编号, 课件类别名称) "
                 "values ('K1', '消防', ?, '安全')",
           {code});
    RenameCourseCategory(db(), code, "安全生产");
    EXPECT_EQ(SelectValue(db(), "select 课件类别名称 from 培训课件 where 课件编号 = 'K1'").toString(),
              "安全生产");
    EXPECT_EQ(SelectValue(db(), "select 课件类别名称 from 培训课件类别 where 课件类别编号 = ?", {code})
                  .toString(),
              "安全生产");
    EXPECT_FALSE(DeleteCourseCategory(db(), code));
    EXPECT_EQ(SelectValue(db(), "select count(*) from 培训课件类别").toInt(), 1);
    RunSql(db(), "delete from 培训课件 where 课件编号 = 'K1'");
    EXPECT_TRUE(DeleteCourseCategory(db(), code));
    EXPECT_EQ(SelectValue(db(), "select count(*) from 培训课件类别").toInt(), 0);
    const QString teacher = NextAutoID("讲师编号", db());
    EXPECT_NE(teacher, code);
}

// Plans: codes are unique, dependants are counted, the period finds the
// plans of a month.
TEST_P(TrainingLogicTest, PlanCodesAreUniqueAndPeriodsChooseTheMonth)
{
    addPlan("P1", "2024-05-02 00:00:00", "2024-05-03 00:00:00", false, QVariant(), "0");
    addPlan("P2", "2024-06-02 00:00:00", "2024-06-03 00:00:00", false, QVariant(), "0");
    const QVariant id = SelectValue(db(), "select sysid from 培训计划 where 计划编号 = 'P1'");
    EXPECT_TRUE(PlanCodeTaken(db(), "P1", QVariant()));
    EXPECT_FALSE(PlanCodeTaken(db(), "P1", id));
    EXPECT_TRUE(PlanCodeTaken(db(), "P2", id));
    EXPECT_ANY_THROW(RunSql(db(), "insert into 培训计划 (计划编号) values ('P1')"));

    QVariantList params;
    auto rows = SelectRows(db(), PlanStatement(db(), 2024, 5, params), params);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("计划编号").toString(), "P1");
    EXPECT_EQ(PlanDependentCount(db(), "P1"), 0);
    addTrainees("P1", "D1", 1);
    RunSql(db(), "insert into 培训课程 (课程编号, 计划编号) values ('C1', 'P2')");
    EXPECT_EQ(PlanDependentCount(db(), "P1"), 1);
    EXPECT_EQ(PlanDependentCount(db(), "P2"), 1);
    params.clear();
    EXPECT_EQ(SelectRows(db(), TraineeStatement(db(), 2024, 5, params), params).size(), 1);
    EXPECT_EQ(TrainingYears(2026).last(), "2026");
    EXPECT_EQ(TrainingYears(2015).size(), 12);
}

KELVORA_DB_TEST_SUITE(TrainingLogicTest);
