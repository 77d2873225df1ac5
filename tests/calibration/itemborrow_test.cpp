// Saving, returning and deleting loans: the register's loan columns and the
// user and department the return gives back, on both kinds.
#include "calibration/itemborrow.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

class ItemBorrowTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2025, 3, 16), QTime(10, 0)));
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 是否借出, "
                     "使用人员编号, 使用人员, 使用部门编号, 使用部门, 使用部门层次编号) values "
                     "('L1', '万用表', '在用', '正常', 0, 'P1', '张三', 'A', '甲车间', 'A|'), "
                     "('L2', '卡尺', '在用', '正常', 0, NULL, NULL, NULL, NULL, NULL)");
    }

    void TearDown() override
    {
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    QVariantMap instrument(const QString& number)
    {
        const QList<QSqlRecord> rows =
            SelectRows(db(), "select * from 器具库 where 计量器具编号 = ?", {number});
        QVariantMap out;
        for (const QString& column : LoanListColumns())
            out[column] = rows.first().value(column);
        return out;
    }

    QVariantMap entry()
    {
        return {{"借用人员", "李四"},          {"借用人员编号", "P2"},
                {"使用人员", "李四"},          {"使用人员编号", "P2"},
                {"借用部门编号", "B"},         {"借用部门", "乙车间"},
                {"借用部门层次编号", "B|"},    {"借用日期", day(2025, 3, 1)},
                {"预定归还日期", day(2025, 3, 16)}, {"归还标志", false},
                {"扣款标志", false}};
    }

    QList<qint64> lend(const QStringList& numbers)
    {
        LoanSave save;
        save.entry = entry();
        for (const QString& n : numbers)
            save.instruments << instrument(n);
        Savepoint part(db());
        const QList<qint64> ids = SaveLoans(db(), save);
        part.commit();
        return ids;
    }

    QSqlRecord registerRow(const QString& number)
    {
        return SelectRows(db(),
                          "select 是否借出, 使用人员编号, 使用人员, 使用部门编号, 使用部门, "
                          "使用部门层次编号, 借用人员, 借用部门, 预定归还日期 from 器具库 "
                          "where 计量器具编号 = ?",
                          {number})
            .first();
    }

    void giveBack(qint64 id, LoanReturn expected = LoanReturn::Returned)
    {
        Savepoint part(db());
        ASSERT_EQ(ReturnLoan(db(), id), expected);
        if (expected == LoanReturn::Returned)
            RestoreLoanedInstrument(db(), id);
        part.commit();
    }
};

// An open loan shows the borrower as the user and the borrowing department
// as the user department; the return gives back the user and department
// from before the loan (none for an instrument that had none), and a
// second return changes nothing.
TEST_P(ItemBorrowTest, LoanThenReturnRestoresUserAndDepartment)
{
    const QList<qint64> ids = lend({"L1", "L2"});
    ASSERT_EQ(ids.size(), 2);
    for (const char* n : {"L1", "L2"}) {
        SCOPED_TRACE(n);
        const QSqlRecord r = registerRow(n);
        EXPECT_EQ(r.value(0).toInt(), 1);
        EXPECT_EQ(r.value(2).toString(), "李四");
        EXPECT_EQ(r.value(4).toString(), "乙车间");
        EXPECT_EQ(r.value(5).toString(), "B|");
        EXPECT_TRUE(r.value(8).toString().startsWith("2025-03-16"));
    }
    EXPECT_EQ(SelectValue(db(), "select 借用人员 from 器具借用 where ID = ?", {ids[1]}).toString(),
              "李四");

    struct Case
    {
        int index;
        const char* number;
        const char* user;
        const char* depart;
        const char* level;
    };
    for (const Case& c : {Case{0, "L1", "张三", "甲车间", "A|"}, Case{1, "L2", "", "", ""}}) {
        SCOPED_TRACE(c.number);
        giveBack(ids[c.index]);
        const QSqlRecord r = registerRow(c.number);
        EXPECT_EQ(r.value(0).toInt(), 0);
        EXPECT_EQ(r.value(2).toString(), c.user);
        EXPECT_EQ(r.value(4).toString(), c.depart);
        EXPECT_EQ(r.value(5).toString(), c.level);
        EXPECT_TRUE(r.isNull(8));
        EXPECT_EQ(r.value(6).toString(), "李四"); // the borrower stays
        const QList<QSqlRecord> loan =
            SelectRows(db(), "select 归还标志, 归还日期 from 器具借用 where ID = ?", {ids[c.index]});
        EXPECT_EQ(loan[0].value(0).toInt(), 1);
        EXPECT_TRUE(loan[0].value(1).toString().startsWith("2025-03-16"));
    }
    giveBack(ids[0], LoanReturn::AlreadyReturned);
    giveBack(9999, LoanReturn::Missing);
}

