// Every choice box of every record editor a main-window command opens: on a
// seeded database, opened by the command and its list, each box offers the
// values stored for it (the dictionary item's values, or its fixed list), and
// the value the operator chooses from the drop-down with the keys is the value
// the save stores.
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/widgets/pubdicshow.h"
#include "core/clock.h"
#include "register/widgets/itemmasterfrm.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/dialogbases.h"
#include "core/widgets/modal.h"
#include "shell/widgets/mainfrm.h"
#include "tests/support/windowtest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// One choice box: what it offers (the values of a dictionary item after an
// empty entry, or a fixed list), the value to choose, and the column of the
// saved row that must then hold it (or what it stands for).
struct Box
{
    const char* name; // the box's object name
    QString item;     // dictionary item; empty: the fixed list
    QStringList fixed;
    QString choose;
    QString column;
    QString stored = {}; // what the column holds; empty: the chosen text
};

// An editor: the command that opens its list (or the editor itself), how
// the list opens it, what else the save needs, its boxes and the row the
// save writes (a select of one row with %1 for the column).
struct EditorCase
{
    const char* name;
    int command;
    std::function<void(QDialog& list)> openEditor; // null: the command opens the editor
    std::function<void(QDialog& editor)> prepare;
    QList<Box> boxes;
    QString row;
};

QStringList Range(int from, int to)
{
    QStringList values;
    for (int i = from; i <= to; ++i)
        values << QString::number(i);
    return values;
}

// The register editor lists the regimes as its table of them stands; the
// calibration editor in its own order.
const QStringList RegisterRegimes = {"有效期管理", "检修期管理", "一次性检定", "不需确认"};
const QStringList CalibrationRegimes = {"有效期管理", "一次性检定", "不需确认", "检修期管理"};
const QStringList CycleValues = QStringList{QString()} + Range(1, 365);
const QStringList CycleUnits = {"天", "月", "年"};

// The value the test adds to each dictionary item: a box that offers it
// read the item from the database.
const QList<QPair<QString, QString>> AddedValues = {
    {"管理类别", "E类"},     {"法制管理类别", "厂检"}, {"状态", "备用"},
    {"检定结果", "待复检"},  {"检定分类", "首检"},     {"修理前状态", "漏气"},
    {"修理后状态", "已修好"}, {"人员类别", "外聘"},    {"职称", "技师"},
    {"岗位职务", "组长"},    {"培训类别", "质量"}};

QString Added(const QString& item)
{
    for (const auto& [name, value] : AddedValues)
        if (name == item)
            return value;
    return {};
}

// Ctrl+click on the list's row whose column holds the value, as the operator
// chooses the rows a batch editor opens on.
void ChooseRow(DBGridEh* grid, DataSet& ds, const QString& column, const QString& value)
{
    int row = -1;
    for (int i = 1; i <= ds.recordCount(); ++i)
        if (ds.valueAt(i, column).toString() == value)
            row = i - 1;
    ASSERT_GE(row, 0) << value.toStdString();
    int shown = 0;
    while (grid->isColumnHidden(shown) && shown + 1 < grid->model()->columnCount())
        ++shown;
    const QModelIndex index = grid->model()->index(row, shown);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(index).center());
}

// The boxes an operator can use in the window.
QList<QComboBox*> UsableBoxes(QWidget& window)
{
    QList<QComboBox*> boxes;
    for (QComboBox* box : window.findChildren<QComboBox*>())
        if (box->isVisibleTo(&window) && box->isEnabled())
            boxes << box;
    return boxes;
}

