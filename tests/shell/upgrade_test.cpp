#include "core/apppaths.h"
#include "core/dataset.h"
#include "core/inifile.h"
#include "core/schema.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/upgrade.h"
#include "core/widgets/modal.h"
#include "shell/login.h"
#include "shell/widgets/loginfrm.h"
#include "tests/shell/olderdatabase.h"
#include "tests/support/dbfixture.h"
#include "tests/support/lockholder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// What a comparison sees of a database: per table its column names and its
// rows as text. A role's module list is compared as a set; on the server
// kind, whose field table the login does not replace, the field table's
// rows by their keys.
using Snapshot = QMap<QString, QPair<QStringList, QStringList>>;

Snapshot Take(const QSqlDatabase& db, TDBObject kind)
{
    Snapshot out;
    for (const QString& table : UserTables(db)) {
        const QString key = table.toLower();
        QStringList columns;
        for (const QString& c : TableColumns(db, table))
            columns << c.toLower();
        columns.sort();
        QStringList rows;
        for (const QSqlRecord& r : SelectRows(db, QStringLiteral("select * from ") + TBast::IdentifierSql(table))) {
            QStringList cells;
            for (int i = 0; i < r.count(); ++i) {
                const QString name = r.fieldName(i).toLower();
                QString value = r.isNull(i) ? QStringLiteral("<null>") : r.value(i).toString();
                if (key == QLatin1String("popedom") && name == QLatin1String("funid")) {
                    QStringList ids = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
                    std::sort(ids.begin(), ids.end());
                    value = ids.join(QLatin1Char(','));
                }
                if (key == QStringLiteral("字段表") && kind == pPostgres &&
                    name != QStringLiteral("表名") && name != QStringLiteral("列名"))
                    continue;
                cells << name + QLatin1Char('=') + value;
            }
            cells.sort();
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        out.insert(key, {columns, rows});
    }
    return out;
}

void ExpectSame(const Snapshot& expected, const Snapshot& actual)
{
    EXPECT_EQ(expected.keys(), actual.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const auto found = actual.find(it.key());
        if (found == actual.end())
            continue;
        EXPECT_EQ(it->first, found->first) << "columns of " << it.key().toStdString();
        if (it->second != found->second) {
            QStringList missing, extra;
            for (const QString& r : it->second)
                if (!found->second.contains(r))
                    missing << r;
            for (const QString& r : found->second)
                if (!it->second.contains(r))
                    extra << r;
            ADD_FAILURE() << "rows of " << it.key().toStdString() << "\nmissing:\n"
                          << missing.mid(0, 3).join(QLatin1Char('\n')).toStdString() << "\nextra:\n"
                          << extra.mid(0, 3).join(QLatin1Char('\n')).toStdString();
        }
    }
}

class UpgradeTest : public test::DataModuleTest
{
protected:
    void makeOlder(bool everyStep = false)
    {
        for (const QString& sql : test::OlderDatabaseStatements(kind(), everyStep))
            RunSql(db(), sql);
    }
    // One login: the pass when the window opens, then the steps after the
    // password was accepted. Returns the failure message, or empty.
    QString login()
    {
        if (UpgradeDatabase() == QLatin1String("-1"))
            return UpgradeFailureText(UpgradeFailedText());
        return RunLoginUpgrades(LoginUpgrades::standard(), dm->FDBType);
    }
};

TEST_P(UpgradeTest, OlderDatabaseBecomesTheShippedOneAndStaysSo)
{
    // The older program had no "unassigned departments" flag: its
    // operators come out of the upgrade without it.
    RunSql(db(), QStringLiteral("update login set UNDepartFlag=NULL"));
    const Snapshot fresh = Take(db(), kind());
    makeOlder();
    ASSERT_TRUE(fresh != Take(db(), kind()));

    int waits = 0;
    UpgradeProgressHook() = [&waits] { ++waits; };
    const QString failure = login();
    UpgradeProgressHook() = nullptr;
    ASSERT_EQ(failure, QString());
    ExpectSame(fresh, Take(db(), kind()));
    // The field table, 自定义项目 and the two message-format tables are
    // followed by the please-wait window; the rights tables are not.
    EXPECT_EQ(waits, kind() == pSQLite ? 4 : 0);
    // Only the embedded kind adds the calibration date, and says so once.
    EXPECT_EQ(messages->texts(), kind() == pSQLite ? QStringList{QStringLiteral("软件升级成功！")}
                                                  : QStringList{});

    messages->clear();
    ASSERT_EQ(login(), QString());
    ExpectSame(fresh, Take(db(), kind()));
    EXPECT_TRUE(messages->texts().isEmpty());

    // A new reminder item takes its id from the database, after the others.
    RunSql(db(), QStringLiteral("insert into 到期提醒 (项目名称) values ('新项目')"));
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select id from 到期提醒 where 项目名称='新项目'")).toInt(),
              5);
}

// The steps the login runs only on the embedded kind work on the server
// kind too.
TEST_P(UpgradeTest, EveryStepBringsTheOlderDatabaseUpToDate)
{
    RunSql(db(), QStringLiteral("update login set UNDepartFlag=NULL"));
    const Snapshot fresh = Take(db(), kind());
    makeOlder(true);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(UpgradeDatabase(), QString());
        ASSERT_EQ(UpgradeDatabase(), QString());
        ASSERT_EQ(UpgradePermissionTables(), QString());
        ASSERT_EQ(UpgradeCalibrationDates(), QString());
        for (const GatedUpgradeStep& step : GatedUpgradeSteps())
            ASSERT_EQ(step.run(), QString()) << step.gate;
        ExpectSame(fresh, Take(db(), kind()));
    }
}

