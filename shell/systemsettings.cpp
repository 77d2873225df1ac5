#include "shell/systemsettings.h"

#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelvora {

// Quoted, with the characters the desktop entry format reserves inside
// quotes escaped, then the backslashes of the whole value doubled as a
// string value needs.
QString DesktopExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A literal percent sign is written twice.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

SmsSettings ReadSmsSettings()
{
    const IniFile ini = SetIni();
    return {ReadSetting(ini, setkeys::SmsPort), ReadSetting(ini, setkeys::MessageCenterNum)};
}

bool WriteSmsSettings(const SmsSettings& settings)
{
    const IniFile ini = SetIni();
    return WriteSetting(ini, setkeys::SmsPort, settings.port) &&
           WriteSetting(ini, setkeys::MessageCenterNum, settings.messageCenterNumber);
}

namespace {

// The service login lives in the settings file of the database kind, the
// file the daemon reads it from: set.ini on the embedded kind,
// DBServerSet.ini on the server kind.
IniFile ServiceLoginIni()
{
    return ReadDataType() == QLatin1String("SQLITE") ? SetIni() : DbServerSetIni();
}

} // namespace

QString ReadServiceLoginName()
{
    return ReadSetting(ServiceLoginIni(), setkeys::ServiceUser);
}

bool WriteServiceLogin(const QString& userName, const QString& password)
{
    const IniFile ini = ServiceLoginIni();
    return WriteSetting(ini, setkeys::ServiceUser, userName) &&
           WriteSecret(ini, setkeys::ServicePassword, password);
}

QString StartupReminderProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Sentrel");
}

QStringList StartupReminderArguments()
{
    return {QStringLiteral("--popup"), QStringLiteral("--home"), AppPaths::home()};
}

QString StartupEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/Dawnrel.desktop");
}

bool SetStartupRun(bool on)
{
    const QString path = StartupEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=开机提醒\n"
                                  "Comment=Kelvora 开机显示工作提醒\n");
    QStringList exec{DesktopExecArgument(StartupReminderProgram())};
    for (const QString& argument : StartupReminderArguments())
        exec << DesktopExecArgument(argument);
    text += QStringLiteral("Exec=") + exec.join(QLatin1Char(' ')) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += on ? QStringLiteral("Hidden=false\n") : QStringLiteral("Hidden=true\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace kelvora
