#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"
#include "core/widgets/treepickers.h"
#include "register/personnel.h"
#include "register/widgets/personnelfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <QLabel>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

TEST(PersonnelScope, TheRegisterColumnIsRenamedOutsideLiteralsOnly)
{
    struct Case
    {
        QString scope;
        QString expected;
    };
    const Case cases[] = {
        {"(使用部门层次编号 in ('D1|','D1|D2|'))", "(所属部门层次编号 in ('D1|','D1|D2|'))"},
        {"(1=1)", "(1=1)"},
        // A code that happens to read like the column stays a code.
        {"(使用部门层次编号 in ('使用部门层次编号|','O''K使用部门层次编号|'))",
         "(所属部门层次编号 in ('使用部门层次编号|','O''K使用部门层次编号|'))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonnelScope(c.scope), c.expected) << c.scope.toStdString();
    EXPECT_EQ(PersonnelStatement(""), "select * from 人员管理 where (1=0) order by sysid");
    EXPECT_EQ(PersonPinyinCode("张三"), "ZS");
}

// Departments 总部 D1| with 车间 D1|D2| below it and 仓库 D3|; one person
// in each.
class PersonnelTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '总部', 'D1', 'D1|'), (2, 1, '车间', 'D2', 'D1|D2|'), "
                     "(3, 0, '仓库', 'D3', 'D3|')");
        RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 拼音简码, 人员类别, 所属部门名称, "
                     "所属部门编号, 所属部门层次编号) values "
                     "('P1', '王五', 'WRONG', '使用人员', '总部', 'D1', 'D1|'), "
                     "('P2', '李四', 'LS', '检定人员', '总部\\车间', 'D2', 'D1|D2|'), "
                     "('P3', '赵六', 'ZL', '使用人员', '仓库', 'D3', 'D3|')");
        signIn(WidestScope);
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    static void signIn(const QString& departScope)
    {
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = WidestScope;
        op.departTreeCode = departScope;
        SetCurrentOperator(op);
    }
    // Opens the list and runs the step on it, then closes it.
    void withList(const std::function<void(TFrm_Customerinfo&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_Customerinfo&>(d));
            d.reject();
        });
        ShowCustomerInfo();
    }
    static QStringList numbers(DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "人员编号").toString();
        list.sort();
        return list;
    }
    // The next editor picks the department with the caption.
    void pickDepartment(const QString& caption)
    {
        runner->then([caption](QDialog& d) {
            auto& w = static_cast<TFrm_DepartmentShow&>(d);
            const auto found =
                w.TreeViewMain->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            w.TreeViewMain->setCurrentItem(found.first());
            w.Btn_OKClick();
        });
    }
    static void choose(DictionaryComboBox* box, const QString& text)
    {
        box->showPopup();
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        box->hidePopup();
    }
};