TEST_P(UpgradeTest, CurrentDatabaseIsLeftAsItIs)
{
    const Snapshot fresh = Take(db(), kind());
    ASSERT_EQ(login(), QString());
    ExpectSame(fresh, Take(db(), kind()));
    EXPECT_TRUE(messages->texts().isEmpty());
}

// The catalogue of an older program: the register list's, its pages' and
// the work reminders' operations, one under an older name, none of the
// loan, repair and calibration lists. The login adds what it lacks and
// leaves the rows it has, and the denied operations, as they are.
TEST_P(UpgradeTest, OlderCatalogueGainsTheMissingOperationsAndKeepsItsRows)
{
    const auto rows = [this](const QString& where) {
        QStringList out;
        for (const QSqlRecord& r : SelectRows(
                 db(), QStringLiteral("select FunctionCode, FunctionName, OperatingCode, "
                                      "OperatingName from FunctionItem ") +
                           where + QStringLiteral(" order by FunctionCode, OperatingCode")))
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                            r.value(3).toString());
        return out;
    };
    const QString added = QStringLiteral("where FunctionCode in (15, 16, 21)");
    const QString kept = QStringLiteral("where FunctionCode not in (15, 16, 21)");
    const QStringList shippedAdded = rows(added);
    ASSERT_EQ(shippedAdded.size(), 58);
    RunSql(db(), QStringLiteral("delete from FunctionItem ") + added);
    RunSql(db(), QStringLiteral("update FunctionItem set OperatingName = '详细信息' where "
                                "FunctionCode = 11 and OperatingCode = 1"));
    RunSql(db(), QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                                "OperatingCode) values ('检定员', '工作提醒', ',1,5,')"));
    const QStringList older = rows(kept);
    ASSERT_TRUE(older.contains(QStringLiteral("11 工作提醒 1 详细信息")));

    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(login(), QString());
        EXPECT_EQ(rows(added), shippedAdded);
        EXPECT_EQ(rows(kept), older);
        EXPECT_EQ(SelectValue(db(), QStringLiteral("select count(*) from FunctionItem")).toInt(),
                  older.size() + shippedAdded.size());
        EXPECT_EQ(SelectValue(db(), QStringLiteral("select OperatingCode from FunctionLogin "
                                                   "where PopedomName = '检定员'"))
                      .toString(),
                  QStringLiteral(",1,5,"));
    }
    // Every row keeps a number of its own, one added later too.
    RunSql(db(), QStringLiteral("insert into FunctionItem (FunctionCode, FunctionName, "
                                "OperatingCode, OperatingName) values (99, '新功能', 1, '增加')"));
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select count(distinct sysid) from FunctionItem")).toInt(),
              older.size() + shippedAdded.size() + 1);
}

TEST_P(UpgradeTest, FatalStepStopsTheLoginAndIgnoredStepDoesNot)
{
    makeOlder();
    // Something that is not a table holds the name of a table the pass
    // creates: the step fails, the pass stops there.
    RunSql(db(), QStringLiteral("create view 周检率统计信息 as select 1 as sysid"));
    // A module number taken by another module: that extension fails and is ignored.
    RunSql(db(), QStringLiteral("insert into fun(sysid,funid,funname,keyid,formname) "
                                "values (57,'1','旧设置',0,0)"));

    EXPECT_EQ(login(), UpgradeFailedText());
    // The steps before the failing one are done; the ones after are not.
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("systemset"), QStringLiteral("MeasureWeekInt")));
    EXPECT_FALSE(TableExists(db(), QStringLiteral("周检率统计")));

    RunSql(db(), QStringLiteral("drop view 周检率统计信息"));
    EXPECT_EQ(login(), QString());
    EXPECT_TRUE(TableExists(db(), QStringLiteral("周检率统计信息")));
    EXPECT_FALSE(SelectValue(db(), QStringLiteral("select count(*) from fun where funname='设置'")).toInt());
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select funid from fun where funname='周检率统计'")).toString(),
              QStringLiteral("38"));
}

