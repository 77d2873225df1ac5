#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"
#include "tests/support/demoeditor.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;

namespace {

const QString LostText = "与数据库服务器的联接已中断，请检查网络和服务器后重试！";
const QString LostWorkText =
    "与数据库服务器的联接已中断，尚未保存的数据已丢失，请检查网络和服务器后重新录入！";

// The local port of a TCP socket of this process, or 0.
int localPort(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET)
        return 0;
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

int intOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t len = sizeof value;
    getsockopt(fd, level, name, &value, &len);
    return value;
}

} // namespace

// The working connection to a PostgreSQL server whose connection breaks:
// the server ends the connection's session, as a restart does.
class ConnectionLossTest : public test::DbTest
{
protected:
    void SetUp() override
    {
        test::DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!isPostgres())
            GTEST_SKIP() << "a server connection is PostgreSQL's own";
        openDataModule();
    }

    // Ends the session of the working connection from the server's side.
    void breakConnection()
    {
        const QVariant pid = SelectValue(db(), "select pg_backend_pid()");
        ASSERT_TRUE(
            SelectValue(test::PgAdminConnection(*pg), "select pg_terminate_backend(?)", {pid})
                .toBool());
        // Let the server finish the session before the next statement.
        for (int i = 0; i < 100; ++i) {
            if (SelectValue(test::PgAdminConnection(*pg),
                            "select count(*) from pg_stat_activity where pid = ?", {pid})
                    .toInt() == 0)
                break;
            usleep(20000);
        }
    }

    DbErrorClass failureOf(const QString& sql)
    {
        try {
            RunSql(db(), sql);
        } catch (const DbError& e) {
            EXPECT_FALSE(e.error.text().trimmed().isEmpty());
            messages->clear();
            EXPECT_TRUE(TranslateDBError(e));
            return ClassifyDBError(e.error, e.kind);
        }
        ADD_FAILURE() << "no failure: " << sql.toStdString();
        return DbErrorClass::Unknown;
    }

    const int owner = 0;
};

// The socket of the working connection carries the keepalive and user
// time-out that let a dead server be noticed within about 30 s.
TEST_P(ConnectionLossTest, SocketNoticesADeadServer)
{
    const int port = SelectValue(db(), "select client_port from pg_stat_activity "
                                       "where pid = pg_backend_pid()")
                         .toInt();
    int fd = -1;
    for (const QString& entry :
         QDir("/proc/self/fd")
             .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::AllEntries)) {
        if (localPort(entry.toInt()) == port)
            fd = entry.toInt();
    }
    ASSERT_GE(fd, 0) << "no socket on local port " << port;
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int count = intOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_LE(idle + interval * count, 30);
    EXPECT_GT(idle, 0);
    const int userTimeout = intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(userTimeout, 0);
    EXPECT_LE(userTimeout, 30000);
}

// Outside a transaction a read runs again on the reopened connection; a
// write fails with the connection text and the next statement works.
TEST_P(ConnectionLossTest, LostConnectionIsReopened)
{
    RunSql(db(), "insert into login (UserName) values ('甲')");
    breakConnection();
    EXPECT_EQ(SelectValue(db(), "select count(*) from login where UserName = '甲'").toInt(), 1);

    breakConnection();
    EXPECT_EQ(failureOf("insert into login (UserName) values ('乙')"),
              DbErrorClass::ConnectionLost);
    EXPECT_EQ(messages->texts(), QStringList{LostText});
    RunSql(db(), "insert into login (UserName) values ('丙')");
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName in "
                                             "('乙', '丙')")
                  .toInt(),
              1);
}

// A transaction open when the connection broke is reported lost: no
// statement runs outside it until its owner ends it, its commit fails, and
// nothing of it is replayed.
TEST_P(ConnectionLossTest, OpenTransactionIsReportedLost)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_TRUE(Transactions::begin(db(), &owner));
        RunSql(db(), "insert into login (UserName) values ('失')");
        breakConnection();
        EXPECT_EQ(failureOf("insert into login (UserName) values ('后')"),
                  DbErrorClass::TransactionLost);
        EXPECT_EQ(messages->texts(), QStringList{LostWorkText});
        EXPECT_EQ(failureOf("select count(*) from login"), DbErrorClass::TransactionLost);
        EXPECT_TRUE(Transactions::inTransaction(db()));
        if (commit) {
            QSqlError error;
            EXPECT_FALSE(Transactions::commit(db(), &owner, &error));
            EXPECT_EQ(ClassifyDBError(error, pPostgres), DbErrorClass::TransactionLost);
        } else {
            EXPECT_TRUE(Transactions::rollback(db(), &owner));
        }
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(
            SelectValue(db(), "select count(*) from login where UserName in ('失', '后')").toInt(),
            0);
    }
    // A commit that meets the broken connection closes the transaction.
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    RunSql(db(), "insert into login (UserName) values ('末')");
    breakConnection();
    QSqlError error;
    EXPECT_FALSE(Transactions::commit(db(), &owner, &error));
    EXPECT_EQ(ClassifyDBError(error, pPostgres), DbErrorClass::TransactionLost);
    EXPECT_FALSE(Transactions::inTransaction(db()));
    EXPECT_EQ(SelectValue(db(), "select count(*) from login where UserName = '末'").toInt(), 0);
}

// An editor whose transaction was lost tells the operator, keeps the entry,
// and saves it when asked again. A connection lost while the operator types
// loses nothing: the editor's transaction begins in the database only at its
// save, which reconnects and saves at once.
TEST_P(ConnectionLossTest, EditorSavesAgainAfterTheLoss)
{
    for (const bool wroteBefore : {true, false}) {
        SCOPED_TRACE(wroteBefore ? "lost with a write" : "lost while typing");
        messages->clear();
        DataSet ds;
        ds.setCommandText("select * from login where UserName <> 'admin' order by sysid");
        ds.open();
        auto editor = CreateForm<test::TFrm_DemoEdit>();
        editor->SetDataSet(&ds);
        editor->show();
        QApplication::processEvents();
        ds.append();
        const QString name = wroteBefore ? "断" : "续";
        ds.setValue("UserName", name);
        if (wroteBefore) {
            // The editor's transaction holds a write when the connection breaks.
            RunSql(db(), "update login set ReceiveAddress = ReceiveAddress where UserName = 'admin'");
            EXPECT_TRUE(Transactions::isBegun(db()));
        } else {
            EXPECT_FALSE(Transactions::isBegun(db()));
        }
        breakConnection();
        QString result;
        editor->SaveRecord("1", result);
        if (wroteBefore) {
            EXPECT_EQ(result, "-1");
            EXPECT_EQ(messages->texts(), QStringList{LostWorkText});
            EXPECT_EQ(ds.state(), DataSet::Insert);
            editor->SaveRecord("1", result);
        } else {
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        }
        EXPECT_EQ(editor->FResult, "0");
        EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName = ?",
                              {name})
                      .toInt(),
                  1);
    }
}

KELVORA_DB_TEST_SUITE(ConnectionLossTest);
