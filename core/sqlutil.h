#pragma once

#include "core/bast.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <stdexcept>

namespace kelvora {

// A failed statement: the driver's error, the statement and the kind, so
// that the error mapping can recognise it by its code.
class DbError : public std::runtime_error
{
public:
    DbError(const QSqlError& error, const QString& statement, TDBObject kind);
    QSqlError error;
    QString statement;
    TDBObject kind;
};

TDBObject KindOf(const QSqlDatabase& db);

// Bound values go in as given, except dates and date-times, which are bound
// as their stored text so that both kinds hold the same form.
QVariant BindValue(const QVariant& value);

// Runs one statement with positional values ("?"); throws DbError.
QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
// All rows of a select, read into memory; throws DbError.
QList<QSqlRecord> SelectRows(const QSqlDatabase& db, const QString& sql,
                             const QVariantList& values = {});
// The first column of the first row, or an invalid value without rows.
QVariant SelectValue(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// Asks the catalogue, never a failing statement.
bool TableExists(const QSqlDatabase& db, const QString& table);
bool ColumnExists(const QSqlDatabase& db, const QString& table, const QString& column);
// The column names of a table in their order, as the catalogue spells them.
QStringList TableColumns(const QSqlDatabase& db, const QString& table);
QStringList UserTables(const QSqlDatabase& db);

} // namespace kelvora
