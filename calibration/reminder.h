#pragma once

#include "core/bast.h"
#include "core/fieldtable.h"
#include "core/storedstatement.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace kelvora {

// Reminder items (table 到期提醒) and the reminder rule. An item is a stored
// query over the register that counts, and lists, the instruments falling
// due within a lead time. The rule turns an item into a count statement and
// a detail statement for a base date and a filter:
//
//   - a combined item (组合类型 set) is built from 表名, 字段名 and
//     查询字段名 by MakeWakeupSql; its stored statements are not used. Those
//     names are checked against the field table and the catalogue before
//     they enter a statement;
//   - any other item uses its stored 统计语句 and 查询语句;
//   - every "curdate" (lower case, exact) becomes the horizon date literal;
//   - the statement runs with the filter joined to it (ScopedStatement):
//     the tables it names that hold a data scope column are read as the
//     rows within the filter, so that nothing in the stored text can
//     widen the operator's scope;
//   - it runs as exactly one prepared statement on both kinds.
//
// The desktop program shows the counts as a tree (BuildWakeupTree), the
// daemon collects counts and detail rows for the mail and the pop-up
// (CollectDueItems). Both report a failing item in its own result and go
// on with the others.

// What the reader appends: the caption of the root and the items statement
// every caller passes.
extern const QString WakeupRootCaption; // "提醒项目"
extern const QString WakeupNameColumn;  // "项目名称"
extern const QString WakeupItemsSql;    // "select * from 到期提醒 order by id"
// The id of the root node.
extern const QString WakeupRootId; // "AA999999"

enum class WakeupSqlForm
{
    Count,
    Detail
};

// The statement of a combined item: with T the table, C the column list and
// D the date column,
//   count:  "Select count(*)as countstr from T where D>" now " and D<=curdate"
//   detail: "Select C from T where D>" now " and D<=curdate"
// where now is the connection's current moment (TBast::NowSql). The names
// must be plain identifiers (letters, digits, "_"); otherwise, and for an
// empty column list in the detail form, the result is empty. Whether the
// names exist is ReminderIdentifierCheck's business.
QString MakeWakeupSql(const TBast& bast, const QString& table, const QString& columns,
                      const QString& dateColumn, WakeupSqlForm form);

// The horizon: the base date advanced by the lead. Unit "0" adds 12 x amount
// months, "1" amount months, "2" amount days; a month step keeps the day and
// takes the last day of a shorter target month. An amount of 0 or less, and
// any other unit, leave the base date. A null date when the horizon falls
// outside the years 1 to 9999.
QDate ReminderHorizon(int leadAmount, const QString& leadUnit, const QDate& baseDate);

// Replaces every "curdate" (exact case) by the date literal of the horizon.
// Empty when the horizon cannot be computed.
QString ExpandReminderStatement(const TBast& bast, const QString& statement, int leadAmount,
                                const QString& leadUnit, const QDate& baseDate);

// A table the operator's scope applies to: one of the database that holds
// a data scope column (计量器具分类层次编号 or 使用部门层次编号) or the
// instrument number 计量器具编号. A table that lacks one of the two scope
// columns but holds 计量器具编号 (修理库, 器具借用, 检定周期修改记录, and
// the tables that hold only the number, such as 状态管理) is read through
// the register: its rows whose instrument the scope admits (byNumber). A
// table with one scope column and no number (器具分类, 检定结果统计明细) is
// read through the part of the scope on the column it has (column).
struct ScopeTable
{
    QString name;
    bool byNumber = false;
    QString column;
};
// Kept per connection and read again only after a change of the schema
// (by any program: one cheap stamp of the catalogue is compared each
// call). Throws DbError.
QList<ScopeTable> ScopeTables(const QSqlDatabase& db);

