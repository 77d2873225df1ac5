/*
 * Builds navigation trees in a QTreeWidget from database rows. A fill stops painting, clears the
 * tree, loads its rows through DM's connection and hangs the nodes below a root that goes into the
 * tree last. NewNode makes every node; department and class trees share FillScopedTree, while the
 * dictionary, query and attribute fills have sequences of their own. A node's record travels as
 * item data, written by SetTreeNodeData and read back by TreeNodeData. The scoped fills and
 * FillTreeFromQuery also set the shared TreeRootCaption.
 */
#include "core/widgets/navtrees.h"

#include "core/datamodule.h"

#include <QIcon>
#include <QStyle>

#include <memory>

namespace kelvora {

namespace {

QSqlDatabase Connection()
{
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

// Holds painting off while a tree is rebuilt, also when a statement fails.
class TreeUpdate
{
public:
    // The earlier state is kept rather than assumed on: if painting was already off, for example
    // under an outer guard, it stays off when this one ends.
    explicit TreeUpdate(QTreeWidget* tree) : m_tree(tree), m_enabled(tree->updatesEnabled())
    {
        m_tree->setUpdatesEnabled(false);
    }
    ~TreeUpdate() { m_tree->setUpdatesEnabled(m_enabled); }
    TreeUpdate(const TreeUpdate&) = delete;
    TreeUpdate& operator=(const TreeUpdate&) = delete;

private:
    QTreeWidget* m_tree;
    bool m_enabled;
};

// How the nodes of one fill look: a closed folder, an open one while
// selected, and a tick box on check trees.
struct NodeStyle
{
    QIcon icon;
    bool checkable = false;
};

NodeStyle StyleFor(const QTreeWidget* tree, bool checkable)
{
    QStyle* style = tree->style();
    const int extent = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    const QSize size(extent, extent);
    NodeStyle result;
    result.icon.addPixmap(style->standardIcon(QStyle::SP_DirClosedIcon, nullptr, tree).pixmap(size),
                          QIcon::Normal);
    result.icon.addPixmap(style->standardIcon(QStyle::SP_DirOpenIcon, nullptr, tree).pixmap(size),
                          QIcon::Selected);
    result.checkable = checkable;
    return result;
}

// With data null the node gets no record, and TreeNodeData returns nothing for it.
QTreeWidgetItem* NewNode(const QString& caption, const NodeStyle& style,
                         const PubmyTreeNodeData* data = nullptr)
{
    auto* item = new QTreeWidgetItem(QStringList{caption});
    item->setIcon(0, style.icon);
    if (style.checkable) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        // A tick box appears only once a check state is stored, so it is set even for unticked.
        item->setCheckState(0, Qt::Unchecked);
    }
    if (data)
        SetTreeNodeData(item, *data);
    return item;
}

QTreeWidgetItem* NewNode(const QString& caption, const NodeStyle& style,
                         const PubmyTreeNodeData& data)
{
    return NewNode(caption, style, &data);
}

// Builds the rows below root in one pass: each row's parent precedes it.
void AddRows(QTreeWidgetItem* root, const QList<TreeRow>& rows, const NodeStyle& style)
{
    // Holds the node of row i at index i, so a parent number finds its node directly. With parents
    // -1, 0, 0, 1 the first row goes under root, the next two under the first, and the fourth
    // under the second. A parent index must be smaller than the row's own, or the lookup runs past
    // the list.
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const TreeRow& row : rows) {
        QTreeWidgetItem* item = NewNode(row.data.name, style, row.data);
        (row.parent < 0 ? root : items[row.parent])->addChild(item);
        items.append(item);
    }
}

void AddFixedBranch(QTreeWidgetItem* parent, const QString& caption, const QStringList& texts,
                    const NodeStyle& style)
{
    QTreeWidgetItem* node = NewNode(caption, style);
    parent->addChild(node);
    for (const QString& text : texts)
        node->addChild(NewNode(text, style));
}

// Puts the finished root into the tree, selected and expanded.
void ShowRoot(QTreeWidget* tree, QTreeWidgetItem* root)
{
    // The item must be in the tree first: selecting and expanding act through the tree that holds
    // it. The root arrives with its children attached, so a handler of the selection change finds
    // them in place.
    tree->addTopLevelItem(root);
    tree->setCurrentItem(root);
    root->setExpanded(true);
}

enum class ScopedTree
{
    Department,
    ItemClass
};

// Serves the four department and class fills. The tree is emptied before the first query, so a
// failing statement leaves it empty; no new node exists by then, so none is left without an owner.
void FillScopedTree(QTreeWidget* tree, ScopedTree which, bool checkable, const QString& table,
                    const QString& nameColumn, bool withUnassigned, const QString& codeColumn)
{
    TreeUpdate update(tree);
    tree->clear();
    const QSqlDatabase db = Connection();
    TreeRootCaption = GetCompanyShortName(db);
    const bool classTree = which == ScopedTree::ItemClass;
    const QList<TreeRow> rows = classTree ? LoadItemClassRows(db, table, nameColumn, codeColumn)
                                          : LoadDepartmentRows(db, table, nameColumn);

    const NodeStyle style = StyleFor(tree, checkable);
    PubmyTreeNodeData rootData;
    rootData.name = TreeRootCaption;
    rootData.code = TreeRootCode;
    // Only the plain department tree's root gets this level code; the check tree and both class
    // trees leave the field at its default.
    if (!classTree && !checkable)
        rootData.levelCode = DepartRootLevelCode;
    // True on the root and the unassigned node of class trees, false on those of department trees.
    rootData.flag = classTree;
    QTreeWidgetItem* root = NewNode(TreeRootCaption, style, rootData);
    if (withUnassigned) {
        PubmyTreeNodeData unassigned;
        unassigned.name = UnassignedCaption;
        unassigned.flag = classTree;
        root->addChild(NewNode(UnassignedCaption, style, unassigned));
    }
    AddRows(root, rows, style);
    ShowRoot(tree, root);
}

} // namespace

