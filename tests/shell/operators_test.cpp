/*
 * Tests what an operator may see and change, from the functions that build scope texts and judge
 * passwords up to the windows for operators, passwords, mail and login. The windows are modal, so
 * a test first queues a handler with runner->then and then triggers the action that opens the
 * window; the handler works the widgets and has to close the window, or the call would not return.
 * Results are read back from the database or checked by logging in again. The current operator is
 * shared state, which the fixture sets before each test and resets afterwards.
 */
#include "core/currentoperator.h"
#include "core/homesetup.h"
#include "core/inifile.h"
#include "core/password.h"
#include "core/schemacatalog.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "shell/login.h"
#include "shell/operators.h"
#include "shell/widgets/editpasswordfrm.h"
#include "shell/widgets/emailsetfrm.h"
#include "shell/widgets/loginfrm.h"
#include "shell/widgets/operatorsfrm.h"
#include "tests/support/windowtest.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Follows scope texts both ways: codes are composed into a condition, the condition is read back
// into codes, and it is rewritten as an in list.
TEST(OperatorScopeTexts, ComposedCodesReadBackAndUnsafeCodesAreLeftOut)
{
    EXPECT_EQ(ComposeScopeText("计量器具分类层次编号", {"01|", "01|02|"}),
              "(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')");
    // An empty code is a real grant and not a gap in the list: it matches instruments that have no
    // department.
    EXPECT_EQ(ComposeScopeText("使用部门层次编号", {"", "D1|"}),
              "(使用部门层次编号 = '' or 使用部门层次编号 = 'D1|')");
    // Nothing to grant is no text at all, never "()".
    EXPECT_EQ(ComposeScopeText("使用部门层次编号", {}), "");
    // A code with a backslash or a line feed is left out. Here both codes go, and the result is
    // the same empty text as for an empty list.
    EXPECT_EQ(ComposeScopeText("使用部门层次编号", {"a\\b|", QString("x") + QChar(10)}), "");
    // An apostrophe stays inside its literal, and the login reads it back.
    const QString text = ComposeScopeText("使用部门层次编号", {"O'K|", "a\\b|", "D1|"});
    // The middle code is dropped without disturbing its neighbours, and the apostrophe is doubled
    // as SQL requires. Reading back has to undo the doubling, so the code comes out as O'K| again.
    EXPECT_EQ(text, "(使用部门层次编号 = 'O''K|' or 使用部门层次编号 = 'D1|')");
    QStringList codes;
    bool every = false;
    ASSERT_TRUE(ReadScopeCodes(text, &codes, &every));
    EXPECT_EQ(codes, (QStringList{"O'K|", "D1|"}));
    EXPECT_FALSE(every);
    EXPECT_EQ(ScopeInList(text), "(使用部门层次编号 in ('O''K|','D1|'))");
    // No grant at all has to end as the narrowest scope. If the empty text were passed on as it
    // is, the query would have no condition to hold the operator back.
    EXPECT_EQ(ScopeInList(ComposeScopeText("使用部门层次编号", {})), NarrowestScope);
}

// Both sides of the limit are tried: LoginPasswordMaxLength characters pass and one more is
// refused. Spaces alone count as blank, but " a " is accepted, so blanks around a password are no
// reason to refuse it.
TEST(OperatorPasswords, BlankAndOverlongPasswordsAreRefused)
{
    EXPECT_EQ(NewPasswordProblem(""), "登陆密码不能为空！");
    EXPECT_EQ(NewPasswordProblem("   "), "登陆密码不能为空！");
    EXPECT_EQ(NewPasswordProblem(QString(LoginPasswordMaxLength + 1, 'x')),
              "登陆密码不能超过15个字符！");
    EXPECT_EQ(NewPasswordProblem(QString(LoginPasswordMaxLength, 'x')), "");
    EXPECT_EQ(NewPasswordProblem(" a "), "");
}

