// The annual plan's month table, the rate statistics and the result, fee
// and department figures, on both kinds of database.
#include "calibration/measurecycle.h"
#include "calibration/measureplan.h"
#include "calibration/measurestats.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include "core/transaction.h"

#include <QElapsedTimer>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace kelvora;

namespace {

// Row for 器具库. The tests fill it by position, so a new or moved member shifts the values of their
// brace lists. An empty depart, cls or state is stored as NULL, an empty date too.
struct Instrument
{
    QString number;
    QString depart;    // 使用部门编号
    QString due;       // 有效日期
    QString last = {}; // 检定日期
    QString cls = {};  // 管理类别
    QString category = QStringLiteral("长度");
    QString name = QStringLiteral("卡尺");
    QString state = QStringLiteral("在用");
};

// Row for 器具检定, also filled by position. The defaults describe a finished calibration of an
// instrument in use, so a test spells out the workflow or state just where the difference matters.
struct Calibration
{
    QString number;
    QString depart;
    QString cls;
    QString date;   // 新检定日期 and 操作日期
    QString result; // 检定结果 and 新检定结果
    QString workflow = QStringLiteral("检定完毕");
    QString state = QStringLiteral("在用");
    // A QVariant, because the tests bind whole numbers, doubles and, where four decimals must
    // arrive exactly, decimal text.
    QVariant fee = 0;
    // Left empty, it becomes the department code plus a bar: depart D3 gives D3|.
    QString level = {};
    QString category = QStringLiteral("长度");
};

QVariant nullable(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Midnight of the day, so that the column holds a date and time without a time part. Empty text
// becomes NULL.
QVariant dateValue(const QString& text)
{
    return text.isEmpty() ? QVariant()
                          : QVariant(QDateTime(QDate::fromString(text, "yyyy-MM-dd"), QTime(0, 0)));
}

} // namespace

class MeasureStats : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // The base SetUp may skip or fail without leaving this function, so the state is asked for
        // here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // LoginDataScope is global and outlives the test. The old value is kept before it is
        // widened, and TearDown puts it back, since some tests narrow it themselves.
        savedScope = LoginDataScope;
        LoginDataScope = WidestScope;
        // Just D1 and D2 exist here. Tests use D3 and D9 as codes without a department row, unless
        // they insert one themselves.
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                     "(0, '一车间', 'D1', 'D1|'), (0, '二车间', 'D2', 'D2|')");
    }
    void TearDown() override
    {
        LoginDataScope = savedScope;
        test::DataModuleTest::TearDown();
    }

    void add(const Instrument& i)
    {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 有效日期, 检定日期, 管理类别, "
               "计量器具类别, 状态) values (?, ?, ?, ?, ?, ?, ?, ?)",
               {i.number, i.name, nullable(i.depart), dateValue(i.due), dateValue(i.last),
                nullable(i.cls), i.category, nullable(i.state)});
    }
    void add(const Calibration& c)
    {
        // 操作日期 gets 15:30 while the other two dates stay at midnight. A range whose end is
        // compared as midnight of its last day would therefore lose records of that day. The one
        // result goes into both result columns.
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 使用部门编号, 使用部门层次编号, 管理类别, 计量器具类别, "
               "新检定日期, 操作日期, 录入日期, 检定结果, 新检定结果, 维修检定状态, 状态, 新检定费) "
               "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {c.number, c.depart, c.level.isEmpty() ? c.depart + "|" : c.level, c.cls, c.category,
                dateValue(c.date), QDateTime(QDate::fromString(c.date, "yyyy-MM-dd"), QTime(15, 30)),
                dateValue(c.date), c.result, c.result, c.workflow, c.state, c.fee});
    }
    // parid 0 makes a top-level plan; otherwise it is the sysid of the parent. The owner is fixed
    // as user 1, so a test that needs another owner updates the row afterwards.
    void addPlan(const QString& code, const QString& from, const QString& to, int parid = 0)
    {
        RunSql(db(),
               "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
               "values (?, ?, ?, ?, ?, 1)",
               {parid, code, code + "计划", dateValue(from), dateValue(to)});
    }
    // The month table counted in a scope as "year dept: counts" lines in a
    // fixed order.
    QStringList monthTable(const QString& code, const QString& scope = WidestScope)
    {
        // The statement builder fills this list with the values to bind, so the same list must go
        // to the query that runs the statement.
        QVariantList params;
        QStringList out;
        for (const QSqlRecord& r : SelectRows(db(), PlanMonthStatement(params, code, scope), params)) {
            QStringList counts;
            for (const QString& m : PlanMonthColumns())
                counts << r.value(m).toString();
            // The one call replaces the five markers together, so a percent sign in a department
            // name could not be taken for a marker. The total passes through toInt, which makes
            // its text independent of the number type the driver returns.
            out << QString("%1 %2 %3: %4 = %5")
                       .arg(r.value("年份").toString(), r.value("使用部门编号").toString(),
                            r.value("使用部门").toString(), counts.join(","),
                            QString::number(r.value("合计").toInt()));
        }
        return out;
    }

    QString savedScope;
};

