/*
 * Turns the rows of a reminder table into SQL that counts and lists the records falling due, and
 * runs it within the operator's data scope. An item's statements are either stored or built from
 * checked names; the horizon date is then put in for the placeholder, ScopedStatement shadows the
 * tables that carry scope columns, and GuardedSelect runs the result. BuildWakeupTree uses the
 * counts for captions, while CollectDueItems also reads the rows for the mailed items. A failing
 * item keeps its reason as text and the others go on. The only state shared between calls is the
 * scope table cache and the statement counter.
 */
#include "calibration/reminder.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/storedstatement.h"
#include "core/transaction.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <atomic>
#include <optional>

namespace kelvora {

const QString WakeupRootCaption = QStringLiteral("提醒项目");
const QString WakeupNameColumn = QStringLiteral("项目名称");
const QString WakeupItemsSql = QStringLiteral("select * from 到期提醒 order by id");
const QString WakeupRootId = QStringLiteral("AA999999");

namespace {

// The placeholder for the horizon date. MakeWakeupSql writes it and ExpandReminderStatement
// replaces it, so both built and stored statements take the same path.
const QString kCurdate = QStringLiteral("curdate");
// The alias a count statement must give its result; a count without this column is refused.
const QString kCountColumn = QStringLiteral("countstr");

bool isPlainIdentifier(const QString& name)
{
    // Names that pass are joined into SQL without quotes, so a space, dot, quote or bracket must
    // fail here. Letters of any script pass, which the Chinese table and column names need.
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]*$"));
    return re.match(name).hasMatch();
}

// The names of a column list, trimmed; empty names are kept so that the
// caller can refuse them.
QStringList splitColumns(const QString& columns)
{
    QStringList names;
    // A blank list gives no names at all, which means "nothing to list", while "a,,b" gives "a",
    // "" and "b", and the empty one fails the identifier check.
    if (columns.trimmed().isEmpty())
        return names;
    for (const QString& part : columns.split(QLatin1Char(',')))
        names << part.trimmed();
    return names;
}

bool flag(const QSqlRecord& record, const QString& column)
{
    // A null or missing column reads as 0 and so as not set.
    return record.value(column).toInt() != 0;
}

QString errorText(const QSqlError& error)
{
    // The result is never empty: callers take an empty error text as success, so a failure without
    // a driver message needs a text of its own.
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库错误") : text;
}

// Names of the statements prepared on the server, one per run.
QString nextStatementName()
{
    // Prepared statement names belong to the server session, so two live statements on one
    // connection must differ. The counter is atomic because connections may be used from several
    // threads.
    static std::atomic<int> counter{0};
    return QStringLiteral("kelvora_stored_%1").arg(++counter);
}

PGconn* serverConnection(const QSqlDatabase& db)
{
    // Returns null when there is no driver or its handle is not a PostgreSQL connection. The type
    // name is checked first because the cast below reads the handle's raw data as a PGconn
    // pointer.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type after the structure behind the typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

// A statement prepared on the PostgreSQL server through the extended
// protocol, which parses exactly one statement (Qt's QPSQL prepares with
// the text "PREPARE ... AS ..." in a simple query, which may hold several).
// Deallocated when the object dies.
class ServerStatement
{
public:
    explicit ServerStatement(const QSqlDatabase& db) : m_db(db) {}
    ~ServerStatement()
    {
        // Nothing was prepared, or preparing failed, so the server knows no name to drop.
        if (m_name.isEmpty())
            return;
        QSqlQuery drop(m_db);
        drop.exec(QStringLiteral("DEALLOCATE ") + m_name);
    }
    // A copy would deallocate the same server statement a second time.
    ServerStatement(const ServerStatement&) = delete;
    ServerStatement& operator=(const ServerStatement&) = delete;

    // The statement that runs it ("EXECUTE name"), or empty with the
    // server's reason.
    QString prepare(const QString& sql, QString* error)
    {
        PGconn* conn = idleConnection(error);
        if (!conn)
            return {};
        const QString name = nextStatementName();
        const StallGuard watch(m_db);
        PGresult* result =
            PQprepare(conn, name.toUtf8().constData(), sql.toUtf8().constData(), 0, nullptr);
        // The status is taken before PQclear, which frees the result and its message.
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok) {
            *error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            // The result may carry no message, for instance when none could be allocated; the
            // connection then has the reason.
            if (error->isEmpty())
                *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        }
        PQclear(result);
        if (!ok)
            return {};
        // Kept only after success, so the destructor does not deallocate a name the server never
        // accepted. It holds a single name, so one object is meant for one prepare().
        m_name = name;
        return QStringLiteral("EXECUTE ") + name;
    }

    // Runs a count in one round trip (PQexecParams: the extended protocol,
    // unnamed statement) and takes the text of countstr of its first row.
    bool count(const QString& sql, QString* count, QString* error)
    {
        PGconn* conn = idleConnection(error);
        if (!conn)
            return false;
        const StallGuard watch(m_db);
        PGresult* result =
            PQexecParams(conn, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        // Stays false until a value has been taken. Each failing branch sets the error and leaves
        // the caller's count untouched, and all of them reach the PQclear below.
        bool ok = false;
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            *error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            if (error->isEmpty())
                *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        } else if (PQntuples(result) < 1) {
            *error = QStringLiteral("统计语句没有返回结果");
        } else {
            // The first column called countstr wins, whatever its case or position, so a stored
            // statement may return other columns as well.
            int column = -1;
            for (int i = 0; i < PQnfields(result) && column < 0; ++i)
                if (kCountColumn.compare(QString::fromUtf8(PQfname(result, i)),
                                         Qt::CaseInsensitive) == 0)
                    column = i;
            if (column < 0) {
                *error = QStringLiteral("统计语句没有countstr列");
            } else {
                *count = QString::fromUtf8(PQgetvalue(result, 0, column));
                // The text was copied into a QString above, so it outlives the result. A null
                // count arrives as an empty text.
                ok = true;
            }
        }
        PQclear(result);
        return ok;
    }

private:
    PGconn* idleConnection(QString* error)
    {
        // The handle is asked for on each call instead of being kept, since the connection belongs
        // to the driver and is not this object's to free.
        PGconn* conn = serverConnection(m_db);
        if (!conn) {
            *error = QStringLiteral("数据库连接无效");
            return nullptr;
        }
        // A forward-only read may still hold the connection: let the
        // driver finish it before talking to the server directly.
        if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
            QSqlQuery flush(m_db);
            flush.exec(QStringLiteral("select 1"));
        }
        return conn;
    }

