/*
 * Drives a grid and the dataset bound to it from both ends, with mouse and key events on one side
 * and dataset calls on the other, and checks that the two agree. The fixture builds a fresh table
 * of 30 rows for each test, opens a dataset over it, binds the grid and shows it, since clicks
 * need real cell positions. Grid rows count from 0 and record numbers from 1, so row 4 is record
 * 5; column 0 is the serial column, which has no field. The tests cover display, sorting, choosing
 * rows, footers, frozen columns, speed, export and typing into cells.
 */
#include "core/dataset.h"
#include "core/gridexport.h"
#include "core/sqlutil.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/dbgridexport.h"
#include "core/widgets/gridexportsource.h"
#include "core/widgets/gridfieldlayout.h"
#include "tests/support/recorder.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

// Grids over rows held in an in-memory database of their own: the grid
// never writes SQL of its own, so one kind suffices here.
class GridTest : public ::testing::Test
{
protected:
    // Shared by the fixture and the expected values. Several tests scroll, so the rows must not
    // all fit into the 300 pixel high grid.
    static constexpr int Rows = 30;

    void SetUp() override
    {
        db = QSqlDatabase::addDatabase("QSQLITE", "grid_test");
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
        RunSql(db, "create table grid_rows (id integer primary key, 编号 integer, 名称 text, "
                   "金额 real, 日期 text, 合格 integer)");
        // Row i = 1 becomes 器具07, 1.25, 2024-03-02 and 1; row i = 30 becomes 器具00. 7 and 30 have
        // no common factor, so the 30 names all differ and stand out of id order, which lets a
        // sort by name show. Padding to two digits makes text order the same as number order.
        for (int i = 1; i <= Rows; ++i)
            RunSql(db,
                   "insert into grid_rows (编号, 名称, 金额, 日期, 合格) values (?, ?, ?, ?, ?)",
                   {i, QString("器具%1").arg((i * 7) % Rows, 2, 10, QChar('0')), i * 1.25,
                    QString("2024-03-%1 00:00:00").arg(i % 28 + 1, 2, 10, QChar('0')), i % 2});
        ds = std::make_unique<DataSet>();
        ds->setConnection(db);
        ds->setCommandText("select id, 编号, 名称, 金额, 日期, 合格 from grid_rows order by id");
        ds->open();
        // The table itself only has numbers and text, so the fields are told here which of them
        // are money, dates and booleans. This has to follow open(), when the fields of the query
        // are there to look up.
        ds->fieldByName("金额")->kind = FieldKind::Money;
        ds->fieldByName("日期")->kind = FieldKind::DateTime;
        ds->fieldByName("合格")->kind = FieldKind::Bool;
        grid = std::make_unique<DBGridEh>();
        grid->resize(460, 300);
        grid->setDataSet(ds.get());
        BuildGridColumns(ds.get(), grid.get());
        grid->show();
        // visualRect and the simulated clicks depend on a laid out window. A fatal failure here
        // also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    void TearDown() override
    {
        // The order matters: the grid holds a plain pointer to the dataset, and the dataset reads
        // through the connection. The handle in db must be given up as well before removeDatabase,
        // because Qt complains about a connection still in use; then the next test can add the
        // same name again.
        grid.reset();
        ds.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("grid_test");
    }

    int columnOf(const QString& field) const
    {
        // The result counts the serial column, so it serves both as an index for gridColumn and as
        // a model column. An unknown field gives -1, which no caller here checks for.
        for (int c = 0; c < grid->gridColumnCount(); ++c)
            if (grid->gridColumn(c).fieldName == field)
                return c;
        return -1;
    }

    void clickRow(QTableView* view, int row, Qt::KeyboardModifiers mods = {})
    {
        // A hidden column has no rectangle to click, so the first visible one is used. The row
        // must already be scrolled into view, since the click goes to viewport coordinates.
        int column = 0;
        while (view->isColumnHidden(column))
            ++column;
        const QRect r = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, r.center());
    }

