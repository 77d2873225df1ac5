// Instruments brought in through the register's import wizard and then
// calibrated through the calibration editor: the finished calibration
// computes their valid-until date from the cycle, as for an instrument
// entered in the register editor.
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "core/widgets/recordpicker.h"
#include "register/widgets/getexcelfrm.h"
#include "tests/register/xlsxwriter.h"
#include "tests/support/windowtest.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using test::chooseFromList;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Puts instruments into the register through the import wizard, calibrates them through the
// calibration windows and reads the committed register rows back. Each dialog is handled by a
// function queued on runner before the call that shows it, so the handlers must be queued in the
// order in which the windows appear. messages both feeds answers to questions and records the
// texts shown; each helper clears it first, so its checks see only its own messages. The fixed
// clock and the operator set in SetUp hold for the whole test and are reset in TearDown.
class ImportedCalibrationTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it is checked
        // here before its database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every calibration date in the test lies on or before this day, the latest being 6 May
        // 2024, so the result doesn't depend on when the test runs.
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // The wizard: the workbook chosen, its columns matched by title, 导入数据.
    void importWorkbook(const QString& book)
    {
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_GetExcel&>(d);
            // The file name is queued before the click, because the click itself asks for it.
            messages->answerText(book);
            ASSERT_TRUE(clickButton(w.Btn_Select));
            ASSERT_TRUE(clickButton(w.Btn_Next));
            // Page 1 is reached only if the wizard accepted the workbook; otherwise the joined
            // messages say why it didn't.
            ASSERT_EQ(w.Pages->currentIndex(), 1) << messages->texts().join("|").toStdString();
            ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
            ASSERT_TRUE(clickButton(w.Btn_Import));
        });
        ShowGetExcel();
        EXPECT_FALSE(runner->pending());
        // Exactly one message: an extra warning or question during the import fails the test even
        // if the rows arrive.
        ASSERT_EQ(messages->texts().size(), 1);
        EXPECT_TRUE(messages->texts().first().startsWith("数据已经全部导入成功"))
            << messages->texts().first().toStdString();
    }

    // 增加检定 in the calibration list: the instrument picked by its number,
    // 检定完毕 with the date ticked and typed, 合格 and 在用 chosen, 保存.
    void calibrate(const QString& number, const QDate& date)
    {
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& list = static_cast<TFrm_ItemMeasure&>(d);
            // The picker and then the editor are queued from inside the list's handler, in the
            // order in which 增加检定 brings them up. Both run nested within the triggerAction call
            // below.
            runner->then([&](QDialog& p) {
                auto& picker = static_cast<TFrm_PubCustomerSel&>(p);
                ASSERT_TRUE(clickButton(picker.RzRadioButton3)); // 按编号
                ASSERT_TRUE(typeText(picker.RzEdit1, number));
                // The click below goes to row 0, which is the wanted instrument only if the number
                // leaves a single row.
                ASSERT_EQ(picker.ADS_Select.recordCount(), 1);
                DBGridEh* grid = picker.DBGridEh1;
                // A hidden column has no visible rectangle to click, so the first shown one is
                // looked for. The bound on the count ends the loop at the last column.
                int column = 0;
                while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
                    ++column;
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  grid->visualRect(grid->model()->index(0, column)).center());
                ASSERT_TRUE(clickButton(picker.RzBmpButton1));
                ASSERT_TRUE(clickButton(picker.frame.Btn_OK));
            });
            runner->then([&](QDialog& e) {
                auto& editor = static_cast<TFrm_ItemMeasureEdit&>(e);
                ASSERT_EQ(editor.ADS_List.recordCount(), 1);
                ASSERT_TRUE(clickButton(editor.RB_Done));
                // A click toggles the box, so it is clicked only when unticked; otherwise a date
                // already ticked would be switched off.
                if (!editor.DTP_Date->isChecked()) {
                    ASSERT_TRUE(clickButton(editor.DTP_Date->checkBox()));
                }
                ASSERT_TRUE(typeText(editor.DTP_Date->editor(), date.toString("yyyy-MM-dd")));
                ASSERT_TRUE(chooseFromList(editor.CB_Result, "合格"));
                ASSERT_TRUE(chooseFromList(editor.CB_After, "在用"));
                ASSERT_TRUE(clickButton(editor.frame.Btn_OK));
                EXPECT_TRUE(editor.isHidden()) << messages->texts().join("|").toStdString();
            });
            ASSERT_TRUE(triggerAction(list.bbAdd));
            // The list window stays open after the editor closes, and ShowItemMeasure returns only
            // once it is closed too.
            d.reject();
        });
        ShowItemMeasure();
        EXPECT_FALSE(runner->pending());
        EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
    }

    // Reads one register column of one instrument. The column name is joined into the statement
    // because a placeholder can stand only for a value; callers pass fixed names, and the number
    // is bound.
    QVariant reg(const QString& column, const QString& number)
    {
        return committedValue("select " + column + " from 器具库 where 计量器具编号 = ?", {number});
    }
};

