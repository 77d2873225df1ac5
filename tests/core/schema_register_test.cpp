// The shipped register and master-data tables: their unique keys, the
// dictionary seeds, the field-table rows of their lists and the indexes the
// register filters rely on, on both kinds.
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <QDate>
#include <QSet>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Both the catalogue's names and the field table's are lower-cased before they are compared, so a
// difference in case alone never counts as a missing column. The set drops the column order, which
// the callers do not need.
QSet<QString> lowerColumns(const QSqlDatabase& db, const QString& table)
{
    QSet<QString> out;
    for (const QString& c : TableColumns(db, table))
        out.insert(c.toLower());
    return out;
}

// The plan of a select as one text: EXPLAIN QUERY PLAN details on SQLite,
// the EXPLAIN lines on PostgreSQL.
QString planOf(const QSqlDatabase& db, const QString& select)
{
    const bool lite = KindOf(db) == pSQLite;
    QStringList lines;
    // SQLite answers with four fields, the readable step being the last (field 3), while
    // PostgreSQL gives one text field (field 0). Joining the lines lets a caller search the whole
    // plan for an index name without knowing which step uses it.
    for (const QSqlRecord& r : SelectRows(
             db,
             (lite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + select))
        lines << r.value(lite ? 3 : 0).toString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The tests count rows exactly and insert fixed keys, so each needs the database as shipped,
// without rows left behind by another test.
class SchemaRegister : public test::DbTest
{
};

TEST_P(SchemaRegister, UniqueKeysRejectADuplicate)
{
    struct Case
    {
        const char* table;
        const char* insert; // one value, the key
    };
    const Case cases[] = {
        {"器具库", "insert into 器具库 (计量器具编号, 计量器具名称) values (?, '万用表')"},
        {"人员管理", "insert into 人员管理 (人员编号, 姓名) values (?, '张三')"},
        {"部门表", "insert into 部门表 (parid, departname, departcode) values (0, '生产部', ?)"},
        {"器具分类", "insert into 器具分类 (parid, 分类名称, 分类编号) values (0, '电学', ?)"},
    };
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        RunSql(conn, c.insert, {QStringLiteral("K0001")});
        // This row differs from the first only in its key. That it goes in shows that the constant
        // columns, such as the name, may repeat, so the refusal below is due to the key.
        RunSql(conn, c.insert, {QStringLiteral("K0002")});
        try {
            RunSql(conn, c.insert, {QStringLiteral("K0001")});
            ADD_FAILURE() << "the unique key let a duplicate in";
        } catch (const DbError& e) {
            // The list is emptied first so that the comparison below sees only the text that
            // TranslateDBError shows for this error, not one from an earlier case.
            messages->clear();
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Duplicate);
            EXPECT_TRUE(TranslateDBError(e));
            EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
        }
        // Two rows are left, K0001 and K0002: the refused insert added nothing. The number also
        // relies on the table shipping empty.
        EXPECT_EQ(SelectValue(conn, QStringLiteral("select count(*) from %1").arg(c.table)).toInt(),
                  2);
    }
}

