#include "core/currentoperator.h"

#include <QSqlRecord>

namespace kelvora {

QString LoginUserName;
QString LoginUserNameCopy;
QString LoginPassword;
QString LoginSysID;
QString LoginPopedomName;
bool LoginUNItemTypeFlag = false;
bool LoginMeasurePopedomFlag = false;
QString LoginDataScope;
const QString ItemScopeSuffix = QStringLiteral(" and 状态 not in ('封存','报废','禁用','遗失')");
QString LoginItemTreeCreate;
QString LoginDepartTreeCreate;
QString LoginDepartTreeCode;
int SysMeasureWeekInt = 0;
bool SysOldMeasureShow = true;

const QString NarrowestScope = QStringLiteral("(1=0)");

void SetCurrentOperator(const CurrentOperator& values)
{
    LoginUserName = values.userName;
    LoginUserNameCopy = values.userName;
    LoginPassword = values.password;
    LoginSysID = values.sysId;
    LoginPopedomName = values.popedomName;
    LoginUNItemTypeFlag = values.unItemTypeFlag;
    LoginMeasurePopedomFlag = values.measurePopedomFlag;
    LoginDataScope = values.dataScope;
    LoginItemTreeCreate = values.itemTreeCreate;
    LoginDepartTreeCreate = values.departTreeCreate;
    LoginDepartTreeCode = values.departTreeCode;
    SysMeasureWeekInt = values.measureWeekInt;
    SysOldMeasureShow = values.oldMeasureShow;
}

void ResetCurrentOperator()
{
    SetCurrentOperator(CurrentOperator{});
    LoginUserNameCopy.clear();
}

QString ScopeCondition(const QString& stored)
{
    // Blanks and parentheses alone ("", "()", "( )") hold no condition.
    for (const QChar c : stored)
        if (!c.isSpace() && c != QLatin1Char('(') && c != QLatin1Char(')'))
            return stored;
    return NarrowestScope;
}

QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode)
{
    return QLatin1Char('(') + ScopeCondition(itemTreeCode) + QStringLiteral(" and ") +
           ScopeCondition(departTreeCode) + QLatin1Char(')');
}

bool ReadSystemSettings(TDM& dm, int* measureWeekInt, bool* oldMeasureShow)
{
    if (!dm.OpenSystemSet())
        return false;
    if (dm.Qry_SystemSet.rows.isEmpty()) {
        *measureWeekInt = 0;
        *oldMeasureShow = false;
        return true;
    }
    const QSqlRecord& row = dm.Qry_SystemSet.rows.first();
    *measureWeekInt = row.value(QStringLiteral("MeasureWeekInt")).toInt();
    *oldMeasureShow = row.value(QStringLiteral("OldMeasureShow")).toInt() != 0;
    return true;
}

} // namespace kelvora
