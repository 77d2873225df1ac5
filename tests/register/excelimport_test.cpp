#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/sqlutil.h"
#include "core/textcodec.h"
#include "register/excelimport.h"
#include "register/mastertree.h"
#include "register/importdates.h"
#include "tests/register/xlsxwriter.h"
#include "tests/support/dbfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvora;

namespace {

// The sheet of text rows, as the reader gives it.
Worksheet SheetOf(const QList<QStringList>& rows)
{
    Worksheet sheet;
    for (const QStringList& row : rows)
        sheet.appendRow(row);
    return sheet;
}

// Each title of the first row mapped to the destination of the same name.
QList<ImportMapping> MapByTitle(const Worksheet& sheet, const QList<ImportDestination>& offered,
                                const QStringList& destinations)
{
    QList<ImportMapping> mappings;
    for (int c = 1; c <= destinations.size(); ++c) {
        if (destinations[c - 1].isEmpty())
            continue;
        for (const ImportDestination& d : offered)
            if (d.name == destinations[c - 1])
                mappings << ImportMapping{c, sheet.cell(1, c), d};
    }
    return mappings;
}

} // namespace

TEST(ImportTemplates, WrittenAndReadBack)
{
    const QList<ImportDestination> offered = {{"计量器具编号", FieldTableType::Text},
                                              {"计量器具名称", FieldTableType::Text},
                                              {"检定日期", FieldTableType::Date}};
    // Five sheet columns: seven lines.
    const QByteArray text = TemplateText("Kelvora模板", {"计量器具编号", "", "检定日期", "计量器具名称", ""});
    EXPECT_EQ(text.count("\r\n"), 7);
    EXPECT_TRUE(text.startsWith("6\r\nKelvora模板\r\n"));

    // Loaded into a four-column sheet: lines 3 to 6.
    TemplateLoad four = ReadTemplate(text, "Kelvora模板", 4, offered);
    EXPECT_EQ(four.status, TemplateLoad::Loaded);
    EXPECT_EQ(four.destinations, QStringList({"计量器具编号", "", "检定日期", "计量器具名称"}));

    // Too few lines: the rows read are kept.
    TemplateLoad seven = ReadTemplate(text, "Kelvora模板", 7, offered);
    EXPECT_EQ(seven.status, TemplateLoad::TooShort);
    EXPECT_EQ(seven.destinations.size(), 5);

    EXPECT_EQ(ReadTemplate(text, "Quellan人事模板", 4, offered).status, TemplateLoad::NotTemplate);
    EXPECT_EQ(ReadTemplate("garbage", "Kelvora模板", 4, offered).status, TemplateLoad::NotTemplate);

    // A column name the field table does not offer never comes back; GB18030
    // files of an earlier version read too.
    const QByteArray hostile = QStringLiteral("3\r\nKelvora模板\r\n计量器具编号\r\n名称); drop table 器具库; --\r\n")
                                   .toLocal8Bit();
    const QByteArray old = toGb18030(QStringLiteral("3\r\nKelvora模板\r\n计量器具名称\r\n检定日期\r\n")).value();
    TemplateLoad refused = ReadTemplate(hostile, "Kelvora模板", 2, offered);
    EXPECT_EQ(refused.destinations, QStringList({"计量器具编号", ""}));
    EXPECT_EQ(refused.refused.size(), 1);
    EXPECT_EQ(ReadTemplate(old, "Kelvora模板", 2, offered).destinations,
              QStringList({"计量器具名称", "检定日期"}));
}

class ExcelImportTest : public test::DataModuleTest
{
protected:
    QList<ImportDestination> destinations(ImportKind kind)
    {
        return ImportDestinations(db(), ImportProfile::of(kind));
    }
    ImportOutcome import(const QList<QStringList>& rows, const QStringList& map, ImportOptions options = {},
                         ImportKind kind = ImportKind::Register)
    {
        m_sheet = SheetOf(rows);
        const QList<ImportMapping> mappings = MapByTitle(m_sheet, destinations(kind), map);
        return RunImport(db(), ImportProfile::of(kind), m_sheet, mappings, options);
    }
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        return SelectValue(db(), sql, params);
    }
    Worksheet m_sheet;
};

