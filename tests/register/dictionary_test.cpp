#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "register/dictionary.h"
#include "register/widgets/dictionaryfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/gridpaint.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

// The seeded items the tests use.
constexpr int StateItem = 3;    // 状态: locked values 封存, 报废, ...
constexpr int StorageItem = 8;  // 存放地点, filled from the register
constexpr int CategoryItem = 1; // 计量器具类别

} // namespace

class DictionaryTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        signIn(true);
    }
    void TearDown() override
    {
        window.reset();
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    static void signIn(bool calibrationRight)
    {
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = calibrationRight;
        op.unItemTypeFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
    }
    TFrm_DataDictionary& open()
    {
        window = CreateForm<TFrm_DataDictionary>();
        return *window;
    }
    // Selects the item node with the caption.
    void select(const QString& caption)
    {
        const auto found =
            window->TreeViewMain->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        window->TreeViewMain->setCurrentItem(found.first());
    }
    QStringList items() const
    {
        QStringList names;
        QTreeWidgetItem* root = window->TreeViewMain->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i)
            names << root->child(i)->text(0);
        return names;
    }
    QStringList committedValues(int item)
    {
        QStringList values;
        QSqlDatabase other = otherConnection();
        for (const QSqlRecord& r : SelectRows(
                 other, "select 内容 from 数据字典表 where parid = ? order by sysid", {item}))
            values << r.value(0).toString();
        return values;
    }
    void addRegisterRow(const QString& no, const QVariant& storage)
    {
        RunSql(db(), "insert into 器具库 (计量器具编号, 存放地点) values (?, ?)", {no, storage});
    }
    std::unique_ptr<TFrm_DataDictionary> window;
};

// The register holds 一库 twice, blanks, NULL and 二库 where the item has
// 一库 already: exactly 二库 is added, as a value of the item, and a
// second fill finds nothing new. A cancelled question changes nothing.
TEST_P(DictionaryTest, FillingStorageAddsOnlyTheMissingDistinctValues)
{
    RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) values (?, '一库', "
                 "'器具', 1, 0)",
           {StorageItem});
    addRegisterRow("A1", "一库");
    addRegisterRow("A2", "一库");
    addRegisterRow("A3", "   ");
    addRegisterRow("A4", QVariant(QMetaType(QMetaType::QString)));
    addRegisterRow("A5", "二库");
    TFrm_DataDictionary& w = open();
    select("存放地点");
    EXPECT_EQ(w.Lbl_Header->text(), "编辑存放地点");
    ASSERT_TRUE(w.bbGenerate->isEnabled());

    messages->answer(mb::IdCancel);
    triggerAction(w.bbGenerate);
    EXPECT_EQ(messages->texts(),
              QStringList{"系统将根据台帐中的“存放地点”数据，自动生成该项目字典信息！是否继续此操作？"});
    EXPECT_EQ(committedValues(StorageItem), QStringList{"一库"});

    messages->clear();
    triggerAction(w.bbGenerate);
    EXPECT_EQ(messages->texts().last(), "系统生成“存放地点”信息完成，共发现1条新数据！");
    EXPECT_EQ(committedValues(StorageItem), (QStringList{"一库", "二库"}));
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid = ? and 内容 = '二库' "
                             "and 数据标志 = 1 and 系统锁定 = 0 and 类别 = '器具'",
                             {StorageItem}),
              1);
    EXPECT_EQ(committedValue("select 存放地点 from 器具库 where 计量器具编号 = 'A4'").toString(), "");
    EXPECT_EQ(w.ADS_Values.recordCount(), 2);

    messages->clear();
    triggerAction(w.bbGenerate);
    EXPECT_EQ(messages->texts().last(), "系统生成“存放地点”信息完成，共发现0条新数据！");
    EXPECT_EQ(committedValues(StorageItem), (QStringList{"一库", "二库"}));
}

