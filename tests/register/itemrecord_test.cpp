/*
 * Checks how an instrument row is validated, completed, saved and logged, working against a real
 * database table instead of mocks. The fixture seeds one instrument and fixes the clock. A typical
 * save test then starts an edit, captures the start values, changes columns and calls save(). That
 * helper completes the row, shifts its history, updates copies, writes logs and posts. Results are
 * read back with SQL, so they show what reached the database. The start values must be captured
 * before the first change, because they are the only record of the old state.
 */
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/itemlogs.h"
#include "register/itemrecord.h"
#include "tests/support/dbfixture.h"

#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Gives midnight of a yyyy-MM-dd date, so it compares equal to date columns that carry no time of
// day. Text in another form gives an invalid QDateTime.
QDateTime day(const char* text)
{
    return QDateTime(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"), QTime(0, 0));
}

} // namespace

// Seeds instrument A1 anew for each test and holds it as the current row of ds, so the tests edit
// it without searching. It also replaces two pieces of process-wide state, the clock and
// SysMeasureWeekInt, which have to be put back afterwards.
class ItemRecordTest : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Today is 10 May 2024 for every test. Defaults and filled-in dates are compared with that
        // day.
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        savedOffset = SysMeasureWeekInt;
        // With an offset of 0 the valid-until date is exactly the calibration date plus the cycle,
        // which keeps the expected dates simple. One test sets its own offset.
        SysMeasureWeekInt = 0;
        // An instrument under valid-until management, calibrated once.
        RunSql(db(),
               "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类编号, "
               "计量器具分类, 计量器具分类层次编号, 状态, 维修检定状态, 确认间隔, 检定周期值, "
               "检定周期单位, 检定周期, 检定日期, 有效日期, 检定结果) values ('A1', '压力表', "
               "'YLB', '01', '压力\\表', '01|', '在用', '正常', '有效期管理', '12', '月', '12/月', "
               "?, ?, '合格')",
               {day("2023-03-01"), day("2024-03-01")});
        // Opened after the insert, so that the seeded row is in the result.
        ds = std::make_unique<DataSet>();
        ds->setCommandText("select * from 器具库 order by ID");
        ds->open();
    }

    void TearDown() override
    {
        // The data set goes before the base class tears down the database it reads from.
        ds.reset();
        SysMeasureWeekInt = savedOffset;
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    // Saves the edited row as the editor does, inside one part of a
    // transaction: shift, logs and copies, post.
    int save(const ItemStartValues& start)
    {
        // Completing comes first because the later steps need the final valid-until date and cycle
        // text: the cycle log, for one, records the recomputed date. Posting comes last, and its
        // check is non-fatal, so the number of log rows is still returned.
        CompleteItemRecord(*ds);
        ShiftItemHistory(*ds, start);
        UpdateItemCopies(db(), *ds, start);
        const int logs = WriteItemChangeLogs(db(), *ds, start, "7", "张三");
        EXPECT_TRUE(ds->post());
        return logs;
    }

    // Reads one column of the current row from the table itself, not from the edit buffer. The
    // column name is spliced into the SQL because names cannot be bound, so pass only fixed names.
    QVariant stored(const QString& column)
    {
        return SelectValue(db(), "select " + column + " from 器具库 where ID = ?",
                           {ds->value("ID")});
    }

    int count(const QString& sql) { return SelectValue(db(), sql).toInt(); }

    std::unique_ptr<DataSet> ds;
    int savedOffset = 0;
};