    QSqlDatabase m_db;
    // Empty until prepare() has succeeded; the destructor goes by it.
    QString m_name;
};

// Runs one statement inside a savepoint when a transaction is open; after
// exec() query() stands before its first row. The statement is prepared as
// exactly one statement on both kinds: SQLite refuses text after the first
// statement, PostgreSQL gets it through ServerStatement.
class GuardedSelect
{
public:
    explicit GuardedSelect(const QSqlDatabase& db) : m_server(db), m_query(db)
    {
        // A savepoint only inside a PostgreSQL transaction, which a failed
        // read would abort: outside one a read needs no transaction of its
        // own, and SQLite undoes a failed read itself (a savepoint there is
        // a write part, which takes the write lock).
        if (KindOf(db) == pPostgres && Transactions::isBegun(db))
            m_savepoint.emplace(db);
        // Rows are read once from first to last, so the driver need not keep them all for moving
        // back.
        m_query.setForwardOnly(true);
        m_postgres = KindOf(db) == pPostgres;
    }

    bool exec(const QString& sql, QString* error)
    {
        bool ok;
        if (m_postgres) {
            // A fixed text: "EXECUTE name".
            const QString run = m_server.prepare(sql, error);
            // prepare() has already set the error; m_query has not run and would have none to
            // give.
            if (run.isEmpty())
                return false;
            ok = m_query.exec(run);
        } else {
            // Binds nothing: the dates and the scope are already part of the text.
            ok = m_query.prepare(sql) && m_query.exec();
        }
        if (!ok) {
            *error = errorText(m_query.lastError());
            return false;
        }
        return true;
    }

    QSqlQuery& query() { return m_query; }

    bool isPostgres() const { return m_postgres; }
    // PostgreSQL: the count in one round trip instead of exec().
    bool countOnServer(const QString& sql, QString* count, QString* error)
    {
        return m_server.count(sql, count, error);
    }

    // Keeps the transaction going after a successful read.
    bool finish(QString* error)
    {
        // The read has to end before the savepoint is released on the same connection.
        m_query.finish();
        if (!m_savepoint)
            return true;
        // Releasing the savepoint can fail too. The exception becomes an error text here, so
        // callers have a single way to learn of a failure.
        try {
            m_savepoint->commit();
        } catch (const DbError& e) {
            *error = errorText(e.error);
            return false;
        }
        return true;
    }

private:
    // Dies last: the server statement is deallocated after a failed read
    // has been rolled back to the savepoint.
    ServerStatement m_server;
    // The savepoint outlives the query: a failed or abandoned read is
    // finished before the savepoint is rolled back.
    std::optional<Savepoint> m_savepoint;
    QSqlQuery m_query;
    bool m_postgres = false;
};

bool runDetail(const QSqlDatabase& db, const QString& sql, QList<QSqlRecord>* rows, QString* error)
{
    // Each early return below leaves the savepoint uncommitted, so destroying this object undoes
    // the failed read and the surrounding transaction stays usable.
    GuardedSelect select(db);
    if (!select.exec(sql, error))
        return false;
    {
        const StallGuard watch(db);
        while (select.query().next())
            rows->append(select.query().record());
    }
    // next() returns false both at the end of the rows and on an error, so only the query's last
    // error tells a complete list from a broken one.
    if (select.query().lastError().type() != QSqlError::NoError) {
        // The rows stopped arriving: no shorter list passes for the whole.
        rows->clear();
        *error = errorText(select.query().lastError());
        return false;
    }
    return select.finish(error);
}

} // namespace

QString MakeWakeupSql(const TBast& bast, const QString& table, const QString& columns,
                      const QString& dateColumn, WakeupSqlForm form)
{
    // Builds the statement with the placeholder still in it, for example "Select count(*)as
    // countstr from T where D>now and D<=curdate", with the database's own expression in place of
    // now. An empty result means that a name is not a plain identifier or, for the detail form,
    // that no columns are given.
    const QString t = table.trimmed();
    const QString d = dateColumn.trimmed();
    if (!isPlainIdentifier(t) || !isPlainIdentifier(d))
        return {};
    // The lower bound is exclusive and the upper one inclusive: what is already past is not
    // listed, and what falls exactly on the horizon is.
    const QString condition = QStringLiteral(" where ") + d + QLatin1Char('>') + bast.NowSql() +
                              QStringLiteral(" and ") + d + QStringLiteral("<=") + kCurdate;
    // The count form leaves the column list unread, so an item without columns can still be
    // counted.
    if (form == WakeupSqlForm::Count)
        return QStringLiteral("Select count(*)as countstr from ") + t + condition;
    const QStringList names = splitColumns(columns);
    if (names.isEmpty())
        return {};
    // One bad name refuses the whole statement rather than leaving that column out.
    for (const QString& name : names)
        if (!isPlainIdentifier(name))
            return {};
    return QStringLiteral("Select ") + names.join(QLatin1Char(',')) + QStringLiteral(" from ") + t +
           condition;
}