TEST_P(UpgradeTest, FailedFillLeavesNoHalfAddedGroupAndTheNextLoginCompletesIt)
{
    makeOlder();
    // A summary of that generation, without the plan code.
    RunSql(db(), QStringLiteral("create table 年检计划汇总 (sysid int, 年份 int, 使用部门 varchar(50))"));
    RunSql(db(), QStringLiteral("insert into 检定计划表 (sysid, 年度) values (7, 2009)"));
    RunSql(db(), QStringLiteral("insert into 检定计划表 (sysid, 年度) values (9, 2010)"));
    RunSql(db(), QStringLiteral("insert into 年检计划汇总 (年份, 使用部门) values (2009, 'A')"));
    RunSql(db(), QStringLiteral("insert into 年检计划汇总 (年份, 使用部门) values (2010, 'B')"));
    RunSql(db(), QStringLiteral("insert into 年检计划汇总 (年份, 使用部门) values (2011, 'C')"));
    // The summary refuses to change, so the plans' fill fails after its
    // columns were added.
    if (isPostgres()) {
        RunSql(db(), QStringLiteral("create function kv_refuse() returns trigger language plpgsql "
                                    "as $$ begin raise exception 'refused'; end $$"));
        RunSql(db(), QStringLiteral("create trigger kv_refuse before update on 年检计划汇总 "
                                    "for each row execute function kv_refuse()"));
    } else {
        RunSql(db(), QStringLiteral("create trigger kv_refuse before update on 年检计划汇总 "
                                    "begin select raise(abort, 'refused'); end"));
    }

    EXPECT_EQ(login(), UpgradeFailedText());
    for (const char* column : {"计划编号", "parid", "报表名称", "结束日期"})
        EXPECT_FALSE(ColumnExists(db(), QStringLiteral("检定计划表"), QString::fromUtf8(column)))
            << column;

    RunSql(db(), QStringLiteral("drop trigger kv_refuse") +
                     (isPostgres() ? QStringLiteral(" on 年检计划汇总") : QString()));
    EXPECT_EQ(login(), QString());
    const QList<QSqlRecord> plans = SelectRows(
        db(), QStringLiteral("select 计划编号, parid, 计划名称, 报表名称, 开始日期, 结束日期 from 检定计划表 "
                             "order by sysid"));
    ASSERT_EQ(plans.size(), 2);
    const QStringList codes = {QStringLiteral("1"), QStringLiteral("2")};
    for (int i = 0; i < 2; ++i) {
        const QString year = QString::number(2009 + i);
        EXPECT_EQ(plans[i].value(0).toString(), codes[i]);
        EXPECT_EQ(plans[i].value(1).toInt(), 0);
        EXPECT_EQ(plans[i].value(2).toString(), year + QStringLiteral("年"));
        EXPECT_EQ(plans[i].value(3).toString(), year + QStringLiteral("年检定计划"));
        EXPECT_EQ(TBast::ToDate(plans[i].value(4)), QDate(2009 + i, 1, 1));
        EXPECT_EQ(TBast::ToDate(plans[i].value(5)), QDate(2009 + i, 12, 31));
    }
    const QList<QSqlRecord> summary = SelectRows(
        db(), QStringLiteral("select 使用部门, 计划编号 from 年检计划汇总 order by 使用部门"));
    ASSERT_EQ(summary.size(), 3);
    EXPECT_EQ(summary[0].value(1).toString(), QStringLiteral("1"));
    EXPECT_EQ(summary[1].value(1).toString(), QStringLiteral("2"));
    EXPECT_TRUE(summary[2].isNull(1));
}

TEST_P(UpgradeTest, ModulesAndFieldRowsOfAnOlderDatabase)
{
    makeOlder();
    auto parent = [this](const char* name) {
        return SelectValue(db(), QStringLiteral("select funid from fun where funname=?"),
                           {QString::fromUtf8(name)})
            .toString();
    };
    ASSERT_EQ(UpgradeDatabase(), QString());
    // The first pass adds the modules under their first parents ...
    EXPECT_EQ(parent("开机提醒设置"), QStringLiteral("1"));
    EXPECT_EQ(parent("年度检定计划"), QStringLiteral("1"));
    const QString funid =
        SelectValue(db(), QStringLiteral("select FunID from popedom where PopedomID=1")).toString();
    for (const char* module : {"53,", "54,", "55,", "56,", "57,"})
        EXPECT_EQ(funid.count(QString::fromUtf8(module)), 1) << module;
    // ... the next one moves them.
    ASSERT_EQ(UpgradeDatabase(), QString());
    EXPECT_EQ(parent("开机提醒设置"), QStringLiteral("10"));
    EXPECT_EQ(parent("年度检定计划"), QStringLiteral("19"));

    struct Row
    {
        const char* table;
        const char* column;
        const char* caption;
        int order;
        int width;
        int batch;
        const char* dictionarySql;
    };
    const Row rows[] = {
        {"器具库", "预定归还日期", "预定归还日期", 73, 150, 0, nullptr},
        {"器具借用", "预定归还日期", "预定归还日期", 22, 150, 0, nullptr},
        {"器具库", "检定日期1", "前一次检定日期", 30, 120, 0, nullptr},
        {"器具库", "借用人员", "借用人员", 39, 80, 1, "select 姓名 from 人员管理"},
        {"检定通知", "标题备注", "报表标题备注", 41, 120, 0, nullptr},
        {"器具库", "检定周期单位2", "前二次检定周期单位", 32, 150, 0, nullptr},
    };
    for (const Row& r : rows) {
        const QList<QSqlRecord> found = SelectRows(
            db(),
            QStringLiteral("select 标题名, 顺序号, 原始顺序号, 显示宽度, 批量修改依据, 字典表sql, 导入显示, "
                           "排序显示, 系统显示 from 字段表 where 表名=? and 列名=?"),
            {QString::fromUtf8(r.table), QString::fromUtf8(r.column)});
        ASSERT_EQ(found.size(), 1) << r.column;
        EXPECT_EQ(found[0].value(0).toString(), QString::fromUtf8(r.caption));
        EXPECT_EQ(found[0].value(1).toInt(), r.order);
        EXPECT_EQ(found[0].value(2).toInt(), r.order);
        EXPECT_EQ(found[0].value(3).toInt(), r.width);
        EXPECT_EQ(found[0].value(4).toInt(), r.batch);
        EXPECT_EQ(found[0].value(5).toString(), r.dictionarySql ? QString::fromUtf8(r.dictionarySql) : QString());
        EXPECT_EQ(found[0].value(6).toInt(), 1);
        EXPECT_EQ(found[0].value(7).toInt(), 1);
        EXPECT_EQ(found[0].value(8).toInt(), 1);
    }

    // Present rows are shown in the import again; other rows are untouched.
    RunSql(db(), QStringLiteral("update 字段表 set 导入显示=0 where 表名='器具库' and 列名 in ('检定日期1','MCP')"));
    ASSERT_EQ(UpgradeDatabase(), QString());
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 导入显示 from 字段表 where 表名='器具库' and 列名='检定日期1'")).toInt(), 1);
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 导入显示 from 字段表 where 表名='器具库' and 列名='MCP'")).toInt(), 0);
}