// The save check gives its messages in order; the out-of-use rule binds only
// an existing instrument.
TEST_P(ItemRecordTest, SaveCheckRefusesInItsOrder)
{
    struct Case
    {
        const char* what;
        // Applied to the valid seeded row, so each case breaks just what it names.
        std::function<void(DataSet&)> change;
        bool modifying;
        // Empty when the save is allowed. A refusal may still leave the field empty, as the two
        // managed cases do, because their rule spans several columns.
        QString message;
        QString field;
    };
    const Case cases[] = {
        {"fine", [](DataSet&) {}, true, {}, {}},
        {"no number", [](DataSet& d) { d.setValue("计量器具编号", "  "); }, true,
         "请填写计量器具编号，您可以双击计量器具编号的编辑框，系统将为您编号！", "计量器具编号"},
        {"no class", [](DataSet& d) { d.setValue("计量器具分类编号", QVariant()); }, true,
         "请选择器具分类！", "计量器具分类"},
        {"no state", [](DataSet& d) { d.setValue("状态", ""); }, true, "请填写器具状态！", "状态"},
        {"scrapped while waiting",
         [](DataSet& d) {
             d.setValue("状态", "报废");
             d.setValue("维修检定状态", "待检");
         },
         true, "此器具处于“待检”,不能将器具置于“报废”状态", "状态"},
        {"new scrapped while waiting",
         [](DataSet& d) {
             // Same values as the case before; only the modifying flag differs, and that alone
             // turns the refusal into an acceptance.
             d.setValue("状态", "报废");
             d.setValue("维修检定状态", "待检");
         },
         false,
         {},
         {}},
        {"sealed while normal", [](DataSet& d) { d.setValue("状态", "封存"); }, true, {}, {}},
        {"no regime", [](DataSet& d) { d.setValue("确认间隔", QVariant()); }, true,
         "请填写器具确认间隔！", "确认间隔"},
        {"managed without unit",
         [](DataSet& d) { d.setValue("检定周期单位", ""); },
         true,
         "当确认间隔为“有效期管理”和“检修期管理”时，检定周期、检定日期、有效日期不能为空，请填写"
         "完整！",
         {}},
        {"managed without valid date",
         [](DataSet& d) { d.setValue("有效日期", QVariant()); },
         true,
         "当确认间隔为“有效期管理”和“检修期管理”时，检定周期、检定日期、有效日期不能为空，请填写"
         "完整！",
         {}},
        {"one-time without date",
         [](DataSet& d) {
             // The regime is applied first because it can fill in today's date itself; clearing
             // the date before it would not leave the column empty.
             ApplyItemRegime(d, RegimeOneTime);
             d.setValue("检定日期", QVariant());
         },
         true, "请填写检定日期", "检定日期"},
        {"no confirmation", [](DataSet& d) { ApplyItemRegime(d, RegimeNone); }, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Edit and cancel enclose each case, so nothing is posted and the next case starts from
        // the seeded row again.
        ds->edit();
        c.change(*ds);
        const ItemSaveProblem p = CheckItemRecord(*ds, c.modifying);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.field, c.field);
        ds->cancel();
    }
}

// Each regime writes its columns; saving completes the cycle text and
// recomputes the valid-until date with the site's day offset.
TEST_P(ItemRecordTest, RegimesAndTheValidUntilDate)
{
    ds->edit();
    ApplyItemRegime(*ds, RegimeNone);
    CompleteItemRecord(*ds);
    EXPECT_EQ(ds->text("检定周期值"), "");
    EXPECT_EQ(ds->text("检定周期单位"), "");
    EXPECT_TRUE(ds->value("检定日期").isNull());
    EXPECT_TRUE(ds->value("有效日期").isNull());
    // The text is value, slash, unit. With both parts empty only the slash remains, so a row
    // without a cycle holds "/" and not an empty text.
    EXPECT_EQ(ds->text("检定周期"), "/");
    ASSERT_TRUE(ds->post());
    EXPECT_TRUE(stored("有效日期").isNull());
    EXPECT_EQ(stored("检定周期").toString(), "/");

    // One-time: a date of its own (today), no cycle, no valid-until date.
    ds->edit();
    ApplyItemRegime(*ds, RegimeOneTime);
    // The previous regime cleared the date and that was posted, so this value can only come from
    // the fixed clock.
    EXPECT_EQ(ds->value("检定日期").toDateTime(), day("2024-05-10"));
    EXPECT_TRUE(ds->value("有效日期").isNull());

    // Back to a managed regime: 1 month from 31 January, offset -1.
    SysMeasureWeekInt = -1;
    ApplyItemRegime(*ds, RegimeValidUntil);
    ds->setValue("检定周期值", "1");
    ds->setValue("检定周期单位", "月");
    ds->setValue("检定日期", day("2024-01-31"));
    ds->setValue("有效日期", day("2030-01-01")); // typed by hand: replaced
    CompleteItemRecord(*ds);
    // One month after 31 January 2024 is clamped to 29 February, as 2024 is a leap year; the
    // offset of -1 then gives 28 February.
    EXPECT_EQ(ds->value("有效日期").toDateTime(), day("2024-02-28"));
    EXPECT_EQ(ds->text("检定周期"), "1/月");
    ds->cancel();
}

