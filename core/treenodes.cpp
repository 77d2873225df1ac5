/*
 * Reads the department, item class and dictionary tables and turns their sysid/parid links into
 * flat lists that a tree view can be filled from in one pass. The tree loaders collect the records
 * in sysid order and hand them to one arranging step, which puts parents before children. Other
 * functions read plain lists of query results, attribute values and item categories. A last group
 * builds the full path of each node and uses it to complete the department code, path and level
 * stored in other tables.
 */
#include "core/treenodes.h"

#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace kelvora {

QString TreeRootCaption;

const QString TreeRootCode = QStringLiteral("AA999999");
const QString DepartRootLevelCode = QStringLiteral("AAAA99999");
const QString UnassignedCaption = QStringLiteral("<未指定>");
const QString ConfirmIntervalCaption = QStringLiteral("确认间隔");
const QStringList ConfirmIntervalKinds = {QStringLiteral("有效期管理"),
                                          QStringLiteral("一次性检定"), QStringLiteral("不需确认"),
                                          QStringLiteral("检修期管理")};
const QString ItemCategoryCaption = QStringLiteral("计量器具类别");

namespace {

const QString DefaultCompanyShortName = QStringLiteral("Kelvora");

// Places the records (in sysid order) below their parents: the rows reachable
// from parid 0, parents before children, siblings in the given order. A row
// whose parent is not among the records is left out with its subtree, as is
// a row that claims sysid 0 (it would be its own parent).
QList<TreeRow> ArrangeTree(const QList<PubmyTreeNodeData>& records)
{
    // Maps a parid to the indexes of its records; appending in input order is what keeps siblings
    // in sysid order.
    QHash<qint32, QList<int>> children;
    children.reserve(records.size());
    for (int i = 0; i < records.size(); ++i)
        if (records[i].sysid != 0)
            children[records[i].parid].append(i);

    QList<TreeRow> rows;
    rows.reserve(records.size());
    // Guards against a sysid that occurs twice: the first record reached is kept and later ones
    // are skipped, so children are not added again and the walk ends.
    QSet<qint32> placed;
    // (record, parent row); children are pushed last first so that the
    // first sibling comes off the stack first.
    QList<std::pair<int, int>> stack;
    const auto pushChildren = [&](qint32 sysid, int parentRow) {
        const auto it = children.constFind(sysid);
        if (it == children.constEnd())
            return;
        for (auto c = it->crbegin(); c != it->crend(); ++c)
            stack.append({*c, parentRow});
    };
    // Parid 0 marks the top level, and parent row -1 says that there is no parent row.
    pushChildren(0, -1);
    while (!stack.isEmpty()) {
        const auto [index, parentRow] = stack.takeLast();
        const PubmyTreeNodeData& record = records[index];
        if (placed.contains(record.sysid))
            continue;
        placed.insert(record.sysid);
        rows.append(TreeRow{record, parentRow});
        // The row just appended is the parent of what is pushed now, so a parent's index is always
        // lower than its child's. Sysids 1 and 2 under 0, and 3 under 1, give the rows 1, 3, 2
        // with parent rows -1, 0, -1.
        pushChildren(record.sysid, int(rows.size()) - 1);
    }
    return rows;
}

// A null parid would read as 0 through toInt() and turn the row into a top-level node, so the
// loaders ask this first and leave such rows out.
bool HasParent(const QSqlRecord& row)
{
    return !row.value(QStringLiteral("parid")).isNull();
}

} // namespace

// Takes the row with the lowest sysid. A missing row or a blank name gives the default; any other
// name is returned as stored, with its surrounding spaces.
QString GetCompanyShortName(const QSqlDatabase& db)
{
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select 单位简称 from SystemInfo order by sysid"));
    if (rows.isEmpty())
        return DefaultCompanyShortName;
    const QString name = rows.first().value(0).toString();
    return name.trimmed().isEmpty() ? DefaultCompanyShortName : name;
}

QString GetCompanyShortName()
{
    return GetCompanyShortName(DM ? DM->ADOConnection() : QSqlDatabase());
}

// The scope filters rows before the tree is built, so a row whose parent the scope excludes
// disappears too, with everything below it, even if the scope admits it.
QList<TreeRow> LoadTreeRows(const QSqlDatabase& db, const TreeColumns& columns,
                            const QString& scope)
{
    // The scope is a condition the operator editor stored; it is parenthesised
    // so that its "or" cannot escape.
    const QString sql = QStringLiteral("select * from ") + columns.table +
                        QStringLiteral(" where (") + ScopeCondition(scope) +
                        QStringLiteral(") order by sysid");
    QList<PubmyTreeNodeData> records;
    for (const QSqlRecord& row : SelectRows(db, sql)) {
        if (!HasParent(row))
            continue;
        PubmyTreeNodeData data;
        data.sysid = row.value(QStringLiteral("sysid")).toInt();
        data.parid = row.value(QStringLiteral("parid")).toInt();
        data.name = row.value(columns.nameColumn).toString();
        data.code = row.value(columns.codeColumn).toString();
        data.levelCode = row.value(columns.levelColumn).toString();
        records.append(std::move(data));
    }
    return ArrangeTree(records);
}