// Departments 总部 D1| with 车间 D1|D2| and 质检 D1|D5| below it and 仓库
// D3|; classes 01| with 01|02| and 01|03| below it, 1| and 11|. One instrument per department and
// one without a department.
class OperatorTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that call, so it has to be
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A level code spells the path from the top, each part ending in a bar: 车间 has parid 1, so
        // its code is D1| followed by D2|.
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '总部', 'D1', 'D1|'), (2, 1, '车间', 'D2', 'D1|D2|'), "
                     "(3, 0, '仓库', 'D3', 'D3|'), (5, 1, '质检', 'D5', 'D1|D5|')");
        // 1| and 11| are chosen because one is contained in the other. Code that looked for '1|'
        // as a piece of text would also find it in '11|' and '01|'.
        RunSql(db(),
               "insert into 器具分类 (sysid, parid, 分类名称, 分类编号, 计量器具分类层次编号) "
               "values (1, 0, '长度', '01', '01|'), (2, 1, '卡尺', '02', '01|02|'), "
               "(3, 0, '温度', '1', '1|'), (4, 0, '热工', '11', '11|'), "
               "(5, 1, '千分尺', '03', '01|03|')");
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类层次编号, 使用部门层次编号) "
                     "values ('A1', '01|', 'D1|'), ('A2', '01|02|', 'D1|D2|'), "
                     "('A3', '1|', 'D3|'), ('A4', '01|', '')");
        // tickRole insists on finding this role, so the tests that tick 计量员 depend on this row.
        RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', '1,')");
        signInAsAdministrator();
        list = CreateForm<TFrm_PopedomManage>();
        // The window is created but not run, so the tests open its dataset themselves and can
        // locate rows and trigger actions at once.
        list->ADS_Login.open();
    }
    // The window with its open dataset goes before the base class cleans up. This also runs when
    // SetUp stopped early; list is then empty and reset() does nothing.
    void TearDown() override
    {
        list.reset();
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    // Sets the current operator directly, without a login, and with the widest scope in every
    // scope field it fills, so that the editor's trees are not cut down. seenBy calls it again to
    // undo its own login.
    static void signInAsAdministrator()
    {
        CurrentOperator op;
        op.userName = "admin";
        op.password = "admin";
        op.popedomName = "系统管理员";
        op.unItemTypeFlag = true;
        op.unDepartFlag = true;
        op.measurePopedomFlag = true;
        op.dataScope = WidestScope;
        op.itemTreeCreate = WidestScope;
        op.departTreeCreate = WidestScope;
        op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
    }
    // Finds a node by its exact level code. Top-level items are passed over because they are the
    // tree's root and not a class or department. A null result means that the tree does not offer
    // the code, which some tests expect.
    static QTreeWidgetItem* node(QTreeWidget* tree, const QString& levelCode)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->parent() && TreeNodeData(*it) && TreeNodeData(*it)->levelCode == levelCode)
                return *it;
        return nullptr;
    }
    // The ASSERT leaves only this helper, not the handler that called it, so after a failure the
    // handler still goes on to its button click and the window can close.
    static void tickRole(TFrm_PopedomManageEdit& e, const QString& role)
    {
        const auto found = e.CL_User->findItems(role, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        found.first()->setCheckState(Qt::Checked);
    }
    // Only the given nodes (and what follows them) ticked.
    static void grant(QTreeWidget* tree, const QStringList& levelCodes)
    {
        // A new operator's trees start fully ticked. Unticking the root clears the whole tree, so
        // that what is ticked next is all that remains.
        tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        for (const QString& code : levelCodes) {
            QTreeWidgetItem* n = node(tree, code);
            ASSERT_TRUE(n) << code.toStdString();
            n->setCheckState(0, Qt::Checked);
        }
    }
    // Adds an operator through the editor.
    void addOperator(const QString& name, const QString& password, const QStringList& classes,
                     const QStringList& departs)
    {
        // The handler has to be queued before bbAdd is triggered, because the action opens the
        // editor and waits for it to close. An empty list of classes or departments leaves that
        // tree as the editor shows it, which means everything granted.
        runner->then([=](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
            typeText(e.Edt_UserName, name);
            typeText(e.Edt_PW, password);
            typeText(e.Edt_PW2, password);
            tickRole(e, "计量员");
            if (!classes.isEmpty())
                grant(e.CT_Type, classes);
            if (!departs.isEmpty())
                grant(e.CT_Depart, departs);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list->bbAdd);
        // The editor's new row is read into the list here, so that a test can locate it
        // afterwards.
        list->ADS_Login.requery();
    }
    // The column name is joined into the SQL because a placeholder can stand for a value but not
    // for a column. The operator's name is bound.
    QString stored(const QString& column, const QString& name)
    {
        return committedValue("select " + column + " from login where UserName = ?", {name})
            .toString();
    }
    // The instruments the operator sees after logging in.
    QStringList seenBy(const QString& name, const QString& password)
    {
        // Logs in for real, so LoginDataScope is what the login worked out and not what a test put
        // there. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        ResetCurrentOperator();
        EXPECT_EQ(CompleteLogin(*DM, name, password), "");
        QStringList numbers;
        for (const QSqlRecord& r :
             SelectRows(db(), "select 计量器具编号 from 器具库 where 1=1 and " + LoginDataScope +
                                  " order by 计量器具编号"))
            numbers << r.value(0).toString();
        // Put back only after the query, which needs the scope of the operator logged in above.
        // Later editor actions in the same test count on the administrator's rights.
        signInAsAdministrator();
        return numbers;
    }
    std::unique_ptr<TFrm_PopedomManage> list;
};

// Follows grants from the ticks in the editor through the stored texts to the instruments seen
// after a login, then changes the departments and checks that the grants keep up.
TEST_P(OperatorTest, AnOperatorSeesTheInstrumentsOfHisDepartmentsAndTheirChildren)
{
    addOperator("车间员", "pw1", {}, {"D1|D2|"});
    addOperator("总部员", "pw2", {}, {"D1|"});
    EXPECT_EQ(stored("DepartTreeCode", "车间员"), "(使用部门层次编号 = 'D1|D2|')");
    // DepartTreeCreate also holds the parent D1|, which was not granted, while DepartTreeCode
    // holds only D1|D2|. The first serves to build a tree, where the child needs its parent; the
    // second limits the instruments.
    EXPECT_EQ(stored("DepartTreeCreate", "车间员"),
              "(部门层次编号 = 'D1|' or 部门层次编号 = 'D1|D2|')");
    // Ticking D1| ticks the nodes below it, so one grant is stored as three codes.
    EXPECT_EQ(stored("DepartTreeCode", "总部员"),
              "(使用部门层次编号 = 'D1|' or 使用部门层次编号 = 'D1|D2|' or "
              "使用部门层次编号 = 'D1|D5|')");
    // Every class ticked gives no empty class condition.
    EXPECT_EQ(stored("ItemTreeCode", "总部员"),
              "(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|' or "
              "计量器具分类层次编号 = '01|03|' or 计量器具分类层次编号 = '1|' or "
              "计量器具分类层次编号 = '11|')");
    EXPECT_TRUE(VerifyPassword("pw1", stored("PW", "车间员")));
    // A new operator has the flags his editor's boxes showed: he sees the
    // instruments without a class, and has no calibration right.
    EXPECT_EQ(committedCount("select count(*) from login where UserName = '车间员' and "
                             "MeasurePopedomFlag = 0 and UNItemTypeFlag = 1 and UNDepartFlag = 0"),
              1);
    EXPECT_EQ(seenBy("车间员", "pw1"), QStringList{"A2"});
    // A1 is in D1| and A2 in D1|D2|. A3 is in D3|, outside the grant, and A4 has no department.
    EXPECT_EQ(seenBy("总部员", "pw2"), (QStringList{"A1", "A2"}));

    // A department added below a granted one is seen at once, and stays
    // ticked when the operator is opened and saved again.
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                 "values (4, 1, '新车间', 'D4', 'D1|D4|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类层次编号, 使用部门层次编号) "
                 "values ('A5', '01|', 'D1|D4|')");
    // No editor has saved 总部员 since D1|D4| was added, so A5 can appear only if the login itself
    // takes in the departments now below D1|.
    EXPECT_EQ(seenBy("总部员", "pw2"), (QStringList{"A1", "A2", "A5"}));
    ASSERT_TRUE(list->ADS_Login.locate("UserName", "总部员"));
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
        EXPECT_EQ(node(e.CT_Depart, "D1|D4|")->checkState(0), Qt::Checked);
        EXPECT_EQ(node(e.CT_Depart, "D3|")->checkState(0), Qt::Unchecked);
        // The password box starts empty when an operator is edited, and leaving it empty keeps the
        // password. For a new operator the same empty box is refused.
        EXPECT_EQ(e.Edt_PW->text(), "");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbEdit);
    EXPECT_EQ(seenBy("总部员", "pw2"), (QStringList{"A1", "A2", "A5"}));
    // The untouched password boxes kept the password.
    EXPECT_TRUE(VerifyPassword("pw2", stored("PW", "总部员")));

    // Every department, the root too, admits instruments without one.
    addOperator("全部员", "pw3", {"01|"}, {});
    // The empty list left the department tree fully ticked, root included, and the ticked root is
    // what adds the empty code at the front.
    EXPECT_TRUE(stored("DepartTreeCode", "全部员").startsWith("(使用部门层次编号 = '' or "));
    EXPECT_EQ(stored("ItemTreeCreate", "全部员"),
              "(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|' or "
              "计量器具分类层次编号 = '01|03|')");
    // A4 without a department is now seen. A3 is still missing, this time because of its class 1|,
    // since only 01| and what is below it were granted.
    EXPECT_EQ(seenBy("全部员", "pw3"), (QStringList{"A1", "A2", "A4", "A5"}));
}

