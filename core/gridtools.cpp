/*
 * Backs the dialogs and commands that work on grid columns: layout and print settings, dictionary
 * lists, search, sort settings and one value written down a whole column. A FieldCtrlSession reads
 * the rows of 字段表 through its own PrivateConnection, lets the caller change them in memory and
 * sends only the differences back in commit(). For a batch edit, BatchCopyColumnsOf finds the
 * sibling columns, ResolveBatchCopy fills in their values, and BatchEditColumn then writes every
 * shown row inside one savepoint. The functions outside the session take a DataSet from the caller
 * or use the shared connection of DM, which the list readers allow to be null.
 */
#include "core/gridtools.h"

#include "core/datamodule.h"
#include "core/rowlocks.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/storedstatement.h"
#include "core/transaction.h"
#include "core/treenodes.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace kelvora {

namespace {

// Numbers the private connections so that no two share a name in Qt's process-wide list. Relaxed
// order is enough, because only the uniqueness of the number counts.
QAtomicInt g_privateConnections;

// Must be called while the handle still holds the error of the failed step, before it is closed or
// its name removed.
DbError OpenFailure(const QSqlDatabase& db)
{
    return DbError(db.lastError(), QString(), KindOf(db));
}

} // namespace

// ---- PrivateConnection -------------------------------------------------------

PrivateConnection::PrivateConnection()
{
    if (!DM)
        throw DbError(QSqlError(QStringLiteral("no data module"), {}, QSqlError::ConnectionError),
                      {}, pSQLite);
    m_name = QStringLiteral("kelvora_private_%1").arg(g_privateConnections.fetchAndAddRelaxed(1));
    // Carries the error out of the inner block: db has to go out of scope before removeDatabase,
    // since Qt warns and breaks connections that still have a handle in use.
    std::optional<DbError> failure;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(DM->ADOConnection(), m_name);
        // The short circuit keeps PrepareSqliteConnection to connections that did open and that
        // use the SQLite driver; either failure ends in the same cleanup.
        if (!db.open() ||
            (db.driverName() == QLatin1String("QSQLITE") && !PrepareSqliteConnection(db))) {
            failure = OpenFailure(db);
            db.close();
        }
    }
    // No destructor runs for an object whose constructor throws: the name
    // is given back here, or each failure would leave one in Qt's list.
    if (failure) {
        QSqlDatabase::removeDatabase(m_name);
        throw *failure;
    }
}

