#include "core/apppaths.h"
#include "core/bast.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/batchedit.h"
#include "tests/support/dbfixture.h"
#include "tests/support/lockholder.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

QDateTime day(const char* text)
{
    return QDateTime(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"), QTime(0, 0));
}

} // namespace

class ItemBatchEditTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Three instruments in use; B3's workflow state is given per test.
        for (const char* n : {"B1", "B2", "B3"})
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
                   "检定周期值, 检定周期单位, 检定周期, 检定日期, 有效日期) values (?, '压力表', "
                   "'在用', '正常', '有效期管理', '12', '月', '12/月', ?, ?)",
                   {QString::fromUtf8(n), day("2023-03-01"), day("2024-03-01")});
        ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from 器具库 order by ID");
        ds->open();
    }

    void TearDown() override
    {
        ds.reset();
        test::DataModuleTest::TearDown();
    }

    QVariantList allKeys()
    {
        QVariantList keys;
        for (const QSqlRecord& r : SelectRows(db(), "select ID from 器具库 order by ID"))
            keys << r.value(0);
        return keys;
    }

    int count(const QString& sql) { return SelectValue(db(), sql).toInt(); }

    std::unique_ptr<DataSet> ds;
};

// Three state changes: three log rows committed together; an instrument
// waiting for calibration refuses being put out of use, and then none of the
// three changes stays.
TEST_P(ItemBatchEditTest, StateChangeLogsEachRowAndRefusesWaitingInstrument)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::State;
    choice.texts = {"封存"};
    ASSERT_EQ(CheckBatchChoice(choice), "");
    int steps = 0;
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三", [&](int n) { steps = n; }), "");
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(count("select count(*) from 器具库 where 状态 = '封存'"), 3);
    const QList<QSqlRecord> log = SelectRows(
        db(), "select 计量器具编号, 改前状态, 改后状态, 操作员编号, 操作员, 操作类别 from 状态管理 "
              "order by 计量器具编号");
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[2].value(0).toString(), "B3");
    EXPECT_EQ(log[0].value(1).toString(), "在用");
    EXPECT_EQ(log[0].value(2).toString(), "封存");
    EXPECT_EQ(log[0].value(3).toString(), "7");
    EXPECT_EQ(log[0].value(4).toString(), "张三");
    EXPECT_EQ(log[0].value(5).toString(), "批量修改");

    // The same value again: no log rows, rows still posted.
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    EXPECT_EQ(count("select count(*) from 状态管理"), 3);

    // Back to 在用 while B3 waits for calibration: refused, nothing kept.
    RunSql(db(), "update 器具库 set 状态 = '在用', 维修检定状态 = '正常'");
    RunSql(db(), "delete from 状态管理");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'B3'");
    ds->requery();
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"),
              "计量器具编号：B3，此器具处于“待检”,不能将器具置于“封存”状态");
    EXPECT_EQ(count("select count(*) from 状态管理"), 0);
    EXPECT_EQ(count("select count(*) from 器具库 where 状态 = '封存'"), 0);
}

// While another program holds the file past the busy time, a batch change
// begun with no transaction open changes no instrument and writes no log
// row; it fails as busy, and the same change passes once the file is free.
TEST_P(ItemBatchEditTest, BatchRefusedAsBusyWritesNothing)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    BatchChoice choice;
    choice.attribute = BatchAttribute::State;
    choice.texts = {"封存"};
    RunSql(db(), "PRAGMA busy_timeout = 200");
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 1500);
        ASSERT_TRUE(writer.held());
        try {
            RunBatchEdit(*ds, allKeys(), choice, "7", "张三");
            ADD_FAILURE() << "the batch passed while the file was held";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Busy);
        }
    }
    EXPECT_EQ(count("select count(*) from 器具库 where 状态 = '封存'"), 0);
    EXPECT_EQ(count("select count(*) from 状态管理"), 0);
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    EXPECT_EQ(count("select count(*) from 器具库 where 状态 = '封存'"), 3);
    EXPECT_EQ(count("select count(*) from 状态管理"), 3);
}