TEST_P(ExcelImportTest, DestinationsComeFromTheFieldTable)
{
    const QList<ImportDestination> reg = destinations(ImportKind::Register);
    ASSERT_FALSE(reg.isEmpty());
    EXPECT_EQ(reg.first().name, "计量器具编号");
    QStringList names;
    for (const ImportDestination& d : reg)
        names << d.name;
    EXPECT_TRUE(names.contains("检定日期"));
    EXPECT_FALSE(names.contains("是否借出")); // not offered for import
    const QList<ImportDestination> persons = destinations(ImportKind::Personnel);
    ASSERT_FALSE(persons.isEmpty());
    EXPECT_EQ(persons.first().name, "人员编号");
}

// The conversions and their problems, the numbering, duplicates with and
// without update, the blank rows at the end.
TEST_P(ExcelImportTest, RegisterRowsConvertAndFailOneByOne)
{
    RunSql(db(), "update 字段表 set 导入显示 = 1 where 表名 = '器具库' and 列名 = '是否借出'");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 购买价格) values ('E1', '旧名', 5)");
    const QStringList map = {"计量器具编号", "计量器具名称", "购买价格", "检定日期", "是否借出"};
    const QList<QStringList> rows = {
        {"编号", "名称", "价格", "检定日期", "借出"},
        {"001", "卡尺", "12.5", "2009-9-10", "是"},   // 1 imported
        {"", "自动", "", "", "否"},                    // 2 numbered, 0, NULL
        {"B3", "坏数", "abc", "", "否"},               // 3 number problem
        {"B4", "坏日期", "1", "2009-13-40", "否"},     // 4 date problem
        {"B5", "空布尔", "1", "", ""},                 // 5 boolean problem
        {"E1", "新名", "7", "", "否"},                 // 6 updates the stored row
        {"001", "重复", "1", "", "是"},                // 7 same number again: updates row 1
        {"", "", "", "", ""},                          // blank rows at the end
        {"", "", "", "", ""},
    };
    const ImportOutcome o = import(rows, map);
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    EXPECT_EQ(o.total, 7);
    EXPECT_EQ(o.imported, 4);
    EXPECT_EQ(o.updated, 2);
    EXPECT_EQ(o.failed, 3);
    EXPECT_EQ(o.problems, QStringList({"第4行,价格的数值格式不正确", "第5行,检定日期的日期格式不正确",
                                       "第6行,借出的格式不正确，请改为“是”或“否”"}));
    EXPECT_EQ(o.log, o.problems); // conversion problems are logged as listed
    EXPECT_EQ(o.importedKeys, QStringList({"001", "000001", "E1", "001"}));

    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = '001'").toString(), "重复");
    EXPECT_DOUBLE_EQ(value("select 购买价格 from 器具库 where 计量器具编号 = '001'").toDouble(), 1);
    EXPECT_EQ(value("select 是否借出 from 器具库 where 计量器具编号 = '001'").toInt(), 1);
    EXPECT_DOUBLE_EQ(value("select 购买价格 from 器具库 where 计量器具编号 = '000001'").toDouble(), 0);
    EXPECT_TRUE(value("select 检定日期 from 器具库 where 计量器具编号 = '000001'").isNull());
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'E1'").toString(), "新名");
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 3);

    // Without update a stored number is a duplicate, listed and logged.
    ImportOptions keep;
    keep.updateExisting = false;
    keep.autoNumber = false;
    const ImportOutcome again = import({{"编号", "名称"}, {"E1", "又一次"}, {"", "无号"}},
                                       {"计量器具编号", "计量器具名称"}, keep);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(again.problems, QStringList({"第1行，计量器具编号：E1  计量器具编号重复", "第3行，计量器具编号不能为空"}));
    // A refused write is logged with its statement.
    ASSERT_EQ(again.log.size(), 3);
    EXPECT_EQ(again.log[0], again.problems[0]);
    EXPECT_TRUE(again.log[1].contains("insert into 器具库"));
    EXPECT_EQ(again.log[2], again.problems[1]);
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'E1'").toString(), "新名");
}