// An item whose name is no register column never reaches SQL: the fill
// fails whole and a value of it is deleted after the plain question.
TEST_P(DictionaryTest, AnItemNamingNoRegisterColumnIsRefused)
{
    const QString evil = "存放地点 = '' ; delete from 器具库 --";
    RunSql(db(),
           "insert into 数据字典表 (parid, 项目名称, 类别, 数据标志, 系统锁定, 自动生成) "
           "values (0, ?, '器具', 0, 0, 1)",
           {evil});
    const int item =
        SelectValue(db(), "select sysid from 数据字典表 where 项目名称 = ?", {evil}).toInt();
    RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志) values (?, '甲', '器具', 1)",
           {item});
    addRegisterRow("A1", "甲");
    EXPECT_EQ(RegisterColumnOf(db(), evil), "");
    EXPECT_EQ(RegisterColumnOf(db(), "存放地点"), "存放地点");

    TFrm_DataDictionary& w = open();
    select(evil);
    ASSERT_TRUE(w.bbGenerate->isEnabled());
    triggerAction(w.bbGenerate);
    EXPECT_EQ(messages->texts().last(), "从器具台帐中自动生成“" + evil +
                                            "”信息操作发生未知异常，请重新启动软件后重试！");
    EXPECT_EQ(committedCount("select count(*) from 器具库"), 1);
    EXPECT_EQ(committedValues(item), QStringList{"甲"});

    messages->clear();
    triggerAction(w.bbDelete);
    EXPECT_EQ(messages->texts(), QStringList{"确实要删除吗？"});
    EXPECT_EQ(committedValues(item), QStringList());
}

// Deleting a value the register uses asks once and deletes on OK; a
// locked value is neither changed nor deleted.
TEST_P(DictionaryTest, DeletingAskedOnceForUsedValuesAndRefusedForLockedOnes)
{
    RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) values (?, '三库', "
                 "'器具', 1, 0)",
           {StorageItem});
    addRegisterRow("A1", "三库");
    TFrm_DataDictionary& w = open();
    select("存放地点");
    ASSERT_EQ(w.ADS_Values.recordCount(), 1);
    messages->answer(mb::IdCancel);
    triggerAction(w.bbDelete);
    EXPECT_EQ(messages->texts(), QStringList{"该数据已经在器具台帐中使用，确实要删除吗？"});
    EXPECT_EQ(committedValues(StorageItem), QStringList{"三库"});
    messages->clear();
    triggerAction(w.bbDelete);
    EXPECT_EQ(messages->texts(), QStringList{"该数据已经在器具台帐中使用，确实要删除吗？"});
    EXPECT_EQ(committedValues(StorageItem), QStringList());

    select("状态");
    ASSERT_TRUE(w.ADS_Values.locate("内容", "封存"));
    messages->clear();
    triggerAction(w.bbDelete);
    EXPECT_EQ(messages->texts(), QStringList{"系统锁定，不能删除！"});
    triggerAction(w.bbEdit);
    EXPECT_FALSE(w.ADS_Values.isEditing());
    const QModelIndex cell = w.DBGridValues->model()->index(w.ADS_Values.recNo() - 1, 0);
    EXPECT_FALSE(w.DBGridValues->model()->setData(cell, "改"));
    EXPECT_FALSE(w.ADS_Values.isEditing());
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid = ? and 内容 = '封存'",
                             {StateItem}),
              1);
}

