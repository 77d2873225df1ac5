// The calibration list: its state, year and month filters within the
// operator's scope, the other-attribute tree and the deletes that put the
// instrument back, on both kinds of database.
#include "calibration/calibrationsave.h"
#include "calibration/itemmeasure.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/gridtitles.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include "core/widgets/reportview.h"
#include <QFileInfo>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;
using test::triggerAction;

// Instruments C1 to C8, each with one calibration record. The operator sees
// department D1| only: C5 (D3|) is outside the scope.
class ItemMeasureListTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        const struct
        {
            const char *number, *state, *entered, *depart, *notice, *result;
        } records[] = {
            {"C1", "待检", "2024-05-03", "D1|", "N1", "合格"},
            {"C2", "修后待检", "2024-05-20", "D1|", "", ""},
            {"C3", "正在检定", "2024-05-04", "D1|", "", "合格"},
            {"C4", "检定完毕", "2024-04-01", "D1|", "", "合格"},
            {"C5", "待检", "2024-05-05", "D3|", "", ""},
            {"C6", "待检", "2023-05-05", "D1|", "", ""},
            {"C7", "检后待修", "2024-05-06", "D1|", "N2", "不合格"},
            {"C8", "待检", "2024-05-07", "D1|", "", ""},
        };
        for (const auto& r : records) {
            const QDateTime entered(QDate::fromString(r.entered, "yyyy-MM-dd"), QTime(0, 0));
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 使用部门层次编号) "
                   "values (?, '压力表', ?, ?)",
                   {r.number, r.state, r.depart});
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 录入日期, "
                   "使用部门层次编号, 检定通知编号, 新检定结果) values (?, '压力表', ?, ?, ?, ?, ?)",
                   {r.number, r.state, entered, r.depart, r.notice, r.result});
            if (QString(r.number) == "C1")
                RunSql(db(), "update 器具检定 set 环境状态时间 = ? where 计量器具编号 = 'C1'",
                       {QDateTime(QDate(1899, 12, 30), QTime(14, 5, 9))});
            if (*r.notice)
                RunSql(db(),
                       "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) "
                       "values (?, ?, ?)",
                       {r.notice, r.number, r.state});
        }
        // The repair row the 检后待修 calibration wrote, and an older repair
        // of C1 that is history and stays.
        RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 检定通知编号) values "
                     "('C7', '检后待修', 'N2'), ('C1', '修理完毕', '')");
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.dataScope = "(使用部门层次编号 in ('D1|'))";
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    void withList(const std::function<void(TFrm_ItemMeasure&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_ItemMeasure&>(d));
            d.reject();
        });
        ShowItemMeasure();
        EXPECT_FALSE(runner->pending());
    }
    static QStringList numbers(const DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "计量器具编号").toString();
        list.sort();
        return list;
    }
    template <class W> static void choose(W& w, const QStringList& chosen)
    {
        ASSERT_TRUE(test::chooseRows(w.DBGridEh1, w.ADS_ItemMeasure, chosen));
    }
    static void current(TFrm_ItemMeasure& w, const QString& number)
    {
        ASSERT_TRUE(w.ADS_ItemMeasure.locate("计量器具编号", number)) << number.toStdString();
    }
    QString workflow(const QString& number)
    {
        return committedValue("select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
    int left(const QString& number)
    {
        int n = 0;
        for (const QString table : {"器具检定", "检定通知明细"})
            n += committedCount("select count(*) from " + table + " where 计量器具编号 = ?",
                                {number});
        return n + committedCount(
                       "select count(*) from 修理库 where 计量器具编号 = ? and 修理状态 = '检后待修'",
                       {number});
    }
};

// The list opens on 待检 and 修后待检 of the current month; each state
// button, the month "全部" and another year show exactly their records, never
// one outside the scope.
// The calibration list shows every column title whole.
TEST_P(ItemMeasureListTest, ColumnTitlesAreWhole)
{
    withList([](TFrm_ItemMeasure& w) {
        ASSERT_GT(w.DBGridEh1->gridColumnCount(), 5);
        EXPECT_EQ(test::ClippedGridTitles(w.DBGridEh1), QStringList());
    });
}

TEST_P(ItemMeasureListTest, StateYearAndMonthChooseTheRecordsWithinTheScope)
{
    withList([this](TFrm_ItemMeasure& w) {
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        if (qEnvironmentVariableIsSet("KELVORA_SHOT"))
            w.grab().save(qEnvironmentVariable("KELVORA_SHOT"));
        DataSet& ds = w.ADS_ItemMeasure;
        EXPECT_EQ(w.RzComboBox1->currentText(), "2024");
        EXPECT_EQ(w.RzComboBox2->currentText(), "5");
        QStringList years;
        for (int i = 0; i < w.RzComboBox1->count(); ++i)
            years << w.RzComboBox1->itemText(i);
        EXPECT_EQ(years, (QStringList{"2023", "2024"}));
        EXPECT_EQ(numbers(ds), (QStringList{"C1", "C2", "C8"}));

        // The time of the environment shows as a time of day.
        int column = -1;
        for (int i = 0; i < w.DBGridEh1->gridColumnCount(); ++i)
            if (w.DBGridEh1->gridColumn(i).fieldName == "环境状态时间")
                column = i;
        ASSERT_GE(column, 0);
        ASSERT_TRUE(ds.locate("计量器具编号", "C1"));
        EXPECT_EQ(w.DBGridEh1->model()->index(ds.recNo() - 1, column).data().toString(),
                  "14:05:09");

        const struct
        {
            int state;
            const char* month;
            const char* year;
            QStringList expected;
        } cases[] = {
            {1, "5", "2024", {"C3"}},
            {2, "5", "2024", {}},
            {2, "4", "2024", {"C4"}},
            {3, "5", "2024", {"C7"}},
            {4, "5", "2024", {"C1", "C2", "C3", "C7", "C8"}},
            {4, "全部", "2024", {"C1", "C2", "C3", "C4", "C7", "C8"}},
            {0, "全部", "2023", {"C6"}},
            {0, "5", "2024", {"C1", "C2", "C8"}},
        };
        for (const auto& c : cases) {
            w.RG_State->button(c.state)->click();
            w.RzComboBox2->setCurrentText(c.month);
            w.RzComboBox1->setCurrentText(c.year);
            EXPECT_EQ(numbers(ds), c.expected) << c.state << c.month << c.year;
        }

        // The result node filters on the record's own result.
        w.RG_State->button(4)->click();
        w.RzComboBox2->setCurrentText("全部");
        const auto nodes = w.TV_OtherOpation->findItems("检定结果", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(nodes.size(), 1);
        QTreeWidgetItem* unassigned = nodes.first()->child(0);
        ASSERT_NE(unassigned, nullptr);
        EXPECT_EQ(unassigned->text(0), "<未指定>");
        w.TV_OtherOpation->setCurrentItem(unassigned);
        w.TV_OtherOpationClick();
        EXPECT_EQ(numbers(ds), (QStringList{"C2", "C8"}));
        w.TV_OtherOpation->setCurrentItem(w.TV_OtherOpation->topLevelItem(0));
        w.TV_OtherOpationClick();
        EXPECT_EQ(numbers(ds), (QStringList{"C1", "C2", "C3", "C4", "C7", "C8"}));
    });
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// Deleting a 待检 record puts the instrument back to 正常 and takes the notice
// line along; a 检后待修 record (after the second question) its repair row
// too, while its notice line stays with the notice. Older history stays.
TEST_P(ItemMeasureListTest, DeleteReturnsTheInstrumentAndLeavesNothingBehind)
{
    withList([this](TFrm_ItemMeasure& w) {
        current(w, "C1");
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(workflow("C1"), "正常");
        EXPECT_EQ(left("C1"), 0);
        EXPECT_EQ(committedCount("select count(*) from 修理库 where 计量器具编号 = 'C1'"), 1);
        EXPECT_EQ(numbers(w.ADS_ItemMeasure), (QStringList{"C2", "C8"}));

        // A cancelled second question leaves everything as it was.
        w.RG_State->button(3)->click();
        current(w, "C7");
        messages->answer(mb::IdOk);
        messages->answer(mb::IdCancel);
        triggerAction(w.bbDel);
        EXPECT_EQ(workflow("C7"), "检后待修");
        EXPECT_EQ(left("C7"), 3);
        messages->answer(mb::IdOk);
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(workflow("C7"), "正常");
        EXPECT_EQ(left("C7"), 1);
        EXPECT_EQ(committedValue("select 计量器具编号 from 检定通知明细").toString(), "C7");
        EXPECT_EQ(committedCount("select count(*) from 检定通知明细"), 1);

        // A finished record whose instrument is already in a newer
        // calibration leaves the instrument where the newer one put it.
        RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'C4'");
        RunSql(db(), "insert into 器具检定 (计量器具编号, 维修检定状态, 录入日期, 使用部门层次编号) "
                     "values ('C4', '待检', ?, 'D1|')",
               {QDateTime(QDate(2024, 5, 9), QTime(0, 0))});
        w.RG_State->button(2)->click();
        w.RzComboBox2->setCurrentText("4");
        current(w, "C4");
        messages->answer(mb::IdOk);
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(workflow("C4"), "待检");
        EXPECT_EQ(left("C4"), 1);
    });
}

// Batch delete removes only 待检 and 正在检定 records; without the
// calibration right only 待检 ones, and a single delete of another state is
// refused.
TEST_P(ItemMeasureListTest, BatchDeleteSkipsWhatTheWorkflowProtects)
{
    withList([this](TFrm_ItemMeasure& w) {
        w.RG_State->button(4)->click();
        w.RzComboBox2->setCurrentText("全部");
        choose(w, {"C2", "C3", "C4", "C7"});
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(messages->texts().last(), "删除完成！");
        EXPECT_EQ(workflow("C3"), "正常");
        EXPECT_EQ(left("C3"), 0);
        for (const char* kept : {"C2", "C4", "C7"})
            EXPECT_GT(left(kept), 0) << kept;
        EXPECT_EQ(numbers(w.ADS_ItemMeasure), (QStringList{"C1", "C2", "C4", "C7", "C8"}));

        LoginMeasurePopedomFlag = false;
        current(w, "C4");
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "您没有删除此数据的权限！");
        EXPECT_EQ(left("C4"), 1);
        w.DBGridEh1->clearSelection();
        choose(w, {"C1", "C8"});
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(left("C1"), 0);
        EXPECT_EQ(left("C8"), 0);
        EXPECT_EQ(workflow("C8"), "正常");
    });
}

// A record another operator deleted after the list read it fails the
// delete, single and batch, in the calibration list and the certificate
// list: nothing is said deleted that was not, and a batch keeps all of its
// other records.
TEST_P(ItemMeasureListTest, ARecordDeletedElsewhereFailsTheDelete)
{
    const QString failed = "删除发生错误，请重新启动软件后重新操作！";
    const auto deleteElsewhere = [this](const char* number) {
        RunSql(otherConnection(), "delete from 器具检定 where 计量器具编号 = ?", {number});
    };
    withList([&](TFrm_ItemMeasure& w) {
        current(w, "C8");
        deleteElsewhere("C8");
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), failed);
        EXPECT_FALSE(messages->texts().contains("删除成功！"));
        EXPECT_EQ(workflow("C8"), "待检");

        messages->clear();
        w.RG_State->button(4)->click();
        w.RzComboBox2->setCurrentText("全部");
        w.DBGridEh1->clearSelection();
        choose(w, {"C1", "C3"});
        deleteElsewhere("C3");
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(messages->texts().last(), failed);
        EXPECT_FALSE(messages->texts().contains("删除完成！"));
        EXPECT_EQ(left("C1"), 2);
        EXPECT_EQ(workflow("C1"), "待检");
    });
    // Two finished records in the certificate list; one goes elsewhere.
    RunSql(db(), "update 器具检定 set 维修检定状态 = '检定完毕', 录入日期 = ? where 计量器具编号 = 'C6'",
           {QDateTime(QDate(2024, 4, 2), QTime(0, 0))});
    messages->clear();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_ItemCertificate&>(d);
        DataSet& ds = w.ADS_ItemMeasure;
        w.RzComboBox2->setCurrentText("4");
        EXPECT_EQ(numbers(ds), (QStringList{"C4", "C6"}));
        w.DBGridEh1->clearSelection();
        choose(w, {"C4", "C6"});
        deleteElsewhere("C4");
        messages->answer(mb::IdYes);
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(messages->texts().last(), failed);
        EXPECT_FALSE(messages->texts().contains("删除成功！"));
        EXPECT_EQ(numbers(ds), (QStringList{"C6"}));
        d.reject();
    });
    ShowItemCertificate();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'C6'"), 1);
}

