#include "shell/popedom.h"

#include "core/rights.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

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

QList<ModuleRow> ReadModules(const QSqlDatabase& db)
{
    QList<ModuleRow> rows;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select sysid, FunID, FunName from fun order by sysid")))
        rows.append({r.value(0).toInt(), r.value(1).toInt(), r.value(2).toString()});
    return rows;
}

int RoleOperatorCount(const QSqlDatabase& db, const QString& popedomName)
{
    return SelectValue(db, QStringLiteral("select count(*) from login where popedomname = ?"),
                       {popedomName})
        .toInt();
}

void RenameRole(const QSqlDatabase& db, const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    RunSql(db, QStringLiteral("update login set PopedomName = ? where PopedomName = ?"),
           {to, from});
    RunSql(db, QStringLiteral("update FunctionLogin set PopedomName = ? where PopedomName = ?"),
           {to, from});
}

QStringList ReadFunctionNames(const QSqlDatabase& db)
{
    QStringList names;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select FunctionName from FunctionItem group by "
                                       "FunctionName order by FunctionName")))
        names << r.value(0).toString();
    return names;
}

QList<RoleOperation> ReadRoleOperations(const QSqlDatabase& db, const QString& popedomName,
                                        const QString& functionName)
{
    const QString deny = SelectValue(db,
                                     QStringLiteral("select OperatingCode from FunctionLogin "
                                                    "where FunctionName = ? and PopedomName = ?"),
                                     {functionName, popedomName})
                             .toString();
    QList<RoleOperation> operations;
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral("select OperatingCode, OperatingName from FunctionItem "
                                   "where FunctionName = ? order by OperatingCode"),
                    {functionName})) {
        const int code = r.value(0).toInt();
        operations.append({code, r.value(1).toString(), !DenyListDenies(deny, code)});
    }
    return operations;
}

void SaveDeniedOperations(const QSqlDatabase& db, const QString& popedomName,
                          const QString& functionName, const QList<int>& deniedCodes)
{
    const QString deny = ComposeDenyList(deniedCodes);
    Savepoint part(db);
    const int rows = SelectValue(db,
                                 QStringLiteral("select count(*) from FunctionLogin where "
                                                "FunctionName = ? and PopedomName = ?"),
                                 {functionName, popedomName})
                         .toInt();
    if (rows == 0)
        RunSql(db,
               QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                              "OperatingCode) values (?, ?, ?)"),
               {popedomName, functionName, deny});
    else
        RunSql(db,
               QStringLiteral("update FunctionLogin set OperatingCode = ? where "
                              "FunctionName = ? and PopedomName = ?"),
               {deny, functionName, popedomName});
    part.commit();
}

QString ModuleRightsFailedText()
{
    return QStringLiteral("权限分配发生未知错误，系统将关闭，请重新启动软件！");
}


} // namespace kelvora