// Drops the list down with Alt+Down, as the keyboard does, and gives what
// it offers.
QStringList DropDown(QComboBox* box)
{
    box->window()->activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(box->view()->isVisible()) << box->objectName().toStdString();
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// With the list down: the arrow keys to the value, then Enter.
void ChooseWithKeys(QComboBox* box, const QString& value)
{
    QAbstractItemView* view = box->view();
    const int target = box->findText(value, Qt::MatchExactly);
    ASSERT_GE(target, 0) << value.toStdString();
    int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    if (current < 0) {
        QTest::keyClick(view, Qt::Key_Down);
        current = view->currentIndex().row();
    }
    for (; current < target; ++current)
        QTest::keyClick(view, Qt::Key_Down);
    for (; current > target; --current)
        QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(box->currentText(), value);
}

QPushButton* SaveButton(QDialog& editor)
{
    if (auto* e = dynamic_cast<TFrm_BaseMasterEdit*>(&editor))
        return e->frame.Btn_OK;
    if (auto* e = dynamic_cast<TFrm_BaseEdit*>(&editor))
        return e->frame.Btn_OK;
    return nullptr;
}

} // namespace

class EditorBoxes : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(9, 0)));
        seed();
        // The program starts on the seeded database: the data module reads
        // its dictionary then.
        closeDataModule();
        openDataModule();
        CurrentOperator op;
        op.userName = QStringLiteral("admin");
        op.sysId = QStringLiteral("1");
        op.popedomName = QStringLiteral("系统管理员");
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = op.unDepartFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
        TFrm_Main::wakeupProvider() = nullptr;
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    void seed()
    {
        for (const auto& [item, value] : AddedValues)
            RunSql(db(),
                   "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) "
                   "select sysid, ?, 类别, 1, 0 from 数据字典表 where 项目名称 = ?",
                   {value, item});
        const QString itemSql =
            "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类编号, "
            "计量器具分类, 计量器具分类层次编号, 状态, 维修检定状态, 确认间隔, 检定周期值, "
            "检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果, 管理类别, 法制管理类别) "
            "values (?, ?, '', '01', '压力', '01|', '在用', ?, '有效期管理', '12', '月', "
            "'12/月', ?, ?, '合格', 'A', '强检')";
        RunSql(db(), itemSql, {"B1", "压力表", "正常", day(2024, 3, 1), day(2025, 3, 1)});
        RunSql(db(), itemSql, {"C1", "卡尺", "待检", day(2023, 5, 1), day(2024, 5, 1)});
        RunSql(db(), itemSql, {"R1", "温度计", "检后待修", day(2023, 5, 1), day(2024, 5, 1)});
        RunSql(db(),
               "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 录入日期, "
               "新检定日期, 新有效日期) values ('C1', '卡尺', '待检', ?, ?, ?)",
               {day(2024, 5, 3), day(2024, 5, 10), day(2025, 5, 10)});
        RunSql(db(),
               "insert into 修理库 (计量器具编号, 计量器具名称, 修理状态, 修理日期) "
               "values ('R1', '温度计', '检后待修', ?)",
               {day(2024, 5, 6)});
        RunSql(db(),
               "insert into 人员管理 (人员编号, 姓名, 拼音简码, 性别, 人员类别, 所属部门名称, "
               "所属部门编号, 所属部门层次编号) values ('P001', '李四', 'LS', '男', '检定人员', "
               "'计量室', 'D1', 'D1|')");
        RunSql(db(), "insert into 培训讲师 (讲师编号, 讲师姓名, 讲师性别) values ('T001', '王五', '男')");
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
                     "values ('P1', '五月计划', ?, ?, null, 0)",
               {day(2024, 5, 2), day(2024, 5, 3)});
    }

    // The values a dictionary item holds, in their stored order, as committed.
    QStringList storedValues(const QString& item)
    {
        QStringList values{QString()};
        for (const QSqlRecord& r :
             SelectRows(otherConnection(),
                        "select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid "
                        "and a.项目名称 = ? order by b.sysid",
                        {item}))
            values << r.value(0).toString();
        return values;
    }

    void checkBoxes(QDialog& editor, const EditorCase& c)
    {
        // Every box the operator can use is one the table names.
        QStringList listed;
        for (const Box& b : c.boxes)
            listed << QString::fromLatin1(b.name);
        for (QComboBox* box : UsableBoxes(editor))
            EXPECT_TRUE(listed.contains(box->objectName()))
                << "a box the table does not name: " << box->objectName().toStdString();
        for (const Box& b : c.boxes) {
            SCOPED_TRACE(b.name);
            auto* box = editor.findChild<QComboBox*>(QString::fromLatin1(b.name));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isVisibleTo(&editor) && box->isEnabled()) << "hidden or disabled";
            const QStringList expected = b.item.isEmpty() ? b.fixed : storedValues(b.item);
            if (!b.item.isEmpty())
                ASSERT_TRUE(expected.contains(Added(b.item)));
            EXPECT_EQ(DropDown(box), expected);
            ChooseWithKeys(box, b.choose);
        }
    }

    void checkStored(const EditorCase& c)
    {
        for (const Box& b : c.boxes) {
            SCOPED_TRACE(b.name);
            EXPECT_EQ(committedValue(c.row.arg(b.column)).toString(),
                      b.stored.isEmpty() ? b.choose : b.stored);
        }
    }

    void run(const EditorCase& c)
    {
        SCOPED_TRACE(c.name);
        messages->clear();
        // Each editor on a script of its own: one that fails leaves no step
        // behind for the next.
        runner = std::make_shared<ScriptedModalRunner>();
        setModalRunner(runner);
        bool edited = false;
        auto editorStep = [this, &c, &edited](QDialog& editor) {
            edited = true;
            if (c.prepare)
                c.prepare(editor);
            checkBoxes(editor, c);
            QPushButton* save = SaveButton(editor);
            ASSERT_NE(save, nullptr);
            clickButton(save);
            EXPECT_TRUE(editor.isHidden()) << messages->texts().join("|").toStdString();
            if (!editor.isHidden())
                editor.reject();
        };
        if (c.openEditor) {
            runner->then([this, &c, editorStep](QDialog& list) {
                runner->then(editorStep);
                c.openEditor(list);
                list.reject();
            });
        } else {
            runner->then(editorStep);
        }
        TFrm_Main window;
        ASSERT_FALSE(window.terminateRequested());
        triggerAction(window.CommandAction(c.command));
        EXPECT_FALSE(runner->pending());
        ASSERT_TRUE(edited);
        checkStored(c);
    }
};