// The list shows the persons within the operator's department scope.
TEST_P(PersonnelTest, TheListShowsThePersonsOfTheOperatorsDepartments)
{
    struct Case
    {
        QString scope;
        QStringList seen;
    };
    const Case cases[] = {
        {WidestScope, {"P1", "P2", "P3"}},
        {"(使用部门层次编号 in ('D1|','D1|D2|'))", {"P1", "P2"}},
        {"(使用部门层次编号 in ('D3|'))", {"P3"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope.toStdString());
        signIn(c.scope);
        QStringList seen;
        withList([&](TFrm_Customerinfo& list) { seen = numbers(list.ADS_Customer); });
        EXPECT_EQ(seen, c.seen);
    }
    // The department tree and the quick search filter the list.
    signIn(WidestScope);
    withList([](TFrm_Customerinfo& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list, true), QStringList());
        EXPECT_TRUE(list.Pan_FasterSearch->isVisibleTo(&list));
        EXPECT_EQ(list.RzRadioButton2->text(), "按姓名");
        ASSERT_NE(list.Pan_FasterSearch->findChild<QLabel*>(), nullptr);
        EXPECT_EQ(list.Pan_FasterSearch->findChild<QLabel*>()->text(), "快速查找：");
        list.RzRadioButton2->setChecked(true);
        list.RzEdit1->setText("李");
        EXPECT_EQ(numbers(list.ADS_Customer), QStringList{"P2"});
        list.RzRadioButton1->setChecked(true);
        list.RzEdit1->setText("zl");
        EXPECT_EQ(numbers(list.ADS_Customer), QStringList{"P3"});
        list.RzEdit1->clear();
        const auto node = list.TV_Master->findItems("总部", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(node.size(), 1);
        list.TV_Master->setCurrentItem(node.first());
        list.TV_MasterClick();
        EXPECT_EQ(numbers(list.ADS_Customer), (QStringList{"P1", "P2"}));
    });
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A person added with the department picked from the tree, the number
// drawn by a double click and the category from the dictionary; the
// pinyin code follows the name. A required field left empty stops the save.
TEST_P(PersonnelTest, APersonIsAddedWithDepartmentNumberAndPinyin)
{
    withList([this](TFrm_Customerinfo& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            // The required fields' labels are blue, the others are not.
            for (QWidget* control : std::initializer_list<QWidget*>{
                     e.Edt_Depart, e.Edt_Name, e.Edt_Number, e.Cmb_Category, e.Edt_Mobile}) {
                QLabel* label = LabelOfControl(control);
                ASSERT_TRUE(label);
                label->ensurePolished();
                EXPECT_EQ(label->palette().color(label->foregroundRole()) == QColor(Qt::blue),
                          control != e.Edt_Mobile)
                    << label->text().toStdString();
            }
            pickDepartment("车间");
            clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button()));
            EXPECT_EQ(e.Edt_Depart->text(), "总部\\车间");
            typeText(e.Edt_Name, "张三");
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(e.Edt_Number->text(), "000001");
            // Saving without a category is refused.
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "人员类别不能为空！");
            EXPECT_TRUE(e.isVisible());
            choose(e.Cmb_Category, "检定人员");
            EXPECT_EQ(e.Cmb_Category->itemText(0), "");
            choose(e.Cmb_Title, "");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
    });
    const QString where = " from 人员管理 where 人员编号 = '000001'";
    EXPECT_EQ(committedValue("select 姓名" + where).toString(), "张三");
    EXPECT_EQ(committedValue("select 拼音简码" + where).toString(), "ZS");
    EXPECT_EQ(committedValue("select 人员类别" + where).toString(), "检定人员");
    EXPECT_EQ(committedValue("select 所属部门名称" + where).toString(), "总部\\车间");
    EXPECT_EQ(committedValue("select 所属部门编号" + where).toString(), "D2");
    EXPECT_EQ(committedValue("select 所属部门层次编号" + where).toString(), "D1|D2|");
    EXPECT_FALSE(committedValue("select 入职时间" + where).isNull());
}

