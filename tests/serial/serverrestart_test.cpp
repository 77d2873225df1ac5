#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kelvora;

namespace {

// Runs pg_ctl on the private server of the test script as the server's
// owner (the tests run as root, the server as postgres).
bool pgCtl(const QStringList& arguments)
{
    const QStringList bins =
        QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (bins.isEmpty())
        return false;
    const QString pgctl = "/usr/lib/postgresql/" + bins.last() + "/bin/pg_ctl";
    QStringList args =
        QStringList{"-D", qEnvironmentVariable("KELVORA_PG_DIR") + "/data"} + arguments;
    QString program = pgctl;
    if (geteuid() == 0) {
        args = QStringList{"-u", "postgres", "--", pgctl} + args;
        program = "runuser";
    }
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Stops the server for the scope and always starts it again, so that later
// tests on the same server run.
class StoppedServer
{
public:
    StoppedServer() { stopped = pgCtl({"-m", "fast", "-w", "stop"}); }
    ~StoppedServer() { start(); }
    bool start()
    {
        if (!stopped)
            return true;
        const QString dir = qEnvironmentVariable("KELVORA_PG_DIR");
        // The addresses scripts/pg-private.sh starts it on.
        const QString options =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1,::1 -c fsync=off "
                           "-c max_connections=200")
                .arg(qEnvironmentVariable("KELVORA_TEST_PGPORT"), dir);
        stopped = !pgCtl({"-l", dir + "/server.log", "-w", "-o", options, "start"});
        return !stopped;
    }
    bool stopped = false;
};

} // namespace

// The server stops and starts again under the working connection: while it
// is down every statement fails at once with the connection text, an open
// transaction is reported lost, and once it is back the connection is
// reopened without a word.
class ServerRestartTest : public test::DbTest
{
};

TEST_P(ServerRestartTest, StatementsFailWhileDownAndWorkWhenBack)
{
    if (!isPostgres())
        GTEST_SKIP() << "a server is PostgreSQL's own";
    if (qEnvironmentVariableIsEmpty("KELVORA_PG_DIR"))
        GTEST_SKIP() << "the server's folder (KELVORA_PG_DIR) is not known";
    openDataModule();
    const QSqlDatabase conn = db();
    RunSql(conn, "insert into login (UserName) values ('甲')");
    const int owner = 0;
    ASSERT_TRUE(Transactions::begin(conn, &owner));
    RunSql(conn, "insert into login (UserName) values ('乙')");
    {
        StoppedServer server;
        ASSERT_TRUE(server.stopped);
        auto failure = [&](const QString& sql) {
            QElapsedTimer timer;
            timer.start();
            try {
                RunSql(conn, sql);
            } catch (const DbError& e) {
                EXPECT_LT(timer.elapsed(), 10000);
                EXPECT_FALSE(e.error.text().trimmed().isEmpty());
                messages->clear();
                EXPECT_TRUE(TranslateDBError(e));
                return messages->texts();
            }
            ADD_FAILURE() << "no failure while the server is down";
            return QStringList();
        };
        EXPECT_EQ(failure("select count(*) from login"),
                  QStringList{"与数据库服务器的联接已中断，尚未保存的数据已丢失，请检查网络和服务"
                              "器后重新录入！"});
        EXPECT_TRUE(Transactions::rollback(conn, &owner));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(failure("select count(*) from login"),
                      QStringList{"与数据库服务器的联接已中断，请检查网络和服务器后重试！"});
        EXPECT_FALSE(Transactions::begin(conn, &owner));
        ASSERT_TRUE(server.start());
    }
    EXPECT_EQ(
        SelectValue(conn, "select count(*) from login where UserName in ('甲', '乙')").toInt(), 1);
    ASSERT_TRUE(Transactions::begin(conn, &owner));
    RunSql(conn, "insert into login (UserName) values ('丙')");
    ASSERT_TRUE(Transactions::commit(conn, &owner));
    EXPECT_EQ(
        SelectValue(otherConnection(), "select count(*) from login where UserName = '丙'").toInt(),
        1);
}

KELVORA_DB_TEST_SUITE(ServerRestartTest);
