#pragma once

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kelvora {

// What a navigation tree keeps with a node: the click handlers of the list
// windows filter by its code or by its level code.
struct PubmyTreeNodeData
{
    qint32 sysid = 0;
    qint32 parid = 0;
    QString name;
    QString code;
    // The hierarchy code: the parent's level code + own code + "|".
    QString levelCode;
    // Set on the root and on the "<未指定>" node of the class trees.
    bool flag = false;

    bool operator==(const PubmyTreeNodeData&) const = default;
};

// The caption of the last root built by a department, class or query tree.
extern QString TreeRootCaption;

// The code every root carries, and the department tree's root level code.
extern const QString TreeRootCode;
extern const QString DepartRootLevelCode;
// The node of rows without a department, class or value.
extern const QString UnassignedCaption;
// The fixed branch of the confirmation kinds and its values.
extern const QString ConfirmIntervalCaption;
extern const QStringList ConfirmIntervalKinds;
// The dictionary item whose values are the instrument categories.
extern const QString ItemCategoryCaption;

// 单位简称 of the first SystemInfo row, or "Kelvora" when it is empty or
// there is no row. Throws DbError when the table cannot be read.
QString GetCompanyShortName(const QSqlDatabase& db);
// The same on the data module's connection.
QString GetCompanyShortName();

// A row of a self-referencing table placed in the tree it forms.
struct TreeRow
{
    PubmyTreeNodeData data;
    // Index of the parent row in the same list; -1 for a top-level row.
    int parent = -1;
};

// The columns of a self-referencing table (sysid, parid) that a tree shows.
// Names come from the program, never from data.
struct TreeColumns
{
    QString table;
    QString nameColumn;
    QString codeColumn;
    QString levelColumn;
};

// The rows of a tree table that can be reached from the top (parid 0)
// through rows that satisfy scope, in tree order: every row after its
// parent, siblings by sysid. scope is a stored condition (see ScopeCondition);
// an empty one admits no row. One statement for the whole tree.
QList<TreeRow> LoadTreeRows(const QSqlDatabase& db, const TreeColumns& columns,
                            const QString& scope);
// Departments (code DepartCode, level code 部门层次编号) within the current
// operator's department tree scope.
QList<TreeRow> LoadDepartmentRows(const QSqlDatabase& db, const QString& table,
                                  const QString& nameColumn);
// Classes (level code 计量器具分类层次编号) within the current operator's
// class tree scope.
QList<TreeRow> LoadItemClassRows(const QSqlDatabase& db, const QString& table,
                                 const QString& nameColumn, const QString& codeColumn);
// The dictionary items of 类别 '器具' (named by 项目名称) with their values
// (named by 内容) below them, in tree order; records hold sysid, parid and
// the caption as name.
QList<TreeRow> LoadDictionaryRows(const QSqlDatabase& db, const QString& table);

// One record per row of a statement whose name column is not empty: sysid
// 1, parid 0, the code and the name.
QList<PubmyTreeNodeData> LoadQueryNodes(const QSqlDatabase& db, const QString& statement,
                                        const QString& codeColumn, const QString& nameColumn,
                                        const QVariantList& values = {});

// The values of one attribute: prefix + ? + " order by b.sysid", the item
// bound. Nothing when the statement returns no row; otherwise the
// non-empty texts of the value column in their order.
std::optional<QStringList> LoadAttributeValues(const QSqlDatabase& db, const QString& prefix,
                                               const QString& valueColumn, const QString& item);

// An instrument category (a value of the dictionary item 计量器具类别) and
// its kinds (table 器具种别).
struct ItemCategory
{
    QString name;
    QStringList kinds;
};
QList<ItemCategory> LoadItemCategories(const QSqlDatabase& db);

// A node of the department tree (部门表) or the class tree (器具分类) as the
// other tables copy it: code, level code and path (the names from the top
// joined with "\"), besides its own name.
struct TreeCopy
{
    QString code;
    QString levelCode;
    QString name;
    QString path;
};
// Every node of the tree, read in one statement, the paths composed in
// memory (a parent that cannot be found ends a path). Throws DbError.
QList<TreeCopy> ReadTreeCopies(const QSqlDatabase& db, bool departments);
// The node a copy's text names: the node of that path, else the only node
// of that own name; none when no node or several own the name.
std::optional<TreeCopy> TreeCopyNamed(const QList<TreeCopy>& nodes, const QString& text);

// Mends the copies of a department in one table whose text and code do not
// name the same node (a text written without its code): where the text
// names a node (TreeCopyNamed), its code, level code and path are written.
// One statement per such text. Throws DbError.
void MendDepartmentCopies(const QSqlDatabase& db, const QString& table, const QString& codeColumn,
                          const QString& pathColumn, const QString& levelColumn);

} // namespace kelvora

Q_DECLARE_METATYPE(kelvora::PubmyTreeNodeData)
