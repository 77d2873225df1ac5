/*
 * Answers two separate permission questions: an operation within a function, looked up in the
 * login's rows, and a whole function, looked up in a process-wide list. Both allow when nothing
 * has been loaded. The rest converts between code lists and their comma-separated text.
 */
#include "core/rights.h"

#include "core/datamodule.h"

#include <QStringList>

#include <optional>

namespace kelvora {

bool DenyListDenies(const QString& denyList, int operatingCode)
{
    // Commas on both sides keep code 1 from matching inside ",12,"; a list without its outer
    // commas would miss its first or last code.
    return denyList.contains(QLatin1Char(',') + QString::number(operatingCode) + QLatin1Char(','));
}

QList<int> DenyListCodes(const QString& denyList)
{
    QList<int> codes;
    for (const QString& part : denyList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int code = part.trimmed().toInt(&ok);
        if (ok && !codes.contains(code))
            codes << code;
    }
    return codes;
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
        // The first row with the function's name decides; later ones are not read.
        return !DenyListDenies(r.value(QStringLiteral("OperatingCode")).toString(), operatingCode);
    }
    return true;
}

namespace {

// No value means nothing was loaded and grants every function; an empty list grants none.
std::optional<QList<int>>& grantedFunctions()
{
    static std::optional<QList<int>> granted;
    return granted;
}

} // namespace

void SetGrantedFunctions(const QList<int>& numbers)
{
    grantedFunctions() = numbers;
}

void ClearGrantedFunctions()
{
    grantedFunctions().reset();
}

bool FunctionAllowed(int functionNumber)
{
    const std::optional<QList<int>>& granted = grantedFunctions();
    return !granted || granted->contains(functionNumber);
}

QString NoPermissionText()
{
    return QStringLiteral("你没有此项功能的权限，您可以与管理员联系！");
}

QString ComposeModuleList(const QList<int>& numbers)
{
    QString text;
    for (int n : numbers)
        text += QString::number(n) + QLatin1Char(',');
    return text;
}

} // namespace kelvora
