/*
 * Tests the login from the password check to the values of the signed-in operator, then the
 * upgrade steps and scope functions on their own. A database test stores operators, queues a
 * script in a ScopedRunner and calls ShowLogin; the script drives the window while that call is
 * still running. The outcome is then read from the collected messages and from the global Login
 * and Sys values, which outlive a test and are therefore reset around each one. RecordedUpgrades
 * can stand in for the real schema steps to show which ran and to make one fail. The plain tests
 * at the end need no window: they feed stored scope texts to the functions and compare the SQL
 * conditions that come back.
 */
#include "core/apppaths.h"
#include "core/currentoperator.h"
#include "core/inifile.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "core/upgrade.h"
#include "core/utils.h"
#include "core/widgets/modal.h"
#include "shell/login.h"
#include "shell/operators.h"
#include "shell/widgets/loginfrm.h"
#include "tests/support/dbfixture.h"
#include "tests/support/lockholder.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// The refusal texts are compared in full, and as a list holding exactly one text, so a second
// message in the same attempt fails a test too.
const QString EmptyText = QStringLiteral("用户名或者密码不能为空，请核对！");
const QString WrongText = QStringLiteral("用户名或者密码不正确，请核对！");

// Scope texts as the login table stores them, with one comparison per granted code joined by "or".
// The login does not pass them on in this form: it rewrites them into the "in (...)" form of the
// InList constants below.
const QString ItemCode =
    QStringLiteral("(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')");
const QString ItemCreate =
    QStringLiteral("(计量器具分类层次编号 = '01|' or 计量器具分类层次编号 = '01|02|')");
const QString DepartCode = QStringLiteral("(使用部门层次编号 = '' or 使用部门层次编号 = '03|')");
const QString DepartCreate = QStringLiteral("(部门层次编号 = '' or 部门层次编号 = '03|')");
// The same grants as they come out of a login. Order and spacing count, because the tests compare
// whole strings: codes keep their stored order and are joined by a comma without a blank.
const QString ItemCodeInList = QStringLiteral("(计量器具分类层次编号 in ('01|','01|02|'))");
const QString DepartCodeInList = QStringLiteral("(使用部门层次编号 in ('','03|'))");
// The class scope of an operator with "查看未指定器具分类的权限" (the default
// of these tests' operators): the instruments without a class too.
const QString ItemCodeWithUnassigned =
    QStringLiteral("(计量器具分类层次编号 in ('01|','01|02|','') or 计量器具分类层次编号 is null)");

// One row for the login table. The tests fill it by position, so name, password and role must stay
// the first three fields, in that order. The scopes are QVariant rather than QString so that a
// test can store no value at all, as MissingScopeGivesTheNarrowestScope does.
struct Operator
{
    QString name;
    QString password;
    QString role = QStringLiteral("计量员");
    QVariant itemTreeCode = ItemCode;
    QVariant itemTreeCreate = ItemCreate;
    QVariant departTreeCode = DepartCode;
    QVariant departTreeCreate = DepartCreate;
    int unItemTypeFlag = 1;
    int measurePopedomFlag = 0;
};

// Installs a scripted modal runner for the lifetime of the object.
class ScopedRunner
{
public:
    ScopedRunner() : runner(std::make_shared<ScriptedModalRunner>())
    {
        // The former runner is kept and put back by the destructor, so runners nest like scopes. A
        // test that logs in several times makes a new object for each login, which starts with an
        // empty script.
        m_previous = setModalRunner(runner);
    }
    ~ScopedRunner() { setModalRunner(m_previous); }
    std::shared_ptr<ScriptedModalRunner> runner;

private:
    std::shared_ptr<ModalRunner> m_previous;
};

// Upgrade steps that record their calls and fail where told.
struct RecordedUpgrades
{
    // The steps made below capture this object and write here, so it must outlive the
    // LoginUpgrades it made and must not be moved in between.
    QStringList calls;
    QString failing;

    LoginUpgrades make(const QString& version = QStringLiteral("14.5.0.0"))
    {
        LoginUpgrades u;
        const auto step = [this](const QString& name) {
            return [this, name] {
                // The name is recorded before the result is chosen, so a failing step is in the
                // list as well. That is why tests can expect calls.last() to be the step that
                // failed. "-1" reports failure and "0" success.
                calls << name;
                return name == failing ? QStringLiteral("-1") : QStringLiteral("0");
            };
        };
        u.database = step(QStringLiteral("UpgradeDatabase"));
        u.permissionTables = step(QStringLiteral("UpgradePermissionTables"));
        u.calibrationDates = step(QStringLiteral("UpgradeCalibrationDates"));
        // The gates are not in rising order: 10101 comes after 10730.
        // StepsRunInOrderWithTheirGates expects the calls in just this order, so sorting the list
        // would break it.
        for (int gate : {10510, 10550, 10720, 10730, 10101, 11200})
            u.gated.append({gate, step(QStringLiteral("UpgradeSchema%1").arg(gate))});
        u.versionText = version;
        return u;
    }
};

} // namespace

