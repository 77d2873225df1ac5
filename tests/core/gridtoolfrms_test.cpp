/*
 * Exercises a grid's helper windows (layout, print choice, preview, sort, batch edit, search and
 * query) through their real widgets, then checks the database, the data set and the grid. The
 * windows are modal, so a test queues its script with runner->then before the call that opens the
 * window; the scripts run in queue order while that call blocks. Answers to message boxes are
 * queued in messages the same way, ahead of the click that raises them. What a window should have
 * saved is read back with committedValue or committedCount, while the layout, sort and filter
 * results are checked on the shared ds and grid.
 */
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dataset.h"
#include "core/fieldlayout.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/fieldctrl.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/gridtoolfrms.h"
#include "core/widgets/progfrm.h"
#include "core/widgets/pubdicshow.h"
#include "core/report.h"
#include "core/widgets/pagepreview.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/pubquery.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <QPainter>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Serves twice: as the table whose rows the grid lists, and as the 表名 value under which 字段表 keeps
// the description of its columns.
const QString Module = QStringLiteral("数据字典表");

// Ticks or unticks a boolean cell as a click on it would.
bool setTick(DBGridEh* grid, int row, const QString& field, bool on)
{
    // The column is found by field name because its index changes with the layout. Writing under
    // CheckStateRole takes the model's checkbox path, not its text path. The result is false both
    // when no column shows the field and when the model refuses the value, so callers wrap it in
    // EXPECT_TRUE.
    for (int c = 0; c < grid->gridColumnCount(); ++c)
        if (grid->gridColumn(c).fieldName == field)
            return grid->model()->setData(grid->model()->index(row, c),
                                          on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    return false;
}

// Does the same lookup as setTick but writes under EditRole, as a finished cell edit would. Rows
// count from 0 here, unlike the record numbers of DataSet, which start at 1.
bool setCell(DBGridEh* grid, int row, const QString& field, const QVariant& value)
{
    for (int c = 0; c < grid->gridColumnCount(); ++c)
        if (grid->gridColumn(c).fieldName == field)
            return grid->model()->setData(grid->model()->index(row, c), value, Qt::EditRole);
    return false;
}

} // namespace

// Gives each test a fresh list of three rows and four described columns, with a grid already laid
// out from that description. Several tests count rows or name positions exactly, so a change to
// the seeded data changes their expected numbers too.
class GridToolWindows : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the database is used. ds and grid then stay null, which the resets
        // in TearDown accept.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Both deletes come first so that rows left by earlier work cannot disturb the exact
        // counts; in 字段表 only the rows of this module go.
        RunSql(db(), "delete from 数据字典表");
        RunSql(db(), "delete from 字段表 where 表名=?", {Module});
        int order = 0;
        for (const auto& [field, caption, type] :
             QList<std::tuple<QString, QString, QString>>{{"项目名称", "项目", "文本"},
                                                          {"类别", "类别", "文本"},
                                                          {"parid", "上级", "数值"},
                                                          {"数据标志", "有效", "布尔"}}) {
            // Numbering starts at 1, and the same number is stored as the current and the original
            // order. The two agree until a test moves a column, which gives 恢复默认 a designed order
            // to return to.
            ++order;
            // Every column starts shown, printable and usable for filter, query, batch edit and
            // sort. 排序选择 is 0, so no sort is saved yet, and 升降序 is 1, which the sort test reads
            // back as ASC.
            RunSql(db(),
                   "insert into 字段表 (表名, 列名, 标题名, 字段类型, 顺序号, 原始顺序号, 系统显示, "
                   "显示宽度, 是否显示, 原始是否显示, 过滤依据, 查询依据, 批量修改依据, 排序显示, "
                   "排序选择, 升降序, 打印选择, 是否打印, 原始是否打印) values (?, ?, ?, ?, ?, ?, "
                   "1, 80, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1)",
                   {Module, field, caption, type, order, order});
        }
        // The second name carries a quote and a percent sign on purpose: the search and query
        // tests look for it and would go wrong if either character were taken as SQL syntax or a
        // wildcard. The parents 1, 2 and 3 are distinct, so sorting or comparing on parid has one
        // possible result.
        for (const auto& [name, category, parent] :
             QList<std::tuple<QString, QString, int>>{{"游标卡尺", "器具", 1},
                                                      {"卡尺'%", "器具", 2},
                                                      {"千分尺", "量具", 3}})
            RunSql(db(), "insert into 数据字典表 (parid, 项目名称, 类别) values (?, ?, ?)",
                   {parent, name, category});
        ds = std::make_unique<DataSet>();
        // Ordering by sysid fixes the record numbers the tests use: 游标卡尺 is 1, 卡尺'% is 2 and 千分尺
        // is 3.
        ds->setCommandText("select * from 数据字典表 order by sysid");
        ds->open();
        grid = std::make_unique<DBGridEh>();
        grid->setDataSet(ds.get());
        // Comes last because it needs the open data set and the grid bound to it. The laid-out
        // grid has 序号 at index 0, so the four fields take indexes 1 to 4 and 上级 is gridColumn(3).
        ApplyFieldLayout(Module, ds.get(), grid.get());
    }

    void TearDown() override
    {
        // The grid goes first because it was given a plain pointer to the data set, and the base
        // tear-down runs last, after both users of the database are gone.
        grid.reset();
        ds.reset();
        WindowTest::TearDown();
    }

    // Lists hidden columns as well, in grid order. A test of visibility must therefore look at the
    // column's visible flag, as the layout test does for 上级.
    QStringList titles() const
    {
        QStringList t;
        for (const DBGridColumn& c : grid->gridColumns())
            t << c.title;
        return t;
    }

    std::unique_ptr<DataSet> ds;
    std::unique_ptr<DBGridEh> grid;
};

