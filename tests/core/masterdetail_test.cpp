/*
 * Works a master-detail editor, its list form and a filter-browser template through key presses,
 * clicks and actions, then checks what reached the database and what state the datasets are in. A
 * handler passed to runner->then is queued before the call that opens its dialog, because that
 * call does not return until the dialog closes; a false runner->pending() afterwards shows that
 * the handler was used. Message boxes are answered and recorded through messages. Saved rows are
 * read back by SQL, not from the editor's boxes.
 */
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/detailtestfrm.h"
#include "core/widgets/filterbrowerbase.h"
#include "core/widgets/mastertestfrm.h"
#include "core/widgets/modal.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::pressKey;
using test::triggerAction;
using test::typeText;

// The master-detail editor driven from its test list: one master row and
// its detail row saved together, or neither.
class MasterDetailTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it is checked
        // here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // One master and one detail share Code 'A'. They are the baseline for later counts: 1
        // means nothing was added, 2 means one new row.
        RunSql(db(), "insert into TestMaster (Code, Name) values ('A', '甲')");
        RunSql(db(), "insert into TestDetail (Code, UnionName) values ('A', '甲一')");
        list = CreateForm<TFrm_MasterTest>();
        list->ADS_ItemMaster.open();
        list->ADS_ItemDetail.open();
        list->SetMainDataSet(&list->ADS_ItemMaster);
    }
    void TearDown() override
    {
        // Without this the form would live until the fixture object is destroyed, which happens
        // after TearDown. Resetting it drops the form and its datasets before the base class tears
        // down.
        list.reset();
        test::WindowTest::TearDown();
    }
    std::unique_ptr<TFrm_MasterTest> list;
};

TEST_P(MasterDetailTest, AddSavesMasterAndDetailTogether)
{
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_DetailTest&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&e).isEmpty())
            << test::ScreenFitProblems(&e).join("\n").toStdString();
        // Both datasets are already inserting, inside an open transaction, before anything is
        // typed; that is what lets the two rows be kept or dropped as one.
        EXPECT_EQ(e.FDataSet->state(), DataSet::Insert);
        EXPECT_EQ(e.FDetailDataSet->state(), DataSet::Insert);
        EXPECT_TRUE(e.IsInTransaction());
        // RzDBEdit1 and RzDBEdit2 feed the master's Code and Name, RzDBEdit4 the detail's
        // UnionName. No code is typed for the detail.
        typeText(e.RzDBEdit1, "B");
        typeText(e.RzDBEdit2, "乙");
        typeText(e.RzDBEdit4, "乙一");
        pressKey(&e, Qt::Key_F5);
    });
    triggerAction(list->bbAdd);
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(committedValue("select Name from TestMaster where Code = 'B'").toString(), "乙");
    // The detail row carries its master's code, whatever its own box held.
    EXPECT_EQ(committedValue("select UnionName from TestDetail where Code = 'B'").toString(),
              "乙一");
    EXPECT_EQ(committedCount("select count(*) from TestDetail"), 2);
    EXPECT_FALSE(Transactions::inTransaction(db()));
}

// Deleting a master takes its detail rows along, so a later master of the
// same code starts without them; a code that another master still holds
// keeps its rows. 删除 and the batch delete alike, in the list its command
// opens.
TEST_P(MasterDetailTest, DeletingAMasterTakesItsDetailRows)
{
    // Code C has two masters but one detail row, while D has one of each, so both the shared and
    // the unshared case are covered.
    RunSql(db(), "insert into TestMaster (Code, Name) values ('C', '丙一'), ('C', '丙二'), "
                 "('D', '丁')");
    RunSql(db(), "insert into TestDetail (Code, UnionName) values ('C', '丙细'), ('D', '丁细')");
    const auto details = [&](const QString& code) {
        return committedCount("select count(*) from TestDetail where Code = ?", {code});
    };
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MasterTest&>(d);
        ASSERT_TRUE(w.ADS_ItemMaster.locate("Code", "A"));
        // The answer is set first because the question is asked while triggerAction is still
        // running. The single delete expects IdOk, the batch delete further down IdYes.
        messages->answer(mb::IdOk);
        ASSERT_TRUE(triggerAction(w.bbDel));
        EXPECT_EQ(details("A"), 0);

        // Queued from inside the outer handler, since the editor opens on top of the list while
        // the list is still running.
        runner->then([](QDialog& e) {
            auto& editor = static_cast<TFrm_DetailTest&>(e);
            typeText(editor.RzDBEdit1, "A");
            typeText(editor.RzDBEdit2, "新甲");
            typeText(editor.RzDBEdit4, "新甲一");
            pressKey(&editor, Qt::Key_F5);
        });
        ASSERT_TRUE(triggerAction(w.bbAdd));
        EXPECT_EQ(details("A"), 1);
        ASSERT_TRUE(w.ADS_ItemMaster.locate("Name", "新甲"));
        // If 甲一 had survived the delete, the reused code A would bring up 2 rows here instead of
        // 1.
        EXPECT_EQ(w.ADS_ItemDetail.recordCount(), 1);
        EXPECT_EQ(w.ADS_ItemDetail.value("UnionName").toString(), "新甲一");

        ASSERT_TRUE(w.ADS_ItemMaster.locate("Name", "丙一"));
        messages->answer(mb::IdOk);
        ASSERT_TRUE(triggerAction(w.bbDel));
        EXPECT_EQ(details("C"), 1);

        // Three masters remain: the new A, 丙二 and D. With 丙二 gone no master holds code C, so its
        // detail row must go now as well.
        ASSERT_TRUE(triggerAction(w.bbselectall));
        messages->answer(mb::IdYes);
        ASSERT_TRUE(triggerAction(w.bbBatchDelete));
        EXPECT_EQ(w.ADS_ItemMaster.recordCount(), 0);
        // Closes the list so that ShowMasterTest returns and the final counts can be read.
        d.reject();
    });
    ShowMasterTest();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from TestMaster"), 0);
    EXPECT_EQ(committedCount("select count(*) from TestDetail"), 0);
}

