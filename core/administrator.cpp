/*
 * Gives the reserved administrator of a database a name and a password. The settings are checked
 * and the password hashed before the database is touched, so a refused setting leaves the row as
 * it was. Failures come back as false with a text, database errors included.
 */
#include "core/administrator.h"

#include "core/password.h"
#include "core/sqlutil.h"

namespace kelvora {

namespace {

// The width of login.UserName.
constexpr int MaxUserNameLength = 20;

} // namespace

QString AdministratorSettingProblem(const QString& name, const QString& password)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("the administrator name is empty");
    if (trimmed.size() > MaxUserNameLength)
        return QStringLiteral("the administrator name is longer than %1 characters")
            .arg(MaxUserNameLength);
    // The login refuses a password that is blank after trimming.
    if (password.trimmed().isEmpty())
        return QStringLiteral("the administrator password is empty");
    return {};
}

bool SetInitialAdministrator(const QSqlDatabase& db, const QString& name, const QString& password,
                             QString* error)
{
    // The error pointer may be null; the result is then the caller's sole sign of failure.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString problem = AdministratorSettingProblem(name, password);
    if (!problem.isEmpty())
        return fail(problem);
    const QString hash = HashPassword(password);
    if (hash.isEmpty())
        return fail(QStringLiteral("the password cannot be protected"));
    try {
        // An aggregate returns a row even when no login is locked, so that case shows as a null
        // value, tested below.
        const QVariant id =
            SelectValue(db, QStringLiteral("select min(sysid) from login where lock = 1"));
        if (!id.isValid() || id.isNull())
            return fail(QStringLiteral("the database holds no reserved administrator"));
        // The name is stored trimmed, just as its length was measured.
        RunSql(db, QStringLiteral("update login set UserName = ?, PW = ? where sysid = ?"),
               {name.trimmed(), hash, id});
    } catch (const DbError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    return true;
}

} // namespace kelvora
