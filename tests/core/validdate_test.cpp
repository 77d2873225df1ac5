/*
 * Pins down how CalcValidDate turns a cycle value, a unit and a start date into a due date. The
 * cycle is stepped first, with months clamped to the month's end, and the global SysMeasureWeekInt
 * is then added as days. An unknown unit, an invalid start or a date outside the supported years
 * gives an invalid QDate. The offset and the clock are shared by the whole program, so the fixture
 * puts both back after each test.
 */
#include "core/validdate.h"
#include "core/clock.h"
#include "core/currentoperator.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kelvora;

namespace {

class ValidDate : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A test that left its offset behind would shift every due date computed after it.
        SysMeasureWeekInt = 0;
        Clock::reset();
    }
};

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

} // namespace

TEST_F(ValidDate, CyclesAcrossMonthEndsLeapYearsAndOffsets)
{
    struct Case
    {
        int offset;
        int value;
        QString unit;
        QDate start;
        QDate expected; // null: no date
    };
    // The order of the two steps shows in the results: 31 January 2024 plus one month is clamped
    // to 29 February, and offset -1 then gives the 28th. With offset -31, 31 March becomes 30
    // April and then 30 March.
    const Case cases[] = {
        // Month steps clamp to the last day of the target month.
        {0, 1, "月", d(2024, 1, 31), d(2024, 2, 29)},
        {-1, 1, "月", d(2024, 1, 31), d(2024, 2, 28)},
        {0, 1, "月", d(2023, 1, 31), d(2023, 2, 28)},
        {0, 3, "月", d(2024, 11, 30), d(2025, 2, 28)},
        {0, 1, "月", d(2024, 12, 31), d(2025, 1, 31)},
        {0, 12, "月", d(2024, 12, 31), d(2025, 12, 31)},
        {-1, 6, "月", d(2024, 8, 31), d(2025, 2, 27)},
        {-1, 1, "月", d(2024, 3, 1), d(2024, 3, 31)},
        // The offset is days after the month step, never months.
        {2, 1, "月", d(2024, 1, 31), d(2024, 3, 2)},
        {-31, 1, "月", d(2024, 3, 31), d(2024, 3, 30)},
        // Years are twelve months.
        {-1, 1, "年", d(2024, 2, 29), d(2025, 2, 27)},
        {0, 1, "年", d(2024, 2, 29), d(2025, 2, 28)},
        {0, 4, "年", d(2024, 2, 29), d(2028, 2, 29)},
        {-1, 2, "年", d(2023, 1, 1), d(2024, 12, 31)},
        // Days.
        {-1, 365, "天", d(2024, 1, 1), d(2024, 12, 30)},
        {0, 365, "天", d(2023, 3, 1), d(2024, 2, 29)},
        {0, 1, "天", d(2024, 2, 28), d(2024, 2, 29)},
        {0, 1, "天", d(2023, 12, 31), d(2024, 1, 1)},
        {-1, 0, "天", d(2024, 5, 5), d(2024, 5, 4)},
        // Negative cycles move backwards by the same rules.
        {0, -1, "月", d(2024, 3, 31), d(2024, 2, 29)},
        {0, -13, "月", d(2024, 1, 15), d(2022, 12, 15)},
        {0, -1, "年", d(2024, 2, 29), d(2023, 2, 28)},
        {0, -10, "天", d(2024, 3, 5), d(2024, 2, 24)},
        {-1, -12, "月", d(2025, 3, 1), d(2024, 2, 29)},
        // Units are compared exactly.
        {0, 1, "", d(2024, 1, 1), {}},
        {0, 1, "周", d(2024, 1, 1), {}},
        {0, 1, " 月", d(2024, 1, 1), {}},
        {0, 1, "月 ", d(2024, 1, 1), {}},
        {0, 1, "年年", d(2024, 1, 1), {}},
        {0, 1, "日", d(2024, 1, 1), {}},
        {0, 1, "M", d(2024, 1, 1), {}},
        // Outside the years 1 to 9999, with no overflow on the way.
        {0, 10000, "年", d(2024, 1, 1), {}},
        {0, INT_MAX, "年", d(2024, 1, 1), {}},
        {0, INT_MIN, "年", d(2024, 1, 1), {}},
        {0, INT_MAX, "月", d(2024, 1, 1), {}},
        {INT_MAX, INT_MAX, "天", d(2024, 1, 1), {}},
        {INT_MIN, INT_MIN, "天", d(2024, 1, 1), {}},
        {0, 1, "天", d(9999, 12, 31), {}},
        {0, 1, "月", d(9999, 12, 15), {}},
        {20, 0, "月", d(9999, 12, 15), {}},
        {0, -2023, "年", d(2024, 1, 1), d(1, 1, 1)},
        {0, -2024, "年", d(2024, 1, 1), {}},
        {0, 1, "天", d(10000, 1, 1), {}},
        {0, 1, "天", QDate(), {}},
        // A date that a marker value might stand for is still a date.
        {0, 1, "天", d(1905, 4, 20), d(1905, 4, 21)},
    };
    for (const Case& c : cases) {
        // Each arg call fills the lowest numbers still open: the value takes %1, the unit and date
        // together %2 and %3, the offset %4.
        SCOPED_TRACE(QStringLiteral("%1 %2 from %3, offset %4")
                         .arg(c.value)
                         .arg(c.unit, c.start.toString(Qt::ISODate))
                         .arg(c.offset)
                         .toStdString());
        SysMeasureWeekInt = c.offset;
        const QDate result = CalcValidDate(c.value, c.unit, c.start);
        EXPECT_EQ(result.isValid(), c.expected.isValid());
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(ValidDate, OffsetIsReadAtEachCall)
{
    // Relies on an offset of 0, the value TearDown restores.
    EXPECT_EQ(CalcValidDate(1, "年", d(2024, 6, 30)), d(2025, 6, 30));
    SysMeasureWeekInt = -1;
    const QDate before = CalcValidDate(1, "年", d(2024, 6, 30));
    EXPECT_EQ(before, d(2025, 6, 29));
    SysMeasureWeekInt = 7;
    EXPECT_EQ(CalcValidDate(1, "年", d(2024, 6, 30)), d(2025, 7, 7));
    // The date computed under offset -1 stays as it was although the offset is now 7; only new
    // calls see the change.
    EXPECT_EQ(before, d(2025, 6, 29));
}

TEST_F(ValidDate, CalibratedTodayHasNoTimeOfDay)
{
    // Calibrated on a leap day at 10:30 with the shipped offset of -1.
    Clock::setFixed(QDateTime(d(2024, 2, 29), QTime(10, 30)));
    SysMeasureWeekInt = -1;
    // One year from 29 February 2024 is clamped to 28 February 2025, and the offset takes it to
    // the 27th.
    const QDate due = CalcValidDate(1, "年", Clock::now().date());
    EXPECT_EQ(due, d(2025, 2, 27));
    EXPECT_EQ(due.startOfDay(), QDateTime(d(2025, 2, 27), QTime(0, 0)));
    // Thirty days from 29 February is 30 March, less one day for the offset.
    EXPECT_EQ(CalcValidDate(30, "天", Clock::today()), d(2024, 3, 29));
}
