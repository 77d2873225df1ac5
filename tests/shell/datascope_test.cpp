// The two scope flags of an operator, "查看未指定器具分类的权限" and
// "查看未指定部门的权限": read at login, they let the operator see the
// instruments without a class or without a department in the register
// list, the calibration list and the department count, on both kinds. And
// a class or department code that is drawn again grants nothing.
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/measurestatsfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "core/messages.h"
#include "register/widgets/itemmasterfrm.h"
#include "register/widgets/mastertreefrm.h"
#include "shell/login.h"
#include "shell/widgets/cleardatafrm.h"
#include "tests/support/windowtest.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

// The instruments: one in the operator's class and department, two
// without a class (NULL and empty), two without a department, one without
// either and one of another class and department.
const struct
{
    const char* number;
    const char* classCode; // nullptr: NULL
    const char* departCode;
} Instruments[] = {
    {"S1", "01|", "01|"},   {"S2", nullptr, "01|"}, {"S3", "", "01|"}, {"S4", "01|", nullptr},
    {"S5", "01|", ""},      {"S6", nullptr, ""},    {"S7", "02|", "02|"},
};

QVariant codeOrNull(const char* code)
{
    return code ? QVariant(QString::fromUtf8(code)) : QVariant(QMetaType(QMetaType::QString));
}

// The instrument numbers a list window shows when its command opens it,
// sorted; the window is closed again.
template <typename Form, typename List>
QStringList ListedNumbers(ScriptedModalRunner& runner, void (*show)(), List list)
{
    QStringList numbers;
    runner.then([&](QDialog& d) {
        const DataSet& shown = list(static_cast<Form&>(d));
        for (int r = 1; r <= shown.recordCount(); ++r)
            numbers << shown.valueAt(r, "计量器具编号").toString();
        d.reject();
    });
    show();
    numbers.sort();
    return numbers;
}

} // namespace

class OperatorScopeFlags : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        ResetCurrentOperator();
        for (const char* code : {"01|", "02|"}) {
            RunSql(db(),
                   "insert into 器具分类 (分类名称, 分类编号, 计量器具分类层次编号) values (?, ?, ?)",
                   {QString("分类") + code, QString(code).left(2), code});
            RunSql(db(),
                   "insert into 部门表 (departname, departcode, 部门层次编号) values (?, ?, ?)",
                   {QString("部门") + code, QString(code).left(2), code});
        }
        for (const auto& i : Instruments) {
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, "
                   "计量器具分类层次编号, 使用部门层次编号) values (?, '压力表', '正常', ?, ?)",
                   {i.number, codeOrNull(i.classCode), codeOrNull(i.departCode)});
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 录入日期, "
                   "计量器具分类层次编号, 使用部门层次编号) values (?, '压力表', '待检', ?, ?, ?)",
                   {i.number, QDateTime(QDate(2024, 5, 3), QTime(0, 0)),
                    codeOrNull(i.classCode), codeOrNull(i.departCode)});
        }
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // An operator granted class 01| and department 01|, with the flags.
    void addOperator(const QString& name, bool classes, bool departs)
    {
        RunSql(db(),
               "insert into login (UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate, "
               "DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, "
               "MeasurePopedomFlag) values (?, ?, '系统管理员', ?, ?, ?, ?, ?, ?, 1)",
               {name, HashPassword("pw"), "(计量器具分类层次编号 = '01|')",
                "(计量器具分类层次编号 = '01|')", "(使用部门层次编号 = '01|')",
                "(部门层次编号 = '01|')", classes ? 1 : 0, departs ? 1 : 0});
    }

    QStringList registerList()
    {
        return ListedNumbers<TFrm_ItemMaster>(
            *runner, ShowItemMaster, [](auto& w) -> const DataSet& { return w.ADS_ItemMaster; });
    }
    QStringList calibrationList()
    {
        return ListedNumbers<TFrm_ItemMeasure>(
            *runner, ShowItemMeasure, [](auto& w) -> const DataSet& { return w.ADS_ItemMeasure; });
    }
    // The instruments the department count counts, over every department
    // column.
    int departmentCount()
    {
        int total = 0;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ReportDeportItemCount&>(d);
            w.Btn_Query->click();
            for (int r = 1; r <= w.ADS_Count.recordCount(); ++r)
                for (int c = 1; c <= 10; ++c)
                    if (w.ADS_Count.hasField(QString("d%1").arg(c)))
                        total += w.ADS_Count.valueAt(r, QString("d%1").arg(c)).toInt();
            d.reject();
        });
        ShowReportDepartItemCount();
        return total;
    }
};

KELVORA_DB_TEST_SUITE(OperatorScopeFlags);