KELVORA_DB_TEST_SUITE(EditorBoxes);

TEST_P(EditorBoxes, EveryBoxOffersItsValuesAndTheSaveStoresTheChoice)
{
    const auto editSelected = [](QDialog& list) {
        triggerAction(static_cast<TFrm_BaseMaster&>(list).bbEdit);
    };
    const QList<EditorCase> cases = {
        {"计量器具总台帐 修改器具", 14,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemMaster&>(list);
             ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "B1"));
             triggerAction(w.bbEdit);
         },
         nullptr,
         {{"CB_Manage", "管理类别", {}, "E类", "管理类别"},
          {"CB_Legal", "法制管理类别", {}, "厂检", "法制管理类别"},
          {"CB_State", "状态", {}, "备用", "状态"},
          {"CB_Regime", {}, RegisterRegimes, "检修期管理", "确认间隔"},
          {"CB_CycleValue", {}, CycleValues, "3", "检定周期值"},
          {"CB_CycleUnit", {}, CycleUnits, "年", "检定周期单位"},
          {"CB_Result", "检定结果", {}, "待复检", "检定结果"}},
         "select %1 from 器具库 where 计量器具编号 = 'B1'"},
        {"计量器具检定校准 修改检定", 21,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemMeasure&>(list);
             ChooseRow(w.DBGridEh1, w.ADS_ItemMeasure, "计量器具编号", "C1");
             triggerAction(w.bbEdit);
         },
         [](QDialog& editor) {
             auto& e = static_cast<TFrm_ItemMeasureEdit&>(editor);
             clickButton(e.RB_Done);
             clickButton(e.CB_ChangeCycle);
         },
         {{"CB_Result", "检定结果", {}, "待复检", "新检定结果"},
          {"CB_Kind", "检定分类", {}, "首检", "检定分类"},
          {"CB_After", "状态", {}, "备用", "检后状态"},
          {"CB_Regime", {}, CalibrationRegimes, "检修期管理", "新确认间隔"},
          {"CB_CycleValue", {}, CycleValues, "3", "新检定周期值"},
          {"CB_CycleUnit", {}, CycleUnits, "年", "新检定周期单位"}},
         "select %1 from 器具检定 where 计量器具编号 = 'C1'"},
        {"计量器具修理 修改", 15,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemRepair&>(list);
             clickButton(w.RG_State->button(2)); // 检后待修
             ChooseRow(w.DBGridEh1, w.ADS_ItemRepair, "计量器具编号", "R1");
             triggerAction(w.bbEdit);
         },
         nullptr,
         {{"CB_Before", "修理前状态", {}, "漏气", "修理前状态"},
          {"CB_After", "修理后状态", {}, "已修好", "修理后状态"}},
         "select %1 from 修理库 where 计量器具编号 = 'R1'"},
        {"人员管理 修改", 25, editSelected, nullptr,
         {{"Cmb_Post", "岗位职务", {}, "组长", "岗位职务"},
          {"Cmb_Title", "职称", {}, "技师", "职称"},
          {"Cmb_Category", "人员类别", {}, "外聘", "人员类别"},
          {"Cmb_Sex", {}, {"男", "女"}, "女", "性别"}},
         "select %1 from 人员管理 where 人员编号 = 'P001'"},
        {"培训讲师 修改", 45, editSelected, nullptr,
         {{"Cmb_Sex", {}, {"男", "女", "未知"}, "未知", "讲师性别"}},
         "select %1 from 培训讲师 where 讲师编号 = 'T001'"},
        {"培训计划 修改", 47, editSelected, nullptr,
         {{"Cmb_Category", "培训类别", {}, "质量", "培训类别"}},
         "select %1 from 培训计划 where 计划编号 = 'P1'"},
        {"自定义器具项目 新增", 35,
         [](QDialog& list) { triggerAction(static_cast<TFrm_BaseMaster&>(list).bbAdd); },
         [](QDialog& editor) {
             typeText(editor.findChild<QWidget*>("Edt_Name"), "送修日期");
         },
         {{"CB_Type", {}, {"文本类型", "日期类型", "小数类型", "整数类型"}, "日期类型", "数据类型"}},
         "select %1 from 自定义项目 where 名称 = '送修日期'"},
        {"工作提醒 新增", 11,
         [](QDialog& list) { triggerAction(static_cast<TFrm_BaseMaster&>(list).bbAdd); },
         [this](QDialog& editor) {
             auto& e = static_cast<TFrm_WakeUpEdit&>(editor);
             typeText(e.Edt_Name, "复核到期");
             runner->then([](QDialog& d) {
                 auto& picker = static_cast<TFrm_PubDicShow&>(d);
                 ASSERT_TRUE(picker.ADS_Select.locate("列名", "有效日期"));
                 clickButton(picker.frame.Btn_OK);
             });
             clickButton(e.Edt_DateField->button());
         },
         // The unit is stored as its position: 年 0, 月 1, 日 2.
         {{"CB_Unit", {}, {"年", "月", "日"}, "日", "提前类型", "2"}},
         "select %1 from 到期提醒 where 项目名称 = '复核到期'"},
        {"输入法设置", 8, nullptr, nullptr,
         {{"RzDBComboBox1", {}, {"", "fcitx"}, "fcitx", "IMEName"}},
         "select %1 from IMEName"},
    };
    // The desktop's input method, as the environment names it.
    const QByteArray im = qgetenv("QT_IM_MODULE");
    qputenv("QT_IM_MODULE", "fcitx");
    for (const EditorCase& c : cases)
        run(c);
    if (im.isNull())
        qunsetenv("QT_IM_MODULE");
    else
        qputenv("QT_IM_MODULE", im);
}