// A new record starts with the defaults and no made-up history.
TEST_P(ItemRecordTest, NewRecordDefaults)
{
    ds->append();
    // Fills every date column beforehand, so the null checks below prove that the initialisation
    // clears them and does not merely find them empty.
    for (int i = 0; i < ds->fieldCount(); ++i)
        if (ds->field(i).kind == FieldKind::DateTime)
            ds->setValue(ds->field(i).name, day("2024-05-10"));
    InitNewItemRecord(*ds);
    EXPECT_EQ(ds->text("维修检定状态"), "正常");
    EXPECT_EQ(ds->text("确认间隔"), RegimeValidUntil);
    // One year after the fixed today, with no day added or removed because the offset is 0.
    EXPECT_EQ(ds->value("有效日期").toDateTime(), day("2025-05-10"));
    EXPECT_EQ(ds->value("启用日期").toDateTime(), day("2024-05-10"));
    for (const char* f :
         {"使用年限", "检定日期1", "检定日期2", "有效日期1", "有效日期2", "预定归还日期"})
        EXPECT_TRUE(ds->value(f).isNull()) << f;
    ds->cancel();
}

// Two saves of changed calibration data move it down two generations; a
// changed result moves only the results and writes no log.
TEST_P(ItemRecordTest, HistoryAfterTwoSaves)
{
    ds->edit();
    // Taken before any column changes. The second argument is the number the instrument had at
    // that moment; a non-empty one marks an existing record.
    ItemStartValues start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("检定日期", day("2024-03-01"));
    ds->setValue("检定结果", "不合格");
    // One row for the changed calibration date. The state is unchanged, so no status row is added.
    EXPECT_EQ(save(start), 1);
    EXPECT_EQ(stored("检定结果1").toString(), "合格");
    EXPECT_EQ(stored("确认间隔1").toString(), "有效期管理");
    EXPECT_EQ(stored("检定周期1").toString(), "12/月");
    EXPECT_EQ(TBast::ToDate(stored("检定日期1")), QDate(2023, 3, 1));
    EXPECT_EQ(TBast::ToDate(stored("有效日期1")), QDate(2024, 3, 1));
    // 1 March 2024 plus the 12 months of the cycle; the test never sets this column itself.
    EXPECT_EQ(TBast::ToDate(stored("有效日期")), QDate(2025, 3, 1));
    // The first generation was still empty before this save, so nothing but null could move into
    // the second.
    EXPECT_TRUE(stored("检定日期2").isNull());

    ds->edit();
    // Captured again, since the first capture describes the row before the previous save and would
    // push outdated values into the history.
    start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("检定周期值", "6");
    ds->setValue("检定日期", day("2024-04-01"));
    ds->setValue("检定结果", "合格");
    EXPECT_EQ(save(start), 1);
    EXPECT_EQ(stored("检定结果1").toString(), "不合格");
    EXPECT_EQ(stored("检定结果2").toString(), "合格");
    // The new cycle is 6 months, but history holds what was replaced: 12 months from the first
    // save here, and 12 months from the seeded row in the second generation.
    EXPECT_EQ(stored("检定周期1").toString(), "12/月");
    EXPECT_EQ(stored("检定周期2").toString(), "12/月");
    EXPECT_EQ(stored("检定周期值1").toString(), "12");
    EXPECT_EQ(TBast::ToDate(stored("检定日期1")), QDate(2024, 3, 1));
    EXPECT_EQ(TBast::ToDate(stored("检定日期2")), QDate(2023, 3, 1));
    EXPECT_EQ(TBast::ToDate(stored("有效日期2")), QDate(2024, 3, 1));

    // A result alone: the results move, no log row.
    ds->edit();
    start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("检定结果", "限用");
    EXPECT_EQ(save(start), 0);
    EXPECT_EQ(stored("检定结果1").toString(), "合格");
    EXPECT_EQ(stored("检定结果2").toString(), "不合格");
    EXPECT_EQ(stored("检定周期2").toString(), "12/月");
    // One row from each of the first two saves; the third added none.
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 2);
}

