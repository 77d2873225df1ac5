// A dataset's statement, fields, cursor and view (filter and sort). Its held
// rows are in core/storedrow.cpp, the columns read after the open in
// core/latecolumns.cpp, its writes in core/datasetwrite.cpp.

#include "core/dataset.h"

#include "core/bast.h"
#include "core/datamodule.h"
#include "core/numberlimits.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/storedrow_p.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kelvora {

using namespace storedrow;

namespace {

// The kind of a column the schema catalogue does not list (a user-defined
// register column) from the type the database declares for it.
FieldKind KindOfDeclaredType(const QString& type)
{
    // Both databases' spellings come through here. Lower-casing first lets the tests below work on
    // one form, and a word none of them takes goes to the catalogue's own word table.
    const QString t = type.trimmed().toLower();
    // The prefix takes "timestamp without time zone" and "timestamp with time zone" alike, while
    // "date" has to be the whole type.
    if (t.startsWith(QLatin1String("timestamp")) || t == QLatin1String("date"))
        return FieldKind::DateTime;
    if (t == QLatin1String("double precision"))
        return FieldKind::Float;
    if (t == QLatin1String("bytea") || t == QLatin1String("blob"))
        return FieldKind::Blob;
    if (t.startsWith(QLatin1String("character")))
        return FieldKind::Text;
    return SchemaCatalog::kindOfTypeWord(t);
}

// The names of a sort clause: "name ASC,other DESC", a name quoted when SQL
// must quote it, and whether it ascends. Unreadable parts are left out.
QList<QPair<QString, bool>> SortParts(const QString& clause)
{
    // Group 1 is the name, either quoted with "" standing for a quote inside it, or a run without
    // blanks and quotes. Group 2 is the optional direction word. A part with a third word, such as
    // "name DESC x", does not match and is dropped.
    static const QRegularExpression part(
        QStringLiteral("^\\s*(\"(?:[^\"]|\"\")*\"|[^\\s\"]+)\\s*(\\w*)\\s*$"));
    // The entries end at the commas outside quotes: a quoted name may hold
    // a comma or a blank.
    QStringList texts{QString()};
    bool quoted = false;
    // The quotes stay in the text for UnquoteIdentifier to remove. A doubled quote inside a name
    // flips the flag twice and so leaves it as it was. For example, "a,b" DESC,c with the first
    // name quoted splits into two entries, not three.
    for (const QChar c : clause) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted)
            texts << QString();
        else
            texts.last() += c;
    }
    QList<QPair<QString, bool>> parts;
    for (const QString& text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        const auto m = part.match(text);
        if (!m.hasMatch())
            continue;
        // Any word but DESC, and no word at all, means ascending: "name" gives true and "name
        // desc" gives false.
        parts << qMakePair(TBast::UnquoteIdentifier(m.captured(1)),
                           m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0);
    }
    return parts;
}

} // namespace


// The base class gets the text as UTF-8 bytes for what(); m_text keeps the QString. The field may
// be empty when the error concerns no single field.
DataSetError::DataSetError(const QString& text, const QString& field)
    : std::runtime_error(text.toStdString()), m_text(text), m_field(field)
{
}

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::setConnection(const QSqlDatabase& db)
{
    // The flag, not the state of the handle, records that a connection was given, so connection()
    // returns this one even while it is closed.
    m_db = db;
    m_hasDb = true;
}

