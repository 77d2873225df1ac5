// The plan and rate windows and the statistics lists: their trees, editors,
// generation, drill-down and figures, on both kinds of database.
#include "calibration/measureplan.h"
#include "calibration/widgets/measurecyclefrm.h"
#include "calibration/widgets/measureplanfrm.h"
#include "calibration/widgets/measurestatsfrm.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/pubpreview.h"
#include "tests/support/logcapture.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <type_traits>

#include <gtest/gtest.h>

using namespace kelvora;
using test::triggerAction;

namespace {

void ExpectFits(QWidget* window)
{
    const QStringList problems = test::ScreenFitProblems(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

QDateTime Day(const char* text)
{
    return QDateTime(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"), QTime(0, 0));
}

QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& caption)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void Select(TFrm_PlanTreeWindow& w, const QString& caption)
{
    QTreeWidgetItem* node = FindNode(w.TV_OtherOpation, caption);
    ASSERT_TRUE(node) << caption.toStdString();
    w.TV_OtherOpation->setCurrentItem(node);
    w.TV_OtherOpationClick();
}

} // namespace

class PlanWindows : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 6, 10), QTime(9, 0)));
        CurrentOperator op;
        op.userName = "admin";
        op.sysId = "1";
        op.measurePopedomFlag = true;
        op.dataScope = "(使用部门编号 in ('D1','D2'))";
        SetCurrentOperator(op);
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                     "(0, '一车间', 'D1', 'D1|'), (0, '二车间', 'D2', 'D2|'), (0, '三车间', 'D3', 'D3|')");
        const struct
        {
            const char *number, *depart, *due;
        } items[] = {{"P1", "D1", "2024-08-05"}, {"P2", "D1", "2025-08-10"},
                     {"P3", "D2", "2025-08-20"}, {"P4", "D3", "2025-08-21"}};
        for (const auto& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 有效日期) "
                   "values (?, '卡尺', ?, ?)",
                   {i.number, i.depart, Day(i.due)});
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    // The program's server session ends and the server takes no new
    // connection until reopen() is called.
    void loseServer()
    {
        QSqlDatabase admin = test::PgAdminConnection(*pg);
        RunSql(admin, QStringLiteral("alter database %1 allow_connections false").arg(pgDatabase));
        const QVariant pid = SelectValue(db(), "select pg_backend_pid()");
        SelectValue(admin, "select pg_terminate_backend(?)", {pid});
        for (int i = 0; i < 100 && SelectValue(admin, "select count(*) from pg_stat_activity "
                                                       "where pid = ?",
                                               {pid})
                                           .toInt() > 0;
             ++i)
            QThread::msleep(20);
    }
    void reopenServer()
    {
        RunSql(test::PgAdminConnection(*pg),
               QStringLiteral("alter database %1 allow_connections true").arg(pgDatabase));
    }
    // The plan Y5 (二〇二五年计划) and count instruments of department D1
    // calibrated by unit, the i-th due on due(i).
    void seedPlanInstruments(int count, const QString& unit, const std::function<QDate(int)>& due)
    {
        RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                     "values (0, 'Y5', '二〇二五年计划', ?, ?, 1)",
               {Day("2025-01-01"), Day("2025-12-31")});
        for (int i = 0; i < count; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 规格型号, 测量范围, 出厂编号, "
                   "使用部门编号, 检定周期, 检定日期, 有效日期, 检定单位) values "
                   "(?, '数字压力表', 'YB-150A', '(0~1.6)MPa', ?, 'D1', '12', ?, ?, ?)",
                   {QString("JL-2025-%1").arg(i, 3, 10, QChar('0')), QString("SN%1").arg(880000 + i),
                    Day("2024-03-01"), QDateTime(due(i), QTime(0, 0)), unit});
    }
    // The plan Y5 made again (复制增加), then its year and month prints
    // saved from their previews with 导出PDF; check reads each PDF.
    void printPlans(const std::function<void(const QString& pdf)>& check)
    {
        const QTemporaryDir dir;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
            Select(w, "二〇二五年计划");
            triggerAction(w.bbCopyAdd);
            for (QAction* print : {w.bbYearReport, w.bbMonthReport}) {
                SCOPED_TRACE(print->text().toStdString());
                const QString pdf = dir.filePath(print->objectName() + ".pdf");
                messages->answerText(pdf);
                bool shown = false;
                runner->then([&](QDialog& preview) {
                    QAction* save = preview.findChild<QAction*>("bbSavePdf");
                    ASSERT_NE(save, nullptr);
                    shown = true;
                    save->trigger();
                    preview.reject();
                });
                triggerAction(print);
                ASSERT_TRUE(shown);
                check(pdf);
            }
            d.reject();
        });
        ShowMeasurePlanNew();
        EXPECT_FALSE(runner->pending());
    }
    // The editor's boxes filled and saved.
    void fillEditor(const QString& code, const QString& name)
    {
        runner->then([code, name](QDialog& d) {
            auto& e = static_cast<TFrm_MeasurePlanEdit&>(d);
            ASSERT_TRUE(test::typeText(e.Edt_Code, code));
            ASSERT_TRUE(test::typeText(e.Edt_Name, name));
            test::pressKey(&e, Qt::Key_F5);
        });
    }
};

