#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/widgets/application.h"
#include "core/widgets/netdbsetfrm.h"
#include "shell/widgets/loginfrm.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <memory>

using namespace kelvora;

int main(int argc, char** argv)
{
    KelvoraApplication app(argc, argv);
    KelvoraApplication::setApplicationName(QStringLiteral("PranvelADV"));
    KelvoraApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    KelvoraApplication::setApplicationDisplayName(
        QStringLiteral("Kelvora-企业计量器具管理系统(增强版)"));
    InstallWidgetMessageSink();
    // A server that cannot be reached opens the server set-up window.
    InstallServerSetupHandler();

    // The data module lives until the program ends; its destruction makes
    // the exit backup, also after a cancelled login.
    std::unique_ptr<TDM> dm(new TDM);
    if (dm->terminateRequested())
        return 1;

    if (!ShowLogin())
        return 0;

    int rc = 0;
    {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Kelvora-企业计量器具管理系统(增强版) ") +
                              QStringLiteral(KELVORA_VERSION));
        window.setCentralWidget(new QLabel(QStringLiteral("数据库已联接"), &window));
        window.statusBar()->showMessage(LoginUserName);
        window.resize(1024, 768);
        window.show();
        rc = app.exec();
    }
    return rc;
}
