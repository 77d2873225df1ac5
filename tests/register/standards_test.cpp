/*
 * Drives the list, edit and picker dialogs for measurement standards and inspection norms, then
 * checks the rows they saved. A handler given to runner->then acts on the dialog that opens next,
 * so it is registered before the call that opens that dialog, and handlers for inner dialogs are
 * registered inside the outer one. The opening calls return once their dialog is done, which lets
 * the statements after them look at the result. The database checks come last, after the list
 * itself has closed.
 */
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "register/widgets/standardfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class StandardsTest : public test::WindowTest
{
};

// A standard is added with its expiry date and description, then its
// expiry date is taken away; nothing is required.
TEST_P(StandardsTest, AStandardIsAddedAndItsExpiryCleared)
{
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_StandardManage&>(d);
        EXPECT_EQ(list.windowTitle(), "计量标准");
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_StandardMangeEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加计量标准");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            typeText(e.Edt_Number, "BZ-1");
            e.Date_Valid->setChecked(true);
            e.Date_Valid->editor()->setDate(QDate(2027, 3, 1));
            typeText(e.Edt_Name, "砝码标准");
            typeText(e.Edt_Uncertainty, "0.1mg");
            typeText(e.Memo_Text, "一等");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        // Makes the new row current, so that the edit action below opens BZ-1. It also shows that
        // the list holds the row as soon as the add dialog is done.
        ASSERT_TRUE(list.ADS_StandardManage.locate("计量标准编号", "BZ-1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_StandardMangeEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "修改计量标准");
            // The date comes back from the saved row, which proves the add stored it before the
            // next step takes it away.
            EXPECT_EQ(e.Date_Valid->date(), QDate(2027, 3, 1));
            // Unticking the box is what clears the date: the save then stores NULL, as the isNull
            // check at the end confirms.
            e.Date_Valid->checkBox()->setChecked(false);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        // A standard with nothing filled in is saved as well.
        runner->then([](QDialog& d) {
            clickButton(static_cast<TFrm_StandardMangeEdit&>(d).frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        // Closes the list, so that ShowStandardManage returns and the checks below can run.
        d.reject();
    });
    ShowStandardManage();
    const QString where = " from 计量标准 where 计量标准编号 = 'BZ-1'";
    EXPECT_EQ(committedValue("select 计量标准名称" + where).toString(), "砝码标准");
    EXPECT_EQ(committedValue("select 不确定度" + where).toString(), "0.1mg");
    EXPECT_EQ(committedValue("select 文字说明" + where).toString(), "一等");
    EXPECT_TRUE(committedValue("select 有效期" + where).isNull());
    // BZ-1 and the blank standard; the edit changed its row and added none.
    EXPECT_EQ(committedCount("select count(*) from 计量标准"), 2);
    // No message at all means that no save was refused, the blank one included.
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A norm: its category is picked from the dictionary's values of
// 计量器具类别 and can be emptied again, which the save refuses; all three
// fields are required.
TEST_P(StandardsTest, ANormTakesItsCategoryFromTheDictionary)
{
    const int categoryItem = 1; // 计量器具类别 in the shipped dictionary
    // Both rows hang under the category item through parid; the picker is expected to offer
    // exactly these two.
    RunSql(db(), "insert into 数据字典表 (parid, 内容, 类别, 数据标志) values (?, '电学', '器具', 1), "
                 "(?, '热学', '器具', 1)",
           {categoryItem, categoryItem});
    runner->then([this](QDialog& d) {
        auto& list = static_cast<TFrm_Standard&>(d);
        EXPECT_EQ(list.windowTitle(), "检验规范");
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_StandardEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加检验规范");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            // The refused save leaves the dialog open, so the handler goes on with the same form.
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "规范类型不能为空！");
            runner->then([](QDialog& p) {
                auto& picker = static_cast<TFrm_PubDicShow&>(p);
                EXPECT_EQ(picker.ADS_Select.recordCount(), 2);
                ASSERT_TRUE(picker.ADS_Select.locate("内容", "热学"));
                picker.Btn_OKClick();
            });
            e.Edt_Type->runButtonClick();
            EXPECT_EQ(e.Edt_Type->text(), "热学");
            clickButton(e.Btn_ClearType);
            EXPECT_EQ(e.Edt_Type->text(), "");
            typeText(e.Edt_Name, "温度计检定规程");
            typeText(e.Edt_Code, "JJG 130");
            // Name and code are filled by now, so the emptied category alone causes this refusal.
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "规范类型不能为空！");
            runner->then([](QDialog& p) {
                auto& picker = static_cast<TFrm_PubDicShow&>(p);
                ASSERT_TRUE(picker.ADS_Select.locate("内容", "热学"));
                picker.Btn_OKClick();
            });
            e.Edt_Type->runButtonClick();
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        d.reject();
    });
    ShowStandard();
    EXPECT_EQ(committedValue("select 规范类型 from 检验规范 where 规范代号 = 'JJG 130'").toString(),
              "热学");
    // A single row shows that the two refused saves wrote nothing.
    EXPECT_EQ(committedCount("select count(*) from 检验规范"), 1);
}

KELVORA_DB_TEST_SUITE(StandardsTest);
