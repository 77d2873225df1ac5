/*
 * Drives the real main window, TFrm_Main, against a test database and checks which commands a role
 * may use, what the commands open and count, and what the window's timers fill in later. A test
 * normally writes the role's module list with grant(), builds the window with open(), then
 * triggers actions, buttons or links. Modal windows never wait for a user: a ScriptedModalRunner
 * takes their place, runs the queued steps in order and counts the windows. Message boxes and
 * opened links are recorded in the fixture's messages object, which gathers entries until it is
 * cleared. The runner, the wake-up provider, the operator and the clock are shared by the whole
 * program, so what a test replaces has to be put back before the next one.
 */
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/inifile.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/mastertestfrm.h"
#include "core/widgets/modal.h"
#include "core/widgets/netdbsetfrm.h"
#include "register/widgets/dictionaryfrm.h"
#include "register/widgets/getexcelfrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "register/widgets/mastertreefrm.h"
#include "register/widgets/personnelfrm.h"
#include "shell/popedom.h"
#include "shell/startup.h"
#include "shell/widgets/aboutfrm.h"
#include "shell/widgets/cleardatafrm.h"
#include "shell/widgets/cusitemfrm.h"
#include "shell/widgets/databackfrm.h"
#include "shell/widgets/emailsetfrm.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/syssetfrm.h"
#include "tests/support/dbfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/logcapture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kelvora;

namespace {

// Joins the two sides of the rights test: SetUp() gives this role to the operator, and grant()
// writes the Popedom row under the same name.
const QString Role = QStringLiteral("计量员");

// The numbered commands that have a picture button or quick link.
QList<QToolButton*> PictureButtons(TFrm_Main& w, int tag)
{
    // findChildren() searches the whole tree, so buttons on pages that are not in front are found
    // too. A button without the property reads as 0, so tag 0 would match the buttons that carry
    // no command number.
    QList<QToolButton*> found;
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (b->property("kelvoraTag").toInt() == tag)
            found << b;
    return found;
}

int Counter(const QString& key)
{
    // The default of -1 tells a counter that was never written from one that stands at 0, so tests
    // can prove that a refused command did not count at all.
    return IniFile(AppPaths::setIni()).readInteger(QStringLiteral("count"), key, -1);
}

} // namespace

// A number counts once its comma is read: "3,14,21" gives 3 and 14, and the 21 is dropped. An
// empty entry ends the list early but keeps what came before it, whereas a bad entry closed by a
// comma voids the whole list, including the good 3 in "3,x,".
TEST(ModuleList, ParsesNumbersEachFollowedByAComma)
{
    struct Case
    {
        const char* text;
        // nullopt expects the parser to refuse the text. That differs from an empty list, which is
        // a valid result granting nothing.
        std::optional<QList<int>> numbers;
    };
    const Case cases[] = {
        {"", QList<int>{}},
        {",", QList<int>{}},
        {"3,14,21", QList<int>{3, 14}},
        {"3,,14,", QList<int>{3}},
        {"1,2,3,14,", QList<int>{1, 2, 3, 14}},
        {"14,14,", QList<int>{14, 14}},
        {"3,x,", std::nullopt},
        {"x", QList<int>{}}, // no comma: nothing is read
        {"3,4.5,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseModuleList(QString::fromLatin1(c.text));
        // Stops here on a mismatch, so that below, when parsed holds a list, the expected one is
        // known to hold one too and may be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.numbers.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.numbers);
        }
    }
}

// Gives each test an operator with the test role and no wake-up provider, and owns the one window
// under test. The rights are left to the test, which calls grant() before open() where they
// matter.
class MainWindow : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp(), so it has
        // to be asked for here before dm is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(dm->terminateRequested()) << messages->texts().join("|").toStdString();
        CurrentOperator op;
        op.userName = QStringLiteral("张三");
        op.popedomName = Role;
        SetCurrentOperator(op);
        // The provider is static and serves all windows. Clearing it keeps one set elsewhere from
        // feeding the window this test opens.
        TFrm_Main::wakeupProvider() = nullptr;
    }
    void TearDown() override
    {
        // The window is destroyed first, while the provider, the operator, the clock and the
        // database that its code may reach are still in place.
        window.reset();
        // Some tests install lambdas that capture their own locals by reference. Those locals are
        // gone once the test body ends, so the provider must not outlive the test.
        TFrm_Main::wakeupProvider() = nullptr;
        ResetCurrentOperator();
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    // The role's module list; nothing: the role has no row.
    void grant(std::optional<QString> funId)
    {
        // The old row is deleted first, so repeated calls within one test leave at most one row
        // for the role.
        RunSql(db(), "delete from Popedom where PopedomName = ?", {Role});
        // Three states stay distinct: nullopt leaves no row, a null QString is stored as a typed
        // SQL NULL, and QString("") is stored as empty text.
        if (funId)
            RunSql(db(), "insert into Popedom (PopedomName, FunID) values (?, ?)",
                   {Role, funId->isNull() ? QVariant(QMetaType(QMetaType::QString)) : *funId});
    }
    TFrm_Main& open()
    {
        // The new window is built before the assignment destroys the old one, so in a loop two
        // exist for a moment unless the test resets first. A reference returned earlier is dead
        // after the next open().
        window = std::make_unique<TFrm_Main>();
        return *window;
    }
    QSet<int> enabledTags() const
    {
        QSet<int> tags;
        // CommandTags() covers the numbered commands only. Those without a number, such as bbExit,
        // have to be looked up by object name.
        for (int tag : window->CommandTags())
            if (window->CommandAction(tag)->isEnabled())
                tags.insert(tag);
        return tags;
    }

    std::unique_ptr<TFrm_Main> window;
};