// Fixture of the tests that need a database. A test that holds for one kind only asks kind() or
// isPostgres() and skips itself on the other.
class Login : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, not from this
        // one. Without this check the lines below would go on to use a data module that may not
        // have been set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(dm->terminateRequested()) << messages->texts().join("|").toStdString();
        // The operator's values are globals. They are cleared here and again in TearDown, so that
        // a test expecting an empty LoginUserName does not see the name left by an earlier login.
        ResetCurrentOperator();
        // The shipped rows are not this test's: every test makes its own.
        RunSql(db(), QStringLiteral("delete from login"));
        RunSql(db(), QStringLiteral("delete from FunctionLogin"));
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        test::DataModuleTest::TearDown();
    }

    // Stores the password through HashPassword, the form the login accepts. The values are bound
    // by position and must follow the column list. A second operator of the same name makes the
    // insert throw DbError.
    void addOperator(const Operator& op)
    {
        RunSql(db(),
               QStringLiteral("insert into login (UserName, PW, PopedomName, ItemTreeCode, "
                              "ItemTreeCreate, DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, "
                              "MeasurePopedomFlag) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {op.name, HashPassword(op.password), op.role, op.itemTreeCode, op.itemTreeCreate,
                op.departTreeCode, op.departTreeCreate, op.unItemTypeFlag, op.measurePopedomFlag});
    }
    // Rights belong to a role, not to an operator. The codes carry a comma on both ends, as in
    // ",2,5,", and a lone "," stands for a row without codes.
    void addRights(const QString& role, const QString& function, const QString& codes)
    {
        RunSql(db(),
               QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                              "OperatingCode) values (?, ?, ?)"),
               {role, function, codes});
    }
    QString storedPw(const QString& name)
    {
        return SelectValue(db(), QStringLiteral("select PW from login where UserName = ?"), {name})
            .toString();
    }

    // Types the name into the box of the database kind: the server kind's
    // plain box takes it as typed, the embedded kind's drop-down selects it.
    static void typeName(TFrm_Login& w, const QString& name)
    {
        // isVisible() tells the two kinds apart only while the window is shown, so this works
        // inside a runner script but not before ShowLogin. A name that is not in the drop-down
        // gives findText -1, which clears the selection; EmptyLoginTable gets its empty name that
        // way.
        if (w.Edt_UserName->isVisible())
            w.Edt_UserName->setCurrentIndex(w.Edt_UserName->findText(name));
        else
            w.Edt_UserNameOLD->setText(name);
    }
    // One attempt: name and password, then the OK button.
    static void attempt(TFrm_Login& w, const QString& name, const QString& password)
    {
        // Both boxes are set afresh each time, so attempts can follow one another in the same
        // window without leftovers from the one before.
        typeName(w, name);
        w.Edt_PW->setText(password);
        QTest::mouseClick(w.Btn_OK, Qt::LeftButton);
    }
    // The cast is to a reference, so a dialog of another type throws std::bad_cast instead of
    // handing the script a null pointer.
    static TFrm_Login& login(QDialog& d) { return dynamic_cast<TFrm_Login&>(d); }
};

KELVORA_DB_TEST_SUITE(Login);

TEST_P(Login, FillsEveryValueOfTheCurrentOperator)
{
    // admin is added first and therefore expected first in the drop-down, where it is preselected.
    // Its different role also gives the rights query a row that it has to leave out.
    addOperator({QStringLiteral("admin"), QStringLiteral("first"), QStringLiteral("系统管理员")});
    addOperator({QStringLiteral("张工"), QStringLiteral("秘密pw1"), QStringLiteral("计量员")});
    addRights(QStringLiteral("计量员"), QStringLiteral("计量器具总台账"), QStringLiteral(",2,5,"));
    addRights(QStringLiteral("计量员"), QStringLiteral("工作提醒"), QStringLiteral(","));
    addRights(QStringLiteral("系统管理员"), QStringLiteral("计量器具总台账"),
              QStringLiteral(",9,"));
    // Both values differ from the 0 and true that stand when no login has succeeded, so the checks
    // below can only pass if the login really read this table.
    RunSql(db(), QStringLiteral("update systemset set MeasureWeekInt = 3, OldMeasureShow = 0"));
    const QString sysId =
        SelectValue(db(), QStringLiteral("select sysid from login where UserName = ?"),
                    {QStringLiteral("张工")})
            .toString();

    ScopedRunner scoped;
    // The script captures by reference, which is sound because it runs inside the ShowLogin call
    // further down, while these locals still exist.
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        // The road of the kind: the drop-down lists the names in sysid order.
        EXPECT_EQ(w.Edt_UserName->isVisible(), kind() == pSQLite);
        EXPECT_EQ(w.Edt_UserNameOLD->isVisible(), kind() == pPostgres);
        if (kind() == pSQLite) {
            // A failed ASSERT leaves only this lambda, not the test. It guards the itemText calls
            // below against a list that is too short.
            ASSERT_EQ(w.Edt_UserName->count(), 2);
            EXPECT_EQ(w.Edt_UserName->itemText(0), "admin");
            EXPECT_EQ(w.Edt_UserName->itemText(1), "张工");
            EXPECT_EQ(w.Edt_UserName->currentText(), "admin");
        }
        EXPECT_EQ(w.Label7->text(), "版本号：" + GetFileVersionText());
        EXPECT_TRUE(w.Edt_PW->text().isEmpty());
        // Enter in the password box acts as OK.
        typeName(w, QStringLiteral("张工"));
        w.Edt_PW->setText(QStringLiteral("秘密pw1"));
        QTest::keyClick(w.Edt_PW, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowLogin());
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();

    EXPECT_EQ(LoginUserName, "张工");
    EXPECT_EQ(LoginUserNameCopy, "张工");
    EXPECT_EQ(LoginPassword, "秘密pw1");
    EXPECT_EQ(LoginSysID, sysId);
    EXPECT_EQ(LoginPopedomName, "计量员");
    EXPECT_TRUE(LoginUNItemTypeFlag);
    EXPECT_FALSE(LoginMeasurePopedomFlag);
    // The scopes in the "in (...)" form, each in its own parentheses.
    EXPECT_EQ(LoginDataScope, "(" + ItemCodeWithUnassigned + " and " + DepartCodeInList + ")");
    // The '' in the department list comes from the stored text, not from a flag. With the flag off
    // there is no "is null" part, unlike in the class scope above.
    EXPECT_FALSE(LoginUNDepartFlag);
    // The flag for unassigned classes widens the data scope only. The create scope keeps the two
    // granted codes and gets neither '' nor an "is null" part.
    EXPECT_EQ(LoginItemTreeCreate, "(计量器具分类层次编号 in ('01|','01|02|'))");
    EXPECT_EQ(LoginDepartTreeCreate, "(部门层次编号 in ('','03|'))");
    EXPECT_EQ(LoginDepartTreeCode, DepartCodeInList);
    EXPECT_EQ(SysMeasureWeekInt, 3);
    EXPECT_FALSE(SysOldMeasureShow);
    EXPECT_EQ(ItemScopeSuffix, " and (状态 is null or 状态 not in ('封存','报废','禁用','遗失'))");

    // Only the rights of the operator's own role.
    ASSERT_TRUE(dm->Qry_FunctionLogin.active);
    // Two of the three rows belong to the operator's role. The one whose codes are a lone ","
    // counts as well, so rows are not dropped for having no codes.
    ASSERT_EQ(dm->Qry_FunctionLogin.rows.size(), 2);
    for (const QSqlRecord& row : dm->Qry_FunctionLogin.rows)
        EXPECT_EQ(row.value("PopedomName").toString(), "计量员");
}

