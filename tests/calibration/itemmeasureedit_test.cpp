// The calibration record editor: picking instruments, the checks before a
// save and a save that writes one record per picked instrument.
#include "calibration/widgets/itemmeasureedit.h"
#include "core/apppaths.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;

// Drives the calibration editor through its windows and checks both what it shows and what it
// commits. SetUp stores three instruments, two of them in 正常, and opens list over the calibration
// records, which the editor is given as its data set. A test queues the picker's handler and then
// the editor's on runner, and only then opens the window; queued the other way round, each handler
// would cast the wrong dialog. Handlers must close their window, by a save or by Btn_Cancel, for
// the opening call to return. The settings changed here are globals, put back in TearDown.
class ItemMeasureEditTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        // Both globals outlive the fixture, so their values are kept before being overwritten.
        savedOffset = SysMeasureWeekInt;
        savedRight = LoginMeasurePopedomFlag;
        // One day is taken off each computed valid-until date: 15 March 2024 plus 12 months
        // becomes 14 March 2025.
        SysMeasureWeekInt = -1;
        LoginMeasurePopedomFlag = true;
        // A1 and A2 differ in their cycle, 12 and 6 months, so a test can tell whose cycle was
        // used. A3 is in 待检 and serves to show that the picker leaves it out.
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                     "检定周期值, 检定周期单位, 检定周期, 检定结果) values "
                     "('A1', '压力表', '在用', '正常', '有效期管理', '12', '月', '12/月', '合格'), "
                     "('A2', '卡尺', '在用', '正常', '有效期管理', '6', '月', '6/月', '合格'), "
                     "('A3', '量块', '在用', '待检', '有效期管理', '6', '月', '6/月', '合格')");
        // Ordered by ID, so record numbers follow the order of insertion; the tests that choose
        // rows in a grid rely on it.
        list = std::make_unique<DataSet>();
        list->setCommandText("select * from 器具检定 order by ID");
        list->open();
    }

    void TearDown() override
    {
        // Released here, since the member's own destructor would run only after the base TearDown.
        list.reset();
        SysMeasureWeekInt = savedOffset;
        LoginMeasurePopedomFlag = savedRight;
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // Shows the records in grid and Ctrl-clicks the given rows (from 0), in
    // order, as the operator chooses them in the list.
    bool chooseInGrid(DBGridEh& grid, std::initializer_list<int> rows)
    {
        grid.resize(600, 300);
        // The data set and its columns come first and the window is shown afterwards, because
        // visualRect gives a usable click point only for a cell that has been laid out.
        grid.setDataSet(list.get());
        BuildGridColumns(list.get(), &grid);
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid))
            return false;
        // A Ctrl-click adds a row to the selection without dropping the others. Rows count from 0
        // but record numbers from 1, so clicking rows 1 and 0 selects records 2 and 1.
        for (int row : rows)
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier,
                              grid.visualRect(grid.model()->index(row, 1)).center());
        return true;
    }

    // Picks every offered instrument.
    void pickAll(QStringList* offered = nullptr)
    {
        // The pointer is copied into the handler, which runs only when the picker is shown, so the
        // caller's list must live until then.
        runner->then([offered](QDialog& d) {
            auto& w = static_cast<TFrm_PubCustomerSel&>(d);
            if (offered)
                for (int no = 1; no <= w.ADS_Select.recordCount(); ++no)
                    *offered << w.ADS_Select.valueAt(no, "计量器具编号").toString();
            ASSERT_TRUE(clickButton(w.RzBmpButton2));
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        });
    }

    // 检定完毕 on the date, 检定结果 合格 and 检后状态 在用 chosen from their
    // lists, and 更新全部 ticked when all.
    static void finish(TFrm_ItemMeasureEdit& w, const QDate& date, bool all)
    {
        // Being static, this can be called from handlers that capture nothing. A failed assertion
        // leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(clickButton(w.RB_Done));
        // A click would untick a box that is already ticked and so drop the date.
        if (!w.DTP_Date->isChecked()) {
            ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
        }
        w.DTP_Date->setDate(date);
        ASSERT_TRUE(test::chooseFromList(w.CB_Result, "合格"));
        ASSERT_TRUE(test::chooseFromList(w.CB_After, "在用"));
        if (all) {
            ASSERT_TRUE(clickButton(w.CB_UpdateAll));
        }
    }

    // Opens the editor for new records, with no grid of chosen rows, so the instruments come from
    // the picker. It returns once the windows are closed, which means that the handlers must be
    // queued beforehand. The result is "-1" when the pick is cancelled.
    QString showAdd()
    {
        return ShowItemMeasureEdit(nullptr, {}, nullptr, false, false, true, 2, "增加检定记录",
                                   list.get());
    }

    // Stands in for the calibration list's data set. It keeps the rows it read, so a test that
    // inserts records by SQL must requery it before opening the editor.
    std::unique_ptr<DataSet> list;
    int savedOffset = 0;
    bool savedRight = false;
};

