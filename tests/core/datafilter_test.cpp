/*
 * Checks that a DataFilter keeps the same rows whether it is evaluated in memory or as SQL, and
 * that its stored text form survives a round trip and rejects damage. The database tests fill one
 * small table, load it into a DataSet and read its field list; a filter then goes through matches
 * for the loaded rows, and through FilterToSql and a select for the stored ones, and the sorted
 * codes are compared. The loaded rows are a snapshot, so a test that changes the table has to
 * requery before comparing. The stored-form tests use neither the table nor a connection.
 */
#include "core/datafilter.h"
#include "core/dataset.h"
#include "core/fieldtable.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvora;

namespace {

using Op = DataFilter::Op;

// The default value is an invalid QVariant, which the IsNull and IsBlank conditions leave in
// place; passing QVariant() to Equal or NotEqual asks for a comparison with null.
DataFilter cmp(const char* field, Op op, const QVariant& value = {})
{
    return DataFilter::compare(QString::fromUtf8(field), op, value);
}

// Neither the select nor the row loop promises an order, so both results and the expected list
// pass through here. QString compares by UTF-16 code unit, which puts "O'Neil" before "a002".
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// The register rows every filter below runs against, in memory and in SQL.
class DataFilterSqlTest : public test::DataModuleTest
{
protected:
    // Adds the six test rows after the base fixture has prepared the database, then takes the two
    // snapshots that the helpers read.
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the inserts would run on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The expected lists name every matching row of the table, so a row left from elsewhere
        // would break them.
        RunSql(db(), "delete from 器具库");
        struct Item
        {
            const char* code;
            // QVariant lets any of these columns be null, which a plain double or text member
            // could not express.
            QVariant name, model, price, mcp, lent, due;
        };
        const QVariant none;
        // The rows differ where memory and SQL could disagree: codes that differ in case, the LIKE
        // characters % and _, a quote inside a code, and full-width and accented letters. The
        // model column holds null, empty text, two spaces, and a tab with an ideographic space, to
        // separate blank from null. C1 has nothing but its code, so it shows how a condition
        // treats null in the other columns.
        const Item items[] = {
            {"A001", "压力表", "Y-100", 120.5, 0.1, 1, QDateTime(QDate(2024, 1, 31), QTime(0, 0))},
            {"a002", "温度计abc", none, 0, none, 0, QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
            {"B%_!1", "ÄÖ压力", "  ", none, 2.5, none, none},
            {"A0011", "ＡＢＣ全角", QString::fromUtf8("\t\u3000"), 99.99, -1, 1,
             QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))},
            {"O'Neil", "abc DEF", "", 0.1, 0.1, 0, QDateTime(QDate(2023, 1, 1), QTime(0, 0))},
            {"C1", none, none, none, none, none, none},
        };
        for (const Item& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 规格型号, 购买价格, MCP, "
                   "是否借出, "
                   "有效日期) values (?, ?, ?, ?, ?, ?, ?)",
                   {QString::fromUtf8(i.code), i.name, i.model, i.price, i.mcp, i.lent, i.due});
        // Opened after the inserts, because the data set shows the rows as they were when it was
        // opened or last requeried.
        items_.setCommandText("select * from 器具库");
        items_.open();
        rows_ = ReadFieldTable(db(), "器具库");
    }

    // Rows are numbered from 1 to recordCount inclusive. The filter asks for a value by field
    // name, and the lambda answers from row r.
    QStringList inMemory(const DataFilter& filter)
    {
        QStringList codes;
        for (int r = 1; r <= items_.recordCount(); ++r)
            if (filter.matches([&](const QString& f) { return items_.valueAt(r, f); }))
                codes << items_.valueAt(r, "计量器具编号").toString();
        return sorted(codes);
    }

    // The condition is appended straight after "where", so it must be complete even for an empty
    // filter. Check ok() first: a refused filter has an empty where, and the statement would not
    // parse.
    QStringList inDatabase(const FilterSql& sql)
    {
        QStringList codes;
        for (const QSqlRecord& r :
             SelectRows(db(), "select 计量器具编号 from 器具库 where " + sql.where, sql.values))
            codes << r.value(0).toString();
        return sorted(codes);
    }

    // Resolves field names against rows_, the field list of 器具库 as read in SetUp, so a field
    // missing there is refused.
    FilterSql render(const DataFilter& filter)
    {
        return FilterToSql(filter, "器具库", rows_, DM->Bast1);
    }

    DataSet items_;
    QList<FieldTableRow> rows_;
};