QDate ReminderHorizon(int leadAmount, const QString& leadUnit, const QDate& baseDate)
{
    // Unit "0" counts years, "1" months and "2" days. An amount of zero or less, or another unit,
    // gives the base date itself; an invalid date means the horizon lies out of range, or the base
    // date was invalid.
    if (!baseDate.isValid() || leadAmount <= 0)
        return baseDate;
    QDate horizon;
    if (leadUnit == QLatin1String("0") || leadUnit == QLatin1String("1")) {
        // Multiplied in 64 bits, since an amount of 200000000 years would make 2400000000 months
        // and overflow an int.
        const qint64 months = leadUnit == QLatin1String("0") ? 12LL * leadAmount : leadAmount;
        // Beyond the year 9999 in any case; keeps addMonths within int.
        if (months > 12LL * 10000)
            return {};
        // A day the target month lacks becomes its last day: three years (36 months) from
        // 2024-02-29 give 2027-02-28.
        horizon = baseDate.addMonths(int(months));
    } else if (leadUnit == QLatin1String("2")) {
        horizon = baseDate.addDays(leadAmount);
    } else {
        return baseDate;
    }
    // A year above 9999 has five digits and would no longer fit the usual yyyy-mm-dd form of a
    // date literal.
    if (!horizon.isValid() || horizon.year() > 9999)
        return {};
    return horizon;
}

QString ExpandReminderStatement(const TBast& bast, const QString& statement, int leadAmount,
                                const QString& leadUnit, const QDate& baseDate)
{
    const QDate horizon = ReminderHorizon(leadAmount, leadUnit, baseDate);
    // Callers read the empty text as "no statement to run", so an unusable horizon never reaches
    // the database.
    if (!horizon.isValid())
        return {};
    QString expanded = statement;
    // The exact lower-case text is replaced wherever it stands, so a stored statement may use the
    // placeholder more than once.
    expanded.replace(kCurdate, bast.DateLiteral(horizon), Qt::CaseSensitive);
    return expanded;
}

namespace {

// The columns of the data scope: a table that holds one of them is read
// through the filter.
const QStringList kScopeColumns = {QStringLiteral("计量器具分类层次编号"),
                                   QStringLiteral("使用部门层次编号")};

bool isNameChar(QChar c)
{
    return IsStatementNameChar(c);
}

// ReadStoredSelect with the reminder's reason when the text is refused.
bool readStatement(const QString& sql, QStringList* names, QStringList* qualified, QString* error)
{
    if (ReadStoredSelect(sql, names, qualified))
        return true;
    *error = QStringLiteral("提醒语句无效：只能是一条查询语句");
    return false;
}

} // namespace

namespace {

// What changes whenever a table or a column is added or dropped, by this
// process or another: SQLite's schema cookie; on PostgreSQL the count and
// the newest row version of the schema's catalogue rows (adding a column
// rewrites its table's row). One cheap read instead of the column catalogue.
QString SchemaStamp(const QSqlDatabase& db)
{
    if (KindOf(db) == pSQLite)
        return SelectValue(db, QStringLiteral("pragma schema_version")).toString();
    return SelectValue(db, QStringLiteral("select count(*) || ':' || "
                                          "coalesce(max(c.xmin::text::bigint), 0) "
                                          "from pg_catalog.pg_class c join pg_catalog.pg_namespace s "
                                          "on s.oid = c.relnamespace "
                                          "where s.nspname = current_schema()"))
        .toString();
}

// Declared ahead because ScopeTables calls it before its definition.
QList<ScopeTable> ReadScopeTables(const QSqlDatabase& db);

struct CachedScopeTables
{
    // The schema stamp read before the tables; an entry is valid only while the stamp still
    // matches.
    QString stamp;
    QList<ScopeTable> tables;
};

} // namespace

QList<ScopeTable> ScopeTables(const QSqlDatabase& db)
{
    // Per connection, read again when the schema has changed.
    static QMutex mutex;
    // Shared by all threads and guarded by the mutex. The lock is not held while the catalogue is
    // read, so two threads may read it at once; the later insert then replaces the earlier one.
    static QHash<QString, CachedScopeTables> cache;
    // Taken before the tables are read. If the schema changes in between, the entry is stored
    // under the old stamp and the next call reads again; the other order could keep an outdated
    // list.
    const QString stamp = SchemaStamp(db);
    // The database name is part of the key, so a connection name reopened on another database does
    // not get the old one's tables.
    const QString key = db.connectionName() + QLatin1Char('\n') + db.databaseName();
    {
        const QMutexLocker lock(&mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd() && it->stamp == stamp)
            return it->tables;
    }
    const QList<ScopeTable> tables = ReadScopeTables(db);
    const QMutexLocker lock(&mutex);
    cache.insert(key, {stamp, tables});
    return tables;
}