TEST_P(MainWindow, RoleEnablesExactlyItsCommands)
{
    // Read from the database instead of being written out here, so the check follows the
    // administrator's row as it is stored.
    const QString adminList =
        SelectValue(db(), "select FunID from Popedom where PopedomName = '系统管理员'").toString();
    // Being a set, it drops repeated numbers. Comparing its size with that of the tag list at the
    // end therefore proves that no command number occurs twice.
    QSet<int> all;
    struct Case
    {
        const char* name;
        std::optional<QString> funId;
        QSet<int> enabled;
    };
    // This first window serves only to collect the command numbers and is thrown away before the
    // rights cases begin.
    const QList<int> tags = open().CommandTags();
    for (int tag : tags)
        all.insert(tag);
    window.reset();
    // The middle cases repeat the parser's rules at window level: "3,14,21" enables 3 and 14, and
    // "3,,14," enables only 3. In the last one 1, 7 and 99 belong to no command and are passed
    // over without complaint.
    const QList<Case> cases = {
        {"administrator's list", adminList, all},
        {"empty list", QString(""), {}},
        {"null list", QString(), {}},
        {"no row", std::nullopt, {}},
        {"last number without comma", QString("3,14,21"), {3, 14}},
        {"empty entry stops", QString("3,,14,"), {3}},
        {"repeats and unknown numbers", QString("14,14,1,7,99,3,"), {3, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row has to be in place before the window is built, because the enabled state is
        // compared straight after open() with no other step between.
        grant(c.funId);
        TFrm_Main& w = open();
        EXPECT_FALSE(w.terminateRequested());
        EXPECT_EQ(enabledTags(), c.enabled);
        // The commands without a number take part in no rights test.
        for (const char* name : {"bbExit", "bbhelp", "bbAbout", "bbNewVision", "bbWeb"}) {
            QAction* a = w.findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_TRUE(a->isEnabled()) << name;
        }
        // The messages are not cleared between cases, so this also covers the rounds before.
        EXPECT_TRUE(messages->entries().isEmpty());
    }
    // The administrator's list grants every numbered command.
    EXPECT_EQ(all.size(), tags.size());
}

// One bad entry makes the parser refuse the list, so command 3 stays off as well although its own
// entry is readable. The constructor still completes: the window reports one message and asks for
// the end through terminateRequested().
TEST_P(MainWindow, UnreadableModuleListEndsTheProgram)
{
    grant(QString("3,x,"));
    TFrm_Main& w = open();
    EXPECT_TRUE(w.terminateRequested());
    EXPECT_EQ(messages->texts().join('|').toStdString(),
              "权限分配发生未知错误，系统将关闭，请重新启动软件！");
    EXPECT_TRUE(enabledTags().isEmpty());
    // With the timer never started, the reminder tree is not filled behind a program that is about
    // to end.
    EXPECT_FALSE(w.TimerWakeup->isActive());
}

// Only 3 is granted, so 14 and 21 are refused. The two refusals come from a picture button and
// from a direct CommandClick(), since both routes stay open while the menu action itself is
// disabled.
TEST_P(MainWindow, DisabledCommandsExplainThemselves)
{
    grant(QString("3,"));
    TFrm_Main& w = open();
    const QList<QToolButton*> buttons = PictureButtons(w, 14);
    ASSERT_EQ(buttons.size(), 2); // the work-flow page and the instrument page
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    w.CommandClick(21);
    EXPECT_EQ(messages->texts(), QStringList({NoPermissionText(), NoPermissionText()}));
    // -1 means the key is missing: the right is checked before the use is counted.
    EXPECT_EQ(Counter("ACount"), -1);
    EXPECT_EQ(Counter("AMeasure"), -1);
    // A disabled menu item cannot be chosen at all.
    EXPECT_FALSE(w.CommandAction(14)->isEnabled());
}

TEST_P(MainWindow, ImportCommandsOpenTheirWizards)
{
    grant(QString("2,52,"));
    TFrm_Main& w = open();
    // The usual pattern for modal windows: queue one step per expected window, swap the runner in,
    // run the commands, swap the former runner back. A step whose window never opens does not run,
    // so its expectations alone prove nothing; the shown() count closes that gap.
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(runner);
    runner->then([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFrm_GetExcel*>(&d));
        EXPECT_EQ(d.windowTitle(), "计量器具总台帐数据导入");
    });
    runner->then([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFrm_GetExcelCus*>(&d));
        EXPECT_EQ(d.windowTitle(), "导入“人员基本信息”");
    });
    // The steps are used up in the order they were queued, so command 2 must run before command
    // 52.
    w.CommandAction(2)->trigger();
    w.CommandAction(52)->trigger();
    setModalRunner(before);
    EXPECT_EQ(runner->shown(), 2);
    // Both imports have run, yet this key stands at 1, so only one of them counts under it.
    EXPECT_EQ(Counter("AGetExcel"), 1);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// The certificates belong to the calibration function: "检定证书管理" opens
// only for a role that grants it.
TEST_P(MainWindow, CertificatesOpenOnlyWithTheCalibrationFunction)
{
    // The refused round still grants command 3. The role therefore has a valid row, and the
    // refusal comes from the missing 21 alone.
    for (const bool granted : {false, true}) {
        grant(QString(granted ? "21," : "3,"));
        TFrm_Main& w = open();
        auto* certificates = w.findChild<QAction*>("bbCertificate");
        ASSERT_NE(certificates, nullptr);
        auto lists = std::make_shared<ScriptedModalRunner>();
        const auto before = setModalRunner(lists);
        // A step is queued only when the window is expected. In the refused round the runner stays
        // empty and its count has to stay at 0.
        if (granted)
            lists->then([](QDialog& d) {
                EXPECT_TRUE(dynamic_cast<TFrm_ItemCertificate*>(&d));
                d.reject();
            });
        // The first round leaves a refusal behind, which would otherwise be found again in the
        // granted round.
        messages->clear();
        certificates->trigger();
        setModalRunner(before);
        EXPECT_EQ(lists->shown(), granted ? 1 : 0);
        EXPECT_EQ(messages->texts(), granted ? QStringList() : QStringList{NoPermissionText()})
            << granted;
    }
}

// "计量器具修理" and "借用管理" open their lists and count their use.
TEST_P(MainWindow, RepairAndLoanCommandsOpenTheirLists)
{
    grant(QString("15,16,"));
    TFrm_Main& w = open();
    auto lists = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(lists);
    lists->then([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFrm_ItemRepair*>(&d));
        EXPECT_EQ(d.windowTitle(), "器具修理");
        d.reject();
    });
    // Second step, for command 16: the loan list must be the second window to open.
    lists->then([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFrm_ItemBorrow*>(&d));
        EXPECT_EQ(d.windowTitle(), "器具借用");
        d.reject();
    });
    w.CommandAction(15)->trigger();
    w.CommandAction(16)->trigger();
    setModalRunner(before);
    EXPECT_EQ(lists->shown(), 2);
    EXPECT_EQ(Counter("ARepair"), 1);
    EXPECT_EQ(Counter("ABorrow"), 1);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// Every command of the administrator opens its window or runs its job:
