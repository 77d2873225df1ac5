/*
 * Tests the program's start-up, first check by check and then as one run of RunStartup. The single
 * checks hand back the caller's value on success, an empty string by default, and "-1" on failure.
 * The full runs replace screen size, trace and message loop through StartupHooks, while a scripted
 * runner answers the modal windows. Handlers, settings and database rows must therefore be in
 * place before RunStartup is called. Its result tells the endings apart: the loop's own value, 0
 * for a cancelled login, 1 for a failed step.
 */
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dateformats.h"
#include "core/inifile.h"
#include "core/password.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/netdbsetfrm.h"
#include "shell/startup.h"
#include "shell/widgets/dateformatecheckfrm.h"
#include "shell/widgets/loginfrm.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/splashfrm.h"
#include "shell/widgets/startupsequence.h"
#include "tests/support/dbfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Puts a fresh scripted runner in place for one scope and gives the previous one back at its end,
// even when a fatal assertion leaves the test early. Being fresh, its count of shown windows
// starts at zero.
class ScopedRunner
{
public:
    ScopedRunner() : runner(std::make_shared<ScriptedModalRunner>())
    {
        m_previous = setModalRunner(runner);
    }
    ~ScopedRunner() { setModalRunner(m_previous); }
    std::shared_ptr<ScriptedModalRunner> runner;

private:
    std::shared_ptr<ModalRunner> m_previous;
};

void WriteDateFormats(const QString& shortDate, const QString& longTime)
{
    const IniFile ini(AppPaths::setIni());
    ini.writeString(QStringLiteral("DateFormat"), QStringLiteral("ShortDateFormat"), shortDate);
    ini.writeString(QStringLiteral("DateFormat"), QStringLiteral("LongTimeFormat"), longTime);
}

// Returns the first top-level widget of type T, hidden or visible, or null if there is none. Tests
// use the null result to prove that a window has been destroyed, and check isVisible separately
// where hiding matters.
template <class T> T* TopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w))
            return t;
    return nullptr;
}

} // namespace

TEST(DateFormatCheck, AcceptsExactlyTheFourPairs)
{
    struct Case
    {
        const char* date;
        const char* time;
        bool accepted;
    };
    // The accepted pairs are the two date and two time patterns in every combination. Comparison
    // is case-sensitive: "HH:mm:ss" and "yyyy-mm-dd" differ from accepted patterns only in letter
    // case and are refused.
    const Case cases[] = {
        {"yyyy-MM-dd", "hh:mm:ss", true},  {"yyyy-M-d", "h:mm:ss", true},
        {"yyyy-MM-dd", "h:mm:ss", true},   {"yyyy-M-d", "hh:mm:ss", true},
        {"yyyy-MM-dd", "HH:mm:ss", false}, {"yyyy-mm-dd", "hh:mm:ss", false},
        {"yyyy/MM/dd", "hh:mm:ss", false}, {"dd.MM.yyyy", "hh:mm:ss", false},
        {"yyyy-MM-dd", "hh:mm", false},    {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormatsAccepted({QString::fromLatin1(c.date), QString::fromLatin1(c.time)}),
                  c.accepted)
            << c.date << ' ' << c.time;
}

TEST(DateFormatCheck, ProgramDefaultsPassWithoutAWindow)
{
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    ScopedRunner scoped;
    const DateFormats formats = ReadDateFormats();
    EXPECT_EQ(formats.shortDate, "yyyy-MM-dd");
    EXPECT_EQ(formats.longTime, "hh:mm:ss");
    EXPECT_EQ(CheckDateFormat(), "");
    // The argument comes back unchanged when the check passes, so "0" in gives "0" out.
    EXPECT_EQ(CheckDateFormat(QStringLiteral("0")), "0");
    // The short variants the program also reads pass as well.
    WriteDateFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("h:mm:ss"));
    EXPECT_EQ(CheckDateFormat(), "");
    EXPECT_EQ(scoped.runner->shown(), 0);
    EXPECT_TRUE(messages->entries().isEmpty());
}

