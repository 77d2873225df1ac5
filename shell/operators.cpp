/*
 * Decides which names, passwords and roles an operator may be given, and changes an operator's own
 * password. The role check compares module lists and denied operations read from the database, so
 * that nobody hands out more than his own role allows. A password change goes through its checks
 * first and writes a single column at the very end.
 */
#include "shell/operators.h"

#include "core/password.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "shell/popedom.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

namespace kelvora {

QString NewPasswordProblem(const QString& password)
{
    // Blanks count towards the length although an all-blank password is refused: 15 characters
    // pass, 16 do not.
    if (password.trimmed().isEmpty())
        return QStringLiteral("登陆密码不能为空！");
    if (password.size() > LoginPasswordMaxLength)
        return QStringLiteral("登陆密码不能超过%1个字符！").arg(LoginPasswordMaxLength);
    return {};
}

bool OperatorNameTaken(const QSqlDatabase& db, const QString& name, const QVariant& sysid)
{
    // In SQL "sysid <> null" is never true, so a null would make every name look free; -1 stands
    // in for the row not yet stored.
    const QVariant own = sysid.isNull() ? QVariant(-1) : sysid;
    // lower() folds Latin letters alike on both kinds.
    return SelectValue(db,
                       QStringLiteral("select count(*) from login where lower(UserName) = "
                                      "lower(?) and sysid <> ?"),
                       {name.trimmed(), own})
               .toInt() > 0;
}

namespace {

// The denied operation codes of a role, by function.
QHash<QString, QString> DenyLists(const QSqlDatabase& db, const QString& role)
{
    // Functions without a row are absent from the hash, which callers read as nothing denied. If a
    // function has several rows, the last one read wins.
    QHash<QString, QString> lists;
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral("select FunctionName, OperatingCode from FunctionLogin "
                                   "where PopedomName = ?"),
                    {role}))
        lists.insert(r.value(0).toString(), r.value(1).toString());
    return lists;
}

} // namespace

QStringList GrantableRoles(const QSqlDatabase& db, const QString& ownRole)
{
    const QList<QSqlRecord> roles =
        SelectRows(db, QStringLiteral("SELECT PopedomID, Popedomname, Remark FROM Popedom GROUP BY "
                                      "popedomID, Popedomname, Remark"));
    QStringList names;
    if (ownRole.isEmpty()) {
        for (const QSqlRecord& r : roles)
            names << r.value(1).toString();
        return names;
    }
    // An own module list that cannot be parsed counts as empty, so other roles qualify only if
    // they grant no module.
    const QList<int> ownModules =
        ParseModuleList(ReadRoleModuleList(db, ownRole)).value_or(QList<int>());
    const QSet<int> own(ownModules.begin(), ownModules.end());
    const QHash<QString, QString> ownDenied = DenyLists(db, ownRole);
    for (const QSqlRecord& r : roles) {
        const QString name = r.value(1).toString();
        // The own role is offered without comparison, even when its module list cannot be parsed.
        if (name == ownRole) {
            names << name;
            continue;
        }
        // Another role with an unreadable module list is left out, as its extent cannot be judged.
        const std::optional<QList<int>> modules = ParseModuleList(ReadRoleModuleList(db, name));
        bool within = modules.has_value();
        for (int m : modules.value_or(QList<int>()))
            within = within && own.contains(m);
        const QHash<QString, QString> denied = DenyLists(db, name);
        // If the own role denies codes 1 and 3 of a function, a role denying only 1 is left out,
        // while one denying 1, 3 and 5 passes. Functions the own role does not restrict need no
        // check.
        for (auto it = ownDenied.begin(); within && it != ownDenied.end(); ++it)
            for (int code : DenyListCodes(it.value()))
                within = within && DenyListDenies(denied.value(it.key()), code);
        if (within)
            names << name;
    }
    return names;
}

PasswordChange ChangeOwnPassword(const QSqlDatabase& db, const QString& sysId,
                                 const QString& oldPassword, const QString& newPassword,
                                 const QString& confirmation)
{
    // Stays invalid until the old password has been verified, so a missing row and a wrong
    // password give the same answer below.
    QVariant sysid;
    bool numeric = false;
    const int key = sysId.toInt(&numeric);
    if (!numeric)
        return PasswordChange::WrongOldPassword;
    for (const QSqlRecord& row : SelectRows(
             db, QStringLiteral("select sysid, PW from login where sysid = ?"), {key}))
        if (VerifyPassword(oldPassword, row.value(1).toString()))
            sysid = row.value(0);
    if (!sysid.isValid())
        return PasswordChange::WrongOldPassword;
    if (newPassword != confirmation)
        return PasswordChange::Mismatch;
    if (!NewPasswordProblem(newPassword).isEmpty())
        return PasswordChange::Refused;
    const QString hash = HashPassword(newPassword);
    // An empty hash means that hashing failed and must not replace the stored one. This is thrown
    // as std::runtime_error, not as DbError.
    if (hash.isEmpty())
        throw std::runtime_error("the password cannot be protected");
    RunSql(db, QStringLiteral("update login set PW = ? where sysid = ?"), {hash, sysid});
    return PasswordChange::Changed;
}

} // namespace kelvora
