#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"
#include "tests/support/demoeditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace kelvora;

namespace {

// Every process of the private server: the postmaster (from its pid file)
// and its children.
QList<pid_t> serverProcesses()
{
    QFile pidFile(qEnvironmentVariable("KELVORA_PG_DIR") + "/data/postmaster.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const pid_t postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toInt();
    if (postmaster <= 0)
        return {};
    QList<pid_t> pids{postmaster};
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid …: the name may hold spaces, the ")" ends it.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == postmaster)
            pids << pid;
    }
    return pids;
}

// Stops every server process with SIGSTOP, as a frozen host would, and
// always lets them go on at the end of the scope.
class FrozenServer
{
public:
    void freeze()
    {
        pids = serverProcesses();
        for (pid_t pid : pids)
            ::kill(pid, SIGSTOP);
    }
    void thaw()
    {
        for (pid_t pid : pids)
            ::kill(pid, SIGCONT);
        pids.clear();
    }
    ~FrozenServer() { thaw(); }
    QList<pid_t> pids;
};

const QString ConnectionText =
    QStringLiteral("与数据库服务器的联接已中断，请检查网络和服务器后重试！");
const QString TransactionText = QStringLiteral(
    "与数据库服务器的联接已中断，尚未保存的数据已丢失，请检查网络和服务器后重新录入！");

} // namespace

// A server that stops answering while keeping its sockets: the waiting call
// ends within seconds with the connection message, and once the server
// runs again the connection is reopened.
class ServerFreezeTest : public test::DbTest
{
protected:
    void SetUp() override
    {
        test::DbTest::SetUp();
        if (!isPostgres())
            GTEST_SKIP() << "a server is PostgreSQL's own";
        if (qEnvironmentVariableIsEmpty("KELVORA_PG_DIR"))
            GTEST_SKIP() << "the server's folder (KELVORA_PG_DIR) is not known";
        openDataModule();
        SetStallWatchTimes(1000, 1500);
    }
    void TearDown() override
    {
        SetStallWatchTimes(10000, 5000);
        test::DbTest::TearDown();
    }

    // The message the operator is shown for a statement that fails within
    // the bound, or a failure.
    QStringList failure(const std::function<void()>& statement)
    {
        QElapsedTimer timer;
        timer.start();
        try {
            statement();
        } catch (const DbError& e) {
            EXPECT_LT(timer.elapsed(), 20000);
            messages->clear();
            EXPECT_TRUE(TranslateDBError(e));
            return messages->texts();
        }
        ADD_FAILURE() << "the statement did not fail on a frozen server";
        return {};
    }
};

TEST_P(ServerFreezeTest, AWaitingStatementEndsAndTheConnectionComesBack)
{
    const QSqlDatabase conn = db();
    RunSql(conn, "insert into login (UserName) values ('甲')");
    FrozenServer server;
    server.freeze();
    ASSERT_FALSE(server.pids.isEmpty());
    EXPECT_EQ(failure([&] { SelectValue(conn, "select count(*) from login"); }),
              QStringList{ConnectionText});
    server.thaw();
    EXPECT_EQ(SelectValue(conn, "select count(*) from login where UserName = '甲'").toInt(), 1);
}

TEST_P(ServerFreezeTest, AnOpenTransactionIsReportedLost)
{
    const QSqlDatabase conn = db();
    const int owner = 0;
    ASSERT_TRUE(Transactions::begin(conn, &owner));
    RunSql(conn, "insert into login (UserName) values ('乙')");
    FrozenServer server;
    server.freeze();
    EXPECT_EQ(failure([&] { RunSql(conn, "insert into login (UserName) values ('丙')"); }),
              QStringList{TransactionText});
    server.thaw();
    Transactions::rollback(conn, &owner);
    ASSERT_TRUE(Transactions::begin(conn, &owner));
    RunSql(conn, "insert into login (UserName) values ('丁')");
    ASSERT_TRUE(Transactions::commit(conn, &owner));
    EXPECT_EQ(SelectValue(otherConnection(),
                          "select count(*) from login where UserName in ('乙', '丙', '丁')")
                  .toInt(),
              1);
}

// Rows that stop arriving halfway fail the read; a part is never taken for
// the whole.
TEST_P(ServerFreezeTest, RowsThatStopArrivingAreAnError)
{
    const QSqlDatabase conn = db();
    FrozenServer server;
    std::thread freezer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        server.freeze();
    });
    EXPECT_EQ(failure([&] {
                  SelectRows(conn, "select g from generate_series(1, 5) g "
                                   "where pg_sleep(case when g = 3 then 3 else 0 end) is not null");
              }),
              QStringList{ConnectionText});
    freezer.join();
}

// An editor left open while the server froze: it held no transaction in
// the database while the operator typed, so nothing was lost; the save
// during the freeze says the connection broke and keeps the entry; once the
// server answers again the next save stores it, and the message is never
// repeated.
TEST_P(ServerFreezeTest, AnOpenEditorSavesAgainOnceTheServerIsBack)
{
    RunSql(db(), "insert into login (UserName, PopedomName) values ('甲', '计量员')");
    DataSet ds;
    ds.setCommandText("select * from login where UserName <> 'admin' order by sysid");
    ds.open();
    auto editor = CreateForm<test::TFrm_DemoEdit>();
    editor->readBeforePost = true;
    editor->SetDataSet(&ds);
    editor->show();
    QApplication::processEvents();
    ds.edit();
    ds.setValue("UserName", "乙");
    ASSERT_TRUE(Transactions::inTransaction(db()));

    FrozenServer server;
    server.freeze();
    QString result;
    editor->SaveRecord("1", result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{ConnectionText});
    EXPECT_EQ(ds.state(), DataSet::Edit);
    server.thaw();

    QStringList said;
    for (int attempt = 0; attempt < 3 && editor->FResult != "0"; ++attempt) {
        messages->clear();
        editor->SaveRecord("1", result);
        said += messages->texts();
    }
    EXPECT_EQ(editor->FResult, "0") << said.join("\n").toStdString();
    EXPECT_LE(said.size(), 1) << said.join("\n").toStdString();
    EXPECT_FALSE(said.contains(ConnectionText));
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from login where UserName = '乙'")
                  .toInt(),
              1);
}

// A slow statement on a server that answers goes on, however long.
TEST_P(ServerFreezeTest, ASlowStatementOnALiveServerIsWaitedFor)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SelectValue(db(), "select 7 from (select pg_sleep(3)) s").toInt(), 7);
    EXPECT_GE(timer.elapsed(), 3000);
}

KELVORA_DB_TEST_SUITE(ServerFreezeTest);
