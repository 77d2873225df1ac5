#include "core/currentoperator.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/upgrade.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/widgets/basemaster.h"
#include "register/widgets/itemmasterfrm.h"
#include "shell/popedom.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/popedomfrm.h"
#include "tests/support/windowtest.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::pressKey;
using test::triggerAction;
using test::typeText;

TEST(OperationRights, DenyListsAndModuleLists)
{
    struct Case
    {
        QString deny;
        int code;
        bool denied;
    };
    const Case cases[] = {
        {",2,5,", 2, true}, {",2,5,", 5, true}, {",2,5,", 25, false},  {",12,", 2, false},
        {",", 2, false},    {"", 2, false},     {",11,14,", 14, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DenyListDenies(c.deny, c.code), c.denied) << c.deny.toStdString() << c.code;
    EXPECT_EQ(ComposeDenyList({}), ",");
    EXPECT_EQ(ComposeDenyList({11, 14}), ",11,14,");
    EXPECT_EQ(ComposeModuleList({1, 2, 14}), "1,2,14,");
}

class RoleTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        list = CreateForm<TFrm_PopedomGroup>();
        list->ADS_Popedom.open();
    }
    void TearDown() override
    {
        list.reset();
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    // The operator working from now on has the role, and its rights.
    void logInAs(const QString& role)
    {
        CurrentOperator op;
        op.userName = "张三";
        op.popedomName = role;
        SetCurrentOperator(op);
        ASSERT_TRUE(DM->OpenFunctionLogin(role));
    }
    // Ticks the root of the module tree with the space key, as the
    // operator ticks the whole tree.
    static void tickWholeTree(TFrm_PopedomGroupEdit& e)
    {
        e.PageControl_Search->setCurrentWidget(e.CT_Type);
        QTreeWidgetItem* root = e.CT_Type->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        e.CT_Type->setCurrentItem(root);
        if (root->checkState(0) != Qt::Checked)
            QTest::keyClick(e.CT_Type, Qt::Key_Space);
    }
    // Ticks every operation of the function the operator can reach: each
    // row chosen, then the space key on an unticked one.
    static void tickEveryOperation(TFrm_PopedomGroupEdit& e, const QString& function)
    {
        chooseFunction(e, function);
        for (int i = 0; i < e.RzCheckList1->count(); ++i) {
            e.RzCheckList1->setCurrentRow(i);
            if (e.RzCheckList1->currentRow() == i &&
                e.RzCheckList1->item(i)->checkState() != Qt::Checked)
                QTest::keyClick(e.RzCheckList1, Qt::Key_Space);
        }
    }
    // Toggles the operation with the name with the space key.
    static void toggleOperation(TFrm_PopedomGroupEdit& e, const QString& name)
    {
        const auto found = e.RzCheckList1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        e.RzCheckList1->setCurrentItem(found.first());
        QTest::keyClick(e.RzCheckList1, Qt::Key_Space);
    }
    static QStringList uncheckedOperations(const TFrm_PopedomGroupEdit& e)
    {
        QStringList names;
        for (int i = 0; i < e.RzCheckList1->count(); ++i)
            if (e.RzCheckList1->item(i)->checkState() != Qt::Checked)
                names << e.RzCheckList1->item(i)->text();
        return names;
    }
    QString funIdOf(const QString& role)
    {
        return committedValue("select FunID from Popedom where PopedomName = ?", {role}).toString();
    }
    QString operatorsRole(const QString& user)
    {
        return committedValue("select PopedomName from login where UserName = ?", {user})
            .toString();
    }
    QString denyListOf(const QString& role, const QString& function)
    {
        return committedValue("select OperatingCode from FunctionLogin where PopedomName = ? "
                              "and FunctionName = ?",
                              {role, function})
            .toString();
    }
    // Shows the operations of the function on the page "功能列表".
    static void chooseFunction(TFrm_PopedomGroupEdit& e, const QString& function)
    {
        e.PageControl_Search->setCurrentWidget(e.Pan_Oper);
        const auto found = e.RzListBox1->findItems(function, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty());
        e.RzListBox1->setCurrentItem(found.first());
    }
    // Every module number of the tree, in tree order.
    QStringList allNumbers()
    {
        QStringList numbers;
        std::function<void(int)> walk = [&](int parent) {
            for (const QSqlRecord& r :
                 SelectRows(db(), "select sysid from fun where FunID = ? order by sysid",
                            {QString::number(parent)})) {
                numbers << r.value(0).toString();
                walk(r.value(0).toInt());
            }
        };
        walk(0);
        return numbers;
    }
    std::unique_ptr<TFrm_PopedomGroup> list;
};

