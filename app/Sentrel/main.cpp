#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sentrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QTextStream(stderr) << "Sentrel " << KELVORA_VERSION << " started" << Qt::endl;
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopWatch.start(200);
    return app.exec();
}
