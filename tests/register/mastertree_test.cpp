#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/autoidfrm.h"
#include "core/apppaths.h"
#include "core/widgets/modal.h"
#include "register/mastertree.h"
#include "register/widgets/mastertreefrm.h"
#include "tests/support/lockholder.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <optional>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class MasterTreeTest : public test::WindowTest
{
protected:
    // Adds a row to the tree table and returns its sysid.
    int addNode(MasterTree tree, int parid, const QString& name, const QString& code,
                const QString& level)
    {
        const MasterTreeTable& t = TreeTableOf(tree);
        RunSql(db(),
               QString("insert into %1 (parid, %2, %3, %4) values (?, ?, ?, ?)")
                   .arg(t.table, t.nameColumn, t.codeColumn, t.levelColumn),
               {parid, name, code, level});
        return SelectValue(db(),
                           QString("select sysid from %1 where %2 = ?").arg(t.table, t.codeColumn),
                           {code})
            .toInt();
    }
    QVariant committed(const QString& sql, const QVariantList& values = {})
    {
        return committedValue(sql, values);
    }
    // Selects the tree node with the sysid.
    static void select(TFrm_MasterTreeSet& w, int sysid)
    {
        for (QTreeWidgetItemIterator it(w.TreeViewMain); *it; ++it)
            if ((*it)->parent() && TFrm_MasterTreeSet::NodeData(*it).sysid == sysid) {
                w.TreeViewMain->setCurrentItem(*it);
                return;
            }
        ADD_FAILURE() << "no node " << sysid;
    }
};

// The register's texts {仓库, blanks, a path} give one new top-level node,
// linked to the rows of its own text only; from the window's command and,
// for classes, from DeriveItemClasses.
TEST_P(MasterTreeTest, GenerationFromTheRegisterSkipsBlanksAndPaths)
{
    struct Case
    {
        MasterTree tree;
        QString value;
        QString done; // empty: DeriveItemClasses, which says nothing
    };
    const Case cases[] = {
        {MasterTree::Department, "仓库", "系统生成部门信息完成，共发现1条新数据！"},
        {MasterTree::ItemClass, "电学", "系统生成计量器具分类信息完成，共发现1条新数据！"},
        {MasterTree::ItemClass, "电学", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done.toStdString());
        const MasterTreeTable& t = TreeTableOf(c.tree);
        const QString text = c.tree == MasterTree::Department ? "使用部门" : "计量器具分类";
        const QString code = c.tree == MasterTree::Department ? "使用部门编号" : "计量器具分类编号";
        const QString level =
            c.tree == MasterTree::Department ? "使用部门层次编号" : "计量器具分类层次编号";
        RunSql(db(), "delete from 器具库");
        RunSql(db(), QString("delete from %1").arg(t.table));
        const QString path = c.value + "\\" + "一车间";
        int row = 0;
        for (const QString& v : {c.value, c.value, QString("   "), path})
            RunSql(db(), QString("insert into 器具库 (计量器具编号, %1) values (?, ?)").arg(text),
                   {QString::number(++row), v});
        RunSql(db(), "insert into 器具库 (计量器具编号) values ('null-no')");
        messages->clear();
        if (c.done.isEmpty()) {
            DeriveItemClasses();
            EXPECT_TRUE(messages->texts().isEmpty());
        } else {
            auto w = c.tree == MasterTree::Department
                         ? std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_DepartmentSet>())
                         : std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_ItemClassTypeSet>());
            triggerAction(w->bbGenerate);
            EXPECT_EQ(messages->texts().last(), c.done);
            // The new node shows under the root.
            ASSERT_EQ(w->TreeViewMain->topLevelItem(0)->childCount(), 1);
            EXPECT_EQ(w->TreeViewMain->topLevelItem(0)->child(0)->text(0), c.value);
        }
        EXPECT_EQ(committed(QString("select count(*) from %1").arg(t.table)).toInt(), 1);
        const QString newCode = committed(QString("select %1 from %2 where %3 = ? and parid = 0")
                                              .arg(t.codeColumn, t.table, t.nameColumn),
                                          {c.value})
                                    .toString();
        ASSERT_FALSE(newCode.isEmpty());
        EXPECT_EQ(committed(QString("select %1 from %2").arg(t.levelColumn, t.table)).toString(),
                  newCode + "|");
        EXPECT_EQ(
            committed(
                QString("select count(*) from 器具库 where %1 = ? and %2 = ?").arg(code, level),
                {newCode, newCode + "|"})
                .toInt(),
            2);
        EXPECT_EQ(
            committed(QString("select count(*) from 器具库 where %1 <> ''").arg(code)).toInt(), 2);
        // The NULL text was reset to empty text.
        EXPECT_EQ(
            committed(QString("select %1 from 器具库 where 计量器具编号 = 'null-no'").arg(text))
                .toString(),
            "");
    }
}

