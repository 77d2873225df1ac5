// The instrument workflow across its windows after the first save: the
// notice, the calibration list and editor, the repair list and editor, on
// both kinds of database. Each step is taken through the window the main
// window's command opens, and the stored rows are read back after it.
#include "calibration/widgets/instrumentlist.h"
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/noticemailfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;

namespace {

// Brings a stored date to a QDate whichever type the database driver returns. Null gives an
// invalid QDate, a QDateTime gives its date part, and other values are read from their first ten
// characters, so "2024-05-09 00:00:00" becomes 2024-05-09.
QDate DateOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), "yyyy-MM-dd");
}

// Midnight of the day, the form in which the tests bind dates to statements and put them into date
// fields.
QDateTime Day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

// Today is 2024-05-10; a calibration's valid-until date is one day short of
// its cycle. W1 and W2 are in use with a history of three calibrations; W3
// is calibrated once only. Notice N1 of this month has no lines yet.
class WorkflowTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it is
        // asked for here before the first statement needs the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Fixed before any window opens, so that the lists' year 2024 and month 5 and the default
        // calibration date do not depend on the day of the run.
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        // The valid-until date fits the cycle: 2023-03-01 plus 12 months is 2024-03-01, less one
        // day 2024-02-29. The three calibration dates lie a year apart, so a shift of the history
        // shows in each of them.
        for (const char* number : {"W1", "W2"})
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                   "检定周期值, 检定周期单位, 检定周期, 检定结果, 检定员, 检定单位, 检定日期, "
                   "有效日期, 检定日期1, 检定结果1, 检定日期2, 检定结果2, 使用部门层次编号, "
                   "购买日期) values (?, '压力表', '在用', '正常', '有效期管理', '12', '月', "
                   "'12/月', '合格', '老李', '省计量院', ?, ?, ?, '合格', ?, '准用', 'D1|', ?)",
                   {number, Day(2023, 3, 1), Day(2024, 2, 29), Day(2022, 3, 1), Day(2021, 3, 1),
                    Day(2020, 6, 18)});
        // W3 gets neither a calibration date nor a cycle, so nothing can be calculated from its
        // register row.
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                     "使用部门层次编号) values ('W3', '砝码', '在用', '正常', '一次性检定', 'D1|')");
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期, 送检者电子邮件) values "
                     "('N1', ?, 'zhang@example.com')",
               {Day(2024, 5, 2)});
        // The scope "(1=1)" holds for every row, so no instrument drops out of a list because of
        // its department.
        CurrentOperator op;
        op.userName = "admin";
        op.sysId = "7";
        op.measurePopedomFlag = true;
        op.dataScope = "(1=1)";
        op.measureWeekInt = -1;
        SetCurrentOperator(op);
        savedOffset = SysMeasureWeekInt;
        // One day short of the cycle: with -1 a 12-month calibration of 2024-05-09 is valid until
        // 2025-05-08, with 0 it would be 2025-05-09 and the expected dates below would fail.
        SysMeasureWeekInt = -1;
        DM->OpenDictionary();
    }

    void TearDown() override
    {
        // The hook, the offset, the operator and the clock are shared by the whole process, so
        // they are put back here or the next test would start with them.
        MeasureNoticeMailHook() = nullptr;
        SysMeasureWeekInt = savedOffset;
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // ---- what is stored ------------------------------------------------------------

    QVariant reg(const QString& column, const QString& number)
    {
        // The column name is joined into the text because a column cannot be a bound parameter;
        // callers pass literal names. The number is bound.
        return committedValue("select " + column + " from 器具库 where 计量器具编号 = ?", {number});
    }
    QString line(const QString& number)
    {
        // An instrument without a line in N1 reads as an empty string, which is how the delete
        // test sees that a line has gone.
        return committedValue(
                   "select 维修检定状态 from 检定通知明细 where 检定通知编号 = 'N1' and 计量器具编号 = ?",
                   {number})
            .toString();
    }
    // 待通知数量, 已通知数量 and 待检数量 of N1 (NULL reads 0).
    QList<int> counts()
    {
        // Setting one of two waiting lines to 待检 turns {2, 0, 0} into {1, 0, 1}. A line that is
        // under repair, waits after a repair or is finished is in none of the three.
        return {committedCount("select 待通知数量 from 检定通知 where 检定通知编号 = 'N1'"),
                committedCount("select 已通知数量 from 检定通知 where 检定通知编号 = 'N1'"),
                committedCount("select 待检数量 from 检定通知 where 检定通知编号 = 'N1'")};
    }
    // The states of the instrument's calibration records, oldest first.
    QStringList records(const QString& number)
    {
        QStringList out;
        // Reads one row per turn, with i - 1 as the offset, until a read finds none. The order by
        // ID is the order of insertion, so a record queued later stands later in the list.
        for (int i = 1;; ++i) {
            const QVariant v = committedValue(
                "select 维修检定状态 from 器具检定 where 计量器具编号 = ? order by ID limit 1 offset " +
                    QString::number(i - 1),
                {number});
            // A missing row ends the list, and so does a row whose state is null, so rows set up
            // by a test need a state to be counted.
            if (!v.isValid() || v.isNull())
                return out;
            out << v.toString();
        }
    }
    // The states of the instrument's repair rows, oldest first, read one offset at a time as in
    // records(). The list's length also tells whether a save changed a row or added one.
    QStringList repairs(const QString& number)
    {
        QStringList out;
        for (int i = 0;; ++i) {
            const QVariant v = committedValue(
                "select 修理状态 from 修理库 where 计量器具编号 = ? order by ID limit 1 offset " +
                    QString::number(i),
                {number});
            if (!v.isValid() || v.isNull())
                return out;
            out << v.toString();
        }
    }
    // The register's calibration dates: current, first and second generation.
    QList<QDate> history(const QString& number)
    {
        // The fourth entry is the valid-until date, so one comparison covers both the shift of the
        // generations and the newly calculated date. A null column gives an invalid QDate, which
        // equals no real date.
        return {DateOf(reg("检定日期", number)), DateOf(reg("检定日期1", number)),
                DateOf(reg("检定日期2", number)), DateOf(reg("有效日期", number))};
    }
    // Counts the rows of the cycle log. Finishing a calibration adds one even when the cycle stays
    // 12/月; correcting a finished record adds one when the correction changes the cycle.
    int cycleLogs(const QString& number)
    {
        return committedCount("select count(*) from 检定周期修改记录 where 计量器具编号 = ?", {number});
    }

    // ---- what the operator does ----------------------------------------------------

    // Clicks the rows of the numbers in the grid with Ctrl, as the lists
    // choose rows.
    static void choose(DBGridEh* grid, const DataSet& ds, const QStringList& chosen)
    {
        // A failed ASSERT leaves only this helper; the caller goes on with whatever rows are
        // chosen, so later failures in the same test may stem from this one.
        ASSERT_TRUE(test::chooseRows(grid, ds, chosen));
    }

    // Opens the calibration list and runs the step inside it. The step must be queued first,
    // because ShowItemMeasure returns only once the window has closed, and the reject after the
    // step is what closes it.
    void withCalibrations(const std::function<void(TFrm_ItemMeasure&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_ItemMeasure&>(d));
            d.reject();
        });
        ShowItemMeasure();
        // Nothing may be left in the queue: a step still pending means that an expected window
        // never opened, and it would otherwise run in the next one.
        EXPECT_FALSE(runner->pending());
    }
    // The same frame for the repair list: queue, open, run the step, close. Steps for windows
    // opened from within are queued by the step itself.
    void withRepairs(const std::function<void(TFrm_ItemRepair&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_ItemRepair&>(d));
            d.reject();
        });
        ShowItemRepair();
        EXPECT_FALSE(runner->pending());
    }
    // The same frame for the notice list. N1 is the only notice the fixture inserts, and the steps
    // work on it as the current one.
    void withNotices(const std::function<void(TFrm_MeasureNotice&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_MeasureNotice&>(d));
            d.reject();
        });
        ShowMeasureNotice();
        EXPECT_FALSE(runner->pending());
    }

    // "修改检定" over the records of the numbers in the calibration list
    // (state radio button, year and month as given).
    void editCalibrations(int state, const QString& year, const QString& month,
                          const QStringList& numbers,
                          const std::function<void(TFrm_ItemMeasureEdit&)>& step)
    {
        withCalibrations([&](TFrm_ItemMeasure& w) {
            // Button 0 lists the records in 待检, 2 those in 检定完毕 and 3 those in 检后待修. State, year
            // and month are set before the rows are chosen, since only listed rows can be clicked.
            w.RG_State->button(state)->click();
            w.RzComboBox1->setCurrentText(year);
            w.RzComboBox2->setCurrentText(month);
            choose(w.DBGridEh1, w.ADS_ItemMeasure, numbers);
            // Queued before the command, as the editor opens within triggerAction. Nothing here
            // closes the editor, so each step has to end with a successful Btn_OKClick or with
            // Btn_CancelClick.
            runner->then([step](QDialog& e) { step(static_cast<TFrm_ItemMeasureEdit&>(e)); });
            triggerAction(w.bbEdit);
        });
    }
    void editRepairs(int state, const QStringList& numbers,
                     const std::function<void(TFrm_ItemRepairEdit&)>& step)
    {
        withRepairs([&](TFrm_ItemRepair& w) {
            // In this list button 0 shows the repairs in 正在修理 and button 2 those in 检后待修, so the
            // numbers do not mean the same as in the calibration list.
            w.RG_State->button(state)->click();
            choose(w.DBGridEh1, w.ADS_ItemRepair, numbers);
            runner->then([step](QDialog& e) { step(static_cast<TFrm_ItemRepairEdit&>(e)); });
            triggerAction(w.bbEdit);
        });
    }
    // The record picker takes the listed instruments.
    void pick(const QStringList& numbers)
    {
        // Only queues the step; the picker itself is opened by the command the caller triggers
        // next. The numbers are captured by value because the step runs after pick() has returned.
        runner->then([numbers](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            for (const QString& number : numbers) {
                ASSERT_TRUE(w.ADS_Select.locate("计量器具编号", number)) << number.toStdString();
                // Takes the row that locate has just made current, so the two calls belong
                // together for each number.
                w.RzBmpButton1Click();
            }
            w.Btn_OKClick();
        });
    }
    // "增加" of the calibration list for the picked instruments.
    void addCalibration(const QStringList& numbers,
                        const std::function<void(TFrm_ItemMeasureEdit&)>& step)
    {
        withCalibrations([&](TFrm_ItemMeasure& w) {
            // The command opens the picker first and the editor after it, and the steps are used
            // in the order they were queued, so pick() has to come before the editor's step.
            pick(numbers);
            runner->then([step](QDialog& e) { step(static_cast<TFrm_ItemMeasureEdit&>(e)); });
            triggerAction(w.bbAdd);
        });
    }
    // The entry of a finished calibration.
    static void finished(TFrm_ItemMeasureEdit& e, const QDate& date, const char* result = "合格")
    {
        // Leaves the new valid-until date out, so the save calculates it from the cycle:
        // 2024-05-09 with 12 months and the offset -1 gives 2025-05-08.
        ASSERT_TRUE(clickButton(e.RB_Done));
        e.FDataSet->setValue("新检定日期", QDateTime(date, QTime(0, 0)));
        e.FDataSet->setValue("新检定结果", result);
        e.FDataSet->setValue("检后状态", "在用");
    }
    // Types the remark on the page "备注".
    static void remark(TFrm_ItemMeasureEdit& e, const QString& text)
    {
        QTabBar* tabs = e.PageControl->tabBar();
        const int page = e.PageControl->indexOf(e.Memo_Remark->parentWidget());
        // indexOf gives -1 when the memo's parent is not a page of the control; without this check
        // the click would go to a tab that does not exist.
        ASSERT_GE(page, 0);
        // A real click on the tab brings the page to the front, as the memo can take typed text
        // only while it is visible.
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
        ASSERT_TRUE(test::typeText(e.Memo_Remark, text));
    }
    // Adds notice lines for the instruments through the notice list and
    // puts the first into 待检.
    void noticeThenToCheck(const QStringList& numbers)
    {
        // Only the first number goes on to 待检; the others stay in 待通知, so with W1 and W2 the
        // second line is there to show that it is left alone.
        withNotices([&](TFrm_MeasureNotice& w) {
            ASSERT_EQ(w.CurrentNotice(), "N1");
            pick(numbers);
            triggerAction(w.bbLineAddSelect);
            for (const QString& n : numbers)
                EXPECT_EQ(reg("维修检定状态", n).toString(), "待通知") << n.toStdString();
            // Holds only while N1 has no lines from before: two numbers must give {2, 0, 0}.
            // Called a second time in one test, this check would fail.
            EXPECT_EQ(counts(), (QList<int>{int(numbers.size()), 0, 0}));
            choose(w.DBGridEh2, w.ADS_OutTime, {numbers.first()});
            // The command asks before it changes the state, so the Yes is queued ahead of it.
            messages->answer(mb::IdYes);
            triggerAction(w.bbStateToCheck);
            EXPECT_EQ(messages->texts().last(), "设置成功！");
        });
    }

    int savedOffset = 0;
};