// Each flag is stored as its box shows it when the new operator is saved,
// whatever the column's default; the name box takes the longest name the
// login takes.
TEST_P(OperatorTest, FlagsAreSavedAsTheirBoxesShowThem)
{
    // A box is clicked only where the wanted value differs from the one it starts with. 甲甲 clicks
    // nothing and so checks that untouched boxes are saved as shown, while 乙乙 clicks all three.
    const struct
    {
        const char* name;
        bool classes, measure, departs;
    } cases[] = {
        {"甲甲", true, false, false},
        {"乙乙", false, true, true},
        {"丙丙", false, false, false},
        {"丁丁", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
            // A new operator's boxes: classes ticked, the others not.
            EXPECT_TRUE(e.Chk_UNItemTypeFlag->isChecked());
            EXPECT_FALSE(e.Chk_MeasurePopedomFlag->isChecked());
            EXPECT_FALSE(e.Chk_UNDepartFlag->isChecked());
            // Tied to the schema at the end of the test: if one of the two lengths is changed
            // alone, the test fails.
            EXPECT_EQ(e.Edt_UserName->maxLength(), OperatorNameMaxLength);
            typeText(e.Edt_UserName, c.name);
            typeText(e.Edt_PW, "pw");
            typeText(e.Edt_PW2, "pw");
            tickRole(e, "计量员");
            // (A mouse click on the middle of a box as wide as the window
            // misses its tick and caption.)
            if (!c.classes)
                e.Chk_UNItemTypeFlag->click();
            if (c.measure)
                e.Chk_MeasurePopedomFlag->click();
            if (c.departs)
                e.Chk_UNDepartFlag->click();
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list->bbAdd);
        // All three flags and the name are matched in one count, so a single wrong flag gives 0.
        // The messages are printed on failure because a refused save would also give 0.
        EXPECT_EQ(committedCount("select count(*) from login where UserName = ? and "
                                 "UNItemTypeFlag = ? and MeasurePopedomFlag = ? and UNDepartFlag = ?",
                                 {c.name, c.classes ? 1 : 0, c.measure ? 1 : 0, c.departs ? 1 : 0}),
                  1)
            << messages->texts().join("|").toStdString();
        list->ADS_Login.requery();
    }
    // The limit is the column's: login.UserName is varchar(20).
    const auto* column = SchemaCatalog::instance().column("login", "UserName");
    ASSERT_TRUE(column);
    EXPECT_EQ(column->typeWord.toLower(), QString("varchar(%1)").arg(OperatorNameMaxLength));
}