// The class generation links every register text to its node in one go:
// texts of existing classes (the first of a shared name by sysid) and of
// the classes it makes, texts holding quotes and braces among them; a row
// with a stale code of a class's name is linked anew, a path is left alone.
TEST_P(MasterTreeTest, GenerationLinksEveryTextToItsNodeInOneGo)
{
    for (const auto& [name, code] : {std::pair{"压力", "C1"}, std::pair{"压力", "C9"},
                                     std::pair{"温度\"计", "C3"}})
        RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                     "(0, ?, ?, ?)",
               {QString(name), QString(code), QString(code) + "|"});
    const struct
    {
        const char* number;
        QString text;
        QString code; // as stored before
    } rows[] = {
        {"R1", "压力", ""},          {"R2", "压力", "OLD"},       {"R3", "温度\"计", ""},
        {"R4", "电'学", ""},         {"R5", "a{b,c}\\\\x", "KEEP"}, {"R6", "长\"度{1}", ""},
        {"R7", "电'学", ""},
    };
    for (const auto& r : rows)
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类, 计量器具分类编号) values (?, ?, ?)",
               {QString(r.number), r.text, r.code});
    const GenerateOutcome outcome = GenerateTreeFromRegister(db(), MasterTree::ItemClass);
    ASSERT_EQ(outcome.status, GenerateOutcome::Done);
    EXPECT_EQ(outcome.count, 2);
    const auto codeOf = [this](const QString& name) {
        return committed("select 分类编号 from 器具分类 where 分类名称 = ? order by sysid", {name})
            .toString();
    };
    const QString electric = codeOf("电'学");
    const QString length = codeOf("长\"度{1}");
    ASSERT_FALSE(electric.isEmpty());
    ASSERT_FALSE(length.isEmpty());
    const QList<QPair<const char*, QString>> linked = {
        {"R1", "C1"}, {"R2", "C1"}, {"R3", "C3"}, {"R4", electric},
        {"R5", "KEEP"}, {"R6", length}, {"R7", electric}};
    for (const auto& [number, code] : linked) {
        SCOPED_TRACE(number);
        EXPECT_EQ(committed("select 计量器具分类编号 from 器具库 where 计量器具编号 = ?",
                            {QString(number)})
                      .toString(),
                  code);
        if (code != "KEEP") {
            EXPECT_EQ(committed("select 计量器具分类层次编号 from 器具库 where 计量器具编号 = ?",
                                {QString(number)})
                          .toString(),
                      code + "|");
        }
    }
}

// Rows that hold their class's code and level code already are not written
// again: while another session holds such a row (an editor saving it), the
// generation links the other rows at once instead of waiting for it, and
// after an import that linked its rows it writes none.
TEST_P(MasterTreeTest, GenerationWritesOnlyRowsNotLinkedYet)
{
    if (!isPostgres())
        GTEST_SKIP() << "a held row blocks every writer of an SQLite file";
    RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                 "(0, '压力', 'C1', 'C1|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类, 计量器具分类编号, 计量器具分类层次编号) values "
                 "('LINKED', '压力', 'C1', 'C1|'), ('STALE', '压力', 'OLD', 'OLD|'), ('NEW', '温度', '', '')");
    test::RowHolder holder(db().connectionName(), "select * from 器具库 where 计量器具编号 = 'LINKED' for update",
                           {}, 6000);
    ASSERT_TRUE(holder.held());
    QElapsedTimer clock;
    clock.start();
    const GenerateOutcome outcome = GenerateTreeFromRegister(db(), MasterTree::ItemClass);
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_EQ(outcome.status, GenerateOutcome::Done);
    EXPECT_EQ(outcome.count, 1);
    EXPECT_EQ(committed("select 计量器具分类层次编号 from 器具库 where 计量器具编号 = 'STALE'").toString(), "C1|");
    EXPECT_EQ(committed("select 计量器具分类编号 from 器具库 where 计量器具编号 = 'NEW'").toString(),
              committed("select 分类编号 from 器具分类 where 分类名称 = '温度'").toString());
}

// A register text longer than a department name holds (stored by an older
// program on SQLite, or in a column another program widened on
// PostgreSQL) makes no department and is named after the count; a drawn
// code longer than 部门编号 holds stops the whole generation with the
// numbering's text and leaves everything as it was.
TEST_P(MasterTreeTest, GenerationLeavesOutTextsAndRefusesCodesTooLong)
{
    const QString longText = QString(60, QChar(u'长'));
    if (isPostgres()) {
        QSqlDatabase other = otherConnection();
        RunSql(other, "alter table 器具库 alter column 使用部门 type varchar(100)");
        RunSql(other, "insert into 器具库 (计量器具编号, 使用部门) values ('L1', ?)", {longText});
    } else {
        // Past the helpers, as a program that never checked the length.
        QSqlQuery raw(db());
        ASSERT_TRUE(raw.prepare("insert into 器具库 (计量器具编号, 使用部门) values ('L1', ?)"));
        raw.addBindValue(longText);
        ASSERT_TRUE(raw.exec());
    }
    RunSql(db(), "insert into 器具库 (计量器具编号, 使用部门) values ('S1', '仓库')");
    auto w = std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_DepartmentSet>());
    messages->clear();
    triggerAction(w->bbGenerate);
    EXPECT_EQ(messages->texts().mid(1),
              (QStringList{"系统生成部门信息完成，共发现1条新数据！",
                           "以下使用部门超过了50个字符，没有生成：\n" + longText}));
    EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 1);
    EXPECT_EQ(committed("select departname from 部门表").toString(), "仓库");
    EXPECT_EQ(committed("select 使用部门编号 from 器具库 where 计量器具编号 = 'L1'").toString(), "");

    // "DEPT-" and six digits: eleven characters for a code of ten.
    RunSql(db(), "delete from 部门表");
    RunSql(db(), "update 器具库 set 使用部门编号 = '', 使用部门层次编号 = ''");
    RunSql(db(), "update autoid set 前置字符 = 'DEPT-', 后置字符 = '', 总长度 = 6, 当前编号 = 1 "
                 "where 类型 = '部门编号'");
    messages->clear();
    triggerAction(w->bbGenerate);
    EXPECT_EQ(messages->texts().last(),
              "自动编号“DEPT-000001”超过了部门编号允许的长度（10个字符），请在自动编号设置中重新设置！");
    EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 0);
    EXPECT_EQ(committed("select count(*) from 器具库 where 使用部门编号 <> ''").toInt(), 0);

    // A code that fits is taken as before.
    RunSql(db(), "update autoid set 前置字符 = 'D-' where 类型 = '部门编号'");
    messages->clear();
    triggerAction(w->bbGenerate);
    EXPECT_EQ(messages->texts().at(1), "系统生成部门信息完成，共发现1条新数据！");
    const QString code = committed("select departcode from 部门表").toString();
    EXPECT_TRUE(code.startsWith("D-0000")) << code.toStdString();
    EXPECT_EQ(committed("select 使用部门编号 from 器具库 where 计量器具编号 = 'S1'").toString(), code);
}

