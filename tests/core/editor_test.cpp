#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"
#include "tests/support/demoeditor.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::pressKey;
using test::TFrm_DemoEdit;
using test::typeText;

class EditorTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into login (UserName, PopedomName) values ('甲', '计量员')");
        ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from login where UserName <> 'admin' order by sysid");
        ds->open();
        ds->fieldByName("UserName")->label = "登陆名称";
        ds->fieldByName("PopedomName")->label = "角色名称";
    }

    void TearDown() override
    {
        editor.reset();
        owner.reset();
        ds.reset();
        test::WindowTest::TearDown();
    }

    // An editor opened on the dataset, left browsing: each case puts the
    // record into the state it starts from.
    TFrm_DemoEdit& openEditor(int editType = 0)
    {
        editor = CreateForm<TFrm_DemoEdit>();
        owner = std::make_unique<QDialog>();
        owner->show();
        editor->FOwnerForm = owner.get();
        editor->SetFormCaption("操作员");
        editor->SetEditType(editType);
        editor->SetDataSet(ds.get());
        editor->FRequiredFields = {"UserName", "PopedomName"};
        editor->show();
        QApplication::processEvents();
        return *editor;
    }

    int committed(const QString& where)
    {
        return committedCount("select count(*) from login where " + where);
    }

    int logs()
    {
        return committedCount("select count(*) from 数据字典表 where 项目名称 = '保存日志'");
    }

    // The log rows of the demo editor's hook, oldest first.
    QStringList logTexts()
    {
        QStringList texts;
        for (const QSqlRecord& r :
             SelectRows(otherConnection(),
                        "select 内容 from 数据字典表 where 项目名称 = '保存日志' order by sysid"))
            texts << r.value(0).toString();
        return texts;
    }

    std::unique_ptr<DataSet> ds;
    std::unique_ptr<TFrm_DemoEdit> editor;
    std::unique_ptr<QDialog> owner;
};

TEST_P(EditorTest, SaveProtocolByStateModeHookAndTransactionOwner)
{
    enum Start
    {
        Browse,
        Edit,
        Insert
    };
    struct Case
    {
        Start start;
        const char* mode;
        const char* hook;
        bool outer;          // a transaction was open before the editor
        bool saved;          // the change is in the database afterwards
        const char* fresult; // FResult afterwards
        bool closed;
        DataSet::State after; // the dataset's state while the editor is open
    };
    const Case cases[] = {
        {Browse, "0", "0", false, false, "-1", false, DataSet::Insert},
        {Browse, "1", "0", false, false, "0", true, DataSet::Browse},
        {Browse, "2", "0", false, false, "0", false, DataSet::Browse},
        {Edit, "0", "0", false, true, "-1", false, DataSet::Insert},
        {Edit, "1", "0", false, true, "0", true, DataSet::Browse},
        {Edit, "2", "0", false, true, "-1", false, DataSet::Browse},
        {Insert, "0", "0", false, true, "-1", false, DataSet::Insert},
        {Insert, "1", "0", false, true, "0", true, DataSet::Browse},
        {Insert, "2", "0", false, true, "-1", false, DataSet::Browse},
        {Edit, "1", "-1", false, false, "-1", true, DataSet::Browse},
        {Insert, "2", "-1", false, false, "-1", true, DataSet::Browse},
        // Inside another window's transaction nothing is committed here.
        {Edit, "1", "0", true, false, "0", true, DataSet::Browse},
        {Insert, "0", "0", true, false, "-1", false, DataSet::Insert},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(testing::Message() << "case " << n);
        messages->clear();
        int outerOwner = 0;
        if (c.outer) {
            ASSERT_TRUE(Transactions::begin(db(), &outerOwner));
        }
        const int logsBefore = logs();
        ds->requery();
        ds->locate("UserName", "甲");
        TFrm_DemoEdit& e = openEditor();
        e.hookResult = c.hook;
        EXPECT_EQ(Transactions::inTransaction(db()), true);
        const QString role = QString("角色%1").arg(n);
        const QString name = QString("乙%1").arg(n);
        if (c.start == Edit)
            ds->setValue("PopedomName", role);
        if (c.start == Insert) {
            ds->append();
            ds->setValue("UserName", name);
            ds->setValue("PopedomName", role);
        }
        QString result;
        e.SaveRecord(c.mode, result);
        EXPECT_EQ(e.FResult, c.fresult);
        EXPECT_EQ(!e.isVisible(), c.closed);
        if (!c.closed) {
            EXPECT_EQ(ds->state(), c.after);
        }
        // What is committed is visible to another connection.
        EXPECT_EQ(committed("PopedomName = '" + role + "'"), c.saved ? 1 : 0);
        if (QString(c.hook) == "-1") {
            EXPECT_TRUE(messages->texts().contains(
                "保存操作发生未知异常，未能同步保存。您可以尝试重新启动软件后重试此操作！"));
            EXPECT_FALSE(owner->isVisible()); // the list window closes too
        }
        editor.reset(); // closing rolls back what the editor owns
        if (c.outer) {
            EXPECT_EQ(Transactions::owner(db()), &outerOwner);
            ASSERT_TRUE(Transactions::rollback(db(), &outerOwner));
        }
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(committed("PopedomName = '" + role + "'"), c.saved ? 1 : 0);
        // The dependent write went, or stayed out, with the save.
        EXPECT_EQ(logs(), logsBefore + (c.saved ? 1 : 0));
    }
}