// A database refusal of one row (a text too long for PostgreSQL's column,
// a duplicate key the stored keys did not show) fails that row alone; the
// rows before and after it are kept.
TEST_P(ExcelImportTest, ARefusedRowFailsAlone)
{
    QList<QStringList> rows = {{"编号", "名称"}};
    for (int i = 1; i <= 300; ++i)
        rows << QStringList{QStringLiteral("N%1").arg(i), i == 150 ? QString(80, QChar(u'长')) : QStringLiteral("器具")};
    const ImportOutcome o = import(rows, {"计量器具编号", "计量器具名称"});
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    // A text longer than its column is the row's problem on both kinds,
    // named by the sheet's title with the column's length; nothing is cut.
    EXPECT_EQ(o.imported, 299);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.problems, QStringList{"第151行,名称最多只能有50个字符，现有80个字符"});
    EXPECT_FALSE(o.importedKeys.contains("N150"));
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 299);
    EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = 'N150'").toInt(), 0);
    // Any other refusal is the database's: its message follows on one line.
    if (isPostgres()) {
        RunSql(db(), "alter table 器具库 add constraint kv_no_name check (计量器具名称 <> '禁止')");
        const ImportOutcome refused = import({{"编号", "名称"}, {"N900", "禁止"}}, {"计量器具编号", "计量器具名称"});
        ASSERT_EQ(refused.problems.size(), 2) << refused.problems.join("|").toStdString();
        EXPECT_TRUE(refused.problems[0].contains("导入发生未知错误，计量器具编号：N900  系统错误信息如下："))
            << refused.problems[0].toStdString();
        EXPECT_TRUE(refused.problems[1].startsWith("    ")) << refused.problems[1].toStdString();
        EXPECT_FALSE(refused.problems[1].contains('\n')) << refused.problems[1].toStdString();
        EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = 'N900'").toInt(), 0);
    }
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'N300'").toString(), "器具");
}

// Persons: numbers that do not read become 0, the pinyin code and the
// department codes are filled in, other failures have their own text.
TEST_P(ExcelImportTest, PersonsGetPinyinAndDepartmentCodes)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values (0, '质检部', 'D1', 'D1|')");
    RunSql(db(), "update 字段表 set 字段类型 = '数值' where 表名 = '人员管理' and 列名 = '专业'");
    ImportOptions options;
    options.autoNumber = false;
    const ImportOutcome o = import({{"人员编号", "姓名", "所属部门名称", "专业"},
                                    {"P1", "张三", "质检部", "12a"},
                                    {"P2", "李四", "无此部门", "3"},
                                    {"", "王五", "", ""}},
                                   {"人员编号", "姓名", "所属部门名称", "专业"}, options, ImportKind::Personnel);
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    EXPECT_EQ(o.imported, 2);
    EXPECT_EQ(o.problems, QStringList({"第4行，人员编号不能为空"}));
    EXPECT_TRUE(o.log.isEmpty());
    EXPECT_EQ(value("select 拼音简码 from 人员管理 where 人员编号 = 'P1'").toString(), "ZS");
    EXPECT_EQ(value("select 所属部门编号 from 人员管理 where 人员编号 = 'P1'").toString(), "D1");
    EXPECT_EQ(value("select 所属部门层次编号 from 人员管理 where 人员编号 = 'P1'").toString(), "D1|");
    EXPECT_EQ(value("select 专业 from 人员管理 where 人员编号 = 'P1'").toString(), "0");
    EXPECT_TRUE(value("select 所属部门编号 from 人员管理 where 人员编号 = 'P2'").isNull());

    // A duplicate number updates the person.
    const ImportOutcome again = import({{"人员编号", "姓名"}, {"P1", "张四"}}, {"人员编号", "姓名"}, options,
                                       ImportKind::Personnel);
    EXPECT_EQ(again.updated, 1);
    EXPECT_EQ(value("select 拼音简码 from 人员管理 where 人员编号 = 'P1'").toString(), "ZS");
    EXPECT_EQ(value("select 姓名 from 人员管理 where 人员编号 = 'P1'").toString(), "张四");

    // A name longer than its 50 characters is the row's problem on both kinds.
    const ImportOutcome tooLong = import({{"人员编号", "姓名"}, {"P9", QString(60, QChar(u'名'))}},
                                         {"人员编号", "姓名"}, options, ImportKind::Personnel);
    EXPECT_EQ(tooLong.problems, QStringList({"第2行,姓名最多只能有50个字符，现有60个字符"}));
    EXPECT_EQ(tooLong.failed, 1);
    // Any other refusal has the personnel wizard's own text (a rule of the
    // table that only PostgreSQL can add to it here).
    if (isPostgres()) {
        RunSql(db(), "alter table 人员管理 add constraint kv_no_name check (姓名 <> '禁止')");
        const ImportOutcome refused = import({{"人员编号", "姓名"}, {"P9", "禁止"}},
                                             {"人员编号", "姓名"}, options, ImportKind::Personnel);
        EXPECT_EQ(refused.problems, QStringList({"第1行，导入发生未知错误，请确定没有非法字符"}));
        EXPECT_EQ(refused.failed, 1);
    }
}

