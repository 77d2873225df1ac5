#pragma once

#include "core/bast.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora {

// User-defined register items (自定义项目): each is a real column of 器具库
// plus its row of 字段表 (module 器具库), so that the register's lists show
// it and the register editor's user-defined page offers it. The column is
// named after the item when it is added and keeps that name; renaming an
// item changes only its caption. Every function runs on the connection
// given (an open transaction, when there is one) and throws DbError.

// The register table the items extend.
inline const QString CustomItemTable = QStringLiteral("器具库");

// The data types an item may have, in the order the editor offers them.
QStringList CustomItemTypes();

// The column definition after the name, in the dialect's type words:
// text varchar(20), date datetime, decimal money, integer int; every type
// but the date is followed by " null", or when required by a neutral
// default and " not null" (" default '' not null" for text, " default 0
// not null" for numbers), so that the rows already stored hold a value.
// Empty for an unknown type.
QString CustomColumnType(const TBast& dialect, const QString& dataType, bool required);

// 字段表.字段类型 of an item's row: 日期 for a date item, else 文本.
QString CustomFieldTableType(const QString& dataType);

// Why a name cannot become a new column.
enum class CustomNameProblem
{
    None,
    Empty,   // blank, or surrounded by blanks
    Invalid, // a control character, longer than the field table and
             // both databases take as a column name, or a name the
             // database driver would report otherwise (a '"')
    Taken,   // 器具库 already has such a column, or an item names it
};
CustomNameProblem CheckNewCustomColumn(const QSqlDatabase& db, const QString& name);

// Adds the column and its field-table row, at the end of the register's
// column order, with width 80, offered by every list tool. All or nothing
// (a savepoint). The name must have passed CheckNewCustomColumn.
void AddCustomColumn(const QSqlDatabase& db, const TBast& dialect, const QString& column,
                     const QString& dataType, bool required);

// A renamed item: its field-table row takes the caption (and the type word);
// the column stays as it is.
void UpdateCustomColumn(const QSqlDatabase& db, const QString& column, const QString& caption,
                        const QString& dataType);

// Whether the column may be dropped: 器具库 has it and it is none of the
// shipped schema's columns of 器具库.
bool IsCustomColumn(const QSqlDatabase& db, const QString& column);

// Removes the column with its data, its field-table row and the item that
// names it; all or nothing (a savepoint, a transaction of its own when none
// is open). Refuses (throws std::invalid_argument) a column that is not a
// user-defined one.
void DropCustomColumn(const QSqlDatabase& db, const QString& column);

// The reminder items (到期提醒) built over 器具库 that watch the column as
// their date or list it among their columns, by name in id order: they
// would be broken without it.
QStringList RemindersUsingColumn(const QSqlDatabase& db, const QString& column);

// Messages of the item windows.
QString CustomDuplicateText();
QString CustomAlterFailedText();
QString CustomDeleteQuestion(const QString& column);
QString CustomDeleteFailedText();
// The refusal to delete an item the reminder items use.
QString CustomUsedByRemindersText(const QString& column, const QStringList& reminders);
QString CustomInvalidNameText();

} // namespace kelvora
