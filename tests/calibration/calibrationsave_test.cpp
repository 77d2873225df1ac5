// Saving calibrations: records, the register's dates and history, the logs,
// repair rows and notice lines, all or nothing, on both kinds of database.
#include "calibration/calibrationsave.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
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

QDate dateOf(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    return QDate::fromString(value.toString().left(10), "yyyy-MM-dd");
}

} // namespace

class CalibrationSaveTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        savedOffset = SysMeasureWeekInt;
        SysMeasureWeekInt = -1;
    }

    void TearDown() override
    {
        SysMeasureWeekInt = savedOffset;
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    // An instrument in 正常, calibrated once before with a history of one.
    void addInstrument(const QString& number, const QString& regime, const QString& value,
                       const QString& unit, const QString& state = "在用")
    {
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 状态, 维修检定状态, 确认间隔, "
               "检定周期值, 检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果, 检定员, "
               "检定单位, 存放地点, 检定周期值1, 检定日期1) values (?, '压力表', ?, '正常', ?, ?, "
               "?, ?, ?, ?, '合格', '王五', '市计量所', '库房', '6', ?)",
               {number, state, regime, value, unit, value + "/" + unit, day("2023-03-15"),
                day("2024-03-14"), day("2022-03-15")});
    }

    QVariantMap instrument(const QString& number)
    {
        const QList<QSqlRecord> rows =
            SelectRows(db(), "select * from 器具库 where 计量器具编号 = ?", {number});
        QVariantMap out;
        for (const QString& column : CalibrationListColumns())
            out[column] = rows.first().value(column);
        return out;
    }

    CalibrationSave addSave(const QStringList& numbers, const QString& state)
    {
        CalibrationSave save;
        save.state = state;
        save.operatorId = "7";
        save.operatorName = "张三";
        save.entry = {{"新检定日期", day("2024-03-15")},
                      {"新检定结果", "合格"},
                      {"检后状态", "在用"},
                      {"录入日期", day("2024-05-10")},
                      {"证书编号", "Z-1"},
                      {"本次核验员", "赵六"},
                      {"检定证书", "证书"},
                      {"备注", "按期"}};
        for (const QString& n : numbers)
            save.instruments << instrument(n);
        return save;
    }

    QVariant reg(const QString& column, const QString& number)
    {
        return SelectValue(db(), "select " + column + " from 器具库 where 计量器具编号 = ?",
                           {number});
    }
    QVariant rec(const QString& column, qint64 id)
    {
        return SelectValue(db(), "select " + column + " from 器具检定 where ID = ?", {id});
    }
    int count(const QString& sql, const QVariantList& values = {})
    {
        return SelectValue(db(), sql, values).toInt();
    }

    int savedOffset = 0;
};

// The finished calibration of a managed instrument: valid-until from the
// register's cycle, history shifted once, a cycle-log row, no status-log row.
TEST_P(CalibrationSaveTest, FinishedCalibrationMovesDatesAndHistoryOnce)
{
    addInstrument("A1", "有效期管理", "12", "月");
    const CalibrationSaveResult r = SaveCalibrations(db(), addSave({"A1"}, kStateFinished));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.recordIds.size(), 1);
    const qint64 id = r.recordIds.first();

    EXPECT_EQ(dateOf(rec("新有效日期", id)), QDate(2025, 3, 14));
    EXPECT_EQ(rec("新检定周期", id).toString(), "12/月");
    EXPECT_EQ(rec("维修检定状态", id).toString(), "检定完毕");
    EXPECT_EQ(rec("计量器具名称", id).toString(), "压力表");

    EXPECT_EQ(dateOf(reg("检定日期", "A1")), QDate(2024, 3, 15));
    EXPECT_EQ(dateOf(reg("有效日期", "A1")), QDate(2025, 3, 14));
    EXPECT_EQ(reg("维修检定状态", "A1").toString(), "正常");
    EXPECT_EQ(reg("检定周期值1", "A1").toString(), "12");
    EXPECT_EQ(reg("检定周期值2", "A1").toString(), "6");
    EXPECT_EQ(dateOf(reg("检定日期1", "A1")), QDate(2023, 3, 15));
    EXPECT_EQ(dateOf(reg("检定日期2", "A1")), QDate(2022, 3, 15));
    // No earlier calibration and no people entered: the register keeps its own.
    EXPECT_EQ(reg("检定员", "A1").toString(), "王五");
    EXPECT_EQ(reg("检定单位", "A1").toString(), "市计量所");

    EXPECT_EQ(count("select count(*) from 状态管理"), 0);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 1);
    const QList<QSqlRecord> log = SelectRows(
        db(), "select 原检定周期, 新检定周期, 原有效日期, 新有效日期, 操作类别, 修改日期 from "
              "检定周期修改记录");
    EXPECT_EQ(log.first().value(0).toString(), "12/月");
    EXPECT_EQ(log.first().value(1).toString(), "12/月");
    EXPECT_EQ(dateOf(log.first().value(2)), QDate(2024, 3, 14));
    EXPECT_EQ(dateOf(log.first().value(3)), QDate(2025, 3, 14));
    EXPECT_EQ(log.first().value(4).toString(), "检定后修改");
    EXPECT_EQ(dateOf(log.first().value(5)), QDate(2024, 5, 10));
}