TEST_P(RoleTest, NewRoleGrantsEveryModuleAndUntickingAFunctionLeavesItsModuleOut)
{
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        typeText(e.Edt_PopedomName, "计量员");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbAdd);
    EXPECT_EQ(funIdOf("计量员"), allNumbers().join(",") + ",");

    // Untick the register list (14) under its module group.
    list->ADS_Popedom.requery();
    ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "计量员"));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        for (QTreeWidgetItemIterator it(e.CT_Type); *it; ++it)
            if (TreeNodeData(*it) && TreeNodeData(*it)->code == "14")
                (*it)->setCheckState(0, Qt::Unchecked);
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbEdit);
    const QStringList stored = funIdOf("计量员").split(',', Qt::SkipEmptyParts);
    EXPECT_FALSE(stored.contains("14"));
    const QString group = committedValue("select FunID from fun where sysid = 14").toString();
    EXPECT_FALSE(stored.contains(group)); // its module is partly ticked now
    EXPECT_EQ(stored.size(), allNumbers().size() - 2);
    // Reopening shows exactly what was stored.
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        for (QTreeWidgetItemIterator it(e.CT_Type); *it; ++it) {
            const auto data = TreeNodeData(*it);
            if (data && data->code == "14") {
                EXPECT_EQ((*it)->checkState(0), Qt::Unchecked);
            }
        }
        clickButton(e.frame.Btn_Cancel);
    });
    triggerAction(list->bbEdit);
}

// "计量员 " beside "计量员" is the same role: the blanks are trimmed before
// the duplicate check and the save.
TEST_P(RoleTest, BlanksAroundARoleNameAreTrimmed)
{
    for (const QString& name : {QString(" 计量员 "), QString("计量员 ")}) {
        SCOPED_TRACE(name.toStdString());
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
            typeText(e.Edt_PopedomName, name);
            clickButton(e.frame.Btn_OK);
            if (e.isVisible())
                clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list->bbAdd);
    }
    EXPECT_EQ(messages->texts().value(0), "您输入的数据已经存在，请核对！");
    EXPECT_EQ(committedCount("select count(*) from Popedom where PopedomName like '%计量员%'"), 1);
    EXPECT_EQ(committedCount("select count(*) from Popedom where PopedomName = '计量员'"), 1);
}

TEST_P(RoleTest, OperationsAreDeniedPerFunctionAndRenamesCarryAlong)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('检定员', '1,')");
    RunSql(db(), "insert into login (UserName, PopedomName) values ('乙', '检定员')");
    list->ADS_Popedom.requery();
    ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "检定员"));
    const QString function = "计量器具总台账";
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        chooseFunction(e, function);
        // "保存" keeps the choices in the editor: nothing is written before
        // the role is confirmed.
        clickButton(e.Btn_SaveOper);
        EXPECT_EQ(ReadRoleOperations(e.FDataSet->connection(), "检定员", function).size(),
                  e.RzCheckList1->count());
        EXPECT_EQ(SelectValue(e.FDataSet->connection(),
                              "select count(*) from FunctionLogin where PopedomName = '检定员'")
                      .toInt(),
                  0);
        const QList<RoleOperation> ops =
            ReadRoleOperations(e.FDataSet->connection(), "检定员", function);
        for (int i = 0; i < ops.size(); ++i)
            if (ops[i].code == 11 || ops[i].code == 14)
                e.RzCheckList1->item(i)->setCheckState(Qt::Unchecked);
        clickButton(e.Btn_SaveOper);
        e.RzListBox1->setCurrentRow(-1); // read again
        chooseFunction(e, function);
        for (int i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(e.RzCheckList1->item(i)->checkState() == Qt::Unchecked,
                      ops[i].code == 11 || ops[i].code == 14)
                << ops[i].code;
        }
        // A rename takes the operators and the denied operations along.
        typeText(e.Edt_PopedomName, "高级检定员");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbEdit);
    EXPECT_EQ(denyListOf("高级检定员", function), ",11,14,");
    EXPECT_EQ(operatorsRole("乙"), "高级检定员");
    // The current operator's own rights are read from what the login loaded.
    ASSERT_TRUE(DM->OpenFunctionLogin("高级检定员"));
    EXPECT_FALSE(OperationAllowed(function, 14));
    EXPECT_TRUE(OperationAllowed(function, 12));
    EXPECT_TRUE(OperationAllowed("工作提醒", 14));
}

TEST_P(RoleTest, ReservedAndInUseRolesAreRefused)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('在用', '1,')");
    RunSql(db(), "insert into login (UserName, PopedomName) values ('丙', '在用')");
    list->ADS_Popedom.requery();
    struct Case
    {
        QString role;
        bool edit;
        QString message;
    };
    const Case cases[] = {
        {"系统管理员", true, "此角色为系统保留角色，不能修改！"},
        {"系统管理员", false, "此角色为系统保留角色，不能删除！"},
        {"在用", false, "此角色正在使用，不能删除！"},
    };
    for (const Case& c : cases) {
        messages->clear();
        ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", c.role));
        triggerAction(c.edit ? list->bbEdit : list->bbDel);
        EXPECT_EQ(messages->texts(), QStringList{c.message});
    }
    EXPECT_EQ(runner->shown(), 0);
    EXPECT_EQ(SelectValue(db(), "select count(*) from Popedom where PopedomName in "
                                "('系统管理员', '在用')")
                  .toInt(),
              2);
}