// A double click keeps a number already there, "替换现有编号" replaces it;
// a numbering that ran out says so; the clear button empties the
// department, which is required; saving recomputes the pinyin code also
// when only another field changed.
TEST_P(PersonnelTest, NumberingClearingAndThePinyinOfAnEditedPerson)
{
    withList([this](TFrm_Customerinfo& list) {
        ASSERT_TRUE(list.ADS_Customer.locate("人员编号", "P1"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(e.Edt_Number->text(), "P1");
            e.act_ReplaceNumber->trigger();
            EXPECT_EQ(e.Edt_Number->text(), "000001");
            // Another program sets the counter past the rule's range.
            RunSql(otherConnection(), "update autoid set 当前编号 = 1000000 where 类型 = '人员编号'");
            e.act_ReplaceNumber->trigger();
            EXPECT_EQ(messages->texts().last(),
                      "您的人员自动编号设置已经超限，请在自动编号设置中重新设置！");
            EXPECT_EQ(e.Edt_Number->text(), "000001");
            clickButton(e.Btn_ClearDepart);
            EXPECT_EQ(e.Edt_Depart->text(), "");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "所属部门名称不能为空！");
            pickDepartment("仓库");
            e.Edt_Depart->runButtonClick();
            typeText(e.Edt_Speciality, "计量");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    const QString where = " from 人员管理 where 姓名 = '王五'";
    EXPECT_EQ(committedValue("select 人员编号" + where).toString(), "000001");
    EXPECT_EQ(committedValue("select 拼音简码" + where).toString(), "WW");
    EXPECT_EQ(committedValue("select 专业" + where).toString(), "计量");
    EXPECT_EQ(committedValue("select 所属部门层次编号" + where).toString(), "D3|");
}

// P1 王五 uses L1 and borrows L2 (lent out of his own L3): renumbered to P9
// and renamed 王五一 in the editor, every copy of his number names P9 王五一,
// the return of the loan included; another person's copies stay.
TEST_P(PersonnelTest, ARenumberedPersonsCopiesFollowHim)
{
    RunSql(db(), "insert into 器具库 (计量器具编号, 使用人员编号, 使用人员, 借用人员编号, 借用人员) "
                 "values ('L1', 'P1', '王五', NULL, NULL), ('L2', 'P1', '王五', 'P1', '王五'), "
                 "('L3', 'P3', '赵六', NULL, NULL)");
    RunSql(db(), "insert into 器具借用 (计量器具编号, 借用人员编号, 借用人员, 使用人员编号, 使用人员, "
                 "原使用人员编号, 原使用人员) values ('L2', 'P1', '王五', 'P1', '王五', 'P3', '赵六'), "
                 "('L4', 'P3', '赵六', 'P3', '赵六', 'P1', '王五')");
    RunSql(db(), "insert into 培训人员 (计划编号, 人员编号, 姓名) values ('T1', 'P1', '王五')");
    withList([this](TFrm_Customerinfo& list) {
        ASSERT_TRUE(list.ADS_Customer.locate("人员编号", "P1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            typeText(e.Edt_Number, "P9");
            typeText(e.Edt_Name, "王五一");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    struct Copy
    {
        QString table, number, name;
        int count;
    };
    const Copy copies[] = {
        {"器具库", "使用人员编号", "使用人员", 2},     {"器具库", "借用人员编号", "借用人员", 1},
        {"器具借用", "借用人员编号", "借用人员", 1},   {"器具借用", "使用人员编号", "使用人员", 1},
        {"器具借用", "原使用人员编号", "原使用人员", 1}, {"培训人员", "人员编号", "姓名", 1},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE((c.table + " " + c.number).toStdString());
        EXPECT_EQ(committedCount(QString("select count(*) from %1 where %2 = 'P1' or %3 = '王五'")
                                     .arg(c.table, c.number, c.name)),
                  0);
        EXPECT_EQ(committedCount(QString("select count(*) from %1 where %2 = 'P9' and %3 = '王五一'")
                                     .arg(c.table, c.number, c.name)),
                  c.count);
    }
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 使用人员编号 = 'P3' and 使用人员 = '赵六'"), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具借用 where 原使用人员编号 = 'P3'"), 1);
}

// While another user's editor holds the numbering counter, the draw says
// that another user is adding a record, not that the program must restart.
TEST_P(PersonnelTest, ABusyCounterSaysAnotherUserIsAddingARecord)
{
    QSqlDatabase other = otherConnection();
    ASSERT_TRUE(other.transaction());
    RunSql(other, "update autoid set 当前编号 = 当前编号 where 类型 = '人员编号'");
    withList([&](TFrm_Customerinfo& list) {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            messages->clear();
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(messages->texts(),
                      QStringList{"其他用户正在新增记录，暂时不能取得编号，请稍后重试！"});
            EXPECT_EQ(e.Edt_Number->text(), "");
            other.rollback();
            // Once the other user is done, the draw goes on.
            messages->clear();
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(e.Edt_Number->text(), "000001");
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbAdd);
    });
}

// Another program that wrote anything after the editor read (on SQLite the
// editor's snapshot is then overtaken) leaves nobody holding the counter:
// the draw takes the next number at once, from the counter as stored now,
// and the person saves with it.
TEST_P(PersonnelTest, ADrawAfterAnotherProgramsWriteTakesANumberAtOnce)
{
    withList([&](TFrm_Customerinfo& list) {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            // The editor reads inside its transaction, as its lookups do.
            SelectValue(db(), "select count(*) from autoid");
            RunSql(otherConnection(), "update autoid set 当前编号 = 7 where 类型 = '人员编号'");
            messages->clear();
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
            EXPECT_EQ(e.Edt_Number->text(), "000007");
            pickDepartment("车间");
            clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button()));
            typeText(e.Edt_Name, "赵六");
            choose(e.Cmb_Category, "检定人员");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedValue("select 姓名 from 人员管理 where 人员编号 = '000007'").toString(), "赵六");
    EXPECT_EQ(committedValue("select 当前编号 from autoid where 类型 = '人员编号'").toInt(), 8);
}

// The drop-downs list the dictionary's values after one empty entry; an
// item missing from the dictionary offers only the empty entry.
TEST_P(PersonnelTest, DropDownsFollowTheDictionary)
{
    RunSql(db(), "delete from 数据字典表 where 项目名称 = '职称'");
    ASSERT_TRUE(dm->OpenDictionary());
    DictionaryComboBox title("职称");
    title.RefillItems();
    EXPECT_EQ(title.count(), 1);
    EXPECT_EQ(title.itemText(0), "");
    DictionaryComboBox category("人员类别");
    category.RefillItems();
    QStringList texts;
    for (int i = 0; i < category.count(); ++i)
        texts << category.itemText(i);
    EXPECT_EQ(texts, (QStringList{"", "使用人员", "检定人员", "工程师", "修理人员"}));
}

// A person is saved with the department picked as it is stored at the
// save: renamed meanwhile (and its parent too), the path as it reads now;
// deleted meanwhile, the changed-row text, the editor stays and nothing is
// stored.
TEST_P(PersonnelTest, APickedDepartmentIsCopiedAsStoredAtTheSave)
{
    withList([this](TFrm_Customerinfo& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            pickDepartment("车间");
            clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button()));
            EXPECT_EQ(e.Edt_Depart->text(), "总部\\车间");
            typeText(e.Edt_Number, "P7");
            typeText(e.Edt_Name, "孙七");
            choose(e.Cmb_Category, "检定人员");
            RunSql(otherConnection(), "update 部门表 set departname = '二车间' where departcode = 'D2'");
            RunSql(otherConnection(), "update 部门表 set departname = '总厂' where departcode = 'D1'");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            pickDepartment("仓库");
            clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button()));
            typeText(e.Edt_Number, "P8");
            typeText(e.Edt_Name, "周八");
            choose(e.Cmb_Category, "检定人员");
            RunSql(otherConnection(), "delete from 部门表 where departcode = 'D3'");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "记录已被其他用户修改或删除，请刷新后重试。");
            EXPECT_TRUE(e.isVisible());
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbAdd);
    });
    const QString where = " from 人员管理 where 人员编号 = 'P7'";
    EXPECT_EQ(committedValue("select 所属部门名称" + where).toString(), "总厂\\二车间");
    EXPECT_EQ(committedValue("select 所属部门层次编号" + where).toString(), "D1|D2|");
    EXPECT_EQ(committedCount("select count(*) from 人员管理 where 人员编号 = 'P8'"), 0);
}

// A required category box whose dictionary item has no values yet says,
// with its refusal, where they are added.
TEST_P(PersonnelTest, AnEmptyDictionaryItemSaysWhereItsValuesAreAdded)
{
    RunSql(db(), "delete from 数据字典表 where parid = (select sysid from 数据字典表 where "
                 "项目名称 = '人员类别' and parid = 0)");
    ASSERT_TRUE(dm->OpenDictionary());
    withList([this](TFrm_Customerinfo& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_CustomerInfoEdit&>(d);
            pickDepartment("车间");
            clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button()));
            typeText(e.Edt_Number, "P7");
            typeText(e.Edt_Name, "孙七");
            QStringList offered;
            test::chooseFromList(e.Cmb_Category, "", &offered);
            EXPECT_EQ(offered, QStringList{""});
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(),
                      "人员类别不能为空！\n“人员类别”还没有可选的数据，请先在“数据字典管理”中增加。");
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbAdd);
    });
}

KELVORA_DB_TEST_SUITE(PersonnelTest);
