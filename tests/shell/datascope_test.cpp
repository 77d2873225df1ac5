// The two scope flags of an operator, "查看未指定器具分类的权限" and
// "查看未指定部门的权限": read at login, they let the operator see the
// instruments without a class or without a department in the register
// list, the calibration list and the department count, on both kinds.
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/measurestatsfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "register/widgets/itemmasterfrm.h"
#include "shell/login.h"
#include "tests/support/windowtest.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// The instruments: one in the operator's class and department, two
// without a class (NULL and empty), two without a department, one without
// either and one of another class and department.
const struct
{
    const char* number;
    const char* classCode; // nullptr: NULL
    const char* departCode;
} Instruments[] = {
    {"S1", "01|", "01|"},   {"S2", nullptr, "01|"}, {"S3", "", "01|"}, {"S4", "01|", nullptr},
    {"S5", "01|", ""},      {"S6", nullptr, ""},    {"S7", "02|", "02|"},
};

QVariant codeOrNull(const char* code)
{
    return code ? QVariant(QString::fromUtf8(code)) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

class OperatorScopeFlags : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::setFixed(QDateTime(QDate(2024, 5, 10), QTime(9, 0)));
        ResetCurrentOperator();
        for (const char* code : {"01|", "02|"}) {
            RunSql(db(),
                   "insert into 器具分类 (分类名称, 分类编号, 计量器具分类层次编号) values (?, ?, ?)",
                   {QString("分类") + code, QString(code).left(2), code});
            RunSql(db(),
                   "insert into 部门表 (departname, departcode, 部门层次编号) values (?, ?, ?)",
                   {QString("部门") + code, QString(code).left(2), code});
        }
        for (const auto& i : Instruments) {
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态, "
                   "计量器具分类层次编号, 使用部门层次编号) values (?, '压力表', '正常', ?, ?)",
                   {i.number, codeOrNull(i.classCode), codeOrNull(i.departCode)});
            RunSql(db(),
                   "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 录入日期, "
                   "计量器具分类层次编号, 使用部门层次编号) values (?, '压力表', '待检', ?, ?, ?)",
                   {i.number, QDateTime(QDate(2024, 5, 3), QTime(0, 0)),
                    codeOrNull(i.classCode), codeOrNull(i.departCode)});
        }
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        Clock::reset();
        test::WindowTest::TearDown();
    }

    // An operator granted class 01| and department 01|, with the flags.
    void addOperator(const QString& name, bool classes, bool departs)
    {
        RunSql(db(),
               "insert into login (UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate, "
               "DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag, "
               "MeasurePopedomFlag) values (?, ?, '系统管理员', ?, ?, ?, ?, ?, ?, 1)",
               {name, HashPassword("pw"), "(计量器具分类层次编号 = '01|')",
                "(计量器具分类层次编号 = '01|')", "(使用部门层次编号 = '01|')",
                "(部门层次编号 = '01|')", classes ? 1 : 0, departs ? 1 : 0});
    }

    QStringList registerList()
    {
        QStringList numbers;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ItemMaster&>(d);
            for (int r = 1; r <= w.ADS_ItemMaster.recordCount(); ++r)
                numbers << w.ADS_ItemMaster.valueAt(r, "计量器具编号").toString();
            d.reject();
        });
        ShowItemMaster();
        numbers.sort();
        return numbers;
    }
    QStringList calibrationList()
    {
        QStringList numbers;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ItemMeasure&>(d);
            for (int r = 1; r <= w.ADS_ItemMeasure.recordCount(); ++r)
                numbers << w.ADS_ItemMeasure.valueAt(r, "计量器具编号").toString();
            d.reject();
        });
        ShowItemMeasure();
        numbers.sort();
        return numbers;
    }
    // The instruments the department count counts, over every department
    // column.
    int departmentCount()
    {
        int total = 0;
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_ReportDeportItemCount&>(d);
            w.Btn_Query->click();
            for (int r = 1; r <= w.ADS_Count.recordCount(); ++r)
                for (int c = 1; c <= 10; ++c)
                    if (w.ADS_Count.hasField(QString("d%1").arg(c)))
                        total += w.ADS_Count.valueAt(r, QString("d%1").arg(c)).toInt();
            d.reject();
        });
        ShowReportDepartItemCount();
        return total;
    }
};

KELVORA_DB_TEST_SUITE(OperatorScopeFlags);

TEST_P(OperatorScopeFlags, FlagsAdmitTheInstrumentsWithoutAClassOrADepartment)
{
    const struct
    {
        const char* name;
        bool classes;
        bool departs;
        QStringList seen;
    } cases[] = {
        {"无标志", false, false, {"S1"}},
        {"未指定分类", true, false, {"S1", "S2", "S3"}},
        {"未指定部门", false, true, {"S1", "S4", "S5"}},
        {"两者", true, true, {"S1", "S2", "S3", "S4", "S5", "S6"}},
    };
    for (const auto& c : cases)
        addOperator(c.name, c.classes, c.departs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCurrentOperator();
        ASSERT_EQ(CompleteLogin(*DM, c.name, "pw"), QString());
        EXPECT_EQ(LoginUNItemTypeFlag, c.classes);
        EXPECT_EQ(LoginUNDepartFlag, c.departs);
        EXPECT_EQ(registerList(), c.seen);
        EXPECT_EQ(calibrationList(), c.seen);
        EXPECT_EQ(departmentCount(), c.seen.size());
        EXPECT_FALSE(runner->pending());
    }
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}