KELVORA_DB_TEST_SUITE(PlanWindows);

TEST_P(PlanWindows, PlansAreAddedBelowTheRootAndCodesStayUnique)
{
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, userid) values (0, 'X1', '他人计划', 2)");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        ExpectFits(&w);
        EXPECT_EQ(w.TV_OtherOpation->topLevelItemCount(), 1);
        EXPECT_EQ(w.RootNode()->childCount(), 0); // another operator's plan is not shown
        triggerAction(w.bbAdd);
        EXPECT_EQ(messages->texts().value(0), "顶级目录已经建立,请添加下级目录");
        triggerAction(w.dxBarLargeButton1); // the editor below
        ASSERT_EQ(w.RootNode()->childCount(), 1);
        EXPECT_EQ(w.RootNode()->child(0)->text(0), "2024年计划");
        triggerAction(w.dxBarLargeButton1); // a code of another operator's plan
        EXPECT_EQ(w.RootNode()->child(0)->childCount(), 0);
        EXPECT_EQ(messages->texts().value(1), "计划编号已经存在，请核对");
        d.reject();
    });
    fillEditor("Y24", "2024年计划");
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_MeasurePlanEdit&>(d);
        ExpectFits(&e);
        EXPECT_EQ(e.windowTitle(), "增加检定计划");
        ASSERT_TRUE(test::typeText(e.Edt_Code, "X1"));
        ASSERT_TRUE(test::typeText(e.Edt_Name, "重复"));
        test::pressKey(&e, Qt::Key_F5);
        EXPECT_TRUE(e.isVisible());
        messages->answer(mb::IdOk);
        d.reject();
    });
    ShowMeasurePlanNew();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedValue("select userid from 检定计划表 where 计划编号 = 'Y24'").toInt(), 1);
    EXPECT_EQ(committedValue("select parid from 检定计划表 where 计划编号 = 'Y24'").toInt(), 0);
}

TEST_P(PlanWindows, GenerationAsksBeforeReplacingAndDrillsDownByYearAndMonth)
{
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'L1', '跨年计划', ?, ?, 1)",
           {Day("2024-07-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(messages->texts().value(0), "请在左侧菜单中选择检定计划！");
        w.bbPlanReport->trigger();
        EXPECT_EQ(messages->texts().value(1), "请在左侧菜单中选择检定计划！");
        Select(w, "跨年计划");
        w.bbYearReport->trigger(); // nothing generated yet
        EXPECT_EQ(messages->texts().value(2), "没有可以打印的数据！");
        triggerAction(w.bbCopyAdd);
        // Two years of D1 and one of D2 within the scope, and the zero row.
        ASSERT_EQ(w.ADS_DepartYear.recordCount(), 4);
        EXPECT_EQ(w.DBGridEh2->footerText(w.DBGridEh2->gridColumnCount() - 1), "3");
        // Generating again asks first; Cancel keeps the rows.
        messages->answer(mb::IdCancel);
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(messages->texts().last(), "跨年计划的数据已经存在,是否重新生成?");
        EXPECT_EQ(w.ADS_DepartYear.recordCount(), 4);

        // The August cell of D1's 2025 row: that year's instrument only.
        ASSERT_TRUE(w.ADS_DepartYear.locate("年份", 2025));
        int aug = -1;
        for (int c = 0; c < w.DBGridEh2->gridColumnCount(); ++c)
            if (w.DBGridEh2->gridColumn(c).fieldName == "八月份")
                aug = c;
        ASSERT_GE(aug, 0);
        w.DBGridEh2->setCurrentIndex(w.DBGridEh2->model()->index(w.ADS_DepartYear.recNo() - 1, aug));
        w.GridDblClick();
        ASSERT_EQ(w.ADS_Detail.recordCount(), 1);
        EXPECT_EQ(w.ADS_Detail.text("计量器具编号"), w.ADS_DepartYear.text("使用部门编号") == "D1" ? "P2" : "P3");

        // The 8月 button asks for the year of a range over two.
        messages->answerText(QString("2025"));
        w.RzRapidFireButtons[7]->click();
        EXPECT_EQ(w.ADS_Detail.recordCount(), 2); // P2 and P3; P4 is outside the scope
        messages->answerText(std::nullopt);
        w.RzRapidFireButtons[7]->click();
        EXPECT_EQ(w.ADS_Detail.recordCount(), 2);
        w.RzRapidFireButtons[12]->click(); // 全部
        EXPECT_EQ(w.ADS_Detail.recordCount(), 3);
        d.reject();
    });
    ShowMeasurePlanNew();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from 年检计划汇总 where 计划编号 = 'L1'"), 4);
}