// The log rows of a save: a state change alone gives one status row and
// shifts nothing; a date change gives one cycle row with the old date.
TEST_P(ItemRecordTest, ChangeLogs)
{
    ds->edit();
    ItemStartValues start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("状态", "封存");
    EXPECT_EQ(save(start), 1);
    const QList<QSqlRecord> status = SelectRows(
        db(),
        "select 计量器具编号, 改前状态, 改后状态, 操作员编号, 操作员, 操作类别 from 状态管理");
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0].value(1).toString(), "在用");
    EXPECT_EQ(status[0].value(2).toString(), "封存");
    EXPECT_EQ(status[0].value(3).toString(), "7");
    EXPECT_EQ(status[0].value(4).toString(), "张三");
    EXPECT_EQ(status[0].value(5).toString(), "台帐中修改");
    EXPECT_EQ(count("select count(*) from 检定周期修改记录"), 0);
    // Both history columns still being null shows that a state change moves neither the
    // calibration data nor the result.
    EXPECT_TRUE(stored("确认间隔1").isNull());
    EXPECT_TRUE(stored("检定结果1").isNull());

    ds->edit();
    start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("检定日期", day("2024-02-01"));
    EXPECT_EQ(save(start), 1);
    const QList<QSqlRecord> cycle =
        SelectRows(db(), "select 原检定日期, 新检定日期, 原有效日期, 新有效日期, 原检定周期, "
                         "新检定周期, 操作类别, 计量器具名称 from 检定周期修改记录");
    ASSERT_EQ(cycle.size(), 1);
    EXPECT_EQ(TBast::ToDate(cycle[0].value(0)), QDate(2023, 3, 1));
    EXPECT_EQ(TBast::ToDate(cycle[0].value(1)), QDate(2024, 2, 1));
    EXPECT_EQ(TBast::ToDate(cycle[0].value(2)), QDate(2024, 3, 1));
    EXPECT_EQ(TBast::ToDate(cycle[0].value(3)), QDate(2025, 2, 1));
    // Only the date changed, yet the row carries the cycle on both sides, so old and new are equal
    // here.
    EXPECT_EQ(cycle[0].value(4).toString(), "12/月");
    EXPECT_EQ(cycle[0].value(5).toString(), "12/月");
    EXPECT_EQ(cycle[0].value(6).toString(), "台帐中修改");
    EXPECT_EQ(cycle[0].value(7).toString(), "压力表");
    EXPECT_EQ(TBast::ToDate(stored("检定日期1")), QDate(2023, 3, 1));

    // A record new when captured writes no log.
    ds->edit();
    // An empty number marks the record as new. The state does change, from 封存 stored above to 在用,
    // so without that mark a status row would be due.
    start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "");
    ds->setValue("状态", "在用");
    EXPECT_EQ(WriteItemChangeLogs(db(), *ds, start, "7", "张三"), 0);
    ds->cancel();
}

// A new number, name or class reaches every copying table; the status log
// keeps all but the number; other instruments' rows stay.
TEST_P(ItemRecordTest, IdentityReachesEveryCopy)
{
    for (const QString& table : ItemCopyTables()) {
        // B2 is the control row in each table: an update that missed its where condition would
        // change it too.
        for (const char* number : {"A1", "B2"}) {
            // The operator 李四 marks this row. The save runs as 张三, so finding 李四 under the new
            // number proves the old row was renumbered, not a new one written.
            if (table == "状态管理")
                RunSql(db(),
                       "insert into 状态管理 (计量器具编号, 改前状态, 操作员) values (?, '在用', "
                       "'李四')",
                       {number});
            else
                RunSql(
                    db(),
                    "insert into " + table +
                        " (计量器具编号, 计量器具名称, 拼音简码, 计量器具分类编号, 计量器具分类, "
                        "计量器具分类层次编号) values (?, '压力表', 'YLB', '01', '压力\\表', "
                        "'01|')",
                    {number});
        }
    }
    ds->edit();
    // Copies still carry A1, and once the number is edited only the start values know it.
    const ItemStartValues start = ItemStartValuesOf([&](const QString& f) { return ds->value(f); }, "A1");
    ds->setValue("计量器具编号", "A9");
    ds->setValue("计量器具名称", "温度计");
    ds->setValue("计量器具分类编号", "02");
    ds->setValue("计量器具分类", "温度");
    ds->setValue("计量器具分类层次编号", "02|");
    save(start);
    for (const QString& table : ItemCopyTables()) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(count("select count(*) from " + table + " where 计量器具编号 = 'A1'"), 0);
        EXPECT_EQ(count("select count(*) from " + table + " where 计量器具编号 = 'B2'"), 1);
        if (table == "状态管理") {
            EXPECT_EQ(SelectValue(db(), "select 操作员 from 状态管理 where 计量器具编号 = 'A9'")
                          .toString(),
                      "李四");
            continue;
        }
        const QList<QSqlRecord> rows =
            SelectRows(db(), "select 计量器具名称, 拼音简码, 计量器具分类编号, 计量器具分类, "
                             "计量器具分类层次编号 from " +
                                 table + " where 计量器具编号 = 'A9'");
        // Fatal, because the checks below index the first row.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(0).toString(), "温度计");
        // The test never sets this code. Saving derives it from the new name: 温度计 gives WDJ, and
        // that result has to reach the copies as well.
        EXPECT_EQ(rows[0].value(1).toString(), "WDJ");
        EXPECT_EQ(rows[0].value(2).toString(), "02");
        EXPECT_EQ(rows[0].value(3).toString(), "温度");
        EXPECT_EQ(rows[0].value(4).toString(), "02|");
    }
}