TEST_P(RoleTest, ARoleAddedAfterSaveAndAddTakesNobodysOperators)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('检定员', '1,')");
    RunSql(db(), "insert into login (UserName, PopedomName) values ('乙', '检定员')");
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) "
                 "values ('检定员', '工作提醒', ',4,')");
    list->ADS_Popedom.requery();
    ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "检定员"));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        EXPECT_EQ(e.Edt_PopedomName->text(), "检定员");
        pressKey(&e, Qt::Key_F3); // "保存新增 F3"
        EXPECT_EQ(e.Edt_PopedomName->text(), "");
        typeText(e.Edt_PopedomName, "复核员");
        pressKey(&e, Qt::Key_F5);
    });
    triggerAction(list->bbEdit);
    EXPECT_EQ(operatorsRole("乙"), "检定员");
    EXPECT_EQ(denyListOf("检定员", "工作提醒"), ",4,");
    EXPECT_EQ(committedCount("select count(*) from FunctionLogin where PopedomName = '复核员'"), 0);
    EXPECT_EQ(funIdOf("复核员"), allNumbers().join(",") + ",");
}

TEST_P(RoleTest, RemarkIsStoredAndListedAsTyped)
{
    const QString remark = "负责 <检定> & 校准";
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_PopedomGroup&>(d);
        triggerAction(list.bbAdd);
        // The list shows the remark as typed.
        ASSERT_TRUE(list.ADS_Popedom.locate("PopedomName", "计量员"));
        EXPECT_EQ(list.ADS_Popedom.text("Remark"), remark);
        QStringList cells;
        QAbstractItemModel* model = list.DBGridEh1->model();
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(list.ADS_Popedom.recNo() - 1, c).data().toString();
        EXPECT_TRUE(cells.contains(remark)) << cells.join('|').toStdString();
        // Opened again, the box shows it as typed.
        triggerAction(list.bbEdit);
        triggerAction(list.bbExit);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        typeText(e.Edt_PopedomName, "计量员");
        typeText(e.Memo_Remark, remark);
        clickButton(e.frame.Btn_OK);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        EXPECT_EQ(e.Memo_Remark->toPlainText(), remark);
        clickButton(e.frame.Btn_Cancel);
    });
    ShowPopedomGroup();
    EXPECT_EQ(committedValue("select Remark from Popedom where PopedomName = '计量员'").toString(),
              remark);
}

// An operator with 权限管理 gives no role a module his own role lacks and
// lifts no operation his own role denies, nor takes away what lies outside
// his rights; the administrator's role is not limited.
TEST_P(RoleTest, NoOperatorGivesARoleMoreThanHisOwn)
{
    const QString ledger = "计量器具总台账";
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', '3,14,'), "
                 "('检定员', '14,')");
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                 "('计量员', '计量器具总台账', ',5,6,'), ('计量员', '工作提醒', ',4,'), "
                 "('检定员', '计量器具总台账', ',5,7,')");
    const QString every = allNumbers().join(",") + ",";
    struct Case
    {
        QString operatorRole;
        QString role; // the role edited; empty: a new role "新角色"
        QString funId;
        QString ledgerDeny;
        QString reminderDeny; // empty: no row
    };
    const Case cases[] = {
        // His own role keeps its denials; the tree adds nothing.
        {"计量员", "计量员", "3,14,", ",5,6,", ",4,"},
        // Another role: 5 stays denied as it was, 7 he may lift.
        {"计量员", "检定员", "3,14,", ",5,", ""},
        // A new role starts with no more than its maker has.
        {"计量员", "", "3,14,", ",5,6,", ",4,"},
        // The administrator gives everything.
        {"系统管理员", "检定员", every, ",", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.operatorRole + " edits " + c.role).toStdString());
        logInAs(c.operatorRole);
        const QString role = c.role.isEmpty() ? QString("新角色") : c.role;
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_PopedomGroup&>(d);
            if (c.role.isEmpty()) {
                triggerAction(list.bbAdd);
            } else {
                ASSERT_TRUE(list.ADS_Popedom.locate("PopedomName", c.role));
                triggerAction(list.bbEdit);
            }
            triggerAction(list.bbExit);
        });
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
            if (c.role.isEmpty())
                typeText(e.Edt_PopedomName, role);
            tickWholeTree(e);
            tickEveryOperation(e, ledger);
            clickButton(e.Btn_SaveOper);
            clickButton(e.frame.Btn_OK);
        });
        ShowPopedomGroup();
        EXPECT_EQ(funIdOf(role), c.funId);
        EXPECT_EQ(denyListOf(role, ledger), c.ledgerDeny);
        EXPECT_EQ(denyListOf(role, "工作提醒"), c.reminderDeny);
    }
    // The operator's own rights are as they were.
    EXPECT_EQ(funIdOf("计量员"), "3,14,");
}