// One save for several instruments: the stored entry becomes the first
// record, the others take only the template's columns.
TEST_P(CalibrationSaveTest, SeveralInstrumentsTakeTheTemplateButNotTheFirstRecordsOwnColumns)
{
    addInstrument("A1", "有效期管理", "12", "月");
    addInstrument("A2", "有效期管理", "6", "月");
    addInstrument("A3", "一次性检定", "", "");
    CalibrationSave save = addSave({"A1", "A2", "A3"}, kStateFinished);
    RunSql(db(), "insert into 器具检定 (计量器具编号, 证书编号, 本次核验员) values ('', 'Z-1', '赵六')");
    save.entryId = SelectValue(db(), "select max(ID) from 器具检定").toLongLong();

    save.entry["新检定日期"] = day("2024-04-01");
    const CalibrationSaveResult r = SaveCalibrations(db(), save);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.recordIds.size(), 3);
    EXPECT_EQ(r.recordIds.first(), save.entryId);
    EXPECT_EQ(count("select count(*) from 器具检定"), 3);

    EXPECT_EQ(rec("计量器具编号", r.recordIds[0]).toString(), "A1");
    EXPECT_EQ(rec("证书编号", r.recordIds[0]).toString(), "Z-1");
    EXPECT_EQ(dateOf(rec("新有效日期", r.recordIds[0])), QDate(2025, 3, 31));
    EXPECT_EQ(dateOf(rec("新有效日期", r.recordIds[1])), QDate(2024, 9, 30));
    EXPECT_EQ(rec("检定证书", r.recordIds[1]).toString(), "证书");
    for (qint64 id : r.recordIds.mid(1)) {
        EXPECT_TRUE(rec("证书编号", id).toString().isEmpty());
        EXPECT_TRUE(rec("本次核验员", id).toString().isEmpty());
        EXPECT_EQ(rec("备注", id).toString(), "按期");
    }
    // One-time calibration: the entry's date, no valid-until date.
    EXPECT_EQ(dateOf(rec("新检定日期", r.recordIds[2])), QDate(2024, 4, 1));
    EXPECT_TRUE(reg("有效日期", "A3").isNull());
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 3);
}

