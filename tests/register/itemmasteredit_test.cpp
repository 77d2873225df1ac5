#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/treepickers.h"
#include "register/itemphoto.h"
#include "register/itemrecord.h"
#include "register/widgets/itemlogedit.h"
#include "register/widgets/itemmasteredit.h"
#include "register/widgets/itemmcpfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QBuffer>
#include <QDoubleSpinBox>
#include <QImage>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

namespace {

QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

// The register editor driven as the register list will drive it: the list's
// dataset, the show routine, the operator's keys and clicks.
class ItemMasterEditTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        saved = {SysMeasureWeekInt, LoginMeasurePopedomFlag, SysOldMeasureShow, LoginSysID,
                 LoginUserName};
        SysMeasureWeekInt = 0;
        LoginMeasurePopedomFlag = true;
        SysOldMeasureShow = true;
        LoginSysID = "7";
        LoginUserName = "张三";
        addItem("A1", "压力表");
        addItem("B2", "温度计");
        list = std::make_unique<DataSet>();
        list->setCommandText("select * from 器具库 order by ID");
        list->open();
    }

    void TearDown() override
    {
        list.reset();
        SysMeasureWeekInt = saved.offset;
        LoginMeasurePopedomFlag = saved.measure;
        SysOldMeasureShow = saved.old;
        LoginSysID = saved.id;
        LoginUserName = saved.name;
        Clock::reset();
        test::WindowTest::TearDown();
    }

    void addItem(const QString& number, const QString& name)
    {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类编号, "
               "计量器具分类, 计量器具分类层次编号, 状态, 维修检定状态, 确认间隔, 检定周期值, "
               "检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果) values (?, ?, '', '01', "
               "'压力', '01|', '在用', '正常', '有效期管理', '12', '月', '12/月', ?, ?, '合格')",
               {number, name, day(2023, 3, 1), day(2024, 3, 1)});
    }

    // Opens the editor on the list's current row (or a new one) and runs
    // the step while it is shown.
    QString edit(bool adding, std::function<void(TFrm_ItemMasterEdit&)> step)
    {
        runner->then([step](QDialog& d) { step(static_cast<TFrm_ItemMasterEdit&>(d)); });
        QString result;
        EditItemMaster(nullptr, list.get(), adding ? "增加计量器具" : "修改计量器具", result,
                       !adding, adding);
        EXPECT_FALSE(runner->pending());
        return result;
    }

    QVariant committedItem(const QString& number, const QString& column)
    {
        return committedValue("select " + column + " from 器具库 where 计量器具编号 = ?", {number});
    }

    std::unique_ptr<DataSet> list;
    struct
    {
        int offset;
        bool measure;
        bool old;
        QString id;
        QString name;
    } saved;
};

// A new instrument: the empty-number message first, the cycle message next;
// then the save fills the valid-until date from today and the cycle, starts
// in "正常" and carries no made-up history or log row.
TEST_P(ItemMasterEditTest, AddingAnInstrument)
{
    const QString result = edit(true, [&](TFrm_ItemMasterEdit& w) {
        EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
            << test::ScreenFitProblems(&w).join("\n").toStdString();
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0),
                  "请填写计量器具编号，您可以双击计量器具编号的编辑框，系统将为您编号！");
        EXPECT_TRUE(w.Edt_ItemNo->hasFocus());
        messages->clear();
        typeText(w.Edt_ItemNo, "N1");
        typeText(w.Edt_ItemName, "千分尺");
        // As the class and state pickers write them.
        w.FDataSet->setValue("计量器具分类编号", "01");
        w.FDataSet->setValue("计量器具分类", "压力");
        w.FDataSet->setValue("状态", "在用");
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0),
                  "当确认间隔为“有效期管理”和“检修期管理”时，检定周期、检定日期、有效日期不能为空，"
                  "请填写完整！");
        w.FDataSet->setValue("检定周期值", "6");
        w.FDataSet->setValue("检定周期单位", "月");
        EXPECT_EQ(TBast::ToDate(w.FDataSet->value("有效日期")), QDate(2024, 11, 10));
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_EQ(result, "0");
    EXPECT_EQ(TBast::ToDate(committedItem("N1", "有效日期")), QDate(2024, 11, 10));
    EXPECT_EQ(committedItem("N1", "维修检定状态").toString(), "正常");
    EXPECT_EQ(committedItem("N1", "拼音简码").toString(), "QFC");
    EXPECT_EQ(committedItem("N1", "检定周期").toString(), "6/月");
    for (const char* c :
         {"确认间隔1", "检定周期1", "检定日期1", "有效日期1", "预定归还日期", "使用年限"})
        EXPECT_TRUE(committedItem("N1", c).isNull()) << c;
    EXPECT_EQ(committedCount("select count(*) from 状态管理"), 0);
    EXPECT_EQ(committedCount("select count(*) from 检定周期修改记录"), 0);
}

// The out-of-use refusal on a modified instrument, and 不需确认 clearing
// the cycle and both dates.
TEST_P(ItemMasterEditTest, StateRuleAndNoConfirmation)
{
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'A1'");
    list->requery();
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        w.FDataSet->setValue("状态", "报废");
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "此器具处于“待检”,不能将器具置于“报废”状态");
        w.FDataSet->setValue("状态", "在用");
        w.FDataSet->setValue("确认间隔", RegimeNone);
        EXPECT_FALSE(w.CB_CycleValue->isEnabled());
        EXPECT_FALSE(w.DTP_CheckDate->isEnabled());
        EXPECT_FALSE(w.DTP_CheckDate->isChecked());
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_EQ(committedItem("A1", "状态").toString(), "在用");
    EXPECT_EQ(committedItem("A1", "检定周期").toString(), "/");
    EXPECT_EQ(committedItem("A1", "检定周期值").toString(), "");
    EXPECT_TRUE(committedItem("A1", "检定日期").isNull());
    EXPECT_TRUE(committedItem("A1", "有效日期").isNull());
    EXPECT_EQ(committedItem("A1", "确认间隔1").toString(), "有效期管理");
    EXPECT_EQ(
        committedCount("select count(*) from 检定周期修改记录 where 计量器具编号 = 'A1' and "
                       "原确认间隔 = '有效期管理' and 新确认间隔 = '不需确认' and 新检定日期 is "
                       "null"),
        1);
}

