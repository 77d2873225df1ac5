#pragma once

#include "core/bast.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace kelvora {

// A failed statement: the driver's error, the statement and the kind, so
// that the error mapping can recognise it by its code. The table and column
// the error names, where the database says one (a NOT NULL column left
// empty); the caption is the field's label, set by whoever shows the field
// (a dataset), for the message.
class DbError : public std::runtime_error
{
public:
    DbError(const QSqlError& error, const QString& statement, TDBObject kind);
    QSqlError error;
    QString statement;
    TDBObject kind;
    QString table;
    QString column;
    QString caption;
    // A text refused for its length (TooLongSqlError): the most characters
    // the column holds.
    int maxChars = 0;
};

TDBObject KindOf(const QSqlDatabase& db);
// The SQL dialect of the connection's kind.
TBast DialectOf(const QSqlDatabase& db);

// The years of a year box, in order: those given and every year a stored
// date of the table's column falls in (a mistyped year too), each once.
QStringList YearItems(const QSqlDatabase& db, const QString& table, const QString& dateColumn,
                      QList<int> years);

// Any number of keys as one bound value, for a condition that would
// otherwise grow with the chosen rows (one comparison or one "?" a key,
// which meets SQLite's expression and variable limits and PostgreSQL's
// 65,535 parameters): "<expression> in" the list, with one "?" for the
// value KeyListValue makes. PostgreSQL: "= any(cast(? as text[]))" (or
// integer[], the type of every numeric key column), which the executor
// hashes, so a table never analysed is read once whatever the number of
// keys and an analysed one looks few keys up by the column's index; SQLite:
// "in (select value from json_each(?))", the list as a set each key of
// which is looked up by the column's index, or hashed.
QString InKeyList(TDBObject kind, const QString& expression, bool numeric = false);
QVariant KeyListValue(TDBObject kind, const QStringList& keys);
QVariant KeyListValue(TDBObject kind, const QList<qint64>& keys);

// Bound values go in as given, except dates and date-times, which are bound
// as their stored text so that both kinds hold the same form.
QVariant BindValue(const QVariant& value);

// Runs one statement with positional values ("?"); throws DbError. A text
// value holding the NUL character is refused before the statement runs
// (NulInTextSqlError): neither kind would store it whole.
// A failed statement leaves an open transaction usable: on PostgreSQL,
// where it would abort all of it, a statement run while the connection has
// a transaction open runs in a savepoint of its own, unless a covering
// savepoint (Savepoint::Statements::Covered, core/transaction.h) undoes it
// instead; SQLite undoes a failed statement by itself. Outside a
// transaction a statement runs as it is. A PostgreSQL connection
// found lost is reopened: the statement fails with a connection error (the open transaction, if
// any, is reported lost and never replayed), except a read outside a transaction, which runs again
// on the reopened connection.
QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
// All rows of a select, read into memory; throws DbError.
QList<QSqlRecord> SelectRows(const QSqlDatabase& db, const QString& sql,
                             const QVariantList& values = {});
// Throws when the rows of a read stopped arriving before its end (the
// connection broke while they were fetched): a shorter result is never
// taken for the whole. Called after a fetch loop over RunSql's query.
void CheckFetched(const QSqlDatabase& db, const QSqlQuery& query, const QString& sql);
// The first column of the first row, or an invalid value without rows.
QVariant SelectValue(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// The statements of one piece of work that runs a few statement shapes many
// times (a save of many rows): each shape is prepared on its first run and
// runs again with new values, so that on PostgreSQL a run is one EXECUTE.
// Errors, savepoints and lost connections are handled as RunSql handles
// them. The query run() returns stays the set's: read it before the same
// statement runs again. Live only as long as the work: a prepared
// statement holds its plan on the server until the set ends.
class PreparedStatements
{
public:
    explicit PreparedStatements(const QSqlDatabase& db);
    ~PreparedStatements();
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;

    const QSqlDatabase& database() const { return m_db; }
    QSqlQuery& run(const QString& sql, const QVariantList& values = {});
    // All rows, as SelectRows.
    QList<QSqlRecord> select(const QString& sql, const QVariantList& values = {});
    // The first column of the first row, as SelectValue.
    QVariant value(const QString& sql, const QVariantList& values = {});
    struct Slot;

private:
    QSqlDatabase m_db;
    std::unordered_map<QString, std::unique_ptr<Slot>> m_queries;
};

// Reopens a PostgreSQL connection that an earlier statement found lost;
// false while the server stays unreachable. Nothing to do on a connection
// that was not lost. Called before any statement or transaction begins.
bool EnsureConnection(const QSqlDatabase& db);
// Whether a failed statement's error means that the PostgreSQL connection
// is gone (without a SQLSTATE the server is asked); never on SQLite.
bool IsConnectionLoss(const QSqlDatabase& db, const QSqlError& error);
// Closes the connection and opens it again with its settings; on failure
// the next statement tries again.
bool ReopenConnection(const QSqlDatabase& db);
// The error reported for a lost connection: the driver's words, and a code
// the error mapping shows as the connection text, or as the lost-transaction
// text when a transaction was open.
QSqlError ConnectionLossError(const QSqlError& cause, bool transactionLost);

// Asks the catalogue, never a failing statement.
bool TableExists(const QSqlDatabase& db, const QString& table);
bool ColumnExists(const QSqlDatabase& db, const QString& table, const QString& column);
// The column names of a table in their order, as the catalogue spells them.
QStringList TableColumns(const QSqlDatabase& db, const QString& table);
// A column and the most characters it holds (varchar(n): n; 0 for a column
// without a limit), as the catalogue declares it.
struct ColumnLimit
{
    QString name;
    int maxChars = 0;
};
QList<ColumnLimit> TableColumnLimits(const QSqlDatabase& db, const QString& table);
// The most characters a column holds (0: no limit), read from the catalogue
// once per database and table.
int ColumnMaxChars(const QSqlDatabase& db, const QString& table, const QString& column);
// Forgets the limits read for the connection's database (its schema changed).
void ForgetColumnLimits(const QSqlDatabase& db);
// Refuses, on both kinds alike, a bound text longer than the column it fills
// whole in a plain insert ("insert into T (a, b) values (?, ?)") or update
// ("update T set a = ?, b = ? where ..."): throws DbError with
// TooLongSqlError and the table, column and limit. SQLite would store such a
// text as it is, PostgreSQL refuse it in its own words. A placeholder that is
// part of an expression is not checked. Run by every statement of RunSql and
// PreparedStatements; a statement that changes the schema forgets the limits.
void CheckBoundTextLengths(const QSqlDatabase& db, const QString& sql, const QVariantList& values);
// The characters of a text as the databases count them (a character outside
// the BMP is one, not two UTF-16 units).
int TextChars(const QString& text);
// The same with each column's declared type as the catalogue gives it
// ("varchar(20)", "datetime" on SQLite; "character varying", "timestamp
// without time zone" on PostgreSQL).
QList<QPair<QString, QString>> TableColumnTypes(const QSqlDatabase& db, const QString& table);
QStringList UserTables(const QSqlDatabase& db);

} // namespace kelvora