// What each state writes besides the record.
TEST_P(CalibrationSaveTest, EachStateWritesItsOwnRows)
{
    struct Case
    {
        const char* state;
        const char* after; // 检后状态
        const char* register_;
        int statusLogs, cycleLogs, repairs;
    };
    const Case cases[] = {
        {"待检", "在用", "待检", 0, 0, 0},
        {"正在检定", "在用", "正在检定", 0, 0, 0},
        {"检后待修", "在用", "检后待修", 0, 0, 1},
        {"检定完毕", "封存", "正常", 1, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const QString number = QString("S%1").arg(++n);
        const QString notice = QString("TZ%1").arg(n);
        addInstrument(number, "有效期管理", "12", "月");
        RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values (?, ?, '已通知')",
               {notice, number});
        CalibrationSave save = addSave({number}, c.state);
        save.entry["检后状态"] = c.after;
        save.entry["检定通知编号"] = notice;
        const CalibrationSaveResult r = SaveCalibrations(db(), save);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(reg("维修检定状态", number).toString(), c.register_);
        EXPECT_EQ(count("select count(*) from 状态管理 where 计量器具编号 = ?", {number}),
                  c.statusLogs);
        EXPECT_EQ(count("select count(*) from 检定周期修改记录 where 计量器具编号 = ?", {number}),
                  c.cycleLogs);
        EXPECT_EQ(count("select count(*) from 修理库 where 计量器具编号 = ?", {number}), c.repairs);
        EXPECT_EQ(SelectValue(db(), "select 维修检定状态 from 检定通知明细 where 计量器具编号 = ?",
                              {number})
                      .toString(),
                  c.state);
        if (c.repairs) {
            const QList<QSqlRecord> repair = SelectRows(
                db(), "select 修理状态, 检定通知编号, 修理日期, 存放地点 from 修理库 where 计量器具编号 = ?",
                {number});
            EXPECT_EQ(repair.first().value(0).toString(), "检后待修");
            EXPECT_EQ(repair.first().value(1).toString(), notice);
            EXPECT_EQ(dateOf(repair.first().value(2)), QDate(2024, 5, 10));
            EXPECT_EQ(repair.first().value(3).toString(), "库房");
        }
        if (c.statusLogs) {
            const QList<QSqlRecord> log = SelectRows(
                db(), "select 改前状态, 改后状态, 操作员编号, 操作员, 操作日期 from 状态管理 where 计量器具编号 = ?",
                {number});
            EXPECT_EQ(log.first().value(0).toString(), "在用");
            EXPECT_EQ(log.first().value(1).toString(), "封存");
            EXPECT_EQ(log.first().value(2).toString(), "7");
            EXPECT_EQ(log.first().value(3).toString(), "张三");
            EXPECT_EQ(dateOf(log.first().value(4)), QDate(2024, 5, 10));
            EXPECT_EQ(reg("状态", number).toString(), "封存");
        }
    }
}

// The regimes without a cycle: one-time takes today when undated, "no
// confirmation" clears both dates, in the record and the register.
TEST_P(CalibrationSaveTest, RegimesWithoutCycleSettleTheirDates)
{
    addInstrument("O1", "一次性检定", "", "");
    addInstrument("N1", "不需确认", "", "");
    for (const char* number : {"O1", "N1"}) {
        CalibrationSave save = addSave({number}, kStateFinished);
        save.entry["新检定日期"] = QString(number) == "O1" ? QVariant() : QVariant(day("2024-03-15"));
        const CalibrationSaveResult r = SaveCalibrations(db(), save);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(reg("有效日期", number).isNull());
        EXPECT_TRUE(rec("新有效日期", r.recordIds.first()).isNull());
        // A cycle without value and unit stays empty, never "/".
        EXPECT_TRUE(reg("检定周期", number).toString().isEmpty());
    }
    EXPECT_EQ(dateOf(reg("检定日期", "O1")), QDate(2024, 5, 10));
    EXPECT_TRUE(reg("检定日期", "N1").isNull());
}

// A failure part way leaves the database as before, inside a transaction
// that stays usable; the retry writes each record and shift exactly once.
TEST_P(CalibrationSaveTest, FailurePartWayRollsBackAllAndTheRetryWritesOnce)
{
    addInstrument("A1", "有效期管理", "12", "月");
    addInstrument("A2", "有效期管理", "12", "月");
    addInstrument("A3", "有效期管理", "", "");
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    const CalibrationSave save = addSave({"A1", "A2", "A3"}, kStateFinished);
    const CalibrationSaveResult failed = SaveCalibrations(db(), save);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "计量器具编号：A3的检定周期信息不正确，请核对后重试！");
    EXPECT_EQ(count("select count(*) from 器具检定"), 0);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 0);
    EXPECT_EQ(reg("检定周期值1", "A1").toString(), "6");
    EXPECT_EQ(reg("维修检定状态", "A1").toString(), "正常");

    RunSql(db(), "update 器具库 set 检定周期值 = '12', 检定周期单位 = '月' where 计量器具编号 = 'A3'");
    const CalibrationSaveResult retried = SaveCalibrations(db(), save);
    ASSERT_TRUE(retried.ok) << retried.message.toStdString();
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(count("select count(*) from 器具检定"), 3);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 3);
    for (const char* number : {"A1", "A2"}) {
        EXPECT_EQ(reg("检定周期值1", number).toString(), "12");
        EXPECT_EQ(reg("检定周期值2", number).toString(), "6");
    }
}

