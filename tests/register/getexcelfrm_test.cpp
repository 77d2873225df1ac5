#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/widgets/treepickers.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/importdates.h"
#include "register/widgets/getexcelfrm.h"
#include "register/widgets/importdatesfrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "tests/register/lobook.h"
#include "tests/register/xlsxwriter.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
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
    void SetUp() override
    {
        test::WindowTest::SetUp();
        login(WidestScope);
    }
    void TearDown() override
    {
        ImportPositionDateSettings() = PositionDateSettings();
        ImportSeparatorDateSettings() = SeparatorDateSettings();
        Clock::reset();
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    // The operator the wizard imports for, with his data scope.
    static void login(const QString& scope)
    {
        CurrentOperator op;
        op.userName = "importer";
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = true;
        op.dataScope = scope;
        op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
    }
    // The next department picker chooses the department of the caption.
    void pickDepartment(const QString& caption)
    {
        runner->then([caption](QDialog& d) {
            auto& w = static_cast<TFrm_DepartmentShow&>(d);
            const auto found = w.TreeViewMain->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            w.TreeViewMain->setCurrentItem(found.first());
            w.Btn_OKClick();
        });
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
    // The log is named to the second and holds the problem lines.
    QFile log(AppPaths::inHome("log/20260304102745.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), "第3行,检定日期的日期格式不正确\r\n");
    QFile problems(dir.filePath("problems.txt"));
    EXPECT_TRUE(problems.exists());
}

// A leading "序号" column of row numbers, as a list's export writes it, is
// passed over when it is not mapped: the number may stand in the column
// after it. Any other first column still has to be the number.
TEST_P(GetExcelTest, ALeadingColumnOfRowNumbersIsPassedOver)
{
    struct Case
    {
        const char* name;
        QString title;
        QStringList cells; // under the title, one per data row
        QString mapFirst;  // destination of sheet column 1
        bool imported;
    };
    const QList<Case> cases{
        {"row numbers", "序号", {"1", "2"}, "", true},
        {"blank row numbers", "序号", {"", ""}, "", true},
        {"row numbers after rows were taken out", " 序号 ", {"1", "3"}, "", true},
        {"a text among them", "序号", {"1", "二"}, "", false},
        {"a zero", "序号", {"0", "1"}, "", false},
        {"another title", "行号", {"1", "2"}, "", false},
        {"mapped", "序号", {"1", "2"}, "计量器具名称", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 器具库");
        QTemporaryDir dir;
        const QString book = dir.filePath("book.xlsx");
        ASSERT_TRUE(test::WriteTextXlsx(book, {{c.title, "计量器具编号", "计量器具名称"},
                                               {c.cells[0], "N1", "卡尺"},
                                               {c.cells[1], "N2", "千分尺"}}));
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            openWorkbook(w, book);
            ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
            ASSERT_EQ(w.Destination(2), "计量器具编号");
            if (!c.mapFirst.isEmpty()) {
                w.SetDestination(3, "");
                w.SetDestination(1, c.mapFirst);
            }
            ASSERT_TRUE(clickButton(w.Btn_Import));
            if (!c.imported)
                d.reject();
        });
        ShowGetExcel();
        EXPECT_FALSE(runner->pending());
        if (c.imported) {
            EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共2条数据"}));
            EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'N2'").toString(), "千分尺");
        } else {
            EXPECT_EQ(messages->texts(), QStringList({"系统规定第一列必须为计量器具编号，请核对！"}));
            EXPECT_EQ(value("select count(*) from 器具库").toInt(), 0);
        }
    }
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

namespace {

// One generated register row of the LibreOffice workbook.
struct SheetRow
{
    QString number; // empty: drawn
    QString name;
    QString model;
    QDate checked;
    int dateForm = 0; // 0 a date cell, 1 a Chinese date cell, 2 a text
    QDate validUntil; // a formula on the checked date, except for text dates
    double price = 0;
    QString depart;
    QString unit;
};

QList<SheetRow> GeneratedRows()
{
    const QStringList departs = {"质检部", "计量室", "生产车间"};
    QList<SheetRow> rows;
    for (int i = 1; i <= 40; ++i) {
        SheetRow r;
        r.number = i % 10 == 3 ? QString() : i == 5 ? QStringLiteral("EXIST") : QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
        r.name = QStringLiteral("游标卡尺%1号").arg(i);
        r.model = i % 4 == 0 ? QString() : QStringLiteral("0-%1mm").arg(i * 10);
        r.checked = QDate(2009, 1, 1).addDays(i * 37);
        r.dateForm = i % 3;
        r.validUntil = r.checked.addDays(364);
        r.price = i * 10.5;
        r.depart = departs[i % 3];
        r.unit = i % 2 ? QStringLiteral("月") : QStringLiteral("日");
        rows << r;
    }
    return rows;
}

const QStringList GeneratedTitles = {"计量器具编号", "计量器具名称", "规格型号", "检定日期", "有效日期",
                                     "购买价格", "使用部门", "检定周期值", "检定周期单位"};

// The rows as a flat spreadsheet, with a blank row in the middle.
bool WriteGeneratedSheet(const QString& path, const QList<SheetRow>& rows)
{
    using test::FodsCell;
    QList<QList<FodsCell>> cells;
    QList<FodsCell> titles;
    for (const QString& t : GeneratedTitles)
        titles << FodsCell::text(t);
    cells << titles;
    for (int i = 0; i < rows.size(); ++i) {
        if (i == rows.size() / 2)
            cells << QList<FodsCell>(GeneratedTitles.size());
        const SheetRow& r = rows[i];
        const int sheetRow = cells.size() + 1;
        QList<FodsCell> c;
        c << (r.number.isEmpty() ? FodsCell() : FodsCell::text(r.number)) << FodsCell::text(r.name)
          << (r.model.isEmpty() ? FodsCell() : FodsCell::text(r.model));
        if (r.dateForm == 2) {
            c << FodsCell::text(r.checked.toString("yyyy-M-d")) << FodsCell::date(r.validUntil);
        } else {
            c << FodsCell::date(r.checked, r.dateForm == 1)
              << FodsCell::formula(QStringLiteral("of:=[.D%1]+364").arg(sheetRow), true);
        }
        c << FodsCell::number(r.price) << FodsCell::text(r.depart) << FodsCell::number(12) << FodsCell::text(r.unit);
        cells << c;
    }
    return test::WriteFods(path, "台账", cells);
}

} // namespace

// Workbooks LibreOffice made from a generated sheet, .xlsx and .xls: a
// formula column, a blank middle row, a number already in the register, a
// drawn number whose next code an instrument entered by hand holds. Every
// imported row matches the sheet. Then two imports with 部门选择: the
// department path is put in front once and kept on the next import.
TEST_P(GetExcelTest, LibreOfficeWorkbooksImportRowForRow)
{
    QTemporaryDir dir;
    const QList<SheetRow> rows = GeneratedRows();
    const QString fods = dir.filePath("register.fods");
    ASSERT_TRUE(WriteGeneratedSheet(fods, rows));
    const auto importWith = [&](const QString& book, const QString& depart, bool mapDepart) {
        messages->clear();
        runner->then([&, book, depart, mapDepart](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            if (!depart.isEmpty()) {
                pickDepartment(depart);
                ASSERT_TRUE(clickButton(w.Chk_Depart));
                EXPECT_EQ(w.Edt_Depart->text(), depart);
            }
            openWorkbook(w, book);
            ASSERT_EQ(w.GridRows(), GeneratedTitles.size());
            ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
            for (int r = 1; r <= GeneratedTitles.size(); ++r)
                EXPECT_EQ(w.Destination(r), GeneratedTitles[r - 1]);
            if (!mapDepart)
                w.SetDestination(7, "");
            messages->clear();
            ASSERT_TRUE(clickButton(w.Btn_Import));
        });
        ShowGetExcel();
    };
    const auto nextNumber = [this] {
        const QList<QSqlRecord> rule =
            SelectRows(db(), "select 当前编号, 前置字符, 后置字符, 总长度 from autoid where 类型 = '器具编号'");
        return FormatAutoID(rule[0].value(1).toString(), rule[0].value(0).toLongLong(), rule[0].value(3).toInt(),
                            rule[0].value(2).toString());
    };
    QString xls;
    for (const char* format : {"xlsx", "xls"}) {
        SCOPED_TRACE(format);
        const QString book = test::ConvertWithLibreOffice(fods, format, dir.path());
        ASSERT_FALSE(book.isEmpty());
        xls = book;
        RunSql(db(), "delete from 器具库");
        RunSql(db(), "delete from 部门表");
        const QString handNumber = nextNumber();
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称) values (?, '手工录入'), ('EXIST', '旧名')", {handNumber});
        importWith(book, {}, true);
        EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共40条数据（其中1条更新了原有数据）"}));
        EXPECT_EQ(value("select count(*) from 器具库").toInt(), 41);
        EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = ?", {handNumber}).toString(), "手工录入");
        for (const SheetRow& r : rows) {
            SCOPED_TRACE(r.name.toStdString());
            const QList<QSqlRecord> stored = SelectRows(
                db(), "select 计量器具编号, 规格型号, 检定日期, 有效日期, 购买价格, 使用部门, 使用部门层次编号, "
                      "检定周期值, 检定周期单位 from 器具库 where 计量器具名称 = ?",
                {r.name});
            ASSERT_EQ(stored.size(), 1);
            const QSqlRecord& s = stored.first();
            if (!r.number.isEmpty())
                EXPECT_EQ(s.value(0).toString(), r.number);
            else
                EXPECT_NE(s.value(0).toString(), handNumber);
            EXPECT_EQ(s.value(1).toString(), r.model);
            EXPECT_EQ(TBast::ToDate(s.value(2)), r.checked);
            EXPECT_EQ(TBast::ToDate(s.value(3)), r.validUntil);
            EXPECT_DOUBLE_EQ(s.value(4).toDouble(), r.price);
            EXPECT_EQ(s.value(5).toString(), r.depart);
            EXPECT_EQ(s.value(6).toString(),
                      value("select 部门层次编号 from 部门表 where departname = ? and parid = 0", {r.depart}).toString());
            EXPECT_EQ(s.value(7).toString(), "12");
            EXPECT_EQ(s.value(8).toString(), r.unit == "日" ? "天" : r.unit);
        }
    }

    // 部门选择 质检部: its own rows keep their text, the others go below it.
    importWith(xls, "质检部", true);
    EXPECT_EQ(messages->texts().size(), 1);
    const int top = value("select sysid from 部门表 where departname = '质检部' and parid = 0").toInt();
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具名称 = '游标卡尺1号'").toString(), "质检部\\计量室");
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具名称 = '游标卡尺3号'").toString(), "质检部");
    EXPECT_EQ(value("select count(*) from 部门表 where parid = ?", {top}).toInt(), 2);
    const int departs = value("select count(*) from 部门表").toInt();
    // Once more without the department column: nothing doubles.
    importWith(xls, "质检部", false);
    EXPECT_EQ(messages->texts().size(), 1);
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具名称 = '游标卡尺1号'").toString(), "质检部\\计量室");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具名称 = '游标卡尺1号'").toString(),
              value("select 部门层次编号 from 部门表 where departname = '计量室' and parid = ?", {top}).toString());
    EXPECT_EQ(value("select count(*) from 部门表").toInt(), departs);
    EXPECT_EQ(value("select count(*) from 部门表 where departname like '%\\%'").toInt(), 0);
    EXPECT_EQ(value("select count(*) from 器具库 where 使用部门 like '质检部\\质检部%'").toInt(), 0);
}

