// Saving and deleting repairs: the register state, the 待检 calibration
// record a repair opens on 修后待检 and the notice line, on both kinds.
#include "calibration/itemrepair.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kelvora;

class ItemRepairTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                     "检定周期值, 检定周期单位, 检定结果, 存放地点, 使用部门, 出厂编号) values "
                     "('R1', '压力表', '在用', '正常', '有效期管理', '12', '月', '合格', '库房', "
                     "'一车间', 'F-1'), "
                     "('R2', '卡尺', '在用', '正常', '有效期管理', '6', '月', '合格', '', '二车间', "
                     "'F-2')");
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
        for (const QString& column : RepairListColumns())
            out[column] = rows.first().value(column);
        return out;
    }

    // An add of the listed instruments in one save, as the editor makes it
    // with "更新全部": the entry is stored first and becomes the first record.
    QList<qint64> addRepairs(const QStringList& numbers, const QString& state)
    {
        RepairSave save;
        save.state = state;
        save.entry = {{"修理日期", QDateTime(QDate(2025, 3, 1), QTime(0, 0))},
                      {"修理人员", "赵六"},
                      {"修理费用", 120.5},
                      {"修理内容", "更换弹簧管"},
                      {"操作员", "admin"}};
        RunSql(db(), "insert into 修理库 (修理日期, 修理人员, 修理费用, 修理内容, 操作员) values (?, ?, ?, ?, ?)",
               {save.entry["修理日期"], save.entry["修理人员"], save.entry["修理费用"],
                save.entry["修理内容"], save.entry["操作员"]});
        save.entryId = SelectValue(db(), "select max(ID) from 修理库").toLongLong();
        for (const QString& n : numbers)
            save.instruments << instrument(n);
        Savepoint part(db());
        const QList<qint64> ids = SaveRepairs(db(), save);
        part.commit();
        return ids;
    }

    QString state(const QString& number)
    {
        return SelectValue(db(), "select 维修检定状态 from 器具库 where 计量器具编号 = ?", {number})
            .toString();
    }

    int count(const QString& sql, const QVariantList& values = {})
    {
        return SelectValue(db(), sql, values).toInt();
    }
};

// Two instruments, one save as 修后待检: two repair records, both
// instruments 修后待检 in the register, one new 待检 calibration record
// each that carries the register's values; deleting a repair restores the
// register and removes only its own 待检 record.
TEST_P(ItemRepairTest, RepairedToCheckQueuesCalibrationAndDeleteUndoesIt)
{
    const QList<qint64> ids = addRepairs({"R1", "R2"}, "修后待检");
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(count("select count(*) from 修理库 where 修理状态 = '修后待检'"), 2);
    EXPECT_EQ(SelectValue(db(), "select 修理人员 from 修理库 where ID = ?", {ids[1]}).toString(),
              "赵六");
    for (const char* n : {"R1", "R2"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(state(n), "修后待检");
        EXPECT_EQ(count("select count(*) from 器具检定 where 计量器具编号 = ? and 维修检定状态 = '待检'",
                        {n}),
                  1);
    }
    const QList<QSqlRecord> rec = SelectRows(
        db(), "select 出厂编号, 检定周期值, 使用部门, 录入日期 from 器具检定 where 计量器具编号 = 'R1'");
    ASSERT_EQ(rec.size(), 1);
    EXPECT_EQ(rec[0].value(0).toString(), "F-1");
    EXPECT_EQ(rec[0].value(1).toString(), "12");
    EXPECT_EQ(rec[0].value(2).toString(), "一车间");
    EXPECT_TRUE(rec[0].value(3).toString().startsWith("2025-03-01"));

    Savepoint part(db());
    EXPECT_TRUE(DeleteRepairRecord(db(), ids[0]));
    part.commit();
    EXPECT_EQ(state("R1"), "正常");
    EXPECT_EQ(count("select count(*) from 器具检定 where 计量器具编号 = 'R1'"), 0);
    EXPECT_EQ(state("R2"), "修后待检");
    EXPECT_EQ(count("select count(*) from 器具检定 where 计量器具编号 = 'R2'"), 1);
    EXPECT_FALSE(DeleteRepairRecord(db(), ids[0]));
}

// A deleted repair leaves alone what has moved on since: an instrument whose
// calibration has started keeps its state and its calibration record.
TEST_P(ItemRepairTest, DeleteLeavesWhatMovedOn)
{
    const QList<qint64> ids = addRepairs({"R1"}, "修后待检");
    RunSql(db(), "update 器具检定 set 维修检定状态 = '正在检定' where 计量器具编号 = 'R1'");
    RunSql(db(), "update 器具库 set 维修检定状态 = '正在检定' where 计量器具编号 = 'R1'");
    EXPECT_TRUE(DeleteRepairRecord(db(), ids[0]));
    EXPECT_EQ(state("R1"), "正在检定");
    EXPECT_EQ(count("select count(*) from 器具检定 where 计量器具编号 = 'R1'"), 1);
    EXPECT_EQ(count("select count(*) from 修理库"), 0);
}

// A 检后待修 record that came from a notice, edited to 正在修理 and then to
// 修后待检: the register and the notice line follow each time, and only the
// second edit opens a 待检 record, which carries the notice number.
TEST_P(ItemRepairTest, BatchEditMovesRegisterAndNoticeLine)
{
    RunSql(db(), "update 器具库 set 维修检定状态 = '检后待修' where 计量器具编号 = 'R1'");
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values "
                 "('TZ-1', 'R1', '检后待修')");
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 检定通知编号, 修理日期) values "
                 "('R1', '检后待修', 'TZ-1', ?)",
           {QDateTime(QDate(2025, 2, 20), QTime(0, 0))});
    const qint64 id = SelectValue(db(), "select max(ID) from 修理库").toLongLong();

    struct Step
    {
        const char* state;
        int waiting;
    };
    for (const Step& step : {Step{"正在修理", 0}, Step{"修后待检", 1}, Step{"修后待检", 1}}) {
        SCOPED_TRACE(step.state);
        RepairSave save;
        save.mode = RepairSave::Mode::BatchEdit;
        save.state = step.state;
        save.entry = {{"修理人员", "钱七"}, {"修理费用", 0}};
        save.recordIds = {id};
        EXPECT_EQ(SaveRepairs(db(), save), QList<qint64>{id});
        EXPECT_EQ(state("R1"), step.state);
        EXPECT_EQ(SelectValue(db(), "select 维修检定状态 from 检定通知明细 where 检定通知编号 = 'TZ-1'")
                      .toString(),
                  step.state);
        EXPECT_EQ(count("select count(*) from 器具检定 where 计量器具编号 = 'R1' and 检定通知编号 = 'TZ-1'"),
                  step.waiting);
    }
    EXPECT_EQ(SelectValue(db(), "select 修理人员 from 修理库 where ID = ?", {id}).toString(), "钱七");
}

