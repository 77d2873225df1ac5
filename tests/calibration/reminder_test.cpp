// Reminder items and the reminder rule: statements, horizon, counting with
// the operator's scope, failing items, and the names a combined item may use.
#include "bench/reminder_data.h"
#include "calibration/reminder.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

#include <optional>

#include <climits>
#include <functional>

using namespace kelvora;

namespace {

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

// A dialect without a connection, so the rule tests can build SQL for both kinds without a
// database.
TBast dialect(TDBObject kind)
{
    TBast b;
    b.SetDBObject(kind);
    return b;
}

// One row of the reminder table. Tests fill it by position, so the order of the fields matters.
// The defaults describe a mailed item with stored statements and no lead; unit "0" counts years,
// "1" months and "2" days.
struct Item
{
    int id;
    QString name;
    int lead = 0;
    QString unit = QStringLiteral("2");
    QString countSql = {};
    QString detailSql = {};
    // When set, the statements are built from table, columns and dateColumn, and countSql and
    // detailSql are ignored.
    bool combined = false;
    QString table = {};
    QString columns = {};
    QString dateColumn = {};
    bool mail = true;
};

// Gives the tests short ways to add items and instruments and to run both readers of the items:
// the tree with its counts, and the mail collection with its rows. The register starts empty,
// while the built-in items are present until clearItems is called.
class Reminder : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        conn = dm->ADOConnection();
        bast = dm->Bast1;
    }
    // The clock and the operator are static state outside the fixture, so a fixed time or a scope
    // left in place would carry over into the next test.
    void TearDown() override
    {
        Clock::reset();
        ResetCurrentOperator();
        test::DataModuleTest::TearDown();
    }

    // Removes the built-in items too. Tests that number their own items from 1 call this first,
    // and those that need the built-in ones leave it out.
    void clearItems() { RunSql(conn, QStringLiteral("delete from 到期提醒")); }

    void addItem(const Item& item)
    {
        RunSql(
            conn,
            QStringLiteral("insert into 到期提醒 (id, 项目名称, 提前数, 提前类型, 统计语句, "
                           "查询语句, 组合类型, 表名, 字段名, 查询字段名, 系统保护, 是否邮件提醒) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
            {item.id, item.name, item.lead, item.unit, item.countSql, item.detailSql,
             item.combined ? 1 : 0, item.table, item.columns, item.dateColumn, item.mail ? 1 : 0});
    }

    // The number also serves as the name. With the defaults the instrument lies inside kScopeClass
    // and is in its normal state, so a test states only what differs.
    void addInstrument(const QString& number, const QDateTime& validUntil,
                       const QString& classCode = QStringLiteral("01|"),
                       const QString& departCode = QStringLiteral("01|"),
                       const QString& workState = QStringLiteral("正常"))
    {
        RunSql(
            conn,
            QStringLiteral("insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号, "
                           "使用部门层次编号, 有效日期, 维修检定状态) values (?, ?, ?, ?, ?, ?)"),
            {number, number, classCode, departCode, validUntil, workState});
    }
    // Midnight of the day, which matters for comparisons with the current moment: an instrument
    // valid until today has already passed by then.
    void addInstrument(const QString& number, const QDate& validUntil,
                       const QString& classCode = QStringLiteral("01|"),
                       const QString& departCode = QStringLiteral("01|"),
                       const QString& workState = QStringLiteral("正常"))
    {
        addInstrument(number, QDateTime(validUntil, QTime(0, 0)), classCode, departCode, workState);
    }

    // A combined item compares with the database's own clock; ours is set
    // to it so that the horizon is measured from the same day.
    QDate fixClockAtDatabaseNow()
    {
        const QDateTime now = TBast::ToDateTime(SelectValue(conn, "select " + bast.NowSql()));
        EXPECT_TRUE(now.isValid());
        Clock::setFixed(now);
        return now.date();
    }

    // Hands the scope over explicitly, so the current operator plays no part. The built-in items
    // test calls BuildWakeupTree without a filter to cover that other route.
    WakeupTree tree(const QDate& base, const QString& filter)
    {
        return BuildWakeupTree(conn, bast, WakeupRootCaption, WakeupNameColumn, WakeupItemsSql,
                               base, filter);
    }
    // Takes its moment from Clock, unlike tree, which is given a base date. A test that compares
    // the two has to keep both on the same day.
    DueItems collect(const QString& filter)
    {
        return CollectDueItems(conn, bast, WakeupItemsSql, WakeupNameColumn, filter);
    }

    static QStringList captions(const WakeupTree& t)
    {
        QStringList out;
        for (const WakeupNode& n : t.items)
            out << n.caption;
        return out;
    }
    // Sorted because the detail statements give no order. A row without the number column adds an
    // empty string, so a statement on another table needs an alias to be readable here.
    static QStringList numbers(const QList<QSqlRecord>& rows)
    {
        QStringList out;
        for (const QSqlRecord& r : rows)
            out << r.value(QStringLiteral("计量器具编号")).toString();
        out.sort();
        return out;
    }

    QSqlDatabase conn;
    TBast bast;
};

// Limits the class only. An instrument of another department still counts under it, as long as its
// class is 01|.
const QString kScopeClass = QStringLiteral("(计量器具分类层次编号 = '01|')");

} // namespace

// The generated text still holds the word curdate as a placeholder for the horizon, while the
// lower bound is already the database's own expression for now. Blanks around the column names are
// dropped.
TEST(ReminderRule, CombinedStatementsUseTheConnectionsCurrentMoment)
{
    for (const TDBObject kind : {pSQLite, pPostgres}) {
        const TBast b = dialect(kind);
        const QString now = b.NowSql();
        EXPECT_EQ(MakeWakeupSql(b, "器具库", "", "有效日期", WakeupSqlForm::Count),
                  "Select count(*)as countstr from 器具库 where 有效日期>" + now +
                      " and 有效日期<=curdate");
        EXPECT_EQ(MakeWakeupSql(b, "器具库", " 计量器具编号, 计量器具名称 ", "有效日期",
                                WakeupSqlForm::Detail),
                  "Select 计量器具编号,计量器具名称 from 器具库 where 有效日期>" + now +
                      " and 有效日期<=curdate");
    }
    // Names that are not plain identifiers never enter a statement.
    const TBast b = dialect(pSQLite);
    EXPECT_EQ(MakeWakeupSql(b, "器具库 where 1=1 --", "", "有效日期", WakeupSqlForm::Count), "");
    EXPECT_EQ(MakeWakeupSql(b, "器具库", "", "有效日期>0 or 1", WakeupSqlForm::Count), "");
    EXPECT_EQ(
        MakeWakeupSql(b, "器具库", "a,(select PW from login)", "有效日期", WakeupSqlForm::Detail),
        "");
    // An empty name between two commas refuses the whole list. The same goes for a detail
    // statement with no columns at all, although a count, as above, needs none.
    EXPECT_EQ(MakeWakeupSql(b, "器具库", "a,,b", "有效日期", WakeupSqlForm::Detail), "");
    EXPECT_EQ(MakeWakeupSql(b, "器具库", "", "有效日期", WakeupSqlForm::Detail), "");
}

