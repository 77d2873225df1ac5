#pragma once

#include <QList>
#include <QString>

namespace kelvora {

// Operation rights: a role's deny list per function is "," followed by the
// code of every denied operation, each followed by ","; no row, or ",",
// denies nothing.

// Whether the deny list denies the operation.
bool DenyListDenies(const QString& denyList, int operatingCode);
// The deny list of the denied codes, in the order given.
QString ComposeDenyList(const QList<int>& deniedCodes);

// Whether the current operator's role may run the operation of the function,
// from the rights the login loaded (DM->Qry_FunctionLogin).
bool OperationAllowed(const QString& functionName, int operatingCode);

// A role's module list: function numbers each followed by "," (read by
// ParseModuleList in shell/popedom.h).
QString ComposeModuleList(const QList<int>& numbers);

} // namespace kelvora
