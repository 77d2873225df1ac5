/*
 * Drives the environment records window and its editor through real widgets against a test
 * database, and checks both what the window lists and what ends up stored. Each case fixes the
 * clock and inserts its rows first, then queues a callback on runner, and only then calls
 * ShowSettingSet, whose dialog is handed to that callback. The callback works the year and month
 * boxes, opens the editor by queuing a further callback, and ends with reject so that
 * ShowSettingSet returns and the stored rows can be checked. Clock and database rows are the state
 * shared between the fixture and the cases.
 */
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/environment.h"
#include "register/widgets/settingsetfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Holds the fixed clock and four seeded rows that the cases build on. The expected lists depend on
// these rows, so adding one dated in 2017 or 2018 can change results in several cases.
class EnvironmentTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window takes its starting year and month from this clock, and a new record its date
        // and time; a real clock would make the expected values drift.
        Clock::setFixed(QDateTime(QDate(2018, 5, 20), QTime(10, 11, 12)));
        // The temperature serves as a row's label. Rows a and c share the month May but not the
        // year, a, b and d share 2018 but not the month, so a filter that ignores either box shows
        // up. 日期 is stored at midnight, 时间 with the full date and time.
        RunSql(db(), "insert into 环境状况记录库 (日期, 时间, 环境温度) values (?, ?, 'a'), "
                     "(?, ?, 'b'), (?, ?, 'c'), (?, ?, 'd')",
               {QDateTime(QDate(2018, 5, 1), {}), QDateTime(QDate(2018, 5, 1), QTime(8, 0)),
                QDateTime(QDate(2018, 6, 2), {}), QDateTime(QDate(2018, 6, 2), QTime(9, 0)),
                QDateTime(QDate(2017, 5, 3), {}), QDateTime(QDate(2017, 5, 3), QTime(9, 0)),
                QDateTime(QDate(2018, 12, 31), {}), QDateTime(QDate(2018, 12, 31), QTime(9, 0))});
    }
    void TearDown() override
    {
        Clock::reset();
        test::WindowTest::TearDown();
    }
    // Collects the labels of the rows listed at the moment, reading by record numbers that start
    // at 1. Sorting makes the comparison independent of the order in the list.
    static QStringList temperatures(DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "环境温度").toString();
        list.sort();
        return list;
    }
};

