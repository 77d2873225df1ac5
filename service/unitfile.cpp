/*
 * Keeps the daemon installed as a systemd user service and finds a display its windows can use.
 * Installing builds the whole unit text first, writes it to the user's unit folder, then has
 * systemctl reload and enable it; uninstalling disables the unit while its file still exists, then
 * removes the file and reloads. Both report the outcome through *message, which must not be null.
 * The systemctl helper answers with the failure's text, so an empty string means success. The
 * display lookup uses the same helper, but only when the process's own environment names no
 * display.
 */
#include "service/unitfile.h"

#include "core/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelvora {

const QString SentrelUnitName = QStringLiteral("sentrel.service");

namespace {

// One value of an environment line, quoted: quotes, backslashes and "%"
// specifiers lose their meaning; line ends are dropped.
QString unitQuoted(const QString& text)
{
    // Escaping works character by character, so an added backslash or percent sign is not escaped
    // again: 5%"x becomes "5%%\"x".
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            continue;
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The program of ExecStart, quoted. systemd takes "$" in it as written and
// refuses quotes, backslashes and control characters in it whatever their
// escaping: empty for such a path.
QString unitProgram(const QString& path)
{
    QString out;
    for (QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return {};
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    // Even an empty path gives two quote marks here, so an empty result can only mean a refused
    // path.
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// What a window needs of the session's environment.
const QStringList DisplayVariables{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                   QStringLiteral("XAUTHORITY"), QStringLiteral("XDG_RUNTIME_DIR"),
                                   QStringLiteral("QT_QPA_PLATFORM")};

// Runs "systemctl --user" with the arguments; the failure's text when it
// fails, empty when it succeeded (its output in *output when asked).
QString systemctl(const QStringList& arguments, QString* output = nullptr)
{
    QString program = qEnvironmentVariable("SENTREL_SYSTEMCTL");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return QStringLiteral("找不到 systemctl");
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--user")} + arguments);
    // False also when the program could not be started, so that case gets the same text as a
    // timeout after 30 seconds. The short wait after kill() collects the ended process before p is
    // destroyed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("systemctl 没有响应");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // Blank error output gives way to the exit code, so a failure does not return the empty
        // string that means success.
        return reason.isEmpty() ? QStringLiteral("systemctl 退出码 %1").arg(p.exitCode()) : reason;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return {};
}

} // namespace

QString SentrelUnitPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask: "conf" leads to ~/.config,
    // while "/srv/conf" gives /srv/conf/systemd/user/sentrel.service.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/systemd/user/") + SentrelUnitName;
}

QString SentrelUnitText(const QString& program, const QString& home)
{
    // A relative path is resolved against the current folder now, because the service manager does
    // not start the unit from this folder.
    const QString exec = unitProgram(QFileInfo(program).absoluteFilePath());
    if (exec.isEmpty())
        return {};
    QString text;
    text += QStringLiteral("[Unit]\n");
    text += QStringLiteral("Description=Kelvora增强版工作提醒\n");
    text += QStringLiteral("After=network-online.target\n\n");
    text += QStringLiteral("[Service]\n");
    text += QStringLiteral("Type=simple\n");
    text += QStringLiteral("ExecStart=") + exec + QLatin1Char('\n');
    // The quotes enclose the whole assignment, because systemd splits Environment= at spaces: a
    // home of /srv/my data would otherwise become two items.
    if (!home.isEmpty())
        text += QStringLiteral("Environment=") +
                unitQuoted(QStringLiteral("KELVORA_HOME=") + QFileInfo(home).absoluteFilePath()) +
                QLatin1Char('\n');
    text += QStringLiteral("TimeoutStopSec=5\n");
    text += QStringLiteral("Restart=on-failure\n");
    // With a minute between attempts, restarts stay clear of systemd's default start limit of five
    // within ten seconds.
    text += QStringLiteral("RestartSec=60\n\n");
    text += QStringLiteral("[Install]\n");
    text += QStringLiteral("WantedBy=default.target\n");
    return text;
}

bool InstallSentrelUnit(const QString& program, const QString& home, QString* message)
{
    const QString path = SentrelUnitPath();
    const QString text = SentrelUnitText(program, home);
    if (text.isEmpty()) {
        *message = QStringLiteral("程序路径含有服务文件不接受的字符（引号、反斜杠或控制字符）：%1")
                       .arg(program);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        !SaveFileOwnerOnly(path, text.toUtf8())) {
        *message = QStringLiteral("无法写入服务文件 %1").arg(path);
        return false;
    }
    // The manager must read the new file before it enables the unit. When the reload fails,
    // enabling is skipped and the reload's reason is the one reported.
    QString problem = systemctl({QStringLiteral("daemon-reload")});
    if (problem.isEmpty())
        problem = systemctl({QStringLiteral("enable"), SentrelUnitName});
    if (!problem.isEmpty()) {
        *message = QStringLiteral("服务文件已写入 %1，但无法启用：%2").arg(path, problem);
        return false;
    }
    *message = QStringLiteral("服务已安装：%1").arg(path);
    return true;
}

bool UninstallSentrelUnit(QString* message)
{
    const QString path = SentrelUnitPath();
    // The running service stops before its unit goes.
    const QString problem =
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), SentrelUnitName});
    // A file already gone counts as removed, so uninstalling twice succeeds. A failed disable does
    // not stop the removal; its reason only goes into the final message.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        *message = QStringLiteral("无法删除服务文件 %1").arg(path);
        return false;
    }
    systemctl({QStringLiteral("daemon-reload")});
    *message = problem.isEmpty() ? QStringLiteral("服务已卸载")
                                 : QStringLiteral("服务文件已删除，停用时：%1").arg(problem);
    return true;
}

QProcessEnvironment SessionDisplayEnvironment()
{
    QProcessEnvironment out;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : DisplayVariables)
        if (!own.value(name).isEmpty())
            out.insert(name, own.value(name));
    // XAUTHORITY or XDG_RUNTIME_DIR alone names no display, so the manager is still asked then.
    // Values it reports replace those taken from the process.
    if (!out.contains(QStringLiteral("DISPLAY")) && !out.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !out.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        // The session hands its display to the user's service manager.
        QString listing;
        if (systemctl({QStringLiteral("show-environment")}, &listing).isEmpty()) {
            for (const QString& line : listing.split(QLatin1Char('\n'))) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                // Skips lines without "=" (index -1) or without a name (index 0). In "DISPLAY=:0"
                // the index is 7 and the value ":0"; "DISPLAY=" has nothing after the sign and is
                // passed over below.
                if (eq <= 0)
                    continue;
                const QString name = line.left(eq);
                if (DisplayVariables.contains(name) && eq + 1 < line.size())
                    out.insert(name, line.mid(eq + 1).trimmed());
            }
        }
    }
    // Tested again after the manager's answer: leftovers such as XDG_RUNTIME_DIR are dropped, so
    // that callers can take an empty result as "no display".
    if (!out.contains(QStringLiteral("DISPLAY")) && !out.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !out.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return {};
    return out;
}

} // namespace kelvora
