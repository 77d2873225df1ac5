#include "core/datamodule.h"
#include "core/widgets/application.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

using namespace kelvora;

int main(int argc, char** argv)
{
    KelvoraApplication app(argc, argv);
    KelvoraApplication::setApplicationName(QStringLiteral("PranvelADV"));
    KelvoraApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    KelvoraApplication::setApplicationDisplayName(
        QStringLiteral("Kelvora-企业计量器具管理系统(增强版)"));
    InstallWidgetMessageSink();

    auto* dm = new TDM(&app);
    if (dm->terminateRequested())
        return 1;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvora-企业计量器具管理系统(增强版) ") +
                          QStringLiteral(KELVORA_VERSION));
    window.setCentralWidget(new QLabel(QStringLiteral("数据库已联接"), &window));
    window.statusBar()->showMessage(dm->FDBType);
    window.resize(1024, 768);
    window.show();
    const int rc = app.exec();
    delete dm;
    return rc;
}