KELVORA_DB_TEST_SUITE(WorkflowTest);

// One instrument from its notice to a finished calibration and back out:
// after each step the register's state and dates, the history generations,
// the notice line with its notice's counts, and the repair row.
TEST_P(WorkflowTest, NoticeCalibrationRepairCalibrationCorrectionAndDeletes)
{
    // In the order of history(): the current calibration, the two before it, then the valid-until
    // date. The steps short of a finished calibration must leave all four alone.
    const QList<QDate> before = {QDate(2023, 3, 1), QDate(2022, 3, 1), QDate(2021, 3, 1),
                                 QDate(2024, 2, 29)};
    // Each instrument walks the whole way; W1's records are then deleted
    // newest first, W2's oldest first.
    for (const QString& number : {QStringLiteral("W1"), QStringLiteral("W2")}) {
        SCOPED_TRACE(number.toStdString());
        const QString other = number == "W1" ? "W2" : "W1";
        const int waiting = number == "W1" ? 1 : 0; // the other line still 待通知

        // The first pass adds the lines of both instruments and moves W1. In the second pass W2's
        // line already exists, so it is only moved to 待检; adding it again would upset the counts.
        if (number == "W1") {
            noticeThenToCheck({"W1", "W2"});
        } else {
            withNotices([&](TFrm_MeasureNotice& w) {
                choose(w.DBGridEh2, w.ADS_OutTime, {number});
                messages->answer(mb::IdYes);
                triggerAction(w.bbStateToCheck);
                EXPECT_EQ(messages->texts().last(), "设置成功！");
            });
        }
        EXPECT_EQ(reg("维修检定状态", number).toString(), "待检");
        EXPECT_EQ(line(number), "待检");
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 1}));
        // Setting the line to 待检 has also created a calibration record, which the calibration list
        // then offers for editing.
        EXPECT_EQ(records(number), QStringList{"待检"});
        EXPECT_EQ(history(number), before);

        // Calibrated, it fails and waits for repair.
        editCalibrations(0, "2024", "5", {number}, [&](TFrm_ItemMeasureEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_Repair));
            // The failed calibration gets a date as well, so the history check after it shows that
            // this date stays in the record and does not reach the register.
            e.FDataSet->setValue("新检定日期", Day(2024, 5, 8));
            e.FDataSet->setValue("新检定结果", "不合格");
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        EXPECT_EQ(reg("维修检定状态", number).toString(), "检后待修");
        EXPECT_EQ(line(number), "检后待修");
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
        EXPECT_EQ(records(number), QStringList{"检后待修"});
        // The calibration's save has written the repair row itself; the repair list has not been
        // opened yet.
        EXPECT_EQ(repairs(number), QStringList{"检后待修"});
        EXPECT_EQ(history(number), before);

        // The repair starts from the row the calibration wrote...
        editRepairs(2, {number}, [&](TFrm_ItemRepairEdit& e) {
            // The stored row is still in 检后待修, but the editor opens with 正在修理 already chosen, so
            // the step only adds the repairer.
            EXPECT_TRUE(e.RB_Repairing->isChecked());
            e.FDataSet->setValue("修理人员", "赵六");
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        EXPECT_EQ(reg("维修检定状态", number).toString(), "正在修理");
        EXPECT_EQ(line(number), "正在修理");
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
        // Still a single entry: the repair edits the row that the calibration wrote and does not
        // add a second one.
        EXPECT_EQ(repairs(number), QStringList{"正在修理"});
        // The failed record keeps the state in which its own calibration ended; only the register,
        // the line and the repair row move on.
        EXPECT_EQ(records(number), QStringList{"检后待修"});
        EXPECT_EQ(history(number), before);

        // ...and ends in the calibration queue.
        editRepairs(0, {number}, [&](TFrm_ItemRepairEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_ToCheck));
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        EXPECT_EQ(reg("维修检定状态", number).toString(), "修后待检");
        EXPECT_EQ(line(number), "修后待检");
        // A line in 修后待检 is not counted as 待检, so the third count stays 0 although a new record is
        // waiting.
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
        EXPECT_EQ(repairs(number), QStringList{"修后待检"});
        // The end of the repair queues a second record behind the failed one. The register says
        // 修后待检, while the record itself starts as 待检.
        EXPECT_EQ(records(number), (QStringList{"检后待修", "待检"}));
        EXPECT_EQ(history(number), before);
        // The new record has to carry the notice number on from the repair, as the notice line is
        // expected to become 检定完毕 when this record is finished.
        EXPECT_EQ(committedValue("select 检定通知编号 from 器具检定 where 计量器具编号 = ? and "
                                 "维修检定状态 = '待检'",
                                 {number})
                      .toString(),
                  "N1");

        // Calibrated again, it passes.
        editCalibrations(0, "2024", "5", {number}, [&](TFrm_ItemMeasureEdit& e) {
            finished(e, QDate(2024, 5, 9));
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        // Everything moves back one place: 2024-05-09 becomes current, 2023-03-01 the first
        // generation and 2022-03-01 the second, while 2021-03-01 drops out.
        const QList<QDate> after = {QDate(2024, 5, 9), QDate(2023, 3, 1), QDate(2022, 3, 1),
                                    QDate(2025, 5, 8)};
        EXPECT_EQ(reg("维修检定状态", number).toString(), "正常");
        EXPECT_EQ(history(number), after);
        EXPECT_EQ(line(number), "检定完毕");
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
        EXPECT_EQ(records(number), (QStringList{"检后待修", "检定完毕"}));
        // The finished calibration leaves the repair row as the repair ended it.
        EXPECT_EQ(repairs(number), QStringList{"修后待检"});
        EXPECT_EQ(cycleLogs(number), 1);

        // A correction of the finished record changes that record only.
        editCalibrations(2, "2024", "5", {number}, [&](TFrm_ItemMeasureEdit& e) {
            // Opening a finished record must show it as finished; with another state chosen,
            // saving the remark would also change the state.
            EXPECT_TRUE(e.RB_Done->isChecked());
            remark(e, "复核无误");
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        EXPECT_EQ(committedValue("select 备注 from 器具检定 where 计量器具编号 = ? and "
                                 "维修检定状态 = '检定完毕'",
                                 {number})
                      .toString(),
                  "复核无误");
        // A second shift would show here as 2024-05-09 in both of the first two places, so the
        // unchanged list proves that the correction did not count as a new calibration.
        EXPECT_EQ(history(number), after);
        EXPECT_EQ(cycleLogs(number), 1);
        EXPECT_EQ(line(number), "检定完毕");
        EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
        EXPECT_EQ(repairs(number), QStringList{"修后待检"});
        EXPECT_EQ(reg("维修检定状态", number).toString(), "正常");

        // The deletes: the register, the line and the repair stay as the
        // finished calibration left them, in either order.
        const QList<int> order = number == "W1" ? QList<int>{2, 3} : QList<int>{3, 2};
        // State 2 holds the finished record, the newer one, and state 3 the failed one. The
        // reversed order for W2 shows that the result does not depend on which goes first.
        for (int state : order) {
            withCalibrations([&](TFrm_ItemMeasure& w) {
                w.RG_State->button(state)->click();
                ASSERT_TRUE(w.ADS_ItemMeasure.locate("计量器具编号", number));
                // Two replies are queued for these records; the delete of a 待检 record in
                // DeletingARecordUndoesOnlyWhatStillHoldsIt gets by with one.
                messages->answer(mb::IdOk);
                messages->answer(mb::IdOk);
                triggerAction(w.bbDel);
                EXPECT_EQ(messages->texts().last(), "删除成功！");
            });
            EXPECT_EQ(reg("维修检定状态", number).toString(), "正常");
            EXPECT_EQ(history(number), after);
            EXPECT_EQ(line(number), "检定完毕");
            EXPECT_EQ(counts(), (QList<int>{waiting, 0, 0}));
            EXPECT_EQ(repairs(number), QStringList{"修后待检"});
        }
        EXPECT_EQ(records(number), QStringList());
        // While W1 is walked through, W2 still waits in 待通知; in the second pass W1 has been
        // finished and is back at 正常. Neither may be touched by the other's steps.
        EXPECT_EQ(reg("维修检定状态", other).toString(), number == "W1" ? "待通知" : "正常");
    }
}

// A finished record corrected: the history shifts once only, no second
// cycle log row, the record keeps its own people, fee and unit (修改检定信息
// unticked), and an older record corrected after a newer calibration
// leaves the register's dates alone.
TEST_P(WorkflowTest, CorrectingAFinishedRecordChangesThatRecordOnly)
{
    // Last year's record, written directly so that it matches the register's current generation:
    // calibrated 2023-03-01, valid until 2024-02-29. Its entry date of 2023 keeps it apart from
    // the record the window adds next.
    RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 确认间隔, 检定周期值, "
                 "检定周期单位, 维修检定状态, 录入日期, 新检定日期, 新有效日期, 新检定结果, 检后状态, "
                 "本次检定员, 新检定费, 新检定单位, 使用部门层次编号) values ('W1', '压力表', '在用', "
                 "'有效期管理', '12', '月', '检定完毕', ?, ?, ?, '合格', '在用', '老李', 50, "
                 "'省计量院', 'D1|')",
           {Day(2023, 3, 5), Day(2023, 3, 1), Day(2024, 2, 29)});
    addCalibration({"W1"}, [](TFrm_ItemMeasureEdit& e) {
        finished(e, QDate(2024, 3, 15));
        // Ticked so that this calibration brings its own person, unit and fee; the register then
        // has 王五 in place of 老李.
        ASSERT_TRUE(clickButton(e.CB_ChangeInfo));
        e.FDataSet->setValue("本次检定员", "王五");
        e.FDataSet->setValue("新检定单位", "市计量院");
        ASSERT_TRUE(test::typeText(e.Edt_Fee, "120"));
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    // 2024-03-15 plus 12 months less one day is 2025-03-14; the earlier dates each move back one
    // generation.
    const QList<QDate> after = {QDate(2024, 3, 15), QDate(2023, 3, 1), QDate(2022, 3, 1),
                                QDate(2025, 3, 14)};
    EXPECT_EQ(history("W1"), after);
    EXPECT_EQ(cycleLogs("W1"), 1);
    EXPECT_EQ(reg("检定员", "W1").toString(), "王五");

    // The highest ID belongs to the record added through the window, since last year's row was
    // inserted before it.
    const auto newest = [this](const QString& column) {
        return committedValue("select " + column + " from 器具检定 where ID = (select max(ID) from "
                              "器具检定 where 计量器具编号 = 'W1')");
    };
    editCalibrations(2, "2024", "5", {"W1"}, [](TFrm_ItemMeasureEdit& e) {
        // The box opens unticked although the record was saved with it ticked. The values checked
        // below must survive a save in this state.
        EXPECT_FALSE(e.CB_ChangeInfo->isChecked());
        remark(e, "更正");
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    EXPECT_EQ(newest("备注").toString(), "更正");
    EXPECT_EQ(newest("本次检定员").toString(), "王五");
    EXPECT_EQ(newest("新检定单位").toString(), "市计量院");
    EXPECT_DOUBLE_EQ(newest("新检定费").toDouble(), 120.0);
    EXPECT_EQ(history("W1"), after);
    EXPECT_EQ(cycleLogs("W1"), 1);
    // Guards against a save that puts older or empty values into the register while the box is
    // unticked.
    EXPECT_EQ(reg("检定员", "W1").toString(), "王五");
    EXPECT_EQ(reg("检定单位", "W1").toString(), "市计量院");

    // Last year's record: the register stays with this year's calibration.
    editCalibrations(2, "2023", "全部", {"W1"}, [](TFrm_ItemMeasureEdit& e) {
        // Listed under 2023 with every month, as this record was entered in March of that year.
        // Its save carries 老李 and the dates of 2023, none of which may reach the register.
        remark(e, "旧记录更正");
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    // Only the older record was entered before 2024, so the date is enough to find it.
    EXPECT_EQ(committedValue("select 备注 from 器具检定 where 录入日期 < ?", {Day(2024, 1, 1)})
                  .toString(),
              "旧记录更正");
    EXPECT_EQ(committedValue("select 本次检定员 from 器具检定 where 录入日期 < ?", {Day(2024, 1, 1)})
                  .toString(),
              "老李");
    EXPECT_EQ(history("W1"), after);
    EXPECT_EQ(cycleLogs("W1"), 1);
    EXPECT_EQ(reg("检定员", "W1").toString(), "王五");
    EXPECT_EQ(reg("维修检定状态", "W1").toString(), "正常");

    // A correction of this year's cycle: the register and its cycle log
    // follow, the history stays.
    editCalibrations(2, "2024", "5", {"W1"}, [](TFrm_ItemMeasureEdit& e) {
        ASSERT_TRUE(clickButton(e.CB_ChangeCycle));
        e.FDataSet->setValue("新确认间隔", "有效期管理");
        e.FDataSet->setValue("新检定周期值", "6");
        e.FDataSet->setValue("新检定周期单位", "月");
        // Six months from 2024-03-15 less one day. The date is set by hand here, so the check
        // below compares what was entered, not what was calculated.
        e.FDataSet->setValue("新有效日期", Day(2024, 9, 14));
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    // Only the valid-until date differs from the list above; a shift would have put 2024-03-15
    // into the second place too.
    EXPECT_EQ(history("W1"),
              (QList<QDate>{QDate(2024, 3, 15), QDate(2023, 3, 1), QDate(2022, 3, 1),
                            QDate(2024, 9, 14)}));
    EXPECT_EQ(reg("检定周期", "W1").toString(), "6/月");
    EXPECT_EQ(cycleLogs("W1"), 2);
    // Found by its new cycle, because the row logged by the calibration itself is also there for
    // W1. The old cycle must be the one held before this correction.
    EXPECT_EQ(committedValue("select 原检定周期 from 检定周期修改记录 where 计量器具编号 = 'W1' "
                             "and 新检定周期 = '6/月'")
                  .toString(),
              "12/月");
}

// Clicking another row of the instrument list while the entry is half made
// neither posts it nor skips the checks: both records get the entry.
TEST_P(WorkflowTest, AClickInTheInstrumentListKeepsTheEntry)
{
    // Both instruments get a waiting calibration and a repair under way, so that either editor can
    // open with a list of two.
    for (const char* number : {"W1", "W2"}) {
        RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 确认间隔, 检定周期值, "
                     "检定周期单位, 维修检定状态, 录入日期, 使用部门层次编号) values (?, '压力表', "
                     "'在用', '有效期管理', '12', '月', '待检', ?, 'D1|')",
               {number, Day(2024, 5, 3)});
        RunSql(db(), "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 修理日期) values "
                     "(?, '压力表', '正在修理', ?)",
               {number, Day(2024, 5, 4)});
    }
    // Takes the editors' common base class, so the same click serves the calibration and the
    // repair editor.
    const auto clickRow2 = [](TFrm_BaseMasterBatchEdit& e) {
        ASSERT_EQ(e.ADS_List.recordCount(), 2);
        // The model counts rows from 0 and the data set from 1, so model row 1 is record 2 in the
        // check that follows.
        const QModelIndex index = e.DBGridEh1->model()->index(1, 1);
        QTest::mouseClick(e.DBGridEh1->viewport(), Qt::LeftButton, Qt::NoModifier,
                          e.DBGridEh1->visualRect(index).center());
        EXPECT_EQ(e.ADS_List.recNo(), 2);
        // Had the click posted the entry, the data set would have left its editing state.
        EXPECT_TRUE(e.FDataSet->isEditing());
    };

    // The register has to agree with the records' state, since a save refuses an instrument whose
    // state has moved on.
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检'");
    editCalibrations(0, "2024", "5", {"W1", "W2"}, [&](TFrm_ItemMeasureEdit& e) {
        finished(e, QDate(2024, 5, 8));
        clickRow2(e);
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    // No message at all: the click raised no question, and the save found neither a missing value
    // nor a changed record.
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    for (const char* number : {"W1", "W2"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(committedValue("select 新检定结果 from 器具检定 where 计量器具编号 = ?", {number})
                      .toString(),
                  "合格");
        EXPECT_EQ(records(number), QStringList{"检定完毕"});
        EXPECT_EQ(reg("状态", number).toString(), "在用");
        EXPECT_EQ(reg("检定结果", number).toString(), "合格");
        EXPECT_EQ(reg("维修检定状态", number).toString(), "正常");
    }

    // The first half has left the register at 正常, so it is set to the state that the two repair
    // rows stand for.
    RunSql(db(), "update 器具库 set 维修检定状态 = '正在修理'");
    editRepairs(0, {"W1", "W2"}, [&](TFrm_ItemRepairEdit& e) {
        ASSERT_TRUE(clickButton(e.RB_ToCheck));
        // Entered before the click, so it would be lost or reach one row only if changing the row
        // in the list ended the entry.
        e.FDataSet->setValue("修理人员", "赵六");
        clickRow2(e);
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    for (const char* number : {"W1", "W2"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(repairs(number), QStringList{"修后待检"});
        EXPECT_EQ(committedValue("select 修理人员 from 修理库 where 计量器具编号 = ?", {number})
                      .toString(),
                  "赵六");
        EXPECT_EQ(reg("维修检定状态", number).toString(), "修后待检");
    }
}

// A delete undoes only what the register and the notice still hold from
// the record: a repair under way keeps its instrument, the notice keeps the
// lines of calibrations that went on, and its counts follow the line that
// goes.
TEST_P(WorkflowTest, DeletingARecordUndoesOnlyWhatStillHoldsIt)
{
    // Both records belong to N1: W1's calibration has failed and its repair is already under way,
    // while W2 has only been queued.
    RunSql(db(), "insert into 器具检定 (计量器具编号, 维修检定状态, 录入日期, 检定通知编号, "
                 "使用部门层次编号) values ('W1', '检后待修', ?, 'N1', 'D1|'), "
                 "('W2', '待检', ?, 'N1', 'D1|')",
           {Day(2024, 5, 3), Day(2024, 5, 4)});
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 检定通知编号, 修理日期) values "
                 "('W1', '正在修理', 'N1', ?)",
           {Day(2024, 5, 5)});
    // Gives the notice line and the register the same state for each instrument, as the delete
    // compares its record with what they hold.
    for (const auto& [number, state] : {std::pair{"W1", "正在修理"}, std::pair{"W2", "待检"},
                                        std::pair{"W3", "待通知"}}) {
        RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                     "('N1', ?, ?)",
               {number, state});
        RunSql(db(), "update 器具库 set 维修检定状态 = ? where 计量器具编号 = ?", {state, number});
    }
    // Matches the three lines: W3 waits for its notice and W2 for calibration, while W1 under
    // repair is in neither count.
    RunSql(db(), "update 检定通知 set 待通知数量 = 1, 待检数量 = 1 where 检定通知编号 = 'N1'");

    withCalibrations([&](TFrm_ItemMeasure& w) {
        w.RG_State->button(3)->click();
        ASSERT_TRUE(w.ADS_ItemMeasure.locate("计量器具编号", "W1"));
        messages->answer(mb::IdOk);
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
    });
    EXPECT_EQ(records("W1"), QStringList());
    // The register now holds the state of the repair, not of the deleted record, so it must not
    // fall back to 正常.
    EXPECT_EQ(reg("维修检定状态", "W1").toString(), "正在修理");
    EXPECT_EQ(repairs("W1"), QStringList{"正在修理"});
    EXPECT_EQ(line("W1"), "正在修理");

    withCalibrations([&](TFrm_ItemMeasure& w) {
        // No state button is clicked, as the list already shows the waiting records when it opens.
        ASSERT_TRUE(w.ADS_ItemMeasure.locate("计量器具编号", "W2"));
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
    });
    // Here the register still held the record's own state, so the delete takes it back to 正常 and
    // removes the notice line as well.
    EXPECT_EQ(reg("维修检定状态", "W2").toString(), "正常");
    EXPECT_EQ(line("W2"), "");
    // The third count drops from 1 to 0 with W2's line; the 1 in front is W3, which the delete
    // does not concern.
    EXPECT_EQ(counts(), (QList<int>{1, 0, 0}));
}

// Another operator changed what a save rests on between the pick and the
// save: the save refuses, names the instrument and writes nothing.
TEST_P(WorkflowTest, ASaveRefusesWhatAnotherOperatorChangedMeanwhile)
{
    // Expects the instrument's number at the start of the last message and the words that nothing
    // was saved. With no message at all the text is empty and both checks fail without a crash.
    const auto refused = [this](const QString& number) {
        const QString text = messages->texts().isEmpty() ? QString() : messages->texts().last();
        EXPECT_TRUE(text.startsWith("计量器具编号：" + number + "的")) << text.toStdString();
        EXPECT_TRUE(text.contains("本次保存未执行")) << text.toStdString();
    };
    // A batch edit checks its chosen records before it writes any: one gone
    // is refused with the changed-row text.
    const auto refusedAsChanged = [this] {
        // value() gives an empty string for the index -1 of an empty list, where last() would not
        // be allowed.
        EXPECT_EQ(messages->texts().value(messages->texts().size() - 1),
                  "记录已被其他用户修改或删除，请刷新后重试。");
    };
    // Reads on the program's own connection, because the editor is still open at these points:
    // rows that a refused save had written and not taken back would show here.
    const auto stored = [this](const QString& sql) { return SelectValue(db(), sql).toString(); };

    {
        SCOPED_TRACE("a finished calibration of an instrument a notice took meanwhile");
        addCalibration({"W1"}, [&](TFrm_ItemMeasureEdit& e) {
            finished(e, QDate(2024, 5, 8));
            // The change falls between the pick and the save, so the picker still offered the
            // instrument and only the check in the save can notice it.
            RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'W1'");
            e.Btn_OKClick();
            refused("W1");
            // A refused save keeps the window and the entry, which is why each of these steps has
            // to cancel the editor itself.
            EXPECT_FALSE(e.isHidden());
            EXPECT_EQ(stored("select count(*) from 器具检定"), "0");
            EXPECT_EQ(stored("select 维修检定状态 from 器具库 where 计量器具编号 = 'W1'"), "待通知");
            EXPECT_EQ(stored("select 检定日期 from 器具库 where 计量器具编号 = 'W1'").left(10),
                      "2023-03-01");
            e.Btn_CancelClick();
        });
    }
    {
        // The other operator works on a connection of his own. SQLite tells
        // the first save that the database changed under its transaction
        // (the busy message) and begins afresh; the save after it refuses.
        SCOPED_TRACE("the same with the other operator on his own connection");
        addCalibration({"W2"}, [&](TFrm_ItemMeasureEdit& e) {
            finished(e, QDate(2024, 5, 8));
            RunSql(otherConnection(),
                   "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'W2'");
            e.Btn_OKClick();
            // The second click is made only on SQLite, and only when the first one did not already
            // end in the refusal.
            if (!isPostgres() && !messages->texts().last().contains("本次保存未执行"))
                e.Btn_OKClick();
            refused("W2");
            EXPECT_FALSE(e.isHidden());
            e.Btn_CancelClick();
        });
        EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
        EXPECT_EQ(reg("维修检定状态", "W2").toString(), "待通知");
        EXPECT_EQ(DateOf(reg("检定日期", "W2")), QDate(2023, 3, 1));
        // Cancelling the editor does not undo this change, as it was made on the other connection,
        // so W2 is put back by hand for the next case.
        RunSql(db(), "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 = 'W2'");
    }
    {
        SCOPED_TRACE("a calibration of an instrument deleted meanwhile");
        addCalibration({"W2"}, [&](TFrm_ItemMeasureEdit& e) {
            finished(e, QDate(2024, 5, 8));
            // With its register row gone the instrument has no state to compare, and the save must
            // refuse that as well, without leaving a record behind.
            RunSql(db(), "delete from 器具库 where 计量器具编号 = 'W2'");
            e.Btn_OKClick();
            refused("W2");
            EXPECT_EQ(stored("select count(*) from 器具检定"), "0");
            e.Btn_CancelClick();
        });
    }
    {
        SCOPED_TRACE("a repair of an instrument a notice took meanwhile");
        withRepairs([&](TFrm_ItemRepair& w) {
            // The picker's step stands before the editor's, as in addCalibration; both are used up
            // by the one command at the end.
            pick({"W1"});
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_ItemRepairEdit&>(d);
                RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'W1'");
                e.Btn_OKClick();
                refused("W1");
                EXPECT_EQ(stored("select count(*) from 修理库"), "0");
                EXPECT_EQ(stored("select 维修检定状态 from 器具库 where 计量器具编号 = 'W1'"),
                          "待通知");
                e.Btn_CancelClick();
            });
            triggerAction(w.bbAdd);
        });
    }
    {
        SCOPED_TRACE("a loan of an instrument a notice took meanwhile");
        // Three windows are nested here: the loan list, the picker and the editor. The last two
        // steps are queued from inside the first, and the list is closed once the command has
        // returned.
        runner->then([&](QDialog& d) {
            pick({"W1"});
            runner->then([&](QDialog& e) {
                auto& w = static_cast<TFrm_ItemBorrowEdit&>(e);
                for (const char* column : {"借用人员", "使用人员"})
                    w.FDataSet->setValue(column, "李四");
                // The people and the department are filled in so that the save gets as far as
                // checking the instrument's state.
                w.FDataSet->setValue("借用部门", "乙车间");
                RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'W1'");
                w.Btn_OKClick();
                refused("W1");
                EXPECT_EQ(stored("select count(*) from 器具借用"), "0");
                w.Btn_CancelClick();
            });
            triggerAction(static_cast<TFrm_ItemBorrow&>(d).bbAdd);
            d.reject();
        });
        ShowItemBorrow();
        EXPECT_FALSE(runner->pending());
    }
    // Counted again after the windows have closed: none of the refused saves may have left a row
    // in any of the three tables.
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
    EXPECT_EQ(committedCount("select count(*) from 修理库"), 0);
    EXPECT_EQ(committedCount("select count(*) from 器具借用"), 0);

    // Makes sure that both instruments exist for the batch cases; where the row is still there the
    // condition turns the insert into nothing. Each then gets one waiting record and one open
    // repair.
    for (const char* number : {"W1", "W2"}) {
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 使用部门层次编号) "
                     "select ?, '压力表', '正常', 'D1|' where not exists (select 1 from 器具库 "
                     "where 计量器具编号 = ?)",
               {number, number});
        RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 录入日期, "
                     "使用部门层次编号) values (?, '压力表', '在用', '待检', ?, 'D1|')",
               {number, Day(2024, 5, 3)});
        RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 修理日期) values (?, '正在修理', ?)",
               {number, Day(2024, 5, 4)});
    }
    {
        SCOPED_TRACE("a batch edit of two records, one deleted meanwhile");
        RunSql(db(), "update 器具库 set 维修检定状态 = '待检'");
        editCalibrations(0, "2024", "5", {"W1", "W2"}, [&](TFrm_ItemMeasureEdit& e) {
            finished(e, QDate(2024, 5, 8));
            // Deletes the record the editor does not stand on, so the refusal has to come from a
            // check of the whole batch and not of the current row alone.
            const QString other = e.FDataSet->value("计量器具编号").toString() == "W1" ? "W2" : "W1";
            RunSql(db(), "delete from 器具检定 where 计量器具编号 = ?", {other});
            e.Btn_OKClick();
            refusedAsChanged();
            // The remaining record must not be finished either: a batch is saved whole or not at
            // all.
            EXPECT_EQ(stored("select count(*) from 器具检定 where 维修检定状态 = '检定完毕'"), "0");
            e.Btn_CancelClick();
        });
        // Two again, although one was deleted above: the delete ran on the editor's own
        // connection, and cancelling the editor takes it back along with the rest.
        EXPECT_EQ(committedCount("select count(*) from 器具检定 where 维修检定状态 = '待检'"), 2);
    }
    {
        SCOPED_TRACE("a repair batch edit, one repair deleted meanwhile");
        // Brings the register in line with the open repairs, so that the missing row is the only
        // reason to refuse.
        RunSql(db(), "update 器具库 set 维修检定状态 = '正在修理'");
        editRepairs(0, {"W1", "W2"}, [&](TFrm_ItemRepairEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_ToCheck));
            const QString other = e.FDataSet->value("计量器具编号").toString() == "W1" ? "W2" : "W1";
            RunSql(db(), "delete from 修理库 where 计量器具编号 = ?", {other});
            e.Btn_OKClick();
            refusedAsChanged();
            EXPECT_EQ(stored("select count(*) from 修理库 where 修理状态 = '修后待检'"), "0");
            e.Btn_CancelClick();
        });
        // As with the calibrations, cancelling brings the deleted repair back, and neither row has
        // moved to 修后待检.
        EXPECT_EQ(committedCount("select count(*) from 修理库 where 修理状态 = '正在修理'"), 2);
    }
    {
        SCOPED_TRACE("置为待检 of an instrument that went to repair meanwhile");
        // The line says 待通知 while the register is set to 正在修理 next; the command has to look at the
        // register and not only at the line it shows.
        RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                     "('N1', 'W3', '待通知')");
        RunSql(db(), "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = 'W3'");
        withNotices([&](TFrm_MeasureNotice& w) {
            choose(w.DBGridEh2, w.ADS_OutTime, {"W3"});
            messages->answer(mb::IdYes);
            triggerAction(w.bbStateToCheck);
            refused("W3");
        });
        // The line, the register and the calibration records are all checked, since a successful
        // 置为待检 would have changed each of them.
        EXPECT_EQ(line("W3"), "待通知");
        EXPECT_EQ(reg("维修检定状态", "W3").toString(), "正在修理");
        EXPECT_EQ(records("W3"), QStringList());
    }
}

// "发送邮件" mails the lines as the notice list shows them: filtered and in
// the list's order.
TEST_P(WorkflowTest, TheNoticeMailTakesTheLinesAsTheListShowsThem)
{
    for (const char* number : {"W1", "W2", "W3"})
        RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, 维修检定状态) "
                     "values ('N1', ?, '压力表', '待通知')",
               {number});
    // Leaves the template inserted next as the only one, so the mail cannot be filled from
    // another.
    RunSql(db(), "delete from 邮件格式");
    // The names in square brackets are replaced by column values: the subject becomes "通知N1", and
    // the text is repeated for each line of the notice.
    RunSql(db(), "insert into 邮件格式 (模板主题, 模板内容) values ('通知[检定通知编号]', "
                 "'请送检[计量器具编号]')");
    InstallMeasureNoticeMail();
    auto& hook = ListToolHooks().advancedQuery;
    // The hook is shared by the whole process and is a reference here, so a copy is kept and put
    // back at the end.
    const auto saved = hook;
    // Answers in place of the query window: leave out W2 and sort the numbers downwards, which
    // leaves W3 before W1.
    hook = [](const QString&, const QString&) {
        return std::optional<std::pair<DataFilter, QString>>(
            {DataFilter::compare("计量器具编号", DataFilter::Op::NotEqual, "W2"),
             QStringLiteral("计量器具编号 desc")});
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        triggerAction(w.bbLineFilter);
        ASSERT_EQ(w.ADS_OutTime.recordCount(), 2);
        runner->then([](QDialog& d) {
            auto& m = static_cast<TFrm_MeasureNoticeMailSend&>(d);
            EXPECT_EQ(m.RzEdit2->text(), "zhang@example.com");
            // The subject and the text are read only after this click, which fills them from the
            // template. W3 before W1 shows that the list's order was used, and the absent W2 that
            // its filter was.
            ASSERT_TRUE(clickButton(m.frame.Btn_SaveApp));
            EXPECT_EQ(m.RzEdit1->text(), "通知N1");
            EXPECT_EQ(m.RzMemo1->toPlainText(), "请送检W3\n请送检W1");
            d.reject();
        });
        triggerAction(w.bbSendMail);
    });
    hook = saved;
}

