#include "core/apppaths.h"
#include "core/clock.h"
#include "core/dataset.h"
#include "core/report.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/reportview.h"
#include "tests/support/dbfixture.h"
#include "core/widgets/pagepreview.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

void WriteFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A small form: company, title, a master value and a detail table.
const char* const FormHtml = R"(<html><head>
<meta name="kelvora-page" content="A5 landscape">
</head><body>
<p>{{memo_company}}</p><h1>送检清单</h1><p>单号：{{单号}}</p>
<table border="1" cellspacing="0" cellpadding="3" style="border-collapse:collapse">
<thead><tr><th>序号</th><th>器具编号</th><th>名称</th><th>检定日期</th></tr></thead>
<!--band:detail--><tr><td>{{@row}}</td><td>{{计量器具编号}}</td><td>{{计量器具名称}}</td><td>{{检定日期}}</td></tr><!--/band:detail-->
</table></body></html>)";

} // namespace

// What each placeholder becomes in the filled document.
TEST(ReportTemplate, FillsMemosBandsAndValues)
{
    Clock::setFixed(QDateTime(QDate(2024, 2, 29), QTime(10, 0)));
    const struct
    {
        const char* html;
        const char* expected;
    } cases[] = {
        // Memos by name, without regard to case; unknown names are empty.
        {"<p>{{memo_company}}|{{ MEMO_COMPANY }}|{{memo_none}}</p>",
         "<p>A&amp;B &lt;计量&gt; 公司|A&amp;B &lt;计量&gt; 公司|</p>"},
        // A band repeats per row with the row's values and number.
        {"<table><!--band:detail--><tr><td>{{@row}}</td><td>{{编号}}</td></tr><!--/band:detail--></table>",
         "<table><tr><td>1</td><td>A1</td></tr><tr><td>2</td><td>A&lt;2&gt;</td></tr></table>"},
        // Values by kind: dates, date-times, booleans, line breaks.
        {"<!--band:detail-->[{{日期}}|{{时间}}|{{借出}}|{{备注}}]<!--/band:detail-->",
         "[2024-01-05|2024-01-05 08:30:00|是|甲<br/>乙][2024-01-06||否|]"},
        // Outside a band a column comes from the first master row.
        {"<h1>{{单号}}</h1>{{memo_company}}", "<h1>TZ-001</h1>A&amp;B &lt;计量&gt; 公司"},
        // A band that was never set prints nothing; counts and today.
        {"a<!--band:other-->x{{编号}}<!--/band:other-->b {{@count:detail}} {{@today}}",
         "ab 2 2024-02-29"},
        // Inside a band, a name the rows lack falls back to the memos.
        {"<!--band:detail-->{{memo_company}};<!--/band:detail-->",
         "A&amp;B &lt;计量&gt; 公司;A&amp;B &lt;计量&gt; 公司;"},
    };
    for (const auto& c : cases) {
        ReportTemplate t = ReportTemplate::FromHtml("t", QString::fromUtf8(c.html));
        t.SetMemo("memo_company", "A&B <计量> 公司");
        t.SetBand("master", QList<QVariantMap>{{{"单号", "TZ-001"}}, {{"单号", "TZ-002"}}});
        t.SetBand("detail",
                  QList<QVariantMap>{{{"编号", "A1"},
                                      {"日期", QDate(2024, 1, 5)},
                                      {"时间", QDateTime(QDate(2024, 1, 5), QTime(8, 30))},
                                      {"借出", true},
                                      {"备注", "甲\n乙"}},
                                     {{"编号", "A<2>"},
                                      {"日期", QDateTime(QDate(2024, 1, 6), QTime(0, 0))},
                                      {"借出", false}}});
        EXPECT_EQ(t.Html(), QString::fromUtf8(c.expected)) << c.html;
    }
    Clock::reset();
}

