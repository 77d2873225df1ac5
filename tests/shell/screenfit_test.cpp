/*
 * Opens the shell's windows one after another and passes each to ScreenFitProblems, whose list of
 * problems must come back empty. Plain windows are built and measured directly. Modal ones are
 * measured inside handlers queued on the scripted runner, so a handler has to be queued before the
 * call that opens its window. The fixture sets the operator and the other global texts before a
 * test builds a window and resets the operator afterwards.
 */
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dateformats.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/modal.h"
#include "shell/startup.h"
#include "shell/widgets/dateformatecheckfrm.h"
#include "shell/widgets/editpasswordfrm.h"
#include "shell/widgets/loginfrm.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/operatorsfrm.h"
#include "shell/widgets/popedomfrm.h"
#include "shell/widgets/splashfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvora;

// The shell's windows on the smallest screen the program accepts, with long
// but real texts in them.
class ShellWindowSizes : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the lines below would run on a half-made fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        CurrentOperator op;
        op.userName = QStringLiteral("系统管理员甲");
        op.popedomName = QStringLiteral("系统管理员");
        SetCurrentOperator(op);
        AppVersionText = GetProductVersion();
        CompanyFullName = CompanyNameInvitation();
    }
    void TearDown() override
    {
        // The provider lives in a static holder and would otherwise outlast the test that set it.
        TFrm_Main::wakeupProvider() = nullptr;
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    void expectFits(QWidget* window, bool maximised = false)
    {
        const QStringList problems = test::ScreenFitProblems(window, maximised);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ShellWindowSizes, ::testing::Values(pSQLite), test::KindName);

TEST_P(ShellWindowSizes, MainWindowShowsItsPanelsAndReminderCountsWhole)
{
    // Set before the window exists, so that whatever asks for reminders gets these three lines;
    // they become the three children counted below.
    TFrm_Main::wakeupProvider() = [](const QDate&) {
        return QList<WakeupLine>{{QStringLiteral("计量器具检定到期提醒->共12345"), 1, {}},
                                 {QStringLiteral("计量标准器具到期提醒->共0"), 2, {}},
                                 {QStringLiteral("计量器具超期未检提醒"), 3, "no such column"}};
    };
    TFrm_Main window;
    // The timer handlers are called by hand, so the test needs no waiting for the timers to fire.
    window.Timer3Timer();
    window.TimerWakeupTimer();
    expectFits(&window, true);
    // Every page of the navigation fits, not only the first.
    for (QToolButton* page : window.findChildren<QToolButton*>()) {
        if (!page->objectName().startsWith("PageBtn_"))
            continue;
        SCOPED_TRACE(page->objectName().toStdString());
        page->click();
        expectFits(&window, true);
    }
    // The reminder lines are read whole in their tree.
    window.resize(test::SmallScreenRoom);
    window.show();
    QTreeWidget* tree = window.TV_MainWakeUp;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // Fatal on purpose: with no children the loop below would check nothing and still pass.
    ASSERT_EQ(root->childCount(), 3);
    for (int i = 0; i < root->childCount(); ++i) {
        // The left edge includes the tree's indentation. A line starting at 40 with a text 200
        // wide needs a viewport of at least 240.
        const QRect r = tree->visualItemRect(root->child(i));
        const int needed = tree->fontMetrics().horizontalAdvance(root->child(i)->text(0));
        EXPECT_LE(r.left() + needed, tree->viewport()->width())
            << root->child(i)->text(0).toStdString();
    }
}

TEST_P(ShellWindowSizes, StartUpWindowsFit)
{
    {
        SCOPED_TRACE("splash");
        TFrm_Splash splash;
        expectFits(&splash);
    }
    {
        SCOPED_TRACE("date format check");
        TFrm_DateFormateCheck check;
        check.Label1->setText(DateFormatMessage(Clock::now(), {"dd/MM/yyyy", "HH:mm:ss"}));
        expectFits(&check);
    }
    {
        SCOPED_TRACE("login");
        TFrm_Login login(LoginUpgrades{});
        expectFits(&login);
    }
}

TEST_P(ShellWindowSizes, RoleListAndEditorFit)
{
    bool listShown = false;
    runner->then([&](QDialog& d) {
        listShown = true;
        expectFits(&d, true);
        auto& list = dynamic_cast<TFrm_PopedomGroup&>(d);
        // Queued from inside the list's handler, because bbAddClick opens the editor while the
        // list is still open.
        runner->then([&](QDialog& editor) {
            expectFits(&editor);
            editor.reject();
        });
        list.bbAddClick();
        d.reject();
    });
    ShowPopedomGroup();
    EXPECT_TRUE(listShown);
    // Nothing pending means the editor's handler was used up, so the editor did open.
    EXPECT_FALSE(runner->pending());
}

TEST_P(ShellWindowSizes, OperatorWindowsAndPasswordChangeFit)
{
    bool listShown = false;
    runner->then([&](QDialog& d) {
        listShown = true;
        expectFits(&d, true);
        auto& list = dynamic_cast<TFrm_PopedomManage&>(d);
        runner->then([&](QDialog& editor) {
            expectFits(&editor);
            editor.reject();
        });
        list.bbAddClick();
        d.reject();
    });
    ShowPopedomManage();
    EXPECT_TRUE(listShown);
    // The password change with its hint shown.
    LoginPassword = QStringLiteral("admin");
    runner->then([&](QDialog& d) {
        expectFits(&d);
        d.reject();
    });
    ShowEditPassword();
    // Covers both the operator editor and the password window, since either one failing to open
    // would leave a handler queued.
    EXPECT_FALSE(runner->pending());
}
