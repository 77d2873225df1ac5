#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// The shipped database holds one reserved administrator (the locked operator
// with the lowest number) whose password is empty, so that nobody can log in
// with it. Installing a working database gives him his name and password;
// the password is a setting of the installation and never part of the SQL.

// Why a name and password cannot be given to the administrator, or an empty
// text when they can: the name (trimmed) must hold 1 to 20 characters, the
// password must not be blank.
QString AdministratorSettingProblem(const QString& name, const QString& password);

// Sets the reserved administrator's name (trimmed) and stores the protected
// form of the password. On failure returns false and sets *error; the
// password never appears in the error.
bool SetInitialAdministrator(const QSqlDatabase& db, const QString& name, const QString& password,
                             QString* error = nullptr);

} // namespace kelvora