// A button and a command whose work throws a database error stop at their
// own slot: the operator reads it in the system's words, the database's own
// words (never a bound value) go to the error log, and the window goes on.
// 打印 beside the plan's rows is a clicked button; 检定计划报表 a command
// connected with a lambda.
TEST_P(PlanWindows, ButtonAndCommandThatThrowAreAnsweredAtTheirSlot)
{
    RunSql(db(),
           "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
           "values (0, 'L1', '跨年计划', ?, ?, 1)",
           {Day("2024-07-01"), Day("2025-12-31")});
    const auto savedPreview = ListToolHooks().gridPreview;
    const auto savedCompany = PreviewCompanyName();
    const auto failedStatement = [this] {
        RunSql(db(), "select * from 无此表 where 编号 = ?", {QStringLiteral("秘密值")});
    };
    const auto serverGone = [this] {
        throw DbError(QSqlError({}, "database unavailable", QSqlError::StatementError,
                                isPostgres() ? "08006" : "5"),
                      "select 1", kind());
    };
    const QString fixedText = "数据库操作失败，请重新启动软件后重试！";
    const QString missingTable =
        isPostgres() ? "relation \"无此表\" does not exist" : "no such table: 无此表";
    const QString unavailableText = isPostgres()
                                        ? "与数据库服务器的联接已中断，请检查网络和服务器后重试！"
                                        : "数据库正被其他程序使用，请稍后再试！";
    const QString unavailableLogged =
        isPostgres() ? "database unavailable (08006)" : "database unavailable (5)";
    enum class Door
    {
        DetailPrintButton,
        PlanReportCommand
    };
    const struct
    {
        const char* name;
        Door door;
        std::function<void()> work;
        QString shown;
        QString logged;
    } cases[] = {
        {"clicked button, failed statement", Door::DetailPrintButton, failedStatement, fixedText,
         missingTable},
        {"clicked button, server gone", Door::DetailPrintButton, serverGone, unavailableText,
         unavailableLogged},
        {"lambda command, failed statement", Door::PlanReportCommand, failedStatement, fixedText,
         missingTable},
        {"lambda command, server gone", Door::PlanReportCommand, serverGone, unavailableText,
         unavailableLogged},
    };
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        Select(w, "跨年计划");
        triggerAction(w.bbCopyAdd);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            messages->clear();
            test::LogCapture log;
            int runs = 0;
            ListToolHooks().gridPreview = [&](DBGridEh*, const QString&) {
                ++runs;
                c.work();
            };
            PreviewCompanyName() = [&] {
                ++runs;
                c.work();
                return QString();
            };
            if (c.door == Door::DetailPrintButton)
                EXPECT_NO_THROW(w.Btn_DetailPrint->click());
            else
                EXPECT_NO_THROW(w.bbPlanReport->trigger());
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(messages->texts(), QStringList{c.shown});
            EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
            EXPECT_FALSE(log.text().contains("秘密值")) << log.text().toStdString();
            // The window goes on: 全部 shows the plan's rows.
            messages->clear();
            w.RzRapidFireButtons[12]->click();
            EXPECT_EQ(w.ADS_Detail.recordCount(), 3);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        }
        d.reject();
    });
    ShowMeasurePlanNew();
    EXPECT_FALSE(runner->pending());
    ListToolHooks().gridPreview = savedPreview;
    PreviewCompanyName() = savedCompany;
}

// The year and month plan prints of 24 instruments fit their tables to the
// page: 检定单位 keeps whole words on a line, the rows take two pages, and
// each printed character stands on one page only (no line drawn again at
// the top of the next page).
TEST_P(PlanWindows, PlanPrintsFitTheirTablesAndDrawEachLineOnce)
{
    seedPlanInstruments(24, "中国测试技术研究院", [](int i) { return QDate(2025, 1 + i % 12, 10); });
    printPlans([](const QString& pdf) {
        EXPECT_LE(test::PdfPageCount(pdf), 2);
        const QString text = test::PdfText(pdf);
        const QString flat = QString(text).remove(QRegularExpression("\\s"));
        EXPECT_EQ(flat.count("中国测试技术研究院"), 24) << text.toStdString();
        EXPECT_EQ(flat.count("院"), 24) << text.toStdString();
        EXPECT_EQ(flat.count("JL-2025-"), 24) << text.toStdString();
        // Each unit takes at most two lines of its column.
        EXPECT_EQ(text.count("中国测试技术"), 24) << text.toStdString();
    });
}

