// The due query's condition and the notice rules: bounds on the clock's
// day, the instruments a notice may take, the state commands, 置为待检 with
// its calibration records, deletes and counts, on both kinds of database.
#include "calibration/calibrationsave.h"
#include "calibration/duequery.h"
#include "calibration/measurenotice.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/saverefused.h"
#include "tests/support/dbfixture.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kelvora;

// The bounds of each window on a given day, month ends included.
TEST(DueBoundsTest, WindowsBoundValidUntilInclusively)
{
    // The count is text because the operator's input arrives that way, and Today goes with an
    // empty one. The lower bound is the given day itself. Two weeks from 2025-03-01 end on
    // 2025-03-15, and months stop at the last day of a shorter month: 2025-01-31 plus one is
    // 2025-02-28, in the leap year 2024 it is 02-29, and twelve months from 2024-02-29 give
    // 2025-02-28.
    const struct
    {
        DueWindow window;
        const char* count;
        const char* today;
        const char* lower;
        const char* upper;
    } cases[] = {
        {DueWindow::Today, "", "2025-01-31", "2025-01-31", "2025-01-31"},
        {DueWindow::Days, "0", "2025-01-31", "2025-01-31", "2025-01-31"},
        {DueWindow::Days, "10", "2024-12-25", "2024-12-25", "2025-01-04"},
        {DueWindow::Weeks, "2", "2025-03-01", "2025-03-01", "2025-03-15"},
        {DueWindow::Months, "1", "2025-01-31", "2025-01-31", "2025-02-28"},
        {DueWindow::Months, "1", "2024-01-31", "2024-01-31", "2024-02-29"},
        {DueWindow::Months, "12", "2024-02-29", "2024-02-29", "2025-02-28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.today) + " +" + c.count);
        DueQueryInput input;
        input.window = c.window;
        input.count = QString::fromUtf8(c.count);
        // The day is passed in, so these cases need neither a fixed clock nor a database.
        const auto bounds = DueBounds(input, QDate::fromString(c.today, "yyyy-MM-dd"));
        ASSERT_TRUE(bounds.has_value());
        EXPECT_EQ(bounds->first, QDate::fromString(c.lower, "yyyy-MM-dd"));
        EXPECT_EQ(bounds->second, QDate::fromString(c.upper, "yyyy-MM-dd"));
    }
    // A counted window needs a whole number from zero up: "0" is accepted above, while empty,
    // non-numeric, fractional and negative text give no bounds. BuildDueCondition must refuse the
    // same input and also fill the error text.
    for (const char* bad : {"", "x", "1.5", "-1"}) {
        DueQueryInput input;
        input.window = DueWindow::Days;
        input.count = QString::fromUtf8(bad);
        EXPECT_FALSE(DueBounds(input, QDate(2025, 1, 1)).has_value()) << bad;
        QString error;
        EXPECT_FALSE(BuildDueCondition(input, QDate(2025, 1, 1), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

// Tests share an operator limited to D1| and helpers that write rows directly and read them back.
// An instrument's state is stored twice, in the register (workflow) and on its notice line
// (lineState), so the tests check both copies after a command.
class NoticeRulesTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so this one
        // has to stop by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        CurrentOperator op;
        op.userName = "admin";
        op.sysId = "1";
        // RegisterStatement is given no scope argument, so the due query tests depend on this
        // operator's scope to keep D2| instruments out. The notice commands take their scope as an
        // argument instead.
        op.dataScope = "(使用部门层次编号 in ('D1|'))";
        SetCurrentOperator(op);
    }
    void TearDown() override
    {
        // The operator and the fixed clock outlive the fixture object, so without these resets
        // they would carry over into the next test. GoogleTest calls TearDown even after a skipped
        // SetUp.
        ResetCurrentOperator();
        Clock::reset();
        test::DataModuleTest::TearDown();
    }
    // The defaults make an instrument that the due query may return: inside D1|, in use, with a
    // twelve-month cycle. A test overrides just the property that should exclude the instrument or
    // set it apart. Dates are stored as midnight of the day.
    void addInstrument(const QString& number, const QString& valid, const QString& workflow,
                       const QString& depart = "D1|", const QString& use = "在用",
                       const QString& calibrated = "2024-01-01")
    {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 维修检定状态, 状态, "
               "有效日期, 检定日期, 使用部门层次编号, 确认间隔, 检定周期, 检定周期值, 检定周期单位) "
               "values (?, '压力表', 'YLB', ?, ?, ?, ?, ?, '有效期管理', '12/月', '12', '月')",
               {number, workflow, use,
                QDateTime(QDate::fromString(valid, "yyyy-MM-dd"), QTime(0, 0)),
                QDateTime(QDate::fromString(calibrated, "yyyy-MM-dd"), QTime(0, 0)), depart});
    }
    // RegisterStatement fills params with the values its SQL binds, so both must go to SelectRows
    // together. Sorting here makes the expected lists independent of the order the database
    // returns.
    QStringList select(const DataFilter& condition, bool suffix = true)
    {
        QVariantList params;
        const QString sql = RegisterStatement(db(), condition, "计量器具编号", suffix, params);
        QStringList out;
        for (const QSqlRecord& r : SelectRows(db(), sql, params))
            out << r.value(0).toString();
        out.sort();
        return out;
    }
    QString workflow(const QString& number)
    {
        return SelectValue(db(), "select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
    // Builds the input AddNoticeLines takes: the register row as stored now, keyed by column name.
    // Names are assigned by position, which works because the select list is joined from the same
    // NoticeInstrumentColumns. An unknown number gives an empty map.
    QVariantMap instrument(const QString& number)
    {
        QVariantMap out;
        const QList<QSqlRecord> rows = SelectRows(
            db(), "select " + NoticeInstrumentColumns().join(",") +
                      " from 器具库 where 计量器具编号 = ?",
            {number});
        if (!rows.isEmpty())
            for (int i = 0; i < rows.first().count(); ++i)
                out.insert(NoticeInstrumentColumns().at(i), rows.first().value(i));
        return out;
    }
    QString lineState(const QString& notice, const QString& number)
    {
        return SelectValue(db(),
                           "select 维修检定状态 from 检定通知明细 where 检定通知编号 = ? and "
                           "计量器具编号 = ?",
                           {notice, number})
            .toString();
    }
    // Writes the header alone and leaves the count columns unset; lines have to come from
    // AddNoticeLines, which also moves the register state.
    void addNotice(const QString& notice, const QString& made = "2025-01-31")
    {
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)",
               {notice, QDateTime(QDate::fromString(made, "yyyy-MM-dd"), QTime(0, 0))});
    }
};

// The condition runs on both kinds with bound values: the window, the
// state (全部 adds none), the extra range, the scope and the instruments out
// of use.
TEST_P(NoticeRulesTest, ConditionSelectsTheDueInstrumentsWithinTheScope)
{
    // The instruments are set around this day: A1 ends on it, A7 the day before, A2 on the last
    // day of the one-month window and A3 one day after that. A4 differs by state, A5 by department
    // and A6 by being out of use.
    const QDate today(2025, 1, 31);
    Clock::setFixed(QDateTime(today, QTime(8, 0)));
    addInstrument("A1", "2025-01-31", "正常");
    addInstrument("A2", "2025-02-28", "正常");
    addInstrument("A3", "2025-03-01", "正常");
    addInstrument("A4", "2025-02-10", "待检");
    addInstrument("A5", "2025-02-10", "正常", "D2|");
    addInstrument("A6", "2025-02-10", "正常", "D1|", "封存");
    addInstrument("A7", "2025-01-30", "正常", "D1|", "在用", "2023-06-01");
    // One month from 2025-01-31 reaches 2025-02-28, so A2 is in and A3, valid until 03-01, is out.
    // With 全部 the 待检 instrument A4 joins, but A5 and A6 still stay away, as scope and use do not
    // depend on the chosen state.
    const struct
    {
        DueWindow window;
        const char* count;
        const char* state;
        bool extra;
        QStringList expected;
    } cases[] = {
        {DueWindow::Today, "", "正常", false, {"A1"}},
        {DueWindow::Months, "1", "正常", false, {"A1", "A2"}},
        {DueWindow::Months, "1", "全部", false, {"A1", "A2", "A4"}},
        {DueWindow::Months, "1", "待检", false, {"A4"}},
        {DueWindow::Days, "0", "全部", false, {"A1"}},
        {DueWindow::Overdue, "", "正常", false, {"A1", "A7"}},
        {DueWindow::Overdue, "", "正常", true, {"A7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.count) + c.state);
        DueQueryInput input;
        input.window = c.window;
        input.count = c.count;
        input.state = QString::fromUtf8(c.state);
        // These dates are filled in for all cases, spanning 2024-12-31 to 2025-01-31, but must not
        // widen the counted windows: Days with "0" still returns A1 without A7, which expired on
        // 01-30.
        input.from = today.addMonths(-1);
        input.to = today;
        // The extra column and its dates are also set throughout and take effect only with this
        // flag. The range covers calibrations in 2023, so of the overdue A1 (2024-01-01) and A7
        // (2023-06-01) just A7 remains.
        input.extraRange = c.extra;
        input.extraColumn = "检定日期";
        input.extraFrom = QDate(2023, 1, 1);
        input.extraTo = QDate(2023, 12, 31);
        const auto condition = BuildDueCondition(input, Clock::today());
        ASSERT_TRUE(condition.has_value());
        EXPECT_EQ(select(*condition), c.expected);
        EXPECT_EQ(RestrictsToNormal(input, {}), input.state == "正常");
    }
    // The list's own parts join the condition; without the suffix an
    // instrument out of use shows too.
    DueQueryInput input;
    // Thirty days reach 2025-03-02, which now takes in A3. The state is left at its default, and
    // A4 in 待检 stays out. Dropping the suffix lets in A6, which is out of use, but not A5: the
    // scope still applies.
    input.window = DueWindow::Days;
    input.count = "30";
    const DataFilter due = *BuildDueCondition(input, today);
    EXPECT_EQ(select(due, false), (QStringList{"A1", "A2", "A3", "A6"}));
    EXPECT_EQ(select(CombineDueCondition(
                  due, {DataFilter(), DataFilter::compare("计量器具编号", DataFilter::Op::Equal,
                                                          "A2' or '1'='1")})),
              QStringList());
    // A column the register does not offer never reaches SQL.
    QVariantList params;
    // A column name cannot be a bound parameter, so it has to be rejected while the statement is
    // being built; RegisterStatement itself must throw, before there is any SQL to run.
    EXPECT_THROW(RegisterStatement(db(),
                                   DataFilter::compare("x;drop table 器具库", DataFilter::Op::Equal, 1),
                                   "*", true, params),
                 std::exception);
}

// A notice takes only instruments at rest, once each; the state commands
// move only open lines; 置为待检 writes a calibration record for lines in
// 待通知 and 已通知 only.
TEST_P(NoticeRulesTest, NoticeLinesMoveThroughTheirStates)
{
    // The calibration records written below take their entry and operation dates from this clock,
    // and the test checks both for 2025-01-31.
    Clock::setFixed(QDateTime(QDate(2025, 1, 31), QTime(8, 0)));
    for (const char* n : {"B1", "B2", "B3", "B4"})
        addInstrument(n, "2025-02-10", "正常");
    addInstrument("B5", "2025-02-10", "正在修理");
    addNotice("N1");
    addNotice("N2");
    {
        // A line and its register state are two writes that must stand or fall together, hence the
        // savepoint. Of the five rows passed, the second B1 and B5, which is under repair, are
        // left out, and the returned numbers name the three taken.
        Savepoint part(db());
        EXPECT_EQ(AddNoticeLines(db(), "N1",
                                 {instrument("B1"), instrument("B2"), instrument("B3"),
                                  instrument("B1"), instrument("B5")}, WidestScope),
                  (QStringList{"B1", "B2", "B3"}));
        part.commit();
    }
    // An instrument that is turned down keeps the state its own workflow gave it.
    EXPECT_EQ(workflow("B5"), "正在修理");
    // Already in N1: a second notice does not take it.
    EXPECT_EQ(AddNoticeLines(db(), "N2", {instrument("B1"), instrument("B4")}, WidestScope),
              QStringList{"B4"});
    EXPECT_EQ(workflow("B1"), "待通知");

    // The result is the number of lines moved, and the command has to change the line and the
    // register row alike.
    EXPECT_EQ(SetNoticeLineState(db(), "N1", {"B2"}, NoticeNotified, WidestScope), 1);
    EXPECT_EQ(workflow("B2"), "已通知");
    EXPECT_EQ(lineState("N1", "B2"), "已通知");

    // B3 is already 待检 by hand: of the three, only B1 and B2 get records.
    RunSql(db(), "update 检定通知明细 set 维修检定状态 = '待检' where 计量器具编号 = 'B3'");
    // The line and the register are set by hand together, so B3 looks as it would after a command.
    // If just one were changed, the test would exercise a mismatch instead of a line that is
    // already past the open states.
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'B3'");
    const QList<qint64> ids =
        SetNoticeLinesToCheck(db(), "N1", {"B1", "B2", "B3"}, "1", "admin", WidestScope);
    ASSERT_EQ(ids.size(), 2);
    const QList<QSqlRecord> records = SelectRows(
        db(),
        "select 计量器具编号, 检定通知编号, 维修检定状态, 录入日期, 操作日期, 计量器具名称 "
        "from 器具检定 order by 计量器具编号");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value(0).toString(), "B1");
    EXPECT_EQ(records[1].value(0).toString(), "B2");
    for (const QSqlRecord& r : records) {
        EXPECT_EQ(r.value(1).toString(), "N1");
        EXPECT_EQ(r.value(2).toString(), "待检");
        // Only the start is compared because the text of a stored date may go on with a time of
        // day.
        EXPECT_TRUE(r.value(3).toString().startsWith("2025-01-31")) << r.value(3).toString().toStdString();
        EXPECT_TRUE(r.value(4).toString().startsWith("2025-01-31"));
        EXPECT_EQ(r.value(5).toString(), "压力表");
    }
    for (const char* n : {"B1", "B2", "B3"}) {
        EXPECT_EQ(workflow(n), "待检") << n;
        EXPECT_EQ(lineState("N1", n), "待检") << n;
    }
    // A line in 待检 can no longer go back to 待通知.
    EXPECT_EQ(SetNoticeLineState(db(), "N1", {"B1"}, NoticeWaiting, WidestScope), 0);

    // Counts are stored on the notice and are refreshed here before they are read. A state with no
    // lines is stored as null, not 0: nothing is left in 待通知 or 已通知, while B1, B2 and B3 make
    // three in 待检.
    UpdateNoticeCounts(db(), "N1");
    const QList<QSqlRecord> counts =
        SelectRows(db(), "select 待通知数量, 已通知数量, 待检数量 from 检定通知 where 检定通知编号 = 'N1'");
    EXPECT_TRUE(counts[0].value(0).isNull());
    EXPECT_TRUE(counts[0].value(1).isNull());
    EXPECT_EQ(counts[0].value(2).toInt(), 3);

    // A notice without lines counts none.
    RunSql(db(), "update 检定通知 set 待通知数量 = 5 where 检定通知编号 = 'N2'");
    // The 5 written just before is a leftover that must disappear: with no lines to group, the
    // update still has to reach the notice and clear the old number.
    RunSql(db(), "delete from 检定通知明细 where 检定通知编号 = 'N2'");
    UpdateNoticeCounts(db(), "N2");
    EXPECT_TRUE(SelectValue(db(), "select 待通知数量 from 检定通知 where 检定通知编号 = 'N2'").isNull());
}

// 置为待检 of many lines in one save writes exactly what saving the lines
// one by one wrote: the same records, register states, logs, line states
// and counts. Two notices hold the same instruments under two prefixes; the
// first goes through a save per line, the second through the command.
TEST_P(NoticeRulesTest, ToCheckOfManyLinesWritesWhatOneSaveALineWrote)
{
    Clock::setFixed(QDateTime(QDate(2025, 1, 31), QTime(8, 0)));
    const QString scope = "(使用部门层次编号 in ('D1|'))";
    // Numbers run from 100 to 139, all three digits long, so ordering them as text is also their
    // numeric order and the rows of both prefixes pair up by position.
    const int count = 40;
    for (const QString prefix : {"P", "Q"}) {
        addNotice(prefix + "N");
        QList<QVariantMap> rows;
        for (int i = 0; i < count; ++i) {
            const QString number = prefix + QString::number(100 + i);
            // Every seventh outside the scope, every fifth calibrated on
            // another day with its own cycle, some without a cycle.
            addInstrument(number, "2025-02-10", "正常", i % 7 == 3 ? "D2|" : "D1|", "在用",
                          i % 5 == 1 ? "2023-06-01" : "2024-01-01");
            if (i % 5 == 1)
                RunSql(db(), "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月' where 计量器具编号 = ?",
                       {number});
            // Indexes 4, 15, 26 and 37 lose their cycle. Index 26 also matches the six-month rule
            // above, and since this update runs second, it ends without a cycle but keeps its 2023
            // calibration date.
            if (i % 11 == 4)
                RunSql(db(), "update 器具库 set 检定周期值 = null, 检定周期单位 = null, 检定周期 = null, "
                             "确认间隔 = '一次性检定' where 计量器具编号 = ?",
                       {number});
            // Read after the updates, so the notice line copies the changed cycle and not the one
            // first inserted.
            rows << instrument(number);
        }
        // The widest scope puts the six D2| instruments on the notice too; otherwise the narrower
        // scope used later would have nothing to leave out.
        ASSERT_EQ(AddNoticeLines(db(), prefix + "N", rows, WidestScope).size(), count);
        QStringList notified, toCheck;
        for (int i = 0; i < count; ++i) {
            const QString number = prefix + QString::number(100 + i);
            // The two groups cannot overlap, since a remainder of 2 by nine is also 2 by three.
            // This leaves 13 lines in 已通知, 5 in 待检 and 22 in 待通知, so the command meets open lines
            // of both kinds and closed ones.
            if (i % 3 == 1)
                notified << number;
            if (i % 9 == 2)
                toCheck << number;
        }
        SetNoticeLineState(db(), prefix + "N", notified, NoticeNotified, WidestScope);
        SetNoticeLineState(db(), prefix + "N", toCheck, NoticeToCheck, WidestScope);
        UpdateNoticeCounts(db(), prefix + "N");
    }
    // The lines chosen, one named twice.
    const auto chosen = [&](const QString& prefix) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << prefix + QString::number(100 + i);
        out << prefix + "105";
        return out;
    };

    // One save a line, each with the line's own state to move from.
    QList<qint64> oneByOne;
    for (const QString& number : chosen("P")) {
        // The line is read again on each pass, not once up front. The first save of P105 moves it
        // to 待检, so its second mention fails the open test and is skipped, which is what the
        // command must do with a repeated number.
        const QList<QSqlRecord> line = SelectRows(
            db(),
            "select * from 检定通知明细 where 检定通知编号 = 'PN' and 计量器具编号 = ? and " + scope,
            {number});
        if (line.isEmpty() || !IsOpenNoticeState(line.first().value("维修检定状态").toString()))
            continue;
        CalibrationSave save;
        save.state = QString::fromUtf8(kStateWaiting);
        save.operatorId = "1";
        save.operatorName = "admin";
        save.changeInfo = true;
        // Both dates are midnight of the fixed clock's day. They have to match what the command
        // derives from the clock, because the date columns are compared below.
        save.entry = {{"检定通知编号", "PN"},
                      {"录入日期", QDateTime(QDate(2025, 1, 31), QTime(0, 0))},
                      {"操作日期", QDateTime(QDate(2025, 1, 31), QTime(0, 0))}};
        // Values come from the copy kept on the notice line, not from the register, and the line's
        // state is added as the state to move from. Inside this loop the name hides the fixture's
        // instrument() helper.
        QVariantMap instrument;
        for (const QString& column : NoticeLineCopyColumns())
            instrument.insert(column, line.first().value(column));
        instrument.insert("维修检定状态", line.first().value("维修检定状态"));
        save.instruments = {instrument};
        const CalibrationSaveResult result = SaveCalibrations(db(), save);
        ASSERT_TRUE(result.ok) << result.message.toStdString();
        oneByOne << result.recordIds;
    }
    const QList<qint64> together =
        SetNoticeLinesToCheck(db(), "QN", chosen("Q"), "1", "admin", scope);
    // Two empty results would be equal as well, so this keeps the comparison meaningful. Of 40
    // lines, 6 are out of scope and 5 already in 待检, with index 38 in both groups, which leaves 30
    // records for each prefix.
    ASSERT_FALSE(oneByOne.isEmpty());
    ASSERT_EQ(together.size(), oneByOne.size());

    // A table's rows of one prefix, without their keys, the prefix dropped.
    const auto rowsOf = [&](const QString& sql, const QString& prefix) {
        // Makes the two sets comparable: generated IDs are skipped and the prefix is cut from
        // values that start with it, so PN and QN both become N, and P105 and Q105 become 105.
        // Other values are compared as text, and a null stays an invalid QVariant, so it never
        // equals an empty string.
        QList<QVariantMap> out;
        for (const QSqlRecord& row : SelectRows(db(), sql, {prefix + "%"})) {
            QVariantMap values;
            for (int i = 0; i < row.count(); ++i) {
                if (row.fieldName(i).compare("ID", Qt::CaseInsensitive) == 0)
                    continue;
                QVariant v = row.value(i);
                if (!v.isNull() && v.toString().startsWith(prefix))
                    v = v.toString().mid(prefix.size());
                values.insert(row.fieldName(i), v.isNull() ? QVariant() : QVariant(v.toString()));
            }
            out << values;
        }
        return out;
    };
    // An instrument may have several records or log rows, so those queries also order by ID; the
    // comparison by index then checks the order of writing too.
    const QStringList tables = {
        "select * from 器具检定 where 计量器具编号 like ? order by 计量器具编号, ID",
        "select * from 器具库 where 计量器具编号 like ? order by 计量器具编号",
        "select * from 检定通知明细 where 计量器具编号 like ? order by 计量器具编号",
        "select 计量器具编号, 改前状态, 改后状态, 操作员编号, 操作员, 操作类别, 操作日期 from 状态管理 "
        "where 计量器具编号 like ? order by 计量器具编号, ID",
        "select 计量器具编号, 原检定周期, 新检定周期, 操作类别 from 检定周期修改记录 where "
        "计量器具编号 like ? order by 计量器具编号, ID",
        "select * from 检定通知 where 检定通知编号 like ?",
    };
    for (const QString& sql : tables) {
        SCOPED_TRACE(sql.toStdString());
        const QList<QVariantMap> p = rowsOf(sql, "P");
        const QList<QVariantMap> q = rowsOf(sql, "Q");
        // The sizes must match before the loop, which indexes q by the length of p.
        ASSERT_EQ(p.size(), q.size());
        for (int i = 0; i < p.size(); ++i)
            EXPECT_EQ(p[i], q[i]) << i;
    }
    EXPECT_GT(SelectValue(db(), "select count(*) from 器具检定 where 计量器具编号 like 'Q%'").toInt(),
              count / 2);
    EXPECT_EQ(SelectValue(db(), "select 待检数量 from 检定通知 where 检定通知编号 = 'QN'").toInt(),
              SelectValue(db(), "select count(*) from 检定通知明细 where 检定通知编号 = 'QN' and "
                                "维修检定状态 = '待检'").toInt());

    // A named line another operator deleted refuses the whole command.
    addNotice("RN");
    addInstrument("R1", "2025-02-10", "正常");
    addInstrument("R2", "2025-02-10", "正常");
    AddNoticeLines(db(), "RN", {instrument("R1"), instrument("R2")}, WidestScope);
    RunSql(db(), "delete from 检定通知明细 where 计量器具编号 = 'R2'");
    {
        // A missing line throws, unlike lines out of scope or already closed, which are passed
        // over. The rollback undoes whatever was written before the exception, so a caller needs
        // such a part around the command for R1 to be found unchanged below.
        Savepoint part(db());
        EXPECT_THROW(SetNoticeLinesToCheck(db(), "RN", {"R1", "R2"}, "1", "admin", WidestScope),
                     SaveRefused);
        part.rollback();
    }
    EXPECT_EQ(lineState("RN", "R1"), "待通知");
    EXPECT_EQ(workflow("R1"), "待通知");
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具检定 where 计量器具编号 like 'R%'").toInt(), 0);
}

// Deleting lines and notices: only open lines go, and an instrument goes
// back to 正常 only while it is still in the state its line gave it.
TEST_P(NoticeRulesTest, DeletesReturnOnlyTheNoticesOwnInstruments)
{
    Clock::setFixed(QDateTime(QDate(2025, 1, 31), QTime(8, 0)));
    for (const char* n : {"E1", "E2", "E3", "E4"})
        addInstrument(n, "2025-02-10", "正常");
    addNotice("N1");
    AddNoticeLines(db(), "N1", {instrument("E1"), instrument("E2"), instrument("E3"), instrument("E4")}, WidestScope);
    SetNoticeLineState(db(), "N1", {"E2"}, NoticeNotified, WidestScope);
    // E3's line says 待通知, but the repair workflow has it now.
    RunSql(db(), "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = 'E3'");
    // E4 went on to calibration.
    RunSql(db(), "update 检定通知明细 set 维修检定状态 = '正在检定' where 计量器具编号 = 'E4'");
    // For E4 the line and the register agree on a state that is no longer open, whereas for E3
    // they disagree. These are two separate reasons for an instrument not to go back to 正常.
    RunSql(db(), "update 器具库 set 维修检定状态 = '正在检定' where 计量器具编号 = 'E4'");

    // Both lines are named but the result is 1: E4 is not open, so its line and its register state
    // must stay as they are.
    EXPECT_EQ(DeleteNoticeLines(db(), "N1", {"E1", "E4"}, WidestScope), 1);
    EXPECT_EQ(workflow("E1"), "正常");
    EXPECT_EQ(workflow("E4"), "正在检定");
    EXPECT_EQ(lineState("N1", "E4"), "正在检定");

    UpdateNoticeCounts(db(), "N1");
    // Deleting the whole notice goes further than deleting lines: E4's line in 正在检定 neither blocks
    // it nor survives it. E2 returns to 正常 because its register state still equals its line's,
    // while E3 and E4 keep theirs.
    EXPECT_EQ(DeleteNotice(db(), "N1", WidestScope), NoticeDeletion::Deleted);
    EXPECT_EQ(workflow("E2"), "正常");
    EXPECT_EQ(workflow("E3"), "正在修理");
    EXPECT_EQ(workflow("E4"), "正在检定");
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定通知明细").toInt(), 0);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定通知").toInt(), 0);

    // A notice with a line in 待检 stays whole.
    addInstrument("E5", "2025-02-10", "正常");
    addNotice("N2");
    AddNoticeLines(db(), "N2", {instrument("E5")}, WidestScope);
    SetNoticeLinesToCheck(db(), "N2", {"E5"}, "1", "admin", WidestScope);
    // The waiting lines meant here are those in 待检, not the 待通知 that NoticeWaiting stands for. The
    // refusal comes back as a result, not an exception, and the notice and its line both remain.
    EXPECT_EQ(DeleteNotice(db(), "N2", WidestScope), NoticeDeletion::HasWaitingLines);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定通知明细").toInt(), 1);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 检定通知").toInt(), 1);
}