// Every way out of a wizard ends its special date format: Esc included.
TEST_P(GetExcelTest, EscapeEndsTheSpecialDateFormat)
{
    runner->then([&](QDialog& d) {
        ImportPositionDateSettings().active = true;
        // The hint names the register's own day unit.
        bool hint = false;
        for (const QLabel* l : d.findChildren<QLabel*>())
            hint = hint || l->text().contains("周期单位（天、月或年）");
        EXPECT_TRUE(hint);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    ShowGetExcel();
    EXPECT_FALSE(ImportPositionDateSettings().active);

    runner->then([&](QDialog& d) {
        ImportSeparatorDateSettings().active = true;
        ImportSeparatorDateSettings().yearSeparator = ".";
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    ShowGetExcelCus();
    EXPECT_FALSE(ImportSeparatorDateSettings().active);
    EXPECT_TRUE(ImportSeparatorDateSettings().yearSeparator.isEmpty());
}

// An operator whose scope is one department imports within it: another
// department's instrument is neither renamed nor moved, and the row is in
// the problem list.
TEST_P(GetExcelTest, ImportKeepsToTheOperatorsScope)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '质检部', 'Q', 'Q|'), (0, '生产部', 'P', 'P|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门, 使用部门编号, 使用部门层次编号) values "
                 "('THEIRS', '他部门', '生产部', 'P', 'P|')");
    login("(使用部门层次编号 in ('Q|'))");
    QTemporaryDir dir;
    const QString book = dir.filePath("scope.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "计量器具名称", "使用部门"},
                                           {"THEIRS", "改名", "质检部"},
                                           {"OWN", "新器具", "质检部"}}));
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        openWorkbook(w, book);
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        messages->clear();
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(w.Problems(), QStringList({"第1行，计量器具编号：THEIRS  该器具不在您的数据权限范围内，不能更新"}));
        d.reject();
    });
    ShowGetExcel();
    EXPECT_EQ(messages->texts().first(),
              "共有2条数据需要导入，其中成功导入1条数据，失败1条数据，请点击问题列表查看失败原因！");
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'THEIRS'").toString(), "他部门");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'THEIRS'").toString(), "P|");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'OWN'").toString(), "Q|");
}