// The delete's rules hold for the value as stored after the confirmation:
// another operator, while the plain question is open, puts the value to use
// in the register (the question about the use is asked then, and Cancel
// keeps the value), locks it, or deletes it (the changed-row text, and the
// grid shows what is stored).
TEST_P(DictionaryTest, DeletingChecksTheStoredValueAfterTheConfirmation)
{
    struct Case
    {
        const char* name;
        QString meanwhile;   // another operator's statement while the box is open
        int secondAnswer;    // the answer to a second question
        QStringList said;    // after the first question
        QStringList stored;  // the item's values left
        int shown;           // the rows the grid shows afterwards
    };
    const QString use = "update 器具库 set 存放地点 = '三库'";
    const Case cases[] = {
        {"put to use, kept", use, mb::IdCancel,
         {"该数据已经在器具台帐中使用，确实要删除吗？"}, {"三库"}, 1},
        {"put to use, deleted", use, mb::IdOk,
         {"该数据已经在器具台帐中使用，确实要删除吗？"}, {}, 0},
        {"locked", "update 数据字典表 set 系统锁定 = 1 where 内容 = '三库'", mb::IdOk,
         {"系统锁定，不能删除！"}, {"三库"}, 1},
        {"deleted", "delete from 数据字典表 where 内容 = '三库'", mb::IdOk,
         {"记录已被其他用户修改或删除，请刷新后重试。"}, {}, 0},
    };
    addRegisterRow("A1", "");
    TFrm_DataDictionary& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 数据字典表 where parid = ?", {StorageItem});
        RunSql(db(), "update 器具库 set 存放地点 = ''");
        RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) values (?, "
                     "'三库', '器具', 1, 0)",
               {StorageItem});
        select("状态");
        select("存放地点");
        ASSERT_EQ(w.ADS_Values.recordCount(), 1);
        messages->clear();
        messages->answer(mb::IdOk, [&] { RunSql(otherConnection(), c.meanwhile); });
        if (c.said.first().endsWith("确实要删除吗？"))
            messages->answer(c.secondAnswer);
        triggerAction(w.bbDelete);
        EXPECT_EQ(messages->texts(), QStringList{"确实要删除吗？"} + c.said);
        EXPECT_EQ(committedValues(StorageItem), c.stored);
        EXPECT_EQ(w.ADS_Values.recordCount(), c.shown);
    }
}

// Enter appends only while an item is selected; what is typed becomes a
// value of the item (never an item of its own), saved when the operator
// saves or moves on; a row left blank is dropped.
TEST_P(DictionaryTest, ValuesAddedByHandAreValuesOfTheSelectedItem)
{
    TFrm_DataDictionary& w = open();
    w.show();
    // The root: no item, the grid takes no keys.
    QTest::keyClick(w.DBGridValues, Qt::Key_Return);
    EXPECT_FALSE(w.ADS_Values.isActive());

    select("存放地点");
    QTest::keyClick(w.DBGridValues, Qt::Key_Return);
    ASSERT_EQ(w.ADS_Values.state(), DataSet::Insert);
    QAbstractItemModel* model = w.DBGridValues->model();
    EXPECT_TRUE(model->setData(model->index(w.ADS_Values.recNo() - 1, 0), "四库"));
    triggerAction(w.bbSave);
    EXPECT_FALSE(w.ADS_Values.isEditing());
    // A second row, left blank when the operator moves on, is not stored.
    triggerAction(w.bbAdd);
    EXPECT_EQ(w.ADS_Values.state(), DataSet::Insert);
    select("状态");
    EXPECT_EQ(committedValues(StorageItem), QStringList{"四库"});
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid = ? and 数据标志 = 1 and "
                             "类别 = '器具' and 系统锁定 = 0",
                             {StorageItem}),
              1);
    // A value is not listed as an item, and a changed value is saved by
    // choosing another item.
    w.FormCreate();
    EXPECT_FALSE(items().contains("四库"));
    select("存放地点");
    ASSERT_EQ(w.ADS_Values.recordCount(), 1);
    EXPECT_TRUE(model->setData(model->index(0, 0), "五库"));
    triggerAction(w.bbCancel);
    EXPECT_EQ(w.ADS_Values.text("内容"), "四库");
    EXPECT_TRUE(model->setData(model->index(0, 0), "五库"));
    select("状态");
    EXPECT_EQ(committedValues(StorageItem), QStringList{"五库"});
    // The window's close reloads the data module's dictionary.
    w.reject();
    EXPECT_EQ(DictionaryValuesOf(dm->Qry_Dic, "存放地点"), QStringList{"五库"});
}