// The operator list shows the reminder mail's SendTime as hh:mm.
TEST_P(OperatorTest, TheListShowsTheSendTimeAsHoursAndMinutes)
{
    // The 30 seconds are there to show that the time is cut and not rounded: 8:05:30 has to appear
    // as 08:05, with its leading zero.
    RunSql(db(), "insert into login (UserName, PopedomName, SendTime) values ('邮件员', '计量员', ?)",
           {QDateTime(QDate(2024, 5, 10), QTime(8, 5, 30))});
    // ShowPopedomManage opens a window of its own, so the handler works on that one and not on the
    // fixture's list.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PopedomManage&>(d);
        ASSERT_TRUE(w.ADS_Login.locate("UserName", "邮件员"));
        int column = -1;
        // The column is found by its field name, so the test does not depend on the order of the
        // grid's columns.
        for (int i = 0; i < w.DBGridEh1->gridColumnCount(); ++i)
            if (w.DBGridEh1->gridColumn(i).fieldName.compare("SendTime", Qt::CaseInsensitive) == 0)
                column = i;
        ASSERT_GE(column, 0);
        // recNo() counts from 1 and the model's rows from 0, hence the subtraction.
        const QModelIndex cell =
            w.DBGridEh1->model()->index(w.ADS_Login.recNo() - 1, column);
        EXPECT_EQ(w.DBGridEh1->model()->data(cell, Qt::DisplayRole).toString(), "08:05");
        d.reject();
    });
    ShowPopedomManage();
    // The checks sit inside the handler. If the window never opened they would not run, and the
    // test would pass without having looked at anything.
    EXPECT_FALSE(runner->pending());
}

