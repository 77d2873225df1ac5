#pragma once

#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/operatorlogin.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvora {

// The schema upgrade steps the login runs, and the version the gated steps
// are compared with. The standard set runs the real steps; tests replace
// single steps to make them fail.
struct LoginUpgrades
{
    using Step = std::function<QString()>;
    struct Gated
    {
        int gate;
        Step run;
    };

    Step database;
    Step permissionTables;
    Step calibrationDates;
    QList<Gated> gated;
    QString versionText;

    static LoginUpgrades standard();
};

// The failure messages of the upgrade steps, each ending with the support
// telephone number.
QString UpgradeFailedText();
QString PermissionUpgradeFailedText();
QString GatedUpgradeFailedText(const QString& versionText);
// The text to show for an upgrade routine that just failed: the busy words
// when another program kept the database busy past the wait, else the
// routine's failure text.
QString UpgradeFailureText(const QString& failureText);

// Runs the steps that follow a passed password check, in their order, and
// stops at the first that reports "-1". The embedded kind also runs the
// calibration-date step and the gated steps whose gate the version number
// exceeds. Returns the failure message, or an empty text when all passed.
QString RunLoginUpgrades(const LoginUpgrades& upgrades, const QString& dbType);

// The operators' names for the drop-down of the embedded kind, in sysid
// order; empty when they cannot be read.
QStringList LoginUserNames(const QSqlDatabase& db);

// Everything after the upgrade: reads the operator's row again, the system
// settings and the role's operation rights into the data module, composes
// every value and only then sets the current operator (LoginUserName is
// the name as stored, whatever its case as typed). On any failure no
// value is set and the reason is returned; an empty text means success.
QString CompleteLogin(TDM& dm, const QString& name, const QString& password);

// The message when the operator's values cannot be read.
QString OperatorReadFailedText();

} // namespace kelvora