    void clickTitle(int column)
    {
        QHeaderView* header = grid->horizontalHeader();
        // The middle of the title keeps clear of the section edges, where a press would start a
        // resize instead of a click.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    QStringList names() const
    {
        // Reads in record order, so the list shows the dataset's present sort and filter.
        QStringList n;
        for (int r = 1; r <= ds->recordCount(); ++r)
            n << ds->valueAt(r, "名称").toString();
        return n;
    }

    QSqlDatabase db;
    std::unique_ptr<DataSet> ds;
    std::unique_ptr<DBGridEh> grid;
};

TEST_F(GridTest, CellsShowValuesByFieldKind)
{
    struct Case
    {
        QVariant value;
        FieldKind kind;
        const char* text;
    };
    // The edge cases are a midnight time, which is left out, and a date held as text, which is
    // shown like a real one. Money has two decimals, with -0.005 rounded away from zero. A line
    // break in a memo becomes one space, and booleans and nulls give no text.
    const Case cases[] = {
        {QDateTime(QDate(2024, 2, 29), QTime(0, 0)), FieldKind::DateTime, "2024-02-29"},
        {QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9)), FieldKind::DateTime, "2024-02-29 08:05:09"},
        {"2024-03-01 00:00:00", FieldKind::DateTime, "2024-03-01"},
        {1234.5, FieldKind::Money, "1234.50"},
        {-0.005, FieldKind::Money, "-0.01"},
        {2.5, FieldKind::Float, "2.5"},
        {42, FieldKind::Integer, "42"},
        {true, FieldKind::Bool, ""},
        {"第一行\r\n第二行", FieldKind::Memo, "第一行 第二行"},
        {QVariant(), FieldKind::Text, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataSetModel::formatValue(c.value, c.kind), QString::fromUtf8(c.text)) << c.text;