PrivateConnection::~PrivateConnection()
{
    {
        // The false keeps the lookup from opening a closed connection just to close it again. The
        // block ends this handle before the name is removed.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        Transactions::forget(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// Looks the connection up by name on each call. A caller must drop the handle, and any query made
// on it, before this object is destroyed.
QSqlDatabase PrivateConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

// ---- FieldCtrlSession --------------------------------------------------------

FieldCtrlSession::FieldCtrlSession(Kind kind, const QString& module)
    : m_kind(kind), m_module(module), m_connection(std::make_unique<PrivateConnection>())
{
    // DM cannot be null here: the PrivateConnection built in the initializer list throws without
    // it.
    const QString trueText = DM->Bast1.GetTrueText();
    QString sql = QStringLiteral("select * from 字段表 where 表名=?");
    if (kind == Layout)
        sql += QStringLiteral(" and 系统显示=") + trueText;
    // sysid settles the order of rows that share a 顺序号, so the same data is read in the same
    // sequence each time.
    sql += QStringLiteral(" order by 顺序号, sysid");
    DataSet_Local.setConnection(m_connection->db());
    DataSet_Local.setCommandText(sql, {module});
    DataSet_Local.setReloadAfterPost(false);
    // What the operator changes stays in memory until commit().
    DataSet_Local.setLocalOnly(true);
    DataSet_Local.open();
    // Taken before the print filter is set, so the snapshot covers every row that was read and not
    // just the offered ones.
    takeStored();
    DataSet_Local.setSort(QStringLiteral("顺序号"));
    if (kind == Print)
        DataSet_Local.setFilter(
            DataFilter::compare(QStringLiteral("打印选择"), DataFilter::Op::Equal, true));
    DataSet_Local.first();
}

// DataSet_Local is declared before m_connection and therefore outlives it. Closing it and giving
// it an empty connection here releases its handle before ~PrivateConnection removes the name.
FieldCtrlSession::~FieldCtrlSession()
{
    rollback();
    DataSet_Local.close();
    DataSet_Local.setConnection(QSqlDatabase());
}

QString FieldCtrlSession::flagField() const
{
    return m_kind == Layout ? QStringLiteral("是否显示") : QStringLiteral("是否打印");
}

namespace {

// The columns of 字段表 the dialogs change.
const QStringList& EditableFieldColumns()
{
    static const QStringList columns{QStringLiteral("标题名"), QStringLiteral("顺序号"),
                                     QStringLiteral("显示宽度"), QStringLiteral("是否显示"),
                                     QStringLiteral("是否打印")};
    return columns;
}

} // namespace

// Keeps each row's values in the order of EditableFieldColumns(), because commit() compares them
// by index. Inserting under a sysid already present replaces the older values.
void FieldCtrlSession::takeStored()
{
    const DataSet& ds = DataSet_Local;
    for (int r = 1; r <= ds.recordCount(); ++r) {
        QVariantList values;
        for (const QString& column : EditableFieldColumns())
            values << ds.valueAt(r, column);
        m_stored.insert(ds.valueAt(r, QStringLiteral("sysid")).toString(), values);
    }
}

// Runs change once with each row current and posts after it, so change only has to set values. A
// row still being edited is posted first, and the operator's row is found again by sysid at the
// end. With no rows the key stays invalid and nothing is located.
void FieldCtrlSession::forEachOffered(const std::function<void()>& change)
{
    DataSet& ds = DataSet_Local;
    if (ds.isEditing())
        ds.post();
    const QVariant key = ds.isEmpty() ? QVariant() : ds.value(QStringLiteral("sysid"));
    // A change of a flag or an order never hides a row, so the positions hold.
    for (int r = 1; r <= ds.recordCount(); ++r) {
        ds.moveTo(r);
        change();
        ds.post();
    }
    if (key.isValid())
        ds.locate(QStringLiteral("sysid"), key);
}

void FieldCtrlSession::setAll(bool on)
{
    forEachOffered([&] { DataSet_Local.setValue(flagField(), on); });
}

void FieldCtrlSession::invert()
{
    forEachOffered([&] {
        // A null flag reads as false, so inverting it gives true.
        DataSet_Local.setValue(flagField(), !DataSet_Local.value(flagField()).toBool());
    });
}

void FieldCtrlSession::restoreDefaults()
{
    // The defaults are columns of the same row, so no further read of the database is needed. The
    // flag passes through toBool, which turns a null default into false.
    const QString original =
        m_kind == Layout ? QStringLiteral("原始是否显示") : QStringLiteral("原始是否打印");
    forEachOffered([&] {
        DataSet& ds = DataSet_Local;
        ds.setValue(QStringLiteral("顺序号"), ds.value(QStringLiteral("原始顺序号")));
        ds.setValue(flagField(), ds.value(original).toBool());
    });
    // The order changed under the sort: show it again.
    DataSet_Local.setSort(QStringLiteral("顺序号"));
}

bool FieldCtrlSession::moveUp()
{
    return move(-1);
}

bool FieldCtrlSession::moveDown()
{
    return move(1);
}

// Swaps numbers, not positions: moving up from 3, the row numbered 2 gets 3 and the current row
// gets 2. If no row has number 2, the current row takes it alone. Both changes stay in memory
// until commit().
bool FieldCtrlSession::move(int delta)
{
    DataSet& ds = DataSet_Local;
    if (ds.isEmpty())
        return false;
    // Posting first lets a number the operator has just typed take part in the swap.
    if (ds.isEditing())
        ds.post();
    const QString order = QStringLiteral("顺序号");
    const QVariant key = ds.value(QStringLiteral("sysid"));
    const int n = ds.value(order).toInt();
    if (delta < 0 ? n == 1 : n == ds.recordCount())
        return false;
    // The neighbour by number (there may be none when the numbering has gaps).
    for (int r = 1; r <= ds.recordCount(); ++r) {
        if (ds.valueAt(r, order).toInt() == n + delta &&
            ds.valueAt(r, QStringLiteral("sysid")) != key) {
            ds.moveTo(r);
            ds.setValue(order, n);
            ds.post();
            break;
        }
    }
    // The loop may have left the neighbour current, so the row being moved is found again by key
    // before it is written.
    ds.locate(QStringLiteral("sysid"), key);
    ds.setValue(order, n + delta);
    ds.post();
    ds.setSort(QStringLiteral("顺序号"));
    // Sorting can change which row is current; the moved row is selected again so that repeated
    // moves act on the same one.
    ds.locate(QStringLiteral("sysid"), key);
    return true;
}

void FieldCtrlSession::renumber()
{
    DataSet& ds = DataSet_Local;
    if (ds.isEditing())
        ds.post();
    ds.setSort(QStringLiteral("顺序号"));
    // The sort follows every post; go by key so that each row is numbered once.
    QVariantList keys;
    for (int r = 1; r <= ds.recordCount(); ++r)
        keys << ds.valueAt(r, QStringLiteral("sysid"));
    int i = 1;
    for (const QVariant& key : keys) {
        // A number is only ever lowered to the row's position: 2, 5, 9 become 1, 2, 3. A row that
        // already holds its position is not posted.
        if (ds.locate(QStringLiteral("sysid"), key) &&
            ds.value(QStringLiteral("顺序号")).toInt() >= i) {
            if (ds.value(QStringLiteral("顺序号")).toInt() != i) {
                ds.setValue(QStringLiteral("顺序号"), i);
                ds.post();
            }
        }
        ++i;
    }
}

// Compares each offered row with m_stored and updates just the columns that differ, so rows
// without a difference cause no statement. The snapshot is renewed after part.commit(); when a
// statement throws, it keeps the old values and the same differences are found at the next call.
void FieldCtrlSession::commit()
{
    DataSet& ds = DataSet_Local;
    if (ds.isEditing())
        ds.post();
    const QSqlDatabase db = m_connection->db();
    const QStringList& columns = EditableFieldColumns();
    Savepoint part(db, Savepoint::Statements::Covered);
    // The statement text depends on which columns changed, so rows with the same set of changes
    // produce the same text.
    PreparedStatements statements(db);
    // The rows offered: the only ones the dialog changes.
    {
        for (int r = 1; r <= ds.recordCount(); ++r) {
            const QString key = ds.valueAt(r, QStringLiteral("sysid")).toString();
            const QVariantList stored = m_stored.value(key);
            QStringList set;
            QVariantList values;
            for (int c = 0; c < columns.size(); ++c) {
                const QVariant now = ds.valueAt(r, columns[c]);
                const QVariant was = c < stored.size() ? stored[c] : QVariant();
                // Nullness is compared as well, because equality alone can take a null text and an
                // empty one for the same value.
                if (now == was && now.isNull() == was.isNull())
                    continue;
                set << columns[c] + QStringLiteral(" = ?");
                values << now;
            }
            if (set.isEmpty())
                continue;
            // The key goes last to match the final placeholder. A changed title and width give
            // "标题名 = ?, 显示宽度 = ?" with two values, then the sysid.
            values << ds.valueAt(r, QStringLiteral("sysid"));
            statements.run(QStringLiteral("update 字段表 set ") + set.join(QStringLiteral(", ")) +
                               QStringLiteral(" where sysid = ?"),
                           values);
        }
        part.commit();
    }
    takeStored();
}

// Cancels only the row being edited. Changes already posted to the dataset stay in memory.
void FieldCtrlSession::rollback()
{
    if (DataSet_Local.isEditing())
        DataSet_Local.cancel();
}

QStringList FieldCtrlSession::printedFieldNames() const
{
    QStringList names;
    const DataSet& ds = DataSet_Local;
    // Tests 打印选择 itself, since a Layout session sets no filter on it.
    for (int r = 1; r <= ds.recordCount(); ++r)
        if (ds.valueAt(r, QStringLiteral("打印选择")).toBool() &&
            ds.valueAt(r, QStringLiteral("是否打印")).toBool())
            names << ds.valueAt(r, QStringLiteral("列名")).toString();
    return names;
}

QList<FieldCtrlSession::PrintColumn> FieldCtrlSession::printColumns(const DataSet& data) const
{
    // Every row of the module, filter or not: a printed column needs both flags.
    struct Candidate
    {
        int order;
        int fieldIndex;
        PrintColumn column;
    };
    QHash<QString, int> rowOf;
    const DataSet& ds = DataSet_Local;
    QList<Candidate> chosen;
    for (int f = 0; f < data.fieldCount(); ++f) {
        const QString name = data.field(f).name;
        if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("sysid"), Qt::CaseInsensitive) == 0)
            continue;
        for (int r = 1; r <= ds.recordCount(); ++r) {
            // compare returns nonzero for different names, so this skips to the next row. The
            // first row with the field's name decides, printed or not, and the break ends the
            // search; a field without a row is left out.
            if (ds.valueAt(r, QStringLiteral("列名")).toString().compare(name, Qt::CaseInsensitive))
                continue;
            if (ds.valueAt(r, QStringLiteral("打印选择")).toBool() &&
                ds.valueAt(r, QStringLiteral("是否打印")).toBool())
                chosen << Candidate{ds.valueAt(r, QStringLiteral("顺序号")).toInt(), f,
                                    {name, ds.valueAt(r, QStringLiteral("标题名")).toString()}};
            break;
        }
    }
    // Equal numbers fall back to the dataset's field order: fields 0, 1, 2 numbered 2, 1, 2 come
    // out as 1, 0, 2.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
        return a.order != b.order ? a.order < b.order : a.fieldIndex < b.fieldIndex;
    });
    QList<PrintColumn> columns;
    for (const Candidate& c : chosen)
        columns << c.column;
    return columns;
}

