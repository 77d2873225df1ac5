// The columns a dataset does not hold from its open: read later for every
// row held (fetchFields) into the column store beside the rows, or for one
// row read whole (setWholeRecords).

#include "core/dataset.h"

#include "core/dberror.h"
#include "core/sqltext.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/storedrow_p.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace kelvora {

using namespace storedrow;

void LateColumn::set(int row, const StoredRow::Cell& c)
{
    Entry& e = entries[size_t(row)];
    if (c.tag == NullCell) {
        e = {};
        return;
    }
    if (c.tag == Utf16Text && bytes.size() % 2)
        bytes.push_back(0);
    e.offset = quint32(bytes.size());
    e.size = quint32(c.size);
    e.tag = c.tag;
    bytes.insert(bytes.end(), c.data, c.data + c.size);
}

DataField DataSet::tableField(const QString& column) const
{
    DataField f;
    if (const auto* col = SchemaCatalog::instance().column(m_table, column)) {
        f.name = col->name;
        f.kind = col->kind;
    } else {
        f.name = m_columns.value(column.toLower(), column);
        f.kind = m_columnKinds.value(column.toLower(), FieldKind::Text);
    }
    f.label = f.name;
    f.visible = false;
    f.displayFormat = m_displayFormats.value(f.name.toLower());
    return f;
}

void DataSet::addTableFields(const QStringList& columns, bool partial)
{
    if (columns.isEmpty())
        return;
    for (const QString& c : columns) {
        m_fields << tableField(c);
        if (partial)
            m_partial.insert(c.toLower());
    }
    if (partial)
        m_wholeKeys.clear(); // no row holds the new columns yet
    if (isEditing())
        m_buffer.resize(m_fields.size());
}

QString DataSet::rowKeyText(int row) const
{
    return row < 0 || row >= m_rows.size() ? QString() : keyValueOf(row).toString();
}

