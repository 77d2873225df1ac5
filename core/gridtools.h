#pragma once

#include "core/dataset.h"
#include "core/fieldtable.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kelvora {

// A connection of its own to the working database, opened with the data
// module's settings: what a dialog writes there inside its own transaction
// leaves the shared connection and its transaction alone. Closed and
// removed with the object. Throws DbError when it cannot be opened.
class PrivateConnection
{
public:
    PrivateConnection();
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection&) = delete;
    PrivateConnection& operator=(const PrivateConnection&) = delete;
    QSqlDatabase db() const;

private:
    QString m_name;
};

// The rows of 字段表 that the column-layout dialog (系统显示 rows) or the
// print-field dialog (every row, offering those with 打印选择) edits, read
// on a private connection. The changes stay in memory until commit() writes
// them, so the open dialog holds no lock and no transaction; what is not
// committed is dropped when the session ends.
class FieldCtrlSession
{
public:
    enum Kind
    {
        Layout,
        Print
    };
    // Throws DbError.
    FieldCtrlSession(Kind kind, const QString& module);
    ~FieldCtrlSession();

    Kind kind() const { return m_kind; }
    // 是否显示 for the layout, 是否打印 for the print fields.
    QString flagField() const;
    DataSet& rows() { return DataSet_Local; }

    // On every offered row: the flag set, or inverted. Throws DbError.
    void setAll(bool on);
    void invert();
    // Every row back to its designed order and flag. Throws DbError.
    void restoreDefaults();
    // Swap the current row's 顺序号 with its neighbour's; false when the
    // row is already first (1) or last (the number of offered rows).
    bool moveUp();
    bool moveDown();
    // Numbers the offered rows 1, 2, … in 顺序号 order, closing gaps.
    void renumber();
    // Writes the columns the operator changed (标题名, 顺序号, 显示宽度 and
    // the flags) of the rows changed since the last commit, in one write
    // part; the rows keep what another program changed in other columns.
    // Throws DbError.
    void commit();
    void rollback();

    // The columns a printed table shows for a dataset: its fields other than
    // id and sysid whose row is offered (打印选择) and printed (是否打印),
    // in 顺序号 order, captioned 标题名. The dataset itself is not changed.
    struct PrintColumn
    {
        QString field;
        QString caption;
    };
    QList<PrintColumn> printColumns(const DataSet& data) const;
    // The columns offered and ticked for printing.
    QStringList printedFieldNames() const;

    DataSet DataSet_Local;

private:
    bool move(int delta);
    void forEachOffered(const std::function<void()>& change);

    Kind m_kind;
    QString m_module;
    std::unique_ptr<PrivateConnection> m_connection;
    // The editable columns of each row as last read or committed, by sysid.
    QHash<QString, QVariantList> m_stored;
    void takeStored();
};

// The first column of every row of a stored list statement (字典表sql): the
// values a dictionary column offers, NULLs left out. The statement runs only
// when it is one select (IsSingleSelect); otherwise nothing runs and the
// DbError of StatementRefusedSqlError is thrown. Throws DbError.
QStringList DictionaryValues(const QString& statement);

// ---- grid search -----------------------------------------------------------

// What the grid search looks for in one column.
struct GridSearchValue
{
    QString kind; // "Bool", "Date" or "Str"
    bool flag = false;
    QDate date;
    QString text;
};

// The first row from fromRecNo on (1-based) whose field matches: a boolean
// by its value, a date by its day, a text containing the value (case
// sensitive; an empty value never matches) or, with wholeMatch, equal to
// it. 0 when no row matches.
int FindGridRow(const DataSet& data, const QString& field, const GridSearchValue& value,
                int fromRecNo, bool wholeMatch);

// ---- sort settings ---------------------------------------------------------

// The statement of the sort window: the module's rows offered for sorting,
// on the shared connection, with the module bound.
void OpenSortRows(DataSet& rows, const QString& module);

// ---- batch column edit -----------------------------------------------------

// A column that holds a copy of a department or class (its path) or of a
// person (the name) beside its code columns: a batch edit writes them
// together, as the editors do.
struct BatchCopyColumns
{
    enum Source
    {
        Department,
        ItemClass,
        Person
    };
    Source source = Department;
    QString codeField;
    QString levelField; // empty for a person and a copy without a level code
};
// The siblings of a batch-editable column: found by its list statement
// (from 部门表, 器具分类 or 人员管理) or, for a column without one, by a level
// code column of a department or class beside it. The code column is the
// column's name + "编号" (a name ending in "名称" without that), the level
// column the same + "层次编号"; both must be columns of the dataset. None
// for any other column.
std::optional<BatchCopyColumns> BatchCopyColumnsOf(const DataSet& data, const FieldTableRow& row);

// The value a batch edit writes into one column.
struct BatchEditValue
{
    QString kind; // "Bool", "Date", "Int", "Str" or "Dic"
    QString text; // Bool: "是" or "否"; Int, Str, Dic: the text chosen or typed
    QDate date;
    // Dic: the chosen dictionary row (none for an empty choice) and the
    // pairs row column -> record column it writes.
    std::optional<QSqlRecord> dicRow;
    QStringList dicKeys;
    QStringList dicTargets;
    // A copy column: its siblings and the values they take with text.
    std::optional<BatchCopyColumns> copy;
    QVariant copyCode;
    QVariant copyLevel;
    // A person's name that several persons share: their numbers, in order;
    // the window asks which one is meant (copyCode) before the edit runs.
    QStringList copyChoices;
};

// Sets the copy values of value (which has copy) from its text: a node the
// text names (TreeCopyNamed), whose path becomes the text; a person of that
// name, the text trimmed (the first by number, and every namesake's number
// in copyChoices when there are several; no number when there is none); an
// empty text empties them all. False when the text names no node of the tree, so that
// no copy could be whole. Throws DbError.
bool ResolveBatchCopy(const QSqlDatabase& db, BatchEditValue& value);

// The dictionary rows of a column whose choice writes other columns: the
// update fields (字典表更新字段, each name followed by ",") split into names,
// and the rows of "select <fields> <字典表更新SQL>", run only when that is
// one select (else the DbError of StatementRefusedSqlError). Throws DbError.
struct DictionaryRows
{
    QStringList keys;
    QStringList targets;
    QList<QSqlRecord> rows;
};
DictionaryRows ReadDictionaryRows(const FieldTableRow& row);

// Writes the value into the field of every row the dataset shows when
// called, each row once, even when the field is part of the filter or the
// sort; the rows stay shown until the end, the filter and the sort are
// applied again afterwards. Runs in one transaction (a savepoint inside an
// open one): on failure nothing is kept, the dataset is read again and the
// error is thrown (DbError, DataSetError). progress hears the number of rows
// done. Returns the number of rows changed.
int BatchEditColumn(DataSet& data, const QString& field, const BatchEditValue& value,
                    const std::function<void(int done)>& progress = {});

} // namespace kelvora