// The deletes decide on the state the list shows; another operator moves
// the record on before the command: the stored state must still allow the
// delete, or nothing goes and the message names the instrument. A batch
// fails whole.
TEST_P(ItemMeasureListTest, ARecordMovedOnElsewhereIsNotDeleted)
{
    const auto moveElsewhere = [this](const char* number, const char* state) {
        RunSql(otherConnection(), "update 器具检定 set 维修检定状态 = ? where 计量器具编号 = ?",
               {state, number});
    };
    const struct
    {
        const char* name;
        bool right;      // the operator's calibration right
        bool batch;      // 批量删除 of C1 and C8, else 删除 of C8
        const char* now; // C8's state once the other operator is done
    } cases[] = {
        {"finished, with the right", true, false, "检定完毕"},
        {"in calibration, without the right", false, false, "正在检定"},
        {"finished, batch", true, true, "检定完毕"},
        {"in calibration, batch without the right", false, true, "正在检定"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "update 器具检定 set 维修检定状态 = '待检' where 计量器具编号 in ('C1', 'C8')");
        messages->clear();
        LoginMeasurePopedomFlag = c.right;
        withList([&](TFrm_ItemMeasure& w) {
            if (c.batch)
                choose(w, {"C1", "C8"});
            else
                current(w, "C8");
            moveElsewhere("C8", c.now);
            triggerAction(c.batch ? w.bbBatchDelete : w.bbDel);
            EXPECT_EQ(messages->texts().last(), CalibrationDeleteRefusedText("C8"));
            EXPECT_FALSE(messages->texts().contains("删除成功！"));
            EXPECT_FALSE(messages->texts().contains("删除完成！"));
        });
        EXPECT_EQ(left("C8"), 1);
        EXPECT_EQ(left("C1"), 2);
        EXPECT_EQ(workflow("C8"), "待检");
        EXPECT_EQ(workflow("C1"), "待检");
    }
    // With the right, a record that moved between 待检 and 正在检定 still
    // goes: neither asks the extra question.
    LoginMeasurePopedomFlag = true;
    RunSql(db(), "update 器具检定 set 维修检定状态 = '待检' where 计量器具编号 = 'C8'");
    messages->clear();
    withList([&](TFrm_ItemMeasure& w) {
        current(w, "C8");
        moveElsewhere("C8", "正在检定");
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
    });
    EXPECT_EQ(left("C8"), 0);
}