// The statement the reader runs: the expanded stored statement with the
// filter joined to it so that nothing in the stored text can widen it.
// Every table of scopeTables the statement names is replaced by the rows
// within the filter:
//   "with T as (select * from T where (filter)), ...\n" statement
// (SQLite reads "main.T" inside); a table read by number becomes
//   "T as (select * from T where 计量器具编号 in (select 计量器具编号
//    from 器具库 where (filter)))", and a table with one scope column takes
// the filter's conditions on that column only (ScopeOnColumn). The widest
// filter leaves a table read by number whole. The stored text is read on its own after
// the prefix, so neither a comment, a quote nor an "or" of it reaches the
// filter. The filter goes through ScopeCondition and ScopeAsInLists (an
// empty filter stands for no row). Empty with the reason in *error when
// the statement is refused (IsSingleSelect), names a scoped table with a
// qualifier (which would reach the table itself), or uses a name of the
// catalogues ("pg_...", "sqlite_...", information_schema) or of a server
// function that runs a text as a query.
QString ScopedStatement(TDBObject kind, const QString& expanded, const QString& filter,
                        const QList<ScopeTable>& scopeTables, QString* error);
// The same with tables that all hold both scope columns.
QString ScopedStatement(TDBObject kind, const QString& expanded, const QString& filter,
                        const QStringList& scopeTables, QString* error);
// The same with the kind and the tables of the connection; empty when the
// statement is refused.
QString WakeupRunnableSql(const QSqlDatabase& db, const QString& expanded, const QString& filter);

// The same condition with every parenthesised run of equalities on one
// column, "(c = 'a' or c = 'b' ...)", written "(c in ('a','b',...))". It
// selects the same rows, and both kinds can then seek the values in an
// index instead of testing each comparison on every row (the login
// composes the operator's scope of such runs). Text between quotes is left
// alone.
QString ScopeAsInLists(const QString& condition);

// The part of a data scope a table with only the given scope column can
// be read through: the scope's conditions joined by a top-level "and" that
// name only that column, or no scope column, are kept; those on the other
// scope column are left out. A condition that names both columns gives the
// narrowest scope, and a scope with no condition left the widest.
QString ScopeOnColumn(const QString& condition, const QString& column);

// IsSingleSelect: core/storedstatement.h.

// One row of 到期提醒.
struct ReminderItem
{
    QString id;
    QString name;
    int leadAmount = 0;
    QString leadUnit;
    QString storedCountSql;
    QString storedDetailSql;
    bool combined = false;
    QString table;
    QString columns;
    QString dateColumn;
    bool protectedItem = false;
    bool mail = false;

    static ReminderItem fromRecord(const QSqlRecord& record, const QString& nameColumn);
};

// Reads the items statement; rows with an empty name are left out. Throws
// DbError when the statement fails.
QList<ReminderItem> ReadReminderItems(const QSqlDatabase& db, const QString& itemsSql,
                                      const QString& nameColumn);

// Checks the names a combined item puts into SQL: the table and each column
// must be listed for that table in the field table (字段表) and exist in
// the catalogue; the date column must be a date column (字段类型 "日期").
// Asks the database once per table and remembers the answer.
class ReminderIdentifierCheck
{
public:
    explicit ReminderIdentifierCheck(const QSqlDatabase& db) : m_db(db) {}

    // False with the reason in *error when a name is refused. Throws DbError
    // when the field table or the catalogue cannot be read.
    bool check(const QString& table, const QString& columns, const QString& dateColumn,
               QString* error);

private:
    struct TableInfo
    {
        bool exists = false;
        QHash<QString, FieldTableType> fieldTypes; // lower-case column -> 字段类型
        QStringList catalogue;                     // lower-case columns
    };
    const TableInfo& info(const QString& table);

    QSqlDatabase m_db;
    QHash<QString, TableInfo> m_tables;
};

// The item's statements by the rule, before expansion: built for a combined
// item (after the identifier check), stored otherwise. False with the reason
// in *error when a name of a combined item is refused; nothing is run then.
bool ReminderItemStatements(ReminderIdentifierCheck& check, const TBast& bast,
                            const ReminderItem& item, QString* countSql, QString* detailSql,
                            QString* error);

// The count line: name, "->共", count.
QString WakeupCountLine(const QString& name, const QString& count);