// Departments, linked in the rows' own writes: one new department for two
// rows naming it, an existing one linked, under a chosen department the
// path in front; rows that were not imported are never relinked. The
// columns the sheet leaves out get their neutral values.
TEST_P(ExcelImportTest, DepartmentsAreLinkedOrMadeOnce)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '总部', 'H', 'H|'), (0, '质检部', 'Q', 'Q|')");
    const int head = value("select sysid from 部门表 where departcode = 'H'").toInt();
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values (?, '车间', 'W', 'H|W|')",
           {head});
    RunSql(db(), "insert into 器具库 (计量器具编号, 使用部门) values ('OLD', '新部门')");
    ImportOptions complete;
    complete.completeRegisterRows = true;
    const ImportOutcome o = import({{"编号", "部门"}, {"A", "新部门"}, {"B", "新部门"}, {"C", "质检部"}, {"D", ""}},
                                   {"计量器具编号", "使用部门"}, complete);
    ASSERT_EQ(o.imported, 4) << o.problems.join("|").toStdString();
    EXPECT_EQ(o.departmentsCreated, 1);
    EXPECT_EQ(value("select count(*) from 部门表 where departname = '新部门'").toInt(), 1);
    const QString code = value("select departcode from 部门表 where departname = '新部门'").toString();
    EXPECT_EQ(value("select 使用部门编号 from 器具库 where 计量器具编号 = 'A'").toString(), code);
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'B'").toString(), code + "|");
    EXPECT_EQ(value("select 使用部门编号 from 器具库 where 计量器具编号 = 'C'").toString(), "Q");
    EXPECT_TRUE(value("select 使用部门编号 from 器具库 where 计量器具编号 = 'OLD'").isNull());

    // Neutral values: text columns empty, numbers 0, dates and columns with
    // defaults of their own untouched; a row not imported keeps its NULLs.
    EXPECT_EQ(value("select 规格型号 from 器具库 where 计量器具编号 = 'D'").toString(), "");
    EXPECT_FALSE(value("select 规格型号 from 器具库 where 计量器具编号 = 'D'").isNull());
    EXPECT_FALSE(value("select 使用部门编号 from 器具库 where 计量器具编号 = 'D'").isNull());
    EXPECT_DOUBLE_EQ(value("select MCP from 器具库 where 计量器具编号 = 'D'").toDouble(), 0);
    EXPECT_TRUE(value("select 检定日期 from 器具库 where 计量器具编号 = 'D'").isNull());
    EXPECT_TRUE(value("select \"HOOP-UP编码\" from 器具库 where 计量器具编号 = 'D'").isNull());
    EXPECT_EQ(value("select 维修检定状态 from 器具库 where 计量器具编号 = 'D'").toString(), "正常");
    EXPECT_TRUE(value("select 规格型号 from 器具库 where 计量器具编号 = 'OLD'").isNull());

    // Under a chosen department, a second import without the department
    // column: the stored texts are linked below it with its path in front.
    complete.department = ChosenDepartment{"H", "H|", "总部"};
    const ImportOutcome under = import({{"编号", "名称"}, {"A", "卡尺"}, {"C", "表"}},
                                       {"计量器具编号", "计量器具名称"}, complete);
    ASSERT_EQ(under.imported, 2) << under.problems.join("|").toStdString();
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具编号 = 'A'").toString(), "总部\\新部门");
    EXPECT_EQ(value("select count(*) from 部门表 where departname = '质检部' and parid = ?", {head}).toInt(), 1);
    EXPECT_TRUE(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'C'").toString().startsWith("H|"));
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'A'").toString(), "卡尺");

    // Again with the same choice: a path that already begins with the
    // chosen department is kept, and no department is made.
    const int departs = value("select count(*) from 部门表").toInt();
    const QString level = value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'A'").toString();
    const ImportOutcome again = import({{"编号", "名称"}, {"A", "卡尺二"}, {"E", "新"}},
                                       {"计量器具编号", "计量器具名称"}, complete);
    ASSERT_EQ(again.imported, 2) << again.problems.join("|").toStdString();
    EXPECT_EQ(again.departmentsCreated, 0);
    EXPECT_EQ(value("select count(*) from 部门表").toInt(), departs);
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具编号 = 'A'").toString(), "总部\\新部门");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'A'").toString(), level);
    // A row naming the chosen department's path itself belongs to it; a
    // row without a department stays without one.
    const ImportOutcome path = import({{"编号", "部门"}, {"F", "总部"}, {"G", "总部\\车间"}},
                                      {"计量器具编号", "使用部门"}, complete);
    ASSERT_EQ(path.imported, 2);
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'F'").toString(), "H|");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'G'").toString(), "H|W|");
    EXPECT_EQ(value("select 使用部门 from 器具库 where 计量器具编号 = 'E'").toString(), "");
    EXPECT_EQ(value("select count(*) from 部门表").toInt(), departs);
}

