#pragma once

#include "core/datafilter.h"
#include "core/fieldtable.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvora {

// One condition row of the advanced query, as the operator composed it and
// as 过滤条件 stores it.
struct QueryCondition
{
    QString rowKind;   // 字段类型: "文本字段", "数值字段" or "日期字段"
    QString caption;   // 查询字段: the column's caption as shown
    QString op;        // 查询方法: "=", "<>", "包含", ">", "<", ">=", "<="
    QString value;     // 查询内容: the value as entered
    QString connector; // 关联条件: "并且" or "或者", the link to the next row
    QString field;     // 实际字段: the column's name

    bool operator==(const QueryCondition&) const = default;
};

// The columns the advanced query offers for a module: the rows of 字段表
// with 过滤依据, in the table's order, or, when fields is given, those of
// the listed names (blanks around them ignored) in the list's order.
QList<FieldTableRow> QueryColumns(const QSqlDatabase& db, const QString& module,
                                  const std::optional<QStringList>& fields = std::nullopt);
QStringList SplitFieldList(const QString& list);

// The filter of the condition rows: the rows joined in order by their own
// connectors, "并且" binding closer than "或者" (A 并且 B 或者 C is
// (A and B) or C); the last row's connector is not used. Every value stays a
// value: a text compared as text ("包含": holds it, as typed), a number as a
// number, a date as the day's start; a row of a boolean column compares
// with true for "是", else false. A row whose column is not among columns
// or whose operator is unknown is refused: nothing, and *error names it.
std::optional<DataFilter> ConditionsToFilter(const QList<QueryCondition>& conditions,
                                             const QList<FieldTableRow>& columns,
                                             QString* error = nullptr);

// Sort entries as the window lists them: "X DESC", ",Y", ",Z DESC"; the
// clause is their concatenation. Only the names of columns are taken.
QString SortEntry(const QString& field, bool descending, bool first);
// The entries of a stored sort clause: one when count is 1, else the
// clause split at its commas outside quoted names, every entry after the
// first with its ",". A quoted name keeps its blanks and commas.
// Entries whose column is not among columns are dropped.
QStringList SortEntriesFromText(const QString& clause, int count,
                                const QList<FieldTableRow>& columns);

// A saved composition: its condition rows and its sort entries.
struct SavedQuery
{
    QList<QueryCondition> conditions;
    QStringList sortEntries;
    bool hasSortRow = false;
};

// The saved compositions of 过滤条件, per operator and module; every value
// is bound. All throw DbError.
bool SavedQueryExists(const QSqlDatabase& db, const QString& module, const QString& name,
                      const QString& operatorId);
// Replaces the composition of that name (its old rows are deleted) in one
// transaction (a savepoint inside an open one); on failure nothing changed.
void SaveQuery(const QSqlDatabase& db, const QString& module, const QString& name,
               const QString& operatorId, const QList<QueryCondition>& conditions,
               const QStringList& sortEntries);
// The composition's rows in stored order; nothing when it has none.
std::optional<SavedQuery> LoadSavedQuery(const QSqlDatabase& db, const QString& module,
                                         const QString& name, const QString& operatorId,
                                         const QList<FieldTableRow>& columns);

} // namespace kelvora
