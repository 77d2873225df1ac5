#pragma once

#include "core/bast.h"

#include <QSqlError>
#include <QString>

namespace kelvora {

class DbError;

// What a database error means to the operator, recognised by its code
// (SQLite extended result code, PostgreSQL SQLSTATE), never by its wording.
enum class DbErrorClass
{
    Unknown,
    Permission,      // the operator's account may not do this
    Duplicate,       // a unique key already holds the value
    Cancelled,       // the operation was interrupted on purpose
    Referenced,      // the row is referenced elsewhere (foreign key)
    Busy,            // another program holds the database or the row
    ConnectionLost,  // the server connection broke; nothing was open
    TransactionLost, // the server connection broke with a transaction open
    RowChanged,      // the row an edit or delete meant is no longer there as read
};

// The error a dataset raises when an update or delete met no row: another
// program deleted the row or changed its key. Recognised by its own code.
QSqlError RowChangedSqlError();

DbErrorClass ClassifyDBError(const QSqlError& error, TDBObject kind);

// The fixed text for an error, empty for a cancelled operation and for an
// unknown error. The statement gives the verb of a permission error.
QString DBErrorText(DbErrorClass cls, const QString& statement);

// Shows the fixed text for a recognised error and returns true (also when a
// cancelled operation is passed over in silence); returns false when the
// caller must show its own text.
bool TranslateDBError(const QSqlError& error, TDBObject kind, const QString& statement = {});
bool TranslateDBError(const DbError& error);

} // namespace kelvora
