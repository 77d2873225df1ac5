#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace kelvora {

// How a column's values are read, shown and bound.
enum class FieldKind
{
    Text,
    Memo,
    Integer,
    Float,
    Money,
    Bool,
    DateTime,
    Blob
};

// The shipped schema as read from the db/*.sql resources: each table's
// columns with their type words and its auto-number key. Names compare
// without case, as on both databases.
class SchemaCatalog
{
public:
    struct Column
    {
        QString name;     // as the schema spells it
        QString typeWord; // counter, datetime, bit, varchar(50) ...
        FieldKind kind;
        bool hasDefault = false; // the schema gives it a default value
    };
    struct Table
    {
        QString name;
        QList<Column> columns;
        QString key; // the counter column, empty when none
    };

    static const SchemaCatalog& instance();

    const Table* table(const QString& name) const;
    const Column* column(const QString& table, const QString& column) const;
    QStringList tableNames() const;

    static FieldKind kindOfTypeWord(const QString& typeWord);

private:
    SchemaCatalog();
    QHash<QString, Table> m_tables; // by lower-case name
};

} // namespace kelvora