// An operator who renames his own role keeps its rights at once, under the
// new name, with the operations he changed.
TEST_P(RoleTest, OwnRoleRenamedKeepsItsRightsAtOnce)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', '3,11,14,')");
    RunSql(db(), "insert into login (UserName, PopedomName) values ('张三', '计量员')");
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                 "('计量员', '工作提醒', ',5,')");
    logInAs("计量员");
    ASSERT_FALSE(OperationAllowed("工作提醒", 5));
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_PopedomGroup&>(d);
        ASSERT_TRUE(list.ADS_Popedom.locate("PopedomName", "计量员"));
        triggerAction(list.bbEdit);
        triggerAction(list.bbExit);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        typeText(e.Edt_PopedomName, "主管");
        chooseFunction(e, "计量器具总台账");
        toggleOperation(e, "删除");
        clickButton(e.Btn_SaveOper);
        clickButton(e.frame.Btn_OK);
    });
    ShowPopedomGroup();
    EXPECT_EQ(messages->texts(), QStringList{"已成功保存！"});
    EXPECT_EQ(LoginPopedomName, "主管");
    EXPECT_EQ(operatorsRole("张三"), "主管");
    EXPECT_FALSE(OperationAllowed("工作提醒", 5));
    EXPECT_FALSE(OperationAllowed("计量器具总台账", 5));
    EXPECT_TRUE(OperationAllowed("计量器具总台账", 4));
}

// "保存" of the operations panel keeps the choices in the editor while it
// stays open: the editor holds no lock (another program writes at once on
// SQLite; on PostgreSQL its session is idle, in no transaction, holding no
// lock), 确定 writes them with the role and 关闭 drops them.
TEST_P(RoleTest, KeptOperationsHoldNothingUntilTheRoleIsConfirmed)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', '14,')");
    const QString function = "计量器具总台账";
    QSqlDatabase other = otherConnection();
    if (!isPostgres())
        RunSql(other, "PRAGMA busy_timeout = 500");
    const QVariant editorSession =
        isPostgres() ? SelectValue(db(), "select pg_backend_pid()") : QVariant();
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "确定" : "关闭");
        messages->clear();
        list->ADS_Popedom.requery();
        ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "计量员"));
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
            chooseFunction(e, function);
            toggleOperation(e, "删除");
            clickButton(e.Btn_SaveOper);
            EXPECT_EQ(messages->texts(), QStringList{"已成功保存！"});
            EXPECT_EQ(uncheckedOperations(e), QStringList{"删除"});
            // Another program writes while the editor stays open.
            QElapsedTimer timer;
            timer.start();
            EXPECT_NO_THROW(RunSql(other,
                                   "update Popedom set Remark = ? where PopedomName = '计量员'",
                                   {confirm ? "乙" : "甲"}));
            EXPECT_NO_THROW(RunSql(other, "insert into FunctionLogin (PopedomName, FunctionName, "
                                          "OperatingCode) values (?, '工作提醒', ',3,')",
                                   {confirm ? "乙" : "甲"}));
            EXPECT_LT(timer.elapsed(), 400);
            if (isPostgres()) {
                EXPECT_EQ(SelectValue(other, "select state from pg_stat_activity where pid = ?",
                                      {editorSession})
                              .toString(),
                          "idle");
                EXPECT_EQ(SelectValue(other, "select count(*) from pg_locks where pid = ?",
                                      {editorSession})
                              .toInt(),
                          0);
            }
            EXPECT_EQ(denyListOf("计量员", function), "");
            if (confirm) {
                clickButton(e.frame.Btn_OK);
            } else {
                messages->answer(mb::IdOk); // leave without saving
                clickButton(e.frame.Btn_Cancel);
            }
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list->bbEdit);
        EXPECT_EQ(denyListOf("计量员", function), confirm ? ",5," : "");
        // What the other program wrote meanwhile stays.
        EXPECT_EQ(committedValue("select Remark from Popedom where PopedomName = '计量员'")
                      .toString(),
                  confirm ? "乙" : "甲");
        EXPECT_EQ(denyListOf(confirm ? "乙" : "甲", "工作提醒"), ",3,");
    }
}

