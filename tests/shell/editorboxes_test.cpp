// Every choice box of every record editor a main-window command opens: on a
// seeded database, opened by the command and its list, each box offers the
// values stored for it (the dictionary item's values, or its fixed list), and
// the value the operator chooses from the drop-down with the keys is the value
// the save stores.
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairedit.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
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
#include "core/widgets/recordpicker.h"
#include "core/widgets/treepickers.h"
#include "register/widgets/batcheditotherfrm.h"
#include "register/widgets/dictionaryfrm.h"
#include "training/widgets/trainingplanfrm.h"
#include "shell/widgets/mainfrm.h"
#include "tests/support/windowtest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

// The time is always midnight, so seeded dates carry no time of day. An invalid date would give an
// invalid QDateTime, which would reach the database as a bound value.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// One choice box: what it offers (the values of a dictionary item after an
// empty entry, or a fixed list), the value to choose, and the column of the
// saved row that must then hold it (or what it stands for).
struct Box
{
    // checkBoxes finds the box by this name with findChild, and also compares the names of the
    // usable boxes in the window against it. It must therefore match the widget's objectName
    // exactly.
    const char* name; // the box's object name
    // This decides where the expected list comes from: with an item, storedValues reads it from
    // the database when the box is checked; without one, fixed is compared as written.
    QString item;     // dictionary item; empty: the fixed list
    QStringList fixed;
    QString choose;
    QString column;
    // Needed where the column does not hold the visible text. The reminder's unit box, for
    // example, is set to 日 but the row stores its position, so stored is "2".
    QString stored = {}; // what the column holds; empty: the chosen text
};

// One lookup box (a text box with its picker button): the picker it opens
// offers the rows of a select on the committed data (in that order for a
// grid of rows; any order for a tree of departments or classes); the row or
// node chosen there with the mouse and 确定 fills the box, and the save
// stores the values the columns name.
struct Lookup
{
    const char* name;
    // The select runs just before the picker opens, not when the table is built, so it includes
    // changes that earlier cases saved. Its first column alone is compared.
    QString offered;
    QString choose;
    // Pairs of column and expected value, checked after the save. One pick may fill several
    // columns: the department 装配组 has to store its name, its code D21 and its level code D2|D21|.
    QList<QPair<QString, QString>> stored;
    // Differs from choose where the box shows a path. The tree node is called 装配组, but the box
    // then reads 一车间\装配组, the parent's name first.
    QString shown = {}; // what the box shows; empty: the chosen value
};

// An editor: the command that opens its list (or the editor itself), how
// the list opens it, what else the save needs, its boxes and the row the
// save writes (a select of one row with %1 for the column).
struct EditorCase
{
    const char* name;
    int command;
    // The step has to trigger the command that opens the editor and then return. run queues the
    // editor's own step before calling it and closes the list afterwards.
    std::function<void(QDialog& list)> openEditor; // null: the command opens the editor
    std::function<void(QDialog& editor)> prepare;
    QList<Box> boxes;
    // checkStored puts one column name at a time into %1, so the condition must pick out the saved
    // row by something the editor's boxes do not change, or by a name typed in prepare.
    QString row;
    QList<Lookup> lookups = {};
    std::function<void(QDialog& window)> beforeEditor = {}; // a window the list shows first
};

// Both ends are included: Range(1, 3) gives "1", "2", "3". When from is greater than to, the list
// is empty.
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
// The order counts, because the offered list is compared entry by entry. The same four regimes in
// the order of RegisterRegimes would fail here.
const QStringList CalibrationRegimes = {"有效期管理", "一次性检定", "不需确认", "检修期管理"};
// An empty entry comes first, then 1 to 365, which makes 366 entries. The null QString used here
// compares equal to an empty one, so it matches a blank item in a box.
const QStringList CycleValues = QStringList{QString()} + Range(1, 365);
const QStringList CycleUnits = {"天", "月", "年"};

// The value the test adds to each dictionary item: a box that offers it
// read the item from the database.
const QList<QPair<QString, QString>> AddedValues = {
    {"管理类别", "E类"},     {"法制管理类别", "厂检"}, {"状态", "备用"},
    {"检定结果", "待复检"},  {"检定分类", "首检"},     {"修理前状态", "漏气"},
    {"修理后状态", "已修好"}, {"人员类别", "外聘"},    {"职称", "技师"},
    {"岗位职务", "组长"},    {"培训类别", "质量"},     {"检定地点", "三楼实验室"},
    {"存放地点", "二号库"},   {"计量器具类别", "专用"}};

// Searches the pairs in order and gives a null string for an item that AddedValues does not list.
QString Added(const QString& item)
{
    for (const auto& [name, value] : AddedValues)
        if (name == item)
            return value;
    return {};
}

// Ctrl+click on the list's row whose column holds the value, as the operator
// chooses the rows a batch editor opens on.
void ChooseRow(DBGridEh* grid, DataSet& ds, const QString& column, const QString& value,
               Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    // Records count from 1 and model rows from 0, so record 1 becomes row 0. The loop does not
    // stop at a match: if the value occurs twice, the last record wins. The value -1 stands for
    // not found.
    int row = -1;
    for (int i = 1; i <= ds.recordCount(); ++i)
        if (ds.valueAt(i, column).toString() == value)
            row = i - 1;
    // A failed assertion leaves only this helper. The calling step goes on without a row clicked,
    // so later failures in the same case may follow from this one.
    ASSERT_GE(row, 0) << value.toStdString();
    // A hidden column has no visible cell to click, so the first shown column is taken. The bound
    // on the column count ends the search at the last column even when all are hidden.
    int shown = 0;
    while (grid->isColumnHidden(shown) && shown + 1 < grid->model()->columnCount())
        ++shown;
    const QModelIndex index = grid->model()->index(row, shown);
    // visualRect gives viewport coordinates, so a row outside the visible part would be clicked
    // where there is no viewport. Scrolling first brings its rectangle inside.
    grid->scrollTo(index);
    // With Ctrl, the default, a second call adds its row to the selection; the batch test picks B1
    // and then B2 this way. Callers that want a plain click on a single row pass Qt::NoModifier.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                      grid->visualRect(index).center());
}