// ---- dictionary lists ----------------------------------------------------------

QStringList DictionaryValues(const QString& statement)
{
    QStringList values;
    // Without a data module or a statement the list is simply empty, which is no error.
    if (!DM || statement.trimmed().isEmpty())
        return values;
    if (!IsSingleSelect(statement))
        throw DbError(StatementRefusedSqlError(), statement, KindOf(DM->ADOConnection()));
    for (const QSqlRecord& r : SelectRows(DM->ADOConnection(), statement))
        if (r.count() > 0 && !r.value(0).isNull())
            values << r.value(0).toString();
    return values;
}

namespace {

// Trims each name and drops empty parts, so "a, b," gives a and b.
QStringList SplitNameList(const QString& list)
{
    QStringList names;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

// Keys and targets are matched by position when a choice is written, so both lists must keep the
// order of their settings. Without keys there is nothing to select, and the result has no rows.
DictionaryRows ReadDictionaryRows(const FieldTableRow& row)
{
    DictionaryRows result;
    result.keys = SplitNameList(row.dictionaryUpdateFields);
    result.targets = SplitNameList(row.updateTargetFields);
    if (!DM || result.keys.isEmpty())
        return result;
    QString fields = row.dictionaryUpdateFields.trimmed();
    // The trailing comma would break the select: "a,b," has to become "a,b" before the rest of the
    // statement follows.
    if (fields.endsWith(QLatin1Char(',')))
        fields.chop(1);
    const QString statement =
        QStringLiteral("select ") + fields + QLatin1Char(' ') + row.dictionaryUpdateSql;
    // Checked on the assembled text, so that the field list is covered as well as the stored SQL.
    if (!IsSingleSelect(statement))
        throw DbError(StatementRefusedSqlError(), statement, KindOf(DM->ADOConnection()));
    result.rows = SelectRows(DM->ADOConnection(), statement);
    return result;
}

// ---- grid search ---------------------------------------------------------------

int FindGridRow(const DataSet& data, const QString& field, const GridSearchValue& value,
                int fromRecNo, bool wholeMatch)
{
    const int f = data.fieldIndex(field);
    // An unknown field gives 0, the same answer as no match.
    if (f < 0)
        return 0;
    const FieldKind kind = data.field(f).kind;
    // A start below 1 begins at the first row; a start past the last row finds nothing.
    for (int r = std::max(fromRecNo, 1); r <= data.recordCount(); ++r) {
        const QVariant v = data.valueAt(r, f);
        bool match = false;
        if (value.kind == QLatin1String("Bool")) {
            // A null is neither true nor false here, so searching for false does not stop at empty
            // cells.
            match = !v.isNull() && v.toBool() == value.flag;
        } else if (value.kind == QLatin1String("Date")) {
            match = !v.isNull() && TBast::ToDate(v) == value.date;
        } else if (!value.text.isEmpty() && !v.isNull() && kind != FieldKind::Blob) {
            // Numbers are compared as text too: 12 is found inside 3125, but with wholeMatch only
            // where the whole text is 12.
            const QString text = v.toString();
            match = wholeMatch ? text == value.text : text.contains(value.text, Qt::CaseSensitive);
        }
        if (match)
            return r;
    }
    return 0;
}

// ---- sort settings -------------------------------------------------------------

void OpenSortRows(DataSet& rows, const QString& module)
{
    // Closing first lets a caller pass a dataset that is already open to show another module.
    rows.close();
    rows.setCommandText(QStringLiteral("select * from 字段表 where 表名=? and 排序显示=") +
                            DM->Bast1.GetTrueText() + QStringLiteral(" order by 顺序号, sysid"),
                        {module});
    rows.setReloadAfterPost(false);
    rows.open();
}

// ---- batch column edit ---------------------------------------------------------

namespace {

// Only sets values; the caller puts the row into edit and posts it. A value with copy columns is
// handled first, whatever its kind, so the text, code and level change together.
void WriteBatchValue(DataSet& data, const QString& field, const BatchEditValue& value)
{
    if (value.copy) {
        data.setValue(field, value.text);
        data.setValue(value.copy->codeField, value.copyCode);
        if (!value.copy->levelField.isEmpty())
            data.setValue(value.copy->levelField, value.copyLevel);
    } else if (value.kind == QLatin1String("Bool")) {
        data.setValue(field, value.text == QStringLiteral("是"));
    } else if (value.kind == QLatin1String("Date")) {
        data.setValue(field, QDateTime(value.date, QTime(0, 0)));
    } else if (value.kind == QLatin1String("Dic")) {
        // Writes the target columns and not field itself, unless it is one of them. The shorter
        // list sets the number of pairs, so a name without a partner is ignored.
        for (int i = 0; i < value.dicTargets.size() && i < value.dicKeys.size(); ++i) {
            const QString& target = value.dicTargets[i];
            if (value.dicRow) {
                data.setValue(target, value.dicRow->value(value.dicKeys[i]));
            } else {
                // An empty choice resets the targets: 0 for number columns, an empty text for the
                // others, including a target that is not found among the fields.
                const DataField* f = data.fieldByName(target);
                const bool number = f && (f->kind == FieldKind::Integer ||
                                          f->kind == FieldKind::Float || f->kind == FieldKind::Money);
                data.setValue(target, number ? QVariant(0) : QVariant(QString()));
            }
        }
    } else {
        data.setValue(field, value.text);
    }
}

} // namespace

std::optional<BatchCopyColumns> BatchCopyColumnsOf(const DataSet& data, const FieldTableRow& row)
{
    const auto holds = [&data](const QString& name) {
        return data.hasField(name) || data.isTableColumn(name);
    };
    QString base = row.fieldName;
    // 部门名称 looks for 部门编号 and 部门层次编号, unless a column 部门名称编号 exists; then the full name stays the
    // base.
    if (base.endsWith(QStringLiteral("名称")) && !holds(base + QStringLiteral("编号")))
        base.chop(2);
    const QString code = base + QStringLiteral("编号");
    const QString level = base + QStringLiteral("层次编号");
    if (!holds(code))
        return std::nullopt;
    // The table name must follow "from" and end at white space or the end of the statement, so a
    // longer name that merely starts the same does not match.
    const auto reads = [&row](const char* table) {
        return row.dictionary &&
               QRegularExpression(QStringLiteral("\\bfrom\\s+") + QString::fromUtf8(table) +
                                      QStringLiteral("(\\s|$)"),
                                  QRegularExpression::CaseInsensitiveOption)
                   .match(row.dictionarySql)
                   .hasMatch();
    };
    BatchCopyColumns copy;
    copy.codeField = code;
    // Returns before the level column is looked at, so levelField stays empty for a person.
    if (reads("人员管理")) {
        copy.source = BatchCopyColumns::Person;
        return copy;
    }
    // A column with a dictionary is judged by its statement alone. The level column's name counts
    // only when there is no dictionary, and if neither points to a tree the column is no copy,
    // even though a code column exists.
    if (reads("部门表") || (!row.dictionary && holds(level) && level.contains(QStringLiteral("部门"))))
        copy.source = BatchCopyColumns::Department;
    else if (reads("器具分类") ||
             (!row.dictionary && holds(level) && level.contains(QStringLiteral("分类"))))
        copy.source = BatchCopyColumns::ItemClass;
    else
        return std::nullopt;
    if (holds(level))
        copy.levelField = level;
    return copy;
}

// Has to run before BatchEditColumn, which writes copyCode and copyLevel as they stand.
bool ResolveBatchCopy(const QSqlDatabase& db, BatchEditValue& value)
{
    if (!value.copy)
        return true;
    if (value.text.isEmpty()) {
        value.copyCode = QString();
        value.copyLevel = QString();
        return true;
    }
    if (value.copy->source == BatchCopyColumns::Person) {
        // Stored as the text its number is found by.
        value.text = value.text.trimmed();
        const QList<QSqlRecord> rows = SelectRows(
            db, QStringLiteral("select 人员编号 from 人员管理 where 姓名 = ? order by 人员编号"),
            {value.text});
        // An unknown name is accepted with an invalid code. With several namesakes the lowest
        // number is preset and copyChoices lists them all; the list is emptied first so that no
        // earlier search shows through.
        value.copyCode = rows.isEmpty() ? QVariant() : rows.first().value(0);
        value.copyChoices.clear();
        if (rows.size() > 1)
            for (const QSqlRecord& r : rows)
                value.copyChoices << r.value(0).toString();
        return true;
    }
    const std::optional<TreeCopy> node = TreeCopyNamed(
        ReadTreeCopies(db, value.copy->source == BatchCopyColumns::Department), value.text);
    // Leaves value as it was, so the caller can still show the text that named no node.
    if (!node)
        return false;
    value.text = node->path;
    value.copyCode = node->code;
    value.copyLevel = node->levelCode;
    return true;
}

// Collects the keys in the order shown, lifts filter and sort, writes row by row by position and
// then puts the dataset's settings back. The progress callback runs inside the savepoint, so an
// exception from it ends the edit like a failed write.
int BatchEditColumn(DataSet& data, const QString& field, const BatchEditValue& value,
                    const std::function<void(int done)>& progress)
{
    if (data.isEditing())
        data.post();
    // Rows are tracked by key alone, so a dataset without a usable key field is refused before
    // anything is changed.
    const QString keyField = data.keyField();
    if (keyField.isEmpty() || !data.hasField(keyField))
        throw DataSetError(QStringLiteral("没有可以修改的数据"));
    // The rows shown now, by key: a row the change moves or hides is still
    // changed once, and none is changed twice.
    QVariantList keys;
    keys.reserve(data.recordCount());
    for (int r = 1; r <= data.recordCount(); ++r)
        keys << data.valueAt(r, keyField);
    const QVariant current = data.isEmpty() ? QVariant() : data.value(keyField);
    const DataFilter filter = data.filter();
    const QString sort = data.sort();
    const bool reload = data.reloadAfterPost();

    // Without filter and sort a post moves no row: every position holds.
    data.setFilter(DataFilter());
    data.setSort(QString());
    // Maps keys to positions in the unfiltered, unsorted rows. If the grid showed keys 7, 3, 9 and
    // they now stand at 2, 1, 3, the loop visits those positions in that order.
    QHash<QString, int> recNoOf;
    recNoOf.reserve(data.recordCount());
    for (int r = 1; r <= data.recordCount(); ++r)
        recNoOf.insert(data.valueAt(r, keyField).toString(), r);

    data.setReloadAfterPost(false);
    int done = 0;
    // Every row's reads and writes run through one set of statements, each
    // shape prepared once; it ends after the savepoint.
    DataSetBatch batch(data);
    try {
        // One savepoint for all the rows: the first failure ends the edit
        // and undoes it all, so no statement needs a savepoint of its own.
        Savepoint savepoint(data.connection(), Savepoint::Statements::Covered);
        // The rows are locked first, in the one order of all commands
        // (core/rowlocks.h), then written in the grid's order.
        LockDataSetRows(data, keys);
        for (const QVariant& key : keys) {
            // A key that has no position any more is passed over and not counted in done.
            const auto it = recNoOf.constFind(key.toString());
            if (it == recNoOf.cend())
                continue;
            data.moveTo(it.value());
            data.edit();
            WriteBatchValue(data, field, value);
            data.post();
            ++done;
            if (progress)
                progress(done);
        }
        savepoint.commit();
    } catch (...) {
        // The savepoint has already been destroyed by unwinding when this runs, so the requery
        // below reads the rows after the undo.
        if (data.isEditing())
            data.cancel();
        data.setReloadAfterPost(reload);
        data.setFilter(filter);
        data.setSort(sort);
        // The rows in memory hold values that were rolled back.
        try {
            data.requery();
        } catch (const DbError&) {
            // The first error is the one reported.
        }
        throw;
    }
    data.setReloadAfterPost(reload);
    data.setFilter(filter);
    data.setSort(sort);
    // Returns to the row that was current before the edit, by key because its position may have
    // changed. An empty dataset had no such row.
    if (current.isValid())
        data.locate(keyField, current);
    return done;
}

} // namespace kelvora
