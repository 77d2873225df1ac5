/*
 * Fills trees of departments, instrument classes, dictionary items and query results from small
 * seeded tables, then compares their shape, node records, tick states and fill time with exact
 * expectations. Shape turns a whole tree into one string, so captions, nesting and order are
 * checked together, while Find and ForEachNode reach single nodes and Record builds the values
 * TreeNodeData is compared with. The department and class fills follow the current operator's
 * scopes, so setScopes runs before them. The operator and TreeRootCaption outlive a single test,
 * which is why the fixture resets both before and after.
 */
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/treenodes.h"
#include "core/widgets/navtrees.h"
#include "tests/support/dbfixture.h"

#include <QElapsedTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace kelvora {
// Readable records in failure messages.
static void PrintTo(const PubmyTreeNodeData& d, std::ostream* os)
{
    *os << "{" << d.sysid << ", " << d.parid << ", " << d.name.toStdString() << ", "
        << d.code.toStdString() << ", " << d.levelCode.toStdString() << ", " << d.flag << "}";
}
} // namespace kelvora

using namespace kelvora;

namespace {

// In SQL a null never matches like '%', so the "is null" half is needed for the condition to let
// every row through.
const QString AdminDepartScope = QStringLiteral("(部门层次编号 like '%' or 部门层次编号 is null)");
const QString AdminClassScope =
    QStringLiteral("(计量器具分类层次编号 like '%' or 计量器具分类层次编号 is null)");

// What the operator editor stores: one exact condition per level code.
QString Scope(const QString& column, const QStringList& levelCodes)
{
    // Scope("部门层次编号", {"02|", "02|0201|"}) gives "(部门层次编号 = '02|' or 部门层次编号 = '02|0201|')". An
    // empty list gives "()", the same text the "empty" scope case passes for classes.
    QStringList parts;
    for (const QString& code : levelCodes)
        parts << column + " = '" + code + "'";
    return "(" + parts.join(" or ") + ")";
}

// "caption[child,child[grandchild]]", depth first.
std::string Shape(const QTreeWidgetItem* item)
{
    // A leaf is its bare caption, without brackets, so a node that loses its children reads
    // differently from one that keeps them: "质检部" against "质检部[化验室]".
    std::string text = item->text(0).toStdString();
    if (item->childCount() == 0)
        return text;
    text += "[";
    for (int i = 0; i < item->childCount(); ++i)
        text += (i ? "," : "") + Shape(item->child(i));
    return text + "]";
}

std::string Shape(const QTreeWidget& tree)
{
    // Top-level items are joined with "|", so a second root left over from an earlier fill would
    // show up in the comparison.
    std::string text;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        text += (i ? "|" : "") + Shape(tree.topLevelItem(i));
    return text;
}

QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& caption)
{
    // Searches all levels for the full caption, so "在用" does not match "在用甲". With duplicate
    // captions the first hit is returned, so tests look up captions that are unique in their tree.
    // A missing caption gives nullptr, which callers that dereference the result must rule out.
    const QList<QTreeWidgetItem*> found =
        tree.findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void ForEachNode(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit)
{
    // The parent is visited before its children, and childCount is read after the visit.
    visit(item);
    for (int i = 0; i < item->childCount(); ++i)
        ForEachNode(item->child(i), visit);
}

int CountNodes(const QTreeWidget& tree)
{
    // Counts the root and the "<未指定>" node as well as the table rows, which is why expected totals
    // are 2 above the number of rows shown.
    int n = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        ForEachNode(tree.topLevelItem(i), [&](QTreeWidgetItem*) { ++n; });
    return n;
}

PubmyTreeNodeData Record(qint32 sysid, qint32 parid, const QString& name, const QString& code = {},
                         const QString& levelCode = {}, bool flag = false)
{
    // Aggregate initialization goes by position, so the arguments must stay in the order of the
    // record's fields. The defaults describe a node with no code, no level code and a false flag.
    return PubmyTreeNodeData{sysid, parid, name, code, levelCode, flag};
}

} // namespace

