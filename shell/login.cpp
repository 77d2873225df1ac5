#include "shell/login.h"

#include "core/dberror.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "core/supportinfo.h"
#include "core/upgrade.h"
#include "core/utils.h"

namespace kelvora {

namespace {

const QString Failed = QStringLiteral("-1");

QString FieldText(const QSqlRecord& row, const char* name)
{
    const QVariant v = row.value(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

bool FieldFlag(const QSqlRecord& row, const char* name)
{
    return row.value(QLatin1String(name)).toInt() != 0;
}

} // namespace

LoginUpgrades LoginUpgrades::standard()
{
    LoginUpgrades u;
    u.database = &UpgradeDatabase;
    u.permissionTables = &UpgradePermissionTables;
    u.calibrationDates = &UpgradeCalibrationDates;
    for (const GatedUpgradeStep& step : GatedUpgradeSteps())
        u.gated.append({step.gate, step.run});
    // The gates compare the program file's version.
    u.versionText = GetFileVersionText();
    return u;
}

QString UpgradeFailedText()
{
    return QStringLiteral("系统升级失败，请与Kelvora联系") + SupportTelephone();
}

QString PermissionUpgradeFailedText()
{
    return QStringLiteral("系统升级失败，内部版本号：20140414，请与Kelvora联系") +
           SupportTelephone();
}

QString GatedUpgradeFailedText(const QString& versionText)
{
    // Without a support number the text ends after the request to call.
    const QString telephone = SupportTelephone();
    return QStringLiteral("系统发现您的系统需要升级，但升级操作发生未知异常！\r\n当前软件版本号:") +
           versionText + QStringLiteral("\r\n请与Kelvora联系") +
           (telephone.isEmpty() ? QString() : QStringLiteral("，电话：") + telephone);
}

QString OperatorReadFailedText()
{
    return QStringLiteral("读取操作员信息发生错误，请与管理员联系！");
}

QString UpgradeFailureText(const QString& failureText)
{
    return LastUpgradeBusy() ? DBErrorText(DbErrorClass::Busy, {}) : failureText;
}

QString RunLoginUpgrades(const LoginUpgrades& upgrades, const QString& dbType)
{
    if (upgrades.database && upgrades.database() == Failed)
        return UpgradeFailureText(UpgradeFailedText());
    if (upgrades.permissionTables && upgrades.permissionTables() == Failed)
        return UpgradeFailureText(PermissionUpgradeFailedText());
    if (dbType != QLatin1String("SQLITE"))
        return {};
    const QString gatedFailure = GatedUpgradeFailedText(upgrades.versionText);
    if (upgrades.calibrationDates && upgrades.calibrationDates() == Failed)
        return UpgradeFailureText(gatedFailure);
    const int version = VersionNumber(upgrades.versionText);
    for (const LoginUpgrades::Gated& step : upgrades.gated)
        if (version > step.gate && step.run && step.run() == Failed)
            return UpgradeFailureText(gatedFailure);
    return {};
}

QStringList LoginUserNames(const QSqlDatabase& db)
{
    QStringList names;
    try {
        for (const QSqlRecord& row :
             SelectRows(db, QStringLiteral("Select username from login order by sysid asc")))
            names.append(FieldText(row, "username"));
    } catch (const DbError&) {
        return {};
    }
    return names;
}

QString CompleteLogin(TDM& dm, const QString& name, const QString& password)
{
    // The upgrade may have added columns: read the row again.
    const std::optional<QSqlRecord> row = FindOperator(dm.ADOConnection(), name, password);
    if (!row)
        return OperatorReadFailedText();

    CurrentOperator values;
    if (!ReadSystemSettings(dm, &values.measureWeekInt, &values.oldMeasureShow))
        return OperatorReadFailedText();

    // The name as stored: later statements look the operator up by it.
    values.userName = FieldText(*row, "UserName");
    values.password = password;
    // The scopes in the "in (...)" form; the data scope's codes folded over
    // the trees. The tree scopes also name partly ticked ancestors, so they
    // are never folded.
    ScopeTrees trees;
    try {
        trees = ReadScopeTrees(dm.ADOConnection());
    } catch (const DbError&) {
        return OperatorReadFailedText();
    }
    // The flags admit the instruments without a class or a department.
    ComposeOperatorScopes(*row, trees, &values);
    values.sysId = FieldText(*row, "sysid");
    values.measurePopedomFlag = FieldFlag(*row, "MeasurePopedomFlag");
    values.popedomName = FieldText(*row, "PopedomName");

    if (!dm.OpenFunctionLogin(values.popedomName))
        return OperatorReadFailedText();

    SetCurrentOperator(values);
    return {};
}

} // namespace kelvora