TEST_P(Login, RefusesAndLetsTheOperatorRetry)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    addOperator({QStringLiteral("李工"), QStringLiteral(" lead")});

    // One refused attempt and the text it must show. serverOnly marks names that cannot be picked
    // from a drop-down because no stored operator has them.
    struct Case
    {
        const char* what;
        QString name;
        QString password;
        QString message; // empty: accepted
        bool serverOnly;
    };
    // Blanks are treated differently by case: a password of blanks alone counts as empty, while
    // one blank too many or too few in a real password counts as wrong. "pw1 " does not match
    // "pw1", and "lead" does not match " lead".
    const QList<Case> cases = {
        {"blank password", "张工", "   ", EmptyText, false},
        {"empty password", "张工", "", EmptyText, false},
        {"empty name", "", "pw1", EmptyText, true},
        {"blank name", "   ", "pw1", EmptyText, true},
        {"wrong password", "张工", "pw2", WrongText, false},
        {"password with a blank added", "张工", "pw1 ", WrongText, false},
        {"leading blank left out", "李工", "lead", WrongText, false},
        {"unknown name", "王工", "pw1", WrongText, true},
        {"password in other case", "张工", "PW1", WrongText, false},
    };
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        for (const Case& c : cases) {
            if (c.serverOnly && kind() == pSQLite)
                continue;
            // Cleared before each attempt, because the check below compares the whole list and
            // would otherwise still see the earlier refusals.
            messages->clear();
            attempt(w, c.name, c.password);
            EXPECT_EQ(messages->texts(), QStringList{c.message}) << c.what;
            EXPECT_TRUE(w.isVisible()) << c.what;
            // Rejected is also the result a dialog has before anyone closes it, so together with
            // isVisible() this shows that the refusal neither accepted nor closed the window.
            EXPECT_EQ(w.result(), QDialog::Rejected) << c.what;
            EXPECT_TRUE(LoginUserName.isEmpty()) << c.what;
            EXPECT_FALSE(dm->Qry_FunctionLogin.active) << c.what;
        }
        // A leading blank is part of the password.
        messages->clear();
        // Signs in through the very window that has just refused every case, so a refusal must
        // leave nothing behind that blocks a later correct attempt.
        attempt(w, QStringLiteral("李工"), QStringLiteral(" lead"));
        EXPECT_TRUE(messages->entries().isEmpty());
    });
    ASSERT_TRUE(ShowLogin());
    EXPECT_EQ(LoginUserName, "李工");
    EXPECT_EQ(LoginPassword, " lead");
}

TEST_P(Login, ServerRoadTrimsTheName)
{
    if (kind() == pSQLite)
        GTEST_SKIP() << "the embedded kind picks the name from a list";
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        // Every name the operator editor saves (login.UserName: 20).
        EXPECT_EQ(w.Edt_UserNameOLD->maxLength(), OperatorNameMaxLength);
        // QLineEdit cuts off typed and set text at maxLength, so a password longer than 15
        // characters could not be entered here.
        EXPECT_EQ(w.Edt_PW->maxLength(), 15);
        // Enter in the name box moves on to the password.
        w.Edt_UserNameOLD->setText(QStringLiteral("  张工  "));
        // Return must not submit the form here: the password is still empty and an attempt would
        // only bring up the refusal. The text is set with two blanks on each side, and the login
        // has to find the stored name without them.
        QTest::keyClick(w.Edt_UserNameOLD, Qt::Key_Return);
        EXPECT_EQ(w.focusWidget(), w.Edt_PW);
        QTest::keyClicks(w.Edt_PW, QStringLiteral("pw1"));
        QTest::keyClick(w.Edt_PW, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowLogin());
    EXPECT_EQ(LoginUserName, "张工");
    EXPECT_EQ(LoginUserNameCopy, "张工");
}

// SetUp has already emptied the login table and no operator is added. The embedded kind then has
// no name to offer and refuses for an empty name, while the server kind takes the typed name and
// refuses it as wrong.
TEST_P(Login, EmptyLoginTable)
{
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        if (kind() == pSQLite) {
            EXPECT_EQ(w.Edt_UserName->count(), 0);
            attempt(w, QString(), QStringLiteral("pw1"));
            EXPECT_EQ(messages->texts(), QStringList{EmptyText});
        } else {
            attempt(w, QStringLiteral("admin"), QStringLiteral("admin"));
            EXPECT_EQ(messages->texts(), QStringList{WrongText});
        }
        // Leaving by the cancel label.
        QTest::mouseClick(w.Lab_Cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ShowLogin());
    // One window in all: the refusal did not open a second one, and leaving by the label ended the
    // login.
    EXPECT_EQ(scoped.runner->shown(), 1);
    EXPECT_TRUE(LoginUserName.isEmpty());
}

