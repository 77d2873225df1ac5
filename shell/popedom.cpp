#include "shell/popedom.h"

#include "core/settings.h"
#include "core/sqlutil.h"

namespace kelvora {

std::optional<QList<int>> ParseModuleList(const QString& funId)
{
    QList<int> numbers;
    QString rest = funId;
    for (qsizetype round = 0, rounds = funId.size(); round < rounds; ++round) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        const QString entry = comma < 0 ? QString() : rest.left(comma);
        if (entry.isEmpty())
            break;
        bool ok = false;
        const int number = entry.toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        numbers.append(number);
        rest.remove(0, comma + 1);
    }
    return numbers;
}

QString ReadRoleModuleList(const QSqlDatabase& db, const QString& popedomName)
{
    return SelectValue(db, QStringLiteral("select FunID from Popedom where PopedomName = ?"),
                       {popedomName})
        .toString();
}

QString ModuleRightsFailedText()
{
    return QStringLiteral("权限分配发生未知错误，系统将关闭，请重新启动软件！");
}

QString NoPermissionText()
{
    return QStringLiteral("你没有此项功能的权限，您可以与管理员联系！");
}

} // namespace kelvora
