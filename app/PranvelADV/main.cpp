#include "core/widgets/application.h"
#include "core/widgets/netdbsetfrm.h"
#include "shell/widgets/startupsequence.h"

using namespace kelvora;

int main(int argc, char** argv)
{
    KelvoraApplication app(argc, argv);
    KelvoraApplication::setApplicationName(QStringLiteral("PranvelADV"));
    KelvoraApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    InstallWidgetMessageSink();
    // A server that cannot be reached opens the server set-up window.
    InstallServerSetupHandler();
    return RunStartup();
}