// Recoding and renaming a department with a sub-department rewrites the
// level codes below it and every copy in the twelve places, in one save.
TEST_P(MasterTreeTest, RecodingADepartmentRewritesItsSubtreeAndEveryCopy)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    addNode(MasterTree::Department, top, "一车间", "11", "01|11|");
    for (const QString& c : {QString("01"), QString("11")}) {
        const QString path = c == "01" ? "生产部" : "生产部\\一车间";
        const QString lvl = c == "01" ? "01|" : "01|11|";
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 使用部门编号, 使用部门, 使用部门层次编号, "
               "请购部门编号, 请购部门) values (?, ?, ?, ?, ?, ?)",
               {"R" + c, c, path, lvl, c, path});
        RunSql(db(),
               "insert into 修理库 (修理部门编号, 修理部门, 修理部门层次编号) values (?, ?, ?)",
               {c, path, lvl});
        for (const QString table : {"检定通知明细", "器具检定"})
            RunSql(
                db(),
                QString("insert into %1 (使用部门编号, 使用部门, 使用部门层次编号) values (?, ?, "
                        "?)")
                    .arg(table),
                {c, path, lvl});
        RunSql(db(),
               "insert into 器具借用 (借用部门编号, 借用部门, 借用部门层次编号) values (?, ?, ?)",
               {c, path, lvl});
        // A loan keeps the lender's department for the return; the register
        // names the borrowing department of a lent instrument.
        RunSql(db(),
               "insert into 器具借用 (原使用部门编号, 原使用部门, 原使用部门层次编号) values (?, ?, "
               "?)",
               {c, path, lvl});
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 借用部门编号, 借用部门, 借用部门层次编号) values "
               "(?, ?, ?, ?)",
               {"B" + c, c, path, lvl});
        RunSql(db(),
               "insert into 检定通知 (检定通知编号, 送检部门编号, 送检部门, 送检部门层次编号) values "
               "(?, ?, ?, ?)",
               {"N" + c, c, path, lvl});
        for (const QString table : {"人员管理", "培训人员"})
            RunSql(db(),
                   QString("insert into %1 (所属部门编号, 所属部门名称, 所属部门层次编号) values "
                           "(?, ?, ?)")
                       .arg(table),
                   {c, path, lvl});
        RunSql(db(), "insert into 年检计划汇总 (使用部门编号, 使用部门) values (?, ?)",
               {c, c == "01" ? "生产部" : "一车间"});
    }
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        EXPECT_EQ(e.windowTitle(), "修改部门-编辑");
        typeText(e.Edt_Code, "02");
        typeText(e.Edt_Name, "制造部");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    EXPECT_EQ(runner->shown(), 1);

    EXPECT_EQ(committed("select 部门层次编号 from 部门表 where departcode = '02'").toString(),
              "02|");
    EXPECT_EQ(committed("select 部门层次编号 from 部门表 where departcode = '11'").toString(),
              "02|11|");
    struct Copy
    {
        QString table, code, path, level;
    };
    const Copy copies[] = {
        {"器具库", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具库", "请购部门编号", "请购部门", ""},
        {"修理库", "修理部门编号", "修理部门", "修理部门层次编号"},
        {"检定通知明细", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具检定", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具借用", "借用部门编号", "借用部门", "借用部门层次编号"},
        {"器具借用", "原使用部门编号", "原使用部门", "原使用部门层次编号"},
        {"器具库", "借用部门编号", "借用部门", "借用部门层次编号"},
        {"检定通知", "送检部门编号", "送检部门", "送检部门层次编号"},
        {"人员管理", "所属部门编号", "所属部门名称", "所属部门层次编号"},
        {"培训人员", "所属部门编号", "所属部门名称", "所属部门层次编号"},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE((c.table + " " + c.code).toStdString());
        EXPECT_EQ(committed(QString("select count(*) from %1 where %2 = '01'").arg(c.table, c.code))
                      .toInt(),
                  0);
        EXPECT_EQ(
            committed(QString("select %1 from %2 where %3 = '02'").arg(c.path, c.table, c.code))
                .toString(),
            "制造部");
        EXPECT_EQ(
            committed(QString("select %1 from %2 where %3 = '11'").arg(c.path, c.table, c.code))
                .toString(),
            "制造部\\一车间");
        if (!c.level.isEmpty()) {
            EXPECT_EQ(
                committed(
                    QString("select %1 from %2 where %3 = '02'").arg(c.level, c.table, c.code))
                    .toString(),
                "02|");
            EXPECT_EQ(
                committed(
                    QString("select %1 from %2 where %3 = '11'").arg(c.level, c.table, c.code))
                    .toString(),
                "02|11|");
        }
    }
    EXPECT_EQ(committed("select 使用部门 from 年检计划汇总 where 使用部门编号 = '02'").toString(),
              "制造部");
    EXPECT_EQ(committed("select 使用部门 from 年检计划汇总 where 使用部门编号 = '11'").toString(),
              "一车间");
    // The tree shows the new name and the sub-department's new level code.
    QTreeWidgetItem* node = w->TreeViewMain->currentItem();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(0), "制造部");
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(TFrm_MasterTreeSet::NodeData(node->child(0)).levelCode, "02|11|");
}

