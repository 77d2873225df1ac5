#pragma once

#include <QList>
#include <QString>

namespace kelvora {

// The schema upgrade steps the login runs on the data module's working
// database. Each returns a status text: "-1" when it failed, anything else
// when it passed. Every step probes before it changes, so each may run at
// every login.

// The main pass, on both kinds.
QString UpgradeDatabase();
// Operators' scope columns and the operation-rights tables, on both kinds.
QString UpgradePermissionTables();
// The embedded kind only, before the version-gated steps.
QString UpgradeCalibrationDates();

// The version-gated steps of the embedded kind.
QString UpgradeSchema10510();
QString UpgradeSchema10550();
QString UpgradeSchema10720();
QString UpgradeSchema10730();
QString UpgradeSchema10101();
QString UpgradeSchema11200();

// A step that runs when the program's version number exceeds its gate.
struct GatedUpgradeStep
{
    int gate;
    QString (*run)();
};

// The gated steps in the order they run: 10510, 10550, 10720, 10730,
// 10101, 11200.
const QList<GatedUpgradeStep>& GatedUpgradeSteps();

// The program's version number: the four-part version text with every "."
// removed, read as one decimal integer ("14.5.0.0" gives 14500); 0 when the
// text is not a version.
int VersionNumber(const QString& versionText);

} // namespace kelvora
