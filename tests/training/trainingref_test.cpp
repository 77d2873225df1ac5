/*
 * Drives the windows for training teachers, courseware and training companies through their real
 * widgets and then checks what reached the database. A test queues a step for the next dialog,
 * then does what opens that dialog; steps nest, so a list's step queues the editor's step and the
 * editor's step may queue a picker's. Queuing after the opening click would be too late. A second
 * connection plays another operator who changes rows while a dialog is open. Stored values are
 * mostly checked once the list has closed.
 */
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "training/widgets/trainingreffrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class TrainingRefTest : public test::WindowTest
{
protected:
    // List must be the class that show opens, because the dialog is cast to it without a check.
    template <class List>
    void withList(void (*show)(), const std::function<void(List&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<List&>(d));
            // A failed ASSERT inside step returns from step only, so the list is still closed here
            // and show can return.
            d.reject();
        });
        show();
        // A step left over would mean that an expected dialog never opened and its checks never
        // ran.
        EXPECT_FALSE(runner->pending());
    }
    static void chooseNode(QTreeWidget* tree, const QString& caption)
    {
        // The match is recursive to reach nodes below the root, and exact so that "安全" does not
        // also find "安全生产".
        const auto found = tree->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
        // This leaves chooseNode only; the calling step goes on with the node that was current
        // before.
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        tree->setCurrentItem(found.first());
        // Setting the current item does not emit itemClicked, so the signal is sent by hand as a
        // mouse click would cause it.
        emit tree->itemClicked(found.first(), 0);
    }
};

// A teacher added while a company is chosen in the tree belongs to it; with
// the root chosen nobody is preset. Numbers and pinyin codes are written on
// save; the tree and the tick box filter together, and unticking the box
// clears its own filter only.
TEST_P(TrainingRefTest, TeachersTakeTheCompanyOfTheTreeAndFilterByItsBox)
{
    RunSql(db(), "insert into 培训商 (培训商编号, 培训商) values ('C1', '甲公司'), ('C2', '乙公司')");
    withList<TFrm_TrainingTeachers>(&ShowTrainingTeachers, [this](TFrm_TrainingTeachers& list) {
        EXPECT_EQ(list.windowTitle(), "培训讲师");
        EXPECT_FALSE(list.RzRadioButton3->isVisibleTo(&list));
        chooseNode(list.TV_OtherOpation, "甲公司");
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingTeachersEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加培训讲师");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_EQ(e.Edt_Company->text(), "甲公司");
            // The name is still blank, so this OK is refused and the same editor is used again
            // below.
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "讲师姓名不能为空！");
            typeText(e.Edt_Name, "张三");
            // Makes 张三 the one inner teacher, the row that the list's own box has to keep later.
            clickButton(e.CB_Inner);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        // "培训商" is the caption of the root, so the next teacher starts without a company.
        chooseNode(list.TV_OtherOpation, "培训商");
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingTeachersEdit&>(d);
            EXPECT_EQ(e.Edt_Company->text(), "");
            typeText(e.Edt_Name, "李四");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 2);

        // Of the two teachers only 张三 belongs to 甲公司; ticking the box next changes nothing, since
        // 张三 is inner as well.
        chooseNode(list.TV_OtherOpation, "甲公司");
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1);
        clickButton(list.CB_Inner);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1);
        // The root alone would list both teachers; the count of 1 shows that changing the node did
        // not drop the box's filter.
        chooseNode(list.TV_OtherOpation, "培训商");
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1); // the box still holds
        clickButton(list.CB_Inner);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 2); // unticked: everybody
    });
    EXPECT_EQ(committedValue("select 培训商编号 from 培训讲师 where 讲师姓名 = '张三'").toString(),
              "C1");
    // The code is made of the pinyin initials: Zhang San gives ZS.
    EXPECT_EQ(committedValue("select 姓名拼音码 from 培训讲师 where 讲师姓名 = '张三'").toString(),
              "ZS");
    EXPECT_EQ(committedValue("select 内部讲师 from 培训讲师 where 讲师姓名 = '张三'").toInt(), 1);
    // Counting distinct nonblank numbers proves two things at once: both teachers were numbered,
    // and the numbers differ.
    EXPECT_EQ(committedCount("select count(distinct 讲师编号) from 培训讲师 where 讲师编号 <> ''"), 2);
    // No company is stored as NULL, not as an empty string.
    EXPECT_TRUE(committedValue("select 培训商编号 from 培训讲师 where 讲师姓名 = '李四'").isNull());
}