TEST_P(EditorTest, DuplicateKeepsTheEntryAndTheRetrySavesOneRow)
{
    TFrm_DemoEdit& e = openEditor();
    ds->append();
    ds->setValue("UserName", "甲");
    ds->setValue("PopedomName", "质检员");
    QString result;
    e.SaveRecord("1", result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(ds->state(), DataSet::Insert);
    EXPECT_EQ(ds->value("PopedomName").toString(), "质检员");
    EXPECT_EQ(e.Edt_PopedomName->text(), "质检员");
    ds->setValue("UserName", "丙");
    e.SaveRecord("1", result);
    EXPECT_EQ(e.FResult, "0");
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(committed("PopedomName = '质检员'"), 1);
}

// A refused save leaves nothing held while the operator corrects the entry:
// another program writes meanwhile (on SQLite the undone save's write lock
// would otherwise stay until the editor closes), and the retry saves.
TEST_P(EditorTest, ARefusedSaveHoldsNoLockWhileTheEntryIsCorrected)
{
    QSqlDatabase other = otherConnection();
    if (!isPostgres()) {
        RunSql(db(), "PRAGMA busy_timeout = 200");
        RunSql(other, "PRAGMA busy_timeout = 200");
    }
    struct Case
    {
        const char* name;
        const char* refused;
        const char* message;
    };
    const Case cases[] = {
        {"duplicate", "甲", "您输入的数据已经存在，请核对！"},
        {"required field empty", "", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        TFrm_DemoEdit& e = openEditor();
        ds->append();
        typeText(e.Edt_UserName, QString::fromUtf8(c.refused));
        typeText(e.Edt_PopedomName, "质检员");
        QString result;
        e.SaveRecord("0", result);
        EXPECT_EQ(result, "-1");
        ASSERT_FALSE(messages->texts().isEmpty());
        if (c.message) {
            EXPECT_EQ(messages->texts().first(), QString::fromUtf8(c.message));
        }
        EXPECT_TRUE(e.isVisible());
        // Another program writes while the entry is still open.
        const QString others = QStringLiteral("他%1").arg(++n);
        EXPECT_NO_THROW(RunSql(other, "insert into login (UserName) values (?)", {others}));
        EXPECT_EQ(committed("UserName = '" + others + "'"), 1);
        messages->clear();
        const QString name = QStringLiteral("改%1").arg(n);
        typeText(e.Edt_UserName, name);
        e.SaveRecord("1", result);
        EXPECT_EQ(e.FResult, "0");
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        EXPECT_EQ(committed("UserName = '" + name + "'"), 1);
    }
}

// A typed text longer than its column is refused on both kinds with the
// field's caption and length, the entry stays to be corrected, and nothing
// is stored cut.
TEST_P(EditorTest, AnOverLongEntryIsRefusedWithItsCaptionAndLength)
{
    TFrm_DemoEdit& e = openEditor();
    ds->append();
    const QString name(21, QChar(0x540d));
    typeText(e.Edt_UserName, name);
    typeText(e.Edt_PopedomName, "检定员");
    // Leaving the box already said it once; the save, a later action, says
    // it again.
    QCoreApplication::processEvents();
    messages->clear();
    pressKey(&e, Qt::Key_F5);
    EXPECT_EQ(messages->texts(),
              QStringList{"“登陆名称”最多只能输入20个字符，您输入了21个字符，请核对！"});
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.Edt_UserName->text(), name);
    EXPECT_EQ(committed("PopedomName = '检定员'"), 0);
    // Corrected, it saves whole.
    typeText(e.Edt_UserName, name.left(20));
    messages->clear();
    pressKey(&e, Qt::Key_F5);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(committed("PopedomName = '检定员' and UserName = '" + name.left(20) + "'"), 1);
}

TEST_P(EditorTest, ARowDeletedElsewhereIsNotReportedAsSaved)
{
    TFrm_DemoEdit& e = openEditor();
    ds->edit();
    RunSql(db(), "delete from login where UserName = '甲'");
    ds->setValue("PopedomName", "质检员");
    QString result;
    e.SaveRecord("1", result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{"记录已被其他用户修改或删除，请刷新后重试。"});
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.FResult, "-1");
    EXPECT_EQ(ds->state(), DataSet::Edit);
    EXPECT_EQ(ds->value("PopedomName").toString(), "质检员");
}

