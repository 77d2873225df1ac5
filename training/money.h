#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvora {

// An amount of money held exactly as a whole number of ten-thousandths of a
// yuan: the four decimals of the currency columns. Sums are exact; a
// division rounds once, halves to the even digit, so the same amounts give
// the same result on every database kind.
class Money
{
public:
    constexpr Money() = default;
    static constexpr qint64 Scale = 10000;

    static constexpr Money fromUnits(qint64 units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    // Decimal text ("100", "-12.5", "33.3333"); more than four decimals are
    // rounded half to even. Nothing for text that is no number.
    static std::optional<Money> parse(const QString& text);
    // A stored value: text and integers exactly; a binary floating value
    // (SQLite keeps numeric columns so) is read back to its nearest four
    // decimals, which recovers the decimal that was stored. NULL reads as 0.
    static Money fromVariant(const QVariant& value);

    qint64 units() const { return m_units; }
    bool isZero() const { return m_units == 0; }
    // Four decimals: "100.0000", "-0.5000".
    QString toString() const;
    // The value to write into a currency column: the decimal text.
    QVariant toVariant() const { return toString(); }

    Money operator+(Money other) const { return fromUnits(m_units + other.m_units); }
    Money operator-(Money other) const { return fromUnits(m_units - other.m_units); }
    Money& operator+=(Money other)
    {
        m_units += other.m_units;
        return *this;
    }
    bool operator==(const Money&) const = default;

    // this × numerator / denominator, rounded half to even at four decimals;
    // 0 when the denominator is 0 or less (nobody to share the amount).
    Money mulDiv(qint64 numerator, qint64 denominator) const;
    // this / count, the per-head amount; 0 for no heads.
    Money perHead(qint64 count) const { return mulDiv(1, count); }

private:
    qint64 m_units = 0;
};

} // namespace kelvora
