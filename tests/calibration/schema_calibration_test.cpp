// The shipped tables of calibration records, notices, repairs, loans, plans,
// statistics and training, on both kinds of database.
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Fixture for the tests of this suite. Each test opens the data module itself and fills the tables
// it reads, so no test relies on rows another one left.
class CalibrationSchema : public test::DbTest
{
protected:
    // Opens the data module as a side effect. Tests that also need Bast1 for SQL fragments call
    // openDataModule themselves and keep the module instead.
    QSqlDatabase conn() { return openDataModule().ADOConnection(); }
};

// The text must match the format exactly. Any other form, such as a date without a time, gives an
// invalid QDateTime rather than an error.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Keeps the order of the rows, so a query whose result is compared needs an order by. A NULL
// becomes an empty string, and no rows give an empty list.
QStringList firstColumn(const QList<QSqlRecord>& rows)
{
    QStringList out;
    for (const QSqlRecord& r : rows)
        out << r.value(0).toString();
    return out;
}

} // namespace

// Runs the steps in order on one database. A rejected step must fail with DbError and also reach
// the user as the duplicate message.
TEST_P(CalibrationSchema, UniqueKeysRejectADuplicateAndLetOtherValuesIn)
{
    const QSqlDatabase db = conn();
    struct Step
    {
        // The literal holds UTF-8 bytes and goes through QString::fromUtf8 before it is run.
        const char* sql;
        QVariantList values;
        bool rejected;
    };
    // The order matters, because a duplicate is one only against rows of earlier steps. TZ0001
    // goes in first, so the third step fails. For the lines the key is the pair: (TZ0001, Q1) and
    // (TZ0002, Q1) both go in, and only the repeated (TZ0001, Q1) is refused.
    const Step steps[] = {
        // A notice number is the key of its lines.
        {"insert into 检定通知 (检定通知编号) values (?)", {"TZ0001"}, false},
        {"insert into 检定通知 (检定通知编号) values (?)", {"TZ0002"}, false},
        {"insert into 检定通知 (检定通知编号) values (?)", {"TZ0001"}, true},
        // One line per instrument and notice; the same instrument may stand
        // in another notice.
        {"insert into 检定通知明细 (检定通知编号, 计量器具编号) values (?, ?)",
         {"TZ0001", "Q1"},
         false},
        {"insert into 检定通知明细 (检定通知编号, 计量器具编号) values (?, ?)",
         {"TZ0001", "Q2"},
         false},
        {"insert into 检定通知明细 (检定通知编号, 计量器具编号) values (?, ?)",
         {"TZ0002", "Q1"},
         false},
        {"insert into 检定通知明细 (检定通知编号, 计量器具编号) values (?, ?)",
         {"TZ0001", "Q1"},
         true},
        // Plan codes are unique over all operators; plans of older versions
        // carry no code and do not collide.
        {"insert into 检定计划表 (计划编号, userid, parid) values (?, ?, 0)", {"P01", 1}, false},
        {"insert into 检定计划表 (计划编号, userid, parid) values (?, ?, 0)", {"P01", 2}, true},
        {"insert into 检定计划表 (年度) values (?)", {2009}, false},
        {"insert into 检定计划表 (年度) values (?)", {2010}, false},
        // Rate statistics may share a code.
        {"insert into 周检率统计信息 (计划编号, parid) values (?, 0)", {"S01"}, false},
        {"insert into 周检率统计信息 (计划编号, parid) values (?, 0)", {"S01"}, false},
        // Each month has one name; the twelve come with the database.
        {"insert into 月份别名表 (月份, 月份别名) values (?, ?)", {12, "十二月份"}, true},
        // Training codes.
        {"insert into 培训计划 (计划编号, 计划名称) values (?, ?)", {"PX01", "安全培训"}, false},
        {"insert into 培训计划 (计划编号, 计划名称) values (?, ?)", {"PX01", "质量培训"}, true},
        {"insert into 培训商 (培训商编号, 培训商) values (?, ?)", {"S001", "甲"}, false},
        {"insert into 培训商 (培训商编号, 培训商) values (?, ?)", {"S001", "乙"}, true},
        {"insert into 培训讲师 (讲师编号, 讲师姓名) values (?, ?)", {"J001", "张三"}, false},
        {"insert into 培训讲师 (讲师编号, 讲师姓名) values (?, ?)", {"J001", "李四"}, true},
        {"insert into 培训课件类别 (课件类别编号, 课件类别名称) values (?, ?)",
         {"J002", "法规"},
         false},
        {"insert into 培训课件类别 (课件类别编号, 课件类别名称) values (?, ?)",
         {"J002", "标准"},
         true},
        {"insert into 培训课件 (课件编号, 课件名称) values (?, ?)", {"K001", "计量法"}, false},
        {"insert into 培训课件 (课件编号, 课件名称) values (?, ?)", {"K001", "量值溯源"}, true},
        {"insert into 培训课程 (课程编号, 计划编号) values (?, ?)", {"C001", "PX01"}, false},
        {"insert into 培训课程 (课程编号, 计划编号) values (?, ?)", {"C001", "PX01"}, true},
    };
    for (const Step& s : steps) {
        // All steps share the same assertions, so the trace is what tells which statement and
        // values failed.
        SCOPED_TRACE(std::string(s.sql) + " " +
                     QVariant(s.values).toStringList().join(",").toStdString());
        // The check below compares the whole message list, so a text left from an earlier rejected
        // step would make it fail.
        messages->clear();
        try {
            RunSql(db, QString::fromUtf8(s.sql), s.values);
            // Reached only when RunSql did not throw, which is right just for the steps that are
            // to be let in.
            EXPECT_FALSE(s.rejected) << "the key let a duplicate in";
        } catch (const DbError& e) {
            // An unexpected error ends the test here, since later steps build on the rows of
            // earlier ones.
            ASSERT_TRUE(s.rejected) << e.what();
            // The driver's error must be recognised as a duplicate on either database. Exactly one
            // message may appear, so another text or a second one fails as well.
            EXPECT_TRUE(TranslateDBError(e));
            EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
        }
    }
}

