/*
 * Checks the batch editor, which saves one template record together with a loan row for every
 * listed instrument. The fixture seeds three instruments and opens an editor on a template
 * dataset, with an owner window behind it. Tests press the save button or call SaveRecord, let a
 * chosen row or the save hook fail, and compare the rows seen inside the transaction with the
 * committed ones. The main rule is that a save succeeds or is undone as a whole, and that after a
 * failed row the entry can be saved again. The rest covers required fields, save modes and which
 * controls are shown.
 */
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/basemasterbatchedit.h"
#include "core/widgets/modal.h"
#include "tests/support/demobatchedit.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::TFrm_DemoBatchEdit;
using test::typeText;

namespace {

// Two wordings for a failing list hook. This one appears when a template was just posted, the
// other when the save started from browse state; the window closes in both cases.
const QString ListFailedText =
    "保存操作发生未知异常，未能同步保存。您可以尝试重新启动软件后重试此操作！";
const QString ListFailedClosingText =
    "保存操作发生未知异常，未能同步保存，系统将关闭本窗体。您可以尝试重新启动软件后重试此操作！";

} // namespace

// Gives each test a template dataset, an editor and an owner dialog. Template and loan rows share
// the table 器具借用: a template has no instrument number, a loan row has one, and the counting
// helpers tell them apart by that.
class BatchEditTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The save also writes the borrower into 使用人员. The known starting value shows whether an
        // undone save left a trace there.
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用人员) values "
                     "('A', '卡尺', '原用户'), ('B', '千分尺', '原用户'), ('C', '量块', '原用户')");
        ds = std::make_unique<DataSet>();
        // The condition matches nothing, so the dataset starts empty and holds only the template a
        // test enters.
        ds->setCommandText("select * from 器具借用 where 1=0");
        ds->open();
        // The label is the name used in the message about a blank required field.
        ds->fieldByName("借用人员")->label = "借用人员";
    }

    void TearDown() override
    {
        // The editor holds plain pointers to the owner dialog and to the dataset, so it has to go
        // before both.
        editor.reset();
        owner.reset();
        ds.reset();
        test::WindowTest::TearDown();
    }

    // An editor on the template dataset as the show routine leaves it,
    // with the instruments listed (by number) and the template in insert
    // state when adding.
    TFrm_DemoBatchEdit& openEditor(const QStringList& listed, bool adding = true,
                                   bool single = false)
    {
        editor = CreateForm<TFrm_DemoBatchEdit>();
        owner = std::make_unique<QDialog>();
        owner->show();
        editor->FOwnerForm = owner.get();
        editor->SetFormCaption("器具借用");
        editor->SetEditType(0);
        editor->SetSingleMode(single);
        editor->SetDataSet(ds.get());
        editor->FRequiredFields = {"借用人员"};
        // The list must be open before rows can be appended to it below.
        editor->OpenList();
        QList<QVariantList> rows;
        for (const QString& number : listed) {
            // Fetched one by one, so the list keeps the order given. The second name is then the
            // second row saved, which the failure tests depend on. A number that is not in 器具库
            // would leave no first record to read.
            const QList<QSqlRecord> r = SelectRows(
                db(), "select " + TFrm_DemoBatchEdit::ListColumns() +
                          " from 器具库 where 计量器具编号 = ?",
                {number});
            QVariantList values;
            // Values are passed by position, in the order of ListColumns.
            for (int i = 0; i < r.first().count(); ++i)
                values << r.first().value(i);
            rows << values;
        }
        editor->ADS_List.appendRows(rows);
        // Without this the template dataset stays in browse state, or the test puts a stored row
        // into edit itself.
        if (adding)
            editor->StartRecord(true);
        editor->show();
        QApplication::processEvents();
        return *editor;
    }

    // Loan rows written for listed instruments, as this connection sees them
    // (inside the editor's transaction) and as committed.
    int listRowsHere()
    {
        return SelectValue(db(), "select count(*) from 器具借用 where 计量器具编号 is not null")
            .toInt();
    }
    int listRowsCommitted()
    {
        return committedCount("select count(*) from 器具借用 where 计量器具编号 is not null");
    }
    int templatesCommitted()
    {
        return committedCount("select count(*) from 器具借用 where 计量器具编号 is null");
    }

    std::unique_ptr<DataSet> ds;
    std::unique_ptr<TFrm_DemoBatchEdit> editor;
    std::unique_ptr<QDialog> owner;
};