// 界面调整 over the register's thirty-odd rows (the list then scrolls)
// shows every column whole, 是否显示 the last of them, with its title.
TEST_P(GridToolWindows, ColumnLayoutDialogShowsEveryColumnWhole)
{
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty()) << ScreenFitProblems(&w).join("; ").toStdString();
        DBGridEh* grid = w.DBGridEh1;
        // Guards the scroll bar check below, which needs more rows than the window can show. A
        // fatal assertion in a script leaves the script, not the test around it.
        ASSERT_GE(grid->model()->rowCount(), 30);
        // Pending layout and resize events are delivered first; before that the scroll bar and the
        // section sizes may not have their final values.
        QApplication::processEvents();
        EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
        QHeaderView* header = grid->horizontalHeader();
        int shown = 0;
        for (int c = 0; c < grid->gridColumnCount(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            ++shown;
            const QString title = grid->gridColumn(c).title;
            SCOPED_TRACE(title.toStdString());
            // The section's right edge, in viewport coordinates, must not pass the viewport's
            // width. The viewport excludes the vertical scroll bar, so a column lying partly
            // beneath the bar would fail too.
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
                      grid->viewport()->width());
            // The size hint is the width the header wants for its title, so a narrower section
            // would mean a clipped one.
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        }
        EXPECT_EQ(grid->gridColumn(grid->gridColumnCount() - 1).title, "是否显示");
        EXPECT_EQ(shown, 6);
        clickButton(w.frame.Btn_Cancel);
    });
    EXPECT_FALSE(ShowFieldCtrlDialog(QStringLiteral("器具库")));
    EXPECT_FALSE(runner->pending());
}

// A caption still being typed into its cell when 确定 F5 is pressed is part
// of the saved layout.
TEST_P(GridToolWindows, ColumnLayoutTakesTheCellBeingTyped)
{
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        DBGridEh* grid = w.DBGridEh1;
        int column = -1;
        for (int c = 0; c < grid->gridColumnCount(); ++c)
            if (grid->gridColumn(c).fieldName == "标题名")
                column = c;
        ASSERT_GE(column, 0);
        // Keyboard focus exists only in an active window. Without this step
        // QApplication::focusWidget() below could be null although the cell editor had opened.
        ASSERT_TRUE(test::activate(&w));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, column));
        QTest::keyClick(grid, Qt::Key_F2);
        ASSERT_TRUE(grid->isEditingCell());
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && grid->isAncestorOf(editor));
        // Selecting the old text first makes the typed characters replace 项目; otherwise they would
        // be added to it and the saved caption would not be 名称.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // The characters have no key code of their own, so each is sent as an event whose text
        // carries it, with Key_unknown as the key.
        for (const QChar c : QStringLiteral("名称"))
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // F5 arrives while the editor is still open and nothing has committed it. The saved 名称 at
        // the end thus proves that confirming takes the open editor's text along.
        test::pressKey(&w, Qt::Key_F5);
    });
    // The please-wait window follows a saved layout. Calling its timer handler directly ends it at
    // once, without sitting through the 5000 ms interval that the next test checks.
    runner->then([](QDialog& d) { static_cast<TFrm_Prog&>(d).Timer2Timer(); });
    AdjustGridLayout(Module, ds.get(), grid.get());
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(committedValue("select 标题名 from 字段表 where 表名=? and 列名='项目名称'", {Module})
                  .toString(),
              "名称");
}

TEST_P(GridToolWindows, ColumnLayoutDialogSavesOnOkAndLeavesAllOnCancel)
{
    // Cancel after changes: nothing saved, false, the grid as it was.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        EXPECT_EQ(w.windowTitle(), "界面调整");
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty()) << ScreenFitProblems(&w).join("; ").toStdString();
        // Two kinds of change are made before Cancel, a caption and the visibility of all columns,
        // so the check that 标题名 is still 项目 covers a window that really had something to save.
        EXPECT_TRUE(setCell(w.DBGridEh1, 0, "标题名", "名称"));
        EXPECT_TRUE(clickButton(w.Btn_None));
        EXPECT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    EXPECT_FALSE(ShowFieldCtrlDialog(Module));
    EXPECT_EQ(committedValue("select 标题名 from 字段表 where 表名=? and 列名='项目名称'", {Module})
                  .toString(),
              "项目");

    // OK: the caption, the order and the visibility saved; the list re-laid out.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        EXPECT_TRUE(setCell(w.DBGridEh1, 0, "标题名", "名称"));
        EXPECT_TRUE(setTick(w.DBGridEh1, 2, "是否显示", false));
        // Record 1 is the row setCell addressed as 0, 项目名称. Moving it down one place turns 项目, 类别,
        // 上级, 有效 into 类别, 名称, 上级, 有效 and gives it 顺序号 2, both checked below.
        w.FSession->rows().moveTo(1);
        EXPECT_TRUE(clickButton(w.Btn_Down));
        EXPECT_TRUE(clickButton(w.frame.Btn_OK));
    });
    // Then the please-wait window with its designed timing, before the grid
    // is laid out again.
    runner->then([this](QDialog& d) {
        // The dynamic cast proves which window came second; a static cast would accept any dialog.
        // The titles read here are still the old ones, which shows that the new layout is applied
        // after this window closes.
        auto* p = dynamic_cast<TFrm_Prog*>(&d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Timer1->interval(), 40);
        EXPECT_EQ(p->Timer2->interval(), 5000);
        EXPECT_EQ(titles(), QStringList({"序号", "项目", "类别", "上级", "有效"}));
        p->Timer2Timer();
    });
    AdjustGridLayout(Module, ds.get(), grid.get());
    EXPECT_FALSE(runner->pending());
    // The global pointer must be cleared once the window has gone, or later code would find a
    // dialog that no longer exists.
    EXPECT_EQ(Frm_Prog, nullptr);
    EXPECT_EQ(titles(), QStringList({"序号", "类别", "名称", "上级", "有效"}));
    // 上级 was row 2 in the dialog and sits at index 3 here because of 序号. The swap above it did not
    // move it, so the same index serves before and after.
    EXPECT_FALSE(grid->gridColumn(3).visible);
    EXPECT_EQ(committedValue("select 顺序号 from 字段表 where 表名=? and 列名='项目名称'", {Module})
                  .toInt(),
              2);

    // 恢复默认 brings the designed order and visibility back.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        // Order and visibility go back, but the caption does not: the first field is listed as 名称,
        // not 项目, in the titles expected afterwards.
        EXPECT_TRUE(clickButton(w.Btn_Default));
        EXPECT_TRUE(clickButton(w.frame.Btn_OK));
    });
    runner->then([](QDialog& d) { static_cast<TFrm_Prog&>(d).Timer2Timer(); });
    AdjustGridLayout(Module, ds.get(), grid.get());
    EXPECT_EQ(titles(), QStringList({"序号", "名称", "类别", "上级", "有效"}));
    EXPECT_TRUE(grid->gridColumn(3).visible);

    // The close box: true, nothing saved.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        EXPECT_TRUE(clickButton(w.Btn_None));
        w.close();
    });
    // Closing gives true where Cancel gives false, though neither saves. The count of hidden
    // columns stays 0 although Btn_None had been clicked, so true must not be read as proof that a
    // layout was written.
    EXPECT_TRUE(ShowFieldCtrlDialog(Module));
    EXPECT_EQ(committedCount("select count(*) from 字段表 where 表名=? and 是否显示=0", {Module}),
              0);

    // Cancelled from the list: no please-wait window, the grid as it was.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrl&>(d);
        EXPECT_TRUE(clickButton(w.Btn_None));
        EXPECT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    // Counting the windows shown exposes an extra one even though none was scripted. The expected
    // difference of 1 is the layout window itself, with no please-wait window after it.
    const int shownBefore = runner->shown();
    AdjustGridLayout(Module, ds.get(), grid.get());
    EXPECT_EQ(runner->shown(), shownBefore + 1);
    EXPECT_TRUE(grid->gridColumn(3).visible);
}