// An updating import keeps the register editor's out-of-use rule: W1 waits
// for its calibration (待检), so the sheet's 报废 for it is a problem that
// names it and why, and W1 stays as it was; the other rows are imported.
// A 状态 the import changes is logged as the editor logs it, one that stays
// is not.
TEST_P(GetExcelTest, AnUpdateKeepsTheOutOfUseRuleAndLogsTheStateItChanges)
{
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态) values "
                 "('W1', '压力表', '在用', '待检'), ('W2', '卡尺', '在用', '正常'), "
                 "('W3', '量块', '在用', '正常')");
    QTemporaryDir dir;
    const QString book = dir.filePath("states.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "状态"},
                                           {"W1", "报废"},
                                           {"W2", "报废"},
                                           {"W3", "在用"}}));
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        openWorkbook(w, book);
        EXPECT_TRUE(w.Chk_Update->isChecked());
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        ASSERT_EQ(w.Destination(2), "状态");
        messages->clear();
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(w.Problems(),
                  QStringList({"第1行，计量器具编号：W1  此器具处于“待检”,不能将器具置于“报废”状态"}));
        d.reject();
    });
    ShowGetExcel();
    EXPECT_EQ(messages->texts().first(),
              "共有3条数据需要导入，其中成功导入2条数据，失败1条数据，请点击问题列表查看失败原因！"
              "（成功导入的数据中有2条更新了原有数据）");
    EXPECT_EQ(value("select 状态 from 器具库 where 计量器具编号 = 'W1'").toString(), "在用");
    EXPECT_EQ(value("select 维修检定状态 from 器具库 where 计量器具编号 = 'W1'").toString(), "待检");
    EXPECT_EQ(value("select 状态 from 器具库 where 计量器具编号 = 'W2'").toString(), "报废");
    EXPECT_EQ(value("select count(*) from 状态管理").toInt(), 1);
    EXPECT_EQ(value("select 计量器具编号 || ' ' || 改前状态 || '->' || 改后状态 || ' ' || 操作类别 || ' ' "
                    "|| 操作员 from 状态管理")
                  .toString(),
              "W2 在用->报废 台帐中修改 importer");
}

