#include "core/rights.h"

#include "core/datamodule.h"

#include <QStringList>

namespace kelvora {

bool DenyListDenies(const QString& denyList, int operatingCode)
{
    return denyList.contains(QLatin1Char(',') + QString::number(operatingCode) + QLatin1Char(','));
}

QString ComposeDenyList(const QList<int>& deniedCodes)
{
    QString text = QStringLiteral(",");
    for (int code : deniedCodes)
        text += QString::number(code) + QLatin1Char(',');
    return text;
}

bool OperationAllowed(const QString& functionName, int operatingCode)
{
    if (!DM || !DM->Qry_FunctionLogin.active)
        return true;
    for (const QSqlRecord& r : DM->Qry_FunctionLogin.rows) {
        if (r.value(QStringLiteral("FunctionName")).toString() != functionName)
            continue;
        return !DenyListDenies(r.value(QStringLiteral("OperatingCode")).toString(), operatingCode);
    }
    return true;
}

QString ComposeModuleList(const QList<int>& numbers)
{
    QString text;
    for (int n : numbers)
        text += QString::number(n) + QLatin1Char(',');
    return text;
}

} // namespace kelvora