TEST_P(UpgradeTest, ReminderDetailStatementsGainUserAndDepartment)
{
    struct Case
    {
        int id;
        const char* query;
        const char* fields;
        int isProtected;
        const char* newQuery;
        const char* newFields;
    };
    const Case cases[] = {
        // Already there: untouched.
        {21, "select a,使用人员,使用部门 from 器具库", "a", 0, "select a,使用人员,使用部门 from 器具库", "a"},
        // Inserted before the first lower-case from; the item's own columns too.
        {22, "select a from 器具库 where b=1", "a", 0,
         "select a ,使用人员,使用部门  from 器具库 where b=1", "a,使用人员,使用部门 "},
        // A protected item keeps its column list.
        {23, "select a from 器具库", "a", 1, "select a ,使用人员,使用部门  from 器具库", "a"},
        // Without a lower-case from the statement is left alone.
        {24, "SELECT a FROM 器具库", "a", 0, "SELECT a FROM 器具库", "a"},
    };
    for (const Case& c : cases)
        RunSql(db(), QStringLiteral("insert into 到期提醒 (id, 项目名称, 查询语句, 字段名, 系统保护) "
                                    "values (?, 'x', ?, ?, ?)"),
               {c.id, QString::fromUtf8(c.query), QString::fromUtf8(c.fields), c.isProtected});
    ASSERT_EQ(UpgradeDatabase(), QString());
    ASSERT_EQ(UpgradeDatabase(), QString());
    for (const Case& c : cases) {
        const QList<QSqlRecord> row = SelectRows(
            db(), QStringLiteral("select 查询语句, 字段名 from 到期提醒 where id=?"), {c.id});
        ASSERT_EQ(row.size(), 1);
        EXPECT_EQ(row[0].value(0).toString(), QString::fromUtf8(c.newQuery)) << c.id;
        EXPECT_EQ(row[0].value(1).toString(), QString::fromUtf8(c.newFields)) << c.id;
    }
}

