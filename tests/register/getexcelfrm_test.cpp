#include "core/apppaths.h"
#include "core/clock.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/importdates.h"
#include "register/widgets/getexcelfrm.h"
#include "register/widgets/importdatesfrm.h"
#include "tests/register/xlsxwriter.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::typeText;

namespace {

QString sourceFile(const char* relative)
{
    return QStringLiteral(KELVORA_SOURCE_DIR "/") + QString::fromUtf8(relative);
}

} // namespace

class GetExcelTest : public test::WindowTest
{
protected:
    void TearDown() override
    {
        ImportPositionDateSettings() = PositionDateSettings();
        ImportSeparatorDateSettings() = SeparatorDateSettings();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    // Step one with the workbook: choose it, then go to step two.
    void openWorkbook(TFrm_GetExcelBase& w, const QString& path)
    {
        messages->answerText(path);
        ASSERT_TRUE(clickButton(w.Btn_Select));
        ASSERT_GT(w.Cmb_Sheet->count(), 0) << messages->texts().join("|").toStdString();
        ASSERT_TRUE(clickButton(w.Btn_Next));
        ASSERT_EQ(w.Pages->currentIndex(), 1) << messages->texts().join("|").toStdString();
    }
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        return committedValue(sql, params);
    }
};

// Workbooks another program made: Chinese titles, "001", dates in two
// formats, a number, a blank trailing row. Every row comes in, the
// departments are made and linked, the window closes; no log is written.
TEST_P(GetExcelTest, AnotherProgramsWorkbookImportsWhole)
{
    for (const char* file : {"tests/register/data/register-lo.xlsx", "tests/register/data/register-lo.xls"}) {
        SCOPED_TRACE(file);
        RunSql(db(), "delete from 器具库");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            EXPECT_EQ(test::ScreenFitProblems(&w), QStringList());
            EXPECT_TRUE(w.Chk_AutoID->isChecked());
            EXPECT_TRUE(w.Chk_Update->isChecked());
            EXPECT_TRUE(w.Chk_Dictionary->isChecked());
            EXPECT_FALSE(w.Chk_Depart->isChecked());
            openWorkbook(w, sourceFile(file));
            EXPECT_EQ(w.GridRows(), 6);
            const QStringList map = {"计量器具编号", "计量器具名称", "检定日期", "购买价格", "", "使用部门"};
            for (int r = 1; r <= map.size(); ++r)
                w.SetDestination(r, map[r - 1]);
            // A destination another row holds is refused.
            EXPECT_FALSE(w.SetDestination(5, "计量器具名称"));
            EXPECT_EQ(messages->texts().last(), "第[2]行已经存在[计量器具名称]项！");
            messages->clear();
            ASSERT_TRUE(clickButton(w.Btn_Import));
        });
        ShowGetExcel();
        EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共3条数据"}));
        EXPECT_EQ(value("select count(*) from 器具库").toInt(), 3);
        EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = '001'").toString(), "游标卡尺");
        EXPECT_EQ(TBast::ToDate(value("select 检定日期 from 器具库 where 计量器具编号 = '002'")), QDate(2010, 1, 5));
        EXPECT_DOUBLE_EQ(value("select 购买价格 from 器具库 where 计量器具编号 = '001'").toDouble(), 1250.5);
        EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = '3'").toString(), "温度计");
        EXPECT_EQ(value("select count(*) from 部门表 where departname in ('质检部', '生产部')").toInt(), 2);
        EXPECT_EQ(value("select 使用部门编号 from 器具库 where 计量器具编号 = '002'").toString(),
                  value("select departcode from 部门表 where departname = '质检部'").toString());
        EXPECT_EQ(value("select 规格型号 from 器具库 where 计量器具编号 = '3'").toString(), "");
        EXPECT_FALSE(QDir(AppPaths::inHome("log")).exists() &&
                     !QDir(AppPaths::inHome("log")).entryList(QDir::Files).isEmpty());
    }
}

