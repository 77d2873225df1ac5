/*
 * Reads the SQL text in the resource folder :/db, cuts it into single statements, and hands these
 * out or runs them to build a database. SplitSqlStatements does the cutting for each reader here;
 * rawSchemaStatements gathers its output over the files, and the lookups for tables and indexes
 * filter that list. CreateSchema translates and runs the same list in one transaction.
 * CreateSqliteDatabase wraps it with the making of the file, a connection of its own and the
 * cleanup after a failure.
 */
#include "core/schema.h"

#include "core/sqlutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace kelvora {

// One pass over the characters, with the quoted flag telling whether ";" and "--" count. The text
// "a 'x;y'; b" gives "a 'x;y'" and "b".
QStringList SplitSqlStatements(const QString& text)
{
    QStringList statements;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quoted && c == QLatin1Char('-') && i + 1 < text.size() &&
            text[i + 1] == QLatin1Char('-')) {
            while (i < text.size() && text[i] != QLatin1Char('\n'))
                ++i;
            // The skip stops at the line's end, which the loop then steps over, so a newline is
            // put back. Without it, "int--id" followed by a line "not null" would join into
            // "intnot null".
            current += QLatin1Char('\n');
            continue;
        }
        // A doubled quote inside a literal flips the flag twice and leaves it as it was, so
        // 'it''s; ok' stays whole.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement of a text needs no closing ";".
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

QStringList SchemaStatements(const TBast& dialect)
{
    QDir dir(QStringLiteral(":/db"));
    QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    QStringList statements;
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& s : SplitSqlStatements(QString::fromUtf8(file.readAll())))
            statements << dialect.TranslateSchemaStatement(s);
    }
    return statements;
}

namespace {

// The auto-number columns of the schema: (table, column).
QList<QPair<QString, QString>> counterColumns(const QStringList& rawStatements)
{
    static const QRegularExpression table(QStringLiteral("^\\s*create\\s+table\\s+(\\S+)\\s*\\("),
                                          QRegularExpression::CaseInsensitiveOption);
    // The name must follow the opening parenthesis or a comma: "create table T (id counter, n
    // int)" gives T and id. One match is taken per statement, so a table yields at most one pair.
    static const QRegularExpression counter(QStringLiteral("[(,]\\s*(\\S+)\\s+counter\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QString, QString>> out;
    for (const QString& s : rawStatements) {
        const auto t = table.match(s);
        if (!t.hasMatch())
            continue;
        const auto c = counter.match(s);
        if (c.hasMatch())
            out << qMakePair(t.captured(1), c.captured(1));
    }
    return out;
}

// Same files and order as SchemaStatements, but untranslated, because counterColumns looks for the
// schema's own word counter.
QStringList rawSchemaStatements()
{
    QDir dir(QStringLiteral(":/db"));
    QStringList statements;
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            statements << SplitSqlStatements(QString::fromUtf8(file.readAll()));
    }
    return statements;
}

} // namespace

QStringList ShippedTableStatements(const QString& table)
{
    static const QRegularExpression create(
        QStringLiteral("^\\s*create\\s+table\\s+(\\S+?)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    // Both patterns capture the table in group 1, here the name after "on", so one comparison
    // below serves either kind of statement.
    static const QRegularExpression index(
        QStringLiteral("^\\s*create\\s+(?:unique\\s+)?index\\s+\\S+\\s+on\\s+(\\S+?)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& s : rawSchemaStatements()) {
        auto m = create.match(s);
        if (!m.hasMatch())
            m = index.match(s);
        if (m.hasMatch() && m.captured(1).compare(table, Qt::CaseInsensitive) == 0)
            out << s;
    }
    return out;
}

const QStringList& ShippedIndexStatements()
{
    // The lambda runs on the first call. The static list then lives until the program ends, so the
    // returned reference stays valid.
    static const QStringList statements = [] {
        static const QRegularExpression index(
            QStringLiteral("^\\s*create\\s+(?:unique\\s+)?index\\s"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList out;
        for (const QString& s : rawSchemaStatements())
            if (index.match(s).hasMatch())
                out << s;
        return out;
    }();
    return statements;
}

bool CreateSchema(const QSqlDatabase& db, const TBast& dialect, QString* error)
{
    // The transaction calls are not const. The copy refers to the same connection as the caller's
    // handle.
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        if (error)
            *error = conn.lastError().text();
        return false;
    }
    try {
        // Kept untranslated after the loop, since the counter lookup needs the schema's own type
        // words.
        const QStringList raw = rawSchemaStatements();
        for (const QString& s : raw)
            RunSql(conn, dialect.TranslateSchemaStatement(s));
        // With false as its last argument, setval makes the given number the next one handed out:
        // after a highest key of 7 comes 8, and an empty table starts at 1. The names are
        // lower-cased because PostgreSQL folds unquoted names that way and pg_get_serial_sequence
        // takes the column name literally.
        if (dialect.DBObject() == pPostgres) {
            // Seed rows carry their keys; move each identity past them.
            for (const auto& [table, column] : counterColumns(raw))
                RunSql(conn, QStringLiteral("select setval(pg_get_serial_sequence('%1', '%2'), "
                                            "coalesce((select max(%2) from %1), 0) + 1, false)")
                                 .arg(table.toLower(), column.toLower()));
        }
    } catch (const DbError& e) {
        // Undoes the statements that ran before the failing one, so no half-built schema stays
        // behind.
        conn.rollback();
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    if (!conn.commit()) {
        if (error)
            *error = conn.lastError().text();
        return false;
    }
    return true;
}

bool CreateSqliteDatabase(const QString& path, QString* error)
{
    // Refused before anything is touched, so the removal at the end cannot hit a file that was
    // already there.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("file exists: ") + path;
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // Made owner-only before SQLite opens it: the database holds the
        // password hashes, and SQLite gives its journal files the same mode.
        QFile empty(path);
        // NewOnly makes this fail if the file has appeared since the check above, and that file is
        // then left alone. SQLite accepts an empty file as an empty database.
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (error)
                *error = empty.errorString();
            return false;
        }
    }
    // A unique name, since addDatabase replaces a connection already registered under the same
    // one.
    const QString name = QStringLiteral("kelvora_create_") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The handle and the query live only in this block, because removeDatabase expects that
        // nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            TBast dialect;
            dialect.SetDBObject(pSQLite);
            ok = CreateSchema(db, dialect, error);
            if (ok) {
                // Comes after the commit, as SQLite cannot switch to WAL inside a transaction. The
                // mode is recorded in the file, so later connections find it set.
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Reached only once this call has made the file. Removing it lets another try pass the
    // existence check.
    if (!ok)
        QFile::remove(path);
    return ok;
}

} // namespace kelvora