// A sheet without 确认间隔, as most offices' sheets are: each instrument
// gets 有效期管理, and its first finished calibration computes 有效日期
// from its cycle in days, months or years. An instrument an earlier import
// stored without a regime is calibrated alike and gets the regime.
TEST_P(ImportedCalibrationTest, TheFirstCalibrationComputesTheValidUntilDate)
{
    struct Case
    {
        const char* number;
        const char* value;
        const char* unit;
        QDate calibrated;
    };
    // One case for each unit. Y1 starts on a leap day, which has no counterpart two years later.
    const QList<Case> cases{
        {"D1", "30", "日", QDate(2024, 4, 20)},
        {"M1", "12", "月", QDate(2024, 3, 15)},
        {"Y1", "2", "年", QDate(2024, 2, 29)},
    };
    QTemporaryDir dir;
    const QString book = dir.filePath("register.xlsx");
    QList<QStringList> rows{{"计量器具编号", "计量器具名称", "状态", "检定周期值", "检定周期单位", "检定日期", "有效日期"}};
    // The sheet's valid-until date lies later than any date computed below, so a calibration that
    // left it in place would be noticed.
    for (const Case& c : cases)
        rows << QStringList{c.number, "压力表", "在用", c.value, c.unit, "2023-1-31", "2027-1-31"};
    ASSERT_TRUE(test::WriteTextXlsx(book, rows));
    ASSERT_NO_FATAL_FAILURE(importWorkbook(book));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(reg("确认间隔", c.number).toString(), "有效期管理");
        // The import takes the sheet's date as it is; it doesn't compute one from the cycle and
        // the sheet's calibration date.
        EXPECT_EQ(TBast::ToDate(reg("有效日期", c.number)), QDate(2027, 1, 31));
    }

    // Stored by an import before the regime was given.
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, 检定周期值, "
                 "检定周期单位, 检定周期, 检定日期, 有效日期) values ('OLD', '温度计', '在用', '正常', '', '6', '月', '', "
                 "?, ?)",
           {TBast::DateTimeText(QDateTime(QDate(2023, 5, 1), QTime(0, 0))),
            TBast::DateTimeText(QDateTime(QDate(2023, 10, 31), QTime(0, 0)))});

    QList<Case> calibrated = cases;
    calibrated << Case{"OLD", "6", "月", QDate(2024, 5, 6)};
    for (const Case& c : calibrated) {
        SCOPED_TRACE(c.number);
        ASSERT_NO_FATAL_FAILURE(calibrate(c.number, c.calibrated));
        // The sheet's 日 is stored as 天, so the cycle of D1 reads 30/天; 月 and 年 stay as they are.
        const QString unit = QString(c.unit) == "日" ? "天" : c.unit;
        // This only shows that the editor agrees with CalcValidDate. The literal dates at the end
        // check the calculation itself.
        const QDate expected = CalcValidDate(QString(c.value).toInt(), unit, c.calibrated);
        ASSERT_TRUE(expected.isValid());
        EXPECT_EQ(TBast::ToDate(reg("检定日期", c.number)), c.calibrated);
        EXPECT_EQ(TBast::ToDate(reg("有效日期", c.number)), expected);
        EXPECT_EQ(reg("确认间隔", c.number).toString(), "有效期管理");
        // For OLD this column was stored empty, so 6/月 shows that the calibration fills it in.
        EXPECT_EQ(reg("检定周期", c.number).toString(), QString(c.value) + "/" + unit);
        EXPECT_EQ(reg("维修检定状态", c.number).toString(), "正常");
    }
    // The shipped settings add no days to a cycle.
    EXPECT_EQ(TBast::ToDate(reg("有效日期", "D1")), QDate(2024, 5, 20));
    // Twelve months from 15 March 2024 give the same day in 2025, with no day taken off.
    EXPECT_EQ(TBast::ToDate(reg("有效日期", "M1")), QDate(2025, 3, 15));
    // Two years from 29 February 2024 fall in a year without that day, so the result is 28
    // February.
    EXPECT_EQ(TBast::ToDate(reg("有效日期", "Y1")), QDate(2026, 2, 28));
    EXPECT_EQ(TBast::ToDate(reg("有效日期", "OLD")), QDate(2024, 11, 6));
}

KELVORA_DB_TEST_SUITE(ImportedCalibrationTest);
