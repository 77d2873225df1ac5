#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/sqlutil.h"
#include "core/statementrecorder.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <optional>

#include <gtest/gtest.h>

using namespace kelvora;

class AutoIdTest : public test::DataModuleTest
{
protected:
    void rule(qlonglong counter, int digits, const QString& prefix = "BQ",
              const QString& suffix = "Z", const QString& kind = "器具编号")
    {
        RunSql(
            db(),
            "update autoid set 当前编号 = ?, 总长度 = ?, 前置字符 = ?, 后置字符 = ? where 类型 = ?",
            {counter, digits, prefix, suffix, kind});
    }
    qlonglong counter(const QString& kind = "器具编号")
    {
        return SelectValue(db(), "select 当前编号 from autoid where 类型 = ?", {kind}).toLongLong();
    }
};

TEST_P(AutoIdTest, NextCodeFollowsTheRule)
{
    struct Case
    {
        qlonglong counter;
        int digits;
        QString code;
        qlonglong after;
    };
    const Case cases[] = {
        {0, 4, "BQ0000Z", 1},      {9999, 4, "BQ9999Z", 10000},
        {10000, 4, "-2", 10000},                    // the end of the range
        {123456, 4, "-2", 123456},                  // above it
        {7, 1, "BQ7Z", 8},         {5, 0, "-1", 5}, // no valid digit count
        {5, 10, "-1", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        rule(c.counter, c.digits);
        EXPECT_EQ(NextAutoID("器具编号"), c.code);
        EXPECT_EQ(counter(), c.after);
    }
    EXPECT_EQ(NextAutoID("没有这种编号"), "-1");
}

// Inside an operator's transaction (a record editor's, which stays open
// while he types) the draw commits at once: another program sees the step
// and draws the next number meanwhile, and the rollback keeps it. A command
// that writes already (a writer transaction, a write part) draws inside
// its own work, and its rollback takes the step back.
TEST_P(AutoIdTest, ADrawCommitsAtOnceUnlessItsCommandWritesAlready)
{
    struct Case
    {
        const char* name;
        Transactions::Mode mode;
        bool writePart;
        bool kept;
    };
    const Case cases[] = {
        {"an editor's transaction", Transactions::Mode::Deferred, false, true},
        {"a writer transaction", Transactions::Mode::Writing, false, false},
        {"a write part", Transactions::Mode::Deferred, true, false},
    };
    QSqlDatabase other = otherConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rule(41, 6, "", "");
        int owner = 0;
        ASSERT_TRUE(Transactions::begin(db(), &owner, c.mode));
        SelectValue(db(), "select count(*) from 器具库");
        {
            std::optional<Savepoint> part;
            if (c.writePart)
                part.emplace(db());
            EXPECT_EQ(NextAutoID("器具编号"), "000041");
            if (c.kept) {
                // Nothing is held: another program draws and writes meanwhile.
                EXPECT_EQ(NextAutoID("器具编号", other), "000042");
                RunSql(other, "insert into 器具库 (计量器具编号) values ('000042')");
            }
        }
        Transactions::rollback(db(), &owner);
        EXPECT_EQ(counter(), c.kept ? 43 : 41);
        RunSql(db(), "delete from 器具库");
    }
}

