#include "core/dataset.h"

#include "core/bast.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/sqlutil.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace kelvora {

// ---- DataSet::StoredRow -----------------------------------------------------

QVariant DataSet::StoredRow::at(int column) const
{
    const auto it = std::lower_bound(m_columns.begin(), m_columns.end(), quint16(column));
    if (it == m_columns.end() || *it != column)
        return {};
    return m_values[it - m_columns.begin()];
}

void DataSet::StoredRow::reserve(int cells)
{
    m_columns.reserve(cells);
    m_values.reserve(cells);
}

void DataSet::StoredRow::append(int column, const QVariant& value)
{
    m_columns.append(quint16(column));
    m_values.append(value);
}

DataSet::StoredRow DataSet::StoredRow::fromRow(const Row& row)
{
    StoredRow stored;
    for (int i = 0; i < row.size(); ++i)
        if (!row[i].isNull())
            stored.append(i, row[i]);
    return stored;
}

DataSet::Row DataSet::StoredRow::toRow(int columns) const
{
    Row row(columns);
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] < columns)
            row[m_columns[i]] = m_values[i];
    return row;
}

void DataSet::StoredRow::remap(const QVector<int>& newColumnOf)
{
    QVector<std::pair<quint16, QVariant>> cells;
    cells.reserve(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i)
        cells.append({quint16(newColumnOf[m_columns[i]]), m_values[i]});
    std::sort(cells.begin(), cells.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    m_columns.clear();
    m_values.clear();
    for (const auto& [column, value] : cells)
        append(column, value);
}

// ---- DataSet -------------------------------------------------------------

DataSetError::DataSetError(const QString& text, const QString& field)
    : std::runtime_error(text.toStdString()), m_text(text), m_field(field)
{
}

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::setConnection(const QSqlDatabase& db)
{
    m_db = db;
    m_hasDb = true;
}

QSqlDatabase DataSet::connection() const
{
    if (m_hasDb)
        return m_db;
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

void DataSet::setCommandText(const QString& sql, const QVariantList& params)
{
    m_sql = sql;
    m_params = params;
}

void DataSet::setUpdateTable(const QString& table, const QString& keyField)
{
    m_table = table;
    m_key = keyField;
    m_tableGiven = !table.isEmpty();
    m_keyGiven = !keyField.isEmpty();
}

void DataSet::detectUpdateTable()
{
    if (!m_tableGiven) {
        // Only a statement over one table names it: with a join the table to
        // write is the caller's choice, never a guess.
        static const QRegularExpression join(
            QStringLiteral("\\bjoin\\b|\\bfrom\\s+[^\\s,;()]+(\\s+(as\\s+)?[^\\s,;()]+)?\\s*,"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,;()]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        m_table = join.match(m_sql).hasMatch() ? QString() : from.match(m_sql).captured(1);
    }
    if (!m_keyGiven) {
        m_key.clear();
        if (const auto* t = SchemaCatalog::instance().table(m_table))
            m_key = t->key;
    }
}

void DataSet::detectKey()
{
    if (m_key.isEmpty()) {
        for (const QString& candidate : {QStringLiteral("sysid"), QStringLiteral("id")})
            if (hasField(candidate)) {
                m_key = candidate;
                break;
            }
    }
}

QVariant DataSet::normalize(const QVariant& value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (kind) {
    case FieldKind::Bool:
        if (value.metaType().id() == QMetaType::Bool)
            return value;
        return QVariant(value.toString().trimmed() != QLatin1String("0") &&
                        value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) !=
                            0 &&
                        !value.toString().trimmed().isEmpty());
    case FieldKind::DateTime: {
        const QDateTime t = TBast::ToDateTime(value);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldKind::Integer: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        return ok ? QVariant(n) : value;
    }
    case FieldKind::Float:
    case FieldKind::Money: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QVariant(d) : value;
    }
    case FieldKind::Blob:
        return value.toByteArray();
    case FieldKind::Text:
    case FieldKind::Memo:
        return value.toString();
    }
    return value;
}

bool DataSet::convertInput(const QVariant& value, FieldKind kind, QVariant* result)
{
    *result = QVariant();
    if (value.isNull() || !value.isValid())
        return true;
    const int type = value.metaType().id();
    const bool text = type == QMetaType::QString || type == QMetaType::QByteArray;
    const QString trimmed = text ? value.toString().trimmed() : QString();
    switch (kind) {
    case FieldKind::Integer: {
        if (text && trimmed.isEmpty())
            return true;
        bool ok = false;
        qlonglong n = text ? trimmed.toLongLong(&ok) : value.toLongLong(&ok);
        if (!ok || (type == QMetaType::Double && value.toDouble() != double(n))) {
            // A whole number written as a decimal ("12.0") still fits.
            const double d = text ? trimmed.toDouble(&ok) : value.toDouble(&ok);
            if (!ok || d != std::trunc(d) || std::abs(d) > 9.0e15)
                return false;
            n = qlonglong(d);
        }
        *result = n;
        return true;
    }
    case FieldKind::Float:
    case FieldKind::Money: {
        if (text && trimmed.isEmpty())
            return true;
        bool ok = false;
        const double d = text ? trimmed.toDouble(&ok) : value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        *result = d;
        return true;
    }
    case FieldKind::DateTime: {
        if (text && trimmed.isEmpty())
            return true;
        QDateTime t = TBast::ToDateTime(value);
        if (!t.isValid() && text) {
            for (const QString& form : {QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d")}) {
                const QDate d = QDate::fromString(trimmed, form);
                if (d.isValid()) {
                    t = QDateTime(d, QTime(0, 0));
                    break;
                }
            }
        }
        if (!t.isValid())
            return false;
        *result = t;
        return true;
    }
    case FieldKind::Bool:
    case FieldKind::Blob:
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    *result = normalize(value, kind);
    return true;
}

void DataSet::readTableColumns()
{
    m_columns.clear();
    if (isReadOnly())
        return;
    for (const QString& c : TableColumns(connection(), m_table))
        m_columns.insert(c.toLower(), c);
}

QString DataSet::tableSql() const
{
    return TBast::IdentifierSql(m_table);
}

QString DataSet::columnSql(const QString& field) const
{
    // The table's own spelling, so a quoted name matches the created column.
    return TBast::IdentifierSql(m_columns.value(field.toLower(), field));
}

void DataSet::requireUpdateTable() const
{
    if (isReadOnly())
        throw DataSetError(QStringLiteral("数据集的语句连接了多个表，没有指定要保存的表，"
                                          "不能保存或删除记录。"));
}

void DataSet::open()
{
    close();
    detectUpdateTable();
    readTableColumns();
    QVariantList values = m_params;
    const QVariantList link = masterValues();
    values << link;
    QSqlQuery query = RunSql(connection(), m_sql, values);
    m_linkValues = link;
    const QSqlRecord rec = query.record();
    m_fields.clear();
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    for (int i = 0; i < rec.count(); ++i) {
        DataField f;
        f.name = rec.fieldName(i);
        if (const auto* col = catalog.column(m_table, f.name)) {
            f.name = col->name;
            f.kind = col->kind;
        } else {
            switch (rec.field(i).metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                f.kind = FieldKind::Integer;
                break;
            case QMetaType::Double:
                f.kind = FieldKind::Float;
                break;
            case QMetaType::Bool:
                f.kind = FieldKind::Bool;
                break;
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                f.kind = FieldKind::DateTime;
                break;
            case QMetaType::QByteArray:
                f.kind = FieldKind::Blob;
                break;
            default:
                f.kind = FieldKind::Text;
            }
        }
        f.label = f.name;
        m_fields << f;
    }
    // The key may be spelt otherwise by the driver (lower case on PostgreSQL).
    if (const int k = fieldIndex(m_key); k >= 0)
        m_key = m_fields[k].name;
    else
        detectKey(); // the fields are known now: sysid or id

    const int n = m_fields.size();
    QVector<std::pair<int, QVariant>> scratch;
    scratch.reserve(n);
    while (query.next()) {
        // The cells are gathered first, so each row is allocated once at its size.
        scratch.clear();
        for (int i = 0; i < n; ++i) {
            QVariant v = query.value(i);
            if (!v.isNull())
                scratch.append({i, normalize(v, m_fields[i].kind)});
        }
        StoredRow row;
        row.reserve(int(scratch.size()));
        for (const auto& [column, value] : scratch)
            row.append(column, value);
        m_rows << std::move(row);
    }
    m_state = Browse;
    rebuildView();
    Q_EMIT afterOpen(this);
    Q_EMIT stateChanged(this);
}

void DataSet::close()
{
    if (m_state == Inactive)
        return;
    m_rows.clear();
    m_view.clear();
    m_buffer.clear();
    m_editRow = -1;
    m_pos = -1;
    m_state = Inactive;
    Q_EMIT rowsReset(this);
    Q_EMIT stateChanged(this);
}

void DataSet::requery()
{
    const QVariant key = isActive() && !isEmpty() ? keyValueOf(rowOfPos(m_pos)) : QVariant();
    const DataFilter filter = m_filter;
    const QString sort = m_sort;
    open();
    m_filter = filter;
    m_sort = sort;
    rebuildView(key);
}

int DataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSet::setFieldOrder(const QList<int>& order)
{
    const int n = int(m_fields.size());
    if (order.size() != n)
        return;
    QVector<bool> seen(n, false);
    bool same = true;
    for (int i = 0; i < n; ++i) {
        const int from = order[i];
        if (from < 0 || from >= n || seen[from])
            return;
        seen[from] = true;
        same = same && from == i;
    }
    if (same)
        return;
    auto permute = [&](auto& list) {
        std::remove_reference_t<decltype(list)> moved;
        moved.reserve(n);
        for (int from : order)
            moved.append(std::move(list[from]));
        list = std::move(moved);
    };
    permute(m_fields);
    QVector<int> newColumnOf(n);
    for (int i = 0; i < n; ++i)
        newColumnOf[order[i]] = i;
    for (StoredRow& row : m_rows)
        row.remap(newColumnOf);
    if (m_buffer.size() == n)
        permute(m_buffer);
    Q_EMIT rowsReset(this);
}

DataField* DataSet::fieldByName(const QString& name)
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

QVariant DataSet::value(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        return {};
    if (isEditing())
        return m_buffer[i];
    const int row = rowOfPos(m_pos);
    return row < 0 ? QVariant() : m_rows[row].at(i);
}

QString DataSet::text(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.metaType().id() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

bool DataSet::isBlank(const QString& name) const
{
    const QVariant v = value(name);
    return v.isNull() || text(name).trimmed().isEmpty();
}

void DataSet::setValue(const QString& name, const QVariant& v)
{
    const int i = fieldIndex(name);
    if (i < 0 || m_state == Inactive)
        return;
    if (!isEditing()) {
        if (isEmpty())
            append();
        else
            edit();
    }
    if (!isEditing())
        return;
    const DataField& f = m_fields[i];
    QVariant normalized;
    if (!convertInput(v, f.kind, &normalized)) {
        const QString what = f.kind == FieldKind::DateTime  ? QStringLiteral("日期")
                             : f.kind == FieldKind::Integer ? QStringLiteral("整数")
                                                            : QStringLiteral("数值");
        throw DataSetError(QStringLiteral("%1：“%2”不是有效的%3，请重新输入！")
                               .arg(f.label.isEmpty() ? f.name : f.label, v.toString(), what),
                           f.name);
    }
    if (m_buffer[i] == normalized && m_buffer[i].isNull() == normalized.isNull())
        return;
    m_buffer[i] = normalized;
    Q_EMIT fieldChanged(this, m_fields[i].name);
    Q_EMIT rowChanged(this, recNo());
}

void DataSet::setPos(int pos, bool notify)
{
    if (m_view.isEmpty())
        pos = -1;
    else
        pos = std::clamp(pos, 0, int(m_view.size()) - 1);
    const bool moved = pos != m_pos;
    m_pos = pos;
    if (notify && moved)
        Q_EMIT afterScroll(this);
}

void DataSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    Q_EMIT stateChanged(this);
}

void DataSet::first()
{
    if (isEditing() && !post())
        return;
    setPos(0);
}

void DataSet::prior()
{
    if (isEditing() && !post())
        return;
    setPos(m_pos - 1);
}

void DataSet::next()
{
    if (isEditing() && !post())
        return;
    setPos(m_pos + 1);
}

void DataSet::last()
{
    if (isEditing() && !post())
        return;
    setPos(int(m_view.size()) - 1);
}

void DataSet::moveTo(int no)
{
    if (isEditing() && !post())
        return;
    setPos(no - 1);
}

bool DataSet::locate(const QString& fieldName, const QVariant& v, Qt::CaseSensitivity cs)
{
    const int i = fieldIndex(fieldName);
    if (i < 0)
        return false;
    for (int p = 0; p < m_view.size(); ++p) {
        const QVariant cell = m_rows[m_view[p]].at(i);
        const bool equal = (cell.isNull() && v.isNull()) ||
                           (!cell.isNull() && !v.isNull() &&
                            (cs == Qt::CaseInsensitive
                                 ? cell.toString().compare(v.toString(), Qt::CaseInsensitive) == 0
                                 : compareValues(cell, normalize(v, m_fields[i].kind)) == 0));
        if (equal) {
            if (isEditing() && !post())
                return false;
            setPos(p);
            return true;
        }
    }
    return false;
}

QVariant DataSet::valueAt(int no, int i) const
{
    if (i < 0 || i >= m_fields.size())
        return {};
    const int row = rowOfPos(no - 1);
    if (row < 0)
        return {};
    if (isEditing() && row == m_editRow)
        return m_buffer[i];
    return m_rows[row].at(i);
}

QVariant DataSet::valueAt(int no, const QString& fieldName) const
{
    return valueAt(no, fieldIndex(fieldName));
}

QVariant DataSet::keyValueOf(int row) const
{
    const int k = keyIndex();
    if (row < 0 || k < 0)
        return {};
    return m_rows[row].at(k);
}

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
    m_editRow = rowOfPos(m_pos);
    m_buffer = m_rows[m_editRow].toRow(int(m_fields.size()));
    setState(Edit);
}

void DataSet::reloadRow(int row)
{
    const int k = keyIndex();
    if (k < 0 || m_buffer[k].isNull() || isReadOnly())
        return;
    const QList<QSqlRecord> fresh = SelectRows(
        connection(),
        QStringLiteral("select * from %1 where %2 = ?").arg(tableSql(), columnSql(m_key)),
        {m_buffer[k]});
    if (fresh.isEmpty())
        return;
    const QSqlRecord& r = fresh.first();
    for (int i = 0; i < m_fields.size(); ++i) {
        const int j = r.indexOf(m_fields[i].name);
        if (j >= 0)
            m_buffer[i] = normalize(r.value(j), m_fields[i].kind);
    }
    m_rows[row] = StoredRow::fromRow(m_buffer);
}

bool DataSet::post()
{
    if (!isEditing())
        return true;
    // A read-only dataset refuses every write; an edit that changed nothing
    // writes nothing.
    if (isReadOnly() &&
        (m_state == Insert || m_rows[m_editRow].toRow(int(m_fields.size())) != m_buffer))
        requireUpdateTable();
    bool abort = false;
    Q_EMIT beforePost(this, &abort);
    if (abort)
        return false;
    const QSqlDatabase db = connection();
    const int k = keyIndex();

    QStringList names;
    QVariantList values;
    if (m_state == Insert) {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (!isWritable(m_fields[i].name) || m_buffer[i].isNull())
                continue;
            names << columnSql(m_fields[i].name);
            values << m_buffer[i];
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
        QSqlQuery q = RunSql(db, sql, values);
        if (k >= 0 && q.next())
            m_buffer[k] = normalize(q.value(0), m_fields[k].kind);
    } else {
        const Row old = m_rows[m_editRow].toRow(int(m_fields.size()));
        for (int i = 0; i < m_fields.size(); ++i) {
            if (i == k || !isWritable(m_fields[i].name))
                continue;
            const bool same = old[i].isNull() == m_buffer[i].isNull() &&
                              (old[i].isNull() || old[i] == m_buffer[i]);
            if (same)
                continue;
            names << columnSql(m_fields[i].name) + QStringLiteral(" = ?");
            values << m_buffer[i];
        }
        if (!names.isEmpty()) {
            QStringList where;
            if (k >= 0 && !old[k].isNull()) {
                where << columnSql(m_key) + QStringLiteral(" = ?");
                values << old[k];
            } else {
                // A table without a key: the row is the one holding every old value.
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
            }
            const QString sql = QStringLiteral("update %1 set %2 where %3")
                                    .arg(tableSql(), names.join(QStringLiteral(", ")),
                                         where.join(QStringLiteral(" and ")));
            // No row written: the row was deleted or its key changed meanwhile.
            if (RunSql(db, sql, values).numRowsAffected() == 0)
                throw DbError(RowChangedSqlError(), sql, KindOf(db));
        }
    }
    m_rows[m_editRow] = StoredRow::fromRow(m_buffer);
    if (m_reloadAfterPost)
        reloadRow(m_editRow);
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
    QVector<int> view;
    for (int r : m_view)
        if (r != row)
            view << (r > row ? r - 1 : r);
    m_view = view;
    const int pos = std::min(m_pos, int(m_view.size()) - 1);
    m_pos = -2; // force the scroll notice
    Q_EMIT rowsReset(this);
    setPos(pos);
}

QVariantList DataSet::masterValues() const
{
    QVariantList values;
    if (!m_master)
        return values;
    for (const QString& f : m_masterFields)
        values << m_master->value(f);
    return values;
}

void DataSet::setMasterSource(DataSet* master, const QStringList& masterFields,
                              const QStringList& detailFields)
{
    for (const auto& c : m_masterLinks)
        disconnect(c);
    m_masterLinks.clear();
    m_master = master;
    m_masterFields = master ? masterFields : QStringList();
    m_detailFields = detailFields.isEmpty() ? m_masterFields : detailFields;
    if (!master)
        return;
    auto follow = [this](DataSet*) { followMaster(); };
    m_masterLinks << connect(master, &DataSet::afterScroll, this, follow)
                  << connect(master, &DataSet::afterOpen, this, follow)
                  << connect(master, &DataSet::afterPost, this, follow)
                  << connect(master, &DataSet::stateChanged, this, [this](DataSet* m) {
                         if (!m->isActive())
                             followMaster();
                     });
}

void DataSet::followMaster()
{
    if (!m_master || !m_master->isActive()) {
        if (isEditing())
            cancel();
        close();
        return;
    }
    if (isActive() && masterValues() == m_linkValues)
        return;
    // A pending detail row is written before the rows change.
    if (isEditing() && !post())
        cancel();
    open();
}

void DataSet::setFilter(const DataFilter& filter)
{
    if (isEditing() && !post())
        return;
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_filter = filter;
    rebuildView(key);
}

void DataSet::setSort(const QString& clause)
{
    if (isEditing() && !post())
        return;
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_sort = clause.trimmed();
    rebuildView(key);
}

void DataSet::rebuildView(const QVariant& keepKey)
{
    m_view.clear();
    for (int r = 0; r < m_rows.size(); ++r) {
        const StoredRow& row = m_rows[r];
        const bool keep = m_filter.isEmpty() || m_filter.matches([&](const QString& name) {
            const int i = fieldIndex(name);
            return i < 0 ? QVariant() : row.at(i);
        });
        if (keep)
            m_view << r;
    }
    if (!m_sort.isEmpty()) {
        QList<QPair<int, bool>> keys; // field index, ascending
        // Each part is a name as SQL writes it (quoted when it must be),
        // then ASC or DESC.
        static const QRegularExpression part(
            QStringLiteral("^\\s*(\"(?:[^\"]|\"\")*\"|[^\\s\"]+)\\s*(\\w*)\\s*$"));
        for (const QString& text : m_sort.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto m = part.match(text);
            const int i = m.hasMatch() ? fieldIndex(TBast::UnquoteIdentifier(m.captured(1))) : -1;
            if (i < 0)
                continue;
            const bool asc = m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0;
            keys << qMakePair(i, asc);
        }
        std::stable_sort(m_view.begin(), m_view.end(), [&](int a, int b) {
            for (const auto& [i, asc] : keys) {
                const int c = compareValues(m_rows[a].at(i), m_rows[b].at(i));
                if (c != 0)
                    return asc ? c < 0 : c > 0;
            }
            return false;
        });
    }
    int pos = m_view.isEmpty() ? -1 : 0;
    if (!keepKey.isNull()) {
        const int k = keyIndex();
        for (int p = 0; p < m_view.size() && k >= 0; ++p)
            if (m_rows[m_view[p]].at(k) == keepKey) {
                pos = p;
                break;
            }
    }
    m_pos = -2;
    Q_EMIT rowsReset(this);
    setPos(pos);
}

} // namespace kelvora