// Inside an open transaction the batch is a savepoint: undone with it.
TEST_P(ItemBatchEditTest, OpenTransactionMakesItAPart)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::State;
    choice.texts = {"停用"};
    {
        Savepoint outer(db());
        EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
        EXPECT_EQ(count("select count(*) from 状态管理"), 3);
        outer.rollback();
    }
    EXPECT_EQ(count("select count(*) from 状态管理"), 0);
}

// Picked attributes set every column of the remembered choice; an
// incomplete choice is refused before anything changes.
TEST_P(ItemBatchEditTest, PickedAttributesAndChecks)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::Norm;
    choice.texts = {"国家", "压力表规程", "JJG52"};
    ASSERT_EQ(CheckBatchChoice(choice), "");
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    EXPECT_EQ(count("select count(*) from 器具库 where 规范类型 = '国家' and 规范名称 = "
                    "'压力表规程' and 规范代号 = 'JJG52'"),
              3);

    const struct
    {
        BatchAttribute attribute;
        QStringList texts;
    } refused[] = {{BatchAttribute::None, {"a", "b"}},
                   {BatchAttribute::UseDepartment, {"01"}},
                   {BatchAttribute::Verifier, {"", "李四"}},
                   {BatchAttribute::State, {}}};
    for (const auto& c : refused) {
        BatchChoice r;
        r.attribute = c.attribute;
        r.texts = c.texts;
        EXPECT_EQ(CheckBatchChoice(r), "请选择一个修改项目");
    }
}

// The cycle change: with dates, the boxes' dates and a log row with both
// generations; 不需确认 with dates empties them; without dates the rows keep
// their calibration date and follow the new cycle.
TEST_P(ItemBatchEditTest, CycleChange)
{
    BatchChoice choice;
    choice.attribute = BatchAttribute::Cycle;
    choice.regime = "有效期管理";
    choice.cycleValue = "6";
    choice.cycleUnit = "月";
    choice.checkDate = QDate(2024, 5, 1);
    choice.validDate = QDate(2024, 11, 1);
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    const QList<QSqlRecord> log = SelectRows(
        db(), "select 原检定周期, 新检定周期, 原检定日期, 新有效日期, 操作类别 from 检定周期修改记录");
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].value(0).toString(), "12/月");
    EXPECT_EQ(log[0].value(1).toString(), "6/月");
    EXPECT_EQ(TBast::ToDate(log[0].value(2)), QDate(2023, 3, 1));
    EXPECT_EQ(TBast::ToDate(log[0].value(3)), QDate(2024, 11, 1));
    EXPECT_EQ(log[0].value(4).toString(), "批量修改");
    EXPECT_EQ(count("select count(*) from 器具库 where 检定周期 = '6/月'"), 3);

    choice.withDates = false;
    choice.cycleValue = "1";
    choice.cycleUnit = "年";
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    EXPECT_EQ(TBast::ToDate(SelectValue(db(), "select 有效日期 from 器具库 where 计量器具编号 = 'B1'")),
              QDate(2025, 5, 1));

    choice.withDates = true;
    choice.regime = "不需确认";
    choice.checkDate = {};
    choice.validDate = {};
    EXPECT_EQ(RunBatchEdit(*ds, allKeys(), choice, "7", "张三"), "");
    EXPECT_EQ(count("select count(*) from 器具库 where 检定日期 is null and 有效日期 is null"), 3);

    choice.regime = "有效期管理";
    EXPECT_EQ(CheckBatchChoice(choice),
              "当确认间隔为“有效期管理”和“检修期管理”时，检定日期、有效日期不能为空，请填写完整！");
    choice.regime = "";
    EXPECT_EQ(CheckBatchChoice(choice), "确认间隔不能为空");
    choice.regime = "一次性检定";
    EXPECT_EQ(CheckBatchChoice(choice), "请填写检定日期");
}

KELVORA_DB_TEST_SUITE(ItemBatchEditTest);
