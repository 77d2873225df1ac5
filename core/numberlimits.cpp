/*
 * Builds the limit map by walking the table's columns as TableColumnTypes reports them and
 * choosing a limit by type word. The catalog's word wins; the reported type decides only for a
 * column the catalog does not list.
 */
#include "core/numberlimits.h"

#include "core/schemacatalog.h"
#include "core/sqlutil.h"

namespace kelvora {

QHash<QString, double> TableNumberLimits(const QSqlDatabase& db, const QString& table)
{
    QHash<QString, double> limits;
    const SchemaCatalog::Table* shipped = SchemaCatalog::instance().table(table);
    for (const auto& [name, type] : TableColumnTypes(db, table)) {
        QString word;
        if (const SchemaCatalog::Column* col =
                shipped ? SchemaCatalog::instance().column(table, name) : nullptr)
            word = col->typeWord.toLower();
        else
            word = type.toLower(); // a column the operator added
        // The lower-cased word must match one of these forms, so a type such as numeric(10,2) gets
        // no entry, just like float.
        if (word == QLatin1String("int") || word == QLatin1String("integer"))
            limits.insert(name.toLower(), 2147483647.0);
        else if (word == QLatin1String("smallint"))
            limits.insert(name.toLower(), 32767.0);
        else if (word == QLatin1String("money") || word.startsWith(QLatin1String("numeric(19,4)")) ||
                 word == QLatin1String("numeric"))
            limits.insert(name.toLower(), 999999999999999.9999);
    }
    return limits;
}

} // namespace kelvora
