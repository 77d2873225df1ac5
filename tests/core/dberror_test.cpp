#include "core/dberror.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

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

KELVORA_DB_TEST_SUITE(DbErrorOnDatabase);
