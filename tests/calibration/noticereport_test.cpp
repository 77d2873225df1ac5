// The notice prints: every shipped template renders a notice with its
// lines to PDF, which pdftotext reads back; the lines' filter and the
// period's company fields reach the page; on both kinds.
#include "calibration/measurenotice.h"
#include "calibration/noticereport.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"
#include "tests/support/pdftext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/report.h"

using namespace kelvora;


// Seeds two notices with three instrument lines, renders them through the stored report templates
// to PDF and checks the text read back from the page. SetUp puts the same data in the database for
// each test; a test then fetches rows with NoticeReportRows, by notice number or by period, and
// hands them to render. Since the checks look at extracted text, they cover the query, the filling
// of the template and the PDF output together.
class NoticeReportTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "update SystemInfo set 单位全称 = '华东计量中心', 地址 = '滨江路8号', 联系方式 = '0571-1234'");
        // Both notices are dated January 2025, so a print for 2025, month 1 must hold both, while
        // TZ-7 alone must leave out LL-003.
        RunSql(db(),
               "insert into 检定通知 (检定通知编号, 制定日期, 送检部门, 送检者, 标题备注) values "
               "('TZ-7', ?, '二车间', '李明', '（一月）'), ('TZ-8', ?, '三车间', '王强', '')",
               {QDateTime(QDate(2025, 1, 20), QTime(0, 0)), QDateTime(QDate(2025, 1, 22), QTime(0, 0))});
        const struct
        {
            const char *notice, *number, *name, *depart;
        } lines[] = {{"TZ-7", "YB-001", "压力表", "二车间"},
                     {"TZ-7", "WD-002", "温度计", "二车间"},
                     {"TZ-8", "LL-003", "流量计", "三车间"}};
        for (const auto& l : lines) {
            // The borrower 赵六 is stored only with the instrument, not in the notice line below, so
            // finding it in a print shows that the instrument's own record was read.
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, 借用人员) values "
                   "(?, ?, '待通知', '赵六')",
                   {l.number, l.name});
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, 使用部门, "
                   "规格型号, 有效日期, 维修检定状态) values (?, ?, ?, ?, 'Y-100', ?, '待通知')",
                   {l.notice, l.number, l.name, l.depart,
                    QDateTime(QDate(2025, 2, 28), QTime(0, 0))});
        }
    }

    QString render(const QString& name, const QList<QVariantMap>& rows, const CompanyMemos* company)
    {
        QString error;
        ReportTemplate report = ReportTemplate::Load(name, &error);
        EXPECT_TRUE(report.isValid()) << name.toStdString() << error.toStdString();
        // EXPECT_TRUE does not stop the function, so an invalid template must leave here before it
        // is filled.
        if (!report.isValid())
            return {};
        FillNoticeReport(report, rows, company);
        // The file is named after the template, so a second render of the same template in one
        // test reuses the path; the text is already extracted by then.
        const QString path = dir.filePath(name + ".pdf");
        EXPECT_TRUE(report.WritePdf(path, &error)) << error.toStdString();
        return test::PdfText(path);
    }

    QTemporaryDir dir;
};

// Each template prints the current notice with its lines and header, and
// no line of another notice; company fields stay empty.
TEST_P(NoticeReportTest, ANoticePrintsWithItsLines)
{
    const QList<QVariantMap> rows = NoticeReportRows(db(), "TZ-7", WidestScope, DataFilter());
    ASSERT_EQ(rows.size(), 2);
    for (const QString& name : {NoticeTemplateName(1), NoticeTemplateName(2),
                                NoticeTemplateName(3), RegisterFormTemplateName()}) {
        SCOPED_TRACE(name.toStdString());
        const QString text = render(name, rows, nullptr);
        for (const char* expected : {"TZ-7", "YB-001", "压力表", "WD-002", "温度计", "二车间",
                                     "2025-02-28"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                    << text.toStdString();
        EXPECT_FALSE(text.contains("LL-003"));
        // The company name is in SystemInfo, yet a null company must keep it off the page.
        EXPECT_FALSE(text.contains("华东计量中心"));
    }
    EXPECT_TRUE(render(RegisterFormTemplateName(), rows, nullptr).contains("赵六"));
}

// The period print takes every notice of the month with the company
// fields; the lines' filter applies.
TEST_P(NoticeReportTest, PeriodPrintTakesEveryNoticeAndTheFilter)
{
    const CompanyMemos company = ReadCompanyMemos(db());
    const QString all = render(NoticeTemplateName(1), NoticeReportRows(db(), 2025, 1, WidestScope, DataFilter()),
                               &company);
    for (const char* expected : {"TZ-7", "TZ-8", "YB-001", "LL-003", "华东计量中心", "滨江路8号"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
    const QString filtered = render(
        NoticeTemplateName(1),
        NoticeReportRows(db(), "TZ-7", WidestScope,
                         DataFilter::compare("计量器具名称", DataFilter::Op::Equal, "温度计")),
        nullptr);
    EXPECT_TRUE(filtered.contains("WD-002"));
    EXPECT_FALSE(filtered.contains("YB-001"));
    // No seeded notice is dated 2024, so the period yields no rows.
    EXPECT_TRUE(NoticeReportRows(db(), 2024, 0, WidestScope, DataFilter()).isEmpty());
}

KELVORA_DB_TEST_SUITE(NoticeReportTest);