// Modify refuses an empty choice and one holding a 检后待修 record; batch
// delete refuses an empty choice.
TEST_P(ItemMeasureListTest, EditAndBatchDeleteNeedAFittingChoice)
{
    withList([this](TFrm_ItemMeasure& w) {
        w.RG_State->button(4)->click();
        w.DBGridEh1->clearSelection();
        triggerAction(w.bbEdit);
        triggerAction(w.bbBatchDelete);
        choose(w, {"C1", "C7"});
        triggerAction(w.bbEdit);
        EXPECT_EQ(messages->texts(),
                  (QStringList{"请选择要修改的数据，您可以按下Ctrl选择多条数据！",
                               "请选择要删除的数据，您可以按下Ctrl选择多条数据，批量删除操作，"
                               "只能删除待检或者正在检定的器具！",
                               "您选择的数据存在检后待修的器具，不能执行批量修改！"}));
        EXPECT_EQ(left("C1"), 2);
    });
}

// A calibration added from the list is in the list once the editor closes,
// and so is a batch change of the chosen records.
TEST_P(ItemMeasureListTest, TheListShowsWhatTheEditorSaved)
{
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, "
                 "使用部门层次编号, 确认间隔, 检定周期值, 检定周期单位) values "
                 "('C9', '卡尺', '在用', '正常', 'D1|', '有效期管理', '6', '月')");
    withList([this](TFrm_ItemMeasure& w) {
        runner->then([](QDialog& d) {
            auto& picker = static_cast<TFrm_PubCustomerSel&>(d);
            picker.RzBmpButton2Click();
            picker.Btn_OKClick();
        });
        runner->then([](QDialog& d) {
            auto& editor = static_cast<TFrm_ItemMeasureEdit&>(d);
            EXPECT_EQ(editor.ADS_List.recordCount(), 1);
            editor.Btn_OKClick();
            EXPECT_TRUE(editor.isHidden());
        });
        triggerAction(w.bbAdd);
        EXPECT_EQ(workflow("C9"), "待检");
        EXPECT_EQ(numbers(w.ADS_ItemMeasure), (QStringList{"C1", "C2", "C8", "C9"}));
        EXPECT_EQ(w.ADS_ItemMeasure.value("计量器具编号").toString(), "C9");

        w.DBGridEh1->clearSelection();
        choose(w, {"C1", "C8"});
        runner->then([](QDialog& d) {
            auto& editor = static_cast<TFrm_ItemMeasureEdit&>(d);
            ASSERT_TRUE(test::clickButton(editor.RB_Doing));
            editor.Btn_OKClick();
            EXPECT_TRUE(editor.isHidden());
        });
        triggerAction(w.bbEdit);
        EXPECT_EQ(workflow("C1"), "正在检定");
        EXPECT_EQ(numbers(w.ADS_ItemMeasure), (QStringList{"C2", "C9"}));
    });
}