// Recoding a department rewrites the operators' scopes that name its level
// code or a descendant's, in the same save; other scopes, a code that only
// starts alike and a rename that keeps the code leave the texts alone.
TEST_P(MasterTreeTest, RecodingADepartmentRewritesTheOperatorsScopes)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    addNode(MasterTree::Department, top, "一车间", "11", "01|11|");
    addNode(MasterTree::Department, 0, "质检部", "011", "011|");
    const auto scope = [](const QString& column, const QStringList& codes) {
        QStringList parts;
        for (const QString& c : codes)
            parts << column + " = '" + c + "'";
        return "(" + parts.join(" or ") + ")";
    };
    struct Operator
    {
        QString name;
        QStringList before, after;
    };
    const Operator operators[] = {
        {"zhang", {"01|", "01|11|"}, {"02|", "02|11|"}},
        {"li", {"", "01|11|", "011|"}, {"", "02|11|", "011|"}},
        {"wang", {"011|"}, {"011|"}},
    };
    for (const Operator& o : operators)
        RunSql(db(),
               "insert into login (UserName, DepartTreeCode, DepartTreeCreate, ItemTreeCode) "
               "values (?, ?, ?, ?)",
               {o.name, scope("使用部门层次编号", o.before), scope("部门层次编号", o.before),
                "(计量器具分类层次编号 = '01|')"});
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Code, "02");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    ASSERT_EQ(runner->shown(), 1);
    for (const Operator& o : operators) {
        SCOPED_TRACE(o.name.toStdString());
        EXPECT_EQ(committed("select DepartTreeCode from login where UserName = ?", {o.name})
                      .toString(),
                  scope("使用部门层次编号", o.after));
        EXPECT_EQ(committed("select DepartTreeCreate from login where UserName = ?", {o.name})
                      .toString(),
                  scope("部门层次编号", o.after));
        // The class scope names the same text and is not the department's.
        EXPECT_EQ(
            committed("select ItemTreeCode from login where UserName = ?", {o.name}).toString(),
            "(计量器具分类层次编号 = '01|')");
    }

    // A rename keeps the code: the scopes stay as they are.
    select(*w, top);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "制造部");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    EXPECT_EQ(committed("select DepartTreeCode from login where UserName = 'zhang'").toString(),
              scope("使用部门层次编号", {"02|", "02|11|"}));
}

// An operator another program scopes to the department while its editor is
// open is rewritten by the save too: the scopes are read when it saves. On
// SQLite the other program's write overtook the editor's snapshot: the
// save begins afresh on the data stored now, the other's operator with it.
TEST_P(MasterTreeTest, ARecodeRewritesAScopeSavedWhileTheEditorWasOpen)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    QSqlDatabase other = otherConnection();
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        RunSql(other,
               "insert into login (UserName, DepartTreeCode, DepartTreeCreate) values ('zhao', "
               "'(使用部门层次编号 = ''01|'')', '(部门层次编号 = ''01|'')')");
        typeText(e.Edt_Code, "02");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    const QString code = "02";
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(committed("select departcode from 部门表 where sysid = ?", {top}).toString(), code);
    EXPECT_EQ(committed("select DepartTreeCode from login where UserName = 'zhao'").toString(),
              "(使用部门层次编号 = '" + code + "|')");
    EXPECT_EQ(committed("select DepartTreeCreate from login where UserName = 'zhao'").toString(),
              "(部门层次编号 = '" + code + "|')");
}

// The department numbering these tests draw from: D001, D002, …
void DepartmentRule(const QSqlDatabase& db, int counter)
{
    RunSql(db,
           "update autoid set 当前编号 = ?, 总长度 = 3, 前置字符 = 'D', 后置字符 = '' "
           "where 类型 = '部门编号'",
           {counter});
}

// Two operators add a department at once, each in his own program on the
// same database. The code an editor draws commits at once, so nothing is
// held while it stays open: another program writes meanwhile without
// waiting, the other operator's editor draws the next code and saves, and
// so does this one.
TEST_P(MasterTreeTest, TwoNewDepartmentEditorsOpenAtOnceBothSave)
{
    const int top = addNode(MasterTree::Department, 0, "总厂", "01", "01|");
    DepartmentRule(db(), 1);
    const MasterTreeTable& t = TreeTableOf(MasterTree::Department);
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    QSqlDatabase other = otherConnection();
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "质检部");
        triggerAction(e.act_GenerateCode);
        EXPECT_EQ(e.Edt_Code->text(), "D001");
        EXPECT_EQ(committed("select 当前编号 from autoid where 类型 = '部门编号'").toInt(), 2);

        // Another program writes while the editor is open.
        QElapsedTimer timer;
        timer.start();
        RunSql(other, "insert into login (UserName) values ('钱')");
        EXPECT_LT(timer.elapsed(), 2000);

        // The other operator's editor: its transaction, its read, its draw.
        int owner = 0;
        ASSERT_TRUE(Transactions::begin(other, &owner));
        SelectValue(other, QString("select count(*) from %1").arg(t.table));
        EXPECT_EQ(NextAutoID("部门编号", other), "D002");

        // This editor saves while the other one is still open.
        clickButton(e.frame.Btn_OK);

        {
            Savepoint part(other);
            RunSql(other,
                   QString("insert into %1 (parid, %2, %3, %4) values (?, '计量室', 'D002', "
                           "'01|D002|')")
                       .arg(t.table, t.nameColumn, t.codeColumn, t.levelColumn),
                   {top});
            part.commit();
        }
        ASSERT_TRUE(Transactions::commit(other, &owner));
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(committed(QString("select %1 from %2 where %3 = 'D001'")
                            .arg(t.levelColumn, t.table, t.codeColumn))
                  .toString(),
              "01|D001|");
    EXPECT_EQ(committed(QString("select count(*) from %1 where %2 = 'D002'").arg(t.table, t.codeColumn))
                  .toInt(),
              1);
    EXPECT_EQ(committed("select count(*) from login where UserName = '钱'").toInt(), 1);
    EXPECT_EQ(committed("select 当前编号 from autoid where 类型 = '部门编号'").toInt(), 3);
}