int TreeNodeDepth(const QTreeWidgetItem* item)
{
    int depth = 0;
    // A null item counts as depth 0, like a top-level one; a grandchild of a top-level node passes
    // two parents and gives 2.
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

std::optional<PubmyTreeNodeData> TreeNodeData(const QTreeWidgetItem* item)
{
    if (!item)
        return std::nullopt;
    const QVariant value = item->data(0, TreeNodeDataRole);
    // Without this check a missing or foreign value would convert to a default record, which the
    // caller could not tell from a real one.
    if (value.metaType() != QMetaType::fromType<PubmyTreeNodeData>())
        return std::nullopt;
    return value.value<PubmyTreeNodeData>();
}

void SetTreeNodeData(QTreeWidgetItem* item, const PubmyTreeNodeData& data)
{
    item->setData(0, TreeNodeDataRole, QVariant::fromValue(data));
}

void FillDepartmentTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                        bool withUnassigned)
{
    // The code column is left empty because only the class rows take one.
    FillScopedTree(tree, ScopedTree::Department, false, table, nameColumn, withUnassigned, {});
}

void FillDepartmentCheckTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                             bool withUnassigned)
{
    FillScopedTree(tree, ScopedTree::Department, true, table, nameColumn, withUnassigned, {});
}

void FillItemClassTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                       bool withUnassigned, const QString& codeColumn)
{
    FillScopedTree(tree, ScopedTree::ItemClass, false, table, nameColumn, withUnassigned,
                   codeColumn);
}

void FillItemClassCheckTree(QTreeWidget* tree, const QString& table, const QString& nameColumn,
                            bool withUnassigned, const QString& codeColumn)
{
    FillScopedTree(tree, ScopedTree::ItemClass, true, table, nameColumn, withUnassigned,
                   codeColumn);
}

