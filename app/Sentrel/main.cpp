// The reminder daemon. Without a switch it runs the service until SIGTERM
// (or SIGINT); SIGUSR1 pauses the mail job, SIGUSR2 continues it.
// --install / --uninstall write or remove its systemd user unit; --silent
// prints nothing but errors. Messages go to standard error for the journal.
#include "service/sentrelmain.h"
#include "service/unitfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <atomic>
#include <csignal>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