    const DataSetModel* model = grid->dataModel();
    EXPECT_EQ(model->rowCount(), Rows);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "序号");
    EXPECT_EQ(model->cellText(2, 0), "3");
    // Row 1 was filled with i = 2: 2 * 1.25 is 2.50, and 2 % 28 + 1 gives the 3rd of March, shown
    // without its midnight time.
    EXPECT_EQ(model->data(model->index(1, columnOf("金额"))).toString(), "2.50");
    EXPECT_EQ(model->data(model->index(1, columnOf("日期"))).toString(), "2024-03-03");
    const int ok = columnOf("合格");
    // 合格 holds i % 2, so row 0 (i = 1) is ticked and row 1 (i = 2) is not. The state travels by
    // the check role alone; the display text stays empty.
    EXPECT_EQ(model->data(model->index(0, ok), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->data(model->index(1, ok), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model->data(model->index(0, ok)).toString().isEmpty());
}

TEST_F(GridTest, BuildGridColumnsTitlesAndWidthsFromFieldNames)
{
    DataSet ds2;
    ds2.setConnection(db);
    ds2.setCommandText("select 1 as 费用合计, 2 as id, 3 as 备注a");
    ds2.open();
    BuildGridColumns(&ds2, grid.get());
    ASSERT_EQ(grid->gridColumnCount(), 4);
    EXPECT_EQ(grid->gridColumn(0).title, "序号");
    EXPECT_EQ(grid->gridColumn(0).width, 50);
    struct Expect
    {
        const char* name;
        int width;
    };
    // The widths come to 20 for a Chinese character and 10 for a Latin letter: 备注a is 20 + 20 + 10
    // = 50. The loop below adds 1 to the index to step over the serial column.
    const Expect expected[] = {{"费用合计", 80}, {"id", 20}, {"备注a", 50}};
    for (int i = 0; i < 3; ++i) {
        const DBGridColumn c = grid->gridColumn(i + 1);
        EXPECT_EQ(c.title, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(c.fieldName, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(c.width, expected[i].width);
        EXPECT_EQ(grid->columnWidth(i + 1), expected[i].width);
        EXPECT_TRUE(c.titleBold);
    }
}

TEST_F(GridTest, CurrentRowFollowsTheDataSetBothWays)
{
    EXPECT_EQ(grid->currentIndex().row(), 0);
    ds->moveTo(12);
    EXPECT_EQ(grid->currentIndex().row(), 11);
    ds->last();
    EXPECT_EQ(grid->currentIndex().row(), Rows - 1);
    // The dataset's current record is in view.
    EXPECT_TRUE(grid->viewport()->rect().contains(
        grid->visualRect(grid->dataModel()->index(Rows - 1, 1)).center()));
    ds->first();
    clickRow(grid.get(), 3);
    EXPECT_EQ(ds->recNo(), 4);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds->recNo(), 5);
    // The current record is drawn highlighted, the others are not.
    const DataSetModel* model = grid->dataModel();
    EXPECT_TRUE(model->data(model->index(4, 2), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(3, 2), Qt::BackgroundRole).isValid());

    // A refused or failed post keeps the record, and the grid goes back to it.
    const auto refuse = QObject::connect(ds.get(), &DataSet::beforePost,
                                         [](DataSet*, bool* abort) { *abort = true; });
    // Leaves record 5 with an unsaved change. Clicking another row has to post it first, and the
    // handler above refuses that, so neither the dataset nor the grid's current row may move.
    ds->setValue("名称", "改过");
    clickRow(grid.get(), 8);
    EXPECT_EQ(ds->recNo(), 5);
    EXPECT_EQ(grid->currentIndex().row(), 4);
    QObject::disconnect(refuse);
    // The rows are already loaded, so the grid goes on showing them, but the post now fails in the
    // database itself. The change must survive that: the dataset stays in edit on record 5.
    RunSql(db, "drop table grid_rows");
    clickRow(grid.get(), 9);
    EXPECT_EQ(ds->recNo(), 5);
    EXPECT_EQ(ds->state(), DataSet::Edit);
    EXPECT_EQ(grid->currentIndex().row(), 4);
    // Sorting also needs the pending change posted first. As that fails, no sort is set and no
    // marker may claim one.
    clickTitle(columnOf("名称"));
    EXPECT_TRUE(ds->sort().isEmpty());
    EXPECT_EQ(grid->sortMarker(columnOf("名称")), DBGridEh::NoMarker);
    ds->cancel();
}

TEST_F(GridTest, DoubleClickReachesTheGridAlsoWithoutRows)
{
    QSignalSpy spy(grid.get(), &DBGridEh::gridDoubleClicked);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->visualRect(grid->dataModel()->index(2, 1)).center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(ds->recNo(), 3);
    // 编号 runs from 1 to 30, so nothing passes. The next double click hits no cell, and the signal
    // must come all the same.
    ds->setFilter(DataFilter::compare("编号", DataFilter::Op::Greater, 1000));
    ASSERT_EQ(grid->dataModel()->rowCount(), 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(spy.count(), 2);
    grid->setFrozenColumns(1);
    // The frozen columns are a view of their own with its own viewport, so its double clicks have
    // to be passed on to the grid's signal.
    QTest::mouseDClick(grid->frozenView()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(GridTest, TitleClicksCycleTheSort)
{
    const int name = columnOf("名称");
    const int number = columnOf("编号");
    // The expected orders are worked out from the rows themselves. As no two names are equal, the
    // descending order is exactly the ascending one reversed.
    QStringList ascending = names();
    std::sort(ascending.begin(), ascending.end());
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());

    struct Step
    {
        int column;
        QString sort;
        DBGridEh::SortMarker nameMarker;
    };
    // Each step starts from the state the one before it left. The third click goes back to
    // ascending rather than to no sort, and a return to 名称 after sorting by 编号 starts with
    // ascending again.
    const Step steps[] = {
        {name, "名称 ASC", DBGridEh::Ascending},
        {name, "名称 DESC", DBGridEh::Descending},
        {name, "名称 ASC", DBGridEh::Ascending},
        {0, "名称 ASC", DBGridEh::Ascending}, // the serial column does not sort
        {number, "编号 ASC", DBGridEh::NoMarker},
        {name, "名称 ASC", DBGridEh::Ascending},
    };
    for (const Step& s : steps) {
        clickTitle(s.column);
        EXPECT_EQ(ds->sort(), s.sort) << s.column;
        EXPECT_EQ(grid->sortMarker(name), s.nameMarker) << s.sort.toStdString();
    }
    EXPECT_EQ(names(), ascending);
    clickTitle(name);
    EXPECT_EQ(names(), descending);
    EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), name);

    // A sort set elsewhere takes the marker away; the next click starts anew.
    ds->setSort("id ASC");
    EXPECT_EQ(grid->sortMarker(name), DBGridEh::NoMarker);
    EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());
    clickTitle(name);
    EXPECT_EQ(ds->sort(), "名称 ASC");

    // With the title buttons off a click on a title leaves the sort that is already set.
    grid->setTitleButtons(false);
    clickTitle(number);
    EXPECT_EQ(ds->sort(), "名称 ASC");
}

TEST_F(GridTest, MultiSelectKeepsTheOrderOfChoosing)
{
    clickRow(grid.get(), 0);
    EXPECT_TRUE(grid->selectedRecNos().isEmpty()); // a plain click only moves
    for (int row : {4, 1, 7})
        clickRow(grid.get(), row, Qt::ControlModifier);
    // Rows 4, 1 and 7 are records 5, 2 and 8, listed as clicked and not in row order.
    EXPECT_EQ(grid->selectedRecNos(), QList<int>({5, 2, 8}));
    EXPECT_EQ(ds->recNo(), 8);
    // A second Ctrl+click takes record 2 out; a third puts it back at the end, not in its old
    // place.
    clickRow(grid.get(), 1, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRecNos(), QList<int>({5, 8}));
    clickRow(grid.get(), 1, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRecNos(), QList<int>({5, 8, 2}));

    // Moving the dataset keeps the choice.
    ds->moveTo(20);
    EXPECT_EQ(grid->selectedRecNos(), QList<int>({5, 8, 2}));

    grid->selectAll();
    EXPECT_EQ(grid->selectedCount(), Rows);
    // selectAll adds the missing rows behind those already chosen, so record 5 still comes first.
    EXPECT_EQ(grid->selectedRecNos().value(0), 5);
    clickRow(grid.get(), 3);
    EXPECT_TRUE(grid->selectedRecNos().isEmpty());

    // New rows (a sort, a filter) drop the choice.
    clickRow(grid.get(), 2, Qt::ControlModifier);
    ASSERT_EQ(grid->selectedCount(), 1);
    // The choice is held as record numbers, and after a sort the same numbers would stand for
    // other rows.
    ds->setSort("名称 DESC");
    EXPECT_TRUE(grid->selectedRecNos().isEmpty());
}

// A plain click only moves the current row and chooses nothing, so the
// current row must not look chosen: the chosen rows have a colour of their
// own, in the frozen columns as in the others, and a row that is no longer
// current or chosen looks like any other.
TEST_F(GridTest, ChosenRowsLookOtherThanTheCurrentRow)
{
    grid->setFrozenColumns(2);
    // Gives the frozen view time to be laid out and painted before its pixels are read.
    QTest::qWait(20);
    // Reads one pixel near the left edge of the cell in column 1, at half its height. The grabbed
    // image counts in device pixels, so the point is scaled: at a ratio of 2, (52, 15) becomes
    // (104, 30).
    const auto colourOf = [this](QTableView* view, int row) {
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        const QPoint at = cell.topLeft() + QPoint(2, cell.height() / 2);
        return image.pixelColor(at * image.devicePixelRatio());
    };
    QTableView* frozen = nullptr;
    for (QTableView* v : grid->findChildren<QTableView*>())
        if (v != grid.get() && v->isVisible())
            frozen = v;
    ASSERT_NE(frozen, nullptr);

    // Row 5 is neither current nor chosen at this point, so it serves as the colour to compare
    // with.
    const QColor plain = colourOf(grid.get(), 5);
    clickRow(grid.get(), 0);
    ASSERT_TRUE(grid->selectedRecNos().isEmpty());
    const QColor current = colourOf(grid.get(), 0);
    EXPECT_NE(current, plain);

    // Afterwards row 2 is chosen only, row 4 is both chosen and current, and row 0 is neither,
    // which gives the loop below one row of each sort.
    clickRow(grid.get(), 2, Qt::ControlModifier);
    clickRow(grid.get(), 4, Qt::ControlModifier);
    ASSERT_EQ(grid->selectedRecNos(), QList<int>({3, 5}));
    for (QTableView* view : {static_cast<QTableView*>(grid.get()), frozen}) {
        SCOPED_TRACE(view == frozen ? "frozen" : "grid");
        const QColor chosen = colourOf(view, 2);
        EXPECT_NE(chosen, current);
        EXPECT_NE(chosen, plain);
        // The current row now is the last one chosen, and looks chosen.
        EXPECT_EQ(colourOf(view, 4), chosen);
        // Row 1 was current only: now it is a plain row again.
        EXPECT_NE(colourOf(view, 0), chosen);
        EXPECT_NE(colourOf(view, 0), current);
    }

    // A plain click drops the choice: the clicked row is current, not chosen.
    clickRow(grid.get(), 2);
    EXPECT_TRUE(grid->selectedRecNos().isEmpty());
    EXPECT_EQ(colourOf(grid.get(), 2), current);
    EXPECT_NE(colourOf(grid.get(), 4), colourOf(grid.get(), 2));
}

TEST_F(GridTest, FooterShowsSumsCountsAndText)
{
    const int amount = columnOf("金额");
    const int number = columnOf("编号");
    // c is a copy, so a change to it shows in the grid only once updateGridColumn hands it back.
    DBGridColumn c = grid->gridColumn(0);
    c.footerType = FooterValueType::StaticText;
    c.footerText = "合计";
    grid->updateGridColumn(0, c);
    c = grid->gridColumn(number);
    c.footerType = FooterValueType::Count;
    grid->updateGridColumn(number, c);
    c = grid->gridColumn(amount);
    c.footerType = FooterValueType::Sum;
    grid->updateGridColumn(amount, c);
    grid->setFooterVisible(true);
    QApplication::processEvents();

    // The numbers 1 to 30 add up to 465, so the sum is 465 * 1.25 = 581.25.
    double sum = 0;
    for (int i = 1; i <= Rows; ++i)
        sum += i * 1.25;
    EXPECT_EQ(grid->footerText(0), "合计");
    EXPECT_EQ(grid->footerText(number), QString::number(Rows));
    EXPECT_EQ(grid->footerText(amount), QString::number(sum, 'f', 2));
    EXPECT_TRUE(grid->footerText(columnOf("名称")).isEmpty());

    // Edits and filters change the footer.
    ds->moveTo(1);
    ds->setValue("金额", 101.25);
    ASSERT_TRUE(ds->post());
    // Record 1 went from 1.25 to 101.25, which adds exactly 100. The footer has to follow the post
    // without being asked to.
    EXPECT_EQ(grid->footerText(amount), QString::number(sum + 100, 'f', 2));
    ds->setFilter(DataFilter::compare("编号", DataFilter::Op::LessEqual, 4));
    EXPECT_EQ(grid->footerText(number), "4");
    // Only records 1 to 4 pass the filter, with the edited first amount among them: 112.50 in all.
    EXPECT_EQ(grid->footerText(amount), QString::number(101.25 + 2.5 + 3.75 + 5, 'f', 2));
    ds->setFilter(DataFilter());

    // The band lies under the rows, and the last row scrolls out above it.
    QWidget* band = grid->footerBand();
    ASSERT_TRUE(band && band->isVisible());
    const QRect area = grid->viewport()->geometry();
    EXPECT_EQ(band->geometry().bottom(), area.bottom());
    EXPECT_EQ(band->width(), area.width());
    // The last row is reached in two ways, by moving the dataset and by pulling the scroll bar to
    // its end. Both must leave room for the band, which covers the bottom of the viewport.
    for (int step = 0; step < 2; ++step) {
        if (step == 0)
            ds->last();
        else
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        const QRect last = grid->visualRect(grid->dataModel()->index(Rows - 1, 1));
        // The cell's rectangle is in viewport coordinates and the band's position in the grid's,
        // so one is mapped before they are compared.
        EXPECT_LE(grid->viewport()->mapTo(grid.get(), last.bottomLeft()).y(), band->y()) << step;
        EXPECT_GE(last.top(), 0);
    }
    const QImage image = band->grab().toImage();
    EXPECT_FALSE(image.isNull());
}

TEST_F(GridTest, FrozenColumnsStayWhenScrollingSideways)
{
    QList<DBGridColumn> columns{SerialColumn()};
    for (const char* name : {"编号", "名称", "金额", "日期", "合格", "id"}) {
        DBGridColumn c;
        c.fieldName = c.title = QString::fromUtf8(name);
        c.width = 150;
        columns << c;
    }
    // Five columns of 150 and the serial column of 50 remain, 800 in a grid 460 wide, so there is
    // something to scroll sideways.
    columns[3].visible = false; // 金额
    grid->setGridColumns(columns);
    grid->setFrozenColumns(2);
    QApplication::processEvents();

    QTableView* frozen = grid->frozenView();
    ASSERT_TRUE(frozen && frozen->isVisible());
    // The two frozen columns are the serial column and 编号.
    EXPECT_EQ(frozen->width(), 50 + 150);
    EXPECT_EQ(frozen->x(), grid->viewport()->x());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));

    QScrollBar* h = grid->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    h->setValue(h->maximum());
    QApplication::processEvents();
    QHeaderView* header = grid->horizontalHeader();
    // In the grid itself column 1 has scrolled away to the left, while the frozen header checked
    // next still has it at 50.
    EXPECT_LT(header->sectionViewportPosition(1), 50);
    EXPECT_EQ(frozen->horizontalHeader()->sectionViewportPosition(0), 0);
    EXPECT_EQ(frozen->horizontalHeader()->sectionViewportPosition(1), 50);
    EXPECT_EQ(frozen->width(), 200);
    // Cells still at the left edge show the frozen columns.
    const QPoint inFrozen(60, frozen->rowViewportPosition(2) + 2);
    // x = 60 lies past the serial column, which ends at 50, and inside 编号, which reaches to 200.
    EXPECT_EQ(frozen->indexAt(inFrozen).column(), 1);

    // Rows stay level when scrolling down, and a click there moves the record.
    grid->verticalScrollBar()->setValue(40);
    EXPECT_EQ(frozen->verticalScrollBar()->value(), 40);
    EXPECT_EQ(frozen->rowViewportPosition(6), grid->rowViewportPosition(6));
    clickRow(frozen, 6);
    EXPECT_EQ(ds->recNo(), 7);

    // A title click in the frozen part sorts too.
    QHeaderView* fh = frozen->horizontalHeader();
    QTest::mouseClick(fh->viewport(), Qt::LeftButton, {},
                      QPoint(fh->sectionViewportPosition(1) + 20, fh->height() / 2));
    EXPECT_EQ(ds->sort(), "编号 ASC");

    // Resizing a frozen column in the grid carries over; 0 frees them.
    grid->setColumnWidth(1, 100);
    EXPECT_EQ(frozen->columnWidth(1), 100);
    EXPECT_EQ(frozen->width(), 150);
    grid->setFrozenColumns(0);
    EXPECT_FALSE(frozen->isVisible());
}

