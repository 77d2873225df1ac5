#pragma once

#include "core/datafilter.h"
#include "core/schemacatalog.h"
#include "core/storedrow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvora {

// One column of a dataset.
struct DataField
{
    QString name;  // as the schema spells it, else as the driver returns it
    QString label; // display label: the caption shown in messages and grids
    FieldKind kind = FieldKind::Text;
    bool required = false;
    bool readOnly = false;
    int displayWidth = 0;
    bool visible = true; // shown by grids and tools that list the fields
    // How grids show a date-time value (a QDateTime pattern, "hh:mm:ss" for
    // a time of day); empty: the date, with the time when it is not zero.
    QString displayFormat;
};

// A dataset refused something the program asked of it: a value its field
// cannot hold, or a write to a statement without an update table. text()
// is the message for the operator; field() names the field when there is one.
class DataSetError : public std::runtime_error
{
public:
    explicit DataSetError(const QString& text, const QString& field = {});
    QString text() const { return m_text; }
    QString field() const { return m_field; }

private:
    QString m_text;
    QString m_field;
};

// The rows of one select statement held in memory, with a current row and
// the browse, edit and insert states. Edits are written back to one table
// by its key, always through bound values; a failed statement throws
// DbError and leaves the row as it was being edited. An update or delete
// that meets no row (another program deleted it or changed its key) throws
// the DbError of RowChangedSqlError, so nothing counts as saved that is not.
class PreparedStatements;

