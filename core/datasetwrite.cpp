// A dataset's writes: the edit and insert states, the post that writes the
// edit buffer on the stored row, the delete, the re-reads of the stored row
// by key, and the bulk changes of a local dataset.

#include "core/dataset.h"

#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/storedrow_p.h"
#include "core/transaction.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace kelvora {

using namespace storedrow;

namespace {

// A statement of a single row, through the dataset's batch statements when
// it has them on its connection.
bool InBatch(const PreparedStatements* statements, const QSqlDatabase& db)
{
    return statements && statements->database().connectionName() == db.connectionName();
}

QList<QSqlRecord> SelectRowsOf(PreparedStatements* statements, const QSqlDatabase& db,
                               const QString& sql, const QVariantList& values)
{
    return InBatch(statements, db) ? statements->select(sql, values) : SelectRows(db, sql, values);
}

// What a write gave: the rows it changed and, when asked for, the first
// value of its first row (what "returning" hands back).
struct Written
{
    int affected = 0;
    std::optional<QVariant> returned;
};

Written RunSqlOf(PreparedStatements* statements, const QSqlDatabase& db, const QString& sql,
                 const QVariantList& values, bool returning = false)
{
    const auto take = [returning](QSqlQuery& q) {
        Written out;
        out.affected = q.numRowsAffected();
        if (returning && q.next())
            out.returned = q.value(0);
        return out;
    };
    if (InBatch(statements, db))
        return take(statements->run(sql, values));
    QSqlQuery q = RunSql(db, sql, values);
    return take(q);
}

} // namespace

void DataSet::append()
{
    if (m_state == Inactive)
        return;
    if (isEditing() && !post())
        return;
    m_buffer = Row(m_fields.size());
    // A detail row belongs to the master's current row.
    const QVariantList link = masterValues();
    for (int j = 0; j < link.size(); ++j)
        if (const int i = fieldIndex(m_detailFields.value(j)); i >= 0)
            m_buffer[i] = normalize(link[j], m_fields[i].kind);
    m_rows << StoredRow();
    m_editRow = int(m_rows.size()) - 1;
    m_view << m_editRow;
    Q_EMIT rowsReset(this);
    setState(Insert);
    setPos(int(m_view.size()) - 1);
    Q_EMIT newRecord(this);
}

void DataSet::edit()
{
    if (m_state != Browse || isEmpty())
        return;
    bool abort = false;
    Q_EMIT beforeEdit(this, &abort);
    if (abort)
        return;
    // The edit starts from the stored row, not from what was read earlier.
    const bool read = refreshRow(rowOfPos(m_pos));
    const bool held = read && m_batchStatements && Transactions::inWritePart(connection());
    m_editRow = rowOfPos(m_pos);
    m_buffer = heldRow(m_editRow);
    setState(Edit);
    m_editReadHeld = held;
}

const DataSet::StoredRowStatement& DataSet::storedRowStatement()
{
    if (m_storedRowStatement && m_batchStatements)
        return *m_storedRowStatement;
    // The columns in the fields' order, each with the field it fills.
    StoredRowStatement made;
    QStringList columns;
    for (int i = 0; i < m_fields.size(); ++i)
        if (isTableColumn(m_fields[i].name)) {
            columns << columnSql(m_fields[i].name);
            made.fieldOf << i;
        }
    if (!columns.contains(columnSql(m_key))) {
        columns.prepend(columnSql(m_key));
        made.fieldOf.prepend(-1);
    }
    made.sql = QStringLiteral("select %1 from %2 where %3 = ?")
                   .arg(columns.join(QStringLiteral(", ")), tableSql(), columnSql(m_key));
    made.lockedSql = KindOf(connection()) == pPostgres ? made.sql + QStringLiteral(" for update")
                                                       : made.sql;
    m_storedRowStatement = std::move(made);
    return *m_storedRowStatement;
}

bool DataSet::columnsDropped()
{
    if (isReadOnly() || m_localOnly || m_table.isEmpty())
        return false;
    QSet<QString> now;
    try {
        for (const QString& c : TableColumns(connection(), m_table))
            now.insert(c.toLower());
    } catch (const DbError&) {
        return false;
    }
    if (now.isEmpty())
        return false; // the table itself is gone: the statement's error says so
    QSet<QString> gone;
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it)
        if (!now.contains(it.key()))
            gone.insert(it.key());
    if (gone.isEmpty())
        return false;
    try {
        readTableColumns();
    } catch (const DbError&) {
        return false;
    }
    m_goneColumns.unite(gone);
    m_storedRowStatement.reset();
    return true;
}