// none says that it is not provided.
TEST_P(MainWindow, NoCommandSaysItIsNotProvided)
{
    const QString adminList =
        SelectValue(db(), "select FunID from Popedom where PopedomName = '系统管理员'").toString();
    // The full list enables the numbered actions, so a command cannot pass this test merely by
    // being switched off.
    grant(adminList);
    TFrm_Main& w = open();
    auto runner = std::make_shared<ScriptedModalRunner>(); // every window closes at once
    const auto before = setModalRunner(runner);
    // Collects the numbers and names of all offenders, so one failing run lists them together
    // instead of stopping at the first.
    QStringList silent;
    for (int tag : w.CommandTags()) {
        // Cleared before each command, so that a message found afterwards belongs to this one.
        messages->clear();
        w.CommandAction(tag)->trigger();
        if (messages->texts().contains(NotYetProvidedText()))
            silent << QString::number(tag);
    }
    for (const char* name : {"bbCertificate", "bbFirst", "bbMasterTest"}) {
        messages->clear();
        auto* action = w.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        if (messages->texts().contains(NotYetProvidedText()))
            silent << QString::fromLatin1(name);
    }
    setModalRunner(before);
    EXPECT_EQ(silent, QStringList());
    // A command that did nothing at all would also give no message. With 48 numbered and three
    // named commands triggered, requiring more than 40 windows catches a table that lost its
    // handlers.
    EXPECT_GT(runner->shown(), 40);
}

TEST_P(MainWindow, CommandsCountTheirUse)
{
    grant(QString("14,24,25,39,"));
    TFrm_Main& w = open();
    auto lists = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(lists);
    // Ten steps for ten openings by three routes: eight through the menu action, one through the
    // picture button and one through the quick link.
    for (int i = 0; i < 10; ++i)
        lists->then([](QDialog& d) {
            EXPECT_TRUE(dynamic_cast<TFrm_ItemMaster*>(&d));
            d.reject();
        });
    for (int i = 0; i < 8; ++i)
        w.CommandAction(14)->trigger();
    // The picture button and the quick link run the same command.
    QTest::mouseClick(PictureButtons(w, 14).first(), Qt::LeftButton);
    QLabel* quick = w.findChild<QLabel*>("Lab_Quick1");
    ASSERT_NE(quick, nullptr);
    EXPECT_TRUE(quick->text().contains("计量器具总台帐"));
    // Emits the label's signal directly, which runs the connected code without having to hit the
    // link's text with the mouse.
    emit quick->linkActivated("#");
    setModalRunner(before);
    EXPECT_EQ(lists->shown(), 10);
    EXPECT_EQ(Counter("ACount"), 10);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    // Each command counts its own use.
    auto stats = std::make_shared<ScriptedModalRunner>();
    // A new runner starts counting at 0, so its total of 10 belongs to command 39 alone. ACount
    // reached 10 before and AMeaRes must reach 10 by itself.
    const auto beforeStats = setModalRunner(stats);
    for (int i = 0; i < 10; ++i)
        w.CommandAction(39)->trigger();
    setModalRunner(beforeStats);
    EXPECT_EQ(stats->shown(), 10);
    EXPECT_EQ(Counter("AMeaRes"), 10);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();

    // A command without a counter counts nothing; a counter that is not a
    // number starts again at 1. Both open their windows.
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_Customerinfo*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_DataDictionary*>(&d)); });
    w.CommandClick(25);
    // Plants a value that is no number just before command 24 uses it. The counter must end at 1,
    // neither failing nor keeping the text.
    IniFile(AppPaths::setIni()).writeString("count", "ADDic", "abc");
    w.CommandClick(24);
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 2);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(Counter("ADDic"), 1);
    const IniFile ini(AppPaths::setIni());
    // Asks for the key itself instead of a value: commands that were not run must not even have
    // created their counters.
    for (const char* key : {"ARepair", "AMeasure", "APlan"})
        EXPECT_FALSE(ini.hasKey("count", key)) << key;
}

