/*
 * Checks user-defined columns of the register table 器具库 from creation to removal, on two levels.
 * The first half calls the functions that build the column type, check a name, and add, retitle or
 * drop a column, then reads the table, 字段表 and 自定义项目 back. The second half drives the item list
 * and its editor as windows: a handler is queued, an action opens a modal dialog, and the handler
 * fills it in and closes it. Such a handler has to be queued before the action, because the action
 * does not return while the dialog is open.
 */
#include "calibration/widgets/duequeryfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/widgets/basemaster.h"
#include "register/widgets/itemmasterfrm.h"
#include "core/datamodule.h"
#include "core/fieldtable.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/itemrecord.h"
#include "register/widgets/itemmasteredit.h"
#include "shell/customitem.h"
#include "shell/widgets/cusitemfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

// Needs no database: the expected texts are the part of a column definition that follows the name,
// so the leading space belongs to the result.
TEST(CustomItemRules, ColumnTypeByDataTypeAndKind)
{
    struct Case
    {
        TDBObject kind;
        QString type;
        bool required;
        QString sql;
    };
    // Required columns of the three value types carry both a default and not null, as rows already
    // present need a value. Only the date type differs by database here, datetime against
    // timestamp(0), and 布尔类型 yields empty text instead of a type.
    const Case cases[] = {
        {pSQLite, "整数类型", false, " integer null"},
        {pPostgres, "整数类型", true, " integer default 0 not null"},
        {pSQLite, "文本类型", true, " varchar(20) default '' not null"},
        {pSQLite, "小数类型", true, " numeric(19,4) default 0 not null"},
        {pSQLite, "文本类型", false, " varchar(20) null"},
        {pPostgres, "小数类型", false, " numeric(19,4) null"},
        // A date column has no null clause, required or not.
        {pSQLite, "日期类型", true, " datetime"},
        {pPostgres, "日期类型", false, " timestamp(0)"},
        {pSQLite, "布尔类型", false, ""},
    };
    // A new dialect for each case keeps the kind set for one from carrying over to the next.
    for (const Case& c : cases) {
        TBast dialect;
        dialect.SetDBObject(c.kind);
        EXPECT_EQ(CustomColumnType(dialect, c.type, c.required), c.sql)
            << c.type.toStdString() << c.kind;
    }
    // 字段表 has type words of its own. A decimal item is filed there as 文本 although its column is
    // numeric, so the two mappings cannot be merged.
    EXPECT_EQ(CustomFieldTableType("日期类型"), "日期");
    EXPECT_EQ(CustomFieldTableType("小数类型"), "文本");
}

class CustomItemUnitTest : public test::DataModuleTest
{
protected:
    // Reads the table again on each call, so a result taken before a change does not show it.
    QList<FieldTableRow> registerRows() { return ReadFieldTable(db(), CustomItemTable); }
    // Names of the columns that count as custom, worked out from the register's present column
    // list; an added column must appear here and a dropped one must vanish.
    QStringList customColumns()
    {
        QStringList columns;
        for (const CustomField& f : ReadCustomFields(db(), TableColumns(db(), CustomItemTable)))
            columns << f.column;
        return columns;
    }
};

