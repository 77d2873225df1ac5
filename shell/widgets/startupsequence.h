#pragma once

#include "shell/login.h"

#include <QSize>
#include <QString>

#include <functional>

namespace kelvora {

// What the start-up sequence uses from its surroundings. Empty members take
// the program's own: the start-up trace of the settings file, the primary
// screen and the application's message loop.
struct StartupHooks
{
    std::function<void(const QString& step)> trace;
    std::function<QSize()> screenSize;
    std::function<int()> messageLoop;
    LoginUpgrades upgrades = LoginUpgrades::standard();
};

// The size of the primary screen in device-independent pixels.
QSize PrimaryScreenSize();

// Shows the screen-size message and returns "-1" for a screen smaller than
// 1024 by 768; otherwise the status comes back unchanged.
QString CheckScreenSize(const QSize& screen, const QString& status = {});

// The desktop program from its checks to the end of its message loop: date
// formats, screen, splash, network probe, data module, company name, login
// and the main window. A failed step shows its message and ends the
// sequence. Returns the program's exit code.
int RunStartup(const StartupHooks& hooks = {});

} // namespace kelvora
