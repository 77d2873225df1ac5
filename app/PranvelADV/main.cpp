/*
 * Starts the desktop program and ends with the exit code that RunStartup returns. Before that, it
 * prepares the home folder and fills in the hooks that connect the windows to one another. The
 * hooks are set first because RunStartup runs last and its return ends main.
 */
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/noticemailfrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "calibration/widgets/instrumentlist.h"
#include "core/datamodule.h"
#include "core/homesetup.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/netdbsetfrm.h"
#include "register/widgets/itemmasteredit.h"
#include "shell/widgets/mainfrm.h"
#include "shell/widgets/startupsequence.h"

using namespace kelvora;

int main(int argc, char** argv)
{
    KelvoraApplication app(argc, argv);
    KelvoraApplication::setApplicationName(QStringLiteral("PranvelADV"));
    KelvoraApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    InstallWidgetMessageSink();
    QString homeError;
    // A failure here shows the reason and ends with code 1, before a hook is set.
    if (!EnsureInstalledHome(&homeError)) {
        ShowMessageBox(QStringLiteral("无法建立数据文件夹：") + homeError);
        return 1;
    }
    // A server that cannot be reached opens the server set-up window.
    InstallServerSetupHandler();
    TFrm_Main::wakeupProvider() = &ReadWakeupLines;
    InstallItemMasterBrowse();
    // The notice list's mail and SMS commands, and the notice made from a
    // reminder item.
    InstallMeasureNoticeMail();
    // The unnamed third argument is ignored. The condition is passed on as a pointer to the
    // caller's object, so it must live until the editor call returns.
    WakeUpNoticeEditorHook() = [](QDialog* owner, DataSet* notices, DataSet*,
                                  const DataFilter& condition) {
        return ShowMeasureNoticeEdit(owner, notices, &condition, QStringLiteral("增加检定通知"));
    };
    InstallHistoryBrowse();
    return RunStartup();
}