TEST_P(CustomItemUnitTest, NamesAreCheckedBeforeAnyStatement)
{
    // This test adds no column called 旧项目, so the Taken result expected for it below has to come
    // from this item row.
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('旧', '文本类型', "
                 "'旧项目')");
    struct Case
    {
        QString name;
        CustomNameProblem problem;
    };
    // Two length limits are at work. 51 letters are just 51 bytes yet fail, so characters are
    // limited too; 21 signs of three bytes make 63 bytes, PostgreSQL's longest identifier, and
    // pass, while 22 make 66 and fail. A name with a leading space is reported as Empty, not
    // Invalid.
    const Case cases[] = {
        {"出厂编号2", CustomNameProblem::None},
        {"计量器具名称", CustomNameProblem::Taken},
        {"ID", CustomNameProblem::Taken}, // without regard to case
        {"旧项目", CustomNameProblem::Taken},
        {"", CustomNameProblem::Empty},
        {" 编号", CustomNameProblem::Empty},
        {"编\n号", CustomNameProblem::Invalid},
        {QString(51, 'a'), CustomNameProblem::Invalid},
        {QString(22, QChar(0x7f16)), CustomNameProblem::Invalid}, // 66 bytes
        {QString(21, QChar(0x7f16)), CustomNameProblem::None},
        {"a]b", CustomNameProblem::None},
        // SQLite's driver reports a"b as ab: its values would be lost.
        {"a\"b", CustomNameProblem::Invalid},
        {"a\"b]", CustomNameProblem::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckNewCustomColumn(db(), c.name), c.problem) << c.name.toStdString();
}

TEST_P(CustomItemUnitTest, AddedColumnJoinsTheRegisterAndLeavesWithItsData)
{
    // Highest position in use before anything is added; the new column must come after it.
    const int last = SelectValue(db(), "select max(顺序号) from 字段表 where 表名 = '器具库'").toInt();
    // The second name holds a bracket, so it works only if every statement built from it quotes
    // the identifier. Both passes run the whole cycle and leave nothing behind for the next.
    for (const QString& name : {QStringLiteral("出厂编号2"), QStringLiteral("a]b")}) {
        SCOPED_TRACE(name.toStdString());
        AddCustomColumn(db(), DM->Bast1, name, "整数类型", false);
        RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values (?, '整数类型', ?)",
               {name, name});
        ASSERT_TRUE(ColumnExists(db(), CustomItemTable, name));
        // The list stays in a local variable because the row found below is a pointer to one of
        // its entries.
        const QList<FieldTableRow> rows = registerRows();
        const FieldTableRow* row = FindFieldTableRow(rows, name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->caption, name);
        EXPECT_EQ(row->width, 80);
        // A new column is offered in every one of these places at once, with the calibration
        // information as the one exception.
        EXPECT_TRUE(row->visible && row->layoutOffered && row->filter && row->search &&
                    row->batchEdit && row->printOffered && row->importOffered);
        EXPECT_FALSE(row->calibrationInfo);
        EXPECT_GT(row->order, last);
        EXPECT_TRUE(customColumns().contains(name));
        // The column takes whole numbers.
        RunSql(db(), "insert into 器具库 (计量器具编号) values ('X')");
        // A placeholder can stand for a value but not for a column name, so the name goes through
        // IdentifierSql and the value is bound.
        RunSql(db(), "update 器具库 set " + TBast::IdentifierSql(name) + " = ?", {42});
        EXPECT_EQ(SelectValue(db(), "select " + TBast::IdentifierSql(name) + " from 器具库")
                      .toInt(),
                  42);
        // Empties the register so that the next pass again has a single row, which the select
        // without a where clause relies on.
        RunSql(db(), "delete from 器具库");

        // The column name is the key and stays; the third argument replaces the caption alone,
        // which is why the row is still found under the old name.
        UpdateCustomColumn(db(), name, "新标题", "整数类型");
        const QList<FieldTableRow> renamed = registerRows();
        ASSERT_TRUE(FindFieldTableRow(renamed, name));
        EXPECT_EQ(FindFieldTableRow(renamed, name)->caption, "新标题");

        // One call has to clear three places: the column itself, its row in 字段表 and its row in
        // 自定义项目.
        DropCustomColumn(db(), name);
        EXPECT_FALSE(ColumnExists(db(), CustomItemTable, name));
        EXPECT_FALSE(FindFieldTableRow(registerRows(), name));
        EXPECT_FALSE(customColumns().contains(name));
        EXPECT_EQ(SelectValue(db(), "select count(*) from 自定义项目 where 实际字段 = ?", {name})
                      .toInt(),
                  0);
    }
    // A shipped column is never dropped, whatever an item row names.
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('名称', '文本类型', "
                 "'计量器具名称')");
    // Having an item row is not enough to make a column removable: the call throws, and both the
    // column and its field row are still there afterwards.
    EXPECT_THROW(DropCustomColumn(db(), "计量器具名称"), std::invalid_argument);
    EXPECT_TRUE(ColumnExists(db(), CustomItemTable, "计量器具名称"));
    EXPECT_TRUE(FindFieldTableRow(registerRows(), "计量器具名称"));
}