namespace {

QList<ScopeTable> ReadScopeTables(const QSqlDatabase& db)
{
    // Both queries return one row per table and matching column, ordered by table. The grouping
    // below depends on that order.
    const QString number = QStringLiteral("计量器具编号");
    QList<QSqlRecord> rows;
    if (KindOf(db) == pSQLite) {
        // The text of the definition picks the few candidates first: reading
        // the columns of every table costs more than the counts it guards.
        rows = SelectRows(db,
                          QStringLiteral("select m.name, c.name from sqlite_master m, "
                                         "pragma_table_info(m.name) c "
                                         "where m.type in ('table', 'view') "
                                         "and (instr(m.sql, ?) > 0 or instr(m.sql, ?) > 0 "
                                         "or instr(m.sql, ?) > 0) "
                                         "and c.name in (?, ?, ?) order by m.name"),
                          {kScopeColumns[0], kScopeColumns[1], number, kScopeColumns[0],
                           kScopeColumns[1], number});
    } else {
        // Columns dropped in PostgreSQL stay in pg_attribute with a flag, hence the attisdropped
        // test. Besides tables, the kinds take in views, materialized views, partitioned and
        // foreign tables, since a reminder may read from those too.
        rows = SelectRows(db,
                          QStringLiteral("select c.relname, a.attname from pg_catalog.pg_attribute a "
                                         "join pg_catalog.pg_class c on c.oid = a.attrelid "
                                         "join pg_catalog.pg_namespace s on s.oid = c.relnamespace "
                                         "where s.nspname = current_schema() "
                                         "and c.relkind in ('r', 'v', 'm', 'p', 'f') "
                                         "and not a.attisdropped and a.attname in (?, ?, ?) "
                                         "order by c.relname"),
                          {kScopeColumns[0], kScopeColumns[1], number});
    }
    // Per table, which of the three columns it holds (1, 2: the scope
    // columns, 4: the number).
    QList<QPair<QString, int>> held;
    for (const QSqlRecord& row : rows) {
        const QString table = row.value(0).toString();
        const QString column = row.value(1).toString();
        // The bits add up per table: a table with the first scope column and the number gets 1 | 4
        // = 5, one with all three gets 7.
        const int bit = column.compare(kScopeColumns[0], Qt::CaseInsensitive) == 0   ? 1
                        : column.compare(kScopeColumns[1], Qt::CaseInsensitive) == 0 ? 2
                                                                                     : 4;
        // Comparing with the last entry is enough because the rows of one table stand together.
        if (held.isEmpty() || held.last().first != table)
            held.append({table, 0});
        held.last().second |= bit;
    }
    // Both scope columns (3 or 7) take the condition directly. With the number but not both
    // columns (4, 5 or 6) the scope comes through the instruments, even if one scope column is
    // there. What remains is 1 or 2, a single scope column and no number, and that column is
    // recorded for ScopeOnColumn.
    QList<ScopeTable> tables;
    for (const auto& [table, bits] : held) {
        if ((bits & 3) == 3)
            tables.append({table, false, {}});
        else if ((bits & 4) != 0)
            tables.append({table, true, {}}); // through its instruments
        else
            tables.append({table, false, kScopeColumns[(bits & 1) ? 0 : 1]});
    }
    return tables;
}

} // namespace

QString ScopedStatement(TDBObject kind, const QString& expanded, const QString& filter,
                        const QStringList& scopeTables, QString* error)
{
    // Bare names are taken as tables that hold both scope columns, so the condition applies to
    // them unchanged.
    QList<ScopeTable> tables;
    for (const QString& table : scopeTables)
        tables.append({table, false, QString()});
    return ScopedStatement(kind, expanded, filter, tables, error);
}

QString ScopedStatement(TDBObject kind, const QString& expanded, const QString& filter,
                        const QList<ScopeTable>& scopeTables, QString* error)
{
    // The scope is applied without editing the statement: each scope table it names is shadowed by
    // a common table expression of the same name that holds only the rows in scope. On SQLite a
    // table T gives "with T as (select * from main.T where (condition))" in front of the text. An
    // empty result means refusal, with the reason in error.
    QStringList names;
    QStringList qualified;
    if (!readStatement(expanded, &names, &qualified, error))
        return {};
    // Shortened once here, as the same condition may be repeated for several tables below.
    const QString condition = ScopeAsInLists(ScopeCondition(filter));
    const bool widest = condition.trimmed() == WidestScope;
    // Inside its own definition the name is still the table's (SQLite
    // needs the schema to see it).
    const QString schema = kind == pSQLite ? QStringLiteral("main.") : QString();
    QStringList shadows;
    for (const ScopeTable& table : scopeTables) {
        // The lists are searched in lower case so that the spelling of the name in the statement
        // does not matter.
        const QString lower = table.name.toLower();
        if (qualified.contains(lower)) {
            // A qualified name would reach the table itself.
            *error = QStringLiteral("提醒语句无效：不能限定表名") + table.name;
            return {};
        }
        // A table the statement does not name needs no shadow.
        if (!names.contains(lower))
            continue;
        // A table without both scope columns takes the scope of its
        // instruments in the register.
        QString within;
        // With the widest scope the register is not consulted, so rows whose number is missing
        // from it are kept; the subquery of the next branch would drop them.
        if (table.byNumber && widest)
            within = condition;
        else if (table.byNumber)
            within = QStringLiteral("计量器具编号 in (select 计量器具编号 from ") + schema +
                     QStringLiteral("器具库 where (") + condition + QStringLiteral("))");
        else if (!table.column.isEmpty())
            within = QLatin1Char('(') + ScopeOnColumn(condition, table.column) + QLatin1Char(')');
        else
            within = QLatin1Char('(') + condition + QLatin1Char(')');
        // The shadow selects all columns under the table's own name, so column references in the
        // statement still resolve.
        shadows << table.name + QStringLiteral(" as (select * from ") + schema + table.name +
                       QStringLiteral(" where ") + within + QLatin1Char(')');
    }
    // No scope table is named, so there is nothing to limit and the statement runs as it is.
    if (shadows.isEmpty())
        return expanded.trimmed();
    return QStringLiteral("with ") + shadows.join(QStringLiteral(", ")) + QLatin1Char('\n') +
           expanded.trimmed();
}