KELVORA_DB_TEST_SUITE(MeasureStats);

// Two programs generate the same plan and the same rate statistic at once:
// A's generation is inside its transaction when B's starts. B's waits for
// A's to end and then replaces its rows: one set of rows, not two.
TEST_P(MeasureStats, TwoGenerationsAtOnceLeaveOneSetOfRows)
{
    // The due dates in 2025 feed the annual plan and the calibration dates in 2025 feed the rate
    // statistic, so the same three instruments give rows to both rounds of the loop.
    add(Instrument{"P1", "D1", "2025-08-05", "2025-02-01", "A"});
    add(Instrument{"P2", "D1", "2025-09-10", "2025-03-01", "A"});
    add(Instrument{"P3", "D2", "2025-10-01", "2025-04-01", "B"});
    addPlan("PL1", "2025-01-01", "2025-12-31");
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) "
                 "values ('R1', '2025年', ?, ?, 0)",
           {dateValue("2025-01-01"), dateValue("2025-12-31")});
    for (const bool rate : {false, true}) {
        SCOPED_TRACE(rate ? "周检率统计" : "年检计划汇总");
        // The connection is a parameter because the thread and the test body run the same
        // generation, each on its own connection.
        const auto generate = [rate](const QSqlDatabase& c) {
            return rate ? GenerateCycle(c, "R1", WidestScope) : GeneratePlan(c, "PL1", WidestScope);
        };
        // Carries A's row count to the test body at the moment when A has generated but not yet
        // committed.
        std::promise<int> inside;
        std::future<int> firstCount = inside.get_future();
        // Just the name is handed to the thread. A Qt connection may be used only in the thread
        // that created it, so A clones its own from this name.
        const QString from = db().connectionName();
        // A: a connection and a thread of its own; it commits 800 ms after
        // its generation.
        std::thread a([&] {
            const QString name = QStringLiteral("kv_generation_a");
            {
                // The inner block ends before removeDatabase is called, because Qt wants no
                // QSqlDatabase object left on a connection that is being removed.
                QSqlDatabase c = QSqlDatabase::cloneDatabase(from, name);
                // Stays -1 when opening, beginning or generating fails, which the check for a
                // count above 0 then reports.
                int count = -1;
                // Its address names the owner of the transaction; begin and commit must get the
                // same one.
                const int owner = 0;
                if (c.open() && Transactions::begin(c, &owner, Transactions::Mode::Writing)) {
                    try {
                        count = generate(c);
                    } catch (const DbError&) {
                    }
                }
                // Set before the commit, so that B starts while A's transaction is still open. It
                // is also set after a failure, or get() would block for good.
                inside.set_value(count);
                // Holds the transaction open for 800 ms. B has to wait at least 500 of them, which
                // leaves 300 ms for the test body to wake up and start its own generation.
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                Transactions::commit(c, &owner);
                c.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        const int first = firstCount.get();
        EXPECT_GT(first, 0);
        QElapsedTimer waited;
        waited.start();
        int second = -1;
        // A throw is caught here so that the join below is still reached; destroying a thread that
        // was not joined terminates the program.
        EXPECT_NO_THROW(second = generate(db()));
        EXPECT_GE(waited.elapsed(), 500); // B waited for A
        a.join();
        EXPECT_EQ(second, first);
        const QString table = rate ? "周检率统计" : "年检计划汇总";
        const QString code = rate ? "R1" : "PL1";
        // Without the wait, or without replacing A's rows, the count would be twice the first one.
        EXPECT_EQ(SelectValue(db(), "select count(*) from " + table + " where 计划编号 = ?", {code})
                      .toInt(),
                  first);
    }
}

TEST_P(MeasureStats, PlanKeepsTheYearsOfALongRangeApartWithinTheScope)
{
    add(Instrument{"P1", "D1", "2024-08-05"});
    add(Instrument{"P2", "D1", "2025-08-10"});
    add(Instrument{"P3", "D1", "2025-08-31"});
    // P4 and P5 lie on the first and the last day of the range, and both days belong to it.
    add(Instrument{"P4", "D2", "2024-07-01"});
    add(Instrument{"P5", "D2", "2025-12-31"});
    add(Instrument{"P6", "D2", "2026-01-01"}); // after the range
    add(Instrument{"P7", "D9", "2025-03-03"}); // a code 部门表 lacks
    addPlan("PL1", "2024-07-01", "2025-12-31");

    // Five pairs of year and department plus the zero row: P1 gives 2024 D1, P2 and P3 share 2025
    // D1, P4 gives 2024 D2, P5 gives 2025 D2 and P7 gives 2025 D9. P6 falls outside.
    EXPECT_EQ(GeneratePlan(db(), "PL1", WidestScope), 6);
    const QStringList expected{
        " 0,0,0,0,0,0,0,0,0,0,0,0 = 0",
        "2024 D1 一车间: 0,0,0,0,0,0,0,1,0,0,0,0 = 1",
        "2024 D2 二车间: 0,0,0,0,0,0,1,0,0,0,0,0 = 1",
        "2025 D1 一车间: 0,0,0,0,0,0,0,2,0,0,0,0 = 2",
        "2025 D2 二车间: 0,0,0,0,0,0,0,0,0,0,0,1 = 1",
        "2025 D9 : 0,0,1,0,0,0,0,0,0,0,0,0 = 1",
    };
    QStringList table = monthTable("PL1");
    ASSERT_EQ(table.size(), 6);
    // The zero row of the months without instruments has no department; it
    // takes the range's first year.
    EXPECT_TRUE(table.first().startsWith("2024  : 0,0,0"));
    // The zero row was checked on its own above; it is rewritten to the short form of the expected
    // list so that the whole table can be compared at once.
    table.first() = " 0,0,0,0,0,0,0,0,0,0,0,0 = 0";
    EXPECT_EQ(table, expected);

    // A narrower scope counts its own rows and leaves D2 out; the rows of
    // the widest scope stay as they were.
    LoginDataScope = "(使用部门编号 in ('D1'))";
    // Generated rows belong to a plan and a scope together: the six rows of the widest scope do
    // not count as rows of this one.
    EXPECT_FALSE(PlanRowsExist(db(), "PL1", LoginDataScope));
    // The zero row, 2024 D1 and 2025 D1.
    EXPECT_EQ(GeneratePlan(db(), "PL1", LoginDataScope), 3);
    table = monthTable("PL1", LoginDataScope);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[1], "2024 D1 一车间: 0,0,0,0,0,0,0,1,0,0,0,0 = 1");
    EXPECT_EQ(table[2], "2025 D1 一车间: 0,0,0,0,0,0,0,2,0,0,0,0 = 2");
    EXPECT_EQ(monthTable("PL1").size(), 6);
    // Regenerating replaces only the scope's own rows, and the rows of an
    // older database that carry no scope.
    RunSql(db(), "insert into 年检计划汇总 (计划编号, 年份, 使用部门编号, 一月份) values ('PL1', 2024, 'D2', 5)");
    EXPECT_EQ(GeneratePlan(db(), "PL1", LoginDataScope), 3);
    // Six rows of the widest scope and three of the narrow one. Ten would mean that the row
    // without a scope had survived.
    EXPECT_EQ(SelectValue(db(), "select count(*) from 年检计划汇总 where 计划编号 = 'PL1'").toInt(), 9);

    // The drill-down to August: of one year, or of both.
    QVariantList params;
    // P2 and P3 are due in August 2025 at D1, the second on the 31st, so the month must include
    // its last day.
    const QString aug2025 = PlanDetailStatement(db(), QDate(2024, 7, 1), QDate(2025, 12, 31),
                                                QString("D1"), 2025, 8, LoginDataScope, params);
    EXPECT_EQ(SelectRows(db(), aug2025, params).size(), 2);
    // The next statement brings its own values; those of the last one would no longer match its
    // placeholders.
    params.clear();
    // No department and year 0 leave both open, so P1 of August 2024 joins P2 and P3.
    const QString aug = PlanDetailStatement(db(), QDate(2024, 7, 1), QDate(2025, 12, 31),
                                            std::nullopt, 0, 8, WidestScope, params);
    EXPECT_EQ(SelectRows(db(), aug, params).size(), 3);
    params.clear();
    // Month 0 opens the month as well. Six of the seven instruments remain, P7 with its unknown
    // department among them, and P6 is past the end.
    const QString all = PlanDetailStatement(db(), QDate(2024, 7, 1), QDate(2025, 12, 31),
                                            std::nullopt, 0, 0, WidestScope, params);
    EXPECT_EQ(SelectRows(db(), all, params).size(), 6);
}

TEST_P(MeasureStats, PlanWithEveryMonthFilledHasNoZeroRowAndAFailedRunKeepsTheOldRows)
{
    for (int m = 1; m <= 12; ++m)
        add(Instrument{QString("M%1").arg(m), "D1", QDate(2025, m, 15).toString("yyyy-MM-dd")});
    addPlan("PL2", "2025-01-01", "2025-12-31");
    // Twelve instruments, one per month, fall into a single row of one department and year. With
    // no month empty there is no zero row to add.
    EXPECT_EQ(GeneratePlan(db(), "PL2", WidestScope), 1);
    EXPECT_EQ(monthTable("PL2"),
              QStringList{"2025 D1 一车间: 1,1,1,1,1,1,1,1,1,1,1,1 = 12"});
    // A run that fails after the old rows were deleted leaves them in place.
    RunSql(db(), "alter table 年检计划汇总 drop column 使用部门");
    EXPECT_THROW(GeneratePlan(db(), "PL2", WidestScope), DbError);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 年检计划汇总 where 计划编号 = 'PL2'").toInt(), 1);
    // The December count shows that the surviving row still has its old contents, not just that
    // some row is there.
    EXPECT_EQ(SelectValue(db(), "select 十二月份 from 年检计划汇总 where 计划编号 = 'PL2'").toInt(), 1);
    // A plan whose dates are gone cannot be generated: the rows stay.
    RunSql(db(), "update 检定计划表 set 开始日期 = NULL where 计划编号 = 'PL2'");
    EXPECT_THROW(GeneratePlan(db(), "PL2", WidestScope), DbError);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 年检计划汇总 where 计划编号 = 'PL2'").toInt(), 1);
}

TEST_P(MeasureStats, PlanTreeAndSubtreeDeletion)
{
    addPlan("T1", "2025-01-01", "2025-12-31");
    // The key is read back because the next plan needs it as its parent. The chain is T1, T2, T3,
    // with T4 standing apart.
    const int t1 = SelectValue(db(), "select sysid from 检定计划表 where 计划编号 = 'T1'").toInt();
    addPlan("T2", "2025-01-01", "2025-06-30", t1);
    const int t2 = SelectValue(db(), "select sysid from 检定计划表 where 计划编号 = 'T2'").toInt();
    addPlan("T3", "2025-01-01", "2025-03-31", t2);
    addPlan("T4", "2025-01-01", "2025-03-31");
    RunSql(db(), "update 检定计划表 set userid = 2 where 计划编号 = 'T4'");
    // The library holds no instruments in this test, yet T1 is found to have rows below: a plan
    // with nothing due still gets its zero row.
    for (const char* code : {"T1", "T2", "T3"})
        GeneratePlan(db(), code, WidestScope);

    const QList<PlanTreeRow> rows = LoadPlanTreeRows(db(), PlanTable::Plan, "1");
    ASSERT_EQ(rows.size(), 3); // another operator's plan is not his
    EXPECT_EQ(rows[0].data.code, "T1");
    EXPECT_EQ(rows[0].parent, -1);
    EXPECT_EQ(rows[2].data.code, "T3");
    // The parent is a position in the returned list, not a sysid: T3 points to T2 at index 1, and
    // -1 marks a top-level plan.
    EXPECT_EQ(rows[2].parent, 1);
    EXPECT_EQ(rows[0].data.startDate, "2025-01-01");
    EXPECT_TRUE(PlanCodeExists(db(), "T4"));

    // T2 takes T3 along, with the month rows of both. T1 above it and T4 beside it remain, which
    // makes two plans.
    DeletePlanSubtree(db(), PlanTable::Plan, t2);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定计划表").toInt(), 2);
    EXPECT_TRUE(PlanRowsExist(db(), "T1", WidestScope));
    EXPECT_FALSE(PlanRowsExist(db(), "T2", WidestScope));
    EXPECT_FALSE(PlanRowsExist(db(), "T3", WidestScope));
}

// A subtree of 5,000 plans goes in two statements, its keys and codes each
// bound as one value; a plan outside it stays.
TEST_P(MeasureStats, ASubtreeOfFiveThousandPlansIsDeletedWhole)
{
    addPlan("R0", "2025-01-01", "2025-12-31");
    const int root = SelectValue(db(), "select sysid from 检定计划表 where 计划编号 = 'R0'").toInt();
    addPlan("K1", "2025-01-01", "2025-12-31");
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        // Ten branches under the root, the other plans spread below them.
        QList<int> branches;
        // Runs to 4999, which with the root makes 5,000 plans.
        for (int i = 1; i < 5000; ++i) {
            const QString code = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
            // P0001 to P0010 hang under the root. From then on i % 10 picks the branch: i = 11
            // goes under the second one, P0002. The tree is three levels deep, so deleting direct
            // children alone would not be enough.
            addPlan(code, "2025-01-01", "2025-06-30",
                    branches.size() < 10 ? root : branches.at(i % 10));
            // Just the ten branches become parents, so the other keys need not be read back.
            if (branches.size() < 10)
                branches << SelectValue(db(), "select sysid from 检定计划表 where 计划编号 = ?",
                                        {code})
                                .toInt();
            RunSql(db(), "insert into 年检计划汇总 (计划编号, 年份) values (?, 2025)", {code});
        }
        RunSql(db(), "insert into 年检计划汇总 (计划编号, 年份) values ('K1', 2025)");
        part.commit();
    }
    DeletePlanSubtree(db(), PlanTable::Plan, root);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定计划表").toInt(), 1);
    // Read without a condition, which is unambiguous because the next check finds exactly one row.
    EXPECT_EQ(SelectValue(db(), "select 计划编号 from 年检计划汇总").toString(), "K1");
    EXPECT_EQ(SelectValue(db(), "select count(*) from 年检计划汇总").toInt(), 1);
}