// A required item added to a register that holds rows: each row takes the
// neutral value of its type, and a new row without a value does too.
TEST_P(CustomItemUnitTest, ARequiredItemJoinsARegisterWithRows)
{
    // This row exists before any of the columns, so adding a not null column succeeds only if the
    // default fills it.
    RunSql(db(), "insert into 器具库 (计量器具编号) values ('R1')");
    // The type of the neutral value also picks the comparison below: a string is compared as text,
    // anything else as a number.
    const struct
    {
        QString name, type;
        QVariant neutral;
    } cases[] = {
        {"铭牌", "文本类型", QString("")},
        {"数量", "整数类型", 0},
        {"单价", "小数类型", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_NO_THROW(AddCustomColumn(db(), DM->Bast1, c.name, c.type, true));
        const QString read = "select " + TBast::IdentifierSql(c.name) +
                             " from 器具库 where 计量器具编号 = ?";
        // R1 was there before the column and R2 is inserted on its turn, after it. The first shows
        // that old rows were filled, the second that the default applies to later inserts.
        for (const char* number : {"R1", "R2"}) {
            if (QString(number) == "R2")
                RunSql(db(), "insert into 器具库 (计量器具编号) values ('R2')");
            const QVariant v = SelectValue(db(), read, {number});
            // Null has to be ruled out first: a null QVariant converts to empty text and to 0, so
            // the comparisons below would pass on it.
            EXPECT_FALSE(v.isNull()) << number;
            if (c.neutral.typeId() == QMetaType::QString)
                EXPECT_EQ(v.toString(), "") << number;
            else
                EXPECT_DOUBLE_EQ(v.toDouble(), 0) << number;
        }
        // R2 goes so that the next round can insert it after its own column. R1 stays, and the
        // update to NULL needs it, since an update that touches no row breaks no constraint.
        RunSql(db(), "delete from 器具库 where 计量器具编号 = 'R2'");
        // Still required: no row may hold nothing.
        EXPECT_THROW(RunSql(db(), "update 器具库 set " + TBast::IdentifierSql(c.name) + " = NULL"),
                     DbError);
    }
}

// The bodies above are TEST_P, which run only for the parameters a suite instantiation supplies.
KELVORA_DB_TEST_SUITE(CustomItemUnitTest);

// The list and its editor as the operator drives them, and the register
// editor that offers what they add.
class CustomItemWindowTest : public test::WindowTest
{
protected:
    // The base set-up may skip or fail, and returning from it does not end this method, so the
    // state is checked before the database or a form is used. The register then holds the single
    // row A1.
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 确认间隔) values "
                     "('A1', '压力表', '在用', '不需确认')");
        list = CreateForm<TFrm_CusItem>();
        list->setWindowTitle("自定义项目");
        list->ADS_CusItem.open();
        list->SetMainDataSet(&list->ADS_CusItem);
    }
    // The form goes first because it holds an open data set, which should not outlive the base
    // fixture's teardown. After a skipped set-up the pointer is empty and the reset does nothing.
    void TearDown() override
    {
        list.reset();
        Clock::reset();
        test::WindowTest::TearDown();
    }
    // Whether the register editor, opened on A1, offers the column.
    bool registerEditorOffers(const QString& column)
    {
        DataSet items;
        items.setCommandText("select * from 器具库 order by ID");
        items.open();
        bool offered = false;
        // Runs while EditItemMaster below is blocked in its dialog. It looks for a control named
        // Custom_ plus the column name and closes the window, which lets the call return.
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ItemMasterEdit&>(d);
            w.PageControl->setCurrentIndex(w.PageControl->count() - 1);
            offered = w.findChild<QWidget*>("Custom_" + column) != nullptr;
            w.Close();
        });
        QString result;
        EditItemMaster(nullptr, &items, "修改计量器具", result, true, false);
        // Without this check a false result could just mean that the editor never opened and the
        // handler never ran.
        EXPECT_FALSE(runner->pending());
        return offered;
    }
    std::unique_ptr<TFrm_CusItem> list;
};

