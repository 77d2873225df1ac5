#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "training/widgets/trainingreffrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class TrainingRefTest : public test::WindowTest
{
protected:
    template <class List>
    void withList(void (*show)(), const std::function<void(List&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<List&>(d));
            d.reject();
        });
        show();
        EXPECT_FALSE(runner->pending());
    }
    static void chooseNode(QTreeWidget* tree, const QString& caption)
    {
        const auto found = tree->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        tree->setCurrentItem(found.first());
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
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "讲师姓名不能为空！");
            typeText(e.Edt_Name, "张三");
            clickButton(e.CB_Inner);
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        chooseNode(list.TV_OtherOpation, "培训商");
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_TrainingTeachersEdit&>(d);
            EXPECT_EQ(e.Edt_Company->text(), "");
            typeText(e.Edt_Name, "李四");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 2);

        chooseNode(list.TV_OtherOpation, "甲公司");
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1);
        clickButton(list.CB_Inner);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1);
        chooseNode(list.TV_OtherOpation, "培训商");
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 1); // the box still holds
        clickButton(list.CB_Inner);
        EXPECT_EQ(list.ADS_Teachers.recordCount(), 2); // unticked: everybody
    });
    EXPECT_EQ(committedValue("select 培训商编号 from 培训讲师 where 讲师姓名 = '张三'").toString(),
              "C1");
    EXPECT_EQ(committedValue("select 姓名拼音码 from 培训讲师 where 讲师姓名 = '张三'").toString(),
              "ZS");
    EXPECT_EQ(committedValue("select 内部讲师 from 培训讲师 where 讲师姓名 = '张三'").toInt(), 1);
    EXPECT_EQ(committedCount("select count(distinct 讲师编号) from 培训讲师 where 讲师编号 <> ''"), 2);
    EXPECT_TRUE(committedValue("select 培训商编号 from 培训讲师 where 讲师姓名 = '李四'").isNull());
}

// Categories: added through the input box (a blank answer adds nothing),
// renamed together with their courseware, refused deletion while they hold
// courseware; a courseware added under a chosen category takes it.
TEST_P(TrainingRefTest, CoursewareCategoriesKeepTheirCoursewareInStep)
{
    withList<TFrm_TrainingPlug>(&ShowTrainingPlug, [this](TFrm_TrainingPlug& list) {
        EXPECT_EQ(test::ScreenFitProblems(&list), QStringList());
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
            ASSERT_EQ(messages->openedUrls().size(), 1);
            EXPECT_EQ(messages->openedUrls().first().toLocalFile(), home->file("课件.pdf"));
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        EXPECT_EQ(list.ADS_Plug.recordCount(), 1);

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
    EXPECT_EQ(committedValue("select 姓名拼音码 from 培训课件").toString(), "XFYL");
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

KELVORA_DB_TEST_SUITE(TrainingRefTest);