class NavTrees : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Cleared before the rows are added so that a scope or caption set by an earlier test
        // cannot affect this one.
        ResetCurrentOperator();
        TreeRootCaption.clear();
        // Siblings are inserted out of order: the tree orders them by sysid.
        addDepart(1, 0, "生产部", "01", "01|");
        // 二车间 goes in before 一车间, so a tree that kept insertion order would fail the shape checks.
        addDepart(3, 1, "二车间", "0102", "01|0102|");
        addDepart(2, 1, "一车间", "0101", "01|0101|");
        addDepart(4, 0, "质检部", "02", "02|");
        addDepart(5, 4, "化验室", "0201", "02|0201|");
        addDepart(6, 99, "无上级", "09", "09|"); // its parent does not exist
        // Class codes reuse the department values "01|", "01|0101|" and "02|", so only the column
        // name in a scope tells the two tables apart.
        addClass(1, 0, "电学", "01", "01|");
        addClass(2, 1, "万用表", "0101", "01|0101|");
        addClass(3, 0, "力学", "02", "02|");
        tree = std::make_unique<QTreeWidget>();
    }

    void TearDown() override
    {
        tree.reset();
        ResetCurrentOperator();
        TreeRootCaption.clear();
        test::DataModuleTest::TearDown();
    }

    void addDepart(int sysid, int parid, const QString& name, const QString& code,
                   const QString& level)
    {
        RunSql(db(),
               "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
               "values (?, ?, ?, ?, ?)",
               {sysid, parid, name, code, level});
    }

    void addClass(int sysid, int parid, const QString& name, const QString& code,
                  const QString& level)
    {
        RunSql(db(),
               "insert into 器具分类 (sysid, parid, 分类名称, 分类编号, 计量器具分类层次编号) "
               "values (?, ?, ?, ?, ?)",
               {sysid, parid, name, code, level});
    }

    void addDictionary(int sysid, int parid, const QVariant& item, const QVariant& value,
                       const QString& kind = "器具")
    {
        // An item row has parid 0, a name in 项目名称 and a null 内容; a value row has its parent's
        // sysid as parid, a null name and its text in 内容. Both parameters are QVariant so that
        // null can be stored as distinct from an empty string.
        RunSql(db(),
               "insert into 数据字典表 (sysid, parid, 项目名称, 内容, 类别) values (?, ?, ?, ?, ?)",
               {sysid, parid, item, value, kind});
    }

    void addKind(int sysid, const QString& category, const QVariant& kind)
    {
        RunSql(db(), "insert into 器具种别 (sysid, 器具类别名称, 器具种别) values (?, ?, ?)",
               {sysid, category, kind});
    }

    void setScopes(const QString& departTreeCreate, const QString& itemTreeCreate)
    {
        // The two scopes are separate fields: departTreeCreate limits the department trees and
        // itemTreeCreate the class trees. Each call replaces the whole operator, so both must be
        // given.
        CurrentOperator op;
        op.userName = "甲";
        op.departTreeCreate = departTreeCreate;
        op.itemTreeCreate = itemTreeCreate;
        SetCurrentOperator(op);
    }

    void setShortName(const QVariant& name)
    {
        // An update without a where clause: it changes whatever rows exist and does nothing once
        // SystemInfo has been emptied.
        RunSql(db(), "update SystemInfo set 单位简称 = ?", {name});
    }

    void expectRootSelectedAndExpanded()
    {
        // A fatal assertion leaves only this helper, not the calling test, but it does keep the
        // lines below from using a null root.
        ASSERT_GT(tree->topLevelItemCount(), 0);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        EXPECT_EQ(tree->currentItem(), root);
        EXPECT_TRUE(root->isExpanded());
    }

    std::unique_ptr<QTreeWidget> tree;
};