// A statement that fails part way through a save (here the calibration
// record of the first instrument) undoes every write of that save, and the
// caller's transaction stays usable.
TEST_P(ItemRepairTest, FailedSaveLeavesNothing)
{
    RunSql(db(), "DROP TABLE 器具检定");
    RepairSave save;
    save.state = "修后待检";
    save.instruments = {instrument("R1"), instrument("R2")};
    save.entry = {{"修理人员", "赵六"}};
    Savepoint part(db());
    EXPECT_THROW(SaveRepairs(db(), save), DbError);
    EXPECT_EQ(count("select count(*) from 修理库"), 0);
    EXPECT_EQ(state("R1"), "正常");
    part.commit();
}

// An add of 5,000 picked instruments reads them all as stored before it
// writes: one that another operator scrapped after the pick, near the end
// of the pick, refuses the whole save by its number, and nothing is written.
TEST_P(ItemRepairTest, FiveThousandPicksWithOneScrappedWriteNothing)
{
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态) "
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                 "select 'M' || i, '压力表', '在用', '正常' from n");
    RepairSave save;
    save.state = "正在修理";
    save.entry = {{"修理人员", "赵六"}};
    for (int i = 1; i <= 5000; ++i)
        save.instruments << QVariantMap{{"计量器具编号", QString("M%1").arg(i)},
                                        {"维修检定状态", "正常"}};
    RunSql(otherConnection(), "update 器具库 set 状态 = '报废' where 计量器具编号 = 'M4999'");
    try {
        SaveRepairs(db(), save);
        ADD_FAILURE() << "the save passed";
    } catch (const SaveRefused& e) {
        EXPECT_EQ(e.text(), "计量器具编号：M4999的器具已被其他用户置为“报废”，本次保存未执行，请刷新后重试！");
    }
    EXPECT_EQ(count("select count(*) from 修理库"), 0);
    EXPECT_EQ(count("select count(*) from 器具库 where 维修检定状态 <> '正常'"), 0);
}

// The list's statement: a state and a month of the repair date, inside the
// operator's scope applied to the repairing department.
TEST_P(ItemRepairTest, ListStatementByStateMonthAndRepairingDepartment)
{
    RunSql(db(), "insert into 修理库 (计量器具编号, 修理状态, 修理日期, 修理部门层次编号) values "
                 "('R1', '正在修理', '2025-03-05 00:00:00', '01|'), "
                 "('R2', '正在修理', '2025-03-06 00:00:00', '02|'), "
                 "('R2', '修后待检', '2025-03-07 00:00:00', '01|'), "
                 "('R1', '正在修理', '2025-04-01 00:00:00', '01|')");
    const QString saved = LoginDataScope;
    LoginDataScope = "((使用部门层次编号 in ('01|')))";
    struct Case
    {
        int state;
        int month;
        int rows;
    };
    for (const Case& c : {Case{0, 3, 1}, Case{1, 3, 1}, Case{3, 3, 2}, Case{0, 0, 2}, Case{2, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.state << "/" << c.month);
        QVariantList params;
        const QString sql = RepairListStatement(db(), c.state, 2025, c.month, params);
        EXPECT_EQ(SelectRows(db(), sql, params).size(), c.rows);
    }
    LoginDataScope = saved;
}

KELVORA_DB_TEST_SUITE(ItemRepairTest);