// Rows that fail: the summary, the problem list, the log named by the
// minute; templates saved and loaded; the first-column rule.
TEST_P(GetExcelTest, FailuresAreListedAndLogged)
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(10, 27, 45)));
    QTemporaryDir dir;
    const QString book = dir.filePath("book.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"名称", "计量器具编号", "检定日期"},
                                           {"K1", "卡尺", "2009-9-10"},
                                           {"K2", "坏", "2009-99-10"},
                                           {"", "新", ""}}));
    const QString templ = dir.filePath("map");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        openWorkbook(w, book);
        // Auto match finds 计量器具编号 and 检定日期 by their titles.
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        EXPECT_EQ(w.Destination(2), "计量器具编号");
        EXPECT_EQ(w.Destination(3), "检定日期");
        // The first sheet column must be the number.
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(messages->texts().last(), "系统规定第一列必须为计量器具编号，请核对！");
        // Remap through a template: saved, cleared, loaded.
        w.SetDestination(2, "");
        w.SetDestination(1, "计量器具编号");
        w.SetDestination(2, "计量器具名称");
        messages->answerText(templ);
        ASSERT_TRUE(clickButton(w.Btn_SaveTemplate));
        EXPECT_TRUE(QFile::exists(templ + ".txt"));
        for (int r = 1; r <= 3; ++r)
            w.SetDestination(r, "");
        messages->answerText(templ + ".txt");
        ASSERT_TRUE(clickButton(w.Btn_LoadTemplate));
        EXPECT_EQ(w.Destination(1), "计量器具编号");
        EXPECT_EQ(w.Destination(2), "计量器具名称");
        EXPECT_EQ(w.Destination(3), "检定日期");
        messages->answerText(book); // not a template
        ASSERT_TRUE(clickButton(w.Btn_LoadTemplate));
        EXPECT_EQ(messages->texts().last(), "您选择的非模板文件！");
        messages->clear();
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_TRUE(w.Btn_ErrorList->isEnabled());
        EXPECT_EQ(w.Problems(), QStringList({"第3行,检定日期的日期格式不正确"}));
        // The problem list saves its lines.
        runner->then([&](QDialog& list) {
            auto& e = static_cast<TFrm_ErrorList&>(list);
            EXPECT_EQ(e.Memo1->toPlainText(), "第3行,检定日期的日期格式不正确");
            messages->answerText(dir.filePath("problems"));
            ASSERT_TRUE(clickButton(e.Btn_Save));
            list.reject();
        });
        ASSERT_TRUE(clickButton(w.Btn_ErrorList));
        d.reject();
    });
    ShowGetExcel();
    EXPECT_EQ(messages->texts().first(),
              "共有3条数据需要导入，其中成功导入2条数据，失败1条数据，请点击问题列表查看失败原因！");
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 2);
    EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = '000001'").toInt(), 1);
    // The log is named to the second; a conversion problem is listed, not logged.
    QFile log(AppPaths::inHome("log/20260304102745.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains("日期格式不正确"));
    QFile problems(dir.filePath("problems.txt"));
    EXPECT_TRUE(problems.exists());
}

// While the rows are written the wizard neither closes nor starts the
// import again.
TEST_P(GetExcelTest, NoCloseOrSecondRunDuringAnImport)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("many.xlsx");
    QList<QStringList> rows = {{"编号", "名称"}};
    for (int i = 1; i <= 300; ++i)
        rows << QStringList{QStringLiteral("M%1").arg(i), QStringLiteral("器具")};
    ASSERT_TRUE(test::WriteTextXlsx(book, rows));
    bool tried = false;
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        openWorkbook(w, book);
        w.SetDestination(1, "计量器具编号");
        w.SetDestination(2, "计量器具名称");
        messages->clear();
        QTimer::singleShot(0, &w, [&w, &tried] {
            tried = true;
            EXPECT_TRUE(w.Importing());
            w.close();
            static_cast<QDialog&>(w).reject();
            w.Btn_ImportClick();
            EXPECT_TRUE(w.isVisible());
            EXPECT_FALSE(w.Btn_Import->isEnabled());
        });
        ASSERT_TRUE(clickButton(w.Btn_Import));
    });
    ShowGetExcel();
    EXPECT_TRUE(tried);
    EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共300条数据"}));
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 300);
}