// 置为待检 of an instrument calibrated once only stores no date: its
// calibration asks for one.
TEST_P(WorkflowTest, AOneOffInstrumentWaitsWithoutADate)
{
    // W3 is the only line here, so it is also the one that goes on to 待检.
    noticeThenToCheck({"W3"});
    EXPECT_TRUE(committedValue("select 新检定日期 from 器具检定 where 计量器具编号 = 'W3'").isNull());
    editCalibrations(0, "2024", "5", {"W3"}, [this](TFrm_ItemMeasureEdit& e) {
        // A null date shows as an unticked date box; a date made up on opening would hide that
        // none was stored.
        EXPECT_FALSE(e.DTP_Date->isChecked());
        ASSERT_TRUE(clickButton(e.RB_Done));
        e.FDataSet->setValue("新检定结果", "合格");
        e.FDataSet->setValue("检后状态", "在用");
        // The save asks before it lets the system calculate the dates. Cancel must return to the
        // open editor with nothing saved, and the second try answers OK.
        messages->answer(mb::IdCancel);
        e.Btn_OKClick();
        EXPECT_TRUE(messages->texts().last().startsWith("您选择了由系统自动根据现有检定周期计算有效期"));
        EXPECT_FALSE(e.isHidden());
        messages->answer(mb::IdOk);
        e.Btn_OKClick();
        EXPECT_TRUE(e.isHidden());
    });
    // No date was entered, so the record takes today, which the fixed clock holds at 2024-05-10.
    EXPECT_EQ(DateOf(committedValue("select 新检定日期 from 器具检定 where 计量器具编号 = 'W3'")),
              QDate(2024, 5, 10));
    EXPECT_EQ(line("W3"), "检定完毕");
}