// A failing statement in the third instrument's writes undoes the first two:
// only the third changes its usage state, and the status log is gone.
TEST_P(CalibrationSaveTest, FailingStatementRollsBackTheWholeSave)
{
    addInstrument("A1", "有效期管理", "12", "月");
    addInstrument("A2", "有效期管理", "12", "月");
    addInstrument("A3", "有效期管理", "12", "月", "备用");
    RunSql(db(), "drop table 状态管理");
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    EXPECT_THROW(SaveCalibrations(db(), addSave({"A1", "A2", "A3"}, kStateFinished)), DbError);
    EXPECT_EQ(count("select count(*) from 器具检定"), 0);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 0);
    EXPECT_EQ(reg("检定周期值1", "A1").toString(), "6");
    // The transaction is still usable after the failure.
    EXPECT_TRUE(SaveCalibrations(db(), addSave({"A1"}, kStateFinished)).ok);
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_EQ(count("select count(*) from 器具检定"), 1);
}

// A save begun with no transaction open while another program holds the
// file past the busy time writes nothing: no record, no log row, no
// register change, and it fails as busy, so trying again writes once.
TEST_P(CalibrationSaveTest, SaveRefusedAsBusyWritesNothing)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    for (const char* n : {"A1", "A2", "A3"})
        addInstrument(n, "有效期管理", "12", "月");
    const CalibrationSave save = addSave({"A1", "A2", "A3"}, kStateFinished);
    RunSql(db(), "PRAGMA busy_timeout = 200");
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 1500);
        ASSERT_TRUE(writer.held());
        try {
            SaveCalibrations(db(), save);
            ADD_FAILURE() << "the save passed while the file was held";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::Busy);
        }
    }
    EXPECT_EQ(count("select count(*) from 器具检定"), 0);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 0);
    EXPECT_EQ(dateOf(reg("检定日期", "A1")), QDate(2023, 3, 15));
    EXPECT_TRUE(SaveCalibrations(db(), save).ok);
    EXPECT_EQ(count("select count(*) from 器具检定"), 3);
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 3);
}

// A batch edit rewrites each selected record with its own instrument's
// regime and cycle, its own certificates and entry date, and people from
// the instrument's previous calibration, never from the record itself.
TEST_P(CalibrationSaveTest, BatchEditUsesEachRecordsOwnInstrument)
{
    addInstrument("B1", "有效期管理", "12", "月");
    addInstrument("B2", "检修期管理", "2", "年");
    const char* insert =
        "insert into 器具检定 (计量器具编号, 状态, 确认间隔, 检定周期值, 检定周期单位, 检定周期, "
        "维修检定状态, 检定通知编号, 本次检定员, 检定证书, 录入日期) values (?, '在用', ?, ?, ?, ?, "
        "'待检', ?, ?, ?, ?)";
    // An earlier calibration of B1 with its people.
    RunSql(db(), insert, {"B1", "有效期管理", "12", "月", "12/月", "", "李四", "旧证", day("2023-03-15")});
    // Records made by a notice: the cycle is not copied into them.
    RunSql(db(), insert, {"B1", "有效期管理", "", "", "", "TZ1", "", "证一", day("2024-05-01")});
    RunSql(db(), insert, {"B2", "检修期管理", "", "", "", "TZ1", "", "证二", day("2024-05-02")});
    const QList<QSqlRecord> ids = SelectRows(db(), "select ID from 器具检定 order by ID");
    RunSql(db(), "insert into 检定通知明细 (检定通知编号, 计量器具编号, 维修检定状态) values ('TZ1', 'B1', '待检')");
    RunSql(db(), "update 器具库 set 维修检定状态 = '待检'");

    CalibrationSave save;
    save.mode = CalibrationSave::Mode::BatchEdit;
    save.state = kStateFinished;
    save.entry = {{"新检定日期", day("2024-03-15")}, {"新检定结果", "合格"}, {"检后状态", "在用"},
                  {"检定证书", "模板证"}, {"录入日期", day("2024-05-10")}};
    save.recordIds = {ids[1].value(0).toLongLong(), ids[2].value(0).toLongLong()};
    const CalibrationSaveResult r = SaveCalibrations(db(), save);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const qint64 b1 = save.recordIds[0], b2 = save.recordIds[1];
    EXPECT_EQ(dateOf(rec("新有效日期", b1)), QDate(2025, 3, 14));
    EXPECT_EQ(dateOf(rec("新有效日期", b2)), QDate(2026, 3, 14));
    EXPECT_EQ(rec("新检定周期", b1).toString(), "12/月");
    EXPECT_EQ(rec("新确认间隔", b2).toString(), "检修期管理");
    EXPECT_EQ(reg("检定周期", "B2").toString(), "2/年");
    EXPECT_EQ(rec("检定证书", b1).toString(), "证一");
    EXPECT_EQ(rec("检定证书", b2).toString(), "证二");
    EXPECT_EQ(dateOf(rec("录入日期", b1)), QDate(2024, 5, 1));
    EXPECT_EQ(rec("本次检定员", b1).toString(), "李四");
    EXPECT_EQ(reg("检定员", "B1").toString(), "李四");
    EXPECT_TRUE(rec("本次检定员", b2).toString().isEmpty());
    EXPECT_EQ(reg("检定员", "B2").toString(), "王五");
    EXPECT_EQ(SelectValue(db(), "select 维修检定状态 from 检定通知明细 where 计量器具编号 = 'B1'").toString(),
              "检定完毕");
}