// "计量器具检定校准" opens the calibration list and counts its use.
TEST_P(MainWindow, CalibrationCommandOpensTheCalibrationList)
{
    grant(QString("21,"));
    TFrm_Main& w = open();
    auto lists = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(lists);
    lists->then([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFrm_ItemMeasure*>(&d));
        EXPECT_EQ(d.windowTitle(), "计量器具检定");
        d.reject();
    });
    // Goes through CommandClick() instead of the action, the route on which
    // DisabledCommandsExplainThemselves sees 21 refused without the right.
    w.CommandClick(21);
    setModalRunner(before);
    EXPECT_EQ(lists->shown(), 1);
    EXPECT_EQ(Counter("AMeasure"), 1);
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

TEST_P(MainWindow, EveryCommandHasItsModuleRowAndMenu)
{
    // No rights are granted here, because the test looks at the structure of menus and actions and
    // not at what is enabled.
    TFrm_Main& w = open();
    const QStringList menus = {"系统设置[&S]", "报警管理[&W]", "器具管理[&C]", "检定管理[&M]",
                               "溯源管理[&T]", "数据字典[&D]", "报表统计[&R]", "培训管理[&P]",
                               "文档管理[&F]", "关于[&A]"};
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) {
        titles << a->text();
        // The tracing menu is built in its place but hidden, and the others must be visible. Its
        // title therefore still belongs in the expected list.
        EXPECT_EQ(a->isVisible(), a->text() != "溯源管理[&T]") << a->text().toStdString();
    }
    EXPECT_EQ(titles, menus);
    // One command per function row of the module table, and no other.
    const QList<int> tags = w.CommandTags();
    QSet<int> functions;
    for (const QSqlRecord& r : SelectRows(db(), "select sysid from fun where FunID <> '0'"))
        functions.insert(r.value(0).toInt());
    // Compares both ways: a function row without a command fails, and so does a command without a
    // row. Sets hide repeats, which is why the length of the list is checked as well.
    EXPECT_EQ(QSet<int>(tags.begin(), tags.end()), functions);
    EXPECT_EQ(tags.size(), 48);
    for (int tag : tags) {
        QAction* a = w.CommandAction(tag);
        ASSERT_NE(a, nullptr) << tag;
        EXPECT_EQ(a->data().toInt(), tag);
        bool inMenu = false;
        // An action is also associated with other objects that show it, so at least one of them
        // has to be a menu for the command to be reachable there.
        for (QObject* o : a->associatedObjects())
            inMenu = inMenu || qobject_cast<QMenu*>(o);
        EXPECT_TRUE(inMenu) << tag;
        EXPECT_EQ(SelectValue(db(), "select FunName from fun where sysid = ?", {tag}).toString(),
                  a->text())
            << tag;
    }
    // Every picture button runs a command of the table.
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
        // Page buttons and the like carry no command number. They give an invalid value or 0 and
        // are passed over.
        const QVariant tag = b->property("kelvoraTag");
        if (tag.isValid() && tag.toInt() > 0) {
            EXPECT_NE(w.CommandAction(tag.toInt()), nullptr) << tag.toInt();
        }
    }
    // The first menu: separators before its groups and the exit command last.
    QMenu* first = w.menuBar()->actions().first()->menu();
    // Separators become "-", so the whole menu, with its order and grouping, can be compared as a
    // single string.
    QStringList items;
    for (QAction* a : first->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.join(',').toStdString(),
              "设置,Excel数据导入,-,权限管理,操作员管理,发送邮箱设置,接收邮箱设置,短信猫设置,-,"
              "密码修改,-,系统信息,-,数据备份与恢复,-,输入法设置,-,系统初始化,网络版连接设置,-,"
              "退出[&E]");
}

TEST_P(MainWindow, ShowsTheUserCaptionFirstPageAndCompanyName)
{
    // Command 5 is granted because the double click on the company name passes through it and
    // would otherwise be refused.
    grant(QString("5,"));
    CompanyFullName = QStringLiteral("东方仪表有限公司");
    AppVersionText = GetProductVersion(); // set by the splash at start-up
    TFrm_Main& w = open();
    EXPECT_EQ(w.StatusPanel0->text(), "当前登陆用户：张三");
    EXPECT_EQ(w.windowTitle(), ApplicationTitle() + " 14.5.0.0");
    EXPECT_EQ(w.NB->currentWidget()->objectName(), "s0");
    EXPECT_TRUE(w.Timer3->isActive());
    // The name is already set but not shown yet: the label stays empty until Timer3 fires.
    EXPECT_TRUE(w.Lab_companyName->text().isEmpty());
    // Runs the event loop past the one-second delay. The timer must then be stopped, so the label
    // is filled once and not again every second.
    QTest::qWait(1200);
    EXPECT_FALSE(w.Timer3->isActive());
    EXPECT_EQ(w.Lab_companyName->text(), "东方仪表有限公司");
    // A double click opens the company settings through command 5.
    {
        auto runner = std::make_shared<ScriptedModalRunner>();
        const auto previous = setModalRunner(runner);
        runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_SysInfoSet*>(&d)); });
        QTest::mouseDClick(w.Lab_companyName, Qt::LeftButton);
        setModalRunner(previous);
        EXPECT_EQ(runner->shown(), 1);
    }
    // Has to come before the tracing button below, which answers with a message on purpose.
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();

    // The page buttons switch the pages.
    QToolButton* page = w.findChild<QToolButton*>("PageBtn_NB_Training");
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_EQ(w.NB->currentWidget()->objectName(), "NB_Training");
    QTest::mouseClick(w.findChild<QToolButton*>("Btn_trace"), Qt::LeftButton);
    EXPECT_EQ(messages->texts().last(), "请在计量器具台账中点击左上角按钮“溯源信息”查看。");
}