// The boxes an operator can use in the window.
QList<QComboBox*> UsableBoxes(QWidget& window)
{
    // isVisibleTo asks whether the box would show if the window did, so the result does not depend
    // on the window being on screen. Boxes on a tab page that is not current count as hidden.
    QList<QComboBox*> boxes;
    for (QComboBox* box : window.findChildren<QComboBox*>())
        if (box->isVisibleTo(&window) && box->isEnabled())
            boxes << box;
    return boxes;
}

// The committed values of the select's first column.
QStringList CommittedColumn(const QSqlDatabase& db, const QString& sql)
{
    // A NULL value becomes an empty string, and duplicates are kept. Callers pass the second
    // connection, so rows the program has written but not committed do not appear.
    QStringList values;
    for (const QSqlRecord& r : SelectRows(db, sql))
        values << r.value(0).toString();
    return values;
}

// Adds the item first and then its descendants, depth first. For 一车间 with its child 装配组 the names
// come in that order.
void CollectNames(QTreeWidgetItem* item, QStringList& names)
{
    names << item->text(0);
    for (int i = 0; i < item->childCount(); ++i)
        CollectNames(item->child(i), names);
}

// In the picker the lookup opened: checks what it offers against the
// committed values, clicks the row or node of the chosen value and presses
// 确定.
void PickIn(QDialog& d, const QStringList& offered, const QString& choose)
{
    // The dialog's dynamic type selects the branch: a grid of rows, or a tree of departments or
    // classes. In both, the pick is a real mouse click followed by the frame's OK button, so
    // selection handling and the return of the value are exercised too.
    if (auto* grid = dynamic_cast<TFrm_PubDicShow*>(&d)) {
        QStringList rows;
        int row = -1;
        for (int i = 1; i <= grid->ADS_Select.recordCount(); ++i) {
            // The compared column is the one the picker itself searches by, FSearchColumn, so the
            // first column of the offered select has to hold the same kind of value. Here the
            // first matching row is kept, unlike in ChooseRow.
            rows << grid->ADS_Select.valueAt(i, grid->FSearchColumn).toString();
            if (rows.last() == choose && row < 0)
                row = i - 1;
        }
        // The lists are compared in order, which is why the selects for grid pickers state an
        // order by where the order matters.
        EXPECT_EQ(rows, offered) << grid->FSearchColumn.toStdString();
        ASSERT_GE(row, 0) << "the picker does not offer " << choose.toStdString();
        DBGridEh* view = grid->DBGridEh1;
        int column = 0;
        while (view->isColumnHidden(column) && column + 1 < view->model()->columnCount())
            ++column;
        const QModelIndex index = view->model()->index(row, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
        ASSERT_TRUE(clickButton(grid->frame.Btn_OK));
    } else if (auto* tree = dynamic_cast<TFrm_TreePickBase*>(&d)) {
        // Below the root, which carries the company's name.
        QStringList names;
        for (int i = 0; i < tree->TreeViewMain->topLevelItemCount(); ++i) {
            QTreeWidgetItem* root = tree->TreeViewMain->topLevelItem(i);
            for (int j = 0; j < root->childCount(); ++j)
                CollectNames(root->child(j), names);
        }
        // The tree lists children under their parent while the select has no fixed order, so
        // sorted copies are compared. Position is lost, but a missing, extra or doubled name still
        // shows up.
        QStringList sortedNames = names, sortedOffered = offered;
        sortedNames.sort();
        sortedOffered.sort();
        EXPECT_EQ(sortedNames, sortedOffered);
        const auto found =
            tree->TreeViewMain->findItems(choose, Qt::MatchExactly | Qt::MatchRecursive);
        // The search covers the whole tree, root included, so the name chosen must occur once.
        // Fixture departments and classes need distinct names for this to hold.
        ASSERT_EQ(found.size(), 1) << choose.toStdString();
        // Scrolling also expands collapsed parents. Without it a nested node such as 装配组 could
        // have an empty rectangle, and the click would miss it.
        tree->TreeViewMain->scrollToItem(found.first());
        QTest::mouseClick(tree->TreeViewMain->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->TreeViewMain->visualItemRect(found.first()).center());
        ASSERT_TRUE(clickButton(tree->frame.Btn_OK));
    } else {
        ADD_FAILURE() << "not a picker: " << typeid(d).name();
        // Rejecting closes the unexpected dialog without choosing anything, so control can return
        // to the window that opened it after the failure is recorded.
        d.reject();
    }
}

// Shows the page of the editor's tabs that holds the control, as the
// operator clicks its tab.
void ShowPageOf(QWidget* control)
{
    // Climbs from the control to the window, since the tab widget may be several parents up. In
    // each tab widget on the way it finds the page that contains the control and clicks its tab
    // unless that page is already current.
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        auto* tabs = qobject_cast<QTabWidget*>(w);
        if (!tabs)
            continue;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(control) && tabs->currentIndex() != i)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                  tabs->tabBar()->tabRect(i).center());
    }
}

// The two editor bases each have their own frame member, so each needs its own cast. A dialog of
// neither kind gives nullptr, which run checks before clicking.
QPushButton* SaveButton(QDialog& editor)
{
    if (auto* e = dynamic_cast<TFrm_BaseMasterEdit*>(&editor))
        return e->frame.Btn_OK;
    if (auto* e = dynamic_cast<TFrm_BaseEdit*>(&editor))
        return e->frame.Btn_OK;
    return nullptr;
}

} // namespace