// The certificate list shows the finished records of the chosen year and
// month within the scope; deleting one leaves its notice line with the
// notice and the instrument, which may have moved on, as it is.
TEST_P(ItemMeasureListTest, CertificatesShowTheFinishedRecordsAndKeepTheInstrument)
{
    for (const auto& [number, depart, entered, notice] :
         {std::tuple{"C10", "D1|", "2024-05-08", "N3"}, std::tuple{"C11", "D3|", "2024-05-09", ""}}) {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 使用部门层次编号) "
               "values (?, '压力表', '待检', ?)",
               {number, depart});
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 录入日期, "
               "使用部门层次编号, 检定通知编号) values (?, '压力表', '检定完毕', ?, ?, ?)",
               {number, QDateTime(QDate::fromString(entered, "yyyy-MM-dd"), QTime(0, 0)), depart,
                notice});
    }
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                 "('N3', 'C10', '检定完毕')");
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_ItemCertificate&>(d);
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        EXPECT_EQ(w.windowTitle(), "计量证书管理");
        EXPECT_FALSE(w.bbAdd->isVisible());
        EXPECT_FALSE(w.bbEdit->isVisible());
        DataSet& ds = w.ADS_ItemMeasure;
        EXPECT_EQ(numbers(ds), (QStringList{"C10"}));
        const struct
        {
            const char *year, *month;
            QStringList expected;
        } cases[] = {
            {"2024", "全部", {"C10", "C4"}},
            {"2024", "4", {"C4"}},
            {"2023", "5", {}},
            {"2024", "5", {"C10"}},
        };
        for (const auto& c : cases) {
            w.RzComboBox1->setCurrentText(c.year);
            w.RzComboBox2->setCurrentText(c.month);
            EXPECT_EQ(numbers(ds), c.expected) << c.year << c.month;
        }
        ASSERT_TRUE(ds.locate("计量器具编号", "C10"));
        triggerAction(w.bbDel);
        EXPECT_EQ(numbers(ds), QStringList());
        d.reject();
    });
    ShowItemCertificate();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(left("C10"), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'C10'"), 0);
    EXPECT_EQ(workflow("C10"), "待检");
    EXPECT_EQ(left("C11"), 1);
}

