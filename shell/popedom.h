#pragma once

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

// The message when the role's module list cannot be read or parsed; the
// program then ends.
QString ModuleRightsFailedText();

// The text a command shows when the operator's role does not grant it.
QString NoPermissionText();

} // namespace kelvora