TEST_P(Login, OperatorsWithTheSamePasswordStoreDifferentForms)
{
    addOperator({QStringLiteral("甲"), QStringLiteral("same")});
    addOperator({QStringLiteral("乙"), QStringLiteral("same")});
    const QString a = storedPw(QStringLiteral("甲"));
    const QString b = storedPw(QStringLiteral("乙"));
    // HashPassword is given the password alone, so two results for the same text mean that it adds
    // something of its own on each call. A check can therefore not hash the typed password again
    // and compare the strings.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains("same"));
    // Each still logs in with it.
    for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙")}) {
        // Without the reset the second round would start with the first operator's name, and a
        // login that set nothing would be harder to tell apart.
        ResetCurrentOperator();
        ScopedRunner scoped;
        scoped.runner->then([&](QDialog& d) { attempt(login(d), name, QStringLiteral("same")); });
        EXPECT_TRUE(ShowLogin()) << name.toStdString();
        EXPECT_EQ(LoginUserName, name);
    }
}

TEST_P(Login, StoredPasswordThatIsNotTheProtectedFormNeverMatches)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    // A clear-text password, as an older database might hold it.
    RunSql(db(), QStringLiteral("update login set PW = 'pw1'"));
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        attempt(login(d), QStringLiteral("张工"), QStringLiteral("pw1"));
        EXPECT_EQ(messages->texts(), QStringList{WrongText});
    });
    // The script ends without closing the window or signing in, and ShowLogin reports that as no
    // login.
    EXPECT_FALSE(ShowLogin());
}