TEST_P(DataFilterSqlTest, SqlGivesTheRowsMatchesGives)
{
    // A date without a time counts as its midnight. Row a002 is due exactly then, so it equals
    // leapDay and is not less than QDate(2024, 2, 29).
    const QDateTime leapDay(QDate(2024, 2, 29), QTime(0, 0));
    struct Case
    {
        DataFilter filter;
        QStringList expected;
    };
    // Null follows two-valued logic here: model NotEqual "Y-100" keeps C1 and a002, whose model is
    // null, though a plain SQL <> would drop them, and negate keeps null rows likewise. Contains
    // ignores case for ASCII letters only: "ABC" finds "温度计abc" and "abc DEF" but not the
    // full-width "ＡＢＣ", and "äö" does not find "ÄÖ". StartsWith respects case. OneOf with "" finds
    // O'Neil's empty model but not a null one. An empty filter keeps every row, while an empty
    // anyOf or OneOf keeps none.
    const Case cases[] = {
        {DataFilter(), {"A001", "A0011", "B%_!1", "C1", "O'Neil", "a002"}},
        {cmp("计量器具编号", Op::Equal, "A001"), {"A001"}},
        {cmp("计量器具编号", Op::Equal, "a001"), {}},
        {cmp("计量器具编号", Op::Equal, "O'Neil"), {"O'Neil"}},
        {cmp("计量器具编号", Op::Equal, "x' or '1'='1"), {}},
        {cmp("规格型号", Op::NotEqual, "Y-100"), {"A0011", "B%_!1", "C1", "O'Neil", "a002"}},
        // Texts order by code point: lower case after upper case.
        {cmp("计量器具编号", Op::Less, "B"), {"A001", "A0011"}},
        {cmp("计量器具编号", Op::GreaterEqual, "a"), {"a002"}},
        {cmp("计量器具名称", Op::GreaterEqual, "温"), {"A0011", "a002"}},
        {cmp("计量器具编号", Op::StartsWith, "A001"), {"A001", "A0011"}},
        {cmp("计量器具编号", Op::StartsWith, "a"), {"a002"}},
        {cmp("计量器具编号", Op::StartsWith, "B%_"), {"B%_!1"}},
        {cmp("计量器具名称", Op::Contains, "ABC"), {"O'Neil", "a002"}},
        {cmp("计量器具名称", Op::Contains, "äö"), {}},
        {cmp("计量器具名称", Op::Contains, "ÄÖ"), {"B%_!1"}},
        {cmp("计量器具编号", Op::Contains, "%"), {"B%_!1"}},
        {cmp("计量器具编号", Op::Contains, "_!"), {"B%_!1"}},
        {cmp("计量器具编号", Op::Contains, "0_"), {}},
        {cmp("计量器具名称", Op::Contains, ""), {"A001", "A0011", "B%_!1", "O'Neil", "a002"}},
        {DataFilter::negate(cmp("计量器具名称", Op::Contains, "abc")),
         {"A001", "A0011", "B%_!1", "C1"}},
        {cmp("规格型号", Op::IsBlank), {"A0011", "B%_!1", "C1", "O'Neil", "a002"}},
        {cmp("规格型号", Op::IsNull), {"C1", "a002"}},
        {cmp("购买价格", Op::IsBlank), {"B%_!1", "C1"}},
        {cmp("购买价格", Op::Equal, 0.1), {"O'Neil"}},
        {cmp("购买价格", Op::Greater, "99.98"), {"A001", "A0011"}},
        {cmp("购买价格", Op::LessEqual, 0), {"a002"}},
        {cmp("MCP", Op::Equal, 0.1), {"A001", "O'Neil"}},
        {cmp("MCP", Op::Less, 0), {"A0011"}},
        {DataFilter::negate(cmp("购买价格", Op::Equal, 120.5)),
         {"A0011", "B%_!1", "C1", "O'Neil", "a002"}},
        {cmp("是否借出", Op::Equal, true), {"A001", "A0011"}},
        {cmp("是否借出", Op::NotEqual, true), {"B%_!1", "C1", "O'Neil", "a002"}},
        {cmp("是否借出", Op::Equal, 0), {"O'Neil", "a002"}},
        {cmp("有效日期", Op::Less, QDate(2024, 2, 29)), {"A001", "O'Neil"}},
        {cmp("有效日期", Op::GreaterEqual, "2024-12-31"), {"A0011"}},
        {cmp("有效日期", Op::Equal, leapDay), {"a002"}},
        {cmp("有效日期", Op::NotEqual, QVariant()), {"A001", "A0011", "O'Neil", "a002"}},
        {cmp("有效日期", Op::Equal, QVariant()), {}},
        {DataFilter::allOf({cmp("有效日期", Op::GreaterEqual, QDate(2024, 1, 1)),
                            cmp("有效日期", Op::LessEqual, QDate(2024, 12, 31)),
                            DataFilter::negate(cmp("是否借出", Op::Equal, true))}),
         {"a002"}},
        {DataFilter::anyOf({cmp("计量器具编号", Op::StartsWith, "A"), cmp("规格型号", Op::IsNull)}),
         {"A001", "A0011", "C1", "a002"}},
        {DataFilter::anyOf({}), {}},
        {cmp("计量器具编号", Op::OneOf, QStringList{"A001", "O'Neil", "B%_!1", "a001", "x"}),
         {"A001", "B%_!1", "O'Neil"}},
        {cmp("计量器具编号", Op::OneOf, QStringList{"A0011\\", "\"C1\"", "{C1}", "C1,A001"}), {}},
        {cmp("规格型号", Op::OneOf, QStringList{"", "Y-100"}), {"A001", "O'Neil"}},
        {cmp("计量器具编号", Op::OneOf, QStringList{}), {}},
        {DataFilter::negate(cmp("计量器具编号", Op::OneOf, QStringList{"A001", "C1"})),
         {"A0011", "B%_!1", "O'Neil", "a002"}},
    };
    for (const Case& c : cases) {
        const FilterSql sql = render(c.filter);
        // A failure prints both the stored form and the SQL, since the table entries have no
        // names.
        SCOPED_TRACE(c.filter.toStoredText().toStdString() + "\n" + sql.where.toStdString());
        ASSERT_TRUE(sql.ok()) << sql.error.toStdString();
        const QStringList memory = inMemory(c.filter);
        // Memory is checked against the written list as well as against the database, because two
        // sides sharing one mistake would still agree with each other.
        EXPECT_EQ(memory, sorted(c.expected));
        EXPECT_EQ(inDatabase(sql), memory);
    }
}

