// The data of the calibration list's certificates and labels: the chosen
// record with its instrument's make, range and division, and the company's
// names, on both kinds of database.
#include "calibration/itemmeasure.h"
#include "core/report.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"
#include "tests/support/pdftext.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;

class ItemMeasureReportTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "update SystemInfo set 单位简称 = '华东计量', 单位全称 = '华东精密计量有限公司'");
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 制造厂家, 测量范围, 分度值) "
                     "values ('P-01', '压力表', '沪东仪表厂', '0～1.6MPa', '0.02MPa')");
        // An older record of the same instrument, then the one printed.
        for (const char* certificate : {"JD-2023-001", "JD-2024-017"})
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 计量器具名称, 规格型号, 维修检定状态, "
                   "新检定结果, 新检定日期, 新有效日期, 环境状态时间, 新检定费, 证书编号, "
                   "本次检定员, 检定证书内容) values ('P-01', '压力表', 'Y-100', '检定完毕', '合格', "
                   "?, ?, ?, ?, ?, '李四', ?)",
                   {QDateTime(QDate(2024, 5, 10), QTime(0, 0)),
                    QDateTime(QDate(2025, 5, 9), QTime(0, 0)),
                    QDateTime(QDate(1899, 12, 30), QTime(14, 5, 9)), 120.5, certificate,
                    QByteArray("%PDF-1.4 stored")});
        id = SelectValue(db(), "select max(ID) from 器具检定");
    }
    QVariant id;
};

// The chosen record alone, with the register's three columns; dates as
// dates, the time of day and the fee as printed, the stored files left out.
TEST_P(ItemMeasureReportTest, TheRecordWithItsInstrument)
{
    const QList<QVariantMap> rows = ItemMeasureReportRows(db(), "P-01", id);
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows.first();
    EXPECT_EQ(row.value("证书编号").toString(), "JD-2024-017");
    EXPECT_EQ(row.value("制造厂家").toString(), "沪东仪表厂");
    EXPECT_EQ(row.value("测量范围").toString(), "0～1.6MPa");
    EXPECT_EQ(row.value("分度值").toString(), "0.02MPa");
    EXPECT_EQ(row.value("新检定日期"), QVariant(QDate(2024, 5, 10)));
    EXPECT_EQ(row.value("新有效日期"), QVariant(QDate(2025, 5, 9)));
    EXPECT_EQ(row.value("环境状态时间").toString(), "14:05:09");
    EXPECT_EQ(row.value("新检定费").toString(), "120.50");
    EXPECT_TRUE(row.contains("环境状况日期"));
    EXPECT_FALSE(row.value("环境状况日期").isValid());
    for (auto it = row.begin(); it != row.end(); ++it)
        EXPECT_FALSE(it.key().startsWith("检定证书内容")) << it.key().toStdString();

    // Another instrument's number with this key finds nothing.
    EXPECT_TRUE(ItemMeasureReportRows(db(), "P-02", id).isEmpty());

    const QVariantMap names = ReadCompanyNames(db());
    EXPECT_EQ(names.value("单位简称").toString(), "华东计量");
    EXPECT_EQ(names.value("单位全称").toString(), "华东精密计量有限公司");
    RunSql(db(), "delete from SystemInfo");
    EXPECT_EQ(ReadCompanyNames(db()).value("单位全称").toString(), "");
}

// Each certificate and label renders to PDF with the record's values and
// the company's name in place; the two blank labels render their form.
TEST_P(ItemMeasureReportTest, EveryPrintRendersToPdf)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList record{"JD-2024-017", "P-01",   "压力表",     "Y-100",      "沪东仪表厂",
                             "1.6MPa",      "0.02MPa", "2024-05-10", "2025-05-09"};
    const struct
    {
        int print;
        QStringList texts;
    } cases[] = {
        {0, record + QStringList{"检定结论", "合格", "李四", "华东精密计量有限公司"}},
        {1, record + QStringList{"校准日期", "合格", "李四", "华东精密计量有限公司"}},
        {2, QStringList{"华东计量", "P-01", "压力表", "Y-100", "2024-05-10", "2025-05-09", "李四"}},
        {3, QStringList{"华东计量", "P-01", "压力表", "2024-05-10", "2025-05-09", "李四"}},
        {4, QStringList{"检定日期", "有效期至", "检定员"}},
        {5, QStringList{"计量确认合格证", "确认日期"}},
    };
    for (const auto& c : cases) {
        const QString name = ItemMeasurePrints().at(c.print).templateName;
        QString error;
        const ReportTemplate report = ItemMeasureReport(db(), c.print, "P-01", id, &error);
        ASSERT_TRUE(report.isValid()) << name.toStdString() << error.toStdString();
        const QString pdf = qEnvironmentVariableIsSet("KELVORA_SHOT")
                                ? qEnvironmentVariable("KELVORA_SHOT") + QString::number(c.print) + ".pdf"
                                : dir.filePath(QString::number(c.print) + ".pdf");
        ASSERT_TRUE(report.WritePdf(pdf, &error)) << name.toStdString() << error.toStdString();
        // The fonts' glyphs may read back as their compatibility forms
        // (Kangxi radicals for some ideographs).
        const QString printed = test::PdfText(pdf).normalized(QString::NormalizationForm_KC);
        for (const QString& t : c.texts)
            EXPECT_TRUE(printed.contains(t.normalized(QString::NormalizationForm_KC)))
                << name.toStdString() << ": " << t.toStdString() << " in\n" << printed.toStdString();
        // The labels without data show no record.
        if (c.print >= 4) {
            EXPECT_FALSE(printed.contains("P-01")) << name.toStdString();
        }
    }
}

KELVORA_DB_TEST_SUITE(ItemMeasureReportTest);
