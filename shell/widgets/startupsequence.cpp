/*
 * Runs the program's start as one straight sequence in which a failing check returns early. Exit
 * code 1 stands for a failed step, 0 for a login that was not completed or a run with SkipLogin
 * set, and otherwise the message loop's code is returned. The hooks replace the trace, screen size
 * and message loop without changing the order of the steps.
 */
#include "shell/widgets/startupsequence.h"

#include "core/datamodule.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/widgets/baseform.h"
#include "shell/startup.h"
#include "shell/widgets/dateformatecheckfrm.h"
#include "shell/widgets/loginfrm.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/splashfrm.h"

#include <QApplication>
#include <QScreen>

#include <memory>

namespace kelvora {

QSize PrimaryScreenSize()
{
    // Without a screen the result is an invalid QSize, whose width and height are both -1.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

QString CheckScreenSize(const QSize& screen, const QString& status)
{
    if (!ScreenSizeAccepted(screen.width(), screen.height())) {
        ShowMessageBox(ScreenSizeText(), QStringLiteral("Kelvora"));
        return QStringLiteral("-1");
    }
    return status;
}

int RunStartup(const StartupHooks& hooks)
{
    // The explicit std::function gives both branches of the conditional one type; an empty hook
    // would throw when called.
    const auto trace =
        hooks.trace ? hooks.trace : std::function<void(const QString&)>(TraceStartup);

    trace(QStringLiteral("开始创建创建程序"));
    UseOwnWindowCaptions();
    trace(QStringLiteral("加载Title"));

    if (CheckDateFormat() == QLatin1String("-1"))
        return 1;
    const QSize screen = hooks.screenSize ? hooks.screenSize() : PrimaryScreenSize();
    if (CheckScreenSize(screen) == QLatin1String("-1"))
        return 1;

    auto splash = std::make_unique<TFrm_Splash>();
    trace(QStringLiteral("创建闪屏"));
    splash->FadeIn();

    trace(QStringLiteral("开始注册DLL"));
    RegisterMidas();
    trace(QStringLiteral("注册DLL完毕"));
    trace(QStringLiteral("开始ping server"));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PingHost(ProbeHost());
    QGuiApplication::restoreOverrideCursor();
    trace(QStringLiteral("ping server 完毕"));

    // The data module lives until the program ends; it is destroyed after
    // the main window and makes the exit backup then.
    trace(QStringLiteral("开始创建DM"));
    auto dm = std::make_unique<TDM>();
    if (dm->terminateRequested())
        return 1;
    trace(QStringLiteral("创建DM完毕"));

    splash->FadeOut();
    // Frees the splash before the login appears; on the earlier return above, leaving the function
    // frees it.
    splash.reset();

    std::unique_ptr<TFrm_Main> mainWindow;
    if (!SkipLogin) {
        if (LoadCompanyName(dm->ADOConnection()) == QLatin1String("-1"))
            return 1;
        if (!ShowLogin(hooks.upgrades))
            return 0;
        mainWindow = std::make_unique<TFrm_Main>();
        if (mainWindow->terminateRequested())
            return 1;
        mainWindow->showMaximized();
    }

    // The message loop runs only when there is a main window.
    if (!mainWindow)
        return 0;
    const int rc = hooks.messageLoop ? hooks.messageLoop() : QApplication::exec();
    // Destroys the main window while dm still exists. The early returns keep the same order,
    // because mainWindow is declared after dm and locals are destroyed in reverse.
    mainWindow.reset();
    return rc;
}

} // namespace kelvora