namespace {

// The condition's parts joined by "and" at its top level, the enclosing
// parentheses taken off; the whole condition as one part when an "or"
// stands at its top level too.
QStringList TopLevelConjuncts(QString text)
{
    // Whether text[0] is a "(" whose match is the last character.
    const auto enclosed = [](const QString& t) {
        if (!t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
            return false;
        // Counts brackets outside quoted texts. For "(a) and (b)" the depth is back at 0 at index
        // 2, not at the last index 10, so the outer characters are no pair and must stay.
        int depth = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t[i];
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            // A doubled quote inside a text flips the flag twice and so leaves it set correctly
            // for what follows.
            if (quoted)
                continue;
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && --depth == 0)
                return i == t.size() - 1;
        }
        return false;
    };
    text = text.trimmed();
    // Repeated, as a condition may come wrapped more than once: "((a and b))" ends as "a and b".
    while (enclosed(text))
        text = text.mid(1, text.size() - 2).trimmed();

    // Splits in one pass. "A = 1 and (B = 2 or C = 3)" gives the parts "A = 1" and "(B = 2 or C =
    // 3)": the "or" stands at depth 1 and does not count.
    QStringList parts;
    qsizetype start = 0;
    int depth = 0;
    bool quoted = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char('"')) {
            // A quoted name is jumped over whole, so a word or bracket inside it is not taken for
            // syntax. Without a closing quote the rest of the text is skipped.
            const qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? text.size() : end + 1;
            continue;
        } else if (isNameChar(c)) {
            // The whole word is read before it is compared, so the "or" in "order" is no operator.
            const qsizetype wordStart = i;
            while (i < text.size() && isNameChar(text[i]))
                ++i;
            if (depth == 0) {
                const QString word = text.mid(wordStart, i - wordStart).toLower();
                // Parts already collected are discarded: with a top-level "or", one side of an
                // "and" no longer limits the result by itself and must not be judged alone.
                if (word == QLatin1String("or"))
                    return {text};
                if (word == QLatin1String("and")) {
                    parts << text.mid(start, wordStart - start).trimmed();
                    // The next part begins right after the "and"; the last one is added after the
                    // loop.
                    start = i;
                }
            }
            continue;
        }
        ++i;
    }
    parts << text.mid(start).trimmed();
    return parts;
}

// The scope columns a condition names outside its texts.
QStringList ScopeColumnsNamed(const QString& condition)
{
    // Each scope column is listed once, in the order of first appearance, so the size of the list
    // tells whether a part depends on one column or on both.
    QStringList named;
    const auto note = [&](const QString& word) {
        for (const QString& column : kScopeColumns)
            if (word.compare(column, Qt::CaseInsensitive) == 0 && !named.contains(column))
                named << column;
    };
    qsizetype i = 0;
    while (i < condition.size()) {
        const QChar c = condition[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote reads as two texts side by side, and both are skipped. Without a
            // closing quote the rest counts as quoted.
            qsizetype end = condition.indexOf(c, i + 1);
            if (end < 0)
                end = condition.size();
            // Double quotes enclose a name, which can be a scope column; single quotes enclose a
            // value, which cannot.
            if (c == QLatin1Char('"'))
                note(condition.mid(i + 1, end - i - 1));
            i = end + 1;
        } else if (isNameChar(c)) {
            const qsizetype start = i;
            while (i < condition.size() && isNameChar(condition[i]))
                ++i;
            note(condition.mid(start, i - start));
        } else {
            ++i;
        }
    }
    return named;
}

} // namespace

QString ScopeOnColumn(const QString& condition, const QString& column)
{
    // Cuts a condition down to what a table with a single scope column can evaluate. For the
    // department column, "(计量器具分类层次编号 = 'A') and (使用部门层次编号 = 'B')" keeps only the second part, as
    // the table has no class column to test.
    QStringList kept;
    for (const QString& part : TopLevelConjuncts(condition)) {
        const QStringList named = ScopeColumnsNamed(part);
        // A part that ties both columns together cannot be tested with one of them, so the table
        // gets the narrowest scope instead of a guess.
        if (named.size() > 1)
            return NarrowestScope;
        // Parts that name no scope column apply to any table and are kept as well. The added
        // brackets keep an "or" inside a part from mixing with the "and" that joins them.
        if (named.isEmpty() || named.first().compare(column, Qt::CaseInsensitive) == 0)
            kept << QLatin1Char('(') + part + QLatin1Char(')');
    }
    // Every part concerned the other column, so nothing limits this table.
    if (kept.isEmpty())
        return WidestScope;
    return QLatin1Char('(') + kept.join(QStringLiteral(" and ")) + QLatin1Char(')');
}

