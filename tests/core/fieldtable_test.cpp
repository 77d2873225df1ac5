/*
 * Checks how rows of 字段表 are read into FieldTableRow values and how FieldTableCache keeps them.
 * The first test inserts its own rows and compares them member by member, the second looks at the
 * rows of 器具库 the test database already holds, and the third changes the table behind the cache's
 * back to see when it reads again. The connection comes from db() of the fixture. The cache test
 * drops the table near its end, so steps that need the table must come before that.
 */
#include "core/dberror.h"
#include "core/fieldtable.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

using namespace kelvora;

class FieldTableTest : public test::DataModuleTest
{
};

TEST_P(FieldTableTest, EveryColumnReadsIntoItsMember)
{
    // Pairs a column with the member it must fill. The pointer to member lets the same table drive
    // both the insert and the check, so a new flag column needs one more entry below and nothing
    // else.
    struct Flag
    {
        const char* column;
        bool FieldTableRow::*member;
    };
    const Flag flags[] = {
        {"系统显示", &FieldTableRow::layoutOffered},
        {"是否显示", &FieldTableRow::visible},
        {"原始是否显示", &FieldTableRow::originalVisible},
        {"批量修改依据", &FieldTableRow::batchEdit},
        {"过滤依据", &FieldTableRow::filter},
        {"查询依据", &FieldTableRow::search},
        {"排序显示", &FieldTableRow::sortOffered},
        {"排序选择", &FieldTableRow::sortSelected},
        {"升降序", &FieldTableRow::ascending},
        {"字典表标志", &FieldTableRow::dictionary},
        {"字典表其他字段标志", &FieldTableRow::dictionaryWritesOthers},
        {"是否打印", &FieldTableRow::print},
        {"原始是否打印", &FieldTableRow::originalPrint},
        {"打印选择", &FieldTableRow::printOffered},
        {"导入显示", &FieldTableRow::importOffered},
        {"检定信息标志", &FieldTableRow::calibrationInfo},
    };
    struct Text
    {
        const char* column;
        QString FieldTableRow::*member;
    };
    const Text texts[] = {
        {"标题名", &FieldTableRow::caption},
        {"字典表sql", &FieldTableRow::dictionarySql},
        {"字典表更新字段", &FieldTableRow::dictionaryUpdateFields},
        {"字典表更新SQL", &FieldTableRow::dictionaryUpdateSql},
        {"更新对应字段", &FieldTableRow::updateTargetFields},
    };
    // Two rows with opposite flags, so that two columns read into each
    // other's members show; a third with every flag NULL.
    QStringList columns = {"表名", "列名", "字段类型", "顺序号", "原始顺序号", "显示宽度"};
    for (const Flag& f : flags)
        columns << QString::fromUtf8(f.column);
    for (const Text& t : texts)
        columns << QString::fromUtf8(t.column);
    // One placeholder per column: 6 fixed, 16 flags and 5 texts make 27. They bind by position, so
    // the values must be appended in the order of the columns: fixed, flags, texts.
    const QString insert = "insert into 字段表 (" + columns.join(", ") + ") values (" +
                           QStringList(columns.size(), "?").join(", ") + ")";
    const char* types[] = {"数值", "日期", nullptr};
    for (int r = 0; r < 3; ++r) {
        QVariantList values = {"读取测试",
                               QString("列%1").arg(r),
                               types[r] ? QVariant(QString::fromUtf8(types[r])) : QVariant(),
                               10 + r,
                               20 + r,
                               30 + r};
        // Flag i of row r is (i + r) % 2: row 0 gets 0, 1, 0 and so on, row 1 gets 1, 0, 1, so
        // each flag is seen both set and clear.
        for (int i = 0; i < int(std::size(flags)); ++i)
            values << (r == 2 ? QVariant() : QVariant((i + r) % 2));
        for (const Text& t : texts)
            values << (r == 2 ? QVariant()
                              : QVariant(QString::fromUtf8(t.column) + QString::number(r)));
        RunSql(db(), insert, values);
    }

    // The checks below take rows[r] to be the r-th inserted row, which needs the list ordered by
    // 顺序号: 10, 11, 12.
    const QList<FieldTableRow> rows = ReadFieldTable(db(), "读取测试");
    ASSERT_EQ(rows.size(), 3);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const FieldTableRow& row = rows[r];
        EXPECT_GT(row.sysid, 0);
        EXPECT_EQ(row.module, "读取测试");
        EXPECT_EQ(row.fieldName, QString("列%1").arg(r));
        EXPECT_EQ(row.order, 10 + r);
        EXPECT_EQ(row.originalOrder, 20 + r);
        EXPECT_EQ(row.width, 30 + r);
        for (int i = 0; i < int(std::size(flags)); ++i)
            EXPECT_EQ(row.*flags[i].member, r != 2 && (i + r) % 2 == 1) << flags[i].column;
        // A NULL text is expected to be empty. QString compares null and empty as equal, so either
        // passes.
        for (const Text& t : texts)
            EXPECT_EQ(row.*t.member,
                      r == 2 ? QString() : QString::fromUtf8(t.column) + QString::number(r))
                << t.column;
    }
    // A NULL 字段类型 gives Other instead of failing the read.
    EXPECT_EQ(rows[0].type, FieldTableType::Number);
    EXPECT_EQ(rows[1].type, FieldTableType::Date);
    EXPECT_EQ(rows[2].type, FieldTableType::Other);
    EXPECT_NE(rows[0].sysid, rows[1].sysid);
}