TEST_P(GridToolWindows, PrintFieldDialogPrintsTheChosenColumnsAndKeepsTheScreenOrder)
{
    const QList<DBGridColumn> before = grid->gridColumns();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_FieldCtrlPrint&>(d);
        EXPECT_EQ(w.windowTitle(), "自定义界面");
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty());
        // Row 0 is taken out of the print, and row 3 gets number 9, leaving 1, 2, 3, 9. Saving
        // renumbers the rows without a gap, so 数据标志 is later found with 4.
        EXPECT_TRUE(setTick(w.DBGridEh1, 0, "是否打印", false));
        EXPECT_TRUE(setCell(w.DBGridEh1, 3, "顺序号", 9));
        EXPECT_TRUE(clickButton(w.frame.Btn_OK));
        EXPECT_TRUE(clickButton(w.frame.Btn_Cancel));
    });
    // Filled inside the preview script, so comparing it after the call also proves that the
    // preview was opened and its title changed.
    QStringList printed;
    runner->then([&](QDialog& d) {
        auto& p = static_cast<TFrm_PubPreviewEh&>(d);
        EXPECT_EQ(p.FTitle, "字典");
        EXPECT_TRUE(ScreenFitProblems(&p).isEmpty()) << ScreenFitProblems(&p).join("\n").toStdString();
        QStringList texts;
        for (QAction* a : p.ToolBar->actions())
            texts << a->text();
        EXPECT_EQ(texts, QStringList({"打印", "设置", "上页", "下页", "停止", "标题", "关闭"}));
        // The answer has to be queued before the action is triggered, because the title question
        // blocks until it is answered.
        messages->answerText(QString("新标题"));
        EXPECT_TRUE(triggerAction(p.bbTitle));
        EXPECT_EQ(p.FTitle, "新标题");
        printed << p.FTitle;
    });
    EXPECT_FALSE(ShowPrintFieldChoice(Module, ds.get(), "字典"));
    EXPECT_EQ(printed, QStringList{"新标题"});
    // Saved, the gap in the numbering closed; the list's own columns untouched.
    EXPECT_EQ(committedValue("select 顺序号 from 字段表 where 表名=? and 列名='数据标志'", {Module})
                  .toInt(),
              4);
    EXPECT_EQ(committedValue("select 是否打印 from 字段表 where 表名=? and 列名='项目名称'", {Module})
                  .toInt(),
              0);
    // The print choice shares 字段表 with the screen layout, so the grid is compared with the copy
    // taken at the start: same number of columns and the same first field after 序号.
    EXPECT_EQ(grid->gridColumns().size(), before.size());
    EXPECT_EQ(grid->gridColumn(1).fieldName, before[1].fieldName);
}

