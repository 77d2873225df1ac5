// Typing over the value of a date or time box, as a clerk types into a
// text box: Ctrl+A, then the new value, with or without its separators.
#include "core/widgets/dbcontrols.h"
#include "tests/support/windowtest.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvora;

TEST(DateTimeTyping, DigitsTypedOverTheWholeValueMakeANewValue)
{
    struct Case
    {
        QString format;
        QString typed;
        QDateTime expected;
    };
    const QDateTime start(QDate(2023, 11, 27), QTime(18, 30));
    const Case cases[] = {
        {"hh:mm", "0745", QDateTime(start.date(), QTime(7, 45))},
        {"hh:mm", "07:45", QDateTime(start.date(), QTime(7, 45))},
        {"hh:mm", "9", QDateTime(start.date(), QTime(9, 30))},
        {"yyyy-MM-dd", "20240510", QDateTime(QDate(2024, 5, 10), start.time())},
        {"yyyy-MM-dd", "2024-05-10", QDateTime(QDate(2024, 5, 10), start.time())},
        {"yyyy-MM-dd", "2024-5-9", QDateTime(QDate(2024, 5, 9), start.time())},
        {"yyyy-MM-dd hh:mm", "202405100815", QDateTime(QDate(2024, 5, 10), QTime(8, 15))},
        {"yyyy-MM-dd hh:mm", "2024-05-10 08:15", QDateTime(QDate(2024, 5, 10), QTime(8, 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format + " ← " + c.typed).toStdString());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new QDateTimeEdit(start, &window);
        box->setDisplayFormat(c.format);
        auto* next = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(next);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(test::typeText(box, c.typed));
        // The value is taken when the clerk moves on.
        QTest::keyClick(box, Qt::Key_Tab);
        if (c.format.contains('y')) {
            EXPECT_EQ(box->date(), c.expected.date()) << box->text().toStdString();
        }
        if (c.format.contains('h')) {
            EXPECT_EQ(box->time(), c.expected.time()) << box->text().toStdString();
        }
    }
}

// The kinds of boxes the windows use take it alike: a time box, a date box
// and the bound date picker, whose stored value follows.
TEST(DateTimeTyping, EveryKindOfDateAndTimeBoxTakesIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* time = new QTimeEdit(QTime(18, 0), &window);
    time->setDisplayFormat("hh:mm");
    auto* date = new QDateEdit(QDate(2023, 1, 2), &window);
    date->setDisplayFormat("yyyy-MM-dd");
    auto* picker = new DbDateEdit(&window);
    picker->setDate(QDate(2023, 1, 2));
    layout->addWidget(time);
    layout->addWidget(date);
    layout->addWidget(picker);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(test::typeText(time, "0830"));
    EXPECT_EQ(time->time(), QTime(8, 30));
    ASSERT_TRUE(test::typeText(date, "20240229"));
    EXPECT_EQ(date->date(), QDate(2024, 2, 29));
    ASSERT_TRUE(test::typeText(picker->editor(), "20250101"));
    EXPECT_EQ(picker->date(), QDate(2025, 1, 1));
    EXPECT_EQ(picker->pickedValue().toDateTime().date(), QDate(2025, 1, 1));

    // One section chosen alone is replaced as before, the rest kept.
    date->setFocus();
    date->setSelectedSection(QDateTimeEdit::MonthSection);
    QTest::keyClicks(date, "07");
    EXPECT_EQ(date->date(), QDate(2024, 7, 29));
    // A read-only box takes nothing.
    time->setReadOnly(true);
    ASSERT_TRUE(test::typeText(time, "1111"));
    EXPECT_EQ(time->time(), QTime(8, 30));
}