TEST_P(MeasureStats, RateStatisticCountsDueCalibratedAndPassedPerClass)
{
    // Class A: 3 due, 2 calibrated and passed; class B: 16 due, 1 calibrated.
    for (int i = 0; i < 3; ++i)
        add(Instrument{QString("A%1").arg(i), "D1", "2026-01-01", "2025-02-01", "A"});
    // Sixteen make the rate 1/16 = 6.25 %, a value on the edge of rounding that must come out as
    // 6.3.
    for (int i = 0; i < 16; ++i)
        add(Instrument{QString("B%1").arg(i), "D1", "2026-01-01", "2025-03-01", "B"});
    add(Instrument{"X1", "D1", "2026-01-01", "2024-12-31", "A"}); // before the range
    add(Calibration{"A0", "D1", "A", "2025-05-01", "合格"});
    // Passed but sealed: it counts as long as no states are chosen and drops out of 合格 once the
    // statistic is limited to 在用.
    add(Calibration{"A1", "D1", "A", "2025-05-02", "合格", "检定完毕", "封存"});
    add(Calibration{"A2", "D1", "A", "2025-05-03", "合格", "正在检定"}); // not finished
    // Calibrated but failed, so class B has one in 实检 and none in 合格.
    add(Calibration{"B0", "D1", "B", "2025-06-01", "不合格"});
    add(Calibration{"Z0", "D2", "A", "2025-06-01", "合格"}); // no due row: not counted
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) "
                 "values ('R1', '2025年', ?, ?, 0)",
           {dateValue("2025-01-01"), dateValue("2025-12-31")});

    // One row holds the figures of the classes side by side for a department and category. Z0 of
    // D2 does not open a second row.
    EXPECT_EQ(GenerateCycle(db(), "R1", WidestScope), 1);
    QVariantList params;
    QList<QSqlRecord> rows = SelectRows(db(), CycleRowsStatement(params, "R1", WidestScope), params);
    ASSERT_EQ(rows.size(), 1);
    const QSqlRecord& r = rows.first();
    EXPECT_EQ(r.value("使用部门").toString(), "一车间");
    EXPECT_EQ(r.value("计量器具类别").toString(), "长度");
    EXPECT_EQ(r.value("A应检").toInt(), 3);
    EXPECT_EQ(r.value("A实检").toInt(), 2);
    EXPECT_EQ(r.value("A合格").toInt(), 2);
    // 2 of 3 due were calibrated. The pass rate below has the calibrated ones as its base instead,
    // 2 of 2.
    EXPECT_EQ(r.value("A周检率").toString(), "66.7");
    EXPECT_EQ(r.value("A合格率").toString(), "100.0");
    EXPECT_EQ(r.value("B应检").toInt(), 16);
    EXPECT_EQ(r.value("B周检率").toString(), "6.3");
    EXPECT_EQ(r.value("B合格").toInt(), 0);
    EXPECT_EQ(r.value("B合格率").toString(), "0.0");
    EXPECT_EQ(r.value("C应检").toInt(), 0);
    // Nothing is due in class C; the rate is 0.0 rather than a division by zero.
    EXPECT_EQ(r.value("C周检率").toString(), "0.0");

    // With states chosen only 合格 narrows; regeneration replaces the rows,
    // and a changed code takes them along.
    RunSql(db(), "update 周检率统计信息 set 状态 = ? where 计划编号 = 'R1'",
           {ToggleStatusValue("", "在用", true)});
    // A1 is sealed, so one of the two calibrated instruments of class A still passes, 50.0 %,
    // while 实检 stays at 2.
    EXPECT_EQ(GenerateCycle(db(), "R1", WidestScope), 1);
    RenameCycleRows(db(), "R1", "R2");
    EXPECT_FALSE(CycleRowsExist(db(), "R1", WidestScope));
    params.clear();
    rows = SelectRows(db(), CycleRowsStatement(params, "R2", WidestScope), params);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("A实检").toInt(), 2);
    EXPECT_EQ(rows.first().value("A合格").toInt(), 1);
    EXPECT_EQ(rows.first().value("A合格率").toString(), "50.0");
}