// Renamed and its operations set before 确定: the panel shows the role as
// stored, and both the name and the operations are stored.
TEST_P(RoleTest, RenamedThenOperationsSetStoresBoth)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('检定员', '14,')");
    RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                 "('检定员', '计量器具总台账', ',5,')");
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_PopedomGroup&>(d);
        ASSERT_TRUE(list.ADS_Popedom.locate("PopedomName", "检定员"));
        triggerAction(list.bbEdit);
        triggerAction(list.bbExit);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        typeText(e.Edt_PopedomName, "高级检定员");
        chooseFunction(e, "计量器具总台账");
        EXPECT_EQ(uncheckedOperations(e), QStringList{"删除"});
        toggleOperation(e, "批量删除");
        clickButton(e.Btn_SaveOper);
        clickButton(e.frame.Btn_OK);
    });
    ShowPopedomGroup();
    EXPECT_EQ(messages->texts(), QStringList{"已成功保存！"});
    EXPECT_EQ(funIdOf("高级检定员"), "14,");
    EXPECT_EQ(denyListOf("高级检定员", "计量器具总台账"), ",5,6,");
    EXPECT_EQ(committedCount("select count(*) from FunctionLogin where PopedomName = '检定员'"), 0);
}

// A deleted role takes its denied operations along, found by the name
// stored when it is deleted: a later role of that name starts with none.
TEST_P(RoleTest, DeletedRoleTakesItsDeniedOperations)
{
    struct Case
    {
        const char* what;
        QString renamedTo;   // by another operator after the list was read
        bool givenAway;      // another operator gives the role to an operator
        QString message;     // empty: deleted
    };
    const Case cases[] = {
        {"as listed", "", false, ""},
        {"renamed meanwhile", "临时二", false, ""},
        {"given to an operator meanwhile", "临时二", true, "此角色正在使用，不能删除！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql(db(), "delete from Popedom where PopedomName in ('临时', '临时二')");
        RunSql(db(), "delete from FunctionLogin");
        RunSql(db(), "delete from login where UserName = '丁'");
        RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('临时', '14,')");
        RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) "
                     "values ('临时', '计量器具总台账', ',5,'), ('临时', '工作提醒', ',3,')");
        const QString stored = c.renamedTo.isEmpty() ? QString("临时") : c.renamedTo;
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_PopedomGroup&>(d);
            ASSERT_TRUE(list.ADS_Popedom.locate("PopedomName", "临时"));
            // Another operator changes the role after the list read it.
            if (!c.renamedTo.isEmpty()) {
                RenameRole(otherConnection(), "临时", c.renamedTo);
                RunSql(otherConnection(),
                       "update Popedom set PopedomName = ? where PopedomName = '临时'",
                       {c.renamedTo});
            }
            if (c.givenAway)
                RunSql(otherConnection(),
                       "insert into login (UserName, PopedomName) values ('丁', ?)", {stored});
            messages->answer(mb::IdOk);
            triggerAction(list.bbDel);
            triggerAction(list.bbExit);
        });
        ShowPopedomGroup();
        EXPECT_TRUE(messages->texts().contains("确实要删除所选择的信息吗?"));
        if (c.message.isEmpty()) {
            EXPECT_EQ(messages->texts().size(), 1) << messages->texts().join("|").toStdString();
            EXPECT_EQ(committedCount("select count(*) from Popedom where PopedomName = ?", {stored}),
                      0);
            EXPECT_EQ(committedCount("select count(*) from FunctionLogin"), 0);
        } else {
            EXPECT_TRUE(messages->texts().contains(c.message));
            EXPECT_EQ(committedCount("select count(*) from Popedom where PopedomName = ?", {stored}),
                      1);
            EXPECT_EQ(committedCount("select count(*) from FunctionLogin where PopedomName = ?",
                                     {stored}),
                      2);
        }
    }
    // A new role of the deleted one's name denies nothing.
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_PopedomGroup&>(d);
        triggerAction(list.bbAdd);
        triggerAction(list.bbExit);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        typeText(e.Edt_PopedomName, "临时");
        chooseFunction(e, "计量器具总台账");
        EXPECT_EQ(uncheckedOperations(e), QStringList());
        clickButton(e.frame.Btn_OK);
    });
    ShowPopedomGroup();
    EXPECT_EQ(committedCount("select count(*) from FunctionLogin where PopedomName = '临时'"), 0);
}