// The list's statement by year and month (全部: the whole year), its years,
// and the report data of one notice and of a month.
TEST_P(NoticeRulesTest, NoticesOfAPeriodAndTheirReportData)
{
    addNotice("N1", "2024-05-03");
    addNotice("N2", "2024-06-03");
    addNotice("N3", "2022-06-03");
    addInstrument("F1", "2025-02-10", "正常");
    AddNoticeLines(db(), "N2", {instrument("F1")}, WidestScope);
    // Month 0 asks for the whole year. The rows are compared in the order the statement returns
    // them, so N1 has to come before N2 for 2024; a year without notices gives an empty list.
    const struct
    {
        int year, month;
        QStringList expected;
    } cases[] = {{2024, 5, {"N1"}}, {2024, 0, {"N1", "N2"}}, {2022, 6, {"N3"}}, {2023, 0, {}}};
    for (const auto& c : cases) {
        QVariantList params;
        QStringList got;
        for (const QSqlRecord& r :
             SelectRows(db(), NoticeListStatement(db(), c.year, c.month, WidestScope, params), params))
            got << r.value("检定通知编号").toString();
        EXPECT_EQ(got, c.expected) << c.year << "/" << c.month;
    }
    // Years come as text in ascending order, once each although 2024 has two notices. The year
    // passed in is added even though no notice was made in 2025, and 2023, which has none, is
    // absent.
    EXPECT_EQ(NoticeYears(db(), 2025), (QStringList{"2022", "2024", "2025"}));
    QVariantList params;
    const QList<QSqlRecord> one = SelectRows(db(), NoticeReportStatement(db(), "N2", WidestScope, params), params);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].value("计量器具编号").toString(), "F1");
    EXPECT_EQ(one[0].value("检定通知编号").toString(), "N2");
    // The list is emptied before it is used again, so that it holds just the values bound by the
    // next statement.
    params.clear();
    // This overload takes a year and month and returns a row per notice line: N2 is June's only
    // notice and F1 its only line.
    EXPECT_EQ(SelectRows(db(), NoticeReportStatement(db(), 2024, 6, WidestScope, params), params).size(), 1);
    params.clear();
    // The number is bound as a value, so the quotes are plain text that matches no notice. Spliced
    // into the SQL, the same text would turn into a condition that is true for all rows.
    EXPECT_EQ(SelectRows(db(), NoticeReportStatement(db(), "N1' or '1'='1", WidestScope, params), params).size(), 0);
}

// TEST_P bodies run only for the parameters a suite is instantiated with. DueBoundsTest is a plain
// TEST and needs no such line.
KELVORA_DB_TEST_SUITE(NoticeRulesTest);
