// Texts longer than their column are refused by the statement helpers on
// both kinds alike, before they reach the database, in the system's words.
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

using namespace kelvora;

class TextLengthTest : public test::DataModuleTest
{
protected:
    int departs() { return SelectValue(db(), "select count(*) from 部门表").toInt(); }
};

// Each write shape: what it refuses (the column and its limit) and what it
// lets through; nothing refused is stored.
TEST_P(TextLengthTest, PlainInsertsAndUpdatesRefuseTextsTheirColumnCannotHold)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values (0, '仓库', 'C1', 'C1|')");
    const QString ten = "0123456789";
    const QString fifty(50, QChar(u'名'));
    const QString wide = QString::fromUtf8("𝔸").repeated(10); // ten characters, twenty UTF-16 units
    struct Case
    {
        const char* sql;
        QVariantList values;
        QString column; // empty: runs
        int limit;
    };
    const Case cases[] = {
        {"insert into 部门表 (parid, departname, departcode) values (?, ?, ?)", {0, "甲", ten + "X"}, "departcode", 10},
        {"INSERT INTO \"部门表\" (\"departname\", departcode) VALUES (?, ?)", {fifty + "名", "C2"}, "departname", 50},
        {"insert into 部门表 (parid, departname, departcode, 部门层次编号) values (0, ?, ?, ?)",
         {"乙", "C3", QString(256, QChar('x'))}, "部门层次编号", 255},
        {"update 部门表 set departname = ?, departcode = ? where departcode = 'C1'", {"仓库", ten + "1"}, "departcode", 10},
        {"update 部门表 set departname=? where sysid > ?", {fifty + "x", 0}, "departname", 50},
        // What fits, counted in characters; a long text in a condition or
        // in an expression is no column's value.
        {"insert into 部门表 (parid, departname, departcode) values (?, ?, ?)", {0, fifty, ten}, {}, 0},
        {"insert into 部门表 (parid, departname, departcode) values (?, ?, ?)", {0, "丙", wide}, {}, 0},
        {"update 部门表 set departname = ? where departname = ?", {"丁", fifty + fifty}, {}, 0},
        {"update 部门表 set 部门描述 = ? where departcode = ?", {QString(5000, QChar('d')), "C1"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const int before = departs();
        try {
            RunSql(db(), c.sql, c.values);
            EXPECT_TRUE(c.column.isEmpty());
        } catch (const DbError& e) {
            ASSERT_FALSE(c.column.isEmpty()) << e.what();
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::TooLong);
            EXPECT_EQ(e.column, c.column);
            EXPECT_EQ(e.table, "部门表");
            EXPECT_EQ(e.maxChars, c.limit);
            EXPECT_TRUE(DBErrorText(e).endsWith(
                QString("最多只能有%1个字符，超过了允许的长度，请核对！").arg(c.limit)))
                << DBErrorText(e).toStdString();
            EXPECT_EQ(departs(), before);
        }
    }
    EXPECT_EQ(SelectValue(db(), "select departcode from 部门表 where departname = '丙'").toString(), wide);
    EXPECT_EQ(SelectValue(db(), "select departcode from 部门表 where departname = '仓库'").toString(), "C1");

    // A set of prepared statements checks each run, and the refusal leaves
    // the transaction usable.
    {
        Savepoint part(db());
        PreparedStatements statements(db());
        const QString insert = "insert into 部门表 (parid, departname, departcode) values (0, ?, ?)";
        statements.run(insert, {"戊", "P1"});
        EXPECT_THROW(statements.run(insert, {"己", ten + ten}), DbError);
        statements.run(insert, {"庚", "P2"});
        part.commit();
    }
    EXPECT_EQ(SelectValue(db(), "select count(*) from 部门表 where departcode in ('P1', 'P2')").toInt(), 2);
}

// The limits are read once; a column another program widened meanwhile
// takes the longer text, and a schema change made here is seen at once.
TEST_P(TextLengthTest, AWidenedColumnTakesTheLongerText)
{
    const QString eleven = "ABCDEFGHIJK";
    EXPECT_THROW(RunSql(db(), "insert into 部门表 (parid, departcode) values (0, ?)", {eleven}), DbError);
    // A column another program added since is known at its first write.
    RunSql(otherConnection(), "alter table 部门表 add column 简称 varchar(4)");
    try {
        RunSql(db(), "update 部门表 set 简称 = ? where sysid = ?", {"一二三四五", 1});
        ADD_FAILURE() << "a text of five characters went into a column of four";
    } catch (const DbError& e) {
        EXPECT_EQ(e.column, "简称");
        EXPECT_EQ(e.maxChars, 4);
    }
    RunSql(db(), "update 部门表 set 简称 = ? where sysid = ?", {"一二三四", 1});
    if (isPostgres()) {
        QSqlDatabase other = otherConnection();
        RunSql(other, "alter table 部门表 alter column departcode type varchar(20)");
        RunSql(db(), "insert into 部门表 (parid, departcode) values (0, ?)", {eleven});
        RunSql(db(), "alter table 部门表 alter column departname type varchar(5)");
    } else {
        // SQLite changes a column's declared type only by making the table anew.
        RunSql(db(), "create table 窄表 (名称 varchar(5))");
        RunSql(db(), "insert into 窄表 (名称) values (?)", {"12345"});
        EXPECT_THROW(RunSql(db(), "insert into 窄表 (名称) values (?)", {"123456"}), DbError);
        RunSql(db(), "drop table 窄表");
        RunSql(db(), "create table 窄表 (名称 varchar(8))");
        RunSql(db(), "insert into 窄表 (名称) values (?)", {"123456"});
        RunSql(db(), "drop table 窄表");
        RunSql(db(), "create table 窄表 (名称 varchar(3))");
        EXPECT_THROW(RunSql(db(), "insert into 窄表 (名称) values (?)", {"1234"}), DbError);
        return;
    }
    EXPECT_THROW(RunSql(db(), "update 部门表 set departname = ? where departcode = ?", {"123456", eleven}),
                 DbError);
}

KELVORA_DB_TEST_SUITE(TextLengthTest);
