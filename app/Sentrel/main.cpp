// The reminder daemon. Without a switch it runs the service until SIGTERM
// (or SIGINT); SIGUSR1 pauses the mail job, SIGUSR2 continues it. One
// daemon runs per home folder. --install / --uninstall write or remove its
// systemd user unit (an uninstall stops the running daemon first);
// --silent prints nothing but errors. --popup shows the start-up reminder
// once and ends when it is closed (the desktop's autostart entry runs it).
// --home names the home folder. Messages go to standard error for the
// journal.
#include "core/sqlutil.h"
#include "service/instancelock.h"
#include "service/sentrelmain.h"
#include "service/unitfile.h"
#include "service/widgets/wakeupservicefrm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <QFile>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace kelvora;

namespace {

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int signal)
{
    if (signal == SIGTERM || signal == SIGINT)
        g_stop = 1;
    const char code = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &code, 1);
}

bool installSignalHandlers()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        if (::sigaction(s, &sa, nullptr) != 0)
            return false;
    return true;
}

// Whether a window can be shown: a display, or a platform chosen by hand.
bool hasWindowSystem()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool isInstallRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--install" || a == "--uninstall" || a == "--help" || a == "-h" ||
            a == "--version" || a == "-v")
            return true;
    }
    return false;
}