// An editor closed without saving gives its code back only when no later
// code was drawn; otherwise the code stays a gap and the later one stays
// valid. The editor closes at once while another program holds the SQLite
// file, or another session the PostgreSQL counter row (an import, a tree
// generation), and the code stays a gap. A code that a save took is never
// given back.
TEST_P(MasterTreeTest, ACancelledEditorGivesItsCodeBackOnlyWhenNoLaterOneWasDrawn)
{
    const int top = addNode(MasterTree::Department, 0, "总厂", "01", "01|");
    const MasterTreeTable& t = TreeTableOf(MasterTree::Department);
    auto w = CreateForm<TFrm_DepartmentSet>();
    QSqlDatabase other = otherConnection();
    struct Case
    {
        const char* name;
        bool laterDraw; // another program draws while the editor is open
        bool replace;   // the operator draws a second code in the same editor
        bool held;      // another program holds the file or the counter at the close
        int after;
    };
    const Case cases[] = {
        {"the last code drawn", false, false, false, 1},
        {"a replaced code too", false, true, false, 1},
        {"another program drew later", true, false, false, 3},
        {"another program holds the file or the counter", false, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepartmentRule(db(), 1);
        select(*w, top);
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
            typeText(e.Edt_Name, "质检部");
            triggerAction(e.act_GenerateCode);
            EXPECT_EQ(e.Edt_Code->text(), "D001");
            if (c.replace) {
                triggerAction(e.act_ReplaceCode);
                EXPECT_EQ(e.Edt_Code->text(), "D002");
            }
            if (c.laterDraw) {
                EXPECT_EQ(NextAutoID("部门编号", other), "D002");
            }
            std::optional<test::SqliteWriteHolder> writer;
            std::optional<test::RowHolder> counter;
            if (c.held && !isPostgres()) {
                writer.emplace(AppPaths::workingDatabase(), 4000);
                ASSERT_TRUE(writer->held());
            } else if (c.held) {
                counter.emplace(db().connectionName(),
                                "select * from autoid where 类型 = '部门编号' for update", QVariantList{},
                                4000);
                ASSERT_TRUE(counter->held());
            }
            messages->answer(mb::IdOk); // leave without saving
            QElapsedTimer closing;
            closing.start();
            clickButton(e.frame.Btn_Cancel);
            EXPECT_LT(closing.elapsed(), 1000);
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w->bbAddSub);
        EXPECT_EQ(committed("select 当前编号 from autoid where 类型 = '部门编号'").toInt(), c.after);
        EXPECT_EQ(committed(QString("select count(*) from %1 where %2 <> '01'").arg(t.table, t.codeColumn))
                      .toInt(),
                  0);
    }

    // Saved and then the editor closed: the counter stays past the code.
    DepartmentRule(db(), 1);
    select(*w, top);
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "质检部");
        triggerAction(e.act_GenerateCode);
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(committed(QString("select count(*) from %1 where %2 = 'D001'").arg(t.table, t.codeColumn))
                  .toInt(),
              1);
    EXPECT_EQ(committed("select 当前编号 from autoid where 类型 = '部门编号'").toInt(), 2);
}

// The numbering settings opened from an editor's code box save at once:
// what the window says it saved stays saved when the editor is closed
// without saving, and another program sees it while the editor is open.
TEST_P(MasterTreeTest, NumberingSettingsSavedFromAnEditorStaySaved)
{
    const int top = addNode(MasterTree::Department, 0, "总厂", "01", "01|");
    DepartmentRule(db(), 4);
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "质检部");
        triggerAction(e.act_AutoIdSet);
        // The code drawn after the change follows it.
        triggerAction(e.act_GenerateCode);
        EXPECT_EQ(e.Edt_Code->text(), "BM004");
        messages->answer(mb::IdOk);
        clickButton(e.frame.Btn_Cancel);
    });
    runner->then([&](QDialog& d) {
        auto& s = static_cast<TFrm_AutoID&>(d);
        EXPECT_EQ(s.RzPageControl1->tabText(0), "部门编号");
        typeText(s.Edt_Prefix, "BM");
        clickButton(s.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "成功保存“部门编号”的自动编号设置");
        EXPECT_EQ(committed("select 前置字符 from autoid where 类型 = '部门编号'").toString(), "BM");
        clickButton(s.Btn_Cancel);
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(runner->shown(), 2);
    EXPECT_EQ(committed("select 前置字符 from autoid where 类型 = '部门编号'").toString(), "BM");
    // The drawn code went back with the cancelled editor.
    EXPECT_EQ(committed("select 当前编号 from autoid where 类型 = '部门编号'").toInt(), 4);
    EXPECT_EQ(NextAutoID("部门编号"), "BM004");
}

// A class recoded under the routine the class editor saves through takes
// the operators' class scopes with it; the department scopes stay.
TEST_P(MasterTreeTest, RecodingAClassRewritesTheOperatorsScopes)
{
    const int top = addNode(MasterTree::ItemClass, 0, "电学", "C1", "C1|");
    addNode(MasterTree::ItemClass, top, "万用表", "C2", "C1|C2|");
    RunSql(db(),
           "insert into login (UserName, ItemTreeCode, ItemTreeCreate, DepartTreeCode) values "
           "('zhang', ?, ?, ?)",
           {"(计量器具分类层次编号 = 'C1|' or 计量器具分类层次编号 = 'C1|C2|')",
            "(计量器具分类层次编号 = 'C1|')", "(使用部门层次编号 = 'C1|')"});
    RunSql(db(), "update 器具分类 set 分类编号 = 'C9', 计量器具分类层次编号 = 'C9|' where sysid = ?",
           {top});
    RewriteTreeCopies(db(), MasterTree::ItemClass, top, "C1", "C1|");
    EXPECT_EQ(SelectValue(db(), "select ItemTreeCode from login where UserName = 'zhang'").toString(),
              "(计量器具分类层次编号 = 'C9|' or 计量器具分类层次编号 = 'C9|C2|')");
    EXPECT_EQ(SelectValue(db(), "select ItemTreeCreate from login where UserName = 'zhang'").toString(),
              "(计量器具分类层次编号 = 'C9|')");
    EXPECT_EQ(SelectValue(db(), "select DepartTreeCode from login where UserName = 'zhang'").toString(),
              "(使用部门层次编号 = 'C1|')");
}

// A code that would break a level code or a scope text is refused with a
// message and nothing is stored; blank names and empty codes are refused.
TEST_P(MasterTreeTest, TheEditorRefusesBadNamesAndCodes)
{
    struct Case
    {
        QString name, code, message;
    };
    const QString bad = "编号中不能含有引号、“%”、“_”或“|”，请修改编号！";
    const Case cases[] = {
        {"质检部", "0'1", bad},
        {"质检部", "0\"1", bad},
        {"质检部", "0%", bad},
        {"质检部", "0_1", bad},
        {"质检部", "0|1", bad},
        {"   ", "05", "部门名称不能为空"},
        {"质检部", "", "部门编号不能为空"},
    };
    auto w = CreateForm<TFrm_DepartmentSet>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        messages->clear();
        w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
            typeText(e.Edt_Name, c.name);
            typeText(e.Edt_Code, c.code);
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().value(0), c.message);
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(w->bbAddSub);
        EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 0);
    }
    // A good code under the root makes a top-level department.
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "质检部");
        typeText(e.Edt_Code, "05");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(committed("select 部门层次编号 from 部门表 where parid = 0").toString(), "05|");
    // Adding on the same level as the root is refused.
    messages->clear();
    w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
    triggerAction(w->bbAddSame);
    EXPECT_EQ(messages->texts().value(0), "顶级部门已经建立,不能建立多个顶级部门,请添加下级部门");
    EXPECT_EQ(runner->shown(), int(std::size(cases)) + 1);
}