TEST_P(CustomItemWindowTest, IntegerItemIsOfferedByTheRegisterUntilDeleted)
{
    EXPECT_TRUE(test::ScreenFitProblems(list.get()).isEmpty())
        << test::ScreenFitProblems(list.get()).join("\n").toStdString();
    QStringList commands;
    for (QAction* a : list->dxBarManager1->actions())
        if (a->isVisible() && !a->isSeparator())
            commands << a->text();
    EXPECT_EQ(commands.size(), 4) << commands.join("|").toStdString();
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_CusItemEdit&>(d);
        EXPECT_TRUE(test::ScreenFitProblems(&e).isEmpty())
            << test::ScreenFitProblems(&e).join("\n").toStdString();
        EXPECT_FALSE(e.CB_Required->isVisible());
        typeText(e.Edt_Name, "出厂编号2");
        // On a combo box that is not editable, setCurrentText selects only an entry already in the
        // list, so the popup is opened and closed first to give the list its chance to fill.
        e.CB_Type->showPopup();
        e.CB_Type->hidePopup();
        e.CB_Type->setCurrentText("整数类型");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbAdd);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
    EXPECT_EQ(committedValue("select 实际字段 from 自定义项目 where 名称 = '出厂编号2'").toString(),
              "出厂编号2");
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名 = '器具库' and 列名 = "
                             "'出厂编号2' and 显示宽度 = 80"),
              1);
    EXPECT_TRUE(registerEditorOffers("出厂编号2"));

    // The same name again: said, and the editor stays open.
    runner->then([this](QDialog& d) {
        // The refusal is checked inside the handler, while the editor is still open. The closing
        // Cancel is needed because the refused OK leaves the modal dialog running and the action
        // would not return.
        auto& e = static_cast<TFrm_CusItemEdit&>(d);
        typeText(e.Edt_Name, "出厂编号2");
        e.CB_Type->showPopup();
        e.CB_Type->hidePopup();
        e.CB_Type->setCurrentText("文本类型");
        clickButton(e.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "您输入的字段名已经存在，请输入其他名称！");
        EXPECT_TRUE(e.isVisible());
        clickButton(e.frame.Btn_Cancel);
    });
    triggerAction(list->bbAdd);
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 1);

    // A name the driver would report otherwise is refused before anything
    // is added: its values would never be stored.
    messages->clear();
    runner->then([this](QDialog& d) {
        auto& e = static_cast<TFrm_CusItemEdit&>(d);
        typeText(e.Edt_Name, "a\"b");
        e.CB_Type->showPopup();
        e.CB_Type->hidePopup();
        e.CB_Type->setCurrentText("文本类型");
        clickButton(e.frame.Btn_OK);
        EXPECT_EQ(messages->texts().value(0), "您输入的名称不能作为字段名，请输入其他名称！");
        EXPECT_TRUE(e.isVisible());
        clickButton(e.frame.Btn_Cancel);
    });
    triggerAction(list->bbAdd);
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 1);
    // Both spellings are looked up because a column created as a"b could be reported as ab;
    // checking one alone might miss it.
    EXPECT_FALSE(ColumnExists(db(), "器具库", "a\"b"));
    EXPECT_FALSE(ColumnExists(db(), "器具库", "ab"));

    // A rename changes the caption only; the type stays fixed.
    ASSERT_TRUE(list->ADS_CusItem.locate("实际字段", "出厂编号2"));
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_CusItemEdit&>(d);
        EXPECT_FALSE(e.CB_Type->isEnabled());
        typeText(e.Edt_Name, "铭牌编号");
        clickButton(e.frame.Btn_OK);
    });
    // After this 标题名 and 名称 read 铭牌编号 while 列名 and 实际字段 keep 出厂编号2, so later lookups still go by
    // the old name.
    triggerAction(list->bbEdit);
    EXPECT_EQ(committedValue("select 标题名 from 字段表 where 表名 = '器具库' and 列名 = "
                             "'出厂编号2'")
                  .toString(),
              "铭牌编号");
    EXPECT_EQ(committedValue("select 实际字段 from 自定义项目 where 名称 = '铭牌编号'").toString(),
              "出厂编号2");

    // Deleting asks first; Cancel keeps everything.
    ASSERT_TRUE(list->ADS_CusItem.locate("实际字段", "出厂编号2"));
    messages->clear();
    // The answer is set before the action because the question appears while triggerAction is
    // running.
    messages->answer(mb::IdCancel);
    triggerAction(list->bbDel);
    // The question names the real column, 出厂编号2, although the item is now called 铭牌编号.
    EXPECT_EQ(messages->texts().value(0),
              "删除此数据的同时将删除器具库中出厂编号2所对应的数据，确定要删除吗？");
    EXPECT_TRUE(ColumnExists(db(), "器具库", "出厂编号2"));

    messages->answer(mb::IdOk);
    triggerAction(list->bbDel);
    EXPECT_FALSE(ColumnExists(db(), "器具库", "出厂编号2"));
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名 = '器具库' and 列名 = "
                             "'出厂编号2'"),
              0);
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 0);
    EXPECT_TRUE(list->ADS_CusItem.isEmpty());
    EXPECT_FALSE(registerEditorOffers("出厂编号2"));
}