// A unit's name that wraps over five lines of its cell, where the page
// breaks inside that cell: each of its lines is printed once, on the page
// where it stands, and no text lies outside the pages' printed area (a line
// drawn again above the next page's top, hidden by the clip, still reads
// back from the PDF).
TEST_P(PlanWindows, PlanPrintsDrawALineAtAPageBreakOnce)
{
    // Characters used nowhere else in the prints: each must be read back
    // once per instrument.
    const QString unit = "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥金木水火土梅兰竹菊琴棋书画";
    const int count = 30;
    seedPlanInstruments(count, unit, [](int) { return QDate(2025, 3, 10); });
    printPlans([&](const QString& pdf) {
        ASSERT_GE(test::PdfPageCount(pdf), 2);
        const QString text = test::PdfText(pdf);
        QStringList wrong;
        for (const QChar c : unit)
            if (text.count(c) != count)
                wrong << QString(c) + "×" + QString::number(text.count(c));
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString() << "\n" << text.toStdString();
        // The printed area: 12 mm margins.
        const QSizeF size = test::PdfPageSize(pdf);
        const double margin = 12 / 25.4 * 72;
        QList<test::PdfWord> unitLines;
        for (const test::PdfWord& word : test::PdfWords(pdf)) {
            EXPECT_GE(word.box.top(), margin - 1) << word.page << " " << word.text.toStdString();
            EXPECT_LE(word.box.bottom(), size.height() - margin + 1)
                << word.page << " " << word.text.toStdString();
            if (unit.contains(word.text.left(1)))
                unitLines << word;
        }
        // A row is not split at the page break: the second page opens
        // with a unit's first line.
        const test::PdfWord* first = nullptr;
        for (const test::PdfWord& word : unitLines)
            if (word.page == 2 && (!first || word.box.top() < first->box.top()))
                first = &word;
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(unit.startsWith(first->text)) << first->text.toStdString();
    });
}

// A plan generation and a statistic whose read fails because the server
// cannot be reached say so in the connection's words, not as an unknown
// failure; once the server takes connections again the same command reads.
TEST_P(PlanWindows, AnUnreachableServerIsSaidInTheConnectionsWords)
{
    if (!isPostgres())
        GTEST_SKIP() << "a server connection is PostgreSQL's own";
    const QStringList lost{"与数据库服务器的联接已中断，请检查网络和服务器后重试！"};
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'L1', '跨年计划', ?, ?, 1)",
           {Day("2024-07-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        Select(w, "跨年计划");
        loseServer();
        messages->clear();
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(messages->texts(), lost);
        reopenServer();
        messages->clear();
        triggerAction(w.bbCopyAdd);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        EXPECT_EQ(w.ADS_DepartYear.recordCount(), 4);
        // The delete says it in the same words, and deletes nothing.
        Select(w, "跨年计划");
        loseServer();
        messages->clear();
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts(), QStringList{"确实要删除此计划吗？"} + lost);
        reopenServer();
        EXPECT_EQ(committedCount("select count(*) from 检定计划表 where 计划编号 = 'L1'"), 1);
        d.reject();
    });
    ShowMeasurePlanNew();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_RepairMeaStartSummay&>(d);
        loseServer();
        messages->clear();
        triggerAction(w.bbFind);
        EXPECT_EQ(messages->texts(), lost);
        reopenServer();
        messages->clear();
        triggerAction(w.bbFind);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        d.reject();
    });
    ShowRepairMeaStartSummary();
    EXPECT_FALSE(runner->pending());
}

TEST_P(PlanWindows, DeletingAPlanTakesItsSubPlansAndTheirRows)
{
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'A1', '上级', ?, ?, 1)",
           {Day("2025-01-01"), Day("2025-12-31")});
    const int a1 = SelectValue(db(), "select sysid from 检定计划表 where 计划编号 = 'A1'").toInt();
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (?, 'A2', '下级', ?, ?, 1)",
           {a1, Day("2025-01-01"), Day("2025-06-30")});
    GeneratePlan(db(), "A1", "(1=1)");
    GeneratePlan(db(), "A2", "(1=1)");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        Select(w, "上级");
        messages->answer(mb::IdOk);
        triggerAction(w.bbDel);
        EXPECT_EQ(messages->texts().value(0), "确实要删除此计划吗？");
        EXPECT_EQ(w.RootNode()->childCount(), 0);
        EXPECT_EQ(w.TV_OtherOpation->currentItem(), w.RootNode());
        d.reject();
    });
    ShowMeasurePlanNew();
    EXPECT_EQ(committedCount("select count(*) from 检定计划表"), 0);
    EXPECT_EQ(committedCount("select count(*) from 年检计划汇总"), 0);
}