TEST_F(GridTest, LargeDataSetOpensWithoutPerRowWork)
{
    constexpr int Large = 100000;
    DataSet big;
    big.setConnection(db);
    // The query makes its own rows and does not touch grid_rows. It is opened before the timer
    // starts, so only the grid's share of the work is measured.
    big.setCommandText("with recursive n(x) as (select 1 union all select x + 1 from n "
                       "where x < 100000) select x as 编号, '器具' || x as 名称, x * 0.5 as 金额 "
                       "from n");
    big.open();
    ASSERT_EQ(big.recordCount(), Large);
    big.fieldByName("金额")->kind = FieldKind::Money;

    QElapsedTimer timer;
    timer.start();
    grid->setDataSet(&big);
    BuildGridColumns(&big, grid.get());
    const qint64 opened = timer.elapsed();
    // The limits are wall clock times. They are meant to catch work done for each of the 100000
    // rows, not small differences in speed.
    EXPECT_LT(opened, 200) << "open into the grid took " << opened << " ms";

    timer.restart();
    grid->dataModel()->setColumns(grid->gridColumns());
    QApplication::processEvents();
    grid->repaint();
    const qint64 reset = timer.elapsed();
    EXPECT_LT(reset, 200) << "reset and paint took " << reset << " ms";

    big.last();
    EXPECT_EQ(grid->currentIndex().row(), Large - 1);
    EXPECT_TRUE(grid->viewport()->rect().intersects(
        grid->visualRect(grid->dataModel()->index(Large - 1, 1))));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(grid.get(), Qt::Key_PageUp);
    EXPECT_LT(big.recNo(), Large);
    EXPECT_EQ(grid->currentIndex().row(), big.recNo() - 1);
    // Row 49999 is the record with x = 50000, and 50000 * 0.5 is shown as money, 25000.00.
    EXPECT_EQ(grid->dataModel()->cellText(49999, 2), "器具50000");
    EXPECT_EQ(grid->dataModel()->cellText(49999, 3), "25000.00");
    // big is destroyed at the end of this test, before the grid, so the grid is bound to the
    // fixture's dataset again.
    grid->setDataSet(ds.get());
}