// Names that are keywords of one kind only (SQLite's index, transaction,
// exists) are added through the editor like any other and reach the
// register editor.
TEST_P(CustomItemWindowTest, KeywordNamesAreAddedLikeAnyOther)
{
    // No pass removes its column, so the third runs with the first two keywords already in the
    // register.
    for (const QString& name : {QStringLiteral("index"), QStringLiteral("transaction"),
                                QStringLiteral("exists")}) {
        SCOPED_TRACE(name.toStdString());
        messages->clear();
        runner->then([name](QDialog& d) {
            auto& e = static_cast<TFrm_CusItemEdit&>(d);
            typeText(e.Edt_Name, name);
            e.CB_Type->showPopup();
            e.CB_Type->hidePopup();
            e.CB_Type->setCurrentText("文本类型");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list->bbAdd);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        EXPECT_TRUE(ColumnExists(db(), "器具库", name));
        EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名 = '器具库' and 列名 = ?",
                                 {name}),
                  1);
        // A1 is the only row, so neither the update nor the read needs a where clause. Both would
        // fail on a bare keyword.
        RunSql(db(), "update 器具库 set " + TBast::IdentifierSql(name) + " = 'v'");
        EXPECT_EQ(SelectValue(db(), "select " + TBast::IdentifierSql(name) + " from 器具库")
                      .toString(),
                  "v");
        EXPECT_TRUE(registerEditorOffers(name));
    }
}

// An item whose row names a shipped column is refused, and nothing changes.
TEST_P(CustomItemWindowTest, DeletingAShippedColumnFailsWhole)
{
    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('名称', '文本类型', "
                 "'计量器具名称')");
    // The row was inserted by plain SQL, so the list must read again to see it. It is the only
    // item and therefore the current one, which bbDel acts on.
    list->ADS_CusItem.requery();
    messages->answer(mb::IdOk);
    triggerAction(list->bbDel);
    // Entry 0 is the question that was answered with OK; the failure follows it as entry 1.
    EXPECT_EQ(messages->texts().value(1),
              "删除失败，可能其他用户使用了排他权，请稍后重新启动软件后重试！");
    EXPECT_TRUE(ColumnExists(db(), "器具库", "计量器具名称"));
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 1);
}