TEST_P(EditorTest, RequiredFieldsAndDatePickers)
{
    TFrm_DemoEdit& e = openEditor();
    struct Case
    {
        QVariant name;
        QString message; // empty: accepted
    };
    const Case cases[] = {
        {QVariant(), "登陆名称不能为空！"},
        {QString("   "), "登陆名称不能为空！"},
        {QString("丁"), ""},
    };
    for (const Case& c : cases) {
        messages->clear();
        ds->append();
        ds->setValue("UserName", c.name);
        ds->setValue("PopedomName", "计量员");
        EXPECT_EQ(e.CheckRequiredFields(), !c.message.isEmpty());
        EXPECT_EQ(messages->texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            EXPECT_EQ(QApplication::focusWidget(), e.Edt_UserName);
        }
        ds->cancel();
    }
    // An unticked picker stores NULL; a ticked one the date without a time.
    ds->locate("UserName", "甲");
    ds->setValue("SendTime", QDateTime(QDate(2024, 2, 29), QTime(9, 30)));
    e.DTP_SendTime->checkBox()->setChecked(false);
    e.NormalizePickerDates();
    EXPECT_TRUE(ds->value("SendTime").isNull());
    e.DTP_SendTime->checkBox()->setChecked(true);
    e.DTP_SendTime->setDate(QDate(2024, 3, 1));
    e.NormalizePickerDates();
    EXPECT_EQ(ds->value("SendTime").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
}

TEST_P(EditorTest, KeysOfTheEditor)
{
    TFrm_DemoEdit& e = openEditor();
    e.activateWindow();
    // Enter moves to the next control.
    e.Edt_UserName->setFocus();
    QTest::keyClick(e.Edt_UserName, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), e.Edt_PopedomName);
    // Ctrl+Enter breaks the line in a multi-line box; plain Enter moves on.
    e.Memo_Scope->setFocus();
    QTest::keyClicks(e.Memo_Scope, "a");
    QTest::keyClick(e.Memo_Scope, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(e.Memo_Scope, "b");
    EXPECT_EQ(e.Memo_Scope->toPlainText(), "a\nb");
    EXPECT_EQ(ds->state(), DataSet::Edit);
    // Typing into a lookup box changes nothing; Ctrl+F and double click look up.
    e.BE_Role->setFocus();
    QTest::keyClicks(e.BE_Role, "xyz");
    EXPECT_EQ(e.BE_Role->text(), "");
    QTest::keyClick(e.BE_Role, Qt::Key_F, Qt::ControlModifier);
    QTest::mouseDClick(e.BE_Role, Qt::LeftButton);
    EXPECT_EQ(e.lookups, 2);
    // F3 saves and adds another; F5 saves and closes.
    typeText(e.Edt_PopedomName, "键盘");
    pressKey(&e, Qt::Key_F3);
    EXPECT_EQ(ds->state(), DataSet::Insert);
    EXPECT_EQ(committed("PopedomName = '键盘'"), 1);
    typeText(e.Edt_UserName, "戊");
    typeText(e.Edt_PopedomName, "键盘");
    pressKey(&e, Qt::Key_F5);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.FResult, "0");
    EXPECT_EQ(committed("PopedomName = '键盘'"), 2);
}

TEST_P(EditorTest, ViewOnlyEditorIgnoresSaveKeysAndEscAsksBeforeLeaving)
{
    TFrm_DemoEdit& e = openEditor(3);
    EXPECT_FALSE(e.frame.Btn_OK->isVisibleTo(&e));
    EXPECT_FALSE(e.frame.Btn_SaveApp->isVisibleTo(&e));
    EXPECT_FALSE(e.frame.TB_Next->isVisibleTo(&e));
    EXPECT_EQ(e.frame.Btn_Cancel->text(), "关闭&C");
    ds->setValue("PopedomName", "只看");
    QTest::keyClick(&e, Qt::Key_F5);
    QTest::keyClick(&e, Qt::Key_F3);
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(committed("PopedomName = '只看'"), 0);
    // Esc asks; Cancel keeps the window and the change.
    messages->answer(mb::IdCancel);
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_EQ(messages->texts(), QStringList{"您的数据还没有保存，是否现在退出？"});
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(ds->value("PopedomName").toString(), "只看");
    QTest::keyClick(&e, Qt::Key_Escape); // OK this time
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(ds->value("PopedomName").toString(), "计量员");
    EXPECT_FALSE(Transactions::inTransaction(db()));
}

TEST_P(EditorTest, NavigationAsksFirstAndNoRollsBack)
{
    RunSql(db(), "insert into login (UserName, PopedomName) values ('己', '计量员')");
    ds->requery();
    TFrm_DemoEdit& e = openEditor();
    messages->clear();
    e.TB_PriorClick();
    EXPECT_EQ(messages->texts(), QStringList{"已经是第一条记录！"});
    // The window owns an open transaction: moving asks even without changes.
    messages->clear();
    messages->answer(mb::IdNo);
    e.TB_NextClick();
    EXPECT_EQ(messages->texts(), QStringList{"您还没有保存数据，是否现在保存？"});
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_FALSE(Transactions::inTransaction(db()));
    messages->clear();
    e.TB_LastClick();
    EXPECT_EQ(messages->texts(), QStringList{"已经是最后一条记录！"});
    // An edit begins the transaction again; Yes saves before moving.
    ds->setValue("PopedomName", "导航");
    EXPECT_TRUE(Transactions::inTransaction(db()));
    messages->answer(mb::IdYes);
    e.TB_FirstClick();
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(committed("PopedomName = '导航'"), 1);
}

