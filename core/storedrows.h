#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvora {

// What a save attaches to or copies from (a plan, a person, a category, a
// department node, an organisation, an instrument), read again as stored
// inside the save's write part, by its key. A window copies such a row when
// the operator picks it, or checks a rule before its confirmation box; by
// the save another operator may have renamed, finished or deleted it. So
// the save reads it here, after its lock, refuses when the row is gone
// (RequireAll, the changed-row text) or no longer allows the save (the
// caller's own rule on what was read), and writes its copies from what was
// read, never from the pick.
//
// Runs only inside a write part (a Savepoint, Transactions::inWritePart):
// on PostgreSQL the rows are locked in the one lock order (OrderedRowLocks)
// and stay locked until the transaction ends, so a rename or delete by
// another operator waits for the save, or the save sees its result; on
// SQLite the write part's writer transaction keeps every other program out.
// The keys are bound as one value (InKeyList), so any number of keys is one
// statement of each shape.
class StoredRows
{
public:
    // The rows of `table` whose `keyColumn` holds one of `keys`, with the
    // columns named (the key column is always read). `numeric`: an integer
    // key. Throws DbError; std::logic_error outside a write part.
    static StoredRows Read(const QSqlDatabase& db, const QString& table, const QString& keyColumn,
                           const QVariantList& keys, const QStringList& columns,
                           bool numeric = false);

    bool contains(const QVariant& key) const;
    // The stored value of a column of the row with that key; an invalid
    // value when the row is gone.
    QVariant value(const QVariant& key, const QString& column) const;
    // The row with that key, empty when it is gone.
    QSqlRecord record(const QVariant& key) const;
    // The keys asked for that no row holds, in the order asked.
    QVariantList missing() const;
    int size() const { return int(m_rows.size()); }
    // Throws the DbError of RowChangedSqlError ("记录已被其他用户修改或删除，
    // 请刷新后重试。") when a row asked for is gone.
    void RequireAll() const;

private:
    static QString KeyText(const QVariant& key);
    QSqlDatabase m_db;
    QString m_statement;
    QVariantList m_asked;
    QHash<QString, QSqlRecord> m_rows;
};

// One row as stored, read and locked as StoredRows reads it; throws the
// DbError of RowChangedSqlError when it is gone.
QSqlRecord RequireStoredRow(const QSqlDatabase& db, const QString& table,
                            const QString& keyColumn, const QVariant& key,
                            const QStringList& columns, bool numeric = false);

// Throws the changed-row DbError: for a row a save relies on that another
// operator changed so that it no longer allows the save, where no text of
// the save's own says better why.
[[noreturn]] void ThrowRowChanged(const QSqlDatabase& db, const QString& statement);

class DbError;
// Whether the error is the changed-row one: a window that showed it reads
// what it shows (a tree, a list) again, so the operator sees what is stored.
bool IsRowChangedError(const DbError& error);

} // namespace kelvora