TEST(DateFormatCheck, UnusablePatternShowsTheWindowAndFails)
{
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    ScopedRunner scoped;
    // A fixed clock makes the sample in the message predictable: 08:05:09 under "HH:mm:ss" appears
    // as 08:05, without its seconds.
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9)));
    WriteDateFormats(QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss"));
    QString shown;
    QString caption;
    // Runs while CheckDateFormat has its modal window open, so the window's contents are copied
    // out here for the checks after the call.
    scoped.runner->then([&](QDialog& d) {
        auto& w = dynamic_cast<TFrm_DateFormateCheck&>(d);
        shown = w.Label1->text();
        caption = w.windowTitle();
        EXPECT_EQ(w.size(), QSize(484, 171));
        EXPECT_EQ(w.RzButton1->text(), "关闭");
        // The link opens the instructions in the browser.
        QMetaObject::invokeMethod(w.RzURLLabel1, "linkActivated", Q_ARG(QString, "#"));
        QTest::mouseClick(w.RzButton1, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(CheckDateFormat(), "-1");
    // Reset before the fatal assertion further down, which could leave the test early and keep the
    // clock fixed for later tests.
    Clock::reset();
    EXPECT_EQ(scoped.runner->shown(), 1);
    EXPECT_EQ(caption, ApplicationTitle());
    // The label holds bare line feeds, whereas DateFormatMessage itself returns CR LF pairs, as
    // the next test shows.
    EXPECT_EQ(shown, "您的计算机日期或时间格式：“2024/03/01 08:05”为非标准格式！\n"
                     "系统无法正常运行，请至控制面板->区域选择中修改日期或时间格式\n"
                     "标准时间格式为：(HH:mm:ss) 或者(h:mm:ss)\n"
                     "标准日期格式为：(yyyy-MM-dd)或者(yyyy-M-d)\n"
                     "请参阅帮助文件中相关说明\n\n");
    ASSERT_EQ(messages->openedUrls().size(), 1);
    EXPECT_EQ(messages->openedUrls().first(), QUrl(DateFormatHelpAddress()));
}

TEST(DateFormatCheck, MessageUsesCrLfAndTheShortTime)
{
    const QDateTime now(QDate(2023, 12, 31), QTime(23, 59, 58));
    const QString text = DateFormatMessage(now, {"dd.MM.yyyy", "h:mm:ss"});
    // Without an AM/PM marker "h" counts to 23, so the hour stays 23 and does not become 11; the
    // seconds are dropped here too.
    EXPECT_TRUE(text.startsWith("您的计算机日期或时间格式：“31.12.2023 23:59”为非标准格式！\r\n"));
    EXPECT_TRUE(text.endsWith("请参阅帮助文件中相关说明\r\n\r\n"));
}

TEST(ScreenSize, SmallestAcceptedIs1024By768)
{
    test::ScopedMessageRecorder messages;
    EXPECT_EQ(CheckScreenSize(QSize(1024, 768)), "");
    EXPECT_EQ(CheckScreenSize(QSize(1920, 1080), "0"), "0");
    EXPECT_TRUE(messages->entries().isEmpty());
    // The first two sizes miss the limit by one pixel in one direction only, which proves that
    // height and width are each checked.
    for (const QSize size : {QSize(1024, 767), QSize(1023, 768), QSize(800, 600)}) {
        // Clearing per size keeps the count below at exactly one box for each refusal.
        messages->clear();
        EXPECT_EQ(CheckScreenSize(size), "-1");
        ASSERT_EQ(messages->entries().size(), 1);
        EXPECT_EQ(messages->entries()[0].text, ScreenSizeText());
        EXPECT_EQ(messages->entries()[0].caption, "Kelvora");
        // Only the icon bits of the style are compared; the other bits are left out by the mask.
        EXPECT_EQ(messages->entries()[0].style & mb::IconMask, mb::IconInformation);
    }
}

TEST(PingHost, ConnectsOnLoopbackAndGivesUpOnAClosedPort)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server listens on a port the system picks. The blanks around the address show that
    // PingHost tolerates them.
    EXPECT_TRUE(PingHost(QStringLiteral(" 127.0.0.1:%1 ").arg(server.serverPort())));
    EXPECT_TRUE(IsOnline);

    // Read while the server still listens, because serverPort gives 0 once it is closed.
    const quint16 closed = server.serverPort();
    server.close();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(PingHost(QStringLiteral("127.0.0.1:%1").arg(closed)));
    // IsOnline is a global that follows the latest probe: the success above set it to true and
    // this failure turns it back.
    EXPECT_FALSE(IsOnline);
    EXPECT_FALSE(PingHost(QString()));
    // The limit covers both failed probes together, the closed port and the empty address, so
    // neither may sit out a long timeout.
    EXPECT_LT(elapsed.elapsed(), 1500);
}

TEST(PingHost, ProbeHostIsASetting)
{
    test::TempHome home;
    EXPECT_FALSE(ProbeHost().isEmpty());
    // A value stored under update/host takes the place of the non-empty default checked above.
    IniFile(AppPaths::setIni())
        .writeString(QStringLiteral("update"), QStringLiteral("host"),
                     QStringLiteral("127.0.0.1:9"));
    EXPECT_EQ(ProbeHost(), "127.0.0.1:9");
}

// Opens a real database per test and empties the global company name, so that a value found there
// afterwards comes from LoadCompanyName. Its return value reports only success or failure; the
// name itself travels through CompanyFullName.
class CompanyName : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The recorded message texts are printed on failure, since they tell why the data module
        // asked to end.
        ASSERT_FALSE(dm->terminateRequested()) << messages->texts().join("|").toStdString();
        CompanyFullName.clear();
    }
    int rows() { return SelectValue(db(), "select count(*) from SystemInfo").toInt(); }
};