// A number no record took goes back only while it is the last one drawn;
// after a later draw it stays a gap, and the later number is kept.
TEST_P(AutoIdTest, AGivenBackNumberReturnsOnlyWhileNoLaterOneWasDrawn)
{
    rule(7, 4);
    QSqlDatabase other = otherConnection();
    struct Case
    {
        const char* name;
        bool laterDraw;
        qlonglong after;
        bool back;
    };
    const Case cases[] = {
        {"the last drawn", false, 7, true},
        {"another program drew later", true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rule(7, 4);
        DrawnNumber drawn;
        ASSERT_EQ(NextAutoID("器具编号", db(), &drawn), "BQ0007Z");
        EXPECT_EQ(drawn.kind, "器具编号");
        EXPECT_EQ(drawn.counter, 7);
        if (c.laterDraw) {
            EXPECT_EQ(NextAutoID("器具编号", other), "BQ0008Z");
        }
        EXPECT_EQ(GiveBackAutoID(db(), drawn), c.back);
        EXPECT_EQ(counter(), c.after);
        // Given back twice, it goes back once.
        EXPECT_FALSE(GiveBackAutoID(db(), drawn));
        EXPECT_EQ(counter(), c.after);
    }
    // Inside an editor's transaction the give-back commits at once as well.
    rule(7, 4);
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    DrawnNumber drawn;
    ASSERT_EQ(NextAutoID("器具编号", db(), &drawn), "BQ0007Z");
    EXPECT_TRUE(GiveBackAutoID(db(), drawn));
    EXPECT_EQ(SelectValue(other, "select 当前编号 from autoid where 类型 = '器具编号'").toInt(), 7);
    Transactions::rollback(db(), &owner);
    EXPECT_EQ(counter(), 7);
}

TEST_P(AutoIdTest, FirstFreeItemNoFillsTheFirstGap)
{
    rule(50, 4);
    EXPECT_EQ(FirstFreeItemNo("器具编号"), "BQ0001Z"); // empty register: the first code
    for (const char* no : {"BQ0001Z", "BQ0003Z"})
        RunSql(db(), "insert into 器具库 (计量器具编号) values (?)", {QString(no)});
    EXPECT_EQ(FirstFreeItemNo("器具编号"), "BQ0002Z");
    EXPECT_EQ(counter(), 50);
    rule(1, 1, "", "");
    for (int i = 1; i <= 9; ++i)
        RunSql(db(), "insert into 器具库 (计量器具编号) values (?)", {QString::number(i)});
    EXPECT_EQ(FirstFreeItemNo("器具编号"), "-2");
    EXPECT_EQ(FirstFreeItemNo("没有这种编号"), "-1");
}

// The tables that hold each numbered kind's codes, as the windows and the
// import store them.
struct CodeTable
{
    QString kind;
    QString table;
    QString column;
};

const QList<CodeTable>& CodeTables()
{
    static const QList<CodeTable> tables = {
        {"器具编号", "器具库", "计量器具编号"},
        {"部门编号", "部门表", "departcode"},
        {"器具分类编号", "器具分类", "分类编号"},
        {"检定通知编号", "检定通知", "检定通知编号"},
        {"人员编号", "人员管理", "人员编号"},
        {"培训商编号", "培训商", "培训商编号"},
        {"讲师编号", "培训讲师", "讲师编号"},
        // The courseware categories draw from the teachers' counter.
        {"讲师编号", "培训课件类别", "课件类别编号"},
        {"课件编号", "培训课件", "课件编号"},
        {"培训计划", "培训计划", "计划编号"},
        {"培训课程编号", "培训课程", "课程编号"},
    };
    return tables;
}

// Counters set back below codes that rows hold (as the data clearing does
// while it keeps the master data): each draw hands out the lowest code
// from the counter on that no row holds and moves the counter past it.
TEST_P(AutoIdTest, ADrawPassesOverCodesThatRowsHold)
{
    for (const CodeTable& t : CodeTables()) {
        SCOPED_TRACE((t.kind + " " + t.table).toStdString());
        rule(1, 4, "K", "", t.kind);
        for (const char* code : {"K0001", "K0002", "K0004"})
            RunSql(db(), QString("insert into %1 (%2) values (?)").arg(t.table, t.column),
                   {QString(code)});
        DrawnNumber drawn;
        EXPECT_EQ(NextAutoID(t.kind, db(), &drawn), "K0003");
        EXPECT_EQ(drawn.counter, 3);
        EXPECT_EQ(drawn.code, "K0003");
        EXPECT_EQ(counter(t.kind), 4);
        EXPECT_EQ(NextAutoID(t.kind), "K0005");
        EXPECT_EQ(counter(t.kind), 6);
        // A code of another prefix is no obstacle.
        rule(1, 4, "M", "", t.kind);
        EXPECT_EQ(NextAutoID(t.kind), "M0001");
        RunSql(db(), QString("delete from %1").arg(t.table));
    }
    // Every code up to the end of the range is held: the range is
    // exhausted and the counter stays.
    rule(3, 1, "", "", "培训商编号");
    for (int i = 3; i <= 9; ++i)
        RunSql(db(), "insert into 培训商 (培训商编号) values (?)", {QString::number(i)});
    EXPECT_EQ(NextAutoID("培训商编号"), "-2");
    EXPECT_EQ(counter("培训商编号"), 3);
    EXPECT_EQ(AutoIdFailureText("-2"), "您的自动编号设置已经超限，请在自动编号设置中重新设置！");
}

// Several codes at once are the codes single draws would hand out one
// after the other: held codes passed over, the counter after the last one;
// fewer at the end of the range, and none past it.
TEST_P(AutoIdTest, SeveralCodesAtOnceAreThoseSingleDrawsWouldGive)
{
    rule(1, 2, "K", "", "器具分类编号");
    for (const char* code : {"K02", "K03", "K05"})
        RunSql(db(), "insert into 器具分类 (分类编号) values (?)", {QString(code)});
    QString failure = "x";
    EXPECT_EQ(NextAutoIDs("器具分类编号", db(), 4, &failure), QStringList({"K01", "K04", "K06", "K07"}));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(counter("器具分类编号"), 8);
    EXPECT_EQ(NextAutoID("器具分类编号"), "K08");

    rule(97, 2, "K", "", "器具分类编号");
    RunSql(db(), "insert into 器具分类 (分类编号) values ('K98')");
    EXPECT_EQ(NextAutoIDs("器具分类编号", db(), 5, &failure), QStringList({"K97", "K99"}));
    EXPECT_EQ(counter("器具分类编号"), 100);
    EXPECT_EQ(NextAutoIDs("器具分类编号", db(), 5, &failure), QStringList());
    EXPECT_EQ(failure, "-2");
    EXPECT_EQ(NextAutoIDs("没有这种编号", db(), 2, &failure), QStringList());
    EXPECT_EQ(failure, "-1");
}

// Inside the import's writer transaction the draw sees the rows the import
// itself wrote before it.
TEST_P(AutoIdTest, ADrawInsideAWriterTransactionSeesItsOwnRows)
{
    rule(1, 3, "D", "", "部门编号");
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner, Transactions::Mode::Writing));
    RunSql(db(), "insert into 部门表 (departcode) values ('D001'), ('D002')");
    EXPECT_EQ(NextAutoID("部门编号"), "D003");
    Transactions::rollback(db(), &owner);
    EXPECT_EQ(counter("部门编号"), 1);
}