// Only instruments in 正常 are offered; one save with "更新全部" writes a
// finished calibration for each and closes the window.
TEST_P(ItemMeasureEditTest, AddForAllPickedInstruments)
{
    QStringList offered;
    pickAll(&offered);
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
            << test::ScreenFitProblems(&w).join("\n").toStdString();
        EXPECT_EQ(w.ADS_List.recordCount(), 2);
        EXPECT_GT(w.DBGridEh1->model()->columnCount(), 20);
        EXPECT_TRUE(w.DTP_OperDate->isEnabled());
        // The calibrator stays locked until CB_ChangeInfo is ticked, as the test of the people
        // lookups does.
        EXPECT_FALSE(w.Edt_Calibrator->isEnabled());
        // A new entry starts as waiting, with a text in the certificate column instead of null.
        EXPECT_EQ(w.FDataSet->value("维修检定状态").toString(), "待检");
        EXPECT_EQ(w.FDataSet->value("检定证书").toString(), "<空>");
        ASSERT_NO_FATAL_FAILURE(finish(w, QDate(2024, 3, 15), true));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(w.isHidden());
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(offered, QStringList({"A1", "A2"}));
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 2);
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 维修检定状态 = '检定完毕'"), 2);
    // A finished calibration leaves the instrument in 正常, so it can be offered for the next one.
    EXPECT_EQ(committedValue("select 维修检定状态 from 器具库 where 计量器具编号 = 'A1'").toString(),
              "正常");
    // Both instruments were saved with the same entry, yet A2 keeps its own 6 months and doesn't
    // get the 12 of A1.
    EXPECT_EQ(committedValue("select 检定周期值1 from 器具库 where 计量器具编号 = 'A2'").toString(),
              "6");
    // One row is written for each instrument, although the cycle group was never unlocked.
    EXPECT_EQ(committedCount("select count(*) from 检定周期修改记录"), 2);
}

// Ticking the empty 检定日期 box of a waiting record (修改检定) starts it at
// today: the record, the register's date and its valid-until follow today,
// not a date of long ago that would make the instrument overdue at once.
TEST_P(ItemMeasureEditTest, TickedEmptyDateStartsAtToday)
{
    // The record is stored without 新检定日期, which is what leaves the editor's date box empty. The
    // register's state is set to match.
    RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 确认间隔, 维修检定状态) "
                 "values ('A1', '压力表', '在用', '有效期管理', '待检')");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'A1'");
    list->requery();
    DBGridEh grid;
    ASSERT_TRUE(chooseInGrid(grid, {0}));
    ASSERT_EQ(grid.selectedRecNos(), QList<int>({1}));
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        ASSERT_TRUE(clickButton(w.RB_Done));
        ASSERT_FALSE(w.DTP_Date->isChecked());
        ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
        // Today is the day of the fixed clock, not that of the machine.
        EXPECT_EQ(w.DTP_Date->date(), QDate(2024, 5, 10));
        ASSERT_TRUE(test::chooseFromList(w.CB_Result, "合格"));
        ASSERT_TRUE(test::chooseFromList(w.CB_After, "在用"));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(w.isHidden()) << messages->texts().join("\n").toStdString();
    });
    ShowItemMeasureEdit(nullptr, {}, &grid, true, true, false, 2, "修改检定记录", list.get());
    EXPECT_FALSE(runner->pending());
    // Goes through TBast::ToDateTime because a date may come back from the database as a date-time
    // or as text.
    const auto day = [&](const QString& sql) {
        return TBast::ToDateTime(committedValue(sql)).date();
    };
    EXPECT_EQ(day("select 新检定日期 from 器具检定 where 计量器具编号 = 'A1'"), QDate(2024, 5, 10));
    EXPECT_EQ(day("select 检定日期 from 器具库 where 计量器具编号 = 'A1'"), QDate(2024, 5, 10));
    // Twelve months from 10 May 2024 less one day is 9 May 2025; checking only the year keeps the
    // offset out of this test.
    EXPECT_EQ(day("select 有效日期 from 器具库 where 计量器具编号 = 'A1'").year(), 2025);
}