TEST_P(CompanyName, EmptyTableGainsTheDefaultRow)
{
    RunSql(db(), "delete from SystemInfo");
    EXPECT_EQ(LoadCompanyName(db()), "");
    EXPECT_EQ(CompanyFullName, "Kelvora");
    // The missing row is really inserted, not just made up for in memory.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(SelectValue(db(), "select 单位全称 from SystemInfo").toString(), "Kelvora");
    EXPECT_TRUE(messages->entries().isEmpty());
}

// A row with an empty name differs from a missing row: the invitation goes into the global only,
// and the stored value stays empty. Null is treated like the empty string.
TEST_P(CompanyName, EmptyNameInvitesAndLeavesTheRowAlone)
{
    RunSql(db(), "update SystemInfo set 单位全称 = ''");
    EXPECT_EQ(LoadCompanyName(db()), "");
    EXPECT_EQ(CompanyFullName, "您可以设置您自己的单位名称,双击进行设定");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(SelectValue(db(), "select 单位全称 from SystemInfo").toString(), "");

    RunSql(db(), "update SystemInfo set 单位全称 = null");
    EXPECT_EQ(LoadCompanyName(db()), "");
    EXPECT_EQ(CompanyFullName, CompanyNameInvitation());
}

TEST_P(CompanyName, StoredNameIsShown)
{
    RunSql(db(), "update SystemInfo set 单位全称 = ?", {QStringLiteral("东方仪表有限公司")});
    EXPECT_EQ(LoadCompanyName(db()), "");
    EXPECT_EQ(CompanyFullName, "东方仪表有限公司");
}

TEST_P(CompanyName, UnreadableTableReportsAndFails)
{
    // With the table gone the query itself fails, which is kept apart from a table that is merely
    // empty: one message box and "-1", no default row.
    RunSql(db(), "drop table SystemInfo");
    EXPECT_EQ(LoadCompanyName(db()), "-1");
    ASSERT_EQ(messages->entries().size(), 1);
    EXPECT_EQ(messages->entries()[0].text, "读取系统信息发生错误，请与管理员联系！");
    EXPECT_EQ(messages->entries()[0].caption, ApplicationTitle());
}