TEST_P(SchemaRegister, DictionarySeedsLinkValuesToTheirItems)
{
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();

    // Items carry 数据标志 0 and stand at the top of the tree, so none may have a parent other than 0.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 数据字典表 where 数据标志 = 0 and parid <> 0")
                  .toInt(),
              0);
    // Every value hangs below an item of its own group.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 数据字典表 v left join 数据字典表 i "
                                "on i.sysid = v.parid where v.数据标志 = 1 and (i.sysid is null "
                                "or i.数据标志 <> 0 or i.parid <> 0 or i.类别 <> v.类别)")
                  .toInt(),
              0);
    // The number is fixed, so adding or removing a seeded value means changing it here too.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 数据字典表 where 数据标志 = 1").toInt(), 34);
    // An item name may occur only once in the whole table, not just within its group, because the
    // lookup of 存放地点 further down finds its item by name alone.
    EXPECT_EQ(SelectValue(conn, "select count(*) from (select 项目名称 from 数据字典表 where "
                                "数据标志 = 0 group by 项目名称 having count(*) > 1) d")
                  .toInt(),
              0);

    // The pick-list statement of the register's 状态 column yields the seeded
    // values in their order.
    const QString stateSql =
        SelectValue(conn, "select 字典表sql from 字段表 where 表名 = '器具库' and 列名 = '状态'")
            .toString();
    // The statement is run exactly as the field table stores it, so a broken statement fails here
    // as well as a wrong seed.
    QStringList states;
    for (const QSqlRecord& r : SelectRows(conn, stateSql))
        states << r.value(0).toString();
    EXPECT_EQ(states, (QStringList{"在用", "封存", "报废", "禁用", "遗失"}));

    // A value added the way the dictionary window adds one (parent and group
    // only) gets a fresh key past the seeds and counts as a value.
    const int item = SelectValue(conn, "select sysid from 数据字典表 where 项目名称 = '存放地点' "
                                       "and 数据标志 = 0")
                         .toInt();
    RunSql(conn, "insert into 数据字典表 (parid, 类别, 内容) values (?, '器具', '一库')", {item});
    // The insert names neither sysid nor 数据标志 nor 系统锁定, so the three values read back are the ones
    // the database filled in by itself.
    const QSqlRecord added =
        SelectRows(conn, "select sysid, 数据标志, 系统锁定 from 数据字典表 where 内容 = '一库'")
            .value(0);
    EXPECT_GT(added.value(0).toInt(), 154);
    EXPECT_EQ(added.value(1).toInt(), 1);
    EXPECT_EQ(added.value(2).toInt(), 0);
}

TEST_P(SchemaRegister, FieldTableRowsMatchTheirTables)
{
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();
    // Each name serves twice: as the table whose columns are read and as the 表名 value that selects
    // its field-table rows.
    const QStringList modules = {"器具库",   "状态管理", "检定周期修改记录", "人员管理",
                                 "器具种别", "检验规范", "计量标准",         "环境状况记录库",
                                 "检定单位", "修理单位"};
    for (const QString& module : modules) {
        SCOPED_TRACE(module.toStdString());
        const QSet<QString> columns = lowerColumns(conn, module);
        // Without columns every row below would be reported as wrong, so the test stops here and
        // leaves the remaining modules unchecked.
        ASSERT_FALSE(columns.isEmpty());
        const auto rows =
            SelectRows(conn,
                       "select 列名, 字典表标志, 字典表sql from 字段表 where 表名 = ? "
                       "order by sysid",
                       {module});
        QSet<QString> registered;
        for (const QSqlRecord& r : rows) {
            const QString column = r.value(0).toString();
            EXPECT_TRUE(columns.contains(column.toLower())) << column.toStdString();
            registered.insert(column.toLower());
            if (r.value(1).toInt() == 1) { // the pick-list statement runs on this kind
                EXPECT_NO_THROW(SelectRows(conn, r.value(2).toString())) << column.toStdString();
            }
        }
        // The set drops repeats and the row list keeps them. If three rows name only two columns,
        // the sizes are 2 and 3 and the check fails, also when the repeat differs only in case.
        EXPECT_EQ(registered.size(), rows.size());
        // Every column but the key and the photo is listed.
        QSet<QString> unlisted = columns - registered;
        // Removing a name that is not in the set does nothing, so the same lines serve tables
        // whose key is id and tables whose key is sysid.
        unlisted.remove("id");
        unlisted.remove("sysid");
        unlisted.remove("图片");
        EXPECT_TRUE(unlisted.isEmpty()) << QStringList(unlisted.values()).join(',').toStdString();
    }

    // The rows whose presence tells the login upgrade that this field table
    // is current, so that it keeps it.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 字段表 where 表名 = '器具库' and 列名 = "
                                "'存放地点' and 字典表sql like '%字典表%'")
                  .toInt(),
              1);
    // Five pairs of table and column are named, three of them in 器具库, and one row is expected for
    // each.
    EXPECT_EQ(SelectValue(conn,
                          "select count(*) from 字段表 where (表名 = '状态管理' and 列名 = "
                          "'操作原因') or (表名 = '检定周期修改记录' and 列名 = '操作类别') or "
                          "(表名 = '器具库' and 列名 in ('检定日期1', '检定周期值1', "
                          "'预定归还日期'))")
                  .toInt(),
              5);
}