QList<TreeRow> LoadDepartmentRows(const QSqlDatabase& db, const QString& table,
                                  const QString& nameColumn)
{
    return LoadTreeRows(
        db, {table, nameColumn, QStringLiteral("DepartCode"), QStringLiteral("部门层次编号")},
        LoginDepartTreeCreate);
}

QList<TreeRow> LoadItemClassRows(const QSqlDatabase& db, const QString& table,
                                 const QString& nameColumn, const QString& codeColumn)
{
    return LoadTreeRows(db, {table, nameColumn, codeColumn, QStringLiteral("计量器具分类层次编号")},
                        LoginItemTreeCreate);
}

QList<TreeRow> LoadDictionaryRows(const QSqlDatabase& db, const QString& table)
{
    const QString sql = QStringLiteral("select * from ") + table +
                        QStringLiteral(" where 类别 = '器具' order by sysid");
    QList<PubmyTreeNodeData> records;
    for (const QSqlRecord& row : SelectRows(db, sql)) {
        if (!HasParent(row))
            continue;
        PubmyTreeNodeData data;
        data.sysid = row.value(QStringLiteral("sysid")).toInt();
        data.parid = row.value(QStringLiteral("parid")).toInt();
        // The top level of the dictionary holds the items and the levels below hold their values,
        // and the two keep their caption in different columns.
        data.name = row.value(data.parid == 0 ? QStringLiteral("项目名称") : QStringLiteral("内容"))
                        .toString();
        records.append(std::move(data));
    }
    return ArrangeTree(records);
}

// Gives a flat list in the order of the statement. All nodes carry the same sysid, so it cannot
// identify a node, and the list must not go through ArrangeTree, which would treat the nodes as
// duplicates.
QList<PubmyTreeNodeData> LoadQueryNodes(const QSqlDatabase& db, const QString& statement,
                                        const QString& codeColumn, const QString& nameColumn,
                                        const QVariantList& values)
{
    QList<PubmyTreeNodeData> nodes;
    for (const QSqlRecord& row : SelectRows(db, statement, values)) {
        const QString name = row.value(nameColumn).toString();
        if (name.isEmpty())
            continue;
        PubmyTreeNodeData data;
        data.sysid = 1;
        data.name = name;
        data.code = row.value(codeColumn).toString();
        nodes.append(std::move(data));
    }
    return nodes;
}