// After a reset below thousands of kept rows the first draw finds its way
// past them in a few statements, each with one bound list.
TEST_P(AutoIdTest, ADrawPassesFiveThousandHeldCodesInAFewStatements)
{
    rule(1, 6, "", "", "器具编号");
    QStringList codes;
    for (int i = 1; i <= 5000; ++i)
        codes << FormatAutoID("", i, 6, "");
    RunSql(db(),
           isPostgres() ? "insert into 器具库 (计量器具编号) select unnest(cast(? as text[]))"
                        : "insert into 器具库 (计量器具编号) select value from json_each(?)",
           {KeyListValue(kind(), codes)});
    QElapsedTimer timer;
    timer.start();
    int statements = 0;
    {
        const StatementRecorder recorder;
        EXPECT_EQ(NextAutoID("器具编号"), "005001");
        statements = int(recorder.statements().size());
    }
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_LT(statements, 20);
    EXPECT_EQ(counter(), 5002);
    EXPECT_EQ(NextAutoID("器具编号"), "005002");
}

// A give-back never hands back a code that a row took meanwhile: another
// editor's gap filler offered the lowest code the register lacks, the one
// this editor had drawn, and saved it.
TEST_P(AutoIdTest, AGiveBackLeavesACodeThatARowTookMeanwhile)
{
    rule(1, 4, "Q", "", "器具编号");
    QSqlDatabase other = otherConnection();
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner)); // the editor's transaction
    DrawnNumber drawn;
    ASSERT_EQ(NextAutoID("器具编号", db(), &drawn), "Q0001");
    EXPECT_EQ(FirstFreeItemNo("器具编号"), "Q0001");
    RunSql(other, "insert into 器具库 (计量器具编号) values ('Q0001')");
    EXPECT_FALSE(GiveBackAutoID(db(), drawn));
    Transactions::rollback(db(), &owner);
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(NextAutoID("器具编号"), "Q0002");
    // Had the counter gone back by another way, the draw still passes it.
    rule(1, 4, "Q", "", "器具编号");
    EXPECT_EQ(NextAutoID("器具编号"), "Q0002");
}

