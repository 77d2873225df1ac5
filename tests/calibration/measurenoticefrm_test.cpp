// The due query and the notice windows as the operator uses them: the
// query and its hand-back, a new notice with picked instruments, the state
// commands with 置为待检, the delete refusal and the mail hook, on both kinds.
#include "calibration/duequery.h"
#include "calibration/measurenotice.h"
#include "calibration/workflowsave.h"
#include "calibration/noticereport.h"
#include "calibration/widgets/duequeryfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/widgets/recordpicker.h"
#include "tests/support/gridtitles.h"
#include "tests/support/lockholder.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace kelvora;
using test::triggerAction;

class NoticeWindowTest : public test::WindowTest
{
protected:
    // Notice TZ-C of one sender without a mobile number and thirty lines,
    // enough for two A5 pages.
    void addLongNotice()
    {
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期, 送检部门, 送检者) values "
                     "('TZ-C', ?, '一车间', '李明')",
               {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
        for (int i = 0; i < 30; ++i)
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, 规格型号, "
                   "使用部门层次编号, 维修检定状态) values ('TZ-C', ?, '压力表', 'Y-100', 'D1|', "
                   "'待通知')",
                   {QString("L%1").arg(i, 2, 10, QChar('0'))});
    }
    // Runs a print command and saves its preview with "导出PDF" to pdf.
    void printToPdf(QAction* print, const QString& pdf)
    {
        messages->answerText(pdf);
        runner->then([](QDialog& d) {
            d.findChild<QAction*>("bbSavePdf")->trigger();
            d.reject();
        });
        triggerAction(print);
    }
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2025, 1, 31), QTime(9, 0)));
        const struct
        {
            const char *number, *valid, *state, *depart, *use;
        } items[] = {
            {"A1", "2025-01-31", "正常", "D1|", "在用"}, {"A2", "2025-02-28", "正常", "D1|", "在用"},
            {"A3", "2025-03-01", "正常", "D1|", "在用"}, {"A4", "2025-02-10", "待检", "D1|", "在用"},
            {"A5", "2025-02-10", "正常", "D2|", "在用"}, {"A6", "2025-02-10", "正常", "D1|", "封存"},
        };
        for (const auto& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 维修检定状态, 状态, "
                   "有效日期, 使用部门层次编号, 确认间隔, 检定周期值, 检定周期单位) values "
                   "(?, '压力表', 'YLB', ?, ?, ?, ?, '有效期管理', '12', '月')",
                   {i.number, i.state, i.use,
                    QDateTime(QDate::fromString(i.valid, "yyyy-MM-dd"), QTime(0, 0)), i.depart});
        CurrentOperator op;
        op.userName = "admin";
        op.sysId = "7";
        op.measurePopedomFlag = true;
        op.dataScope = "(使用部门层次编号 in ('D1|'))";
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        MeasureNoticeMailHook() = nullptr;
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    static QStringList numbers(const DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "计量器具编号").toString();
        list.sort();
        return list;
    }
    static void choose(DBGridEh* grid, const DataSet& ds, const QStringList& chosen)
    {
        ASSERT_TRUE(test::chooseRows(grid, ds, chosen));
    }
    QString workflow(const QString& number)
    {
        return committedValue("select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }
    // Notice N1 of this month with A1 in 待通知, A2 in 已通知 and A4 in 待检.
    void addNotice()
    {
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values ('N1', ?)",
               {QDateTime(QDate(2025, 1, 20), QTime(0, 0))});
        for (const auto& [number, state] :
             {std::pair{"A1", "待通知"}, std::pair{"A2", "已通知"}, std::pair{"A4", "待检"}}) {
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, "
                   "使用部门层次编号, 维修检定状态) values ('N1', ?, '压力表', 'D1|', ?)",
                   {number, state});
            RunSql(db(), "update 器具库 set 维修检定状态 = ? where 计量器具编号 = ?",
                   {state, number});
        }
    }
    void withNotices(const std::function<void(TFrm_MeasureNotice&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_MeasureNotice&>(d));
            d.reject();
        });
        ShowMeasureNotice();
        EXPECT_FALSE(runner->pending());
    }
};

// The notice list and its lines show every column title whole.
TEST_P(NoticeWindowTest, ColumnTitlesAreWhole)
{
    withNotices([](TFrm_MeasureNotice& w) {
        ASSERT_GT(w.DBGridEh1->gridColumnCount(), 5);
        ASSERT_GT(w.DBGridEh2->gridColumnCount(), 5);
        EXPECT_EQ(test::ClippedGridTitles(w.DBGridEh1), QStringList());
        EXPECT_EQ(test::ClippedGridTitles(w.DBGridEh2), QStringList());
    });
}

// The picker opens empty, queries "1 月内" on the clock's day, and hands
// back a condition of values; the state 全部 asks first.
TEST_P(NoticeWindowTest, DueQueryHandsBackItsCondition)
{
    DataFilter condition;
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        EXPECT_TRUE(w.ADS_QueryOutTime.isEmpty());
        EXPECT_FALSE(w.bbMakeNotice->isVisible());
        test::clickButton(w.RB3);
        EXPECT_TRUE(w.Edt3->hasFocus() || !w.isActiveWindow());
        test::typeText(w.Edt3, "1");
        test::clickButton(w.Btn_Query);
        // The list shows instruments out of use too; the hand-back leaves them out.
        EXPECT_EQ(numbers(w.ADS_QueryOutTime), (QStringList{"A1", "A2", "A6"}));
        w.RzComboBox1->setCurrentText("全部");
        test::clickButton(w.Btn_Query);
        EXPECT_EQ(numbers(w.ADS_QueryOutTime), (QStringList{"A1", "A2", "A4", "A6"}));
        // Not a whole number: the query fails and says so.
        test::typeText(w.Edt3, "x");
        test::clickButton(w.Btn_Query);
        EXPECT_EQ(messages->texts().last(), "数据查询失败，请重新启动软件后重试！");
        EXPECT_FALSE(w.ADS_QueryOutTime.isActive());
        // The kept condition is the last successful one.
        test::typeText(w.Edt3, "1");
        test::clickButton(w.Btn_Query);
        messages->answer(mb::IdCancel);
        triggerAction(w.bbSelectOk);
        EXPECT_EQ(messages->texts().last(),
                  "器具的“维修检定状态”需为“正常”状态，是否继续选择？");
        messages->answer(mb::IdOk);
        triggerAction(w.bbSelectOk);
    });
    EXPECT_EQ(ShowQueryOutTime("1", &condition), "0");
    QVariantList params;
    QStringList got;
    for (const QSqlRecord& r : SelectRows(
             db(), RegisterStatement(db(), condition, "计量器具编号", true, params), params))
        got << r.value(0).toString();
    got.sort();
    EXPECT_EQ(got, (QStringList{"A1", "A2", "A4"}));

    // Closed any other way: "-1".
    runner->then([](QDialog& d) { d.reject(); });
    EXPECT_EQ(ShowQueryOutTime("1", &condition), "-1");
}

// The due query lists its instruments by number whatever order they were
// stored or changed in.
TEST_P(NoticeWindowTest, DueQueryListsByInstrumentNumber)
{
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 状态, 有效日期, "
           "使用部门层次编号) values ('A0', '压力表', '正常', '在用', ?, 'D1|')",
           {QDateTime(QDate(2025, 2, 1), QTime(0, 0))});
    RunSql(db(), "update 器具库 set 计量器具名称 = '压力计' where 计量器具编号 = 'A1'");
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        test::clickButton(w.RB3);
        test::typeText(w.Edt3, "1");
        test::clickButton(w.Btn_Query);
        QStringList shown;
        for (int i = 1; i <= w.ADS_QueryOutTime.recordCount(); ++i)
            shown << w.ADS_QueryOutTime.valueAt(i, "计量器具编号").toString();
        EXPECT_EQ(shown, (QStringList{"A0", "A1", "A2", "A6"}));
        d.reject();
    });
    DataFilter condition;
    EXPECT_EQ(ShowQueryOutTime("1", &condition), "-1");
}

