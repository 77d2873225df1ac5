#include "core/currentoperator.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "shell/popedom.h"
#include "shell/widgets/popedomfrm.h"
#include "tests/support/windowtest.h"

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
        test::WindowTest::TearDown();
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
        // Everything allowed stores ",".
        clickButton(e.Btn_SaveOper);
        EXPECT_EQ(ReadRoleOperations(e.FDataSet->connection(), "检定员", function).size(),
                  e.RzCheckList1->count());
        EXPECT_EQ(SelectValue(e.FDataSet->connection(),
                              "select OperatingCode from FunctionLogin where PopedomName = "
                              "'检定员' and FunctionName = ?",
                              {function})
                      .toString(),
                  ",");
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
    SaveDeniedOperations(db(), "检定员", "工作提醒", {4});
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
        SaveDeniedOperations(db(), "检定员", "计量器具总台账", denied);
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
