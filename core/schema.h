#pragma once

#include "core/bast.h"

#include <QSqlDatabase>
#include <QStringList>

namespace kelvora {

// The shipped database lives as SQL text under db/, one file per table
// group, written once in the schema's type words. These routines turn it
// into either kind's statements and make a fresh database from it.

// Splits SQL text into statements at ";" outside quotes, dropping "--"
// comments and empty statements.
QStringList SplitSqlStatements(const QString& text);

// The statements of every db/*.sql file, in file-name order, translated for
// the given kind.
QStringList SchemaStatements(const TBast& dialect);

// The shipped statements that make one table (its CREATE TABLE and its
// CREATE INDEX statements, in their order), untranslated; empty when the
// schema has no such table. Names compare without case.
QStringList ShippedTableStatements(const QString& table);
// Every shipped CREATE INDEX statement, untranslated, in schema order; read once.
const QStringList& ShippedIndexStatements();

// Creates the whole schema with its seed rows in an empty database, in one
// transaction. On failure returns false and sets *error.
bool CreateSchema(const QSqlDatabase& db, const TBast& dialect, QString* error = nullptr);

// Makes a fresh SQLite database file (the file must not exist yet).
bool CreateSqliteDatabase(const QString& path, QString* error = nullptr);

} // namespace kelvora