// A plain TEST without the fixture, since these functions work on text and numbers and need no
// database.
TEST(MeasureStatsRules, StatusTextAndRates)
{
    struct Case
    {
        const char* what;
        QString got;
        QString want;
    };
    // The status text is a list of quoted values, each followed by a comma. A rate has one
    // decimal, rounds 6.25 up to 6.3 and is not capped at a hundred.
    const QList<Case> cases{
        {"tick appends", ToggleStatusValue("'在用',", "封存", true), "'在用','封存',"},
        {"tick twice keeps one", ToggleStatusValue("'在用',", "在用", true), "'在用',"},
        {"untick removes every copy", ToggleStatusValue("'在用','封存','在用',", "在用", false),
         "'封存',"},
        {"a text without its comma gets one", ToggleStatusValue("'在用'", "封存", false), "'在用',"},
        {"values in order", StatusValuesOf("'在用','封存',").join("|"), "在用|封存"},
        {"rate of two thirds", CycleRate(2, 3), "66.7"},
        {"rate of a whole", CycleRate(2, 2), "100.0"},
        {"rate of a sixteenth", CycleRate(1, 16), "6.3"},
        {"rate over nothing", CycleRate(2, 0), "0.0"},
        {"above a hundred", CycleRate(3, 2), "150.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    struct Whole
    {
        qint64 part, whole;
        std::optional<int> want;
    };
    // Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38,
    // 5/8 is 62.5 and gives 62. A whole of 0 has no percentage at all.
    for (const Whole& w : {Whole{2, 3, 67}, Whole{1, 8, 12}, Whole{3, 8, 38}, Whole{5, 8, 62},
                           Whole{1, 2, 50}, Whole{0, 5, 0}, Whole{1, 0, std::nullopt}})
        EXPECT_EQ(WholePercentHalfEven(w.part, w.whole), w.want) << w.part << "/" << w.whole;
}

TEST_P(MeasureStats, ResultStatisticsPerLevelCode)
{
    // D1: 3 tested, 2 passed; D2: 8 tested, 1 passed; D3| (no department):
    // 2 tested, none passed. The last day counts whole.
    add(Calibration{"R1", "D1", "A", "2025-03-01", "合格"});
    // On the last day of the range, with an operation time of 15:30, and in a state that counts as
    // tested although a repair is pending.
    add(Calibration{"R2", "D1", "A", "2025-03-31", "合格", "检后待修"});
    add(Calibration{"R3", "D1", "A", "2025-03-02", "不合格"});
    add(Calibration{"R4", "D1", "A", "2025-03-02", "合格", "正在检定"}); // not counted
    add(Calibration{"R5", "D1", "A", "2025-04-01", "合格"});             // after the range
    for (int i = 0; i < 8; ++i)
        add(Calibration{QString("S%1").arg(i), "D2", "A", "2025-03-05", i == 0 ? "合格" : "不合格"});
    // D3 has no row in 部门表 here, so its line is labelled 无 instead of being dropped.
    for (int i = 0; i < 2; ++i)
        add(Calibration{QString("U%1").arg(i), "D3", "A", "2025-03-05", "不合格"});

    const QList<ResultStatRow> rows = ResultStatistics(db(), QDate(2025, 3, 1), QDate(2025, 3, 31), WidestScope);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].departName, "一车间");
    EXPECT_EQ(rows[0].tested, 3);
    EXPECT_EQ(rows[0].passed, 2);
    EXPECT_EQ(rows[0].passRate, 67);
    EXPECT_EQ(rows[1].departName, "二车间");
    // 1 of 8 is 12.5 %, rounded half to even; rounding halves up would give 13.
    EXPECT_EQ(rows[1].passRate, 12);
    EXPECT_EQ(rows[2].departName, "无");
    EXPECT_EQ(rows[2].tested, 2);
    // With none passed, the count and the rate are left without a value, not set to 0.
    EXPECT_FALSE(rows[2].passed.has_value());
    EXPECT_FALSE(rows[2].passRate.has_value());
    // The operator's scope narrows the records counted.
    const QList<ResultStatRow> scoped = ResultStatistics(db(), QDate(2025, 3, 1), QDate(2025, 3, 31),
                                                         "(使用部门编号 in ('D2'))");
    ASSERT_EQ(scoped.size(), 1);
    EXPECT_EQ(scoped[0].tested, 8);
    // A second range shows only its own departments.
    EXPECT_EQ(ResultStatistics(db(), QDate(2025, 4, 1), QDate(2025, 4, 30), WidestScope).size(), 1);
}