// Two programs on one SQLite file: while the other holds a write, a save
// says the database is busy and keeps the entry; once the other has
// finished, saving again saves. An editor's transaction that read before
// the other's write overtook it is no busy database: the save begins it
// afresh and saves at once.
TEST_P(EditorTest, BusyDatabaseSaysSoAndTheRetrySaves)
{
    if (isPostgres())
        GTEST_SKIP() << "a whole-database write lock is SQLite's own";
    RunSql(db(), "PRAGMA busy_timeout = 200");
    QSqlDatabase other = otherConnection();
    RunSql(other, "PRAGMA busy_timeout = 200");
    const QString busy = "数据库正被其他程序使用，请稍后再试！";
    for (const bool overtaken : {false, true}) {
        SCOPED_TRACE(overtaken ? "overtaken snapshot" : "write held");
        const QString name = overtaken ? "乙" : "丙";
        messages->clear();
        TFrm_DemoEdit& e = openEditor();
        ds->append();
        ds->setValue("UserName", name);
        ds->setValue("PopedomName", "质检员");
        // The editor reads inside its transaction, as its lookups do.
        SelectValue(db(), "select count(*) from login");
        ASSERT_TRUE(other.transaction());
        RunSql(other, "insert into login (UserName) values (?)", {"他" + name});
        if (overtaken) {
            ASSERT_TRUE(other.commit());
        }
        QString result;
        if (!overtaken) {
            e.SaveRecord("1", result);
            EXPECT_EQ(result, "-1");
            EXPECT_EQ(messages->texts(), QStringList{busy});
            EXPECT_TRUE(e.isVisible());
            EXPECT_EQ(ds->state(), DataSet::Insert);
            EXPECT_EQ(e.Edt_UserName->text(), name);
            ASSERT_TRUE(other.commit());
        }
        messages->clear();
        e.SaveRecord("1", result);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        EXPECT_EQ(e.FResult, "0");
        EXPECT_FALSE(e.isVisible());
        EXPECT_EQ(committed("UserName = '" + name + "'"), 1);
        EXPECT_EQ(logs(), overtaken ? 2 : 1);
    }
}

TEST_P(EditorTest, ClosingRemovesOnlyTheEditorsHooks)
{
    int listPosts = 0;
    QObject::connect(ds.get(), &DataSet::beforePost, [&](DataSet*, bool*) { ++listPosts; });
    {
        TFrm_DemoEdit& e = openEditor();
        e.Close();
    }
    editor.reset();
    ds->setValue("PopedomName", "列表");
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(listPosts, 1);
    EXPECT_EQ(committed("PopedomName = '列表'"), 1);
}

TEST_P(EditorTest, ShowRoutineReturnsTheEditorsResult)
{
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DemoEdit&>(d);
        // The controls were bound in the constructor; the routine pointed
        // their source at the list's dataset.
        EXPECT_EQ(e.DS_BaseMasterEdit.dataSet(), e.FDataSet.data());
        typeText(e.Edt_UserName, "庚");
        typeText(e.Edt_PopedomName, "计量员");
        clickButton(e.frame.Btn_OK);
    });
    const QString added =
        ShowRecordEditor<TFrm_DemoEdit>(nullptr, "增加操作员", 0, ds.get(), {"UserName"}, true);
    EXPECT_EQ(added, "0");
    EXPECT_EQ(committed("UserName = '庚'"), 1);
    // Cancelled: nothing saved, "-1".
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DemoEdit&>(d);
        EXPECT_EQ(e.Edt_UserName->text(), "庚");
        clickButton(e.frame.Btn_Cancel);
    });
    const QString cancelled =
        ShowRecordEditor<TFrm_DemoEdit>(nullptr, "修改操作员", 0, ds.get(), {"UserName"}, false);
    EXPECT_EQ(cancelled, "-1");
}