// With "生成字典数据" ticked the rows come in linked to their classes, a
// new class made once for its rows; unticked, they come in unlinked and no
// class is made.
TEST_P(GetExcelTest, TheDictionaryStepLinksTheRowsToTheirClasses)
{
    RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                 "(0, '压力', 'C1', 'C1|')");
    QTemporaryDir dir;
    for (const bool dictionary : {true, false}) {
        SCOPED_TRACE(dictionary);
        const QString book = dir.filePath(dictionary ? "classes.xlsx" : "plain.xlsx");
        const QString prefix = dictionary ? "K" : "P";
        ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "计量器具分类"},
                                               {prefix + "1", "电学"},
                                               {prefix + "2", "电学"},
                                               {prefix + "3", "压力"},
                                               {prefix + "4", dictionary ? "热学" : "光学"}}));
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            openWorkbook(w, book);
            if (w.Chk_Dictionary->isChecked() != dictionary)
                w.Chk_Dictionary->click();
            ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
            ASSERT_EQ(w.Destination(2), "计量器具分类");
            ASSERT_TRUE(clickButton(w.Btn_Import));
        });
        ShowGetExcel();
        EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共4条数据"}));
        const auto codeOf = [this, &prefix](const char* n) {
            return value("select 计量器具分类编号 from 器具库 where 计量器具编号 = ?", {prefix + n}).toString();
        };
        if (dictionary) {
            EXPECT_EQ(value("select count(*) from 器具分类 where 分类名称 = '电学'").toInt(), 1);
            const QString electric = value("select 分类编号 from 器具分类 where 分类名称 = '电学'").toString();
            ASSERT_FALSE(electric.isEmpty());
            EXPECT_EQ(codeOf("1"), electric);
            EXPECT_EQ(codeOf("2"), electric);
            EXPECT_EQ(value("select 计量器具分类层次编号 from 器具库 where 计量器具编号 = 'K2'").toString(),
                      electric + "|");
            EXPECT_EQ(codeOf("3"), "C1");
            EXPECT_EQ(codeOf("4"), value("select 分类编号 from 器具分类 where 分类名称 = '热学'").toString());
        } else {
            EXPECT_EQ(value("select count(*) from 器具分类 where 分类名称 = '光学'").toInt(), 0);
            for (const char* n : {"1", "3", "4"})
                EXPECT_EQ(codeOf(n), "");
        }
    }
    EXPECT_EQ(value("select count(*) from 器具分类").toInt(), 3);
}