// A repair added for an instrument that failed its calibration carries the
// notice on, so the notice line follows the repair; the panel under the
// repair list shows dates as dates.
TEST_P(WorkflowTest, ARepairAfterAFailedCalibrationCarriesTheNotice)
{
    // The line, the repair row and the register are set up in 检后待修, the state in which a failed
    // calibration leaves all three.
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                 "('N1', 'W1', '检后待修')");
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 检定通知编号, 修理日期) values "
                 "('W1', '检后待修', 'N1', ?)",
           {Day(2024, 5, 6)});
    RunSql(db(), "update 器具库 set 维修检定状态 = '检后待修' where 计量器具编号 = 'W1'");
    withRepairs([&](TFrm_ItemRepair& w) {
        pick({"W1"});
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_ItemRepairEdit&>(d);
            e.FDataSet->setValue("修理人员", "赵六");
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
        // Found by the repairer, as the repair row set up above has none and belongs to the same
        // instrument.
        ASSERT_TRUE(w.ADS_ItemRepair.locate("修理人员", "赵六"));
        // The panel keeps its boxes in the order of this column list, so the position of the name
        // is also the position of the value.
        const int column = InstrumentInfoColumns().indexOf("购买日期");
        ASSERT_GE(column, 0);
        // The column holds a timestamp at midnight, and the time must not appear.
        EXPECT_EQ(w.Pan_ItemInfo->values.at(column)->text(), "2020-06-18");
    });
    // The step never entered a notice number, so N1 can only have been carried over by the
    // program. Without it the line below could not follow the repair.
    EXPECT_EQ(committedValue("select 检定通知编号 from 修理库 where 修理人员 = '赵六'").toString(),
              "N1");
    EXPECT_EQ(line("W1"), "正在修理");
    EXPECT_EQ(reg("维修检定状态", "W1").toString(), "正在修理");
}