// A name typed in another case finds the operator, and the operator is
// then known by his name as stored; a name spelt exactly as stored wins
// over one that differs only in case.
TEST_P(Login, NamesMatchWithoutCase)
{
    addOperator({QStringLiteral("zhang"), QStringLiteral("pw1")});
    for (const QString& typed : {QStringLiteral("ZHANG"), QStringLiteral("Zhang")}) {
        SCOPED_TRACE(typed.toStdString());
        ResetCurrentOperator();
        // FindOperator and CompleteLogin are called directly, without a window, so this part runs
        // on both kinds even though the embedded drop-down never lets a name be typed.
        const std::optional<QSqlRecord> row = FindOperator(db(), typed, QStringLiteral("pw1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("UserName").toString(), "zhang");
        // An empty text from CompleteLogin means success. It is given the name as typed, yet the
        // globals must hold "zhang", the name as stored.
        EXPECT_EQ(CompleteLogin(*dm, typed, QStringLiteral("pw1")), QString());
        EXPECT_EQ(LoginUserName, "zhang");
        EXPECT_EQ(LoginUserNameCopy, "zhang");
        EXPECT_FALSE(FindOperator(db(), typed, QStringLiteral("pw2")));
    }
    // An older database may hold both spellings with one password.
    addOperator({QStringLiteral("ZHANG"), QStringLiteral("pw1")});
    for (const QString& typed : {QStringLiteral("ZHANG"), QStringLiteral("zhang")}) {
        // Both rows now fit the typed name without case and both accept the password, so only the
        // exact spelling can decide which one is returned.
        const std::optional<QSqlRecord> row = FindOperator(db(), typed, QStringLiteral("pw1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("UserName").toString(), typed);
    }
}

// The server road's name box takes the name in any case.
TEST_P(Login, TheServerRoadTakesANameInAnyCase)
{
    if (kind() == pSQLite)
        GTEST_SKIP() << "the embedded kind picks the name from a list";
    addOperator({QStringLiteral("zhang"), QStringLiteral("pw1")});
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        QTest::keyClicks(w.Edt_UserNameOLD, QStringLiteral("ZHANG"));
        QTest::keyClick(w.Edt_UserNameOLD, Qt::Key_Return);
        QTest::keyClicks(w.Edt_PW, QStringLiteral("pw1"));
        QTest::keyClick(w.Edt_PW, Qt::Key_Return);
        EXPECT_TRUE(messages->entries().isEmpty());
    });
    ASSERT_TRUE(ShowLogin());
    EXPECT_EQ(LoginUserName, "zhang");
}

TEST_P(Login, UserNamesAreUnique)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    // The password differs on purpose: the name alone must be enough for the database to refuse
    // the row.
    EXPECT_THROW(addOperator({QStringLiteral("张工"), QStringLiteral("pw2")}), DbError);
}

// A missing or empty scope text gives the narrowest scope, and every
// composed scope runs as SQL.
TEST_P(Login, MissingScopeGivesTheNarrowestScope)
{
    // Three ways of granting nothing: no value, blanks only and empty parentheses. The department
    // scope keeps its default, so one part of the data scope stays a real condition. The flag for
    // unassigned classes is on as well and must not widen the missing class scope.
    Operator op{QStringLiteral("张工"), QStringLiteral("pw1")};
    op.itemTreeCode = QVariant();
    op.itemTreeCreate = QStringLiteral("  ");
    op.departTreeCreate = QStringLiteral("()");
    addOperator(op);
    ScopedRunner scoped;
    scoped.runner->then(
        [&](QDialog& d) { attempt(login(d), QStringLiteral("张工"), QStringLiteral("pw1")); });
    ASSERT_TRUE(ShowLogin());
    EXPECT_EQ(LoginDataScope, "(" + NarrowestScope + " and " + DepartCodeInList + ")");
    EXPECT_EQ(LoginItemTreeCreate, NarrowestScope);
    EXPECT_EQ(LoginDepartTreeCreate, NarrowestScope);

    // The table has each column that the scopes name, so one query form can run them all. A scope
    // that is not valid SQL shows up as an invalid result.
    RunSql(db(), QStringLiteral("create table scope_probe (计量器具分类层次编号 varchar(50), "
                                "使用部门层次编号 varchar(50), 部门层次编号 varchar(50), "
                                "状态 varchar(10))"));
    // The row carries granted codes and a status that the suffix lets through. A count of 0 is
    // then due to the narrowest scope and not to a row that fits nothing.
    RunSql(db(), QStringLiteral("insert into scope_probe values ('01|', '03|', '03|', '正常')"));
    for (const QString& scope : {LoginDataScope, LoginDataScope + ItemScopeSuffix,
                                 LoginItemTreeCreate, LoginDepartTreeCreate, LoginDepartTreeCode}) {
        const QVariant n = SelectValue(
            db(), QStringLiteral("select count(*) from scope_probe where 1=1 and ") + scope);
        EXPECT_TRUE(n.isValid()) << scope.toStdString();
        // Only the department scope on its own is a real condition, and '03|' meets it, giving 1.
        // The others contain (1=0) and give 0.
        EXPECT_EQ(n.toInt(), scope == LoginDepartTreeCode ? 1 : 0) << scope.toStdString();
    }
}

// An operator granted more departments than SQLite's expression depth
// (1000) still gets a scope that runs, and a department scope that covers
// every department of the tree and the empty one needs no condition.
TEST_P(Login, ThousandDepartmentsRunAndAFullTreeNeedsNoCondition)
{
    // Codes run from D0001| to D1200|. As a chain of "or" they would nest deeper than SQLite
    // allows; as one "in (...)" list they are a single term.
    QStringList terms;
    QStringList codes;
    for (int i = 1; i <= 1200; ++i) {
        codes << QStringLiteral("D%1|").arg(i, 4, 10, QLatin1Char('0'));
        terms << QStringLiteral("使用部门层次编号 = '%1'").arg(codes.last());
    }
    // The first operator has all 1200 departments but not the empty one, so his scope stays a list
    // even when the tree matches it. The second also has the empty one and is the one who can lose
    // the condition.
    Operator many{QStringLiteral("张工"), QStringLiteral("pw1")};
    many.departTreeCode = "(" + terms.join(" or ") + ")";
    addOperator(many);
    Operator all{QStringLiteral("李工"), QStringLiteral("pw2")};
    all.departTreeCode = "(使用部门层次编号 = '' or " + terms.join(" or ") + ")";
    addOperator(all);
    // Only A1 has both a granted class and a granted department. A2 is in department X|, which
    // nobody is granted, and A3 is in class 02|, which lies outside the class scope.
    RunSql(db(), QStringLiteral("insert into 器具库 (计量器具编号, 计量器具分类层次编号, "
                                "使用部门层次编号) values ('A1', '01|', 'D0700|'), "
                                "('A2', '01|', 'X|'), ('A3', '02|', 'D0700|')"));
    // The runner lives only inside this lambda, so each sign-in has its own script, and the
    // previous runner is back before the next one starts.
    auto signIn = [&](const QString& name, const QString& password) {
        ScopedRunner scoped;
        scoped.runner->then([&](QDialog& d) { attempt(login(d), name, password); });
        return ShowLogin();
    };
    auto count = [&] {
        return SelectValue(db(), QStringLiteral("select count(*) from 器具库 where 1=1 and ") +
                                     LoginDataScope)
            .toInt();
    };

    ASSERT_TRUE(signIn(QStringLiteral("张工"), QStringLiteral("pw1")));
    EXPECT_TRUE(
        LoginDataScope.startsWith("(" + ItemCodeWithUnassigned + " and (使用部门层次编号 in ("));
    // A1 alone: A2 falls to the department list and A3 to the class list.
    EXPECT_EQ(count(), 1);

    // The tree holds exactly the granted departments: the second operator,
    // who also has the empty one, is limited by class alone.
    for (const QString& code : codes)
        RunSql(db(), QStringLiteral("insert into 部门表 (departcode, 部门层次编号) values (?, ?)"),
               {code.left(5), code});
    ResetCurrentOperator();
    ASSERT_TRUE(signIn(QStringLiteral("李工"), QStringLiteral("pw2")));
    EXPECT_EQ(LoginDepartTreeCode, WidestScope);
    EXPECT_EQ(LoginDataScope, "(" + ItemCodeWithUnassigned + ")");
    // A1 and A2. With no department condition left, A2 is counted even though X| is not in the
    // tree; A3 is still held back by its class.
    EXPECT_EQ(count(), 2);
}

// With no row in systemset the login still succeeds and falls back to 0 and false. The false is
// set by the login itself, since without one the value stands at true.
TEST_P(Login, EmptySystemSettingsGiveZeroAndFalse)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    RunSql(db(), QStringLiteral("delete from systemset"));
    ScopedRunner scoped;
    scoped.runner->then(
        [&](QDialog& d) { attempt(login(d), QStringLiteral("张工"), QStringLiteral("pw1")); });
    ASSERT_TRUE(ShowLogin());
    EXPECT_EQ(SysMeasureWeekInt, 0);
    EXPECT_FALSE(SysOldMeasureShow);
}