TEST_P(NavTrees, CompanyShortNameIsTheRootCaption)
{
    struct Case
    {
        QVariant stored; // invalid: SystemInfo has no row
        QString caption;
    };
    // The fourth value is a valid but null QVariant, which is stored as a null column; the fifth
    // is invalid and stands for a missing row. The fifth must stay last, because setShortName
    // cannot bring a deleted row back.
    const Case cases[] = {
        {QString("华东计量所"), "华东计量所"},
        {QString(""), "Kelvora"},
        {QString("   "), "Kelvora"},
        {QVariant(QMetaType::fromType<QString>()), "Kelvora"},
        {QVariant(), "Kelvora"},
    };
    setScopes(AdminDepartScope, AdminClassScope);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        if (c.stored.isValid())
            setShortName(c.stored);
        else
            RunSql(db(), "delete from SystemInfo");
        EXPECT_EQ(GetCompanyShortName(), c.caption);
        FillDepartmentTree(tree.get(), "部门表", "departname", false);
        EXPECT_EQ(TreeRootCaption, c.caption);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), c.caption);
        // This fill puts its own caption into TreeRootCaption. The attribute fill that follows
        // must still show the company name, so it cannot simply reuse what the variable holds.
        FillTreeFromQuery("计划名称", "sysid", "departname", tree.get(), "select * from 部门表");
        EXPECT_EQ(TreeRootCaption, "计划名称");
        FillOtherAttributeTree("内容",
                               "select b.内容 from 数据字典表 a left join 数据字典表 b on "
                               "a.sysid =b.parid where a.项目名称=",
                               tree.get(), {});
        EXPECT_EQ(tree->topLevelItem(0)->text(0), c.caption);
    }
}