// The calibration editor at 1024×768: the time of the environment and the
// second result memo on "检定明细", the fee as money, every box wide enough
// for its value, an empty operation date empty.
TEST_P(WorkflowTest, TheCalibrationEditorShowsItsValuesWhole)
{
    // A record that a repair queued has no operation date.
    RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 录入日期, "
                 "使用部门层次编号) values ('W1', '压力表', '在用', '待检', ?, 'D1|')",
           {Day(2024, 5, 3)});
    RunSql(db(), "update 器具库 set 维修检定状态 = '修后待检' where 计量器具编号 = 'W1'");
    editCalibrations(0, "2024", "5", {"W1"}, [](TFrm_ItemMeasureEdit& e) {
        // As it opens on a 1024×768 screen.
        EXPECT_LE(e.width(), 1024);
        EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
        EXPECT_TRUE(e.FDataSet->value("操作日期").isNull());
        // The text is looked at as well as the field, since a date box could show some day while
        // the field behind it is still null.
        EXPECT_TRUE(e.DTP_OperDate->text().trimmed().isEmpty()) << e.DTP_OperDate->text().toStdString();

        EXPECT_TRUE(e.Pan_Measure->isAncestorOf(e.DTP_EnvTime));
        EXPECT_TRUE(e.Pan_Measure->isAncestorOf(e.Memo_Content2));
        // Set in the data set and read from the memo, which shows that the box on this page is
        // bound to the field.
        e.FDataSet->setValue("详细检定结果", "外观良好");
        EXPECT_EQ(e.Memo_Content2->toPlainText(), "外观良好");
        // The column is used for its time alone; the day is only a carrier and must not show, so
        // the box reads 14:05:09.
        e.FDataSet->setValue("环境状态时间", QDateTime(QDate(1899, 12, 30), QTime(14, 5, 9)));
        EXPECT_EQ(e.DTP_EnvTime->text(), "14:05:09");
        e.PageControl->setCurrentWidget(e.Pan_Measure->parentWidget());
        // Pictures are saved only on request; the variable's value is the start of the file name,
        // to which "-detail.png" and "-info.png" are added.
        if (qEnvironmentVariableIsSet("KELVORA_SHOT"))
            e.grab().save(qEnvironmentVariable("KELVORA_SHOT") + "-detail.png");
        // The opposite direction: a time set in the box has to arrive in the field.
        e.DTP_EnvTime->setTime(QTime(8, 30));
        EXPECT_EQ(e.FDataSet->value("环境状态时间").toDateTime().time(), QTime(8, 30));
        e.PageControl->setCurrentIndex(0);

        // Two decimals; the third and fourth a money column holds only when
        // the amount has them.
        e.FDataSet->setValue("新检定费", 1234.5678);
        EXPECT_EQ(e.Edt_Fee->text(), "1,234.5678");
        e.FDataSet->setValue("新检定费", 1234.5);
        EXPECT_EQ(e.Edt_Fee->text(), "1,234.50");

        // One text of four full-width characters goes into all these boxes, which lets a single
        // width serve as the measure below.
        for (const char* column : {"本次检定员", "本次核验员", "本次批准主任", "本次检定地点",
                                   "新检定单位", "新联系电话", "送检单位"})
            e.FDataSet->setValue(column, "市计量院");
        e.FDataSet->setValue("新检定结果", "不合格");
        e.FDataSet->setValue("检定分类", "周期检定");
        const QList<QWidget*> boxes = {e.Edt_Calibrator, e.Edt_Checker, e.Edt_Approver,
                                       e.Edt_Place,      e.Edt_Unit,    e.Edt_Phone,
                                       e.Edt_Fee,        e.Edt_Sender,  e.CB_Result,
                                       e.CB_Kind};
        if (qEnvironmentVariableIsSet("KELVORA_SHOT"))
            e.grab().save(qEnvironmentVariable("KELVORA_SHOT") + "-info.png");
        for (QWidget* box : boxes) {
            // A lookup box keeps room for its button inside.
            const int reserve = qobject_cast<DbButtonEdit*>(box) ? 30 : 12;
            // Measured in each box's own font. A lookup box must be at least 30 pixels wider
            // inside than the text and the others 12, so a text of 60 pixels needs 90 or 72.
            const int needed = box->fontMetrics().horizontalAdvance("市计量院");
            EXPECT_GE(box->contentsRect().width() - reserve, needed)
                << box->metaObject()->className();
        }
        // Drops the sample values and closes the editor, so that the list behind it can close too.
        e.Btn_CancelClick();
    });
}
