/*
 * Drives the system settings dialog with a queued step and checks where its two values end up: a
 * save must reach the systemset table and the running globals together, a cancel neither. The step
 * goes to runner before ShowSystemSet is called, because the dialog is worked from inside that
 * call. Both globals outlive a test, so the fixture puts them back.
 */
#include "core/validdate.h"
#include "calibration/widgets/systemsetfrm.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

class SystemSetWindow : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        savedOffset = SysMeasureWeekInt;
        savedShow = SysOldMeasureShow;
    }
    void TearDown() override
    {
        SysMeasureWeekInt = savedOffset;
        SysOldMeasureShow = savedShow;
        test::WindowTest::TearDown();
    }
    int savedOffset = 0;
    bool savedShow = true;
};

KELVORA_DB_TEST_SUITE(SystemSetWindow);

TEST_P(SystemSetWindow, SavesBothSettingsAndTheRunUsesThemAtOnce)
{
    SysMeasureWeekInt = -1;
    SysOldMeasureShow = true;
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SystemSet&>(d);
        EXPECT_EQ(w.windowTitle(), "系统设置");
        EXPECT_EQ(w.PageControl1->tabText(0), "检定周期自动计算-设置");
        EXPECT_EQ(w.SE_MeasureWeekInt->value(), -1);
        EXPECT_EQ(w.SE_MeasureWeekInt->minimum(), -100);
        EXPECT_EQ(w.SE_MeasureWeekInt->maximum(), 100);
        EXPECT_TRUE(w.CB_OldMeasureShow->isChecked());
        EXPECT_FALSE(w.frame.Btn_SaveApp->isVisible());
        EXPECT_FALSE(w.frame.TB_Next->isVisible());
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        // From -1 to 0 and from ticked to unticked: both entries differ from the running values,
        // so the checks after the save cannot pass on old globals.
        ASSERT_TRUE(test::typeText(w.SE_MeasureWeekInt, "0"));
        w.CB_OldMeasureShow->click();
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ShowSystemSet(), "0");
    EXPECT_EQ(committedValue("select MeasureWeekInt from systemset").toInt(), 0);
    EXPECT_EQ(committedValue("select OldMeasureShow from systemset").toInt(), 0);
    EXPECT_EQ(SysMeasureWeekInt, 0);
    EXPECT_FALSE(SysOldMeasureShow);
    // Offset 0: one cycle after the calibration date exactly.
    EXPECT_EQ(CalcValidDate(12, "月", QDate(2025, 3, 1)), QDate(2026, 3, 1));
}

TEST_P(SystemSetWindow, CancellingKeepsTheStoredAndTheRunningValues)
{
    SysMeasureWeekInt = -1;
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SystemSet&>(d);
        ASSERT_TRUE(test::typeText(w.SE_MeasureWeekInt, "5"));
        // The reply is queued before Escape is pressed, since a question raised by that key needs
        // it at once.
        messages->answer(mb::IdOk);
        test::pressKey(&w, Qt::Key_Escape);
    });
    EXPECT_EQ(ShowSystemSet(), "-1");
    // Only the global was set to -1 above; this -1 is the value already in the table, which the
    // typed 5 must not replace.
    EXPECT_EQ(committedValue("select MeasureWeekInt from systemset").toInt(), -1);
    EXPECT_EQ(SysMeasureWeekInt, -1);
}