// The previous calibrations are read once for the whole save, yet a record
// the save wrote is the previous one of its instrument's next record: A2
// picked twice takes its people from its first record the second time. On
// PostgreSQL every row the save writes carries the save's one savepoint's
// transaction id: no statement ran in a savepoint of its own.
TEST_P(CalibrationSaveTest, PreviousCalibrationsFollowTheRecordsTheSaveWrites)
{
    addInstrument("A1", "有效期管理", "12", "月");
    addInstrument("A2", "有效期管理", "12", "月");
    RunSql(db(), "insert into 器具检定 (计量器具编号, 维修检定状态, 本次检定员, 本次核验员) "
                 "values ('A1', '检定完毕', '李四', '周八')");
    const qint64 earlier = SelectValue(db(), "select max(ID) from 器具检定").toLongLong();
    CalibrationSave save = addSave({"A2", "A1", "A2"}, kStateFinished);
    save.entry["本次检定员"] = "钱七";
    int owner = 0;
    ASSERT_TRUE(Transactions::begin(db(), &owner));
    const CalibrationSaveResult r = SaveCalibrations(db(), save);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.recordIds.size(), 3);
    if (kind() == pPostgres) {
        QStringList ids;
        for (const qint64 id : r.recordIds)
            ids << QString::number(id);
        EXPECT_EQ(count("select count(distinct x) from (select xmin::text as x from 器具检定 "
                        "where ID in (" +
                        ids.join(", ") +
                        ") union all select xmin::text from "
                        "检定周期修改记录 union all select xmin::text from 器具库) t"),
                  1);
    }
    ASSERT_TRUE(Transactions::commit(db(), &owner));
    EXPECT_GT(r.recordIds[0], earlier);
    // The first A2 record has no previous calibration: the entry's people
    // stay and the register keeps its calibrator.
    EXPECT_EQ(rec("本次核验员", r.recordIds[0]).toString(), "赵六");
    EXPECT_EQ(rec("本次检定员", r.recordIds[1]).toString(), "李四");
    EXPECT_EQ(rec("本次核验员", r.recordIds[1]).toString(), "周八");
    EXPECT_EQ(reg("检定员", "A1").toString(), "李四");
    EXPECT_EQ(rec("本次核验员", r.recordIds[2]).toString(), "赵六");
    EXPECT_EQ(rec("本次检定员", r.recordIds[2]).toString(), "钱七");
    EXPECT_EQ(reg("检定员", "A2").toString(), "钱七");
    EXPECT_EQ(count("select count(*) from 检定周期修改记录 where 计量器具编号 = 'A2'"), 2);
}

KELVORA_DB_TEST_SUITE(CalibrationSaveTest);