TEST_P(EditorTest, LoadedValuesFollowTheRecordOnMoveSaveAndAppend)
{
    RunSql(db(), "insert into login (UserName, PopedomName) values ('己', '计量员')");
    ds->requery();
    ASSERT_TRUE(ds->locate("UserName", "甲"));
    runner->then([this](QDialog& d) {
        auto& e = static_cast<TFrm_DemoEdit&>(d);
        EXPECT_EQ(e.LoadedText("UserName"), "甲");
        EXPECT_FALSE(e.IsNewRecord());
        // Moving on offers to save; "No" drops the pending edit.
        messages->answer(mb::IdNo);
        clickButton(e.frame.TB_Next);
        EXPECT_EQ(e.Edt_UserName->text(), "己");
        EXPECT_EQ(e.LoadedText("UserName"), "己");
        // A rename saved on the way back is compared against 己, and the
        // record moved to is loaded afresh.
        typeText(e.Edt_UserName, "庚");
        EXPECT_EQ(e.LoadedText("UserName"), "己");
        messages->answer(mb::IdYes);
        clickButton(e.frame.TB_Prior);
        EXPECT_EQ(e.LoadedText("UserName"), "甲");
        // Saved and added: the new record has no loaded values.
        typeText(e.Edt_UserName, "乙");
        pressKey(&e, Qt::Key_F3);
        EXPECT_TRUE(e.IsNewRecord());
        EXPECT_TRUE(e.LoadedValue("UserName").isNull());
        typeText(e.Edt_UserName, "辛");
        typeText(e.Edt_PopedomName, "计量员");
        pressKey(&e, Qt::Key_F5);
    });
    EXPECT_EQ(ShowRecordEditor<TFrm_DemoEdit>(nullptr, "修改操作员", 0, ds.get(), {}, false), "0");
    EXPECT_EQ(logTexts(), QStringList({"己→庚", "甲→乙", "→辛"}));
    EXPECT_EQ(committed("UserName in ('庚', '乙', '辛')"), 3);
}

TEST_P(EditorTest, ControlsFollowTheDataSourcesDataSet)
{
    DataSet admins;
    admins.setCommandText("select * from login where UserName = 'admin'");
    admins.open();
    auto e = CreateForm<TFrm_DemoEdit>();
    EXPECT_EQ(e->Edt_UserName->text(), ""); // no dataset yet
    e->SetDataSet(ds.get());
    EXPECT_EQ(e->Edt_UserName->text(), "甲");
    e->SetDataSet(&admins);
    EXPECT_EQ(e->Edt_UserName->text(), "admin");
    EXPECT_EQ(e->Edt_PopedomName->dataSet(), &admins);
    // Only the dataset now bound hears of the control's changes.
    e->show();
    typeText(e->Edt_PopedomName, "换源");
    EXPECT_EQ(admins.value("PopedomName").toString(), "换源");
    EXPECT_EQ(ds->value("PopedomName").toString(), "计量员");
    EXPECT_EQ(ds->state(), DataSet::Browse);
    e->Close();
}

TEST_P(EditorTest, RichEditStoresWhatWasTypedUnlessItsFieldHoldsFormattedText)
{
    struct Case
    {
        bool rich;
        bool markup; // the stored value is HTML
    };
    const Case cases[] = {{false, false}, {true, true}};
    const QString typed = "甲 <b> & 乙";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rich ? "rich" : "plain");
        TFrm_DemoEdit& e = openEditor();
        auto* remark = new DbRichEdit(e.RzGroupBoxDefault);
        e.RzGroupBoxDefault->layout()->addWidget(remark);
        remark->setRichText(c.rich);
        remark->bind(&e.DS_BaseMasterEdit, "ItemTreeCreate");
        remark->show();
        typeText(remark, typed);
        const QString stored = ds->text("ItemTreeCreate");
        EXPECT_EQ(stored == typed, !c.markup) << stored.toStdString();
        EXPECT_EQ(Qt::mightBeRichText(stored) && stored.contains("<html"), c.markup);
        EXPECT_EQ(remark->toPlainText(), typed);
        // Shown again from the dataset, the text reads as typed.
        remark->refresh();
        EXPECT_EQ(remark->toPlainText(), typed);
        ds->cancel();
        editor.reset();
    }
}

// A stored value is shown by a rich text box, plain or rich, and by a grid
// as its text: a whole rich-text document as the text it holds, anything
// else (tag-like text too) exactly as stored; shown and left alone it is
// kept as stored.
TEST_P(EditorTest, RichTextDocumentsShowTheirTextOtherValuesAsStored)
{
    QTextDocument doc;
    doc.setPlainText("第三条备注");
    const QString document = doc.toHtml();
    struct Case
    {
        const char* name;
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {"document", document, "第三条备注"},
        {"tag-like", "a<b>c", "a<b>c"},
        {"paragraph", "<p>甲</p>", "<p>甲</p>"},
        {"entity", "x &amp; y", "x &amp; y"},
        {"html opening only", "<html>甲", "<html>甲"},
    };
    for (const bool rich : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(rich ? "rich " : "plain ") + c.name);
            RunSql(db(), "update login set ItemTreeCreate = ? where UserName <> 'admin'",
                   {c.stored});
            ds->requery();
            ds->first();
            TFrm_DemoEdit& e = openEditor();
            auto* remark = new DbRichEdit(e.RzGroupBoxDefault);
            e.RzGroupBoxDefault->layout()->addWidget(remark);
            remark->setRichText(rich);
            remark->bind(&e.DS_BaseMasterEdit, "ItemTreeCreate");
            remark->show();
            EXPECT_EQ(remark->toPlainText(), c.shown);
            EXPECT_EQ(ds->state(), DataSet::Browse);
            EXPECT_EQ(ds->text("ItemTreeCreate"), c.stored);
            EXPECT_EQ(DataSetModel::formatValue(c.stored, FieldKind::Memo), c.shown);
            EXPECT_EQ(DataSetModel::formatValue(c.stored, FieldKind::Text), c.shown);
            editor.reset();
        }
}