class DataSet : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };

    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    // The connection; the data module's when none is set.
    void setConnection(const QSqlDatabase& db);
    QSqlDatabase connection() const;

    void setCommandText(const QString& sql, const QVariantList& params = {});
    QString commandText() const { return m_sql; }
    QVariantList params() const { return m_params; }
    // The table that post and delete write, and its key. By default the
    // table after the statement's "from" and its auto-number key. A statement
    // that joins tables must name its table here: without one the dataset is
    // read-only, and post and remove throw DataSetError.
    void setUpdateTable(const QString& table, const QString& keyField = {});
    QString updateTable() const { return m_table; }
    QString keyField() const { return m_key; }
    bool isReadOnly() const { return m_table.isEmpty(); }
    // Throws DataSetError when the dataset cannot write (no update table).
    void requireUpdateTable() const;
    // Whether a post reads the row again, so database defaults show (on by
    // default). Batch saves that never show the rows turn it off.
    void setReloadAfterPost(bool reload) { m_reloadAfterPost = reload; }
    // While a command writes many rows through the dataset: the reads and
    // writes of single rows (the edit's and the post's read of the stored
    // row, the update, the insert) run through these statements, each shape
    // prepared once (core/sqlutil.h), when they are on the dataset's
    // connection. nullptr ends it; DataSetBatch sets it for a scope.
    void setBatchStatements(PreparedStatements* statements)
    {
        m_batchStatements = statements;
        m_storedRowStatement.reset();
    }
    PreparedStatements* batchStatements() const { return m_batchStatements; }
    bool reloadAfterPost() const { return m_reloadAfterPost; }
    // A local dataset keeps its changes in memory: post, remove and the
    // bulk operations below change only the held rows and never write to
    // the database (a list of entries a window collects, a private copy of
    // a statement's result). The statement still gives the fields and the
    // first rows; a statement with a join may be local too.
    void setLocalOnly(bool local) { m_localOnly = local; }
    bool isLocalOnly() const { return m_localOnly; }
    // The display pattern of a date-time field (DataField::displayFormat),
    // kept over every later open.
    void setDisplayFormat(const QString& field, const QString& pattern);
    // Local datasets only: appends rows of values (one value per field, in
    // field order; missing values are NULL) behind the last row, with one
    // notice to the views; the current row becomes the first appended one.
    // A value a field cannot hold throws DataSetError and nothing is added.
    void appendRows(const QList<QVariantList>& rows);
    // Local datasets only: removes the visible rows with these record
    // numbers (1-based) from memory, with one notice to the views.
    void removeRows(const QList<int>& recNos);
    // The values of a visible row (1-based), one per field.
    QVariantList rowValues(int recNo) const;
    // Reads the row with the key from the update table again, as a post
    // does: a held row with the key takes the stored values, a row not held
    // yet is added behind the others (for a row another dataset wrote). The
    // filter and the sort apply; the row becomes current when it shows.
    // False when the table has no such row; nothing while editing.
    bool fetchRecord(const QVariant& key);
    // After a command wrote held rows with statements of its own (a batch
    // change made set-based, under its lock), before or without reading
    // them again: the visible rows with these record numbers (1-based)
    // take, in memory, the values of the named fields as the command
    // stored them; values[i] holds one value per name for recNos[i]. A
    // name the dataset does not hold is left out, and so is a record number
    // no row shows. Each row that changed is announced (rowChanged); the
    // filter and the sort are left for reapplyFilter. Nothing while a row
    // is being edited.
    void setStoredValues(const QList<int>& recNos, const QStringList& names,
                         const QList<QVariantList>& values);

    // The update table's columns as the database has them (user-defined
    // ones included), in the table's order and spelling; read once per
    // open. Empty for a read-only dataset.
    QStringList tableColumns() const { return m_columnOrder; }
    bool isTableColumn(const QString& name) const { return m_columns.contains(name.toLower()); }
    // Makes the dataset hold these columns of its update table. A column
    // not held yet (or held only for the rows read whole) is read once for
    // every row held, by key, and kept: it is added behind the fields,
    // hidden. Names held already or naming no column of the table are left
    // alone; a local dataset reads nothing. Throws DbError. Filters, sorts
    // and setValue ask for their columns themselves.
    void fetchFields(const QStringList& names);
    // Whole records, for an editor working on a list's rows: every column
    // of the update table becomes a field, and a row is read whole by key
    // (once) when it becomes current or goes into edit. The columns held
    // only so read as NULL in the other rows until fetchFields reads them
    // for all. Off again, the fields stay.
    void setWholeRecords(bool on);
    bool wholeRecords() const { return m_wholeRecords; }
    // Reads the current row whole now when it is not yet; throws DbError.
    void readWholeRecord();

    // The edit of the current row as it stands before a post: handed back
    // to restoreEdit after the part of the transaction that wrote the row
    // was rolled back, it makes the row again what it was before the post
    // (an insert, or an edit of the old values) with the values entered,
    // so that saving again writes it again.
    struct PendingEdit
    {
        State state = Inactive;
        int row = -1;
        QVector<QVariant> oldValues; // the row as stored before the edit
        QVector<QVariant> values;    // the values entered
    };
    PendingEdit pendingEdit() const;
    void restoreEdit(const PendingEdit& pending);

    // Makes this dataset the detail of master: the statement's values are its
    // own followed by the master's current values of masterFields, in order.
    // It opens again when the master scrolls, opens or posts a row with other
    // values, and closes with the master; a new detail row takes the master's
    // values into detailFields (the same names when empty). A null master
    // removes the link.
    void setMasterSource(DataSet* master, const QStringList& masterFields,
                         const QStringList& detailFields = {});
    DataSet* masterSource() const { return m_master; }
    QStringList masterFields() const { return m_masterFields; }
    QStringList detailFields() const { return m_detailFields; }

    // Opens the statement; throws DbError.
    void open();
    void close();
    // Runs the statement again and returns to the row with the same key.
    void requery();
    bool isActive() const { return m_state != Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == Edit || m_state == Insert; }

    int fieldCount() const { return m_fields.size(); }
    const DataField& field(int index) const { return m_fields[index]; }
    DataField* fieldByName(const QString& name);
    int fieldIndex(const QString& name) const; // without case; -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // Puts the fields in a new order: order[i] is the present index of the
    // field that is to stand at index i (a permutation of all fields). The
    // rows follow; grids hear of it through rowsReset.
    void setFieldOrder(const QList<int>& order);

    // The current row's values (the edit buffer while editing).
    QVariant value(const QString& name) const;
    QString text(const QString& name) const;
    // A value as text() shows it: a date without its midnight time, a
    // number with up to 15 digits.
    static QString TextOf(const QVariant& value);
    bool isBlank(const QString& name) const;
    // Sets a value of the current row; a browsing row goes into edit first.
    // A value the field cannot hold throws DataSetError naming the field's
    // label, and the row keeps its value: text that is no number in a number
    // field, no date in a date field, and, for a column of the update table,
    // a text longer than the column's declared length or holding the NUL
    // character (neither kind would store it whole). A name that is no field
    // of the dataset throws DataSetError too. Blank text clears a number or
    // date field.
    void setValue(const QString& name, const QVariant& value);

    int recordCount() const { return m_view.size(); }
    int recNo() const { return m_pos + 1; } // 1-based; 0 when empty
    bool isEmpty() const { return m_view.isEmpty(); }
    void first();
    void prior();
    void next();
    void last();
    void moveTo(int recNo);
    bool bof() const { return m_pos <= 0; }
    bool eof() const { return m_pos >= m_view.size() - 1; }
    // Moves to the first row whose field equals the value; false when none.
    bool locate(const QString& field, const QVariant& value,
                Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // A value of any visible row (1-based), for grids.
    QVariant valueAt(int recNo, const QString& field) const;
    QVariant valueAt(int recNo, int fieldIndex) const;

    void append();
    void edit();
    // Writes the current row; false when a before-post handler refused.
    // The row stays in its edit state when the write throws.
    bool post();
    void cancel();
    // Deletes the current row in the database and in memory.
    void remove();

    void setFilter(const DataFilter& filter);
    const DataFilter& filter() const { return m_filter; }
    // A post leaves its row where it is, even when the row no longer
    // matches the filter (an editor moving through the rows keeps its
    // place). After a command that changed rows, this shows again only the
    // rows the filter lets through, in the sort's order; the current row
    // stays current while it still shows.
    void reapplyFilter();
    // "name ASC,other DESC"; empty for the statement's own order. A name that
    // SQL must quote is taken quoted ("HOOP-UP编码" DESC) or as it is.
    void setSort(const QString& clause);
    QString sort() const { return m_sort; }

    // Turns a read value into the field kind's form (bool, QDateTime, ...).
    static QVariant normalize(const QVariant& value, FieldKind kind);
    // Turns an entered value into the kind's form; false when the kind
    // cannot hold it. Blank text becomes NULL for numbers and dates.
    static bool convertInput(const QVariant& value, FieldKind kind, QVariant* result);

Q_SIGNALS:
    void beforeEdit(kelvora::DataSet* ds, bool* abort);
    void beforePost(kelvora::DataSet* ds, bool* abort);
    void afterPost(kelvora::DataSet* ds);
    void afterScroll(kelvora::DataSet* ds);
    // A row was appended and is in insert state: a window fills its defaults.
    void newRecord(kelvora::DataSet* ds);
    void afterOpen(kelvora::DataSet* ds);
    void stateChanged(kelvora::DataSet* ds);
    void fieldChanged(kelvora::DataSet* ds, const QString& field);
    // The visible rows changed (opened, filtered, sorted, inserted, deleted).
    void rowsReset(kelvora::DataSet* ds);
    void rowChanged(kelvora::DataSet* ds, int recNo);

private:
    using Row = QVector<QVariant>;
    // A held row's cell and value, from its block or the column store.
    StoredRow::Cell cellAt(int row, int field) const;
    QVariant valueOfCell(int row, int field) const { return StoredRow::decode(cellAt(row, field)); }
    Row heldRow(int row) const;
    // Replaces a held row's block; its cells in the column store go.
    void storeRow(int row, StoredRow&& stored);
    // Keeps the column store in step with a row removed.
    void eraseLate(int row);
    // Moves the column store's cells into the rows' blocks.
    void foldLate();
    // Before a bulk change of a local dataset: throws DataSetError with the
    // refusal when the dataset is not local; false when there is nothing to
    // change (inactive, or nothing given).
    bool localChange(const QString& refusal, bool nothing) const;
    void rebuildView(const QVariant& keepKey = {});
    bool rebuildViewOnCells();
    void setPos(int pos, bool notify = true);
    // The visible rows changed: the views hear of it, and the row at pos
    // becomes current with a scroll notice.
    void showRowsAt(int pos);
    void setState(State s);
    int rowOfPos(int pos) const { return pos >= 0 && pos < m_view.size() ? m_view[pos] : -1; }
    QVariant keyValueOf(int row) const;
    int keyIndex() const { return fieldIndex(m_key); }
    void reloadRow(int row);
    // Reads the stored row with the key into the fields the table has;
    // false when there is none. Inside a write part the row is locked on
    // PostgreSQL until the transaction ends. Throws DbError.
    bool readStoredRow(const QVariant& key, Row& values);
    // The same, locked on PostgreSQL when lock is set: the row's held
    // fields that are columns of the table named (never "*": a column
    // another program added or dropped since the open changes no read),
    // each filled by its column's position. A column dropped meanwhile is
    // found in the catalogue, the columns are read again and the row is
    // read without it. Throws DbError.
    bool readStoredRow(const QVariant& key, Row& values, bool lock);
    // After a failed statement: whether columns the dataset held were
    // dropped meanwhile (the catalogue says so); they are remembered as gone
    // and the table's columns read again.
    bool columnsDropped();
    // Throws the error of a field whose column was dropped meanwhile when
    // one of the fields (indexes) is such a field.
    void refuseGoneFields(const QList<int>& fields, const QString& sql) const;
    // Makes a held row the stored one; inside a write part a row gone or a
    // failed read throws DbError, outside the row keeps what it holds. True
    // when the stored row was read.
    bool refreshRow(int row);
    void writeBuffer();
    void detectUpdateTable();
    void detectKey();
    void readTableColumns();
    void addTableFields(const QStringList& columns, bool partial);
    DataField tableField(const QString& column) const;
    void readWholeRow(int row);
    bool readWholeRowQuietly(int row);
    QString rowKeyText(int row) const;
    // Reads the values of the fields (indexes) for the rows held; a row
    // missing from the answer keeps NULL.
    void readFieldsForRows(const QList<int>& fields);
    bool selectListsOneTable(qsizetype* fromAt) const;
    bool isWritable(const QString& field) const { return m_columns.contains(field.toLower()); }
    QString tableSql() const;
    QString columnSql(const QString& field) const;
    QVariantList masterValues() const;
    void followMaster();

    QSqlDatabase m_db;
    bool m_hasDb = false;
    QString m_sql;
    QVariantList m_params;
    QString m_table;
    QString m_key;
    bool m_tableGiven = false;
    bool m_keyGiven = false;
    bool m_reloadAfterPost = true;
    PreparedStatements* m_batchStatements = nullptr;
    // The statement that reads a stored row by key and the field each of
    // its columns fills, kept while batch statements are set (the fields
    // and columns stay as they are) and made again otherwise.
    struct StoredRowStatement
    {
        QString sql;
        QString lockedSql;
        QVector<int> fieldOf;
    };
    std::optional<StoredRowStatement> m_storedRowStatement;
    const StoredRowStatement& storedRowStatement();
    bool m_localOnly = false;
    QHash<QString, QString> m_displayFormats; // lower-case field name -> pattern
    // The update table's columns, read once per open: lower case -> spelling,
    // and the most characters of those with a declared length.
    QHash<QString, QString> m_columns;
    QHash<QString, int> m_limits;
    // lower case -> the largest magnitude a whole-number or money column holds
    QHash<QString, double> m_numberLimits;
    QStringList m_columnOrder;
    QHash<QString, FieldKind> m_columnKinds; // lower case -> kind of the declared type
    // Held columns another program dropped since the open (lower case).
    QSet<QString> m_goneColumns;
    // Fields held only for the rows read whole (lower case), and those rows
    // by the text of their key.
    QSet<QString> m_partial;
    QSet<QString> m_wholeKeys;
    bool m_wholeRecords = false;
    QPointer<DataSet> m_master;
    QStringList m_masterFields;
    QStringList m_detailFields;
    QVariantList m_linkValues; // the master's values the rows were read for
    QList<QMetaObject::Connection> m_masterLinks;
    QList<DataField> m_fields;
    // The held rows (core/storedrow.h), one packed block a row, and the
    // columns read after the open beside them (core/latecolumns.cpp).
    QList<StoredRow> m_rows;
    std::vector<LateColumn> m_late;                     // by field index
    int m_lateFrom = std::numeric_limits<int>::max();   // lowest field in m_late
    QVector<int> m_view; // rows shown, after filter and sort
    int m_pos = -1;      // position in m_view
    State m_state = Inactive;
    Row m_buffer;       // edit buffer
    int m_editRow = -1; // row being edited or inserted
    bool m_bufferStored = false; // the post's write left the stored row in the buffer
    // The edit began from the stored row read inside a write part while batch
    // statements were set: a batch command reads, changes and posts each row
    // in the one write part, where the read locked the row (PostgreSQL) or
    // the writer transaction keeps every other program out (SQLite), so the
    // row is still as read when the post writes it, and the post does not
    // read it a second time.
    bool m_editReadHeld = false;
    DataFilter m_filter;
    QString m_sort;
};

// The batch statements of a dataset for one command that writes many of its
// rows: set while the object lives, the earlier ones back after.
class DataSetBatch
{
public:
    explicit DataSetBatch(DataSet& data);
    ~DataSetBatch();
    DataSetBatch(const DataSetBatch&) = delete;
    DataSetBatch& operator=(const DataSetBatch&) = delete;
    PreparedStatements& statements() { return *m_statements; }

private:
    DataSet& m_data;
    PreparedStatements* m_previous;
    std::unique_ptr<PreparedStatements> m_statements;
};

} // namespace kelvora
