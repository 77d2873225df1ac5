#pragma once

#include <QString>
#include <QStringList>

namespace kelvora {

// The settings of the SMS modem and of the start-up reminder, without
// windows: the keys of db/set.ini and the desktop's autostart entry.

struct SmsSettings
{
    QString port;              // "1" … "50", or "COM1" until one is chosen
    QString messageCenterNumber;
};

SmsSettings ReadSmsSettings();
// False when the settings file could not be written.
bool WriteSmsSettings(const SmsSettings& settings);

// The operator under whose settings the reminders are queried.
QString ReadServiceLoginName();
// Writes the name and the password enciphered (an empty password too);
// false when either could not be written.
bool WriteServiceLogin(const QString& userName, const QString& password);

// One argument of a desktop entry's Exec line, quoted and escaped.
QString DesktopExecArgument(const QString& argument);

// The start-up reminder program: the reminder daemon "Sentrel" in the
// program's folder, run with StartupReminderArguments: its one-shot pop-up
// of the service login's reminders, on this home folder.
QString StartupReminderProgram();
QStringList StartupReminderArguments();
// The autostart entry of the start-up reminder:
// $XDG_CONFIG_HOME/autostart/Dawnrel.desktop (~/.config when unset).
QString StartupEntryPath();
// Writes the entry: on, it starts the reminder program at log-in; off, it
// stays but is marked hidden, which the desktop reads as switched off.
// False when the entry could not be written.
bool SetStartupRun(bool on);

} // namespace kelvora
