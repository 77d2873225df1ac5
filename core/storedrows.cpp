/*
 * Locks rows by key, reads them once, and answers later lookups from that result without another
 * query. Read files each record in a hash under its key as text; contains, value, record and
 * missing all search by that same text form. RequireAll turns a gap between the keys asked for and
 * the rows found into the changed-row error, which IsRowChangedError can recognise where it is
 * caught.
 */
#include "core/storedrows.h"

#include "core/dberror.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <stdexcept>

namespace kelvora {

QString StoredRows::KeyText(const QVariant& key)
{
    return key.toString();
}

StoredRows StoredRows::Read(const QSqlDatabase& db, const QString& table,
                            const QString& keyColumn, const QVariantList& keys,
                            const QStringList& columns, bool numeric)
{
    if (!Transactions::inWritePart(db))
        throw std::logic_error("StoredRows::Read outside a write part");
    StoredRows rows;
    rows.m_db = db;
    rows.m_asked = keys;
    // The key column must stay first, because the loop over the records takes the key from field
    // 0; columns may name it again in another case without it being selected twice.
    QStringList names{TBast::IdentifierSql(keyColumn)};
    for (const QString& column : columns) {
        if (column.compare(keyColumn, Qt::CaseInsensitive) != 0)
            names << TBast::IdentifierSql(column);
    }
    rows.m_statement = QStringLiteral("select %1 from %2 where %3")
                           .arg(names.join(QStringLiteral(", ")), TBast::IdentifierSql(table),
                                InKeyList(KindOf(db), TBast::IdentifierSql(keyColumn), numeric));
    // With no keys nothing is locked or queried; missing() is then empty too, so RequireAll
    // passes.
    if (keys.isEmpty())
        return rows;

    QStringList texts;
    QList<qint64> numbers;
    for (const QVariant& key : keys) {
        if (numeric)
            numbers << key.toLongLong();
        else
            texts << key.toString();
    }
    // The lock first, in the order every command keeps; then the read of
    // what the lock now holds still.
    OrderedRowLocks locks(db);
    QVariantList lockKeys;
    for (const QVariant& key : keys)
        lockKeys << (numeric ? QVariant(key.toLongLong()) : QVariant(key.toString()));
    locks.rows(table, keyColumn, lockKeys, numeric);
    locks.lock();

    const QVariant bound = numeric ? KeyListValue(KindOf(db), numbers)
                                   : KeyListValue(KindOf(db), texts);
    for (const QSqlRecord& record : SelectRows(db, rows.m_statement, {bound})) {
        const QVariant key = record.value(0);
        // A numeric key is filed by its decimal digits: a stored 7 goes under "7", which an
        // integer 7 or the text "7" finds.
        rows.m_rows.insert(numeric ? QString::number(key.toLongLong()) : KeyText(key), record);
    }
    return rows;
}

bool StoredRows::contains(const QVariant& key) const
{
    return m_rows.contains(KeyText(key));
}

QVariant StoredRows::value(const QVariant& key, const QString& column) const
{
    const auto it = m_rows.constFind(KeyText(key));
    if (it == m_rows.constEnd())
        return {};
    // QSqlRecord also gives an invalid value for a column it does not hold, so an invalid result
    // alone does not prove the row gone.
    return it->value(column);
}

QSqlRecord StoredRows::record(const QVariant& key) const
{
    return m_rows.value(KeyText(key));
}

QVariantList StoredRows::missing() const
{
    QVariantList gone;
    // A key asked for twice and not found is listed twice.
    for (const QVariant& key : m_asked) {
        if (!contains(key))
            gone << key;
    }
    return gone;
}

void StoredRows::RequireAll() const
{
    if (!missing().isEmpty())
        ThrowRowChanged(m_db, m_statement);
}

QSqlRecord RequireStoredRow(const QSqlDatabase& db, const QString& table,
                            const QString& keyColumn, const QVariant& key,
                            const QStringList& columns, bool numeric)
{
    const StoredRows rows = StoredRows::Read(db, table, keyColumn, {key}, columns, numeric);
    rows.RequireAll();
    return rows.record(key);
}

void ThrowRowChanged(const QSqlDatabase& db, const QString& statement)
{
    // The error carries the database kind because IsRowChangedError needs it to classify.
    throw DbError(RowChangedSqlError(), statement, KindOf(db));
}

bool IsRowChangedError(const DbError& error)
{
    return ClassifyDBError(error.error, error.kind) == DbErrorClass::RowChanged;
}

} // namespace kelvora