// "打印" offers the certificates and their designers; a certificate of an
// empty list says there is nothing to print.
TEST_P(ItemMeasureListTest, CertificatesNeedARecord)
{
    withList([this](TFrm_ItemMeasure& w) {
        QStringList prints, designs;
        for (QAction* a : w.PM_Certificate->actions())
            prints << a->text();
        for (QAction* a : w.PM_Design->actions())
            designs << a->text();
        EXPECT_EQ(prints, (QStringList{"检定证书（A5）-样式1", "校准证书（A5）-样式1", "器具合格证",
                                       "器具合格证套打", "合格证1", "合格证2"}));
        EXPECT_EQ(designs,
                  (QStringList{"设计检定证书（A5）-样式1", "设计校准证书（A5）-样式1", "设计器具合格证",
                               "设计器具合格证套打", "设计合格证1", "设计合格证2"}));
        w.RzComboBox1->setCurrentText("2023");
        w.RzComboBox2->setCurrentText("1");
        ASSERT_TRUE(w.ADS_ItemMeasure.isEmpty());
        triggerAction(w.FPrintActions[2]);
        EXPECT_EQ(messages->texts(), QStringList{"没有可以打印的数据"});

        // With a record the label opens in the preview, which saves it.
        w.RzComboBox1->setCurrentText("2024");
        w.RzComboBox2->setCurrentText("5");
        current(w, "C8");
        const QTemporaryDir dir;
        const QString pdf = dir.filePath("label.pdf");
        messages->answerText(pdf);
        bool shown = false;
        runner->then([&](QDialog& d) {
            auto* preview = qobject_cast<TFrm_ReportPreview*>(&d);
            ASSERT_NE(preview, nullptr);
            shown = true;
            QAction* save = d.findChild<QAction*>("bbSavePdf");
            ASSERT_NE(save, nullptr);
            save->trigger();
            d.reject();
        });
        triggerAction(w.FPrintActions[2]);
        EXPECT_TRUE(shown);
        EXPECT_EQ(messages->texts(), QStringList{"没有可以打印的数据"});
        const QString printed = test::PdfText(pdf);
        EXPECT_TRUE(printed.contains("C8")) << printed.toStdString();
        EXPECT_TRUE(printed.contains("Kelvora")) << printed.toStdString();

        // A designer opens the operator's own copy of the template.
        triggerAction(w.FDesignActions[1]);
        ASSERT_FALSE(messages->openedUrls().isEmpty());
        const QString copy = messages->openedUrls().last().toLocalFile();
        EXPECT_TRUE(copy.endsWith("/report/校准证书样式1(A5).htm")) << copy.toStdString();
        EXPECT_TRUE(QFileInfo::exists(copy));
    });
}

