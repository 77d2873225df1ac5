#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/gridutils.h"
#include "tests/support/dbfixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QSqlField>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvora;

namespace {

QString exact(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace

// The small routines, each with the examples its callers rely on.
TEST(SharedRoutines, GiveTheExpectedResults)
{
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* what;
        QString actual;
        QString expected;
    } cases[] = {
        {"NowText yyyy-mm-dd", NowText("yyyy-mm-dd"), "2024-03-01"},
        {"NowText yyyy", NowText("yyyy"), "2024"},
        {"NowText m", NowText("m"), "3"},
        {"NowText yyyy-mm", NowText("yyyy-mm"), "2024-03"},
        {"minutes after the hour", NowText("hh:mm:ss"), "09:05:07"},
        {"n for minutes", NowText("yy/m/d h:n"), "24/3/1 9:5"},
        {"quoted text", NowText("yyyy'年'm\"月\""), "2024年3月"},

        {"DateSerialText of a date", DateSerialText(QDate(2024, 3, 1)), "45352"},
        {"DateSerialText drops the time",
         DateSerialText(QDateTime(QDate(2024, 3, 1), QTime(15, 30))), "45352"},
        {"DateSerialText of stored text", DateSerialText(QString("2024-03-01 23:59:59")), "45352"},
        {"DateSerialText of 1 January 1900", DateSerialText(QDate(1900, 1, 1)), "2"},
        {"DateSerialText of a leap day", DateSerialText(QDate(2000, 2, 29)), "36585"},
        {"DateSerialText of null", DateSerialText(QVariant()), "null"},
        {"DateSerialText of a null field",
         DateSerialText(QVariant(QMetaType(QMetaType::QDateTime))), "null"},
        {"DateSerialText of zero", DateSerialText(QDateTime(QDate(1899, 12, 30), QTime(0, 0))),
         "null"},
        {"DateSerialText of a zero serial", DateSerialText(0.0), "null"},
        {"DateSerialText of text that is no date", DateSerialText(QString("abc")), "null"},

        {"RoundFloat 3.14159 to 2", exact(RoundFloat(2, 3.14159)), exact(3.14)},
        {"RoundFloat half up", exact(RoundFloat(0, 2.5)), exact(3)},
        {"RoundFloat half away from zero", exact(RoundFloat(2, -0.125)), exact(-0.13)},
        {"RoundFloat to 0 decimals", exact(RoundFloat(0, 1234.4)), exact(1234)},
        {"RoundFloat of a tiny value", exact(RoundFloat(2, 0.001)), exact(0)},
        {"RoundFloat of NaN", exact(RoundFloat(2, nan)), exact(0)},

        {"FormatPercent 0.95 with 1", FormatPercent(1, 0.95), "95.0"},
        {"FormatPercent with 0", FormatPercent(0, 0.5), "50"},
        {"FormatPercent a third", FormatPercent(2, 1.0 / 3), "33.33"},
        {"FormatPercent of infinity", FormatPercent(1, inf), "-1"},
        {"FormatPercent rounds a half away from zero", FormatPercent(1, 1.0 / 16), "6.3"},
        {"FormatPercent two thirds", FormatPercent(1, 2.0 / 3), "66.7"},
        {"FormatPercent a whole", FormatPercent(1, 1.0), "100.0"},
        {"FormatPercent a negative half", FormatPercent(0, -0.125), "-13"},
        {"FormatPercent 1.005 with 1 decimal", FormatPercent(1, 0.01005), "1.0"},
        {"FormatPercent 0.145 with 0 decimals", FormatPercent(0, 0.145), "15"},

        {"InsertSymbolAt in front", InsertSymbolAt("ab中文", 0, "℃"), "℃ab中文"},
        {"InsertSymbolAt after ASCII", InsertSymbolAt("ab中文", 2, "℃"), "ab℃中文"},
        {"InsertSymbolAt inside a double-byte character", InsertSymbolAt("ab中文", 3, "℃"),
         "ab中文"},
        {"InsertSymbolAt between double-byte characters", InsertSymbolAt("ab中文", 4, "Φ"),
         "ab中Φ文"},
        {"InsertSymbolAt at the end", InsertSymbolAt("ab中文", 6, "±"), "ab中文±"},
        {"InsertSymbolAt beyond the end", InsertSymbolAt("ab中文", 7, "±"), "ab中文"},
        {"InsertSymbolAt takes two bytes of the symbol", InsertSymbolAt("x", 1, "±Φ"), "x±"},
        {"InsertSymbolAt takes two ASCII symbols", InsertSymbolAt("x", 0, "mm2"), "mmx"},
        {"InsertSymbolAt keeps GBK extension characters whole", InsertSymbolAt("丂a", 1, "℃"),
         "丂a"},

        {"GetFileVersionText", GetFileVersionText(), "14.5.0.0"},
        {"GetFileVersionText of the program",
         GetFileVersionText(QCoreApplication::applicationFilePath()), "14.5.0.0"},
        {"GetProductVersion", GetProductVersion(), "14.5.0.0"},
        {"GetProductVersion of another file", GetProductVersion("/bin/sh"), ""},
    };
    Clock::reset();
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// --- field copies ---------------------------------------------------------------

namespace {

QSqlRecord instrumentRecord()
{
    QSqlRecord r;
    QSqlField id("ID", QMetaType(QMetaType::Int));
    id.setAutoValue(true);
    r.append(id);
    r.append(QSqlField("计量器具编号", QMetaType(QMetaType::QString)));
    r.append(QSqlField("计量器具名称", QMetaType(QMetaType::QString)));
    r.append(QSqlField("检定日期", QMetaType(QMetaType::QDateTime)));
    r.append(QSqlField("数量", QMetaType(QMetaType::Int)));
    r.append(QSqlField("单价", QMetaType(QMetaType::Double)));
    return r;
}

QSqlRecord filledSource()
{
    QSqlRecord r = instrumentRecord();
    r.setValue("ID", 7);
    r.setValue("计量器具编号", "JL-001");
    r.setValue("计量器具名称", "游标卡尺");
    r.setNull("检定日期");
    r.setValue("数量", 3);
    r.setValue("单价", 12.5);
    return r;
}

QSqlRecord filledTarget()
{
    QSqlRecord r = instrumentRecord();
    r.setValue("ID", 99);
    r.setValue("计量器具编号", "old");
    r.setValue("计量器具名称", "old");
    r.setValue("检定日期", QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    r.setValue("数量", 1);
    r.setValue("单价", 1.0);
    return r;
}

} // namespace

TEST(CopyFieldValues, ListCopiesTheNamedFields)
{
    const struct
    {
        const char* list;
        QStringList copied;
    } cases[] = {
        {"计量器具编号,", {"计量器具编号"}},
        {"计量器具编号,计量器具名称", {"计量器具编号", "计量器具名称"}},
        {" 计量器具编号 , 计量器具名称 ,", {"计量器具编号", "计量器具名称"}},
        {"ID,数量,", {"数量"}},      // the auto-number is not copied
        {"检定日期,", {"检定日期"}}, // a null date clears the target
        {"单价,,数量,", {"单价", "数量"}},
    };
    const QSqlRecord source = filledSource();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        QSqlRecord target = filledTarget();
        QString status = "keep";
        CopyFieldValues(source, target, c.list, status);
        EXPECT_EQ(status, "keep");
        const QSqlRecord before = filledTarget();
        for (int i = 0; i < target.count(); ++i) {
            const QString name = target.fieldName(i);
            const QVariant expected = c.copied.contains(name) ? source.value(i) : before.value(i);
            EXPECT_EQ(target.isNull(i), expected.isNull()) << name.toStdString();
            if (!expected.isNull()) {
                EXPECT_EQ(target.value(i).toString(), expected.toString()) << name.toStdString();
            }
        }
    }
}

TEST(CopyFieldValues, WithoutAListPairsByPosition)
{
    QSqlRecord source;
    source.append(QSqlField("a", QMetaType(QMetaType::Int)));
    source.append(QSqlField("b", QMetaType(QMetaType::QString)));
    source.append(QSqlField("c", QMetaType(QMetaType::QString)));
    source.append(QSqlField("d", QMetaType(QMetaType::QString)));
    source.setValue(0, 5);
    source.setValue(1, "3");
    source.setValue(2, "2024-03-01 10:00:00");
    source.setNull(3);
    QSqlRecord target = filledTarget(); // ID (auto), 编号, 名称, 日期, 数量, 单价
    QString status;
    CopyFieldValues(source, target, "", status);
    EXPECT_EQ(status, "");
    EXPECT_EQ(target.value("ID").toInt(), 99) << "auto-number target skipped";
    EXPECT_EQ(target.value("计量器具编号").toString(), "3");
    EXPECT_EQ(target.value("计量器具名称").toString(), "2024-03-01 10:00:00");
    EXPECT_TRUE(target.isNull("检定日期")) << "a null source clears the date";
    EXPECT_EQ(target.value("数量").toInt(), 1) << "beyond the source's count";
}

TEST(CopyFieldValues, FailureSetsMinusOne)
{
    QSqlRecord text;
    text.append(QSqlField("数量", QMetaType(QMetaType::QString)));
    text.setValue(0, "not a number");
    const struct
    {
        const char* what;
        QSqlRecord source;
        const char* list;
    } cases[] = {
        {"a name the source lacks", filledSource(), "计量器具编号,没有的字段,"},
        {"text the target's type cannot take", text, "数量"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSqlRecord target = filledTarget();
        QString status = "keep";
        CopyFieldValues(c.source, target, c.list, status);
        EXPECT_EQ(status, "-1");
        status = "keep";
        CopyNamedFieldValues(c.source, target, c.list, status);
        EXPECT_EQ(status, "-1");
    }
}

TEST(CopyNamedFieldValues, TakesFieldsOfTheSameName)
{
    QSqlRecord source = filledSource();
    QSqlRecord target;
    target.append(QSqlField("单价", QMetaType(QMetaType::QString)));
    target.append(QSqlField("id", QMetaType(QMetaType::Int)));
    target.append(QSqlField("计量器具编号", QMetaType(QMetaType::QString)));
    QString status;
    CopyNamedFieldValues(source, target, "", status);
    EXPECT_EQ(status, "");
    EXPECT_EQ(target.value("单价").toString(), "12.5");
    EXPECT_EQ(target.value("id").toInt(), 7) << "names without case, auto-numbers too";
    EXPECT_EQ(target.value("计量器具编号").toString(), "JL-001");

    QSqlRecord listed = filledTarget();
    CopyNamedFieldValues(source, listed, "计量器具名称", status);
    EXPECT_EQ(status, "");
    EXPECT_EQ(listed.value("计量器具名称").toString(), "游标卡尺");
    EXPECT_EQ(listed.value("计量器具编号").toString(), "old");
}

// --- on a database -------------------------------------------------------------

class SharedRoutinesOnDatabase : public test::DbTest
{
};

TEST_P(SharedRoutinesOnDatabase, ExecSqlReportsSuccessAndFailure)
{
    EXPECT_EQ(ExecSql("create table t_exec (id int, 名称 varchar(20))"), "-1") << "no data module";
    openDataModule();
    EXPECT_EQ(ExecSql("create table t_exec (id int, 名称 varchar(20))"), "");
    EXPECT_EQ(ExecSql("insert into t_exec (id, 名称) values (?, ?)", {1, "名'称"}), "");
    EXPECT_EQ(SelectValue(db(), "select 名称 from t_exec where id = 1").toString(), "名'称");
    EXPECT_EQ(ExecSql("insert into no_such_table values (1)"), "-1");
    WriteOperationLog("登录系统");
}

TEST_P(SharedRoutinesOnDatabase, CopiesARowBetweenTables)
{
    openDataModule();
    const QString type = isPostgres() ? "timestamp(0)" : "datetime";
    for (const char* table : {"t_from", "t_to"})
        RunSql(db(),
               QString("create table %1 (编号 varchar(20), 日期 %2, 数量 int, 金额 numeric(19,4))")
                   .arg(table, type));
    RunSql(db(), "insert into t_from values (?, ?, ?, ?)",
           {"JL-9", QDateTime(QDate(2024, 2, 29), QTime(8, 0)), 4, 12.5});
    const QSqlRecord source = SelectRows(db(), "select * from t_from").first();
    QSqlRecord target = db().record("t_to");
    QString status;
    CopyFieldValues(source, target, "编号,日期,数量,金额", status);
    ASSERT_EQ(status, "");
    RunSql(db(), "insert into t_to values (?, ?, ?, ?)",
           {target.value(0), target.value(1), target.value(2), target.value(3)});
    EXPECT_EQ(SelectValue(db(), "select count(*) from t_from f join t_to t on t.编号 = f.编号 "
                                "and t.日期 = f.日期 and t.数量 = f.数量 and t.金额 = f.金额")
                  .toInt(),
              1);
}

KELVORA_DB_TEST_SUITE(SharedRoutinesOnDatabase);

// --- widget routines --------------------------------------------------------

TEST(WidgetRoutines, HideCodeColumnsHidesTheCodesAndSetsWidths)
{
    QStandardItemModel model(1, 5);
    const QStringList titles = {"姓名", "姓名拼音码", "部门层次编号", "器具分类编号", "备注"};
    model.setHorizontalHeaderLabels(titles);
    QTableView grid;
    grid.setModel(&model);
    grid.setColumnWidth(0, 200);
    HideCodeColumns(&grid);
    const bool hidden[] = {false, true, true, true, false};
    for (int c = 0; c < titles.size(); ++c) {
        EXPECT_EQ(grid.isColumnHidden(c), hidden[c]) << titles[c].toStdString();
        if (!hidden[c]) {
            EXPECT_EQ(grid.columnWidth(c), 80);
        }
    }
}

TEST(WidgetRoutines, FillComboItemsReplacesTheItems)
{
    QComboBox combo;
    combo.addItems({"旧"});
    FillComboItems(&combo, {"合格", "不合格", "限用"});
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "合格");
    EXPECT_EQ(combo.itemText(2), "限用");
}

TEST(WidgetRoutines, GridColorsAndStretchImage)
{
    SetGridColors();
    EXPECT_EQ(GridSerialColor, QColor(176, 199, 222));
    EXPECT_EQ(GridOddRowColor, QColor(238, 251, 244));
    EXPECT_EQ(GridFixedColor, QColor(176, 199, 222));

    QPixmap picture(40, 20);
    picture.fill(Qt::red);
    QLabel source;
    source.setPixmap(picture);
    QLabel target;
    StretchImage(&source, &target, 120, 90);
    EXPECT_EQ(target.pixmap().size(), QSize(120, 90));
    EXPECT_EQ(target.pixmap().toImage().pixelColor(60, 45), QColor(Qt::red));
    StretchImage(&source, &target, 0, 90);
    EXPECT_TRUE(target.pixmap().isNull());
}