TEST_P(MasterDetailTest, ClosingRollsBackTheAppendedRows)
{
    // Both ways out run on the same form and data, so the second pass also shows that the first
    // left no row, edit state or transaction behind.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "关闭");
        runner->then([escape](QDialog& d) {
            auto& e = static_cast<TFrm_DetailTest&>(d);
            typeText(e.RzDBEdit1, "C");
            typeText(e.RzDBEdit4, "丙一");
            if (escape)
                pressKey(&e, Qt::Key_Escape);
            else
                clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list->bbAdd);
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(committedCount("select count(*) from TestMaster"), 1);
        EXPECT_EQ(committedCount("select count(*) from TestDetail"), 1);
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_FALSE(list->ADS_ItemMaster.isEditing());
        EXPECT_FALSE(list->ADS_ItemDetail.isEditing());
    }
}

// Each dataset has its own required fields; a blank one is named and its
// own box focused, though both datasets have a Code.
TEST_P(MasterDetailTest, RequiredFieldsAreCheckedPerDataset)
{
    struct Case
    {
        // Required field names, one list per dataset. The box below is the object name that
        // findChild looks up.
        QStringList master, detail;
        const char* box;
        QString message;
    };
    // Nothing is typed in either case. In the second the master list is empty, so the blank Code
    // raises no message and UnionName is the only field reported.
    const Case cases[] = {
        {{"Code"}, {}, "RzDBEdit1", "Code不能为空！"},
        {{}, {"UnionName"}, "RzDBEdit4", "UnionName不能为空！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_DetailTest&>(d);
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts(), QStringList{c.message});
            EXPECT_EQ(e.focusWidget(), e.findChild<QWidget*>(c.box));
            EXPECT_TRUE(e.isVisible());
            // The refused save leaves the editor open, so it must be cancelled before
            // EditMasterDetail can return.
            clickButton(e.frame.Btn_Cancel);
        });
        EditMasterDetail(list.get(), &list->ADS_ItemMaster, &list->ADS_ItemDetail, false, true,
                         c.master, c.detail, "增加");
        EXPECT_FALSE(runner->pending());
    }
    EXPECT_EQ(committedCount("select count(*) from TestMaster"), 1);
}


// The browse template: both trees filled at creation, the tabs choose which
// one shows, the commands wait for a descendant.
TEST_P(MasterDetailTest, FilterBrowserTemplateShowsOneTreeAtATime)
{
    auto w = CreateForm<TFrm_FilterBrowerBase>();
    EXPECT_TRUE(test::ScreenFitProblems(w.get()).isEmpty())
        << test::ScreenFitProblems(w.get()).join("\n").toStdString();
    EXPECT_GT(w->TV_Department->topLevelItemCount(), 0);
    EXPECT_GT(w->TV_OtherOpation->topLevelItemCount(), 0);
    // isVisibleTo asks whether the tree would show if the form were shown, so the result does not
    // depend on the form being on screen.
    EXPECT_TRUE(w->TV_Department->isVisibleTo(w.get()));
    EXPECT_FALSE(w->TV_OtherOpation->isVisibleTo(w.get()));
    w->RzPageControl2->setCurrentWidget(w->TabSheet3);
    EXPECT_FALSE(w->TV_Department->isVisibleTo(w.get()));
    EXPECT_TRUE(w->TV_OtherOpation->isVisibleTo(w.get()));
    QStringList tabs;
    for (int i = 0; i < w->RzPageControl1->count(); ++i)
        tabs << w->RzPageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"社会关系", "工作经历", "学习经历"}));
    for (QAction* a : w->ToolBar->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

KELVORA_DB_TEST_SUITE(MasterDetailTest);