void FillDictionaryTree(QTreeWidget* tree, const QString& table)
{
    TreeUpdate update(tree);
    tree->clear();
    const QSqlDatabase db = Connection();
    const QString caption = GetCompanyShortName(db);
    const QList<TreeRow> rows = LoadDictionaryRows(db, table);

    const NodeStyle style = StyleFor(tree, false);
    PubmyTreeNodeData rootData;
    rootData.name = caption;
    QTreeWidgetItem* root = NewNode(caption, style, rootData);
    AddRows(root, rows, style);
    AddFixedBranch(root, ConfirmIntervalCaption, ConfirmIntervalKinds, style);
    ShowRoot(tree, root);
    tree->expandAll();
}

void FillTreeFromQuery(const QString& rootCaption, const QString& codeColumn,
                       const QString& nameColumn, QTreeWidget* tree, const QString& statement,
                       const QVariantList& values)
{
    TreeUpdate update(tree);
    tree->clear();
    // Set before the query runs, so it holds the new caption even when the statement fails.
    TreeRootCaption = rootCaption;
    const QList<PubmyTreeNodeData> nodes =
        LoadQueryNodes(Connection(), statement, codeColumn, nameColumn, values);

    const NodeStyle style = StyleFor(tree, false);
    PubmyTreeNodeData rootData;
    rootData.name = rootCaption;
    rootData.code = TreeRootCode;
    QTreeWidgetItem* root = NewNode(rootCaption, style, rootData);
    for (const PubmyTreeNodeData& node : nodes)
        root->addChild(NewNode(node.name, style, node));
    ShowRoot(tree, root);
}

void FillOtherAttributeTree(const QString& valueColumn, const QString& statementPrefix,
                            QTreeWidget* tree, const QStringList& items)
{
    TreeUpdate update(tree);
    tree->clear();
    const QSqlDatabase db = Connection();
    const NodeStyle style = StyleFor(tree, false);
    // Owned here until it is in the tree: a failing statement frees it.
    std::unique_ptr<QTreeWidgetItem> root(NewNode(GetCompanyShortName(db), style));
    for (const QString& item : items) {
        const std::optional<QStringList> values =
            LoadAttributeValues(db, statementPrefix, valueColumn, item);
        // No list means the item was not found, and it gets no branch. An empty list still gives a
        // branch with the unassigned entry alone; two values give three children.
        if (values)
            AddFixedBranch(root.get(), item, QStringList{UnassignedCaption} + *values, style);
    }
    AddFixedBranch(root.get(), ConfirmIntervalCaption,
                   QStringList{UnassignedCaption} + ConfirmIntervalKinds, style);
    // The tree takes ownership here, so the unique_ptr must let go or the root would be deleted
    // twice.
    ShowRoot(tree, root.release());
}

QTreeWidgetItem* AddValueNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& caption,
                               const QStringList& texts)
{
    const NodeStyle style = StyleFor(tree, false);
    QTreeWidgetItem* node = NewNode(caption, style);
    for (const QString& text : texts)
        node->addChild(NewNode(text, style));
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    return node;
}

void AddItemKindBranch(QTreeWidget* tree)
{
    QTreeWidgetItem* first = tree->topLevelItem(0);
    if (!first)
        return;
    // Loaded before anything is built, so a failing query leaves the tree as it was.
    const QList<ItemCategory> categories = LoadItemCategories(Connection());

    TreeUpdate update(tree);
    const NodeStyle style = StyleFor(tree, false);
    QTreeWidgetItem* branch = NewNode(ItemCategoryCaption, style);
    branch->addChild(NewNode(UnassignedCaption, style));
    for (const ItemCategory& category : categories) {
        QTreeWidgetItem* node = NewNode(category.name, style);
        branch->addChild(node);
        for (const QString& kind : category.kinds)
            node->addChild(NewNode(kind, style));
    }
    // Index 0 puts the branch ahead of the children already there, an unassigned node included.
    first->insertChild(0, branch);
}

void FreeTreeNodes(QTreeWidget* tree)
{
    // Each record lives in its item and goes with it.
    tree->clear();
}

// The tick states are item data too, so clearing drops them with the nodes.
void FreeCheckTreeNodes(QTreeWidget* tree)
{
    tree->clear();
}

} // namespace kelvora
