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
    NotNull,         // a column that must hold a value was given none
    CheckFailed,     // a value broke a check rule of the table
    TooLong,         // a text longer than its column holds
    NulInText,       // a text holding the NUL character, which neither kind stores
    NumberOutOfRange, // a number its column cannot hold
    DateOutOfRange,  // a date or time outside what the database holds
    Conflict,        // a deadlock or a serialization failure: another user's work crossed
    DiskFull,        // the disk of the database (or of its server) is full
    IoError,         // the database file could not be read or written
    StatementRefused, // a statement kept in the database is not one select: not run
    ColumnGone,      // a column written was dropped by another program meanwhile
};

// The error a dataset raises when an update or delete met no row: another
// program deleted the row or changed its key. Recognised by its own code.
QSqlError RowChangedSqlError();

// The error a dataset raises when a column it writes was dropped from its
// table by another program since it was opened (a user-defined field).
// Recognised by its own code; the error's column and caption name it.
QSqlError ColumnGoneSqlError();

// The error a statement raises, before it reaches the database, for a bound
// text holding the NUL character: SQLite would cut the text there and
// PostgreSQL refuses it. Recognised by its own code.
QSqlError NulInTextSqlError();

// The error a statement raises, before it reaches the database, for a bound
// text longer than its column (CheckBoundTextLengths, core/sqlutil.h).
// Recognised by its own code; the DbError names the column and its limit.
QSqlError TooLongSqlError();
bool IsTooLongSqlError(const QSqlError& error);

// The error raised, instead of running it, for a statement kept in the
// database (a dictionary list of the field table) that is not one select
// (IsSingleSelect). Recognised by its own code.
QSqlError StatementRefusedSqlError();

// The table and column an error names where the database says it (a
// missing value of a NOT NULL column): SQLite gives them in its message,
// whose form is fixed by the library, PostgreSQL in the error's fields,
// which the statement helpers keep in DbError. Empty otherwise.
struct ErrorColumn
{
    QString table;
    QString column;
};
ErrorColumn SqliteErrorColumn(const QSqlError& error);

DbErrorClass ClassifyDBError(const QSqlError& error, TDBObject kind);

// The fixed text for an error, empty for a cancelled operation and for an
// unknown error. The statement gives the verb of a permission error; the
// caption, when there is one, names the field an error is about.
QString DBErrorText(DbErrorClass cls, const QString& statement, const QString& caption = {});
// The text for a failed statement: its field named by the caption the error
// carries, else by the field table's caption of its table's column, else by
// the column's name.
QString DBErrorText(const DbError& error);

// Shows the fixed text for a recognised error and returns true (also when a
// cancelled operation is passed over in silence); returns false when the
// caller must show its own text. Either way the error, in the database's
// own words, goes to the log (core/errorlog.h).
bool TranslateDBError(const QSqlError& error, TDBObject kind, const QString& statement = {});
bool TranslateDBError(const DbError& error);

// The text ShowReadFailure would show, for a window that shows it in
// place (a tree node) instead of a box: a recognised database error in the
// system's words, anything else the caller's own text. Logs the error.
QString ReadFailureText(const std::exception& error,
                        const QString& ownText = QStringLiteral("获取数据失败，请重试！"));

// Tells the operator that a read failed: a database error the error mapping
// knows (a lost connection among them) in the system's words, any other
// failure with the caller's own text ("获取数据失败，请重试！" unless given).
void ShowReadFailure(const std::exception& error,
                     const QString& ownText = QStringLiteral("获取数据失败，请重试！"));

} // namespace kelvora