TEST_P(MainWindow, WakeupTreeIsBuiltOneSecondAfterOpeningAndOnRefresh)
{
    grant(QString("11,"));
    // The provider is handed a date only. With the clock fixed, the test can name the exact day,
    // here a leap day, without depending on when it runs.
    Clock::setFixed(QDateTime(QDate(2024, 2, 29), QTime(17, 30)));
    QList<QDate> asked;
    // The three fields are the caption with its count, an item number, and an error text that is
    // empty when the count worked. The third line carries an error, so its node must show a
    // failure instead of a count.
    TFrm_Main::wakeupProvider() = [&](const QDate& base) {
        asked << base;
        return QList<WakeupLine>{{QStringLiteral("到期未检->共3"), 1, {}},
                                 {QStringLiteral("超期未检->共0"), 4, {}},
                                 {QStringLiteral("自定义提醒"), 7, QStringLiteral("统计语句无效")}};
    };
    TFrm_Main& w = open();
    // Opening the window does not build the tree yet, so the count statements do not hold up its
    // appearance.
    EXPECT_EQ(w.TV_MainWakeUp->topLevelItemCount(), 0);
    QTest::qWait(1200);
    EXPECT_FALSE(w.TimerWakeup->isActive());
    // Exactly one call, made with the fixed day. The next check uses the tree, so both conditions
    // end the test on failure.
    ASSERT_EQ(asked, QList<QDate>{QDate(2024, 2, 29)});
    ASSERT_EQ(w.TV_MainWakeUp->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.TV_MainWakeUp->topLevelItem(0);
    EXPECT_EQ(root->text(0), "提醒项目");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->text(0), "超期未检->共0");
    // The node stores the number the provider gave, here 4, although it stands second in the tree.
    EXPECT_EQ(root->child(1)->data(0, Qt::UserRole).toInt(), 4);
    // The first item is the current one; an item that could not be counted
    // says so, and why in its tip.
    EXPECT_EQ(w.TV_MainWakeUp->currentItem(), root->child(0));
    EXPECT_TRUE(root->child(0)->isSelected());
    EXPECT_EQ(root->child(2)->text(0), "自定义提醒->统计失败");
    EXPECT_EQ(root->child(2)->toolTip(0), "统计语句无效");
    // WakeupItemNumber() goes by the place in the tree, counted from 1, and not by the stored
    // number: the second node gives 2 and not 4. The root counts as the first item.
    EXPECT_EQ(TFrm_Main::WakeupItemNumber(root), 1);
    EXPECT_EQ(TFrm_Main::WakeupItemNumber(root->child(0)), 1);
    EXPECT_EQ(TFrm_Main::WakeupItemNumber(root->child(1)), 2);

    // Double click without a node does nothing; with one it opens the work
    // reminders window at that item.
    w.TV_MainWakeUp->setCurrentItem(nullptr);
    // Called directly, since a real double click would land on a node and make it current.
    w.TV_MainWakeUpDblClick();
    EXPECT_TRUE(messages->entries().isEmpty());
    auto reminders = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(reminders);
    reminders->then([](QDialog& d) {
        auto* window = dynamic_cast<TFrm_WakeUp*>(&d);
        ASSERT_NE(window, nullptr);
        // An ASSERT inside the step leaves only this lambda, not the test. It still keeps the next
        // line from using a null item.
        ASSERT_NE(window->CurrentItem(), nullptr);
        // The provider's caption for the clicked node reads differently, so the reminders window
        // finds its item by place: number 2 is its second item.
        EXPECT_EQ(window->CurrentItem()->field.name, "已超期器具");
        d.reject();
    });
    w.TV_MainWakeUp->setCurrentItem(root->child(1));
    w.TV_MainWakeUpDblClick();
    setModalRunner(before);
    EXPECT_EQ(reminders->shown(), 1);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();

    // Refresh builds the tree again a second later, not twice, and the
    // first item is current again.
    QTest::mouseClick(w.Btn_Refresh, Qt::LeftButton);
    EXPECT_TRUE(w.TimerWakeup->isActive());
    // Long enough for two periods of the timer. If it went on firing, the provider would have been
    // asked three times; the expected 2 is one call at opening and one for the refresh.
    QTest::qWait(2300);
    EXPECT_EQ(asked.size(), 2);
    // The tree has been rebuilt, so the root must be fetched again; the pointer from before the
    // refresh may belong to a deleted node.
    root = w.TV_MainWakeUp->topLevelItem(0);
    EXPECT_EQ(root->childCount(), 3);
    EXPECT_EQ(w.TV_MainWakeUp->currentItem(), root->child(0));
    // With no item the root stands alone and nothing is current.
    TFrm_Main::wakeupProvider() = [](const QDate&) { return QList<WakeupLine>{}; };
    w.TimerWakeupTimer();
    EXPECT_EQ(w.TV_MainWakeUp->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(w.TV_MainWakeUp->currentItem(), nullptr);
}

// The program's own reminder provider on the main window: an item whose
// count statement fails says so in its node with the database's reason;
// when nothing can be counted (the items cannot be read) the root does not
// stand alone as if nothing were due: one node says so in the system's
// words, the database's own words go to the error log, and 刷新 counts
// again.
TEST_P(MainWindow, WakeupTreeShowsACountThatFailedAndCountsAgainOnRefresh)
{
    grant(QString("11,"));
    Clock::setFixed(QDateTime(QDate(2024, 2, 29), QTime(9, 0)));
    // Makes the first item count from a table that does not exist, so exactly this statement fails
    // while the others remain usable.
    RunSql(db(), "update 到期提醒 set 组合类型 = 0, 统计语句 = ? where id = 1",
           {QStringLiteral("select count(*) as countstr from 无此表 where 有效日期=curdate")});
    TFrm_Main::wakeupProvider() = &ReadWakeupLines;
    TFrm_Main& w = open();

    // Calls the timer's handler directly, which builds the tree without waiting for the delay.
    w.TimerWakeupTimer();
    QTreeWidgetItem* root = w.TV_MainWakeUp->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // Takes the expected number of nodes from the table. Items with an empty or NULL name are not
    // counted, as the comparison is not true for either.
    const int items =
        SelectValue(db(), "select count(*) from 到期提醒 where 项目名称 <> ''").toInt();
    // At least two items are needed, because the test compares a failed first node with a working
    // second one.
    ASSERT_GT(items, 1);
    ASSERT_EQ(root->childCount(), items);
    EXPECT_EQ(root->child(0)->text(0), WakeupFailedCaption("当日到期器具"));
    EXPECT_TRUE(root->child(0)->toolTip(0).contains("无此表"))
        << root->child(0)->toolTip(0).toStdString();
    EXPECT_TRUE(root->child(1)->text(0).startsWith("已超期器具"))
        << root->child(1)->text(0).toStdString();
    // The item after the failed one still gets its count: a failure is confined to its own node.
    EXPECT_NE(root->child(1)->text(0), WakeupFailedCaption("已超期器具"));

    // The items cannot be read at all.
    RunSql(db(), "alter table 到期提醒 rename to 到期提醒_移走");
    // Capturing starts after the rename, so the single expected line comes from the refresh and
    // not from the earlier failed count.
    test::LogCapture log;
    QTest::mouseClick(w.Btn_Refresh, Qt::LeftButton);
    QTest::qWait(1300);
    root = w.TV_MainWakeUp->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "提醒项目");
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "获取数据失败，请重试！");
    // The role marks the node as a failure notice, apart from its text, and it is not made current
    // as a real first item would be.
    EXPECT_TRUE(root->child(0)->data(0, TFrm_Main::WakeupFailedRole).toBool());
    EXPECT_EQ(w.TV_MainWakeUp->currentItem(), nullptr);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    // One line has to hold all three parts checked below: the system's message, the database's
    // reason and the statement that failed.
    ASSERT_EQ(log.lines().size(), 1) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains("获取数据失败，请重试！")) << log.text().toStdString();
    // Each database words a missing table in its own way, so the expected reason depends on the
    // one under test.
    EXPECT_TRUE(log.text().contains(isPostgres() ? "relation \"到期提醒\" does not exist"
                                                 : "no such table: 到期提醒"))
        << log.text().toStdString();
    EXPECT_TRUE(log.text().contains("statement: select * from 到期提醒 order by id"))
        << log.text().toStdString();
    // Its double click opens nothing.
    w.TV_MainWakeUp->setCurrentItem(root->child(0));
    // No step is queued: a window that opened would close at once but still be counted, so a count
    // of 0 proves that none appeared.
    auto reminders = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(reminders);
    w.TV_MainWakeUpDblClick();
    setModalRunner(before);
    EXPECT_EQ(reminders->shown(), 0);

    // Repaired, 刷新 counts every item again.
    RunSql(db(), "alter table 到期提醒_移走 rename to 到期提醒");
    QTest::mouseClick(w.Btn_Refresh, Qt::LeftButton);
    QTest::qWait(1300);
    root = w.TV_MainWakeUp->topLevelItem(0);
    ASSERT_EQ(root->childCount(), items);
    // The same window recovers without being reopened: the failure node is gone and the first item
    // is current again.
    EXPECT_EQ(w.TV_MainWakeUp->currentItem(), root->child(0));
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// The other ways to a function check the same right as its command: the
// reminder tree's double click (工作提醒), the buttons that open the
// numbering settings (自动编号设置, here the import wizard's) and 生成通知单 of
// the work reminders (检定校准通知).
TEST_P(MainWindow, SidePathsCheckTheRightOfTheirCommand)
{
    TFrm_Main::wakeupProvider() = [](const QDate&) {
        return QList<WakeupLine>{{QStringLiteral("到期未检->共3"), 1, {}}};
    };
    // Items the operator made may turn into notices.
    RunSql(db(), "update 到期提醒 set 系统保护 = 0");
    // The hook decides how the notice editor is opened and is shared beyond this test, so the
    // former one is kept and put back at the end.
    const auto previousHook = WakeUpNoticeEditorHook();
    WakeUpNoticeEditorHook() = [](QDialog* owner, DataSet* notices, DataSet*,
                                  const DataFilter& condition) {
        return ShowMeasureNoticeEdit(owner, notices, &condition, QStringLiteral("增加检定通知"));
    };
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto before = setModalRunner(runner);
    const struct
    {
        // One flag for each side path. Module 2 opens the import wizard in all cases, 11 adds the
        // reminders, and 17 and 22 together add the numbering settings and the notices.
        const char* funId;
        bool wakeup, autoId, notice;
    } cases[] = {
        {"2,", false, false, false},
        {"2,11,", true, false, false},
        {"2,11,17,22,", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.funId);
        grant(QString(c.funId));
        TFrm_Main& w = open();
        w.TimerWakeupTimer();
        // The double click does nothing without a current node, so a missing one would look like a
        // missing refusal further down.
        ASSERT_NE(w.TV_MainWakeUp->currentItem(), nullptr);
        messages->clear();
        // The runner serves all three cases, so each round measures its own windows as a
        // difference from this value.
        const int shown = runner->shown();

        // The import wizard's "计量器具自动编号设置".
        runner->then([&](QDialog& d) {
            // Casting to a reference throws if another window opened, so the step cannot go on
            // with the wrong type.
            auto& wizard = dynamic_cast<TFrm_GetExcel&>(d);
            // The inner step is queued while the wizard's own step runs, just before the click
            // that opens the settings. It is then next in line, and without the right nothing is
            // left over for a later window to pick up.
            if (c.autoId)
                runner->then([](QDialog& settings) {
                    EXPECT_TRUE(dynamic_cast<TFrm_AutoID*>(&settings));
                    settings.reject();
                });
            wizard.Lab_AutoID->click();
            d.reject();
        });
        // Returns only after the wizard has closed. The step may therefore capture the loop's
        // variables by reference, and the reminders step is not queued too early.
        w.CommandAction(2)->trigger();

        // The reminder tree's double click, and 生成通知单 in the window.
        if (c.wakeup)
            runner->then([&](QDialog& d) {
                auto& reminders = dynamic_cast<TFrm_WakeUp&>(d);
                if (c.notice)
                    runner->then([](QDialog& editor) {
                        EXPECT_TRUE(dynamic_cast<TFrm_MeasureNoticeEdit*>(&editor));
                        editor.reject();
                    });
                // Run without the notice right as well: the reminders window opens, but this
                // button has to refuse.
                reminders.bbcreatenoticeClick();
                d.reject();
            });
        w.TV_MainWakeUpDblClick();
        // The menu command itself is off without the function, and its
        // picture button refuses.
        EXPECT_EQ(w.CommandAction(FunctionWakeup)->isEnabled(), c.wakeup);
        ASSERT_FALSE(PictureButtons(w, FunctionWakeup).isEmpty());
        // Clicked only when the right is missing. With it, the button would open a further window
        // that the count below does not include.
        if (!c.wakeup)
            PictureButtons(w, FunctionWakeup).first()->click(); // on a page not shown

        // The wizard opens in every case. The three cases give 1, 2 and 4 windows.
        EXPECT_EQ(runner->shown() - shown, 1 + (c.autoId ? 1 : 0) + (c.wakeup ? 1 : 0) +
                                               (c.notice ? 1 : 0));
        // No step may be left waiting, since it would run in the next round on a window it was not
        // written for.
        EXPECT_FALSE(runner->pending());
        const int refusals = int(messages->texts().count(NoPermissionText()));
        // "2," gives three refusals: the numbering settings, the double click and the picture
        // button. "2,11," gives two, the numbering settings and the notice, and the last case
        // gives none.
        EXPECT_EQ(refusals, (c.autoId ? 0 : 1) + (c.wakeup ? 0 : 2) +
                                (c.wakeup && !c.notice ? 1 : 0))
            << messages->texts().join("|").toStdString();
    }
    setModalRunner(before);
    WakeUpNoticeEditorHook() = previousHook;
}