// A workbook beyond what an import may hold is refused with its reason,
// the read having shown its progress: a long text, a sheet of more rows
// than the format holds, a sheet of more cells than an import may hold.
TEST_P(GetExcelTest, WorkbookBeyondTheLimitsIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    struct Case
    {
        QString book;
        WorkbookLimit limit;
    };
    const QList<Case> cases = {{dir.filePath("long.xlsx"), WorkbookLimit::CellText},
                               {dir.filePath("rows.xlsx"), WorkbookLimit::Rows},
                               {dir.filePath("cells.xlsx"), WorkbookLimit::Cells}};
    ASSERT_TRUE(test::WriteTextXlsx(cases[0].book, {{"计量器具编号", "备注"}, {"L1", QString(WorkbookMaxCellText + 1, 'x')}}));
    ASSERT_TRUE(test::WriteLargeXlsx(cases[1].book, WorkbookMaxRows + 1, 1,
                                     [](qint64 r, int) { return "><v>" + QByteArray::number(r) + "</v>"; }));
    ASSERT_TRUE(test::WriteLargeXlsx(cases[2].book, WorkbookMaxCells / 20 + 1, 20,
                                     [](qint64, int) -> QByteArray { return "><v>1</v>"; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book.toStdString());
        bool shown = false;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            messages->answerText(c.book);
            ASSERT_TRUE(clickButton(w.Btn_Select));
            messages->clear();
            // The bar shows while the sheet is read.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] { shown = shown || w.ReadProgress->isVisible(); });
            watch.start(20);
            ASSERT_TRUE(clickButton(w.Btn_Next));
            EXPECT_EQ(w.Pages->currentIndex(), 0);
            EXPECT_FALSE(w.ReadProgress->isVisible());
            EXPECT_EQ(messages->texts(), QStringList({WorkbookLimitText(c.limit)}));
            d.reject();
        });
        ShowGetExcel();
        if (c.limit != WorkbookLimit::CellText) {
            EXPECT_TRUE(shown);
        }
    }
}


namespace {

// Maps the grid row's sheet column to the destination, chosen from the
// row's own list as the operator does.
bool MapColumn(TFrm_GetExcelBase& w, int row, const QString& destination)
{
    auto* box = qobject_cast<QComboBox*>(w.Grid->cellWidget(row - 1, 2));
    if (!box) {
        ADD_FAILURE() << "no destination box in row " << row;
        return false;
    }
    w.Grid->scrollTo(w.Grid->model()->index(row - 1, 2));
    return test::chooseFromList(box, destination);
}

QStringList LogLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

} // namespace

// The register's coded columns take only the editor's values, and a number
// no column can hold is refused: each such row is a problem of its own,
// listed and logged in the wizard's words, naming the column and the
// value; the other rows come in whole.
TEST_P(GetExcelTest, CodedValuesAndImpossibleNumbersAreRowProblems)
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(10, 27, 45)));
    struct Case
    {
        QStringList cells; // 确认间隔, 检定周期值, 检定周期单位, 购买价格
        QString problem;   // after "第n行,"; empty: the row comes in
    };
    const QList<Case> cases{
        {{"有效期管理", "12", "月", "1250.5"}, {}},
        {{"", "6", "日", ""}, {}},
        {{"一次性检定", "", "", "-3.25"}, {}},
        {{"检修期管理", "12.0", " 年 ", "999999999999999"}, {}},
        {{"有效期管理", "12", "周", ""}, "检定周期单位的值“周”不正确，请改为“天”、“月”或“年”"},
        {{"有效期管理", "abc", "月", ""}, "检定周期值的值“abc”不正确，请改为1到365之间的整数"},
        {{"有效期管理", "十二", "月", ""}, "检定周期值的值“十二”不正确，请改为1到365之间的整数"},
        {{"有效期管理", "0", "月", ""}, "检定周期值的值“0”不正确，请改为1到365之间的整数"},
        {{"有效期管理", "366", "天", ""}, "检定周期值的值“366”不正确，请改为1到365之间的整数"},
        {{"有效期管理", "1.5", "年", ""}, "检定周期值的值“1.5”不正确，请改为1到365之间的整数"},
        {{"随便管理", "12", "月", ""},
         "确认间隔的值“随便管理”不正确，请改为“有效期管理”、“检修期管理”、“一次性检定”或“不需确认”"},
        {{"有效期管理", "12", "月", "nan"}, "购买价格的数值格式不正确"},
        {{"有效期管理", "12", "月", "inf"}, "购买价格的数值格式不正确"},
        {{"有效期管理", "12", "月", "-inf"}, "购买价格的数值格式不正确"},
        {{"有效期管理", "12", "月", "1e20"}, "购买价格的数值“1e20”超出了允许的范围"},
        {{"有效期管理", "12", "月", "-10000000000000000"}, "购买价格的数值“-10000000000000000”超出了允许的范围"},
    };
    QTemporaryDir dir;
    const QString book = dir.filePath("codes.xlsx");
    QList<QStringList> rows{{"计量器具编号", "计量器具名称", "确认间隔", "检定周期值", "检定周期单位", "购买价格"}};
    QStringList expected;
    for (int i = 0; i < cases.size(); ++i) {
        rows << (QStringList{QStringLiteral("C%1").arg(i + 1), "卡尺"} + cases[i].cells);
        if (!cases[i].problem.isEmpty())
            expected << QStringLiteral("第%1行,").arg(i + 2) + cases[i].problem;
    }
    ASSERT_TRUE(test::WriteTextXlsx(book, rows));
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        openWorkbook(w, book);
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        messages->clear();
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(w.Problems(), expected);
        d.reject();
    });
    ShowGetExcel();
    EXPECT_EQ(messages->texts(), QStringList({QStringLiteral("共有%1条数据需要导入，其中成功导入4条数据，失败%2条数据，"
                                                             "请点击问题列表查看失败原因！")
                                                  .arg(cases.size())
                                                  .arg(cases.size() - 4)}));
    // The log holds the problem lines, as the problem list shows them.
    EXPECT_EQ(LogLines(AppPaths::inHome("log/20260304102745.txt")), expected);
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 4);
    const QString row = "select 确认间隔, 检定周期值, 检定周期单位, 检定周期, 购买价格 from 器具库 where 计量器具编号 = ?";
    const struct
    {
        const char* number;
        const char* regime;
        const char* value;
        const char* unit;
        const char* cycle;
        double price;
    } stored[] = {
        {"C1", "有效期管理", "12", "月", "12/月", 1250.5},
        {"C2", "有效期管理", "6", "天", "6/天", 0},
        {"C3", "一次性检定", "", "", "", -3.25},
        {"C4", "检修期管理", "12", "年", "12/年", 999999999999999.0},
    };
    for (const auto& r : stored) {
        SCOPED_TRACE(r.number);
        const QList<QSqlRecord> found = SelectRows(db(), row, {r.number});
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].value(0).toString(), r.regime);
        EXPECT_EQ(found[0].value(1).toString(), r.value);
        EXPECT_EQ(found[0].value(2).toString(), r.unit);
        EXPECT_EQ(found[0].value(3).toString(), r.cycle);
        EXPECT_DOUBLE_EQ(found[0].value(4).toDouble(), r.price);
    }
}