// A new notice from the list: the picker offers only instruments at rest,
// in use and within the scope; the save writes the lines, moves them to
// 待通知 and counts them.
TEST_P(NoticeWindowTest, NewNoticeTakesThePickedInstruments)
{
    QStringList offered;
    withNotices([&](TFrm_MeasureNotice& w) {
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        EXPECT_EQ(w.RzComboBox1->currentText(), "2025");
        EXPECT_EQ(w.RzComboBox2->currentText(), "1");
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&e, true), QStringList());
            EXPECT_FALSE(e.Date_Received->isChecked());
            EXPECT_EQ(e.FDataSet->value("制定日期").toDateTime().date(), QDate(2025, 1, 31));
            runner->then([&](QDialog& p) {
                auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
                for (int no = 1; no <= picker.ADS_Select.recordCount(); ++no)
                    offered << picker.ADS_Select.valueAt(no, "计量器具编号").toString();
                picker.RzBmpButton2Click();
                picker.Btn_OKClick();
            });
            test::clickButton(e.Btn_Select);
            EXPECT_EQ(numbers(e.ADS_Item), (QStringList{"A1", "A2", "A3"}));
            // Without a number the save is refused.
            e.Btn_OKClick();
            EXPECT_EQ(messages->texts().last(),
                      "请填写检定通知编号，您可以双击编辑框，系统将自动生成检定通知编号！");
            test::typeText(e.Edt_Number, "TZ-01");
            e.Btn_OKClick();
        });
        triggerAction(w.bbAdd);
        EXPECT_EQ(w.CurrentNotice(), "TZ-01");
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A3"}));
    });
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"A1", "A2", "A3"}));
    for (const char* n : {"A1", "A2", "A3"})
        EXPECT_EQ(workflow(n), "待通知") << n;
    EXPECT_EQ(committedCount("select 待通知数量 from 检定通知 where 检定通知编号 = 'TZ-01'"), 3);
    EXPECT_EQ(committedValue("select 操作员编号 from 检定通知 where 检定通知编号 = 'TZ-01'").toString(),
              "7");
}

// 置为待检 on lines in 待通知, 已通知 and 待检 writes two calibration records;
// the counts follow; a notice with a 待检 line is not deleted; the mail
// command hands the notice to the hook.
TEST_P(NoticeWindowTest, ToCheckWritesRecordsForOpenLinesOnly)
{
    addNotice();
    QString mailed;
    MeasureNoticeMailHook() = [&mailed](QWidget*, DataSet* notices, DataSet*) {
        mailed = notices->text("检定通知编号");
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_EQ(w.CurrentNotice(), "N1");
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A4"}));
        EXPECT_EQ(w.Lab_Count2->text(), "当前记录数：3条");

        triggerAction(w.bbStateToCheck);
        EXPECT_EQ(messages->texts().last(), "请先选择数据，您可以按下Ctrl键进行多选！");

        choose(w.DBGridEh2, w.ADS_OutTime, {"A1", "A2", "A4"});
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateToCheck);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(w.ADS_MeasureNotice.value("待检数量").toInt(), 3);

        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "此检定通知中，存在已经待检的器具，不能删除！");

        triggerAction(w.bbSendMail);
    });
    EXPECT_EQ(mailed, "N1");
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 2);
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 检定通知编号 = 'N1' and "
                             "维修检定状态 = '待检' and 计量器具编号 in ('A1', 'A2')"),
              2);
    for (const char* n : {"A1", "A2", "A4"})
        EXPECT_EQ(workflow(n), "待检") << n;
    EXPECT_EQ(committedCount("select count(*) from 检定通知"), 1);
}

// The line commands: 全部置为已通知 moves only open lines, a single line in
// 待检 is refused by the delete, several lines lose only their open ones;
// the header editor keeps the number; deleting the notice returns only the
// instruments it holds to 正常; lines come in from the due query.
TEST_P(NoticeWindowTest, LineCommandsKeepToTheWorkflow)
{
    addNotice();
    withNotices([&](TFrm_MeasureNotice& w) {
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(workflow("A1"), "已通知");
        EXPECT_EQ(workflow("A4"), "待检");
        EXPECT_EQ(w.ADS_MeasureNotice.value("已通知数量").toInt(), 2);

        choose(w.DBGridEh2, w.ADS_OutTime, {"A4"});
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineDel);
        EXPECT_EQ(messages->texts().last(), "此数据已经不能删除！");
        w.DBGridEh2->clearSelection();
        choose(w.DBGridEh2, w.ADS_OutTime, {"A1", "A4"});
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A2", "A4"}));
        EXPECT_EQ(workflow("A1"), "正常");

        // The header editor shows the number but does not let it change.
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEditAgain&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&e, true), QStringList());
            EXPECT_TRUE(e.Edt_Number->isReadOnly());
            EXPECT_EQ(e.Edt_Number->text(), "N1");
            test::typeText(e.Edt_Month, "一月");
            e.Btn_OKClick();
        });
        triggerAction(w.bbEdit);

        // 到期查询新增: the picker's condition; A3 comes in, A4 is not at rest.
        runner->then([](QDialog& d) {
            auto& q = static_cast<TFrm_QueryOutTime&>(d);
            test::clickButton(q.RB3);
            test::typeText(q.Edt3, "2");
            test::clickButton(q.Btn_Query);
            triggerAction(q.bbSelectOk);
        });
        triggerAction(w.bbLineAddDue);
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A3", "A4"}));
        EXPECT_EQ(workflow("A3"), "待通知");

        // A notice without a 待检 line goes whole; A4's calibration keeps it.
        RunSql(db(), "update 检定通知明细 set 维修检定状态 = '正在检定' where 计量器具编号 = 'A4'");
        RunSql(db(), "update 器具库 set 维修检定状态 = '正在检定' where 计量器具编号 = 'A4'");
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_TRUE(w.ADS_MeasureNotice.isEmpty());
    });
    EXPECT_EQ(committedValue("select count(*) from 检定通知明细").toInt(), 0);
    for (const char* n : {"A1", "A2", "A3"})
        EXPECT_EQ(workflow(n), "正常") << n;
    EXPECT_EQ(workflow("A4"), "正在检定");
}

// 生成通知单 from the standalone query: the editor starts with the queried
// instruments that are in use and within the scope; its save makes the
// notice.
TEST_P(NoticeWindowTest, DueQueryMakesANotice)
{
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        EXPECT_FALSE(w.bbSelectOk->isVisible());
        triggerAction(w.bbMakeNotice);
        EXPECT_EQ(messages->texts().last(), "没有可以生成检定通知单的数据");
        test::clickButton(w.RB1);
        test::typeText(w.Edt1, "30");
        test::clickButton(w.Btn_Query);
        EXPECT_EQ(numbers(w.ADS_QueryOutTime), (QStringList{"A1", "A2", "A3", "A6"}));
        runner->then([](QDialog& e) {
            auto& edit = static_cast<TFrm_MeasureNoticeEdit&>(e);
            EXPECT_EQ(numbers(edit.ADS_Item), (QStringList{"A1", "A2", "A3"}));
            // Removing one before the save leaves it at rest.
            ASSERT_TRUE(edit.ADS_Item.locate("计量器具编号", "A3"));
            test::clickButton(edit.Btn_Delete);
            test::typeText(edit.Edt_Number, "TZ-02");
            edit.Btn_OKClick();
        });
        triggerAction(w.bbMakeNotice);
        d.reject();
    });
    EXPECT_EQ(ShowQueryOutTime("0"), "-1");
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'TZ-02'"), 2);
    EXPECT_EQ(workflow("A1"), "待通知");
    EXPECT_EQ(workflow("A3"), "正常");
}

// The print commands preview the current notice's template; without a
// notice they say so.
TEST_P(NoticeWindowTest, PrintsPreviewTheCurrentNotice)
{
    withNotices([&](TFrm_MeasureNotice& w) {
        triggerAction(w.bbPrintCurrent[0]);
        EXPECT_EQ(messages->texts().last(), "没有可以打印的检定通知单");
        triggerAction(w.bbLinePrintRegister);
        EXPECT_EQ(messages->texts().last(), "没有可以打印的送检登记表");
        triggerAction(w.bbDesign[1]);
        EXPECT_EQ(messages->texts().last(), "请先选择检定通知单");
    });
    addNotice();
    const int said = int(messages->texts().size());
    withNotices([&](TFrm_MeasureNotice& w) {
        const int before = runner->shown();
        for (QAction* a : {w.bbPrintCurrent[0], w.bbPrintAll[1], w.bbLinePrintRegister}) {
            runner->then([](QDialog& d) { d.reject(); });
            triggerAction(a);
        }
        EXPECT_EQ(runner->shown(), before + 3);
    });
    EXPECT_EQ(messages->texts().size(), said) << messages->texts().join("|").toStdString();
}