// A sheet that gives the department code without the department text keeps
// the code, on insert and on update; a text given with it still links.
TEST_P(ExcelImportTest, ADepartmentCodeWithoutItsNameIsKept)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '质检部', 'Q', 'Q|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 使用部门, 使用部门编号) values ('OLD', '', 'X1')");
    ImportOptions complete;
    complete.completeRegisterRows = true;
    const ImportOutcome o =
        import({{"编号", "名称", "部门编号"}, {"A", "卡尺", "D7"}, {"OLD", "表", "D8"}, {"B", "尺", ""}},
               {"计量器具编号", "计量器具名称", "使用部门编号"}, complete);
    ASSERT_EQ(o.imported, 3) << o.problems.join("|").toStdString();
    EXPECT_TRUE(o.problems.isEmpty());
    const struct
    {
        const char* number;
        const char* code;
    } cases[] = {{"A", "D7"}, {"OLD", "D8"}, {"B", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(value("select 使用部门编号 from 器具库 where 计量器具编号 = ?", {c.number}).toString(),
                  c.code)
            << c.number;

    // With the text beside it the text decides, as before.
    const ImportOutcome both =
        import({{"编号", "部门", "部门编号"}, {"C", "质检部", "D9"}},
               {"计量器具编号", "使用部门", "使用部门编号"}, complete);
    ASSERT_EQ(both.imported, 1) << both.problems.join("|").toStdString();
    EXPECT_EQ(value("select 使用部门编号 from 器具库 where 计量器具编号 = 'C'").toString(), "Q");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'C'").toString(), "Q|");
}

// A drawn number is one that no stored row and no row of the sheet holds:
// a blank number never takes over an existing instrument or person.
TEST_P(ExcelImportTest, DrawnNumbersAreAlwaysFree)
{
    for (const ImportKind kind : {ImportKind::Register, ImportKind::Personnel}) {
        const ImportProfile& profile = ImportProfile::of(kind);
        SCOPED_TRACE(profile.table.toStdString());
        const QSqlRecord rule =
            SelectRows(db(), "select 当前编号, 前置字符, 后置字符, 总长度 from autoid where 类型 = ?", {profile.numberKind})
                .value(0);
        ASSERT_FALSE(rule.isEmpty());
        const auto nth = [&rule](int k) {
            return FormatAutoID(rule.value(1).toString(), rule.value(0).toLongLong() + k, rule.value(3).toInt(),
                                rule.value(2).toString());
        };
        const QString name = kind == ImportKind::Register ? "计量器具名称" : "姓名";
        // The next number belongs to a row entered by hand, the one after it
        // is written further down the sheet.
        RunSql(db(), "insert into " + profile.table + " (" + profile.keyColumn + ", " + name + ") values (?, '手工')",
               {nth(0)});
        ImportOptions options;
        options.autoNumber = true;
        const ImportOutcome o = import({{"编号", "名称"}, {"", "甲"}, {nth(1), "乙"}, {"", "丙"}},
                                       {profile.keyColumn, name}, options, kind);
        ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
        EXPECT_EQ(o.imported, 3);
        EXPECT_EQ(o.updated, 0);
        EXPECT_EQ(o.importedKeys, QStringList({nth(2), nth(1), nth(3)}));
        const QString select = "select " + name + " from " + profile.table + " where " + profile.keyColumn + " = ?";
        EXPECT_EQ(value(select, {nth(0)}).toString(), "手工");
        EXPECT_EQ(value(select, {nth(1)}).toString(), "乙");
        EXPECT_EQ(value(select, {nth(2)}).toString(), "甲");
        EXPECT_EQ(value(select, {nth(3)}).toString(), "丙");
    }
}

// Blank rows are skipped wherever they stand and are not counted; "日" in
// the cycle unit is the register's 天.
TEST_P(ExcelImportTest, BlankRowsAreSkippedAndDaysAreTian)
{
    const ImportOutcome o = import({{"编号", "名称", "周期", "单位"},
                                    {"R1", "卡尺", "30", "日"},
                                    {"", "", "", ""},
                                    {"  ", "", " ", ""},
                                    {"", "表", "1", "年"},
                                    {"", "", "", ""}},
                                   {"计量器具编号", "计量器具名称", "检定周期值", "检定周期单位"});
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    EXPECT_EQ(o.total, 2);
    EXPECT_EQ(o.imported, 2);
    EXPECT_EQ(o.failed, 0);
    EXPECT_TRUE(o.problems.isEmpty()) << o.problems.join("|").toStdString();
    EXPECT_EQ(value("select count(*) from 器具库").toInt(), 2);
    EXPECT_EQ(value("select 检定周期单位 from 器具库 where 计量器具编号 = 'R1'").toString(), "天");
    EXPECT_EQ(value("select count(*) from 器具库 where 检定周期单位 = '年'").toInt(), 1);
    EXPECT_EQ(ImportAllDoneText(o), "数据已经全部导入成功，共2条数据");
}

// A formula cell without a stored result fails its row with a clear text.
TEST_P(ExcelImportTest, FormulaWithoutResultFailsItsRow)
{
    m_sheet = SheetOf({{"编号", "有效日期"}, {"F1", ""}, {"F2", "2010-09-09"}});
    m_sheet.unreadFormulas.insert(Worksheet::cellKey(2, 2));
    const QList<ImportMapping> mappings =
        MapByTitle(m_sheet, destinations(ImportKind::Register), {"计量器具编号", "有效日期"});
    const ImportOutcome o = RunImport(db(), ImportProfile::of(ImportKind::Register), m_sheet, mappings, {});
    EXPECT_EQ(o.imported, 1);
    EXPECT_EQ(o.problems,
              QStringList({"第2行,有效日期的公式没有保存计算结果，请在电子表格程序中重新计算并保存后再导入"}));
    EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = 'F1'").toInt(), 0);
}

// With a data scope the import updates and creates only rows within it:
// a stored row outside it is not touched, a row the import would move out
// of it is kept as it was, a new row outside it is not made (nor its new
// department), and every refusal is listed.
TEST_P(ExcelImportTest, ImportKeepsToTheDataScope)
{
    RunSql(db(), "insert into 部门表 (parid, departname, departcode, 部门层次编号) values "
                 "(0, '质检部', 'Q', 'Q|'), (0, '生产部', 'P', 'P|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 使用部门, 使用部门编号, 使用部门层次编号) values "
                 "('MINE', '本部门', '质检部', 'Q', 'Q|'), ('THEIRS', '他部门', '生产部', 'P', 'P|')");
    ImportOptions scoped;
    scoped.completeRegisterRows = true;
    scoped.scope = "(使用部门层次编号 in ('Q|'))";
    const ImportOutcome o = import({{"编号", "名称", "部门"},
                                    {"THEIRS", "改名", "质检部"},
                                    {"MINE", "搬走", "生产部"},
                                    {"MINE", "改名", "质检部"},
                                    {"NEW1", "新", "质检部"},
                                    {"NEW2", "新", "外部门"}},
                                   {"计量器具编号", "计量器具名称", "使用部门"}, scoped);
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    EXPECT_EQ(o.imported, 2);
    EXPECT_EQ(o.failed, 3);
    EXPECT_EQ(o.problems, QStringList({"第1行，计量器具编号：THEIRS  该器具不在您的数据权限范围内，不能更新",
                                       "第2行，计量器具编号：MINE  该器具不在您的数据权限范围内，不能更新",
                                       "第5行，计量器具编号：NEW2  导入后的器具不在您的数据权限范围内，不能导入"}));
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'THEIRS'").toString(), "他部门");
    EXPECT_EQ(value("select 计量器具名称 from 器具库 where 计量器具编号 = 'MINE'").toString(), "改名");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'MINE'").toString(), "Q|");
    EXPECT_EQ(value("select 使用部门层次编号 from 器具库 where 计量器具编号 = 'NEW1'").toString(), "Q|");
    EXPECT_EQ(value("select count(*) from 器具库 where 计量器具编号 = 'NEW2'").toInt(), 0);
    EXPECT_EQ(value("select count(*) from 部门表 where departname = '外部门'").toInt(), 0);
}

// With linkItemClasses the rows come in linked to their classes as the
// class generation links them: the first class of a name, a class made
// once for a new name (and none for a row that failed, however it failed),
// blank texts and paths left alone, an updated row's stored codes kept
// where its text names no class. The generation then finds nothing to do.
TEST_P(ExcelImportTest, ClassesAreLinkedAsTheRowsAreWritten)
{
    RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                 "(0, '压力', 'C1', 'C1|'), (0, '压力', 'C9', 'C9|')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类, 计量器具分类编号, 计量器具分类层次编号) "
                 "values ('OLD', 'x\\y', 'KEEP', 'KEEP|')");
    // A write the database refuses (a constraint of its own).
    if (isPostgres())
        RunSql(db(), "alter table 器具库 add constraint kv_no_name check (计量器具名称 <> '禁止')");
    else
        RunSql(db(), "create trigger kv_no_name before insert on 器具库 when new.计量器具名称 = '禁止' "
                     "begin select raise(abort, 'refused'); end");
    ImportOptions options;
    options.completeRegisterRows = true;
    options.linkItemClasses = true;
    const ImportOutcome o = import({{"编号", "名称", "分类", "价格"},
                                    {"A", "卡尺", "压力", "1"},
                                    {"B", "表", "电学", "1"},
                                    {"C", "尺", "电学", "1"},
                                    {"D", "坏", "长度", "abc"},
                                    {"E", "空", "  ", "1"},
                                    {"F", "路", "甲\\乙", "1"},
                                    {"OLD", "旧", "", "1"},
                                    {"H", "禁止", "禁类", "1"},
                                    {"I", "好", "禁类", "1"},
                                    {"G", "温", "温度", "1"}},
                                   {"计量器具编号", "计量器具名称", "计量器具分类", "购买价格"}, options);
    ASSERT_FALSE(o.aborted) << o.abortReason.toStdString();
    EXPECT_EQ(o.imported, 8) << o.problems.join("|").toStdString();
    EXPECT_EQ(o.failed, 2);
    EXPECT_EQ(o.classesCreated, 3);
    const auto classOf = [this](const QString& name) {
        return value("select 分类编号 from 器具分类 where 分类名称 = ?", {name}).toString();
    };
    EXPECT_EQ(value("select count(*) from 器具分类 where 分类名称 in ('长度', '  ')").toInt(), 0);
    EXPECT_EQ(value("select count(*) from 器具分类 where 分类名称 = '禁类'").toInt(), 1);
    EXPECT_EQ(value("select 分类描述 from 器具分类 where 分类名称 = '电学'").toString(),
              "系统根据台帐中的计量器具分类自动生成！");
    const QList<std::pair<const char*, QString>> linked = {
        {"A", "C1"}, {"B", classOf("电学")}, {"C", classOf("电学")}, {"E", ""},   {"F", ""},
        {"OLD", "KEEP"}, {"I", classOf("禁类")}, {"G", classOf("温度")}};
    for (const auto& [number, code] : linked) {
        SCOPED_TRACE(number);
        EXPECT_EQ(value("select 计量器具分类编号 from 器具库 where 计量器具编号 = ?", {QString(number)}).toString(),
                  code);
        EXPECT_EQ(value("select 计量器具分类层次编号 from 器具库 where 计量器具编号 = ?", {QString(number)})
                      .toString(),
                  code.isEmpty() ? "" : code + "|");
    }
    EXPECT_FALSE(classOf("电学").isEmpty());
    EXPECT_NE(classOf("电学"), classOf("温度"));

    // The generation after the import makes and links nothing more; a row
    // another program stored unlinked meanwhile is linked.
    RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具分类, 计量器具分类编号) values ('LATE', '电学', '')");
    const GenerateOutcome generated = GenerateTreeFromRegister(db(), MasterTree::ItemClass);
    EXPECT_EQ(generated.status, GenerateOutcome::Done);
    EXPECT_EQ(generated.count, 0);
    EXPECT_EQ(value("select 计量器具分类编号 from 器具库 where 计量器具编号 = 'LATE'").toString(), classOf("电学"));
    EXPECT_EQ(value("select 计量器具分类编号 from 器具库 where 计量器具编号 = 'C'").toString(), classOf("电学"));

    // Without the option the rows stay unlinked and no class is made.
    options.linkItemClasses = false;
    const ImportOutcome plain = import({{"编号", "分类"}, {"Z", "新类"}}, {"计量器具编号", "计量器具分类"}, options);
    EXPECT_EQ(plain.imported, 1);
    EXPECT_EQ(plain.classesCreated, 0);
    EXPECT_EQ(value("select count(*) from 器具分类 where 分类名称 = '新类'").toInt(), 0);
    EXPECT_EQ(value("select 计量器具分类编号 from 器具库 where 计量器具编号 = 'Z'").toString(), "");
}