// A batch of three whose second row fails leaves the database as it was,
// inside the transaction too, and keeps the entry; the corrected retry
// saves exactly three rows, once. Also inside another window's transaction.
TEST_P(BatchEditTest, AFailedRowUndoesTheWholeSaveAndTheRetrySavesThree)
{
    for (const bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "inside another window's transaction" : "own transaction");
        RunSql(db(), "delete from 器具借用");
        RunSql(db(), "update 器具库 set 使用人员 = '原用户'");
        messages->clear();
        // Its address serves as the identity of the outer transaction's owner; the value is not
        // used.
        int outerOwner = 0;
        if (outer) {
            ASSERT_TRUE(Transactions::begin(db(), &outerOwner));
        }
        TFrm_DemoBatchEdit& e = openEditor({"A", "B", "C"});
        // B is the second of three, so the template and the row for A come before the failure and
        // have to be undone.
        e.failOn = "B";
        ASSERT_TRUE(typeText(e.Edt_Borrower, "张三"));
        ASSERT_TRUE(clickButton(e.frame.Btn_OK));

        EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
        EXPECT_TRUE(e.isVisible());
        EXPECT_TRUE(owner->isVisible());
        EXPECT_EQ(e.FResult, "-1");
        // Nothing of the save is left, not even within the open transaction.
        EXPECT_EQ(listRowsHere(), 0);
        // Counted on the editor's own connection, which also sees uncommitted rows. Zero means the
        // work was undone already and is not waiting for a later rollback.
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具借用").toInt(), 0);
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库 where 使用人员 = '张三'").toInt(),
                  0);
        EXPECT_TRUE(Transactions::inTransaction(db()));
        // The template is again the record being entered, with its values.
        EXPECT_EQ(ds->state(), DataSet::Insert);
        EXPECT_EQ(e.Edt_Borrower->text(), "张三");
        EXPECT_EQ(e.ADS_List.recordCount(), 3);

        messages->clear();
        e.failOn.clear();
        ASSERT_TRUE(clickButton(e.frame.Btn_OK));
        EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
        EXPECT_EQ(listRowsHere(), 3);
        EXPECT_EQ(SelectValue(db(), "select count(*) from 器具库 where 使用人员 = '张三'").toInt(),
                  3);
        // Inside the outer transaction the three rows exist but are not committed: that is left to
        // the owner, who rolls back below.
        EXPECT_EQ(listRowsCommitted(), outer ? 0 : 3);
        EXPECT_EQ(templatesCommitted(), outer ? 0 : 1);
        // Entries remain: a fresh template waits.
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(ds->state(), DataSet::Insert);

        editor.reset();
        if (outer) {
            // Closing the editor must neither commit nor roll back a transaction it did not begin.
            EXPECT_EQ(Transactions::owner(db()), &outerOwner);
            EXPECT_EQ(listRowsHere(), 3);
            ASSERT_TRUE(Transactions::rollback(db(), &outerOwner));
        }
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(listRowsCommitted(), outer ? 0 : 3);
        // Reopening empties the template dataset for the second pass.
        ds->close();
        ds->open();
    }
}