// 打印当前全部检定通知单 prints each notice of the month under its own
// header, a page per notice, in every style: the second notice's number,
// department and sender stand over its own line only.
TEST_P(NoticeWindowTest, PeriodPrintPutsEachNoticeUnderItsOwnHeader)
{
    const struct
    {
        const char *notice, *depart, *sender, *item;
        int day;
    } notices[] = {{"TZ-A", "质量检验与计量管理部", "李明", "A1", 10},
                   {"TZ-B", "一车间", "王强", "A2", 12}};
    for (const auto& n : notices) {
        RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期, 送检部门, 送检者) values (?, ?, ?, ?)",
               {n.notice, QDateTime(QDate(2025, 1, n.day), QTime(0, 0)), n.depart, n.sender});
        RunSql(db(),
               "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, 规格型号, "
               "使用部门层次编号, 维修检定状态) values (?, ?, '压力表', ?, 'D1|', '待通知')",
               {n.notice, n.item, QString("型号-") + n.item});
    }
    const QTemporaryDir dir;
    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_EQ(w.ADS_MeasureNotice.recordCount(), 2);
        for (int style = 0; style < 3; ++style) {
            SCOPED_TRACE(style + 1);
            const QString pdf = dir.filePath(QString("all%1.pdf").arg(style + 1));
            messages->answerText(pdf);
            runner->then([](QDialog& d) {
                QAction* save = d.findChild<QAction*>("bbSavePdf");
                ASSERT_NE(save, nullptr);
                save->trigger();
                d.reject();
            });
            triggerAction(w.bbPrintAll[style]);
            ASSERT_EQ(test::PdfPageCount(pdf), 2);
            const QStringList pages = test::PdfText(pdf).split('\f');
            for (int p = 0; p < 2; ++p) {
                const auto& own = notices[p];
                const auto& other = notices[1 - p];
                const QString page = pages.value(p);
                for (const char* expected : {own.notice, own.depart, own.item})
                    EXPECT_TRUE(page.contains(QString::fromUtf8(expected)))
                        << expected << "\n" << page.toStdString();
                if (style < 2) {
                    EXPECT_TRUE(page.contains(QString::fromUtf8(own.sender))) << page.toStdString();
                }
                for (const char* foreign : {other.notice, other.depart, other.sender})
                    EXPECT_FALSE(page.contains(QString::fromUtf8(foreign)))
                        << foreign << "\n" << page.toStdString();
                EXPECT_FALSE(page.contains(QString("型号-") + other.item)) << page.toStdString();
            }
        }
    });
}

// The notice styles as handed out: style 2 prints no empty brackets after
// a sender without a mobile number; style 3 (A5) of a notice of many lines
// runs over two pages with its column titles on each.
TEST_P(NoticeWindowTest, NoticeStylesPrintTidily)
{
    addLongNotice();
    const QTemporaryDir dir;
    withNotices([&](TFrm_MeasureNotice& w) {
        for (int style : {1, 2}) {
            const QString pdf = dir.filePath(QString("style%1.pdf").arg(style + 1));
            printToPdf(w.bbPrintCurrent[style], pdf);
            const QString text = test::PdfText(pdf);
            EXPECT_TRUE(text.contains("L29")) << text.toStdString();
            if (style == 1) {
                EXPECT_TRUE(text.contains("送检者：李明")) << text.toStdString();
                EXPECT_FALSE(text.contains("（）")) << text.toStdString();
            } else {
                ASSERT_EQ(test::PdfPageCount(pdf), 2);
                const QStringList pages = text.split('\f');
                EXPECT_TRUE(pages.value(1).contains("器具编号")) << pages.value(1).toStdString();
            }
        }
    });
}

// The A5 notice (style 3) of 30 lines, alone (两页) and with a notice of one
// line after it in the month's print (三页, the second notice on a page of
// its own, the pages counted through both), rendered as pictures: the
// table's left border runs beside every line's number and a line closes
// every line, the first page's last too; the column titles at the top of
// every page have their top line.
TEST_P(NoticeWindowTest, A5NoticeTableKeepsItsBordersOnEveryPage)
{
    addLongNotice();
    RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期, 送检部门, 送检者) values "
                 "('TZ-D', ?, '二车间', '王强')",
           {QDateTime(QDate(2025, 1, 20), QTime(0, 0))});
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, 规格型号, "
                 "使用部门层次编号, 维修检定状态) values ('TZ-D', 'M00', '压力表', 'Y-100', 'D1|', "
                 "'待通知')");
    const QTemporaryDir dir;
    const double dpi = 100, scale = dpi / 72;
    // Checks the print's pages; numbers: the lines' numbers it shows.
    const auto check = [&](const QString& pdf, int pageCount, int lines) {
        ASSERT_EQ(test::PdfPageCount(pdf), pageCount);
        QProcess render;
        render.start("pdftoppm", {"-r", QString::number(dpi), "-png", pdf, pdf + "-page"});
        ASSERT_TRUE(render.waitForFinished(60000) && render.exitCode() == 0);
        QList<QImage> pages;
        for (int p = 1; p <= pageCount; ++p) {
            pages << QImage(pdf + QString("-page-%1.png").arg(p));
            ASSERT_FALSE(pages.last().isNull()) << p;
        }
        const auto dark = [&](int page, double x, double y) {
            const QImage& image = pages[page - 1];
            const QPoint at(int(std::lround(x * scale)), int(std::lround(y * scale)));
            return image.rect().contains(at) && qGray(image.pixel(at)) < 128;
        };
        // A dark pixel on the line from a to b (points).
        const auto lineMet = [&](int page, QPointF a, QPointF b) {
            const int steps = int(std::ceil(QLineF(a, b).length() * scale)) + 1;
            for (int i = 0; i <= steps; ++i) {
                const QPointF at = a + (b - a) * (double(i) / steps);
                if (dark(page, at.x(), at.y()))
                    return true;
            }
            return false;
        };
        const QList<test::PdfWord> words = test::PdfWords(pdf);
        const QStringList texts = test::PdfText(pdf).split('\f');
        int numbers = 0;
        for (int page = 1; page <= pageCount; ++page) {
            EXPECT_TRUE(texts.value(page - 1).contains(QString("第 %1 页/共 %2页").arg(page).arg(pageCount)))
                << texts.value(page - 1).toStdString();
            const test::PdfWord* head = nullptr;
            for (const test::PdfWord& word : words)
                if (word.page == page && word.text == "序号")
                    head = &word;
            ASSERT_NE(head, nullptr) << page;
            // Above the title 序号, up to 6 pt: the head's top line.
            const double x = head->box.center().x();
            EXPECT_TRUE(lineMet(page, {x, head->box.top() - 6}, {x, head->box.top() - 0.5}))
                << "no top line over the column titles on page " << page;
            for (const test::PdfWord& word : words) {
                bool isNumber = false;
                word.text.toInt(&isNumber);
                if (word.page != page || !isNumber || word.box.left() > head->box.left())
                    continue;
                ++numbers;
                // Left of each line's number, up to 6 pt: the table's left
                // border; below it, up to 8 pt, its bottom line.
                const double y = word.box.center().y(), mid = word.box.center().x();
                EXPECT_TRUE(lineMet(page, {word.box.left() - 6, y}, {word.box.left() - 0.3, y}))
                    << "no left border beside line " << word.text.toStdString() << " on page " << page;
                EXPECT_TRUE(lineMet(page, {mid, word.box.bottom() + 0.3}, {mid, word.box.bottom() + 8}))
                    << "no line below line " << word.text.toStdString() << " on page " << page;
            }
        }
        EXPECT_EQ(numbers, lines);
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_TRUE(w.ADS_MeasureNotice.locate("检定通知编号", "TZ-C"));
        {
            SCOPED_TRACE("打印当前检定通知单");
            const QString pdf = dir.filePath("current.pdf");
            printToPdf(w.bbPrintCurrent[2], pdf);
            check(pdf, 2, 30);
        }
        {
            SCOPED_TRACE("打印当前全部检定通知单");
            const QString pdf = dir.filePath("all.pdf");
            printToPdf(w.bbPrintAll[2], pdf);
            check(pdf, 3, 31);
            EXPECT_TRUE(test::PdfText(pdf).split('\f').value(2).contains("TZ-D"));
        }
    });
}

