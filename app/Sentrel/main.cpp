// The reminder daemon. Without a switch it runs the service until SIGTERM
// (or SIGINT); SIGUSR1 pauses the mail job, SIGUSR2 continues it.
// --install / --uninstall write or remove its systemd user unit; --silent
// prints nothing but errors. Messages go to standard error for the journal.
#include "service/sentrelmain.h"
#include "service/unitfile.h"
#include "service/widgets/wakeupservicefrm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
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
                                       QStringLiteral("停用并删除 systemd 用户服务"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("只报告错误"));
    parser.addOptions({install, uninstall, silent});
    parser.process(app);

    QTextStream err(stderr);
    if (parser.isSet(install) || parser.isSet(uninstall)) {
        QString message;
        const bool ok = parser.isSet(install)
                            ? InstallSentrelUnit(QCoreApplication::applicationFilePath(),
                                                 qEnvironmentVariable("KELVORA_HOME"), &message)
                            : UninstallSentrelUnit(&message);
        if (!ok)
            err << message << Qt::endl;
        else if (!parser.isSet(silent))
            QTextStream(stdout) << message << Qt::endl;
        return ok ? 0 : 1;
    }

    if (!installSignalHandlers()) {
        err << "Sentrel: cannot install the signal handlers" << Qt::endl;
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
        service.showReminder = [](const QStringList&) {
            ServiceLog(QStringLiteral("没有图形显示，不显示提醒窗口"));
        };
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&service] {
        char codes[64];
        ssize_t n;
        while ((n = ::read(g_signalPipe[0], codes, sizeof codes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                switch (codes[i]) {
                case SIGUSR1:
                    service.ServicePause();
                    break;
                case SIGUSR2:
                    service.ServiceContinue();
                    break;
                default:
                    break;
                }
            }
        }
        if (g_stop) {
            service.ServiceStop();
            QCoreApplication::quit();
        }
    });

    err << "Sentrel " << KELVORA_VERSION << " started" << Qt::endl;
    service.ServiceStart();
    // A stop that came before the loop runs is served at once.
    if (g_stop)
        return 0;
    return app.exec();
}