QSqlDatabase DataSet::connection() const
{
    if (m_hasDb)
        return m_db;
    // The data module's connection is looked up at each call, so nothing is kept here that could
    // outlive it. Without a data module the result is an invalid connection.
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

void DataSet::setCommandText(const QString& sql, const QVariantList& params)
{
    // Rows already held stay as they are until the next open. The parameters are bound ahead of
    // the master's link values, so their placeholders must come first in the statement.
    m_sql = sql;
    m_params = params;
}

void DataSet::setDisplayFormat(const QString& field, const QString& pattern)
{
    // The pattern is kept apart from the fields because open builds those anew and looks it up
    // again by the lower-case name. A field that exists now gets it at once.
    m_displayFormats.insert(field.toLower(), pattern);
    if (const int f = fieldIndex(field); f >= 0)
        m_fields[f].displayFormat = pattern;
}

void DataSet::setUpdateTable(const QString& table, const QString& keyField)
{
    // An empty name clears its flag and hands the choice back to detectUpdateTable at the next
    // open. A name that is given stays fixed across opens.
    m_table = table;
    m_key = keyField;
    m_tableGiven = !table.isEmpty();
    m_keyGiven = !keyField.isEmpty();
}

void DataSet::detectUpdateTable()
{
    // The table is worked out again at each open, so a changed statement does not keep the table
    // of the earlier one. This has to run before readTableColumns and the catalogue look-ups,
    // which go by m_table.
    if (!m_tableGiven) {
        // Only a statement over one table names it: with a join the table to
        // write is the caller's choice, never a guess.
        static const QRegularExpression join(
            QStringLiteral("\\bjoin\\b|\\bfrom\\s+[^\\s,;()]+(\\s+(as\\s+)?[^\\s,;()]+)?\\s*,"),
            QRegularExpression::CaseInsensitiveOption);
        // The name is the word after the first "from". "select * from a x, b" already matched the
        // join pattern through its comma and gives no table; "select * from a order by x,y" does
        // not match it and gives "a".
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,;()]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        m_table = join.match(m_sql).hasMatch() ? QString() : from.match(m_sql).captured(1);
    }
    if (!m_keyGiven) {
        // A table the catalogue lacks leaves the key empty here; open then tries detectKey, once
        // the fields are known.
        m_key.clear();
        if (const auto* t = SchemaCatalog::instance().table(m_table))
            m_key = t->key;
    }
}

void DataSet::detectKey()
{
    if (m_key.isEmpty()) {
        // The order matters: where both columns are present, sysid is taken.
        for (const QString& candidate : {QStringLiteral("sysid"), QStringLiteral("id")})
            if (hasField(candidate)) {
                m_key = candidate;
                break;
            }
    }
}