TEST_P(EditorTest, SymbolKeypadInsertsAtTheCaret)
{
    TFrm_DemoEdit& e = openEditor();
    e.activateWindow();
    e.Edt_UserName->setFocus();
    e.Edt_UserName->setText("0-100");
    e.Edt_UserName->setCursorPosition(5);
    e.symbolButtons[0]->click(); // ℃
    EXPECT_EQ(e.Edt_UserName->text(), "0-100℃");
    EXPECT_EQ(e.Edt_UserName->cursorPosition(), 5);
    EXPECT_EQ(ds->value("UserName").toString(), "0-100℃");
    EXPECT_EQ(e.symbolButtons.size(), 21);
    EXPECT_EQ(e.symbolButtons[1]->text(), "±");
}

// The numbering window takes the dialogs' command keys: Enter moves on, F5
// saves, Esc closes.
TEST_P(EditorTest, NumberingWindowKeys)
{
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_AutoID&>(d);
        typeText(w.Edt_Prefix, "BQ");
        pressKey(&w, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), w.Edt_Suffix);
        pressKey(&w, Qt::Key_F5);
        EXPECT_TRUE(w.isVisible());
        pressKey(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    ShowAutoIDSet("器具编号");
    EXPECT_EQ(messages->texts(), QStringList{"成功保存“器具编号”的自动编号设置"});
    EXPECT_EQ(committedValue("select 前置字符 from autoid where 类型 = '器具编号'").toString(),
              "BQ");
}

// The header says "蓝色字体标注为必填信息": the labels of the controls bound to
// the required fields are blue and name their control; the others keep
// their colour.
TEST_P(EditorTest, RequiredFieldsHaveBlueLabels)
{
    TFrm_DemoEdit& e = openEditor();
    ASSERT_TRUE(e.frame.Label_NotNull);
    auto colourOf = [](QLabel* label) {
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    };
    for (QWidget* control : {static_cast<QWidget*>(e.Edt_UserName), static_cast<QWidget*>(e.Edt_PopedomName)}) {
        QLabel* label = LabelOfControl(control);
        ASSERT_TRUE(label);
        EXPECT_EQ(colourOf(label), QColor(Qt::blue)) << label->text().toStdString();
        EXPECT_EQ(label->buddy(), control);
    }
    QLabel* other = LabelOfControl(e.DTP_SendTime);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text(), "发送时间：");
    EXPECT_NE(colourOf(other), QColor(Qt::blue));
}

// The label of a control: its buddy, the cell left of it in a grid, the
// widget before it in a row, or the cell left of the row that holds it
// first; none for a control with no label before it.
TEST(RequiredLabels, LabelOfControlByLayout)
{
    QWidget w;
    auto* grid = new QGridLayout(&w);
    auto* gridLabel = new QLabel("甲：", &w);
    auto* inGrid = new QLineEdit(&w);
    grid->addWidget(gridLabel, 0, 0);
    grid->addWidget(inGrid, 0, 1);
    auto* rowLabel = new QLabel("乙：", &w);
    auto* row = new QHBoxLayout();
    auto* firstInRow = new QLineEdit(&w);
    auto* button = new QPushButton("…", &w);
    auto* secondLabel = new QLabel("丙：", &w);
    auto* secondInRow = new QLineEdit(&w);
    row->addWidget(firstInRow);
    row->addWidget(button);
    row->addWidget(secondLabel);
    row->addWidget(secondInRow);
    grid->addWidget(rowLabel, 1, 0);
    grid->addLayout(row, 1, 1);
    auto* alone = new QLineEdit(&w);
    grid->addWidget(alone, 2, 1);
    auto* named = new QLineEdit(&w);
    grid->addWidget(named, 3, 1);
    auto* buddy = new QLabel("丁：", &w);
    grid->addWidget(buddy, 4, 0);
    buddy->setBuddy(named);
    EXPECT_EQ(LabelOfControl(inGrid), gridLabel);
    EXPECT_EQ(LabelOfControl(firstInRow), rowLabel);
    EXPECT_EQ(LabelOfControl(secondInRow), secondLabel);
    EXPECT_EQ(LabelOfControl(alone), nullptr);
    EXPECT_EQ(LabelOfControl(named), buddy);
}

KELVORA_DB_TEST_SUITE(EditorTest);