TEST_P(OperatorScopeFlags, FlagsAdmitTheInstrumentsWithoutAClassOrADepartment)
{
    const struct
    {
        const char* name;
        bool classes;
        bool departs;
        QStringList seen;
    } cases[] = {
        {"无标志", false, false, {"S1"}},
        {"未指定分类", true, false, {"S1", "S2", "S3"}},
        {"未指定部门", false, true, {"S1", "S4", "S5"}},
        {"两者", true, true, {"S1", "S2", "S3", "S4", "S5", "S6"}},
    };
    for (const auto& c : cases)
        addOperator(c.name, c.classes, c.departs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCurrentOperator();
        ASSERT_EQ(CompleteLogin(*DM, c.name, "pw"), QString());
        EXPECT_EQ(LoginUNItemTypeFlag, c.classes);
        EXPECT_EQ(LoginUNDepartFlag, c.departs);
        EXPECT_EQ(registerList(), c.seen);
        EXPECT_EQ(calibrationList(), c.seen);
        EXPECT_EQ(departmentCount(), c.seen.size());
        EXPECT_FALSE(runner->pending());
    }
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// ---- a class or department code drawn again ------------------------------------

// An operator granted one class or department keeps no grant of it once it
// is cleared or deleted: a later node that draws or is given the same code
// shows him nothing. The administrator works through the tree windows and
// the data clearing; another program adds the new node's instruments.
class CodeDrawnAgain : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        RunSql(db(), "delete from login");
        const QString all = "(%1 like '%' or %1 is null)";
        RunSql(db(),
               "insert into login (UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate, "
               "DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, "
               "MeasurePopedomFlag) values ('admin', ?, '系统管理员', ?, ?, ?, ?, 1, 1, 1)",
               {HashPassword("pw"), all.arg("计量器具分类层次编号"), all.arg("计量器具分类层次编号"),
                all.arg("使用部门层次编号"), all.arg("部门层次编号")});
        LoginAs("admin");
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        LoginPassword.clear();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    void LoginAs(const QString& name)
    {
        ResetCurrentOperator();
        ASSERT_EQ(CompleteLogin(*DM, name, "pw"), QString());
        LoginPassword = "pw";
    }
    // 张工, granted only the nodes of the level codes in one tree and every
    // node (and none) of the other.
    void grantZhang(bool departments, const QStringList& levels)
    {
        const auto only = [&levels](const QString& column) {
            QStringList parts;
            for (const QString& level : levels)
                parts << column + " = '" + level + "'";
            return "(" + parts.join(" or ") + ")";
        };
        const auto every = [](const QString& column) {
            return "(" + column + " like '%' or " + column + " is null)";
        };
        const QString classes =
            departments ? every("计量器具分类层次编号") : only("计量器具分类层次编号");
        RunSql(db(),
               "insert into login (UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate, "
               "DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, "
               "MeasurePopedomFlag) values ('张工', ?, '系统管理员', ?, ?, ?, ?, 0, 0, 1)",
               {HashPassword("pw"), classes, classes,
                departments ? only("使用部门层次编号") : every("使用部门层次编号"),
                departments ? only("部门层次编号") : every("部门层次编号")});
    }
    // Adds a top-level node through the tree window: the name typed, the
    // code drawn by a double click on its box, or typed when given. Returns
    // the level code stored.
    QString addNode(bool departments, const QString& name, const QString& code = {})
    {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MasterTreeEdit&>(d);
            typeText(e.Edt_Name, name);
            if (code.isEmpty())
                QTest::mouseDClick(e.Edt_Code, Qt::LeftButton);
            else
                typeText(e.Edt_Code, code);
            clickButton(e.frame.Btn_OK);
        });
        std::unique_ptr<TFrm_MasterTreeSet> w;
        if (departments)
            w = CreateForm<TFrm_DepartmentSet>();
        else
            w = CreateForm<TFrm_ItemClassTypeSet>();
        w->TreeViewMain->setCurrentItem(w->TreeViewMain->topLevelItem(0));
        triggerAction(w->bbAddSub);
        EXPECT_FALSE(runner->pending());
        return committedValue(departments
                                  ? "select 部门层次编号 from 部门表 where departname = ?"
                                  : "select 计量器具分类层次编号 from 器具分类 where 分类名称 = ?",
                              {name})
            .toString();
    }
    void deleteNode(bool departments, const QString& name)
    {
        std::unique_ptr<TFrm_MasterTreeSet> w;
        if (departments)
            w = CreateForm<TFrm_DepartmentSet>();
        else
            w = CreateForm<TFrm_ItemClassTypeSet>();
        const QList<QTreeWidgetItem*> found =
            w->TreeViewMain->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        w->TreeViewMain->setCurrentItem(found.first());
        triggerAction(w->bbDelete);
    }
    void clearData()
    {
        messages->answer(mb::IdOk);
        runner->then([](QDialog& d) {
            auto& w = static_cast<TFrm_ClearData&>(d);
            ASSERT_TRUE(typeText(w.Edt_PW, "pw"));
            test::pressKey(&w, Qt::Key_F5);
        });
        ShowClearData();
        EXPECT_FALSE(runner->pending());
    }
    QStringList registerList()
    {
        return ListedNumbers<TFrm_ItemMaster>(
            *runner, ShowItemMaster, [](auto& w) -> const DataSet& { return w.ADS_ItemMaster; });
    }
    // Another program puts an instrument into the node of the level code.
    void addInstrument(bool departments, const QString& number, const QString& level)
    {
        RunSql(otherConnection(),
               QString("insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, %1) "
                       "values (?, '滴定管', '正常', ?)")
                   .arg(departments ? "使用部门层次编号" : "计量器具分类层次编号"),
               {number, level});
    }
    QString stored(const char* column)
    {
        return committedValue(QString("select %1 from login where UserName = '张工'").arg(column))
            .toString();
    }
};