KELVORA_DB_TEST_SUITE(CompanyName);

// The whole start-up on a real database, with the screen, the message loop
// and the trace replaced.
class Startup : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(dm->terminateRequested()) << messages->texts().join("|").toStdString();
        RunSql(db(), "update login set PW = ? where UserName = 'admin'",
               {HashPassword(QStringLiteral("secret"))});
        RunSql(db(), "update SystemInfo set 单位全称 = ?", {QStringLiteral("测试计量所")});
        // RunStartup creates its own data module, so the fixture's must be gone first. The
        // password and company name written above stay in the database for it to read.
        closeDataModule();
        ResetCurrentOperator();
        // The probe stays on this machine: a port that nothing listens on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
        probe.close();
        IniFile(AppPaths::setIni())
            .writeString("update", "host", QStringLiteral("127.0.0.1:%1").arg(closedPort));
        // Each step is recorded first and followed by "(splash)" if the splash is visible at that
        // moment, so one list shows both the order of the steps and the splash's state.
        hooks.trace = [this](const QString& step) {
            steps << step;
            // Where the splash stands at each step.
            if (TopLevel<TFrm_Splash>() && TopLevel<TFrm_Splash>()->isVisible())
                steps << QStringLiteral("(splash)");
        };
        hooks.screenSize = [] { return QSize(1280, 1024); };
        hooks.upgrades = LoginUpgrades{};
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        test::DataModuleTest::TearDown();
    }

public:
    // Public because the cases in FailedChecksEndBeforeTheSplash reach hooks through a Startup
    // reference, which C++ does not allow for protected members from a derived test class.
    StartupHooks hooks;
    QStringList steps;
    quint16 closedPort = 0;
};