// Enter in a value's cell editor keeps the value, saves the row and goes on
// with a new one (甲级, Enter, 乙级, Enter keeps both), as Enter on the grid
// does; every character is kept, also those that reach the grid before its
// editor took the focus, and a composed one; the blank row left after the
// last Enter is no value.
TEST_P(DictionaryTest, EnterAppendsARowAndEveryTypedCharacterIsKept)
{
    TFrm_DataDictionary& w = open();
    w.show();
    ASSERT_TRUE(test::activate(&w));
    select("存放地点");
    const auto type = [](QWidget* target, const QString& text) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    const auto focused = [&w]() -> QWidget* {
        QWidget* f = QApplication::focusWidget();
        EXPECT_TRUE(f && f != w.DBGridValues && w.DBGridValues->isAncestorOf(f))
            << "no cell editor has the focus";
        return f ? f : w.DBGridValues;
    };
    // Enter on the grid opens a new row's editor.
    QTest::keyClick(w.DBGridValues, Qt::Key_Return);
    ASSERT_EQ(w.ADS_Values.state(), DataSet::Insert);
    type(focused(), "甲级");
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(committedValues(StorageItem), QStringList{"甲级"});
    ASSERT_EQ(w.ADS_Values.state(), DataSet::Insert);
    type(focused(), "乙级");
    QTest::keyClick(focused(), Qt::Key_Return);
    // Keys sent to the grid while the new row's editor is open.
    type(w.DBGridValues, "B类");
    QTest::keyClick(w.DBGridValues, Qt::Key_Return);
    // A character the input method composes.
    type(focused(), "C");
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("级"));
    QCoreApplication::sendEvent(focused(), &composed);
    QTest::keyClick(focused(), Qt::Key_Return);
    triggerAction(w.bbSave);
    EXPECT_FALSE(w.ADS_Values.isEditing());
    EXPECT_EQ(committedValues(StorageItem), (QStringList{"甲级", "乙级", "B类", "C级"}));
    EXPECT_EQ(w.ADS_Values.recordCount(), 4);
}

// The value grid has no 序号 column: its first column shows the value alone,
// no row number painted over it.
TEST_P(DictionaryTest, ValueGridPaintsNoNumberOverTheFirstValue)
{
    TFrm_DataDictionary& w = open();
    select("存放地点");
    triggerAction(w.bbAdd);
    QAbstractItemModel* model = w.DBGridValues->model();
    ASSERT_TRUE(model->setData(model->index(w.ADS_Values.recNo() - 1, 0), "力表检定规程"));
    triggerAction(w.bbSave);
    ASSERT_GE(w.ADS_Values.recordCount(), 1);
    EXPECT_NE(model->headerData(0, Qt::Horizontal).toString(), "序号");
    EXPECT_FALSE(test::PaintsOverCell(w.DBGridValues, 0, 0));
}