// Categories: added through the input box (a blank answer adds nothing),
// renamed together with their courseware, refused deletion while they hold
// courseware; a courseware added under a chosen category takes it.
TEST_P(TrainingRefTest, CoursewareCategoriesKeepTheirCoursewareInStep)
{
    withList<TFrm_TrainingPlug>(&ShowTrainingPlug, [this](TFrm_TrainingPlug& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
        // The answer is set before the click, as the input box asks for it during the click.
        // Blanks alone count as no answer.
        messages->answerText(QString("   "));
        clickButton(list.Btn_AddType);
        EXPECT_EQ(committedCount("select count(*) from 培训课件类别"), 0);
        messages->answerText(QString("安全"));
        clickButton(list.Btn_AddType);
        chooseNode(list.TV_OtherOpation, "安全");
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlugEdit&>(d);
            EXPECT_EQ(e.Edt_Type->text(), "安全");
            typeText(e.Edt_Name, "消防演练");
            // The stored path opens only when it names a file that is no program.
            QFile script(home->file("run.sh"));
            // The script really exists, so the refusal below comes from its kind and not from a
            // missing file.
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.close();
            QFile slides(home->file("课件.pdf"));
            ASSERT_TRUE(slides.open(QIODevice::WriteOnly));
            slides.close();
            messages->answerText(home->file("run.sh"));
            clickButton(e.Btn_Browse);
            clickButton(e.Btn_Open);
            EXPECT_TRUE(messages->openedUrls().isEmpty());
            EXPECT_EQ(messages->texts().last(), "此课件文件不存在或不能直接打开！");
            messages->answerText(home->file("课件.pdf"));
            clickButton(e.Btn_Browse);
            clickButton(e.Btn_Open);
            // Asserted, because first() on the next line needs a nonempty list.
            ASSERT_EQ(messages->openedUrls().size(), 1);
            EXPECT_EQ(messages->openedUrls().first().toLocalFile(), home->file("课件.pdf"));
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Plug.recordCount(), 1);

        // The category is still the current node, so the rename applies to "安全" and its one
        // courseware.
        messages->answerText(QString("安全生产"));
        clickButton(list.Btn_EditType);
        EXPECT_EQ(list.TV_OtherOpation->currentItem()->text(0), "安全生产");
        EXPECT_EQ(list.ADS_Plug.recordCount(), 1); // still listed under its node
        EXPECT_EQ(list.ADS_Plug.text("课件类别名称"), "安全生产");

        clickButton(list.Btn_DelType);
        EXPECT_EQ(messages->texts().last(),
                  "此课件类别下还有培训课件，请先删除或移走这些课件后再删除类别！");
    });
    EXPECT_EQ(committedValue("select 课件类别名称 from 培训课件").toString(), "安全生产");
    // Initials again, here of the courseware name: Xiao Fang Yan Lian gives XFYL.
    EXPECT_EQ(committedValue("select 姓名拼音码 from 培训课件").toString(), "XFYL");
    // One row is left: the blank answer added none, the rename made no second one and the deletion
    // was refused.
    EXPECT_EQ(committedCount("select count(*) from 培训课件类别"), 1);
}

// An exhausted numbering range refuses the save of a new company and
// keeps the editor open; a working one numbers it.
TEST_P(TrainingRefTest, AnExhaustedRangeRefusesANewCompany)
{
    RunSql(db(), "update autoid set 当前编号 = 1000000 where 类型 = '培训商编号'");
    withList<TFrm_TrainingCompany>(&ShowTrainingCompany, [this](TFrm_TrainingCompany& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingCompanyEdit&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            typeText(e.Edt_Name, "丙公司");
            // The first OK meets the exhausted range. The typed name stays in the open editor, so
            // the second OK saves the same entry.
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(),
                      "您的自动编号设置已经超限，请在自动编号设置中重新设置！");
            EXPECT_TRUE(e.isVisible());
            // The operator mends the rule (the settings commit at once).
            RunSql(otherConnection(), "update autoid set 当前编号 = 1 where 类型 = '培训商编号'");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedValue("select 培训商编号 from 培训商 where 培训商 = '丙公司'").toString().size(),
              6);
}

