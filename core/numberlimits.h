#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// The largest magnitude each number column of the table holds, alike on
// both kinds, keyed by the lower-case column name: SQLite would store a
// whole number of any size in an int column and any amount in a money
// column, PostgreSQL refuse it without naming the column. The datasets
// refuse a larger value before it is written, and so does the import.
// Columns without such a limit (float) are not listed. Throws DbError.
QHash<QString, double> TableNumberLimits(const QSqlDatabase& db, const QString& table);

} // namespace kelvora