// Rows older versions left half written are mended at login, once: scopes
// naming classes or departments that are gone lose them, employees
// enrolled as trainees get their department whole, and loan departments a
// batch edit wrote as text get the code and level code of the department
// the text names (a text naming none, or one of two namesakes, stays). A
// database that has been through it (it holds the loan department's code
// index) is not mended again.
TEST_P(UpgradeTest, HalfWrittenCopiesAndStaleScopesAreMended)
{
    RunSql(db(), "drop index ix_器具库_借用部门编号");
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
                 "(5, 0, '生产部', 'D5', 'D5|'), (6, 5, '一车间', 'D6', 'D5|D6|'), "
                 "(7, 0, '质检部', 'D7', 'D7|'), (8, 7, '二车间', 'D8', 'D7|D8|'), "
                 "(9, 0, '仓库', 'D9', 'D9|'), (10, 9, '二车间', 'D10', 'D9|D10|')");
    RunSql(db(), "insert into 器具分类 (parid, 分类名称, 分类编号, 计量器具分类层次编号) values "
                 "(0, '力学', 'C1', 'C1|')");
    RunSql(db(), "insert into login (UserName, ItemTreeCode, ItemTreeCreate, DepartTreeCode, "
                 "DepartTreeCreate) values ('张工', ?, ?, ?, ?)",
           {"(计量器具分类层次编号 = 'C1|' or 计量器具分类层次编号 = '000001|')",
            "(计量器具分类层次编号 = '000001|')",
            "(使用部门层次编号 = '' or 使用部门层次编号 = 'D5|' or 使用部门层次编号 = 'X1|')",
            "(部门层次编号 = 'D5|')"});
    RunSql(db(), "insert into 培训人员 (计划编号, 员工编号, 部门编号, 所属部门) values "
                 "('P', 'E1', 'D6', '一车间'), ('P', 'E2', 'Q1', '外协'), ('P', 'E3', NULL, NULL)");
    const struct
    {
        const char *number, *text;
        QVariant code, level;
        const char *mendedCode, *mendedText, *mendedLevel;
    } items[] = {
        {"A1", "一车间", QVariant(), QVariant(), "D6", "生产部\\一车间", "D5|D6|"},
        {"A2", "一车间", "D9", "D9|", "D6", "生产部\\一车间", "D5|D6|"},
        {"A3", "生产部\\一车间", "D6", "D5|D6|", "D6", "生产部\\一车间", "D5|D6|"},
        {"A4", "二车间", QVariant(), QVariant(), "", "二车间", ""},
        {"A5", "外借", QVariant(), QVariant(), "", "外借", ""},
    };
    for (const auto& i : items)
        RunSql(db(), "insert into 器具库 (计量器具编号, 借用部门, 借用部门编号, 借用部门层次编号) "
                     "values (?, ?, ?, ?)",
               {i.number, QString::fromUtf8(i.text), i.code, i.level});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(login(), QString());
        const QList<QSqlRecord> scope = SelectRows(
            db(), "select ItemTreeCode, ItemTreeCreate, DepartTreeCode, DepartTreeCreate from login "
                  "where UserName = '张工'");
        ASSERT_EQ(scope.size(), 1);
        EXPECT_EQ(scope[0].value(0).toString(), "(计量器具分类层次编号 = 'C1|')");
        EXPECT_EQ(scope[0].value(1).toString(), "");
        EXPECT_EQ(scope[0].value(2).toString(),
                  "(使用部门层次编号 = '' or 使用部门层次编号 = 'D5|')");
        EXPECT_EQ(scope[0].value(3).toString(), "(部门层次编号 = 'D5|')");

        const struct
        {
            const char *employee, *code, *name, *level;
        } trainees[] = {{"E1", "D6", "生产部\\一车间", "D5|D6|"},
                        {"E2", "Q1", "外协", ""},
                        {"E3", "", "", ""}};
        for (const auto& t : trainees) {
            SCOPED_TRACE(t.employee);
            const QList<QSqlRecord> row = SelectRows(
                db(), "select 所属部门编号, 所属部门名称, 所属部门层次编号 from 培训人员 where 员工编号 = ?",
                {t.employee});
            ASSERT_EQ(row.size(), 1);
            EXPECT_EQ(row[0].value(0).toString(), t.code);
            EXPECT_EQ(row[0].value(1).toString(), QString::fromUtf8(t.name));
            EXPECT_EQ(row[0].value(2).toString(), t.level);
        }
        for (const auto& i : items) {
            SCOPED_TRACE(i.number);
            const QList<QSqlRecord> row = SelectRows(
                db(), "select 借用部门编号, 借用部门, 借用部门层次编号 from 器具库 where 计量器具编号 = ?",
                {i.number});
            ASSERT_EQ(row.size(), 1);
            EXPECT_EQ(row[0].value(0).toString(), i.mendedCode);
            EXPECT_EQ(row[0].value(1).toString(), QString::fromUtf8(i.mendedText));
            EXPECT_EQ(row[0].value(2).toString(), i.mendedLevel);
        }
    }
    // Mended once: a scope that names a code of no class now is the
    // operator's as stored (deleting and clearing take codes out as they go).
    RunSql(db(), "update login set ItemTreeCreate = '(计量器具分类层次编号 = ''000009|'')' "
                 "where UserName = '张工'");
    ASSERT_EQ(login(), QString());
    EXPECT_EQ(SelectValue(db(), "select ItemTreeCreate from login where UserName = '张工'").toString(),
              "(计量器具分类层次编号 = '000009|')");
}

TEST_P(UpgradeTest, ItemsOfAnOlderDatabaseBecomeCombinedItems)
{
    for (const char* column : {"组合类型", "表名", "字段名", "查询字段名"})
        RunSql(db(), QStringLiteral("ALTER TABLE 到期提醒 DROP COLUMN ") + QString::fromUtf8(column));
    RunSql(db(), QStringLiteral("insert into 到期提醒 (id, 项目名称, 查询语句, 系统保护) "
                                "values (31, '自己的', 'select a from 器具库', 0)"));
    ASSERT_EQ(UpgradeDatabase(), QString());
    const QList<QSqlRecord> own = SelectRows(
        db(), QStringLiteral("select 组合类型, 表名, 字段名, 查询字段名, 查询语句 from 到期提醒 where id=31"));
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].value(0).toInt(), 1);
    EXPECT_EQ(own[0].value(1).toString(), QStringLiteral("器具库"));
    EXPECT_EQ(own[0].value(2).toString(),
              QStringLiteral("计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,"
                             "计量器具分类编号,计量器具分类层次编号,使用人员,使用部门"));
    EXPECT_EQ(own[0].value(3).toString(), QStringLiteral("有效日期"));
    EXPECT_EQ(own[0].value(4).toString(), QStringLiteral("select a ,使用人员,使用部门  from 器具库"));
    // A protected item is not made a combined one.
    EXPECT_TRUE(SelectRows(db(), QStringLiteral("select 表名 from 到期提醒 where id=1")).first().isNull(0));
}

TEST_P(UpgradeTest, ReminderItemOneIsRewrittenOnlyFromAShippedStatement)
{
    const QString current = SelectValue(db(), QStringLiteral("select 查询语句 from 到期提醒 where id=1")).toString();
    const QString older = QStringLiteral("select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,"
                                         "计量器具种别,计量器具分类编号,计量器具分类层次编号 from 器具库 "
                                         "where 有效日期=curdate");
    RunSql(db(), QStringLiteral("update 到期提醒 set 查询语句=? where id=1"), {older});
    ASSERT_EQ(UpgradeDatabase(), QString());
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 查询语句 from 到期提醒 where id=1")).toString(), current);

    const QString own = QStringLiteral("select 计量器具编号 from 器具库 where 有效日期=curdate");
    RunSql(db(), QStringLiteral("update 到期提醒 set 查询语句=? where id=1"), {own});
    ASSERT_EQ(UpgradeDatabase(), QString());
    // Step one adds the two columns once; the operator's statement is not replaced.
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 查询语句 from 到期提醒 where id=1")).toString(),
              QStringLiteral("select 计量器具编号 ,使用人员,使用部门  from 器具库 where 有效日期=curdate"));
}