// A replaced number and a new name reach every copying table in the save's
// transaction; a duplicate number fails the save, commits nothing and its
// retry moves the history once; a state change writes one status row.
TEST_P(ItemMasterEditTest, RenumberingReachesEveryCopyOnce)
{
    for (const QString& table : ItemCopyTables())
        RunSql(db(), "insert into " + table + " (计量器具编号) values ('A1')");
    RunSql(db(), "update autoid set 当前编号 = 42 where 类型 = '器具编号'");
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        typeText(w.Edt_ItemNo, "B2"); // taken
        typeText(w.Edt_ItemName, "新压力表");
        w.FDataSet->setValue("检定结果", "不合格");
        w.FDataSet->setValue("状态", "封存");
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "您输入的数据已经存在，请核对！");
        EXPECT_EQ(committedCount("select count(*) from 修理库 where 计量器具编号 = 'B2'"), 0);
        EXPECT_EQ(w.FDataSet->text("检定结果1"), "");
        triggerAction(w.N_ReplaceID);
        EXPECT_EQ(w.Edt_ItemNo->text().right(2), "42");
        clickButton(w.frame.Btn_OK);
    });
    const QString number = committedValue("select 计量器具编号 from 器具库 where 计量器具名称 = "
                                          "'新压力表'")
                               .toString();
    ASSERT_TRUE(number.endsWith("42"));
    EXPECT_EQ(committedItem(number, "检定结果1").toString(), "合格");
    EXPECT_TRUE(committedItem(number, "检定结果2").isNull());
    for (const QString& table : ItemCopyTables()) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(
            committedCount("select count(*) from " + table + " where 计量器具编号 = ?", {number}),
            table == "状态管理" ? 2 : 1);
    }
    EXPECT_EQ(committedValue("select 计量器具名称 from 修理库").toString(), "新压力表");
    EXPECT_EQ(committedCount("select count(*) from 状态管理 where 改前状态 = '在用' and 改后状态 = "
                             "'封存' and 操作类别 = '台帐中修改' and 操作员 = '张三'"),
              1);
}

// Moving to another record compares against that record; 保存新增 starts
// the next instrument with the defaults and no history, on the first page.
TEST_P(ItemMasterEditTest, NavigationAndSaveAndAdd)
{
    RunSql(db(), "update 器具库 set 状态 = '封存' where 计量器具编号 = 'B2'");
    list->requery();
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        // Leaving the record asks first; the answer Yes saves it (unchanged).
        clickButton(w.frame.TB_Next);
        EXPECT_EQ(messages->texts(), QStringList{"您还没有保存数据，是否现在保存？"});
        messages->clear();
        EXPECT_EQ(w.Edt_ItemNo->text(), "B2");
        w.FDataSet->setValue("状态", "在用");
        w.PageControl->setCurrentIndex(3);
        clickButton(w.frame.Btn_SaveApp);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        EXPECT_EQ(w.PageControl->currentIndex(), 0);
        EXPECT_EQ(w.FDataSet->state(), DataSet::Insert);
        EXPECT_EQ(w.Edt_ItemNo->text(), "");
        EXPECT_EQ(w.FDataSet->text("确认间隔"), "有效期管理");
        EXPECT_TRUE(w.FDataSet->value("检定日期1").isNull());
        EXPECT_EQ(w.Lab_Old1->text(),
                  "前一次检定信息：确认间隔：，检定周期：，检定日期：，有效日期：");
        w.FDataSet->cancel();
        w.Close();
    });
    const QList<QSqlRecord> rows =
        SelectRows(otherConnection(), "select 计量器具编号, 改前状态, 改后状态 from 状态管理");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0).toString(), "B2");
    EXPECT_EQ(rows[0].value(1).toString(), "封存");
    EXPECT_EQ(rows[0].value(2).toString(), "在用");
    EXPECT_EQ(committedCount("select count(*) from 检定周期修改记录"), 0);
}

// A failing copy update: its message, nothing committed, the record still
// being edited.
TEST_P(ItemMasterEditTest, FailedPropagationCommitsNothing)
{
    RunSql(db(), "insert into 修理库 (计量器具编号) values ('A1')");
    RunSql(db(), "drop table 检定周期修改记录");
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        typeText(w.Edt_ItemName, "改名");
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "修改器具其他信息失败，请重新启动软件后重试！");
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.FDataSet->isEditing());
        w.Close();
    });
    EXPECT_EQ(committedItem("A1", "计量器具名称").toString(), "压力表");
    EXPECT_EQ(committedCount("select count(*) from 修理库 where 计量器具名称 = '改名'"), 0);
}

// A typed person number fills number and name; a typed name of no person
// leaves no number. Attachments and the number box's double click.
TEST_P(ItemMasterEditTest, PersonsAttachmentsAndNumbering)
{
    RunSql(db(),
           "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P01', '王五', '使用人员')");
    QTemporaryDir dir;
    const QString doc = dir.filePath("证书.pdf");
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    f.close();
    const QString script = dir.filePath("setup.sh");
    QFile sh(script);
    ASSERT_TRUE(sh.open(QIODevice::WriteOnly));
    sh.write("#!/bin/sh\n");
    sh.close();
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        typeText(w.BE_LendPerson, "P01");
        w.Edt_ItemName->setFocus();
        EXPECT_EQ(w.FDataSet->text("借用人员编号"), "P01");
        EXPECT_EQ(w.FDataSet->text("借用人员"), "王五");
        typeText(w.BE_UsePerson, "赵六");
        w.Edt_ItemName->setFocus();
        EXPECT_EQ(w.FDataSet->text("使用人员"), "赵六");
        EXPECT_TRUE(w.FDataSet->value("使用人员编号").isNull());
        // A person number already in the box is looked up on entering it.
        w.FDataSet->setValue("使用人员", "P01");
        w.BE_UsePerson->setFocus();
        EXPECT_EQ(w.FDataSet->text("使用人员编号"), "P01");
        EXPECT_EQ(w.FDataSet->text("使用人员"), "王五");

        w.PageControl->setCurrentIndex(2);
        messages->answerText(doc);
        clickButton(w.Btn_Browse[6]);
        EXPECT_EQ(w.FDataSet->text("附件7"), doc);
        clickButton(w.Btn_Open[6]);
        ASSERT_EQ(messages->openedUrls().size(), 1);
        EXPECT_EQ(messages->openedUrls()[0].toLocalFile(), doc);
        // A script is never started from here.
        messages->answerText(script);
        clickButton(w.Btn_Browse[7]);
        clickButton(w.Btn_Open[7]);
        EXPECT_EQ(messages->openedUrls().size(), 1);

        // The double click gives a number only to an empty box.
        w.PageControl->setCurrentIndex(0);
        QTest::mouseDClick(w.Edt_ItemNo, Qt::LeftButton);
        EXPECT_EQ(w.Edt_ItemNo->text(), "A1");
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_EQ(committedItem("A1", "附件7").toString(), doc);
    EXPECT_EQ(committedItem("A1", "借用人员编号").toString(), "P01");
}