// The test helpers act only as an operator can: a hidden or disabled
// command or button fails the test and is not run.
TEST(OperatorHelpers, RefuseHiddenAndDisabledControls)
{
    QDialog window;
    auto* button = new QPushButton("确定 F5", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QAction action("删除");
    int runs = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++runs; });
    window.show();
    struct Case
    {
        bool visible;
        bool enabled;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible << " enabled " << c.enabled);
        button->setVisible(c.visible);
        button->setEnabled(c.enabled);
        action.setVisible(c.visible);
        action.setEnabled(c.enabled);
        const int clicksBefore = clicks;
        const int runsBefore = runs;
        testing::TestPartResultArray failures;
        bool clicked = false;
        bool triggered = false;
        {
            testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            clicked = clickButton(button);
            triggered = test::triggerAction(&action);
        }
        const bool allowed = c.visible && c.enabled;
        EXPECT_EQ(clicked, allowed);
        EXPECT_EQ(triggered, allowed);
        EXPECT_EQ(clicks - clicksBefore, allowed ? 1 : 0);
        EXPECT_EQ(runs - runsBefore, allowed ? 1 : 0);
        EXPECT_EQ(failures.size(), allowed ? 0 : 2);
    }
}

// ---- restyling ---------------------------------------------------------------

namespace {
class SubclassedEdit : public DbEdit
{
public:
    using DbEdit::DbEdit;
};
} // namespace

TEST(Restyling, ByExactClass)
{
    auto form = std::make_unique<TFrm_BaseForm>();
    auto* plain = new DbDateEdit(form.get());
    auto* checked = new DbDateEdit(form.get());
    checked->setShowCheckBox(true);
    auto* edit = new DbEdit(form.get());
    auto* sub = new SubclassedEdit(form.get());
    auto* combo = new DbComboBox(form.get());
    combo->addItems({"a", "b"});
    form->FormCreate();
    EXPECT_EQ(plain->toolTip(), "");
    EXPECT_EQ(checked->toolTip(), "选择复选框可以选择是否输入");
    EXPECT_TRUE(edit->property("kelvoraFramed").toBool());
    EXPECT_FALSE(sub->property("kelvoraFramed").toBool());
    EXPECT_EQ(combo->count(), 0); // bound lists are filled at run time
    EXPECT_EQ(combo->toolTip(), "按 ALT+方向键进行选择");
}

namespace {
// The 器具编号 numbering rule with its 当前编号 in a shown box, and a second
// box to take the focus.
struct NumberBoxWindow
{
    NumberBoxWindow()
    {
        rule.setCommandText("select * from autoid where 类型 = ?", {"器具编号"});
        rule.setUpdateTable("autoid", "类型");
        rule.open();
        number = new DbEdit(&window);
        other = new DbEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(number);
        layout->addWidget(other);
        number->bind(&rule, "当前编号");
        window.show();
        QApplication::processEvents();
    }
    DataSet rule;
    QWidget window; // after the rule: its boxes go first
    DbEdit* number = nullptr;
    DbEdit* other = nullptr;
};
} // namespace

// A real message box takes the focus while it is shown: the box whose value
// was refused loses it, and its refusal is shown once, not again for the
// focus it lost to its own message.
TEST_P(EditorTest, ARefusedNumberIsToldOnceWhileItsMessageHasTheFocus)
{
    // Records like the recorder and, as a modal box does, takes the focus.
    class FocusTakingSink : public test::MessageRecorder
    {
    public:
        int messageBox(const QString& text, const QString& caption, int style) override
        {
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            return test::MessageRecorder::messageBox(text, caption, style);
        }
    };
    auto sink = std::make_shared<FocusTakingSink>();
    const auto previous = setMessageSink(sink);

    NumberBoxWindow shown;
    DataSet& rule = shown.rule;
    DbEdit* number = shown.number;
    DbEdit* other = shown.other;

    // Leaving the box, and saving while it has the focus.
    for (const bool leave : {true, false}) {
        SCOPED_TRACE(leave);
        sink->clear();
        ASSERT_TRUE(typeText(number, "abc"));
        if (leave) {
            other->setFocus();
            QApplication::processEvents();
        } else {
            EXPECT_FALSE(rule.post());
        }
        EXPECT_EQ(sink->texts().size(), 1) << sink->texts().join("|").toStdString();
        EXPECT_EQ(number->text(), "abc");
        rule.cancel();
    }
    setMessageSink(previous);
}