// Without the calibration right the calibration items are not listed;
// 计量器具种别 opens the kinds list and then the next item is shown.
TEST_P(DictionaryTest, TreeListsTheItemsTheOperatorMaySeeAndOpensTheKinds)
{
    open();
    EXPECT_EQ(window->TreeViewMain->topLevelItem(0)->text(0), "请选择您要维护的数据项目");
    EXPECT_TRUE(items().contains("检定结果"));
    EXPECT_EQ(items().size(), 17);
    signIn(false);
    open();
    EXPECT_FALSE(items().contains("检定结果"));
    EXPECT_FALSE(items().contains("检定地点"));
    EXPECT_TRUE(items().contains("存放地点"));
    EXPECT_EQ(items().size(), 13);

    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_ItemClass*>(&d)); });
    // Clicked as the operator clicks: the highlight moves on with the item.
    window->show();
    const auto kinds = window->TreeViewMain->findItems("计量器具种别",
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(kinds.size(), 1);
    window->TreeViewMain->scrollToItem(kinds.first());
    QTest::mouseClick(window->TreeViewMain->viewport(), Qt::LeftButton, {},
                      window->TreeViewMain->visualItemRect(kinds.first()).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_EQ(window->TreeViewMain->currentItem()->text(0), "状态");
    ASSERT_EQ(window->TreeViewMain->selectedItems().size(), 1);
    EXPECT_EQ(window->TreeViewMain->selectedItems().first()->text(0), "状态");
    EXPECT_EQ(window->Lbl_Header->text(), "编辑状态");
    EXPECT_EQ(window->ADS_Values.recordCount(), 5);
    EXPECT_TRUE(window->bbGenerate->isEnabled());
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// The kinds list: a kind added through the editor with its category
// picked from the dictionary, the category tree's filter, the required
// fields.
TEST_P(DictionaryTest, KindsAreAddedWithAPickedCategoryAndFilteredByIt)
{
    RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志) values (?, '电学', '器具', 1), "
                 "(?, '热学', '器具', 1)",
           {CategoryItem, CategoryItem});
    RunSql(db(), "insert into 器具种别 (器具类别名称, 器具种别) values ('热学', '温度计')");
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_ItemClass&>(d);
        EXPECT_EQ(list.ADS_ItemClass.recordCount(), 1);
        EXPECT_FALSE(list.bbPrint->isVisible());
        EXPECT_FALSE(list.bbBatchEdit->isVisible());
        // Required fields: nothing typed, nothing stored.
        runner->then([](QDialog& e) {
            auto& editor = static_cast<TFrm_ItemClassEdit&>(e);
            clickButton(editor.frame.Btn_OK);
            EXPECT_TRUE(editor.isVisible());
            editor.reject();
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(messages->texts().last(), "器具类别名称不能为空！");
        runner->then([this](QDialog& e) {
            auto& editor = static_cast<TFrm_ItemClassEdit&>(e);
            runner->then([](QDialog& p) {
                auto& picker = static_cast<TFrm_PubDicShow&>(p);
                ASSERT_TRUE(picker.ADS_Select.locate("内容", "电学"));
                picker.Btn_OKClick();
            });
            editor.Edt_Category->runButtonClick();
            EXPECT_EQ(editor.Edt_Category->text(), "电学");
            typeText(editor.Edt_Kind, "电压表");
            clickButton(editor.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(committedCount("select count(*) from 器具种别 where 器具类别名称 = '电学' and "
                                 "器具种别 = '电压表'"),
                  1);
        // The category tree filters the kinds.
        const auto node = list.TV_OtherOpation->findItems("电学", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(node.size(), 1);
        list.TV_OtherOpation->setCurrentItem(node.first());
        list.TV_OtherOpationClick();
        EXPECT_EQ(list.ADS_ItemClass.recordCount(), 1);
        EXPECT_EQ(list.ADS_ItemClass.text("器具种别"), "电压表");
        triggerAction(list.bbRefresh);
        EXPECT_EQ(list.ADS_ItemClass.recordCount(), 2);
        d.reject();
    });
    ShowItemClass();
    EXPECT_EQ(runner->shown(), 4);
    EXPECT_FALSE(runner->pending());
}

TEST_P(DictionaryTest, WindowsFitTheSmallestScreen)
{
    open();
    EXPECT_EQ(test::ScreenFitProblems(window.get()), QStringList());
    runner->then([this](QDialog& d) {
        EXPECT_EQ(test::ScreenFitProblems(&d), QStringList());
        runner->then([](QDialog& e) {
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            e.reject();
        });
        triggerAction(static_cast<TFrm_ItemClass&>(d).bbAdd);
        d.reject();
    });
    ShowItemClass();
    EXPECT_EQ(runner->shown(), 2);
}

// A value still being typed into its cell is saved when the window is
// closed with 关闭 or another item is chosen.
TEST_P(DictionaryTest, AValueBeingTypedIsSavedOnTheWayOut)
{
    TFrm_DataDictionary& w = open();
    w.show();
    ASSERT_TRUE(test::activate(&w));
    const auto typeNew = [this, &w](const QString& text) {
        select("存放地点");
        QTest::keyClick(w.DBGridValues, Qt::Key_Return);
        ASSERT_TRUE(w.DBGridValues->isEditingCell());
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w.DBGridValues, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    };
    typeNew("丙库");
    select("状态");
    EXPECT_EQ(committedValues(StorageItem), QStringList{"丙库"});
    typeNew("丁库");
    triggerAction(w.bbClose);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(committedValues(StorageItem), (QStringList{"丙库", "丁库"}));
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

KELVORA_DB_TEST_SUITE(DictionaryTest);