// An operator of department D1| sees and changes only the lines of his
// department: a notice of another department's instruments is not listed,
// the commands pass over the other lines, the notice holding them is not
// deleted and the prints leave them out.
TEST_P(NoticeWindowTest, LinesKeepToTheOperatorsScope)
{
    addNotice();
    RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values ('N2', ?)",
           {QDateTime(QDate(2025, 1, 21), QTime(0, 0))});
    for (const char* notice : {"N1", "N2"})
        RunSql(db(),
               "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, "
               "使用部门层次编号, 维修检定状态) values (?, 'A5', '压力表', 'D2|', '待通知')",
               {notice});
    RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'A5'");
    const auto lineOfA5 = [&](const char* notice) {
        return committedValue("select 维修检定状态 from 检定通知明细 where 检定通知编号 = ? and "
                              "计量器具编号 = 'A5'",
                              {notice})
            .toString();
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        EXPECT_EQ(w.ADS_MeasureNotice.recordCount(), 1);
        EXPECT_EQ(w.ADS_MeasureNotice.text("检定通知编号"), "N1");
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A4"}));

        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(workflow("A1"), "已通知");
        EXPECT_EQ(workflow("A5"), "待通知");
        EXPECT_EQ(lineOfA5("N1"), "待通知");

        // The notice holds a line outside the scope: it stays whole.
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(),
                  "此检定通知中，存在您的数据权限以外的器具，不能删除！");
        EXPECT_EQ(w.ADS_MeasureNotice.recordCount(), 1);
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'N1'"), 4);

    // A command handed another department's number passes over it.
    EXPECT_EQ(DeleteNoticeLines(db(), "N1", {"A5"}, LoginDataScope), 0);
    EXPECT_EQ(SetNoticeLineState(db(), "N2", {"A5"}, NoticeNotified, LoginDataScope), 0);
    EXPECT_TRUE(SetNoticeLinesToCheck(db(), "N2", {"A5"}, "7", "admin", LoginDataScope).isEmpty());
    EXPECT_EQ(lineOfA5("N2"), "待通知");
    EXPECT_EQ(workflow("A5"), "待通知");
    QStringList printed;
    for (const QVariantMap& row : NoticeReportRows(db(), 2025, 1, LoginDataScope, DataFilter()))
        printed << row.value("计量器具编号").toString();
    printed.sort();
    EXPECT_EQ(printed, (QStringList{"A1", "A2", "A4"}));
    // Within the scope nothing is passed over.
    QVariantList params;
    EXPECT_EQ(SelectRows(db(), NoticeListStatement(db(), 2025, 1, WidestScope, params), params).size(),
              2);
}

// The notice editor's context menu "自动编号设置" checks the role's function
// as the main window's command does: a role with the notices but without
// the numbering settings is told so.
TEST_P(NoticeWindowTest, NumberingSettingsFromTheEditorNeedTheirFunction)
{
    SetGrantedFunctions({FunctionMeasureNotice});
    withNotices([&](TFrm_MeasureNotice& w) {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            QAction* settings = nullptr;
            for (QAction* a : e.Edt_Number->actions())
                if (a->text() == "自动编号设置")
                    settings = a;
            ASSERT_TRUE(settings);
            messages->clear();
            const int shown = runner->shown();
            settings->trigger();
            EXPECT_EQ(runner->shown(), shown);
            EXPECT_EQ(messages->texts(), QStringList{NoPermissionText()});
            d.reject();
        });
        triggerAction(w.bbAdd);
    });
    // Without the notices' function the editor does not open at all.
    SetGrantedFunctions({});
    DataSet notices;
    notices.setCommandText("select * from 检定通知 where 1 <> 1");
    notices.open();
    messages->clear();
    const int shown = runner->shown();
    EXPECT_EQ(ShowMeasureNoticeEdit(nullptr, &notices, nullptr), "-1");
    EXPECT_EQ(runner->shown(), shown);
    EXPECT_EQ(messages->texts(), QStringList{NoPermissionText()});
}

// 置为已通知 and 置为待检 on a line another operator deleted after the list
// read it write nothing, name the instrument and never say "设置成功！".
TEST_P(NoticeWindowTest, StateCommandsOnALineDeletedElsewhereRefuse)
{
    addNotice();
    const struct
    {
        const char* number;
        QAction* TFrm_MeasureNotice::*command;
    } cases[] = {{"A1", &TFrm_MeasureNotice::bbStateNotified},
                 {"A2", &TFrm_MeasureNotice::bbStateToCheck}};
    withNotices([&](TFrm_MeasureNotice& w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.number);
            messages->clear();
            w.DBGridEh2->clearSelection();
            choose(w.DBGridEh2, w.ADS_OutTime, {c.number});
            const QSqlDatabase other = otherConnection();
            RunSql(other, "delete from 检定通知明细 where 计量器具编号 = ?", {c.number});
            RunSql(other, "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 = ?",
                   {c.number});
            messages->answer(mb::IdYes);
            triggerAction(w.*c.command);
            EXPECT_EQ(messages->texts().last(), WorkflowWrites::RecordGoneText(c.number));
            EXPECT_FALSE(messages->texts().contains("设置成功！"));
            EXPECT_EQ(workflow(c.number), "正常");
        }
    });
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
}

// While another program holds the file past the busy time, the line
// commands write nothing: not the lines, not the register, not a
// calibration record; the operator reads the busy words once, and the same
// command passes once the file is free.
TEST_P(NoticeWindowTest, StateCommandsRefusedAsBusyWriteNothing)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    addNotice();
    const QString busy = QStringLiteral("数据库正被其他程序使用，请稍后再试！");
    const struct
    {
        const char* what;
        QStringList chosen;
        QAction* TFrm_MeasureNotice::*command;
    } cases[] = {{"全部置为已通知", {}, &TFrm_MeasureNotice::bbStateAllNotified},
                 {"置为已通知", {"A1"}, &TFrm_MeasureNotice::bbStateNotified},
                 {"置为待检", {"A1", "A2"}, &TFrm_MeasureNotice::bbStateToCheck}};
    withNotices([&](TFrm_MeasureNotice& w) {
        RunSql(db(), "PRAGMA busy_timeout = 200");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            messages->clear();
            w.DBGridEh2->clearSelection();
            choose(w.DBGridEh2, w.ADS_OutTime, c.chosen);
            {
                test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 1500);
                ASSERT_TRUE(writer.held());
                messages->answer(mb::IdYes);
                triggerAction(w.*c.command);
            }
            EXPECT_EQ(messages->texts().count(busy), 1) << messages->texts().join('|').toStdString();
            EXPECT_FALSE(messages->texts().contains("设置成功！"));
            EXPECT_EQ(workflow("A1"), "待通知");
            EXPECT_EQ(workflow("A2"), "已通知");
            EXPECT_EQ(committedValue("select 维修检定状态 from 检定通知明细 where 计量器具编号 = 'A1'")
                          .toString(),
                      "待通知");
            EXPECT_EQ(committedCount("select count(*) from 器具检定"), 0);
        }
        // Free again: the same command passes.
        messages->clear();
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(workflow("A1"), "已通知");
    });
}