void DataSet::refuseGoneFields(const QList<int>& fields, const QString& sql) const
{
    for (int i : fields) {
        if (i < 0 || i >= m_fields.size() || !m_goneColumns.contains(m_fields[i].name.toLower()))
            continue;
        // Left blank, the field loses nothing that could be written.
        if (m_buffer.value(i).isNull() || m_buffer.value(i).toString().isEmpty())
            continue;
        DbError e(ColumnGoneSqlError(), sql, KindOf(connection()));
        e.table = m_table;
        e.column = m_fields[i].name;
        e.caption = m_fields[i].label.isEmpty() ? m_fields[i].name : m_fields[i].label;
        throw e;
    }
}

bool DataSet::readStoredRow(const QVariant& key, Row& values)
{
    // Read to be written: nobody else changes it before this transaction ends.
    return readStoredRow(key, values, Transactions::inWritePart(connection()));
}

bool DataSet::readStoredRow(const QVariant& key, Row& values, bool lock)
{
    const QSqlDatabase db = connection();
    for (int attempt = 0;; ++attempt) {
        const StoredRowStatement& statement = storedRowStatement();
        QList<QSqlRecord> rows;
        try {
            rows = SelectRowsOf(m_batchStatements, db, lock ? statement.lockedSql : statement.sql,
                                {key});
        } catch (const DbError&) {
            if (attempt > 0 || !columnsDropped())
                throw;
            continue;
        }
        if (rows.isEmpty())
            return false;
        const QSqlRecord& r = rows.first();
        const QVector<int>& fieldOf = statement.fieldOf;
        for (int j = 0; j < fieldOf.size() && j < r.count(); ++j)
            if (const int i = fieldOf[j]; i >= 0)
                values[i] = normalize(r.value(j), m_fields[i].kind);
        return true;
    }
}

bool DataSet::refreshRow(int row)
{
    const int k = keyIndex();
    if (row < 0 || row >= m_rows.size() || k < 0 || isReadOnly() || m_localOnly)
        return false;
    const QVariant key = keyValueOf(row);
    if (key.isNull())
        return false;
    const bool writing = Transactions::inWritePart(connection());
    const Row held = heldRow(row);
    Row values = held;
    try {
        if (!readStoredRow(key, values)) {
            // Gone: inside a write the command stops here; otherwise the
            // post says so.
            if (writing)
                throw DbError(RowChangedSqlError(),
                              QStringLiteral("select * from ") + tableSql(), KindOf(connection()));
            return false;
        }
    } catch (const DbError&) {
        if (writing)
            throw;
        return false; // the row keeps what it holds; the post reads it again
    }
    const bool changed = values != held;
    storeRow(row, StoredRow::fromRow(values));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(key.toString());
    if (changed)
        if (const int p = int(m_view.indexOf(row)); p >= 0)
            Q_EMIT rowChanged(this, p + 1);
    return true;
}

void DataSet::reloadRow(int row)
{
    const int k = keyIndex();
    if (k < 0 || m_buffer[k].isNull() || isReadOnly())
        return;
    const QVariant key = m_buffer[k];
    if (!readStoredRow(key, m_buffer, false))
        return;
    storeRow(row, StoredRow::fromRow(m_buffer));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(m_buffer[k].toString());
}