TEST_P(CalibrationSchema, ListFilterByStateAndMonthOfEntry)
{
    TDM& dm = openDataModule();
    const QSqlDatabase db = dm.ADOConnection();
    // The dates sit on the edges of the filter: Q1 and Q2 are the first and last second of March
    // 2024, Q4 is the first second of April, Q5 is March of another year and Q7 is a leap day.
    const struct
    {
        const char* number;
        const char* state;
        const char* entered;
    } records[] = {
        {"Q1", "待检", "2024-03-01 00:00:00"},     {"Q2", "修后待检", "2024-03-31 23:59:59"},
        {"Q3", "检定完毕", "2024-03-15 10:30:00"}, {"Q4", "待检", "2024-04-01 00:00:00"},
        {"Q5", "待检", "2023-03-10 08:00:00"},     {"Q6", "正在检定", "2024-03-10 09:00:00"},
        {"Q7", "待检", "2024-02-29 12:00:00"},
    };
    for (const auto& r : records)
        RunSql(db, "insert into 器具检定 (计量器具编号, 维修检定状态, 录入日期) values (?, ?, ?)",
               {r.number, r.state, at(r.entered)});

    const TBast& b = dm.Bast1;
    // DatePartSql returns SQL text for the part of the column's date, and the conditions below
    // append "=?" to it. The fragment comes from the open module, so the same cases run on both
    // databases.
    const QString year = b.DatePartSql("yyyy", "录入日期");
    const QString month = b.DatePartSql("mm", "录入日期");
    const QString waiting = "维修检定状态 in (?, ?)";
    // "All states" is written as a list of the five states, not as a missing condition. The number
    // of placeholders must match allStates below.
    const QString all = "维修检定状态 in (?, ?, ?, ?, ?)";
    const QVariantList waitingStates{"待检", "修后待检"};
    const QVariantList allStates{"待检", "正在检定", "检定完毕", "检后待修", "修后待检"};
    struct Case
    {
        QString name;
        QString where;
        QVariantList values;
        QStringList expected;
    };
    // Values are bound by position: first the states, then the year, then the month. With all
    // states, March 2024 gives Q1, Q2, Q3 and Q6; the two waiting states drop Q3 and Q6.
    const Case cases[] = {
        // The year and month boxes hand over their texts ("3", no zero).
        {"month as text",
         waiting + " and " + year + "=? and " + month + "=?",
         waitingStates + QVariantList{"2024", "3"},
         {"Q1", "Q2"}},
        {"month as number",
         waiting + " and " + year + "=? and " + month + "=?",
         waitingStates + QVariantList{2024, 3},
         {"Q1", "Q2"}},
        {"leap day",
         waiting + " and " + year + "=? and " + month + "=?",
         waitingStates + QVariantList{"2024", "2"},
         {"Q7"}},
        {"month 全部: the year only",
         waiting + " and " + year + "=?",
         waitingStates + QVariantList{"2024"},
         {"Q1", "Q2", "Q4", "Q7"}},
        {"state 全部",
         all + " and " + year + "=? and " + month + "=?",
         allStates + QVariantList{"2024", "3"},
         {"Q1", "Q2", "Q3", "Q6"}},
        {"one state",
         "维修检定状态=? and " + year + "=? and " + month + "=?",
         {"检定完毕", "2024", "3"},
         {"Q3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString sql =
            "select 计量器具编号 from 器具检定 where " + c.where + " order by 计量器具编号";
        // The list comparison checks order too, which the order by on the instrument number fixes.
        EXPECT_EQ(firstColumn(SelectRows(db, sql, c.values)), c.expected);
    }
}

TEST_P(CalibrationSchema, MoneyColumnsKeepFourDecimals)
{
    const QSqlDatabase db = conn();
    const struct
    {
        const char* table;
        const char* column;
    } columns[] = {
        {"器具检定", "新检定费"},     {"修理库", "修理费用"},       {"器具借用", "扣款金额"},
        {"培训计划", "预计人均费用"}, {"培训计划", "实际人均费用"},
    };
    // The amounts cover the smallest step of four decimals, a negative value, and twelve
    // significant digits, which a single-precision column could not hold.
    const double amounts[] = {33.3333, 0.0001, 12345678.9012, -7.5};
    for (const auto& c : columns) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        const QString table = QString::fromUtf8(c.table);
        const QString column = QString::fromUtf8(c.column);
        // 培训计划 is tested twice, once for each of its fee columns. Without this the second pass
        // would also read the four rows of the first, with NULL in the column now selected.
        RunSql(db, "delete from " + table);
        for (double amount : amounts)
            RunSql(db, QString("insert into %1 (%2) values (?)").arg(table, column), {amount});
        QStringList stored;
        for (const QSqlRecord& r :
             SelectRows(db, QString("select %2 from %1 order by %2").arg(table, column)))
            stored << QString::number(r.value(0).toDouble(), 'f', 4);
        // The expected order is numeric, not the order of insertion. Sorted as text, 12345678.9012
        // would come before 33.3333.
        EXPECT_EQ(stored, (QStringList{"-7.5000", "0.0001", "33.3333", "12345678.9012"}));
    }
    // A total of fees, as the fee list shows it.
    RunSql(db, "delete from 器具检定");
    // Three times 33.3333 must add up to 99.9999. Fees rounded to two decimals would give 99.99,
    // and an unrounded third would give 100.
    for (int i = 0; i < 3; ++i)
        RunSql(db, "insert into 器具检定 (新检定费) values (?)", {33.3333});
    EXPECT_EQ(
        QString::number(SelectValue(db, "select sum(新检定费) from 器具检定").toDouble(), 'f', 4),
        "99.9999");
}

TEST_P(CalibrationSchema, MonthNamesJoinTheMonthOfADate)
{
    TDM& dm = openDataModule();
    const QSqlDatabase db = dm.ADOConnection();
    for (const char* date : {"2024-01-05 00:00:00", "2025-01-31 00:00:00", "2024-12-31 23:59:59"})
        RunSql(db, "insert into 器具检定 (新检定日期) values (?)", {at(date)});
    // The left join keeps months without a record, and count(a.ID) skips the NULL of such a month,
    // so it shows 0 rather than 1. Sorting goes by month number because the names do not sort in
    // calendar order.
    const QList<QSqlRecord> rows =
        SelectRows(db, "select b.月份别名, count(a.ID) from 月份别名表 b left join 器具检定 a on " +
                           dm.Bast1.DatePartSql("mm", "a.新检定日期") +
                           " = b.月份 group by b.月份, b.月份别名 order by b.月份");
    // Stops the test on a wrong row count, because the loop below indexes twelve rows.
    ASSERT_EQ(rows.size(), 12);
    const QStringList names{"一月份", "二月份", "三月份", "四月份", "五月份",   "六月份",
                            "七月份", "八月份", "九月份", "十月份", "十一月份", "十二月份"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rows[i].value(0).toString(), names[i]);
        // The join ignores the year: January 2024 and January 2025 both count for 一月份, which gives
        // 2. December has 1 and the other months 0.
        EXPECT_EQ(rows[i].value(1).toInt(), i == 0 ? 2 : i == 11 ? 1 : 0) << names[i].toStdString();
    }
}