// A line another operator has moved on (待检) or deleted since the list was
// read is not deleted, and the delete does not say it was.
TEST_P(NoticeWindowTest, DeleteOfALineChangedElsewhereSaysItCannot)
{
    addNotice();
    const struct
    {
        const char* number;
        const char* change;
    } cases[] = {{"A1", "update 检定通知明细 set 维修检定状态 = '待检' where 计量器具编号 = ?"},
                 {"A2", "delete from 检定通知明细 where 计量器具编号 = ?"}};
    withNotices([&](TFrm_MeasureNotice& w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.number);
            messages->clear();
            w.DBGridEh2->clearSelection();
            choose(w.DBGridEh2, w.ADS_OutTime, {c.number});
            const int before = committedCount("select count(*) from 检定通知明细");
            RunSql(otherConnection(), c.change, {c.number});
            messages->answer(mb::IdOk);
            triggerAction(w.bbLineDel);
            EXPECT_EQ(messages->texts().value(0), "确实要删除您所选择计量器具吗？");
            EXPECT_EQ(messages->texts().value(1), "此数据已经不能删除！")
                << messages->texts().join("|").toStdString();
            EXPECT_EQ(committedCount("select count(*) from 检定通知明细"),
                      before - (QString(c.change).startsWith("delete") ? 1 : 0));
        }
    });
}

// An instrument the picker offered in use that another operator has sealed
// or scrapped since (allowed to him: it was at rest) joins no notice: the
// new-notice editor's save is refused by its name and keeps its entry, and
// 选择新增 of the list refuses the same way.
TEST_P(NoticeWindowTest, AnInstrumentPutOutOfUseMeanwhileIsRefusedByName)
{
    addNotice();
    const auto pickAllAndScrap = [this](const char* number, const char* usage) {
        runner->then([this, number, usage](QDialog& p) {
            auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
            picker.RzBmpButton2Click();
            picker.Btn_OKClick();
            RunSql(otherConnection(), "update 器具库 set 状态 = ? where 计量器具编号 = ?",
                   {usage, number});
        });
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        pickAllAndScrap("A3", "封存");
        messages->clear();
        triggerAction(w.bbLineAddSelect);
        EXPECT_EQ(messages->texts().value(0), WorkflowWrites::OutOfUseText("A3", "封存"));
        EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 计量器具编号 = 'A3'"), 0);
        RunSql(db(), "update 器具库 set 状态 = '在用' where 计量器具编号 = 'A3'");
        RunSql(db(), "delete from 检定通知明细");
        RunSql(db(), "delete from 检定通知");
        RunSql(db(), "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 in ('A1', 'A2', 'A3')");

        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            pickAllAndScrap("A2", "报废");
            test::clickButton(e.Btn_Select);
            ASSERT_TRUE(e.ADS_Item.locate("计量器具编号", "A2"));
            test::typeText(e.Edt_Number, "TZ-07");
            messages->clear();
            e.Btn_OKClick();
            EXPECT_EQ(messages->texts(), QStringList{WorkflowWrites::OutOfUseText("A2", "报废")});
            EXPECT_FALSE(e.isHidden());
            EXPECT_EQ(committedCount("select count(*) from 检定通知 where 检定通知编号 = 'TZ-07'"),
                      0);
            EXPECT_EQ(committedCount("select count(*) from 器具库 where 计量器具编号 = 'A2' and "
                                     "维修检定状态 = '正常'"),
                      1);
            ASSERT_TRUE(e.ADS_Item.locate("计量器具编号", "A2"));
            test::clickButton(e.Btn_Delete);
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'TZ-07' and "
                             "计量器具编号 = 'A2'"),
              0);
}

// An instrument the picker offered at rest that another operator has taken
// on since is not added: the whole add is refused by its name, from the
// list's 选择新增 and from the new-notice editor, which keeps its entry.
TEST_P(NoticeWindowTest, AnInstrumentMovedOnIsRefusedByName)
{
    addNotice();
    const auto pickAllAndMove = [this](const char* number) {
        runner->then([this, number](QDialog& p) {
            auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
            picker.RzBmpButton2Click();
            picker.Btn_OKClick();
            RunSql(otherConnection(), "update 器具库 set 维修检定状态 = '正在修理' "
                                      "where 计量器具编号 = ?",
                   {number});
        });
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        pickAllAndMove("A3");
        triggerAction(w.bbLineAddSelect);
        EXPECT_EQ(messages->texts().last(), WorkflowWrites::MovedText("A3"));
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A4"}));

        RunSql(db(), "delete from 检定通知明细");
        RunSql(db(), "delete from 检定通知");
        RunSql(db(), "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 in ('A1', 'A2', 'A3')");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            pickAllAndMove("A2");
            test::clickButton(e.Btn_Select);
            EXPECT_EQ(numbers(e.ADS_Item), (QStringList{"A1", "A2", "A3"}));
            test::typeText(e.Edt_Number, "TZ-02");
            // On SQLite the editor read before the other write: its save
            // begins its transaction afresh and reads the instruments as stored.
            e.Btn_OKClick();
            EXPECT_EQ(messages->texts(), QStringList{WorkflowWrites::MovedText("A2")});
            EXPECT_FALSE(e.isHidden());
            EXPECT_EQ(committedCount("select count(*) from 检定通知"), 0);
            // Without A2 the entry saves.
            ASSERT_TRUE(e.ADS_Item.locate("计量器具编号", "A2"));
            test::clickButton(e.Btn_Delete);
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'TZ-02'"), 2);
    EXPECT_EQ(workflow("A1"), "待通知");
    EXPECT_EQ(workflow("A2"), "正在修理");
    EXPECT_EQ(workflow("A3"), "待通知");
}

// A notice that loses its last line counts none; a reader is shown the
// counts of the lines within his scope, in the list and in the print's
// data, whatever another operator stored for all lines.
TEST_P(NoticeWindowTest, CountsFollowTheLinesAndTheReadersScope)
{
    RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期, 待通知数量) values ('N1', ?, 1)",
           {QDateTime(QDate(2025, 1, 20), QTime(0, 0))});
    for (const char* number : {"A1", "A5"})
        RunSql(db(),
               "insert into 检定通知明细 (检定通知编号, 计量器具编号, 使用部门层次编号, 维修检定状态) "
               "select 'N1', 计量器具编号, 使用部门层次编号, '待通知' from 器具库 where 计量器具编号 = ?",
               {number});
    RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 in ('A1', 'A5')");
    // Another operator, who sees both departments, counted both lines.
    RunSql(otherConnection(), "update 检定通知 set 待通知数量 = 2 where 检定通知编号 = 'N1'");
    const auto stored = [this] {
        const QList<QSqlRecord> rows = SelectRows(
            otherConnection(),
            "select 待通知数量, 已通知数量, 待检数量 from 检定通知 where 检定通知编号 = 'N1'");
        QStringList out;
        for (int i = 0; i < 3; ++i)
            out << (rows.first().isNull(i) ? QString("-") : rows.first().value(i).toString());
        return out.join(',');
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        EXPECT_EQ(w.ADS_MeasureNotice.value("待通知数量").toInt(), 1);
        QVariantList params;
        const QList<QSqlRecord> print = SelectRows(
            db(), NoticeReportStatement(db(), "N1", LoginDataScope, params), params);
        ASSERT_EQ(print.size(), 1);
        EXPECT_EQ(print.first().value("待通知数量").toInt(), 1);

        choose(w.DBGridEh2, w.ADS_OutTime, {"A1"});
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_TRUE(w.ADS_MeasureNotice.value("待通知数量").isNull());
        EXPECT_EQ(w.ADS_MeasureNotice.value("已通知数量").toInt(), 1);
        EXPECT_EQ(stored(), "1,1,-");

        // The other operator removes A5's line; this one removes A1's, the
        // last: the notice counts none.
        RunSql(otherConnection(), "delete from 检定通知明细 where 计量器具编号 = 'A5'");
        w.DBGridEh2->clearSelection();
        choose(w.DBGridEh2, w.ADS_OutTime, {"A1"});
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_TRUE(w.ADS_OutTime.isEmpty());
    });
    EXPECT_EQ(stored(), "-,-,-");
}