// A changed template whose save fails is again the edit of the stored row:
// the retry writes the change.
TEST_P(BatchEditTest, AFailedSaveOfAChangedTemplateWritesTheChangeOnRetry)
{
    RunSql(db(), "insert into 器具借用 (借用人员) values ('旧')");
    ds->close();
    // Selects templates only, so the loan rows written by the save do not turn up in the dataset.
    ds->setCommandText("select * from 器具借用 where 计量器具编号 is null");
    ds->open();
    TFrm_DemoBatchEdit& e = openEditor({"A", "B", "C"}, false);
    ds->edit();
    e.failOn = "B";
    ASSERT_TRUE(typeText(e.Edt_Borrower, "新"));
    ASSERT_TRUE(clickButton(e.frame.Btn_OK));
    // The state must be Edit and not Insert. As an insert the retry would store a second template;
    // the count of 1 at the end rules that out.
    EXPECT_EQ(ds->state(), DataSet::Edit);
    EXPECT_EQ(e.Edt_Borrower->text(), "新");
    EXPECT_EQ(SelectValue(db(), "select 借用人员 from 器具借用 where 计量器具编号 is null")
                  .toString(),
              "旧");
    EXPECT_EQ(listRowsHere(), 0);

    messages->clear();
    e.failOn.clear();
    ASSERT_TRUE(clickButton(e.frame.Btn_OK));
    EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
    EXPECT_EQ(committedValue("select 借用人员 from 器具借用 where 计量器具编号 is null").toString(),
              "新");
    EXPECT_EQ(templatesCommitted(), 1);
    EXPECT_EQ(listRowsCommitted(), 3);
}