// A chosen file whose path is longer than its column is refused whole, with
// the field and both lengths; the save then stores the rest and the stored
// attachment stays as it was, never cut.
TEST_P(ItemMasterEditTest, AnAttachmentPathLongerThanItsColumnIsRefused)
{
    RunSql(db(), "update 器具库 set 附件1 = '/docs/old.pdf' where 计量器具编号 = 'A1'");
    list->requery();
    list->first();
    const QString path = "/" + QString(299, QLatin1Char('a'));
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        w.PageControl->setCurrentIndex(2);
        messages->answerText(path);
        clickButton(w.Btn_Browse[0]);
        ASSERT_EQ(messages->texts().size(), 1);
        EXPECT_TRUE(messages->texts()[0].contains("255")) << messages->texts()[0].toStdString();
        EXPECT_TRUE(messages->texts()[0].contains("300")) << messages->texts()[0].toStdString();
        EXPECT_EQ(w.Edt_Attach[0]->text(), "/docs/old.pdf");
        w.PageControl->setCurrentIndex(0);
        typeText(w.Edt_ItemName, "数字压力表");
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_EQ(committedItem("A1", "计量器具名称").toString(), "数字压力表");
    EXPECT_EQ(committedItem("A1", "附件1").toString(), "/docs/old.pdf");
}

// The pickers write their columns; the second button clears the same ones;
// the kind picker wants a category first.
TEST_P(ItemMasterEditTest, PickersAndTheirClearButtons)
{
    RunSql(db(),
           "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P01', '王五', '使用人员'), "
           "('P02', '李四', '检定人员')");
    RunSql(
        db(),
        "insert into 检验规范 (规范名称, 规范类型, 规范代号) values ('压力规程', '国标', 'JJG52')");
    // The picker's grid: take the row whose column holds the text.
    auto choose = [this](const QString& column, const QString& text) {
        runner->then([column, text](QDialog& d) {
            auto& p = static_cast<TFrm_PubDicShow&>(d);
            ASSERT_TRUE(p.ADS_Select.locate(column, text));
            p.Btn_OKClick();
        });
    };
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        const int shown = runner->shown();
        clickButton(w.BE_Kind->button());
        EXPECT_EQ(messages->texts().value(0), "请先选择计量器具类别！");
        EXPECT_EQ(runner->shown(), shown);

        choose("姓名", "王五");
        clickButton(w.BE_UsePerson->button());
        EXPECT_EQ(w.FDataSet->text("使用人员编号"), "P01");
        EXPECT_EQ(w.FDataSet->text("使用人员"), "王五");
        choose("姓名", "李四");
        clickButton(w.BE_Checker->button());
        EXPECT_EQ(w.FDataSet->text("检定员编号"), "P02");

        w.PageControl->setCurrentIndex(1);
        // The price: separators, a negative amount in parentheses.
        auto* price = w.findChild<QDoubleSpinBox*>("Edt_Price");
        w.FDataSet->setValue("购买价格", -1234.5);
        EXPECT_EQ(price->text(), "(1,234.50)");
        typeText(price, "2345.6");
        EXPECT_EQ(w.FDataSet->value("购买价格").toDouble(), 2345.6);
        w.findChild<QWidget*>("Edt_Buyer")->setFocus();
        EXPECT_EQ(price->text(), "2,345.60");
        choose("规范名称", "压力规程");
        clickButton(w.BE_SpecName->button());
        EXPECT_EQ(w.FDataSet->text("规范类型"), "国标");
        EXPECT_EQ(w.FDataSet->text("规范代号"), "JJG52");
        clickButton(w.findChild<QToolButton*>("Clr_SpecType"));
        EXPECT_TRUE(w.FDataSet->value("规范名称").isNull());
        EXPECT_TRUE(w.FDataSet->value("规范代号").isNull());
        clickButton(w.findChild<QToolButton*>("Clr_MCP"));
        EXPECT_EQ(w.FDataSet->value("MCP2U").toDouble(), 0.0);
        EXPECT_FALSE(w.FDataSet->value("MCP2U").isNull());
        w.PageControl->setCurrentIndex(0);
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_EQ(committedItem("A1", "使用人员").toString(), "王五");
    EXPECT_EQ(committedItem("A1", "检定员").toString(), "李四");
    EXPECT_TRUE(committedItem("A1", "规范类型").isNull());
}

namespace {

// The doors other than typing by which text gets into a box: the
// clipboard's keys, the input method's commit and the context menu.
struct Door
{
    const char* name;
    std::function<void(QLineEdit*)> use;
};

// The edit item a context menu entry stands for ("paste", "cut", ...), by
// its caption in English or Chinese.
QString itemOf(const QAction* action)
{
    const QString caption = action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    const std::pair<const char*, const char*> items[] = {
        {"undo", "撤销"}, {"redo", "重做"},   {"cut", "剪切"},
        {"copy", "复制"}, {"paste", "粘贴"}, {"delete", "删除"}, {"select all", "全选"}};
    for (const auto& [english, chinese] : items)
        if (caption.startsWith(QLatin1String(english), Qt::CaseInsensitive) ||
            caption.contains(QString::fromUtf8(chinese)))
            return QLatin1String(english);
    return caption;
}

// Opens the box's context menu as the right mouse button does, runs its
// edit item when it offers it enabled, and closes it. Returns the items it
// offered enabled.
QStringList useContextMenu(QLineEdit* box, const QString& item)
{
    const QPoint at = box->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        ADD_FAILURE() << "no context menu on " << box->objectName().toStdString();
        return {};
    }
    QStringList offered;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isEnabled() || !a->isVisible())
            continue;
        offered << itemOf(a);
        if (!item.isEmpty() && itemOf(a) == item)
            chosen = a;
    }
    if (chosen)
        chosen->trigger();
    menu->close();
    return offered;
}