QString WakeupRunnableSql(const QSqlDatabase& db, const QString& expanded, const QString& filter)
{
    // The reason for a refusal is dropped here; the caller sees only an empty text.
    QString error;
    return ScopedStatement(KindOf(db), expanded, filter, ScopeTables(db), &error);
}

QString ScopeAsInLists(const QString& condition)
{
    // "(" column = 'text' then at least one " or " column = 'text', ")".
    static const QRegularExpression run(
        QStringLiteral("\\(\\s*([\\p{L}_][\\p{L}\\p{N}_]*)\\s*=\\s*('(?:[^']|'')*')"
                       "((?:\\s+or\\s+\\1\\s*=\\s*'(?:[^']|'')*')+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    // Takes the single values out of the tail the first pattern captured, with their quotes and
    // doubled quotes intact, so they go into the list without being escaped again.
    static const QRegularExpression literal(QStringLiteral("'(?:[^']|'')*'"));

    // Rewrites "(a = 'x' or a = 'y')" as "(a in ('x','y'))" and copies all else unchanged. The
    // pattern demands the same column throughout, so a group with mixed columns stays as it is,
    // and so does a lone "(a = 'x')".
    QString out;
    bool quoted = false;
    qsizetype i = 0;
    while (i < condition.size()) {
        const QChar c = condition[i];
        if (!quoted && c == QLatin1Char('(')) {
            // Anchored at this bracket, since a match further on would swallow the text in
            // between.
            const QRegularExpressionMatch m =
                run.match(condition, i, QRegularExpression::NormalMatch,
                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                QStringList values{m.captured(2)};
                auto more = literal.globalMatch(m.captured(3));
                while (more.hasNext())
                    values << more.next().captured(0);
                out += QLatin1Char('(') + m.captured(1) + QStringLiteral(" in (") +
                       values.join(QLatin1Char(',')) + QStringLiteral("))");
                // Continues behind the group. The quotes inside it are balanced, so the flag is
                // still right.
                i = m.capturedEnd(0);
                continue;
            }
        }
        // Tracked so that a bracket inside a quoted value is not taken for the start of a group.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        out += c;
        ++i;
    }
    return out;
}

ReminderItem ReminderItem::fromRecord(const QSqlRecord& record, const QString& nameColumn)
{
    // A null or missing column turns into an empty text, 0 or false, so a row with gaps still
    // gives an item. The stored statements are taken over as they are.
    ReminderItem item;
    item.id = record.value(QStringLiteral("id")).toString();
    item.name = record.value(nameColumn).toString();
    item.leadAmount = record.value(QStringLiteral("提前数")).toInt();
    item.leadUnit = record.value(QStringLiteral("提前类型")).toString();
    item.storedCountSql = record.value(QStringLiteral("统计语句")).toString();
    item.storedDetailSql = record.value(QStringLiteral("查询语句")).toString();
    item.combined = flag(record, QStringLiteral("组合类型"));
    item.table = record.value(QStringLiteral("表名")).toString().trimmed();
    item.columns = record.value(QStringLiteral("字段名")).toString();
    item.dateColumn = record.value(QStringLiteral("查询字段名")).toString().trimmed();
    item.protectedItem = flag(record, QStringLiteral("系统保护"));
    item.mail = flag(record, QStringLiteral("是否邮件提醒"));
    return item;
}

QList<ReminderItem> ReadReminderItems(const QSqlDatabase& db, const QString& itemsSql,
                                      const QString& nameColumn)
{
    QList<ReminderItem> items;
    // Rows without a name are left out, as the name is the caption and the label of any failure.
    // An error in this read is not caught here: without the list there are no items to report on.
    for (const QSqlRecord& record : SelectRows(db, itemsSql)) {
        ReminderItem item = ReminderItem::fromRecord(record, nameColumn);
        if (!item.name.isEmpty())
            items << item;
    }
    return items;
}

const ReminderIdentifierCheck::TableInfo& ReminderIdentifierCheck::info(const QString& table)
{
    // Each table is read once per check object, whatever the case of its name, and a missing table
    // is remembered too. The result refers into m_tables, so do not keep it across a lookup of
    // another table, which may insert.
    const QString key = table.toLower();
    auto it = m_tables.find(key);
    if (it != m_tables.end())
        return *it;
    TableInfo info;
    // For a missing table the entry stays empty with exists false, and neither its columns nor its
    // field rows are read.
    if (TableExists(m_db, table)) {
        info.exists = true;
        for (const QString& column : TableColumns(m_db, table))
            info.catalogue << column.toLower();
        for (const FieldTableRow& row : ReadFieldTable(m_db, table))
            info.fieldTypes.insert(row.fieldName.toLower(), row.type);
    }
    return *m_tables.insert(key, info);
}

bool ReminderIdentifierCheck::check(const QString& table, const QString& columns,
                                    const QString& dateColumn, QString* error)
{
    // Run before any text is built from an item's names. The identifier test comes first, so a
    // malformed table name causes no catalogue lookup, and a table without field rows is refused
    // like a missing one.
    const QString t = table.trimmed();
    if (!isPlainIdentifier(t) || !info(t).exists || info(t).fieldTypes.isEmpty()) {
        *error = QStringLiteral("提醒项目库无效：%1").arg(t);
        return false;
    }
    const TableInfo& known = info(t);
    // A column must be in the field table and in the database itself, since either list can hold
    // names the other lacks.
    auto listed = [&](const QString& name) {
        return isPlainIdentifier(name) && known.fieldTypes.contains(name.toLower()) &&
               known.catalogue.contains(name.toLower());
    };
    // The due date is compared with dates, so the field table must give this column the date type.
    const QString d = dateColumn.trimmed();
    if (!listed(d) || known.fieldTypes.value(d.toLower()) != FieldTableType::Date) {
        *error = QStringLiteral("提醒查询字段无效：%1").arg(d);
        return false;
    }
    // An empty column list passes, because the item can then still be counted. An empty name
    // between two commas does not.
    for (const QString& name : splitColumns(columns)) {
        if (!listed(name)) {
            *error = QStringLiteral("提醒项目的字段名无效：%1").arg(name);
            return false;
        }
    }
    return true;
}

bool ReminderItemStatements(ReminderIdentifierCheck& check, const TBast& bast,
                            const ReminderItem& item, QString* countSql, QString* detailSql,
                            QString* error)
{
    // Stored statements are handed on unchecked at this point; ScopedStatement decides later
    // whether each is a single query.
    if (!item.combined) {
        *countSql = item.storedCountSql;
        *detailSql = item.storedDetailSql;
        return true;
    }
    // Cleared first, so a failed check leaves no statement of an earlier item behind.
    countSql->clear();
    detailSql->clear();
    if (!check.check(item.table, item.columns, item.dateColumn, error))
        return false;
    *countSql =
        MakeWakeupSql(bast, item.table, item.columns, item.dateColumn, WakeupSqlForm::Count);
    // Without columns there is nothing to list; the count still stands.
    *detailSql =
        MakeWakeupSql(bast, item.table, item.columns, item.dateColumn, WakeupSqlForm::Detail);
    return true;
}

QString WakeupCountLine(const QString& name, const QString& count)
{
    // The name "X" with count "3" gives "X->共3".
    return name + QStringLiteral("->共") + count;
}

bool RunReminderCount(const QSqlDatabase& db, const QString& sql, QString* count, QString* error)
{
    GuardedSelect select(db);
    // finish() runs only after a successful count; otherwise the savepoint stays uncommitted and
    // is undone with the object.
    if (select.isPostgres())
        return select.countOnServer(sql, count, error) && select.finish(error);
    if (!select.exec(sql, error))
        return false;
    QSqlQuery& query = select.query();
    // Only the first row is read, as on the server path, and both paths give the same messages.
    if (!query.next()) {
        *error = QStringLiteral("统计语句没有返回结果");
        return false;
    }
    const int column = query.record().indexOf(kCountColumn);
    if (column < 0) {
        *error = QStringLiteral("统计语句没有countstr列");
        return false;
    }
    *count = query.value(column).toString();
    return select.finish(error);
}

namespace {

QStringList failureLines(const QList<QPair<QString, QString>>& failures)
{
    QStringList lines;
    for (const auto& [name, error] : failures)
        lines << name + QStringLiteral(": ") + error;
    return lines;
}

// Takes the item's statements, or the reason they cannot be had.
bool itemStatements(ReminderIdentifierCheck& check, const TBast& bast, const ReminderItem& item,
                    QString* countSql, QString* detailSql, QString* error)
{
    // Building a combined item reads the catalogue and may throw. Caught per item, the failure
    // becomes that item's reason and the remaining items still run.
    try {
        return ReminderItemStatements(check, bast, item, countSql, detailSql, error);
    } catch (const DbError& e) {
        *error = errorText(e.error);
        return false;
    }
}

} // namespace

QStringList WakeupTree::failures() const
{
    // Listed in the order of the tree, one line for each failed item.
    QList<QPair<QString, QString>> list;
    for (const WakeupNode& node : items)
        if (!node.error.isEmpty())
            list.append({node.field.name, node.error});
    return failureLines(list);
}

WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate)
{
    // Without a filter of its own the tree takes the scope of the login.
    return BuildWakeupTree(db, bast, rootCaption, nameColumn, itemsSql, baseDate, LoginDataScope);
}

WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate, const QString& filter)
{
    WakeupTree tree;
    tree.root.caption = rootCaption;
    tree.root.field.kind = 0;
    tree.root.field.name = rootCaption;
    tree.root.field.id = WakeupRootId;

    // One check object for the whole loop, so items on the same table share its catalogue data.
    ReminderIdentifierCheck check(db);
    const QList<ReminderItem> items = ReadReminderItems(db, itemsSql, nameColumn);
    // Read once for all items. This and the item list above are outside the per-item handling, so
    // a database error in them ends the whole build.
    const QList<ScopeTable> tables = ScopeTables(db);
    const TDBObject kind = KindOf(db);
    for (const ReminderItem& item : items) {
        WakeupNode node;
        node.field.kind = 1;
        node.field.name = item.name;
        node.field.id = item.id;
        node.field.leadAmount = item.leadAmount;
        node.field.leadUnit = item.leadUnit;
        node.field.protectedItem = item.protectedItem;
        node.field.combined = item.combined;
        node.caption = item.name;

        // Stays empty on success; each step that fails writes its reason here and the steps after
        // it are skipped.
        QString error;
        if (itemStatements(check, bast, item, &node.field.countSql, &node.field.detailSql,
                           &error)) {
            const QString expanded = ExpandReminderStatement(
                bast, node.field.countSql, item.leadAmount, item.leadUnit, baseDate);
            QString count;
            if (expanded.isEmpty()) {
                error = QStringLiteral("提前提醒超出日期范围");
            } else {
                const QString sql = ScopedStatement(kind, expanded, filter, tables, &error);
                // The caption gets the count only when all steps succeeded; otherwise it remains
                // the plain name set above.
                if (!sql.isEmpty() && RunReminderCount(db, sql, &count, &error))
                    node.caption = WakeupCountLine(item.name, count);
            }
        }
        node.error = error;
        // Added even after a failure, so the item stays visible and failures() can report it.
        tree.items << node;
    }
    // The first item is selected; -1 stands for none.
    tree.selectedItem = tree.items.isEmpty() ? -1 : 0;
    return tree;
}