// Starts from texts written straight into the table, opens the operator and saves him unchanged,
// to check both how the ticks are read and how they are written.
TEST_P(OperatorTest, ClassTicksAreReadBackExactly)
{
    // Only 11| and the child 01|02| stored: 1| stays unticked, 01| partly.
    RunSql(db(), "insert into login (UserName, PopedomName, ItemTreeCode, DepartTreeCode) values "
                 "('乙', '计量员', '(计量器具分类层次编号 = ''11|'' or 计量器具分类层次编号 = "
                 "''01|02|'')', '(使用部门层次编号 = ''D3|'')')");
    list->ADS_Login.requery();
    ASSERT_TRUE(list->ADS_Login.locate("UserName", "乙"));
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
        // The stored text contains '11|', which ends in 1|. Reading it by searching for pieces of
        // text would tick this node as well.
        EXPECT_EQ(node(e.CT_Type, "1|")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(node(e.CT_Type, "11|")->checkState(0), Qt::Checked);
        // Only 01|02| of the two classes below 01| is granted, so the parent shows as partly
        // ticked.
        EXPECT_EQ(node(e.CT_Type, "01|")->checkState(0), Qt::PartiallyChecked);
        EXPECT_EQ(node(e.CT_Type, "01|02|")->checkState(0), Qt::Checked);
        EXPECT_EQ(node(e.CT_Depart, "D3|")->checkState(0), Qt::Checked);
        EXPECT_EQ(node(e.CT_Depart, "D1|")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(e.CL_User->findItems("计量员", Qt::MatchExactly).first()->checkState(),
                  Qt::Checked);
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbEdit);
    // The codes were stored with 11| first and come back in the order of the tree. The partly
    // ticked 01| is not in ItemTreeCode, since that would grant the class itself, but it is in
    // ItemTreeCreate as the parent of 01|02|.
    EXPECT_EQ(stored("ItemTreeCode", "乙"),
              "(计量器具分类层次编号 = '01|02|' or 计量器具分类层次编号 = '11|')");
    EXPECT_EQ(stored("ItemTreeCreate", "乙"),
              "(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|' or "
              "计量器具分类层次编号 = '11|')");
}

// Each row has one thing wrong and the rest in order, so the expected message can have only one
// cause. ADMIN is refused because of the existing admin: names that differ only in case count as
// the same.
TEST_P(OperatorTest, RefusedSavesNameTheirReasonAndStoreNothing)
{
    struct Case
    {
        QString name;
        QString pw;
        QString pw2;
        bool role;
        bool classes;
        bool departs;
        QString message;
    };
    const QString tooLong(LoginPasswordMaxLength + 1, 'x');
    const Case cases[] = {
        {"", "pw", "pw", true, true, true, "请填写登陆名称！"},
        {"ADMIN", "pw", "pw", true, true, true, "此登陆名称已存在，请重新输入！"},
        {"丁", "", "", true, true, true, "登陆密码不能为空！"},
        {"丁", "pw", "pw2", true, true, true, "两次登陆密码输入不一致，请重新输入"},
        {"丁", "   ", "   ", true, true, true, "登陆密码不能为空！"},
        {"丁", tooLong, tooLong, true, true, true, "登陆密码不能超过15个字符！"},
        {"丁", "pw", "pw", false, true, true, "请选择角色！"},
        {"丁", "pw", "pw", true, false, true, "请选择器具分类！"},
        {"丁", "pw", "pw", true, true, false, "请选择部门权限！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The messages are compared as a whole list, so those of the row before have to go first.
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
            if (!c.name.isEmpty())
                typeText(e.Edt_UserName, c.name);
            if (!c.pw.isEmpty())
                typeText(e.Edt_PW, c.pw);
            if (!c.pw2.isEmpty())
                typeText(e.Edt_PW2, c.pw2);
            if (c.role)
                tickRole(e, "计量员");
            // Unticking the root leaves nothing granted in that tree, which is how a missing
            // choice is made here; a new operator otherwise starts with everything ticked.
            if (!c.classes)
                e.CT_Type->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            if (!c.departs)
                e.CT_Depart->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            clickButton(e.frame.Btn_OK);
            // A refused save must not close the window as accepted. Cancel then closes it, so that
            // the action that opened it returns.
            EXPECT_TRUE(e.isVisible() || e.result() == 0);
            EXPECT_EQ(messages->texts(), QStringList{c.message});
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list->bbAdd);
        // The one row is the administrator the database starts with. As nothing is stored, the
        // rows can all use the name 丁 without running into the check for existing names.
        EXPECT_EQ(committedCount("select count(*) from login"), 1);
    }
}

TEST_P(OperatorTest, ReservedOperatorsAreRefusedAndAtMostOneRoleIsTicked)
{
    ASSERT_TRUE(list->ADS_Login.locate("UserName", "admin"));
    // No handler is queued for these two actions: the refusal has to come as a message, before any
    // editor opens.
    triggerAction(list->bbEdit);
    triggerAction(list->bbDel);
    EXPECT_EQ(messages->texts(),
              (QStringList{"此操作员为系统保留，不能修改！", "此操作员为系统保留，不能删除！"}));
    EXPECT_EQ(committedCount("select count(*) from login"), 1);
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
        // The second tick has to take the first one away. Counting the ticks over the whole list
        // shows this whichever of the two roles remains.
        tickRole(e, "系统管理员");
        tickRole(e, "计量员");
        int ticked = 0;
        for (int i = 0; i < e.CL_User->count(); ++i)
            ticked += e.CL_User->item(i)->checkState() == Qt::Checked;
        EXPECT_EQ(ticked, 1);
        clickButton(e.frame.Btn_Cancel);
    });
    triggerAction(list->bbAdd);
}