const std::vector<Door>& doors()
{
    static const std::vector<Door> list = {
        {"Ctrl+V", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"Ctrl+X",
         [](QLineEdit* b) {
             QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(b, Qt::Key_X, Qt::ControlModifier);
         }},
        {"Ctrl+Z", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_Z, Qt::ControlModifier); }},
        {"input method",
         [](QLineEdit* b) {
             QInputMethodEvent preedit(QStringLiteral("chejian"), {});
             QCoreApplication::sendEvent(b, &preedit);
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("车间"));
             QCoreApplication::sendEvent(b, &commit);
         }},
        {"context menu paste", [](QLineEdit* b) { useContextMenu(b, "paste"); }},
        {"context menu cut",
         [](QLineEdit* b) {
             b->selectAll();
             useContextMenu(b, "cut");
         }},
        {"middle button",
         [](QLineEdit* b) { QTest::mouseClick(b, Qt::MiddleButton, {}, b->rect().center()); }},
    };
    return list;
}

} // namespace

// A lookup box takes its value from its picker only: pasted, cut and
// composed text and the context menu's edit items change neither the box
// nor the saved row (使用部门 stays with its level code). The boxes freed for
// typing take them, and a restyled drop-down is not chosen in by composed
// text.
TEST_P(ItemMasterEditTest, LookupBoxesTakeTextFromTheirPickersOnly)
{
    RunSql(db(), "update 器具库 set 使用部门 = '计量室', 使用部门编号 = '01', "
                 "使用部门层次编号 = '01|', 确认间隔 = '检修期管理' where 计量器具编号 = 'A1'");
    list->requery();
    ASSERT_TRUE(list->locate("计量器具编号", "A1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("车间"));
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        ASSERT_TRUE(test::activate(&w));
        const struct
        {
            DbButtonEdit* box;
            const char* field;
            QString value;
        } pickOnly[] = {{w.BE_UseDepart, "使用部门", "计量室"}, {w.BE_Class, "计量器具分类", "压力"}};
        for (const auto& p : pickOnly) {
            for (const Door& door : doors()) {
                SCOPED_TRACE(p.field + std::string(" ") + door.name);
                p.box->setFocus();
                QGuiApplication::clipboard()->setText(QStringLiteral("车间"));
                door.use(p.box);
                EXPECT_EQ(p.box->text(), p.value);
                EXPECT_EQ(w.FDataSet->text(p.field), p.value);
            }
            // Its menu offers copying only.
            const QStringList offered = useContextMenu(p.box, {});
            EXPECT_FALSE(offered.isEmpty());
            for (const QString& item : offered)
                EXPECT_TRUE(item == "copy" || item == "select all") << item.toStdString();
        }
        // Composed text does not choose in a drop-down list either.
        EXPECT_EQ(w.CB_Regime->currentText(), "检修期管理");
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("有"));
        QCoreApplication::sendEvent(w.CB_Regime, &composed);
        EXPECT_EQ(w.CB_Regime->currentText(), "检修期管理");
        EXPECT_EQ(w.FDataSet->text("确认间隔"), "检修期管理");

        // The boxes freed for typing take pasted and composed text.
        const struct
        {
            DbButtonEdit* box;
            const char* field;
        } free[] = {{w.BE_StorePlace, "存放地点"},
                    {w.BE_UsePerson, "使用人员"},
                    {w.BE_LendPerson, "借用人员"},
                    {w.BE_Checker, "检定员"}};
        for (const auto& f : free) {
            SCOPED_TRACE(f.field);
            f.box->setFocus();
            QGuiApplication::clipboard()->setText(QStringLiteral("车间"));
            QTest::keyClick(f.box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(f.box, Qt::Key_V, Qt::ControlModifier);
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("甲"));
            QCoreApplication::sendEvent(f.box, &composed);
            const QStringList offered = useContextMenu(f.box, "paste");
            EXPECT_TRUE(offered.contains("paste")) << offered.join(",").toStdString();
            EXPECT_EQ(f.box->text(), "车间甲车间");
            EXPECT_EQ(w.FDataSet->text(f.field), "车间甲车间");
        }
        ASSERT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(w.isHidden());
    });
    EXPECT_EQ(committedItem("A1", "使用部门").toString(), "计量室");
    EXPECT_EQ(committedItem("A1", "使用部门层次编号").toString(), "01|");
    EXPECT_EQ(committedItem("A1", "计量器具分类").toString(), "压力");
    EXPECT_EQ(committedItem("A1", "确认间隔").toString(), "检修期管理");
    for (const char* field : {"存放地点", "使用人员", "借用人员", "检定员"})
        EXPECT_EQ(committedItem("A1", field).toString(), "车间甲车间") << field;
}