// 器具合格证套打 prints each value where the stock has its caption: a name
// of 36 characters stays on its one line (set smaller, or cut) and the
// values below it keep their places.
TEST_P(ItemMeasureListTest, OverprintLabelKeepsEveryValueInItsBox)
{
    auto print = [&](const QString& name, const QString& file) {
        RunSql(db(),
               "update 器具检定 set 计量器具名称 = ?, 规格型号 = 'YB-150', 新检定结果 = '合格', "
               "新检定日期 = ?, 新有效日期 = ?, 本次检定员 = '李刚' where 计量器具编号 = 'C8'",
               {name, QDateTime(QDate(2024, 5, 7), QTime(0, 0)), QDateTime(QDate(2025, 5, 6), QTime(0, 0))});
        QList<test::PdfWord> words;
        withList([&](TFrm_ItemMeasure& w) {
            w.RzComboBox1->setCurrentText("2024");
            w.RzComboBox2->setCurrentText("5");
            current(w, "C8");
            messages->answerText(file);
            runner->then([](QDialog& d) {
                QAction* save = d.findChild<QAction*>("bbSavePdf");
                ASSERT_NE(save, nullptr);
                save->trigger();
                d.reject();
            });
            triggerAction(w.FPrintActions[3]);
        });
        EXPECT_EQ(test::PdfPageCount(file), 1);
        return test::PdfWords(file);
    };
    const QTemporaryDir dir;
    const QList<test::PdfWord> shortLabel = print("压力表", dir.filePath("short.pdf"));
    const QString longName = "精密数字压力表带温度补偿及远传信号输出功能特殊防爆型号甲乙丙丁戊己庚辛壬";
    ASSERT_EQ(longName.size(), 36);
    const QList<test::PdfWord> longLabel = print(longName, dir.filePath("long.pdf"));
    auto find = [](const QList<test::PdfWord>& words, const QString& text) {
        for (const test::PdfWord& w : words)
            if (w.text.contains(text))
                return w.box;
        ADD_FAILURE() << "not printed: " << text.toStdString();
        return QRectF();
    };
    for (const char* value : {"C8", "YB-150", "合格", "2024-05-07", "2025-05-06", "李刚"}) {
        const QRectF before = find(shortLabel, value), after = find(longLabel, value);
        EXPECT_NEAR(after.top(), before.top(), 0.5) << value;
        EXPECT_NEAR(after.left(), before.left(), 0.5) << value;
    }
    // The long name keeps to the name's line, and within its box's width.
    const QRectF name = find(shortLabel, "压力表");
    const QRectF spec = find(shortLabel, "YB-150");
    QRectF printed;
    for (const test::PdfWord& w : longLabel)
        if (longName.startsWith(w.text.left(2)) || longName.contains(w.text))
            printed |= w.box;
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_GE(printed.top(), name.top() - 1);
    EXPECT_LT(printed.bottom(), spec.top());
    EXPECT_LE(printed.left(), name.left() + 0.5);
    EXPECT_LT(printed.right(), name.left() + 189 * 0.75);
}

