#include "core/currentoperator.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "shell/widgets/popedomfrm.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

using namespace kelvora;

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

class RoleTest : public test::DbTest
{
protected:
    void SetUp() override
    {
        test::DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        openDataModule();
        runner = std::make_shared<ScriptedModalRunner>();
        previous = setModalRunner(runner);
        list = CreateForm<TFrm_PopedomGroup>();
        list->ADS_Popedom.open();
    }
    void TearDown() override
    {
        list.reset();
        setModalRunner(previous);
        test::DbTest::TearDown();
    }
    QString funIdOf(const QString& role)
    {
        return SelectValue(db(), "select FunID from Popedom where PopedomName = ?", {role})
            .toString();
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
    std::shared_ptr<ScriptedModalRunner> runner;
    std::shared_ptr<ModalRunner> previous;
    std::unique_ptr<TFrm_PopedomGroup> list;
};

TEST_P(RoleTest, NewRoleGrantsEveryModuleAndUntickingAFunctionLeavesItsModuleOut)
{
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        e.FDataSet->setValue("PopedomName", "计量员");
        e.Btn_OKClickRole();
    });
    list->bbAddClick();
    EXPECT_EQ(funIdOf("计量员"), allNumbers().join(",") + ",");

    // Untick the register list (14) under its module group.
    list->ADS_Popedom.requery();
    ASSERT_TRUE(list->ADS_Popedom.locate("PopedomName", "计量员"));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_PopedomGroupEdit&>(d);
        for (QTreeWidgetItemIterator it(e.CT_Type); *it; ++it)
            if (TreeNodeData(*it) && TreeNodeData(*it)->code == "14")
                (*it)->setCheckState(0, Qt::Unchecked);
        e.Btn_OKClickRole();
    });
    list->bbEditClick();
    const QStringList stored = funIdOf("计量员").split(',', Qt::SkipEmptyParts);
    EXPECT_FALSE(stored.contains("14"));
    const QString group = SelectValue(db(), "select FunID from fun where sysid = 14").toString();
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
        e.Close();
    });
    list->bbEditClick();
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
        const auto found = e.RzListBox1->findItems(function, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty());
        e.RzListBox1->setCurrentItem(found.first());
        // Everything allowed stores ",".
        e.SaveOperations();
        EXPECT_EQ(SelectValue(e.FDataSet->connection(),
                              "select OperatingCode from FunctionLogin where PopedomName = "
                              "'检定员' and FunctionName = ?",
                              {function})
                      .toString(),
                  ",");
        const QList<QSqlRecord> ops = SelectRows(
            e.FDataSet->connection(),
            "select OperatingCode from FunctionItem where FunctionName = ? order by OperatingCode",
            {function});
        for (int i = 0; i < ops.size(); ++i)
            if (ops[i].value(0).toInt() == 11 || ops[i].value(0).toInt() == 14)
                e.RzCheckList1->item(i)->setCheckState(Qt::Unchecked);
        e.SaveOperations();
        e.RzListBox1Click(); // read again
        for (int i = 0; i < ops.size(); ++i) {
            const int code = ops[i].value(0).toInt();
            EXPECT_EQ(e.RzCheckList1->item(i)->checkState() == Qt::Unchecked,
                      code == 11 || code == 14)
                << code;
        }
        // A rename takes the operators and the denied operations along.
        e.FDataSet->setValue("PopedomName", "高级检定员");
        e.Btn_OKClickRole();
    });
    list->bbEditClick();
    EXPECT_EQ(SelectValue(db(), "select OperatingCode from FunctionLogin where PopedomName = "
                                "'高级检定员'")
                  .toString(),
              ",11,14,");
    EXPECT_EQ(SelectValue(db(), "select PopedomName from login where UserName = '乙'").toString(),
              "高级检定员");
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
        if (c.edit)
            list->bbEditClick();
        else
            list->bbDelRoleClick();
        EXPECT_EQ(messages->texts(), QStringList{c.message});
    }
    EXPECT_EQ(runner->shown(), 0);
    EXPECT_EQ(SelectValue(db(), "select count(*) from Popedom where PopedomName in "
                                "('系统管理员', '在用')")
                  .toInt(),
              2);
}

KELVORA_DB_TEST_SUITE(RoleTest);
