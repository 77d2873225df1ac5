#pragma once

#include "core/bast.h"
#include "core/schemacatalog.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QJsonValue;

namespace kelvora {

// A column a filter may name in SQL: its name and the kind of its values.
struct FilterColumn
{
    QString name;
    FieldKind kind = FieldKind::Text;
};

// A filter rendered for a statement: a condition with "?" placeholders and
// the values to bind to them, in order. When a field or a value is refused,
// error says which and the condition is empty.
struct FilterSql
{
    QString where;
    QVariantList values;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A local filter built from values, never from SQL text: a tree of field
// comparisons joined by "all of" and "any of". It also has a stored text
// form (saved conditions, conditions handed between windows) and renders to
// SQL with bound values for statements that filter in the database.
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
        Contains,   // text holds the value, without regard to the case of A-Z
        IsNull,     // NULL
        IsBlank,    // NULL or only blanks
        OneOf,      // text equal to one of the values (a QStringList), bound
                    // as one value in SQL however many there are
    };

    DataFilter() = default; // matches every row
    static DataFilter compare(const QString& field, Op op, const QVariant& value = {});
    static DataFilter allOf(const QList<DataFilter>& parts);
    static DataFilter anyOf(const QList<DataFilter>& parts);
    static DataFilter negate(const DataFilter& part);

    bool isEmpty() const { return m_kind == Kind::All && m_parts.isEmpty(); }
    // The fields the filter compares, each once, in the order met.
    QStringList fieldNames() const;
    bool matches(const std::function<QVariant(const QString&)>& valueOf) const;
    // True for a filter of one comparison (no and/or/not), with its parts.
    bool isComparison(QString* field, Op* op, QVariant* value) const;

    // The stored form: JSON text that fromStoredText reads back to the same
    // filter. Dates are kept as "yyyy-MM-dd HH:mm:ss" and read back as
    // date-times.
    QString toStoredText() const;
    // Reads a stored form; nothing, with the reason in *error, when the
    // text is damaged or not a filter.
    static std::optional<DataFilter> fromStoredText(const QString& text, QString* error = nullptr);

    // The condition for a where clause, giving the same rows as matches on
    // the values the dataset reads. Every field goes through columnOf: a
    // field it does not know is refused and never written into the SQL.
    // Values must suit the column's kind (text for text columns, a number or
    // a number's text for numbers, a moment or its text for dates, a boolean
    // or a number for booleans; Contains and StartsWith only on text).
    // An empty filter gives "1=1".
    FilterSql
    toSql(const TBast& dialect,
          const std::function<std::optional<FilterColumn>(const QString& field)>& columnOf) const;

private:
    enum class Kind
    {
        All,
        Any,
        Not,
        Compare
    };
    struct SqlContext;
    QJsonObject toJson() const;
    static std::optional<DataFilter> fromJson(const QJsonValue& node, int depth, QString* error);
    bool renderSql(SqlContext& context, QString* out) const;

    Kind m_kind = Kind::All;
    QList<DataFilter> m_parts;
    QString m_field;
    Op m_op = Op::Equal;
    QVariant m_value;
    // OneOf's values, for matches.
    std::shared_ptr<const QSet<QString>> m_valueSet;
};

// Orders two values of one column: NULL first, then numbers, moments and
// texts each by their own order. The filter's comparisons and the
// dataset's sort and locate share it.
int compareValues(const QVariant& a, const QVariant& b);

} // namespace kelvora
