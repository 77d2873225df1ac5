/*
 * Checks that rows of the field table 字段表 drive a grid's columns, a dataset's field labels, widths
 * and visibility, and the saved sort of a list. The fixture opens a small dataset over 数据字典表 and
 * binds a grid to it; each test then writes layout rows under a module name, applies them and
 * reads the result back from both objects. Two tests also drop 字段表 to pin the result when it can't
 * be read. The last test stands apart from the database and maps field kinds to type tags.
 */
#include "core/dataset.h"
#include "core/fieldlayout.h"
#include "core/sqlutil.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/gridutils.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

struct LayoutRow
{
    // Module, field and caption go to 表名, 列名 and 标题名. The two trailing flags default to an
    // unsorted, ascending field, so tests that don't deal with sorting can leave them out.
    QString module;
    QString field;
    QString caption;
    int order;
    int width;
    bool visible;
    bool sorted = false;
    bool ascending = true;
};

} // namespace

class FieldLayoutTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // GoogleTest still runs TearDown after a skip or fatal failure here, with ds and grid left
        // null; resetting a null unique_ptr does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "delete from 数据字典表");
        // The insertion order matters: the dataset is ordered by sysid, and tests expect 状态 as
        // record 1 and 检定结果 as record 2.
        for (const char* item : {"状态", "检定结果", "存放地点"})
            RunSql(db(), "insert into 数据字典表 (parid, 项目名称, 类别) values (0, ?, '器具')",
                   {QString::fromUtf8(item)});
        ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from 数据字典表 order by sysid");
        ds->open();
        grid = std::make_unique<DBGridEh>();
        grid->setDataSet(ds.get());
    }

    void TearDown() override
    {
        // The grid was given a raw pointer to the dataset, so it goes first, and both go before
        // the base class tears down.
        grid.reset();
        ds.reset();
        test::DataModuleTest::TearDown();
    }

    // Inserts in list order, which the test for equal order numbers relies on. The order number
    // fills both 顺序号 and 原始顺序号, and the flags are stored as 0 or 1.
    void addRows(const QList<LayoutRow>& rows)
    {
        for (const LayoutRow& r : rows)
            RunSql(
                db(),
                "insert into 字段表 (表名, 列名, 标题名, 字段类型, 顺序号, 原始顺序号, 显示宽度, "
                "是否显示, 排序选择, 升降序) values (?, ?, ?, '文本', ?, ?, ?, ?, ?, ?)",
                {r.module, r.field, r.caption, r.order, r.order, r.width, int(r.visible),
                 int(r.sorted), int(r.ascending)});
    }

    // Hidden columns are listed too, so a title here doesn't mean that the column is shown.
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

