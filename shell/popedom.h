#pragma once

#include "core/rights.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace kelvora {

// A role's module list is a text of function numbers, each followed by ",".
// Reading stops at the first empty entry (no "," left, or two in a row), so
// a last number without its "," is not granted. Nothing when an entry is
// not a number.
std::optional<QList<int>> ParseModuleList(const QString& funId);

// The module list (Popedom.FunID) of the role; empty when the role has no
// row. Throws DbError.
QString ReadRoleModuleList(const QSqlDatabase& db, const QString& popedomName);

// The roles, their module lists and their denied operations. Roles are
// found by name: the operators (login.PopedomName) and the denied
// operations (FunctionLogin.PopedomName) name their role. Every function
// runs on the connection given (an editor's transaction, when one is open)
// and throws DbError.

// One row of the module table: a function number, its parent's number (0
// for a top-level module) and its caption.
struct ModuleRow
{
    int number = 0;
    int parent = 0;
    QString name;
};

// Every module and function, ordered by number.
QList<ModuleRow> ReadModules(const QSqlDatabase& db);

// How many operators have the role.
int RoleOperatorCount(const QSqlDatabase& db, const QString& popedomName);

// A renamed role takes its operators and its denied operations along.
// Nothing happens when either name is empty or they are equal.
void RenameRole(const QSqlDatabase& db, const QString& from, const QString& to);

// The functions that have operations to deny, by name.
QStringList ReadFunctionNames(const QSqlDatabase& db);

// One operation of a function and whether the role may run it.
struct RoleOperation
{
    int code = 0;
    QString name;
    bool allowed = true;
};

// The operations of the function in code order, each marked as the role's
// deny list has it.
QList<RoleOperation> ReadRoleOperations(const QSqlDatabase& db, const QString& popedomName,
                                        const QString& functionName);

// Stores the role's deny list of the function: the one row of (role,
// function) is written or added. All or nothing (a savepoint).
void SaveDeniedOperations(const QSqlDatabase& db, const QString& popedomName,
                          const QString& functionName, const QList<int>& deniedCodes);

// The message when the role's module list cannot be read or parsed; the
// program then ends.
QString ModuleRightsFailedText();

} // namespace kelvora
