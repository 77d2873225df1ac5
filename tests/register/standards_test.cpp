#include "core/sqlutil.h"
#include "core/widgets/modal.h"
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
        ASSERT_TRUE(list.ADS_StandardManage.locate("计量标准编号", "BZ-1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_StandardMangeEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "修改计量标准");
            EXPECT_EQ(e.Date_Valid->date(), QDate(2027, 3, 1));
            e.Date_Valid->checkBox()->setChecked(false);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        // A standard with nothing filled in is saved as well.
        runner->then([](QDialog& d) {
            clickButton(static_cast<TFrm_StandardMangeEdit&>(d).frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        d.reject();
    });
    ShowStandardManage();
    const QString where = " from 计量标准 where 计量标准编号 = 'BZ-1'";
    EXPECT_EQ(committedValue("select 计量标准名称" + where).toString(), "砝码标准");
    EXPECT_EQ(committedValue("select 不确定度" + where).toString(), "0.1mg");
    EXPECT_EQ(committedValue("select 文字说明" + where).toString(), "一等");
    EXPECT_TRUE(committedValue("select 有效期" + where).isNull());
    EXPECT_EQ(committedCount("select count(*) from 计量标准"), 2);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

KELVORA_DB_TEST_SUITE(StandardsTest);