// Without "修改检定周期" the save takes each instrument's cycle as stored
// when it saves, not as the instrument list read it: another operator's
// cycle change stays and the valid-until date follows it. An instrument
// another operator deleted meanwhile fails the save, naming it.
TEST_P(ItemMeasureEditTest, SaveTakesTheStoredCycle)
{
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        ASSERT_EQ(w.ADS_List.recordCount(), 2);
        // By now the editor has read A1 with 12 months. The change comes through a second
        // connection, so only a fresh read during the save can find the 6. Value and text are
        // changed together to keep them in agreement.
        RunSql(otherConnection(), "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月' where "
                                  "计量器具编号 = 'A1'");
        ASSERT_NO_FATAL_FAILURE(finish(w, QDate(2024, 3, 15), true));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        // A read transaction in SQLite can't go on to write once another connection has committed
        // in between. The first save may therefore fail, and the second one starts from a new
        // read.
        if (!w.isHidden()) { // SQLite: the editor's read was overtaken; saving again
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        }
        EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
    // The column is filled in with arg, as a placeholder can't name one; the instrument's number
    // is bound.
    const QString item = "select %1 from 器具库 where 计量器具编号 = ?";
    EXPECT_EQ(committedValue(item.arg("检定周期值"), {"A1"}).toString(), "6");
    EXPECT_EQ(committedValue(item.arg("检定周期"), {"A1"}).toString(), "6/月");
    // The 12 months read at the start would give a date in 2025, so this tells the two cycles
    // apart.
    EXPECT_EQ(TBast::ToDate(committedValue(item.arg("有效日期"), {"A1"})),
              CalcValidDate(6, "月", QDate(2024, 3, 15)));
    EXPECT_EQ(committedValue(item.arg("检定周期值1"), {"A1"}).toString(), "6");
    EXPECT_EQ(committedValue("select 新检定周期值 from 器具检定 where 计量器具编号 = 'A1'").toString(),
              "6");
    EXPECT_EQ(TBast::ToDate(committedValue(item.arg("有效日期"), {"A2"})),
              CalcValidDate(6, "月", QDate(2024, 3, 15)));

    // With the first part's records gone, a count of 0 at the end proves that the failed save left
    // none. The register keeps its dates from the first part, and both instruments are in 正常 again
    // for the second pick.
    RunSql(db(), "delete from 器具检定");
    messages->clear();
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        RunSql(otherConnection(), "delete from 器具库 where 计量器具编号 = 'A2'");
        ASSERT_NO_FATAL_FAILURE(finish(w, QDate(2024, 4, 15), true));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        // Saves again only if the first attempt didn't name A2, as happens when it failed just
        // because its read was overtaken.
        if (!w.isHidden() && messages->texts().filter("A2").isEmpty()) {
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        }
        EXPECT_FALSE(messages->texts().filter("A2").isEmpty())
            << messages->texts().join("|").toStdString();
        // The window stays open after a failed save and has to be closed for showAdd to return.
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    // A1 could have been saved, but it shares the save with the missing A2, so nothing is kept.
    // The register still has the first part's 15 March for A1 and not 15 April.
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
    EXPECT_EQ(TBast::ToDate(committedValue(item.arg("检定日期"), {"A1"})), QDate(2024, 3, 15));
}