// Writes the edit buffer to the update table: an insert of the values
// given, or an update of the changed columns.
void DataSet::writeBuffer()
{
    const QSqlDatabase db = connection();
    const int k = keyIndex();
    QStringList names;
    QVariantList values;
    if (m_localOnly) {
        // Kept in memory only.
    } else if (m_state == Insert) {
        QList<int> written;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_buffer[i].isNull())
                continue;
            refuseGoneFields({i}, m_sql);
            if (!isWritable(m_fields[i].name))
                continue;
            names << columnSql(m_fields[i].name);
            values << m_buffer[i];
            written << i;
        }
        QString sql;
        if (names.isEmpty())
            sql = QStringLiteral("insert into %1 default values").arg(tableSql());
        else
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(tableSql(), names.join(QLatin1Char(',')),
                           QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        if (k >= 0)
            sql += QStringLiteral(" returning ") + columnSql(m_key);
        Written inserted;
        try {
            inserted = RunSqlOf(m_batchStatements, db, sql, values, k >= 0);
        } catch (const DbError&) {
            // A column another program dropped meanwhile is named as such;
            // left blank, the row is written without it.
            if (!columnsDropped())
                throw;
            refuseGoneFields(written, sql);
            writeBuffer();
            return;
        }
        if (k >= 0 && inserted.returned)
            m_buffer[k] = normalize(*inserted.returned, m_fields[k].kind);
    } else {
        const Row old = heldRow(m_editRow);
        const auto gone = [this](int i) {
            return m_goneColumns.contains(m_fields[i].name.toLower());
        };
        // The edit's own change: the columns it set to other values than
        // the row held when the edit began. A column another program
        // dropped meanwhile refuses a value typed into it.
        QList<int> own;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (i == k || (!gone(i) && !isWritable(m_fields[i].name)))
                continue;
            const bool same = old[i].isNull() == m_buffer[i].isNull() &&
                              (old[i].isNull() || old[i] == m_buffer[i]);
            if (same)
                continue;
            refuseGoneFields({i}, m_sql);
            if (!gone(i))
                own << i;
        }
        const auto setList = [&] {
            names.clear();
            values.clear();
            for (int i : std::as_const(own)) {
                names << columnSql(m_fields[i].name) + QStringLiteral(" = ?");
                values << m_buffer[i];
            }
        };
        setList();
        if (!names.isEmpty() && k >= 0 && !old[k].isNull()) {
            // Written on the stored row: read again by key inside the write
            // (locked on PostgreSQL, SQLite's writer transaction), the own
            // change applied to it; what another user changed meanwhile in
            // the other columns stays, and a row deleted meanwhile fails.
            std::optional<Savepoint> part;
            if (!Transactions::inWritePart(db))
                part.emplace(db);
            // A batch edit's row read at the edit's start in the write part
            // that is still open is still as read (m_editReadHeld).
            const bool held = m_editReadHeld && m_batchStatements && Transactions::inWritePart(db);
            Row merged = m_buffer;
            if (!held && !readStoredRow(old[k], merged))
                throw DbError(RowChangedSqlError(),
                              QStringLiteral("update ") + tableSql(), KindOf(db));
            // The read finds a column dropped since the open.
            refuseGoneFields(own, m_sql);
            own.removeIf(gone);
            setList();
            for (int i : std::as_const(own))
                merged[i] = m_buffer[i];
            if (!own.isEmpty()) {
                const QString sql = QStringLiteral("update %1 set %2 where %3 = ?")
                                        .arg(tableSql(), names.join(QStringLiteral(", ")),
                                             columnSql(m_key));
                values << old[k];
                int affected = 0;
                try {
                    affected = RunSqlOf(m_batchStatements, db, sql, values).affected;
                } catch (const DbError&) {
                    if (columnsDropped())
                        refuseGoneFields(own, sql);
                    throw;
                }
                if (affected == 0)
                    throw DbError(RowChangedSqlError(), sql, KindOf(db));
            }
            if (part)
                part->commit();
            m_buffer = merged;
            m_bufferStored = true;
        } else if (!names.isEmpty()) {
            // A table without a key: the row is the one holding every old value.
            QStringList where;
            for (int i = 0; i < m_fields.size(); ++i) {
                if (!isWritable(m_fields[i].name) || m_fields[i].kind == FieldKind::Blob)
                    continue;
                if (old[i].isNull()) {
                    where << columnSql(m_fields[i].name) + QStringLiteral(" is null");
                } else {
                    where << columnSql(m_fields[i].name) + QStringLiteral(" = ?");
                    values << old[i];
                }
            }
            const QString sql = QStringLiteral("update %1 set %2 where %3")
                                    .arg(tableSql(), names.join(QStringLiteral(", ")),
                                         where.join(QStringLiteral(" and ")));
            // No row written: the row was deleted or its key changed meanwhile.
            if (RunSql(db, sql, values).numRowsAffected() == 0)
                throw DbError(RowChangedSqlError(), sql, KindOf(db));
        }
    }
}

bool DataSet::post()
{
    if (!isEditing())
        return true;
    // A read-only dataset refuses every write; an edit that changed nothing
    // writes nothing.
    if (!m_localOnly && isReadOnly() &&
        (m_state == Insert || heldRow(m_editRow) != m_buffer))
        requireUpdateTable();
    bool abort = false;
    Q_EMIT beforePost(this, &abort);
    if (abort)
        return false;
    m_bufferStored = false;
    try {
        writeBuffer();
    } catch (DbError& e) {
        // The field the error names, by the label the operator sees.
        if (e.caption.isEmpty() && !e.column.isEmpty())
            if (const int f = fieldIndex(e.column); f >= 0 && !m_fields[f].label.isEmpty())
                e.caption = m_fields[f].label;
        throw;
    }
    storeRow(m_editRow, StoredRow::fromRow(m_buffer));
    // An update read the stored row already; an insert reads it for the
    // database's defaults.
    if (m_bufferStored) {
        if (!m_partial.isEmpty())
            m_wholeKeys.insert(keyValueOf(m_editRow).toString());
    } else if (m_reloadAfterPost && !m_localOnly) {
        reloadRow(m_editRow);
    }
    const int editedRow = m_editRow;
    m_editRow = -1;
    setState(Browse);
    Q_EMIT afterPost(this);
    const int p = m_view.indexOf(editedRow);
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
    return true;
}

