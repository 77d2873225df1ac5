#pragma once

#include "core/datafilter.h"

#include "calibration/reminder.h"
#include "core/bast.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace kelvora {

// The rules of the work reminders window and its item editor (table 到期提醒),
// without Widgets. The reminder rule itself is reminder.h.

// The register columns the detail grid shows, in statement order.
extern const QString WakeupDetailColumns;
// The grid's statement while no item is chosen: the columns, no row.
QString WakeupEmptyDetailSql();

// The lead units: "0" years, "1" months, "2" days, shown "年", "月", "日".
QStringList WakeupUnitTexts();
// The unit's text for a stored unit; empty for any other.
QString WakeupUnitText(const QString& unit);
// The stored unit for a unit's text ("年" -> "0"); empty for any other.
QString WakeupUnitCode(const QString& text);

// The expanded detail statement of an item for a base date (every
// "curdate" replaced by the horizon) and its rows within the filter, read
// through the reminder rule's scoped statement. False with the reason in
// *error when the statement cannot be expanded, is refused or fails.
bool ReadWakeupDetail(const QSqlDatabase& db, const TBast& bast, const WakeupField& item,
                      const QDate& baseDate, const QString& filter, QString* expanded,
                      QList<QSqlRecord>* rows, QString* error);

// The quick lead change: 提前数 and 提前类型 (the unit's index, 0 年, 1 月,
// 2 日) of one item, by id. Throws DbError; the DbError of
// RowChangedSqlError when the item is gone (another operator deleted it).
void SaveWakeupLead(const QSqlDatabase& db, const QString& id, int amount, int unitIndex);

// Whether the stored item is built in (系统保护). Throws DbError.
bool IsProtectedWakeupItem(const QSqlDatabase& db, const QString& id);

// Deletes one item by id, unless it is built in. Throws DbError.
void DeleteWakeupItem(const QSqlDatabase& db, const QString& id);

// The condition a notice made from an item hands to the new-notice editor:
// the instruments in state 正常 among the ones the window read for the item
// within the operator's scope, as bound values. No stored text of the item
// reaches the notice's statement; no numbers select nothing.
DataFilter WakeupNoticeCondition(const QStringList& instrumentNumbers);

// The new item's statements for the readers that do not build combined
// items, by kind.
QString WakeupDefaultCountSql(const TBast& bast);
QString WakeupDefaultDetailSql(const TBast& bast);

// The date columns of the register the editor's picker offers.
extern const QString WakeupDateColumnsSql;

} // namespace kelvora
