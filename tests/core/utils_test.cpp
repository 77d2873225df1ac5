/*
 * Checks the shared date, rounding, percent and version routines against one table, and the grid
 * colours on their own. The clock is pinned while the table is built, since the routines run as
 * its entries are initialised. The results are kept as text, so one loop can compare them all and
 * name the entry that differs.
 */
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/gridutils.h"
#include "tests/support/dbfixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QSqlField>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvora;

namespace {

QString exact(double v)
{
    // Seventeen significant digits tell any two different doubles apart, so comparing these texts
    // is as strict as comparing the values: a result one step away from 3.14 fails.
    return QString::number(v, 'g', 17);
}

} // namespace

// The small routines, each with the examples its callers rely on.
TEST(SharedRoutines, GiveTheExpectedResults)
{
    // Must come before the table, whose NowText entries read the time while they are initialised.
    // At 09:05:07 on 1 March, "mm" gives 03 after a year but 05 after an hour.
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Halves go away from zero: 1/16 is 6.25 percent and gives "6.3", and -0.125 is -12.5 percent
    // and gives "-13". Values that are not finite have fixed results: RoundFloat turns NaN into 0,
    // FormatPercent turns infinity into "-1".
    const struct
    {
        const char* what;
        QString actual;
        QString expected;
    } cases[] = {
        {"NowText yyyy-mm-dd", NowText("yyyy-mm-dd"), "2024-03-01"},
        {"NowText yyyy", NowText("yyyy"), "2024"},
        {"NowText m", NowText("m"), "3"},
        {"NowText yyyy-mm", NowText("yyyy-mm"), "2024-03"},
        {"minutes after the hour", NowText("hh:mm:ss"), "09:05:07"},
        {"n for minutes", NowText("yy/m/d h:n"), "24/3/1 9:5"},
        {"quoted text", NowText("yyyy'年'm\"月\""), "2024年3月"},

        {"RoundFloat 3.14159 to 2", exact(RoundFloat(2, 3.14159)), exact(3.14)},
        {"RoundFloat half up", exact(RoundFloat(0, 2.5)), exact(3)},
        {"RoundFloat half away from zero", exact(RoundFloat(2, -0.125)), exact(-0.13)},
        {"RoundFloat to 0 decimals", exact(RoundFloat(0, 1234.4)), exact(1234)},
        {"RoundFloat of a tiny value", exact(RoundFloat(2, 0.001)), exact(0)},
        {"RoundFloat of NaN", exact(RoundFloat(2, nan)), exact(0)},

        {"FormatPercent 0.95 with 1", FormatPercent(1, 0.95), "95.0"},
        {"FormatPercent with 0", FormatPercent(0, 0.5), "50"},
        {"FormatPercent a third", FormatPercent(2, 1.0 / 3), "33.33"},
        {"FormatPercent of infinity", FormatPercent(1, inf), "-1"},
        {"FormatPercent rounds a half away from zero", FormatPercent(1, 1.0 / 16), "6.3"},
        {"FormatPercent two thirds", FormatPercent(1, 2.0 / 3), "66.7"},
        {"FormatPercent a whole", FormatPercent(1, 1.0), "100.0"},
        {"FormatPercent a negative half", FormatPercent(0, -0.125), "-13"},
        {"FormatPercent 1.005 with 1 decimal", FormatPercent(1, 0.01005), "1.0"},
        {"FormatPercent 0.145 with 0 decimals", FormatPercent(0, 0.145), "15"},

        {"GetFileVersionText", GetFileVersionText(), "14.5.0.0"},
        {"GetFileVersionText of the program",
         GetFileVersionText(QCoreApplication::applicationFilePath()), "14.5.0.0"},
        {"GetProductVersion", GetProductVersion(), "14.5.0.0"},
        {"GetProductVersion of another file", GetProductVersion("/bin/sh"), ""},
    };
    // The table already holds finished strings, so the clock can be released before the
    // comparison.
    Clock::reset();
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// --- widget routines --------------------------------------------------------

TEST(WidgetRoutines, GridColors)
{
    SetGridColors();
    EXPECT_EQ(GridSerialColor, QColor(176, 199, 222));
    EXPECT_EQ(GridOddRowColor, QColor(238, 251, 244));
    EXPECT_EQ(GridFixedColor, QColor(176, 199, 222));
}
