// The batch edits of the calibration, repair and loan lists write the
// records the operator chose only as the list showed them: another
// operator's work on any chosen record between the list's read and the
// save (a failed or finished calibration, a finished repair, a returned
// loan, a deleted record) refuses the whole save with the changed-row text,
// and nothing of it is written. On both kinds of database.
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;

namespace {

// The conflict tests compare this text whole against what the message box showed, so it must match
// the refusal wording character for character.
const QString kChanged = QStringLiteral("记录已被其他用户修改或删除，请刷新后重试。");

} // namespace

// Today is 2025-03-01. C1 and C2 wait for calibration on notice N1; P1 and
// P2 are under repair; L1 and L2 are lent out. Every record was entered
// today, so each list shows its two at start.
class ChosenRecordsTest : public test::WindowTest
{
protected:
    // Builds the same workflow state in every table that holds it, because the tests later read
    // register, record, notice line and repair row separately. The base set-up comes first, since
    // the inserts need its database.
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it must
        // be asked for here; otherwise the inserts below would run without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
        // SysMeasureWeekInt is global and outlives the test, so its old value is kept for TearDown
        // to put back.
        savedOffset = SysMeasureWeekInt;
        SysMeasureWeekInt = 0;
        const QDateTime today(QDate(2025, 3, 1), QTime(0, 0));
        // The workflow must agree with the records inserted further down: 待检 for the C numbers,
        // 正在修理 for the P numbers, and 正常 with the lent flag for the L numbers.
        const struct
        {
            const char *number, *workflow;
            bool lent;
        } items[] = {{"C1", "待检", false},     {"C2", "待检", false}, {"P1", "正在修理", false},
                     {"P2", "正在修理", false}, {"L1", "正常", true},  {"L2", "正常", true}};
        // The shared dates describe a 12-month cycle that ran from 2024-03-01 to 2025-02-28, so it
        // ended the day before the fixed today. A calibration that is really saved must therefore
        // move 有效日期.
        for (const auto& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 是否借出, "
                   "确认间隔, 检定周期值, 检定周期单位, 检定周期, 检定结果, 检定日期, 有效日期) "
                   "values (?, '压力表', '在用', ?, ?, '有效期管理', '12', '月', '12/月', '合格', "
                   "?, ?)",
                   {i.number, i.workflow, i.lent, QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
                    QDateTime(QDate(2025, 2, 28), QTime(0, 0))});
        // The pending count of 2 stands for C1 and C2, whose notice lines follow.
        RunSql(db(), "insert into 检定通知 (检定通知编号, 待通知数量, 已通知数量, 待检数量) values "
                     "('N1', 0, 0, 2)");
        // Each C number gets a calibration record and a notice line, both 待检 like its register
        // row. A save has to move all three together.
        for (const char* number : {"C1", "C2"}) {
            RunSql(
                db(),
                "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 录入日期, "
                "检定通知编号, 确认间隔, 检定周期值, 检定周期单位, 检定周期) values "
                "(?, '压力表', '在用', '待检', ?, 'N1', '有效期管理', '12', '月', '12/月')",
                {number, today});
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                   "('N1', ?, '待检')",
                   {number});
        }
        // 修理备注 is not filled, so a remark found there later can only come from the editor's save.
        for (const char* number : {"P1", "P2"})
            RunSql(db(),
                   "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 修理日期) values "
                   "(?, '压力表', '正在修理', ?)",
                   {number, today});
        // The loans fall due on 2025-03-16, 15 days after the fixed today. The returned flag is
        // bound as a bool instead of being written into the SQL, so the same statement serves both
        // kinds of database. 备注 stays null until an editor saves it.
        for (const char* number : {"L1", "L2"})
            RunSql(
                db(),
                "insert into 器具借用 (计量器具编号, 计量器具名称, 借用人员, 使用人员, 借用部门编号, "
                "借用部门, 借用部门层次编号, 借用日期, 预定归还日期, 归还标志) values "
                "(?, '压力表', '李四', '李四', 'B', '乙车间', 'B|', ?, ?, ?)",
                {number, today, today.addDays(15), false});
        // The data scope is a condition that holds for every row, so no instrument drops out of a
        // list because of the operator's rights.
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.dataScope = "(1=1)";
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }

    // Undoes the global state that SetUp changed (operator, offset, clock) before the base class
    // takes its own part down, so that later tests do not inherit it.
    void TearDown() override
    {
        ResetCurrentOperator();
        SysMeasureWeekInt = savedOffset;
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // Ctrl-clicks the rows of the numbers in the list's grid, in order.
    static void choose(DBGridEh* grid, DataSet& records, const QStringList& chosen)
    {
        // Ctrl-click toggles a row, so one that was already selected would fall out of the choice
        // if the selection were not emptied first. The order of the numbers matters too: after C1,
        // C2 the editor opens on C2.
        grid->clearSelection();
        ASSERT_TRUE(test::chooseRows(grid, records, chosen));
    }

    // The sql must hold exactly one placeholder, which takes the number.
    QVariant stored(const QString& sql, const QString& number)
    {
        return committedValue(sql, {number});
    }
    // Null turns into an empty string, so "" is the expected value both for a remark nobody wrote
    // and for a record that was deleted.
    QString text(const QString& sql, const QString& number)
    {
        const QVariant v = stored(sql, number);
        return v.isNull() ? QString() : v.toString();
    }

    // What another operator's calibration of C-number that fails does.
    void failElsewhere(const QString& number)
    {
        // The second connection makes the change come from outside the session the windows use.
        // Record, register and notice line go to 检后待修 and one repair row is added; the test later
        // expects exactly these four traces.
        const QSqlDatabase other = otherConnection();
        RunSql(other,
               "update 器具检定 set 维修检定状态 = '检后待修', 新检定结果 = '不合格' where "
               "计量器具编号 = ?",
               {number});
        RunSql(other, "update 器具库 set 维修检定状态 = '检后待修' where 计量器具编号 = ?",
               {number});
        RunSql(other, "update 检定通知明细 set 维修检定状态 = '检后待修' where 计量器具编号 = ?",
               {number});
        RunSql(other,
               "insert into 修理库 (计量器具编号, 修理状态, 检定通知编号, 修理日期) values "
               "(?, '检后待修', 'N1', ?)",
               {number, QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
    }
    // The successful counterpart of failElsewhere. It stores 准用, while both the starting register
    // and the editor's save use 合格, so the surviving result shows whose work is in the table. It
    // adds no repair row and no cycle-log row.
    void finishElsewhere(const QString& number)
    {
        const QSqlDatabase other = otherConnection();
        RunSql(other,
               "update 器具检定 set 维修检定状态 = '检定完毕', 新检定结果 = '准用' where "
               "计量器具编号 = ?",
               {number});
        RunSql(other,
               "update 器具库 set 维修检定状态 = '正常', 检定结果 = '准用' where 计量器具编号 = ?",
               {number});
        RunSql(other, "update 检定通知明细 set 维修检定状态 = '检定完毕' where 计量器具编号 = ?",
               {number});
    }

    // SysMeasureWeekInt as it stood before SetUp set it to 0.
    int savedOffset = 0;
};

// 修改检定 of C1 and C2, saved as 检定完毕 while another operator failed,
// finished or deleted one of them (the one the editor shows, C2, or the
// other): refused, and no record, register row, notice line or repair row
// moves. Left alone, both are finished.
TEST_P(ChosenRecordsTest, CalibrationBatchEditChecksEveryChosenRecord)
{
    enum Change
    {
        None,
        Failed,
        Finished,
        Deleted
    };
    // C2 is the record the editor shows and C1 the other chosen one. The untouched case has an
    // empty number, which matches neither. It must stay last, because its save moves register
    // dates that the reset at the end of the loop does not put back.
    const struct
    {
        const char* name;
        Change change;
        const char* number;
    } cases[] = {
        {"failed, not shown", Failed, "C1"},     {"failed, shown", Failed, "C2"},
        {"finished, not shown", Finished, "C1"}, {"deleted, not shown", Deleted, "C1"},
        {"deleted, shown", Deleted, "C2"},       {"untouched", None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message checks below read from the first entry, so texts of the previous case must
        // be gone.
        messages->clear();
        // The checks on the editor sit in a callback and would be passed over silently if it never
        // ran; this flag is tested after the list has closed.
        bool editorShown = false;
        // The windows are modal, so each step is queued before the call that opens its window.
        // ShowItemMeasure() runs this callback on the list, and bbEdit then runs the inner one on
        // the editor. Control comes back in reverse: editor closed, list rejected,
        // ShowItemMeasure() returns.
        runner->then([&](QDialog& d) {
            // The cast is unchecked, so the callbacks must be queued in the order in which the
            // windows appear.
            auto& list = static_cast<TFrm_ItemMeasure&>(d);
            choose(list.DBGridEh1, list.ADS_ItemMeasure, {"C1", "C2"});
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemMeasureEdit&>(e);
                editorShown = true;
                // The "shown" and "not shown" cases mean what they say only while the editor
                // stands on C2.
                EXPECT_EQ(w.FDataSet->value("计量器具编号").toString(), "C2");
                // The other operator acts here, with the editor already open and OK not yet
                // pressed, so the list and the editor both hold the old values.
                if (c.change == Failed)
                    failElsewhere(c.number);
                else if (c.change == Finished)
                    finishElsewhere(c.number);
                else if (c.change == Deleted)
                    RunSql(otherConnection(), "delete from 器具检定 where 计量器具编号 = ?",
                           {c.number});
                ASSERT_TRUE(clickButton(w.RB_Done));
                // A click toggles the box, so it is clicked only when the date is still switched
                // off.
                if (!w.DTP_Date->isChecked()) {
                    ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
                }
                w.DTP_Date->setDate(QDate(2025, 3, 1));
                ASSERT_TRUE(test::chooseFromList(w.CB_Result, "合格"));
                ASSERT_TRUE(test::chooseFromList(w.CB_After, "在用"));
                ASSERT_TRUE(clickButton(w.frame.Btn_OK));
                // An accepted save closes the editor, and no refusal text is expected.
                if (c.change == None) {
                    EXPECT_TRUE(w.isHidden());
                    return;
                }
                // value(0) yields an empty string when no message came, so a missing refusal fails
                // the comparison without an out-of-range access.
                EXPECT_EQ(messages->texts().value(0), kChanged)
                    << messages->texts().join("|").toStdString();
                // The batch is refused once as a whole, not once for each record.
                EXPECT_EQ(messages->texts().size(), 1) << messages->texts().join("|").toStdString();
                // A refused save leaves the editor open. It has to be cancelled, or the call that
                // opened it would not return and the list could not be closed.
                ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
            });
            triggerAction(list.bbEdit);
            d.reject();
        });
        ShowItemMeasure();
        // A callback still waiting would mean that one of the two windows never opened.
        EXPECT_FALSE(runner->pending());
        EXPECT_TRUE(editorShown);
        // The state of one instrument is stored in three tables; they are read separately so that
        // a save that moved only some of them is noticed.
        const QString record = "select 维修检定状态 from 器具检定 where 计量器具编号 = ?";
        const QString workflow = "select 维修检定状态 from 器具库 where 计量器具编号 = ?";
        const QString line = "select 维修检定状态 from 检定通知明细 where 计量器具编号 = ?";
        for (const QString number : {"C1", "C2"}) {
            SCOPED_TRACE(number.toStdString());
            if (c.change == None) {
                EXPECT_EQ(text(record, number), "检定完毕");
                EXPECT_EQ(text(workflow, number), "正常");
                // The new date is a full cycle on from 2025-03-01, so the starting value
                // 2025-02-28 cannot pass by accident.
                EXPECT_EQ(TBast::ToDate(
                              stored("select 有效日期 from 器具库 where 计量器具编号 = ?", number)),
                          CalcValidDate(12, "月", QDate(2025, 3, 1)));
                continue;
            }
            // Only the touched number may differ from the start. In "failed, not shown", C1 must
            // read 检后待修 and C2 still 待检, which shows that the refusal covered the unchanged record
            // too.
            const bool touched = number == c.number;
            const char* recordNow = !touched               ? "待检"
                                    : c.change == Failed   ? "检后待修"
                                    : c.change == Finished ? "检定完毕"
                                                           : "";
            // Deleting the calibration record does not touch the register, so that case expects 待检
            // here although the record itself reads as "".
            const char* registerNow = touched && c.change == Failed     ? "检后待修"
                                      : touched && c.change == Finished ? "正常"
                                                                        : "待检";
            EXPECT_EQ(text(record, number), recordNow);
            EXPECT_EQ(text(workflow, number), registerNow);
            // The notice line also outlives a deleted record and stays 待检.
            EXPECT_EQ(text(line, number), touched && c.change == Failed     ? "检后待修"
                                          : touched && c.change == Finished ? "检定完毕"
                                                                            : "待检");
            // The refused save carried 合格, so 准用 on the finished instrument proves that the other
            // operator's result was not overwritten.
            EXPECT_EQ(text("select 检定结果 from 器具库 where 计量器具编号 = ?", number),
                      touched && c.change == Finished ? "准用" : "合格");
            // The one repair row allowed is the row failElsewhere added.
            EXPECT_EQ(
                committedCount("select count(*) from 修理库 where 计量器具编号 = ?", {number}),
                touched && c.change == Failed ? 1 : 0);
            // Neither helper writes this log, but a finished save does, so one row here would be
            // left over from a half-written batch.
            EXPECT_EQ(committedCount("select count(*) from 检定周期修改记录 where 计量器具编号 = ?",
                                     {number}),
                      0);
        }
        // Back to the start for the next case.
        RunSql(db(), "delete from 器具检定");
        // Limited to the C numbers, because the repairs of P1 and P2 belong to the set-up.
        RunSql(db(), "delete from 修理库 where 计量器具编号 like 'C%'");
        RunSql(db(), "delete from 检定周期修改记录");
        RunSql(db(), "delete from 状态管理");
        // The records are inserted afresh, not updated, since a deleted case has left only one of
        // them.
        for (const char* number : {"C1", "C2"})
            RunSql(
                db(),
                "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 录入日期, "
                "检定通知编号, 确认间隔, 检定周期值, 检定周期单位, 检定周期) values "
                "(?, '压力表', '在用', '待检', ?, 'N1', '有效期管理', '12', '月', '12/月')",
                {number, QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
        RunSql(db(), "update 器具库 set 维修检定状态 = '待检', 检定结果 = '合格' where "
                     "计量器具编号 like 'C%'");
        // Needs no condition: C1 and C2 are the only instruments with notice lines.
        RunSql(db(), "update 检定通知明细 set 维修检定状态 = '待检'");
    }
}

// 修改 of P1 and P2 while another operator finished P2's repair (修后待检,
// a 待检 calibration queued) or deleted P1's: refused; P2 stays finished
// with its queued calibration and P1 keeps its values. Left alone, both are
// saved with the remark typed.
TEST_P(ChosenRecordsTest, RepairBatchEditChecksEveryChosenRepair)
{
    // P2 is chosen last and is the repair shown; P1 is the other. An empty change runs neither
    // branch in the editor callback, and its empty number matches no instrument.
    const struct
    {
        const char* name;
        const char* change; // on the other connection; none when empty
        const char* number;
    } cases[] = {
        {"finished, shown", "finish", "P2"},
        {"finished, not shown", "finish", "P1"},
        {"deleted, not shown", "delete", "P1"},
        {"untouched", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        const QString change = c.change;
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_ItemRepair&>(d);
            // Also confirms that the reset after the previous case brought both repairs back into
            // the list.
            ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 2);
            choose(list.DBGridEh1, list.ADS_ItemRepair, {"P1", "P2"});
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
                const QSqlDatabase other = otherConnection();
                // Finishing a repair touches three tables: the repair and the register go to 修后待检,
                // and a new 待检 calibration is queued.
                if (change == "finish") {
                    RunSql(other, "update 修理库 set 修理状态 = '修后待检' where 计量器具编号 = ?",
                           {c.number});
                    RunSql(other,
                           "update 器具库 set 维修检定状态 = '修后待检' where 计量器具编号 = ?",
                           {c.number});
                    RunSql(other,
                           "insert into 器具检定 (计量器具编号, 维修检定状态, 录入日期) "
                           "values (?, '待检', ?)",
                           {c.number, QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
                } else if (change == "delete") {
                    // Only the repair row goes; the register keeps 正在修理, which the check after the
                    // list closes expects.
                    RunSql(other, "delete from 修理库 where 计量器具编号 = ?", {c.number});
                }
                // The typed remark is the marker of this save: found in a row afterwards, it shows
                // that the editor wrote that row.
                ASSERT_TRUE(test::typeText(w.Memo_Remark, "复修"));
                ASSERT_TRUE(clickButton(w.frame.Btn_OK));
                if (change.isEmpty()) {
                    EXPECT_TRUE(w.isHidden());
                    return;
                }
                // Comparing the whole list checks the text and that it came only once.
                EXPECT_EQ(messages->texts(), QStringList{kChanged});
                ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
            });
            triggerAction(list.bbEdit);
            d.reject();
        });
        ShowItemRepair();
        EXPECT_FALSE(runner->pending());
        for (const QString number : {"P1", "P2"}) {
            SCOPED_TRACE(number.toStdString());
            const bool touched = number == c.number;
            const bool finished = touched && change == "finish";
            // A deleted repair has no row left to compare; its register row and calibration count
            // are still checked below.
            if (!(touched && change == "delete")) {
                EXPECT_EQ(text("select 修理状态 from 修理库 where 计量器具编号 = ?", number),
                          finished ? "修后待检" : "正在修理");
                // Empty for both repairs after a refusal, including the one nobody else touched,
                // so no part of the batch was stored.
                EXPECT_EQ(text("select 修理备注 from 修理库 where 计量器具编号 = ?", number),
                          change.isEmpty() ? "复修" : "");
            }
            EXPECT_EQ(text("select 维修检定状态 from 器具库 where 计量器具编号 = ?", number),
                      finished ? "修后待检" : "正在修理");
            // The queued calibration must survive exactly once: the refused save may neither
            // remove it nor add another.
            EXPECT_EQ(
                committedCount("select count(*) from 器具检定 where 计量器具编号 = ?", {number}),
                finished ? 1 : 0);
        }
        RunSql(db(), "delete from 修理库");
        RunSql(db(), "delete from 器具检定 where 计量器具编号 like 'P%'");
        RunSql(db(), "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 like 'P%'");
        // Both rows are inserted again, because the delete case has removed one and the statement
        // above the rest.
        for (const char* number : {"P1", "P2"})
            RunSql(db(),
                   "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 修理日期) values "
                   "(?, '压力表', '正在修理', ?)",
                   {number, QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
    }
}

// 修改借用 of L1 and L2 while another operator returned L1 (the register no
// longer lent): refused; L1 stays returned and its instrument at home, and
// L2 keeps its remark. Left alone, both are saved.
TEST_P(ChosenRecordsTest, LoanBatchEditChecksEveryChosenLoan)
{
    // The returned pass comes first; the updates at the end of the loop lend L1 out again for the
    // untouched pass.
    for (const bool returned : {true, false}) {
        SCOPED_TRACE(returned ? "returned elsewhere" : "untouched");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_ItemBorrow&>(d);
            ASSERT_EQ(list.ADS_ItemBorrow.recordCount(), 2);
            choose(list.DBGridEh1, list.ADS_ItemBorrow, {"L1", "L2"});
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
                if (returned) {
                    const QSqlDatabase other = otherConnection();
                    RunSql(
                        other,
                        "update 器具借用 set 归还标志 = ?, 归还日期 = ? where 计量器具编号 = 'L1'",
                        {true, QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
                    // A return has two halves, the flag on the loan and the lent mark in the
                    // register. Both are made here and both must outlast the refused save.
                    RunSql(other,
                           "update 器具库 set 是否借出 = ?, 使用人员 = '', 预定归还日期 = NULL "
                           "where 计量器具编号 = 'L1'",
                           {false});
                }
                ASSERT_TRUE(test::typeText(w.Memo_Remark, "续借"));
                ASSERT_TRUE(clickButton(w.frame.Btn_OK));
                if (!returned) {
                    EXPECT_TRUE(w.isHidden());
                    return;
                }
                EXPECT_EQ(messages->texts(), QStringList{kChanged});
                ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
            });
            triggerAction(list.bbEdit);
            d.reject();
        });
        ShowItemBorrow();
        EXPECT_FALSE(runner->pending());
        const QString remark = "select 备注 from 器具借用 where 计量器具编号 = ?";
        const QString flag = "select 归还标志 from 器具借用 where 计量器具编号 = ?";
        const QString lent = "select 是否借出 from 器具库 where 计量器具编号 = ?";
        // The two marks of L1 must stay opposite: returned and at home, or open and lent.
        EXPECT_EQ(stored(flag, "L1").toBool(), returned);
        EXPECT_EQ(stored(lent, "L1").toBool(), !returned);
        // L2 is still out in both passes, since no one returned it and a remark does not end a
        // loan.
        EXPECT_FALSE(stored(flag, "L2").toBool());
        EXPECT_TRUE(stored(lent, "L2").toBool());
        for (const QString number : {"L1", "L2"})
            EXPECT_EQ(text(remark, number), returned ? "" : "续借") << number.toStdString();
        // L1 and L2 are the only loans, so no condition is needed. The remark goes back to null so
        // that the next pass starts without one.
        RunSql(db(), "update 器具借用 set 归还标志 = ?, 归还日期 = NULL, 备注 = NULL", {false});
        RunSql(db(), "update 器具库 set 是否借出 = ? where 计量器具编号 like 'L%'", {true});
    }
}

// A batch edit over 5,000 chosen repairs checks them all in a few
// statements and saves.
TEST_P(ChosenRecordsTest, ManyChosenRepairsAreCheckedAndSaved)
{
    // Removes P1 and P2, so the list and the final count come to exactly 5,000.
    RunSql(db(), "delete from 修理库");
    QVariantList values;
    QStringList rows;
    const QDateTime today(QDate(2025, 3, 1), QTime(0, 0));
    for (int i = 0; i < 5000; ++i) {
        const QString number = QString("M%1").arg(i, 4, 10, QLatin1Char('0'));
        rows << "(?, '正在修理')";
        values << number;
        // A statement can bind only a limited number of values, so rows go in batches of 400. The
        // test on i == 4999 writes the remainder: 5,000 rows make 12 full batches and a last one
        // of 200. Both inserts take the same values because each row binds only its number.
        if (rows.size() == 400 || i == 4999) {
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 维修检定状态) values " + rows.join(", "),
                   values);
            RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态) values " + rows.join(", "),
                   values);
            rows.clear();
            values.clear();
        }
    }
    // Set in one statement after the inserts, which keeps each row at a single bound value. The
    // date must be today's for the repairs to appear in the list at start.
    RunSql(db(), "update 修理库 set 修理日期 = ?", {today});
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemRepair&>(d);
        // The whole set has to be loaded, since selectAll() below should choose all 5,000 repairs.
        ASSERT_EQ(list.ADS_ItemRepair.recordCount(), 5000);
        list.DBGridEh1->selectAll();
        runner->then([&](QDialog& e) {
            auto& w = static_cast<TFrm_ItemRepairEdit&>(e);
            ASSERT_TRUE(test::typeText(w.Memo_Remark, "批量"));
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
            // When the save is refused, the messages it showed are printed with the failure.
            EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbEdit);
        d.reject();
    });
    ShowItemRepair();
    EXPECT_FALSE(runner->pending());
    // Counted in the table, so a save that reached only the shown repair or part of the batch
    // fails here.
    EXPECT_EQ(committedCount("select count(*) from 修理库 where 修理备注 = '批量'"), 5000);
}

// TEST_P bodies run only once their suite is instantiated with parameters, so without this line
// none of the tests above would be executed.
KELVORA_DB_TEST_SUITE(ChosenRecordsTest);