// Every window that reads operation rights has a catalogue row for each
// command it shows with a code, and every catalogue row controls a command
// shown. The windows are found as the administrator opens them: every
// command of the main window and its side buttons; a list that names the
// function of its rights is a reader, and so are the register list's two
// log pages.
TEST_P(RoleTest, EveryOfferedOperationControlsACommand)
{
    // An older database's catalogue still offers the cycle-change page's
    // 增加; the login's upgrade takes it out.
    RunSql(db(), "delete from FunctionItem where FunctionCode = 1402 and OperatingCode = 11");
    RunSql(db(), "insert into FunctionItem (FunctionCode, FunctionName, OperatingCode, "
                 "OperatingName) values (1402, '检定周期修改记录', 11, '增加')");
    ASSERT_EQ(UpgradePermissionTables(), QString());

    CurrentOperator op;
    op.userName = "admin";
    op.popedomName = "系统管理员";
    op.measurePopedomFlag = true;
    op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
    SetCurrentOperator(op);
    ASSERT_TRUE(DM->OpenFunctionLogin(op.popedomName));
    QHash<QString, QSet<int>> shown; // the codes of the commands shown, per function
    QSet<QString> readers;           // the windows that read rights
    const auto note = [&](const QString& function, const QAction* a, int code) {
        shown[function];
        if (code > 0 && a->isVisible() && !a->associatedObjects().isEmpty())
            shown[function].insert(code);
    };
    // Each window shown is looked at and closed at once.
    struct LookingRunner : ModalRunner
    {
        std::function<void(QDialog&)> look;
        int run(QDialog& d) override
        {
            d.show();
            look(d);
            d.reject();
            d.hide();
            return d.result();
        }
    };
    auto looking = std::make_shared<LookingRunner>();
    looking->look = [&](QDialog& d) {
        auto* list = dynamic_cast<TFrm_BaseMaster*>(&d);
        if (!list || list->FRightsFunction.isEmpty())
            return;
        readers.insert(QString::fromLatin1(typeid(d).name()));
        for (const QAction* a : list->findChildren<QAction*>())
            note(list->FRightsFunction, a, CommandTag(a));
        if (auto* master = dynamic_cast<TFrm_ItemMaster*>(list))
            for (auto it = master->FLogActions.cbegin(); it != master->FLogActions.cend(); ++it)
                note(it.key() <= 10 ? "状态修改记录" : "检定周期修改记录", it.value(), it.key());
    };
    const auto before = setModalRunner(looking);
    TFrm_Main::wakeupProvider() = nullptr;
    {
        TFrm_Main main;
        for (int tag : main.CommandTags())
            main.CommandAction(tag)->trigger();
        for (const char* name : {"bbCertificate", "bbFirst", "bbMasterTest"}) {
            auto* action = main.findChild<QAction*>(name);
            ASSERT_NE(action, nullptr) << name;
            action->trigger();
        }
    }
    setModalRunner(before);
    ResetCurrentOperator();
    SetCurrentOperator(op);
    // The register list, the work reminders, the loan, repair, calibration
    // and certificate lists.
    EXPECT_EQ(readers.size(), 6) << QStringList(readers.begin(), readers.end()).join(' ').toStdString();

    const QStringList functions = ReadFunctionNames(db());
    const QStringList read = shown.keys();
    EXPECT_EQ(QSet<QString>(functions.begin(), functions.end()), QSet<QString>(read.begin(), read.end()));
    for (const QString& function : read) {
        SCOPED_TRACE(function.toStdString());
        QSet<int> offered;
        for (const RoleOperation& operation : ReadRoleOperations(db(), "系统管理员", function))
            offered.insert(operation.code);
        QList<int> extra = (shown[function] - offered).values();
        QList<int> idle = (offered - shown[function]).values();
        std::sort(extra.begin(), extra.end());
        std::sort(idle.begin(), idle.end());
        EXPECT_EQ(extra, QList<int>()) << "commands whose code is not offered";
        EXPECT_EQ(idle, QList<int>()) << "offered codes that control no command shown";
    }
}

