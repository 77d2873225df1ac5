#pragma once

#include "core/treenodes.h"

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariantList>

#include <optional>

namespace kelvora {

// The item data role that holds a node's PubmyTreeNodeData. The record is
// held by value in the item: it lives and dies with the item.
inline constexpr int TreeNodeDataRole = Qt::UserRole + 1;

// The node's record, or nothing for a node built without one.
std::optional<PubmyTreeNodeData> TreeNodeData(const QTreeWidgetItem* item);
// How many levels the item lies below its top-level node (0 for a top-level
// node or none).
int TreeNodeDepth(const QTreeWidgetItem* item);
void SetTreeNodeData(QTreeWidgetItem* item, const PubmyTreeNodeData& data);

// The navigation trees. Every fill clears the tree first, ends with the root
// selected and expanded and passes database errors (DbError) to the caller.
// Department and class trees show only the rows within the current
// operator's tree scopes (LoginDepartTreeCreate, LoginItemTreeCreate); a row
// whose parent is outside the scope is not shown either. The check variants
// give every node a tick box whose parent state follows its children
// (ticked, unticked or partly ticked); all start unticked.
void FillDepartmentTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                        bool withUnassigned);
void FillDepartmentCheckTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                             bool withUnassigned);
void FillItemClassTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                       bool withUnassigned, const QString& codeColumn);
void FillItemClassCheckTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                            bool withUnassigned, const QString& codeColumn);

// The dictionary items of 类别 '器具' under the company root, their values
// below them, then the fixed branch "确认间隔"; expanded fully.
void FillDictionaryTree(QTreeWidget* tree, const QString& table);

// A root with the given caption (also TreeRootCaption) and one node per row
// of the statement whose name column is not empty.
void FillTreeFromQuery(const QString& rootCaption, const QString& codeColumn,
                       const QString& nameColumn, QTreeWidget* tree, const QString& statement,
                       const QVariantList& values = {});

// Under the company root, per item name that the statement (prefix + the
// bound item + " order by b.sysid") finds: the item with "<未指定>" and its
// non-empty values; then "确认间隔" with "<未指定>" and the confirmation
// kinds. No node carries a record.
void FillOtherAttributeTree(const QString& valueColumn, const QString& statementPrefix,
                            QTreeWidget* tree, const QStringList& items);

// Adds under parent (the top level when null) a node with the caption and one
// child per text; returns the new node. No node carries a record.
QTreeWidgetItem* AddValueNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& caption,
                               const QStringList& texts);

// Adds as the first child of the tree's first node the branch "计量器具类别":
// "<未指定>", then each category with its instrument kinds below it. Does
// nothing on an empty tree.
void AddItemKindBranch(QTreeWidget* tree);

// Remove every node with its record; windows call them before a refill and
// when they close.
void FreeTreeNodes(QTreeWidget* tree);
void FreeCheckTreeNodes(QTreeWidget* tree);

} // namespace kelvora