// The lenient conversion, for values that were read or have passed convertInput. It reports no
// failure: a number that cannot be read stays as it came, while an unreadable date becomes null.
QVariant DataSet::normalize(const QVariant& value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (kind) {
    case FieldKind::Bool:
        if (value.metaType().id() == QMetaType::Bool)
            return value;
        // Works on the text form, so numbers and texts share one rule: 0, "0", "False" and blanks
        // give false, and 1, 2 or "yes" give true.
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
        // A stored text such as "12a" in a number column is passed on unchanged, so it can still
        // be shown instead of disappearing.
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

// The strict counterpart of normalize, for entered values. It returns false when a number or date
// cannot be read, with *result left null. A null input, and a blank text for a number or date,
// succeed and give null.
bool DataSet::convertInput(const QVariant& value, FieldKind kind, QVariant* result)
{
    *result = QVariant();
    if (value.isNull() || !value.isValid())
        return true;
    const int type = value.metaType().id();
    // Blank means "no value" just for numbers and dates. The text kinds leave the switch and keep
    // their blanks as typed.
    const bool text = type == QMetaType::QString || type == QMetaType::QByteArray;
    const QString trimmed = text ? value.toString().trimmed() : QString();
    switch (kind) {
    case FieldKind::Integer: {
        if (text && trimmed.isEmpty())
            return true;
        bool ok = false;
        qlonglong n = text ? trimmed.toLongLong(&ok) : value.toLongLong(&ok);
        // Converting a double to a whole number succeeds even when it loses a fraction, so ok
        // alone proves little. 2.5 differs from the converted number, enters this branch and is
        // refused by the trunc test.
        if (!ok || (type == QMetaType::Double && value.toDouble() != double(n))) {
            // A whole number written as a decimal ("12.0") still fits.
            const double d = text ? trimmed.toDouble(&ok) : value.toDouble(&ok);
            // The bound lies just under 2^53, up to which a double holds whole numbers exactly. It
            // applies to this decimal route alone: a plain run of digits was already converted
            // exactly above. NaN fails the trunc test and infinity fails the bound.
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
        // Texts such as "inf" and "nan" convert without an error, so they have to be refused by
        // value.
        if (!ok || !std::isfinite(d))
            return false;
        *result = d;
        return true;
    }
    case FieldKind::DateTime: {
        if (text && trimmed.isEmpty())
            return true;
        QDateTime t = TBast::ToDateTime(value);
        // A second chance for texts whose month or day lacks its leading zero. The result is
        // midnight of that day, which TextOf shows without a time.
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

// Must run after detectUpdateTable and before open builds the fields, which take their kind and
// spelling from these maps. The keys are lower case, so look-ups ignore case while the values keep
// the table's own spelling.
void DataSet::readTableColumns()
{
    m_columns.clear();
    m_limits.clear();
    m_columnOrder.clear();
    m_columnKinds.clear();
    if (isReadOnly())
        return;
    for (const auto& [name, type] : TableColumnTypes(connection(), m_table)) {
        m_columns.insert(name.toLower(), name);
        m_columnOrder << name;
        m_columnKinds.insert(name.toLower(), KindOfDeclaredType(type));
    }
    for (const ColumnLimit& c : TableColumnLimits(connection(), m_table)) {
        // A column without a positive limit gets no entry; setValue then reads 0 and skips the
        // length check.
        if (c.maxChars > 0)
            m_limits.insert(c.name.toLower(), c.maxChars);
    }
    m_numberLimits = TableNumberLimits(connection(), m_table);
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
    // The exception carries no field name, since the statement as a whole is what prevents the
    // write.
    if (isReadOnly())
        throw DataSetError(QStringLiteral("数据集的语句连接了多个表，没有指定要保存的表，"
                                          "不能保存或删除记录。"));
}

void DataSet::open()
{
    // From here until Browse is set, after the last row is fetched, the dataset is inactive. An
    // exception on the way therefore leaves it closed and not half open.
    close();
    m_partial.clear();
    m_wholeKeys.clear();
    detectUpdateTable();
    readTableColumns();
    m_goneColumns.clear();
    QVariantList values = m_params;
    // Read once and used twice: bound after the statement's own parameters, and kept in
    // m_linkValues so that followMaster can tell whether the master's values have changed.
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
        // The kind comes from the best source that knows the column: the shipped schema, then the
        // type declared in the database, then the driver's type, which is left for results such as
        // count(*). The first two also replace the driver's spelling of the name.
        if (const auto* col = catalog.column(m_table, f.name)) {
            f.name = col->name;
            f.kind = col->kind;
        } else if (const auto kind = m_columnKinds.constFind(f.name.toLower());
                   kind != m_columnKinds.cend()) {
            // A column of the table the shipped schema lacks (user-defined).
            f.name = m_columns.value(f.name.toLower());
            f.kind = kind.value();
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
        f.displayFormat = m_displayFormats.value(f.name.toLower());
        m_fields << f;
    }
    // The key may be spelt otherwise by the driver (lower case on PostgreSQL).
    if (const int k = fieldIndex(m_key); k >= 0)
        m_key = m_fields[k].name;
    else
        detectKey(); // the fields are known now: sysid or id

    // Each cell goes straight from the driver's value into the row's block:
    // texts without a copy, stored date texts read digit by digit, the rest
    // through normalize.
    const int n = int(m_fields.size());
    QVector<FieldKind> kinds(n);
    for (int i = 0; i < n; ++i)
        kinds[i] = m_fields[i].kind;
    StoredRow::Builder builder;
    // The guard sits in an optional so that reset can end it right after the loop; the error
    // check, the view and the slots of the signals below run without it.
    std::optional<StallGuard> watch(std::in_place, connection());
    while (query.next()) {
        builder.start(n);
        for (int i = 0; i < n; ++i) {
            const QVariant v = query.value(i);
            if (v.isNull())
                continue;
            const bool isString = v.metaType().id() == QMetaType::QString;
            if (isString && (kinds[i] == FieldKind::Text || kinds[i] == FieldKind::Memo)) {
                // The metatype test above is what allows this cast: it reads the variant's own
                // string in place instead of making a QString through toString.
                builder.addText(i, *static_cast<const QString*>(v.constData()));
                continue;
            }
            qint64 moment = 0;
            // A date text that packStoredDate does not take falls through to normalize, which
            // tries ToDateTime and gives null when that fails too.
            if (isString && kinds[i] == FieldKind::DateTime &&
                packStoredDate(*static_cast<const QString*>(v.constData()), &moment)) {
                builder.addMoment(i, moment);
                continue;
            }
            builder.add(i, normalize(v, kinds[i]));
        }
        m_rows.append(builder.finish());
    }
    watch.reset();
    // next() returns false at the end of the rows and also on a failure, and lastError tells the
    // two apart. The rows fetched so far are dropped so that part of a result is not taken for the
    // whole.
    if (query.lastError().type() != QSqlError::NoError) {
        m_rows.clear();
        m_late.clear();
        CheckFetched(connection(), query, m_sql);
    }
    // Appending leaves spare capacity behind; with all rows in, it can be given back.
    m_rows.squeeze();
    m_state = Browse;
    // Adds the table's columns that the statement did not select. This needs the key among the
    // fields, and a local-only dataset is left as the statement made it.
    if (m_wholeRecords && !m_localOnly && keyIndex() >= 0) {
        QStringList missing;
        for (const QString& c : std::as_const(m_columnOrder))
            if (fieldIndex(c) < 0)
                missing << c;
        addTableFields(missing, true);
    }
    // The view and cursor are in place before afterOpen. A linked detail already hears afterScroll
    // from here and opens then; when afterOpen follows, followMaster finds the same link values
    // and does nothing.
    rebuildView();
    Q_EMIT afterOpen(this);
    Q_EMIT stateChanged(this);
}

void DataSet::close()
{
    // Closing twice emits nothing the second time. A pending edit is dropped, not posted, so a
    // caller that wants it kept must post first. The filter and sort stay set and apply again at
    // the next open.
    if (m_state == Inactive)
        return;
    m_rows.clear();
    m_late.clear();
    // No field index reaches this value, so cellAt looks for no late column until one is added.
    m_lateFrom = std::numeric_limits<int>::max();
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
    // The key has to be read before open discards the rows. It is null without rows or without a
    // key field, and the cursor then ends on the first row.
    const QVariant key = isActive() && !isEmpty() ? keyValueOf(rowOfPos(m_pos)) : QVariant();
    // open emits signals whose slots may set another filter or sort. The copies put the earlier
    // ones back, and the second rebuildView returns to the kept row.
    const DataFilter filter = m_filter;
    const QString sort = m_sort;
    open();
    m_filter = filter;
    m_sort = sort;
    rebuildView(key);
}

int DataSet::fieldIndex(const QString& name) const
{
    // With two fields of the same name, as a join can give, the first one is found.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSet::setFieldOrder(const QList<int>& order)
{
    // order[i] is the present index of the field that is to stand at i: fields A, B, C with {2, 0,
    // 1} become C, A, B. An order that is not a full permutation is ignored before anything has
    // moved.
    const int n = int(m_fields.size());
    if (order.size() != n)
        return;
    // The check for repeats matters because permute moves the items out: an index used twice would
    // take an emptied one the second time.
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
    // The rows need the inverse map, from old column to new. For {2, 0, 1} that is 2 to 0, 0 to 1
    // and 1 to 2, so newColumnOf holds {1, 2, 0}.
    QVector<int> newColumnOf(n);
    for (int i = 0; i < n; ++i)
        newColumnOf[order[i]] = i;
    // Late columns are kept by field index outside the row blocks, so they must be dealt with
    // before the blocks are remapped.
    foldLate();
    for (StoredRow& row : m_rows)
        row.remap(newColumnOf);
    if (m_buffer.size() == n)
        permute(m_buffer);
    Q_EMIT rowsReset(this);
}

DataField* DataSet::fieldByName(const QString& name)
{
    // The pointer goes into m_fields, so it must not be kept across an open or another change of
    // the field list.
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

QVariant DataSet::value(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        return {};
    // During an edit the buffer answers, so callers, linked details among them, see values not yet
    // posted. An unknown field and an empty dataset both give a null value.
    if (isEditing())
        return m_buffer[i];
    const int row = rowOfPos(m_pos);
    return row < 0 ? QVariant() : valueOfCell(row, i);
}

QString DataSet::text(const QString& name) const
{
    return TextOf(value(name));
}

QString DataSet::TextOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        // A moment at exactly midnight is shown as a plain date, since date columns hold their
        // days that way.
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is shown as 0.3 and not as
    // 0.30000000000000004.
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
    int i = fieldIndex(name);
    // A value for a field the statement does not give and the table does not
    // hold would be lost without a word (a column name the driver spells
    // otherwise).
    const QString unknown = QStringLiteral("数据中没有“%1”这一项，它的值不能保存！").arg(name);
    // Tested before the state, so an unknown name throws even on a closed dataset, where a value
    // for a known field is merely ignored.
    if (i < 0 && !isTableColumn(name))
        throw DataSetError(unknown, name);
    if (m_state == Inactive)
        return;
    // A column of the table not held, or held only for whole rows, is read
    // first: the edit compares against the stored value.
    const bool partial = i >= 0 && m_partial.contains(name.toLower()) && m_state != Insert &&
                         !m_wholeKeys.contains(rowKeyText(isEditing() ? m_editRow : rowOfPos(m_pos)));
    if ((i < 0 && isTableColumn(name)) || partial) {
        fetchFields({name});
        // fetchFields may have added the field, so its index is looked up again. The reference to
        // the field is taken further down for the same reason: the list may have grown.
        i = fieldIndex(name);
    }
    if (i < 0)
        throw DataSetError(unknown, name);
    // Setting a value starts the edit by itself: a new row when the view is empty, otherwise the
    // current row. The state is tested again afterwards in case no edit came about.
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
    // From here to the write into m_buffer, each check throws before anything is stored. A refused
    // value leaves the old one in place, with the edit still open.
    if (!convertInput(v, f.kind, &normalized)) {
        const QString what = f.kind == FieldKind::DateTime  ? QStringLiteral("日期")
                             : f.kind == FieldKind::Integer ? QStringLiteral("整数")
                                                            : QStringLiteral("数值");
        throw DataSetError(QStringLiteral("%1：“%2”不是有效的%3，请重新输入！")
                               .arg(f.label.isEmpty() ? f.name : f.label, v.toString(), what),
                           f.name);
    }
    // Entering the value already held emits no signal. The extra null test keeps a null apart from
    // an empty value.
    if (m_buffer[i] == normalized && m_buffer[i].isNull() == normalized.isNull())
        return;
    if (!m_localOnly && !normalized.isNull() &&
        (f.kind == FieldKind::Integer || f.kind == FieldKind::Float ||
         f.kind == FieldKind::Money)) {
        // The limit counts for both signs, and the limit itself is still accepted: with 999.99,
        // both 1000 and -1000 are refused.
        const auto limit = m_numberLimits.constFind(f.name.toLower());
        if (limit != m_numberLimits.cend() && isWritable(f.name) &&
            std::abs(normalized.toDouble()) > limit.value())
            throw DataSetError(DBErrorText(DbErrorClass::NumberOutOfRange, {},
                                           f.label.isEmpty() ? f.name : f.label),
                               f.name);
    }
    if (!m_localOnly && normalized.metaType().id() == QMetaType::QString) {
        // What a column of the table cannot hold whole is refused here, on
        // both kinds alike: SQLite would store it as it is (or cut it at a
        // NUL), PostgreSQL refuse it in its own words.
        const QString& text = *static_cast<const QString*>(normalized.constData());
        const QString caption = f.label.isEmpty() ? f.name : f.label;
        // A NUL is refused for any field here, whereas the length limit below concerns just the
        // table's writable columns.
        if (text.contains(QChar(0)))
            throw DataSetError(DBErrorText(DbErrorClass::NulInText, {}, caption), f.name);
        const int limit = m_limits.value(f.name.toLower());
        if (limit > 0 && isWritable(f.name) && TextChars(text) > limit)
            throw DataSetError(
                QStringLiteral("“%1”最多只能输入%2个字符，您输入了%3个字符，请核对！")
                    .arg(caption)
                    .arg(limit)
                    .arg(TextChars(text)),
                f.name);
    }
    m_buffer[i] = normalized;
    Q_EMIT fieldChanged(this, m_fields[i].name);
    Q_EMIT rowChanged(this, recNo());
}

void DataSet::setPos(int pos, bool notify)
{
    // Clamping lets callers pass positions past either end: with 5 rows, 7 becomes 4 and -1
    // becomes 0. This is why prior and next need no bounds test. -1 is kept for an empty view.
    if (m_view.isEmpty())
        pos = -1;
    else
        pos = std::clamp(pos, 0, int(m_view.size()) - 1);
    // The row is completed before m_pos changes and afterScroll is sent, so slots find its columns
    // already read. m_view turns the position into an index of m_rows.
    if (m_wholeRecords && pos >= 0 && !isEditing())
        readWholeRowQuietly(m_view[pos]);
    const bool moved = pos != m_pos;
    m_pos = pos;
    if (notify && moved)
        Q_EMIT afterScroll(this);
}

void DataSet::showRowsAt(int pos)
{
    // -2 is neither a position nor the -1 of an empty view, so setPos sees a move even when the
    // number stays the same. The row behind that number may well be another one.
    m_pos = -2; // force the scroll notice
    Q_EMIT rowsReset(this);
    setPos(pos);
}

void DataSet::setState(State s)
{
    // Setting the present state again changes nothing and keeps m_editReadHeld; a real change
    // clears it, so a flag set before the call would be lost.
    if (m_state == s)
        return;
    m_state = s;
    // Only the edit that read its row (edit()) writes on that read.
    m_editReadHeld = false;
    Q_EMIT stateChanged(this);
}

void DataSet::first()
{
    // The moves below follow the same rule: a pending edit is posted first, and when that fails
    // the cursor stays on the row with the edit still open.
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
    // The size is read after the post, which may have changed the view. An empty view passes -1,
    // and setPos keeps it.
    setPos(int(m_view.size()) - 1);
}

void DataSet::moveTo(int no)
{
    if (isEditing() && !post())
        return;
    // Record numbers start at 1 and positions at 0: moveTo(3) goes to position 2, and 0 ends on
    // the first row.
    setPos(no - 1);
}

bool DataSet::locate(const QString& fieldName, const QVariant& v, Qt::CaseSensitivity cs)
{
    const int i = fieldIndex(fieldName);
    if (i < 0)
        return false;
    // The search starts at the top of the view, not at the cursor, and so passes over rows the
    // filter hides. It compares held values, not those in the edit buffer.
    for (int p = 0; p < m_view.size(); ++p) {
        const QVariant cell = valueOfCell(m_view[p], i);
        // Null matches only null. Without regard to case both sides compare as texts; otherwise
        // the wanted value is first brought to the column's kind, so "5" finds the integer 5.
        const bool equal = (cell.isNull() && v.isNull()) ||
                           (!cell.isNull() && !v.isNull() &&
                            (cs == Qt::CaseInsensitive
                                 ? cell.toString().compare(v.toString(), Qt::CaseInsensitive) == 0
                                 : compareValues(cell, normalize(v, m_fields[i].kind)) == 0));
        if (equal) {
            // The pending edit is posted once a match is known, so a search that finds nothing
            // leaves the edit open.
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
    // The row in edit answers from the buffer, so a grid shows the values being typed; the other
    // rows answer from storage.
    if (isEditing() && row == m_editRow)
        return m_buffer[i];
    return valueOfCell(row, i);
}

QVariant DataSet::valueAt(int no, const QString& fieldName) const
{
    return valueAt(no, fieldIndex(fieldName));
}

QVariant DataSet::keyValueOf(int row) const
{
    // row is an index into m_rows, not a position in the view. Callers pass the result to
    // rebuildView, where null means that no row is to be kept.
    const int k = keyIndex();
    if (row < 0 || k < 0)
        return {};
    return m_rows[row].at(k);
}

StoredRow::Cell DataSet::cellAt(int row, int field) const
{
    const StoredRow& stored = m_rows[row];
    // A late column is read from m_late unless the row's own block reaches that far. With
    // m_lateFrom at 5, field 6 of a row of 5 columns comes from m_late[6], while a row whose block
    // has 8 columns answers itself.
    if (field >= m_lateFrom && size_t(field) < m_late.size() &&
        field >= StoredRow::Builder::columnsOf(stored))
        return m_late[size_t(field)].cell(row);
    return stored.cell(field);
}

DataSet::Row DataSet::heldRow(int row) const
{
    // Gives the stored values even for the row being edited, unlike rowValues, which puts the
    // buffer in their place.
    Row values(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = valueOfCell(row, i);
    return values;
}

QVariantList DataSet::rowValues(int no) const
{
    QVariantList values;
    const int row = rowOfPos(no - 1);
    if (row < 0)
        return values;
    const bool buffered = isEditing() && row == m_editRow;
    values.reserve(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values << (buffered ? m_buffer.value(i) : valueOfCell(row, i));
    return values;
}

QVariantList DataSet::masterValues() const
{
    QVariantList values;
    if (!m_master)
        return values;
    // The order of m_masterFields is the order of binding, so it must fit the link placeholders in
    // the statement. A master without a current row gives nulls, which are bound like other
    // values.
    for (const QString& f : m_masterFields)
        values << m_master->value(f);
    return values;
}

void DataSet::setMasterSource(DataSet* master, const QStringList& masterFields,
                              const QStringList& detailFields)
{
    // The old links go first, so a repeated call does not make the detail follow twice or keep
    // following a former master. Nothing is opened here; the detail reacts to the next signal.
    for (const auto& c : m_masterLinks)
        disconnect(c);
    m_masterLinks.clear();
    m_master = master;
    m_masterFields = master ? masterFields : QStringList();
    m_detailFields = detailFields.isEmpty() ? m_masterFields : detailFields;
    if (!master)
        return;
    auto follow = [this](DataSet*) { followMaster(); };
    // A post counts as a move because it can change a linked value. stateChanged is used just for
    // the master's closing, as its opening arrives through the other signals.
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
    // Avoids running the statement again when the master moves between rows with the same linked
    // values, or when several of its signals announce one change.
    if (isActive() && masterValues() == m_linkValues)
        return;
    // A pending detail row is written before the rows change.
    if (isEditing() && !post())
        cancel();
    // By now a pending row has been posted or, where that failed, cancelled, because the master
    // has already moved on. The detail's own filter and sort survive the reopening.
    open();
}

void DataSet::setFilter(const DataFilter& filter)
{
    if (isEditing() && !post())
        return;
    // A field that is not held would read as null in every row, so the filter's columns are
    // fetched before the view is rebuilt. The key is taken before the view changes, to find the
    // same row again.
    fetchFields(filter.fieldNames());
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_filter = filter;
    rebuildView(key);
}

void DataSet::reapplyFilter()
{
    if (isEditing() && !post())
        return;
    // Without a filter and a sort the view is simply all rows in stored order, which changed
    // values cannot alter. The pending edit has been posted by then in either case.
    if (m_filter.isEmpty() && m_sort.isEmpty())
        return;
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    rebuildView(key);
}

void DataSet::setSort(const QString& clause)
{
    if (isEditing() && !post())
        return;
    QStringList names;
    for (const auto& part : SortParts(clause))
        names << part.first;
    // As with a filter, columns not yet held are read first. The clause is stored as text and
    // parsed again by rebuildView; an empty one brings back the stored order.
    fetchFields(names);
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_sort = clause.trimmed();
    rebuildView(key);
}

// A filter of one comparison of a text with a column is matched on the
// cells as held (texts compare as QString::compare does); a cell that holds
// no text is decoded and matched as the filter matches it. False, with
// nothing done, for any other filter.
bool DataSet::rebuildViewOnCells()
{
    QString name;
    DataFilter::Op op;
    QVariant wanted;
    // The last test relies on the order of Op: the six plain comparisons come first and end with
    // GreaterEqual. An operator inserted among them would take this path without a case of its
    // own.
    if (!m_filter.isComparison(&name, &op, &wanted) ||
        wanted.metaType().id() != QMetaType::QString || op > DataFilter::Op::GreaterEqual)
        return false;
    const int i = fieldIndex(name);
    if (i < 0)
        return false;
    // The wanted text is put into a block of one cell, so compareText gets both sides in their
    // held form and no QString is made per row.
    StoredRow::Builder builder;
    builder.start(1);
    builder.addText(0, *static_cast<const QString*>(wanted.constData()));
    const StoredRow::Cell text = builder.onlyCell();
    for (int r = 0; r < m_rows.size(); ++r) {
        const StoredRow::Cell c = cellAt(r, i);
        bool match;
        if (c.tag == NullCell) {
            // A null cell passes "not equal" and fails the other five, Less included, even though
            // sorting places nulls first. This has to agree with DataFilter::matches, or the
            // result would depend on which path was taken.
            match = op == DataFilter::Op::NotEqual;
        } else if (isText(c.tag)) {
            const int order = compareText(c, text);
            switch (op) {
            case DataFilter::Op::Equal: match = order == 0; break;
            case DataFilter::Op::NotEqual: match = order != 0; break;
            case DataFilter::Op::Less: match = order < 0; break;
            case DataFilter::Op::LessEqual: match = order <= 0; break;
            case DataFilter::Op::Greater: match = order > 0; break;
            // This is GreaterEqual, as the test at the top let no later operator through.
            default: match = order >= 0; break;
            }
        } else {
            const QVariant v = StoredRow::decode(c);
            // The name can be ignored here because a filter of one comparison asks for a single
            // field.
            match = m_filter.matches([&](const QString&) { return v; });
        }
        if (match)
            m_view << r;
    }
    return true;
}

void DataSet::rebuildView(const QVariant& keepKey)
{
    // The view is a list of indexes into m_rows; filtering and sorting change that list and leave
    // the rows where they are. Filter, sort and cursor follow in this order, as the sort works on
    // the filtered list.
    m_view.clear();
    m_view.reserve(m_rows.size());
    if (m_filter.isEmpty()) {
        for (int r = 0; r < m_rows.size(); ++r)
            m_view << r;
    } else if (!rebuildViewOnCells()) {
        // Field names are resolved once per name, not once per row.
        QHash<QString, int> indexOf;
        // The lambda captures row by reference, so one function serves all rows: the loop sets row
        // before each match. An unknown name is remembered as -1 and reads as null.
        int row = -1;
        const std::function<QVariant(const QString&)> valueOf = [&](const QString& name) {
            auto it = indexOf.constFind(name);
            if (it == indexOf.cend())
                it = indexOf.insert(name, fieldIndex(name));
            return it.value() < 0 ? QVariant() : valueOfCell(row, it.value());
        };
        for (int r = 0; r < m_rows.size(); ++r) {
            row = r;
            if (m_filter.matches(valueOf))
                m_view << r;
        }
    }
    if (!m_sort.isEmpty()) {
        QList<QPair<int, bool>> keys; // field index, ascending
        // A sort name without a field is passed over; when none is left, the rows keep their
        // stored order.
        for (const auto& [name, asc] : SortParts(m_sort))
            if (const int i = fieldIndex(name); i >= 0)
                keys << qMakePair(i, asc);
        if (!keys.isEmpty()) {
            // The cells of the first key are found once per row and compared
            // as held; later keys are looked at only on a tie.
            struct Entry
            {
                StoredRow::Cell first;
                int row;
            };
            std::vector<Entry> entries;
            entries.reserve(size_t(m_view.size()));
            for (int r : m_view)
                entries.push_back({cellAt(r, keys.first().first), r});
            const bool firstAsc = keys.first().second;
            // The stable sort keeps rows that tie on all keys in stored order. Descending turns
            // the test round instead of reversing the list, so ties keep that order too. With "a
            // DESC,b" the rows (1,x), (2,y), (2,w) become (2,w), (2,y), (1,x).
            std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
                int c = StoredRow::compare(a.first, b.first);
                if (c != 0)
                    return firstAsc ? c < 0 : c > 0;
                for (qsizetype k = 1; k < keys.size(); ++k) {
                    const auto& [i, asc] = keys[k];
                    c = StoredRow::compare(cellAt(a.row, i), cellAt(b.row, i));
                    if (c != 0)
                        return asc ? c < 0 : c > 0;
                }
                // A full tie must give false both ways round, as std::stable_sort requires of its
                // comparison.
                return false;
            });
            for (qsizetype p = 0; p < m_view.size(); ++p)
                m_view[p] = entries[size_t(p)].row;
        }
    }
    // The first row is the fallback, used when no key was passed, when the dataset has no key
    // field, or when the kept row is no longer in the view.
    int pos = m_view.isEmpty() ? -1 : 0;
    if (!keepKey.isNull()) {
        const int k = keyIndex();
        for (int p = 0; p < m_view.size() && k >= 0; ++p)
            if (m_rows[m_view[p]].at(k) == keepKey) {
                pos = p;
                break;
            }
    }
    showRowsAt(pos);
}

} // namespace kelvora