// A batch edit of open loans changes the borrower, never the return flag
// or the two return dates, and keeps the user from before the loan.
TEST_P(ItemBorrowTest, BatchEditNeverCopiesTheReturn)
{
    const QList<qint64> ids = lend({"L1", "L2"});
    LoanSave save;
    save.mode = LoanSave::Mode::BatchEdit;
    save.entry = entry();
    save.entry["借用人员"] = "王五";
    save.entry["使用人员"] = "王五";
    save.entry["归还标志"] = true;
    save.entry["归还日期"] = day(2025, 3, 10);
    save.entry["预定归还日期"] = day(2025, 4, 1);
    save.recordIds = ids;
    EXPECT_EQ(SaveLoans(db(), save), ids);
    for (qint64 id : ids) {
        const QSqlRecord loan = SelectRows(db(),
                                           "select 归还标志, 归还日期, 预定归还日期, 借用人员 from "
                                           "器具借用 where ID = ?",
                                           {id})
                                    .first();
        EXPECT_EQ(loan.value(0).toInt(), 0);
        EXPECT_TRUE(loan.isNull(1));
        EXPECT_TRUE(loan.value(2).toString().startsWith("2025-03-16"));
        EXPECT_EQ(loan.value(3).toString(), "王五");
    }
    EXPECT_EQ(registerRow("L1").value(2).toString(), "王五");
    giveBack(ids[0]);
    EXPECT_EQ(registerRow("L1").value(2).toString(), "张三");
}

// Only returned loans are deleted; the count says whether any went.
TEST_P(ItemBorrowTest, OnlyReturnedLoansAreDeleted)
{
    const QList<qint64> ids = lend({"L1", "L2"});
    EXPECT_EQ(DeleteReturnedLoans(db(), {ids[0], ids[1]}), 0);
    giveBack(ids[0]);
    EXPECT_EQ(DeleteReturnedLoans(db(), {ids[0], ids[1]}), 1);
    EXPECT_EQ(SelectValue(db(), "select count(*) from 器具借用").toInt(), 1);
    // The register keeps what the return left.
    EXPECT_EQ(registerRow("L1").value(0).toInt(), 0);
}

// The picker offers instruments in 正常 that are not lent; the list shows
// open, returned or all loans of a month inside the scope on the borrowing
// department.
TEST_P(ItemBorrowTest, PickerAndListStatements)
{
    const QList<qint64> ids = lend({"L1"});
    const QList<QSqlRecord> offered = SelectRows(db(), LoanPickStatement(db()), LoanPickValues());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].value(0).toString(), "L2");

    const QList<qint64> more = lend({"L2"});
    giveBack(more[0]);
    const QString saved = LoginDataScope;
    LoginDataScope = "((使用部门层次编号 in ('B|')))";
    for (auto [stateIndex, rows] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 2}}) {
        SCOPED_TRACE(stateIndex);
        QVariantList params;
        const QString sql = LoanListStatement(db(), stateIndex, 2025, 3, params);
        EXPECT_EQ(SelectRows(db(), sql, params).size(), rows);
    }
    LoginDataScope = "((使用部门层次编号 in ('A|')))";
    QVariantList params;
    EXPECT_TRUE(SelectRows(db(), LoanListStatement(db(), 2, 2025, 3, params), params).isEmpty());
    LoginDataScope = saved;
}

KELVORA_DB_TEST_SUITE(ItemBorrowTest);