TEST_P(FieldTableTest, ShippedRowsOfTheRegister)
{
    const QList<FieldTableRow> rows = ReadFieldTable(db(), "器具库");
    ASSERT_GT(rows.size(), 10);
    // Equal order numbers may stand next to each other; a falling one may not.
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1].order, rows[i].order);
    struct Case
    {
        const char* field;
        FieldTableType type;
        bool dictionary;
    };
    for (const Case& c :
         {Case{"计量器具编号", FieldTableType::Text, false},
          Case{"状态", FieldTableType::Text, true}, Case{"有效日期", FieldTableType::Date, false},
          Case{"是否借出", FieldTableType::Bool, false},
          Case{"购买价格", FieldTableType::Number, false}}) {
        const FieldTableRow* row = FindFieldTableRow(rows, QString::fromUtf8(c.field));
        ASSERT_NE(row, nullptr) << c.field;
        EXPECT_EQ(row->type, c.type) << c.field;
        EXPECT_EQ(row->dictionary, c.dictionary) << c.field;
        // The SQL goes with the flag: a dictionary field must have it, another field must have it
        // empty.
        EXPECT_EQ(row->dictionarySql.isEmpty(), !c.dictionary) << c.field;
        EXPECT_TRUE(row->filter && row->search && row->printOffered) << c.field;
    }
    // Names compare without case; the module name is a bound value.
    EXPECT_NE(FindFieldTableRow(rows, "mcp"), nullptr);
    EXPECT_EQ(FindFieldTableRow(rows, "没有的列"), nullptr);
    EXPECT_TRUE(ReadFieldTable(db(), "器具库' or '1'='1").isEmpty());
}

TEST_P(FieldTableTest, CacheReadsEachModuleOnce)
{
    FieldTableCache cache(db());
    // A reference, not a copy, so the check after the fifty other reads looks at the cache's own
    // list. The count is stored apart because it is still needed after forget().
    const QList<FieldTableRow>& items = cache.rows("器具库");
    const qsizetype count = items.size();
    ASSERT_GT(count, 0);
    EXPECT_TRUE(cache.rows("没有行的列表").isEmpty());
    RunSql(
        db(),
        "insert into 字段表 (表名, 列名, 标题名, 顺序号) values ('器具库', '新列', '新列', 999)");
    // Fifty more modules make the cache grow; a container that moved its lists while growing would
    // leave items dangling.
    for (int i = 0; i < 50; ++i)
        cache.rows(QString("列表%1").arg(i));
    // The first list is still the one read, and still valid.
    EXPECT_EQ(items.size(), count);
    // The new row is in the table but not in the list read earlier, so it stays unknown until
    // forget() makes the next call read again.
    EXPECT_EQ(cache.row("器具库", "新列"), nullptr);
    cache.forget("器具库");
    ASSERT_NE(cache.row("器具库", "新列"), nullptr);
    EXPECT_EQ(cache.rows("器具库").size(), count + 1);

    // A failed read is not remembered: the next call asks again.
    RunSql(db(), "drop table 字段表");
    EXPECT_THROW(cache.rows("检定通知"), DbError);
    // Already read, so it is answered from memory although the table is gone.
    EXPECT_EQ(cache.rows("器具库").size(), count + 1);
    EXPECT_THROW(cache.rows("检定通知"), DbError);
}

// TEST_P only defines the tests; they run once for each parameter the suite is instantiated with.
KELVORA_DB_TEST_SUITE(FieldTableTest);