// A failed schema step shows its message and ends the program; no value of
// the current operator is set.
TEST_P(Login, FailedUpgradeStepEndsTheProgram)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    // The failure messages end with this telephone number, read from the settings file, so it must
    // be written before the first login.
    IniFile(AppPaths::setIni())
        .writeString(QStringLiteral("support"), QStringLiteral("telephone"),
                     QStringLiteral("010-12345678"));
    // The text shared by the calibration step and the gated steps. The version in it is the
    // default of RecordedUpgrades::make, so changing one means changing the other.
    const QString gatedText =
        QStringLiteral("系统发现您的系统需要升级，但升级操作发生未知异常！\r\n"
                       "当前软件版本号:14.5.0.0\r\n"
                       "请与Kelvora联系，电话：010-12345678");
    struct Case
    {
        QString failing;
        QString message;
        bool onServer; // whether the step runs on the server kind
    };
    // The permission step runs on both kinds. The calibration dates and the gated steps run on the
    // embedded kind only, so on the server a step told to fail there is not reached.
    const QList<Case> cases = {
        {"UpgradePermissionTables",
         "系统升级失败，内部版本号：20140414，请与Kelvora联系010-12345678", true},
        {"UpgradeCalibrationDates", gatedText, false},
        {"UpgradeSchema10720", gatedText, false},
    };
    for (const Case& c : cases) {
        messages->clear();
        // Needed inside the loop because on the server kind some of these cases do log in, and
        // their values would otherwise reach the next case.
        ResetCurrentOperator();
        RecordedUpgrades upgrades;
        upgrades.failing = c.failing;
        ScopedRunner scoped;
        scoped.runner->then(
            [&](QDialog& d) { attempt(login(d), QStringLiteral("张工"), QStringLiteral("pw1")); });
        const bool loggedIn = ShowLogin(upgrades.make());
        // The failing step is skipped on the server kind, so the login must go through, and the
        // step must not appear among the calls.
        if (kind() == pPostgres && !c.onServer) {
            EXPECT_TRUE(loggedIn) << c.failing.toStdString();
            EXPECT_FALSE(upgrades.calls.contains(c.failing));
            continue;
        }
        EXPECT_FALSE(loggedIn) << c.failing.toStdString();
        EXPECT_EQ(messages->texts(), QStringList{c.message});
        // Being the last call shows that nothing ran after the failure.
        EXPECT_EQ(upgrades.calls.last(), c.failing);
        EXPECT_TRUE(LoginUserName.isEmpty());
        EXPECT_TRUE(LoginDataScope.isEmpty());
    }
}

// Another program holds the write lock of an up-to-date file (an open
// write) while a second program logs in: its upgrade has nothing to change,
// takes no write lock and so does not wait; the operator is logged in.
TEST_P(Login, LoginToAnUpToDateFileDoesNotWaitForAnotherProgramsWrite)
{
    if (isPostgres())
        GTEST_SKIP() << "the embedded kind's write lock";
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    // Up to date: whatever the login's upgrades add is there.
    ASSERT_NE(UpgradeDatabase(), QStringLiteral("-1"));
    ASSERT_EQ(RunLoginUpgrades(LoginUpgrades::standard(), QStringLiteral("SQLITE")), QString());
    messages->clear();
    test::SqliteWriteHolder writer(AppPaths::workingDatabase(), 6000);
    // Without this check the test could pass with no lock held, and so prove nothing.
    ASSERT_TRUE(writer.held());
    QElapsedTimer timer;
    timer.start();
    ScopedRunner scoped;
    scoped.runner->then(
        [&](QDialog& d) { attempt(login(d), QStringLiteral("张工"), QStringLiteral("pw1")); });
    EXPECT_TRUE(ShowLogin(LoginUpgrades::standard()));
    // elapsed() counts milliseconds. The bound is half of the figure given to the holder, which
    // leaves room for a slow machine.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(LoginUserName, QStringLiteral("张工"));
}

// The main pass runs while the window is being created, earlier than the other steps. Its failure
// therefore ends the login before any dialog is shown, and no script needs to be queued.
TEST_P(Login, FailedMainPassAtCreationShowsNoWindow)
{
    IniFile(AppPaths::setIni())
        .writeString(QStringLiteral("support"), QStringLiteral("telephone"),
                     QStringLiteral("400-800-1234"));
    RecordedUpgrades upgrades;
    upgrades.failing = QStringLiteral("UpgradeDatabase");
    ScopedRunner scoped;
    EXPECT_FALSE(ShowLogin(upgrades.make()));
    EXPECT_EQ(scoped.runner->shown(), 0);
    EXPECT_EQ(messages->texts(), QStringList{"系统升级失败，请与Kelvora联系400-800-1234"});
}

// A failure after the upgrade never closes the window with half an operator.
TEST_P(Login, FailureAfterTheUpgradeSetsNoValue)
{
    addOperator({QStringLiteral("张工"), QStringLiteral("pw1")});
    RecordedUpgrades recorded;
    LoginUpgrades upgrades = recorded.make();
    // A step that leaves the rights table unreadable.
    upgrades.permissionTables = [this] {
        RunSql(db(), QStringLiteral("drop table FunctionLogin"));
        return QStringLiteral("0");
    };
    ScopedRunner scoped;
    scoped.runner->then([&](QDialog& d) {
        TFrm_Login& w = login(d);
        attempt(w, QStringLiteral("张工"), QStringLiteral("pw1"));
        EXPECT_EQ(messages->texts(), QStringList{OperatorReadFailedText()});
        // Unlike a failed upgrade step, this failure leaves the window open, so the operator could
        // try again; the login ends as refused only because the script stops here.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Rejected);
    });
    EXPECT_FALSE(ShowLogin(upgrades));
    EXPECT_TRUE(LoginUserName.isEmpty());
    EXPECT_TRUE(LoginPopedomName.isEmpty());
    EXPECT_TRUE(LoginDataScope.isEmpty());
    // These are the values that stand before any login, 0 and true. Seeing them shows that the
    // system settings were not taken over either, although their table is still readable.
    EXPECT_EQ(SysMeasureWeekInt, 0);
    EXPECT_TRUE(SysOldMeasureShow);
}

