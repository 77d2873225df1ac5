#include "core/sqlutil.h"

#include "core/dberror.h"
#include "core/stallwatch.h"
#include "core/statementrecorder.h"
#include "core/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlResult>

#include <libpq-fe.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace kelvora {

namespace {

// The error of a failed statement that says nothing still reaches the
// operator as a database error.
QSqlError withText(const QSqlError& e)
{
    if (!e.text().trimmed().isEmpty() || !e.nativeErrorCode().isEmpty())
        return e;
    return QSqlError(QStringLiteral("数据库错误"), QString(),
                     e.type() == QSqlError::NoError ? QSqlError::UnknownError : e.type());
}

// The statement savepoint: each statement runs between SAVEPOINT and
// RELEASE, so one name serves all of them.
const QString StatementSavepoint = QStringLiteral("kv_stmt");

std::mutex g_lostMutex;

// The connections (by name) found lost whose reopening failed so far.
QSet<QString>& lostConnections()
{
    static QSet<QString> names;
    return names;
}

bool holdsNul(const QVariantList& values)
{
    for (const QVariant& v : values)
        if (v.metaType().id() == QMetaType::QString &&
            static_cast<const QString*>(v.constData())->contains(QChar(0)))
            return true;
    return false;
}

// The table and column a failed PostgreSQL statement names in the error's
// fields (Qt keeps the failed result; it is read before the query goes).
void takeErrorColumn(const QSqlQuery& query, DbError* error)
{
    if (error->kind != pPostgres || !query.result())
        return;
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGresult*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_result*") != 0))
        return;
    const PGresult* result = *static_cast<PGresult* const*>(handle.constData());
    if (!result)
        return;
    if (const char* column = PQresultErrorField(result, PG_DIAG_COLUMN_NAME))
        error->column = QString::fromUtf8(column);
    if (const char* table = PQresultErrorField(result, PG_DIAG_TABLE_NAME))
        error->table = QString::fromUtf8(table);
}

// SQLite prepares a statement from the schema the connection holds, and
// finds another program's change of a table's columns only when the
// statement runs. A "*" is expanded at the prepare: the run prepares it
// again with the new column count, and Qt's SQLite driver then fills more
// columns than it set aside (a crash). The catalogue's table functions and
// an ALTER TABLE answer from the schema held, without looking at the file.
// A small read before such a statement makes the connection take up the
// current schema, so the statement is prepared with it. Inside a
// transaction the read also begins the snapshot the statement reads.
bool readsTheSchemaHeld(const QString& sql)
{
    return sql.contains(QLatin1Char('*')) ||
           sql.contains(QLatin1String("pragma"), Qt::CaseInsensitive) ||
           sql.trimmed().startsWith(QLatin1String("alter"), Qt::CaseInsensitive);
}

void takeCurrentSchema(const QSqlQuery& query, const QString& sql)
{
    const QSqlDriver* driver = query.driver();
    if (!driver || driver->dbmsType() != QSqlDriver::SQLite || !readsTheSchemaHeld(sql))
        return;
    QSqlQuery check(driver->createResult());
    if (check.exec(QStringLiteral("select 1 from sqlite_master limit 0")))
        check.finish();
}

bool execStatement(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    takeCurrentSchema(query, sql);
    if (values.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(BindValue(v));
    return query.exec();
}

bool isRead(const QString& sql)
{
    return sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

// Whether a statement changes stored data or takes row locks meant to last
// until the transaction ends: the statements that begin an open OnWrite
// transaction in the database. Reads, catalogue pragmas and session
// settings run on their own until then.
bool beginsWrites(const QString& sql)
{
    static const QRegularExpression firstWord(QStringLiteral("^\\s*([A-Za-z]+)"));
    static const QRegularExpression locks(
        QStringLiteral("\\bfor\\s+(update|share|no\\s+key\\s+update|key\\s+share)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression changes(
        QStringLiteral("\\b(insert\\s+into|delete\\s+from|update\\s+\\S+\\s+set)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString word = firstWord.match(sql).captured(1).toLower();
    static const QStringList reads{QStringLiteral("pragma"), QStringLiteral("show"),
                                   QStringLiteral("explain"), QStringLiteral("values"),
                                   QStringLiteral("set")};
    if (reads.contains(word))
        return false;
    if (word == QLatin1String("select"))
        return locks.match(sql).hasMatch();
    if (word == QLatin1String("with"))
        return locks.match(sql).hasMatch() || changes.match(sql).hasMatch();
    return true;
}

} // namespace

DbError::DbError(const QSqlError& e, const QString& sql, TDBObject k)
    : std::runtime_error(
          (withText(e).text() + QStringLiteral(" [") + sql + QLatin1Char(']')).toStdString()),
      error(withText(e)), statement(sql), kind(k)
{
    if (kind == pSQLite) {
        const ErrorColumn named = SqliteErrorColumn(error);
        table = named.table;
        column = named.column;
    }
}

TDBObject KindOf(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") ? pPostgres : pSQLite;
}

TBast DialectOf(const QSqlDatabase& db)
{
    TBast b;
    b.SetDBObject(KindOf(db));
    return b;
}

QStringList YearItems(const QSqlDatabase& db, const QString& table, const QString& dateColumn,
                      QList<int> years)
{
    const QString year = DialectOf(db).DatePartSql(QStringLiteral("yyyy"), dateColumn);
    for (const QSqlRecord& row :
         SelectRows(db, QStringLiteral("select distinct %1 from %2 where %3 is not null")
                            .arg(year, table, dateColumn))) {
        bool ok = false;
        const int value = row.value(0).toInt(&ok);
        if (ok && value > 0 && !years.contains(value))
            years << value;
    }
    std::sort(years.begin(), years.end());
    QStringList out;
    for (int value : years)
        out << QString::number(value);
    return out;
}

QVariant BindValue(const QVariant& value)
{
    if (value.isNull())
        return value;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return TBast::DateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return TBast::DateText(value.toDate());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

bool IsConnectionLoss(const QSqlDatabase& db, const QSqlError& error)
{
    if (KindOf(db) != pPostgres)
        return false;
    // The driver reports the connection's state as whether it is open.
    if (!db.isOpen())
        return true;
    const QString code = error.nativeErrorCode().trimmed();
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0")))
        return true;
    if (!code.isEmpty())
        return false;
    // An error without SQLSTATE comes from the client library: whether the
    // connection still answers decides.
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("select 1")))
        return false;
    const QString again = probe.lastError().nativeErrorCode().trimmed();
    return again.isEmpty() || again.startsWith(QLatin1String("08")) ||
           again.startsWith(QLatin1String("57P0"));
}

bool ReopenConnection(const QSqlDatabase& db)
{
    QSqlDatabase conn = db;
    conn.close();
    const bool ok = conn.open();
    std::lock_guard lock(g_lostMutex);
    if (ok)
        lostConnections().remove(db.connectionName());
    else
        lostConnections().insert(db.connectionName());
    return ok;
}

bool EnsureConnection(const QSqlDatabase& db)
{
    {
        std::lock_guard lock(g_lostMutex);
        if (!lostConnections().contains(db.connectionName()))
            return true;
    }
    return ReopenConnection(db);
}

QSqlError ConnectionLossError(const QSqlError& cause, bool transactionLost)
{
    const bool silent = cause.text().trimmed().isEmpty();
    return QSqlError(silent ? QStringLiteral("与数据库服务器的联接已中断") : cause.driverText(),
                     cause.databaseText(), QSqlError::ConnectionError,
                     transactionLost ? QStringLiteral("08007") : QStringLiteral("08006"));
}

// The query of a statement: made for one run (RunSql), or kept with its
// statement prepared by a PreparedStatements set.
struct PreparedStatements::Slot
{
    std::optional<QSqlQuery> query;
    bool prepared = false;
};

namespace {

bool execPrepared(PreparedStatements::Slot& slot, const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = *slot.query;
    if (!slot.prepared) {
        if (!query.prepare(sql))
            return false;
        slot.prepared = true;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, BindValue(values.at(i)));
    return query.exec();
}

// Runs sql once on slot's query (made when it has none), the way RunSql
// describes; keep says that the query stays prepared for the next run.
void runStatement(const QSqlDatabase& db, const QString& sql, const QVariantList& values,
                  PreparedStatements::Slot& slot, bool keep)
{
    const TDBObject kind = KindOf(db);
    if (holdsNul(values))
        throw DbError(NulInTextSqlError(), sql, kind);
    CheckBoundTextLengths(db, sql, values);
    if (StatementRecorder* recorder = StatementRecorder::current())
        recorder->add(sql, values);
    for (int attempt = 0;; ++attempt) {
        // A write part that could not begin stops its command before the
        // first statement, which would otherwise run on its own.
        QSqlError refused;
        if (Transactions::partRefused(db, &refused))
            throw DbError(refused, sql, kind);
        if (Transactions::isLost(db))
            throw DbError(ConnectionLossError(QSqlError(), true), sql, kind);
        if (!EnsureConnection(db))
            throw DbError(ConnectionLossError(db.lastError(), false), sql, kind);
        // A window's transaction that has read only begins in the database
        // with its first write.
        if (Transactions::inTransaction(db) && !Transactions::isBegun(db) &&
            beginsWrites(sql)) {
            QSqlError beginError;
            if (!Transactions::beginWrites(db, &beginError))
                throw DbError(beginError, sql, kind);
        }
        // SQLite undoes a failed statement by itself and keeps the
        // transaction going; PostgreSQL needs the savepoint, unless one that
        // covers the statements is open.
        const bool guarded = kind == pPostgres && Transactions::isBegun(db) &&
                             !Transactions::statementsCovered(db);
        QSqlError error;
        if (!slot.query) {
            slot.query.emplace(db);
            slot.prepared = false;
            // A select is read whole inside a savepoint: the RELEASE that
            // follows would discard rows not yet fetched. A kept query is
            // read whole too, so that it never holds a result the next
            // statement would have to wait for.
            slot.query->setForwardOnly(!guarded && !keep);
        }
        std::optional<StallGuard> watch(std::in_place, db);
        bool ok = true;
        if (guarded) {
            QSqlQuery sp(db);
            ok = sp.exec(QStringLiteral("SAVEPOINT ") + StatementSavepoint);
            if (!ok)
                error = sp.lastError();
        }
        if (ok) {
            ok = keep ? execPrepared(slot, sql, values) : execStatement(*slot.query, sql, values);
            if (!ok)
                error = slot.query->lastError();
        }
        if (ok && guarded) {
            QSqlQuery release(db);
            ok = release.exec(QStringLiteral("RELEASE SAVEPOINT ") + StatementSavepoint);
            if (!ok)
                error = release.lastError();
        }
        watch.reset();
        if (ok) {
            // What a deferred SQLite transaction wrote outside a write part
            // is its own: beginning it anew would lose it.
            if (kind == pSQLite && !isRead(sql))
                Transactions::noteWrite(db);
            return;
        }

        if (IsConnectionLoss(db, error)) {
            slot.query.reset();
            const bool transactionLost = Transactions::connectionLost(db);
            const bool reopened = ReopenConnection(db);
            // Only a read outside a transaction runs again: a write may
            // have reached the server, and a transaction is never replayed.
            if (reopened && !transactionLost && attempt == 0 && isRead(sql))
                continue;
            throw DbError(ConnectionLossError(error, transactionLost), sql, kind);
        }
        DbError failure(error, sql, kind);
        takeErrorColumn(*slot.query, &failure);
        if (guarded) {
            QSqlQuery undo(db);
            undo.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + StatementSavepoint);
            undo.exec(QStringLiteral("RELEASE SAVEPOINT ") + StatementSavepoint);
        }
        // The failed statement is finished only after its savepoint is
        // undone: its clean-up runs on the server. A kept statement that
        // was prepared stays so; its failed run left nothing to clean up.
        if (!keep || !slot.prepared)
            slot.query.reset();
        else
            slot.query->finish();
        throw failure;
    }
}

} // namespace

QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    PreparedStatements::Slot slot;
    runStatement(db, sql, values, slot, false);
    return std::move(*slot.query);
}

PreparedStatements::PreparedStatements(const QSqlDatabase& db) : m_db(db) {}

PreparedStatements::~PreparedStatements() = default;

QSqlQuery& PreparedStatements::run(const QString& sql, const QVariantList& values)
{
    std::unique_ptr<Slot>& slot = m_queries[sql];
    if (!slot)
        slot = std::make_unique<Slot>();
    runStatement(m_db, sql, values, *slot, true);
    return *slot->query;
}

QList<QSqlRecord> PreparedStatements::select(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = run(sql, values);
    QList<QSqlRecord> rows;
    {
        const StallGuard watch(m_db);
        while (query.next())
            rows << query.record();
    }
    CheckFetched(m_db, query, sql);
    // SQLite keeps a read open while its statement is not reset.
    query.finish();
    return rows;
}

QVariant PreparedStatements::value(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = run(sql, values);
    const QVariant out = query.next() ? query.value(0) : QVariant();
    query.finish();
    return out;
}

QList<QSqlRecord> SelectRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query = RunSql(db, sql, values);
    QList<QSqlRecord> rows;
    {
        const StallGuard watch(db);
        while (query.next())
            rows << query.record();
    }
    CheckFetched(db, query, sql);
    return rows;
}

void CheckFetched(const QSqlDatabase& db, const QSqlQuery& query, const QString& sql)
{
    const QSqlError error = query.lastError();
    if (error.type() == QSqlError::NoError)
        return;
    const TDBObject kind = KindOf(db);
    if (IsConnectionLoss(db, error)) {
        const bool transactionLost = Transactions::connectionLost(db);
        ReopenConnection(db);
        throw DbError(ConnectionLossError(error, transactionLost), sql, kind);
    }
    throw DbError(error, sql, kind);
}

QVariant SelectValue(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query = RunSql(db, sql, values);
    if (query.next())
        return query.value(0);
    return {};
}

QList<QPair<QString, QString>> TableColumnTypes(const QSqlDatabase& db, const QString& table)
{
    QList<QPair<QString, QString>> columns;
    const QString sql =
        KindOf(db) == pSQLite
            // pragma arguments cannot be bound; the table function form can.
            ? QStringLiteral("select name, type from pragma_table_info(?)")
            : QStringLiteral("select column_name, data_type from information_schema.columns "
                             "where table_schema = current_schema() and table_name = ? "
                             "order by ordinal_position");
    for (const QSqlRecord& r :
         SelectRows(db, sql, {KindOf(db) == pSQLite ? table : table.toLower()}))
        columns << qMakePair(r.value(0).toString(), r.value(1).toString());
    return columns;
}

QStringList TableColumns(const QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    for (const auto& column : TableColumnTypes(db, table))
        columns << column.first;
    return columns;
}

QList<ColumnLimit> TableColumnLimits(const QSqlDatabase& db, const QString& table)
{
    QList<ColumnLimit> columns;
    if (KindOf(db) == pSQLite) {
        // The declared type as the schema wrote it: varchar(50).
        static const QRegularExpression sized(
            QStringLiteral("^\\s*n?(?:var)?char\\s*\\(\\s*(\\d+)\\s*\\)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QSqlRecord& r : SelectRows(
                 db, QStringLiteral("select name, type from pragma_table_info(?)"), {table})) {
            const auto m = sized.match(r.value(1).toString());
            columns << ColumnLimit{r.value(0).toString(), m.hasMatch() ? m.captured(1).toInt() : 0};
        }
    } else {
        for (const QSqlRecord& r :
             SelectRows(db,
                        QStringLiteral("select column_name, character_maximum_length "
                                       "from information_schema.columns "
                                       "where table_schema = current_schema() and table_name = ? "
                                       "order by ordinal_position"),
                        {table.toLower()}))
            columns << ColumnLimit{r.value(0).toString(), r.value(1).toInt()};
    }
    return columns;
}

int TextChars(const QString& text)
{
    int chars = int(text.size());
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --chars;
    return chars;
}

bool TableExists(const QSqlDatabase& db, const QString& table)
{
    if (KindOf(db) == pSQLite)
        return SelectValue(db,
                           QStringLiteral("select count(*) from sqlite_master where type='table' "
                                          "and name = ? collate nocase"),
                           {table})
                   .toInt() > 0;
    return SelectValue(db,
                       QStringLiteral("select count(*) from information_schema.tables "
                                      "where table_schema = current_schema() and table_name = ?"),
                       {table.toLower()})
               .toInt() > 0;
}

bool ColumnExists(const QSqlDatabase& db, const QString& table, const QString& column)
{
    const QStringList columns = TableColumns(db, table);
    return std::any_of(columns.begin(), columns.end(), [&](const QString& c) {
        return c.compare(column, Qt::CaseInsensitive) == 0;
    });
}

QStringList UserTables(const QSqlDatabase& db)
{
    QStringList tables;
    const QString sql =
        KindOf(db) == pSQLite
            ? QStringLiteral("select name from sqlite_master where type='table' "
                             "and name not like 'sqlite_%' order by name")
            : QStringLiteral("select table_name from information_schema.tables where "
                             "table_schema = current_schema() and table_type = 'BASE TABLE' "
                             "order by table_name");
    for (const QSqlRecord& r : SelectRows(db, sql))
        tables << r.value(0).toString();
    return tables;
}

namespace {

thread_local StatementRecorder* t_recorder = nullptr;

} // namespace

StatementRecorder::StatementRecorder() : m_previous(t_recorder)
{
    t_recorder = this;
}

StatementRecorder::~StatementRecorder()
{
    t_recorder = m_previous;
}

StatementRecorder* StatementRecorder::current()
{
    return t_recorder;
}

QString InKeyList(TDBObject kind, const QString& expression, bool numeric)
{
    // PostgreSQL: "= any" of the array, its element type the column's own
    // (every numeric key here is an integer column), so the array is a
    // constant of the plan that the executor hashes: a table never analysed
    // (taken for one row) is read once, each row looked up in the hash, and
    // an analysed one finds few keys by the column's index. A semi-join on
    // "in (select unnest(...))" is planned there as a nested loop that
    // compares every row with every key; an array of another element type
    // (bigint[] against an integer column) is not hashed and does the same.
    if (kind == pPostgres)
        return expression + (numeric ? QStringLiteral(" = any(cast(? as integer[]))")
                                     : QStringLiteral(" = any(cast(? as text[]))"));
    return expression + QStringLiteral(" in (select value from json_each(?))");
}

namespace {

QString ArrayElementText(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

QVariant KeyListValue(TDBObject kind, const QStringList& keys)
{
    if (kind == pPostgres) {
        QStringList elements;
        elements.reserve(keys.size());
        for (const QString& key : keys)
            elements << ArrayElementText(key);
        return QString(QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
}

QVariant KeyListValue(TDBObject kind, const QList<qint64>& keys)
{
    QStringList elements;
    elements.reserve(keys.size());
    for (const qint64 key : keys)
        elements << QString::number(key);
    if (kind == pPostgres)
        return QString(QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}'));
    return QString(QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']'));
}

} // namespace kelvora