// While another session holds a transaction that read the register, adding
// or removing an item waits a few seconds at most, then says that another
// user may hold the table; nothing is changed, and once the session ends
// the same command passes.
TEST_P(CustomItemWindowTest, ItemChangeWaitsABoundedTimeForAnotherSession)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server's table locks";
    QSqlQuery hold(otherConnection());
    // In PostgreSQL even a select locks its table until the transaction ends, and that lock
    // conflicts with the one a change of columns needs. finish releases the result only; the
    // transaction stays open until the rollback.
    auto holdRegister = [&hold] {
        ASSERT_TRUE(hold.exec("begin"));
        ASSERT_TRUE(hold.exec("select count(*) from 器具库"));
        hold.finish();
    };
    // Used with the register held and free. No Cancel follows OK, so the editor has to close in
    // both cases for the action to return.
    auto addItem = [this] {
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_CusItemEdit&>(d);
            typeText(e.Edt_Name, "出厂编号2");
            e.CB_Type->showPopup();
            e.CB_Type->hidePopup();
            e.CB_Type->setCurrentText("文本类型");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list->bbAdd);
        EXPECT_FALSE(runner->pending());
    };

    holdRegister();
    QElapsedTimer waited;
    waited.start();
    addItem();
    // The wait itself may last ServerLockWaitMs; the other four seconds leave room for the window
    // work around it.
    EXPECT_LT(waited.elapsed(), ServerLockWaitMs + 4000);
    EXPECT_EQ(messages->texts(), QStringList{CustomAlterFailedText()});
    // Ending the transaction drops its lock, which is what lets the second attempt pass.
    ASSERT_TRUE(hold.exec("rollback"));
    EXPECT_FALSE(ColumnExists(db(), "器具库", "出厂编号2"));
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 0);

    messages->clear();
    addItem();
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
    EXPECT_TRUE(ColumnExists(db(), "器具库", "出厂编号2"));

    holdRegister();
    ASSERT_TRUE(list->ADS_CusItem.locate("实际字段", "出厂编号2"));
    messages->answer(mb::IdOk);
    waited.restart();
    triggerAction(list->bbDel);
    EXPECT_LT(waited.elapsed(), ServerLockWaitMs + 4000);
    // The messages were cleared before the successful add, which gave none, so entry 0 is the
    // delete question and entry 1 the failure.
    EXPECT_EQ(messages->texts().value(1), CustomDeleteFailedText());
    ASSERT_TRUE(hold.exec("rollback"));
    EXPECT_TRUE(ColumnExists(db(), "器具库", "出厂编号2"));
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 1);
}

// Items added by 自定义项目 are columns of the register list and of the due
// query, under their captions and with their kinds, and the list's
// advanced query filters on them.
TEST_P(CustomItemWindowTest, AddedItemsShowInTheRegisterListAndTheDueQuery)
{
    TBast dialect;
    dialect.SetDBObject(KindOf(db()));
    // The columns are added directly and no row is written to 自定义项目, so the two windows must pick
    // them up without one.
    AddCustomColumn(db(), dialect, "铭牌号", "整数类型", false);
    AddCustomColumn(db(), dialect, "入库检查日", "日期类型", false);
    AddCustomColumn(db(), dialect, "残值", "小数类型", false);
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 残值) values ('A2', '温度计', 3)");
    RunSql(db(), "update 器具库 set 维修检定状态 = '正常'");
    RunSql(db(), "update 器具库 set 铭牌号 = 7, 入库检查日 = ?, 残值 = 12.5 where 计量器具编号 = "
                 "'A1'",
           {QDateTime(QDate(2024, 2, 3), QTime(0, 0))});
    CurrentOperator op;
    op.userName = "admin";
    // The same widest scope goes into all four fields, so that the operator's rights do not narrow
    // the lists. The operator is shared state and is reset at the end.
    op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
    SetCurrentOperator(op);
    auto titles = [](DBGridEh* grid) {
        QStringList list;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            list << grid->model()->headerData(c, Qt::Horizontal).toString();
        return list;
    };
    // The hook is shared by the whole program, so the previous one is kept and put back once the
    // list has closed.
    const auto savedQuery = ListToolHooks().advancedQuery;
    // Stands in for the query dialog by returning a ready filter, 残值 above 10, and a sort order.
    ListToolHooks().advancedQuery = [](const QString&, const QString&) {
        return std::make_optional(std::make_pair(
            DataFilter::compare("残值", DataFilter::Op::Greater, 10.0), QString("铭牌号 ASC")));
    };
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMaster&>(d);
        DataSet& ds = w.ADS_ItemMaster;
        const struct
        {
            const char* name;
            FieldKind kind;
        } added[] = {{"铭牌号", FieldKind::Integer},
                     {"入库检查日", FieldKind::DateTime},
                     {"残值", FieldKind::Money}};
        // A decimal item must arrive as Money, not as a plain number, and the captions equal the
        // column names because none was renamed.
        for (const auto& a : added) {
            SCOPED_TRACE(a.name);
            ASSERT_TRUE(ds.hasField(a.name));
            EXPECT_EQ(ds.field(ds.fieldIndex(a.name)).kind, a.kind);
            EXPECT_TRUE(titles(w.DBGridEh1).contains(a.name));
        }
        // Calls the hook set above. A1 has 12.5 and passes the filter, A2 has 3 and drops out, so
        // one row is left.
        triggerAction(w.bbListFilter);
        ASSERT_EQ(ds.recordCount(), 1);
        EXPECT_EQ(ds.text("计量器具编号"), "A1");
        EXPECT_EQ(ds.value("铭牌号").toInt(), 7);
        EXPECT_EQ(TBast::ToDate(ds.value("入库检查日")), QDate(2024, 2, 3));
        d.reject();
    });
    ShowItemMaster();
    ListToolHooks().advancedQuery = savedQuery;
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_QueryOutTime&>(d);
        EXPECT_TRUE(w.ADS_QueryOutTime.hasField("铭牌号"));
        EXPECT_TRUE(titles(w.DBGridEh1).contains("残值"));
        d.reject();
    });
    ShowQueryOutTime("1");
    EXPECT_FALSE(runner->pending());
    ResetCurrentOperator();
}