// For one EditorCase, run scripts the dialogs, opens the command from a new main window, and
// inside the editor calls prepare, checkBoxes and checkLookups before it presses save. checkStored
// then reads the row through committed data. The cases of one test share the seeded database, so a
// save in one is visible to the next.
class EditorBoxes : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // test the seeding would go on with no usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Puts today between the seeded dates: on 2024-05-15 the validity of C1 and R1, until
        // 2024-05-01, has run out, while B1's lasts until 2025-03-01.
        Clock::setFixed(QDateTime(QDate(2024, 5, 15), QTime(9, 0)));
        seed();
        // The program starts on the seeded database: the data module reads
        // its dictionary then.
        closeDataModule();
        openDataModule();
        // The operator is set directly instead of through a login. All scopes are the widest and
        // both flags are on, because the seeded instruments have no using department and a
        // narrower scope could leave them out of the lists.
        CurrentOperator op;
        op.userName = QStringLiteral("admin");
        op.sysId = QStringLiteral("1");
        op.popedomName = QStringLiteral("系统管理员");
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = op.unDepartFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
        // The provider belongs to the class, not to one window, so it is cleared here before run
        // or a test builds a TFrm_Main.
        TFrm_Main::wakeupProvider() = nullptr;
    }
    // The operator and the fixed clock outlive the fixture object. They are reset before the base
    // class takes down its own part, so the next test starts without them.
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    void seed()
    {
        // The value is inserted as a child of the item's own row, taking its sysid as parid and
        // its 类别. If no row has that 项目名称, the select yields nothing and no row is added;
        // checkBoxes then fails on the missing value.
        for (const auto& [item, value] : AddedValues)
            RunSql(db(),
                   "insert into 数据字典表 (parid, 内容, 类别, 数据标志, 系统锁定) "
                   "select sysid, ?, 类别, 1, 0 from 数据字典表 where 项目名称 = ?",
                   {value, item});
        // Only number, name, state and the two dates vary. The fixed values differ from what the
        // register case chooses, for example 12 and 月 against 3 and 年, so an editor that saved
        // nothing would be noticed.
        const QString itemSql =
            "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类编号, "
            "计量器具分类, 计量器具分类层次编号, 状态, 维修检定状态, 确认间隔, 检定周期值, "
            "检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果, 管理类别, 法制管理类别) "
            "values (?, ?, '', '01', '压力', '01|', '在用', ?, '有效期管理', '12', '月', "
            "'12/月', ?, ?, '合格', 'A', '强检')";
        // Each instrument serves a different window: B1 is normal and is edited and lent, C1 waits
        // for calibration, R1 waits for repair. The rows below for C1 and R1 repeat the same state
        // in the calibration and repair tables.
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
        // P001 is the row the personnel case expects to have edited. That case uses whichever row
        // the list has selected when it opens, so this person is inserted before the others.
        RunSql(db(),
               "insert into 人员管理 (人员编号, 姓名, 拼音简码, 性别, 人员类别, 所属部门名称, "
               "所属部门编号, 所属部门层次编号) values ('P001', '李四', 'LS', '男', '检定人员', "
               "'计量室', 'D1', 'D1|')");
        // The people of each kind, the departments and classes, the units and
        // the norms the lookups offer.
        RunSql(db(),
               "insert into 人员管理 (人员编号, 姓名, 拼音简码, 性别, 人员类别, 所属部门名称, "
               "所属部门编号, 所属部门层次编号) values "
               "('P002', '王工', 'WG', '男', '工程师', '计量室', 'D1', 'D1|'), "
               "('P003', '赵六', 'ZL', '女', '使用人员', '一车间', 'D2', 'D2|'), "
               "('P004', '钱七', 'QQ', '男', '修理人员', '一车间', 'D2', 'D2|'), "
               "('P005', '孙八', 'SB', '男', '检定人员', '计量室', 'D1', 'D1|')");
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                     "(0, '计量室', 'D1', 'D1|'), (0, '一车间', 'D2', 'D2|')");
        // A separate statement because the child needs the parent's generated sysid, read back by
        // its code D2. The level code joins the codes from the top, each ended by a bar: D2| and
        // D21| give D2|D21|.
        RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) "
                     "select sysid, '装配组', 'D21', 'D2|D21|' from 部门表 where departcode = 'D2'");
        RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                     "(0, '压力', '01', '01|'), (0, '温度', '02', '02|')");
        // The two units have different telephone numbers, so the calibration case can tell that
        // picking the second one also brought its own number, 010-2, and not the first one's.
        RunSql(db(), "insert into 检定单位 (检定单位名称, 联系人, 电话) values "
                     "('市计量院', '周', '010-1'), ('省计量院', '吴', '010-2')");
        RunSql(db(), "insert into 修理单位 (修理单位名称, 联系人, 电话) values "
                     "('仪表修理厂', '郑', '020-1'), ('厂家', '冯', '020-2')");
        RunSql(db(), "insert into 检验规范 (规范名称, 规范类型, 规范代号) values "
                     "('压力表规程', '国家', 'JJG52'), ('温度计规程', '行业', 'JJG130')");
        // One kind in each category, so the list of kinds depends on the category. The kinds case
        // later moves 通用表 to 专用; from then on a select for 专用 returns both.
        RunSql(db(), "insert into 器具种别 (器具类别名称, 器具种别) values ('专用', '压力专用'), "
                     "('通用', '通用表')");
        // Only P003 gets a mobile number and a mail address. The notice case picks this person as
        // sender and expects both to be copied into the notice.
        RunSql(db(), "update 人员管理 set 手机号码 = '13900000003', 电子邮件 = 'zl@example.com' "
                     "where 人员编号 = 'P003'");
        // One log row for B1 in each of the two log tables, so the log cases, which select by
        // instrument number, find exactly the row they edited.
        RunSql(db(), "insert into 状态管理 (计量器具编号, 改前状态, 改后状态) values ('B1', '在用', '封存')");
        RunSql(db(), "insert into 检定周期修改记录 (计量器具编号, 原确认间隔, 新确认间隔) "
                     "values ('B1', '有效期管理', '检修期管理')");
        RunSql(db(), "insert into 培训讲师 (讲师编号, 讲师姓名, 讲师性别) values ('T001', '王五', '男')");
        RunSql(db(), "insert into 培训讲师 (讲师编号, 讲师姓名, 讲师性别) values ('T002', '陈九', '女')");
        RunSql(db(), "insert into 培训课件 (课件编号, 课件名称) values ('K1', '量具使用'), "
                     "('K2', '压力表校验')");
        // The category starts as NULL, so the value found after the plan case can only come from
        // its save.
        RunSql(db(), "insert into 培训计划 (计划编号, 计划名称, 开始时间, 结束时间, 培训类别, 完成标志) "
                     "values ('P1', '五月计划', ?, ?, null, 0)",
               {day(2024, 5, 2), day(2024, 5, 3)});
    }

    // The values a dictionary item holds, in their stored order, as committed.
    QStringList storedValues(const QString& item)
    {
        // The box shows a blank before the dictionary values, so the expected list starts with
        // one. The select joins the table to itself: a is the item's row, b the values whose parid
        // points to it.
        QStringList values{QString()};
        for (const QSqlRecord& r :
             SelectRows(otherConnection(),
                        "select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid "
                        "and a.项目名称 = ? order by b.sysid",
                        {item}))
            values << r.value(0).toString();
        return values;
    }

    // Works in both directions: first that the window has no usable box missing from the case,
    // then that each listed box is usable, offers the right list and accepts the choice. It has to
    // run after prepare, which may enable boxes by its clicks.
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
            if (!b.item.isEmpty()) {
                // Shows that the value added by seed is in the expected list. Equality with what
                // the box offers then means the box read this database and not a built-in list.
                ASSERT_TRUE(expected.contains(Added(b.item)));
            }
            QStringList offered;
            EXPECT_TRUE(test::chooseFromList(box, b.choose, &offered));
            // chooseFromList fills offered from the drop-down, so this compares what the operator
            // sees, in order and with the blank entry.
            EXPECT_EQ(offered, expected);
        }
    }

    // Each lookup box: its button opens the picker, which offers the
    // committed values; the chosen one fills the box.
    void checkLookups(QDialog& editor, const EditorCase& c)
    {
        QStringList listed;
        for (const Lookup& l : c.lookups)
            listed << QString::fromLatin1(l.name);
        // The reverse check runs only for cases that list lookups; a case without any does not
        // have to name those in its editor. Read-only boxes are left out because the operator
        // cannot fill them.
        if (!c.lookups.isEmpty())
            for (DbButtonEdit* box : editor.findChildren<DbButtonEdit*>())
                if (box->isVisibleTo(&editor) && box->isEnabled() && !box->isReadOnly()) {
                    EXPECT_TRUE(listed.contains(box->objectName()))
                        << "a lookup the table does not name: " << box->objectName().toStdString();
                }
        // The order of the lookups matters where one depends on another. The register case picks
        // the category before the kind, because the offered kinds are those of the category 专用.
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(l.name);
            auto* box = editor.findChild<DbButtonEdit*>(QString::fromLatin1(l.name));
            ASSERT_NE(box, nullptr);
            ShowPageOf(box);
            // Read through the second connection before the button is clicked, so the expected
            // rows come from the database and not from the picker's own data set.
            const QStringList offered = CommittedColumn(otherConnection(), l.offered);
            ASSERT_TRUE(offered.contains(l.choose)) << "the fixture lacks the value";
            bool picked = false;
            // The step must be queued before the click, because the click opens a modal dialog and
            // returns only when it has closed. For the same reason the captured locals are still
            // alive when the step runs.
            runner->then([&](QDialog& d) {
                picked = true;
                PickIn(d, offered, l.choose);
            });
            ASSERT_TRUE(clickButton(box->button()));
            // picked stays false and the step stays pending if the button opens nothing. The two
            // checks separate that case from a picker that opened but offered the wrong rows.
            EXPECT_TRUE(picked) << "no picker opened";
            EXPECT_FALSE(runner->pending());
            EXPECT_EQ(box->text(), l.shown.isEmpty() ? l.choose : l.shown);
        }
    }

    // Reads the row after the main window's command has returned, one select per column. A failure
    // names the control and, for lookups, the column.
    void checkStored(const EditorCase& c)
    {
        for (const Lookup& l : c.lookups)
            for (const auto& [column, value] : l.stored) {
                SCOPED_TRACE(std::string(l.name) + " " + column.toStdString());
                EXPECT_EQ(committedValue(c.row.arg(column)).toString(), value);
            }
        for (const Box& b : c.boxes) {
            SCOPED_TRACE(b.name);
            EXPECT_EQ(committedValue(c.row.arg(b.column)).toString(),
                      b.stored.isEmpty() ? b.choose : b.stored);
        }
    }

    // The case must outlive the call, since the steps hold it by reference; they run while
    // triggerAction is still on the stack.
    void run(const EditorCase& c)
    {
        SCOPED_TRACE(c.name);
        messages->clear();
        // Each editor on a script of its own: one that fails leaves no step
        // behind for the next.
        runner = std::make_shared<ScriptedModalRunner>();
        setModalRunner(runner);
        bool edited = false;
        // Defined once and queued on either path below. It sets edited first, so run can tell an
        // editor that never opened from one whose checks failed.
        auto editorStep = [this, &c, &edited](QDialog& editor) {
            edited = true;
            if (c.prepare)
                c.prepare(editor);
            checkBoxes(editor, c);
            checkLookups(editor, c);
            QPushButton* save = SaveButton(editor);
            ASSERT_NE(save, nullptr);
            clickButton(save);
            // A hidden editor means the save was accepted. If it is still open, the messages shown
            // are printed as the likely reason and the editor is rejected, so that the list and
            // the command can finish.
            EXPECT_TRUE(editor.isHidden()) << messages->texts().join("|").toStdString();
            if (!editor.isHidden())
                editor.reject();
        };
        if (c.openEditor) {
            runner->then([this, &c, editorStep](QDialog& list) {
                // The steps run in the order queued: the optional window in between first, then
                // the editor. Both are queued before openEditor, which returns only after the
                // dialogs it opened have closed; then the list itself is closed.
                if (c.beforeEditor)
                    runner->then(c.beforeEditor);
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
        // A step left over means that a scripted dialog did not open. The assertion on edited then
        // stops before checkStored, which would otherwise compare a row no editor had touched.
        EXPECT_FALSE(runner->pending());
        ASSERT_TRUE(edited);
        checkStored(c);
    }
};

KELVORA_DB_TEST_SUITE(EditorBoxes);

// The order of the table is part of the test. The calibration case picks P001 as a 检定人员, and the
// personnel case later turns that person into 外聘; moved above it, the personnel case would take
// P001 out of the calibration pickers.
TEST_P(EditorBoxes, EveryBoxOffersItsValuesAndTheSaveStoresTheChoice)
{
    // An empty kind drops the condition and gives everybody. The order by sysid is needed because
    // PickIn compares grid rows in order.
    const auto persons = [](const QString& kind) {
        return "select 姓名 from 人员管理" +
               (kind.isEmpty() ? QString() : " where 人员类别 = '" + kind + "'") + " order by sysid";
    };
    // Unlike storedValues this has no leading blank: the picker's grid lists just the stored
    // values, while a drop-down starts with an empty entry.
    const auto dictionary = [](const QString& item) {
        return "select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid and "
               "a.项目名称 = '" + item + "' order by b.sysid";
    };
    const QString departments = "select departname from 部门表";
    // Edits the row the list has selected on opening. It suits only lists whose first selection is
    // the row named in the case's select, such as P001, T001 or P1.
    const auto editSelected = [](QDialog& list) {
        triggerAction(static_cast<TFrm_BaseMaster&>(list).bbEdit);
    };
    // 修改 on a log page of the register list's detail panel, over B1's row.
    const auto editLog = [](int tab, int code) {
        // tab is the position of the page in the detail panel and code the key of its edit action
        // in FLogActions, so the two must belong together: 4 with 1, 5 with 12. B1 is located
        // first because the log rows shown are those of the current instrument.
        return [tab, code](QDialog& list) {
            auto& w = static_cast<TFrm_ItemMaster&>(list);
            ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "B1"));
            triggerAction(w.bbitemopation);
            QTabBar* bar = w.PageControl_Detail->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
            ASSERT_EQ(w.PageControl_Detail->currentIndex(), tab);
            triggerAction(w.FLogActions.value(code));
        };
    };
    const QList<EditorCase> cases = {
        {"状态修改记录 修改", 14, editLog(4, 1), nullptr, {},
         "select %1 from 状态管理 where 计量器具编号 = 'B1'",
         {{"BE_StorePlace", dictionary("存放地点"), "二号库", {{"存放地点", "二号库"}}},
          {"BE_Approver", persons({}), "王工", {{"批准人编号", "P002"}, {"批准人", "王工"}}}}},
        {"检定周期修改记录 修改", 14, editLog(5, 12), nullptr, {},
         "select %1 from 检定周期修改记录 where 计量器具编号 = 'B1'",
         {{"BE_Applicant", persons({}), "赵六", {{"申请人", "赵六"}}},
          {"BE_Approver", persons({}), "王工", {{"批准人", "王工"}}}}},
        {"检验规范 修改", 26,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_BaseMaster&>(list);
             ASSERT_TRUE(w.FMainDataSet->locate("规范名称", "压力表规程"));
             triggerAction(w.bbEdit);
         },
         nullptr, {},
         "select %1 from 检验规范 where 规范名称 = '压力表规程'",
         {{"Edt_Type", dictionary("计量器具类别"), "专用", {{"规范类型", "专用"}}}}},
        // 数据字典管理's 计量器具种别 item opens the kinds list; its 修改
        // opens the kind's editor.
        {"器具种别 修改", 24,
         [](QDialog& list) {
             // The click on this node opens the kinds list as another modal window, so the case
             // needs a beforeEditor step. That step finds 通用表, triggers the edit and closes the
             // kinds list once the editor is done.
             auto& w = static_cast<TFrm_DataDictionary&>(list);
             const auto kinds = w.TreeViewMain->findItems("计量器具种别",
                                                          Qt::MatchExactly | Qt::MatchRecursive);
             ASSERT_EQ(kinds.size(), 1);
             w.TreeViewMain->scrollToItem(kinds.first());
             QTest::mouseClick(w.TreeViewMain->viewport(), Qt::LeftButton, Qt::NoModifier,
                               w.TreeViewMain->visualItemRect(kinds.first()).center());
         },
         nullptr, {},
         "select %1 from 器具种别 where 器具种别 = '通用表'",
         {{"Edt_Category", dictionary("计量器具类别"), "专用", {{"器具类别名称", "专用"}}}},
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemClass&>(list);
             ASSERT_TRUE(w.ADS_ItemClass.locate("器具种别", "通用表"));
             triggerAction(w.bbEdit);
             list.reject();
         }},
        {"计量器具总台帐 修改器具", 14,
         [](QDialog& list) {
             // By now the kinds case has moved 通用表 into 专用, so the kind picker has to offer two
             // rows, 压力专用 and 通用表. The select in the table reads this live.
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
         "select %1 from 器具库 where 计量器具编号 = 'B1'",
         {{"BE_Category", dictionary("计量器具类别"), "专用", {{"计量器具类别", "专用"}}},
          {"BE_Kind", "select 器具种别 from 器具种别 where 器具类别名称 = '专用' order by sysid",
           "压力专用", {{"计量器具种别", "压力专用"}}},
          {"BE_Class", "select 分类名称 from 器具分类", "温度",
           {{"计量器具分类", "温度"}, {"计量器具分类编号", "02"}, {"计量器具分类层次编号", "02|"}}},
          {"BE_UseDepart", departments, "装配组",
           {{"使用部门", "一车间\\装配组"}, {"使用部门编号", "D21"}, {"使用部门层次编号", "D2|D21|"}},
           "一车间\\装配组"},
          {"BE_UsePerson", persons("使用人员"), "赵六", {{"使用人员编号", "P003"}, {"使用人员", "赵六"}}},
          {"BE_LendDepart", departments, "计量室",
           {{"借用部门", "计量室"}, {"借用部门编号", "D1"}, {"借用部门层次编号", "D1|"}}},
          {"BE_LendPerson", persons("使用人员"), "赵六", {{"借用人员编号", "P003"}, {"借用人员", "赵六"}}},
          {"BE_CheckOrg", "select 检定单位名称 from 检定单位 order by sysid", "省计量院",
           {{"检定单位", "省计量院"}}},
          {"BE_StorePlace", dictionary("存放地点"), "二号库", {{"存放地点", "二号库"}}},
          {"BE_CheckPlace", dictionary("检定地点"), "三楼实验室", {{"检定地点", "三楼实验室"}}},
          {"BE_Checker", persons("检定人员"), "孙八", {{"检定员编号", "P005"}, {"检定员", "孙八"}}},
          {"BE_BuyDepart", departments, "计量室", {{"请购部门编号", "D1"}, {"请购部门", "计量室"}}},
          {"BE_Engineer", persons("工程师"), "王工", {{"工程师编号", "P002"}, {"工程师", "王工"}}},
          {"BE_SpecName", "select 规范名称 from 检验规范 order by id", "温度计规程",
           {{"规范类型", "行业"}, {"规范名称", "温度计规程"}, {"规范代号", "JJG130"}}}}},
        {"计量器具检定校准 修改检定", 21,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemMeasure&>(list);
             ChooseRow(w.DBGridEh1, w.ADS_ItemMeasure, "计量器具编号", "C1");
             triggerAction(w.bbEdit);
         },
         [](QDialog& editor) {
             // These clicks belong in prepare because checkBoxes runs next and asserts that all
             // six boxes are visible and enabled.
             auto& e = static_cast<TFrm_ItemMeasureEdit&>(editor);
             clickButton(e.RB_Done);
             clickButton(e.CB_ChangeCycle);
             clickButton(e.CB_ChangeInfo);
         },
         {{"CB_Result", "检定结果", {}, "待复检", "新检定结果"},
          {"CB_Kind", "检定分类", {}, "首检", "检定分类"},
          {"CB_After", "状态", {}, "备用", "检后状态"},
          {"CB_Regime", {}, CalibrationRegimes, "检修期管理", "新确认间隔"},
          {"CB_CycleValue", {}, CycleValues, "3", "新检定周期值"},
          {"CB_CycleUnit", {}, CycleUnits, "年", "新检定周期单位"}},
         "select %1 from 器具检定 where 计量器具编号 = 'C1'",
         {{"Edt_Calibrator", persons("检定人员"), "孙八",
           {{"本次检定员编号", "P005"}, {"本次检定员", "孙八"}}},
          {"Edt_Checker", persons("检定人员"), "李四",
           {{"本次核验员编号", "P001"}, {"本次核验员", "李四"}}},
          {"Edt_Approver", persons({}), "王工", {{"本次批准主任编号", "P002"}, {"本次批准主任", "王工"}}},
          {"Edt_Place", dictionary("检定地点"), "三楼实验室", {{"本次检定地点", "三楼实验室"}}},
          {"Edt_Unit", "select 检定单位名称 from 检定单位 order by sysid", "省计量院",
           {{"新检定单位", "省计量院"}, {"新联系电话", "010-2"}}},
          {"Edt_Sender", departments, "装配组",
           {{"送检单位", "一车间\\装配组"}, {"送检单位编号", "D21"}, {"送检单位层次编号", "D2|D21|"}},
           "一车间\\装配组"}}},
        {"计量器具修理 修改", 15,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_ItemRepair&>(list);
             // The state is chosen before ChooseRow, which searches the records the list currently
             // holds. R1 was seeded with 修理状态 检后待修, so it has to be under this button.
             clickButton(w.RG_State->button(2)); // 检后待修
             ChooseRow(w.DBGridEh1, w.ADS_ItemRepair, "计量器具编号", "R1");
             triggerAction(w.bbEdit);
         },
         nullptr,
         {{"CB_Before", "修理前状态", {}, "漏气", "修理前状态"},
          {"CB_After", "修理后状态", {}, "已修好", "修理后状态"}},
         "select %1 from 修理库 where 计量器具编号 = 'R1'",
         {{"Edt_Repairer", persons("修理人员"), "钱七", {{"修理人员", "钱七"}}},
          {"Edt_Depart", departments, "计量室", {{"修理部门", "计量室"}, {"修理部门编号", "D1"}}},
          {"Edt_Organisation", "select 修理单位名称 from 修理单位 order by sysid", "厂家",
           {{"修理单位", "厂家"}, {"联系人", "冯"}, {"联系电话", "020-2"}}}}},
        {"计量器具借用 借用", 16,
         [](QDialog& list) { triggerAction(static_cast<TFrm_BaseMaster&>(list).bbAdd); },
         [](QDialog& editor) {
             // Ticked before the lookups are checked, since Edt_Charged, the person stored as 扣款人,
             // is among those the test opens.
             clickButton(static_cast<TFrm_ItemBorrowEdit&>(editor).CB_Charge);
         },
         {},
         "select %1 from 器具借用 where 计量器具编号 = 'B1'",
         {{"Edt_Borrower", persons({}), "李四", {{"借用人员", "李四"}, {"借用人员编号", "P001"}}},
          {"Edt_User", persons({}), "赵六", {{"使用人员", "赵六"}, {"使用人员编号", "P003"}}},
          {"Edt_Depart", departments, "装配组",
           {{"借用部门", "一车间\\装配组"}, {"借用部门编号", "D21"}, {"借用部门层次编号", "D2|D21|"}},
           "一车间\\装配组"},
          {"Edt_Charged", persons({}), "王工", {{"扣款人", "王工"}}}},
         // The instrument is picked first.
         [](QDialog& d) {
             // The cast is to a reference, so any other window here throws std::bad_cast instead
             // of being used as the wrong type. A plain click selects only B1, the instrument the
             // case's select looks for afterwards.
             auto& p = dynamic_cast<TFrm_PubCustomerSel&>(d);
             ChooseRow(p.DBGridEh1, p.ADS_Select, "计量器具编号", "B1", Qt::NoModifier);
             ASSERT_TRUE(clickButton(p.RzBmpButton1));
             ASSERT_TRUE(clickButton(p.frame.Btn_OK));
         }},
        {"人员管理 修改", 25, editSelected, nullptr,
         {{"Cmb_Post", "岗位职务", {}, "组长", "岗位职务"},
          {"Cmb_Title", "职称", {}, "技师", "职称"},
          {"Cmb_Category", "人员类别", {}, "外聘", "人员类别"},
          {"Cmb_Sex", {}, {"男", "女"}, "女", "性别"}},
         "select %1 from 人员管理 where 人员编号 = 'P001'",
         {{"Edt_Depart", departments, "装配组",
           {{"所属部门名称", "一车间\\装配组"}, {"所属部门编号", "D21"},
            {"所属部门层次编号", "D2|D21|"}},
           "一车间\\装配组"}}},
        {"培训讲师 修改", 45, editSelected, nullptr,
         {{"Cmb_Sex", {}, {"男", "女", "未知"}, "未知", "讲师性别"}},
         "select %1 from 培训讲师 where 讲师编号 = 'T001'"},
        {"培训计划 修改", 47, editSelected, nullptr,
         {{"Cmb_Category", "培训类别", {}, "质量", "培训类别"}},
         "select %1 from 培训计划 where 计划编号 = 'P1'"},
        {"培训计划 增加课程", 47,
         [](QDialog& list) {
             auto& w = static_cast<TFrm_TrainingPlan&>(list);
             // The course is added to the plan that is current in the list, so P1 is located
             // before the button is clicked.
             ASSERT_TRUE(w.ADS_Plan.locate("计划编号", "P1"));
             clickButton(w.Btn_AddCourse);
         },
         [](QDialog& editor) {
             // The typed name is also the key in the case's select; without it the new row could
             // not be found after the save. The notice, custom item and reminder cases do the same
             // with their number or name.
             typeText(editor.findChild<QWidget*>("Edt_Name"), "量具培训");
         },
         {},
         "select %1 from 培训课程 where 课程名称 = '量具培训'",
         {{"Edt_Plug", "select 课件名称 from 培训课件", "压力表校验",
           {{"课件编号", "K2"}, {"课件名称", "压力表校验"}}},
          {"Edt_Teacher", "select 讲师姓名 from 培训讲师", "陈九",
           {{"讲师编号", "T002"}, {"讲师姓名", "陈九"}}}}},
        {"检定校准通知 新增", 22,
         [](QDialog& list) { triggerAction(static_cast<TFrm_BaseMaster&>(list).bbAdd); },
         [](QDialog& editor) {
             typeText(static_cast<TFrm_MeasureNoticeEdit&>(editor).Edt_Number, "TZ01");
         },
         {},
         "select %1 from 检定通知 where 检定通知编号 = 'TZ01'",
         {{"Edt_Maker", persons("检定人员"), "孙八", {{"制定者", "孙八"}}},
          {"Edt_Sender", persons({}), "赵六",
           {{"送检者", "赵六"}, {"送检者手机", "13900000003"}, {"送检者电子邮件", "zl@example.com"}}},
          {"Edt_Receiver", persons({}), "钱七", {{"接收人", "钱七"}}},
          {"Edt_Depart", departments, "装配组",
           {{"送检部门", "一车间\\装配组"}, {"送检部门编号", "D21"}, {"送检部门层次编号", "D2|D21|"}},
           "一车间\\装配组"}}},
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
             // Queued from inside the editor's step, so it is the next one to run when the button
             // below opens the date field picker. Queued after the click, it would come too late.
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
    // Set before the cases run, because the input method box is expected to offer this name after
    // a blank entry.
    qputenv("QT_IM_MODULE", "fcitx");
    // A fatal assertion inside run ends that case only. The loop goes on, so one broken editor
    // does not hide the results of the others.
    for (const EditorCase& c : cases)
        run(c);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null restores an unset variable as unset.
    if (im.isNull())
        qunsetenv("QT_IM_MODULE");
    else
        qputenv("QT_IM_MODULE", im);
}