// A list of keys goes into the statement as one value, however long: one
// "?" on both kinds, within SQLite's expression and variable limits and
// PostgreSQL's parameters, and the rows are the ones matches keeps.
TEST_P(DataFilterSqlTest, AListOfFiveThousandKeysIsOneBoundValue)
{
    QStringList keys;
    // Makes K00000 to K04999, zero-padded to five digits; none of them is a code in the table.
    for (int i = 0; i < 5000; ++i)
        keys << QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0'));
    // The two real codes come last, so a list cut short on the way to the database would lose
    // them.
    keys << "O'Neil" << "C1";
    // The list alone would keep O'Neil and C1; the negated comparison then removes C1, leaving one
    // row.
    const DataFilter filter = DataFilter::allOf(
        {cmp("计量器具编号", Op::OneOf, keys), DataFilter::negate(cmp("计量器具编号", Op::Equal, "C1"))});
    const FilterSql sql = render(filter);
    ASSERT_TRUE(sql.ok()) << sql.error.toStdString();
    // One placeholder carries the whole list and the other carries "C1".
    EXPECT_EQ(sql.where.count('?'), 2);
    // A placeholder for each key would need thousands of characters, so the bound shows that the
    // text does not grow with the list.
    EXPECT_LT(sql.where.size(), 300);
    EXPECT_EQ(inDatabase(sql), QStringList{"O'Neil"});
    EXPECT_EQ(inMemory(filter), QStringList{"O'Neil"});
    // Only a text column takes a list.
    EXPECT_FALSE(render(cmp("购买价格", Op::OneOf, QStringList{"1"})).ok());
}

