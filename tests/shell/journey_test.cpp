// The program as its operator drives it: each journey logs in through the
// login window, opens the functions with the main window's commands and
// works only through the widgets (typing, choosing from the boxes' lists
// with the keys, pressing buttons and answering the message boxes). What
// a journey checks it reads from the committed rows.
#include "calibration/widgets/duequeryfrm.h"
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "core/administrator.h"
#include "core/autoid.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/recordpicker.h"
#include "core/widgets/reportview.h"
#include "core/widgets/treepickers.h"
#include "register/widgets/itemmasteredit.h"
#include "register/widgets/getexcelfrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "register/widgets/mastertreefrm.h"
#include "register/widgets/personnelfrm.h"
#include "shell/widgets/cleardatafrm.h"
#include "training/widgets/trainingreffrm.h"
#include "shell/startup.h"
#include "shell/widgets/loginfrm.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/popedomfrm.h"
#include "tests/register/xlsxwriter.h"
#include "tests/support/pdftext.h"
#include "tests/support/windowtest.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QTemporaryDir>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvora;
using test::chooseFromList;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

const QString AdminName = QStringLiteral("admin");
const QString AdminPassword = QStringLiteral("Jz-2024");

QDate DateOf(const QVariant& v)
{
    return v.isNull() ? QDate() : TBast::ToDate(v);
}

// The values of a column as the list shows them.
QStringList Shown(const DataSet& ds, const QString& column)
{
    QStringList out;
    for (int i = 1; i <= ds.recordCount(); ++i)
        out << ds.valueAt(i, column).toString();
    return out;
}

} // namespace

// Today is 2024-05-10. The database holds what an installation and its
// first settings give: the administrator's password, one instrument class,
// the persons, the repair states of the dictionary. The fixture logs in
// through the login window and opens the main window.
class Journey : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        QString error;
        ASSERT_TRUE(SetInitialAdministrator(db(), AdminName, AdminPassword, &error))
            << error.toStdString();
        RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) "
                     "values (0, '压力', '01', '01|')");
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                     "(0, '一车间', 'D1', 'D1|'), (0, '二车间', 'D2', 'D2|')");
        RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别, 所属部门名称, 所属部门编号, "
                     "所属部门层次编号) values ('P1', '张三', '使用人员', '一车间', 'D1', 'D1|'), "
                     "('P2', '李四', '使用人员', '二车间', 'D2', 'D2|')");
        for (const auto& [item, values] :
             {std::pair<QString, QStringList>{"修理前状态", {"损坏", "失准"}},
              std::pair<QString, QStringList>{"修理后状态", {"修复", "无法修复"}}}) {
            const QVariant parent = SelectValue(
                db(), "select sysid from 数据字典表 where 项目名称 = ? and parid = 0", {item});
            for (const QString& v : values)
                RunSql(db(),
                       "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) values "
                       "(?, ?, '修理', 1, 0)",
                       {parent, v});
        }
        TFrm_Main::wakeupProvider() = nullptr;
        logIn();
        if (HasFatalFailure())
            return;
        main = std::make_unique<TFrm_Main>();
        ASSERT_FALSE(main->terminateRequested());
        main->show();
        EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    }

    void TearDown() override
    {
        main.reset();
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // The login window: the name chosen from the list (the embedded kind) or
    // typed (the server kind), the password typed, 登录系统 pressed.
    void logIn(const QString& name = AdminName, const QString& password = AdminPassword)
    {
        bool shown = false;
        runner->then([&](QDialog& d) {
            auto& w = dynamic_cast<TFrm_Login&>(d);
            shown = true;
            if (w.Edt_UserName->isVisible())
                chooseFromList(w.Edt_UserName, name);
            else
                typeText(w.Edt_UserNameOLD, name);
            typeText(w.Edt_PW, password);
            EXPECT_EQ(w.Lab_OK->text(), "登录系统");
            QTest::mouseClick(w.Lab_OK, Qt::LeftButton);
        });
        ASSERT_TRUE(ShowLogin()) << messages->texts().join("|").toStdString();
        ASSERT_TRUE(shown);
        ASSERT_EQ(LoginUserName, name);
    }
    // Another operator logs in and works in a main window of his own.
    void logInAgain(const QString& name, const QString& password)
    {
        main.reset();
        logIn(name, password);
        if (HasFatalFailure())
            return;
        main = std::make_unique<TFrm_Main>();
        ASSERT_FALSE(main->terminateRequested());
        main->show();
    }

    // Runs the main window's command; the step works in the window it opens,
    // which then closes.
    template <class W> void command(int tag, const std::function<void(W&)>& step)
    {
        bool shown = false;
        runner->then([&](QDialog& d) {
            auto* w = dynamic_cast<W*>(&d);
            ASSERT_NE(w, nullptr) << typeid(d).name();
            shown = true;
            step(*w);
            d.reject();
        });
        triggerAction(main->CommandAction(tag));
        EXPECT_TRUE(shown) << tag;
        EXPECT_FALSE(runner->pending());
    }
    // The next window shown, with its step.
    template <class W> void next(const std::function<void(W&)>& step)
    {
        runner->then([step](QDialog& d) {
            auto* w = dynamic_cast<W*>(&d);
            ASSERT_NE(w, nullptr) << typeid(d).name();
            step(*w);
        });
    }
    // The record picker takes the instrument: its number typed into the quick
    // search by number, its row clicked, moved down and confirmed.
    void pickInstrument(const QString& number)
    {
        next<TFrm_PubCustomerSel>([number](TFrm_PubCustomerSel& p) {
            ASSERT_TRUE(clickButton(p.RzRadioButton3)); // 按编号
            ASSERT_TRUE(typeText(p.RzEdit1, number));
            ASSERT_TRUE(test::clickRow(p.DBGridEh1, p.ADS_Select, number));
            ASSERT_TRUE(clickButton(p.RzBmpButton1));
            ASSERT_TRUE(clickButton(p.frame.Btn_OK));
        });
    }

    QVariant reg(const QString& column, const QString& number)
    {
        return committedValue("select " + column + " from 器具库 where 计量器具编号 = ?", {number});
    }
    void addInstrumentRow(const QString& number, const QString& name, const QDate& checked,
                          const QDate& valid)
    {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类编号, 计量器具分类, "
               "计量器具分类层次编号, 状态, 维修检定状态, 确认间隔, 检定周期值, 检定周期单位, "
               "检定周期, 检定日期, 有效日期, 检定结果, 使用人员编号, 使用人员, 使用部门编号, "
               "使用部门, 使用部门层次编号, 是否借出) values (?, ?, '01', '压力', '01|', '在用', "
               "'正常', '有效期管理', '12', '月', '12/月', ?, ?, '合格', 'P1', '张三', 'D1', "
               "'一车间', 'D1|', 0)",
               {number, name, QDateTime(checked, QTime(0, 0)), QDateTime(valid, QTime(0, 0))});
    }

    std::unique_ptr<TFrm_Main> main;
};

