#include "core/upgrade.h"

namespace kelvora {

// The shipped schema is current: until older databases are brought up to
// date here, every step passes without changing anything.

QString UpgradeDatabase()
{
    return QStringLiteral("0");
}

QString UpgradePermissionTables()
{
    return QStringLiteral("0");
}

QString UpgradeCalibrationDates()
{
    return QStringLiteral("0");
}

QString UpgradeSchema10510()
{
    return QStringLiteral("0");
}

QString UpgradeSchema10550()
{
    return QStringLiteral("0");
}

QString UpgradeSchema10720()
{
    return QStringLiteral("0");
}

QString UpgradeSchema10730()
{
    return QStringLiteral("0");
}

QString UpgradeSchema10101()
{
    return QStringLiteral("0");
}

QString UpgradeSchema11200()
{
    return QStringLiteral("0");
}

const QList<GatedUpgradeStep>& GatedUpgradeSteps()
{
    static const QList<GatedUpgradeStep> steps = {
        {10510, &UpgradeSchema10510}, {10550, &UpgradeSchema10550}, {10720, &UpgradeSchema10720},
        {10730, &UpgradeSchema10730}, {10101, &UpgradeSchema10101}, {11200, &UpgradeSchema11200},
    };
    return steps;
}

int VersionNumber(const QString& versionText)
{
    QString digits = versionText.trimmed();
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    return ok && number >= 0 ? number : 0;
}

} // namespace kelvora