// The order of the steps after the password check, and the version gates.
TEST(LoginUpgradeOrder, StepsRunInOrderWithTheirGates)
{
    test::TempHome home;
    struct Case
    {
        QString version;
        QString dbType;
        QStringList gatedRun;
    };
    const QList<Case> cases = {
        {"14.5.0.0",
         "SQLITE",
         {"UpgradeSchema10510", "UpgradeSchema10550", "UpgradeSchema10720", "UpgradeSchema10730",
          "UpgradeSchema10101", "UpgradeSchema11200"}},
        {"10.6.0.0", "SQLITE", {"UpgradeSchema10510", "UpgradeSchema10550", "UpgradeSchema10101"}},
        {"1.5.0.0", "SQLITE", {}},
        {"14.5.0.0", "PGSQL", {}},
    };
    for (const Case& c : cases) {
        RecordedUpgrades upgrades;
        EXPECT_TRUE(RunLoginUpgrades(upgrades.make(c.version), c.dbType).isEmpty());
        QStringList expected = {"UpgradeDatabase", "UpgradePermissionTables"};
        // The ungated calibration step sits between the permission tables and the gated steps, and
        // depends on the database type alone.
        if (c.dbType == "SQLITE")
            expected << "UpgradeCalibrationDates" << c.gatedRun;
        EXPECT_EQ(upgrades.calls, expected) << c.version.toStdString() << c.dbType.toStdString();
    }
    // The first failure stops the series.
    RecordedUpgrades upgrades;
    // The second gated step fails. 10720 is next in line and its gate is met by the default
    // version, so only the failure can explain its absence.
    upgrades.failing = "UpgradeSchema10550";
    EXPECT_FALSE(RunLoginUpgrades(upgrades.make(), "SQLITE").isEmpty());
    EXPECT_EQ(upgrades.calls.last(), "UpgradeSchema10550");
    EXPECT_FALSE(upgrades.calls.contains("UpgradeSchema10720"));
}

TEST(LoginUpgradeOrder, VersionNumberReadsTheDigitsAsOneNumber)
{
    EXPECT_EQ(VersionNumber("14.5.0.0"), 14500);
    EXPECT_EQ(VersionNumber("10.6.0.0"), 10600);
    EXPECT_EQ(VersionNumber("1.5.0.0"), 1500);
    EXPECT_EQ(VersionNumber("1.10.2.3"), 11023);
    EXPECT_EQ(VersionNumber(""), 0);
    EXPECT_EQ(VersionNumber("abc"), 0);
    // RecordedUpgrades::make lists the same six gates by hand, so a new gated step has to be added
    // there as well.
    EXPECT_EQ(GatedUpgradeSteps().size(), 6);
}

TEST(CurrentOperatorScope, ScopeTextsWithoutAConditionAreTheNarrowest)
{
    for (const QString& empty : {QString(), QStringLiteral(""), QStringLiteral("  "),
                                 QStringLiteral("()"), QStringLiteral("( ( ) )")})
        EXPECT_EQ(ScopeCondition(empty), NarrowestScope) << empty.toStdString();
    // ScopeCondition leaves a real condition as it is. The rewriting into an "in (...)" list
    // happens in ComposeDataScope, as the next check shows: the class part becomes a list, and the
    // empty department part becomes (1=0).
    EXPECT_EQ(ScopeCondition(DepartCode), DepartCode);
    EXPECT_EQ(ComposeDataScope(ItemCode, QString()), "(" + ItemCodeInList + " and (1=0))");
}