TEST_P(FieldLayoutTest, GridAndFieldsFollowTheFieldTable)
{
    // Four rows belong to the applied module, and one of them names no dataset field. The 其他列表 row
    // must have no effect, which is why 内容 is expected to stay hidden below.
    addRows({
        {"字典测试", "项目名称", "项目", 1, 120, true},
        {"字典测试", "不存在的列", "无", 2, 70, true},
        {"字典测试", "类别", "分类", 3, 90, false},
        // The table spells the name otherwise than the dataset does.
        {"字典测试", "SYSID", "编号", 4, 60, true},
        {"其他列表", "内容", "内容", 1, 100, true},
    });
    ApplyFieldLayout("字典测试", ds.get(), grid.get());

    // A missing column shifts nothing: three columns after the serial one.
    ASSERT_EQ(grid->gridColumnCount(), 4);
    EXPECT_EQ(titles(), QStringList({"序号", "项目", "分类", "编号"}));
    const DBGridColumn serial = grid->gridColumn(0);
    EXPECT_TRUE(serial.fieldName.isEmpty());
    EXPECT_EQ(serial.width, 50);
    EXPECT_TRUE(serial.titleBold && serial.cellBold);
    EXPECT_EQ(serial.alignment, Qt::AlignCenter);
    EXPECT_EQ(serial.color, GridSerialColor);
    struct Expect
    {
        int column;
        const char* field;
        int width;
        bool hidden;
    };
    for (const Expect& e : {Expect{1, "项目名称", 120, false}, Expect{2, "类别", 90, true},
                            Expect{3, "sysid", 60, false}}) {
        SCOPED_TRACE(e.field);
        const DBGridColumn c = grid->gridColumn(e.column);
        // Compared without case because the row says SYSID while the dataset says sysid.
        EXPECT_EQ(c.fieldName.compare(QString::fromUtf8(e.field), Qt::CaseInsensitive), 0);
        EXPECT_TRUE(c.titleBold);
        EXPECT_EQ(c.titleAlignment, Qt::AlignCenter);
        // Tests just the left flag, so a vertical flag may be combined with it.
        EXPECT_TRUE(c.alignment & Qt::AlignLeft);
        EXPECT_EQ(grid->isColumnHidden(e.column), e.hidden);
        // The width on screen is compared for shown columns only; the stored width is checked for
        // hidden ones as well, such as 90 for 类别.
        if (!e.hidden) {
            EXPECT_EQ(grid->columnWidth(e.column), e.width);
        }
        EXPECT_EQ(c.width, e.width);
    }

    // The dataset's fields carry the same labels, widths and visibility;
    // fields without a row are hidden.
    const DataField* name = ds->fieldByName("项目名称");
    EXPECT_EQ(name->label, "项目");
    EXPECT_EQ(name->displayWidth, 120);
    EXPECT_TRUE(name->visible);
    EXPECT_FALSE(ds->fieldByName("类别")->visible);
    EXPECT_EQ(ds->fieldByName("类别")->label, "分类");
    EXPECT_TRUE(ds->fieldByName("sysid")->visible);
    EXPECT_FALSE(ds->fieldByName("内容")->visible);
    EXPECT_FALSE(ds->fieldByName("parid")->visible);

    // Reordered fields keep their values, and the grid shows them.
    ds->moveTo(2);
    EXPECT_EQ(ds->value("项目名称").toString(), "检定结果");
    EXPECT_EQ(grid->dataModel()->cellText(1, 1), "检定结果");
    EXPECT_EQ(grid->dataModel()->cellText(1, 2), "器具");
    EXPECT_EQ(grid->dataModel()->cellText(1, 0), "2");
}

TEST_P(FieldLayoutTest, EqualOrderKeepsTheWrittenOrder)
{
    // 内容 has order 1 and moves to the front; 类别 and 项目名称 tie on 2 and stay as written.
    addRows({
        {"字典测试", "类别", "分类", 2, 80, true},
        {"字典测试", "内容", "内容", 1, 80, true},
        {"字典测试", "项目名称", "项目", 2, 80, true},
    });
    ApplyFieldLayout("字典测试", ds.get(), grid.get());
    EXPECT_EQ(titles(), QStringList({"序号", "内容", "分类", "项目"}));
}

TEST_P(FieldLayoutTest, WithoutRowsOrTableOnlyTheSerialColumnStays)
{
    // Fills the grid first, so that the shrink to the serial column alone is a visible change.
    BuildGridColumns(ds.get(), grid.get());
    ASSERT_GT(grid->gridColumnCount(), 1);
    ApplyFieldLayout("没有行的列表", ds.get(), grid.get());
    EXPECT_EQ(titles(), QStringList({"序号"}));
    for (int i = 0; i < ds->fieldCount(); ++i)
        EXPECT_FALSE(ds->field(i).visible) << ds->field(i).name.toStdString();

    // The row would yield a 项目 column if the table could still be read, so its absence comes from
    // the drop. No message may be raised either.
    addRows({{"字典测试", "项目名称", "项目", 1, 120, true}});
    RunSql(db(), "drop table 字段表");
    ApplyFieldLayout("字典测试", ds.get(), grid.get());
    EXPECT_EQ(titles(), QStringList({"序号"}));
    EXPECT_TRUE(messages->entries().isEmpty());
}