TEST_P(UpgradeTest, TemplateCopyReplacesATableWhole)
{
    RunSql(db(), QStringLiteral("update 字段表 set 标题名='改过' where 表名='器具库' and 列名='计量器具编号'"));
    RunSql(db(), QStringLiteral("delete from 字段表 where 表名='状态管理' and 列名='操作原因'"));
    int shown = 0;
    UpgradeProgressHook() = [&shown] { ++shown; };
    EXPECT_EQ(UpgradeSchema11200(), QString());
    UpgradeProgressHook() = nullptr;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 标题名 from 字段表 where 表名='器具库' and 列名='计量器具编号'")).toString(),
              QStringLiteral("计量器具编号"));
    // The replaced table keeps its unique key.
    EXPECT_THROW(RunSql(db(), QStringLiteral("insert into 字段表 (表名, 列名) values ('器具库', '计量器具编号')")),
                 DbError);
    // With the marker present, the operator's layout stays.
    RunSql(db(), QStringLiteral("update 字段表 set 标题名='改过' where 表名='器具库' and 列名='计量器具编号'"));
    for (const GatedUpgradeStep& step : GatedUpgradeSteps())
        EXPECT_EQ(step.run(), QString());
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select 标题名 from 字段表 where 表名='器具库' and 列名='计量器具编号'")).toString(),
              QStringLiteral("改过"));
}

// The shipped indexes a database holds, lower case and sorted (the keys'
// own indexes left out).
QStringList IndexNames(const QSqlDatabase& db, TDBObject kind)
{
    QStringList names;
    const QString sql =
        kind == pSQLite
            ? QStringLiteral("select name from sqlite_master where type = 'index' and sql is not null")
            : QStringLiteral("select indexname from pg_indexes where schemaname = current_schema() "
                             "and indexname not like '%_pkey'");
    for (const QSqlRecord& r : SelectRows(db, sql))
        names << r.value(0).toString().toLower();
    names.sort();
    return names;
}

