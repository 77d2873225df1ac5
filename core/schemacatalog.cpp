/*
 * Parses the CREATE TABLE statements of the SQL resources into a lookup of tables, columns and
 * value kinds, without asking a database. The constructor does all the reading when instance is
 * first called, and the catalog is constant from then on. A lookup by table uses the lower-cased
 * name; a lookup by column finds the table first and then searches its columns. Both hand out
 * pointers into the catalog's own storage.
 */
#include "core/schemacatalog.h"

#include "core/bast.h"
#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kelvora {

// Words are compared whole, except that numeric may carry a size: "numeric(10,2)" is Money. A word
// not listed here, such as varchar(50), falls through to Text.
FieldKind SchemaCatalog::kindOfTypeWord(const QString& typeWord)
{
    const QString w = typeWord.trimmed().toLower();
    if (w == QLatin1String("counter") || w == QLatin1String("int") ||
        w == QLatin1String("integer") || w == QLatin1String("smallint"))
        return FieldKind::Integer;
    if (w == QLatin1String("bit"))
        return FieldKind::Bool;
    if (w == QLatin1String("datetime") || w == QLatin1String("smalldatetime"))
        return FieldKind::DateTime;
    if (w == QLatin1String("float") || w == QLatin1String("real"))
        return FieldKind::Float;
    if (w == QLatin1String("money") || w.startsWith(QLatin1String("numeric")))
        return FieldKind::Money;
    if (w == QLatin1String("image"))
        return FieldKind::Blob;
    if (w == QLatin1String("memo") || w == QLatin1String("ntext") || w == QLatin1String("text"))
        return FieldKind::Memo;
    return FieldKind::Text;
}

SchemaCatalog::SchemaCatalog()
{
    // The column list runs to the last ")" of the statement, so parentheses inside it are kept,
    // and the dot also matches line breaks.
    static const QRegularExpression create(
        QStringLiteral("^\\s*create\\s+table\\s+(\\S+)\\s*\\((.*)\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Takes the name and the type word with its size: "Price numeric(10,2) not null" gives "Price"
    // and "numeric(10,2)".
    static const QRegularExpression columnDef(
        QStringLiteral("^(\\S+)\\s+([A-Za-z]+(?:\\s*\\([^)]*\\))?)"));
    static const QRegularExpression constraint(
        QStringLiteral("^(constraint|primary\\s+key|unique|foreign\\s+key|check)\\b"),
        QRegularExpression::CaseInsensitiveOption);

    QDir dir(QStringLiteral(":/db"));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& statement : SplitSqlStatements(QString::fromUtf8(file.readAll()))) {
            const auto m = create.match(statement);
            if (!m.hasMatch())
                continue;
            Table table;
            table.name = m.captured(1);
            // split the column list at top-level commas
            QStringList parts;
            // Depth counts open parentheses, so "id counter, price numeric(10,2)" splits into two
            // parts and not three.
            int depth = 0;
            QString current;
            for (const QChar c : m.captured(2)) {
                if (c == QLatin1Char('('))
                    ++depth;
                else if (c == QLatin1Char(')'))
                    --depth;
                if (c == QLatin1Char(',') && depth == 0) {
                    parts << current.trimmed();
                    current.clear();
                } else {
                    current += c;
                }
            }
            // No comma follows the last definition, so it is added after the loop.
            parts << current.trimmed();
            for (const QString& part : parts) {
                // A part that opens with a constraint word describes the table; without this test,
                // "primary key (id)" would be read as a column named primary.
                if (part.isEmpty() || constraint.match(part).hasMatch())
                    continue;
                const auto c = columnDef.match(part);
                if (!c.hasMatch())
                    continue;
                // A quoted name ("HOOP-UP编码") is kept as the database spells it.
                static const QRegularExpression withDefault(QStringLiteral("\\bdefault\\b"),
                                                            QRegularExpression::CaseInsensitiveOption);
                Column col{TBast::UnquoteIdentifier(c.captured(1)), c.captured(2),
                           kindOfTypeWord(c.captured(2)), withDefault.match(part).hasMatch()};
                // The key stays empty in a table without a counter column.
                if (col.typeWord.compare(QLatin1String("counter"), Qt::CaseInsensitive) == 0)
                    table.key = col.name;
                table.columns << col;
            }
            // Filed under the lower-case name for lookups, while the entry keeps the schema's
            // spelling for tableNames.
            m_tables.insert(table.name.toLower(), table);
        }
    }
}

// Built on the first call and never changed, so pointers got from the catalog stay valid until the
// program ends.
const SchemaCatalog& SchemaCatalog::instance()
{
    static const SchemaCatalog catalog;
    return catalog;
}

// Returns null for an unknown table, which callers must check for.
const SchemaCatalog::Table* SchemaCatalog::table(const QString& name) const
{
    const auto it = m_tables.constFind(name.toLower());
    return it == m_tables.constEnd() ? nullptr : &it.value();
}

// Null when either the table or the column is unknown. Columns are searched in schema order.
const SchemaCatalog::Column* SchemaCatalog::column(const QString& tableName,
                                                   const QString& columnName) const
{
    const Table* t = table(tableName);
    if (!t)
        return nullptr;
    for (const Column& c : t->columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList SchemaCatalog::tableNames() const
{
    QStringList names;
    for (const Table& t : m_tables)
        names << t.name;
    // QHash has no fixed order, so sorting makes the result repeatable. The sort heeds case:
    // "Zone" comes before "area".
    names.sort();
    return names;
}

} // namespace kelvora