// A node goes only under a parent that is still stored: another operator
// deleted the parent while the editor was open, and 增加下级 on it, or
// 增加同级 beside its child, is refused with the changed-row text; nothing
// is saved, and once the editor is left the tree is read again. A parent recoded
// meanwhile gives the new node its stored level code.
TEST_P(MasterTreeTest, ANodeIsAddedOnlyUnderAParentStillStored)
{
    for (const MasterTree tree : {MasterTree::Department, MasterTree::ItemClass}) {
        const MasterTreeTable& t = TreeTableOf(tree);
        for (const bool sub : {true, false}) {
            SCOPED_TRACE((t.table + (sub ? " 增加下级" : " 增加同级")).toStdString());
            RunSql(db(), QString("delete from %1").arg(t.table));
            const int top = addNode(tree, 0, "生产部", "01", "01|");
            const int child = addNode(tree, top, "一车间", "0101", "01|0101|");
            auto w = tree == MasterTree::Department
                         ? std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_DepartmentSet>())
                         : std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_ItemClassTypeSet>());
            select(*w, sub ? top : child);
            messages->clear();
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_MasterTreeEdit&>(d);
                RunSql(otherConnection(), QString("delete from %1").arg(t.table));
                typeText(e.Edt_Name, "二车间");
                typeText(e.Edt_Code, "0102");
                clickButton(e.frame.Btn_OK);
                EXPECT_EQ(messages->texts(),
                          QStringList{"记录已被其他用户修改或删除，请刷新后重试。"});
                clickButton(e.frame.Btn_Cancel);
            });
            triggerAction(sub ? w->bbAddSub : w->bbAddSame);
            EXPECT_FALSE(runner->pending());
            EXPECT_EQ(committed(QString("select count(*) from %1").arg(t.table)).toInt(), 0);
            // The tree shows what is stored: the root alone.
            ASSERT_EQ(w->TreeViewMain->topLevelItemCount(), 1);
            EXPECT_EQ(w->TreeViewMain->topLevelItem(0)->childCount(), 0);
        }

        // Recoded meanwhile: the new node is built on the stored level code.
        RunSql(db(), QString("delete from %1").arg(t.table));
        const int top = addNode(tree, 0, "生产部", "01", "01|");
        auto w = tree == MasterTree::Department
                     ? std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_DepartmentSet>())
                     : std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_ItemClassTypeSet>());
        select(*w, top);
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MasterTreeEdit&>(d);
            RunSql(otherConnection(),
                   QString("update %1 set %2 = '09', %3 = '09|' where sysid = ?")
                       .arg(t.table, t.codeColumn, t.levelColumn),
                   {top});
            typeText(e.Edt_Name, "二车间");
            typeText(e.Edt_Code, "0102");
            clickButton(e.frame.Btn_OK);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        });
        triggerAction(w->bbAddSub);
        EXPECT_EQ(committed(QString("select %1 from %2 where parid = ?").arg(t.levelColumn, t.table),
                            {top})
                      .toString(),
                  "09|0102|");
    }
}

// 应配备数 and 已配备数 show 0 in their boxes when nothing is stored; a box
// left at 0 stores 0, on a new department and on one whose counts were
// empty, and a typed count is stored as typed.
TEST_P(MasterTreeTest, DepartmentCountsLeftAtZeroAreStoredAsZero)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    auto w = CreateForm<TFrm_DepartmentSet>();
    w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        EXPECT_EQ(e.Edt_Planned->value(), 0);
        EXPECT_EQ(e.Edt_Actual->value(), 0);
        typeText(e.Edt_Name, "质检部");
        typeText(e.Edt_Code, "05");
        typeText(e.Edt_Actual, "7");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(committed("select count(*) from 部门表 where departcode = '05' and 应配备数 = 0 and "
                        "已配备数 = 7")
                  .toInt(),
              1);

    // 生产部 was stored without counts: its editor shows 0, and saving a new
    // name stores 0 for both.
    ASSERT_TRUE(committed("select 应配备数 from 部门表 where sysid = ?", {top}).isNull());
    select(*w, top);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        EXPECT_EQ(e.Edt_Planned->value(), 0);
        typeText(e.Edt_Name, "制造部");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    EXPECT_EQ(committed("select count(*) from 部门表 where sysid = ? and 应配备数 = 0 and "
                        "已配备数 = 0",
                        {top})
                  .toInt(),
              1);
    EXPECT_EQ(
        committed("select count(*) from 部门表 where 应配备数 is null or 已配备数 is null").toInt(),
        0);
}