// An operator with narrow rights edits one who has all three flags. What the editor lacks himself
// is not offered to him, and saving takes it away from the other operator too.
TEST_P(OperatorTest, AnEditorGrantsNothingBeyondHisOwnRights)
{
    RunSql(db(), "insert into login (UserName, PopedomName, MeasurePopedomFlag, "
                 "UNItemTypeFlag, UNDepartFlag) values ('乙', '计量员', 1, 1, 1)");
    list->ADS_Login.requery();
    // The three flags are not set here and keep their defaults, and the tests below expect this
    // operator to be without them. His scopes cover 01|, 01|02| and D3|.
    CurrentOperator op;
    op.userName = "甲";
    op.popedomName = "计量员";
    op.itemTreeCreate =
        ScopeInList("(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')");
    op.departTreeCreate = ScopeInList("(部门层次编号 = 'D3|')");
    SetCurrentOperator(op);
    ASSERT_TRUE(list->ADS_Login.locate("UserName", "乙"));
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomManageEdit&>(d);
        EXPECT_TRUE(e.CL_User->findItems("系统管理员", Qt::MatchExactly).isEmpty());
        EXPECT_FALSE(e.Chk_MeasurePopedomFlag->isEnabled());
        EXPECT_FALSE(e.Chk_UNDepartFlag->isEnabled());
        // Nodes outside the editor's scope are missing from the tree altogether and not just
        // unticked, so there is nothing to tick by mistake.
        EXPECT_FALSE(node(e.CT_Type, "1|"));
        EXPECT_FALSE(node(e.CT_Depart, "D1|"));
        grant(e.CT_Type, {"01|"});
        grant(e.CT_Depart, {"D3|"});
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbEdit);
    // 乙 started with all three flags at 1. They are now 0 because the operator who saved him has
    // none of them.
    EXPECT_EQ(committedCount("select count(*) from login where UserName = '乙' and "
                             "MeasurePopedomFlag = 0 and UNItemTypeFlag = 0 and UNDepartFlag = 0"),
              1);
    EXPECT_EQ(stored("DepartTreeCode", "乙"), "(使用部门层次编号 = 'D3|')");
}

