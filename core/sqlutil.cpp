#include "core/sqlutil.h"

#include <algorithm>

namespace kelvora {

DbError::DbError(const QSqlError& e, const QString& sql, TDBObject k)
    : std::runtime_error((e.text() + QStringLiteral(" [") + sql + QLatin1Char(']')).toStdString()),
      error(e), statement(sql), kind(k)
{
}

TDBObject KindOf(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") ? pPostgres : pSQLite;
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

QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok;
    if (values.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QVariant& v : values)
                query.addBindValue(BindValue(v));
            ok = query.exec();
        }
    }
    if (!ok)
        throw DbError(query.lastError(), sql, KindOf(db));
    return query;
}

QList<QSqlRecord> SelectRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query = RunSql(db, sql, values);
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();
    return rows;
}

QVariant SelectValue(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query = RunSql(db, sql, values);
    if (query.next())
        return query.value(0);
    return {};
}

QStringList TableColumns(const QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    if (KindOf(db) == pSQLite) {
        // pragma arguments cannot be bound; the table function form can.
        for (const QSqlRecord& r :
             SelectRows(db, QStringLiteral("select name from pragma_table_info(?)"), {table}))
            columns << r.value(0).toString();
    } else {
        for (const QSqlRecord& r :
             SelectRows(db,
                        QStringLiteral("select column_name from information_schema.columns "
                                       "where table_schema = current_schema() and table_name = ? "
                                       "order by ordinal_position"),
                        {table.toLower()}))
            columns << r.value(0).toString();
    }
    return columns;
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

} // namespace kelvora