TEST_P(NavTrees, DepartmentAndClassTreesShowTheOperatorsScope)
{
    // Lists the level codes of the five reachable departments. 无上级 (09|) is left out, and it is
    // absent from the unrestricted tree too, because its parent 99 does not exist.
    const QString all = Scope("部门层次编号", {"01|", "01|0101|", "01|0102|", "02|", "02|0201|"});
    struct Case
    {
        const char* what;
        QString departScope;
        QString classScope;
        bool withUnassigned;
        std::string departments;
        std::string classes;
    };
    const Case cases[] = {
        {"unrestricted", AdminDepartScope, AdminClassScope, true,
         "Kelvora[<未指定>,生产部[一车间,二车间],质检部[化验室]]",
         "Kelvora[<未指定>,电学[万用表],力学]"},
        {"every node named", all, Scope("计量器具分类层次编号", {"01|", "01|0101|", "02|"}), false,
         "Kelvora[生产部[一车间,二车间],质检部[化验室]]", "Kelvora[电学[万用表],力学]"},
        // A row whose parent is outside the scope is not shown.
        {"parent outside", Scope("部门层次编号", {"01|0101|", "02|"}),
         Scope("计量器具分类层次编号", {"01|0101|", "02|"}), true, "Kelvora[<未指定>,质检部]",
         "Kelvora[<未指定>,力学]"},
        {"each tree its own scope", Scope("部门层次编号", {"02|", "02|0201|"}),
         Scope("计量器具分类层次编号", {"01|", "01|0101|"}), false, "Kelvora[质检部[化验室]]",
         "Kelvora[电学[万用表]]"},
        // The narrowest scope, and an empty text that stands for it.
        {"narrowest", NarrowestScope, NarrowestScope, true, "Kelvora[<未指定>]",
         "Kelvora[<未指定>]"},
        {"empty", "", "()", false, "Kelvora", "Kelvora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScopes(c.departScope, c.classScope);
        // The plain and the check variant must give the same shape. All four fills run on one
        // widget, so each also has to replace the tree left by the one before.
        for (const bool check : {false, true}) {
            SCOPED_TRACE(check ? "check tree" : "tree view");
            (check ? FillDepartmentCheckTree : FillDepartmentTree)(tree.get(), "部门表",
                                                                   "departname", c.withUnassigned);
            EXPECT_EQ(Shape(*tree), c.departments);
            expectRootSelectedAndExpanded();
            (check ? FillItemClassCheckTree : FillItemClassTree)(tree.get(), "器具分类", "分类名称",
                                                                 c.withUnassigned, "分类编号");
            EXPECT_EQ(Shape(*tree), c.classes);
            expectRootSelectedAndExpanded();
        }
    }
}

TEST_P(NavTrees, NodeRecordsOfDepartmentAndClassTrees)
{
    setShortName("计量所");
    setScopes(AdminDepartScope, AdminClassScope);
    using Fill = std::function<void()>;
    struct Case
    {
        const char* what;
        Fill fill;
        PubmyTreeNodeData root;
        PubmyTreeNodeData unassigned;
        QString row;
        PubmyTreeNodeData rowData;
    };
    QTreeWidget* t = tree.get();
    // The field is passed as "departName" while the fixture writes departname, so the lookup must
    // ignore case. Only the plain department tree gives its root a level code. The class trees set
    // the flag on the root and on "<未指定>", but not on the rows.
    const Case cases[] = {
        {"department tree", [t] { FillDepartmentTree(t, "部门表", "departName", true); },
         Record(0, 0, "计量所", "AA999999", "AAAA99999"), Record(0, 0, "<未指定>"), "一车间",
         Record(2, 1, "一车间", "0101", "01|0101|")},
        {"department check tree", [t] { FillDepartmentCheckTree(t, "部门表", "departName", true); },
         Record(0, 0, "计量所", "AA999999", ""), Record(0, 0, "<未指定>"), "化验室",
         Record(5, 4, "化验室", "0201", "02|0201|")},
        {"class tree", [t] { FillItemClassTree(t, "器具分类", "分类名称", true, "分类编号"); },
         Record(0, 0, "计量所", "AA999999", "", true), Record(0, 0, "<未指定>", "", "", true),
         "万用表", Record(2, 1, "万用表", "0101", "01|0101|")},
        {"class check tree",
         [t] { FillItemClassCheckTree(t, "器具分类", "分类名称", true, "分类编号"); },
         Record(0, 0, "计量所", "AA999999", "", true), Record(0, 0, "<未指定>", "", "", true),
         "力学", Record(3, 0, "力学", "02", "02|")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fill();
        QTreeWidgetItem* root = tree->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        // TreeNodeData returns an optional, so a node without a record fails the comparison
        // instead of being dereferenced.
        EXPECT_EQ(TreeNodeData(root), c.root);
        EXPECT_EQ(TreeNodeData(root->child(0)), c.unassigned);
        EXPECT_EQ(TreeNodeData(Find(*tree, c.row)), c.rowData);
        // Every node carries a record.
        ForEachNode(root, [](QTreeWidgetItem* item) {
            EXPECT_TRUE(TreeNodeData(item).has_value()) << item->text(0).toStdString();
        });
    }
}

TEST_P(NavTrees, CheckTreesTickSubtreesAndShowPartialParents)
{
    setScopes(AdminDepartScope, AdminClassScope);
    FillDepartmentCheckTree(tree.get(), "部门表", "departname", true);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The root and "<未指定>" have to be tickable as well, not just the department rows.
    ForEachNode(root, [](QTreeWidgetItem* item) {
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable) << item->text(0).toStdString();
        EXPECT_EQ(item->checkState(0), Qt::Unchecked) << item->text(0).toStdString();
    });
    const auto state = [&](const QString& caption) { return Find(*tree, caption)->checkState(0); };

    // One of 生产部's two children is ticked, so the parent and the root above it become partial;
    // ticking the second completes the parent.
    Find(*tree, "一车间")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(state("生产部"), Qt::PartiallyChecked);
    EXPECT_EQ(root->checkState(0), Qt::PartiallyChecked);
    Find(*tree, "二车间")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(state("生产部"), Qt::Checked);

    root->setCheckState(0, Qt::Checked);
    ForEachNode(root, [](QTreeWidgetItem* item) {
        EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
    });
    // 化验室 is the only child of 质检部, so clearing it leaves the parent fully unticked, not partial.
    // The root stays partial because its other branches are still ticked.
    Find(*tree, "化验室")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(state("质检部"), Qt::Unchecked);
    EXPECT_EQ(root->checkState(0), Qt::PartiallyChecked);

    Find(*tree, "生产部")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(state("一车间"), Qt::Unchecked);
    EXPECT_EQ(state("二车间"), Qt::Unchecked);

    // A refill starts unticked again.
    FillItemClassCheckTree(tree.get(), "器具分类", "分类名称", false, "分类编号");
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
}

TEST_P(NavTrees, DictionaryTree)
{
    // Removes the seeded rows so that the shape depends only on the rows added here.
    RunSql(db(), "delete from 数据字典表");
    setShortName("计量所");
    addDictionary(1, 0, "状态", QVariant());
    addDictionary(2, 0, "计量器具种别", QVariant()); // an item without values
    addDictionary(3, 0, "人员类别", QVariant(), "人员");
    // Value 12 is added before 11, yet 在用 must come before 封存, so values follow sysid and not
    // insertion order.
    addDictionary(12, 1, QVariant(), "封存");
    addDictionary(11, 1, QVariant(), "在用");
    addDictionary(13, 11, QVariant(), "在用甲"); // values below values too
    addDictionary(31, 3, QVariant(), "工程师", "人员");

    FillDictionaryTree(tree.get(), "数据字典表");
    // The 人员 rows are missing because only kind 器具 is shown. 确认间隔 appears although the table was
    // emptied and no such row was added, so that branch does not come from the table, and its
    // nodes carry no record. An item without values is a plain leaf here, with no "<未指定>" below
    // it.
    EXPECT_EQ(Shape(*tree), "计量所[状态[在用[在用甲],封存],计量器具种别,"
                            "确认间隔[有效期管理,一次性检定,不需确认,检修期管理]]");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(tree->currentItem(), root);
    ForEachNode(root, [](QTreeWidgetItem* item) {
        // Only nodes with children are checked, since expansion means nothing for a leaf.
        if (item->childCount()) {
            EXPECT_TRUE(item->isExpanded()) << item->text(0).toStdString();
        }
    });
    EXPECT_EQ(TreeNodeData(root), Record(0, 0, "计量所"));
    EXPECT_EQ(TreeNodeData(Find(*tree, "状态")), Record(1, 0, "状态"));
    EXPECT_EQ(TreeNodeData(Find(*tree, "在用")), Record(11, 1, "在用"));
    EXPECT_EQ(TreeNodeData(Find(*tree, "在用甲")), Record(13, 11, "在用甲"));
    ForEachNode(Find(*tree, "确认间隔"), [](QTreeWidgetItem* item) {
        EXPECT_FALSE(TreeNodeData(item).has_value()) << item->text(0).toStdString();
    });
}

TEST_P(NavTrees, TreeFromQuerySkipsEmptyNames)
{
    addKind(1, "电学", "万用表");
    addKind(2, "电学", "");
    addKind(3, "电学", QVariant());
    addKind(4, "电学", "电压表");
    addKind(5, "力学", "卡尺");
    FillTreeFromQuery("器具种别", "sysid", "器具种别", tree.get(),
                      "select sysid, 器具种别 from 器具种别 where 器具类别名称 = ? order by sysid",
                      {"电学"});
    // Of the four 电学 rows, the empty and the null name are dropped; 卡尺 is excluded by the query's
    // bound parameter.
    EXPECT_EQ(Shape(*tree), "器具种别[万用表,电压表]");
    EXPECT_EQ(TreeRootCaption, "器具种别");
    expectRootSelectedAndExpanded();
    EXPECT_EQ(TreeNodeData(tree->topLevelItem(0)), Record(0, 0, "器具种别", "AA999999"));
    // The row's own key ends up as text in code, not in sysid: both nodes have sysid 1, while
    // their codes are "1" and "4".
    EXPECT_EQ(TreeNodeData(Find(*tree, "万用表")), Record(1, 0, "万用表", "1"));
    EXPECT_EQ(TreeNodeData(Find(*tree, "电压表")), Record(1, 0, "电压表", "4"));
}

TEST_P(NavTrees, OtherAttributeTreeWithKindsAndValueBranches)
{
    // The item name is added after the trailing "=". Because of the left join, an item without
    // values still yields one row with a null 内容, whereas an unknown item yields none; that is how
    // the two cases can be told apart.
    const QString prefix = "select b.内容 from 数据字典表 a left join 数据字典表 b on "
                           "a.sysid =b.parid where a.项目名称=";
    addDictionary(50, 0, "全空项目", QVariant());
    addDictionary(51, 50, QVariant(), "");
    addDictionary(52, 50, QVariant(), QVariant());
    // Categories: values of 计量器具类别 (seeded item 1), with their kinds.
    addDictionary(201, 1, QVariant(), "电学");
    addDictionary(202, 1, QVariant(), "力学");
    addDictionary(203, 1, QVariant(), "热学");
    // The quote in this name would break a kinds query that pasted the category into its SQL text
    // unescaped.
    addDictionary(204, 1, QVariant(), "光'学");
    addKind(1, "电学", "万用表");
    addKind(2, "力学", "卡尺");
    addKind(3, "电学", "电压表");
    addKind(4, "光'学", "照度计");

    // An item without values shows "<未指定>" only; so does one whose values
    // are all empty; an unknown item (even one with a quote) shows nothing.
    FillOtherAttributeTree("内容", prefix, tree.get(),
                           {"检定地点", "没有的项目", "管理类别", "全空项目", "O'Brien"});
    // This branch was not among the requested items, yet it is expected as the last one of every
    // such fill that has items.
    const std::string confirm = "确认间隔[<未指定>,有效期管理,一次性检定,不需确认,检修期管理]";
    EXPECT_EQ(Shape(*tree), "Kelvora[检定地点[<未指定>],"
                            "管理类别[<未指定>,A,B,C,D,强检,非强检(非显示),显示类],"
                            "全空项目[<未指定>]," +
                                confirm + "]");
    expectRootSelectedAndExpanded();

    // The kinds branch goes in front of the existing branches, the value nodes behind them. Unlike
    // the others, the value branch gets no "<未指定>" node, and 热学, which has no kinds, stays a leaf.
    AddItemKindBranch(tree.get());
    AddValueNodes(tree.get(), tree->topLevelItem(0), "维修检定状态", {"正常", "正在检定"});
    EXPECT_EQ(Shape(*tree), "Kelvora[计量器具类别[<未指定>,电学[万用表,电压表],力学[卡尺],热学,"
                            "光'学[照度计]],"
                            "检定地点[<未指定>],"
                            "管理类别[<未指定>,A,B,C,D,强检,非强检(非显示),显示类],"
                            "全空项目[<未指定>]," +
                                confirm + ",维修检定状态[正常,正在检定]]");
    ForEachNode(tree->topLevelItem(0), [](QTreeWidgetItem* item) {
        EXPECT_FALSE(TreeNodeData(item).has_value()) << item->text(0).toStdString();
    });

    // On an empty tree the kinds branch has nowhere to go.
    FreeTreeNodes(tree.get());
    AddItemKindBranch(tree.get());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST_P(NavTrees, FillsReplaceAndFreeingRemovesEveryNode)
{
    setScopes(AdminDepartScope, AdminClassScope);
    FillDepartmentTree(tree.get(), "部门表", "departname", true);
    const int nodes = CountNodes(*tree);
    // Root, "<未指定>" and five departments make 7; 无上级 is not placed. The class tree further down
    // has 5: root, "<未指定>" and three classes.
    EXPECT_EQ(nodes, 7);
    // Filling again without freeing first must leave the count at 7; a fill that appended would
    // double it.
    FillDepartmentTree(tree.get(), "部门表", "departname", true);
    EXPECT_EQ(CountNodes(*tree), nodes);
    FreeTreeNodes(tree.get());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->currentItem(), nullptr);

    FillItemClassCheckTree(tree.get(), "器具分类", "分类名称", true, "分类编号");
    EXPECT_EQ(CountNodes(*tree), 5);
    FreeCheckTreeNodes(tree.get());
    EXPECT_EQ(tree->topLevelItemCount(), 0);

    // A record set later replaces the node's own; freeing takes it along.
    FillDictionaryTree(tree.get(), "数据字典表");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    SetTreeNodeData(root, Record(0, 0, "新", "X", "X|"));
    EXPECT_EQ(TreeNodeData(root), Record(0, 0, "新", "X", "X|"));
    FreeTreeNodes(tree.get());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // A null item yields an empty optional, which lets the parent check in the timing test pass
    // item->parent() for the root.
    EXPECT_FALSE(TreeNodeData(nullptr).has_value());
}

TEST_P(NavTrees, FailingStatementsReachTheCaller)
{
    setScopes(AdminDepartScope, AdminClassScope);
    // Starts from a filled tree, so the final count of 0 shows that the old nodes do not outlive
    // the failed fills.
    FillDepartmentTree(tree.get(), "部门表", "departname", false);
    EXPECT_THROW(FillDepartmentTree(tree.get(), "没有的表", "departname", false), DbError);
    // A widget whose updates stay disabled no longer repaints, so the exception must not leave the
    // tree in that state.
    EXPECT_TRUE(tree->updatesEnabled());
    EXPECT_THROW(FillTreeFromQuery("根", "a", "b", tree.get(), "select * from 没有的表"), DbError);
    EXPECT_THROW(
        FillOtherAttributeTree("内容", "select * from 没有的表 where a=", tree.get(), {"状态"}),
        DbError);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(tree->updatesEnabled());
}

TEST_P(NavTrees, TwoThousandNodesFillWellUnderASecond)
{
    RunSql(db(), "delete from 部门表");
    // 20 top-level departments, 9 below each, 10 below each of those.
    QStringList values;
    int sysid = 0;
    const auto add = [&](int parid, const QString& code, const QString& level) {
        // Ids run from 1 in call order, so right after add the counter holds the new row's id. pa
        // and pb copy it before the children are added, because each child moves it on.
        ++sysid;
        // The last arg call takes code and level together and replaces %3 and %4 in one pass; %3
        // appears twice, in the name and in the code.
        values << QString("(%1, %2, '部门%3', '%3', '%4')").arg(sysid).arg(parid).arg(code, level);
    };
    for (int a = 0; a < 20; ++a) {
        const QString ca = QString("%1").arg(a, 2, 10, QChar('0'));
        add(0, ca, ca + "|");
        const int pa = sysid;
        for (int b = 0; b < 9; ++b) {
            const QString cb = ca + QString::number(b);
            add(pa, cb, ca + "|" + cb + "|");
            const int pb = sysid;
            for (int c = 0; c < 10; ++c) {
                // For a = 3, b = 4, c = 5 the code is "0345" and the level code "03|034|0345|", so
                // each level code starts with its parent's.
                const QString cc = cb + QString::number(c);
                add(pb, cc, ca + "|" + cb + "|" + cc + "|");
            }
        }
    }
    // 20 + 20 * 9 + 20 * 9 * 10 = 20 + 180 + 1800 = 2000.
    ASSERT_EQ(values.size(), 2000);
    // Inserts 250 rows per statement, 8 statements in all; mid would also cope with a shorter last
    // batch.
    for (qsizetype i = 0; i < values.size(); i += 250)
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values " +
                         values.mid(i, 250).join(","));
    setScopes(AdminDepartScope, AdminClassScope);

    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "check tree" : "tree view");
        QElapsedTimer timer;
        timer.start();
        (check ? FillDepartmentCheckTree : FillDepartmentTree)(tree.get(), "部门表", "departname",
                                                               true);
        // Read right after the fill, so counting and checking the nodes is not part of the
        // measured time.
        const qint64 elapsed = timer.elapsed();
        EXPECT_LT(elapsed, 1000);
        EXPECT_EQ(CountNodes(*tree), 2002);
        // Every row sits below its own parent.
        ForEachNode(tree->topLevelItem(0), [](QTreeWidgetItem* item) {
            const auto data = TreeNodeData(item);
            const auto parent = TreeNodeData(item->parent());
            // Skips the root, which has no parent record, and its direct children, whose parent
            // record has sysid 0. The check therefore covers the 1980 rows of the second and third
            // levels.
            if (data && parent && data->sysid != 0 && parent->sysid != 0) {
                EXPECT_EQ(data->parid, parent->sysid);
                EXPECT_TRUE(data->levelCode.startsWith(parent->levelCode));
            }
        });
        // 20 top-level departments plus "<未指定>".
        EXPECT_EQ(tree->topLevelItem(0)->childCount(), 21);
        FreeTreeNodes(tree.get());
    }
}

KELVORA_DB_TEST_SUITE(NavTrees);
