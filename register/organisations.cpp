/*
 * Keeps the organisation tables and the register's text column 检定单位 in step. A register row refers
 * to a calibration organisation by name, not by sysid, so a rename has to rewrite the matching
 * rows and a delete has to look for the name first. Generation runs the other way and makes
 * organisations out of names found in the register. Apart from the import step, which reports a
 * DbError itself, the functions let database errors reach the caller.
 */
#include "register/organisations.h"

#include "core/bast.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/transaction.h"

#include <QSet>
#include <QSqlRecord>

namespace kelvora {

QStringList MeasureDepartRequiredFields()
{
    return {QStringLiteral("检定单位名称")};
}

QStringList RepairDepartRequiredFields()
{
    return {QStringLiteral("修理单位名称")};
}

bool MeasureDepartInUse(const QSqlDatabase& db, const QString& name)
{
    return !SelectRows(db, QStringLiteral("select 1 from 器具库 where 检定单位 = ?"), {name})
                .isEmpty();
}

const QString MeasureDepartInUseText = QStringLiteral("该检定单位已在使用，不能删除！");

void CheckMeasureDepartDeletable(const QSqlDatabase& db, const QVariant& sysid)
{
    // The name is taken from the locked row because the use check matches by name; an outdated
    // name would find no register rows and let the delete through.
    const QSqlRecord stored = RequireStoredRow(db, QStringLiteral("检定单位"),
                                               QStringLiteral("sysid"), sysid,
                                               {QStringLiteral("检定单位名称")}, true);
    if (MeasureDepartInUse(db, stored.value(QStringLiteral("检定单位名称")).toString()))
        throw SaveRefused(MeasureDepartInUseText);
}

bool OrganisationNameTaken(const QSqlDatabase& db, const QString& table, const QString& name,
                           const QVariant& sysid)
{
    // The name column is the table's name plus 名称, so 修理单位 gives 修理单位名称. Identifiers cannot be
    // bound as values, hence the quoting.
    const QString column = TBast::IdentifierSql(table + QStringLiteral("名称"));
    QString sql = QStringLiteral("select 1 from %1 where %2 = ?")
                      .arg(TBast::IdentifierSql(table), column);
    QVariantList values{name};
    // A new row has no sysid to exclude. Comparing with NULL is never true in SQL, so adding the
    // condition anyway would hide every duplicate.
    if (!sysid.isNull()) {
        sql += QStringLiteral(" and sysid <> ?");
        values << sysid;
    }
    return !SelectRows(db, sql + QStringLiteral(" limit 1"), values).isEmpty();
}

void RenameMeasureDepartCopies(const QSqlDatabase& db, const QString& oldName,
                               const QString& newName)
{
    if (oldName == newName)
        return;
    RunSql(db, QStringLiteral("update 器具库 set 检定单位 = ? where 检定单位 = ?"),
           {newName, oldName});
}

int GenerateMeasureDepartsFromRegister(const QSqlDatabase& db)
{
    Savepoint part(db);
    // Names as the editor keeps them: without the blanks around them.
    QSet<QString> known;
    for (const QSqlRecord& r : SelectRows(db, QStringLiteral("select 检定单位名称 from 检定单位")))
        known.insert(r.value(0).toString().trimmed());
    RunSql(db, QStringLiteral("update 器具库 set 检定单位 = ? where 检定单位 is null"),
           {QString(QLatin1String(""))});
    int count = 0;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select 检定单位 from 器具库 group by 检定单位"))) {
        const QString value = r.value(0).toString().trimmed();
        if (value.isEmpty() || known.contains(value))
            continue;
        RunSql(db, QStringLiteral("insert into 检定单位 (检定单位名称) values (?)"), {value});
        // The grouping compares untrimmed texts, so variants that differ only in blanks arrive as
        // separate rows; remembering the name stops a second insert.
        known.insert(value);
        ++count;
    }
    part.commit();
    return count;
}

void AddMeasureDepartsFromRegister()
{
    try {
        GenerateMeasureDepartsFromRegister(DM->ADOConnection());
    } catch (const DbError& e) {
        // The general message appears only when the translation did not handle the error.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("根据台帐生成检定单位信息发生未知错误，请重新启动软件后重试！"));
    }
}

} // namespace kelvora