// The 检定员 box takes free text; its number follows the text as the person
// boxes' do: a pasted name finds its person or leaves no number, never the
// previous person's; a typed person number fills number and name. Saved
// with F5 while the box still has the focus.
TEST_P(ItemMasterEditTest, CheckerNumberFollowsThePastedName)
{
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P1', '赵六', '检定人员'), "
                 "('P9', '王五', '检定人员')");
    const struct
    {
        const char* typed;
        bool paste;
        const char* name;
        QVariant number;
    } cases[] = {
        {"赵六", true, "赵六", "P1"},
        {"无名氏", true, "无名氏", QVariant()},
        {"P1", false, "赵六", "P1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        RunSql(db(), "update 器具库 set 检定员 = '王五', 检定员编号 = 'P9' where 计量器具编号 = 'A1'");
        list->requery();
        ASSERT_TRUE(list->locate("计量器具编号", "A1"));
        edit(false, [&](TFrm_ItemMasterEdit& w) {
            ASSERT_TRUE(test::activate(&w));
            EXPECT_EQ(w.BE_Checker->text(), "王五");
            w.BE_Checker->setFocus();
            QTest::keyClick(w.BE_Checker, Qt::Key_A, Qt::ControlModifier);
            if (c.paste) {
                QGuiApplication::clipboard()->setText(QString::fromUtf8(c.typed));
                QTest::keyClick(w.BE_Checker, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClicks(w.BE_Checker, QString::fromUtf8(c.typed));
                w.Edt_ItemName->setFocus();
            }
            test::pressKey(&w, Qt::Key_F5);
            EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
        });
        EXPECT_EQ(committedItem("A1", "检定员").toString(), QString::fromUtf8(c.name));
        const QVariant number = committedItem("A1", "检定员编号");
        if (c.number.isNull())
            EXPECT_TRUE(number.isNull()) << number.toString().toStdString();
        else
            EXPECT_EQ(number.toString(), c.number.toString());
    }
}

// Persons P1 and P9 are both 王五; A1's 检定员 is P9. Retyping the box back
// to "王五" keeps P9, also after another operator added a third 王五
// meanwhile; a name typed with blanks is stored trimmed with its person's
// number; B2, which holds no 检定员, asks which 王五 is meant when the box
// is left, and a cancelled choice leaves no number.
TEST_P(ItemMasterEditTest, ASharedCheckerNameKeepsTheStoredPerson)
{
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P1', '王五', '检定人员'), "
                 "('P9', '王五', '检定人员'), ('P5', '赵六', '检定人员')");
    RunSql(db(), "update 器具库 set 检定员 = '王五', 检定员编号 = 'P9' where 计量器具编号 = 'A1'");
    const struct
    {
        const char* number;
        const char* typed;
        const char* choice; // the 王五 chosen when asked; "" cancels
        const char* name;
        const char* person;
        int asked;
    } cases[] = {
        {"A1", "王五", nullptr, "王五", "P9", 0},
        {"A1", " 赵六 ", nullptr, "赵六", "P5", 0},
        {"B2", "王五", "P9", "王五", "P9", 1},
        {"B2", "王五", "", "王五", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + c.typed + (c.choice ? c.choice : "-"));
        RunSql(db(), "update 器具库 set 检定员 = NULL, 检定员编号 = NULL where 计量器具编号 = 'B2'");
        RunSql(db(), "update 器具库 set 检定员 = '王五', 检定员编号 = 'P9' where 计量器具编号 = 'A1'");
        RunSql(db(), "delete from 人员管理 where 人员编号 = 'P3'");
        list->requery();
        ASSERT_TRUE(list->locate("计量器具编号", c.number));
        int asked = 0;
        edit(false, [&](TFrm_ItemMasterEdit& w) {
            ASSERT_TRUE(test::activate(&w));
            // Another operator adds a third 王五 while the editor is open.
            RunSql(otherConnection(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values "
                                      "('P3', '王五', '检定人员')");
            if (c.choice)
                runner->then([&](QDialog& d) {
                    ++asked;
                    auto& p = static_cast<TFrm_PubDicShow&>(d);
                    QStringList offered;
                    for (int no = 1; no <= p.ADS_Select.recordCount(); ++no)
                        offered << p.ADS_Select.valueAt(no, "人员编号").toString();
                    // Only the namesakes (the third one as far as this
                    // program's read already sees it).
                    offered.removeAll("P3");
                    EXPECT_EQ(offered, (QStringList{"P1", "P9"}));
                    if (*c.choice) {
                        ASSERT_TRUE(p.ADS_Select.locate("人员编号", c.choice));
                        ASSERT_TRUE(clickButton(p.frame.Btn_OK));
                    } else {
                        ASSERT_TRUE(clickButton(p.frame.Btn_Cancel));
                    }
                });
            // Typed key by key: "王" alone names nobody on the way.
            ASSERT_TRUE(typeText(w.BE_Checker, QString::fromUtf8(c.typed)));
            w.Edt_ItemName->setFocus();
            EXPECT_FALSE(runner->pending());
            ASSERT_TRUE(clickButton(w.frame.Btn_OK));
            EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(committedItem(c.number, "检定员").toString(), QString::fromUtf8(c.name));
        const QVariant person = committedItem(c.number, "检定员编号");
        if (c.person) {
            EXPECT_EQ(person.toString(), c.person);
        } else {
            EXPECT_TRUE(person.isNull() || person.toString().isEmpty()) << person.toString().toStdString();
        }
    }
}

// An editor open on SQLite reads what other programs committed since it
// opened: another program adds a class and a person while the operator
// types, the class picker offers the class, the 检定员 box finds the person
// by the pasted name, and the save stores both.
TEST_P(ItemMasterEditTest, PickersOfferWhatAnotherProgramAddedWhileTheEditorIsOpen)
{
    const QString scope = LoginItemTreeCreate;
    LoginItemTreeCreate = WidestScope;
    list->first();
    QSqlDatabase other = otherConnection();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        ASSERT_TRUE(test::activate(&w));
        typeText(w.Edt_ItemName, "数字压力表");
        RunSql(other, "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) "
                      "values (0, '长度计量', '09', '09|')");
        RunSql(other, "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P7', '孙七', "
                      "'检定人员')");
        runner->then([](QDialog& d) {
            auto& p = static_cast<TFrm_ItemClassTypeShow&>(d);
            const auto found =
                p.TreeViewMain->findItems("长度计量", Qt::MatchRecursive | Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            p.TreeViewMain->setCurrentItem(found.first());
            p.Btn_OKClick();
        });
        clickButton(w.BE_Class->button());
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        EXPECT_EQ(w.FDataSet->text("计量器具分类"), "长度计量");
        EXPECT_EQ(w.FDataSet->text("计量器具分类编号"), "09");
        w.BE_Checker->setFocus();
        QTest::keyClick(w.BE_Checker, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(QStringLiteral("孙七"));
        QTest::keyClick(w.BE_Checker, Qt::Key_V, Qt::ControlModifier);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
    });
    EXPECT_EQ(committedItem("A1", "计量器具名称").toString(), "数字压力表");
    EXPECT_EQ(committedItem("A1", "计量器具分类").toString(), "长度计量");
    EXPECT_EQ(committedItem("A1", "计量器具分类层次编号").toString(), "09|");
    EXPECT_EQ(committedItem("A1", "检定员").toString(), "孙七");
    EXPECT_EQ(committedItem("A1", "检定员编号").toString(), "P7");
    LoginItemTreeCreate = scope;
}

// The MCP button opens the calculator: nothing is confirmed before a
// calculation, a text that is no number is refused, the u formula wins, and
// the confirmed index and its inputs reach the record and are saved.
TEST_P(ItemMasterEditTest, McpCalculatorFillsTheIndex)
{
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        for (int i = 0; i < w.PageControl->count(); ++i)
            if (w.PageControl->widget(i)->isAncestorOf(w.BE_MCP))
                w.PageControl->setCurrentIndex(i);
        runner->then([&](QDialog& d) {
            auto& c = static_cast<TFrm_ItemMasterMCP&>(d);
            EXPECT_EQ(c.windowTitle(), "计算MCP（检测能力指数）");
            EXPECT_EQ(test::ScreenFitProblems(&c), QStringList{});
            EXPECT_EQ(c.Edt_MCP->text(), "0.000000");
            clickButton(c.frame.Btn_OK);
            EXPECT_EQ(messages->texts(), QStringList{"计算不正确，请核对！"});
            messages->clear();
            typeText(c.Edt_T, "abc");
            clickButton(c.Btn_Calc);
            EXPECT_EQ(messages->texts(), QStringList{"输入数据不合法，请检查！"});
            messages->clear();
            typeText(c.Edt_T, "10");
            typeText(c.Edt_U1, "1");
            clickButton(c.Btn_Calc);
            EXPECT_EQ(c.Edt_MCP->text(), "3.333333");
            typeText(c.Edt_U, "2");
            clickButton(c.Btn_Calc);
            EXPECT_EQ(c.Edt_MCP->text(), "2.500000");
            // No tolerance: the box keeps its index, the calculation is undone.
            typeText(c.Edt_T, "0");
            clickButton(c.Btn_Calc);
            EXPECT_EQ(c.Edt_MCP->text(), "2.500000");
            clickButton(c.frame.Btn_OK);
            EXPECT_EQ(messages->texts(), QStringList{"计算不正确，请核对！"});
            messages->clear();
            typeText(c.Edt_T, "10");
            clickButton(c.Btn_Calc);
            clickButton(c.frame.Btn_OK);
            EXPECT_TRUE(messages->texts().isEmpty());
        });
        clickButton(w.BE_MCP->button());
        EXPECT_DOUBLE_EQ(w.FDataSet->value("MCP").toDouble(), 2.5);
        EXPECT_DOUBLE_EQ(w.FDataSet->value("MCPT").toDouble(), 10);
        EXPECT_DOUBLE_EQ(w.FDataSet->value("MCP3U1").toDouble(), 1);
        EXPECT_DOUBLE_EQ(w.FDataSet->value("MCP2U").toDouble(), 2);
        // A fresh calculator knows nothing of the earlier calculation;
        // closing it changes nothing.
        runner->then([&](QDialog& d) {
            auto& c = static_cast<TFrm_ItemMasterMCP&>(d);
            clickButton(c.frame.Btn_OK);
            EXPECT_EQ(messages->texts(), QStringList{"计算不正确，请核对！"});
            messages->clear();
            clickButton(c.frame.Btn_Cancel);
        });
        clickButton(w.BE_MCP->button());
        EXPECT_DOUBLE_EQ(w.FDataSet->value("MCP").toDouble(), 2.5);
        clickButton(w.frame.Btn_OK);
    });
    EXPECT_DOUBLE_EQ(committedItem("A1", "MCP").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(committedItem("A1", "MCPT").toDouble(), 10);
}

// A photo read back shows the same picture: a JPEG file unchanged, any
// other picture compressed to JPEG at full size.
TEST_P(ItemMasterEditTest, PhotoIsStoredAsJpeg)
{
    QTemporaryDir dir;
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    const QString png = dir.filePath("照片.png");
    ASSERT_TRUE(picture.save(png, "PNG"));
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        w.PageControl->setCurrentIndex(5);
        messages->answerText(png);
        clickButton(w.Btn_OpenPhoto);
        clickButton(w.frame.Btn_OK);
    });
    const QByteArray stored = committedItem("A1", "图片").toByteArray();
    ASSERT_TRUE(stored.startsWith("\xFF\xD8\xFF"));
    const QImage back = QImage::fromData(stored, "JPEG");
    ASSERT_EQ(back.size(), picture.size());
    const QColor c = back.pixelColor(800, 600);
    EXPECT_NEAR(c.red(), 200, 6);
    EXPECT_NEAR(c.green(), 30, 6);
    // Compressed at quality 90, at the picture's own size.
    EXPECT_EQ(stored, EncodeJpeg(QImage(png), PhotoFileQuality));
    EXPECT_NE(stored, EncodeJpeg(QImage(png), 75));

    const QString jpg = dir.filePath("照片.jpg");
    ASSERT_TRUE(picture.save(jpg, "JPEG", 50));
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(PhotoJpegFromFile(jpg), f.readAll());
}