TEST_P(MeasureStats, FeeStatisticsAndFeeList)
{
    // Just F1 has a library record to take a name from. F2 has none and still appears in the
    // statistics.
    add(Instrument{"F1", "D1", "2026-01-01", {}, {}, "长度", "千分尺"});
    add(Calibration{"F1", "D1", "A", "2025-03-01", "合格", "检定完毕", "在用", 0});
    add(Calibration{"F1", "D1", "A", "2025-03-02", "合格", "检后待修", "在用", 0});
    add(Calibration{"F2", "D1", "A", "2025-03-03", "合格", "检定完毕", "在用", 30.5});
    add(Calibration{"F2", "D1", "A", "2025-05-03", "合格", "检定完毕", "在用", 10});
    add(Calibration{"F3", "D2", "A", "2025-03-03", "合格", "待检", "在用", 99});

    QVariantList params;
    QString sql = FeeStatisticsStatement(QDate(2025, 3, 1), QDate(2025, 3, 31), false, WidestScope, params);
    QList<QSqlRecord> rows = SelectRows(db(), sql, params);
    // F1 has two finished calibrations without a fee and F2 one in March. F3 is still 待检, so its
    // 99 is left out.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("计量器具名称").toString(), "千分尺");
    EXPECT_DOUBLE_EQ(rows[0].value("检定费用").toDouble(), 0);
    EXPECT_EQ(rows[0].value("检定次数").toInt(), 2);
    EXPECT_DOUBLE_EQ(rows[1].value("检定费用").toDouble(), 30.5);
    params.clear();
    // The flag drops instruments whose fees add up to nothing, which removes F1.
    sql = FeeStatisticsStatement(QDate(2025, 3, 1), QDate(2025, 3, 31), true, WidestScope, params);
    rows = SelectRows(db(), sql, params);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("计量器具编号").toString(), "F2");

    // The fee list of March, of the whole year, and of an empty month.
    struct Case
    {
        int month;
        int rows;
        double total;
    };
    // March has both records of F1 and one of F2. Month 0 stands for the whole year and adds F2's
    // 10 of May: 30.5 + 10 = 40.5.
    for (const Case& c : {Case{3, 3, 30.5}, Case{0, 4, 40.5}, Case{7, 0, 0}}) {
        params.clear();
        EXPECT_EQ(SelectRows(db(), FeeListStatement(db(), 2025, c.month, WidestScope, params), params)
                      .size(),
                  c.rows)
            << c.month;
        params.clear();
        const QVariant total =
            SelectValue(db(), FeeTotalStatement(db(), 2025, c.month, WidestScope, params), params);
        // A sum over no rows is NULL in SQL, not 0, so an empty month can be told from one without
        // fees.
        EXPECT_EQ(total.isNull(), c.rows == 0) << c.month;
        EXPECT_DOUBLE_EQ(total.toDouble(), c.total) << c.month;
    }
    params.clear();
    EXPECT_TRUE(SelectRows(db(), FeeListStatement(db(), 2025, 0, "", params), params).isEmpty());
}

