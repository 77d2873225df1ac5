#include "core/dataset.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"
#include "tests/support/logcapture.h"

#include <QSqlDriver>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace kelvora;

namespace {

QSqlError withCode(const QString& code)
{
    return QSqlError("driver text", "database text", QSqlError::StatementError, code);
}

} // namespace

TEST(TranslateDBError, RecognisesErrorsByTheirCodes)
{
    struct Case
    {
        TDBObject kind;
        QString code;
        QString statement;
        bool handled;
        QString shown; // empty: nothing shown
    };
    const QString dup = "您输入的数据已经存在，请核对！";
    const QString ref = "您输入的数据在其他地方已经引用，不能对其操作！";
    const QString busy = "数据库正被其他程序使用，请稍后再试！";
    const QString lost = "与数据库服务器的联接已中断，请检查网络和服务器后重试！";
    const QString lostWork =
        "与数据库服务器的联接已中断，尚未保存的数据已丢失，请检查网络和服务器后重新录入！";
    const QString conflict = "其他用户正在同时修改相关的数据，本次操作没有完成，请重试！";
    const QString full = "数据库所在的磁盘空间已满，数据没有保存，请清理磁盘空间后重试！";
    const QString io = "读写数据库时发生磁盘错误，数据没有保存，请检查磁盘后重试！";
    const Case cases[] = {
        {pPostgres, "23505", "insert into t values (1)", true, dup},
        {pSQLite, "2067", "insert into t values (1)", true, dup},
        {pSQLite, "1555", "insert into t values (1)", true, dup},
        {pPostgres, "23503", "delete from t", true, ref},
        {pSQLite, "787", "delete from t", true, ref},
        {pPostgres, "42501", "select * from t", true, "您没有查询操作的权限！"},
        {pPostgres, "42501", "  delete from t", true, "您没有删除操作的权限！"},
        {pPostgres, "42501", "UPDATE t set a=1", true, "您没有更新操作的权限！"},
        {pPostgres, "42501", "insert into t values (1)", true, "您没有新增操作的权限！"},
        {pPostgres, "42501", "call p()", true, "您没有执行过程操作的权限！"},
        {pPostgres, "42501", "vacuum", true, "您没有此操作的权限！"},
        {pSQLite, "8", "update t set a=1", true, "您没有更新操作的权限！"},
        {pSQLite, "23", "select 1", true, "您没有查询操作的权限！"},
        // A cancelled operation is handled without a word.
        {pPostgres, "57014", "select 1", true, ""},
        {pSQLite, "9", "select 1", true, ""},
        // Another program holds the database (SQLite busy, locked, a busy
        // snapshot) or a lock wait ran out.
        {pSQLite, "5", "insert into t values (1)", true, busy},
        {pSQLite, "6", "update t set a=1", true, busy},
        {pSQLite, "517", "insert into t values (1)", true, busy},
        {pPostgres, "55P03", "update t set a=1", true, busy},
        // A broken server connection, with or without a transaction open.
        {pPostgres, "08006", "select 1", true, lost},
        {pPostgres, "57P01", "select 1", true, lost},
        {pPostgres, "08007", "insert into t values (1)", true, lostWork},
        // What the operator entered breaks a rule of the table.
        {pSQLite, "1299", "insert into t values (1)", true, "有必须填写的数据没有填写，请核对！"},
        {pPostgres, "23502", "insert into t values (1)", true, "有必须填写的数据没有填写，请核对！"},
        {pSQLite, "275", "insert into t values (1)", true, "您输入的数据不符合要求，请核对！"},
        {pPostgres, "23514", "insert into t values (1)", true, "您输入的数据不符合要求，请核对！"},
        {pPostgres, "22001", "insert into t values (1)", true, "您输入的文字超过了允许的长度，请核对！"},
        {pSQLite, "18", "insert into t values (1)", true, "您输入的文字超过了允许的长度，请核对！"},
        {pPostgres, "22003", "insert into t values (1)", true, "您输入的数值超出了允许的范围，请核对！"},
        {pPostgres, "22008", "insert into t values (1)", true, "您输入的日期超出了允许的范围，请核对！"},
        // Work that crossed another user's, and a database that cannot write.
        {pPostgres, "40P01", "update t set a=1", true, conflict},
        {pPostgres, "40001", "update t set a=1", true, conflict},
        {pSQLite, "13", "insert into t values (1)", true, full},
        {pPostgres, "53100", "insert into t values (1)", true, full},
        {pSQLite, "10", "select 1", true, io},
        {pSQLite, "522", "select 1", true, io}, // SQLITE_IOERR_SHORT_READ
        {pPostgres, "58030", "select 1", true, io},
        // Everything else is the caller's to report.
        {pSQLite, "19", "insert into t values (1)", false, ""},
        {pSQLite, "1", "select", false, ""},
        {pPostgres, "42P01", "select * from missing", false, ""},
        {pPostgres, "", "select", false, ""},
        // An SQLSTATE read as a SQLite code, or the reverse, is not recognised.
        {pSQLite, "23505", "insert", false, ""},
        {pPostgres, "2067", "insert", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + c.statement.toStdString());
        test::ScopedMessageRecorder rec;
        EXPECT_EQ(TranslateDBError(withCode(c.code), c.kind, c.statement), c.handled);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(rec->entries().isEmpty());
        } else {
            ASSERT_EQ(rec->entries().size(), 1);
            EXPECT_EQ(rec->entries()[0].text, c.shown);
            EXPECT_EQ(rec->entries()[0].caption, "系统提示");
            EXPECT_EQ(rec->entries()[0].style, mb::IconInformation);
        }
    }
}