// A cancelled pick shows no editor and writes nothing.
TEST_P(ItemMeasureEditTest, CancelledPickShowsNothing)
{
    runner->then([](QDialog& d) {
        ASSERT_TRUE(clickButton(static_cast<TFrm_PubCustomerSel&>(d).frame.Btn_Cancel));
    });
    EXPECT_EQ(showAdd(), "-1");
    // The one window shown was the picker; no handler is queued for an editor.
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
}

// The checks before a save, in their order; without "更新全部" each save
// writes the current instrument and the window goes on with the next.
TEST_P(ItemMeasureEditTest, ChecksThenOneInstrumentPerSave)
{
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        // No result has been chosen yet, and that check comes before the question about the date.
        ASSERT_TRUE(clickButton(w.RB_Repair));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_EQ(messages->texts().last(), "请选择检定结果！");
        ASSERT_TRUE(test::chooseFromList(w.CB_Result, "不合格"));
        ASSERT_TRUE(clickButton(w.RB_Done));
        // Queued before the click, because the question appears while the click is still running.
        // Cancelling it must stop the save, which the count of 0 confirms.
        messages->answer(mb::IdCancel);
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(messages->texts().last().startsWith("您选择了由系统自动根据现有检定周期计算有效期"));
        EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
        // Back to the repair choice, now with a result and a date, so that the save goes through.
        ASSERT_TRUE(clickButton(w.RB_Repair));
        if (!w.DTP_Date->isChecked()) {
            ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
        }
        w.DTP_Date->setDate(QDate(2024, 3, 15));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_EQ(messages->texts().last(), "保存成功");
        // The saved instrument leaves the list and the other one becomes current, so the window
        // stays open.
        EXPECT_EQ(w.ADS_List.recordCount(), 1);
        EXPECT_FALSE(w.isHidden());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 1);
    // Saving with RB_Repair also enters the instrument in 修理库 as waiting for repair.
    EXPECT_EQ(committedCount("select count(*) from 修理库 where 修理状态 = '检后待修'"), 1);
}

// Without the calibration right only "待检" can be ticked.
TEST_P(ItemMeasureEditTest, WithoutTheRightOnlyWaiting)
{
    // Set before the window is opened, so the editor is built without the right.
    LoginMeasurePopedomFlag = false;
    pickAll();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_FALSE(w.RB_Done->isEnabled());
        EXPECT_FALSE(w.RB_Repair->isEnabled());
        EXPECT_FALSE(w.RB_Doing->isEnabled());
        // 待检 is ticked from the start, so the operator needs none of the disabled choices to save.
        EXPECT_TRUE(w.RB_Wait->isChecked());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
}

// Batch edit of the records chosen in the list's grid: each record gets its
// own instrument's cycle, one save closes the window.
TEST_P(ItemMeasureEditTest, BatchEditOfChosenRecords)
{
    // Inserted in this order, A1 becomes record 1 of the list and A2 record 2.
    RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 状态, 确认间隔, 维修检定状态) "
                 "values ('A1', '压力表', '在用', '有效期管理', '待检'), "
                 "('A2', '卡尺', '在用', '有效期管理', '正在检定')");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'A1'");
    RunSql(db(), "update 器具库 set 维修检定状态 = '正在检定' where 计量器具编号 = 'A2'");
    list->requery();
    DBGridEh grid;
    ASSERT_TRUE(chooseInGrid(grid, {1, 0}));
    ASSERT_EQ(grid.selectedRecNos(), QList<int>({2, 1}));
    // Makes A2 the list's current record; the editor starts from its state, which is why RB_Doing
    // is ticked below.
    list->moveTo(2);
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_EQ(w.ADS_List.recordCount(), 2);
        EXPECT_TRUE(w.RB_Doing->isChecked());
        // The instruments come from the chosen records, so the panel for selecting them isn't
        // offered.
        EXPECT_TRUE(w.PanCusSelect->isHidden());
        // 更新全部 stays unticked: a batch edit writes each chosen record in one save anyway.
        ASSERT_NO_FATAL_FAILURE(finish(w, QDate(2024, 3, 15), false));
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(w.isHidden());
    });
    ShowItemMeasureEdit(nullptr, {}, &grid, true, true, false, 2, "修改检定记录", list.get());
    EXPECT_FALSE(runner->pending());
    // The value arrives as a date-time or as text, depending on the database; of a text only the
    // first ten characters, the date, are read.
    const auto valid = [this](const char* number) {
        const QVariant v = committedValue(
            "select 新有效日期 from 器具检定 where 计量器具编号 = ?", {QString(number)});
        return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date()
                                                          : QDate::fromString(v.toString().left(10), "yyyy-MM-dd");
    };
    // From 15 March 2024, 12 months less a day give 14 March 2025 for A1, and 6 months less a day
    // give 14 September 2024 for A2. One cycle applied to both would fail one of the two checks.
    EXPECT_EQ(valid("A1"), QDate(2025, 3, 14));
    EXPECT_EQ(valid("A2"), QDate(2024, 9, 14));
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 维修检定状态 = '检定完毕'"), 2);
}