// The fee total label reads the whole decimal sum of the four-decimal fees.
TEST_P(MeasureStats, FeeTotalShowsTheWholeSum)
{
    // Bound as text so that the four decimals do not pass through a binary double: 100.1234 +
    // 12.5222 = 112.6456.
    add(Calibration{"G1", "D1", "A", "2025-04-01", "合格", "检定完毕", "在用", QString("100.1234")});
    add(Calibration{"G2", "D1", "A", "2025-04-02", "合格", "检定完毕", "在用", QString("12.5222")});
    QVariantList params;
    const QVariant total =
        SelectValue(db(), FeeTotalStatement(db(), 2025, 4, WidestScope, params), params);
    EXPECT_EQ(FeeTotalText(total), "112.6456");
    // At least two decimals are shown and further ones only where they carry a value: 30.5000
    // becomes 30.50, 12.345 keeps three. The binary remainder of 0.1 + 0.2 does not show.
    const struct
    {
        QVariant value;
        const char* shown;
    } cases[] = {{80.0, "80.00"},        {QString("30.5000"), "30.50"}, {112.6456, "112.6456"},
                 {0.1 + 0.2, "0.30"},     {12.345, "12.345"},           {QVariant(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FeeTotalText(c.value), c.shown) << c.value.toString().toStdString();
}

TEST_P(MeasureStats, DepartmentCountPivotsNamesAgainstDepartments)
{
    add(Instrument{"C1", "D1", "2026-01-01", {}, {}, "长度", "卡尺"});
    add(Instrument{"C2", "D1", "2026-01-01", {}, {}, "长度", "卡尺"});
    // The empty state is stored as NULL, which UnassignedState looks for below.
    add(Instrument{"C3", "D2", "2026-01-01", {}, {}, "长度", "卡尺", ""});
    // Its department code is unknown and the next instrument has none. Both fall into the <未指定>
    // column, hence the 2 there.
    add(Instrument{"C4", "D9", "2026-01-01", {}, {}, "长度", "压力表", "封存"});
    add(Instrument{"C5", "", "2026-01-01", {}, {}, "长度", "压力表"});
    // 三车间 sorts between 一车间 and 二车间 by its characters, last by its code.
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '三车间', 'D3', 'D3|')");
    add(Instrument{"C6", "D3", "2026-01-01", {}, {}, "长度", "卡尺"});

    DepartCountPivot all = DepartmentItemCount(db(), AllStates, WidestScope);
    EXPECT_EQ(all.departs, (QStringList{"一车间", "二车间", "三车间", "<未指定>"}));
    EXPECT_EQ(all.names, (QStringList{"卡尺", "压力表"}));
    // One inner list per name, with its counts in the order of departs: 卡尺 has 2, 1 and 1, then 0
    // without a department.
    EXPECT_EQ(all.counts, (QList<QList<qint64>>{{2, 1, 1, 0}, {0, 0, 0, 2}}));

    const DepartCountPivot blank = DepartmentItemCount(db(), UnassignedState, WidestScope);
    // Departments and names without a match are left out of the pivot, so the lists change with
    // the state asked for.
    EXPECT_EQ(blank.departs, QStringList{"二车间"});
    EXPECT_EQ(blank.counts, (QList<QList<qint64>>{{1}}));
    // A value with a quote is a value, nothing else.
    EXPECT_TRUE(DepartmentItemCount(db(), "x' or '1'='1", WidestScope).names.isEmpty());
    const DepartCountPivot sealed = DepartmentItemCount(db(), "封存", WidestScope);
    EXPECT_EQ(sealed.departs, QStringList{"<未指定>"});
}