// Each case sets the starting state, the save mode and the hook's answer, then checks the
// messages, both windows, the result and the committed rows. Saving from browse in mode 1 writes
// three loan rows and no template, since none was being entered.
TEST_P(BatchEditTest, SaveModesBySingleModeUpdateAllAndTheList)
{
    enum Start
    {
        Browse,
        Insert
    };
    struct Case
    {
        const char* name;
        Start start;
        const char* mode; // "" : the "保存 F5" button
        bool single;
        bool updateAll;
        bool clearList; // the hook lets the saved entries leave the list
        const char* hook;
        int listRows; // committed loan rows of listed instruments
        int templates;
        QStringList messages;
        bool closed;
        bool ownerClosed;
        const char* fresult;
        // Compared only when the editor stays open; for a closed one the value has no effect.
        DataSet::State after; // while the editor is open
    };
    const Case cases[] = {
        {"single mode: save and close, no report", Insert, "", true, false, false, "0", 3, 1, {},
         true, false, "-1", DataSet::Browse},
        {"batch: report and a fresh template", Insert, "", false, false, false, "0", 3, 1,
         {"保存成功"}, false, false, "-1", DataSet::Insert},
        {"update all: closes after the first save", Insert, "", false, true, false, "0", 3, 1,
         {"保存成功"}, true, false, "-1", DataSet::Browse},
        {"list emptied by the hook: closes", Insert, "", false, false, true, "0", 3, 1,
         {"保存成功"}, true, false, "-1", DataSet::Browse},
        {"mode 2 stays", Insert, "2", false, false, false, "0", 3, 1, {}, false, false, "-1",
         DataSet::Browse},
        {"browse, mode 0: a new template", Browse, "0", false, false, false, "0", 0, 0, {}, false,
         false, "-1", DataSet::Insert},
        {"browse, mode 1: the list alone, then close", Browse, "1", false, false, false, "0", 3,
         0, {}, true, false, "-1", DataSet::Browse},
        {"browse, mode 2: result 0", Browse, "2", false, false, false, "0", 0, 0, {}, false,
         false, "0", DataSet::Browse},
        {"hook fails after the post", Insert, "", false, false, false, "-1", 0, 0,
         {ListFailedText}, true, true, "-1", DataSet::Browse},
        {"hook fails from browse", Browse, "1", false, false, false, "-1", 0, 0,
         {ListFailedClosingText}, true, true, "-1", DataSet::Browse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 器具借用");
        messages->clear();
        TFrm_DemoBatchEdit& e = openEditor({"A", "B", "C"}, c.start == Insert, c.single);
        e.hookResult = c.hook;
        e.clearListAfterSave = c.clearList;
        if (c.updateAll) {
            // The box is hidden by default, so it is shown before it is checked.
            e.CB_UpdateAll->show();
            e.CB_UpdateAll->setChecked(true);
        }
        if (c.start == Insert) {
            ASSERT_TRUE(typeText(e.Edt_Borrower, "李四"));
        }
        if (QString(c.mode).isEmpty()) {
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
        } else {
            QString result;
            e.SaveRecord(c.mode, result);
        }
        EXPECT_EQ(messages->texts(), c.messages);
        EXPECT_EQ(!e.isVisible(), c.closed);
        EXPECT_EQ(!owner->isVisible(), c.ownerClosed);
        EXPECT_EQ(e.FResult, c.fresult);
        if (!c.closed) {
            EXPECT_EQ(ds->state(), c.after);
        }
        // Closing drops the template still being entered.
        if (e.isVisible())
            e.Close();
        editor.reset();
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(listRowsCommitted(), c.listRows);
        EXPECT_EQ(templatesCommitted(), c.templates);
        // A template the database lost is not left in the caller's dataset.
        EXPECT_EQ(ds->recordCount(), c.templates);
        ds->close();
        ds->open();
    }
}

TEST_P(BatchEditTest, RequiredFieldsThenTheList)
{
    struct Case
    {
        const char* name;
        QStringList listed;
        QStringList required;
        const char* borrower;
        QStringList messages;
        bool blocked;
    };
    // A blank field stops the check before the list only if a control shows it. Without a control
    // it is passed over in silence and the list is checked next, yet the entry stays blocked even
    // when the list is filled.
    const Case cases[] = {
        {"an empty list blocks a complete entry", {}, {"借用人员"}, "王五", {"器具列表 不能为空"},
         true},
        {"a blank field with a control is reported alone", {}, {"借用人员"}, "",
         {"借用人员不能为空！"}, true},
        {"a blank field without a control, then the list", {}, {"借用部门层次编号"}, "王五",
         {"器具列表 不能为空"}, true},
        {"a blank field without a control blocks silently", {"A"}, {"借用部门层次编号"}, "王五",
         {}, true},
        {"complete", {"A"}, {"借用人员"}, "王五", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        TFrm_DemoBatchEdit& e = openEditor(c.listed);
        // Replaces the required fields that openEditor has set.
        e.FRequiredFields = c.required;
        ds->setValue("借用人员", QString(c.borrower));
        // The result is true when something is missing, so true means the save must not go on.
        EXPECT_EQ(e.CheckRequiredFields(), c.blocked);
        EXPECT_EQ(messages->texts(), c.messages);
        editor.reset();
    }
    // The person list of the base names its own box.
    auto base = CreateForm<TFrm_BaseMasterBatchEdit>();
    base->SetDataSet(ds.get());
    messages->clear();
    EXPECT_TRUE(base->CheckRequiredFields());
    EXPECT_EQ(messages->texts(), QStringList{"人员列表 不能为空"});
}

TEST_P(BatchEditTest, EditTypeSingleModeAndTheScreen)
{
    TFrm_DemoBatchEdit& e = openEditor({"A"});
    EXPECT_TRUE(e.PanCusSelect->isVisible());
    EXPECT_FALSE(e.CB_UpdateAll->isVisible());
    EXPECT_EQ(e.frame.Btn_OK->text(), "保存 F5");
    EXPECT_EQ(e.RzGroupBox1->title(), "器具列表");
    EXPECT_EQ(e.Btn_CusSelect->text(), "其他器具");
    EXPECT_EQ(e.symbolButtons.size(), 21);
    EXPECT_TRUE(test::ScreenFitProblems(&e).isEmpty())
        << test::ScreenFitProblems(&e).join("\n").toStdString();
    // Single mode takes away the choice of further instruments, and edit type 3 also the left pane
    // and both save buttons.
    e.SetSingleMode(true);
    EXPECT_FALSE(e.PanCusSelect->isVisible());
    e.SetEditType(3);
    EXPECT_FALSE(e.Pan_Left->isVisible());
    EXPECT_FALSE(e.frame.Btn_OK->isVisible());
    EXPECT_FALSE(e.frame.Btn_SaveApp->isVisible());

    auto base = CreateForm<TFrm_BaseMasterBatchEdit>();
    EXPECT_EQ(base->RzGroupBox1->title(), "人员列表");
    EXPECT_EQ(base->Btn_CusSelect->text(), "其他人员");
    EXPECT_TRUE(test::ScreenFitProblems(base.get()).isEmpty())
        << test::ScreenFitProblems(base.get()).join("\n").toStdString();
}

KELVORA_DB_TEST_SUITE(BatchEditTest);