// With 部门选择 a department text goes below the chosen path: a row whose
// text and path together exceed what 使用部门 holds is a row problem naming
// the column and its limit, and leaves no department behind; the text that
// fits makes its department. A drawn department code longer than its column
// fails its row with the numbering's text, once in a box.
TEST_P(GetExcelTest, DepartmentTextsLongerThanTheirColumnsAreRowProblems)
{
    const QString top = QString(19, QChar(u'总'));
    const QString sub = QString(20, QChar(u'分'));
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values (0, ?, 'T1', 'T1|')", {top});
    const int topId = SelectValue(db(), "select sysid from 部门表 where departcode = 'T1'").toInt();
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values (?, ?, 'S1', 'T1|S1|')",
           {topId, sub});
    const QString path = top + "\\" + sub; // 40 characters
    const QString longName = QString(20, QChar(u'长'));
    const QString fitting = QString(9, QChar(u'短'));
    const QString overCell = QString(51, QChar(u'超'));
    QTemporaryDir dir;
    const QString book = dir.filePath("departs.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "计量器具名称", "使用部门"},
                                           {"L1", "卡尺", longName},
                                           {"L2", "卡尺", fitting},
                                           {"L3", "卡尺", overCell}}));
    const auto import = [&](bool chooseDepart) {
        QStringList problems;
        runner->then([&, chooseDepart](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            if (chooseDepart) {
                pickDepartment(sub);
                ASSERT_TRUE(clickButton(w.Chk_Depart));
                EXPECT_EQ(w.Edt_Depart->text(), path);
            }
            openWorkbook(w, book);
            ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
            messages->clear();
            ASSERT_TRUE(clickButton(w.Btn_Import));
            problems = w.Problems();
            d.reject();
        });
        ShowGetExcel();
        return problems;
    };
    EXPECT_EQ(import(true), (QStringList{"第2行,使用部门（加上所选部门“" + path + "”）最多只能有50个字符，现有61个字符",
                                         "第4行,使用部门最多只能有50个字符，现有51个字符"}));
    EXPECT_EQ(messages->texts().last(),
              "共有3条数据需要导入，其中成功导入1条数据，失败2条数据，请点击问题列表查看失败原因！");
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 1);
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具编号 = 'L2'").toString(), path + "\\" + fitting);
    EXPECT_EQ(value("select count(*) from 部门表").toInt(), 3);
    EXPECT_EQ(value("select count(*) from 部门表 where departname = ?", {longName}).toInt(), 0);
    EXPECT_EQ(value("select count(*) from 部门表 where parid = (select sysid from 部门表 where departcode = 'S1') "
                    "and departname = ?",
                    {fitting})
                  .toInt(),
              1);

    // Codes of "DEPT-" and six digits: eleven characters for a column of ten.
    RunSql(db(), "delete from 器具库");
    RunSql(db(), "update autoid set 前置字符 = 'DEPT-', 后置字符 = '', 总长度 = 6, 当前编号 = 1 "
                 "where 类型 = '部门编号'");
    const QString tooLong = AutoIdTooLongText("DEPT-000001", "部门编号", 10);
    EXPECT_EQ(tooLong, "自动编号“DEPT-000001”超过了部门编号允许的长度（10个字符），请在自动编号设置中重新设置！");
    const QStringList problems = import(false);
    ASSERT_EQ(problems.size(), 3);
    EXPECT_EQ(problems[0], "第2行，" + tooLong);
    EXPECT_TRUE(problems[1].startsWith("第3行，自动编号“DEPT-")) << problems[1].toStdString();
    EXPECT_EQ(problems[2], "第4行,使用部门最多只能有50个字符，现有51个字符");
    EXPECT_EQ(messages->texts().count(tooLong), 1);
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 0);
    EXPECT_EQ(value("select count(*) from 部门表").toInt(), 3);
    EXPECT_EQ(value("select count(*) from 部门表 where departcode like 'DEPT-%'").toInt(), 0);
}