// The exported serial column holds the row numbers, as the grid shows them.
TEST_F(GridTest, ExportWritesTheRowNumbersInTheSerialColumn)
{
    const DBGridEhGridSource source(grid.get());
    ASSERT_TRUE(source.column(0).serial);
    EXPECT_FALSE(source.column(columnOf("名称")).serial);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteGridText(source, buffer));
    const QStringList lines = QString::fromUtf8(buffer.data()).split('\n', Qt::SkipEmptyParts);
    // One line of titles comes before the rows, so the line index below is also the row number
    // expected in it.
    ASSERT_EQ(lines.size(), Rows + 1);
    EXPECT_EQ(lines[0].section('\t', 0, 0), "序号");
    for (int r = 1; r <= Rows; ++r)
        EXPECT_EQ(lines[r].section('\t', 0, 0), QString::number(r)) << "row " << r;
}

TEST_F(GridTest, ExportSourceSeesColumnsRowsAndFooter)
{
    const int amount = columnOf("金额");
    DBGridColumn c = grid->gridColumn(amount);
    c.footerType = FooterValueType::Sum;
    grid->updateGridColumn(amount, c);
    c = grid->gridColumn(columnOf("id"));
    c.visible = false;
    grid->updateGridColumn(columnOf("id"), c);
    grid->setFooterVisible(true);

    DBGridEhExportSource source(grid.get());
    const QList<DBGridExportColumn> columns = source.columns();
    // Hidden columns are listed too, only marked as not visible, so an index means the same column
    // here as in the grid.
    ASSERT_EQ(columns.size(), grid->gridColumnCount());
    EXPECT_EQ(columns[0].title, "序号");
    EXPECT_TRUE(columns[0].fieldName.isEmpty());
    EXPECT_EQ(columns[amount].fieldName, "金额");
    EXPECT_EQ(columns[amount].kind, FieldKind::Money);
    EXPECT_FALSE(columns[columnOf("id")].visible);
    EXPECT_TRUE(columns[amount].visible);
    EXPECT_EQ(source.rowCount(), Rows);
    EXPECT_EQ(source.cell(2, 0).toInt(), 3);
    // cell gives the bare value and cellText the shown one: 2.5 against 2.50. A boolean, which has
    // no text in the grid, is exported as √ or as nothing.
    EXPECT_DOUBLE_EQ(source.cell(1, amount).toDouble(), 2.5);
    EXPECT_EQ(source.cellText(1, amount), "2.50");
    EXPECT_EQ(source.cellText(0, columnOf("合格")), "√");
    EXPECT_EQ(source.cellText(1, columnOf("合格")), "");
    EXPECT_TRUE(source.hasFooter());
    EXPECT_EQ(source.footer(amount), grid->footerText(amount));
    // Rows count from 0, so this is one past the last row; it gives an invalid value.
    EXPECT_FALSE(source.cell(Rows, amount).isValid());
}