// Refusal comes from rendering, before any statement runs, so a hostile field name never becomes
// part of SQL.
TEST_P(DataFilterSqlTest, UnknownFieldsAndUnfitValuesAreRefused)
{
    // Lists 内容 under another table name, so it is a known column in 字段表 yet not a field of 器具库.
    RunSql(db(), "insert into 字段表 (表名, 列名, 标题名, 字段类型) values ('其他列表', '内容', "
                 "'内容', '文本')");
    struct Case
    {
        DataFilter filter;
        const char* error;
    };
    // One bad leaf refuses the whole filter, as in the anyOf whose first condition is valid.
    // Values must suit the column: a number column takes numeric text such as "99.98" but not
    // "abc", and a text column does not take the number 5.
    const Case cases[] = {
        {cmp("不存在的列", Op::Equal, "x"), "查询条件的字段无效：不存在的列"},
        // Listed for another module only.
        {cmp("内容", Op::IsNull), "查询条件的字段无效：内容"},
        {cmp("计量器具编号 or 1=1 --", Op::IsNull), "查询条件的字段无效：计量器具编号 or 1=1 --"},
        {DataFilter::anyOf(
             {cmp("计量器具编号", Op::IsNull), cmp("x;drop table 器具库", Op::IsNull)}),
         "查询条件的字段无效：x;drop table 器具库"},
        {cmp("购买价格", Op::Equal, "abc"), "查询条件的值与字段类型不符：购买价格"},
        {cmp("购买价格", Op::Contains, "1"), "查询条件的值与字段类型不符：购买价格"},
        {cmp("有效日期", Op::Less, "明天"), "查询条件的值与字段类型不符：有效日期"},
        {cmp("有效日期", Op::Less, 5), "查询条件的值与字段类型不符：有效日期"},
        {cmp("是否借出", Op::Equal, "是"), "查询条件的值与字段类型不符：是否借出"},
        {cmp("计量器具编号", Op::Equal, 5), "查询条件的值与字段类型不符：计量器具编号"},
    };
    for (const Case& c : cases) {
        const FilterSql sql = render(c.filter);
        EXPECT_FALSE(sql.ok());
        EXPECT_EQ(sql.error, QString::fromUtf8(c.error));
        // A refused filter hands back neither a partial condition nor values that a caller could
        // run by mistake.
        EXPECT_TRUE(sql.where.isEmpty());
        EXPECT_TRUE(sql.values.isEmpty());
    }
    // Names match without case, as the databases do.
    const FilterSql mcp = render(cmp("mcp", Op::Less, 0));
    ASSERT_TRUE(mcp.ok()) << mcp.error.toStdString();
    // Only A0011 has an MCP below zero, at -1; the rows with a null MCP do not count as less.
    EXPECT_EQ(inDatabase(mcp), QStringList({"A0011"}));
}

TEST_P(DataFilterSqlTest, NamesThatNeedQuotesAreQuoted)
{
    // "order" is a reserved word and "计量 编号" contains a space, so both need quotes, while 数量 is a
    // plain name for contrast.
    RunSql(db(),
           "create table 过滤测试 (\"order\" varchar(20), \"计量 编号\" varchar(20), 数量 int)");
    RunSql(db(),
           "insert into 过滤测试 (\"order\", \"计量 编号\", 数量) values ('x', 'y', 3), ('z', "
           "NULL, 4)");
    // FilterToSql accepts only listed fields, so the new columns must be registered before the
    // field list is read below.
    for (const char* column : {"order", "计量 编号", "数量"})
        RunSql(db(),
               "insert into 字段表 (表名, 列名, 标题名, 字段类型) values ('过滤测试', ?, ?, ?)",
               {QString::fromUtf8(column), QString::fromUtf8(column),
                QString::fromUtf8(column) == "数量" ? "数值" : "文本"});
    const QList<FieldTableRow> rows = ReadFieldTable(db(), "过滤测试");
    // The first row passes all three parts: "x" is equal, "y" contains "Y" once case is ignored,
    // and 3 is below 3.5. The fraction must survive against an int column. The second row fails
    // every part.
    const FilterSql sql = FilterToSql(
        DataFilter::allOf({cmp("order", Op::Equal, "x"), cmp("计量 编号", Op::Contains, "Y"),
                           cmp("数量", Op::Less, 3.5)}),
        "过滤测试", rows, DM->Bast1);
    ASSERT_TRUE(sql.ok()) << sql.error.toStdString();
    EXPECT_TRUE(sql.where.contains("\"order\"")) << sql.where.toStdString();
    EXPECT_TRUE(sql.where.contains("\"计量 编号\"")) << sql.where.toStdString();
    EXPECT_FALSE(sql.where.contains("\"数量\"")) << sql.where.toStdString();
    EXPECT_EQ(
        SelectValue(db(), "select count(*) from 过滤测试 where " + sql.where, sql.values).toInt(),
        1);
    // The register's one column that the schema creates quoted.
    RunSql(db(), "update 器具库 set \"HOOP-UP编码\" = 'H1' where 计量器具编号 = 'A001'");
    // Without this, inMemory would still see the column as it was in SetUp and find no row.
    items_.requery();
    const DataFilter hoop = cmp("HOOP-UP编码", Op::Equal, "H1");
    const FilterSql hoopSql = render(hoop);
    ASSERT_TRUE(hoopSql.ok()) << hoopSql.error.toStdString();
    EXPECT_EQ(inMemory(hoop), QStringList({"A001"}));
    EXPECT_EQ(inDatabase(hoopSql), QStringList({"A001"}));
}