void DataSet::cancel()
{
    if (m_state == Insert) {
        // The inserted row is always the last one held.
        m_rows.removeLast();
        eraseLate(int(m_rows.size()));
        m_view.removeAll(m_editRow);
        m_editRow = -1;
        setState(Browse);
        setPos(std::min(m_pos, int(m_view.size()) - 1), false);
        Q_EMIT rowsReset(this);
        Q_EMIT afterScroll(this);
        return;
    }
    if (m_state == Edit) {
        m_editRow = -1;
        m_buffer.clear();
        setState(Browse);
        Q_EMIT rowChanged(this, recNo());
    }
}

void DataSet::remove()
{
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state != Browse && m_state != Edit)
        return;
    if (isEmpty())
        return;
    if (m_localOnly) {
        if (m_state == Edit)
            cancel();
        removeRows({recNo()});
        return;
    }
    requireUpdateTable();
    if (m_state == Edit)
        cancel();
    const int row = rowOfPos(m_pos);
    const QVariant key = keyValueOf(row);
    if (key.isNull())
        throw DbError(QSqlError(QStringLiteral("no key"),
                                QStringLiteral("the row has no key to delete by"),
                                QSqlError::StatementError),
                      m_sql, KindOf(connection()));
    const QString sql =
        QStringLiteral("delete from %1 where %2 = ?").arg(tableSql(), columnSql(m_key));
    if (RunSql(connection(), sql, {key}).numRowsAffected() == 0)
        throw DbError(RowChangedSqlError(), sql, KindOf(connection()));
    m_rows.removeAt(row);
    eraseLate(row);
    QVector<int> view;
    for (int r : m_view)
        if (r != row)
            view << (r > row ? r - 1 : r);
    m_view = view;
    const int pos = std::min(m_pos, int(m_view.size()) - 1);
    showRowsAt(pos);
}

bool DataSet::localChange(const QString& refusal, bool nothing) const
{
    if (!m_localOnly)
        throw DataSetError(refusal);
    return m_state != Inactive && !nothing;
}

void DataSet::appendRows(const QList<QVariantList>& rows)
{
    if (!localChange(QStringLiteral("只有本地数据集可以成批增加记录。"), rows.isEmpty()))
        return;
    if (isEditing() && !post())
        return;
    // Every value is converted before any row is added: all or nothing.
    QList<StoredRow> added;
    added.reserve(rows.size());
    const int n = int(m_fields.size());
    Row row(n);
    for (const QVariantList& values : rows) {
        for (int i = 0; i < n; ++i) {
            const QVariant v = values.value(i);
            QVariant converted;
            if (!convertInput(v, m_fields[i].kind, &converted))
                throw DataSetError(m_fields[i].label + QStringLiteral("的值无效：") + v.toString(),
                                   m_fields[i].name);
            row[i] = converted;
        }
        added << StoredRow::fromRow(row);
    }
    const int first = int(m_rows.size());
    m_rows.append(added);
    for (int r = first; r < m_rows.size(); ++r)
        m_view << r;
    const int pos = int(m_view.indexOf(first));
    showRowsAt(pos);
}

void DataSet::removeRows(const QList<int>& recNos)
{
    if (!localChange(QStringLiteral("只有本地数据集可以成批删除记录。"), recNos.isEmpty()))
        return;
    if (m_state == Insert)
        cancel();
    else if (m_state == Edit)
        cancel();
    QVector<bool> gone(m_rows.size(), false);
    bool any = false;
    for (int no : recNos) {
        const int row = rowOfPos(no - 1);
        if (row >= 0 && !gone[row]) {
            gone[row] = true;
            any = true;
        }
    }
    if (!any)
        return;
    // The rows left keep their order; the view follows their new indexes.
    foldLate();
    QVector<int> newIndex(m_rows.size(), -1);
    QList<StoredRow> kept;
    kept.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        if (gone[r])
            continue;
        newIndex[r] = int(kept.size());
        kept << std::move(m_rows[r]);
    }
    m_rows = std::move(kept);
    const int oldPos = m_pos;
    int removedBefore = 0;
    QVector<int> view;
    view.reserve(m_view.size());
    for (int p = 0; p < m_view.size(); ++p) {
        const int r = newIndex[m_view[p]];
        if (r >= 0)
            view << r;
        else if (p < oldPos)
            ++removedBefore;
    }
    m_view = view;
    const int pos = std::min(std::max(oldPos - removedBefore, 0), int(m_view.size()) - 1);
    showRowsAt(pos);
}