// A number typed into a bound box passes through texts the field cannot hold
// ("-" on the way to "-5"); they are refused only once the operator leaves
// the box or saves.
TEST_P(EditorTest, NumberBoxRefusesOnlyWhatIsLeftUnfinished)
{
    NumberBoxWindow shown;
    DataSet& rule = shown.rule;
    DbEdit* number = shown.number;
    DbEdit* other = shown.other;

    struct Case
    {
        QString typed;
        bool leaveByFocus; // else the row is posted while the box has focus
        bool refused;
        QVariant stored;
    };
    const Case cases[] = {
        {"-5", false, false, -5LL},
        {"12", true, false, 12LL},
        {"4a", false, true, {}},
        {"六", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        rule.requery();
        const QVariant start = rule.value("当前编号");
        messages->clear();
        ASSERT_TRUE(typeText(number, c.typed));
        EXPECT_TRUE(messages->texts().isEmpty()) << "refused while typing";
        bool posted = false;
        if (c.leaveByFocus) {
            other->setFocus();
            QApplication::processEvents();
            if (messages->texts().isEmpty() && rule.isEditing())
                posted = rule.post();
        } else {
            posted = rule.isEditing() && rule.post();
        }
        if (c.refused) {
            ASSERT_EQ(messages->texts().size(), 1);
            const QString label = rule.fieldByName("当前编号")->label;
            EXPECT_TRUE(messages->texts().first().startsWith(label + "：") &&
                        messages->texts().first().contains(c.typed))
                << messages->texts().first().toStdString();
            // Refused at the post, or on leaving the box: the text stays to be
            // corrected and the row is not saved while it does.
            EXPECT_EQ(number->text(), c.typed);
            EXPECT_TRUE(number->hasFocus());
            EXPECT_FALSE(posted);
            EXPECT_FALSE(rule.post());
            rule.cancel();
            EXPECT_EQ(rule.value("当前编号"), start);
            EXPECT_EQ(committedCount(
                          "select count(*) from autoid where 类型 = '器具编号' and 当前编号 = " +
                          start.toString()),
                      1);
        } else {
            EXPECT_TRUE(messages->texts().isEmpty());
            EXPECT_TRUE(posted);
            EXPECT_EQ(committedCount(
                          "select count(*) from autoid where 类型 = '器具编号' and 当前编号 = " +
                          c.stored.toString()),
                      1);
        }
    }
}

// Two desktops on one SQLite file each keep an editor open, their look-ups
// read meanwhile, and a third program writes 50,000 register rows. The open
// editors pin no snapshot: the look-ups see what the program committed, each
// commit's checkpoint moves the whole log, so the -wal file stays under
// 8 MB (its own checkpoint size of 1,000 pages is about 4 MB; the rows alone
// take well over 8 MB), and both editors then save.
TEST_P(EditorTest, OpenEditorsPinNoSnapshotAndTheLogIsCheckpointed)
{
    if (isPostgres())
        GTEST_SKIP() << "the write-ahead log file is SQLite's";
    const QString wal = AppPaths::workingDatabase() + "-wal";
    constexpr qint64 WalBound = 8 * 1024 * 1024;
    const QString secondName = "kelvora_test_second_desktop";
    {
        QSqlDatabase second = QSqlDatabase::cloneDatabase(db(), secondName);
        ASSERT_TRUE(second.open());
        ASSERT_TRUE(PrepareSqliteConnection(second));
    }
    {
        QSqlDatabase second = QSqlDatabase::database(secondName, false);
        QSqlDatabase program = otherConnection();
        DataSet secondList;
        secondList.setConnection(second);
        secondList.setCommandText("select * from login where UserName = '甲'");
        secondList.open();
        TFrm_DemoEdit& e = openEditor();
        // The other desktop's editor, on its own connection.
        auto other = std::make_unique<TFrm_DemoEdit>();
        other->SetDataSet(&secondList);
        other->FormCreate();
        other->show();
        ds->append();
        typeText(e.Edt_UserName, "乙");
        typeText(e.Edt_PopedomName, "质检员");
        secondList.edit();
        typeText(other->Edt_PopedomName, "检定员");
        // Both editors' look-ups read while the operators type.
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), 0);
        EXPECT_EQ(SelectValue(second, "select count(*) from 器具库").toInt(), 0);

        qint64 largest = 0;
        for (int batch = 0; batch < 50; ++batch) {
            ASSERT_TRUE(program.transaction());
            QSqlQuery insert(program);
            ASSERT_TRUE(insert.prepare("insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, "
                                       "状态, 维修检定状态, 备注1) values (?, ?, ?, '在用', '正常', ?)"));
            for (int i = 0; i < 1000; ++i) {
                const QString number = QString("W%1").arg(batch * 1000 + i, 6, 10, QChar('0'));
                insert.addBindValue(number);
                insert.addBindValue("数字压力表" + number);
                insert.addBindValue("SZYLB");
                insert.addBindValue(QString(60, QChar('x')));
                ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
            }
            insert.finish();
            ASSERT_TRUE(program.commit());
            // The editors go on reading between the program's writes.
            EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库").toInt(), (batch + 1) * 1000);
            SelectValue(second, "select count(*) from login");
            largest = std::max(largest, QFileInfo(wal).size());
        }
        EXPECT_LT(largest, WalBound);
        // Nothing keeps a checkpoint from moving the whole log.
        QSqlQuery checkpoint(program);
        ASSERT_TRUE(checkpoint.exec("PRAGMA wal_checkpoint(PASSIVE)") && checkpoint.next());
        EXPECT_EQ(checkpoint.value(0).toInt(), 0);
        EXPECT_EQ(checkpoint.value(2).toInt(), checkpoint.value(1).toInt());
        checkpoint.finish();

        // Both still save what their operators typed.
        QString result;
        e.SaveRecord("1", result);
        other->SaveRecord("1", result);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        EXPECT_EQ(committed("UserName = '乙' and PopedomName = '质检员'"), 1);
        EXPECT_EQ(committed("UserName = '甲' and PopedomName = '检定员'"), 1);
        other.reset();
    }
    QSqlDatabase::database(secondName, false).close();
    QSqlDatabase::removeDatabase(secondName);
}