TEST_P(FieldLayoutTest, SortClauseAndApplySort)
{
    // Sorted fields join the clause by order number, not by insertion: 有效日期 (5) precedes 计量器具编号
    // (7), and 计量器具名称 (6) is left out as unsorted. 器具测试2 shares a prefix with 器具测试 and must not
    // mix with it.
    addRows({
        {"器具测试", "计量器具名称", "名称", 6, 80, true, false, true},
        {"器具测试", "计量器具编号", "编号", 7, 80, true, true, false},
        {"器具测试", "有效日期", "有效日期", 5, 80, true, true, true},
        {"器具测试2", "计量器具编号", "编号", 1, 80, true, false, true},
        {"字典测试", "项目名称", "项目", 1, 80, true, true, false},
    });
    struct Case
    {
        const char* module;
        const char* clause;
    };
    for (const Case& c : {Case{"器具测试", "有效日期 ASC,计量器具编号 DESC"}, Case{"器具测试2", ""},
                          Case{"无此列表", ""}, Case{"字典测试", "项目名称 DESC"}})
        EXPECT_EQ(GetSortClause(QString::fromUtf8(c.module)), QString::fromUtf8(c.clause))
            << c.module;

    ASSERT_TRUE(ApplySort("字典测试", ds.get()));
    EXPECT_EQ(ds->sort(), "项目名称 DESC");
    EXPECT_EQ(ds->valueAt(1, "项目名称").toString(), "状态");
    // An empty saved sort clears the sort.
    ASSERT_TRUE(ApplySort("器具测试2", ds.get()));
    EXPECT_TRUE(ds->sort().isEmpty());
    EXPECT_EQ(ds->valueAt(1, "项目名称").toString(), "状态");
    EXPECT_EQ(ds->valueAt(2, "项目名称").toString(), "检定结果");

    // The module name is a value, never part of the statement.
    EXPECT_EQ(GetSortClause("字典测试' or '1'='1"), "");

    // Sets a sort that differs from the saved one, so the check below can tell that a failed
    // ApplySort leaves it alone.
    ds->setSort("sysid DESC");
    RunSql(db(), "drop table 字段表");
    // "-1" marks a failed read, as distinct from the empty string for a module without a saved
    // sort.
    EXPECT_EQ(GetSortClause("字典测试"), "-1");
    EXPECT_FALSE(ApplySort("字典测试", ds.get()));
    EXPECT_EQ(ds->sort(), "sysid DESC");
    EXPECT_TRUE(messages->entries().isEmpty());
}

TEST_P(FieldLayoutTest, ShippedLayoutOpensTheRegisterList)
{
    DataSet items;
    items.setCommandText("select * from 器具库");
    items.open();
    grid->setDataSet(&items);
    ApplyFieldLayout("器具库", &items, grid.get());
    // Rows whose field the dataset lacks get no column, so the expected count is the matching rows
    // plus the serial column.
    int known = 0;
    for (const FieldTableRow& row : ReadFieldTable(db(), "器具库"))
        known += items.hasField(row.fieldName) ? 1 : 0;
    // Keeps the count check from passing on an empty or nearly empty layout.
    ASSERT_GT(known, 10);
    EXPECT_EQ(grid->gridColumnCount(), 1 + known);
    EXPECT_EQ(grid->gridColumn(1).title, "计量器具编号");
    EXPECT_EQ(grid->gridColumn(1).width, 120);
    EXPECT_EQ(items.fieldByName("计量器具编号")->displayWidth, 120);
    // Every bound column names a field of the dataset.
    for (int c = 1; c < grid->gridColumnCount(); ++c)
        EXPECT_TRUE(items.hasField(grid->gridColumn(c).fieldName))
            << grid->gridColumn(c).fieldName.toStdString();
}

KELVORA_DB_TEST_SUITE(FieldLayoutTest);

TEST(FieldTypeTag, OneTagPerKind)
{
    struct Case
    {
        FieldKind kind;
        const char* tag;
    };
    // Float and Money share the "Int" tag with Integer, while Memo and Blob have an empty one.
    for (const Case& c : {Case{FieldKind::Text, "Str"}, Case{FieldKind::Integer, "Int"},
                          Case{FieldKind::Float, "Int"}, Case{FieldKind::Money, "Int"},
                          Case{FieldKind::Bool, "Bool"}, Case{FieldKind::DateTime, "Date"},
                          Case{FieldKind::Memo, ""}, Case{FieldKind::Blob, ""}}) {
        DataField f;
        f.kind = c.kind;
        EXPECT_EQ(FieldTypeTag(f), QString::fromUtf8(c.tag)) << int(c.kind);
    }
}
