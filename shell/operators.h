#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvora {

// The operators (table login): their names, passwords and roles. Every
// function runs on the connection given and throws DbError; names and
// passwords are always bound.

// The longest password the login window accepts.
inline constexpr int LoginPasswordMaxLength = 15;
// The longest operator name: login.UserName is varchar(20). The editor
// saves no longer a name and the login's name box takes every name it
// saves.
inline constexpr int OperatorNameMaxLength = 20;

// Why a new password cannot be stored, or an empty text when it can: a
// blank password or one longer than the login accepts could never be used
// to log in.
QString NewPasswordProblem(const QString& password);

// Whether another operator (not the row sysid; a null sysid for a new row)
// already has the name, compared without case.
bool OperatorNameTaken(const QSqlDatabase& db, const QString& name, const QVariant& sysid);

// The roles an operator of the role ownRole may hand out: those that grant
// no module his own role lacks and deny at least every operation his own
// role denies. Every role when ownRole is empty (no operator logged in).
QStringList GrantableRoles(const QSqlDatabase& db, const QString& ownRole);

// The outcome of a password change.
enum class PasswordChange
{
    Changed,
    WrongOldPassword,
    Mismatch,
    Refused // NewPasswordProblem names the reason
};

// Changes the operator's own password (his login row by its sysid, which a
// rename leaves): the old one is verified as the login verifies it (as
// typed), the new one and its confirmation must be equal and usable, and
// its protected form replaces the stored one.
PasswordChange ChangeOwnPassword(const QSqlDatabase& db, const QString& sysId,
                                 const QString& oldPassword, const QString& newPassword,
                                 const QString& confirmation);

} // namespace kelvora