bool DataSet::selectListsOneTable(qsizetype* fromAt) const
{
    // "select <list> from <table> <rest>" over the update table alone, so that
    // another list before its "from" reads the same rows.
    if (m_tableGiven)
        return false;
    static const QRegularExpression head(QStringLiteral("^\\s*select\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression grouped(
        QStringLiteral("\\b(distinct|group\\s+by|having|union|intersect|except|join)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!head.match(m_sql).hasMatch() || grouped.match(m_sql).hasMatch())
        return false;
    const QStringView sql(m_sql);
    const qsizetype at = ScanOutsideQuotes(sql, [&](qsizetype i, QChar, int depth) {
        return depth == 0 && i > 0 && sql[i - 1].isSpace() &&
               sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0 &&
               (i + 4 >= sql.size() || sql[i + 4].isSpace());
    });
    if (at < 0)
        return false;
    *fromAt = at;
    return true;
}

void DataSet::readFieldsForRows(const QList<int>& fields)
{
    const int k = keyIndex();
    const int n = int(fields.size());
    if (k < 0 || n == 0 || m_rows.isEmpty())
        return;
    // The held rows by key: whole numbers without decoding, else by text.
    bool whole = true;
    for (const StoredRow& row : std::as_const(m_rows)) {
        const quint8 tag = row.cell(k).tag;
        if (tag != NullCell && !isWhole(tag)) {
            whole = false;
            break;
        }
    }
    // The answer comes as a rule in the held rows' order: each key is first
    // compared with the row expected next, and only a miss builds the
    // lookup by key.
    QHash<qint64, int> rowOfWhole;
    QHash<QString, int> rowOfText;
    bool hashed = false;
    auto hashRows = [&] {
        for (int r = 0; r < m_rows.size(); ++r) {
            const StoredRow::Cell c = m_rows.at(r).cell(k);
            if (c.tag == NullCell)
                continue;
            if (whole)
                rowOfWhole.insert(wholeOf(c), r);
            else
                rowOfText.insert(StoredRow::decode(c).toString(), r);
        }
        hashed = true;
    };
    int expected = 0;
    auto rowOf = [&](const QVariant& key) {
        bool ok = true;
        const qint64 number = whole ? key.toLongLong(&ok) : 0;
        if (!ok)
            return -1;
        if (expected < m_rows.size()) {
            const StoredRow::Cell c = m_rows.at(expected).cell(k);
            if (c.tag != NullCell &&
                (whole ? wholeOf(c) == number
                       : StoredRow::decode(c).toString() == key.toString()))
                return expected++;
        }
        if (!hashed)
            hashRows();
        const int r = whole ? rowOfWhole.value(number, -1) : rowOfText.value(key.toString(), -1);
        if (r >= 0)
            expected = r + 1;
        return r;
    };
    // Columns behind all a row's block holds (the usual case: new fields)
    // go into the column store beside the rows as they are read, so no row
    // is copied; a row whose block covers a column read (read whole, or
    // written since) takes the values into its block after the read.
    const int columns = int(m_fields.size());
    const int lowest = *std::min_element(fields.begin(), fields.end());
    if (m_late.size() < size_t(columns))
        m_late.resize(size_t(columns));
    for (int f : fields)
        m_late[size_t(f)] = LateColumn();
    m_lateFrom = std::min(m_lateFrom, lowest);
    for (int f : fields)
        m_late[size_t(f)].entries.resize(size_t(m_rows.size()));
    QHash<int, Row> merged; // row -> the values read, for the rows whose block covers them
    std::vector<bool> seen(size_t(m_rows.size()), false);
    QVector<FieldKind> kinds(n);
    QStringList written{columnSql(m_key)};
    for (int c = 0; c < n; ++c) {
        kinds[c] = m_fields[fields[c]].kind;
        written << columnSql(m_fields[fields[c]].name);
    }
    const QSqlDatabase db = connection();
    StoredRow::Builder builder;
    auto take = [&](QSqlQuery& q, const QString& sql) {
        std::optional<StallGuard> watch(std::in_place, db);
        while (q.next()) {
            const int r = rowOf(q.value(0));
            if (r < 0)
                continue;
            seen[size_t(r)] = true;
            const bool beside = lowest >= StoredRow::Builder::columnsOf(m_rows[r]);
            const bool edited = isEditing() && r == m_editRow;
            Row* into = nullptr;
            if (!beside || edited) {
                into = &merged[r];
                into->resize(n);
            }
            for (int c = 0; c < n; ++c) {
                const QVariant v = q.value(c + 1);
                const bool text = kinds[c] == FieldKind::Text || kinds[c] == FieldKind::Memo;
                const bool isString = v.metaType().id() == QMetaType::QString;
                if (beside) {
                    builder.start(1);
                    if (text && isString)
                        builder.addText(0, *static_cast<const QString*>(v.constData()));
                    else
                        builder.add(0, normalize(v, kinds[c]));
                    m_late[size_t(fields[c])].set(r, builder.onlyCell());
                }
                if (into)
                    (*into)[c] = text && isString ? v : normalize(v, kinds[c]);
            }
        }
        watch.reset();
        CheckFetched(db, q, sql);
    };
    try {
        // Many rows: the statement again with these columns, one pass; the
        // rows it no longer gives (added or changed since) are read by key
        // below.
        qsizetype fromAt = 0;
        if (m_rows.size() > 256 && selectListsOneTable(&fromAt)) {
            const QString sql = QStringLiteral("select ") + written.join(QStringLiteral(", ")) +
                                QLatin1Char(' ') + m_sql.mid(fromAt);
            QSqlQuery q = RunSql(db, sql, m_params + m_linkValues);
            take(q, sql);
        }
        QVariantList keys;
        for (int r = 0; r < m_rows.size(); ++r)
            if (!seen[size_t(r)])
                if (const QVariant key = keyValueOf(r); !key.isNull())
                    keys << key;
        constexpr int Chunk = 500;
        for (qsizetype at = 0; at < keys.size(); at += Chunk) {
            const QVariantList part = keys.mid(at, Chunk);
            const QString sql =
                QStringLiteral("select %1 from %2 where %3 in (%4)")
                    .arg(written.join(QStringLiteral(", ")), tableSql(), columnSql(m_key),
                         QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            QSqlQuery q = RunSql(db, sql, part);
            take(q, sql);
        }
    } catch (...) {
        // Nothing read is kept: the fields go again (fetchFields).
        for (int f : fields)
            m_late[size_t(f)] = LateColumn();
        throw;
    }
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const int r = it.key();
        const Row& read = it.value();
        if (lowest < StoredRow::Builder::columnsOf(m_rows[r])) {
            Row values = heldRow(r);
            for (int c = 0; c < n; ++c)
                values[fields[c]] = read[c];
            storeRow(r, StoredRow::fromRow(values));
        }
        // The row being edited shows the values read where it holds none.
        if (isEditing() && r == m_editRow)
            for (int c = 0; c < n; ++c)
                if (m_buffer[fields[c]].isNull())
                    m_buffer[fields[c]] = read[c];
    }
}

void DataSet::storeRow(int row, StoredRow&& stored)
{
    m_rows[row] = std::move(stored);
    for (LateColumn& column : m_late)
        if (size_t(row) < column.entries.size())
            column.entries[size_t(row)] = {};
}

void DataSet::eraseLate(int row)
{
    for (LateColumn& column : m_late)
        if (size_t(row) < column.entries.size())
            column.entries.erase(column.entries.begin() + row);
}

void DataSet::foldLate()
{
    if (m_late.empty())
        return;
    for (int r = 0; r < m_rows.size(); ++r) {
        const int held = StoredRow::Builder::columnsOf(m_rows[r]);
        bool any = false;
        for (size_t f = size_t(std::max(held, 0)); f < m_late.size() && !any; ++f)
            any = m_late[f].cell(r).tag != NullCell;
        if (any)
            m_rows[r] = StoredRow::fromRow(heldRow(r));
    }
    m_late.clear();
    m_lateFrom = std::numeric_limits<int>::max();
}

void DataSet::fetchFields(const QStringList& names)
{
    if (m_state == Inactive || m_localOnly || isReadOnly() || keyIndex() < 0)
        return;
    QStringList added;
    QList<int> partial;
    for (const QString& name : names) {
        const QString lower = name.trimmed().toLower();
        if (!m_columns.contains(lower))
            continue;
        const int i = fieldIndex(lower);
        if (i < 0) {
            if (!added.contains(m_columns.value(lower), Qt::CaseInsensitive))
                added << m_columns.value(lower);
        } else if (m_partial.contains(lower) && !partial.contains(i)) {
            partial << i;
        }
    }
    if (added.isEmpty() && partial.isEmpty())
        return;
    // The values are read before anything changes: a failed read leaves the
    // dataset as it was.
    const int first = int(m_fields.size());
    const QList<DataField> before = m_fields;
    addTableFields(added, false);
    QList<int> fields = partial;
    for (int i = first; i < m_fields.size(); ++i)
        fields << i;
    try {
        readFieldsForRows(fields);
    } catch (...) {
        m_fields = before;
        if (isEditing())
            m_buffer.resize(m_fields.size());
        throw;
    }
    for (int i : partial)
        m_partial.remove(m_fields[i].name.toLower());
    if (!added.isEmpty())
        Q_EMIT rowsReset(this);
}

void DataSet::setWholeRecords(bool on)
{
    m_wholeRecords = on;
    if (!on || m_state == Inactive || m_localOnly || isReadOnly() || keyIndex() < 0)
        return;
    QStringList missing;
    for (const QString& c : std::as_const(m_columnOrder))
        if (fieldIndex(c) < 0)
            missing << c;
    if (!missing.isEmpty()) {
        addTableFields(missing, true);
        Q_EMIT rowsReset(this);
    }
    if (!isEditing())
        readWholeRowQuietly(rowOfPos(m_pos));
}

void DataSet::readWholeRecord()
{
    if (!isEditing())
        readWholeRow(rowOfPos(m_pos));
}

void DataSet::readWholeRow(int row)
{
    const int k = keyIndex();
    if (m_partial.isEmpty() || row < 0 || row >= m_rows.size() || k < 0 || isReadOnly() ||
        m_localOnly)
        return;
    const QVariant key = keyValueOf(row);
    if (key.isNull() || m_wholeKeys.contains(key.toString()))
        return;
    Row values = heldRow(row);
    if (!readStoredRow(key, values, false))
        return;
    storeRow(row, StoredRow::fromRow(values));
    m_wholeKeys.insert(key.toString());
    const int p = int(m_view.indexOf(row));
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
}

bool DataSet::readWholeRowQuietly(int row)
{
    try {
        readWholeRow(row);
        return true;
    } catch (const DbError&) {
        // The row keeps what it holds; an edit of it writes only what changes.
        return false;
    }
}

} // namespace kelvora
