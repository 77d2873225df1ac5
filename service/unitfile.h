#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kelvora {

// The daemon as a systemd user service: the unit "sentrel.service" in the
// user's unit folder ($XDG_CONFIG_HOME/systemd/user, else
// ~/.config/systemd/user). systemctl is run as "systemctl --user"; the
// environment variable SENTREL_SYSTEMCTL names another program to run in
// its place.

extern const QString SentrelUnitName; // "sentrel.service"

QString SentrelUnitPath();

// The unit's text: the program started as the service, the home folder
// passed on when one is given, stop within 5 s, restart after a failure,
// started with the user's session. Empty when systemd cannot start a
// program of that path (a quote, backslash or control character in it).
QString SentrelUnitText(const QString& program, const QString& home);

// Writes the unit, reloads the user's service manager and enables the unit
// (started with the next session). False with the reason in *message when
// the unit could not be written or enabled (a service manager that cannot
// be reached leaves the unit written and says so).
bool InstallSentrelUnit(const QString& program, const QString& home, QString* message);
// Stops the running service and disables the unit, removes it and reloads
// the manager. False when the unit could not be removed.
bool UninstallSentrelUnit(QString* message);

// The display a window can be shown on now: DISPLAY, WAYLAND_DISPLAY (with
// XAUTHORITY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM where set) of the
// process, else of the user's service manager, which a graphical session
// hands them to after it started. Empty when there is none.
QProcessEnvironment SessionDisplayEnvironment();

} // namespace kelvora