// Only an editable grid takes typed values, only into bound columns that
// are neither read-only nor booleans, and only into rows the dataset lets
// go into edit; a value the field cannot hold is refused with its text.
TEST_F(GridTest, TypedCellsReachTheDataSetOnlyInAnEditableGrid)
{
    test::ScopedMessageRecorder messages;
    QAbstractItemModel* model = grid->model();
    const QModelIndex name = model->index(2, columnOf("名称"));
    EXPECT_FALSE(model->flags(name) & Qt::ItemIsEditable);
    // Calling setData directly goes round the view's own checks, so the model itself has to
    // refuse.
    EXPECT_FALSE(model->setData(name, "新名"));
    EXPECT_EQ(ds->state(), DataSet::Browse);

    grid->setEditable(true);
    DBGridColumn number = grid->gridColumn(columnOf("编号"));
    number.readOnly = true;
    grid->updateGridColumn(columnOf("编号"), number);
    EXPECT_TRUE(model->flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(2, 0)) & Qt::ItemIsEditable); // the serial column
    EXPECT_FALSE(model->flags(model->index(2, columnOf("编号"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(2, columnOf("合格"))) & Qt::ItemIsEditable);

    // The dataset stands on another record, so the write first moves it to record 3 and then puts
    // it into edit. The table changes only with the post below.
    EXPECT_TRUE(model->setData(name, "新名"));
    EXPECT_EQ(ds->recNo(), 3);
    EXPECT_EQ(ds->state(), DataSet::Edit);
    EXPECT_EQ(model->data(name, Qt::EditRole).toString(), "新名");
    ASSERT_TRUE(ds->post());
    EXPECT_EQ(SelectValue(db, "select 名称 from grid_rows where id = 3").toString(), "新名");

    // The amount cannot hold abc: the value is refused and the operator is told once. cancel then
    // clears the way for the next check, which expects a dataset in browse.
    EXPECT_FALSE(model->setData(model->index(3, columnOf("金额")), "abc"));
    EXPECT_EQ(messages->texts().size(), 1);
    ds->cancel();

    const auto refuse = QObject::connect(ds.get(), &DataSet::beforeEdit,
                                         [](DataSet*, bool* abort) { *abort = true; });
    EXPECT_FALSE(model->setData(model->index(4, columnOf("名称")), "不许"));
    EXPECT_EQ(ds->state(), DataSet::Browse);
    QObject::disconnect(refuse);

    // The cell editor: what it holds is written when it closes, or dropped.
    const QModelIndex cell = model->index(5, columnOf("名称"));
    // The reverting pass has to come first: once the other has written 编辑器 into record 6, a
    // dropped edit could no longer be told from a kept one.
    for (const bool revert : {true, false}) {
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        ASSERT_TRUE(grid->isEditingCell());
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
        ASSERT_NE(editor, nullptr);
        editor->setText("编辑器");
        grid->closeCellEditor(revert);
        EXPECT_FALSE(grid->isEditingCell());
        EXPECT_EQ(ds->valueAt(6, "名称").toString() == "编辑器", !revert);
    }
    // The text kept by the second pass is only in the dataset's open edit, not yet in the table,
    // and is dropped here.
    ds->cancel();
}
