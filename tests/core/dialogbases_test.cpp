/*
 * Drives small dialogs through key presses, clicks and direct handler calls, then checks what they
 * leave behind in their result field, the database, the settings file and the message log. The
 * selection dialog runs as a plain test, while the other cases use the database fixture. For
 * windows opened by a Show function, the steps are queued on the runner first, because the call
 * returns only after those steps have closed the window. Stored values are therefore checked after
 * the call, and messages inside the steps.
 */
#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/dialogbases.h"
#include "core/widgets/modal.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

class PickDialog : public TFrm_BaseSelectDis
{
public:
    void Btn_OKClick() override
    {
        // "0" means confirmed. A dialog closed without passing through here keeps "-1".
        FResult = "0";
        Close();
    }
};

} // namespace

TEST(SelectionDialog, EscLeavesTheResultAndF5Confirms)
{
    auto d = CreateForm<PickDialog>();
    d->SetDialogCaption("选择");
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->FResult, "-1");
    // The same dialog is shown again with "-1" still in FResult, so the "0" below can only come
    // from F5 reaching Btn_OKClick.
    d->show();
    QTest::keyClick(d.get(), Qt::Key_F5);
    EXPECT_EQ(d->FResult, "0");
    EXPECT_EQ(d->frame.Lab_Caption->text(), "选择");
    d->SetDisplayMode(3);
    // F5 has already closed the dialog, so isVisible() would be false whatever the mode.
    // isVisibleTo() tells whether the panel itself is hidden.
    EXPECT_FALSE(d->RzPanel5->isVisibleTo(d.get()));
}

class DialogBaseTest : public test::WindowTest
{
};

TEST_P(DialogBaseTest, InputMethodIsStoredAndWritten)
{
    // The environment belongs to the whole process, so the variable is unset at the end to keep it
    // from reaching later tests.
    qputenv("QT_IM_MODULE", "fcitx");
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_IMESet&>(d);
        QTest::keyClick(&w, Qt::Key_F3); // no "保存新增" here
        EXPECT_TRUE(w.isVisible());
        w.RzDBComboBox1->setCurrentIndex(w.RzDBComboBox1->findText("fcitx"));
        QTest::keyClick(&w, Qt::Key_F5);
    });
    ShowIMESet();
    EXPECT_EQ(SelectValue(db(), "select IMEName from IMEName").toString(), "fcitx");
    EXPECT_EQ(SelectValue(db(), "select count(*) from IMEName").toInt(), 1);
    EXPECT_EQ(DefaultImeName, "fcitx");
    EXPECT_EQ(SetIni().readString("ime", "imename"), "fcitx");
    // "清除&D" then "确定 F5" stores and writes an empty name.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_IMESet&>(d);
        // Depends on the first round: the window must open showing the name saved there.
        EXPECT_EQ(w.RzDBComboBox1->currentText(), "fcitx");
        w.RzBitBtn1->click();
        w.Btn_OKClick();
    });
    ShowIMESet();
    EXPECT_EQ(SelectValue(db(), "select IMEName from IMEName").toString(), "");
    // The fallback "unset" would come back if the key were absent, so this tells a written name
    // from a missing one.
    EXPECT_EQ(SetIni().readString("ime", "imename", "unset"), "");
    EXPECT_EQ(DefaultImeName, "");
    qunsetenv("QT_IM_MODULE");
}

TEST_P(DialogBaseTest, BlankFieldWithoutAControlBlocksTheSaveSilently)
{
    DataSet ds;
    ds.setCommandText("select * from login");
    ds.open();
    auto editor = CreateForm<TFrm_BaseInfoEdit>();
    // The editor holds a plain pointer to ds. Since ds is declared first, it is destroyed after
    // the editor.
    editor->FDataSet = &ds;
    editor->FRequiredFields = {"UserName"};
    ds.append();
    EXPECT_FALSE(editor->SaveRecord(false));
    EXPECT_TRUE(messages->entries().isEmpty());
    // The refused record stays in insert state, so filling in UserName is enough for the second
    // save.
    EXPECT_EQ(ds.state(), DataSet::Insert);
    ds.setValue("UserName", "辛");
    EXPECT_TRUE(editor->SaveRecord(false));
    EXPECT_EQ(SelectValue(db(), "select count(*) from login where UserName = '辛'").toInt(), 1);
}

TEST_P(DialogBaseTest, NumberingSettingsWindow)
{
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_AutoID&>(d);
        EXPECT_EQ(w.RzPageControl1->count(), 1);
        EXPECT_EQ(w.RzPageControl1->tabText(0), "证书编号");
        w.dataSet.setValue("总长度", QVariant());
        w.Btn_OKClick();
        EXPECT_EQ(messages->texts().last(), "编号总长度不能为空");
        // The refused null does not stay in the field, which reads 6 again.
        EXPECT_EQ(w.dataSet.value("总长度").toInt(), 6);
        w.dataSet.setValue("前置字符", "ZS");
        w.dataSet.setValue("总长度", 4);
        QTest::keyClick(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "成功保存“证书编号”的自动编号设置");
        // A successful save leaves this window open, so Esc is needed to let ShowAutoIDSet return.
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    ShowAutoIDSet("证书编号");
    EXPECT_EQ(SelectValue(db(), "select 前置字符 from autoid where 类型 = '证书编号'").toString(),
              "ZS");
    EXPECT_EQ(SelectValue(db(), "select 总长度 from autoid where 类型 = '证书编号'").toInt(), 4);
    // Without a kind: five tabs, and a tab change opens that kind's row.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_AutoID&>(d);
        EXPECT_EQ(w.RzPageControl1->count(), 5);
        w.RzPageControl1->setCurrentIndex(2);
        EXPECT_EQ(w.dataSet.value("类型").toString(), "器具分类编号");
        w.Close();
    });
    ShowAutoIDSet();
}

TEST_P(DialogBaseTest, NumberingWindowRefusesWhatNumberingCannotUse)
{
    // Fixes the rule's starting values, so the number drawn at the end is predictable.
    RunSql(db(), "update autoid set 当前编号 = 3, 总长度 = 4, 前置字符 = 'ZS', 后置字符 = '' "
                 "where 类型 = '证书编号'");
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_AutoID&>(d);
        // Typed text that is no number stays out of the field.
        for (const QString typed : {"六", "4a"}) {
            w.Edt_Length->setText(typed);
            // setText() does not emit textEdited, so the signal is sent by hand to imitate typing.
            Q_EMIT w.Edt_Length->textEdited(typed);
            EXPECT_TRUE(messages->texts().last().startsWith("总长度：")) << typed.toStdString();
            EXPECT_EQ(w.dataSet.value("总长度").toInt(), 4);
            EXPECT_EQ(w.Edt_Length->text(), "4");
        }
        // 0 and 10 lie just outside the accepted range of 1 to 9, and 9 is then saved as its upper
        // edge.
        for (int length : {0, 10}) {
            w.dataSet.setValue("总长度", length);
            QTest::keyClick(&w, Qt::Key_F5);
            EXPECT_EQ(messages->texts().last(), "数字编号长度必须在1到9之间！");
        }
        w.dataSet.setValue("总长度", 9);
        QTest::keyClick(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "成功保存“证书编号”的自动编号设置");
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    ShowAutoIDSet("证书编号");
    // The length counts only the digits: 3 padded to nine places is 000000003, and the prefix ZS
    // makes eleven characters. The stored current number 3 is itself handed out, not 4.
    EXPECT_EQ(NextAutoID("证书编号"), "ZS000000003");
}

KELVORA_DB_TEST_SUITE(DialogBaseTest);
