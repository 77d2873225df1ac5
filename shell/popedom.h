#pragma once

#include "core/rights.h"

#include <QHash>
#include <QList>
#include <QSet>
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

// Deletes the denied operations of the role stored under the key
// (Popedom.PopedomID), found by the name stored now, not by one read
// earlier. A later role of the same name starts without them.
void DeleteRoleOperations(const QSqlDatabase& db, const QVariant& popedomId);
// How many operators have the role stored under the key, by its name
// stored now.
int StoredRoleOperatorCount(const QSqlDatabase& db, const QVariant& popedomId);

// What an operator may change when he edits a role: the modules his own
// role grants and the operations it does not deny. Outside that he can
// neither grant nor take away, so a role keeps there what it had; no
// operator can give more than he has himself. The reserved role (the
// administrator's) is not limited, nor is anyone before a login (no role).
struct RoleEditLimit
{
    bool unlimited = true;
    QSet<int> modules;                  // the own role's module numbers
    QHash<QString, QString> denyLists; // the own role's deny list per function

    bool mayChangeModule(int number) const;
    bool mayChangeOperation(const QString& functionName, int code) const;
};
// The limit of an operator of the role. Throws DbError.
RoleEditLimit ReadRoleEditLimit(const QSqlDatabase& db, const QString& ownRole);

// The module numbers a role editor stores: of the ticked numbers, those the
// limit lets the editor change and those the role had before (loaded), in
// the order given.
QList<int> LimitedModuleList(const QList<int>& ticked, const QList<int>& loaded,
                             const RoleEditLimit& limit);

// A new role saved by an operator of the limit denies at least what the
// limit denies: every function where the role has no deny list yet gets
// the operations the limit does not let the editor allow.
void AddLimitDenials(const QSqlDatabase& db, const QString& popedomName,
                     const RoleEditLimit& limit);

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
// function) is written or added. An operation the limit does not let the
// editor change keeps what the stored row says. The list is written in
// code order; a role not stored yet had nothing, so those operations are
// denied. All or nothing (a savepoint).
// The operations an editor showed: their codes and those shown denied.
struct ShownOperations
{
    QList<int> codes;
    QList<int> denied;
};
// With shown, only the editor's own change goes onto the stored row: an
// operation whose tick it changed since it showed the list takes the new
// state, every other keeps the stored one, so a change another
// administrator saved meanwhile stays. The stored row is read locked
// (PostgreSQL) in the same savepoint.
void SaveDeniedOperations(const QSqlDatabase& db, const QString& popedomName,
                          const QString& functionName, const QList<int>& deniedCodes,
                          const RoleEditLimit& limit, const ShownOperations* shown = nullptr);

// The module list a role editor stores over the one stored now: the
// functions (modules without sub-modules) the editor ticked or unticked
// since it showed the role take its state, every other keeps the stored
// one; a module group is in the list when all its modules are. Numbers the
// module tree lacks stay as stored. In the order of the editor's tree.
QList<int> MergeModuleList(const QList<int>& stored, const QSet<int>& ticked,
                           const QSet<int>& unticked, const QList<ModuleRow>& modules);
// Reads the module list of the role stored under the key (locked on
// PostgreSQL), puts the editor's ticks and unticks onto it (MergeModuleList)
// and writes it; returns what was written. Inside the caller's write part.
// Throws DbError.
QList<int> StoreModuleChanges(const QSqlDatabase& db, const QVariant& popedomId,
                              const QSet<int>& ticked, const QSet<int>& unticked);

// A new role saved by an operator of the limit denies at least what the
// limit denies: every function where the role has no deny list yet gets
// the operations the limit does not let the editor allow.
void AddLimitDenials(const QSqlDatabase& db, const QString& popedomName,
                     const RoleEditLimit& limit);

// The message when the role's module list cannot be read or parsed; the
// program then ends.
QString ModuleRightsFailedText();

} // namespace kelvora