// An imported row is the row the editor would save: without a regime it
// gets 有效期管理 (an updated row keeps the regime it has, or gets
// 有效期管理 where none is stored), its 检定周期 is value/unit and its
// 拼音简码 the name's, so the list's default quick search (按拼音) finds it.
TEST_P(GetExcelTest, ImportedRowsAreCompleteRegisterRows)
{
    login(WidestScope);
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 状态, 维修检定状态, 确认间隔, "
                 "检定周期值, 检定周期单位, 检定周期) values "
                 "('U1', '量块', 'LK', '在用', '正常', '一次性检定', '', '月', '/月'), "
                 "('U2', '旧名', 'JM', '在用', '正常', '', '1', '年', '1/年')");
    QTemporaryDir dir;
    const QString first = dir.filePath("first.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(first, {{"编号", "名称", "周期", "单位", "状态"},
                                            {"N1", "压力表", "12", "月", "在用"},
                                            {"N2", "游标卡尺", "6", "日", "在用"},
                                            {"U2", "温度计", "2", "年", "在用"}}));
    const QString second = dir.filePath("second.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(second, {{"编号", "确认间隔", "周期"}, {"U1", "", "3"}, {"U2", "一次性检定", "5"}}));
    const auto importBook = [&](const QString& book, const QStringList& map) {
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            openWorkbook(w, book);
            for (int r = 1; r <= map.size(); ++r)
                ASSERT_TRUE(MapColumn(w, r, map[r - 1]));
            ASSERT_TRUE(clickButton(w.Btn_Import));
        });
        ShowGetExcel();
        EXPECT_EQ(messages->texts().size(), 1);
        EXPECT_TRUE(messages->texts().value(0).startsWith("数据已经全部导入成功")) << messages->texts().join("|").toStdString();
    };
    importBook(first, {"计量器具编号", "计量器具名称", "检定周期值", "检定周期单位", "状态"});
    const QString row = "select 确认间隔, 检定周期, 拼音简码 from 器具库 where 计量器具编号 = ?";
    const auto stored = [&](const char* number) {
        const QList<QSqlRecord> found = SelectRows(db(), row, {QString(number)});
        return found.isEmpty() ? QStringList()
                               : QStringList{found[0].value(0).toString(), found[0].value(1).toString(),
                                             found[0].value(2).toString()};
    };
    EXPECT_EQ(stored("N1"), (QStringList{"有效期管理", "12/月", "YLB"}));
    EXPECT_EQ(stored("N2"), (QStringList{"有效期管理", "6/天", "YBKC"}));
    EXPECT_EQ(stored("U2"), (QStringList{"有效期管理", "2/年", "WDJ"}));
    EXPECT_EQ(stored("U1"), (QStringList{"一次性检定", "/月", "LK"}));

    // Only the cycle value and a regime: the unit stored completes the
    // cycle text, a blank regime keeps the stored one.
    importBook(second, {"计量器具编号", "确认间隔", "检定周期值"});
    EXPECT_EQ(stored("U1"), (QStringList{"一次性检定", "3/月", "LK"}));
    EXPECT_EQ(stored("U2"), (QStringList{"一次性检定", "5/年", "WDJ"}));

    // The register list's quick search by pinyin, its default, finds them.
    DM->OpenDictionary();
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_ItemMaster&>(d);
        ASSERT_TRUE(list.RzRadioButton1->isChecked());
        ASSERT_TRUE(typeText(list.RzEdit1, "YBKC"));
        QStringList shown;
        for (int i = 1; i <= list.ADS_ItemMaster.recordCount(); ++i)
            shown << list.ADS_ItemMaster.valueAt(i, "计量器具编号").toString();
        EXPECT_EQ(shown, QStringList{"N2"});
        d.reject();
    });
    ShowItemMaster();
    EXPECT_FALSE(runner->pending());
}