// Every field-table row of these lists names a column of the table the list
// shows, so that the layout, query and sort tools find their fields.
TEST_P(CalibrationSchema, FieldRowsNameColumnsOfTheListedTables)
{
    TDM& dm = openDataModule();
    const QSqlDatabase db = dm.ADOConnection();
    // The module is the name the field table files its rows under, and the table is where the
    // columns live. They differ for 培训费用, whose fields are columns of 培训计划.
    const struct
    {
        const char* module;
        const char* table;
    } modules[] = {
        {"器具检定", "器具检定"},
        {"修理库", "修理库"},
        {"器具借用", "器具借用"},
        {"检定通知", "检定通知"},
        {"检定通知明细", "检定通知明细"},
        {"检定计划表", "检定计划表"},
        {"周检率统计信息", "周检率统计信息"},
        {"检定结果统计明细", "检定结果统计明细"},
        {"培训商", "培训商"},
        {"培训讲师", "培训讲师"},
        {"培训课件", "培训课件"},
        {"培训计划", "培训计划"},
        {"培训课程", "培训课程"},
        {"培训人员", "培训人员"},
        {"培训费用", "培训计划"},
    };
    for (const auto& m : modules) {
        SCOPED_TRACE(m.module);
        const QStringList columns = TableColumns(db, QString::fromUtf8(m.table));
        const QList<QSqlRecord> rows =
            SelectRows(db,
                       "select 列名, 顺序号, 原始顺序号, 字段类型 from 字段表 where 表名=? "
                       "order by 顺序号",
                       {QString::fromUtf8(m.module)});
        // Without this check a module with no field rows would pass, as the loop would have
        // nothing to test.
        EXPECT_FALSE(rows.isEmpty());
        for (const QSqlRecord& r : rows) {
            const QString name = r.value(0).toString();
            // Case is ignored because PostgreSQL folds unquoted names to lower case, so a column
            // such as ID may be reported as id.
            EXPECT_TRUE(columns.contains(name, Qt::CaseInsensitive)) << name.toStdString();
            // In the shipped rows the current position equals the original one.
            EXPECT_EQ(r.value(1).toInt(), r.value(2).toInt()) << name.toStdString();
            EXPECT_TRUE(
                QStringList({"文本", "数值", "日期", "布尔"}).contains(r.value(3).toString()))
                << name.toStdString();
        }
    }

    // The notice mail offers the shown notice columns as placeholders; the
    // rows 送检者 and 待检数量 also tell the upgrade that this field table
    // is current.
    const QStringList placeholders =
        firstColumn(SelectRows(db, "Select 列名 from 字段表 where 表名='检定通知' and 是否显示=" +
                                       dm.Bast1.GetTrueText() + " order by 顺序号"));
    // Must stop the test when the list is empty, since first() below needs at least one element.
    ASSERT_FALSE(placeholders.isEmpty());
    EXPECT_EQ(placeholders.first(), "检定通知编号");
    EXPECT_TRUE(placeholders.contains("送检者"));
    EXPECT_TRUE(placeholders.contains("待检数量"));
    // The caption of this field differs from its column name, so it is checked on its own.
    EXPECT_EQ(SelectValue(db, "select 标题名 from 字段表 where 表名='检定通知' and 列名='标题备注'")
                  .toString(),
              "报表标题备注");
}