// A transparent picture is stored on a white ground, as a viewer shows it:
// the transparent part white, a half transparent one its colour over white.
TEST_P(ItemMasterEditTest, TransparentPhotoIsStoredOnWhite)
{
    struct Case
    {
        const char* name;
        QColor fill;
        QColor stored;
    };
    const Case cases[] = {
        {"transparent", QColor(0, 0, 0, 0), QColor(255, 255, 255)},
        {"half red", QColor(200, 0, 0, 128), QColor(227, 127, 127)},
        {"opaque blue", QColor(20, 40, 200), QColor(20, 40, 200)},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(64, 48, QImage::Format_ARGB32);
        picture.fill(c.fill);
        const QString png = dir.filePath(QString::fromUtf8(c.name) + ".png");
        ASSERT_TRUE(picture.save(png, "PNG"));
        list->first();
        edit(false, [&](TFrm_ItemMasterEdit& w) {
            w.PageControl->setCurrentIndex(5);
            messages->answerText(png);
            clickButton(w.Btn_OpenPhoto);
            clickButton(w.frame.Btn_OK);
        });
        const QImage back = QImage::fromData(committedItem("A1", "图片").toByteArray(), "JPEG");
        ASSERT_EQ(back.size(), picture.size());
        const QColor shown = back.pixelColor(32, 24);
        EXPECT_NEAR(shown.red(), c.stored.red(), 6);
        EXPECT_NEAR(shown.green(), c.stored.green(), 6);
        EXPECT_NEAR(shown.blue(), c.stored.blue(), 6);
    }
}

