/*
 * Holds the rules behind the reminder window: unit codes, an item's detail rows, edits to a stored
 * item and the filter for a notice. Detail text passes through expansion to the horizon date, then
 * scoping by the caller's filter, then one prepared run, and a failure at any step ends the read
 * with a reason. Nothing is kept between calls; connection, filter and base date come in as
 * arguments.
 */
#include "calibration/wakeup.h"

#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"

namespace kelvora {

// Also handed to MakeWakeupSql, which returns an empty statement unless the names are plain
// identifiers.
const QString WakeupDetailColumns =
    QStringLiteral("计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,"
                   "计量器具分类编号,计量器具分类层次编号,使用人员,使用部门");

const QString WakeupDateColumnsSql =
    QStringLiteral("select 列名,标题名 from 字段表 where 表名='器具库' and 字段类型='日期'  "
                   "order by sysid");

QString WakeupEmptyDetailSql()
{
    return QStringLiteral("select ") + WakeupDetailColumns + QStringLiteral(" from 器具库 where 1<>1");
}

// The position in this list is the stored code, so reordering it would change the meaning of saved
// items.
QStringList WakeupUnitTexts()
{
    return {QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日")};
}

QString WakeupUnitText(const QString& unit)
{
    bool ok = false;
    const int i = unit.trimmed().toInt(&ok);
    // Without ok, text such as "abc" would convert to 0 and show as "年"; "3" gives an empty text.
    return ok && i >= 0 && i < 3 ? WakeupUnitTexts().at(i) : QString();
}

QString WakeupUnitCode(const QString& text)
{
    const qsizetype i = WakeupUnitTexts().indexOf(text);
    return i < 0 ? QString() : QString::number(i);
}

bool ReadWakeupDetail(const QSqlDatabase& db, const TBast& bast, const WakeupField& item,
                      const QDate& baseDate, const QString& filter, QString* expanded,
                      QList<QSqlRecord>* rows, QString* error)
{
    // Cleared before the first check, so a failed read never leaves the previous item's rows with
    // the caller.
    rows->clear();
    expanded->clear();
    if (item.detailSql.trimmed().isEmpty()) {
        *error = QStringLiteral("提醒项目没有查询语句");
        return false;
    }
    // With base date 2024-01-31, amount 1 and unit "1", "curdate" becomes the literal for
    // 2024-02-29.
    const QString text =
        ExpandReminderStatement(bast, item.detailSql, item.leadAmount, item.leadUnit, baseDate);
    // Blank statements were turned away above, so an empty text here means the horizon could not
    // be computed.
    if (text.isEmpty()) {
        *error = QStringLiteral("提前提醒超出日期范围");
        return false;
    }
    const QString run = WakeupRunnableSql(db, text, filter);
    if (run.isEmpty()) {
        *error = QStringLiteral("提醒项目的查询语句不能执行");
        return false;
    }
    // The caller gets the expanded text without the scope prefix, and only after the rows were
    // read.
    if (!RunReminderDetail(db, run, rows, error))
        return false;
    *expanded = text;
    return true;
}

void SaveWakeupLead(const QSqlDatabase& db, const QString& id, int amount, int unitIndex)
{
    const QString sql = QStringLiteral("update 到期提醒 set 提前数=?, 提前类型=? where id=?");
    if (RunSql(db, sql, {amount, QString::number(unitIndex), id.toInt()}).numRowsAffected() < 1)
        ThrowRowChanged(db, sql);
}

bool IsProtectedWakeupItem(const QSqlDatabase& db, const QString& id)
{
    const QVariant v =
        SelectValue(db, QStringLiteral("select 系统保护 from 到期提醒 where id=?"), {id.toInt()});
    // A null flag counts as unprotected, matching the condition in DeleteWakeupItem.
    return !v.isNull() && v.toInt() != 0;
}

// Protection is tested inside the delete itself, so no change can slip in between; matching no row
// raises no error, unlike SaveWakeupLead.
void DeleteWakeupItem(const QSqlDatabase& db, const QString& id)
{
    // A built-in item is never deleted, whatever the window believed.
    RunSql(db, QStringLiteral("delete from 到期提醒 where id=? and (系统保护 is null or 系统保护=0)"),
           {id.toInt()});
}

DataFilter WakeupNoticeCondition(const QStringList& instrumentNumbers)
{
    const QString number = QStringLiteral("计量器具编号");
    // Dropping the number condition would admit every instrument in state 正常.
    if (instrumentNumbers.isEmpty())
        return DataFilter::compare(number, DataFilter::Op::IsNull);
    // The numbers go as one value, however many the item shows.
    return DataFilter::allOf({DataFilter::compare(QStringLiteral("维修检定状态"),
                                                  DataFilter::Op::Equal, QStringLiteral("正常")),
                              DataFilter::compare(number, DataFilter::Op::OneOf,
                                                  instrumentNumbers)});
}

// The stored statements must run on the kind that stores them: the
// statements of a combined item over 有效日期, with the kind's current moment.
QString WakeupDefaultCountSql(const TBast& bast)
{
    // The result still contains "curdate", which is replaced at reading time using the item's own
    // lead.
    return MakeWakeupSql(bast, QStringLiteral("器具库"), WakeupDetailColumns,
                         QStringLiteral("有效日期"), WakeupSqlForm::Count);
}

QString WakeupDefaultDetailSql(const TBast& bast)
{
    return MakeWakeupSql(bast, QStringLiteral("器具库"), WakeupDetailColumns,
                         QStringLiteral("有效日期"), WakeupSqlForm::Detail);
}

} // namespace kelvora