TEST_P(GridToolWindows, PreviewFooterCountsPages)
{
    // With the three seeded rows this makes 100. They are inserted behind the open data set, which
    // sees them only after the requery.
    for (int i = 0; i < 97; ++i)
        RunSql(db(), "insert into 数据字典表 (parid, 项目名称, 类别) values (?, ?, '器具')",
               {i, QString("项%1").arg(i)});
    ds->requery();
    GridPrintLayout layout(ds.get(), GridPrintColumns(grid.get()), "标题", "东方仪表");
    // The image serves as a source of resolution and font metrics. Its 10 by 10 size does not
    // limit the layout, whose page is given by the rectangle.
    QImage device(10, 10, QImage::Format_RGB32);
    // A page height that gives three pages.
    int height = 200;
    // The height grows in steps of 10 until the pages drop to three. A step could jump from four
    // or more straight to two, so the assertion that follows requires exactly three.
    while (layout.pageCount(QRectF(0, 0, 700, height), &device) > 3)
        height += 10;
    ASSERT_EQ(layout.pageCount(QRectF(0, 0, 700, height), &device), 3);
    EXPECT_EQ(GridPrintLayout::FooterText(2, 3), "第 2 页/共 3页");
    QImage page(700, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    layout.paintPage(painter, QRectF(0, 0, 700, height), 2);
    // The grid has five columns, but the number column 序号 is not among those printed, which leaves
    // the four fields.
    EXPECT_EQ(GridPrintColumns(grid.get()).size(), 4);
}

// A wide grid prints legibly: every column at least as wide as its title
// at the print's size, the columns that do not fit continuing on further
// pages. The preview draws only the pages it shows; "停止" stops a print.
TEST_P(GridToolWindows, WideGridsContinueOnFurtherPagesAndPagesAreDrawnWhenShown)
{
    // Padding to four digits, W0000 to W0299, makes the text order of the numbers equal their
    // numeric order.
    for (int i = 0; i < 300; ++i)
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 规格型号, 使用部门) values (?, ?, ?, ?)",
               {QString("W%1").arg(i, 4, 10, QChar('0')), "压力表", "Y-100", "计量室"});
    DataSet register_;
    register_.setCommandText("select * from 器具库 order by 计量器具编号");
    register_.open();
    ASSERT_EQ(register_.recordCount(), 300);
    QList<PrintTableColumn> columns;
    // Takes the first 60 fields of the register apart from ID, and each title is the field's name
    // plus 标题, so a column has to be wider than its bare name.
    for (int f = 0; f < register_.fieldCount() && columns.size() < 60; ++f)
        if (register_.field(f).name.compare("ID", Qt::CaseInsensitive) != 0)
            columns << PrintTableColumn{register_.field(f).name, register_.field(f).name + "标题"};
    ASSERT_EQ(columns.size(), 60);

    runner->then([&](QDialog& d) {
        auto& p = static_cast<TFrm_PubPreviewEh&>(d);
        ASSERT_TRUE(p.FLayout);
        QPrinter& printer = *p.Printer;
        // The layout is given a page starting at 0,0, so the printer's margin offset is moved out
        // while the printable width and height stay as they are.
        const QRectF page = printer.pageRect(QPrinter::DevicePixel)
                                .translated(-printer.pageRect(QPrinter::DevicePixel).topLeft());
        const QList<QList<int>> bands = p.FLayout->columnPages(page, &printer);
        ASSERT_GT(bands.size(), 3) << "sixty columns do not fit one A4 page across";
        QFont head;
        head.setFamilies(ReportFontFamilies());
        head.setPointSize(9);
        head.setBold(true);
        const QFontMetricsF titles(head, &printer);
        QList<int> all;
        // Joining the bands must give 0 to 59, each once. The first column that is printed again
        // on later pages is therefore not listed in the bands of columnPages.
        for (const QList<int>& band : bands)
            all += band;
        ASSERT_EQ(all.size(), 60);
        for (int c = 0; c < 60; ++c)
            EXPECT_EQ(all[c], c) << "every column once, in order";
        // Every group of rows is printed once per band, so the total is row pages times bands.
        // Dividing the total by the bands gives the pages needed downwards, and the preview must
        // report the same product.
        const int rowPages = p.FLayout->pageCount(page, &printer) / int(bands.size());
        EXPECT_GE(rowPages, 5);
        EXPECT_EQ(p.PreviewBox1->pageCount(), rowPages * int(bands.size()));

        // The pages are drawn as they are shown, one at a time.
        p.show();
        QTest::qWait(50);
        // Taken after a short wait for the first painting. Later counts are compared with this
        // value, since the window system may paint the first page more than once.
        const int drawn = p.PreviewBox1->drawnPages();
        EXPECT_LE(drawn, 2);
        triggerAction(p.bbNext);
        // grab() paints the widget at once, so the page chosen by Next has been drawn before the
        // counters are read. Page indexes here start at 0, hence 1 after one step.
        p.PreviewBox1->grab();
        EXPECT_EQ(p.PreviewBox1->currentPage(), 1);
        EXPECT_LE(p.PreviewBox1->drawnPages(), drawn + 2);

        // "打印" to a file, stopped by "停止" while it prints.
        QTemporaryDir dir;
        const QString pdf = dir.filePath("wide.pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // PrintPages blocks, so the stop is queued beforehand and fires when printing lets events
        // through. bbStop is disabled before and after the run, and triggering it must succeed in
        // between, so it has to be enabled while printing.
        QTimer::singleShot(0, &p, [&] { EXPECT_TRUE(triggerAction(p.bbStop)); });
        EXPECT_FALSE(p.bbStop->isEnabled());
        p.PrintPages(); // what "打印" runs after the printer dialog
        EXPECT_FALSE(p.bbStop->isEnabled());
        EXPECT_TRUE(p.bbPrint->isEnabled());
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        const int printedPages = test::PdfPageCount(pdf);
        // At least one page was written and fewer than the preview holds, which shows that the
        // stop took effect during the run rather than before or after it.
        EXPECT_GE(printedPages, 1);
        EXPECT_LT(printedPages, p.PreviewBox1->pageCount());
        d.reject();
    });
    QString result;
    ShowTablePreview(&register_, columns, "器具台帐", result);
    EXPECT_EQ(result, "0");
    EXPECT_FALSE(runner->pending());

    // Each column on paper is at least its title wide.
    GridPrintLayout layout(&register_, columns, "器具台帐", "东方仪表");
    QImage device(10, 10, QImage::Format_RGB32);
    // 300 dots per inch divided by 0.0254 metres per inch gives 11811 after rounding. Fixing the
    // resolution makes the widths independent of the screen the tests run on.
    device.setDotsPerMeterX(11811); // 300 dpi
    device.setDotsPerMeterY(11811);
    // Leaves 2126 by 3154 dots for the table, since each margin of 177 dots is taken off twice.
    const QRectF page(0, 0, 2480 - 2 * 177, 3508 - 2 * 177); // A4 at 300 dpi, 15 mm margins
    // The title font has to match the one used in print, 9 points and bold in the report families,
    // measured on the same device; otherwise the comparison with the column widths would mean
    // nothing.
    QFont head;
    head.setFamilies(ReportFontFamilies());
    head.setPointSize(9);
    head.setBold(true);
    const QFontMetricsF titles(head, &device);
    const QList<double> widths = layout.columnWidths(page, &device);
    ASSERT_EQ(widths.size(), 60);
    for (int c = 0; c < 60; ++c)
        EXPECT_GT(widths[c], titles.horizontalAdvance(columns[c].caption)) << c;
    const QList<QList<int>> bands = layout.columnPages(page, &device);
    for (const QList<int>& band : bands) {
        double width = 0;
        for (int c : band)
            width += widths[c];
        // The widths are fractional and added up one by one, so half a dot is allowed for
        // rounding.
        EXPECT_LE(width, page.width() + 0.5);
    }
    EXPECT_GT(bands.size(), 3);
}