TEST_P(PlanWindows, RateWindowShowsFirstLevelStatisticsAndCodesFollowTheirRows)
{
    RunSql(db(), "update 器具库 set 检定日期 = ?, 管理类别 = 'A', 计量器具类别 = '长度'", {Day("2025-02-01")});
    RunSql(db(), "insert into 器具检定 (计量器具编号, 使用部门编号, 管理类别, 计量器具类别, 新检定日期, "
                 "维修检定状态, 检定结果) values ('P1', 'D1', 'A', '长度', ?, '检定完毕', '合格')",
           {Day("2025-03-01")});
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) values "
                 "('R1', '2025年', ?, ?, 0), ('R9', '其他', ?, ?, 0)",
           {Day("2025-01-01"), Day("2025-12-31"), Day("2025-01-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureCycle&>(d);
        ExpectFits(&w);
        Select(w, "2025年");
        triggerAction(w.bbCopyAdd);
        ASSERT_EQ(w.ADS_DepartYear.recordCount(), 2); // D1 and D2 of 长度
        ASSERT_TRUE(w.ADS_DepartYear.locate("使用部门编号", "D1"));
        EXPECT_EQ(w.ADS_DepartYear.text("A周检率"), "50.0");
        EXPECT_EQ(w.ADS_DepartYear.text("A合格率"), "100.0");
        // A statistic that cannot be read is told, and the grid keeps its rows.
        RunSql(db(), "alter table 周检率统计 rename to 周检率统计_gone");
        messages->clear();
        Select(w, "其他");
        EXPECT_EQ(messages->texts(), QStringList{"获取数据失败，请重试！"});
        EXPECT_EQ(w.ADS_DepartYear.recordCount(), 2);
        RunSql(db(), "alter table 周检率统计_gone rename to 周检率统计");
        Select(w, "2025年");
        messages->clear();
        triggerAction(w.bbEdit); // the code changes, a taken one is refused
        triggerAction(w.bbEdit);
        EXPECT_EQ(messages->texts().value(0), "编号已经存在，请核对");
        d.reject();
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_MeasureCycleEdit&>(d);
        ExpectFits(&e);
        EXPECT_EQ(e.windowTitle(), "修改周检率统计信息");
        ASSERT_TRUE(test::typeText(e.Edt_Code, "R2"));
        test::pressKey(&e, Qt::Key_F5);
    });
    runner->then([&](QDialog& d) {
        auto& e = static_cast<TFrm_MeasureCycleEdit&>(d);
        ASSERT_TRUE(test::typeText(e.Edt_Code, "R9"));
        test::pressKey(&e, Qt::Key_F5);
        EXPECT_TRUE(e.isVisible());
        messages->answer(mb::IdOk);
        d.reject();
    });
    ShowMeasureCycle();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedCount("select count(*) from 周检率统计 where 计划编号 = 'R2'"), 2);
    EXPECT_EQ(committedCount("select count(*) from 周检率统计 where 计划编号 = 'R1'"), 0);
}