// Turns the signals into calls: SIGUSR1 and SIGUSR2 to pause and continue
// (when given), SIGTERM and SIGINT to stop and quit.
void serveSignals(QSocketNotifier& notifier, const std::function<void(int)>& onControl,
                  const std::function<void()>& onStop)
{
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [onControl, onStop] {
        char codes[64];
        ssize_t n;
        while ((n = ::read(g_signalPipe[0], codes, sizeof codes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (onControl && (codes[i] == SIGUSR1 || codes[i] == SIGUSR2))
                    onControl(codes[i]);
        if (g_stop) {
            if (onStop)
                onStop();
            QCoreApplication::quit();
        }
    });
}

// The start-up reminder of the service login, shown once: the program ends
// when the window is closed, or on SIGTERM.
int runPopupOnce(QTextStream& err)
{
    TSentrelMain service;
    service.Timer1.stop();
    QStringList lines;
    try {
        if (!service.CollectPopupLines(&lines)) {
            err << "Sentrel: 无法打开数据库，不显示开机提醒" << Qt::endl;
            return 1;
        }
    } catch (const DbError& e) {
        err << "Sentrel: 开机提醒：" << e.error.text() << Qt::endl;
        return 1;
    }
    Frm_WakupService = new TFrm_WakupService;
    // Shown once: closing it ends the program.
    CanCloseReminder = true;
    QObject::connect(Frm_WakupService, &QObject::destroyed, qApp, &QCoreApplication::quit);
    Frm_WakupService->SetLines(lines);
    Frm_WakupService->FormShow();
    ServiceLog(QStringLiteral("开机提醒：%1").arg(lines.join(QStringLiteral("；"))));
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    serveSignals(notifier, {}, {});
    if (g_stop)
        return 0;
    return QApplication::exec();
}

// The pop-up of a daemon that started without a display: a display the
// session has since handed to the service manager shows it through a
// one-shot pop-up.
void showInSession(const QStringList&)
{
    const QProcessEnvironment display = SessionDisplayEnvironment();
    if (display.isEmpty()) {
        ServiceLog(QStringLiteral("没有图形显示，不显示提醒窗口"));
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(display);
    QProcess popup;
    popup.setProgram(QCoreApplication::applicationFilePath());
    popup.setArguments({QStringLiteral("--popup")});
    popup.setProcessEnvironment(env);
    qint64 pid = 0;
    if (popup.startDetached(&pid))
        ServiceLog(QStringLiteral("提醒窗口在图形显示 %1 上显示（进程 %2）")
                       .arg(display.value(QStringLiteral("WAYLAND_DISPLAY"),
                                          display.value(QStringLiteral("DISPLAY"),
                                                        display.value(QStringLiteral("QT_QPA_PLATFORM")))))
                       .arg(pid));
    else
        ServiceLog(QStringLiteral("无法显示提醒窗口：%1").arg(popup.errorString()));
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets only when the pop-up can be shown.
    const bool windows = hasWindowSystem() && !isInstallRun(argc, argv);
    std::unique_ptr<QCoreApplication> application =
        windows ? std::make_unique<QApplication>(argc, argv)
                : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("Sentrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kelvora增强版工作提醒"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption install(QStringLiteral("install"),
                                     QStringLiteral("写入并启用 systemd 用户服务"));
    const QCommandLineOption uninstall(QStringLiteral("uninstall"),
                                       QStringLiteral("停止并删除 systemd 用户服务"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("只报告错误"));
    const QCommandLineOption popup(QStringLiteral("popup"),
                                   QStringLiteral("显示一次开机工作提醒，关闭后退出"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("数据目录"),
                                  QStringLiteral("目录"));
    parser.addOptions({install, uninstall, silent, popup, home});
    parser.process(app);
    if (parser.isSet(home))
        qputenv("KELVORA_HOME", QFile::encodeName(parser.value(home)));

    QTextStream err(stderr);
    if (parser.isSet(install) || parser.isSet(uninstall)) {
        QString message;
        bool ok = true;
        if (parser.isSet(install)) {
            ok = InstallSentrelUnit(QCoreApplication::applicationFilePath(),
                                    qEnvironmentVariable("KELVORA_HOME"), &message);
        } else {
            // The daemon of this home stops before its unit goes, whether
            // the service manager or a hand started it.
            bool stopped = false;
            if (!StopRunningSentrel(SentrelLockPath(), 10000, &stopped)) {
                ok = false;
                message = QStringLiteral("正在运行的提醒服务没有停止");
            } else {
                ok = UninstallSentrelUnit(&message);
                if (stopped)
                    message += QStringLiteral("；正在运行的提醒服务已停止");
            }
        }
        if (!ok)
            err << "Sentrel: " << message << Qt::endl;
        else if (!parser.isSet(silent))
            QTextStream(stdout) << message << Qt::endl;
        return ok ? 0 : 1;
    }

    if (!installSignalHandlers()) {
        err << "Sentrel: cannot install the signal handlers" << Qt::endl;
        return 1;
    }
    if (parser.isSet(popup)) {
        if (!windows) {
            err << "Sentrel: 没有图形显示，无法显示开机提醒" << Qt::endl;
            return 1;
        }
        return runPopupOnce(err);
    }

    SentrelInstanceLock lock;
    qint64 holder = 0;
    QString lockError;
    if (!lock.acquire(SentrelLockPath(), &holder, &lockError)) {
        if (holder > 0)
            err << "Sentrel: " << QStringLiteral("此数据目录的提醒服务已在运行（进程 %1），不再启动")
                                      .arg(holder)
                << Qt::endl;
        else
            err << "Sentrel: " << QStringLiteral("无法锁定 %1：%2").arg(SentrelLockPath(), lockError)
                << Qt::endl;
        return 1;
    }

    TSentrelMain service;
    service.stopRequested = [] { return g_stop != 0; };
    if (windows) {
        QApplication::setQuitOnLastWindowClosed(false);
        service.showReminder = [](const QStringList& lines) {
            if (!Frm_WakupService)
                Frm_WakupService = new TFrm_WakupService;
            Frm_WakupService->SetLines(lines);
            Frm_WakupService->FormShow();
        };
        service.freeReminder = [] {
            if (Frm_WakupService)
                Frm_WakupService->close();
        };
    } else {
        service.showReminder = showInSession;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    serveSignals(
        notifier,
        [&service](int signal) {
            if (signal == SIGUSR1)
                service.ServicePause();
            else
                service.ServiceContinue();
        },
        [&service] { service.ServiceStop(); });

    err << "Sentrel " << KELVORA_VERSION << " started" << Qt::endl;
    service.ServiceStart();
    // A stop that came before the loop runs is served at once.
    if (g_stop)
        return 0;
    return app.exec();
}