// The A5 certificates keep to their one sheet when 计量标准 holds the text
// that "选择计量检定标准" builds, and their PDF text reads back as typed
// (a Simplified Chinese face: no radicals in place of characters).
TEST_P(ItemMeasureListTest, CertificatesFitOneSheetAndReadBack)
{
    const QString standard = StandardText(
        {"本次检定所用计量标准器具均经上级计量技术机构检定合格，并在有效期内使用；标准器具的量值可溯源至国家计量基准。",
         "0.05级活塞式压力计标准装置", "(0.1～60)MPa", "U=0.05%(k=2)",
         "[2019]国量标京证字第088号", "2026-12-31 00:00:00"});
    RunSql(db(),
           "update 器具检定 set 计量标准 = ?, 详细检定结果 = ?, 备注 = ?, 送检单位 = ?, "
           "检验规范名称 = ?, 检验规范代号 = ?, 本次批准主任 = ?, 本次核验员 = ?, 本次检定员 = ?, "
           "新检定结果 = '合格', 本次检定地点 = ? where 计量器具编号 = 'C8'",
           {standard,
            "示值误差：符合要求\n回程误差：符合要求\n轻敲位移：符合要求\n指针偏转平稳性：符合要求\n"
            "零位：符合要求\n外观：符合要求",
            "随机附件齐全，铅封完好；送检时附带上次检定证书复印件一份。",
            "东方仪表有限公司动力车间", "弹性元件式一般压力表、压力真空表和真空表检定规程",
            "JJG 52-2013", "王力", "赵车", "李刚", "本所压力实验室"});
    withList([this](TFrm_ItemMeasure& w) {
        w.RzComboBox1->setCurrentText("2024");
        w.RzComboBox2->setCurrentText("5");
        current(w, "C8");
        const QTemporaryDir dir;
        for (int print : {0, 1}) {
            SCOPED_TRACE(print);
            const QString pdf = dir.filePath(QString("certificate%1.pdf").arg(print));
            messages->answerText(pdf);
            bool shown = false;
            runner->then([&](QDialog& d) {
                QAction* save = d.findChild<QAction*>("bbSavePdf");
                ASSERT_NE(save, nullptr);
                shown = true;
                save->trigger();
                d.reject();
            });
            triggerAction(w.FPrintActions[print]);
            EXPECT_TRUE(shown);
            EXPECT_EQ(test::PdfPageCount(pdf), 1);
            const QString text = test::PdfText(pdf);
            for (const char* typed :
                 {"批准人：王力", "核验员：赵车", "李刚", "（盖章）", "0.05级活塞式压力计标准装置",
                  "[2019]国量标京证字第088号", "2026-12-31", "轻敲位移：符合要求", "随机附件齐全",
                  "东方仪表有限公司动力车间", "压力表", "52-2013"})
                EXPECT_TRUE(text.contains(QString::fromUtf8(typed))) << typed << "\n"
                                                                     << text.toStdString();
            for (const QChar c : text)
                EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
                    << "a radical in place of a character: U+" << std::hex << int(c.unicode());
        }
    });
}