KELVORA_DB_TEST_SUITE(CodeDrawnAgain);

// 数据初始化 empties the class tree and restarts the numbering: 化学 draws
// the code 电学 had, and 张工, granted 电学 only, sees nothing of 化学.
TEST_P(CodeDrawnAgain, ClearingTakesTheClassesOutOfEveryScope)
{
    const QString level = addNode(false, "电学");
    ASSERT_FALSE(level.isEmpty());
    grantZhang(false, {level});
    addInstrument(false, "E1", level);
    LoginAs("张工");
    EXPECT_EQ(registerList(), QStringList{"E1"});

    LoginAs("admin");
    clearData();
    EXPECT_TRUE(messages->texts().contains("初始化成功！")) << messages->texts().join("|").toStdString();
    EXPECT_FALSE(stored("ItemTreeCode").contains(level));
    EXPECT_FALSE(stored("ItemTreeCreate").contains(level));
    // The department scope is not the classes': it stays as it was.
    EXPECT_EQ(stored("DepartTreeCode"), "(使用部门层次编号 like '%' or 使用部门层次编号 is null)");

    EXPECT_EQ(addNode(false, "化学"), level); // the same code drawn again
    addInstrument(false, "H1", level);
    LoginAs("张工");
    EXPECT_EQ(registerList(), QStringList{});
    LoginAs("admin");
    EXPECT_EQ(registerList(), QStringList{"H1"});
}

// Deleting a class or a department takes it out of the other operators'
// scopes in the same transaction; a node given the freed code later grants
// nothing. The scope's other conditions stay.
TEST_P(CodeDrawnAgain, DeletingANodeTakesItOutOfEveryScope)
{
    for (const bool departments : {false, true}) {
        SCOPED_TRACE(departments ? "department" : "class");
        const QString prefix = departments ? "D-" : "C-";
        RunSql(db(), "delete from login where UserName = '张工'");
        const QString kept = addNode(departments, prefix + "力学");
        const QString level = addNode(departments, prefix + "电学");
        grantZhang(departments, {kept, level});
        addInstrument(departments, prefix + "M1", kept);
        addInstrument(departments, prefix + "E1", level);
        LoginAs("张工");
        EXPECT_EQ(registerList(), (QStringList{prefix + "E1", prefix + "M1"}));
        LoginAs("admin");

        const char* scope = departments ? "DepartTreeCode" : "ItemTreeCode";
        const char* tree = departments ? "DepartTreeCreate" : "ItemTreeCreate";
        const char* column = departments ? "部门层次编号" : "计量器具分类层次编号";
        const QString otherScope = stored(departments ? "ItemTreeCode" : "DepartTreeCode");
        messages->clear();
        deleteNode(departments, prefix + "电学");
        EXPECT_EQ(committedValue(QString("select count(*) from %1 where %2 = ?")
                                     .arg(departments ? "部门表" : "器具分类", column),
                                 {level})
                      .toInt(),
                  0);
        EXPECT_EQ(stored(scope),
                  QString("(%1 = '%2')").arg(departments ? "使用部门层次编号" : column, kept));
        EXPECT_EQ(stored(tree), QString("(%1 = '%2')").arg(column, kept));
        EXPECT_EQ(stored(departments ? "ItemTreeCode" : "DepartTreeCode"), otherScope);

        // The freed code given to a new node grants 张工 nothing of it.
        EXPECT_EQ(addNode(departments, prefix + "化学", level.chopped(1)), level);
        addInstrument(departments, prefix + "H1", level);
        LoginAs("张工");
        EXPECT_EQ(registerList(), QStringList{prefix + "M1"});
        LoginAs("admin");
    }
}

// An operator's scope text that keeps other conditions loses only the
// vanished codes; texts the login does not read stay as they are.
TEST(ScopeWithoutVanishedCodes, KeepsWhatTheTreeStillHolds)
{
    const QSet<QString> tree{"01|", "01|02|"};
    const struct
    {
        const char *stored, *kept;
    } cases[] = {
        {"(d = '01|' or d = '09|')", "(d = '01|')"},
        {"(d = '01|' or d = '01|02|')", "(d = '01|' or d = '01|02|')"},
        {"(d = '' or d = '09|')", "(d = '')"},
        {"(d = '09|')", ""},
        {"(d in ('09|','01|02|') or d is null)", "(d = '01|02|' or d is null)"},
        {"(d like '%' or d is null)", "(d like '%' or d is null)"},
        {"d = '09|'; drop table login", "d = '09|'; drop table login"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeWithoutVanishedCodes(c.stored, tree), QString::fromUtf8(c.kept)) << c.stored;
}