TEST_P(MainWindow, ExitAsksFirst)
{
    grant(QString("14,"));
    TFrm_Main& w = open();
    // The window has to be visible, or the checks on isVisible() could not tell a refused exit
    // from a granted one.
    w.show();
    // The answer is set before the command runs, because the question is asked and answered inside
    // trigger().
    messages->answer(mb::IdCancel);
    w.findChild<QAction*>("bbExit")->trigger();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(messages->entries().size(), 1);
    EXPECT_EQ(messages->entries()[0].text, "确实要退出吗？");
    EXPECT_EQ(messages->entries()[0].caption, "系统提示");
    EXPECT_EQ(messages->entries()[0].style, mb::OkCancel + mb::IconQuestion);
    // Cancelling leaves the operator as he was.
    EXPECT_EQ(LoginUserName, "张三");
    EXPECT_EQ(LoginPopedomName, Role);

    messages->answer(mb::IdOk);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    // One question per attempt: closing the window directly asks just as the exit command does,
    // and asks once.
    EXPECT_EQ(messages->entries().size(), 2);
}

TEST_P(MainWindow, ServerSetUpEndsTheProgramWithoutTheExitQuestion)
{
    // Leaving the set-up window, or a passed test, ends the program: the
    // main window closes without asking and the message loop ends.
    grant(QString("34,"));
    TFrm_Main& w = open();
    w.show();
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    runner->then([](QDialog& d) {
        // Presses the button that leaves the set-up window, which is one of the two ways to end
        // the program from there.
        QTest::mouseClick(dynamic_cast<TFrm_NetDBSet&>(d).RzBitBtn3, Qt::LeftButton);
    });
    // Were the exit question asked, it would be answered with Cancel.
    messages->answer(mb::IdCancel);
    // Posted so that it runs inside exec(). A request to end made before the loop starts would
    // have no effect, and the test would hang.
    QTimer::singleShot(0, &w, [&w] { w.CommandClick(34); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // If the command does not end the loop, this does so after ten seconds with code 99. The check
    // for 0 then fails instead of the run standing still.
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    // The main window's closing posted a second request to end; the rest of
    // this test program must not receive it.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

TEST_P(MainWindow, MaintenanceAndSettingsCommandsOpenTheirWindows)
{
    grant(QString("5,6,9,35,36,37,53,54,"));
    // The receiving mailbox edits the operator's own row.
    RunSql(db(), "insert into login (UserName) values ('张三')");
    // The operator's row has just been inserted, so its key has to be read back before the mailbox
    // window can look it up.
    LoginSysID = SelectValue(db(), "select sysid from login where UserName = '张三'").toString();
    TFrm_Main& w = open();
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    // The eight steps stand in the order of the numbers in the loop below: 5 opens the system
    // information, 6 the backup, and so on to 54. Changing one order means changing the other.
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_SysInfoSet*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_DataBack*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_ClearData*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_CusItem*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_EmailSet*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_EmailReceiveSet*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_SMSSet*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_WakeupPlusSet*>(&d)); });
    for (int tag : {5, 6, 9, 35, 36, 37, 53, 54})
        w.CommandClick(tag);
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 8);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