// Each operation of the three lists is offered under the caption of the
// command that carries its code.
TEST_P(RoleTest, ListOperationsAreOfferedUnderTheirCommandsCaptions)
{
    struct Case
    {
        QString function;
        std::function<void()> show;
        QList<QAction*> (*commands)(QDialog&);
    };
    const auto baseCommands = [](QDialog& d) {
        auto& w = static_cast<TFrm_BaseMaster&>(d);
        return QList<QAction*>{w.bbitemopation, w.bbAdd, w.bbEdit, w.bbDel, w.bbBatchDelete,
                               w.bbRefresh, w.bbselectall, w.bbBatchEdit, w.bbDesktop, w.bbsort,
                               w.bblistfind, w.bbListFilter, w.bbToExcelNew, w.bbToWord,
                               w.bbToTxt, w.bbToHtml, w.bbPrint, w.bbPreviewRep, w.bb_PrintSel};
    };
    const Case cases[] = {
        {"借用管理", [] { ShowItemBorrow(); }, baseCommands},
        {"计量器具修理", [] { ShowItemRepair(); }, baseCommands},
        {"计量器具检定校准", [] { ShowItemMeasure(); },
         [](QDialog& d) {
             auto& w = static_cast<TFrm_BaseMaster&>(d);
             return QList<QAction*>{w.bbitemopation, w.bbAdd, w.bbEdit, w.bbDel,
                                    w.bbBatchDelete, w.bbRefresh, w.bbselectall, w.bbBatchEdit,
                                    w.bbDesktop, w.bbsort, w.bblistfind, w.bbListFilter,
                                    w.bbToExcelNew, w.bbToWord, w.bbToTxt, w.bbToHtml,
                                    w.bbPrint, w.bbPreviewRep, w.bb_EditRep, w.bb_PrintSel};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function.toStdString());
        QMap<int, QString> captions;
        runner->then([&](QDialog& d) {
            for (const QAction* a : c.commands(d))
                captions.insert(CommandTag(a), a->text());
            d.reject();
        });
        c.show();
        QMap<int, QString> offered;
        for (const RoleOperation& operation : ReadRoleOperations(db(), "系统管理员", c.function))
            offered.insert(operation.code, operation.name);
        EXPECT_EQ(offered, captions);
    }
}


// Two administrators on one role. B denies 批量删除 of the register while A's
// editor shows the role's operations; A unticks 批量修改, saves the list and
// confirms: both denials are stored. On SQLite B's write overtook the
// editor's snapshot: A's save is no busy database, it saves at once.
TEST_P(RoleTest, OperationsAnotherAdministratorSavedMeanwhileStay)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', '14,')");
    list->ADS_Popedom.requery();
    ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "计量员"));
    const QString function = "计量器具总台账";
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        chooseFunction(e, function);
        EXPECT_EQ(uncheckedOperations(e), QStringList());
        RunSql(otherConnection(), "insert into FunctionLogin (PopedomName, FunctionName, "
                                  "OperatingCode) values ('计量员', ?, ',6,')",
               {function});
        toggleOperation(e, "批量修改");
        messages->clear();
        clickButton(e.Btn_SaveOper);
        EXPECT_EQ(messages->texts(), QStringList{"已成功保存！"});
        // The list shows what is stored now, B's denial with it.
        EXPECT_EQ(uncheckedOperations(e), (QStringList{"批量删除", "批量修改"}));
        // Allowing 批量修改 again takes away only that.
        toggleOperation(e, "批量修改");
        clickButton(e.Btn_SaveOper);
        EXPECT_EQ(uncheckedOperations(e), QStringList{"批量删除"});
        toggleOperation(e, "批量修改");
        clickButton(e.Btn_SaveOper);
        clickButton(e.frame.Btn_OK);
        EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
    });
    triggerAction(list->bbEdit);
    EXPECT_EQ(denyListOf("计量员", function), ",6,9,");
}

// Two administrators on one role's modules: B grants or takes away a module
// while A's editor is open; A ticks another one and confirms. A's tick and
// B's change are both stored.
TEST_P(RoleTest, ModulesAnotherAdministratorChangedMeanwhileStay)
{
    struct Case
    {
        const char* stored; // when A opens the editor
        const char* byB;    // what B stores meanwhile
        const char* result; // after A ticked 借用管理 (16)
    };
    const Case cases[] = {
        {"14,17,", "14,15,17,", "14,15,16,17,"}, // B grants 计量器具修理
        {"14,15,17,", "14,17,", "14,16,17,"},    // B takes it away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byB);
        RunSql(db(), "delete from Popedom");
        RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('计量员', ?)",
               {QString(c.stored)});
        list->ADS_Popedom.requery();
        ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "计量员"));
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
            RunSql(otherConnection(), "update Popedom set FunID = ? where PopedomName = '计量员'",
                   {QString(c.byB)});
            for (QTreeWidgetItemIterator it(e.CT_Type); *it; ++it)
                if (TreeNodeData(*it) && TreeNodeData(*it)->code == "16")
                    (*it)->setCheckState(0, Qt::Checked);
            messages->clear();
            clickButton(e.frame.Btn_OK);
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list->bbEdit);
        EXPECT_EQ(funIdOf("计量员"), c.result);
    }
}

// The module list a save stores: the editor's ticks and unticks of
// functions on the stored list, groups following their modules, numbers
// the module table lacks kept.
TEST(RoleModules, MergeTakesOnlyTheEditorsOwnChanges)
{
    const QList<ModuleRow> modules = {
        {1, 0, "系统设置"}, {2, 1, "导入"}, {3, 1, "权限"}, {13, 0, "器具管理"}, {14, 13, "台账"},
        {15, 13, "修理"}, {4, 1, "密码"},
    };
    struct Case
    {
        QList<int> stored;
        QSet<int> ticked, unticked;
        QList<int> result;
    };
    // In the tree's order: each module before its sub-modules.
    const Case cases[] = {
        {{2, 14}, {15}, {}, {2, 13, 14, 15}},       // the last function ticks its group
        {{13, 14, 15}, {}, {14}, {15}},             // an untick takes the group along
        {{2, 14, 99}, {}, {2}, {14, 99}},           // an unknown number stays
        {{3}, {}, {}, {3}},                         // nothing changed, nothing else
        {{1, 2, 3, 4}, {14}, {}, {1, 2, 3, 4, 14}}, // the other group keeps its state
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeModuleList(c.stored, c.ticked, c.unticked, modules), c.result);
}