KELVORA_DB_TEST_SUITE(ExcelImportTest);

// Whatever the umask, the import log and its folder are the owner's only,
// also a folder an older version made readable to others.
TEST(ImportLog, FolderAndFileAreOwnerOnly)
{
    test::TempHome home;
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(QDir().mkpath(AppPaths::inHome("log")));
    const QString path = ImportLogPath();
    const bool written = WriteImportLog(path, {"第1行：计量器具编号 A1 已存在"});
    ::umask(previous);
    ASSERT_TRUE(written);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(AppPaths::inHome("log")).permissions() & others, QFile::Permissions());
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("A1"));
}

TEST(ImportDates, PositionsAndSeparators)
{
    EXPECT_EQ(ReadImportDate("2009-9-10"), QDate(2009, 9, 10));
    EXPECT_EQ(ReadImportDate("2009/09/10 12:30:00"), QDate(2009, 9, 10));
    EXPECT_FALSE(ReadImportDate("2009-13-10").isValid());
    EXPECT_FALSE(ReadImportDate("10.9.2009").isValid());

    PositionDateSettings p;
    p.yearStart = "1";
    p.yearEnd = "2";
    p.yearPrefix = "20";
    p.monthStart = "4";
    p.monthEnd = "4";
    p.hasDay = false;
    p.daySubstitute = "01";
    EXPECT_EQ(NormalizeImportDateByPositions("03.9", p), "2003-9-01");
    EXPECT_EQ(NormalizeImportDateByPositions("2009-09-10", p), "2009-09-10"); // already a date
    EXPECT_EQ(NormalizeImportDateByPositions("", p), "");
    EXPECT_EQ(NormalizeImportDateByPositions("0x.9", p), "Error");
    // A Chinese character takes two positions.
    p.monthStart = "5";
    p.monthEnd = "5";
    EXPECT_EQ(NormalizeImportDateByPositions("03年9月", p), "2003-9-01");
    p.monthStart = "x";
    EXPECT_EQ(NormalizeImportDateByPositions("03年9月", p), "Error");

    SeparatorDateSettings s;
    s.yearSeparator = ".";
    s.hasDay = false;
    s.daySubstitute = "15";
    EXPECT_EQ(NormalizeImportDateBySeparators("2009.9", s), "2009-9-15");
    SeparatorDateSettings c;
    c.yearPrefix = "20";
    c.yearSeparator = "年";
    c.monthSeparator = "月";
    EXPECT_EQ(NormalizeImportDateBySeparators("09年9月10日", c), "2009-9-10日");
    EXPECT_EQ(NormalizeImportDateBySeparators("2009-9-10", c), "2009-9-10");
    EXPECT_EQ(NormalizeImportDateBySeparators("", c), "");
}