TEST_P(MainWindow, DepartmentAndClassCommandsOpenTheirTrees)
{
    grant(QString("18,28,"));
    TFrm_Main& w = open();
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    // The steps follow the order of the clicks, 28 and then 18, not the order of the numbers in
    // the granted list.
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_DepartmentSet*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_ItemClassTypeSet*>(&d)); });
    w.CommandClick(28);
    w.CommandClick(18);
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 2);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

TEST_P(MainWindow, UpdateCheckReportsWithItsMessages)
{
    QByteArray description;
    // The handler holds description by reference, so one server can answer each case with a
    // different text.
    test::LoopbackHttpServer server(
        [&](const QByteArray&) { return test::LoopbackHttpServer::response(200, description); });
    IniFile ini(AppPaths::setIni());
    // The server's own port goes into the settings, which sends the check to this machine and not
    // to a real host.
    ini.writeString("update", "host", QString("127.0.0.1:%1").arg(server.port()));
    ini.writeString("update", "scheme", "http");
    grant(std::nullopt);
    TFrm_Main& w = open();
    // The check does nothing while this is off, and none of the expected messages would appear. It
    // is switched off again at the end.
    IsOnline = true;
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    struct Case
    {
        QByteArray description;
        QStringList messages;
        int notices;
    };
    const Case cases[] = {
        {"[ver]\nver=14.5.0.0\n", {"您现在使用的软件已经是最新版本！"}, 0},
        {"[ver]\nver=14.6a\n", {"无法获取新版本信息，请确认您是否连接互联网！"}, 0},
        {"[ver]\nver=14.6.0.0\n", {}, 1},
    };
    // The reply holds the text twice, the second time with both section and key renamed: "[ver]",
    // "ver=14.6a" is followed by "[netver]", "netver=14.6a". Both kinds of installation thus read
    // the same version.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        // The server kind reads the versions of its own section.
        description = c.description + QByteArray(c.description).replace("ver", "netver");
        messages->clear();
        const int shown = runner->shown();
        if (c.notices)
            runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_SysMessage*>(&d)); });
        w.findChild<QAction*>("bbNewVision")->trigger();
        // The check starts from a timer, so the event loop has to run before there is a result to
        // look at.
        QTest::qWait(200);
        EXPECT_EQ(messages->texts(), c.messages);
        EXPECT_EQ(runner->shown() - shown, c.notices);
    }
    setModalRunner(previous);
    IsOnline = false;
}