// Nothing means that the query gave no row at all; an empty list means that it gave rows, but
// without values. The prefix must end where the bound item can follow, as after "=", and must name
// the table of the values b, because the sort order refers to it.
std::optional<QStringList> LoadAttributeValues(const QSqlDatabase& db, const QString& prefix,
                                               const QString& valueColumn, const QString& item)
{
    const QList<QSqlRecord> rows =
        SelectRows(db, prefix + QStringLiteral("? order by b.sysid"), {item});
    if (rows.isEmpty())
        return std::nullopt;
    QStringList values;
    for (const QSqlRecord& row : rows) {
        const QString value = row.value(valueColumn).toString();
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

QList<ItemCategory> LoadItemCategories(const QSqlDatabase& db)
{
    QList<ItemCategory> categories;
    const QList<QSqlRecord> values =
        SelectRows(db,
                   QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b on "
                                  "a.sysid =b.parid where a.项目名称=? order by b.sysid"),
                   {ItemCategoryCaption});
    for (const QSqlRecord& value : values) {
        ItemCategory category;
        category.name = value.value(0).toString();
        // The join gives one empty row for an item without values.
        if (category.name.isEmpty())
            continue;
        for (const QSqlRecord& kind :
             SelectRows(db,
                        QStringLiteral(
                            "select 器具种别 from 器具种别 where 器具类别名称 = ? order by sysid"),
                        {category.name})) {
            const QString name = kind.value(0).toString();
            if (!name.isEmpty())
                category.kinds << name;
        }
        // A category without kinds is kept, with an empty list.
        categories.append(std::move(category));
    }
    return categories;
}

// Both statements must return sysid, parid, name, code and level code in this order, since the
// columns are read by position. Unlike the tree loaders, this keeps every row: a null parid counts
// as 0, and a node with an unknown parent stays in the list.
QList<TreeCopy> ReadTreeCopies(const QSqlDatabase& db, bool departments)
{
    const QString sql = departments
                            ? QStringLiteral("select sysid, parid, departname, departcode, "
                                             "部门层次编号 from 部门表 order by sysid")
                            : QStringLiteral("select sysid, parid, 分类名称, 分类编号, "
                                             "计量器具分类层次编号 from 器具分类 order by sysid");
    struct Row
    {
        int parid;
        QString name;
    };
    QHash<int, Row> bySysid;
    // Runs parallel to nodes: order[i] is the sysid of nodes[i].
    QList<int> order;
    QList<TreeCopy> nodes;
    for (const QSqlRecord& r : SelectRows(db, sql)) {
        const int sysid = r.value(0).toInt();
        bySysid.insert(sysid, {r.value(1).toInt(), r.value(2).toString()});
        order << sysid;
        nodes.append({r.value(3).toString(), r.value(4).toString(), r.value(2).toString(), {}});
    }
    // Climbs from each node to the top and puts each parent's name in front. For C below B below A
    // the path grows from C to B\C to A\B\C. A missing parent ends the climb, and the path then
    // starts at the last node found.
    for (int i = 0; i < order.size(); ++i) {
        QString path = nodes[i].name;
        QSet<int> seen{order[i]}; // a damaged table with a cycle must not loop
        int parid = bySysid.value(order[i]).parid;
        while (parid != 0 && !seen.contains(parid) && bySysid.contains(parid)) {
            seen.insert(parid);
            const Row& parent = bySysid[parid];
            path = parent.name + QLatin1Char('\\') + path;
            parid = parent.parid;
        }
        nodes[i].path = path;
    }
    return nodes;
}

// A full path wins at once; a bare name counts only if exactly one node bears it. With A\X and
// B\X, the text "X" finds nothing and "B\X" finds the second. A top-level node's path is its name,
// so it is found by that name even when deeper nodes share it.
std::optional<TreeCopy> TreeCopyNamed(const QList<TreeCopy>& nodes, const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::optional<TreeCopy> byName;
    int named = 0;
    for (const TreeCopy& node : nodes) {
        if (node.path == text)
            return node;
        if (node.name == text) {
            ++named;
            byName = node;
        }
    }
    return named == 1 ? byName : std::nullopt;
}

// Works on each distinct combination of text, code and level code rather than on each row. If the
// only department named Lab has the path Plant\Lab, rows holding just "Lab" get that path with its
// code and level code. The text decides which department is meant; the stored code only shows
// whether the copy is already whole.
void MendDepartmentCopies(const QSqlDatabase& db, const QString& table, const QString& codeColumn,
                          const QString& pathColumn, const QString& levelColumn)
{
    const QList<TreeCopy> nodes = ReadTreeCopies(db, true);
    QHash<QString, TreeCopy> byCode;
    for (const TreeCopy& node : nodes)
        byCode.insert(node.code, node);
    const QString code = TBast::IdentifierSql(codeColumn);
    const QString path = TBast::IdentifierSql(pathColumn);
    const QString level = TBast::IdentifierSql(levelColumn);
    const QString t = TBast::IdentifierSql(table);
    // The one update, prepared once for all the texts it completes.
    PreparedStatements statements(db);
    // The condition repeats the old three values, so that only the rows of the current combination
    // change. COALESCE is needed there because a null column never equals a bound value, and the
    // select reads nulls as empty text in the same way.
    const QString mend = QStringLiteral("update %1 set %2 = ?, %3 = ?, %4 = ? where %3 = ? and "
                                        "COALESCE(%2, '') = ? and COALESCE(%4, '') = ?")
                             .arg(t, code, path, level);
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select %3, COALESCE(%2, ''), COALESCE(%4, '') from %1 "
                                       "where %3 is not null and %3 <> '' "
                                       "group by %3, COALESCE(%2, ''), COALESCE(%4, '')")
                            .arg(t, code, path, level))) {
        const QString text = r.value(0).toString();
        const QString storedCode = r.value(1).toString();
        const QString storedLevel = r.value(2).toString();
        const auto own = byCode.constFind(storedCode);
        if (own != byCode.cend() && own->path == text && own->levelCode == storedLevel)
            continue; // a whole copy
        const std::optional<TreeCopy> named = TreeCopyNamed(nodes, text);
        if (!named)
            continue; // a text of no department: nothing to complete it from
        // The values follow the question marks: first the three new ones, then the three old ones
        // that pick the rows.
        statements.run(mend,
                       {named->code, named->path, named->levelCode, text, storedCode, storedLevel});
    }
}

} // namespace kelvora