// The personnel wizard: its own key rule and options, the separator dates
// while it is open, and those settings reset when it closes; the register's
// position settings stay as they are.
TEST_P(GetExcelTest, PersonnelWizardUsesItsSeparatorDates)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("persons.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"人员编号", "姓名", "入职时间"}, {"P1", "张三", "2009.9"}}));
    ImportPositionDateSettings().active = true;
    ImportPositionDateSettings().yearPrefix = "20";
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcelCus&>(d);
        EXPECT_FALSE(w.Chk_AutoID->isChecked());
        EXPECT_FALSE(w.Btn_AutoMatch->isVisible());
        EXPECT_FALSE(w.Chk_Depart->isVisible());
        EXPECT_EQ(w.Lab_Help->text(), "如何导入导入“人员基本信息”");
        // The separator dialog: a month without the separator after the
        // year is refused; a good setting is saved.
        runner->then([&](QDialog& s) {
            auto& f = static_cast<TFrm_GetExcelDateSet&>(s);
            EXPECT_EQ(test::ScreenFitProblems(&f), QStringList());
            ASSERT_TRUE(typeText(f.Edt_Sample, "2009.9"));
            ASSERT_TRUE(clickButton(f.Btn_Test));
            EXPECT_EQ(messages->texts().last(), "您选择有月份，年份后间隔符不能为空！");
            ASSERT_TRUE(typeText(f.Edt_YearSeparator, "."));
            ASSERT_TRUE(clickButton(f.Chk_Day));
            ASSERT_TRUE(typeText(f.Edt_DaySubstitute, "15"));
            ASSERT_TRUE(clickButton(f.Btn_Save));
            EXPECT_EQ(messages->texts().last(), "保存成功，可以执行保存操作！");
        });
        ASSERT_TRUE(clickButton(w.Lab_DateSet));
        EXPECT_TRUE(ImportSeparatorDateSettings().active);
        openWorkbook(w, book);
        for (int r = 1; r <= 3; ++r)
            w.SetDestination(r, w.Grid->item(r - 1, 1)->text());
        messages->clear();
        ASSERT_TRUE(clickButton(w.Btn_Import));
    });
    ShowGetExcelCus();
    EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共1条数据"}));
    EXPECT_EQ(TBast::ToDate(value("select 入职时间 from 人员管理 where 人员编号 = 'P1'")), QDate(2009, 9, 15));
    EXPECT_EQ(value("select 拼音简码 from 人员管理 where 人员编号 = 'P1'").toString(), "ZS");
    EXPECT_FALSE(ImportSeparatorDateSettings().active);
    EXPECT_TRUE(ImportSeparatorDateSettings().yearSeparator.isEmpty());
    EXPECT_TRUE(ImportSeparatorDateSettings().hasDay);
    EXPECT_TRUE(ImportPositionDateSettings().active);
    EXPECT_EQ(ImportPositionDateSettings().yearPrefix, "20");
}

// The position dialog: required positions, a saved setting that the next
// dialog shows, and its cancellation on close.
TEST_P(GetExcelTest, PositionDialogSavesAndCancels)
{
    runner->then([&](QDialog& d) {
        auto& f = static_cast<TFrm_GetExcelDataSetNew&>(d);
        EXPECT_EQ(test::ScreenFitProblems(&f), QStringList());
        ASSERT_TRUE(typeText(f.Edt_Sample, "03年9月"));
        ASSERT_TRUE(clickButton(f.Btn_Test));
        EXPECT_EQ(messages->texts().last(), "您选择了有年份，请输入年份开始位数和年份结束位数");
        ASSERT_TRUE(typeText(f.Year.start, "1"));
        ASSERT_TRUE(typeText(f.Year.end, "2"));
        ASSERT_TRUE(typeText(f.Edt_YearPrefix, "20"));
        ASSERT_TRUE(typeText(f.Month.start, "5"));
        ASSERT_TRUE(typeText(f.Month.end, "5"));
        ASSERT_TRUE(clickButton(f.Day.has));
        EXPECT_TRUE(f.Day.substitute->isEnabled());
        ASSERT_TRUE(typeText(f.Day.substitute, "1"));
        ASSERT_TRUE(clickButton(f.Btn_Save));
        EXPECT_EQ(messages->texts().last(), "测试成功！");
    });
    ShowGetExcelDataSetNew();
    ASSERT_TRUE(ImportPositionDateSettings().active);
    EXPECT_EQ(NormalizeImportDateByPositions("03年9月"), "2003-9-1");
    runner->then([&](QDialog& d) {
        auto& f = static_cast<TFrm_GetExcelDataSetNew&>(d);
        EXPECT_EQ(f.Month.start->text(), "5");
        EXPECT_FALSE(f.Day.has->isChecked());
        messages->answer(mb::IdOk);
        ASSERT_TRUE(clickButton(f.Btn_Close));
        EXPECT_EQ(messages->texts().last(), "是否取消使用特殊日期格式？");
    });
    ShowGetExcelDataSetNew();
    EXPECT_FALSE(ImportPositionDateSettings().active);
}

KELVORA_DB_TEST_SUITE(GetExcelTest);