// Deleting a node with children in use asks three times and removes the
// whole subtree; a failure part way leaves every row in place.
TEST_P(MasterTreeTest, DeletingASubtreeIsAllOrNothing)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    const int child = addNode(MasterTree::Department, top, "一车间", "11", "01|11|");
    addNode(MasterTree::Department, child, "一班", "111", "01|11|111|");
    RunSql(db(), "insert into 器具库 (计量器具编号, 使用部门编号) values ('A', '01')");
    // The top row refuses deletion: it is deleted last, after its subtree.
    if (isPostgres()) {
        RunSql(db(), "create function refuse_delete() returns trigger language plpgsql as "
                     "$$ begin if old.departcode = '01' then raise exception 'refused'; end if; "
                     "return old; end $$");
        RunSql(db(), "create trigger refuse before delete on 部门表 for each row execute "
                     "function refuse_delete()");
    } else {
        RunSql(db(), "create trigger refuse before delete on 部门表 when old.departcode = '01' "
                     "begin select raise(abort, 'refused'); end");
    }
    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    triggerAction(w->bbDelete);
    EXPECT_EQ(messages->texts(),
              QStringList({"确实要删除此部门吗？",
                           "该部门已经在使用，删除后将影响您台帐中数据检索，是否继续删除？",
                           "此部门有下级部门,删除操作将同时删除下级部门,是否继续？",
                           "删除失败,请关闭后重试!"}));
    EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 3);

    RunSql(db(), "drop trigger refuse" + QString(isPostgres() ? " on 部门表" : ""));
    messages->clear();
    triggerAction(w->bbDelete);
    EXPECT_EQ(messages->texts().size(), 3);
    EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 0);
    EXPECT_EQ(w->TreeViewMain->topLevelItem(0)->childCount(), 0);
}

// A class keeps its code; renaming it rewrites the paths of its copies and
// of its sub-classes' copies in the six tables. A new class links the rows
// that already carry its code, and a sub-class under it takes its level code.
TEST_P(MasterTreeTest, ClassesRewriteTheirCopiesOnAddAndRename)
{
    const QStringList tables = {"器具库",   "修理库",   "检定通知明细",
                                "器具检定", "器具借用", "检定周期修改记录"};
    for (const QString& table : tables)
        for (const QString& code : {QString("C1"), QString("C2")})
            RunSql(db(), QString("insert into %1 (计量器具分类编号) values (?)").arg(table),
                   {code});
    auto w = CreateForm<TFrm_ItemClassTypeSet>();
    w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_ItemClassTypeSetEdit&>(d);
        typeText(e.Edt_Name, "电学");
        typeText(e.Edt_Code, "C1");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbAddSub);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_ItemClassTypeSetEdit&>(d);
        typeText(e.Edt_Name, "万用表");
        typeText(e.Edt_Code, "C2");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbAddSub); // under the class just added
    EXPECT_EQ(
        committed("select 计量器具分类层次编号 from 器具分类 where 分类编号 = 'C2'").toString(),
        "C1|C2|");
    for (const QString& table : tables)
        EXPECT_EQ(
            committed(
                QString("select 计量器具分类 from %1 where 计量器具分类编号 = 'C2'").arg(table))
                .toString(),
            "电学\\万用表")
            << table.toStdString();

    w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0)->child(0));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_ItemClassTypeSetEdit&>(d);
        EXPECT_FALSE(e.Edt_Code->isEnabled());
        typeText(e.Edt_Name, "电磁学");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(
            committed(
                QString("select 计量器具分类 from %1 where 计量器具分类编号 = 'C1'").arg(table))
                .toString(),
            "电磁学");
        EXPECT_EQ(
            committed(
                QString("select 计量器具分类 from %1 where 计量器具分类编号 = 'C2'").arg(table))
                .toString(),
            "电磁学\\万用表");
        EXPECT_EQ(committed(QString("select 计量器具分类层次编号 from %1 where 计量器具分类编号 = "
                                    "'C2'")
                                .arg(table))
                      .toString(),
                  "C1|C2|");
    }
}