KELVORA_DB_TEST_SUITE(Journey);

// 增加器具 and 修改器具 in 计量器具总台帐: the editor's class from its tree
// picker, the state, cycle and unit from their lists; then the name changed
// and another state chosen.
TEST_P(Journey, AddAndModifyAnInstrumentInTheRegister)
{
    command<TFrm_ItemMaster>(14, [&](TFrm_ItemMaster& list) {
        next<TFrm_ItemMasterEdit>([&](TFrm_ItemMasterEdit& e) {
            EXPECT_EQ(e.windowTitle(), "增加计量器具");
            ASSERT_TRUE(typeText(e.Edt_ItemNo, "J-001"));
            ASSERT_TRUE(typeText(e.Edt_ItemName, "压力表"));
            next<TFrm_ItemClassTypeShow>([](TFrm_ItemClassTypeShow& p) {
                const auto found = p.TreeViewMain->findItems("压力", Qt::MatchRecursive);
                ASSERT_EQ(found.size(), 1);
                p.TreeViewMain->scrollToItem(found.first());
                QTest::mouseClick(p.TreeViewMain->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  p.TreeViewMain->visualItemRect(found.first()).center());
                ASSERT_TRUE(clickButton(p.frame.Btn_OK));
            });
            ASSERT_TRUE(clickButton(e.BE_Class->button()));
            EXPECT_EQ(e.BE_Class->text(), "压力");
            ASSERT_TRUE(chooseFromList(e.CB_State, "在用"));
            ASSERT_TRUE(chooseFromList(e.CB_Regime, "有效期管理"));
            ASSERT_TRUE(chooseFromList(e.CB_CycleValue, "6"));
            ASSERT_TRUE(chooseFromList(e.CB_CycleUnit, "月"));
            ASSERT_TRUE(chooseFromList(e.CB_Result, "合格"));
            // The calibration date: ticked, then typed.
            if (!e.DTP_CheckDate->isChecked()) {
                ASSERT_TRUE(clickButton(e.DTP_CheckDate->checkBox()));
            }
            ASSERT_TRUE(typeText(e.DTP_CheckDate->editor(), "2024-04-02"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
        EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
        EXPECT_TRUE(Shown(list.ADS_ItemMaster, "计量器具编号").contains("J-001"));

        // 修改器具 on the row clicked in the list.
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemMaster, "J-001"));
        next<TFrm_ItemMasterEdit>([&](TFrm_ItemMasterEdit& e) {
            EXPECT_EQ(e.windowTitle(), "修改计量器具");
            EXPECT_EQ(e.Edt_ItemNo->text(), "J-001");
            EXPECT_EQ(e.CB_State->currentText(), "在用");
            ASSERT_TRUE(typeText(e.Edt_ItemName, "精密压力表"));
            ASSERT_TRUE(chooseFromList(e.CB_State, "封存"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbEdit));
        EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库"), 1);
    EXPECT_EQ(reg("计量器具名称", "J-001").toString(), "精密压力表");
    EXPECT_EQ(reg("计量器具分类", "J-001").toString(), "压力");
    EXPECT_EQ(reg("计量器具分类编号", "J-001").toString(), "01");
    EXPECT_EQ(reg("计量器具分类层次编号", "J-001").toString(), "01|");
    EXPECT_EQ(reg("状态", "J-001").toString(), "封存");
    EXPECT_EQ(reg("确认间隔", "J-001").toString(), "有效期管理");
    EXPECT_EQ(reg("检定周期", "J-001").toString(), "6/月");
    EXPECT_EQ(reg("检定结果", "J-001").toString(), "合格");
    EXPECT_EQ(DateOf(reg("检定日期", "J-001")), QDate(2024, 4, 2));
    EXPECT_EQ(DateOf(reg("有效日期", "J-001")), QDate(2024, 10, 1));
    EXPECT_EQ(reg("维修检定状态", "J-001").toString(), "正常");
    // The state change is logged.
    EXPECT_EQ(committedCount("select count(*) from 状态管理 where 计量器具编号 = 'J-001'"), 1);
}

namespace {

// The state button of a list with this caption.
QAbstractButton* StateButton(QButtonGroup* group, const QString& caption)
{
    for (QAbstractButton* b : group->buttons())
        if (b->text() == caption)
            return b;
    ADD_FAILURE() << "no state button " << caption.toStdString();
    return nullptr;
}

// The due query, "于 n 天内到期" or "于 n 月内到期" as the operator types it:
// the numbers of the instruments it finds.
QStringList DueWithin(TFrm_QueryOutTime& w, const QString& days, const QString& months)
{
    if (!days.isEmpty()) {
        clickButton(w.RB1);
        typeText(w.Edt1, days);
    } else {
        clickButton(w.RB3);
        typeText(w.Edt3, months);
    }
    clickButton(w.Btn_Query);
    return Shown(w.ADS_QueryOutTime, QStringLiteral("计量器具编号"));
}

} // namespace

// An instrument due in four days: a notice with it, the line put into
// 待检, the calibration record finished with 合格 and the state after it
// chosen, the certificate printed to PDF; the register then holds the new
// dates and the due query no longer finds it.
TEST_P(Journey, NoticeCalibrationCertificateAndTheDueQuery)
{
    addInstrumentRow("W1", "压力表", QDate(2023, 5, 15), QDate(2024, 5, 14));
    command<TFrm_QueryOutTime>(12, [&](TFrm_QueryOutTime& w) {
        EXPECT_EQ(DueWithin(w, "7", {}), QStringList{"W1"});
    });

    // 检定校准通知 → 新增: the number typed, the instrument picked.
    command<TFrm_MeasureNotice>(22, [&](TFrm_MeasureNotice& list) {
        next<TFrm_MeasureNoticeEdit>([&](TFrm_MeasureNoticeEdit& e) {
            // The line buttons show their captions whole, with the frame's
            // padding around them.
            for (QPushButton* b : {e.Btn_DueQuery, e.Btn_Delete, e.Btn_Select})
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 24)
                    << b->text().toStdString();
            ASSERT_TRUE(typeText(e.Edt_Number, "TZ-2405"));
            pickInstrument("W1");
            ASSERT_TRUE(clickButton(e.Btn_Select));
            EXPECT_EQ(Shown(e.ADS_Item, "计量器具编号"), QStringList{"W1"});
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
        ASSERT_EQ(list.CurrentNotice(), "TZ-2405") << messages->texts().join("|").toStdString();
        EXPECT_EQ(reg("维修检定状态", "W1").toString(), "待通知");
        // 置为待检 on the line.
        ASSERT_TRUE(test::clickRow(list.DBGridEh2, list.ADS_OutTime, "W1", Qt::ControlModifier));
        messages->clear();
        messages->answer(mb::IdYes);
        ASSERT_TRUE(triggerAction(list.bbStateToCheck));
        EXPECT_EQ(messages->texts().last(), "设置成功！");
    });
    EXPECT_EQ(reg("维修检定状态", "W1").toString(), "待检");

    // 计量器具检定校准 → the record → 修改检定 → 检定完毕, 合格, 在用 → 保存 F5.
    // No date is entered: the save asks, and takes today's.
    const QTemporaryDir dir;
    const QString pdf = dir.filePath("certificate.pdf");
    command<TFrm_ItemMeasure>(21, [&](TFrm_ItemMeasure& list) {
        ASSERT_TRUE(StateButton(list.RG_State, "待检(及修后待检)")->isChecked());
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemMeasure, "W1", Qt::ControlModifier));
        next<TFrm_ItemMeasureEdit>([&](TFrm_ItemMeasureEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_Done));
            ASSERT_TRUE(chooseFromList(e.CB_Result, "合格"));
            ASSERT_TRUE(chooseFromList(e.CB_After, "在用"));
            EXPECT_EQ(e.frame.Btn_OK->text(), "保存 F5");
            messages->clear();
            messages->answer(mb::IdOk);
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbEdit));
        ASSERT_EQ(messages->entries().size(), 1) << messages->texts().join("|").toStdString();
        EXPECT_TRUE(messages->texts().first().startsWith("您选择了由系统自动根据现有检定周期计算有效期"));

        // The certificate of the finished record, printed to PDF.
        ASSERT_TRUE(clickButton(StateButton(list.RG_State, "检定完毕")));
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemMeasure, "W1", Qt::ControlModifier));
        messages->answerText(pdf);
        next<TFrm_ReportPreview>([](TFrm_ReportPreview& p) {
            ASSERT_TRUE(triggerAction(p.bbSavePdf));
            p.reject();
        });
        ASSERT_TRUE(triggerAction(list.FPrintActions[0]));
    });
    EXPECT_EQ(committedValue("select 新检定结果 from 器具检定 where 计量器具编号 = 'W1'").toString(),
              "合格");
    EXPECT_EQ(committedValue("select 检后状态 from 器具检定 where 计量器具编号 = 'W1'").toString(),
              "在用");
    EXPECT_EQ(reg("维修检定状态", "W1").toString(), "正常");
    EXPECT_EQ(reg("检定结果", "W1").toString(), "合格");
    EXPECT_EQ(reg("状态", "W1").toString(), "在用");
    EXPECT_EQ(DateOf(reg("检定日期", "W1")), QDate(2024, 5, 10));
    EXPECT_EQ(DateOf(reg("有效日期", "W1")), QDate(2025, 5, 9));
    EXPECT_EQ(DateOf(reg("检定日期1", "W1")), QDate(2023, 5, 15));
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    const QString printed = test::PdfText(pdf).normalized(QString::NormalizationForm_KC);
    for (const char* text : {"W1", "压力表", "合格", "2024-05-10", "2025-05-09", "Kelvora"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(text).normalized(QString::NormalizationForm_KC)))
            << text << " in\n"
            << printed.toStdString();

    // The register list shows the new date; the due query finds it only
    // within its new year.
    command<TFrm_ItemMaster>(14, [&](TFrm_ItemMaster& list) {
        ASSERT_TRUE(list.ADS_ItemMaster.locate("计量器具编号", "W1"));
        EXPECT_EQ(DateOf(list.ADS_ItemMaster.value("有效日期")), QDate(2025, 5, 9));
    });
    command<TFrm_QueryOutTime>(12, [&](TFrm_QueryOutTime& w) {
        EXPECT_EQ(DueWithin(w, "7", {}), QStringList());
        EXPECT_EQ(DueWithin(w, {}, "11"), QStringList());
        EXPECT_EQ(DueWithin(w, {}, "12"), QStringList{"W1"});
    });
}

// An office starts from its spreadsheet: three instruments imported with
// "Excel数据导入" (no regime column, as most sheets have none), found by the
// register's quick search on their pinyin, the one due first calibrated
// through 增加检定; it then leaves the due query with its new date.
TEST_P(Journey, ImportedInstrumentsAreFoundCalibratedAndLeaveTheDueQuery)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("台账.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "计量器具名称", "状态", "检定周期值", "检定周期单位",
                                            "检定日期", "有效日期"},
                                           {"J1", "压力表", "在用", "12", "月", "2023-5-15", "2024-5-14"},
                                           {"J2", "游标卡尺", "在用", "6", "月", "2024-1-2", "2024-7-1"},
                                           {"J3", "千分尺", "在用", "1", "年", "2023-6-1", "2024-5-31"}}));
    command<TFrm_GetExcel>(2, [&](TFrm_GetExcel& w) {
        messages->answerText(book);
        ASSERT_TRUE(clickButton(w.Btn_Select));
        ASSERT_TRUE(clickButton(w.Btn_Next));
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(messages->texts(), QStringList{"数据已经全部导入成功，共3条数据"});
        EXPECT_TRUE(w.isHidden());
    });
    messages->clear();

    command<TFrm_ItemMaster>(14, [&](TFrm_ItemMaster& list) {
        ASSERT_TRUE(list.RzRadioButton1->isChecked()); // 按拼音
        ASSERT_TRUE(typeText(list.RzEdit1, "YBKC"));
        EXPECT_EQ(Shown(list.ADS_ItemMaster, "计量器具编号"), QStringList{"J2"});
        ASSERT_TRUE(typeText(list.RzEdit1, "YLB"));
        EXPECT_EQ(Shown(list.ADS_ItemMaster, "计量器具编号"), QStringList{"J1"});
        EXPECT_EQ(Shown(list.ADS_ItemMaster, "检定周期"), QStringList{"12/月"});
    });
    command<TFrm_QueryOutTime>(12, [&](TFrm_QueryOutTime& w) {
        QStringList due = DueWithin(w, "30", {});
        due.sort();
        EXPECT_EQ(due, (QStringList{"J1", "J3"}));
    });

    // 计量器具检定校准 → 增加检定: J1 picked, 检定完毕 on 2024-05-08, 合格, 在用.
    command<TFrm_ItemMeasure>(21, [&](TFrm_ItemMeasure& list) {
        pickInstrument("J1");
        next<TFrm_ItemMeasureEdit>([&](TFrm_ItemMeasureEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_Done));
            if (!e.DTP_Date->isChecked()) {
                ASSERT_TRUE(clickButton(e.DTP_Date->checkBox()));
            }
            ASSERT_TRUE(typeText(e.DTP_Date->editor(), "2024-05-08"));
            ASSERT_TRUE(chooseFromList(e.CB_Result, "合格"));
            ASSERT_TRUE(chooseFromList(e.CB_After, "在用"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
        EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
    });
    EXPECT_EQ(reg("确认间隔", "J1").toString(), "有效期管理");
    EXPECT_EQ(DateOf(reg("检定日期", "J1")), QDate(2024, 5, 8));
    EXPECT_EQ(DateOf(reg("有效日期", "J1")), QDate(2025, 5, 7));

    command<TFrm_QueryOutTime>(12, [&](TFrm_QueryOutTime& w) {
        EXPECT_EQ(DueWithin(w, "30", {}), QStringList{"J3"});
        QStringList year = DueWithin(w, {}, "12");
        year.sort();
        EXPECT_EQ(year, (QStringList{"J1", "J2", "J3"}));
    });
    command<TFrm_ItemMaster>(14, [&](TFrm_ItemMaster& list) {
        ASSERT_TRUE(list.ADS_ItemMaster.locate("计量器具编号", "J1"));
        EXPECT_EQ(DateOf(list.ADS_ItemMaster.value("有效日期")), QDate(2025, 5, 7));
    });
}

// A failed calibration leaves the instrument 检后待修; the repair takes it
// to 正在修理 with the state before the repair, then to 修后待检 with the
// state after it, both chosen from their boxes.
TEST_P(Journey, FailedCalibrationRepairAndBackToTheQueue)
{
    addInstrumentRow("W2", "温度计", QDate(2023, 5, 15), QDate(2024, 5, 14));
    command<TFrm_ItemMeasure>(21, [&](TFrm_ItemMeasure& list) {
        pickInstrument("W2");
        next<TFrm_ItemMeasureEdit>([&](TFrm_ItemMeasureEdit& e) {
            ASSERT_TRUE(clickButton(e.RB_Repair));
            ASSERT_TRUE(chooseFromList(e.CB_Result, "不合格"));
            messages->answer(mb::IdOk);
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
    });
    EXPECT_EQ(reg("维修检定状态", "W2").toString(), "检后待修");

    command<TFrm_ItemRepair>(15, [&](TFrm_ItemRepair& list) {
        ASSERT_TRUE(clickButton(StateButton(list.RG_State, "检后待修")));
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemRepair, "W2", Qt::ControlModifier));
        next<TFrm_ItemRepairEdit>([&](TFrm_ItemRepairEdit& e) {
            EXPECT_TRUE(e.RB_Repairing->isChecked());
            ASSERT_TRUE(chooseFromList(e.CB_Before, "失准"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbEdit));
        EXPECT_EQ(reg("维修检定状态", "W2").toString(), "正在修理");

        ASSERT_TRUE(clickButton(StateButton(list.RG_State, "正在修理")));
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemRepair, "W2", Qt::ControlModifier));
        next<TFrm_ItemRepairEdit>([&](TFrm_ItemRepairEdit& e) {
            EXPECT_EQ(e.CB_Before->currentText(), "失准");
            ASSERT_TRUE(clickButton(e.RB_ToCheck));
            ASSERT_TRUE(chooseFromList(e.CB_After, "修复"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbEdit));
    });
    EXPECT_EQ(reg("维修检定状态", "W2").toString(), "修后待检");
    EXPECT_EQ(committedCount("select count(*) from 修理库 where 计量器具编号 = 'W2'"), 1);
    EXPECT_EQ(committedValue("select 修理状态 from 修理库 where 计量器具编号 = 'W2'").toString(),
              "修后待检");
    EXPECT_EQ(committedValue("select 修理前状态 from 修理库 where 计量器具编号 = 'W2'").toString(),
              "失准");
    EXPECT_EQ(committedValue("select 修理后状态 from 修理库 where 计量器具编号 = 'W2'").toString(),
              "修复");
    // The instrument waits for its calibration again, in the calibration
    // list's queue.
    EXPECT_EQ(committedCount("select count(*) from 器具检定 where 计量器具编号 = 'W2' and "
                             "维修检定状态 = '待检'"),
              1);
    command<TFrm_ItemMeasure>(21, [&](TFrm_ItemMeasure& list) {
        ASSERT_TRUE(StateButton(list.RG_State, "待检(及修后待检)")->isChecked());
        EXPECT_EQ(Shown(list.ADS_ItemMeasure, "计量器具编号"), QStringList{"W2"});
    });
}

// A loan to 李四, picked with the person lookup, and its return: the
// register shows the borrower while lent and its own user again after.
TEST_P(Journey, LendAndReturn)
{
    addInstrumentRow("W3", "万用表", QDate(2024, 1, 5), QDate(2025, 1, 4));
    command<TFrm_ItemBorrow>(16, [&](TFrm_ItemBorrow& list) {
        pickInstrument("W3");
        next<TFrm_ItemBorrowEdit>([&](TFrm_ItemBorrowEdit& e) {
            next<TFrm_PubDicShow>([](TFrm_PubDicShow& p) {
                ASSERT_TRUE(typeText(p.RzEdit1, "李四"));
                ASSERT_TRUE(clickButton(p.RzButton1));
                ASSERT_TRUE(clickButton(p.frame.Btn_OK));
            });
            ASSERT_TRUE(clickButton(e.Edt_Borrower->button()));
            EXPECT_EQ(e.Edt_Borrower->text(), "李四");
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
        EXPECT_EQ(reg("是否借出", "W3").toInt(), 1);
        EXPECT_EQ(reg("使用人员", "W3").toString(), "李四");
        EXPECT_EQ(reg("使用部门", "W3").toString(), "二车间");

        ASSERT_TRUE(StateButton(list.RG_State, "未归还")->isChecked());
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_ItemBorrow, "W3", Qt::ControlModifier));
        messages->clear();
        messages->answer(mb::IdOk);
        ASSERT_TRUE(triggerAction(list.bbReturn));
        EXPECT_EQ(messages->texts(), (QStringList{"确实要归还此器具吗？", "归还成功！"}));
        EXPECT_EQ(Shown(list.ADS_ItemBorrow, "计量器具编号"), QStringList());
        ASSERT_TRUE(clickButton(StateButton(list.RG_State, "已归还")));
        EXPECT_EQ(Shown(list.ADS_ItemBorrow, "计量器具编号"), QStringList{"W3"});
    });
    EXPECT_EQ(committedValue("select 归还标志 from 器具借用 where 计量器具编号 = 'W3'").toInt(), 1);
    EXPECT_EQ(DateOf(committedValue("select 归还日期 from 器具借用 where 计量器具编号 = 'W3'")),
              QDate(2024, 5, 10));
    EXPECT_EQ(committedValue("select 借用人员 from 器具借用 where 计量器具编号 = 'W3'").toString(),
              "李四");
    EXPECT_EQ(reg("是否借出", "W3").toInt(), 0);
    EXPECT_EQ(reg("使用人员", "W3").toString(), "张三");
    EXPECT_EQ(reg("使用部门", "W3").toString(), "一车间");
}

namespace {

// The commands the list's context menu shows when the operator right-clicks
// the current row of its grid.
QStringList ContextMenuCommands(TFrm_BaseMaster& list)
{
    DBGridEh* grid = list.DBGridEh1;
    const QRect cell = grid->visualRect(grid->currentIndex());
    const QPoint at = cell.isValid() ? cell.center() : QPoint(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &click);
    QStringList shown;
    if (!list.AdvPopupMenu1->isVisible()) {
        ADD_FAILURE() << "no context menu";
        return shown;
    }
    for (const QAction* a : list.AdvPopupMenu1->actions())
        if (a->isVisible() && !a->isSeparator())
            shown << a->text();
    list.AdvPopupMenu1->hide();
    return shown;
}

} // namespace

// 权限管理: the administrator denies 删除 in the loan, repair and calibration
// lists to one role. Its operator finds 删除 in none of them (tool bar,
// context menu, Delete key) and deletes nothing; an operator of another
// role still has it.
TEST_P(Journey, DeleteDeniedToARoleIsGoneFromTheLoanRepairAndCalibrationLists)
{
    addInstrumentRow("W4", "压力表", QDate(2024, 1, 5), QDate(2025, 1, 4));
    const QDateTime today(QDate(2024, 5, 10), QTime(8, 0));
    RunSql(db(), "insert into 修理库 (计量器具编号, 计量器具名称, 计量器具分类层次编号, 修理状态, "
                 "修理日期, 修理部门层次编号) values ('W4', '压力表', '01|', '正在修理', ?, 'D1|')",
           {today});
    RunSql(db(), "insert into 器具检定 (计量器具编号, 计量器具名称, 计量器具分类层次编号, "
                 "使用部门层次编号, 维修检定状态, 录入日期) values ('W4', '压力表', '01|', 'D1|', "
                 "'待检', ?)",
           {today});
    RunSql(db(), "insert into 器具借用 (计量器具编号, 计量器具名称, 计量器具分类层次编号, "
                 "借用部门层次编号, 借用日期, 归还标志) values ('W4', '压力表', '01|', 'D2|', ?, 0)",
           {today});
    const QString modules = "13,15,16,19,21,";
    RunSql(db(), "insert into Popedom (PopedomName, FunID) values ('检定员', ?), ('修理员', ?)",
           {modules, modules});
    for (const auto& [name, role] : {std::pair<QString, QString>{"甲", "检定员"}, {"乙", "修理员"}})
        RunSql(db(),
               "insert into login (UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate, "
               "DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, "
               "MeasurePopedomFlag) select ?, ?, ?, ItemTreeCode, ItemTreeCreate, DepartTreeCode, "
               "DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, MeasurePopedomFlag from login "
               "where UserName = ?",
               {name, HashPassword("Pw-2024"), role, AdminName});
    const QStringList functions = {"借用管理", "计量器具修理", "计量器具检定校准"};

    // 权限管理 → 检定员 → 修改 → 功能列表: each list's 删除 unticked and saved.
    command<TFrm_PopedomGroup>(3, [&](TFrm_PopedomGroup& list) {
        ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_Popedom, "检定员", Qt::NoModifier,
                             "PopedomName"));
        next<TFrm_PopedomGroupEdit>([&](TFrm_PopedomGroupEdit& e) {
            QTabBar* tabs = e.PageControl_Search->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                              tabs->tabRect(e.PageControl_Search->indexOf(e.Pan_Oper)).center());
            ASSERT_TRUE(e.Pan_Oper->isVisible());
            for (const QString& function : functions) {
                SCOPED_TRACE(function.toStdString());
                const auto found = e.RzListBox1->findItems(function, Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << "功能列表 does not offer it";
                QTest::mouseClick(e.RzListBox1->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  e.RzListBox1->visualItemRect(found.first()).center());
                const auto del = e.RzCheckList1->findItems("删除", Qt::MatchExactly);
                ASSERT_EQ(del.size(), 1);
                e.RzCheckList1->scrollToItem(del.first());
                QTest::mouseClick(e.RzCheckList1->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  e.RzCheckList1->visualItemRect(del.first()).center());
                QTest::keyClick(e.RzCheckList1, Qt::Key_Space);
                ASSERT_EQ(del.first()->checkState(), Qt::Unchecked);
                messages->clear();
                ASSERT_TRUE(clickButton(e.Btn_SaveOper));
                EXPECT_EQ(messages->texts(), QStringList{"已成功保存！"});
            }
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbEdit));
    });
    for (const QString& function : functions)
        EXPECT_EQ(committedValue("select OperatingCode from FunctionLogin where PopedomName = "
                                 "'检定员' and FunctionName = ?",
                                 {function})
                      .toString(),
                  ",5,")
            << function.toStdString();

    struct List
    {
        int command;
        QString deleteAnswer; // what 删除 says on the list's row
    };
    const List lists[] = {{16, "未归还器具不能删除！"},
                          {15, "确实要删除您所选择计量器具吗？"},
                          {21, "确实要删除您所选择计量器具吗？"}};
    const auto openList = [&](const List& l, const std::function<void(TFrm_BaseMaster&)>& step) {
        bool shown = false;
        runner->then([&](QDialog& d) {
            auto* w = dynamic_cast<TFrm_BaseMaster*>(&d);
            ASSERT_NE(w, nullptr);
            shown = true;
            ASSERT_EQ(w->FMainDataSet->recordCount(), 1);
            ASSERT_TRUE(test::clickRow(w->DBGridEh1, *w->FMainDataSet, "W4"));
            step(*w);
            d.reject();
        });
        ASSERT_TRUE(triggerAction(main->CommandAction(l.command)));
        EXPECT_TRUE(shown) << l.command;
    };

    // The role's operator: no 删除 anywhere, 批量删除 still there.
    logInAgain("甲", "Pw-2024");
    if (HasFatalFailure())
        return;
    for (const List& l : lists) {
        SCOPED_TRACE(l.command);
        openList(l, [&](TFrm_BaseMaster& list) {
            EXPECT_FALSE(list.bbDel->isVisible());
            QWidget* button = list.dxBarManager1->widgetForAction(list.bbDel);
            EXPECT_TRUE(!button || !button->isVisible());
            QWidget* batch = list.dxBarManager1->widgetForAction(list.bbBatchDelete);
            ASSERT_NE(batch, nullptr);
            EXPECT_TRUE(batch->isVisible());
            const QStringList menu = ContextMenuCommands(list);
            EXPECT_FALSE(menu.contains("删除")) << menu.join(' ').toStdString();
            EXPECT_TRUE(menu.contains("批量删除")) << menu.join(' ').toStdString();
            messages->clear();
            test::pressKey(&list, Qt::Key_Delete);
            EXPECT_EQ(messages->texts(), QStringList());
        });
    }
    EXPECT_EQ(committedCount("select count(*) from 修理库"), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具借用"), 1);

    // Another role's operator: 删除 on the tool bar and in the menu, and it
    // runs (its question answered Cancel).
    logInAgain("乙", "Pw-2024");
    if (HasFatalFailure())
        return;
    for (const List& l : lists) {
        SCOPED_TRACE(l.command);
        openList(l, [&](TFrm_BaseMaster& list) {
            EXPECT_TRUE(ContextMenuCommands(list).contains("删除"));
            auto* button = qobject_cast<QToolButton*>(list.dxBarManager1->widgetForAction(list.bbDel));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            messages->clear();
            if (l.deleteAnswer.endsWith(QStringLiteral("吗？")))
                messages->answer(mb::IdCancel);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(messages->texts(), QStringList{l.deleteAnswer});
        });
    }
    EXPECT_EQ(committedCount("select count(*) from 修理库"), 1);
    EXPECT_EQ(committedCount("select count(*) from 器具检定"), 1);
}

namespace {

// The code of a counter value under the shipped rules (no prefix or
// suffix, six digits), as the data clearing leaves every rule.
QString Code(int counter)
{
    return FormatAutoID(QString(), counter, 6, QString());
}

// The node of a tree with this caption, made current and clicked.
void ClickNode(QTreeWidget* tree, const QString& caption)
{
    const auto found = tree->findItems(caption, Qt::MatchRecursive | Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    tree->scrollToItem(found.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(found.first()).center());
    ASSERT_EQ(tree->currentItem(), found.first());
}

} // namespace

// An office that used the system starts over with 数据初始化, keeping its
// master data: every counter goes back to 1 while the kept companies,
// teachers, courseware categories, departments and persons hold the first
// codes. A new training company, teacher, department and person, and the
// department an import makes for its 使用部门, each take the next code no
// row holds, and save at the first try.
TEST_P(Journey, AfterStartingOverNewRowsTakeCodesNoKeptRowHolds)
{
    RunSql(db(), "insert into 培训商 (培训商编号, 培训商) values (?, '甲培训'), (?, '乙培训')",
           {Code(1), Code(2)});
    RunSql(db(), "insert into 培训讲师 (讲师编号, 讲师姓名) values (?, '赵老师')", {Code(1)});
    // A courseware category drew the teachers' second code.
    RunSql(db(), "insert into 培训课件类别 (课件类别编号, 课件类别名称) values (?, '安全')",
           {Code(2)});
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '质检部', ?, ?), (0, '仓库', ?, ?)",
           {Code(1), Code(1) + "|", Code(2), Code(2) + "|"});
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别, 所属部门名称, 所属部门编号, "
                 "所属部门层次编号) values (?, '王五', '使用人员', '一车间', 'D1', 'D1|')",
           {Code(1)});
    RunSql(db(), "update autoid set 当前编号 = 3, 前置字符 = 'X'");

    // 系统初始化: the password typed, 保留基础资料数据 left ticked, F5, OK.
    command<TFrm_ClearData>(9, [&](TFrm_ClearData& w) {
        ASSERT_TRUE(w.CB_KeepBase->isChecked());
        ASSERT_TRUE(typeText(w.Edt_PW, AdminPassword));
        messages->answer(mb::IdOk);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    ASSERT_EQ(messages->texts().last(), "初始化成功！") << messages->texts().join("|").toStdString();
    ASSERT_EQ(committedCount("select count(*) from autoid where 当前编号 <> 1 or 前置字符 <> ''"), 0);
    messages->clear();

    // 培训商 → 增加 → a name → 保存.
    command<TFrm_TrainingCompany>(44, [&](TFrm_TrainingCompany& list) {
        next<TFrm_TrainingCompanyEdit>([&](TFrm_TrainingCompanyEdit& e) {
            ASSERT_TRUE(typeText(e.Edt_Name, "丙培训"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
    });
    EXPECT_EQ(committedValue("select 培训商编号 from 培训商 where 培训商 = '丙培训'").toString(),
              Code(3));

    // 培训讲师 → 增加: the teachers' counter passes the teacher's and the
    // category's codes.
    command<TFrm_TrainingTeachers>(45, [&](TFrm_TrainingTeachers& list) {
        next<TFrm_TrainingTeachersEdit>([&](TFrm_TrainingTeachersEdit& e) {
            ASSERT_TRUE(typeText(e.Edt_Name, "钱老师"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
    });
    EXPECT_EQ(committedValue("select 讲师编号 from 培训讲师 where 讲师姓名 = '钱老师'").toString(),
              Code(3));

    // 使用部门管理 → 增加同级 beside 一车间, its code drawn with the box's
    // "系统生成编号".
    command<TFrm_DepartmentSet>(28, [&](TFrm_DepartmentSet& w) {
        ClickNode(w.TreeViewMain, "一车间");
        next<TFrm_DepartmentSetEdit>([&](TFrm_DepartmentSetEdit& e) {
            ASSERT_TRUE(typeText(e.Edt_Name, "三车间"));
            ASSERT_TRUE(triggerAction(e.act_GenerateCode));
            EXPECT_EQ(e.Edt_Code->text(), Code(3));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(w.bbAddSame));
    });
    EXPECT_EQ(committedValue("select departcode from 部门表 where departname = '三车间'").toString(),
              Code(3));

    // 人员管理 → 增加: the department picked, the number drawn by a double
    // click, the category chosen.
    command<TFrm_Customerinfo>(25, [&](TFrm_Customerinfo& list) {
        next<TFrm_CustomerInfoEdit>([&](TFrm_CustomerInfoEdit& e) {
            next<TFrm_DepartmentShow>([](TFrm_DepartmentShow& p) {
                ClickNode(p.TreeViewMain, "二车间");
                ASSERT_TRUE(clickButton(p.frame.Btn_OK));
            });
            ASSERT_TRUE(clickButton(static_cast<QAbstractButton*>(e.Edt_Depart->button())));
            ASSERT_TRUE(typeText(e.Edt_Name, "孙七"));
            QTest::mouseDClick(e.Edt_Number, Qt::LeftButton);
            EXPECT_EQ(e.Edt_Number->text(), Code(2));
            ASSERT_TRUE(chooseFromList(e.Cmb_Category, "检定人员"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
    });
    EXPECT_EQ(committedValue("select 人员编号 from 人员管理 where 姓名 = '孙七'").toString(), Code(2));

    // The import makes the department its row's 使用部门 names.
    QTemporaryDir dir;
    const QString book = dir.filePath("台账.xlsx");
    ASSERT_TRUE(test::WriteTextXlsx(book, {{"计量器具编号", "计量器具名称", "使用部门"},
                                           {"J9", "压力表", "四车间"}}));
    command<TFrm_GetExcel>(2, [&](TFrm_GetExcel& w) {
        messages->answerText(book);
        ASSERT_TRUE(clickButton(w.Btn_Select));
        ASSERT_TRUE(clickButton(w.Btn_Next));
        ASSERT_TRUE(clickButton(w.Btn_AutoMatch));
        ASSERT_TRUE(clickButton(w.Btn_Import));
        EXPECT_EQ(messages->texts(), QStringList{"数据已经全部导入成功，共1条数据"});
    });
    EXPECT_EQ(committedValue("select departcode from 部门表 where departname = '四车间'").toString(),
              Code(4));
    EXPECT_EQ(reg("使用部门编号", "J9").toString(), Code(4));
    EXPECT_EQ(committedCount("select count(*) from 部门表"), 6);
}

// Editor A draws Q0001 for a new instrument. Meanwhile another desktop's
// editor fills the gap with the lowest code the register lacks, the same
// Q0001, and saves it. A is closed without saving and gives its code back:
// the code a row now holds is never handed out again.
TEST_P(Journey, AGiveBackAfterTheGapFillerStoredTheCodeHandsItOutNoMore)
{
    RunSql(db(), "update autoid set 当前编号 = 1, 前置字符 = 'Q', 总长度 = 4 where 类型 = '器具编号'");
    command<TFrm_ItemMaster>(14, [&](TFrm_ItemMaster& list) {
        next<TFrm_ItemMasterEdit>([&](TFrm_ItemMasterEdit& e) {
            ASSERT_TRUE(triggerAction(e.N_AutoID));
            EXPECT_EQ(e.Edt_ItemNo->text(), "Q0001");
            // The gap filler offers the same code while no row holds it.
            ASSERT_TRUE(triggerAction(e.N_FillID));
            EXPECT_EQ(e.Edt_ItemNo->text(), "Q0001");
            RunSql(otherConnection(),
                   "insert into 器具库 (计量器具编号, 计量器具名称) values ('Q0001', '卡尺')");
            messages->answer(mb::IdOk); // leave without saving
            ASSERT_TRUE(clickButton(e.frame.Btn_Cancel));
            EXPECT_TRUE(e.isHidden());
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
        EXPECT_EQ(committedValue("select 当前编号 from autoid where 类型 = '器具编号'").toInt(), 2);

        // The next new instrument draws the next free code and saves with it.
        next<TFrm_ItemMasterEdit>([&](TFrm_ItemMasterEdit& e) {
            ASSERT_TRUE(triggerAction(e.N_AutoID));
            EXPECT_EQ(e.Edt_ItemNo->text(), "Q0002");
            ASSERT_TRUE(typeText(e.Edt_ItemName, "压力表"));
            next<TFrm_ItemClassTypeShow>([](TFrm_ItemClassTypeShow& p) {
                ClickNode(p.TreeViewMain, "压力");
                ASSERT_TRUE(clickButton(p.frame.Btn_OK));
            });
            ASSERT_TRUE(clickButton(e.BE_Class->button()));
            ASSERT_TRUE(chooseFromList(e.CB_State, "在用"));
            ASSERT_TRUE(chooseFromList(e.CB_Regime, "不需确认"));
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
            EXPECT_TRUE(e.isHidden()) << messages->texts().join("|").toStdString();
        });
        ASSERT_TRUE(triggerAction(list.bbAdd));
    });
    EXPECT_EQ(reg("计量器具名称", "Q0001").toString(), "卡尺");
    EXPECT_EQ(reg("计量器具名称", "Q0002").toString(), "压力表");
}