TEST_P(MainWindow, AboutMenuCommandsWorkWithoutRights)
{
    // The role has no row at all, so whatever works here does so without any granted module.
    grant(std::nullopt);
    TFrm_Main& w = open();
    w.findChild<QAction*>("bbhelp")->trigger();
    w.findChild<QAction*>("bbWeb")->trigger();
    ASSERT_EQ(messages->openedUrls().size(), 2);
    EXPECT_EQ(messages->openedUrls()[0], QUrl::fromLocalFile(AppPaths::inHome("Quillet.chm")));
    // Written after the window was opened and still followed, so the address is read at the click
    // and not when the window is built.
    IniFile(AppPaths::setIni()).writeString("links", "video", "https://example.test/v");
    emit w.findChild<QLabel*>("Lab_Quick4")->linkActivated("#");
    EXPECT_EQ(messages->openedUrls().last(), QUrl("https://example.test/v"));

    // The update check runs from its own timer; without network (the
    // start-up's probe) it does nothing.
    IsOnline = false;
    w.findChild<QAction*>("bbNewVision")->trigger();
    // The command only starts the timer. The check itself comes once the event loop runs, after
    // which the timer must be stopped.
    EXPECT_TRUE(w.TimerVesion->isActive());
    QTest::qWait(100);
    EXPECT_FALSE(w.TimerVesion->isActive());
    auto runner = std::make_shared<ScriptedModalRunner>();
    const auto previous = setModalRunner(runner);
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_AboutSelf*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_First*>(&d)); });
    runner->then([](QDialog& d) { EXPECT_TRUE(dynamic_cast<TFrm_MasterTest*>(&d)); });
    w.findChild<QAction*>("bbAbout")->trigger();
    w.findChild<QAction*>("bbFirst")->trigger();
    w.findChild<QAction*>("bbMasterTest")->trigger();
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 3);
    // Nothing was cleared during the test, so this also proves that the check without a network
    // gave no message.
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
}

// TEST_P bodies run only for a suite that is instantiated, so the window tests depend on this
// line. ModuleList is a plain TEST and runs without it.
KELVORA_DB_TEST_SUITE(MainWindow);