TEST_P(SchemaRegister, RegisterFiltersUseAnIndex)
{
    TDM& dm = openDataModule();
    QSqlDatabase conn = dm.ADOConnection();
    // The dates are written into the conditions as literals because planOf takes the finished text
    // of a select and binds no values.
    const TBast& b = dm.Bast1;
    const QStringList states = {"正常", "待检", "正在检定", "检后待修"};
    ASSERT_TRUE(conn.transaction());
    // The remainders spread the values so that a filter picks out a small part of the rows. Row 42
    // gets QJ00042, class 02|0|, department 12|2|, the date 2024-02-12, the state 正在检定 and 在用;
    // only every fiftieth row, 40 in all, is 封存.
    for (int i = 0; i < 2000; ++i)
        RunSql(conn,
               "insert into 器具库 (计量器具编号, 计量器具分类层次编号, 使用部门层次编号, "
               "有效日期, 维修检定状态, 状态) values (?, ?, ?, ?, ?, ?)",
               {QStringLiteral("QJ%1").arg(i, 5, 10, QLatin1Char('0')),
                QStringLiteral("%1|%2|").arg(i % 40, 2, 10, QLatin1Char('0')).arg(i % 7),
                QStringLiteral("%1|%2|").arg(i % 30, 2, 10, QLatin1Char('0')).arg(i % 5),
                QDate(2024, 1, 1).addDays(i % 700), states[i % states.size()],
                i % 50 == 0 ? QStringLiteral("封存") : QStringLiteral("在用")});
    ASSERT_TRUE(conn.commit());
    if (isPostgres()) {
        // The planner needs statistics on the new rows, and on a table this small it may still
        // prefer to read everything. Turning sequential scans off makes it choose an index
        // wherever the condition can use one, which is what is tested. The setting holds for this
        // connection's session.
        RunSql(conn, "analyze 器具库");
        RunSql(conn, "set enable_seqscan = off");
    }

    struct Case
    {
        QString where;
        QString index;
    };
    // The plan has to mention the named index, but may mention others beside it. Where a scope is
    // combined with a date range, the index on the date is the one required.
    const Case cases[] = {
        // the reminder count within an operator's class scope
        {"计量器具分类层次编号 like '01|%' and 有效日期 > " + b.DateLiteral(QDate(2024, 3, 1)) +
             " and 有效日期 <= " + b.DateLiteral(QDate(2024, 3, 31)),
         "ix_器具库_有效日期"},
        {"(使用部门层次编号 like '02|%' or 使用部门层次编号 is null) and 有效日期 <= " +
             b.DateLiteral(QDate(2024, 1, 15)),
         "ix_器具库_有效日期"},
        {"使用部门层次编号 = '03|1|'", "ix_器具库_使用部门层次编号"},
        {"计量器具分类层次编号 = '04|2|'", "ix_器具库_计量器具分类层次编号"},
        {"维修检定状态 = '待检'", "ix_器具库_维修检定状态"},
        {"状态 = '封存'", "ix_器具库_状态"},
        {"计量器具编号 = 'QJ00042'", "ux_器具库_计量器具编号"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where.toStdString());
        const QString plan = planOf(conn, "select count(*) from 器具库 where " + c.where);
        EXPECT_TRUE(plan.contains(c.index, Qt::CaseInsensitive)) << plan.toStdString();
    }
}

KELVORA_DB_TEST_SUITE(SchemaRegister);