// "编辑类别" and "删除类别" on a category another operator deleted after
// the tree read it: the changed-row text, nothing stored, and the tree read
// again (no node stored nowhere).
TEST_P(TrainingRefTest, ACategoryDeletedMeanwhileIsSaidAndTheTreeReadAgain)
{
    for (const bool editing : {true, false}) {
        SCOPED_TRACE(editing ? "编辑类别" : "删除类别");
        // Each round starts from the same two categories; the first round leaves K2 behind.
        RunSql(db(), "delete from 培训课件类别");
        RunSql(db(), "insert into 培训课件类别 (课件类别编号, 课件类别名称) values ('K1', '安全'), "
                     "('K2', '质量')");
        withList<TFrm_TrainingPlug>(&ShowTrainingPlug, [&](TFrm_TrainingPlug& list) {
            chooseNode(list.TV_OtherOpation, "安全");
            // Deleted only after the tree was read and the node chosen, so the window still shows
            // a category that is gone.
            RunSql(otherConnection(), "delete from 培训课件类别 where 课件类别编号 = 'K1'");
            messages->clear();
            if (editing)
                messages->answerText(QString("安全生产"));
            clickButton(editing ? list.Btn_EditType : list.Btn_DelType);
            // The whole list is compared, so no other message may appear, not even a question
            // before deleting.
            EXPECT_EQ(messages->texts(), QStringList{"记录已被其他用户修改或删除，请刷新后重试。"});
            // Neither the old caption nor the newly typed one may remain as a node.
            for (const QString caption : {"安全", "安全生产"})
                EXPECT_TRUE(list.TV_OtherOpation
                                ->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly)
                                .isEmpty())
                    << caption.toStdString();
            // Finding the untouched category shows that the tree was filled again and not just
            // emptied.
            EXPECT_EQ(list.TV_OtherOpation
                          ->findItems("质量", Qt::MatchRecursive | Qt::MatchExactly)
                          .size(),
                      1);
        });
        EXPECT_EQ(committedValue("select 课件类别名称 from 培训课件类别").toString(), "质量");
        EXPECT_EQ(committedCount("select count(*) from 培训课件类别"), 1);
    }
}

// New courseware and a new teacher copy the category or company the
// operator picked as it is stored at the save: renamed meanwhile, the new
// name (the courseware is listed under its node); deleted meanwhile, the
// changed-row text, the editor stays and nothing is stored.
TEST_P(TrainingRefTest, APickedCategoryOrCompanyIsCopiedAsStoredAtTheSave)
{
    RunSql(db(), "insert into 培训课件类别 (课件类别编号, 课件类别名称) values ('K1', '安全')");
    RunSql(db(), "insert into 培训商 (培训商编号, 培训商) values ('C1', '甲公司')");
    const auto pick = [this](const QString& column, const QString& value) {
        // Captured by value, since the step runs after pick has returned. Call pick right before
        // the button that opens the picker.
        runner->then([column, value](QDialog& d) {
            auto& picker = static_cast<TFrm_PubDicShow&>(d);
            ASSERT_TRUE(test::clickRow(picker.DBGridEh1, picker.ADS_Select, value, {}, column));
            clickButton(picker.frame.Btn_OK);
        });
    };
    withList<TFrm_TrainingPlug>(&ShowTrainingPlug, [&](TFrm_TrainingPlug& list) {
        // With the root chosen no category is preset, so it has to come from the picker.
        chooseNode(list.TV_OtherOpation, "课件类别名称");
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlugEdit&>(d);
            typeText(e.Edt_Name, "消防演练");
            pick("课件类别名称", "安全");
            e.Edt_Type->runButtonClick();
            EXPECT_EQ(e.Edt_Type->text(), "安全");
            // The editor took "安全" before this rename, so a save that trusted its box would store
            // the old name.
            RunSql(otherConnection(), "update 培训课件类别 set 课件类别名称 = '安全生产'");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
    });
    // Opened again: the courseware is listed under its category's node.
    withList<TFrm_TrainingPlug>(&ShowTrainingPlug, [&](TFrm_TrainingPlug& list) {
        // The window was opened after the rename, so its tree carries the new caption.
        chooseNode(list.TV_OtherOpation, "安全生产");
        EXPECT_EQ(list.ADS_Plug.recordCount(), 1);

        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingPlugEdit&>(d);
            typeText(e.Edt_Name, "应急预案");
            pick("课件类别名称", "安全生产");
            e.Edt_Type->runButtonClick();
            RunSql(otherConnection(), "delete from 培训课件类别");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "记录已被其他用户修改或删除，请刷新后重试。");
            EXPECT_TRUE(e.isVisible());
            // The refused save leaves the editor open; it has to be left before the list's step
            // can go on.
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedValue("select 课件类别名称 from 培训课件 where 课件名称 = '消防演练'").toString(),
              "安全生产");
    EXPECT_EQ(committedCount("select count(*) from 培训课件 where 课件名称 = '应急预案'"), 0);

    withList<TFrm_TrainingTeachers>(&ShowTrainingTeachers, [&](TFrm_TrainingTeachers& list) {
        // Here the company comes from the chosen node instead of a picker, and the same rule must
        // hold.
        chooseNode(list.TV_OtherOpation, "甲公司");
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingTeachersEdit&>(d);
            EXPECT_EQ(e.Edt_Company->text(), "甲公司");
            typeText(e.Edt_Name, "张三");
            RunSql(otherConnection(), "update 培训商 set 培训商 = '甲培训公司'");
            clickButton(e.frame.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedValue("select 培训商 from 培训讲师 where 讲师姓名 = '张三'").toString(),
              "甲培训公司");
}

// TEST_P bodies run only for an instantiated suite, so this line has to stay with the tests above.
KELVORA_DB_TEST_SUITE(TrainingRefTest);
