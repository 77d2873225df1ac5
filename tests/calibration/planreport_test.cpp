// The plan and rate reports filled from generated rows, rendered to PDF and
// read back with pdftotext, on both kinds of database.
#include "calibration/measurecycle.h"
#include "calibration/measureplan.h"
#include "calibration/planreport.h"
#include "core/currentoperator.h"
#include "core/dataset.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"
#include "tests/support/pdftext.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Midnight of a yyyy-MM-dd date. The seeded date columns take a QDateTime, and the report test
// later checks that this zero time is not printed.
QDateTime Day(const char* text)
{
    return QDateTime(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"), QTime(0, 0));
}

} // namespace

// Seeds one department, three instruments and two finished checks, few enough that the expected
// report values can be worked out by hand. Each test first generates its own plan or rate rows
// from this data and then fills a report.
class PlanReports : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that function, so it
        // has to be tested here before db() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                     "(0, '一车间', 'D1', 'D1|')");
        // K0, K1 and K2 all fall due on 2025-08-05, inside the plan's period, which is why the
        // annual report has to show a total of three.
        for (int i = 0; i < 3; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门编号, 有效日期, 检定日期, "
                   "管理类别, 计量器具类别, 检定单位) values (?, '数显卡尺', 'D1', ?, ?, 'A', '长度', '省计量院')",
                   {QString("K%1").arg(i), Day("2025-08-05"), Day("2025-02-01")});
        // Only K0 and K1 get a finished check, both passed. K2 stays unchecked: two of three gives
        // the 66.7 and two of two the 100.0 that the rate test looks for.
        for (int i = 0; i < 2; ++i)
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 使用部门编号, 管理类别, 计量器具类别, 新检定日期, "
                   "维修检定状态, 检定结果) values (?, 'D1', 'A', '长度', ?, '检定完毕', '合格')",
                   {QString("K%1").arg(i), Day("2025-03-01")});
        RunSql(db(), "insert into 检定计划表 (parid, 计划编号, 计划名称, 开始日期, 结束日期, 报表名称, "
                     "制作人, 批准人, userid) values (0, 'Y25', '二〇二五年计划', ?, ?, '年度检定计划表', "
                     "'张工', '李总', 1)",
               {Day("2025-01-01"), Day("2025-12-31")});
        RunSql(db(), "insert into 周检率统计信息 (计划编号, 计划名称, 开始日期, 结束日期, 报表名称, parid) "
                     "values ('R25', '周检率二〇二五', ?, ?, '计量器具周检率统计表', 0)",
               {Day("2025-01-01"), Day("2025-12-31")});
    }

    // The file takes the report's own name, so a second report of the same name replaces the
    // first. EXPECT is used because an ASSERT cannot return from a function that yields a value.
    QString pdfOf(const ReportTemplate& report)
    {
        const QString path = dir.filePath(report.name() + ".pdf");
        QString error;
        EXPECT_TRUE(report.WritePdf(path, &error)) << error.toStdString();
        // Narrow cells wrap their text: compare without the breaks.
        return test::PdfText(path).remove(QRegularExpression("\\s"));
    }

    // Holds the PDFs until the fixture object is destroyed, when the directory is removed with
    // them.
    QTemporaryDir dir;
};

KELVORA_DB_TEST_SUITE(PlanReports);

TEST_P(PlanReports, PlanReportsCarryTheMonthTableTheTitlesAndTheInstruments)
{
    GeneratePlan(db(), "Y25", WidestScope);
    DataSet rows;
    QVariantList params;
    rows.setCommandText(PlanMonthStatement(params, "Y25", WidestScope), params);
    rows.open();
    DataSet items;
    params.clear();
    // The items are selected by period and not by plan code, so these dates must repeat the period
    // stored for Y25.
    items.setCommandText(PlanItemsStatement(QDate(2025, 1, 1), QDate(2025, 12, 31), WidestScope, params),
                         params);
    items.open();
    PlanmyTreeNodeData node;
    node.code = "Y25";
    node.reportName = "年度检定计划表";
    node.maker = "张工";

    QString error;
    // Null stands for no instrument list. The annual and monthly fills below pass the items as
    // well.
    const ReportTemplate plan = FillPlanReport(db(), PlanTable::Plan, "检定计划", node, "1",
                                               "东方仪表有限公司", &rows, nullptr, &error);
    ASSERT_TRUE(plan.isValid()) << error.toStdString();
    const QString planText = pdfOf(plan);
    for (const char* expected : {"东方仪表有限公司", "年度检定计划表", "二〇二五年计划", "一车间", "总计",
                                 "2025-01-01", "李总"})
        EXPECT_TRUE(planText.contains(QString::fromUtf8(expected))) << expected;

    const ReportTemplate year = FillPlanReport(db(), PlanTable::Plan, "年度检定计划", node, "1",
                                               "东方仪表有限公司", &rows, &items, &error);
    ASSERT_TRUE(year.isValid()) << error.toStdString();
    const QString yearText = pdfOf(year);
    // Some expected texts run several fields together, because pdfOf removes all whitespace:
    // report name, maker and template name become one string.
    for (const char* expected : {"年度检定计划表张工年度检定计划", "东方仪表有限公司张工计量检定年度计划",
                                 "数显卡尺", "K2", "省计量院", "共3台件"})
        EXPECT_TRUE(yearText.contains(QString::fromUtf8(expected))) << expected;

    const ReportTemplate month = FillPlanReport(db(), PlanTable::Plan, "月度检定计划", node, "1",
                                                "东方仪表有限公司", &rows, &items, &error);
    ASSERT_TRUE(month.isValid()) << error.toStdString();
    EXPECT_TRUE(pdfOf(month).contains("计量检定月度计划"));

    // The header's fields stand apart and its dates carry no time.
    const QString planPdf = dir.filePath("header.pdf");
    // Written again and read without pdfOf: once the whitespace is gone neighbouring fields always
    // touch, and the check that they stand apart could not pass.
    ASSERT_TRUE(plan.WritePdf(planPdf, &error)) << error.toStdString();
    const QString raw = test::PdfText(planPdf);
    EXPECT_FALSE(raw.contains("00:00:00")) << raw.toStdString();
    EXPECT_FALSE(raw.contains("二〇二五年计划计划期间")) << raw.toStdString();
    EXPECT_TRUE(planText.contains("计划期间：2025-01-01至2025-12-31")) << planText.toStdString();

    // A template name with a path step in it has to give an invalid report.
    EXPECT_FALSE(FillPlanReport(db(), PlanTable::Plan, "../检定计划", node, "1", "", &rows, nullptr,
                                &error)
                     .isValid());
}

TEST_P(PlanReports, RateReportShowsTheRatesOfEachClass)
{
    GenerateCycle(db(), "R25", WidestScope);
    DataSet rows;
    QVariantList params;
    rows.setCommandText(CycleRowsStatement(params, "R25", WidestScope), params);
    rows.open();
    PlanmyTreeNodeData node;
    node.code = "R25";
    node.reportName = "计量器具周检率统计表";
    QString error;
    const ReportTemplate report = FillPlanReport(db(), PlanTable::Cycle, "周检率统计表", node, "1",
                                                 "东方仪表有限公司", &rows, nullptr, &error);
    ASSERT_TRUE(report.isValid()) << error.toStdString();
    const QString text = pdfOf(report);
    for (const char* expected : {"计量器具周检率统计表", "周检率二〇二五", "一车间", "长度", "66.7",
                                 "100.0", "A类", "C类", "合计"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}