bool DataSet::fetchRecord(const QVariant& key)
{
    const int k = keyIndex();
    if (m_state != Browse || m_localOnly || isReadOnly() || k < 0 || key.isNull())
        return false;
    Row row(m_fields.size());
    if (!readStoredRow(key, row))
        return false;
    const QVariant stored = row[k];
    int held = -1;
    for (int i = 0; i < m_rows.size() && held < 0; ++i)
        if (m_rows[i].at(k) == stored)
            held = i;
    if (held >= 0)
        storeRow(held, StoredRow::fromRow(row));
    else
        m_rows.append(StoredRow::fromRow(row));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(stored.toString());
    rebuildView(stored);
    return true;
}

void DataSet::setStoredValues(const QList<int>& recNos, const QStringList& names,
                              const QList<QVariantList>& values)
{
    if (m_state != Browse)
        return;
    QVector<int> fields;
    fields.reserve(names.size());
    bool any = false;
    for (const QString& name : names) {
        fields << fieldIndex(name);
        any = any || fields.last() >= 0;
    }
    if (!any)
        return;
    // A changed row is packed again from its cells as held, undecoded,
    // with the given values in their fields.
    QVector<QVariant> wanted(m_fields.size());
    QVector<bool> given(m_fields.size(), false);
    StoredRow::Builder builder;
    for (qsizetype n = 0; n < recNos.size() && n < values.size(); ++n) {
        const int row = rowOfPos(recNos[n] - 1);
        if (row < 0)
            continue;
        bool changed = false;
        for (qsizetype j = 0; j < fields.size(); ++j) {
            const int f = fields[j];
            if (f < 0)
                continue;
            const QVariant v = normalize(values[n].value(j), m_fields[f].kind);
            const QVariant now = valueOfCell(row, f);
            changed = changed || now.isNull() != v.isNull() || (!v.isNull() && now != v);
            wanted[f] = v;
            given[f] = true;
        }
        if (changed) {
            builder.start(int(m_fields.size()));
            for (int f = 0; f < m_fields.size(); ++f) {
                if (given[f])
                    builder.add(f, wanted[f]);
                else
                    builder.addCell(f, cellAt(row, f));
            }
            storeRow(row, builder.finish());
        }
        for (const int f : fields)
            if (f >= 0) {
                given[f] = false;
                wanted[f] = QVariant();
            }
        if (changed)
            Q_EMIT rowChanged(this, recNos[n]);
    }
}

DataSet::PendingEdit DataSet::pendingEdit() const
{
    PendingEdit pending;
    if (!isEditing())
        return pending;
    pending.state = m_state;
    pending.row = m_editRow;
    if (m_state == Edit)
        pending.oldValues = heldRow(m_editRow);
    pending.values = m_buffer;
    return pending;
}

void DataSet::restoreEdit(const PendingEdit& pending)
{
    if (pending.state != Edit && pending.state != Insert)
        return;
    if (pending.row < 0 || pending.row >= m_rows.size() ||
        pending.values.size() != m_fields.size())
        return;
    if (isEditing())
        cancel();
    if (pending.state == Insert && pending.row != m_rows.size() - 1)
        return; // rows were added since: the insert cannot be its last row again
    storeRow(pending.row, pending.state == Insert ? StoredRow()
                                                  : StoredRow::fromRow(pending.oldValues));
    m_editRow = pending.row;
    m_buffer = pending.values;
    const int p = int(m_view.indexOf(pending.row));
    if (p >= 0)
        setPos(p, false);
    setState(pending.state);
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
}

DataSetBatch::DataSetBatch(DataSet& data)
    : m_data(data), m_previous(data.batchStatements()),
      m_statements(std::make_unique<PreparedStatements>(data.connection()))
{
    data.setBatchStatements(m_statements.get());
}

DataSetBatch::~DataSetBatch()
{
    m_data.setBatchStatements(m_previous);
}

} // namespace kelvora