// Two operators set lines of one notice at once on the server: B has set
// A1 to 已通知 and not yet committed when A sets A3 from the list. A's count
// waits for B's and sees both.
TEST_P(NoticeWindowTest, TwoOperatorsOnOneNoticeStoreBothCounts)
{
    if (!isPostgres())
        GTEST_SKIP() << "SQLite's writer transaction lets one program write at a time";
    addNotice();
    RunSql(db(),
           "insert into 检定通知明细 (检定通知编号, 计量器具编号, 使用部门层次编号, 维修检定状态) "
           "values ('N1', 'A3', 'D1|', '待通知')");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'A3'");
    UpdateNoticeCounts(db(), "N1");
    const QSqlDatabase main = db();
    std::atomic<int> step{0};
    std::thread operatorB([&] {
        {
            QSqlDatabase b = QSqlDatabase::cloneDatabase(main, "operatorB");
            const bool opened = b.open();
            bool ok = opened && b.transaction();
            if (ok) {
                try {
                    SetNoticeLineState(b, "N1", {"A1"}, NoticeNotified, WidestScope);
                    UpdateNoticeCounts(b, "N1");
                } catch (const std::exception&) {
                    ok = false;
                }
            }
            step = ok ? 1 : -1;
            // Held until A waits on a lock, or a few seconds at most.
            QElapsedTimer held;
            held.start();
            while (ok && held.elapsed() < 5000) {
                QSqlQuery q(b);
                if (q.exec("select count(*) from pg_locks where not granted") && q.next() &&
                    q.value(0).toInt() > 0)
                    break;
                QThread::msleep(20);
            }
            if (ok)
                b.commit();
            b.close();
        }
        QSqlDatabase::removeDatabase("operatorB");
    });
    while (step == 0)
        QThread::msleep(5);
    ASSERT_EQ(step, 1);
    withNotices([&](TFrm_MeasureNotice& w) {
        choose(w.DBGridEh2, w.ADS_OutTime, {"A3"});
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
    });
    operatorB.join();
    const QList<QSqlRecord> rows = SelectRows(
        otherConnection(),
        "select 待通知数量, 已通知数量, 待检数量 from 检定通知 where 检定通知编号 = 'N1'");
    EXPECT_EQ(rows.first().value(0).toInt(), 0);
    EXPECT_EQ(rows.first().value(1).toInt(), 3);
    EXPECT_EQ(rows.first().value(2).toInt(), 1);
}

// Another program saves while the new-notice editor holds what it read:
// the number draw is not taken for a busy counter; the editor begins its
// read anew and gets its number.
TEST_P(NoticeWindowTest, TheNumberDrawAfterAnotherProgramsSaveGetsItsNumber)
{
    withNotices([&](TFrm_MeasureNotice& w) {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            runner->then([](QDialog& p) {
                auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
                picker.RzBmpButton2Click();
                picker.Btn_OKClick();
            });
            test::clickButton(e.Btn_Select);
            ASSERT_EQ(e.ADS_Item.recordCount(), 3);
            RunSql(otherConnection(), "insert into 人员管理 (人员编号, 姓名) values ('P9', '王五')");
            messages->clear();
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(messages->texts(), QStringList());
            EXPECT_FALSE(e.Edt_Number->text().trimmed().isEmpty());
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细"), 3);
}

// 置为已通知 on lines whose rows other sessions hold: on PostgreSQL the
// instrument's register row and the notice, each held past the time the
// other is released, so the command meets one after the other: it waits
// the bound in all, says busy once and writes nothing. On SQLite another
// program writes a while; the command waits for it and then runs.
TEST_P(NoticeWindowTest, ALineCommandOnRowsHeldElsewhereWaitsTheBoundInAll)
{
    addNotice();
    const int step = ServerLockWaitMs * 2 / 3;
    std::vector<std::unique_ptr<test::RowHolder>> holders;
    std::optional<test::SqliteWriteHolder> writer;
    if (isPostgres()) {
        holders.push_back(std::make_unique<test::RowHolder>(
            TDM::ConnectionName, "select 1 from 器具库 where 计量器具编号 = 'A2' for update",
            QVariantList{}, step));
        holders.push_back(std::make_unique<test::RowHolder>(
            TDM::ConnectionName, "select 1 from 检定通知 where 检定通知编号 = 'N1' for update",
            QVariantList{}, 2 * step));
    }
    qint64 waited = 0;
    withNotices([&](TFrm_MeasureNotice& w) {
        choose(w.DBGridEh2, w.ADS_OutTime, {"A1", "A2"});
        messages->clear();
        messages->answer(mb::IdYes);
        if (!isPostgres()) {
            writer.emplace(dm->ADOConnection().databaseName(), step);
            ASSERT_TRUE(writer->held());
        }
        QElapsedTimer took;
        took.start();
        triggerAction(w.bbStateNotified);
        waited = took.elapsed();
    });
    holders.clear();
    writer.reset();
    EXPECT_LT(waited, ServerLockWaitMs + 1000);
    if (isPostgres()) {
        EXPECT_GE(waited, ServerLockWaitMs - 200);
        EXPECT_EQ(messages->texts().mid(1),
                  QStringList{DBErrorText(DbErrorClass::Busy, QString())});
        EXPECT_EQ(workflow("A1"), "待通知");
        EXPECT_EQ(committedValue("select 维修检定状态 from 检定通知明细 where 计量器具编号 = 'A1'")
                      .toString(),
                  "待通知");
    } else {
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(workflow("A1"), "已通知");
    }
}

// A count whose bound lies past the calendar's last day lists everything
// due from today on, in days, weeks and months alike; an instrument another
// program stores meanwhile, due on the last day a date holds, is listed
// too, and one already overdue is not.
TEST_P(NoticeWindowTest, DueQueryWithAHugeCountListsEverythingFromToday)
{
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        w.RzComboBox1->setCurrentText("全部");
        {
            QSqlDatabase other = otherConnection();
            RunSql(other,
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 状态, 有效日期, "
                   "使用部门层次编号) values ('Z9', '压力表', '正常', '在用', ?, 'D1|'), "
                   "('Z0', '压力表', '正常', '在用', ?, 'D1|')",
                   {QDateTime(QDate(9999, 12, 31), QTime(0, 0)),
                    QDateTime(QDate(2025, 1, 30), QTime(0, 0))});
        }
        const QStringList everything{"A1", "A2", "A3", "A4", "A6", "Z9"};
        const struct
        {
            QRadioButton* choice;
            QLineEdit* count;
            const char* text;
        } cases[] = {
            {w.RB1, w.Edt1, "3000000"}, {w.RB1, w.Edt1, "2147483647"}, {w.RB2, w.Edt2, "500000"},
            {w.RB3, w.Edt3, "99999"},   {w.RB3, w.Edt3, "2147483647"},
        };
        for (const auto& c : cases) {
            messages->clear();
            test::clickButton(c.choice);
            test::typeText(c.count, c.text);
            test::clickButton(w.Btn_Query);
            EXPECT_EQ(numbers(w.ADS_QueryOutTime), everything) << c.text;
            EXPECT_EQ(messages->texts(), QStringList()) << c.text;
        }
        // A bound within the calendar still ends where it should.
        test::clickButton(w.RB3);
        test::typeText(w.Edt3, "1");
        test::clickButton(w.Btn_Query);
        EXPECT_EQ(numbers(w.ADS_QueryOutTime), (QStringList{"A1", "A2", "A4", "A6"}));
        d.reject();
    });
    DataFilter condition;
    EXPECT_EQ(ShowQueryOutTime("1", &condition), "-1");
}