TEST_P(PlanWindows, StatisticsListsShowTheirFigures)
{
    for (int i = 0; i < 8; ++i)
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 使用部门编号, 使用部门层次编号, 操作日期, 录入日期, "
               "维修检定状态, 新检定结果, 新检定费) values (?, 'D1', 'D1|', ?, ?, '检定完毕', ?, 10)",
               {i < 2 ? "P1" : "P2", Day("2024-06-10"), Day("2024-06-10"), i < 3 ? "合格" : "不合格"});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_RepairMeaStartSummay&>(d);
        ExpectFits(&w);
        triggerAction(w.bbFind);
        ASSERT_EQ(w.ADS_Result.recordCount(), 1);
        EXPECT_EQ(w.ADS_Result.text("使用部门"), "一车间");
        EXPECT_EQ(w.ADS_Result.value("合格率").toInt(), 38);
        // Again through the tool bar's button: the rows are replaced.
        auto* find = qobject_cast<QToolButton*>(w.dxBarManager1->widgetForAction(w.bbFind));
        ASSERT_TRUE(find);
        find->click();
        EXPECT_EQ(w.ADS_Result.recordCount(), 1);
        d.reject();
    });
    ShowRepairMeaStartSummary();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureMoney&>(d);
        ExpectFits(&w);
        EXPECT_EQ(w.ADS_MeasureMoney.recordCount(), 8);
        EXPECT_EQ(w.Lab_Total->text(), "检定费用合计：80.00");
        w.RzComboBox2->setCurrentText("7");
        EXPECT_EQ(w.Lab_Total->text(), "检定费用合计：");
        d.reject();
    });
    ShowMeasureMoney();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_ReportDeportItemCount&>(d);
        ExpectFits(&w);
        EXPECT_EQ(w.CB_State->itemText(0), "<全部>");
        w.Btn_Query->click();
        ASSERT_EQ(w.DBGridEh1->gridColumnCount(), 4); // 序号, name, the two departments in scope
        EXPECT_EQ(w.DBGridEh1->gridColumn(2).title, "一车间");
        EXPECT_EQ(w.ADS_Count.recordCount(), 1);
        EXPECT_EQ(w.ADS_Count.value("d1").toInt(), 2);
        d.reject();
    });
    ShowReportDepartItemCount();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureMoneySummary&>(d);
        ExpectFits(&w);
        triggerAction(w.bbFind);
        EXPECT_EQ(w.ADS_Money.recordCount(), 2);
        d.reject();
    });
    ShowMeasureMoneySummary();
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// Instruments and records without a department, some with a NULL code and
// some with an empty one, are one row in the rate statistic ("2/1 50.0")
// and one row "无" in the result statistic ("3 2 67").
TEST_P(PlanWindows, NoDepartmentIsOneRowInTheStatistics)
{
    CurrentOperator op;
    op.userName = "admin";
    op.sysId = "1";
    op.measurePopedomFlag = true;
    op.dataScope = WidestScope;
    SetCurrentOperator(op);
    RunSql(db(), "delete from 器具库");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 检定日期, 管理类别, "
                 "计量器具类别) values ('N1', '卡尺', NULL, ?, 'A', '长度'), "
                 "('E1', '卡尺', '', ?, 'A', '长度')",
           {Day("2025-02-01"), Day("2025-02-01")});
    // One finished calibration of the empty code; for the result statistic
    // three records, one with a NULL level code, two with an empty one.
    const struct
    {
        const char* number;
        QVariant depart, level;
        const char* result;
    } records[] = {{"E1", "", "", "合格"}, {"N1", QVariant(), QVariant(), "合格"},
                   {"N1", "", "", "不合格"}};
    for (const auto& r : records)
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 使用部门编号, 使用部门层次编号, 管理类别, "
               "计量器具类别, 新检定日期, 操作日期, 录入日期, 维修检定状态, 检定结果, 新检定结果) "
               "values (?, ?, ?, 'A', '长度', ?, ?, ?, '检定完毕', ?, ?)",
               {r.number, r.depart, r.level, Day("2024-06-10"), Day("2024-06-10"),
                Day("2024-06-10"), r.result, r.result});
    // Only the first record falls into the rate statistic's range.
    RunSql(db(), "update 器具检定 set 新检定日期 = ? where 计量器具编号 = 'E1'", {Day("2025-03-01")});
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) values "
                 "('R1', '2025年', ?, ?, 0)",
           {Day("2025-01-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureCycle&>(d);
        Select(w, "2025年");
        triggerAction(w.bbCopyAdd);
        ASSERT_EQ(w.ADS_DepartYear.recordCount(), 1);
        EXPECT_EQ(w.ADS_DepartYear.text("使用部门编号"), "");
        EXPECT_EQ(w.ADS_DepartYear.value("A应检").toInt(), 2);
        EXPECT_EQ(w.ADS_DepartYear.value("A实检").toInt(), 1);
        EXPECT_EQ(w.ADS_DepartYear.text("A周检率"), "50.0");
        d.reject();
    });
    ShowMeasureCycle();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_RepairMeaStartSummay&>(d);
        triggerAction(w.bbFind);
        ASSERT_EQ(w.ADS_Result.recordCount(), 1);
        EXPECT_EQ(w.ADS_Result.text("使用部门"), "无");
        EXPECT_EQ(w.ADS_Result.value("受检数").toInt(), 3);
        EXPECT_EQ(w.ADS_Result.value("合格数").toInt(), 2);
        EXPECT_EQ(w.ADS_Result.value("合格率").toInt(), 67);
        d.reject();
    });
    ShowRepairMeaStartSummary();
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// Instruments and records without a category, some with a NULL text and
// some with an empty one, count in one row of no category: its due
// instruments and its calibrations meet there, whichever of the two each
// holds. Counted by hand: case 1 has two due (N1, N2) and one calibrated
// (N1's record), case 2 one due and one calibrated; 长度 stays its own row.
TEST_P(PlanWindows, NoCategoryIsOneRowInTheRateStatistic)
{
    const struct
    {
        QVariant n1, n2, record;
        int due, done;
        const char* rate;
    } cases[] = {
        {QVariant(), "", "", 2, 1, "50.0"},
        {"", QVariant(), QVariant(), 2, 1, "50.0"},
        {"", "长度", QVariant(), 1, 1, "100.0"},
    };
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) values "
                 "('R1', '2025年', ?, ?, 0)",
           {Day("2025-01-01"), Day("2025-12-31")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        RunSql(db(), "delete from 器具库");
        RunSql(db(), "delete from 器具检定");
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 检定日期, 管理类别, "
                     "计量器具类别) values ('N1', '卡尺', 'D1', ?, 'A', ?), "
                     "('N2', '卡尺', 'D1', ?, 'A', ?), ('L1', '卡尺', 'D1', ?, 'A', '长度')",
               {Day("2025-02-01"), c.n1, Day("2025-02-01"), c.n2, Day("2025-02-01")});
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 使用部门编号, 管理类别, 计量器具类别, 新检定日期, "
               "操作日期, 录入日期, 维修检定状态, 检定结果, 新检定结果) values "
               "('N1', 'D1', 'A', ?, ?, ?, ?, '检定完毕', '合格', '合格')",
               {c.record, Day("2025-03-01"), Day("2025-03-01"), Day("2025-03-01")});
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_MeasureCycle&>(d);
            Select(w, "2025年");
            if (&c != &cases[0]) // the rows of the case before are there
                messages->answer(mb::IdOk);
            triggerAction(w.bbCopyAdd);
            QMap<QString, QList<int>> rows; // category -> 应检, 实检, 合格
            QMap<QString, QString> rates;
            for (int i = 0; i < w.ADS_DepartYear.recordCount(); ++i) {
                w.ADS_DepartYear.moveTo(i + 1);
                const QString category = w.ADS_DepartYear.text("计量器具类别");
                EXPECT_FALSE(rows.contains(category)) << category.toStdString();
                rows[category] = {w.ADS_DepartYear.value("A应检").toInt(),
                                  w.ADS_DepartYear.value("A实检").toInt(),
                                  w.ADS_DepartYear.value("A合格").toInt()};
                rates[category] = w.ADS_DepartYear.text("A周检率");
            }
            const QList<int> none{c.due, c.done, c.done};
            const QList<int> length = QString::fromUtf8("长度") == c.n2.toString()
                                          ? QList<int>{2, 0, 0}
                                          : QList<int>{1, 0, 0};
            EXPECT_EQ(rows.size(), 2);
            EXPECT_EQ(rows.value(""), none);
            EXPECT_EQ(rates.value(""), QString::fromUtf8(c.rate));
            EXPECT_EQ(rows.value("长度"), length);
            d.reject();
        });
        ShowMeasureCycle();
        EXPECT_FALSE(runner->pending());
    }
}