// The role list shows the roles in the order they were made, on every kind
// of database, also after a role older than others was changed (which moves
// its row to the end of the table on a server).
TEST_P(RoleTest, RolesAreListedInTheOrderTheyWereMade)
{
    RunSql(db(), "insert into Popedom (PopedomName, FunID, Remark) values ('检定员', '', ''), "
                 "('审核员', '', '')");
    const QStringList made = [this] {
        QStringList names;
        for (const QSqlRecord& r :
             SelectRows(db(), "select PopedomName from Popedom order by PopedomID"))
            names << r.value(0).toString();
        return names;
    }();
    ASSERT_GE(made.size(), 3);
    RunSql(db(), "update Popedom set Remark = '改过' where PopedomName = ?", {made.first()});
    QStringList listed;
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_PopedomGroup&>(d);
        QAbstractItemModel* model = list.DBGridEh1->model();
        int name = -1;
        for (int c = 0; c < list.DBGridEh1->gridColumnCount(); ++c)
            if (list.DBGridEh1->gridColumn(c).fieldName.compare("PopedomName", Qt::CaseInsensitive) == 0)
                name = c;
        ASSERT_GE(name, 0);
        for (int r = 0; r < model->rowCount(); ++r)
            listed << model->index(r, name).data().toString();
        d.reject();
    });
    ShowPopedomGroup();
    EXPECT_EQ(listed, made);
}

KELVORA_DB_TEST_SUITE(RoleTest);

// The role unit without a window: renames and operation rights.
class RoleUnitTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('检定员', '1,')");
        RunSql(db(), "insert into login (UserName, PopedomName) values ('乙', '检定员')");
    }
};

TEST_P(RoleUnitTest, RenameCarriesOperatorsAndDeniedOperations)
{
    SaveDeniedOperations(db(), "检定员", "工作提醒", {4}, RoleEditLimit{});
    struct Case
    {
        QString from;
        QString to;
        QString expected; // the operator's role afterwards
    };
    const Case cases[] = {
        {"检定员", "检定员", "检定员"}, // unchanged
        {"", "检定员", "检定员"},       // a new role takes nobody along
        {"检定员", "", "检定员"},
        {"检定员", "高级检定员", "高级检定员"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from + "→" + c.to).toStdString());
        RenameRole(db(), c.from, c.to);
        EXPECT_EQ(
            SelectValue(db(), "select PopedomName from login where UserName = '乙'").toString(),
            c.expected);
        EXPECT_EQ(ReadRoleOperations(db(), c.expected, "工作提醒").size(),
                  ReadRoleOperations(db(), "无此角色", "工作提醒").size());
        bool denied = false;
        for (const RoleOperation& op : ReadRoleOperations(db(), c.expected, "工作提醒"))
            denied = denied || (op.code == 4 && !op.allowed);
        EXPECT_TRUE(denied);
    }
    EXPECT_EQ(RoleOperatorCount(db(), "高级检定员"), 1);
    EXPECT_EQ(RoleOperatorCount(db(), "检定员"), 0);
}

TEST_P(RoleUnitTest, DeniedOperationsKeepOneRowPerRoleAndFunction)
{
    const QList<QList<int>> saves = {{}, {11, 14}, {12}};
    for (const QList<int>& denied : saves) {
        SaveDeniedOperations(db(), "检定员", "计量器具总台账", denied, RoleEditLimit{});
        EXPECT_EQ(SelectValue(db(), "select count(*) from FunctionLogin where PopedomName = "
                                    "'检定员' and FunctionName = '计量器具总台账'")
                      .toInt(),
                  1);
        for (const RoleOperation& op : ReadRoleOperations(db(), "检定员", "计量器具总台账"))
            EXPECT_EQ(op.allowed, !denied.contains(op.code)) << op.code;
    }
    EXPECT_TRUE(ReadFunctionNames(db()).contains("计量器具总台账"));
    const QList<ModuleRow> modules = ReadModules(db());
    ASSERT_FALSE(modules.isEmpty());
    EXPECT_TRUE(
        std::is_sorted(modules.begin(), modules.end(),
                       [](const ModuleRow& a, const ModuleRow& b) { return a.number < b.number; }));
}

KELVORA_DB_TEST_SUITE(RoleUnitTest);