// The grid print measures every row: a long name far down the list sizes
// its column; a text wider than the page wraps within its column instead
// of being cut; every page holding a row's later columns is led by the
// list's first column, so each row there is told by its number.
TEST_P(GridToolWindows, GridPrintMeasuresEveryRowWrapsWideCellsAndRepeatsTheFirstColumn)
{
    // Generates W10001 to W12100 in one statement. Starting above 10000 keeps every number at five
    // digits, so ordering by text is also numeric order.
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 规格型号, 使用部门) "
                 "with recursive n(x) as (select 1 union all select x + 1 from n where x < 2100) "
                 "select 'W' || (10000 + x), '压力表', 'Y-100', '计量室' from n");
    const QString longName = "数字式精密压力表（带温度补偿与远传输出功能）特制型号甲";
    QString wide;
    for (int i = 0; i < 30; ++i)
        wide += QString("第%1段规格说明文字；").arg(i + 1);
    // The long values sit in rows 2050 and 2060 of 2100, where a measurement that sampled only the
    // start of the list would miss them.
    RunSql(db(), "update 器具库 set 计量器具名称 = ? where 计量器具编号 = 'W12050'", {longName});
    RunSql(db(), "update 器具库 set 备注1 = ? where 计量器具编号 = 'W12060'", {wide});
    DataSet register_;
    register_.setCommandText("select * from 器具库 order by 计量器具编号");
    register_.open();
    ASSERT_EQ(register_.recordCount(), 2100);
    // The number must be the first column, since that is the one repeated on later pages. The loop
    // then fills up to 30 columns and skips the three already placed, so no field is printed
    // twice.
    QList<PrintTableColumn> columns{{"计量器具编号", "器具编号"},
                                    {"计量器具名称", "器具名称"},
                                    {"备注1", "备注"}};
    for (int f = 0; f < register_.fieldCount() && columns.size() < 30; ++f) {
        const QString name = register_.field(f).name;
        if (name.compare("ID", Qt::CaseInsensitive) != 0 && name != "计量器具编号" &&
            name != "计量器具名称" && name != "备注1")
            columns << PrintTableColumn{name, name + "标题"};
    }
    const QTemporaryDir dir;
    const QString pdf = dir.filePath("grid.pdf");
    int bands = 0;
    runner->then([&](QDialog& d) {
        auto& p = static_cast<TFrm_PubPreviewEh&>(d);
        QPrinter& printer = *p.Printer;
        const QRectF page = printer.pageRect(QPrinter::DevicePixel)
                                .translated(-printer.pageRect(QPrinter::DevicePixel).topLeft());
        // Kept outside the script because the page arithmetic below needs it after the preview has
        // closed.
        bands = int(p.FLayout->columnPages(page, &printer).size());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        p.PrintPages();
        d.reject();
    });
    QString result;
    ShowTablePreview(&register_, columns, "器具台帐", result);
    ASSERT_EQ(result, "0");
    ASSERT_GT(bands, 1);
    const QString text = test::PdfText(pdf);
    // Searched in the text before white space is removed, so a name broken over two lines would
    // not be found.
    EXPECT_TRUE(text.contains(longName)) << "the long name on one line of its column";
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "nothing cut with an ellipsis";
    // Wrapping puts line breaks into the wide text, which has no white space of its own. Removing
    // all white space lets its thirty phrases be compared as one string.
    const QString flat = QString(text).remove(QRegularExpression("\\s"));
    EXPECT_TRUE(flat.contains(wide)) << "the wide text whole, over several lines";
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size() % bands, 0);
    for (int p = 0; p < pages.size(); ++p) {
        EXPECT_TRUE(pages[p].contains("器具编号")) << "page " << p + 1;
        // Each page across holds the same rows, told by their numbers.
        const int first = p - p % bands;
        const QRegularExpression number("W1\\d{4}");
        QStringList own, lead;
        for (auto it = number.globalMatch(pages[p]); it.hasNext();)
            own << it.next().captured();
        for (auto it = number.globalMatch(pages[first]); it.hasNext();)
            lead << it.next().captured();
        EXPECT_FALSE(own.isEmpty()) << "page " << p + 1;
        EXPECT_EQ(own, lead) << "page " << p + 1;
    }
}