// Two operators of different scopes generate and read one rate statistic
// and one plan: each sees only what his scope counts, and neither's
// generation changes what the other sees.
TEST_P(PlanWindows, StatisticsStayWithinEachOperatorsScope)
{
    RunSql(db(), "update 器具库 set 检定日期 = ?, 管理类别 = 'A', 计量器具类别 = '长度'", {Day("2025-02-01")});
    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) values "
                 "('R1', '2025年', ?, ?, 0)",
           {Day("2025-01-01"), Day("2025-12-31")});
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'L1', '全年计划', ?, ?, 1)",
           {Day("2025-01-01"), Day("2025-12-31")});
    CurrentOperator wide;
    wide.userName = "admin";
    wide.sysId = "1";
    wide.dataScope = WidestScope;
    CurrentOperator narrow;
    narrow.userName = "王工";
    narrow.sysId = "2";
    narrow.dataScope = "(使用部门编号 in ('D1'))";
    auto departments = [](DataSet& rows) {
        QStringList out;
        for (int r = 0; r < rows.recordCount(); ++r)
            out << rows.valueAt(r + 1, "使用部门编号").toString();
        out.sort();
        return out.join(",");
    };
    // Opens a statistics window as the operator through its show routine,
    // picks the item and generates when asked to (no question is expected:
    // no rows of his scope exist yet); gives the departments it lists.
    auto seenIn = [&]<class Window>(std::type_identity<Window>, const std::function<void()>& show,
                                    const QString& item, const CurrentOperator& op, bool generate) {
        SetCurrentOperator(op);
        QString seen;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<Window&>(d);
            Select(w, item);
            if (generate)
                triggerAction(w.bbCopyAdd);
            seen = departments(w.ADS_DepartYear);
            d.reject();
        });
        show();
        EXPECT_FALSE(runner->pending());
        return seen;
    };
    auto rates = [&](const CurrentOperator& op, bool generate) {
        return seenIn(std::type_identity<TFrm_MeasureCycle>(), [] { ShowMeasureCycle(); }, "2025年", op,
                      generate);
    };
    EXPECT_EQ(rates(wide, true), "D1,D2,D3");
    EXPECT_EQ(rates(narrow, false), ""); // the whole company's figures are not his
    EXPECT_EQ(rates(narrow, true), "D1");
    EXPECT_EQ(rates(wide, false), "D1,D2,D3");
    EXPECT_EQ(rates(narrow, false), "D1");
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(committedCount("select count(*) from 周检率统计 where 计划编号 = 'R1'"), 4);

    // The plan's stored rows: generated in the owner's wide scope, they are
    // not shown once his scope is narrowed; his regeneration counts D1 only.
    auto plan = [&](const CurrentOperator& op, bool generate) {
        return seenIn(std::type_identity<TFrm_MeasurePlanNew>(), [] { ShowMeasurePlanNew(); }, "全年计划",
                      op, generate);
    };
    narrow.sysId = "1";
    EXPECT_EQ(plan(wide, true), ",D1,D2,D3"); // with the zero row of the empty months
    EXPECT_EQ(plan(narrow, false), "");
    EXPECT_EQ(plan(narrow, true), ",D1");
    EXPECT_EQ(plan(wide, false), ",D1,D2,D3");
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// A plan over two years: every cell of a row, 合计 included, lists the
// instruments of the row's year only.
TEST_P(PlanWindows, DrillDownOfARowKeepsToItsYear)
{
    // Every instrument in scope, two without a department (a blank code and
    // none): they count in one row.
    CurrentOperator op;
    op.userName = "admin";
    op.sysId = "1";
    op.dataScope = WidestScope;
    SetCurrentOperator(op);
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 有效日期) values "
                 "('N1', '卡尺', '', ?), ('N2', '卡尺', NULL, ?)",
           {Day("2025-03-03"), Day("2025-04-04")});
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'L1', '跨年计划', ?, ?, 1)",
           {Day("2024-07-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        Select(w, "跨年计划");
        triggerAction(w.bbCopyAdd);
        int blankRows = 0;
        for (int r = 1; r <= w.ADS_DepartYear.recordCount(); ++r)
            blankRows += w.ADS_DepartYear.valueAt(r, "使用部门编号").toString().isEmpty() ? 1 : 0;
        EXPECT_EQ(blankRows, 1);
        for (int r = 0; r < w.ADS_DepartYear.recordCount(); ++r) {
            w.ADS_DepartYear.moveTo(r + 1);
            const QString depart = w.ADS_DepartYear.text("使用部门编号");
            const int year = w.ADS_DepartYear.value("年份").toInt();
            const int total = w.ADS_DepartYear.value("合计").toInt();
            for (int c = 0; c < w.DBGridEh2->gridColumnCount(); ++c) {
                const QString field = w.DBGridEh2->gridColumn(c).fieldName;
                if (field != "合计" && field != "使用部门" && field != "八月份" && field != "三月份")
                    continue;
                SCOPED_TRACE(QString("%1 %2 %3").arg(year).arg(depart, field).toStdString());
                w.DBGridEh2->setCurrentIndex(w.DBGridEh2->model()->index(r, c));
                w.GridDblClick();
                const int expected =
                    field.endsWith("月份") ? w.ADS_DepartYear.value(field).toInt() : total;
                ASSERT_EQ(w.ADS_Detail.recordCount(), expected);
                for (int i = 0; i < w.ADS_Detail.recordCount(); ++i)
                    EXPECT_EQ(TBast::ToDateTime(w.ADS_Detail.valueAt(i + 1, "有效日期")).date().year(), year);
            }
        }
        d.reject();
    });
    ShowMeasurePlanNew();
    EXPECT_FALSE(runner->pending());
}