// The stored texts are read as the operator editor writes them; their codes
// become quoted literals of their own, and any other text gives the
// narrowest scope, so nothing of it can reach a statement.
TEST(CurrentOperatorScope, StoredScopesBecomeInListsOfQuotedCodes)
{
    // Each row is a stored text and the scope read from it. A quoted code is taken as a whole, so
    // ') or 1=1 --' stays one literal in the list. "like '%'" covers all rows with a value, hence
    // "is not null"; joined with "or a is null" it covers every row and gives (1=1). An "and" is
    // accepted only before the flag clause, not between two grants.
    const struct
    {
        const char* stored;
        const char* scope;
    } cases[] = {
        {"(使用部门层次编号 = '' or 使用部门层次编号 = '03|')", "(使用部门层次编号 in ('','03|'))"},
        {"a = '1' OR a='2'", "(a in ('1','2'))"},
        {"(a in ('1', '2'))", "(a in ('1','2'))"},
        {"(a = 'it''s' or a = ') or 1=1 --')", "(a in ('it''s',') or 1=1 --'))"},
        {"(a = 'x' or a is null)", "(a in ('x') or a is null)"},
        {"(a like '%')", "(a is not null)"},
        {"(计量器具分类层次编号 like '%' or 计量器具分类层次编号 is null)", "(1=1)"},
        // The clause of the flag for unassigned classes changes nothing.
        {"(a = '1' or a = '2') and (a like '%' or a is null or a = '')", "(a in ('1','2'))"},
        {"(a = '1') and (a = '2')", "(1=0)"},
        // Refused: another column, another operator or pattern, text
        // after the condition, an escape or a line break in a code.
        {"(a = '1' or b = '2')", "(1=0)"},
        {"(a = '1') or 1=1", "(1=0)"},
        {"(a = '1') -- note", "(1=0)"},
        {"(a = '1'); delete from login", "(1=0)"},
        {"(a = '1' or a like '0%')", "(1=0)"},
        {"(a = '1' or a > '2')", "(1=0)"},
        {"(a = 'x\\')", "(1=0)"},
        {"(a = 'x\n')", "(1=0)"},
        {"(a = '1'", "(1=0)"},
        {"(1=1)", "(1=0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeInList(QString::fromUtf8(c.stored)), QString::fromUtf8(c.scope)) << c.stored;
}

// The department part of a scope moves to another level column; codes
// that spell the column's name stay as they are.
TEST(CurrentOperatorScope, DepartmentPartMovesToAnotherColumn)
{
    // Only the column name outside quotes is replaced, in each place it occurs. The doubled quote
    // in 'it''s ...' does not end the literal, so the name after it is still part of a code and
    // stays. A scope that does not name the column comes back unchanged.
    const struct
    {
        const char* scope;
        const char* moved;
    } cases[] = {
        {"((计量器具分类层次编号 in ('1|')) and (使用部门层次编号 in ('03|')))",
         "((计量器具分类层次编号 in ('1|')) and (修理部门层次编号 in ('03|')))"},
        {"(使用部门层次编号 in ('x') or 使用部门层次编号 is null)",
         "(修理部门层次编号 in ('x') or 修理部门层次编号 is null)"},
        {"(使用部门层次编号 in ('使用部门层次编号','it''s 使用部门层次编号'))",
         "(修理部门层次编号 in ('使用部门层次编号','it''s 使用部门层次编号'))"},
        {"(1=1)", "(1=1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeOnDepartColumn(QString::fromUtf8(c.scope), "修理部门层次编号"),
                  QString::fromUtf8(c.moved))
            << c.scope;
}

TEST(CurrentOperatorScope, GrantedCodesCoverTheCodesBelowThem)
{
    // The closing bar makes a prefix test reliable: "01|02|" starts with "01|", but "11|" does not
    // start with "1|".
    const QStringList tree{"01|", "01|02|", "02|", "1|", "11|"};
    // With fold set, codes of the tree below a granted one are added after the granted ones, and
    // none is listed twice. Granting 01|, 02|, 1| and 11| covers the whole tree through 01|02|,
    // yet remains a list until '' is granted too; only then does it become (1=1).
    const struct
    {
        const char* stored;
        bool fold;
        const char* scope;
    } cases[] = {
        {"(d = '01|')", true, "(d in ('01|','01|02|'))"},
        {"(d = '01|' or d = '01|02|')", true, "(d in ('01|','01|02|'))"},
        {"(d = '01|')", false, "(d in ('01|'))"},
        // "11|" is no descendant of "1|".
        {"(d = '1|')", true, "(d in ('1|'))"},
        {"(d = '01|' or d = '02|' or d = '1|' or d = '11|')", true,
         "(d in ('01|','02|','1|','11|','01|02|'))"},
        {"(d = '' or d = '01|' or d = '02|' or d = '1|' or d = '11|')", true, "(1=1)"},
        {"(d = '' or d = '01|' or d = '1|' or d = '11|')", true,
         "(d in ('','01|','1|','11|','01|02|'))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeInList(QString::fromUtf8(c.stored), tree, c.fold),
                  QString::fromUtf8(c.scope))
            << c.stored;
    // An empty tree covers nothing.
    EXPECT_EQ(ScopeInList("(d = '')", {}, true), "(d in (''))");

    // The first list is the class tree and the second the department tree.
    const ScopeTrees trees{{"01|", "02|"}, {"01|"}};
    const QString allDeparts = "(d = '' or d = '01|')";
    // The departments are covered completely, so their part disappears together with its "and",
    // and the outer parentheses stay around the class part alone.
    EXPECT_EQ(ComposeDataScope("(c = '01|')", allDeparts, trees), "((c in ('01|')))");
    EXPECT_EQ(ComposeDataScope("(c = '01|' or c is null)", "(d = '01|')", trees),
              "((c in ('01|') or c is null) and (d in ('01|')))");
    // Neither part has a condition left, so the result is the widest scope instead of empty
    // parentheses.
    EXPECT_EQ(ComposeDataScope("(c like '%' or c is null)", allDeparts, trees), WidestScope);
}

// The flags admit the rows without a code (NULL or empty) besides the
// granted ones; a granted whole tree then needs no condition, and a text
// the reader refuses stays the narrowest scope.
TEST(CurrentOperatorScope, FlagsAdmitTheRowsWithoutACode)
{
    const QStringList tree{"01|", "01|02|", "02|"};
    // The flag adds '' after the granted codes and before the folded ones, unless the text already
    // grants it. It also supplies the '' needed for full coverage, so 01| and 02| alone now give
    // (1=1). It cannot widen a refused or empty text.
    const struct
    {
        const char* stored;
        bool fold;
        const char* scope;
    } cases[] = {
        {"(d = '01|')", false, "(d in ('01|','') or d is null)"},
        {"(d = '01|')", true, "(d in ('01|','','01|02|') or d is null)"},
        {"(d = '' or d = '01|')", true, "(d in ('','01|','01|02|') or d is null)"},
        {"(d = '01|' or d = '02|')", true, "(1=1)"},
        {"(d like '%')", true, "(1=1)"},
        {"(d = '01|' or 1=1)", true, "(1=0)"},
        {"", true, "(1=0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeInList(QString::fromUtf8(c.stored), tree, c.fold, true),
                  QString::fromUtf8(c.scope))
            << c.stored;

    // Both trees hold a 02| that is not granted, so neither part can turn into a full grant and
    // each flag's effect stays visible.
    const ScopeTrees trees{{"01|", "02|"}, {"01|", "02|"}};
    // The two flags work independently: each one adds '' and "is null" to its own part and leaves
    // the other part as it was.
    const struct
    {
        bool classes, departs;
        const char* scope;
    } flags[] = {
        {false, false, "((c in ('01|')) and (d in ('01|')))"},
        {true, false, "((c in ('01|','') or c is null) and (d in ('01|')))"},
        {false, true, "((c in ('01|')) and (d in ('01|','') or d is null))"},
        {true, true, "((c in ('01|','') or c is null) and (d in ('01|','') or d is null))"},
    };
    for (const auto& f : flags)
        EXPECT_EQ(ComposeDataScope("(c = '01|')", "(d = '01|')", trees, {f.classes, f.departs}),
                  QString::fromUtf8(f.scope))
            << f.classes << f.departs;
}
