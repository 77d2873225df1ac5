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
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Runs "systemctl --user" with the arguments; the failure's text when it
// fails, empty when it succeeded.
QString systemctl(const QStringList& arguments)
{
    QString program = qEnvironmentVariable("SENTREL_SYSTEMCTL");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return QStringLiteral("找不到 systemctl");
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--user")} + arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("systemctl 没有响应");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return {};
}

} // namespace

QString SentrelUnitPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/systemd/user/") + SentrelUnitName;
}

QString SentrelUnitText(const QString& program, const QString& home)
{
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
    if (!home.isEmpty())
        text += QStringLiteral("Environment=") +
                unitQuoted(QStringLiteral("KELVORA_HOME=") + QFileInfo(home).absoluteFilePath()) +
                QLatin1Char('\n');
    text += QStringLiteral("TimeoutStopSec=5\n");
    text += QStringLiteral("Restart=on-failure\n");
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
    QString problem = systemctl({QStringLiteral("daemon-reload")});
    if (problem.isEmpty())
        problem = systemctl({QStringLiteral("enable"), SentrelUnitName});
    if (problem.isEmpty())
        *message = QStringLiteral("服务已安装：%1").arg(path);
    else
        *message = QStringLiteral("服务文件已写入 %1，但无法启用：%2").arg(path, problem);
    return true;
}

bool UninstallSentrelUnit(QString* message)
{
    const QString path = SentrelUnitPath();
    const QString problem = systemctl({QStringLiteral("disable"), SentrelUnitName});
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        *message = QStringLiteral("无法删除服务文件 %1").arg(path);
        return false;
    }
    systemctl({QStringLiteral("daemon-reload")});
    *message = problem.isEmpty() ? QStringLiteral("服务已卸载")
                                 : QStringLiteral("服务文件已删除，停用时：%1").arg(problem);
    return true;
}

} // namespace kelvora
