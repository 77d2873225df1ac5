#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace kelvora {

// A local filter built from values, never from SQL text: a tree of field
// comparisons joined by "all of" and "any of".
class DataFilter
{
public:
    enum class Op
    {
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        StartsWith, // text begins with the value (a level code and below it)
        Contains,   // text holds the value, without regard to case
        IsNull,     // NULL
        IsBlank,    // NULL or only blanks
    };

    DataFilter() = default; // matches every row
    static DataFilter compare(const QString& field, Op op, const QVariant& value = {});
    static DataFilter allOf(const QList<DataFilter>& parts);
    static DataFilter anyOf(const QList<DataFilter>& parts);
    static DataFilter negate(const DataFilter& part);

    bool isEmpty() const { return m_kind == Kind::All && m_parts.isEmpty(); }
    bool matches(const std::function<QVariant(const QString&)>& valueOf) const;

private:
    enum class Kind
    {
        All,
        Any,
        Not,
        Compare
    };
    Kind m_kind = Kind::All;
    QList<DataFilter> m_parts;
    QString m_field;
    Op m_op = Op::Equal;
    QVariant m_value;
};

// Orders two values of one column: NULL first, then numbers, moments and
// texts each by their own order. The filter's comparisons and the
// dataset's sort and locate share it.
int compareValues(const QVariant& a, const QVariant& b);

} // namespace kelvora