// The read-only view: a missing record is reported, a stored one shown with
// nothing to save.
TEST_P(ItemMeasureEditTest, BrowseShowsOneRecordReadOnly)
{
    EXPECT_EQ(BrowseItemMeasure("999"), "-1");
    EXPECT_EQ(messages->texts().last(), "没有找到此器具检定校准信息");
    // The missing record is reported by the message alone, without an empty window.
    EXPECT_EQ(runner->shown(), 0);

    RunSql(db(), "insert into 器具检定 (计量器具编号, 新检定结果) values ('A1', '合格')");
    // The highest ID is that of the row just inserted.
    const QString id = SelectValue(db(), "select max(ID) from 器具检定").toString();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_EQ(w.windowTitle(), "浏览计量器具检定校准记录 只读");
        EXPECT_EQ(w.CB_Result->currentText(), "合格");
        EXPECT_FALSE(w.PageControl->widget(0)->isEnabled());
        EXPECT_TRUE(w.frame.Btn_OK->isHidden());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    BrowseItemMeasure(id);
    EXPECT_FALSE(runner->pending());
}

// A certificate slot: a file loaded whole with its extension, opened through
// a private temporary copy, cleared after asking. A stored
// extension of a program or with a path is never opened.
TEST_P(ItemMeasureEditTest, CertificateSlotLoadOpenAndClear)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("证书.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 test");
    }
    const QString script = dir.filePath("run.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    pickAll();
    runner->then([this, pdf, script](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        // Slots count from 0: index 2 goes with the columns ending in 2 and is called 检定证书3 in the
        // messages. Its page is brought to the front so that its buttons can be clicked.
        w.PageControl->setCurrentIndex(w.PageControl->indexOf(w.Btn_CertBrowse[2]->parentWidget()));
        messages->answerText(pdf);
        ASSERT_TRUE(clickButton(w.Btn_CertBrowse[2]));
        EXPECT_EQ(w.FDataSet->value("检定证书扩展名2").toString(), ".pdf");
        EXPECT_EQ(w.FDataSet->value("检定证书内容2").toByteArray(), QByteArray("%PDF-1.4 test"));
        // Loading a file fills the content and extension columns but leaves the slot's text as it
        // was.
        EXPECT_EQ(w.FDataSet->value("检定证书2").toString(), "<空>");

        ASSERT_TRUE(clickButton(w.Btn_CertOpen[2]));
        ASSERT_FALSE(messages->openedUrls().isEmpty());
        // The stored bytes are written to a new file with the same extension, outside the
        // program's home folder, and that copy is opened instead of the chosen file.
        const QString temp = messages->openedUrls().last().toLocalFile();
        EXPECT_TRUE(temp.endsWith(".pdf"));
        EXPECT_FALSE(temp.startsWith(AppPaths::inHome("")));
        QFile copy(temp);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("%PDF-1.4 test"));

        // Slot 0 was never filled, so there is only a message.
        ASSERT_TRUE(clickButton(w.Btn_CertOpen[0]));
        EXPECT_EQ(messages->texts().last(), "没有存储证书文件");

        // A script chosen with 浏览 is stored, and 打开 says its type is not
        // opened; so does a stored extension with a path in it.
        messages->answerText(script);
        ASSERT_TRUE(clickButton(w.Btn_CertBrowse[2]));
        EXPECT_EQ(w.FDataSet->value("检定证书扩展名2").toString(), ".sh");
        // The count is kept because the PDF was opened earlier; the two refusals below must add
        // nothing to it.
        int opened = messages->openedUrls().size();
        ASSERT_TRUE(clickButton(w.Btn_CertOpen[2]));
        EXPECT_EQ(messages->texts().last(), "此类型的文档不能直接打开：.sh");
        EXPECT_EQ(messages->openedUrls().size(), opened);
        // Written straight into the data set, as if it had been stored this way. The extension
        // becomes part of a file name, so one that contains a path is refused just like a
        // program's.
        w.FDataSet->setValue("检定证书扩展名2", "/../../x.pdf");
        ASSERT_TRUE(clickButton(w.Btn_CertOpen[2]));
        EXPECT_EQ(messages->texts().last(), "此类型的文档不能直接打开：/../../x.pdf");
        EXPECT_EQ(messages->openedUrls().size(), opened);

        ASSERT_TRUE(clickButton(w.Btn_CertClear[2]));
        EXPECT_EQ(messages->texts().last(), "确实要清除检定证书3吗？");
        // Clearing leaves null in the text column too, not the <空> of a new entry.
        EXPECT_TRUE(w.FDataSet->value("检定证书内容2").isNull());
        EXPECT_TRUE(w.FDataSet->value("检定证书2").isNull());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
}

// The people lookups fill number and name; only calibration staff are
// offered as calibrator; the clear button empties both.
TEST_P(ItemMeasureEditTest, PeopleLookupsFillAndClear)
{
    // Only the first person has the category 检定人员, so the second shows whether the lookup filters.
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values "
                 "('P1', '李四', '检定人员'), ('P2', '王主任', '管理人员')");
    pickAll();
    QStringList offered;
    runner->then([this, &offered](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        ASSERT_TRUE(clickButton(w.CB_ChangeInfo));
        ASSERT_TRUE(w.Edt_Calibrator->isEnabled());
        // Queued just before the button that opens the lookup; the editor's handler is still
        // running while this one is served.
        runner->then([&offered](QDialog& p) {
            auto& pick = static_cast<TFrm_PubDicShow&>(p);
            for (int no = 1; no <= pick.ADS_Select.recordCount(); ++no)
                offered << pick.ADS_Select.valueAt(no, "姓名").toString();
            pick.ADS_Select.moveTo(1);
            ASSERT_TRUE(clickButton(pick.frame.Btn_OK));
        });
        ASSERT_TRUE(w.Edt_Calibrator->runButtonClick());
        EXPECT_EQ(w.FDataSet->value("本次检定员编号").toString(), "P1");
        EXPECT_EQ(w.FDataSet->value("本次检定员").toString(), "李四");
        // findChild returns the first tool button under the field's parent, so another one placed
        // before it there would be clicked instead.
        auto* clear = w.Edt_Calibrator->parentWidget()->findChild<QToolButton*>();
        ASSERT_TRUE(clear);
        ASSERT_TRUE(clickButton(clear));
        // Number and name are emptied together, so that neither is left pointing to a person the
        // other no longer names.
        EXPECT_TRUE(w.FDataSet->value("本次检定员编号").isNull());
        EXPECT_TRUE(w.FDataSet->value("本次检定员").isNull());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(offered, QStringList{"李四"});
}

// The cycle group: changing the cycle computes the valid-until date as soon
// as value, unit and date are set; "不需确认" clears both dates.
TEST_P(ItemMeasureEditTest, CycleGroupComputesTheValidUntilDate)
{
    pickAll();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        EXPECT_FALSE(w.CB_Regime->isEnabled());
        ASSERT_TRUE(clickButton(w.CB_ChangeCycle));
        ASSERT_TRUE(w.CB_Regime->isEnabled());
        // Qt emits textActivated only for a choice made by the user, not for one set by code, so
        // the signal is sent directly to run the editor's reaction.
        emit w.CB_Regime->textActivated("有效期管理");
        // Choosing this regime ticks both date boxes by itself.
        EXPECT_TRUE(w.DTP_Date->isChecked());
        EXPECT_TRUE(w.DTP_Valid->isChecked());
        if (!w.DTP_Date->isChecked()) {
            ASSERT_TRUE(clickButton(w.DTP_Date->checkBox()));
        }
        w.DTP_Date->setDate(QDate(2024, 3, 31));
        // The date is already set and the value comes next, so the unit is the last part missing
        // and its signal completes the calculation.
        emit w.CB_CycleValue->textActivated("12");
        emit w.CB_CycleUnit->textActivated("月");
        // Twelve months from 31 March 2024 give 31 March 2025, and the offset of -1 makes it the
        // 30th.
        EXPECT_EQ(w.FDataSet->value("新有效日期").toDateTime().date(), QDate(2025, 3, 30));

        emit w.CB_Regime->textActivated("不需确认");
        EXPECT_TRUE(w.FDataSet->value("新检定日期").isNull());
        EXPECT_TRUE(w.FDataSet->value("新有效日期").isNull());
        // Without confirmation there is neither a date nor a cycle to enter, so their fields are
        // locked as well as emptied.
        EXPECT_FALSE(w.DTP_Date->isEnabled());
        EXPECT_FALSE(w.CB_CycleValue->isEnabled());
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
}

// The detail page's lookups: the standard's text is built from its
// properties, the environment record fills its date and readings.
TEST_P(ItemMeasureEditTest, StandardAndEnvironmentLookups)
{
    RunSql(db(), "insert into 计量标准 (计量标准编号, 计量标准名称, 不确定度, 测量范围, 计量标准证书号, "
                 "有效期, 文字说明) values ('S1', '压力标准', '0.05%', '0-10MPa', 'ZS-9', ?, '说明')",
           {QDateTime(QDate(2026, 1, 31), QTime(0, 0))});
    // The time of day is stored as a date-time on 30 December 1899, the zero day of OLE dates;
    // only its time part matters.
    RunSql(db(), "insert into 环境状况记录库 (日期, 时间, 环境温度, 环境湿度, 大气压力) values "
                 "(?, ?, '20℃', '50%', '101kPa')",
           {QDateTime(QDate(2024, 5, 9), QTime(0, 0)), QDateTime(QDate(1899, 12, 30), QTime(8, 30))});
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        // Serves both lookups, as they open the same kind of dialog. It must be queued again for
        // each one, since a queued handler is used for a single dialog.
        const auto pickFirst = [](QDialog& p) {
            auto& pick = static_cast<TFrm_PubDicShow&>(p);
            pick.ADS_Select.moveTo(1);
            ASSERT_TRUE(clickButton(pick.frame.Btn_OK));
        };
        w.PageControl->setCurrentIndex(1);
        runner->then(pickFirst);
        ASSERT_TRUE(clickButton(w.Btn_Standard));
        // The free text comes first, then each property with its label, every part followed by a
        // blank line. The date is written without its time.
        EXPECT_EQ(w.FDataSet->value("计量标准").toString(),
                  "说明\n\n计量标准名称：压力标准\n\n测量范围：0-10MPa\n\n不确定度：0.05%\n\n"
                  "计量标准证书号：ZS-9\n\n有效期至：2026-01-31\n\n");
        runner->then(pickFirst);
        ASSERT_TRUE(clickButton(w.Btn_Environment));
        EXPECT_EQ(w.FDataSet->value("环境状况日期").toDateTime().date(), QDate(2024, 5, 9));
        EXPECT_EQ(w.FDataSet->value("环境温度").toString(), "20℃");
        EXPECT_EQ(w.FDataSet->value("大气压力").toString(), "101kPa");
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
}

// "器具详情" opens the current instrument read-only; "删除" takes rows
// off the list, and with none left there is nothing to show.
TEST_P(ItemMeasureEditTest, ItemDetailAndDelete)
{
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        QString shown;
        runner->then([&shown](QDialog& view) {
            shown = view.windowTitle();
            // The detail view has to be closed here, or the click that opened it wouldn't return.
            view.reject();
        });
        ASSERT_TRUE(clickButton(w.Btn_ItemDetail));
        EXPECT_FALSE(shown.isEmpty());
        // Each click removes one row, and two instruments were picked.
        ASSERT_TRUE(clickButton(w.Btn_CusDel));
        ASSERT_TRUE(clickButton(w.Btn_CusDel));
        EXPECT_TRUE(w.ADS_List.isEmpty());
        // No handler is queued for this click: with an empty list only a message may appear, not a
        // window.
        ASSERT_TRUE(clickButton(w.Btn_ItemDetail));
        EXPECT_EQ(messages->texts().last(), "没有可以浏览的器具信息");
        ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
}

KELVORA_DB_TEST_SUITE(ItemMeasureEditTest);

// An entry saved with 修改检定周期 and 不需确认 leaves the next instrument's
// entry with its date box and tick box usable: the date ticked and set
// there is the one stored, and no question about today is asked.
TEST_P(ItemMeasureEditTest, TheEntryAfterANoConfirmationOneTakesItsDate)
{
    pickAll();
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMeasureEdit&>(d);
        ASSERT_EQ(w.ADS_List.recordCount(), 2);
        // Kept to check after the save that the list has moved on to the other instrument.
        const QString first = w.ADS_List.value("计量器具编号").toString();
        ASSERT_TRUE(clickButton(w.CB_ChangeCycle));
        ASSERT_TRUE(test::chooseFromList(w.CB_Regime, "不需确认"));
        EXPECT_FALSE(w.DTP_Date->isEnabled());
        // This entry has no date and, under 不需确认, needs none; the first message must be the
        // success text and not a question.
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_EQ(messages->texts().value(0), "保存成功");
        messages->clear();
        ASSERT_EQ(w.ADS_List.recordCount(), 1);
        EXPECT_NE(w.ADS_List.value("计量器具编号").toString(), first);

        EXPECT_TRUE(w.DTP_Date->isEnabled());
        EXPECT_TRUE(w.DTP_Date->checkBox()->isEnabled());
        // The first entry's lock must not carry over: the box can be used again and starts
        // unticked.
        EXPECT_FALSE(w.DTP_Date->isChecked());
        // Unticked if it carried over, so that the second instrument is saved with its own stored
        // cycle.
        if (w.CB_ChangeCycle->isChecked()) {
            ASSERT_TRUE(clickButton(w.CB_ChangeCycle));
        }
        EXPECT_EQ(w.CB_Regime->isEnabled(), w.CB_ChangeCycle->isChecked());
        ASSERT_NO_FATAL_FAILURE(finish(w, QDate(2024, 3, 15), false));
        EXPECT_TRUE(w.DTP_Date->editor()->isEnabled());
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        // A single message proves that the ticked date was taken; a missing date would have
        // brought up the question first.
        EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
        // Whether the window closes after the last instrument isn't tested here, so both outcomes
        // are accepted.
        if (!w.isHidden()) {
            ASSERT_TRUE(clickButton(w.frame.Btn_Cancel));
        }
    });
    showAdd();
    EXPECT_FALSE(runner->pending());
    // The first entry was saved in its initial state, 待检, so the only finished record is that of
    // the second instrument.
    const QString second = committedValue("select 计量器具编号 from 器具检定 where 维修检定状态 = "
                                          "'检定完毕'")
                               .toString();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(TBast::ToDate(committedValue(
                  "select 新检定日期 from 器具检定 where 计量器具编号 = ?", {second})),
              QDate(2024, 3, 15));
    EXPECT_EQ(TBast::ToDate(committedValue("select 检定日期 from 器具库 where 计量器具编号 = ?",
                                           {second})),
              QDate(2024, 3, 15));
}