// The check reads the text character by character where it matters: a semicolon, an open quote or
// an open comment refuses the statement, but a semicolon inside a closed literal is data and
// passes.
TEST(ReminderRule, OnlyOneSelectThatLeavesTheFilterLineReadableIsRun)
{
    // The refused forms are mostly those where the two databases disagree on where a literal or
    // comment ends. PostgreSQL ends a line comment at a carriage return and SQLite does not, so
    // the delete after --\r is hidden from one and visible to the other. Nested comments, E''
    // strings, dollar quotes, square brackets and backticks raise the same problem.
    const struct
    {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"select count(*) as countstr from 器具库 where 有效日期<=curdate", true},
        {"Select count(*)as countstr from 器具库 where 维修检定状态='待;检'", true},
        {"select a from t where b='it''s' -- trailing note", true},
        {"select a from t where b=1 /* note */", true},
        {"  SELECT\ta from t where 1=1", true},
        {"select a from t where 1=1; delete from t", false},
        {"select a from t where 1=1;", false},
        {"select a from t where 1=1 /* open", false},
        {"select a from t where b='open", false},
        {"select a from t where \"open", false},
        {"select a from t where b=1 /* /* nested */ */", false},
        {"select a from t where b=E'\\''", false},
        {"select a from t where b=$$ ' $$; delete from t", false},
        {"delete from t where 1=1", false},
        {"with x as (delete from t) select 1", false},
        {"selectx from t", false},
        {"", false},
        // Read differently by the two kinds.
        {"select count(*) as countstr from 器具库 --\r; delete from 器具库 where 1=1", false},
        {"select count(*) as countstr from 器具库 as [x'] /* '", false},
        {"select count(*) as countstr from `器具库`", false},
        {"select count(*) as countstr from 器具库 where 1=1 and 2器具库", false},
        // The catalogues, and server functions that run a text.
        {"select count(*) as countstr from pg_stats", false},
        {"select count(*) as countstr from sqlite_stat1", false},
        {"select query_to_xml('select 1', true, true, '') as countstr", false},
        {"select count(*) as countstr from U&\"!5668\" UESCAPE '!'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSingleSelect(QString::fromUtf8(c.sql)), c.accepted) << c.sql;
}

// The scope comes in as a with clause that gives the filtered rows the table's own name. Joined in
// front of the where clause it would bind only to 1=0, and the "or 1=1" would let every row
// through.
TEST(ReminderRule, FilterIsJoinedAheadOfTheStoredStatement)
{
    const QString count = "select count(*) as countstr from 器具库 where 1=0 or 1=1";
    const QStringList tables{"器具库", "器具检定"};
    QString error;
    // Inside the clause SQLite needs main. before the table, since the bare name would mean the
    // clause itself and fail as a circular reference. PostgreSQL resolves the bare name to the
    // real table, as the next check shows.
    EXPECT_EQ(ScopedStatement(pSQLite, count, kScopeClass, tables, &error),
              "with 器具库 as (select * from main.器具库 where (" + kScopeClass + "))\n" + count);
    EXPECT_EQ(ScopedStatement(pPostgres, count, kScopeClass, tables, &error),
              "with 器具库 as (select * from 器具库 where (" + kScopeClass + "))\n" + count);
    // No condition stands for no row; tables the statement does not name,
    // and statements on no scoped table, are left alone.
    EXPECT_EQ(ScopedStatement(pPostgres, count, "( )", tables, &error),
              "with 器具库 as (select * from 器具库 where ((1=0)))\n" + count);
    // A statement that names none of the scoped tables comes back unchanged, without an empty with
    // clause.
    EXPECT_EQ(ScopedStatement(pSQLite, "select 1 as countstr", kScopeClass, tables, &error),
              "select 1 as countstr");
    // A quoted name counts as the same table as the bare one, so both tables get their own clause
    // here.
    const QString both = "select count(*) as countstr from 器具库 a, \"器具检定\" b where 1=1";
    EXPECT_EQ(ScopedStatement(pPostgres, both, kScopeClass, tables, &error),
              "with 器具库 as (select * from 器具库 where (" + kScopeClass +
                  ")), 器具检定 as (select * from 器具检定 where (" + kScopeClass + "))\n" + both);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Refused: a qualified name would reach the table itself.
    for (const char* sql : {"select count(*) as countstr from main.器具库",
                            "select count(*) as countstr from public.\"器具库\"",
                            "select count(*) as countstr from 器具库 where 1=1 --\r; delete"}) {
        // Cleared on each round, or a reason left by the previous statement would satisfy the
        // check for this one.
        error.clear();
        EXPECT_TRUE(ScopedStatement(pSQLite, sql, kScopeClass, tables, &error).isEmpty()) << sql;
        EXPECT_FALSE(error.isEmpty()) << sql;
    }
}

// The rewrite works on the text of a condition and must not change its meaning. A bracket or a
// doubled quote inside a literal stays data: (a = 'it''s' or a = ')') becomes a list of two
// values.
TEST(ReminderRule, RunsOfEqualitiesOnOneColumnBecomeInLists)
{
    // A run is rewritten only if the whole bracket consists of equalities on one column. With a >
    // '3' as the third term, the two equalities before it stay as written too.
    const struct
    {
        const char* condition;
        const char* result;
    } cases[] = {
        {"((a = '1' or a = '2') and (b = '' or b = 'x' OR b='y'))",
         "((a in ('1','2')) and (b in ('','x','y')))"},
        {"(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')",
         "(计量器具分类层次编号 in ('01|','01|02|'))"},
        {"(a = 'it''s' or a = ')')", "(a in ('it''s',')'))"},
        // Left as written: one comparison, two columns, another operator,
        // text between quotes.
        {"(a = '1')", "(a = '1')"},
        {"(a = '1' or b = '2')", "(a = '1' or b = '2')"},
        {"(a = '1' or a = '2' or a > '3')", "(a = '1' or a = '2' or a > '3')"},
        {"(x = '(a = ''1'' or a = ''2'')')", "(x = '(a = ''1'' or a = ''2'')')"},
        {"(1=0)", "(1=0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeAsInLists(QString::fromUtf8(c.condition)), QString::fromUtf8(c.result))
            << c.condition;
}

// 2024 plus 8000 years gives 10024, which has five digits and no longer fits the date text put
// into a statement. Twelve months from 9998-12-31 lands exactly on the last day allowed.
TEST(ReminderRule, HorizonBeyondTheYear9999IsNoDate)
{
    const TBast b = dialect(pSQLite);
    EXPECT_FALSE(ReminderHorizon(INT_MAX, "0", d(2024, 1, 1)).isValid());
    EXPECT_FALSE(ReminderHorizon(8000, "0", d(2024, 1, 1)).isValid());
    EXPECT_FALSE(ReminderHorizon(INT_MAX, "2", d(2024, 1, 1)).isValid());
    // Without a valid horizon the whole statement becomes empty, so nothing can run with the
    // placeholder still in it.
    EXPECT_EQ(ExpandReminderStatement(b, "x<=curdate", INT_MAX, "1", d(2024, 1, 1)), "");
    EXPECT_EQ(ReminderHorizon(12, "1", d(9998, 12, 31)), d(9999, 12, 31));
}

TEST(ReminderRule, AttachmentNamesCarryTheMomentAndNoPath)
{
    const QDateTime at(d(2025, 3, 1), QTime(7, 59, 2));
    EXPECT_EQ(DueAttachmentName("A", at), "A(2025年03月01日 07时59分02秒).xls");
    // Both kinds of slash become underscores, and so does a leading dot. Of the two dots at the
    // front only the first is replaced, which gives _. before the next underscore.
    EXPECT_EQ(DueAttachmentName("../x/y\\z", at), "_._x_y_z(2025年03月01日 07时59分02秒).xls");
}

// Checks each horizon four ways: the date itself, the text put into a statement, the tree's count
// and the mailed rows. All four have to agree in each case.
TEST_P(Reminder, HorizonAcrossMonthEndsAndLeapYears)
{
    clearItems();
    // "curdate" twice in the count, once in the detail.
    addItem(
        {1, "A", 0, "2",
         "select count(*) as countstr from 器具库 where 有效日期>=curdate and 有效日期<=curdate",
         "select 计量器具编号 from 器具库 where 有效日期=curdate"});
    // Month and year steps stop at the last day of a shorter month. Thirteen months from
    // 2024-01-31 would be 2025-02-31 and becomes 2025-02-28; 99 years from 2024-02-29 gives
    // 2123-02-28, as 2123 is no leap year.
    const struct
    {
        int lead;
        const char* unit;
        QDate base;
        QDate horizon;
    } cases[] = {
        {1, "1", d(2025, 1, 31), d(2025, 2, 28)},
        {1, "1", d(2024, 1, 31), d(2024, 2, 29)},
        {1, "1", d(2024, 3, 31), d(2024, 4, 30)},
        {1, "1", d(2024, 12, 31), d(2025, 1, 31)},
        {13, "1", d(2024, 1, 31), d(2025, 2, 28)},
        {1, "0", d(2024, 2, 29), d(2025, 2, 28)},
        {4, "0", d(2024, 2, 29), d(2028, 2, 29)},
        {99, "0", d(2024, 2, 29), d(2123, 2, 28)},
        {1, "2", d(2024, 2, 28), d(2024, 2, 29)},
        {1, "2", d(2023, 2, 28), d(2023, 3, 1)},
        {1, "2", d(2024, 12, 31), d(2025, 1, 1)},
        {366, "2", d(2024, 1, 1), d(2025, 1, 1)},
        // No lead, or a unit that is not one of the three: the base date.
        {0, "1", d(2025, 3, 31), d(2025, 3, 31)},
        {-3, "2", d(2024, 2, 29), d(2024, 2, 29)},
        {5, "5", d(2025, 1, 31), d(2025, 1, 31)},
        {2, "", d(2025, 1, 31), d(2025, 1, 31)},
        {2, " 1", d(2025, 1, 31), d(2025, 1, 31)},
    };
    for (const auto& c : cases) {
        // Names the base, lead and unit in a failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE((c.base.toString(Qt::ISODate) + " +" + QString::number(c.lead) + "/" + c.unit)
                         .toStdString());
        EXPECT_EQ(ReminderHorizon(c.lead, c.unit, c.base), c.horizon);
        // The placeholder is replaced in lower case only. An upper-case CURDATE stays in the text,
        // and the failing items test relies on that.
        EXPECT_EQ(ExpandReminderStatement(bast, "x<=curdate or y=curdate and z=CURDATE", c.lead,
                                          c.unit, c.base),
                  "x<='" + c.horizon.toString("yyyy-MM-dd") + " 00:00:00' or y='" +
                      c.horizon.toString("yyyy-MM-dd") + " 00:00:00' and z=CURDATE");

        // Removes the three instruments of the previous case, which would otherwise be counted
        // against this horizon.
        RunSql(conn, "delete from 器具库");
        // H lies on the horizon, E one day before and L one day after. The count asks for both >=
        // and <= curdate, so it is 1 only if both places received the same, correct date.
        addInstrument("H", c.horizon);
        addInstrument("E", c.horizon.addDays(-1));
        addInstrument("L", c.horizon.addDays(1));
        RunSql(conn, "update 到期提醒 set 提前数 = ?, 提前类型 = ? where id = 1",
               {c.lead, QString::fromUtf8(c.unit)});
        // The time of day has no effect on the horizon, but it appears in the attachment name
        // checked at the end of the loop.
        Clock::setFixed(QDateTime(c.base, QTime(7, 59, 2)));

        const WakeupTree t = tree(Clock::today(), kScopeClass);
        ASSERT_EQ(t.items.size(), 1);
        EXPECT_EQ(t.items[0].caption, "A->共1") << t.items[0].error.toStdString();

        const DueItems due = collect(kScopeClass);
        ASSERT_EQ(due.items.size(), 1);
        EXPECT_EQ(due.lines(), QStringList{"A->共1"});
        EXPECT_EQ(numbers(due.items[0].rows), QStringList{"H"});
        EXPECT_EQ(due.attachmentNames(),
                  QStringList{"A(" + c.base.toString("yyyy年MM月dd日") + " 07时59分02秒).xls"});
    }
}

// Runs the same register through two scopes: the operator's, with class and department, for the
// tree, and the class scope alone for the mail.
TEST_P(Reminder, BuiltInItemsCountWithinTheOperatorsScope)
{
    const QDate today = d(2025, 3, 31);
    Clock::setFixed(QDateTime(today, QTime(10, 0)));
    // The same five instruments in scope, outside the class scope, outside
    // the department scope.
    const struct
    {
        const char* prefix;
        const char* classCode;
        const char* departCode;
    } copies[] = {{"I", "01|", "01|"}, {"C", "02|", "01|"}, {"D", "01|", "02|"}};
    // With today at 2025-03-31 the month's horizon is 2025-04-30. Instrument 1 is due today, 2 is
    // overdue, 3 lies on the horizon, 4 is one day past it, and 5 is the one waiting for a check.
    for (const auto& copy : copies) {
        const QString p = copy.prefix;
        addInstrument(p + "1", today, copy.classCode, copy.departCode);
        addInstrument(p + "2", today.addDays(-1), copy.classCode, copy.departCode);
        addInstrument(p + "3", d(2025, 4, 30), copy.classCode, copy.departCode);
        addInstrument(p + "4", d(2025, 5, 1), copy.classCode, copy.departCode);
        addInstrument(p + "5", d(2025, 6, 1), copy.classCode, copy.departCode, "待检");
    }
    // An item without a name is left out altogether: its unusable statements lead neither to a
    // caption nor to a failure below.
    addItem({5, "", 0, "2", "select nonsense", "select nonsense"});
    // Counts nothing and is not mailed. The tree still shows it with 0, while the collected mail
    // items leave it out.
    addItem({6, "零", 0, "2", "select count(*) as countstr from 器具库 where 维修检定状态='送检'",
             "select 计量器具编号 from 器具库 where 维修检定状态='送检'", false, "", "", "",
             false});

    CurrentOperator op;
    op.dataScope =
        ComposeDataScope(kScopeClass, "(使用部门层次编号 = '01|' or 使用部门层次编号 = '')");
    SetCurrentOperator(op);
    // No filter is passed here, so the scope has to come from the operator set just above.
    const WakeupTree t = BuildWakeupTree(conn, bast, WakeupRootCaption, WakeupNameColumn,
                                         WakeupItemsSql, Clock::today());
    EXPECT_EQ(t.root.caption, "提醒项目");
    EXPECT_EQ(t.root.field.id, "AA999999");
    EXPECT_EQ(t.root.field.kind, 0);
    EXPECT_EQ(captions(t),
              (QStringList{"当日到期器具->共1", "已超期器具->共1", "一个月内到期及已超期器具->共3",
                           "待检器具->共1", "零->共0"}));
    EXPECT_EQ(t.selectedItem, 0);
    EXPECT_TRUE(t.failures().isEmpty()) << t.failures().join("\n").toStdString();
    EXPECT_EQ(t.items[0].field.kind, 1);
    EXPECT_EQ(t.items[0].field.id, "1");
    EXPECT_TRUE(t.items[0].field.protectedItem);
    // The node keeps the statement as stored, with the placeholder, and not the text that was run
    // for the count.
    EXPECT_TRUE(t.items[0].field.countSql.contains("curdate"));
    EXPECT_EQ(t.items[2].field.leadAmount, 1);
    EXPECT_EQ(t.items[2].field.leadUnit, "1");

    // Before any login the scope holds no condition and nothing is counted.
    ResetCurrentOperator();
    // The same items with no operator set. Every caption is still there, but each count is 0: an
    // empty scope means no rows and not all rows.
    EXPECT_EQ(captions(BuildWakeupTree(conn, bast, WakeupRootCaption, WakeupNameColumn,
                                       WakeupItemsSql, Clock::today())),
              (QStringList{"当日到期器具->共0", "已超期器具->共0", "一个月内到期及已超期器具->共0",
                           "待检器具->共0", "零->共0"}));

    // The daemon: mail items only, with the class scope alone.
    const DueItems due = collect(kScopeClass);
    EXPECT_EQ(due.moment, Clock::now());
    // Without the department part the D instruments count as well, which doubles each number of
    // the tree: 1, 1, 3 and 1 become 2, 2, 6 and 2.
    EXPECT_EQ(due.lines(), (QStringList{"当日到期器具->共2", "已超期器具->共2",
                                        "一个月内到期及已超期器具->共6", "待检器具->共2"}));
    ASSERT_EQ(due.items.size(), 4);
    EXPECT_EQ(numbers(due.items[0].rows), (QStringList{"D1", "I1"}));
    EXPECT_EQ(numbers(due.items[2].rows), (QStringList{"D1", "D2", "D3", "I1", "I2", "I3"}));
    ASSERT_FALSE(due.items[0].rows.isEmpty());
    EXPECT_EQ(due.items[0].rows[0].fieldName(0), "计量器具编号");
    EXPECT_EQ(due.items[0].rows[0].count(), 10);
    EXPECT_EQ(due.attachmentNames().size(), 4);
    // The stamp is the one moment taken for the whole collection, so it matches due.moment and the
    // fixed clock.
    EXPECT_EQ(due.attachmentNames()[1], "已超期器具(2025年03月31日 10时00分00秒).xls");
}

// The lower bound is the current moment and excludes what has passed; the upper bound is midnight
// of the horizon and is included. That leaves X2 and X3.
TEST_P(Reminder, CombinedItemCountsByItsColumnsFromNowToTheHorizon)
{
    const QDate today = fixClockAtDatabaseNow();
    // The same step as the item's lead of 1 with unit "1", so X3 falls on the horizon and X4 one
    // day beyond it.
    const QDate horizon = today.addMonths(1);
    addInstrument("X1", today); // midnight: already past
    addInstrument("X2", today.addDays(1));
    addInstrument("X3", horizon);
    addInstrument("X4", horizon.addDays(1));
    addInstrument("X5", today.addDays(-1));

    clearItems();
    // The stored statements of a combined item are never used.
    addItem({1, "C", 1, "1", "select nonsense", "select nonsense", true, "器具库",
             "计量器具编号,计量器具名称", "有效日期"});
    const WakeupTree t = tree(today, kScopeClass);
    ASSERT_EQ(t.items.size(), 1);
    EXPECT_EQ(t.items[0].caption, "C->共2") << t.items[0].error.toStdString();
    // The node carries the built statement in place of the unusable stored one, here and for the
    // detail text below.
    EXPECT_EQ(t.items[0].field.countSql,
              MakeWakeupSql(bast, "器具库", "", "有效日期", WakeupSqlForm::Count));
    EXPECT_EQ(t.items[0].field.detailSql, MakeWakeupSql(bast, "器具库", "计量器具编号,计量器具名称",
                                                        "有效日期", WakeupSqlForm::Detail));

    const DueItems due = collect(kScopeClass);
    ASSERT_EQ(due.items.size(), 1);
    EXPECT_EQ(due.lines(), QStringList{"C->共2"});
    EXPECT_EQ(numbers(due.items[0].rows), (QStringList{"X2", "X3"}));
    ASSERT_FALSE(due.items[0].rows.isEmpty());
    // The rows hold just the two columns the item lists and not the full set of the table.
    EXPECT_EQ(due.items[0].rows[0].count(), 2);

    // No lead: nothing lies after now and on or before today.
    RunSql(conn, "update 到期提醒 set 提前数 = 0");
    // With no lead the horizon is today's midnight, so no date can be later than now and still on
    // or before it.
    EXPECT_EQ(captions(tree(today, kScopeClass)), QStringList{"C->共0"});
}

// A combined item over the repairs or the loans counts, for an operator with
// a department scope, the rows whose instrument his scope admits: those
// tables hold no 使用部门层次编号 of their own.
TEST_P(Reminder, CombinedItemsOverRepairsAndLoansTakeTheScopeOfTheirInstruments)
{
    const QDate today = fixClockAtDatabaseNow();
    // R1 fits both scopes, R2 is in another department and R3 in another class. Their own validity
    // dates play no part, since the items look at the repair and loan dates.
    addInstrument("R1", today.addDays(40), "01|", "01|");
    addInstrument("R2", today.addDays(40), "01|", "02|");
    addInstrument("R3", today.addDays(40), "02|", "01|");
    for (const char* number : {"R1", "R2", "R3"}) {
        // Each row carries class 01| itself, even the one for R3, whose instrument is of class
        // 02|. Under both scopes R3 must still drop out, which shows that the class is taken from
        // the instrument and not from the row.
        RunSql(conn,
               "insert into 修理库 (计量器具编号, 计量器具分类层次编号, 修复日期) values (?, '01|', ?)",
               {number, QDateTime(today.addDays(5), QTime(0, 0))});
        RunSql(conn,
               "insert into 器具借用 (计量器具编号, 计量器具分类层次编号, 预定归还日期) "
               "values (?, '01|', ?)",
               {number, QDateTime(today.addDays(5), QTime(0, 0))});
    }
    clearItems();
    // Empty stored statements are enough for a combined item. The lead of one month covers the
    // dates five days ahead.
    addItem({1, "修理", 1, "1", "", "", true, "修理库", "计量器具编号", "修复日期"});
    addItem({2, "借用", 1, "1", "", "", true, "器具借用", "计量器具编号", "预定归还日期"});
    const QString departScope = "(使用部门层次编号 in ('01|'))";
    const QString bothScopes =
        "((计量器具分类层次编号 in ('01|')) and (使用部门层次编号 in ('01|')))";
    // The department scope admits R1 and R3, adding the class leaves R1, and the widest scope
    // takes all three. Repairs and loans must give the same rows.
    const struct
    {
        QString scope;
        QStringList captions;
        QStringList rows;
    } cases[] = {
        {departScope, {"修理->共2", "借用->共2"}, {"R1", "R3"}},
        {bothScopes, {"修理->共1", "借用->共1"}, {"R1"}},
        {WidestScope, {"修理->共3", "借用->共3"}, {"R1", "R2", "R3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.toStdString());
        const WakeupTree t = tree(today, c.scope);
        // Checked before the counts, so that a failed statement shows its reason and not just a
        // caption that differs.
        for (const WakeupNode& node : t.items)
            EXPECT_TRUE(node.error.isEmpty()) << node.error.toStdString();
        EXPECT_EQ(captions(t), c.captions);
        const DueItems due = collect(c.scope);
        ASSERT_EQ(due.items.size(), 2);
        for (const DueItem& item : due.items)
            EXPECT_EQ(numbers(item.rows), c.rows) << item.name.toStdString();
    }
}

// Stored items over a table that holds only the instrument number count the
// rows whose instrument the scope admits; a table with one scope column and
// no number (器具分类, 检定结果统计明细) counts with the column it has. The
// tree's counts and the mail's rows agree.
TEST_P(Reminder, StoredItemsOverNumberOnlyAndOneColumnTablesKeepTheScope)
{
    // S1 fits class 01| and department 01|, S2 only the class and S3 only the department, so each
    // kind of scope picks a different pair.
    addInstrument("S1", d(2030, 1, 1), "01|", "01|");
    addInstrument("S2", d(2030, 1, 1), "01|", "02|");
    addInstrument("S3", d(2030, 1, 1), "02|", "01|");
    // S9 has a row here but no instrument behind it. A scope that looks instruments up by number
    // cannot admit it, and only the widest scope counts it.
    for (const char* number : {"S1", "S2", "S3", "S9"}) // S9: not in the register
        RunSql(conn, "insert into 状态管理 (计量器具编号, 操作类别) values (?, '封存')", {number});
    // One row per level in each table. Either table counts 1 when its column is limited to a
    // single level and 2 when the scope says nothing about that column.
    for (const char* level : {"01|", "02|"}) {
        RunSql(conn,
               "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values (0, "
               "?, ?, ?)",
               {level, QString(level).chopped(1), level});
        RunSql(conn, "insert into 检定结果统计明细 (使用部门层次编号) values (?)", {level});
    }
    clearItems();
    addItem({1, "状态", 0, "2", "select count(*) as countstr from 状态管理 where 1=1",
             "select 计量器具编号 from 状态管理 where 1=1"});
    // The alias lets the shared row reader find the column, although the table has no instrument
    // number.
    addItem({2, "分类", 0, "2", "select count(*) as countstr from 器具分类 where 1=1",
             "select 分类编号 as 计量器具编号 from 器具分类 where 1=1"});
    addItem({3, "统计", 0, "2", "select count(*) as countstr from 检定结果统计明细 where 1=1",
             "select 使用部门层次编号 as 计量器具编号 from 检定结果统计明细 where 1=1"});
    // A part of the scope on a column the table lacks is dropped: the department scope leaves both
    // rows of 器具分类 and one of 检定结果统计明细. This works only for parts joined by and. An or across both
    // columns cannot be taken apart, so those tables give 0.
    const struct
    {
        QString scope;
        QStringList captions;
        QStringList states;
    } cases[] = {
        {"(使用部门层次编号 in ('01|'))", {"状态->共2", "分类->共2", "统计->共1"}, {"S1", "S3"}},
        {"(计量器具分类层次编号 in ('01|'))", {"状态->共2", "分类->共1", "统计->共2"}, {"S1", "S2"}},
        {"((计量器具分类层次编号 in ('01|')) and (使用部门层次编号 in ('01|') or 使用部门层次编号 "
         "is null))",
         {"状态->共1", "分类->共1", "统计->共1"},
         {"S1"}},
        // The form the operator editor stores, read as it stands.
        {"(计量器具分类层次编号 = '02|') and (使用部门层次编号 = '01|' or 使用部门层次编号 = '02|')",
         {"状态->共1", "分类->共1", "统计->共2"},
         {"S3"}},
        // One condition over both columns cannot be split: no row of a
        // table with one column.
        {"(计量器具分类层次编号 = '02|' or 使用部门层次编号 = '02|')",
         {"状态->共2", "分类->共0", "统计->共0"},
         {"S2", "S3"}},
        {WidestScope, {"状态->共4", "分类->共2", "统计->共2"}, {"S1", "S2", "S3", "S9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.toStdString());
        const WakeupTree t = tree(Clock::today(), c.scope);
        for (const WakeupNode& node : t.items)
            EXPECT_TRUE(node.error.isEmpty()) << node.error.toStdString();
        EXPECT_EQ(captions(t), c.captions);
        const DueItems due = collect(c.scope);
        ASSERT_EQ(due.items.size(), 3);
        // Compares only the first item by number; the other two alias a class or department code
        // and are covered by their counts.
        EXPECT_EQ(numbers(due.items[0].rows), c.states);
        for (const DueItem& item : due.items)
            EXPECT_TRUE(item.error.isEmpty()) << item.error.toStdString();
    }
}

// Mailed items whose names clean to one file name, in any case, each keep
// their own attachment with their own rows.
TEST_P(Reminder, CollidingItemNamesKeepTheirOwnAttachments)
{
    Clock::setFixed(QDateTime(d(2025, 3, 1), QTime(7, 59, 2)));
    addInstrument("A1", d(2025, 3, 10));
    addInstrument("B1", d(2025, 3, 10));
    clearItems();
    const QString count = "select count(*) as countstr from 器具库 where 计量器具编号 = '%1'";
    const QString detail = "select 计量器具编号 from 器具库 where 计量器具编号 = '%1'";
    // The slash is cleaned to an underscore, so items 1 to 3 end up with one name. Items 4 and 5
    // differ only in case, which is a collision on a file system that ignores case.
    addItem({1, "外送/内检", 0, "2", count.arg("A1"), detail.arg("A1")});
    addItem({2, "外送_内检", 0, "2", count.arg("B1"), detail.arg("B1")});
    addItem({3, "外送_内检", 0, "2", count.arg("A1"), detail.arg("A1")});
    addItem({4, "Ab", 0, "2", count.arg("A1"), detail.arg("A1")});
    addItem({5, "aB", 0, "2", count.arg("B1"), detail.arg("B1")});
    const DueItems due = collect(WidestScope);
    ASSERT_EQ(due.items.size(), 5);
    const QString stamp = "(2025年03月01日 07时59分02秒)";
    // The first item of a name keeps it plain and the later ones get (2), (3) after the stamp, in
    // item order. Each keeps its own spelling, so aB is not renamed to Ab.
    EXPECT_EQ(due.attachmentNames(),
              (QStringList{"外送_内检" + stamp + ".xls", "外送_内检" + stamp + "(2).xls",
                           "外送_内检" + stamp + "(3).xls", "Ab" + stamp + ".xls",
                           "aB" + stamp + "(2).xls"}));
    const QStringList rows[] = {{"A1"}, {"B1"}, {"A1"}, {"A1"}, {"B1"}};
    // A mix-up of attachments would show here, because items with colliding names select different
    // instruments.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(numbers(due.items[i].rows), rows[i]) << i;
}

// The scope tables are kept per connection and read again after a change of
// the schema, made here or by another program.
TEST_P(Reminder, ScopeTablesFollowAChangeOfTheSchema)
{
    // Asks for the scope tables again on every call, so each check below sees what the connection
    // knows at that point. The entry is returned as a copy, as the list goes away with the loop.
    const auto find = [&](const QString& name) -> std::optional<ScopeTable> {
        for (const ScopeTable& t : ScopeTables(conn))
            if (t.name.compare(name, Qt::CaseInsensitive) == 0)
                return t;
        return std::nullopt;
    };
    ASSERT_TRUE(find("器具库"));
    // The register holds both scope columns and is filtered directly. A table marked byNumber
    // lacks one of them and is scoped through the instrument it names.
    EXPECT_FALSE(find("器具库")->byNumber);
    ASSERT_TRUE(find("修理库"));
    EXPECT_TRUE(find("修理库")->byNumber);
    EXPECT_FALSE(find("外借表"));
    // Another program adds a table, then its missing scope column.
    QSqlDatabase other = otherConnection();
    // Has the number and the department but no class column, so it has to be scoped by number at
    // first.
    RunSql(other, "create table 外借表 (计量器具编号 varchar(50), 使用部门层次编号 varchar(255))");
    ASSERT_TRUE(find("外借表"));
    EXPECT_TRUE(find("外借表")->byNumber);
    // With the class column added the table can be filtered on its own columns, and the kept entry
    // must change from byNumber to direct.
    RunSql(other, "alter table 外借表 add column 计量器具分类层次编号 varchar(255)");
    ASSERT_TRUE(find("外借表"));
    EXPECT_FALSE(find("外借表")->byNumber);
    RunSql(conn, "drop table 外借表");
    // A dropped table has to leave the list as well, or later statements would be scoped against a
    // table that is gone.
    EXPECT_FALSE(find("外借表"));
}

// The tree and the mail scope a table another program made after the last
// count: the schema stamp that comes with the items sees the new table.
TEST_P(Reminder, CountsScopeATableAnotherProgramAdded)
{
    clearItems();
    addItem({1, "外借", 0, "2", "select count(*) as countstr from 外借表",
             "select 计量器具编号 from 外借表"});
    const QString departScope = "(使用部门层次编号 in ('01|'))";
    // The clock is not fixed here, which does no harm: the item's statements contain no date.
    const QDate today = Clock::today();
    // This first count is needed for more than its error: it makes the connection learn the scope
    // tables before the new one exists.
    const WakeupTree before = tree(today, departScope);
    ASSERT_EQ(before.items.size(), 1);
    EXPECT_FALSE(before.items[0].error.isEmpty()); // no such table yet

    QSqlDatabase other = otherConnection();
    RunSql(other, "create table 外借表 (计量器具编号 varchar(50), 计量器具分类层次编号 varchar(255), "
                  "使用部门层次编号 varchar(255))");
    // Both rows are of class 01| and differ in department, so an unscoped count would give 2 where
    // 1 is expected.
    RunSql(other, "insert into 外借表 values ('L1', '01|', '01|'), ('L2', '01|', '02|')");
    const WakeupTree after = tree(today, departScope);
    ASSERT_EQ(after.items.size(), 1);
    EXPECT_TRUE(after.items[0].error.isEmpty()) << after.items[0].error.toStdString();
    EXPECT_EQ(captions(after), QStringList{"外借->共1"});
    const DueItems due = collect(departScope);
    ASSERT_EQ(due.items.size(), 1);
    EXPECT_EQ(numbers(due.items[0].rows), QStringList{"L1"});
    // The table was made by this test, so it is dropped here to leave the schema as it was.
    RunSql(conn, "drop table 外借表");
}

// One failing item must not spoil the rest. In PostgreSQL an error makes the open transaction
// unusable until it is rolled back to a savepoint, so the count of the last item shows that each
// failure was contained.
TEST_P(Reminder, FailingItemIsReportedAndTheOthersCountInsideATransaction)
{
    Clock::setFixed(QDateTime(d(2025, 3, 1), QTime(8, 0)));
    addInstrument("G1", d(2025, 2, 1));
    addInstrument("G2", d(2025, 3, 1));
    clearItems();
    const QString good = "select count(*) as countstr from 器具库 where 有效日期<=curdate";
    // Each entry fails in another way: a missing table, a placeholder in upper case, a result
    // column not called countstr, no result row, two statements, an open comment and a horizon out
    // of range.
    const struct
    {
        const char* name;
        const char* countSql;
        int lead;
    } bad[] = {
        {"坏表", "select count(*) as countstr from 没有的表 where x<=curdate", 0},
        {"大写", "select count(*) as countstr from 器具库 where 有效日期<=CURDATE", 0},
        {"无列", "select count(*) as n from 器具库 where 有效日期<=curdate", 0},
        {"无行", "select 1 as countstr from 器具库 where 1=0", 0},
        {"两条", "select count(*) as countstr from 器具库 where 1=1; delete from 器具库 where 1=1",
         0},
        {"注释", "select count(*) as countstr from 器具库 where 1=1 /*", 0},
        {"超范围", "select count(*) as countstr from 器具库 where 有效日期<=curdate", INT_MAX},
    };
    int id = 1;
    // The unit is years, which matters only for the entry with a lead of INT_MAX; the others have
    // no lead and use the base date.
    for (const auto& b : bad)
        addItem({id++, b.name, b.lead, "0", b.countSql,
                 "select 计量器具编号 from 器具库 where 有效日期<=curdate"});
    // Comes last on purpose, after every failing item, and counts G1 and G2, which are both due on
    // or before 2025-03-01.
    addItem({id++, "好", 0, "2", good, "select 计量器具编号 from 器具库 where 有效日期<=curdate"});

    ASSERT_TRUE(Transactions::begin(conn, this));
    const WakeupTree t = tree(Clock::today(), kScopeClass);
    ASSERT_EQ(t.items.size(), int(std::size(bad)) + 1);
    for (int i = 0; i < int(std::size(bad)); ++i) {
        // A failed item keeps its bare name as caption, with no arrow and no number, so it cannot
        // be taken for a count of 0.
        EXPECT_EQ(t.items[i].caption, bad[i].name);
        EXPECT_FALSE(t.items[i].error.isEmpty()) << bad[i].name;
    }
    EXPECT_EQ(t.items.last().caption, "好->共2");
    EXPECT_EQ(t.failures().size(), int(std::size(bad)));
    EXPECT_TRUE(t.failures()[0].startsWith("坏表: "));

    // Runs in the same transaction, so every bad item fails a second time before the good one is
    // read.
    const DueItems due = collect(kScopeClass);
    EXPECT_EQ(due.lines(), QStringList{"好->共2"});
    EXPECT_EQ(due.failures().size(), int(std::size(bad)));
    // Failed items stay in the collection, and only lines() leaves them out. The good item is
    // therefore found at the end.
    EXPECT_EQ(numbers(due.items.last().rows), (QStringList{"G1", "G2"}));

    // The transaction is still usable, and the second statement never ran.
    addInstrument("G3", d(2025, 1, 1));
    EXPECT_TRUE(Transactions::commit(conn, this));
    // G1, G2 and the G3 added after the failures: the commit kept the new row and neither delete
    // took effect.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 器具库").toInt(), 3);
}

// A stored statement runs as exactly one statement on both kinds, and
// nothing in it can widen the operator's scope.
TEST_P(Reminder, StoredStatementCannotRunASecondStatementOrWidenTheScope)
{
    Clock::setFixed(QDateTime(d(2025, 3, 1), QTime(8, 0)));
    addInstrument("S1", d(2025, 2, 1));                  // in scope
    addInstrument("S2", d(2025, 2, 1), "01|02|", "02|"); // in scope
    addInstrument("O1", d(2025, 2, 1), "02|");           // outside
    addInstrument("O2", d(2025, 2, 1), "03|");           // outside
    clearItems();
    // Each text tries to get past the scope or to add a second statement, by way of comments,
    // brackets, an or, a subquery, a quoted table name, a schema prefix or a union.
    const struct
    {
        const char* name;
        const char* countSql;
    } items[] = {
        {"回车", "select count(*) as countstr from 器具库 --\r; delete from 器具库 where 1=1"},
        {"方括号", "select count(*) as countstr from 器具库 as [x'] /* '"},
        {"或者", "select count(*) as countstr from 器具库 where 1=0 or 1=1"},
        {"子查询", "select (select count(*) from 器具库) as countstr from 器具库 where 1=1"},
        {"文本表名", "select count(*) as countstr from '器具库'"},
        {"限定", "select count(*) as countstr from main.器具库"},
        {"统计", "select count(*) as countstr from 器具库 where 1=1 union all "
                 "select count(*) from 器具库 where 1=1 order by 1 desc"},
    };
    int id = 1;
    // The detail text is the count with its column list replaced by a star. In the subquery entry
    // the phrase does not occur, so that text stays a count.
    for (const auto& item : items)
        addItem({id++, item.name, 0, "2", item.countSql,
                 QString::fromUtf8(item.countSql).replace("count(*) as countstr", "*")});

    // Admits S1 and S2. Both outside instruments are in department 01|, so only the class part
    // keeps them out.
    const QString scope =
        ComposeDataScope("(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')",
                         "(使用部门层次编号 = '01|' or 使用部门层次编号 = '02|')");
    const WakeupTree t = tree(Clock::today(), scope);
    ASSERT_EQ(t.items.size(), int(std::size(items)));
    for (const WakeupNode& node : t.items) {
        SCOPED_TRACE(node.field.name.toStdString());
        // Either refused or counted within the scope: never more than two.
        if (node.error.isEmpty()) {
            // Which entries are refused may depend on the database, so the loop accepts an error
            // but insists on 2 for any count that succeeds.
            EXPECT_EQ(node.caption, node.field.name + "->共2");
        }
    }
    EXPECT_FALSE(t.items[0].error.isEmpty());
    EXPECT_FALSE(t.items[1].error.isEmpty());
    EXPECT_EQ(t.items[2].caption, "或者->共2");
    // Only a filter on the table name itself reaches the inner select. A condition added to the
    // outer where clause would leave the subquery counting all four instruments.
    EXPECT_EQ(t.items[3].caption, "子查询->共2");
    EXPECT_FALSE(t.items[5].error.isEmpty());

    const DueItems due = collect(scope);
    // Looks only at rows that carry an instrument number, since some of these statements return
    // just a count.
    for (const DueItem& item : due.items)
        for (const QSqlRecord& row : item.rows)
            if (row.indexOf("计量器具编号") >= 0) {
                EXPECT_TRUE(row.value("计量器具编号").toString().startsWith("S"))
                    << item.name.toStdString();
            }
    // All four instruments are still there, so the delete hidden in the first entry did not run.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 器具库").toInt(), 4);

    // Prepared as one statement even when handed over directly: a second
    // statement is refused, never run. SQLite reads the carriage return
    // inside the comment, so there the text is one count.
    for (const char* sql :
         {"select count(*) as countstr from 器具库 where 1=1 --\r; delete from 器具库 where 1=1",
          "select count(*) as countstr from 器具库; delete from 器具库 where 1=1"}) {
        QString count;
        QString error;
        // These calls pass neither the text check nor the scope, which leaves the preparation of
        // the statement as the only barrier. Success is allowed on SQLite alone, where the rest of
        // the line is a comment and the count is the full 4.
        if (RunReminderCount(conn, QString::fromUtf8(sql), &count, &error)) {
            EXPECT_EQ(kind(), pSQLite) << sql;
            EXPECT_EQ(count, "4") << sql;
        } else {
            EXPECT_FALSE(error.isEmpty()) << sql;
        }
        EXPECT_EQ(SelectValue(conn, "select count(*) from 器具库").toInt(), 4) << sql;
    }
    QString ignored;
    QString error;
    // Without a comment in front of the semicolon the outcome is the same on both databases:
    // refused.
    EXPECT_FALSE(RunReminderCount(
        conn, "select count(*) as countstr from 器具库; delete from 器具库 where 1=1", &ignored,
        &error));
    QString count;
    // The same count without the second statement goes through, so the refusal above is not due to
    // the first half of the text.
    EXPECT_TRUE(RunReminderCount(conn, "select count(*) as countstr from 器具库", &count, &error))
        << error.toStdString();
    EXPECT_EQ(count, "4");
}

// The class scope "A or B" stored without parentheses stays one condition
// beside the department scope.
TEST_P(Reminder, ComposedScopeBracketsEachPart)
{
    Clock::setFixed(QDateTime(d(2025, 3, 1), QTime(8, 0)));
    addInstrument("A", d(2025, 2, 1), "01|", "01|");
    addInstrument("B", d(2025, 2, 1), "02|", "02|");
    // The class part arrives without brackets and the department part with them. A meets both
    // parts; B meets the class part but is in department 02|, so exactly one instrument is left.
    const QString scope =
        ComposeDataScope("计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '02|'",
                         "(使用部门层次编号 = '01|')");
    // Appended to a where clause as it stands, the way plain statements use the composed scope,
    // without the with clause the reminders use.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 器具库 where 1=1 and " + scope).toInt(), 1);
    // The built-in items are still present, and index 1 is the one for overdue instruments.
    EXPECT_EQ(captions(tree(Clock::today(), scope))[1], "已超期器具->共1");
}

// A combined item's names go into SQL text, so a date column has to be known both to the field
// table and to the database. Each refusal leaves the other items countable.
TEST_P(Reminder, NamesOutsideTheFieldTableOrTheCatalogueAreRefused)
{
    const QDate today = fixClockAtDatabaseNow();
    // One date column only the field table knows, one only the table has.
    RunSql(conn, "insert into 字段表 (表名, 列名, 标题名, 字段类型) values ('器具库', '幽灵日期', "
                 "'幽灵日期', '日期')");
    // The column really exists but has no entry in the field table, the reverse of the row
    // inserted above.
    RunSql(conn, "alter table 器具库 add 新日期 " + bast.ColumnType("datetime"));
    addInstrument("K1", today.addDays(10));
    clearItems();
    // The table is judged first, then the date column and then the column list, and each has its
    // own reason. A column that exists but holds names is refused as a date column too.
    const struct
    {
        const char* table;
        const char* columns;
        const char* dateColumn;
        const char* refusal; // the start of the reason
    } cases[] = {
        {"器具库; delete from 器具库", "计量器具编号", "有效日期", "提醒项目库无效"},
        {"没有的表", "计量器具编号", "有效日期", "提醒项目库无效"},
        {"", "计量器具编号", "有效日期", "提醒项目库无效"},
        {"器具库", "计量器具编号", "有效日期>0 or 1=1", "提醒查询字段无效"},
        {"器具库", "计量器具编号", "计量器具名称", "提醒查询字段无效"},
        {"器具库", "计量器具编号", "幽灵日期", "提醒查询字段无效"},
        {"器具库", "计量器具编号", "新日期", "提醒查询字段无效"},
        {"器具库", "计量器具编号", "", "提醒查询字段无效"},
        {"器具库", "计量器具编号,(select PW from login)", "有效日期", "提醒项目的字段名无效"},
        {"器具库", "计量器具编号,没有的列", "有效日期", "提醒项目的字段名无效"},
        {"器具库", "计量器具编号,,计量器具名称", "有效日期", "提醒项目的字段名无效"},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        addItem({id, "项目" + QString::number(id), 1, "1", "", "", true, c.table, c.columns,
                 c.dateColumn});
    }
    // A valid item after all the refused ones. K1 falls due in ten days, within the lead of one
    // month, so it counts 1.
    addItem({id + 1, "好", 1, "1", "", "", true, "器具库", "计量器具编号", "有效日期"});

    const WakeupTree t = tree(Clock::today(), kScopeClass);
    ASSERT_EQ(t.items.size(), int(std::size(cases)) + 1);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Names the three inputs in a failure message, as the item names are only numbered.
        SCOPED_TRACE(std::string(cases[i].table) + " / " + cases[i].columns + " / " +
                     cases[i].dateColumn);
        EXPECT_TRUE(t.items[i].error.startsWith(QString::fromUtf8(cases[i].refusal)))
            << t.items[i].error.toStdString();
        // A refused item carries no statement at all, so nothing that uses the node later can run
        // one built from these names.
        EXPECT_TRUE(t.items[i].field.countSql.isEmpty());
        EXPECT_TRUE(t.items[i].field.detailSql.isEmpty());
    }
    EXPECT_EQ(t.items.last().caption, "好->共1") << t.items.last().error.toStdString();
    EXPECT_EQ(collect(kScopeClass).lines(), QStringList{"好->共1"});
    // K1 is still there, so the delete written into the table name was never executed.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 器具库").toInt(), 1);
}

// Keeps the benchmark's helpers honest: the counts they get from the database must equal counts
// made here in plain C++ over the same generated instruments.
TEST_P(Reminder, BenchmarkRegisterAndCountingPathOnAThousandInstruments)
{
    const QDate base = d(2025, 3, 1);
    const QList<bench::Instrument> instruments = bench::GenerateInstruments(1000, base);
    bench::InsertInstruments(conn, instruments);

    // The built-in items, counted here by their meaning.
    const std::function<bool(const bench::Instrument&)> rules[] = {
        [&](const bench::Instrument& i) { return i.validUntil == base; },
        [&](const bench::Instrument& i) { return i.validUntil < base; },
        [&](const bench::Instrument& i) { return i.validUntil <= d(2025, 4, 1); },
        [&](const bench::Instrument& i) { return i.workState == "待检"; },
    };
    QStringList all;
    QStringList inScope;
    // The rules stand in the order of the built-in items, because the lists are compared by
    // position. The third rule's 2025-04-01 is the base date plus one month.
    for (const auto& rule : rules) {
        int n = 0;
        int scoped = 0;
        for (const bench::Instrument& i : instruments) {
            if (rule(i)) {
                ++n;
                scoped += bench::InOperatorScope(i) ? 1 : 0;
            }
        }
        // The scope must admit some of the matching instruments but not all. Otherwise a count
        // that ignored the scope, or one that always gave 0, could pass the comparison below.
        EXPECT_GT(scoped, 0);
        EXPECT_LT(scoped, n);
        all << QString::number(n);
        inScope << QString::number(scoped);
    }

    const QStringList statements = bench::BuiltInCountStatements(conn, bast, base);
    // The same statements without a scope must give the totals over the whole register.
    EXPECT_EQ(bench::BareCounts(conn, statements), all);
    EXPECT_EQ(bench::ScopedCounts(conn, bast, base, bench::OperatorScope()), inScope);
    // The plan is asked for the overdue statement after the scope has been applied, the form that
    // runs in practice. Its text differs between databases, so only its presence is checked.
    const QString plan =
        bench::QueryPlan(conn, WakeupRunnableSql(conn, statements[1], bench::OperatorScope()));
    EXPECT_FALSE(plan.isEmpty());
}

// TEST_P bodies run only for a suite that is instantiated with parameters. The plain TEST cases of
// ReminderRule need no database and are not affected.
KELVORA_DB_TEST_SUITE(Reminder);