// An older database that lacks the shipped indexes gets every one of them.
// A unique index that duplicate rows refuse is named with its table, the
// login goes on, and the next login after the rows were mended makes it.
TEST_P(UpgradeTest, EveryMissingShippedIndexIsCreated)
{
    const QStringList shipped = IndexNames(db(), kind());
    ASSERT_GT(shipped.size(), 50);
    for (const QString& name : shipped)
        RunSql(db(), QStringLiteral("DROP INDEX ") + TBast::IdentifierSql(name));
    RunSql(db(), QStringLiteral("insert into 器具分类 (分类编号, 分类名称) values ('X1', '甲'), ('X1', '乙')"));

    EXPECT_EQ(login(), QString());
    const QString refused = QStringLiteral("ux_器具分类_分类编号");
    QStringList expected = shipped;
    expected.removeAll(refused);
    EXPECT_EQ(IndexNames(db(), kind()), expected);
    const QString text = DuplicateKeyIndexText({{QStringLiteral("器具分类"), {refused}}});
    EXPECT_TRUE(text.contains(QStringLiteral("器具分类")));
    EXPECT_EQ(messages->texts(), QStringList{text});
    QFile log(home->file(QStringLiteral("log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(refused));

    RunSql(db(), QStringLiteral("delete from 器具分类 where 分类名称 = '乙'"));
    messages->clear();
    EXPECT_EQ(login(), QString());
    EXPECT_EQ(IndexNames(db(), kind()), shipped);
    EXPECT_TRUE(messages->texts().isEmpty());
}

// Once the duplicate 人员编号 rows were reported, a later login finds the
// same duplicates again: its index step can change nothing, so it reads
// only. A login while another program writes goes through at once, and
// the index is made at the first login after the rows were mended.
TEST_P(UpgradeTest, ARefusedUniqueIndexNeedsNoWriteLockAtTheNextLogin)
{
    RunSql(db(), QStringLiteral("DROP INDEX ux_人员管理_人员编号"));
    RunSql(db(), QStringLiteral("insert into 人员管理 (人员编号, 姓名) values ('P1', '甲'), ('P1', '乙'), "
                                "(null, '丙'), (null, '丁')"));
    EXPECT_EQ(login(), QString());
    ASSERT_EQ(messages->texts().size(), 1);
    EXPECT_TRUE(messages->texts().first().contains(QStringLiteral("ux_人员管理_人员编号")));
    messages->clear();

    if (!isPostgres()) {
        const int bound = UpgradeLockWaitMs();
        UpgradeLockWaitMs() = 2000;
        QString failure;
        qint64 took = 0;
        {
            test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 5000);
            ASSERT_TRUE(writer.held());
            QElapsedTimer waited;
            waited.start();
            failure = login();
            took = waited.elapsed();
        }
        UpgradeLockWaitMs() = bound;
        EXPECT_EQ(failure, QString());
        EXPECT_LT(took, 1500);
        EXPECT_FALSE(LastUpgradeBusy());
    } else {
        EXPECT_EQ(login(), QString());
    }
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();

    RunSql(db(), QStringLiteral("delete from 人员管理 where 姓名 = '乙'"));
    EXPECT_EQ(login(), QString());
    EXPECT_TRUE(IndexNames(db(), kind()).contains(QStringLiteral("ux_人员管理_人员编号")));
    // Rows whose numbers are NULL never clash, as in the index.
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select count(*) from 人员管理 where 人员编号 is null")).toInt(), 2);
}

// A failed step keeps its cause neither from standard error nor from
// log.txt; without a support number the message asks for a call without
// an empty number.
TEST_P(UpgradeTest, FailedStepLogsItsCause)
{
    QString expected;
    QString cause;
    if (isPostgres()) {
        makeOlder();
        RunSql(db(), QStringLiteral("create view 周检率统计信息 as select 1 as sysid"));
        expected = UpgradeFailedText();
        cause = QStringLiteral("UpgradeDatabase");
    } else {
        makeOlder(true);
        // A view of its own on the column that step 10720 drops.
        RunSql(db(), QStringLiteral("create view v_旧_存放地点 as select 存放地点 from 检定周期修改记录"));
        expected = GatedUpgradeFailedText(LoginUpgrades::standard().versionText);
        cause = QStringLiteral("UpgradeSchema10720");
    }
    testing::internal::CaptureStderr();
    const QString failure = login();
    const QString stderrText = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(failure, expected);
    EXPECT_FALSE(failure.contains(QStringLiteral("电话"))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QStringLiteral("请与Kelvora联系"))) << failure.toStdString();
    EXPECT_TRUE(stderrText.contains(cause)) << stderrText.toStdString();
    QFile log(home->file(QStringLiteral("log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(cause)) << logged.toStdString();
    EXPECT_TRUE(logged.contains(isPostgres() ? QStringLiteral("周检率统计信息")
                                             : QStringLiteral("存放地点")))
        << logged.toStdString();
    EXPECT_EQ(log.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// An index an older program left on a column a step drops goes with the
// column, so the login upgrades once and every operator gets in.
TEST_P(UpgradeTest, AnOldIndexOnADroppedColumnGoesWithIt)
{
    if (isPostgres())
        GTEST_SKIP() << "PostgreSQL drops a column's indexes with it";
    makeOlder(true);
    RunSql(db(), QStringLiteral("create index ix_旧_存放地点 on 检定周期修改记录 (存放地点)"));
    RunSql(db(), QStringLiteral("create index ix_旧_两列 on 检定周期修改记录 (计量器具编号, 存放地点)"));
    EXPECT_EQ(login(), QString());
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("软件升级成功！")});
    EXPECT_FALSE(ColumnExists(db(), QStringLiteral("检定周期修改记录"), QStringLiteral("存放地点")));
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("检定周期修改记录"), QStringLiteral("操作类别")));
    EXPECT_EQ(login(), QString());
}

// Another program writes while the login upgrades an older database: the
// upgrade waits for the write to end instead of being refused at once.
TEST_P(UpgradeTest, UpgradeWaitsForAnotherProgramsWrite)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    makeOlder(true);
    QElapsedTimer waited;
    waited.start();
    QString failure;
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 1500);
        ASSERT_TRUE(writer.held());
        failure = login();
    }
    EXPECT_EQ(failure, QString());
    EXPECT_GE(waited.elapsed(), 1400);
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("检定周期修改记录"), QStringLiteral("操作类别")));
}

// An older file must change while another program keeps writing past the
// wait: the login says the database is busy, not that the upgrade failed,
// and ends; nothing is half done. Once the other program finished, the
// next login upgrades.
TEST_P(UpgradeTest, AnUpgradeThatMustWaitPastTheBoundSaysBusy)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    makeOlder(true);
    const int bound = UpgradeLockWaitMs();
    UpgradeLockWaitMs() = 1000;
    auto runner = std::make_shared<ScriptedModalRunner>();
    const std::shared_ptr<ModalRunner> previous = setModalRunner(runner);
    const std::function<void()> progress = UpgradeProgressHook();
    {
        test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 4000);
        ASSERT_TRUE(writer.held());
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(ShowLogin(LoginUpgrades::standard()));
        EXPECT_LT(waited.elapsed(), 3000);
    }
    setModalRunner(previous);
    UpgradeProgressHook() = progress; // the login window set its please-wait window
    UpgradeLockWaitMs() = bound;
    EXPECT_EQ(runner->shown(), 0);
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("数据库正被其他程序使用，请稍后再试！")});
    EXPECT_FALSE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));
    EXPECT_EQ(login(), QString());
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));
}

// A session that read the register inside an open transaction holds a lock
// the upgrade's ALTER TABLE needs: the upgrade waits a bounded time, then
// the login fails with the busy text; once the session ends, the next
// login upgrades.
TEST_P(UpgradeTest, SchemaChangeWaitsABoundedTimeForAnotherSession)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server's table locks";
    makeOlder();
    QSqlDatabase other = otherConnection();
    QSqlQuery hold(other);
    ASSERT_TRUE(hold.exec(QStringLiteral("begin")));
    ASSERT_TRUE(hold.exec(QStringLiteral("select count(*) from 器具库")));
    hold.finish();

    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(login(), QStringLiteral("数据库正被其他程序使用，请稍后再试！"));
    EXPECT_LT(waited.elapsed(), ServerLockWaitMs + 4000);
    EXPECT_FALSE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));

    ASSERT_TRUE(hold.exec(QStringLiteral("rollback")));
    EXPECT_EQ(login(), QString());
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));
}

