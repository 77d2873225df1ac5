/*
 * Prints the cost analysis to PDF by department and by plan, and searches the text read back from
 * each. The test stores one department, one finished plan and its three trainees, then for each
 * case opens the analysis into a data set, builds the report from that set and passes it to the
 * fixture's helper. The helper starts pdftotext as a separate process, so that program must be
 * installed where the test runs.
 */
#include "core/report.h"
#include "core/sqlutil.h"
#include "core/dataset.h"
#include "training/costreport.h"
#include "training/training.h"
#include "tests/support/dbfixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;

// The two prints of the cost analysis, rendered to PDF and read back by
// pdftotext: the period memo, the company and every result row.
class CostReportTest : public test::DataModuleTest
{
protected:
    QString pdfText(const ReportTemplate& report)
    {
        // The directory and the PDF in it are deleted when the helper returns, so the text has to
        // be read out before then.
        QTemporaryDir dir;
        const QString pdf = dir.filePath("report.pdf");
        QString error;
        EXPECT_TRUE(report.WritePdf(pdf, &error)) << error.toStdString();
        QProcess p;
        // The closing "-" sends the text to standard output, where it is picked up below, instead
        // of to a file.
        p.start("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_P(CostReportTest, BothPrintsShowThePeriodAndTheResult)
{
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                 "values (1, 0, '总部', 'D1', 'D1|')");
    RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 完成标志, 参加人数, "
                 "实际培训费用, 实际咨询费用, 实际其他费用, 实际总费用, 实际人均费用) values ('P1', "
                 "'安全培训', '2024-05-02 00:00:00', '2024-05-03 00:00:00', 1, 3, 100, 0, 0, 100, 33.3333)");
    for (int i = 0; i < 3; ++i)
        RunSql(db(), "insert into 培训人员 (计划编号, 人员编号, 所属部门编号) values ('P1', ?, 'D1')",
               {QString::number(i)});
    const CostAnalysisRange range{QDate(2024, 5, 1), QDate(2024, 5, 31), false, {}};
    struct Case
    {
        bool byDepartment;
        QStringList expected;
    };
    const Case cases[] = {
        {true, {"按部门", "总部", "100.0000", "33.3333"}},
        {false, {"按培训计划", "P1", "安全培训", "100.0000", "33.3333"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byDepartment ? "by department" : "by plan");
        DataSet rows;
        OpenCostAnalysis(&rows, c.byDepartment, range);
        QString error;
        const ReportTemplate report =
            BuildCostReport(c.byDepartment, &rows, range.from, range.to, "测试公司", &error);
        // An assertion, because an invalid template cannot be printed; it ends the whole test,
        // including a case still to come.
        ASSERT_TRUE(report.isValid()) << error.toStdString();
        const QString text = pdfText(report);
        EXPECT_TRUE(text.contains("统计日期：2024-05-01至2024-05-31")) << text.toStdString();
        EXPECT_TRUE(text.contains("测试公司")) << text.toStdString();
        for (const QString& e : c.expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    }
}

KELVORA_DB_TEST_SUITE(CostReportTest);