// 其他批量修改 from the register list's 批量修改 menu, over two chosen
// instruments: each picker offers the stored values and the one picked
// there with the mouse and 确定 shows in its box; the state list offers the
// dictionary's states; 确定 F5 writes the choice into both rows.
TEST_P(EditorBoxes, BatchEditOtherOffersTheStoredValuesAndWritesTheChoice)
{
    // One picker line of the batch window. Its index is part of three object names: 4 stands for
    // Btn_Pick4, RB_4 and Edt_Pick4.
    struct PickCase
    {
        int index; // the picker's row in the window
        QString offered;
        QString choose;
        QString shown;
        QList<QPair<QString, QString>> stored;
    };
    const QString departments = "select departname from 部门表";
    const auto persons = [](const QString& kind) {
        return "select 姓名 from 人员管理 where 人员类别 = '" + kind + "' order by sysid";
    };
    const QList<PickCase> picks = {
        {0, "select 分类名称 from 器具分类", "温度", "温度",
         {{"计量器具分类编号", "02"}, {"计量器具分类", "温度"}, {"计量器具分类层次编号", "02|"}}},
        {1, departments, "装配组", "一车间\\装配组",
         {{"请购部门编号", "D21"}, {"请购部门", "一车间\\装配组"}}},
        {2, persons("检定人员"), "孙八", "孙八", {{"检定员编号", "P005"}, {"检定员", "孙八"}}},
        {3, persons("工程师"), "王工", "王工", {{"工程师编号", "P002"}, {"工程师", "王工"}}},
        {4, departments, "计量室", "计量室",
         {{"使用部门编号", "D1"}, {"使用部门", "计量室"}, {"使用部门层次编号", "D1|"}}},
        {5, persons("使用人员"), "赵六", "赵六", {{"使用人员编号", "P003"}, {"使用人员", "赵六"}}},
        {6, "select 规范名称 from 检验规范 order by id", "压力表规程", "压力表规程",
         {{"规范类型", "国家"}, {"规范名称", "压力表规程"}, {"规范代号", "JJG52"}}},
    };
    // Each value must be in both B1 and B2, so a change written only to the current row fails. The
    // column name is joined into the text because SQL cannot bind an identifier; the number is
    // bound.
    const auto expectStored = [this](const QList<QPair<QString, QString>>& stored) {
        for (const char* number : {"B1", "B2"})
            for (const auto& [column, value] : stored)
                EXPECT_EQ(committedValue("select " + column + " from 器具库 where 计量器具编号 = ?",
                                         {QString::fromLatin1(number)})
                              .toString(),
                          value)
                    << number << " " << column.toStdString();
    };
    // 确定 F5, the question answered with 确定.
    const auto apply = [this](QDialog& w) {
        // Cleared first, so that texts 0 and 1 below are the question and the result of this run.
        // The answer is queued before the key press because the question appears while the key is
        // being handled. value gives an empty string for a missing message, so a shorter list
        // fails the comparison without an index error.
        messages->clear();
        messages->answer(mb::IdOk);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().value(0),
                  "批量修改后，数据将不能恢复，确实要进行批量修改操作吗？");
        EXPECT_EQ(messages->texts().value(1), "批量修改成功！") << messages->texts().join("|").toStdString();
    };

    // Starts with the same class as B1 but without a calibration cycle, so the 6/月 expected at the
    // end must have been written by the batch edit.
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类编号, 计量器具分类, "
                 "计量器具分类层次编号, 状态, 维修检定状态) values ('B2', '压力表', '01', '压力', "
                 "'01|', '在用', '正常')");
    bool shown = false;
    runner->then([&](QDialog& list) {
        auto& l = static_cast<TFrm_ItemMaster&>(list);
        // Both clicks use the default Ctrl, so the second adds B2 to B1. The batch window works on
        // the rows selected when its command is triggered.
        ChooseRow(l.DBGridEh1, l.ADS_ItemMaster, "计量器具编号", "B1");
        ChooseRow(l.DBGridEh1, l.ADS_ItemMaster, "计量器具编号", "B2");
        runner->then([&](QDialog& w) {
            shown = true;
            EXPECT_EQ(w.windowTitle(), "其他批量修改");
            // The window stays open for the whole loop, and each choice is applied and checked
            // before the next is made. A failure is thus tied to one picker, whose index is in the
            // trace.
            for (const PickCase& c : picks) {
                SCOPED_TRACE(c.index);
                const QStringList offered = CommittedColumn(otherConnection(), c.offered);
                ASSERT_TRUE(offered.contains(c.choose));
                runner->then([&](QDialog& d) { PickIn(d, offered, c.choose); });
                ASSERT_TRUE(clickButton(w.findChild<QToolButton*>(QString("Btn_Pick%1").arg(c.index))));
                EXPECT_FALSE(runner->pending());
                // The test does not click the radio button: picking a value must itself switch the
                // window to that kind of change, or apply would act on another line.
                EXPECT_TRUE(w.findChild<QRadioButton*>(QString("RB_%1").arg(c.index))->isChecked());
                EXPECT_EQ(w.findChild<QLineEdit*>(QString("Edt_Pick%1").arg(c.index))->text(),
                          c.shown);
                apply(w);
                expectStored(c.stored);
            }
            {
                SCOPED_TRACE("状态");
                QStringList offered;
                EXPECT_TRUE(test::chooseFromList(w.findChild<QComboBox*>("CB_State"), "备用", &offered));
                // The list must match the dictionary including the leading blank and the 备用 added
                // by seed.
                EXPECT_EQ(offered, storedValues("状态"));
                EXPECT_TRUE(w.findChild<QRadioButton*>("RB_7")->isChecked());
                apply(w);
                expectStored({{"状态", "备用"}});
            }
            {
                SCOPED_TRACE("检定周期修改");
                // This line is selected by hand before its boxes are used, whereas RB_7 above has
                // to be switched by choosing a state.
                ASSERT_TRUE(clickButton(w.findChild<QRadioButton*>("RB_8")));
                QStringList offered;
                EXPECT_TRUE(test::chooseFromList(w.findChild<QComboBox*>("CB_Regime"), "检修期管理",
                                                 &offered));
                // In this window the regimes and the units begin with a blank, which is put in
                // front of the shared lists. CycleValues already starts with one and is compared
                // as it is.
                EXPECT_EQ(offered, QStringList{""} + CalibrationRegimes);
                EXPECT_TRUE(test::chooseFromList(w.findChild<QComboBox*>("CB_CycleValue"), "6", &offered));
                EXPECT_EQ(offered, CycleValues);
                EXPECT_TRUE(test::chooseFromList(w.findChild<QComboBox*>("CB_CycleUnit"), "月", &offered));
                EXPECT_EQ(offered, QStringList{""} + CycleUnits);
                apply(w);
                // The fourth column is derived: value 6 and unit 月 are joined with a slash to 6/月,
                // the form the seeded rows use in 12/月.
                expectStored({{"确认间隔", "检修期管理"}, {"检定周期值", "6"}, {"检定周期单位", "月"},
                              {"检定周期", "6/月"}});
            }
            w.reject();
        });
        // Returns only after the batch window has been closed by the step queued above, so the
        // list can then be closed.
        triggerAction(l.bbBatchEditOther);
        list.reject();
    });
    TFrm_Main window;
    ASSERT_FALSE(window.terminateRequested());
    triggerAction(window.CommandAction(14));
    EXPECT_FALSE(runner->pending());
    // The step sets shown as soon as the batch window opens. Without this check, a command that
    // opened nothing would run none of the comparisons inside it.
    EXPECT_TRUE(shown);
}