// Tries three refused changes and one good one in the password window, then checks the session,
// the stored password and a new login.
TEST_P(OperatorTest, PasswordChangeTakesEffectAtTheNextLogin)
{
    addOperator("丙", "old pw", {}, {});
    ResetCurrentOperator();
    ASSERT_EQ(CompleteLogin(*DM, "丙", "old pw"), "");
    struct Case
    {
        QString oldPw;
        QString newPw;
        QString confirm;
        QString message;
    };
    // The order matters: the last row really changes the password, so a row added after it would
    // have to give " new pw " as the old one. That row also shows that blanks around a new
    // password are kept.
    const Case cases[] = {
        // The old password is compared as the login compares it: as typed.
        {" old pw ", "new", "new", "您输入的原密码不正确！"},
        {"old pw", "new", "new2", "您的新密码两次输入的不同，请核对后重新输入！"},
        {"old pw", "  ", "  ", "登陆密码不能为空！"},
        {"old pw", " new pw ", " new pw ", "密码更新成功！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_EditPassword&>(d);
            EXPECT_FALSE(w.Lab_Hint->isVisibleTo(&w));
            typeText(w.Edt_OldPW, c.oldPw);
            typeText(w.Edt_NewPW, c.newPw);
            typeText(w.Edt_NewPW2, c.confirm);
            clickButton(w.Btn_OK);
            EXPECT_EQ(messages->texts(), QStringList{c.message});
            // A successful change closes the window by itself, while a refused one leaves it open
            // and needs Cancel.
            if (w.isVisible())
                clickButton(w.Btn_Cancel);
        });
        ShowEditPassword();
    }
    // The session takes over the new password at once, blanks included, without a new login.
    EXPECT_EQ(LoginPassword, " new pw ");
    EXPECT_FALSE(FindOperator(db(), "丙", "old pw"));
    EXPECT_TRUE(FindOperator(db(), "丙", " new pw "));
    ResetCurrentOperator();
    EXPECT_NE(CompleteLogin(*DM, "丙", "old pw"), "");
    EXPECT_EQ(CompleteLogin(*DM, "丙", " new pw "), "");
}

// 丙 renames himself 丙一 in 操作员管理: his name follows at once, 密码修改
// takes his password, 接收邮箱设置 opens on his own row and saves there.
TEST_P(OperatorTest, AnOperatorWhoRenamedHimselfKeepsHisOwnRow)
{
    // 丁 gets the same password as 丙, so a change that reached the wrong row would show when 丁 is
    // looked up at the end.
    addOperator("丙", "pw", {}, {});
    addOperator("丁", "pw", {}, {});
    ResetCurrentOperator();
    ASSERT_EQ(CompleteLogin(*DM, "丙", "pw"), "");
    // The sysid stays the same when the name changes, so it can show later that 丙一 is the same row
    // and not a new one.
    const QString own = LoginSysID;
    // Two windows are open at once here. The inner handler is queued from within the outer one,
    // just before bbEdit opens the editor, and the outer window is closed only after the editor
    // has returned.
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_PopedomManage&>(d);
        ASSERT_TRUE(w.ADS_Login.locate("UserName", "丙"));
        runner->then([](QDialog& e) {
            auto& editor = static_cast<TFrm_PopedomManageEdit&>(e);
            typeText(editor.Edt_UserName, "丙一");
            clickButton(editor.frame.Btn_OK);
        });
        triggerAction(w.bbEdit);
        d.reject();
    });
    ShowPopedomManage();
    ASSERT_FALSE(runner->pending());
    EXPECT_EQ(stored("sysid", "丙一"), own);
    EXPECT_EQ(LoginUserName, "丙一");
    EXPECT_EQ(LoginUserNameCopy, "丙一");

    messages->clear();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_EditPassword&>(d);
        typeText(w.Edt_OldPW, "pw");
        typeText(w.Edt_NewPW, "new pw");
        typeText(w.Edt_NewPW2, "new pw");
        clickButton(w.Btn_OK);
    });
    ShowEditPassword();
    EXPECT_EQ(messages->texts(), QStringList{"密码更新成功！"});
    EXPECT_TRUE(FindOperator(db(), "丙一", "new pw"));
    // 丁 can still be found with the old password, so the change went to one row only.
    EXPECT_TRUE(FindOperator(db(), "丁", "pw"));

    messages->clear();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_EmailReceiveSet&>(d);
        ASSERT_TRUE(test::typeText(w.Edt_ReceiveAddress, "bing@example.com"));
        // F5 is the key that saves in this window; the address is read back from the table below.
        test::pressKey(&w, Qt::Key_F5);
    });
    EXPECT_EQ(ShowEmailReceiveSet(), "0");
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(stored("ReceiveAddress", "丙一"), "bing@example.com");
    EXPECT_EQ(stored("ReceiveAddress", "丁"), "");
}