// A read-only view: an unknown number says so; a known one opens with its
// data pages disabled and saves nothing.
TEST_P(ItemMasterEditTest, BrowseItemMaster)
{
    QString result;
    BrowseItemMaster("X9", result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts().value(0), "没有找到此器具详细信息");
    EXPECT_EQ(runner->shown(), 0);

    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMasterEdit&>(d);
        EXPECT_EQ(w.windowTitle(), "浏览计量器具信息 只读");
        EXPECT_FALSE(w.PageControl->widget(0)->isEnabled());
        EXPECT_TRUE(w.PageControl->widget(5)->isEnabled());
        EXPECT_FALSE(w.frame.Btn_OK->isVisible());
        EXPECT_EQ(w.Edt_ItemNo->text(), "B2");
        EXPECT_TRUE(w.Lab_Old1->text().startsWith("前一次检定信息：确认间隔："));
    });
    BrowseItemMaster("B2", result);
    EXPECT_EQ(runner->shown(), 1);

    // The lists' 器具详情 opens the same view once installed.
    InstallItemMasterBrowse();
    runner->then([](QDialog& d) { EXPECT_EQ(d.windowTitle(), "浏览计量器具信息 只读"); });
    ListToolHooks().browseItemMaster("A1");
    ListToolHooks().browseItemMaster = nullptr;
    EXPECT_EQ(runner->shown(), 2);
}

// The read-only view shows only an instrument within the operator's data
// scope, also when the number comes from a record that still carries the
// old department; outside it the operator is told so and nothing opens.
TEST_P(ItemMasterEditTest, BrowseItemMasterKeepsToTheScope)
{
    RunSql(db(), "update 器具库 set 使用部门层次编号 = '01|' where 计量器具编号 = 'A1'");
    RunSql(db(), "update 器具库 set 使用部门层次编号 = '03|' where 计量器具编号 = 'B2'");
    const QString saved = LoginDataScope;
    LoginDataScope = "((使用部门层次编号 in ('01|')))";
    const struct
    {
        QString number;
        int shown;
        QString message;
    } cases[] = {
        {"A1", 1, ""},
        {"B2", 0, "该器具不在您的数据权限范围内，不能查看详细信息"},
        {"X9", 0, "没有找到此器具详细信息"},
    };
    InstallItemMasterBrowse();
    for (const auto& c : cases) {
        for (bool fromList : {false, true}) {
            SCOPED_TRACE((c.number + (fromList ? " list" : " direct")).toStdString());
            const int before = runner->shown();
            messages->clear();
            QString shownNumber;
            if (c.shown)
                runner->then([&](QDialog& d) {
                    shownNumber = static_cast<TFrm_ItemMasterEdit&>(d).Edt_ItemNo->text();
                });
            QString result = "0";
            if (fromList)
                ListToolHooks().browseItemMaster(c.number);
            else
                BrowseItemMaster(c.number, result);
            EXPECT_EQ(runner->shown() - before, c.shown);
            if (c.shown) {
                EXPECT_EQ(shownNumber, c.number);
            } else {
                if (!fromList) {
                    EXPECT_EQ(result, "-1");
                }
                EXPECT_EQ(messages->texts(), QStringList{c.message});
            }
        }
    }
    ListToolHooks().browseItemMaster = nullptr;
    LoginDataScope = saved;
}

// The dictionary lists are read again on each drop-down: an empty entry,
// then the item's values; the value shown stays.
TEST_P(ItemMasterEditTest, DictionaryListsRefill)
{
    const QVariant item = SelectValue(db(), "select sysid from 数据字典表 where 项目名称 = '状态' "
                                            "and parid = 0");
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        // A value added while the editor is open is there on the next drop-down.
        RunSql(db(), "insert into 数据字典表 (parid, 内容) values (?, '外借')", {item});
        w.CB_State->showPopup();
        w.CB_State->hidePopup();
        QStringList items;
        for (int i = 0; i < w.CB_State->count(); ++i)
            items << w.CB_State->itemText(i);
        EXPECT_EQ(items, QStringList{""} + ReadDictionaryValues(db(), "状态"));
        EXPECT_TRUE(items.contains("外借"));
        EXPECT_EQ(w.CB_State->currentText(), "在用");
        w.Close();
    });
}

// A dictionary that cannot be read says so at the drop-down, and the box
// still shows the record's value: never a silently empty list.
TEST_P(ItemMasterEditTest, ADictionaryThatCannotBeReadSaysSo)
{
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        // Inside the editor's own transaction, which its close undoes.
        RunSql(db(), "alter table 数据字典表 rename to 数据字典表_gone");
        w.CB_State->setFocus();
        QTest::keyClick(w.CB_State, Qt::Key_Down, Qt::AltModifier);
        w.CB_State->hidePopup();
        EXPECT_EQ(messages->texts(), QStringList{"获取数据失败，请重试！"});
        EXPECT_EQ(w.CB_State->currentText(), "在用");
        w.Close();
    });
    EXPECT_EQ(committedCount("select count(*) from 数据字典表"),
              SelectValue(db(), "select count(*) from 数据字典表").toInt());
}

// User-defined fields: two a row on their page; a new record's date field
// starts today, an existing record's empty one stays empty.
TEST_P(ItemMasterEditTest, CustomFields)
{
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('入库', '日期类型', "
                 "'入库日期'), ('资产', '文本类型', '资产编号')");
    list->first();
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        auto* date = w.findChild<DbDateEdit*>("Custom_入库日期");
        ASSERT_TRUE(date);
        EXPECT_EQ(date->geometry().topLeft(), QPoint(107, 17));
        EXPECT_EQ(w.findChild<QWidget*>("Custom_资产编号")->geometry().topLeft(), QPoint(454, 17));
        EXPECT_FALSE(date->isChecked());
        w.Close();
    });
    edit(true, [&](TFrm_ItemMasterEdit& w) {
        EXPECT_EQ(TBast::ToDate(w.FDataSet->value("入库日期")), QDate(2024, 5, 10));
        w.FDataSet->cancel();
        w.Close();
    });
}

