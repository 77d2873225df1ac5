/*
 * Holds the checks and values of the program's start: accepted date patterns, minimum screen size,
 * reachability of the update host and the company name. PingHost leaves its result in IsOnline,
 * which the update check reads later, so the probe has to run first. LoadCompanyName fills
 * CompanyFullName from the database and reports a failure through its return text.
 */
#include "shell/startup.h"

#include "core/messages.h"
#include "core/settings.h"
#include "core/sqlutil.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace kelvora {

bool IsOnline = false;
QString CompanyFullName;
bool SkipLogin = false;

QString ApplicationTitle()
{
    return QStringLiteral("Kelvora-企业计量器具管理系统(增强版)");
}

bool DateFormatsAccepted(const DateFormats& formats)
{
    // Date and time are judged separately, so "yyyy-M-d" with "hh:mm:ss" passes. Case counts,
    // since MM means months and mm minutes.
    const bool date = formats.shortDate == QLatin1String("yyyy-MM-dd") ||
                      formats.shortDate == QLatin1String("yyyy-M-d");
    const bool time = formats.longTime == QLatin1String("hh:mm:ss") ||
                      formats.longTime == QLatin1String("h:mm:ss");
    return date && time;
}

QString DateFormatMessage(const QDateTime& now, const DateFormats& formats)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("您的计算机日期或时间格式：“") + now.toString(formats.shortDate) +
           QLatin1Char(' ') + now.toString(formats.shortTime()) +
           QStringLiteral("”为非标准格式！") + crlf +
           QStringLiteral("系统无法正常运行，请至控制面板->区域选择中修改日期或时间格式") + crlf +
           QStringLiteral("标准时间格式为：(HH:mm:ss) 或者(h:mm:ss)") + crlf +
           QStringLiteral("标准日期格式为：(yyyy-MM-dd)或者(yyyy-M-d)") + crlf +
           QStringLiteral("请参阅帮助文件中相关说明") + crlf + crlf;
}

bool ScreenSizeAccepted(int width, int height)
{
    // The sides are not interchangeable: 768 by 1024 fails on the width.
    return width >= 1024 && height >= 768;
}

QString ScreenSizeText()
{
    return QStringLiteral(
        "系统对屏幕分辨率的最低要求是1024*768，您的系统分辨率过低，请调整后重新运行软件！");
}

QString ProbeHost()
{
    // UpdateDescriptionUrl uses the same value, so a port given here also ends up in the download
    // address.
    return SetIni().readString(QStringLiteral("update"), QStringLiteral("host"),
                               QStringLiteral("www.kelvora.com"));
}

bool PingHost(const QString& host, int timeoutMs)
{
    bool connected = false;
    try {
        QString name = host.trimmed();
        quint16 port = 80;
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        // Only a single colon that is not the first character splits off a port, so an IPv6
        // address stays whole. With a port such as 0 or 65536 nothing is split and port 80 stays.
        if (colon > 0 && name.indexOf(QLatin1Char(':')) == colon) {
            bool ok = false;
            const uint p = name.mid(colon + 1).toUInt(&ok);
            if (ok && p > 0 && p < 65536) {
                port = static_cast<quint16>(p);
                name = name.left(colon);
            }
        }
        if (!name.isEmpty()) {
            // The name look-up counts towards the time-out: wait in an event
            // loop of our own, never in the socket's blocking calls.
            QTcpSocket socket;
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
                connected = true;
                loop.quit();
            });
            QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
            timer.start(timeoutMs);
            socket.connectToHost(name, port);
            // An attempt that failed at once has already called quit, which does nothing before
            // the loop runs; entering the loop then would wait out the whole timer.
            if (socket.state() != QAbstractSocket::UnconnectedState && !connected)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            // Only reachability matters, so the connection is dropped without sending anything.
            socket.abort();
        }
    } catch (...) {
        connected = false;
    }
    IsOnline = connected;
    return connected;
}

void RegisterMidas() {}

QString CompanyNameInvitation()
{
    return QStringLiteral("您可以设置您自己的单位名称,双击进行设定");
}

QString LoadCompanyName(const QSqlDatabase& db)
{
    try {
        const QList<QSqlRecord> rows = SelectRows(db, QStringLiteral("Select * from SystemInfo"));
        if (rows.isEmpty()) {
            RunSql(db, QStringLiteral("insert into SystemInfo (单位全称) values (?)"),
                   {QStringLiteral("Kelvora")});
            CompanyFullName = QStringLiteral("Kelvora");
        } else {
            const QString name = rows.first().value(QStringLiteral("单位全称")).toString();
            // Only the first row counts. The invitation text goes into the variable, not into the
            // table.
            CompanyFullName = name.isEmpty() ? CompanyNameInvitation() : name;
        }
    } catch (const DbError&) {
        // CompanyFullName is assigned only after the statements succeed, so it keeps its earlier
        // value here.
        ApplicationMessageBox(QStringLiteral("读取系统信息发生错误，请与管理员联系！"),
                              ApplicationTitle(), mb::Ok + mb::IconInformation);
        return QStringLiteral("-1");
    }
    return {};
}

} // namespace kelvora