TEST(ShowMessageBox, StyleIsIconPlusButtons)
{
    test::ScopedMessageRecorder rec;
    rec->answer(mb::IdCancel);
    EXPECT_EQ(ShowMessageBox("停", "系统提示", true, mb::OkCancel), mb::IdCancel);
    EXPECT_EQ(ShowMessageBox("好"), mb::IdOk);
    ASSERT_EQ(rec->entries().size(), 2);
    EXPECT_EQ(rec->entries()[0].style, mb::IconError + mb::OkCancel);
    EXPECT_EQ(rec->entries()[1].style, mb::IconInformation);
    EXPECT_EQ(rec->entries()[1].caption, "系统提示");
}

// Real constraint violations of both kinds come back as the fixed texts.
class DbErrorOnDatabase : public test::DbTest
{
};

TEST_P(DbErrorOnDatabase, DuplicateKeyGivesTheDuplicateText)
{
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();
    RunSql(conn, "insert into login (UserName) values (?)", {QStringLiteral("王五")});
    try {
        RunSql(conn, "insert into login (UserName) values (?)", {QStringLiteral("王五")});
        FAIL() << "the unique key let a duplicate in";
    } catch (const DbError& e) {
        messages->clear();
        EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Duplicate);
        EXPECT_TRUE(TranslateDBError(e));
        EXPECT_EQ(messages->texts(), QStringList{"您输入的数据已经存在，请核对！"});
    }
}

TEST_P(DbErrorOnDatabase, OtherFailuresAreLeftToTheCaller)
{
    TDM& dm = openDataModule();
    try {
        RunSql(dm.ADOConnection(), "select no_such_column from login");
        FAIL();
    } catch (const DbError& e) {
        messages->clear();
        EXPECT_FALSE(TranslateDBError(e));
        EXPECT_TRUE(messages->entries().isEmpty());
    }
}