TEST_P(ItemRecordTest, PersonsCustomFieldsAndAttachments)
{
    RunSql(db(),
           "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P01', '王五', '使用人员')");
    const auto p = FindPersonByNumber(db(), "P01");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "王五");
    // The lookup matches the number only; a person's name finds nobody.
    EXPECT_FALSE(FindPersonByNumber(db(), "王五"));

    RunSql(db(), "insert into 自定义项目 (名称, 数据类型, 实际字段) values ('甲', '日期类型', "
                 "'入库日期'), ('乙', '文本类型', '不存在的列')");
    // The second argument lists the columns that exist. 乙 points to a column outside it and is
    // dropped, leaving only 甲.
    const QList<CustomField> fields = ReadCustomFields(db(), {"ID", "入库日期"});
    ASSERT_EQ(fields.size(), 1);
    EXPECT_TRUE(fields[0].isDate());

    // Two a row, 28 pixels apart: the eleventh alone in the sixth row.
    const CustomFieldPlace second = PlaceCustomField(1);
    EXPECT_EQ(second.labelX, 367);
    EXPECT_EQ(second.controlX, 454);
    // Index 10 is row 10 / 2 = 5 on the left side. Five rows of 28 add 140 to the first row's
    // label at 21 and control at 17, giving 161 and 157.
    const CustomFieldPlace eleventh = PlaceCustomField(10);
    EXPECT_EQ(eleventh.labelX, 20);
    EXPECT_EQ(eleventh.labelY, 161);
    EXPECT_EQ(eleventh.controlX, 107);
    EXPECT_EQ(eleventh.controlY, 157);

    QTemporaryDir dir;
    const QString doc = dir.filePath("说明.pdf");
    const QString script = dir.filePath("run.sh");
    const QString program = dir.filePath("tool");
    for (const QString& f : {doc, script, program}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Only the extensionless file gets the execute bit. The script has the same content as the
    // accepted document and no such bit, so its refusal rests on its name.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(IsSafeAttachment(doc));
    EXPECT_FALSE(IsSafeAttachment(script));
    EXPECT_FALSE(IsSafeAttachment(program));
    // The extension is one accepted above, so here it is the absence of the file that decides.
    EXPECT_FALSE(IsSafeAttachment(dir.filePath("missing.pdf")));
}

// A cycle-log row completed by hand always carries "手动修改".
TEST_P(ItemRecordTest, CycleLogRowCompletedByHand)
{
    RunSql(db(),
           "insert into 检定周期修改记录 (计量器具编号, 原检定周期值, 原检定周期单位, "
           "新检定周期值, 新检定周期单位, 备注) values ('A1', '12', '月', '6', '月', '批量')");
    DataSet log;
    log.setCommandText("select * from 检定周期修改记录");
    log.open();
    log.edit();
    // The inserted row names neither date, so both are filled with the fixed today, 10 May 2024.
    FillCycleLogDates(log);
    CompleteCycleLogRow(log);
    ASSERT_TRUE(log.post());
    const QList<QSqlRecord> r = SelectRows(
        db(), "select 原检定周期, 新检定周期, 备注, 修改日期, 实施日期 from 检定周期修改记录");
    EXPECT_EQ(r[0].value(0).toString(), "12/月");
    EXPECT_EQ(r[0].value(1).toString(), "6/月");
    // The remark 批量 given at insert is overwritten, not kept or extended.
    EXPECT_EQ(r[0].value(2).toString(), "手动修改");
    EXPECT_EQ(TBast::ToDate(r[0].value(3)), QDate(2024, 5, 10));
    EXPECT_EQ(TBast::ToDate(r[0].value(4)), QDate(2024, 5, 10));
}

// TEST_P only defines test patterns; they run once the suite is instantiated for this fixture.
KELVORA_DB_TEST_SUITE(ItemRecordTest);
