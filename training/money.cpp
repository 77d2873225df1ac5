/*
 * Turns text, stored values and ratios into whole ten-thousandths and back. parse and mulDiv both
 * end in divideHalfEven, which works on 128-bit integers so that products wider than 64 bits keep
 * every digit. fromVariant goes through parse for all but the integer types.
 */
#include "training/money.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

// numerator / denominator (denominator > 0), rounded half to even.
qint64 divideHalfEven(__int128 numerator, __int128 denominator)
{
    __int128 quotient = numerator / denominator;
    __int128 remainder = numerator % denominator;
    if (remainder < 0)
        remainder = -remainder;
    const __int128 twice = remainder * 2;
    // 25/10 gives 2 with a tie and stays at the even 2; 35/10 goes from 3 to 4, and -35/10 from -3
    // to -4.
    if (twice > denominator || (twice == denominator && quotient % 2 != 0))
        quotient += numerator < 0 ? -1 : 1;
    return qint64(quotient);
}

} // namespace

std::optional<Money> Money::parse(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    const auto m = number.match(text);
    // A lone sign or point matches the pattern but holds no digit, so it is refused; ".5" and "5."
    // pass.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    const QString whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
    const QString fraction = m.captured(3);
    if (whole.size() > 15 || fraction.size() > 18)
        return std::nullopt;
    // Every digit given, as a whole number over a power of ten.
    __int128 digits = 0;
    for (const QChar c : whole + fraction)
        digits = digits * 10 + (c.unicode() - '0');
    __int128 power = 1;
    for (int i = 0; i < fraction.size(); ++i)
        power *= 10;
    // "33.33335" becomes 3333335 over 100000, which is 333333.5 units; the tie goes to the even
    // 333334, or 33.3334.
    qint64 units = divideHalfEven(digits * Scale, power);
    if (m.captured(1) == QLatin1String("-"))
        units = -units;
    return fromUnits(units);
}

Money Money::fromVariant(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return fromUnits(value.toLongLong() * Scale);
    case QMetaType::Double:
    case QMetaType::Float:
        // Six decimals of the double, then rounded to four: the decimal
        // that was stored, whatever the binary value's last bits say.
        return parse(QString::number(value.toDouble(), 'f', 6)).value_or(Money());
    default:
        return parse(value.toString()).value_or(Money());
    }
}

QString Money::toString() const
{
    // The sign is written separately because -5000 / 10000 is 0, which would lose the minus of
    // -0.5000.
    const qint64 magnitude = m_units < 0 ? -m_units : m_units;
    return QStringLiteral("%1%2.%3")
        .arg(m_units < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / Scale)
        .arg(magnitude % Scale, 4, 10, QLatin1Char('0'));
}

Money Money::mulDiv(qint64 numerator, qint64 denominator) const
{
    if (denominator <= 0)
        return {};
    return fromUnits(divideHalfEven(__int128(m_units) * numerator, denominator));
}

} // namespace kelvora