// Makes a second home with its own initial password, carries the stored setting over to this
// test's home and checks for which typed passwords the reminder appears.
TEST_P(OperatorTest, TheHintNamesTheInitialAdministratorPassword)
{
    // A home made with its own initial password keeps only its protected
    // form; "admin" is no longer the initial password.
    QTemporaryDir made;
    QString error;
    ASSERT_TRUE(PrepareHome(made.path(), KELVORA_TEST_TEMPLATE_DB, QString(),
                            {"admin", "起始pw9"}, &error))
        << error.toStdString();
    const QString stored =
        IniFile(made.filePath("db/set.ini")).readString("Admin", "InitialPW", QString());
    // The password must not stand in the settings file as typed, but what is stored there still
    // has to verify it.
    EXPECT_FALSE(stored.contains("起始pw9"));
    EXPECT_TRUE(VerifyPassword("起始pw9", stored));
    // This test's home takes that setting.
    ASSERT_TRUE(WriteSetting(setkeys::InitialAdminPassword, stored));
    // Only the password typed at login changes from round to round; the setting stays. The hint is
    // expected for the initial password alone, so "admin" gets none here.
    for (const QString& typed : {QString("起始pw9"), QString("admin"), QString("other")}) {
        SCOPED_TRACE(typed.toStdString());
        CurrentOperator op;
        op.userName = "admin";
        op.password = typed;
        SetCurrentOperator(op);
        auto w = CreateForm<TFrm_EditPassword>();
        // The window is never shown, so isVisible() would be false for all its children.
        // isVisibleTo() tells whether the label would be seen if the window were.
        EXPECT_EQ(w->Lab_Hint->isVisibleTo(w.get()), typed == "起始pw9");
        if (typed == "起始pw9") {
            EXPECT_TRUE(w->Lab_Hint->text().contains("起始pw9"));
        }
    }
    // A home without the setting shows no hint, "admin" or not.
    ASSERT_TRUE(WriteSetting(setkeys::InitialAdminPassword, QString()));
    CurrentOperator op;
    op.userName = "admin";
    op.password = "admin";
    SetCurrentOperator(op);
    auto plain = CreateForm<TFrm_EditPassword>();
    EXPECT_FALSE(plain->Lab_Hint->isVisibleTo(plain.get()));
}

// The hint follows the password typed at login, not the name: the
// administrator and another operator whose own password is the initial one
// both see it. Each logs in through the login window and opens 密码修改.
TEST_P(OperatorTest, EveryOperatorOnTheInitialPasswordIsReminded)
{
    // The setting and both operators' rows are given the same password, each in the form
    // HashPassword makes, so that typing "admin" both logs in and matches the setting.
    ASSERT_TRUE(WriteSetting(setkeys::InitialAdminPassword, HashPassword("admin")));
    RunSql(db(), "update login set PW = ? where UserName = 'admin'", {HashPassword("admin")});
    RunSql(db(), "insert into login (UserName, PW, PopedomName) values ('丙', ?, '计量员')",
           {HashPassword("admin")});
    const std::pair<QString, bool> cases[] = {{"admin", true}, {"丙", true}};
    for (const auto& [name, hinted] : cases) {
        SCOPED_TRACE(name.toStdString());
        ResetCurrentOperator();
        runner->then([&](QDialog& d) {
            // A cast to a reference with dynamic_cast throws if another kind of window has opened,
            // instead of going on with the wrong type.
            auto& w = dynamic_cast<TFrm_Login&>(d);
            if (w.Edt_UserName->isVisible()) {
                // The embedded kind's drop-down of names, chosen with the keys.
                w.Edt_UserName->setFocus();
                // The count limits the key presses, so a name that is not in the list ends the
                // loop and does not hang the test. The check of LoginUserName below then reports
                // it.
                for (int i = 0; i < w.Edt_UserName->count() && w.Edt_UserName->currentText() != name;
                     ++i)
                    QTest::keyClick(w.Edt_UserName, Qt::Key_Down);
            } else {
                typeText(w.Edt_UserNameOLD, name);
            }
            typeText(w.Edt_PW, "admin");
            clickButton(w.Btn_OK);
        });
        ASSERT_TRUE(ShowLogin());
        EXPECT_EQ(LoginUserName, name);
        // Queued only after the login has finished, so that the login window cannot take this
        // handler. The window is really open when it runs, so isVisible() can be used here.
        runner->then([&](QDialog& d) {
            auto& w = dynamic_cast<TFrm_EditPassword&>(d);
            EXPECT_EQ(w.Lab_Hint->isVisible(), hinted);
            clickButton(w.Btn_Cancel);
        });
        ShowEditPassword();
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so a new fixture
// needs a line like this one as well as its class.
KELVORA_DB_TEST_SUITE(OperatorTest);