// Every row is measured and the pages counted fast for a list of 100,000
// rows (about half a second here; the bounds leave room for a loaded
// machine and still catch shaping every cell).
TEST_P(GridToolWindows, GridPrintOfAHundredThousandRowsIsCountedFast)
{
    DataSet big;
    // The rows are computed by the query itself, so no table has to be filled. The names differ in
    // every row, which keeps a cache of measured texts from hiding the cost.
    big.setCommandText("with recursive n(x) as (select 1 union all select x + 1 from n "
                       "where x < 100000) select x as 编号, '器具' || x as 名称, "
                       "'规格型号' || (x % 97) as 规格, x * 0.5 as 金额 from n");
    big.open();
    ASSERT_EQ(big.recordCount(), 100000);
    GridPrintLayout layout(&big, {{"编号", "编号"}, {"名称", "名称"}, {"规格", "规格"}, {"金额", "金额"}},
                           "器具", "东方仪表");
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(11811); // 300 dpi
    device.setDotsPerMeterY(11811);
    const QRectF page(0, 0, 2480 - 2 * 177, 3508 - 2 * 177);
    // Started after the data set has been opened, so the limit covers measuring and counting but
    // not loading.
    QElapsedTimer timer;
    timer.start();
    const int pages = layout.pageCount(page, &device);
    const qint64 counted = timer.elapsed();
    // More than 1000 pages for 100,000 rows means fewer than 100 rows on a page, which guards
    // against a count that is fast because it skipped rows.
    EXPECT_GT(pages, 1000);
    EXPECT_LT(counted, 5000) << "counted in " << counted << " ms";
    QImage sheet(int(page.width()), int(page.height()), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    timer.restart();
    // Page numbers start at 1 here, so pages is the last page. Painting it shows that reaching the
    // end of the list does not take long either.
    layout.paintPage(painter, page, pages);
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_P(GridToolWindows, SortWindowWritesTheSavedSort)
{
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubSort&>(d);
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty());
        EXPECT_EQ(w.ADS_Master.recordCount(), 4);
        // The lower row is ticked first, yet the clause starts with 项目名称: the order follows the
        // rows of the window, not the order of ticking. 类别 becomes DESC through its cleared 升降序,
        // and 项目名称 keeps the stored ASC.
        EXPECT_TRUE(setTick(w.DBGridEh2, 1, "排序选择", true));
        EXPECT_TRUE(setTick(w.DBGridEh2, 1, "升降序", false));
        EXPECT_TRUE(setTick(w.DBGridEh2, 0, "排序选择", true));
        pressKey(&w, Qt::Key_F5);
    });
    QString result;
    ShowSortSetting(Module, result);
    EXPECT_EQ(result, "");
    EXPECT_EQ(GetSortClause(Module), "项目名称 ASC,类别 DESC");
    ASSERT_TRUE(ApplySort(Module, ds.get()));
    // The names compare by character code, 千 (U+5343) before 卡 (U+5361) before 游 (U+6E38).
    // Ordering by pronunciation would put 卡尺 first.
    EXPECT_EQ(ds->valueAt(1, "项目名称").toString(), "千分尺");

    runner->then([](QDialog& d) { clickButton(static_cast<TFrm_PubSort&>(d).Btn_Cancel); });
    ShowSortSetting(Module, result);
    EXPECT_EQ(result, "-1");

    // With no sortable column left no window opens, so no script is queued. The caller gets the
    // same "-1" as after Cancel, and only the message tells the two apart.
    RunSql(db(), "update 字段表 set 排序显示=0 where 表名=?", {Module});
    ShowSortSetting(Module, result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{"没有可以参与排序的字段"});
}

TEST_P(GridToolWindows, BatchEditWindowChangesTheShownRowsOnce)
{
    // Two of the three rows pass the filter. Once changed to 量具 they no longer match it, so a walk
    // over the live filtered list could miss one; the final count of 3 is those two plus the row
    // that was 量具 already.
    ds->setFilter(DataFilter::compare("类别", DataFilter::Op::Equal, "器具"));
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubBatchEditForEh&>(d);
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty());
        w.CB_Caption->setCurrentIndex(1); // 类别
        EXPECT_TRUE(typeText(w.inputs.Edt_Text, "量具"));
        EXPECT_TRUE(clickButton(w.Btn_OK));
        EXPECT_TRUE(clickButton(w.Btn_Cancel));
    });
    QString result;
    ShowBatchEditColumn(grid.get(), Module, nullptr, result);
    EXPECT_EQ(messages->texts(), QStringList({"批量修改后，数据将不能恢复，确实要进行批量修改操作吗？",
                                              "批量修改成功！"}));
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 类别='量具'"), 3);

    // Declined: nothing changes.
    messages->clear();
    // Queued ahead of the confirmation, which would otherwise be accepted as it was in the first
    // half.
    messages->answer(mb::IdCancel);
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubBatchEditForEh&>(d);
        w.CB_Caption->setCurrentIndex(3); // 数据标志
        // A boolean field swaps the text box for a list. isVisibleTo asks about the control
        // relative to its window, so the answer does not depend on the window being on screen.
        EXPECT_TRUE(w.inputs.CB_Bool->isVisibleTo(&w));
        w.inputs.CB_Bool->setCurrentIndex(1);
        EXPECT_TRUE(clickButton(w.Btn_OK));
        EXPECT_TRUE(clickButton(w.Btn_Cancel));
    });
    ds->setFilter(DataFilter());
    ShowBatchEditColumn(grid.get(), Module, nullptr, result);
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 数据标志=0"), 0);
}