// A notice made from the due query takes its instruments in the order the
// query listed them, by number or by the column the operator sorted on; its
// person boxes are wide enough for a name.
TEST_P(NoticeWindowTest, ANoticeFromTheDueQueryKeepsItsOrder)
{
    // Stored after the others, listed first by number.
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 状态, 有效日期, "
           "使用部门层次编号) values ('A0', '压力表', '正常', '在用', ?, 'D1|')",
           {QDateTime(QDate(2025, 2, 20), QTime(0, 0))});
    const auto inOrder = [](const DataSet& ds) {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "计量器具编号").toString();
        return list;
    };
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted by 有效日期" : "by number");
        QStringList listed;
        QStringList taken;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_QueryOutTime&>(d);
            test::clickButton(w.RB1);
            test::typeText(w.Edt1, "30");
            test::clickButton(w.Btn_Query);
            if (sorted) {
                int column = -1;
                for (int c = 0; c < w.DBGridEh1->gridColumnCount(); ++c)
                    if (w.DBGridEh1->gridColumn(c).fieldName == "有效日期")
                        column = c;
                ASSERT_GE(column, 0);
                // Twice: descending.
                for (int i = 0; i < 2; ++i)
                    emit w.DBGridEh1->horizontalHeader()->sectionClicked(column);
            }
            listed = inOrder(w.ADS_QueryOutTime);
            runner->then([&](QDialog& e) {
                auto& edit = static_cast<TFrm_MeasureNoticeEdit&>(e);
                taken = inOrder(edit.ADS_Item);
                EXPECT_EQ(test::ScreenFitProblems(&edit, true), QStringList());
                const int name = edit.fontMetrics().horizontalAdvance("欧阳建国某") + 30;
                for (QWidget* box : {static_cast<QWidget*>(edit.Edt_Maker),
                                     static_cast<QWidget*>(edit.Edt_Sender),
                                     static_cast<QWidget*>(edit.Edt_Receiver)})
                    EXPECT_GE(box->width(), name) << box->objectName().toStdString();
                e.reject();
            });
            triggerAction(w.bbMakeNotice);
            d.reject();
        });
        ShowQueryOutTime("0");
        listed.removeAll("A6"); // out of use: not taken
        EXPECT_EQ(listed, sorted ? (QStringList{"A3", "A2", "A0", "A1"})
                                 : (QStringList{"A0", "A1", "A2", "A3"}));
        EXPECT_EQ(taken, listed);
    }
}

// The register deleted A4 with its records while its line waited in 待检:
// the line is deleted like an open one, and the notice's counts follow.
TEST_P(NoticeWindowTest, AWaitingLineOfADeletedInstrumentCanBeDeleted)
{
    addNotice();
    UpdateNoticeCounts(db(), "N1");
    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_EQ(w.ADS_MeasureNotice.value("待检数量").toInt(), 1);
        choose(w.DBGridEh2, w.ADS_OutTime, {"A4"});
        {
            const QSqlDatabase other = otherConnection();
            RunSql(other, "delete from 器具检定 where 计量器具编号 = 'A4'");
            RunSql(other, "delete from 器具库 where 计量器具编号 = 'A4'");
        }
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineDel);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2"}));
        EXPECT_TRUE(w.ADS_MeasureNotice.value("待检数量").isNull());
        EXPECT_EQ(w.ADS_MeasureNotice.value("待通知数量").toInt(), 1);
        // A line in a state nothing here may change, whose instrument is
        // still registered, stays.
        RunSql(db(), "update 检定通知明细 set 维修检定状态 = '正在检定' where 计量器具编号 = 'A2'");
        w.OpenLines();
        choose(w.DBGridEh2, w.ADS_OutTime, {"A2"});
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineDel);
        EXPECT_EQ(messages->texts().last(), "此数据已经不能删除！");
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 计量器具编号 = 'A4'"), 0);
    EXPECT_TRUE(committedValue("select 待检数量 from 检定通知 where 检定通知编号 = 'N1'").isNull());
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 计量器具编号 = 'A2'"), 1);
}

// A notice whose only 待检 line is of an instrument the register deleted
// meanwhile is deleted whole; its open lines' instruments go back to 正常.
// While that instrument was registered the notice was refused.
TEST_P(NoticeWindowTest, ANoticeWhoseWaitingInstrumentWasDeletedCanBeDeleted)
{
    addNotice();
    withNotices([&](TFrm_MeasureNotice& w) {
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().last(), "此检定通知中，存在已经待检的器具，不能删除！");
        {
            const QSqlDatabase other = otherConnection();
            RunSql(other, "delete from 器具检定 where 计量器具编号 = 'A4'");
            RunSql(other, "delete from 器具库 where 计量器具编号 = 'A4'");
        }
        messages->clear();
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts(), QStringList{"确实要删除所选择的检定通知吗?"});
        EXPECT_TRUE(w.ADS_MeasureNotice.isEmpty());
    });
    EXPECT_EQ(committedCount("select count(*) from 检定通知"), 0);
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细"), 0);
    for (const char* n : {"A1", "A2"})
        EXPECT_EQ(workflow(n), "正常") << n;
}

// Another operator renames an instrument between the pick and the save:
// the line holds the instrument as stored when it is written, from the
// list's 选择新增 and from the new-notice editor alike.
TEST_P(NoticeWindowTest, ALineHoldsTheInstrumentAsStoredWhenWritten)
{
    addNotice();
    RunSql(db(),
           "insert into 器具库 (计量器具编号, 计量器具名称, 规格型号, 维修检定状态, 状态, 有效日期, "
           "使用部门层次编号) values ('A7', '温度计', 'T-1', '正常', '在用', ?, 'D1|')",
           {QDateTime(QDate(2025, 2, 1), QTime(0, 0))});
    // The picker offers A3 (or A7) as 压力表 (温度计); B renames it once picked.
    const auto pickAndRename = [this](const char* number, const char* shown, const char* renamed) {
        runner->then([this, number, shown, renamed](QDialog& p) {
            auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
            ASSERT_TRUE(picker.ADS_Select.locate("计量器具编号", number));
            EXPECT_EQ(picker.ADS_Select.value("计量器具名称").toString(), shown);
            picker.RzBmpButton2Click();
            picker.Btn_OKClick();
            RunSql(otherConnection(),
                   "update 器具库 set 计量器具名称 = ?, 规格型号 = 'X-9' where 计量器具编号 = ?",
                   {renamed, number});
        });
    };
    withNotices([&](TFrm_MeasureNotice& w) {
        RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'A7'");
        pickAndRename("A3", "压力表", "数字压力表");
        triggerAction(w.bbLineAddSelect);
        ASSERT_TRUE(w.ADS_OutTime.locate("计量器具编号", "A3"));
        EXPECT_EQ(w.ADS_OutTime.value("计量器具名称").toString(), "数字压力表");

        RunSql(db(), "update 器具库 set 维修检定状态 = '正常' where 计量器具编号 = 'A7'");
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            pickAndRename("A7", "温度计", "数字温度计");
            test::clickButton(e.Btn_Select);
            ASSERT_EQ(numbers(e.ADS_Item), QStringList{"A7"});
            EXPECT_EQ(e.ADS_Item.value("计量器具名称").toString(), "温度计");
            test::typeText(e.Edt_Number, "TZ-05");
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
    });
    for (const auto& [notice, number, name] :
         {std::tuple{"N1", "A3", "数字压力表"}, std::tuple{"TZ-05", "A7", "数字温度计"}}) {
        const QList<QSqlRecord> line = SelectRows(
            otherConnection(),
            "select 计量器具名称, 规格型号, 维修检定状态 from 检定通知明细 where 检定通知编号 = ? "
            "and 计量器具编号 = ?",
            {notice, number});
        ASSERT_EQ(line.size(), 1) << number;
        EXPECT_EQ(line.first().value(0).toString(), name);
        EXPECT_EQ(line.first().value(1).toString(), "X-9");
        EXPECT_EQ(line.first().value(2).toString(), "待通知");
    }
}