// The list opens on the current year and month; "全部" shows the whole
// year, another year its own records.
TEST_P(EnvironmentTest, TheListChoosesRecordsByYearAndMonth)
{
    runner->then([](QDialog& d) {
        auto& list = static_cast<TFrm_SettingSet&>(d);
        EXPECT_EQ(list.windowTitle(), "环境参数管理");
        EXPECT_EQ(test::ScreenFitProblems(&list, true), QStringList());
        EXPECT_TRUE(list.Cmb_Year->isVisibleTo(&list));
        EXPECT_FALSE(list.RzEdit1->isVisibleTo(&list));
        EXPECT_EQ(list.Cmb_Year->currentText(), "2018");
        EXPECT_EQ(list.Cmb_Month->currentText(), "5");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"a"});
        // 时间 shows the time of day.
        QAbstractItemModel* model = list.DBGridEh1->model();
        // The column is looked up by its heading, so moving columns does not break the check; -1
        // means that no heading matched.
        int timeColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == "时间")
                timeColumn = c;
        ASSERT_GE(timeColumn, 0);
        EXPECT_EQ(model->index(0, timeColumn).data().toString(), "08:00:00");
        list.Cmb_Month->setCurrentText("全部");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), (QStringList{"a", "b", "d"}));
        // Row d lies on 31 December, the last day of both its month and its year, so a range that
        // stops a day early would lose it here and under 全部.
        list.Cmb_Month->setCurrentText("12");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"d"});
        list.Cmb_Year->setCurrentText("2017");
        list.Cmb_Month->setCurrentText("5");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"c"});
        d.reject();
    });
    ShowSettingSet();
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// With the clock past 2020 the year box offers every year up to the
// current one, so the records of the years between can be listed.
TEST_P(EnvironmentTest, TheYearBoxOffersEveryYearUpToTheCurrentOne)
{
    // Replaces the 2018 clock from SetUp and must come before the window opens. Both new rows are
    // in March, the clock's month, so the month box needs no change below.
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    RunSql(db(), "insert into 环境状况记录库 (日期, 时间, 环境温度) values (?, ?, 'y22'), (?, ?, 'y25')",
           {QDateTime(QDate(2022, 3, 1), {}), QDateTime(QDate(2022, 3, 1), QTime(8, 0)),
            QDateTime(QDate(2025, 3, 1), {}), QDateTime(QDate(2025, 3, 1), QTime(8, 0))});
    runner->then([](QDialog& d) {
        auto& list = static_cast<TFrm_SettingSet&>(d);
        QStringList years;
        for (int i = 0; i < list.Cmb_Year->count(); ++i)
            years << list.Cmb_Year->itemText(i);
        // 2026 - 2009 + 1 = 18 entries, both ends included.
        ASSERT_EQ(years.size(), 2026 - 2009 + 1);
        EXPECT_EQ(test::ScreenFitProblems(&list, true), QStringList());
        EXPECT_EQ(years.first(), "2009");
        EXPECT_EQ(years.last(), "2026");
        EXPECT_EQ(list.Cmb_Year->currentText(), "2026");
        // One step up the list: the year before.
        list.Cmb_Year->setFocus();
        QTest::keyClick(list.Cmb_Year, Qt::Key_Up);
        EXPECT_EQ(list.Cmb_Year->currentText(), "2025");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"y25"});
        // Three more steps up, 2025 to 2024, 2023 and 2022, which also shows that years without
        // records are offered.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(list.Cmb_Year, Qt::Key_Up);
        EXPECT_EQ(list.Cmb_Year->currentText(), "2022");
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"y22"});
        d.reject();
    });
    ShowSettingSet();
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A new record carries today's date and the current time; the values
// typed are stored.
TEST_P(EnvironmentTest, ANewRecordCarriesTodayAndTheCurrentTime)
{
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_SettingSet&>(d);
        // The editor's callback is queued before bbAdd is triggered, because the editor opens
        // while that action is still running.
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_SettingSetEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加环境参数");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_EQ(e.Date_Day->date(), QDate(2018, 5, 20));
            typeText(e.Edt_Temperature, "21.5");
            typeText(e.Edt_Humidity, "45");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_TRUE(list.ADS_SettingSet.locate("环境温度", "21.5"));
        d.reject();
    });
    ShowSettingSet();
    const QString where = " from 环境状况记录库 where 环境温度 = '21.5'";
    EXPECT_EQ(TBast::ToDateTime(committedValue("select 日期" + where)),
              QDateTime(QDate(2018, 5, 20), QTime(0, 0)));
    // 时间 keeps the date along with the time of day, whereas 日期 above is cut to midnight.
    EXPECT_EQ(TBast::ToDateTime(committedValue("select 时间" + where)),
              QDateTime(QDate(2018, 5, 20), QTime(10, 11, 12)));
    EXPECT_EQ(committedValue("select 环境湿度" + where).toString(), "45");
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A record dated outside the usual years (a mistyped 2062, an early 2008)
// is offered by the year box, listed, corrected and deleted through the
// window; a year another program stores while the list is open is offered
// when the box drops down next.
TEST_P(EnvironmentTest, RecordsOfEveryStoredYearCanBeReached)
{
    RunSql(db(), "insert into 环境状况记录库 (日期, 时间, 环境温度) values (?, ?, 'typo'), (?, ?, 'early')",
           {QDateTime(QDate(2062, 5, 7), {}), QDateTime(QDate(2062, 5, 7), QTime(8, 0)),
            QDateTime(QDate(2008, 11, 3), {}), QDateTime(QDate(2008, 11, 3), QTime(8, 0))});
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_SettingSet&>(d);
        QStringList offered;
        ASSERT_TRUE(test::chooseFromList(list.Cmb_Year, "2062", &offered));
        EXPECT_EQ(offered.first(), "2008");
        EXPECT_EQ(offered.last(), "2062");
        EXPECT_TRUE(offered.contains("2020"));
        // 2008 takes position 0, so 2009 directly after it shows that the extra year is merged in
        // order.
        EXPECT_EQ(offered.indexOf("2009"), 1);
        // 全部 stays chosen for the rest of the case; it is needed because the 2008 row is in
        // November and the 2071 row in January, not in the clock's May.
        ASSERT_TRUE(test::chooseFromList(list.Cmb_Month, "全部"));
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"typo"});

        // The typo is corrected in the editor: the record moves to 2022.
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_SettingSetEdit&>(d);
            e.Date_Day->editor()->setFocus();
            e.Date_Day->editor()->setDate(QDate(2022, 5, 7));
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        // The box keeps 2062 even though its only record has just moved to 2022.
        EXPECT_EQ(list.Cmb_Year->currentText(), "2062");

        // The early record is deleted.
        ASSERT_TRUE(test::chooseFromList(list.Cmb_Year, "2008"));
        ASSERT_EQ(temperatures(list.ADS_SettingSet), QStringList{"early"});
        triggerAction(list.bbDel);
        EXPECT_TRUE(list.ADS_SettingSet.isEmpty());

        // Another program stores a record of 2071 meanwhile.
        QSqlDatabase other = otherConnection();
        RunSql(other, "insert into 环境状况记录库 (日期, 时间, 环境温度) values (?, ?, 'later')",
               {QDateTime(QDate(2071, 1, 2), {}), QDateTime(QDate(2071, 1, 2), QTime(8, 0))});
        ASSERT_TRUE(test::chooseFromList(list.Cmb_Year, "2071", &offered));
        // No record of 2062 is left, so the year drops out of the refilled box. The first call had
        // put 2062 into offered, so this also relies on the helper replacing the list.
        EXPECT_FALSE(offered.contains("2062"));
        EXPECT_EQ(temperatures(list.ADS_SettingSet), QStringList{"later"});
        d.reject();
    });
    ShowSettingSet();
    EXPECT_EQ(TBast::ToDateTime(committedValue(
                  "select 日期 from 环境状况记录库 where 环境温度 = 'typo'")),
              QDateTime(QDate(2022, 5, 7), QTime(0, 0)));
    EXPECT_EQ(committedCount("select count(*) from 环境状况记录库 where 环境温度 = 'early'"), 0);
}

KELVORA_DB_TEST_SUITE(EnvironmentTest);