// The figures of the two grids: at 1024 px the month grid shows 合计 whole;
// the rate grid titles each class once over its five columns and averages
// its rates as the rates themselves are rounded.
TEST_P(PlanWindows, GridsShowTheirTotalsAndClassTitles)
{
    RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, userid) "
                 "values (0, 'L1', '全年计划', ?, ?, 1)",
           {Day("2025-01-01"), Day("2025-12-31")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasurePlanNew&>(d);
        w.setWindowState(Qt::WindowNoState);
        w.resize(1024, 768);
        Select(w, "全年计划");
        triggerAction(w.bbCopyAdd);
        QCoreApplication::processEvents();
        const int total = w.DBGridEh2->gridColumnCount() - 1;
        ASSERT_EQ(w.DBGridEh2->gridColumn(total).fieldName, "合计");
        const QHeaderView* header = w.DBGridEh2->horizontalHeader();
        EXPECT_LE(header->sectionViewportPosition(total) + header->sectionSize(total),
                  w.DBGridEh2->viewport()->width());
        d.reject();
    });
    ShowMeasurePlanNew();

    RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, parid) values "
                 "('R1', '2025年', ?, ?, 0)",
           {Day("2025-01-01"), Day("2025-12-31")});
    const QString key = StatisticScopeKey(LoginDataScope);
    RunSql(db(), "insert into 周检率统计 (计划编号, 统计范围, 使用部门编号, 使用部门, A应检, A实检, A周检率) "
                 "values ('R1', ?, 'D1', '一车间', 3, 1, '33.3'), ('R1', ?, 'D2', '二车间', 500, 167, '33.4')",
           {key, key});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureCycle&>(d);
        Select(w, "2025年");
        ASSERT_EQ(w.ADS_DepartYear.recordCount(), 2);
        auto* header = qobject_cast<GroupedHeaderView*>(w.DBGridEh2->horizontalHeader());
        ASSERT_TRUE(header);
        int first = -1;
        for (int c = 0; c < w.DBGridEh2->gridColumnCount(); ++c)
            if (w.DBGridEh2->gridColumn(c).fieldName == "A应检")
                first = c;
        ASSERT_GE(first, 0);
        EXPECT_EQ(header->sectionGroup(first), "A类");
        EXPECT_EQ(header->groupRange(first), std::make_pair(first, first + 4));
        EXPECT_EQ(header->groupRange(first + 2), std::make_pair(first, first + 4));
        EXPECT_EQ(header->sectionGroup(first + 5), "B类");
        EXPECT_EQ(w.DBGridEh2->footerText(first + 2), "33.4");
        d.reject();
    });
    ShowMeasureCycle();
    EXPECT_FALSE(runner->pending());
}
