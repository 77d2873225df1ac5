#pragma once

#include <QList>
#include <QString>

namespace kelvora {

// Operation rights: a role's deny list per function is "," followed by the
// code of every denied operation, each followed by ","; no row, or ",",
// denies nothing.

// Whether the deny list denies the operation.
bool DenyListDenies(const QString& denyList, int operatingCode);
// The codes a deny list names, in its order, each once.
QList<int> DenyListCodes(const QString& denyList);
// The deny list of the denied codes, in the order given.
QString ComposeDenyList(const QList<int>& deniedCodes);

// Whether the current operator's role may run the operation of the function,
// from the rights the login loaded (DM->Qry_FunctionLogin).
bool OperationAllowed(const QString& functionName, int operatingCode);

// A role's module list: function numbers each followed by "," (read by
// ParseModuleList in shell/popedom.h).
QString ComposeModuleList(const QList<int>& numbers);

// Main-window functions (fun.sysid) whose windows other windows open too:
// every such path checks the function as the main window's command does.
inline constexpr int FunctionWakeup = 11;        // 工作提醒
inline constexpr int FunctionAutoId = 17;        // 自动编号设置
inline constexpr int FunctionMeasureNotice = 22; // 检定校准通知

// The functions the current role's module list grants, as the main window
// read them when it enabled its commands (cleared with the operator).
void SetGrantedFunctions(const QList<int>& numbers);
void ClearGrantedFunctions();
// Whether the role grants the function: the main window's command for it is
// enabled. Before the main window has read the module list (a window shown
// on its own, in a test or a tool) nothing is refused, as OperationAllowed
// refuses nothing before the login loaded the rights.
bool FunctionAllowed(int functionNumber);

// The text a command shows when the operator's role does not grant it.
QString NoPermissionText();

} // namespace kelvora