TEST_P(Startup, RunsItsStepsInOrderUpToTheMainWindow)
{
    ScopedRunner scoped;
    // Both flags start at the opposite of what is expected, so the test fails if the login handler
    // never runs.
    bool splashAtLogin = true;
    bool dataModuleAtLogin = false;
    scoped.runner->then([&](QDialog& d) {
        auto& login = dynamic_cast<TFrm_Login&>(d);
        splashAtLogin = TopLevel<TFrm_Splash>() != nullptr;
        dataModuleAtLogin = DM != nullptr;
        // The login offers the user name either as a list or as a plain field; the test fills
        // whichever one is visible.
        if (login.Edt_UserName->isVisible())
            login.Edt_UserName->setCurrentIndex(login.Edt_UserName->findText("admin"));
        else
            login.Edt_UserNameOLD->setText("admin");
        // Matches the hash that SetUp stored for admin.
        login.Edt_PW->setText("secret");
        QTest::mouseClick(login.Btn_OK, Qt::LeftButton);
    });
    bool loopRan = false;
    // Stands in for the event loop and returns at once. Its 7 must come out of RunStartup
    // unchanged, and cannot be mistaken for the 0 of a cancelled login or the 1 of a failed step.
    hooks.messageLoop = [&] {
        loopRan = true;
        TFrm_Main* main = TopLevel<TFrm_Main>();
        // Not a fatal assertion, because those work only in functions returning void and this
        // lambda returns an int; hence the separate null test.
        EXPECT_NE(main, nullptr);
        if (main) {
            EXPECT_TRUE(main->isVisible());
            EXPECT_EQ(main->windowTitle(), ApplicationTitle() + " 14.5.0.0");
        }
        EXPECT_EQ(CompanyFullName, "测试计量所");
        EXPECT_EQ(LoginUserName, "admin");
        return 7;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(RunStartup(hooks), 7);
    // Both fades take their time.
    EXPECT_GE(elapsed.elapsed(), 2 * TFrm_Splash::FadeMilliseconds);
    EXPECT_TRUE(loopRan);
    EXPECT_FALSE(splashAtLogin);
    EXPECT_TRUE(dataModuleAtLogin);
    EXPECT_EQ(scoped.runner->shown(), 1);
    // Window titles and box captions are the windows' own texts: Qt adds
    // no application name to them.
    EXPECT_EQ(QApplication::applicationDisplayName(), "");
    // The splash is shown by its fade, after its step, and goes after the
    // data module.
    EXPECT_EQ(steps.join('|').toStdString(),
              "开始创建创建程序|加载Title|创建闪屏|开始注册DLL|(splash)|注册DLL完毕|(splash)|"
              "开始ping server|(splash)|ping server 完毕|(splash)|开始创建DM|(splash)|"
              "创建DM完毕|(splash)");
    // The probe met a closed port, yet the start went on to the main window: being offline does
    // not stop the program.
    EXPECT_FALSE(IsOnline);
    // The main window went before the data module; nothing is left.
    EXPECT_EQ(TopLevel<TFrm_Main>(), nullptr);
    EXPECT_EQ(DM, nullptr);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

TEST_P(Startup, CancelledLoginEndsWithoutTheMainWindow)
{
    // With the trace switched on, log.txt names the last step reached.
    IniFile(AppPaths::setIni()).writeString("DBSet", "logflag", "1");
    // With no hook set, the program's own trace runs, and that is the one writing log.txt.
    hooks.trace = nullptr;
    ScopedRunner scoped;
    scoped.runner->then([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<TFrm_Login&>(d).Btn_Cancel, Qt::LeftButton);
    });
    bool loopRan = false;
    hooks.messageLoop = [&] {
        loopRan = true;
        return 0;
    };
    EXPECT_EQ(RunStartup(hooks), 0);
    // The replaced loop would return 0 as well, so the result alone could not show that the main
    // window was skipped.
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(scoped.runner->shown(), 1);
    EXPECT_EQ(DM, nullptr);
    QFile log(home->file("log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The whole file is this one line, so each step replaces the text of the step before it.
    EXPECT_EQ(QString::fromUtf8(log.readAll()), "创建DM完毕\n");
}

TEST_P(Startup, FailedChecksEndBeforeTheSplash)
{
    // One failing check: how to provoke it, how many modal windows it shows and which message box
    // text it leaves. The date format failure reports through its own window and the screen size
    // failure through a box, so each case has only one of the two.
    struct Case
    {
        const char* name;
        std::function<void(Startup&)> arrange;
        int windows; // modal windows shown
        QString message;
    };
    const QList<Case> cases = {
        {"date format",
         [](Startup&) {
             WriteDateFormats(QStringLiteral("dd/MM/yyyy"), QStringLiteral("hh:mm:ss"));
         },
         1, QString()},
        {"screen size", [](Startup& t) { t.hooks.screenSize = [] { return QSize(1024, 767); }; }, 0,
         ScreenSizeText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings return to passing values before each case. Otherwise the bad date pattern
        // of the first case would still be stored in the second and fail it before the screen size
        // is looked at.
        WriteDateFormats(DefaultShortDateFormat, DefaultLongTimeFormat);
        hooks.screenSize = [] { return QSize(1280, 1024); };
        steps.clear();
        messages->clear();
        c.arrange(*this);
        // A new runner per case, so that shown() counts this case's windows alone.
        ScopedRunner scoped;
        bool loopRan = false;
        hooks.messageLoop = [&] {
            loopRan = true;
            return 0;
        };
        EXPECT_EQ(RunStartup(hooks), 1);
        EXPECT_FALSE(loopRan);
        EXPECT_EQ(scoped.runner->shown(), c.windows);
        // Both checks stop the run at the same point, after the title is loaded and before the
        // step that creates the splash.
        EXPECT_EQ(steps.join('|').toStdString(), "开始创建创建程序|加载Title");
        EXPECT_EQ(messages->texts().join('|'), c.message);
        EXPECT_EQ(DM, nullptr);
    }
}

TEST_P(Startup, UnreadableCompanyNameEndsBeforeTheLogin)
{
    // SetUp closed the data module, so it is opened again just to drop the table, then closed to
    // leave the field to RunStartup.
    openDataModule();
    RunSql(db(), "drop table SystemInfo");
    closeDataModule();
    ScopedRunner scoped;
    EXPECT_EQ(RunStartup(hooks), 1);
    // The login would count as a modal window; zero shows it was never reached.
    EXPECT_EQ(scoped.runner->shown(), 0);
    EXPECT_EQ(messages->texts().join('|').toStdString(), "读取系统信息发生错误，请与管理员联系！");
    EXPECT_EQ(steps.last(), "(splash)");
    // The entry before the final "(splash)" is the last step itself, so the failure comes after
    // the data module was created. value() gives an empty string for an index out of range instead
    // of failing.
    EXPECT_EQ(steps.value(steps.size() - 2), "创建DM完毕");
}

KELVORA_DB_TEST_SUITE(Startup);

// The server kind whose stored account no longer connects: the data module
// opens the server set-up window.
class StartupOnServer : public Startup
{
};

INSTANTIATE_TEST_SUITE_P(Server, StartupOnServer, ::testing::Values(pPostgres), test::KindName);

TEST_P(StartupOnServer, SetUpWindowHidesTheSplashAndLeavingEndsTheProgram)
{
    // Stored before the start, so that RunStartup's data module reads this password and fails to
    // connect.
    writeSettings(QStringLiteral("old-password"));
    InstallServerSetupHandler();
    ScopedRunner scoped;
    bool splashHidden = false;
    scoped.runner->then([&](QDialog& d) {
        auto& setup = dynamic_cast<TFrm_NetDBSet&>(d);
        TFrm_Splash* splash = TopLevel<TFrm_Splash>();
        // Needs both parts: the splash must still exist and must be hidden while the set-up window
        // is open. A splash already destroyed would leave the flag false.
        splashHidden = splash && !splash->isVisible();
        QTest::mouseClick(setup.RzBitBtn3, Qt::LeftButton);
    });
    bool loopRan = false;
    hooks.messageLoop = [&] {
        loopRan = true;
        return 0;
    };
    EXPECT_EQ(RunStartup(hooks), 1);
    // The handler sits in a static holder, so it is removed here to keep it out of later tests.
    TDM::serverSetupHandler() = nullptr;
    EXPECT_EQ(scoped.runner->shown(), 1);
    EXPECT_TRUE(splashHidden);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(TopLevel<TFrm_Login>(), nullptr);
    EXPECT_EQ(DM, nullptr);
    // Leaving the set-up window is the user's own choice, so the program ends with 1 but without a
    // message box.
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A home whose server account connects but which lacks its template (a
// build tree's program started on an empty home, the server set up through
// the set-up window): the start says what is missing and the command that
// prepares the home, and ends; the set-up window, which could change
// nothing, does not open again.
TEST_P(StartupOnServer, AHomeWithoutItsTemplateSaysSoInsteadOfTheSetUpWindow)
{
    // Only the template goes; the stored server account stays as SetUp left it, so the cause
    // differs from the test above.
    QFile::remove(AppPaths::templateDatabase());
    // Installed although it must not be used: without a handler, zero windows shown below would
    // prove nothing.
    InstallServerSetupHandler();
    ScopedRunner scoped;
    bool loopRan = false;
    hooks.messageLoop = [&] {
        loopRan = true;
        return 0;
    };
    EXPECT_EQ(RunStartup(hooks), 1);
    TDM::serverSetupHandler() = nullptr;
    EXPECT_EQ(scoped.runner->shown(), 0);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(TopLevel<TFrm_Login>(), nullptr);
    ASSERT_EQ(messages->texts().size(), 1);
    // Only the beginning is compared, so the message may carry further text after the explanation.
    EXPECT_TRUE(messages->texts().first().startsWith(
        MissingTemplateText(AppPaths::templateDatabase(), AppPaths::home())))
        << messages->texts().first().toStdString();
}