QStringList DueItems::lines() const
{
    // An item has a line once its count succeeded, even if its detail failed later; a count of 0
    // gives a line too.
    QStringList out;
    for (const DueItem& item : items)
        if (!item.line.isEmpty())
            out << item.line;
    return out;
}

QStringList DueItems::attachmentNames() const
{
    QStringList out;
    for (const DueItem& item : items)
        if (!item.attachmentName.isEmpty())
            out << item.attachmentName;
    return out;
}

QStringList DueItems::failures() const
{
    QList<QPair<QString, QString>> list;
    for (const DueItem& item : items)
        if (!item.error.isEmpty())
            list.append({item.name, item.error});
    return failureLines(list);
}

QString DueAttachmentName(const QString& itemName, const QDateTime& moment)
{
    // Separators and control characters become "_", so the name cannot point into another folder.
    // "a/b" at 14:07:09 on 5 March 2024 gives "a_b(2024年03月05日 14时07分09秒).xls".
    QString name = itemName;
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // A leading dot is replaced as well, as it would make a hidden file on Unix systems. An empty
    // name does not get here, so index 0 exists.
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name + QLatin1Char('(') +
           moment.toString(QStringLiteral("yyyy年MM月dd日 HH时mm分ss秒")) + QStringLiteral(").xls");
}