// Where the operator reads a fixed text instead of the database's own
// words (a recognised error, or a failure the window answers with its own
// text), those words go to the error log with the statement's name: never
// a value bound to the statement, written in it, or quoted back by the
// database (PostgreSQL's DETAIL lines, an input it could not read).
TEST_P(DbErrorOnDatabase, AFixedTextLeavesTheDatabasesWordsInTheLog)
{
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();
    RunSql(conn, "insert into login (UserName) values (?)", {QStringLiteral("秘密王五")});
    const struct
    {
        const char* name;
        bool postgresOnly;
        QString sql;
        QVariantList values;
        QString shown;
        QStringList logged;
    } cases[] = {
        {"duplicate key",
         false,
         "insert into login (UserName) values (?)",
         {"秘密王五"},
         "您输入的数据已经存在，请核对！",
         {isPostgres() ? "duplicate key value violates unique constraint"
                       : "UNIQUE constraint failed",
          isPostgres() ? "(23505)" : "(2067)",
          "statement: insert into login (UserName) values (?)"}},
        {"unknown column",
         false,
         "select * from login where UserName = '秘密' and no_such_column = 7",
         {},
         "获取数据失败，请重试！",
         {isPostgres() ? "column \"no_such_column\" does not exist"
                       : "no such column: no_such_column",
          "statement: select * from login where UserName = ? and no_such_column = ?"}},
        {"input it could not read",
         true,
         "select * from login where sysid = ?",
         {"秘密12"},
         "获取数据失败，请重试！",
         {"invalid input syntax for type integer", "(22P02)",
          "statement: select * from login where sysid = ?"}},
    };
    for (const auto& c : cases) {
        if (c.postgresOnly && !isPostgres())
            continue;
        SCOPED_TRACE(c.name);
        messages->clear();
        test::LogCapture log;
        try {
            RunSql(conn, c.sql, c.values);
            ADD_FAILURE() << "the statement ran";
            continue;
        } catch (const DbError& e) {
            ShowReadFailure(e);
        }
        EXPECT_EQ(messages->texts(), QStringList{c.shown});
        ASSERT_EQ(log.lines().size(), 1) << log.text().toStdString();
        const QString line = log.text();
        EXPECT_TRUE(line.contains(isPostgres() ? "PostgreSQL" : "SQLite")) << line.toStdString();
        EXPECT_TRUE(line.contains(c.shown)) << line.toStdString();
        for (const QString& part : c.logged)
            EXPECT_TRUE(line.contains(part)) << part.toStdString() << " in " << line.toStdString();
        EXPECT_FALSE(line.contains("秘密")) << line.toStdString();
    }
}

namespace {

// An SQL function of the test's SQLite connection that fails with the result
// code it is given: the way to meet an I/O error without a broken disk.
void failWithCode(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_result_error_code(context, sqlite3_value_int(argv[0]));
}

} // namespace