// A notice from the due query with the state 全部: the save takes the
// instruments at rest and tells which it left out and why; 到期查询新增 of
// the notice list does the same, and passes over the lines it holds.
TEST_P(NoticeWindowTest, ANoticeFromTheDueQuerySaysWhatItLeftOut)
{
    const QString leftOutA4 = "以下1台器具未加入检定通知：\n计量器具编号：A4，维修检定状态为"
                              "“待检”，只有“正常”的器具可以加入检定通知";
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        w.RzComboBox1->setCurrentText("全部");
        test::clickButton(w.RB3);
        test::typeText(w.Edt3, "1");
        test::clickButton(w.Btn_Query);
        runner->then([&](QDialog& e) {
            auto& edit = static_cast<TFrm_MeasureNoticeEdit&>(e);
            EXPECT_EQ(numbers(edit.ADS_Item), (QStringList{"A1", "A2", "A4"}));
            test::typeText(edit.Edt_Number, "TZ-03");
            messages->clear();
            edit.Btn_OKClick();
            EXPECT_TRUE(edit.isHidden());
            EXPECT_EQ(messages->texts(), QStringList{leftOutA4});
        });
        messages->answer(mb::IdOk);
        triggerAction(w.bbMakeNotice);
        d.reject();
    });
    ShowQueryOutTime("0");
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 检定通知编号 = 'TZ-03' and "
                             "计量器具编号 in ('A1', 'A2')"),
              2);
    EXPECT_EQ(committedCount("select count(*) from 检定通知明细 where 计量器具编号 = 'A4'"), 0);

    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_EQ(w.CurrentNotice(), "TZ-03");
        runner->then([](QDialog& d) {
            auto& q = static_cast<TFrm_QueryOutTime&>(d);
            q.RzComboBox1->setCurrentText("全部");
            test::clickButton(q.RB3);
            test::typeText(q.Edt3, "2");
            test::clickButton(q.Btn_Query);
            triggerAction(q.bbSelectOk);
        });
        messages->clear();
        messages->answer(mb::IdOk);
        triggerAction(w.bbLineAddDue);
        EXPECT_EQ(messages->texts().last(), leftOutA4);
        EXPECT_EQ(numbers(w.ADS_OutTime), (QStringList{"A1", "A2", "A3"}));
    });
    EXPECT_EQ(workflow("A3"), "待通知");
    EXPECT_EQ(workflow("A4"), "待检");
}

// A notice of 5,000 lines: 全部置为已通知 and 全部置为待检 move all of them
// together, or nothing when another operator changed one of them between
// the list's read and the command (the last instrument moved on, a line in
// the middle deleted): the refusal names it.
TEST_P(NoticeWindowTest, FiveThousandLinesMoveTogetherOrNotAtAll)
{
    constexpr int kCount = 5000;
    RunSql(db(), "insert into 检定通知 (检定通知编号, 制定日期) values ('N5', ?)",
           {QDateTime(QDate(2025, 1, 20), QTime(0, 0))});
    RunSql(db(), QString("with recursive n(i) as (select 1 union all select i + 1 from n where "
                         "i < %1) insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 状态, "
                         "使用部门层次编号, 确认间隔, 检定周期值, 检定周期单位) select 'M' || "
                         "(10000 + i), '压力表', '待通知', '在用', 'D1|', '有效期管理', '12', '月' "
                         "from n")
                     .arg(kCount));
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, "
                 "使用部门层次编号, 维修检定状态) select 'N5', 计量器具编号, 计量器具名称, "
                 "使用部门层次编号, '待通知' from 器具库 where 计量器具编号 like 'M%' order by "
                 "计量器具编号");
    UpdateNoticeCounts(db(), "N5");
    const auto count = [this](const QString& sql) { return committedCount(sql); };
    withNotices([&](TFrm_MeasureNotice& w) {
        ASSERT_EQ(w.CurrentNotice(), "N5");
        ASSERT_EQ(w.ADS_OutTime.recordCount(), kCount);

        RunSql(otherConnection(),
               "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = 'M15000'");
        messages->clear();
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllNotified);
        EXPECT_EQ(messages->texts().last(), WorkflowWrites::MovedText("M15000"));
        EXPECT_EQ(count("select count(*) from 检定通知明细 where 维修检定状态 = '已通知'"), 0);
        EXPECT_EQ(count("select count(*) from 器具库 where 维修检定状态 = '已通知'"), 0);

        RunSql(otherConnection(),
               "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'M15000'");
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllNotified);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(w.ADS_MeasureNotice.value("已通知数量").toInt(), kCount);
        EXPECT_EQ(count("select count(*) from 器具库 where 维修检定状态 = '已通知'"), kCount);

        RunSql(otherConnection(), "delete from 检定通知明细 where 计量器具编号 = 'M12500'");
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllToCheck);
        EXPECT_EQ(messages->texts().last(), WorkflowWrites::RecordGoneText("M12500"));
        EXPECT_EQ(count("select count(*) from 器具检定"), 0);
        EXPECT_EQ(count("select count(*) from 器具库 where 维修检定状态 = '待检' and "
                        "计量器具编号 like 'M%'"),
                  0);

        // The list read again after the refusal: the rest go.
        ASSERT_EQ(w.ADS_OutTime.recordCount(), kCount - 1);
        messages->answer(mb::IdYes);
        triggerAction(w.bbStateAllToCheck);
        EXPECT_EQ(messages->texts().last(), "设置成功！");
        EXPECT_EQ(w.ADS_MeasureNotice.value("待检数量").toInt(), kCount - 1);
    });
    EXPECT_EQ(count("select count(*) from 器具检定 where 检定通知编号 = 'N5' and 维修检定状态 = "
                    "'待检' and 新检定周期 = '12/月' and 新确认间隔 = '有效期管理'"),
              kCount - 1);
    EXPECT_EQ(count("select count(*) from 器具库 where 维修检定状态 = '待检' and 计量器具编号 like "
                    "'M%'"),
              kCount - 1);
    EXPECT_EQ(count("select count(*) from 检定通知明细 where 维修检定状态 = '待检'"), kCount - 1);
    // The records in the lines' order.
    EXPECT_EQ(committedValue("select 计量器具编号 from 器具检定 order by ID").toString(), "M10001");
}

// The new-notice editor's save of 5,000 instruments picked at rest: one
// another operator moved on after the pick refuses the whole save by name;
// without it the lines copy the register as stored (one renamed after the
// pick), in the order picked.
TEST_P(NoticeWindowTest, FiveThousandPickedInstrumentsAreSavedAsStored)
{
    constexpr int kCount = 5000;
    RunSql(db(), QString("with recursive n(i) as (select 1 union all select i + 1 from n where "
                         "i < %1) insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 状态, "
                         "使用部门层次编号) select 'M' || (10000 + i), '压力表', '正常', '在用', "
                         "'D1|' from n")
                     .arg(kCount));
    QStringList shown; // the editor's list as saved
    withNotices([&](TFrm_MeasureNotice& w) {
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureNoticeEdit&>(d);
            runner->then([this](QDialog& p) {
                auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
                picker.RzBmpButton2Click();
                picker.Btn_OKClick();
                const QSqlDatabase other = otherConnection();
                RunSql(other, "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = "
                              "'M13000'");
                RunSql(other, "update 器具库 set 计量器具名称 = '数字压力表' where 计量器具编号 = "
                              "'M14000'");
            });
            test::clickButton(e.Btn_Select);
            ASSERT_EQ(e.ADS_Item.recordCount(), kCount + 3); // A1, A2, A3 as well
            test::typeText(e.Edt_Number, "TZ-06");
            messages->clear();
            e.Btn_OKClick();
            EXPECT_EQ(messages->texts(), QStringList{WorkflowWrites::MovedText("M13000")});
            EXPECT_FALSE(e.isHidden());
            ASSERT_TRUE(e.ADS_Item.locate("计量器具编号", "M13000"));
            test::clickButton(e.Btn_Delete);
            for (int r = 1; r <= e.ADS_Item.recordCount(); ++r)
                shown << e.ADS_Item.valueAt(r, "计量器具编号").toString();
            e.Btn_OKClick();
            EXPECT_TRUE(e.isHidden());
        });
        triggerAction(w.bbAdd);
        EXPECT_EQ(w.ADS_OutTime.recordCount(), kCount + 2);
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 维修检定状态 = '待通知'"), kCount + 2);
    EXPECT_EQ(committedValue("select 计量器具名称 from 检定通知明细 where 计量器具编号 = 'M14000'")
                  .toString(),
              "数字压力表");
    EXPECT_EQ(committedCount("select 待通知数量 from 检定通知 where 检定通知编号 = 'TZ-06'"),
              kCount + 2);
    // The lines in the editor's order.
    QStringList picked;
    for (const QSqlRecord& r : SelectRows(otherConnection(),
                                          "select 计量器具编号 from 检定通知明细 where 检定通知编号 = "
                                          "'TZ-06' order by ID"))
        picked << r.value(0).toString();
    EXPECT_EQ(picked.size(), kCount + 2);
    EXPECT_EQ(picked, shown);
}

KELVORA_DB_TEST_SUITE(NoticeWindowTest);