// An integer user field given letters: the save with F5 tells the refusal
// once, though the real message box takes the focus from the field while
// it is shown.
TEST_P(ItemMasterEditTest, AUserIntegerFieldRefusesLettersOnce)
{
    RunSql(db(), "alter table 器具库 add column 件数 int");
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('件数', '数值类型', '件数')");
    list->close();
    list->open();
    list->first();
    // Records like the recorder and, as a modal box does, takes the focus.
    class FocusTakingSink : public test::MessageRecorder
    {
    public:
        int messageBox(const QString& text, const QString& caption, int style) override
        {
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            return test::MessageRecorder::messageBox(text, caption, style);
        }
    };
    auto sink = std::make_shared<FocusTakingSink>();
    const auto previous = setMessageSink(sink);
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        auto* count = w.findChild<DbEdit*>("Custom_件数");
        ASSERT_TRUE(count);
        for (int i = 0; i < w.PageControl->count(); ++i)
            if (w.PageControl->tabText(i) == "自定义信息")
                w.PageControl->setCurrentIndex(i);
        QApplication::processEvents();
        ASSERT_TRUE(test::typeText(count, "abc"));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(sink->texts().size(), 1) << sink->texts().join("|").toStdString();
        w.FDataSet->cancel();
        w.Close();
    });
    setMessageSink(previous);
    EXPECT_TRUE(committedItem("A1", "件数").isNull());
}

// A user field another program dropped while the operator typed into it:
// 确定 says which field is gone, in the system's words, and the editor keeps
// the entry; emptied again, the field no longer stops the save of the rest.
TEST_P(ItemMasterEditTest, AUserFieldDroppedMeanwhileIsNamedOnSave)
{
    RunSql(db(), "alter table 器具库 add column 颜色 varchar(20)");
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('颜色', '文本类型', '颜色')");
    list->close();
    list->open();
    list->first();
    const QString number = list->text("计量器具编号");
    edit(false, [&](TFrm_ItemMasterEdit& w) {
        auto* color = w.findChild<DbEdit*>("Custom_颜色");
        ASSERT_TRUE(color);
        for (int i = 0; i < w.PageControl->count(); ++i)
            if (w.PageControl->tabText(i) == "自定义信息")
                w.PageControl->setCurrentIndex(i);
        QApplication::processEvents();
        ASSERT_TRUE(test::typeText(color, "红"));
        QSqlDatabase other = otherConnection();
        if (isPostgres())
            RunSql(other, "set lock_timeout = 3000");
        RunSql(other, "alter table 器具库 drop column 颜色");
        messages->clear();
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts(),
                  QStringList{"字段“颜色”已被其他用户删除，不能保存，请关闭窗口后重新打开！"});
        EXPECT_FALSE(w.isHidden());
        EXPECT_EQ(color->text(), "红");
        // Saving again says the same.
        messages->clear();
        clickButton(w.frame.Btn_OK);
        EXPECT_EQ(messages->texts().size(), 1) << messages->texts().join("|").toStdString();
        EXPECT_FALSE(w.isHidden());
        ASSERT_TRUE(test::typeText(color, ""));
        QTest::keyClick(color, Qt::Key_Delete);
        messages->clear();
        clickButton(w.frame.Btn_OK);
        EXPECT_TRUE(w.isHidden()) << messages->texts().join("|").toStdString();
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 计量器具编号 = ?", {number}), 1);
}

// The log editors: the status log shows the register row; a cycle-log row
// saved by hand carries "手动修改" and today's dates where they were empty.
TEST_P(ItemMasterEditTest, LogEditors)
{
    RunSql(db(),
           "insert into 状态管理 (计量器具编号, 改前状态, 改后状态) values ('B2', '在用', '封存')");
    RunSql(db(),
           "insert into 检定周期修改记录 (计量器具编号, 原确认间隔, 新确认间隔, 原检定周期值, "
           "原检定周期单位, 新检定周期值, 新检定周期单位) values ('B2', '有效期管理', "
           "'有效期管理', '12', '月', '6', '月')");
    DataSet status;
    status.setCommandText("select * from 状态管理 order by id desc");
    status.open();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_StatusEditLog&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
            << test::ScreenFitProblems(&w).join("\n").toStdString();
        EXPECT_EQ(w.infoBoxes[1]->text(), "温度计");
        clickButton(w.frame.Btn_OK);
    });
    QString result;
    ShowStatusEditLog(nullptr, &status, "修改器具状态修改记录", result, true, false, false, 2, {});
    EXPECT_EQ(result, "0");

    DataSet cycle;
    cycle.setCommandText("select * from 检定周期修改记录 order by id desc");
    cycle.open();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureWeekLogEdit&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&w).isEmpty())
            << test::ScreenFitProblems(&w).join("\n").toStdString();
        EXPECT_EQ(w.infoBoxes[0]->text(), "B2");
        EXPECT_EQ(w.infoBoxes[1]->text(), "");
        clickButton(w.frame.Btn_OK);
    });
    EditMeasureWeekLog(nullptr, &cycle, "修改检定周期修改记录", result, true, false, false, 2,
                       {"原确认间隔", "新确认间隔"});
    EXPECT_EQ(result, "0");
    const QList<QSqlRecord> rows = SelectRows(
        otherConnection(), "select 备注, 原检定周期, 新检定周期, 修改日期, 实施日期 from "
                           "检定周期修改记录");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0).toString(), "手动修改");
    EXPECT_EQ(rows[0].value(1).toString(), "12/月");
    EXPECT_EQ(rows[0].value(2).toString(), "6/月");
    EXPECT_EQ(TBast::ToDate(rows[0].value(3)), QDate(2024, 5, 10));
    EXPECT_EQ(TBast::ToDate(rows[0].value(4)), QDate(2024, 5, 10));
}

KELVORA_DB_TEST_SUITE(ItemMasterEditTest);