QString UniqueAttachmentName(const QString& name, QSet<QString>* taken)
{
    QString unique = name;
    const QString suffix = QStringLiteral(".xls");
    // The number goes before the extension: with "A.xls" taken the result is "A(2).xls", and after
    // that "A(3).xls".
    const QString stem =
        name.endsWith(suffix, Qt::CaseInsensitive) ? name.chopped(suffix.size()) : name;
    for (int n = 2; taken->contains(unique.toLower()); ++n)
        unique = stem + QStringLiteral("(%1)").arg(n) + suffix;
    // Stored in lower case to match the test above, so names that differ only in case count as the
    // same.
    taken->insert(unique.toLower());
    return unique;
}

bool RunReminderDetail(const QSqlDatabase& db, const QString& sql, QList<QSqlRecord>* rows,
                       QString* error)
{
    return runDetail(db, sql, rows, error);
}

DueItems CollectDueItems(const QSqlDatabase& db, const TBast& bast, const QString& itemsSql,
                         const QString& nameColumn, const QString& filter)
{
    DueItems result;
    // Read once, so every item is measured from the same day and every attachment carries the same
    // time, even if the run passes midnight.
    result.moment = Clock::now();
    const QDate baseDate = result.moment.date();

    ReminderIdentifierCheck check(db);
    const QList<ReminderItem> items = ReadReminderItems(db, itemsSql, nameColumn);
    const QList<ScopeTable> tables = ScopeTables(db);
    const TDBObject kind = KindOf(db);
    // The attachment names taken so far, compared without case: two items
    // whose names clean to one text must not share one file.
    QSet<QString> taken;
    for (const ReminderItem& item : items) {
        // Items not marked for mail are left out entirely and do not show up among the failures
        // either.
        if (!item.mail)
            continue;
        DueItem due;
        due.id = item.id;
        due.name = item.name;

        QString countSql;
        QString detailSql;
        QString error;
        if (itemStatements(check, bast, item, &countSql, &detailSql, &error)) {
            const QString count =
                ExpandReminderStatement(bast, countSql, item.leadAmount, item.leadUnit, baseDate);
            const QString detail =
                ExpandReminderStatement(bast, detailSql, item.leadAmount, item.leadUnit, baseDate);
            QString countRun;
            if (count.isEmpty())
                error = QStringLiteral("提前提醒超出日期范围");
            else
                countRun = ScopedStatement(kind, count, filter, tables, &error);
            if (!countRun.isEmpty() && RunReminderCount(db, countRun, &due.count, &error)) {
                // Set before the detail is tried, so a failing detail costs the attachment but not
                // the line with the count.
                due.line = WakeupCountLine(item.name, due.count);
                // The count was expanded with the same horizon, so the horizon is valid here and
                // an empty text can only mean that the item has no detail statement.
                if (detail.isEmpty()) {
                    error = QStringLiteral("提醒项目没有查询语句");
                } else {
                    due.detailSql = ScopedStatement(kind, detail, filter, tables, &error);
                    // An attachment name is given, and marked as taken, only when rows were read;
                    // an item with nothing due gets no file.
                    if (!due.detailSql.isEmpty() &&
                        runDetail(db, due.detailSql, &due.rows, &error) && !due.rows.isEmpty())
                        due.attachmentName =
                            UniqueAttachmentName(DueAttachmentName(item.name, result.moment), &taken);
                }
            }
        }
        // runDetail empties the list when the read itself breaks, but not when only the closing
        // step fails. Clearing on any error keeps rows and error from appearing together.
        if (!error.isEmpty())
            due.rows.clear();
        due.error = error;
        result.items << due;
    }
    return result;
}

} // namespace kelvora