namespace {

// Draws codes on a connection of its own.
class Drawer : public QThread
{
public:
    Drawer(std::function<QSqlDatabase(const QString&)> open, int count)
        : m_open(std::move(open)), m_count(count)
    {
    }
    QStringList codes;

protected:
    void run() override
    {
        const QString name = QStringLiteral("drawer_%1").arg(quintptr(this));
        {
            QSqlDatabase db = m_open(name);
            for (int i = 0; i < m_count; ++i)
                codes << NextAutoID("人员编号", db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    std::function<QSqlDatabase(const QString&)> m_open;
    int m_count;
};

} // namespace

TEST_P(AutoIdTest, TwoConnectionsNeverDrawTheSameCode)
{
    rule(1, 6, "P", "", "人员编号");
    const QString path = AppPaths::workingDatabase();
    const auto server = pg;
    const QString database = pgDatabase;
    const bool lite = kind() == pSQLite;
    auto open = [=](const QString& name) {
        QSqlDatabase db = QSqlDatabase::addDatabase(lite ? "QSQLITE" : "QPSQL", name);
        if (lite) {
            db.setDatabaseName(path);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
        } else {
            db.setHostName(server->host);
            db.setPort(server->port);
            db.setUserName(server->user);
            db.setPassword(server->password);
            db.setDatabaseName(database);
        }
        db.open();
        if (lite)
            PrepareSqliteConnection(db);
        return db;
    };
    Drawer a(open, 1000), b(open, 1000);
    a.start();
    b.start();
    a.wait();
    b.wait();
    QSet<QString> distinct;
    for (const QString& c : a.codes + b.codes) {
        EXPECT_TRUE(c.startsWith('P')) << c.toStdString();
        distinct.insert(c);
    }
    EXPECT_EQ(distinct.size(), 2000);
    EXPECT_EQ(counter("人员编号"), 2001);
}

// While another program's open transaction holds the counter row, a draw
// gives up after the bound with "-1", in or outside the caller's
// transaction, which stays usable; once the other commits, draws go on.
TEST_P(AutoIdTest, DrawWaitsForAHeldCounterOnlyUpToTheBound)
{
    rule(1, 4);
    if (isPostgres()) // a safety net: without the bound the draw would wait for good
        RunSql(db(), "set statement_timeout = 20000");
    const QVariant ownBound =
        SelectValue(db(), isPostgres() ? "show lock_timeout" : "PRAGMA busy_timeout");
    QSqlDatabase other = otherConnection();
    ASSERT_TRUE(other.transaction());
    RunSql(other, "update autoid set 当前编号 = 当前编号 where 类型 = '器具编号'");

    const int owner = 0;
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        if (inTransaction) {
            ASSERT_TRUE(Transactions::begin(db(), &owner));
            SelectValue(db(), "select count(*) from login");
        }
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(NextAutoID("器具编号"), "-1");
        EXPECT_LT(timer.elapsed(), NumberLockWaitMs + 2000);
        // The operator is told that another user is adding a record.
        EXPECT_TRUE(LastAutoIdDrawBusy());
        EXPECT_EQ(AutoIdFailureText("-1", true),
                  "其他用户正在新增记录，暂时不能取得编号，请稍后重试！");
        if (inTransaction) {
            EXPECT_EQ(
                SelectValue(db(), "select count(*) from autoid where 类型 = '器具编号'").toInt(),
                1);
            // SQLite's other writer holds the whole file; PostgreSQL's only the row.
            if (isPostgres())
                RunSql(db(), "insert into login (UserName) values ('等候')");
            ASSERT_TRUE(Transactions::commit(db(), &owner));
        }
    }
    ASSERT_TRUE(other.commit());
    EXPECT_EQ(NextAutoID("器具编号"), "BQ0001Z");
    EXPECT_EQ(counter(), 2);
    // Any other failure keeps its own text.
    EXPECT_EQ(NextAutoID("没有这种编号"), "-1");
    EXPECT_FALSE(LastAutoIdDrawBusy());
    EXPECT_EQ(AutoIdFailureText("-1"), "系统自动编号计算发生未知错误，请重新启动软件后重试！");
    EXPECT_EQ(SelectValue(other, "select count(*) from login where UserName = '等候'").toInt(),
              isPostgres() ? 1 : 0);
    // The connection's own bound is back.
    if (isPostgres()) {
        EXPECT_EQ(SelectValue(db(), "show lock_timeout").toString(), ownBound.toString());
        EXPECT_EQ(ownBound.toString(), QStringLiteral("%1s").arg(ServerLockWaitMs / 1000));
    } else {
        EXPECT_EQ(SelectValue(db(), "PRAGMA busy_timeout").toInt(), 10000);
        EXPECT_EQ(ownBound.toInt(), 10000);
    }
}

// The counter advances only with a number handed out: a draw whose
// savepoint (or transaction) cannot begin fails before it writes. A
// transaction begun past the connection's bookkeeping makes SQLite refuse
// the draw's own BEGIN; PostgreSQL takes it and the draw succeeds.
TEST_P(AutoIdTest, TheCounterMovesOnlyWithANumberHandedOut)
{
    rule(5, 4);
    QSqlQuery raw(db());
    ASSERT_TRUE(raw.exec("BEGIN"));
    const QString code = NextAutoID("器具编号");
    raw.exec("COMMIT");
    if (code == "-1") {
        EXPECT_FALSE(isPostgres());
        EXPECT_EQ(counter(), 5);
    } else {
        EXPECT_EQ(code, "BQ0005Z");
        EXPECT_EQ(counter(), 6);
    }
    EXPECT_FALSE(Transactions::inTransaction(db()));
    // Drawing goes on as before.
    EXPECT_EQ(NextAutoID("器具编号"), code == "-1" ? "BQ0005Z" : "BQ0006Z");
}

KELVORA_DB_TEST_SUITE(AutoIdTest);