// The list, history and workflow look-ups find their rows through an index
// rather than by reading the whole table (SQLite reports its plan).
TEST_P(CalibrationSchema, LookupsUseTheirIndexes)
{
    if (isPostgres())
        GTEST_SKIP() << "the planner of an empty PostgreSQL table always scans";
    TDM& dm = openDataModule();
    const QSqlDatabase db = dm.ADOConnection();
    const TBast& b = dm.Bast1;
    const struct
    {
        QString sql;
        // The start of an index name is enough. "ix_器具检定_" accepts any index of that table with
        // this prefix, where the planner may choose between several.
        QString index;
    } cases[] = {
        {"select * from 器具检定 where 维修检定状态 in ('待检','修后待检') and " +
             b.DatePartSql("yyyy", "录入日期") + "=2024 and " + b.DatePartSql("mm", "录入日期") +
             "=3",
         "ix_器具检定_状态录入"},
        {"select * from 器具检定 where 计量器具编号='Q1' order by ID desc", "ix_器具检定_器具"},
        {"select max(ID) from 器具检定 where 计量器具编号='Q1'", "ix_器具检定_器具"},
        {"select * from 器具检定 where 操作日期 between '2024-01-01 00:00:00' and "
         "'2024-12-31 00:00:00' and 维修检定状态 in ('检定完毕','检后待修')",
         "ix_器具检定_"},
        {"select * from 检定通知 where 检定通知编号='TZ1'", "ux_检定通知_编号"},
        {"select * from 检定通知明细 where 检定通知编号='TZ1'", "ux_检定通知明细_通知器具"},
        {"update 检定通知明细 set 计量器具名称='x' where 计量器具编号='Q1'",
         "ix_检定通知明细_器具"},
        {"select * from 修理库 where 修理状态='正在修理' and " + b.DatePartSql("yyyy", "修理日期") +
             "=2024",
         "ix_修理库_状态日期"},
        {"select * from 器具借用 where 归还标志=0 and " + b.DatePartSql("yyyy", "借用日期") +
             "=2024",
         "ix_器具借用_归还借用"},
        {"select * from 年检计划汇总 where 计划编号='P1'", "ix_年检计划汇总_计划编号"},
        {"select * from 周检率统计 where 计划编号='S1'", "ix_周检率统计_计划编号"},
        {"select count(*) from 培训人员 where 计划编号='PX1'", "ix_培训人员_计划编号"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        QStringList details;
        // The plan has one row for each step, and the index name stands in its detail column.
        // Explaining does not run the statement, so the update among the cases changes nothing.
        for (const QSqlRecord& r : SelectRows(db, "explain query plan " + c.sql))
            details << r.value(QStringLiteral("detail")).toString();
        const QString plan = details.join(" | ");
        // Matching from the word INDEX on also accepts a plan that says COVERING INDEX.
        EXPECT_TRUE(plan.contains("INDEX " + c.index)) << plan.toStdString();
    }
}

KELVORA_DB_TEST_SUITE(CalibrationSchema);