KELVORA_DB_TEST_SUITE(DataFilterSqlTest);

TEST(DataFilterStoredForm, RoundTripsEveryKindOfNodeAndValue)
{
    // Entries 1, 2 and 3 are picked by index after the loop, so add new filters at the end.
    const DataFilter filters[] = {
        DataFilter(),
        cmp("有效日期", Op::Equal, QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7))),
        cmp("有效日期", Op::Less, QDate(2024, 2, 29)),
        DataFilter::allOf(
            {cmp("维修检定状态", Op::Equal, "正常"),
             cmp("计量器具名称", Op::Contains, "O'N\"e\\il%_"),
             DataFilter::anyOf({cmp("购买价格", Op::Greater, 0.1), cmp("MCP", Op::Less, -3),
                                cmp("ID", Op::Equal, qlonglong(9007199254740993LL))}),
             DataFilter::negate(cmp("是否借出", Op::Equal, true)), cmp("规格型号", Op::IsBlank),
             cmp("出厂编号", Op::IsNull), cmp("计量器具分类层次编号", Op::StartsWith, "0001"),
             cmp("准确度", Op::NotEqual, QVariant()), cmp("分度值", Op::LessEqual, ""),
             DataFilter::anyOf({})}),
        DataFilter::anyOf({cmp("计量器具编号", Op::OneOf, QStringList{"A1", "O'N\"\\", ""}),
                           cmp("计量器具编号", Op::OneOf, QStringList{})}),
    };
    // Values to match against: a row with each kind of value.
    const QHash<QString, QVariant> row = {
        {"有效日期", QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7))},
        {"维修检定状态", "正常"},
        {"计量器具名称", "o'n\"e\\il%_x"},
        {"购买价格", 0.2},
        {"ID", qlonglong(9007199254740993LL)},
        {"是否借出", false},
        {"规格型号", " "},
        {"计量器具分类层次编号", "000102"},
        {"准确度", "1级"},
        {"分度值", ""},
    };
    // A field missing from the row, such as 出厂编号, yields an invalid QVariant and so counts as
    // null.
    auto valueOf = [&](const QString& f) { return row.value(f); };
    for (const DataFilter& f : filters) {
        const QString text = f.toStoredText();
        SCOPED_TRACE(text.toStdString());
        QString error;
        const std::optional<DataFilter> back = DataFilter::fromStoredText(text, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(back->toStoredText(), text);
        // Equal text alone would not show that the values kept their types, so the behaviour on a
        // row is compared too.
        EXPECT_EQ(back->matches(valueOf), f.matches(valueOf));
        EXPECT_EQ(back->isEmpty(), f.isEmpty());
    }
    // The big integer keeps every digit, and the moment its seconds.
    const QString text = filters[3].toStoredText();
    // This number is 2^53 + 1, which a double cannot hold; passing through one would give
    // 9007199254740992.
    EXPECT_TRUE(text.contains("9007199254740993"));
    // The row's moment is 13:05:07, so equality holds only if the time came back to the second.
    EXPECT_TRUE(DataFilter::fromStoredText(filters[1].toStoredText())->matches(valueOf));
    // The bare date reads back as midnight, and 13:05:07 on the same day is not before it.
    EXPECT_FALSE(DataFilter::fromStoredText(filters[2].toStoredText())->matches(valueOf));
}

