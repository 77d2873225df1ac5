/*
 * Checks the decimal arithmetic of the training costs: reading amounts from text and stored
 * values, taking a fraction of an amount, and adding. Results are compared as text with four
 * decimals, so a rounding slip in the last place shows.
 */
#include "training/money.h"

#include <gtest/gtest.h>

using namespace kelvora;

TEST(Money, ReadsDecimalTextAndStoredValuesExactly)
{
    struct Case
    {
        QVariant value;
        QString expected;
    };
    // As doubles, 0.1 + 0.2 is slightly more than 0.3; rounding to four decimals removes the
    // excess.
    const Case cases[] = {
        {QString("100"), "100.0000"},
        {QString("100.00"), "100.0000"},
        {QString("-12.5"), "-12.5000"},
        {QString(".5"), "0.5000"},
        {QString("0.00005"), "0.0000"},  // half to even: down to 0
        {QString("0.00015"), "0.0002"},  // half to even: up to 2
        {QString("0.000151"), "0.0002"},
        {QString("123456789012345.6789"), "123456789012345.6789"},
        {33.3333, "33.3333"},            // SQLite hands numeric columns back as doubles
        {0.1 + 0.2, "0.3000"},
        {qlonglong(7), "7.0000"},
        {QVariant(), "0.0000"},
        {QString("abc"), "0.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Money::fromVariant(c.value).toString(), c.expected) << c.value.toString().toStdString();
    // parse reports malformed or empty text as no value, while fromVariant above turns "abc" into
    // zero.
    EXPECT_FALSE(Money::parse("1.2.3").has_value());
    EXPECT_FALSE(Money::parse("").has_value());
}

TEST(Money, SharesRoundHalfToEvenAndNobodyGetsNothing)
{
    struct Case
    {
        QString amount;
        qint64 numerator, denominator;
        QString expected;
    };
    // Two thirds of 100.00 is 66.66666..., which rounds up to 66.6667; a denominator of zero gives
    // zero.
    const Case cases[] = {
        {"100.00", 1, 3, "33.3333"},
        {"100.00", 2, 3, "66.6667"},
        {"0.0001", 1, 2, "0.0000"},  // 0.00005 -> even 0
        {"0.0003", 1, 2, "0.0002"},  // 0.00015 -> even 2
        {"-0.0003", 1, 2, "-0.0002"},
        {"0.0005", 1, 2, "0.0002"},  // 0.00025 -> even 2
        {"100.00", 1, 0, "0.0000"},
        {"100.00", 3, 3, "100.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Money::parse(c.amount)->mulDiv(c.numerator, c.denominator).toString(), c.expected)
            << c.amount.toStdString() << " " << c.numerator << "/" << c.denominator;
    const Money sum = *Money::parse("0.1") + *Money::parse("0.2");
    EXPECT_EQ(sum, *Money::parse("0.3"));
}