// A path typed (or pasted) on step one lists the workbook's sheets once it
// names a workbook; a path on its way there, or a file that is no workbook,
// lists none and says nothing. The sheet chosen from the list is imported.
TEST_P(GetExcelTest, ATypedPathListsTheSheets)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("typed.xlsx");
    test::XlsxBook two;
    two.sheets << test::XlsxSheet{"说明", {test::InlineCell("A1", "本工作簿的第二张表是台账")}, {}};
    two.sheets << test::XlsxSheet{"台账",
                                  {test::InlineCell("A1", "计量器具编号"), test::InlineCell("B1", "计量器具名称"),
                                   test::InlineCell("A2", "T1"), test::InlineCell("B2", "千分尺")},
                                  {}};
    ASSERT_TRUE(test::WriteXlsx(book, two));
    const QString notes = dir.filePath("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        messages->clear();
        ASSERT_TRUE(typeText(w.Edt_Path, notes));
        EXPECT_EQ(w.Cmb_Sheet->count(), 0);
        ASSERT_TRUE(typeText(w.Edt_Path, book));
        QStringList sheets;
        for (int i = 0; i < w.Cmb_Sheet->count(); ++i)
            sheets << w.Cmb_Sheet->itemText(i);
        EXPECT_EQ(sheets, (QStringList{"说明", "台账"}));
        EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
        ASSERT_TRUE(test::chooseFromList(w.Cmb_Sheet, "台账"));
        ASSERT_TRUE(clickButton(w.Btn_Next));
        ASSERT_EQ(w.Pages->currentIndex(), 1) << messages->texts().join("|").toStdString();
        ASSERT_EQ(w.GridRows(), 2);
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        ASSERT_TRUE(clickButton(w.Btn_Import));
    });
    ShowGetExcel();
    EXPECT_EQ(messages->texts(), QStringList({"数据已经全部导入成功，共1条数据"}));
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'T1'").toString(), "千分尺");
}

// The problem list stays closed after an import in which every row went in
// (while its message is read), also after an earlier import that left
// problems; it opens again only when one does.
TEST_P(GetExcelTest, TheProblemListOpensOnlyAfterProblems)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.xlsx");
    const QString good = dir.filePath("good.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(bad, {{"计量器具编号", "检定日期"}, {"P1", "2009-99-10"}}));
    ASSERT_TRUE(test::WriteTextXlsx(good, {{"计量器具编号", "检定日期"}, {"P2", "2009-9-10"}}));
    // Tells the state of the button whenever a message is shown.
    struct Peeking : test::MessageRecorder
    {
        std::function<void(const QString&)> peek;
        int messageBox(const QString& text, const QString& caption, int style) override
        {
            if (peek)
                peek(text);
            return MessageRecorder::messageBox(text, caption, style);
        }
    };
    auto peeking = std::make_shared<Peeking>();
    const std::shared_ptr<MessageSink> previous = setMessageSink(peeking);
    QStringList seen;
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        peeking->peek = [&](const QString& text) {
            seen << text.left(6) + (w.Btn_ErrorList->isEnabled() ? "|开" : "|关");
        };
        const auto open = [&](const QString& path) {
            peeking->answerText(path);
            ASSERT_TRUE(clickButton(w.Btn_Select));
            ASSERT_TRUE(clickButton(w.Btn_Next));
            ASSERT_EQ(w.Pages->currentIndex(), 1);
        };
        EXPECT_FALSE(w.Btn_ErrorList->isEnabled());
        open(bad);
        w.SetDestination(1, "计量器具编号");
        w.SetDestination(2, "检定日期");
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_TRUE(w.Btn_ErrorList->isEnabled());
        ASSERT_TRUE(clickButton(w.Btn_Prior));
        open(good);
        w.SetDestination(1, "计量器具编号");
        w.SetDestination(2, "检定日期");
        ASSERT_TRUE(clickButton(w.Btn_Import));
    });
    ShowGetExcel();
    setMessageSink(previous);
    EXPECT_EQ(seen, (QStringList{"共有1条数据|开", "数据已经全部|关"}));
    EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = 'P2'").toInt(), 1);
}

KELVORA_DB_TEST_SUITE(GetExcelTest);