// The date item 保修到期 that two reminder items use (one watches it, one
// lists it) cannot be deleted: the refusal names both and nothing goes.
// Once they no longer use it the delete asks and goes through.
TEST_P(CustomItemWindowTest, AnItemAReminderUsesIsNotDeleted)
{
    runner->then([](QDialog& d) {
        auto& e = static_cast<TFrm_CusItemEdit&>(d);
        typeText(e.Edt_Name, "保修到期");
        e.CB_Type->showPopup();
        e.CB_Type->hidePopup();
        e.CB_Type->setCurrentText("日期类型");
        clickButton(e.frame.Btn_OK);
    });
    triggerAction(list->bbAdd);
    ASSERT_TRUE(ColumnExists(db(), "器具库", "保修到期"));
    // The first reminder watches the column and the second names it after a comma and a space, so
    // the list must be split and trimmed. The third uses the same name in another table, 器具检定, and
    // must not count.
    RunSql(db(), "insert into 到期提醒 (项目名称, 提前数, 提前类型, 组合类型, 表名, 字段名, 查询字段名) "
                 "values ('保修将到期', 30, '2', 1, '器具库', '计量器具编号,计量器具名称', '保修到期'), "
                 "('有效期将到', 30, '2', 1, '器具库', '计量器具编号, 保修到期', '有效日期'), "
                 "('其他库', 30, '2', 1, '器具检定', '保修到期', '保修到期')");
    ASSERT_TRUE(list->ADS_CusItem.locate("实际字段", "保修到期"));
    messages->clear();
    triggerAction(list->bbDel);
    // Comparing the whole list also shows that no delete question came before the refusal and that
    // 其他库 is not named.
    EXPECT_EQ(messages->texts(),
              QStringList{"提醒项目“保修将到期”、“有效期将到”正在使用“保修到期”，不能删除！"
                          "请先修改或删除这些提醒项目。"});
    EXPECT_TRUE(ColumnExists(db(), "器具库", "保修到期"));
    EXPECT_EQ(committedCount("select count(*) from 自定义项目"), 1);

    // The reminder on 器具检定 stays, so the delete below also proves that it does not block the
    // column.
    RunSql(db(), "delete from 到期提醒 where 项目名称 in ('保修将到期', '有效期将到')");
    messages->clear();
    messages->answer(mb::IdOk);
    triggerAction(list->bbDel);
    // The single message is the delete question; a failure would have added a second.
    EXPECT_EQ(messages->texts().size(), 1);
    EXPECT_FALSE(ColumnExists(db(), "器具库", "保修到期"));
}

KELVORA_DB_TEST_SUITE(CustomItemWindowTest);