// Runs a count statement and returns the text of countstr of its first row.
// The statement is prepared as exactly one statement (on PostgreSQL through
// the extended protocol, which refuses a second one). Inside an open
// transaction it runs in a savepoint, so that a failure does not abort the
// transaction. False with the reason in *error on failure: a database
// error (a second statement among them), no row, or a row without a
// countstr column.
bool RunReminderCount(const QSqlDatabase& db, const QString& sql, QString* count, QString* error);

// The record of a node of the reminder tree.
struct WakeupField
{
    int kind = 0; // 0 the root, 1 an item
    QString name;
    QString id;
    // The statements before expansion (built for a combined item).
    QString countSql;
    QString detailSql;
    int leadAmount = 0;
    QString leadUnit;
    bool protectedItem = false;
    // Built from checked names (组合类型) rather than stored.
    bool combined = false;
};

struct WakeupNode
{
    QString caption; // an item: "name->共N"; a failed item: its name alone
    WakeupField field;
    int imageIndex = 0;
    int selectedImageIndex = 1;
    // Why the item could not be counted; empty when it was.
    QString error;
};

// The reminder tree as plain nodes: a root and one child per named item.
struct WakeupTree
{
    WakeupNode root;
    QList<WakeupNode> items;
    // The node to select: the first item, or -1 when there is none.
    int selectedItem = -1;
    bool rootExpanded = true;

    // The items that failed, as "name: reason" lines.
    QStringList failures() const;
};

// Builds the reminder tree for a base date. The filter is the current
// operator's LoginDataScope. Callers pass WakeupRootCaption,
// WakeupNameColumn and WakeupItemsSql. An item whose names are refused or
// whose count fails gets its node with the reason and the others are still
// counted; only a failure of the items statement or of the catalogue
// (ScopeTables) throws DbError.
WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate);
// The same with an explicit filter.
WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate, const QString& filter);

// Runs a detail statement as exactly one prepared statement (as the count
// runs) and returns its rows; inside an open transaction it runs in a
// savepoint. False with the reason in *error, and no rows, on failure.
bool RunReminderDetail(const QSqlDatabase& db, const QString& sql, QList<QSqlRecord>* rows,
                       QString* error);

// One mail-enabled item as the daemon sees it.
struct DueItem
{
    QString id;
    QString name;
    // The count line ("name->共N"); empty when the count failed.
    QString line;
    QString count;
    // The detail statement as run (expanded, with the filter joined).
    QString detailSql;
    // The detail rows in statement order; their field names are the columns.
    QList<QSqlRecord> rows;
    // The spreadsheet's file name when there are rows: name(moment).xls.
    QString attachmentName;
    // Why a statement of the item failed; empty when both ran.
    QString error;
};

struct DueItems
{
    // The moment of the call: the base date of every item and the time in
    // the attachment names.
    QDateTime moment;
    QList<DueItem> items;

    QStringList lines() const;
    QStringList attachmentNames() const;
    QStringList failures() const;
};

// The spreadsheet's file name for an item: the name, "(", the moment written
// "yyyy年MM月dd日 HH时mm分ss秒", ").xls". Characters that cannot stand in a
// file name ("/", "\", control characters) and a leading "." become "_".
QString DueAttachmentName(const QString& itemName, const QDateTime& moment);
// The name, or when it (compared without case) is in *taken already the
// name with "(2)", "(3)", ... before its ".xls"; the result is added to
// *taken. CollectDueItems gives each mailed item its own file this way.
QString UniqueAttachmentName(const QString& name, QSet<QString>* taken);

// The reminder rule for the daemon: every named item with 是否邮件提醒 set,
// counted and listed with the filter (the operator's whole data scope as
// the login composes it: ComposeDataScope of his class and department
// scopes, never the stored text), base
// date and moment Clock::now(). Writing the spreadsheets is the caller's.
// A failing item is reported in its result and the others still count; only
// a failure of the items statement or of the catalogue throws DbError.
DueItems CollectDueItems(const QSqlDatabase& db, const TBast& bast, const QString& itemsSql,
                         const QString& nameColumn, const QString& filter);

} // namespace kelvora