// A rename whose path, or a descendant's, outgrows the narrowest column the
// copies keep a path in (器具库.使用部门, 50 characters) is refused before
// anything is written, on both kinds alike, naming the longest path and the
// limit; a shorter name then saves. A new node with too long a path is
// refused the same way.
TEST_P(MasterTreeTest, APathLongerThanItsCopiesHoldIsRefused)
{
    const int top = addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    const QString longName = QString(40, QChar(0x8F66)); // 车 × 40
    addNode(MasterTree::Department, top, longName, "11", "01|11|");
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 使用部门编号, 使用部门, 使用部门层次编号) values "
           "('L1', '11', ?, '01|11|')",
           {"生产部\\" + longName});
    auto w = CreateForm<TFrm_DepartmentSet>();
    const QString tooLong = QString(10, QChar(0x90E8)); // 部 × 10: 10 + 1 + 40 = 51
    select(*w, top);
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, tooLong);
        clickButton(e.frame.Btn_OK);
        EXPECT_EQ(messages->texts(),
                  QStringList{"部门路径“" + tooLong + "\\" + longName +
                              "”有51个字符，部门路径最多只能有50个字符，请缩短名称！"});
        EXPECT_FALSE(e.isHidden());
        EXPECT_EQ(committed("select departname from 部门表 where sysid = ?", {top}).toString(),
                  "生产部");
        EXPECT_EQ(committed("select 使用部门 from 器具库").toString(), "生产部\\" + longName);
        typeText(e.Edt_Name, tooLong.left(9));
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    ASSERT_EQ(runner->shown(), 1);
    EXPECT_EQ(committed("select 使用部门 from 器具库").toString(), tooLong.left(9) + "\\" + longName);

    // A new sub-department of the long one.
    messages->clear();
    for (QTreeWidgetItemIterator it(w->TreeViewMain); *it; ++it)
        if (TFrm_MasterTreeSet::NodeData(*it).code == "11")
            w->TreeViewMain->setCurrentItem(*it);
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Name, "一班");
        typeText(e.Edt_Code, "111");
        clickButton(e.frame.Btn_OK);
        ASSERT_EQ(messages->texts().size(), 1);
        EXPECT_TRUE(messages->texts()[0].startsWith("部门路径“" + tooLong.left(9) + "\\" +
                                                    longName + "\\一班”有53个字符"))
            << messages->texts()[0].toStdString();
        clickButton(e.frame.Btn_Cancel);
    });
    triggerAction(w->bbAddSub);
    EXPECT_EQ(committed("select count(*) from 部门表").toInt(), 2);
}

// An operator whose own scope names the department he recodes keeps his
// instruments at once: the scope he works with is read again after the
// save, not at the next login.
TEST_P(MasterTreeTest, HisOwnScopeFollowsHisRecode)
{
    const int top = addNode(MasterTree::Department, 0, "一车间", "11", "11|");
    addNode(MasterTree::Department, 0, "二车间", "21", "21|");
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 使用部门编号, 使用部门, 使用部门层次编号) values "
           "('L1', '11', '一车间', '11|'), ('L2', '21', '二车间', '21|')");
    RunSql(db(),
           "insert into login (UserName, DepartTreeCode, DepartTreeCreate, ItemTreeCode) values "
           "('zhang', '(使用部门层次编号 = ''11|'')', '(部门层次编号 = ''11|'')', "
           "'(计量器具分类层次编号 like ''%'' or 计量器具分类层次编号 is null)')");
    const QList<QSqlRecord> rows = SelectRows(db(), "select * from login where UserName = 'zhang'");
    ASSERT_EQ(rows.size(), 1);
    CurrentOperator op;
    op.userName = "zhang";
    op.sysId = rows[0].value("sysid").toString();
    ComposeOperatorScopes(rows[0], ReadScopeTrees(db()), &op);
    SetCurrentOperator(op);
    const auto visible = [&] {
        QStringList numbers;
        for (const QSqlRecord& r :
             SelectRows(db(), "select 计量器具编号 from 器具库 where " + LoginDataScope +
                                  " order by 计量器具编号"))
            numbers << r.value(0).toString();
        return numbers;
    };
    ASSERT_EQ(visible(), QStringList{"L1"});

    auto w = CreateForm<TFrm_DepartmentSet>();
    select(*w, top);
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DepartmentSetEdit&>(d);
        typeText(e.Edt_Code, "12");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(w->bbEdit);
    ASSERT_EQ(runner->shown(), 1);
    EXPECT_EQ(visible(), QStringList{"L1"});
    EXPECT_TRUE(LoginDepartTreeCode.contains("'12|'")) << LoginDepartTreeCode.toStdString();
    EXPECT_TRUE(LoginDepartTreeCreate.contains("'12|'")) << LoginDepartTreeCreate.toStdString();
    EXPECT_FALSE(LoginDataScope.contains("'11|'")) << LoginDataScope.toStdString();
    ResetCurrentOperator();
}

// A code longer than its column is refused in the words of the editor's
// caption; names are trimmed before they are stored.
TEST_P(MasterTreeTest, TheEditorNamesItsFieldsByCaptionAndTrimsNames)
{
    struct Case
    {
        MasterTree tree;
        QString message;
    };
    const Case cases[] = {
        {MasterTree::Department, "“部门编号”最多只能输入10个字符，您输入了11个字符，请核对！"},
        {MasterTree::ItemClass, "“分类编号”最多只能输入10个字符，您输入了11个字符，请核对！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        messages->clear();
        auto w = c.tree == MasterTree::Department
                     ? std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_DepartmentSet>())
                     : std::unique_ptr<TFrm_MasterTreeSet>(CreateForm<TFrm_ItemClassTypeSet>());
        w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MasterTreeEdit&>(d);
            typeText(e.Edt_Name, "  质检部 ");
            typeText(e.Edt_Code, "12345678901");
            clickButton(e.frame.Btn_OK);
            EXPECT_TRUE(messages->texts().contains(c.message))
                << messages->texts().join("|").toStdString();
            typeText(e.Edt_Code, "05");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(w->bbAddSub);
        const MasterTreeTable& t = TreeTableOf(c.tree);
        EXPECT_EQ(committed(QString("select %1 from %2").arg(t.nameColumn, t.table)).toString(),
                  "质检部");
    }
}

TEST_P(MasterTreeTest, TheWindowsFitTheScreen)
{
    addNode(MasterTree::Department, 0, "生产部", "01", "01|");
    auto d = CreateForm<TFrm_DepartmentSet>();
    EXPECT_EQ(test::ScreenFitProblems(d.get()), QStringList());
    auto c = CreateForm<TFrm_ItemClassTypeSet>();
    EXPECT_EQ(test::ScreenFitProblems(c.get()), QStringList());
    for (bool department : {true, false}) {
        runner->then([](QDialog& e) {
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            clickButton(static_cast<TFrm_MasterTreeEdit&>(e).frame.Btn_Cancel);
        });
        triggerAction(department ? d->bbAddSub : c->bbAddSub);
    }
}

KELVORA_DB_TEST_SUITE(MasterTreeTest);