// A number its column cannot hold is refused alike on both kinds, naming
// the field by its caption, and no row changes.
TEST_P(GridToolWindows, BatchEditOfANumberTooLargeNamesTheField)
{
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubBatchEditForEh&>(d);
        w.CB_Caption->setCurrentIndex(2); // 上级
        // Exceeds 2147483647, the largest value of a 32-bit signed integer.
        EXPECT_TRUE(typeText(w.inputs.Edt_Text, "3000000000"));
        EXPECT_TRUE(clickButton(w.Btn_OK));
        EXPECT_TRUE(clickButton(w.Btn_Cancel));
    });
    QString result;
    ShowBatchEditColumn(grid.get(), Module, nullptr, result);
    // The first message is the confirmation and the second the refusal, so a success message would
    // make three. The assertion also keeps the index below within the list.
    ASSERT_EQ(messages->texts().size(), 2) << messages->texts().join("|").toStdString();
    EXPECT_EQ(messages->texts()[1], "“上级”的数值超出了允许的范围，请核对！");
    // The seeded parents go up to 3, so any row that had taken a new, larger number would be
    // counted.
    EXPECT_EQ(committedCount("select count(*) from 数据字典表 where parid > 3"), 0);
}

TEST_P(GridToolWindows, GridSearchMovesToTheNextMatch)
{
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_PubLookUp9&>(d);
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty());
        EXPECT_EQ(w.CB_Caption->count(), 4);
        EXPECT_TRUE(typeText(w.inputs.Edt_Text, "卡尺"));
        EXPECT_TRUE(clickButton(w.RzBitBtn1));
        // The first click can stop on the record that is already current. 卡尺 occurs in records 1
        // and 2, so the third click finds nothing, stays on 2 without starting over from the top,
        // and reports it.
        EXPECT_EQ(ds->recNo(), 1);
        EXPECT_TRUE(clickButton(w.RzBitBtn1));
        EXPECT_EQ(ds->recNo(), 2);
        EXPECT_TRUE(clickButton(w.RzBitBtn1));
        EXPECT_EQ(ds->recNo(), 2);
        EXPECT_EQ(messages->texts(), QStringList{"没有找到要查找的数据！"});
        w.CB_Check->setChecked(true);
        w.CB_Way->setCurrentIndex(0);
        EXPECT_TRUE(typeText(w.inputs.Edt_Text, "卡尺'%"));
        EXPECT_TRUE(clickButton(w.Btn_OK));
    });
    ShowGridSearch(grid.get(), Module);
    EXPECT_EQ(ds->recNo(), 2);
}

// A dictionary list statement comes from the field table, which a restored
// backup brings along. Only one select runs: anything else runs nowhere,
// neither in the grid search nor in the batch column edit nor in 高级查询;
// the list stays empty and the operator is told why.
TEST_P(GridToolWindows, StoredListStatementsRunOnlyAsOneSelect)
{
    const QString refusedText = "此字段的取值列表语句不是一条查询语句，没有执行，列表为空！";
    struct Case
    {
        const char* statement;
        bool writesOthers; // the statement is 字典表更新SQL behind "select 项目名称,"
        bool runs;
    };
    // The refused cases cover a plain write, a write hidden behind a valid select, and the same
    // trick in the part appended to a generated select. The last two show that an ordinary select
    // still runs through either path.
    const Case cases[] = {
        {"delete from 数据字典表", false, false},
        {"select 项目名称 from 数据字典表; delete from 数据字典表", false, false},
        {"update 数据字典表 set 类别 = 'x'", false, false},
        {"from 数据字典表; delete from 数据字典表", true, false},
        {"select 项目名称 from 数据字典表 order by sysid", false, true},
        {"from 数据字典表 order by sysid", true, true},
    };
    const QStringList names = {"游标卡尺", "卡尺'%", "千分尺"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Each case sets all the statement fields and blanks those it does not use, so nothing of
        // the previous case can run in its place.
        RunSql(
            db(),
            "update 字段表 set 字典表标志 = 1, 字典表sql = ?, 字典表其他字段标志 = ?, "
            "字典表更新字段 = ?, 字典表更新SQL = ?, 更新对应字段 = ? where 表名 = ? and 列名 = ?",
            {c.writesOthers ? QString() : QString(c.statement), c.writesOthers ? 1 : 0,
             c.writesOthers ? QString("项目名称,") : QString(),
             c.writesOthers ? QString(c.statement) : QString(),
             c.writesOthers ? QString("项目名称,") : QString(), Module, "类别"});
        const QStringList expected = c.runs ? names : QStringList();
        const QStringList told = c.runs ? QStringList() : QStringList{refusedText};

        // 简单查询: only the batch edit knows the columns a choice writes.
        if (!c.writesOthers) {
            // Cleared before each window, so the comparison with told shows that this window
            // itself explained the refusal, and did so once.
            messages->clear();
            QStringList offered;
            runner->then([&](QDialog& d) {
                auto& w = static_cast<TFrm_PubLookUp9&>(d);
                EXPECT_TRUE(chooseFromList(w.CB_Caption, "类别"));
                // The items are copied while the window exists; after the call returns its widgets
                // may be gone.
                for (int i = 0; i < w.inputs.CBB_List->count(); ++i)
                    offered << w.inputs.CBB_List->itemText(i);
                EXPECT_TRUE(clickButton(w.Btn_Cancel));
            });
            ShowGridSearch(grid.get(), Module);
            EXPECT_EQ(offered, expected);
            EXPECT_EQ(messages->texts(), told);
        }

        // 批量修改.
        messages->clear();
        QStringList offered;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_PubBatchEditForEh&>(d);
            EXPECT_TRUE(chooseFromList(w.CB_Caption, "类别"));
            for (int i = 0; i < w.inputs.CBB_List->count(); ++i)
                offered << w.inputs.CBB_List->itemText(i);
            EXPECT_TRUE(clickButton(w.Btn_Cancel));
        });
        QString result;
        ShowBatchEditColumn(grid.get(), Module, nullptr, result);
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(messages->texts(), told);

        // 高级查询.
        if (!c.writesOthers) {
            messages->clear();
            offered.clear();
            runner->then([&](QDialog& d) {
                auto& w = static_cast<TFrm_PubQuery&>(d);
                EXPECT_TRUE(chooseFromList(w.CB_Str, "类别"));
                for (int i = 0; i < w.CBValueStr->count(); ++i)
                    offered << w.CBValueStr->itemText(i);
                clickButton(w.RzButton4);
            });
            ShowAdvancedQuery(Module, "");
            EXPECT_EQ(offered, expected);
            EXPECT_EQ(messages->texts(), told);
        }
        // Checked after every case, since an empty list alone would not prove that the statement
        // did not run. A delete would lower the count of 3, and the update would leave rows with
        // 'x'.
        EXPECT_EQ(committedCount("select count(*) from 数据字典表"), 3);
        EXPECT_EQ(committedCount("select count(*) from 数据字典表 where 类别 = 'x'"), 0);
    }
}