// Two programs start at once on an older database: each logs in, the
// second upgrading after the first and finding its changes done; the
// database is the shipped one.
TEST_P(UpgradeTest, TwoProgramsStartingAtOnceBothLogIn)
{
    RunSql(db(), QStringLiteral("update login set UNDepartFlag=NULL"));
    const Snapshot fresh = Take(db(), kind());
    makeOlder();
    closeDataModule();
    const QString start = home->file(QStringLiteral("start"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVORA_UPGRADE_PROGRAM"), start);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=UpgradeProgram.LogsIn")});
        ASSERT_TRUE(p->waitForStarted());
        programs.push_back(std::move(p));
    }
    QFile go(start);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    for (auto& p : programs) {
        EXPECT_TRUE(p->waitForFinished(120000));
        const QString output = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(p->exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
    openDataModule();
    ExpectSame(fresh, Take(db(), kind()));
}

// One of the two programs above: waits for the start, then logs in on the
// database of the home and settings it was started with.
TEST(UpgradeProgram, LogsIn)
{
    const QString start = qEnvironmentVariable("KELVORA_UPGRADE_PROGRAM");
    if (start.isEmpty())
        GTEST_SKIP() << "a program started by TwoProgramsStartingAtOnceBothLogIn";
    test::ScopedMessageRecorder messages;
    TDM dm;
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(start) && waited.elapsed() < 30000)
        QThread::msleep(1);
    const QString failure = UpgradeDatabase() == QLatin1String("-1")
                                ? UpgradeFailedText()
                                : RunLoginUpgrades(LoginUpgrades::standard(), dm.FDBType);
    EXPECT_EQ(failure, QString());
}

KELVORA_DB_TEST_SUITE(UpgradeTest);

} // namespace

// The program needs no more than the owner's rights on its own database: a
// role that is no superuser, owning the database and its tables, logs in,
// upgrades an older database and saves.
TEST_P(UpgradeTest, AnOwnerThatIsNoSuperuserUpgradesAndSaves)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server's accounts";
    const QString role = QStringLiteral("kv_owner");
    const QString password = QStringLiteral("kv-owner-1");
    const QString database = pgDatabase + QStringLiteral("_own");
    QSqlDatabase admin = test::PgAdminConnection(*pg);
    ASSERT_TRUE(admin.isOpen());
    closeDataModule();
    const auto cleanUp = [&] {
        closeDataModule();
        QSqlDatabase::removeDatabase(QStringLiteral("kv_owner_schema"));
        RunSql(admin, QStringLiteral("drop database if exists %1 with (force)").arg(database));
        RunSql(admin, QStringLiteral("drop role if exists %1").arg(role));
    };
    cleanUp();
    RunSql(admin, QStringLiteral("create role %1 login nosuperuser nocreaterole password '%2'")
                      .arg(role, password));
    RunSql(admin, QStringLiteral("create database %1 owner %2 encoding 'UTF8' template template0")
                      .arg(database, role));
    {
        // The schema made by the owner, as kelvora-dbinit makes it.
        QSqlDatabase owner = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"),
                                                       QStringLiteral("kv_owner_schema"));
        owner.setHostName(pg->host);
        owner.setPort(pg->port);
        owner.setUserName(role);
        owner.setPassword(password);
        owner.setDatabaseName(database);
        ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
        TBast dialect;
        dialect.SetDBObject(pPostgres);
        QString error;
        ASSERT_TRUE(CreateSchema(owner, dialect, &error)) << error.toStdString();
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kv_owner_schema"));
    EXPECT_FALSE(SelectValue(admin, QStringLiteral("select rolsuper from pg_roles where rolname = ?"),
                             {role})
                     .toBool());

    qputenv("KELVORA_PG_DATABASE", database.toUtf8());
    IniFile ini(AppPaths::setIni());
    ini.writeString(QStringLiteral("DBSet"), QStringLiteral("username"), role);
    ASSERT_TRUE(WriteSecret(ini, setkeys::Password, password));
    TDM& owned = openDataModule();
    ASSERT_FALSE(owned.terminateRequested()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select current_user")).toString(), role);
    makeOlder();
    EXPECT_EQ(login(), QString());
    EXPECT_TRUE(ColumnExists(db(), QStringLiteral("器具库"), QStringLiteral("预定归还日期")));
    DataSet reg;
    reg.setCommandText(QStringLiteral("select * from 器具库"));
    reg.open();
    reg.append();
    reg.setValue(QStringLiteral("计量器具编号"), QStringLiteral("OWN-1"));
    reg.setValue(QStringLiteral("计量器具名称"), QStringLiteral("压力表"));
    EXPECT_TRUE(reg.post());
    EXPECT_EQ(SelectValue(db(), QStringLiteral("select count(*) from 器具库 where 计量器具编号 = 'OWN-1'"))
                  .toInt(),
              1);
    qputenv("KELVORA_PG_DATABASE", pgDatabase.toUtf8());
    cleanUp();
}