TEST(ReportTemplate, PageFromTheTemplate)
{
    const struct
    {
        const char* meta;
        QPageSize::PageSizeId size;
        QPageLayout::Orientation orientation;
        double margin;
    } cases[] = {
        {"", QPageSize::A4, QPageLayout::Portrait, 15},
        {R"(<meta name="kelvora-page" content="A5 landscape">)", QPageSize::A5,
         QPageLayout::Landscape, 15},
        {R"(<meta name="kelvora-page" content="a4 landscape 10">)", QPageSize::A4,
         QPageLayout::Landscape, 10},
        {R"(<META NAME="kelvora-page" CONTENT="A5 portrait">)", QPageSize::A5,
         QPageLayout::Portrait, 15},
    };
    for (const auto& c : cases) {
        const QPageLayout layout =
            ReportTemplate::FromHtml("t", QString::fromUtf8(c.meta) + "<p>x</p>").PageLayout();
        EXPECT_EQ(layout.pageSize().id(), c.size) << c.meta;
        EXPECT_EQ(layout.orientation(), c.orientation) << c.meta;
        EXPECT_DOUBLE_EQ(layout.margins(QPageLayout::Millimeter).left(), c.margin) << c.meta;
    }
}

// The operator's copy in the home folder wins over the shipped template;
// names that would leave the report folder are refused.
TEST(ReportTemplate, LoadsTheOperatorsCopyFirstAndRefusesPaths)
{
    test::TempHome home;
    QString error;
    const ReportTemplate shipped = ReportTemplate::Load("台账报表", &error);
    ASSERT_TRUE(shipped.isValid()) << error.toStdString();
    EXPECT_EQ(shipped.source(), ":/report/台账报表.htm");
    EXPECT_TRUE(shipped.Html().contains("计量器具台账"));
    EXPECT_EQ(shipped.PageLayout().orientation(), QPageLayout::Landscape);

    WriteFile(ReportTemplate::LocalPath("台账报表"), "<p>本单位的台账 {{memo_company}}</p>");
    const ReportTemplate local = ReportTemplate::Load("台账报表", &error);
    ASSERT_TRUE(local.isValid());
    EXPECT_EQ(local.source(), AppPaths::reportDir() + "/台账报表.htm");
    EXPECT_TRUE(local.Html().startsWith("<p>本单位的台账"));

    for (const char* name : {"", "../db/set", "a/b", "..", ".hidden", " 台账报表", "x\\y", "c:z"}) {
        error.clear();
        EXPECT_FALSE(ReportTemplate::Load(QString::fromUtf8(name), &error).isValid()) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    EXPECT_FALSE(ReportTemplate::Load("没有这个模板", &error).isValid());
    EXPECT_TRUE(error.contains("没有这个模板.htm"));
    EXPECT_FALSE(ReportTemplate::Load("没有这个模板").WritePdf(home.file("x.pdf")));
}

// The PDF carries the text, the page size and, over several pages, the
// repeated table head and the page numbers.
TEST(ReportTemplate, WritesPdfThatReadsBack)
{
    test::TempHome home;
    ReportTemplate t = ReportTemplate::FromHtml("送检清单", QString::fromUtf8(FormHtml));
    t.SetMemo("memo_company", "东方仪表有限公司");
    t.SetBand("master", QList<QVariantMap>{{{"单号", "SJ-2024-07"}}});
    QList<QVariantMap> rows;
    for (int i = 1; i <= 60; ++i)
        rows << QVariantMap{{"计量器具编号", QString("QJ%1").arg(i, 4, 10, QChar('0'))},
                            {"计量器具名称", i % 2 ? "压力表" : "游标卡尺"},
                            {"检定日期", QDate(2024, 3, i % 28 + 1)}};
    t.SetBand("detail", rows);
    const QString pdf = home.file("out/送检清单.pdf");
    QDir().mkpath(home.file("out"));
    QString error;
    ASSERT_TRUE(t.WritePdf(pdf, &error)) << error.toStdString();

    const QSizeF size = test::PdfPageSize(pdf);
    EXPECT_NEAR(size.width(), 595.3, 1.0); // A5 landscape: 210 x 148 mm
    EXPECT_NEAR(size.height(), 419.5, 1.0);
    const int pages = test::PdfPageCount(pdf);
    EXPECT_GE(pages, 2);
    const QString text = test::PdfText(pdf);
    for (const char* expected : {"东方仪表有限公司", "送检清单", "SJ-2024-07", "QJ0001", "QJ0060",
                                 "游标卡尺", "2024-03-02"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    const QStringList pageTexts = text.split(QChar('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int p = 0; p < pages; ++p) {
        EXPECT_TRUE(pageTexts[p].contains("器具编号")) << "table head on page " << p + 1;
        EXPECT_TRUE(pageTexts[p].contains(QString("第 %1 页/共 %2页").arg(p + 1).arg(pages)));
    }

    EXPECT_FALSE(t.WritePdf(home.file("no/such/folder/x.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A long band of table rows is laid out page by page: every row once, the
// table head on every page, what follows the table after the last row;
// alike for rows of plain cells (measured from the data) and rows of other
// shapes (laid out from their HTML).
TEST(ReportTemplate, LongBandsKeepEveryRowAndTheHead)
{
    for (const bool plainCells : {true, false}) {
        SCOPED_TRACE(plainCells ? "plain cells" : "a spanning cell");
        test::TempHome home;
        QString html = QString::fromUtf8(FormHtml);
        html.replace("</table></body>", "</table><p>制表人：张三</p></body>");
        if (!plainCells)
            html.replace("<td>{{检定日期}}</td>", "<td colspan=\"1\">{{检定日期}}</td>");
        ReportTemplate t = ReportTemplate::FromHtml("送检清单", html);
        t.SetMemo("memo_company", "东方仪表有限公司");
        QList<QVariantMap> rows;
        for (int i = 1; i <= 300; ++i)
            rows << QVariantMap{{"计量器具编号", QString("QJ%1").arg(i, 4, 10, QChar('0'))},
                                {"计量器具名称", i % 7 ? "压力表" : "数字式多功能校准器（含附件及说明书）"}};
        t.SetBand("detail", rows);
        const QString pdf = home.file("长.pdf");
        ASSERT_TRUE(t.WritePdf(pdf));
        const int pages = test::PdfPageCount(pdf);
        EXPECT_GE(pages, 10);
        const QStringList pageTexts = test::PdfText(pdf).split(QChar('\f'), Qt::SkipEmptyParts);
        ASSERT_EQ(pageTexts.size(), pages);
        const QString all = pageTexts.join("\n");
        for (int i = 1; i <= 300; ++i)
            EXPECT_EQ(all.count(QString("QJ%1").arg(i, 4, 10, QChar('0'))), 1) << i;
        EXPECT_TRUE(pageTexts.first().contains("东方仪表有限公司"));
        EXPECT_FALSE(pageTexts[1].contains("东方仪表有限公司"));
        for (int p = 0; p < pages; ++p) {
            EXPECT_TRUE(pageTexts[p].contains("器具编号")) << "table head on page " << p + 1;
            EXPECT_TRUE(pageTexts[p].contains(QString("第 %1 页/共 %2页").arg(p + 1).arg(pages)));
            EXPECT_EQ(pageTexts[p].contains("制表人：张三"), p == pages - 1) << p + 1;
        }
        EXPECT_TRUE(pageTexts.last().contains("QJ0300"));
    }
}

// A short band in a report longer than a page, with text before or after
// its table that needs a page of its own, columns of set widths or not:
// every paragraph and every row is printed once.
TEST(ReportTemplate, TextTallerThanAPageAroundATableIsKeptWhole)
{
    QString paragraphs;
    for (int i = 1; i <= 90; ++i)
        paragraphs += QString("<p>说明第%1段</p>").arg(i, 3, 10, QChar('0'));
    const struct
    {
        const char* what;
        bool before, widths;
    } cases[] = {{"text before, set widths", true, true},
                 {"text before, no widths", true, false},
                 {"text after, set widths", false, true},
                 {"text after, no widths", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        QString html = QString::fromUtf8(FormHtml);
        if (c.widths)
            html.replace("<table ", "<table width=\"100%\" ")
                .replace("<th>序号</th><th>器具编号</th><th>名称</th><th>检定日期</th>",
                         "<th width=\"10%\">序号</th><th width=\"30%\">器具编号</th>"
                         "<th width=\"40%\">名称</th><th width=\"20%\">检定日期</th>");
        if (c.before)
            html.replace("<h1>送检清单</h1>", "<h1>送检清单</h1>" + paragraphs);
        else
            html.replace("</table></body>", "</table>" + paragraphs + "</body>");
        ReportTemplate t = ReportTemplate::FromHtml("送检清单", html);
        QList<QVariantMap> rows;
        for (int i = 1; i <= 3; ++i)
            rows << QVariantMap{{"计量器具编号", QString("QJ%1").arg(i, 4, 10, QChar('0'))},
                                {"计量器具名称", "压力表"}};
        t.SetBand("detail", rows);
        const QString pdf = home.file("说明.pdf");
        ASSERT_TRUE(t.WritePdf(pdf));
        EXPECT_GE(test::PdfPageCount(pdf), 2);
        const QString all = test::PdfText(pdf);
        for (int i = 1; i <= 90; ++i)
            EXPECT_EQ(all.count(QString("说明第%1段").arg(i, 3, 10, QChar('0'))), 1) << i;
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(all.count(QString("QJ%1").arg(i, 4, 10, QChar('0'))), 1) << i;
    }
}

// A long print tells its progress page by page and stops when asked: a
// stopped PDF leaves no file.
TEST(ReportTemplate, LongPrintsShowProgressAndStop)
{
    test::TempHome home;
    ReportTemplate t = ReportTemplate::Load("台账报表");
    ASSERT_TRUE(t.isValid());
    QList<QVariantMap> rows;
    for (int i = 1; i <= 1000; ++i)
        rows << QVariantMap{{"计量器具编号", QString("QJ%1").arg(i, 4, 10, QChar('0'))},
                            {"计量器具名称", i % 9 ? "压力表" : "数字式多功能校准器（含附件及说明书）"},
                            {"检定日期", QDate(2024, 3, i % 28 + 1)}};
    t.SetBand("detail", rows);
    const QString pdf = home.file("台账.pdf");
    QList<int> done;
    int total = 0;
    ASSERT_TRUE(t.WritePdf(pdf, nullptr, [&](int page, int pages) {
        done << page;
        total = pages;
        return true;
    }));
    const int pages = test::PdfPageCount(pdf);
    EXPECT_GE(pages, 20);
    EXPECT_EQ(total, pages);
    ASSERT_EQ(done.size(), pages);
    for (int p = 0; p < pages; ++p)
        EXPECT_EQ(done[p], p + 1);
    const QString text = test::PdfText(pdf);
    for (int i = 1; i <= 1000; i += 37)
        EXPECT_EQ(text.count(QString("QJ%1").arg(i, 4, 10, QChar('0'))), 1) << i;

    // Stopped after the second page.
    ASSERT_TRUE(QFile::remove(pdf));
    QString error;
    int drawn = 0;
    EXPECT_FALSE(t.WritePdf(pdf, &error, [&](int page, int) {
        drawn = page;
        return page < 2;
    }));
    EXPECT_EQ(drawn, 2);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
}

// Han text reads back from the PDF as typed whatever faces a template (or
// an operator's copy) asks for: the names of faces that are not installed
// fall back to a Simplified Chinese face, not a Japanese one.
TEST(ReportTemplate, HanTextReadsBackAsTyped)
{
    test::TempHome home;
    const QString typed = "压力表 动力车间 计量器具 检定员 力 车 见 长 门 马 龙 鱼";
    const char* const styles[] = {
        "<style>body { font-family: \"宋体\", \"SimSun\", serif; }</style></head><body>",
        "</head><body style='font-family: SimSun; font-size: 12pt'>",
        "</head><body><p style=\"font-family: 'Microsoft YaHei'\">",
        "</head><body>",
    };
    for (const char* style : styles) {
        SCOPED_TRACE(style);
        ReportTemplate t = ReportTemplate::FromHtml(
            "字", QString("<html><head>") + style + "<p>" + typed + "</p></body></html>");
        const QString pdf = home.file("字.pdf");
        ASSERT_TRUE(t.WritePdf(pdf));
        const QString text = test::PdfText(pdf);
        EXPECT_TRUE(text.contains(typed)) << text.toStdString();
    }
}

// "设计" copies the shipped template once and opens the operator's copy.
TEST(ReportTemplate, DesignOpensTheOperatorsCopy)
{
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    const QString local = ReportTemplate::LocalPath("台账报表1");
    ASSERT_TRUE(DesignReportFile("台账报表1"));
    ASSERT_EQ(messages->openedUrls().size(), 1);
    EXPECT_EQ(messages->openedUrls()[0], QUrl::fromLocalFile(local));
    EXPECT_EQ(ReadFile(local), ReadFile(":/report/台账报表1.htm"));
    EXPECT_TRUE(QFileInfo(local).isWritable());

    // The operator's edits stay: a second design opens them unchanged.
    WriteFile(local, "<p>改过的模板</p>");
    ASSERT_TRUE(DesignReportFile("台账报表1"));
    EXPECT_EQ(ReadFile(local), "<p>改过的模板</p>");

    DesignReport("../db/set", nullptr);
    DesignReport("没有这个模板", nullptr);
    EXPECT_EQ(messages->openedUrls().size(), 2);
    ASSERT_EQ(messages->entries().size(), 2);
    EXPECT_TRUE(messages->entries()[1].text.contains("没有这个模板.htm"));
    EXPECT_FALSE(QFile::exists(ReportTemplate::LocalPath("没有这个模板")));
}

// The preview shows the pages; its "导出PDF" writes the file the operator names.
TEST(ReportTemplate, PreviewSavesPdf)
{
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    auto runner = std::make_shared<ScriptedModalRunner>();
    auto previous = setModalRunner(runner);
    ReportTemplate t = ReportTemplate::FromHtml("送检清单", QString::fromUtf8(FormHtml));
    t.SetMemo("memo_company", "东方仪表有限公司");
    const QString pdf = home.file("预览.pdf");
    messages->answerText(pdf);
    bool shown = false;
    runner->then([&](QDialog& d) {
        auto* preview = qobject_cast<TFrm_ReportPreview*>(&d);
        ASSERT_NE(preview, nullptr);
        shown = true;
        EXPECT_EQ(preview->Printer->pageLayout().pageSize().id(), QPageSize::A5);
        QAction* save = d.findChild<QAction*>("bbSavePdf");
        ASSERT_NE(save, nullptr);
        save->trigger();
        d.reject();
    });
    PreviewReport(t, nullptr);
    setModalRunner(previous);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages->entries().isEmpty());
    EXPECT_TRUE(test::PdfText(pdf).contains("东方仪表有限公司"));
}

// The preview of a long report draws only the pages it shows; its
// "导出PDF" moves the gauge page by page and "停止" ends it without a file.
TEST(ReportTemplate, LongPreviewDrawsShownPagesAndStops)
{
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    auto runner = std::make_shared<ScriptedModalRunner>();
    auto previous = setModalRunner(runner);
    ReportTemplate t = ReportTemplate::Load("台账报表");
    QList<QVariantMap> rows;
    for (int i = 1; i <= 2000; ++i)
        rows << QVariantMap{{"计量器具编号", QString("QJ%1").arg(i, 4, 10, QChar('0'))},
                            {"计量器具名称", "压力表"}};
    t.SetBand("detail", rows);
    const QString pdf = home.file("台账.pdf");
    bool shown = false;
    runner->then([&](QDialog& d) {
        auto* preview = qobject_cast<TFrm_ReportPreview*>(&d);
        ASSERT_NE(preview, nullptr);
        shown = true;
        EXPECT_TRUE(test::ScreenFitProblems(preview).isEmpty())
            << test::ScreenFitProblems(preview).join("\n").toStdString();
        const int pages = preview->PreviewBox->pageCount();
        EXPECT_GE(pages, 40);
        d.show();
        preview->PreviewBox->grab();
        const int drawn = preview->PreviewBox->drawnPages();
        EXPECT_GE(drawn, 1);
        EXPECT_LE(drawn, 3);
        EXPECT_TRUE(test::triggerAction(preview->bbNext));
        preview->PreviewBox->grab();
        EXPECT_EQ(preview->PreviewBox->currentPage(), 1);
        EXPECT_LE(preview->PreviewBox->drawnPages(), drawn + 2);
        EXPECT_TRUE(preview->Lab_Page->text().contains(QString("第 2 页/共 %1页").arg(pages)));

        // Stopped while it writes: no file, no message.
        EXPECT_FALSE(preview->bbStop->isEnabled());
        messages->answerText(pdf);
        QTimer::singleShot(0, preview, [&] { EXPECT_TRUE(test::triggerAction(preview->bbStop)); });
        EXPECT_TRUE(test::triggerAction(preview->bbSavePdf));
        EXPECT_FALSE(QFile::exists(pdf));
        EXPECT_TRUE(preview->bbSavePdf->isEnabled());
        EXPECT_FALSE(preview->bbStop->isEnabled());

        // Written whole: every page.
        messages->answerText(pdf);
        EXPECT_TRUE(test::triggerAction(preview->bbSavePdf));
        EXPECT_EQ(test::PdfPageCount(pdf), pages);
        EXPECT_EQ(preview->Gauge->value(), pages);
        d.reject();
    });
    PreviewReport(t, nullptr);
    setModalRunner(previous);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A band over a dataset of the database: every row the dataset shows,
// filtered and sorted as it shows them, on both kinds.
class ReportDataTest : public test::DataModuleTest
{
};

TEST_P(ReportDataTest, BandOverADataSetRendersEveryRow)
{
    const struct
    {
        const char *number, *name, *depart;
        QDate date;
    } items[] = {{"R-003", "压力表", "计量室", QDate(2024, 1, 15)},
                 {"R-001", "数字万用表 <高精度>", "化验室", QDate(2023, 12, 31)},
                 {"R-002", "温度计", "计量室", QDate(2024, 2, 29)}};
    for (const auto& i : items)
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门, 检定日期, 有效日期, "
               "是否借出) values (?, ?, ?, ?, ?, ?)",
               {i.number, i.name, i.depart, QDateTime(i.date, QTime(0, 0)),
                QDateTime(i.date.addYears(1), QTime(0, 0)), false});
    DataSet ds;
    ds.setCommandText("select * from 器具库 order by 计量器具编号");
    ds.open();
    ASSERT_EQ(ds.recordCount(), 3);

    ReportTemplate t = ReportTemplate::Load("台账报表");
    ASSERT_TRUE(t.isValid());
    t.SetMemo("memo_company", "东方仪表有限公司");
    t.SetBand("detail", &ds);
    EXPECT_EQ(t.BandRowCount("detail"), 3);
    const QString html = t.Html();
    EXPECT_TRUE(html.contains("数字万用表 &lt;高精度&gt;"));
    EXPECT_TRUE(html.contains("2024-02-29"));
    EXPECT_FALSE(html.contains("00:00:00"));
    EXPECT_LT(html.indexOf("R-001"), html.indexOf("R-002"));

    const QString pdf = home->file("台账.pdf");
    QString error;
    ASSERT_TRUE(t.WritePdf(pdf, &error)) << error.toStdString();
    const QString text = test::PdfText(pdf);
    for (const char* expected : {"东方仪表有限公司", "计量器具台账", "R-001", "R-002", "R-003",
                                 "温度计", "2023-12-31", "2025-02-28", "共 3 台件"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;

    // A filtered dataset prints only the rows it shows.
    ds.setFilter(DataFilter::compare("使用部门", DataFilter::Op::Equal, QString("计量室")));
    t.SetBand("detail", &ds);
    ASSERT_TRUE(t.WritePdf(pdf, &error));
    const QString filtered = test::PdfText(pdf);
    EXPECT_TRUE(filtered.contains("R-003"));
    EXPECT_FALSE(filtered.contains("R-001"));
    EXPECT_TRUE(filtered.contains("共 2 台件"));
}

KELVORA_DB_TEST_SUITE(ReportDataTest);