TEST_P(GridToolWindows, AdvancedQueryComposesSavesAndReopens)
{
    // Saved conditions belong to an operator, and the count further down looks for exactly this
    // number.
    LoginSysID = "7";
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_PubQuery&>(d);
        EXPECT_TRUE(ScreenFitProblems(&w).isEmpty()) << ScreenFitProblems(&w).join("; ").toStdString();
        EXPECT_EQ(w.CB_Str->count(), 3); // two texts and the boolean by its name
        EXPECT_EQ(w.CB_Str->itemText(2), "数据标志");
        w.CB1->setCurrentText("包含");
        EXPECT_TRUE(typeText(w.Edt_Str, "卡尺'%"));
        // Chosen before the first condition is added, so the two are joined by OR: the name
        // matches record 2 and parid >= 3 matches record 3. Joined by AND, no row would pass.
        w.CB4->setCurrentText("或者");
        EXPECT_TRUE(clickButton(w.RzButton5));
        w.CB2->setCurrentText(">=");
        EXPECT_TRUE(typeText(w.Edt_Value, "3"));
        EXPECT_TRUE(clickButton(w.RzButton6));
        w.CB_OrderbyField->setCurrentText("parid");
        EXPECT_TRUE(clickButton(w.RzButton9));
        messages->answerText(QString("常用"));
        EXPECT_TRUE(clickButton(w.Btn_Question));
        EXPECT_EQ(messages->texts(), QStringList{"保存成功"});
        // The entries are discarded between saving and reopening, so the two conditions and the
        // sort found afterwards come from the saved set.
        EXPECT_TRUE(clickButton(w.RzButton2));
        EXPECT_TRUE(clickButton(w.RzButton8));
        EXPECT_TRUE(clickButton(w.Btn_Open));
        EXPECT_EQ(w.Conditions().size(), 2);
        EXPECT_EQ(w.SortEntries(), QStringList{"parid DESC"});
        EXPECT_TRUE(clickButton(w.RzButton3));
    });
    // Btn_Open shows this choice window while the first script is still running, so its script has
    // to be queued before ShowAdvancedQuery is called.
    runner->then([](QDialog& d) { static_cast<TFrm_PubDicShow&>(d).Btn_OKClick(); });
    const auto chosen = ShowAdvancedQuery(Module, "Frm_Test");
    ASSERT_TRUE(chosen);
    ds->setFilter(chosen->first);
    ds->setSort(chosen->second);
    QStringList names;
    for (int r = 1; r <= ds->recordCount(); ++r)
        names << ds->valueAt(r, "项目名称").toString();
    // Descending parid puts 千分尺 (3) ahead of 卡尺'% (2), which confirms the filter and the sort
    // together.
    EXPECT_EQ(names, QStringList({"千分尺", "卡尺'%"}));
    // Three rows are stored for one saved name: two conditions and one sort entry.
    EXPECT_EQ(committedCount("select count(*) from 过滤条件 where 条件名称='常用' and "
                             "操作员编号='7' and 模块名称='Frm_Test'"),
              3);

    // Cancelled: no answer; without a module no saving.
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubQuery&>(d);
        EXPECT_FALSE(w.Btn_Question->isVisibleTo(&w));
        EXPECT_FALSE(w.Btn_Open->isVisibleTo(&w));
        clickButton(w.RzButton4);
    });
    EXPECT_FALSE(ShowAdvancedQuery(Module, ""));

    // The restricted window offers the listed queryable columns in their order.
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_PubQuery&>(d);
        // The list passed in is " 类别 , 内容,parid". The blanks around 类别 are ignored, and 内容, which
        // has no row in 字段表 for this module, is left out, so two entries remain.
        EXPECT_EQ(w.CB_OrderbyField->count(), 2);
        EXPECT_EQ(w.CB_OrderbyField->itemText(0), "类别");
        EXPECT_EQ(w.CB_OrderbyField->itemText(1), "parid");
        // A number row without a value stands for 0.00.
        EXPECT_TRUE(clickButton(w.RzButton6));
        ASSERT_EQ(w.Conditions().size(), 1);
        EXPECT_EQ(w.Conditions().first().value, "0.00");
        // 删除 needs a chosen row.
        w.LV->clearSelection();
        w.LV->setCurrentItem(nullptr);
        EXPECT_TRUE(clickButton(w.RzButton1));
        EXPECT_EQ(messages->texts().last(), "请先选择您要删除的条件");
        EXPECT_TRUE(clickButton(w.RzButton2));
        clickButton(w.RzButton3);
    });
    const auto restricted = ShowAdvancedQueryFields(Module, " 类别 , 内容,parid", "");
    // An answer with an empty filter and sort is still an answer. It means that all rows are
    // wanted, while Cancel gives no value at all, so callers must test the result before using its
    // parts.
    ASSERT_TRUE(restricted);
    EXPECT_TRUE(restricted->first.isEmpty());
    EXPECT_TRUE(restricted->second.isEmpty());
}

// The tests above are parameterized, and googletest runs such tests only for a suite that has been
// instantiated.
KELVORA_DB_TEST_SUITE(GridToolWindows);