// Each kind of failure a user can meet, raised by a real failing statement
// of the kind, reaches him in the system's words, naming the field by its
// caption where the database names the column.
TEST_P(DbErrorOnDatabase, EveryErrorClassIsSaidInTheSystemsWords)
{
    TDM& dm = openDataModule();
    const QSqlDatabase conn = dm.ADOConnection();
    RunSql(conn, QStringLiteral("create table 错误测试 (名称 varchar(10) not null, 数量 int check "
                                "(数量 > 0), 备注 varchar(10), 日期 %1)")
                     .arg(isPostgres() ? "timestamp(0)" : "text"));
    // The field table names the column 名称 as the lists show it; 备注 has no row.
    RunSql(conn, "insert into 字段表 (表名, 列名, 标题名) values ('错误测试', '名称', '器具名称')");

    struct Case
    {
        const char* what;
        std::function<void()> fail;
        QString shown;
    };
    const auto insert = [&](const QString& columns, const QVariantList& values) {
        return [=] {
            RunSql(conn,
                   "insert into 错误测试 (" + columns + ") values (" +
                       QStringList(values.size(), "?").join(',') + ")",
                   values);
        };
    };
    QList<Case> cases = {
        {"not null", insert("备注", {"x"}), "器具名称不能为空！"},
        {"check", insert("名称, 数量", {"x", -1}), "您输入的数据不符合要求，请核对！"},
        {"NUL", insert("名称", {QString("a") + QChar(0) + "b"}),
         "您输入的文字中含有空字符（NUL），不能保存，请删除后重试！"},
        // Refused before the database on both kinds, naming the field and its limit.
        {"too long", insert("名称", {QString(11, QChar(0x540d))}),
         "“器具名称”最多只能有10个字符，超过了允许的长度，请核对！"},
    };
    if (isPostgres()) {
        QSqlDatabase other = otherConnection();
        RunSql(conn, "insert into 错误测试 (名称, 数量) values ('行', 1)");
        cases << Case{"overflow", insert("名称, 数量", {"x", 3000000000LL}),
                      "您输入的数值超出了允许的范围，请核对！"}
              << Case{"date", insert("名称, 日期", {"x", "2020-13-45 00:00:00"}),
                      "您输入的日期超出了允许的范围，请核对！"}
              << Case{"serialization",
                      [&] {
                          RunSql(conn, "begin isolation level repeatable read");
                          SelectValue(conn, "select count(*) from 错误测试");
                          RunSql(other, "update 错误测试 set 数量 = 2");
                          try {
                              RunSql(conn, "update 错误测试 set 数量 = 3");
                          } catch (const DbError&) {
                              RunSql(conn, "rollback");
                              throw;
                          }
                      },
                      "其他用户正在同时修改相关的数据，本次操作没有完成，请重试！"}
              // The server reports a full disk or a failed read with these
              // codes; a function raises them where no disk can be broken.
              << Case{"disk full",
                      [&] {
                          RunSql(conn, "do $$ begin raise exception 'no space left on device' "
                                       "using errcode = 'disk_full'; end $$");
                      },
                      "数据库所在的磁盘空间已满，数据没有保存，请清理磁盘空间后重试！"}
              << Case{"I/O error",
                      [&] {
                          RunSql(conn, "do $$ begin raise exception 'could not read block' "
                                       "using errcode = 'io_error'; end $$");
                      },
                      "读写数据库时发生磁盘错误，数据没有保存，请检查磁盘后重试！"};
    } else {
        cases << Case{"disk full",
                      [&] {
                          // The file may not grow past the pages it has.
                          const int pages = SelectValue(conn, "pragma page_count").toInt();
                          RunSql(conn, QString("pragma max_page_count = %1").arg(pages));
                          try {
                              RunSql(conn, "insert into 错误测试 (名称, 备注) "
                                           "select 'x', hex(randomblob(4000)) from 错误测试 "
                                           "union all select 'y', hex(randomblob(4000))");
                              for (int i = 0; i < 12; ++i)
                                  RunSql(conn, "insert into 错误测试 (名称, 备注) select 名称, "
                                               "hex(randomblob(4000)) from 错误测试");
                          } catch (const DbError&) {
                              RunSql(conn, "pragma max_page_count = 1073741823");
                              RunSql(conn, "delete from 错误测试");
                              throw;
                          }
                      },
                      "数据库所在的磁盘空间已满，数据没有保存，请清理磁盘空间后重试！"}
              << Case{"I/O error",
                      [&] {
                          const QVariant handle = conn.driver()->handle();
                          ASSERT_STREQ(handle.typeName(), "sqlite3*");
                          sqlite3* file = *static_cast<sqlite3* const*>(handle.constData());
                          ASSERT_EQ(sqlite3_create_function(file, "kv_fail", 1, SQLITE_UTF8,
                                                            nullptr, failWithCode, nullptr,
                                                            nullptr),
                                    SQLITE_OK);
                          SelectValue(conn, "select kv_fail(266)"); // SQLITE_IOERR_READ
                      },
                      "读写数据库时发生磁盘错误，数据没有保存，请检查磁盘后重试！"};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages->clear();
        try {
            c.fail();
            ADD_FAILURE() << "the statement did not fail";
        } catch (const DbError& e) {
            EXPECT_TRUE(TranslateDBError(e)) << e.what();
            EXPECT_EQ(messages->texts(), QStringList{c.shown}) << e.what();
        }
    }
    // Nothing of the failed statements was stored.
    EXPECT_EQ(SelectValue(conn, "select count(*) from 错误测试 where 名称 <> '行'").toInt(), 0);
}

// A dataset's post names the field by the label its window shows.
TEST_P(DbErrorOnDatabase, APostNamesTheFieldByItsLabel)
{
    TDM& dm = openDataModule();
    RunSql(dm.ADOConnection(), "create table 标签测试 (id integer primary key, 名称 varchar(10) not null, "
                               "数量 int)");
    DataSet ds;
    ds.setCommandText("select * from 标签测试");
    ds.setUpdateTable("标签测试", "id");
    ds.open();
    ds.fieldByName("名称")->label = "器具名称";
    ds.append();
    ds.setValue("id", 1);
    ds.setValue("数量", 2);
    try {
        ds.post();
        ADD_FAILURE() << "a row without its name was stored";
    } catch (const DbError& e) {
        messages->clear();
        EXPECT_EQ(e.caption, "器具名称");
        EXPECT_TRUE(TranslateDBError(e));
        EXPECT_EQ(messages->texts(), QStringList{"器具名称不能为空！"});
    }
    EXPECT_EQ(ds.state(), DataSet::Insert);
}

KELVORA_DB_TEST_SUITE(DbErrorOnDatabase);