KELVORA_DB_TEST_SUITE(ItemMeasureListTest);

// An operator without the calibration right may correct only records that
// are still 待检: 修改检定 of a finished record is refused as its delete is,
// and the record and the register keep their states. A record he opened as
// 待检 and another operator finished meanwhile is not turned back either.
TEST_P(ItemMeasureListTest, WithoutTheRightFinishedRecordsAreNotTurnedBack)
{
    CurrentOperator op;
    op.userName = "operator";
    op.measurePopedomFlag = false;
    op.dataScope = "(使用部门层次编号 in ('D1|'))";
    SetCurrentOperator(op);
    // C4 finished this month, so that the list of 检定完毕 shows it.
    RunSql(db(), "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 = 'C4'");
    RunSql(db(), "update 器具检定 set 录入日期 = ? where 计量器具编号 = 'C4'",
           {QDateTime(QDate(2024, 5, 8), QTime(0, 0))});
    const auto recordState = [this](const char* number) {
        return committedValue("select 维修检定状态 from 器具检定 where 计量器具编号 = ?",
                              {QString(number)})
            .toString();
    };
    withList([&](TFrm_ItemMeasure& w) {
        ASSERT_TRUE(test::clickButton(qobject_cast<QAbstractButton*>(w.RG_State->button(2))));
        w.DBGridEh1->clearSelection();
        choose(w, {"C4"});
        triggerAction(w.bbEdit);
        EXPECT_EQ(messages->texts().value(0), "您没有修改此数据的权限！");
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(recordState("C4"), "检定完毕");
        EXPECT_EQ(workflow("C4"), "正常");
        EXPECT_EQ(numbers(w.ADS_ItemMeasure), QStringList{"C4"});

        // A 待检 record the list shows him, which another operator has
        // finished since: his save is refused and changes nothing.
        messages->clear();
        ASSERT_TRUE(test::clickButton(qobject_cast<QAbstractButton*>(w.RG_State->button(0))));
        w.DBGridEh1->clearSelection();
        choose(w, {"C8"});
        RunSql(otherConnection(),
               "update 器具检定 set 维修检定状态 = '检定完毕' where 计量器具编号 = 'C8'");
        runner->then([this](QDialog& d) {
            auto& editor = static_cast<TFrm_ItemMeasureEdit&>(d);
            EXPECT_TRUE(editor.RB_Wait->isChecked());
            EXPECT_FALSE(editor.RB_Done->isEnabled());
            editor.PageControl->setCurrentWidget(editor.Memo_Remark->parentWidget());
            ASSERT_TRUE(test::typeText(editor.Memo_Remark, "复核"));
            ASSERT_TRUE(test::clickButton(editor.frame.Btn_OK));
            EXPECT_TRUE(messages->texts().join("\n").contains("已被其他用户修改"))
                << messages->texts().join("\n").toStdString();
            ASSERT_TRUE(test::clickButton(editor.frame.Btn_Cancel));
        });
        triggerAction(w.bbEdit);
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(recordState("C8"), "检定完毕");

        // Still 待检, his correction is saved and the record stays 待检.
        messages->clear();
        w.DBGridEh1->clearSelection();
        choose(w, {"C1"});
        runner->then([](QDialog& d) {
            auto& editor = static_cast<TFrm_ItemMeasureEdit&>(d);
            editor.PageControl->setCurrentWidget(editor.Memo_Remark->parentWidget());
            ASSERT_TRUE(test::typeText(editor.Memo_Remark, "复核"));
            ASSERT_TRUE(test::clickButton(editor.frame.Btn_OK));
        });
        triggerAction(w.bbEdit);
        EXPECT_FALSE(runner->pending());
    });
    EXPECT_EQ(recordState("C1"), "待检");
    EXPECT_EQ(committedValue("select 备注 from 器具检定 where 计量器具编号 = 'C1'").toString(),
              "复核");
}