TEST(DataFilterStoredForm, DamagedTextIsRefusedWithoutCrashing)
{
    QString deep = R"({"field":"a","op":"isNull"})";
    for (int i = 0; i < 200; ++i)
        deep = R"({"not":)" + deep + "}";
    // The reader is strict. The version must be the number 1, not 2 or the text "1"; unknown
    // members are refused at the top level and inside nodes; and a node may be of one kind only,
    // so "all" beside "any" fails. Values are checked as well: month 13 is no date, 1e999 exceeds
    // the range of a double, and oneOf needs an array holding nothing but texts.
    const QString bad[] = {
        "",
        "{",
        "null",
        "[]",
        "1",
        "\"text\"",
        R"({"version":1})",
        R"({"filter":{"all":[]}})",
        R"({"version":2,"filter":{"all":[]}})",
        R"({"version":"1","filter":{"all":[]}})",
        R"({"version":1,"filter":{"all":[]},"extra":0})",
        R"({"version":1,"filter":[]})",
        R"({"version":1,"filter":{}})",
        R"({"version":1,"filter":{"all":{}}})",
        R"({"version":1,"filter":{"all":[],"any":[]}})",
        R"({"version":1,"filter":{"all":[1]}})",
        R"({"version":1,"filter":{"not":[]}})",
        R"({"version":1,"filter":{"not":{"all":[]},"x":1}})",
        R"({"version":1,"filter":{"field":"a"}})",
        R"({"version":1,"filter":{"op":"="}})",
        R"({"version":1,"filter":{"field":"","op":"="}})",
        R"({"version":1,"filter":{"field":" ","op":"="}})",
        R"({"version":1,"filter":{"field":3,"op":"="}})",
        R"({"version":1,"filter":{"field":"a","op":"like"}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":[1]}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":{}}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":{"datetime":"2024-13-01 00:00:00"}}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":{"datetime":5}}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":1e999}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":1,"x":2}})",
        R"({"version":1,"filter":{"field":"a","op":"=","value":["x"]}})",
        R"({"version":1,"filter":{"field":"a","op":"oneOf","value":"x"}})",
        R"({"version":1,"filter":{"field":"a","op":"oneOf"}})",
        R"({"version":1,"filter":{"field":"a","op":"oneOf","value":["x",1]}})",
        "{\"version\":1,\"filter\":{\"field\":\"a\0\",\"op\":\"=\"}",
        QString::fromLatin1("\xff\xfe{\"version\":1}"),
        deep,
    };
    for (const QString& text : bad) {
        QString error;
        EXPECT_FALSE(DataFilter::fromStoredText(text, &error).has_value()) << text.toStdString();
        // Only the fixed beginning is checked; the detail after it may differ by kind of damage.
        EXPECT_TRUE(error.startsWith("查询条件已损坏：")) << text.toStdString();
    }

    // Every cut and every changed character of a real stored form either is
    // refused or reads as a filter that stores and reads again the same.
    const QString good =
        DataFilter::allOf({cmp("有效日期", Op::GreaterEqual, QDate(2024, 1, 1)),
                           DataFilter::negate(cmp("名称", Op::Contains, "表")),
                           DataFilter::anyOf({cmp("价格", Op::Less, 1.5), cmp("x", Op::IsNull)})})
            .toStoredText();
    // Each position of the stored text gives 13 variants: the text cut there, eleven replacements
    // and one deletion.
    QStringList mutations;
    for (int i = 0; i < good.size(); ++i) {
        // The first cut is the empty text, and the last still lacks the final character, so the
        // undamaged text is not among the cuts.
        mutations << good.left(i);
        for (const QChar ch : QStringLiteral("{}[]\":,x1 \\"))
            mutations << QString(good).replace(i, 1, ch);
        mutations << QString(good).remove(i, 1);
    }
    for (const QString& text : mutations) {
        const std::optional<DataFilter> f = DataFilter::fromStoredText(text);
        // Acceptance is allowed, since an edit can leave a valid filter, for instance one with "1"
        // in place of the field name "x".
        if (f) {
            const std::optional<DataFilter> again = DataFilter::fromStoredText(f->toStoredText());
            ASSERT_TRUE(again.has_value()) << text.toStdString();
            // Compared with the stored form of the parsed filter, not with the mutated text, which
            // may be valid JSON written differently, for example with an extra space.
            EXPECT_EQ(again->toStoredText(), f->toStoredText());
        }
    }
}
