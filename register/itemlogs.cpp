/*
 * Supplies the read-only instrument query for the log editors and completes cycle-log rows in the
 * dataset: defaults for a new row, missing dates for an opened one, and the derived texts on
 * saving.
 */
#include "register/itemlogs.h"

#include "core/bast.h"
#include "core/clock.h"

namespace kelvora {

namespace {

// Only a null value is replaced, so a date already entered is kept. The stored value is today at
// midnight.
void setTodayWhenEmpty(DataSet& ds, const QString& field)
{
    if (ds.value(field).isNull())
        ds.setValue(field, QDateTime(Clock::today(), QTime(0, 0)));
}

} // namespace

const QStringList& ItemInfoColumns()
{
    static const QStringList columns{QStringLiteral("计量器具编号"), QStringLiteral("计量器具名称"),
                                     QStringLiteral("计量器具类别"), QStringLiteral("计量器具种别"),
                                     QStringLiteral("计量器具分类"), QStringLiteral("管理类别"),
                                     QStringLiteral("法制管理类别"), QStringLiteral("检定结果")};
    return columns;
}

QString ItemInfoSql()
{
    // The column names go into the statement as they stand; the instrument number stays a
    // placeholder for the caller to bind.
    return QStringLiteral("select %1 from 器具库 where 计量器具编号 = ?")
        .arg(ItemInfoColumns().join(QStringLiteral(", ")));
}

void InitCycleLogRow(DataSet& ds)
{
    const QDateTime today(Clock::today(), QTime(0, 0));
    ds.setValue(QStringLiteral("实施日期"), today);
    ds.setValue(QStringLiteral("修改日期"), today);
    ds.setValue(QStringLiteral("新检定日期"), QVariant());
    ds.setValue(QStringLiteral("新有效日期"), QVariant());
}

void FillCycleLogDates(DataSet& ds)
{
    setTodayWhenEmpty(ds, QStringLiteral("修改日期"));
    setTodayWhenEmpty(ds, QStringLiteral("实施日期"));
}

void CompleteCycleLogRow(DataSet& ds)
{
    // Value and unit must be set before this runs, because the text is taken from them now: 12 and
    // 月 give 12/月.
    ds.setValue(QStringLiteral("原检定周期"), ds.text(QStringLiteral("原检定周期值")) +
                                                  QLatin1Char('/') +
                                                  ds.text(QStringLiteral("原检定周期单位")));
    ds.setValue(QStringLiteral("新检定周期"), ds.text(QStringLiteral("新检定周期值")) +
                                                  QLatin1Char('/') +
                                                  ds.text(QStringLiteral("新检定周期单位")));
    ds.setValue(QStringLiteral("备注"), QStringLiteral("手动修改"));
}

} // namespace kelvora
