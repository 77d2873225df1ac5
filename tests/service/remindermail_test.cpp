// The daemon's daily reminder mail: the due-minute rule, the mails a real
// SMTP peer on loopback receives (subject, sender, recipients, body and
// spreadsheets within each operator's data scope), catching up a missed
// minute once, failures in the log, and the export folder's clean-up.
#include "calibration/reminder.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cryptstring.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/sharedsecret.h"
#include "core/sqlutil.h"
#include "service/sentrelmain.h"
#include "tests/support/dbfixture.h"
#include "tests/support/smtppeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlField>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace kelvora;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(DueSendDay, MinuteBeforeTheSendTimeAndCatchingUp)
{
    const QDate day(2026, 3, 2);
    struct Case
    {
        const char* what;
        QTime sendTime;
        QDateTime passStart;
        QDateTime windowStart;
        QDate expected;
    };
    const Case cases[] = {
        {"08:00 at 07:59:00", QTime(8, 0), at(2026, 3, 2, 7, 59, 0), {}, day},
        {"08:00 at 07:59:59", QTime(8, 0), at(2026, 3, 2, 7, 59, 59), {}, day},
        {"08:00 at 08:00:00", QTime(8, 0), at(2026, 3, 2, 8, 0, 0), {}, {}},
        {"08:00 at 07:58:59", QTime(8, 0), at(2026, 3, 2, 7, 58, 59), {}, {}},
        {"seconds of the send time are ignored", QTime(8, 0, 45), at(2026, 3, 2, 7, 59, 1), {},
         day},
        {"a null time is midnight, served the evening before", QTime(), at(2026, 3, 1, 23, 59, 30),
         {}, day},
        {"missed minutes are served by the next pass", QTime(8, 0), at(2026, 3, 2, 8, 3, 10),
         at(2026, 3, 2, 7, 59), day},
        {"the window's start itself is not served again", QTime(7, 59), at(2026, 3, 2, 8, 3, 10),
         at(2026, 3, 2, 7, 59), {}},
        {"catching up across midnight", QTime(0, 0), at(2026, 3, 2, 0, 5, 0),
         at(2026, 3, 1, 23, 50), day},
        {"a window over a day old serves the minute alone", QTime(8, 0), at(2026, 3, 2, 9, 0, 0),
         at(2026, 2, 28, 7, 0), {}},
    };
    for (const Case& c : cases) {
        const QDateTime comparison = MinuteOf(c.passStart).addSecs(60);
        EXPECT_EQ(DueSendDay(c.sendTime, comparison, c.windowStart), c.expected) << c.what;
    }
}

using test::SmtpPeer;

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// Reads an xls file back with LibreOffice: its rows as CSV lines.
QStringList xlsRows(const QString& file)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        ADD_FAILURE() << "LibreOffice (soffice) is not installed: run scripts/setup.sh";
        return {};
    }
    QTemporaryDir profile;
    QTemporaryDir outDir;
    QProcess p;
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                      "--headless", "--norestore", "--convert-to",
                      "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", outDir.path(),
                      file});
    if (!p.waitForFinished(240000)) {
        p.kill();
        ADD_FAILURE() << "LibreOffice did not finish";
        return {};
    }
    const QStringList produced = QDir(outDir.path()).entryList(QDir::Files);
    if (produced.size() != 1) {
        ADD_FAILURE() << "LibreOffice produced nothing";
        return {};
    }
    QFile f(outDir.filePath(produced.first()));
    f.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Plain cells only: the quotes LibreOffice puts around text are dropped.
    QStringList rows;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        rows << QString(line).remove('"').trimmed();
    return rows;
}

// Reads every worksheet of an xls file back with LibreOffice, in sheet
// order: per sheet its rows as CSV lines.
QList<QStringList> xlsSheetRows(const QString& file)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        ADD_FAILURE() << "LibreOffice (soffice) is not installed: run scripts/setup.sh";
        return {};
    }
    QTemporaryDir profile;
    QTemporaryDir outDir;
    QProcess p;
    // The twelfth option, -1, writes each sheet to a file of its own
    // ("<name>-<sheet>.csv").
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                      "--headless", "--norestore", "--convert-to",
                      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                      "--outdir", outDir.path(), file});
    if (!p.waitForFinished(240000)) {
        p.kill();
        ADD_FAILURE() << "LibreOffice did not finish";
        return {};
    }
    QList<QStringList> sheets;
    for (int n = 1;; ++n) {
        const QStringList produced =
            QDir(outDir.path()).entryList({QString("*-Sheet%1.csv").arg(n)}, QDir::Files);
        if (produced.size() != 1)
            break;
        QFile f(outDir.filePath(produced.first()));
        f.open(QIODevice::ReadOnly);
        QString text = QString::fromUtf8(f.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QStringList rows;
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
            rows << QString(line).remove('"').trimmed();
        sheets << rows;
    }
    if (sheets.isEmpty())
        ADD_FAILURE() << "LibreOffice produced no sheet";
    return sheets;
}

const QString kMailUser = QStringLiteral("mailer");
const QString kMailPassword = QStringLiteral("s3cret-口令");
const QString kEveryDepart = QStringLiteral("(使用部门层次编号 like '%' or 使用部门层次编号 is null)");

class ReminderMail : public test::DataModuleTest
{
protected:
    void SetUp() override
    {
        test::DataModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        conn = dm->ADOConnection();
        ServiceLogSink() = [this](const QString& line) { log << line; };
        if (isPostgres()) {
            const IniFile ini = DbServerSetIni();
            ASSERT_TRUE(ini.writeString("DBLink", "username", pg->user));
            ASSERT_TRUE(WriteSecret(ini, setkeys::LinkPassword, pg->password));
            ASSERT_TRUE(ini.writeString("DBLink", "HostAddress", pg->address()));
        }
        ASSERT_TRUE(peer.start(kMailUser, kMailPassword)) << peer.error().toStdString();
        setMailbox(kMailPassword, true);

        RunSql(conn, "delete from 到期提醒");
        addItem(1, "到期器具", "select count(*) as countstr from 器具库 where 有效日期<=curdate",
               "select 计量器具编号, 计量器具名称, 有效日期 from 器具库 where 有效日期<=curdate "
               "order by 计量器具编号",
               true);
        // A name that cannot stand in a file name as it is.
        addItem(2, "外送/内检", "select count(*) as countstr from 器具库 where 有效日期<=curdate",
               "select 计量器具编号 from 器具库 where 有效日期<=curdate order by 计量器具编号",
               true);
        addItem(3, "不发邮件", "select count(*) as countstr from 器具库",
               "select 计量器具编号 from 器具库", false);

        // Class 01: I1; class 02: I2 (department 01) and I3 (department 02).
        addInstrument("I1", "01|", "01|");
        addInstrument("I2", "02|", "01|");
        addInstrument("I3", "02|", "02|");

        addOperator("张三", QTime(8, 0), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                    "zhang@kelvora.test");
        // His department scope narrows his classes to I3.
        addOperator("李四", QTime(8, 0), "(计量器具分类层次编号 = '02|')",
                    "(使用部门层次编号 = '02|')", "li@kelvora.test, li2@kelvora.test");
        addOperator("王五", QTime(8, 1), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                    "wang@kelvora.test");
        addOperator("赵六", QTime(8, 0), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                    "zhao@kelvora.test", false);

        service = std::make_unique<TSentrelMain>();
        service->Timer1.stop();
        service->rowPauseMs = 0;
        service->connectPauseMs = 0;
        ASSERT_TRUE(service->ConnectDatabase());
    }
    void TearDown() override
    {
        service.reset();
        conn = {};
        ServiceLogSink() = nullptr;
        Clock::reset();
        test::DataModuleTest::TearDown();
    }

    void setMailbox(const QString& password, bool enabled)
    {
        RunSql(conn,
               "update systemset set smtp = ?, emailport = ?, EmailUsername = ?, "
               "EmailUsernameOK = ?, emailpw = ?, senderflag = ?",
               {QStringLiteral("127.0.0.1"), QString::number(peer.port),
                QStringLiteral("sender@kelvora.test"), kMailUser,
                CryptString(password, QStringLiteral("encrypt")), enabled ? 1 : 0});
    }
    void addItem(int id, const QString& name, const QString& count, const QString& detail,
                 bool mail)
    {
        RunSql(conn,
               "insert into 到期提醒 (id, 项目名称, 提前数, 提前类型, 统计语句, 查询语句, "
               "组合类型, 系统保护, 是否邮件提醒) values (?, ?, 30, '2', ?, ?, 0, 0, ?)",
               {id, name, count, detail, mail ? 1 : 0});
    }
    void addInstrument(const QString& number, const QString& classCode, const QString& departCode)
    {
        RunSql(conn,
               "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号, "
               "使用部门层次编号, 有效日期, 维修检定状态) values (?, ?, ?, ?, ?, '正常')",
               {number, "器具" + number, classCode, departCode,
                QDateTime(QDate(2026, 3, 10), QTime(0, 0))});
    }
    void addOperator(const QString& name, const QTime& sendTime, const QString& classScope,
                     const QString& departScope, const QString& addresses, bool mail = true)
    {
        RunSql(conn,
               "insert into login (UserName, PopedomName, ItemTreeCode, DepartTreeCode, "
               "EMAILFLAG, ReceiveAddress, SendTime) values (?, '系统管理员', ?, ?, ?, ?, ?)",
               {name, classScope, departScope, mail ? 1 : 0, addresses,
                QDateTime(QDate(2000, 1, 1), sendTime)});
    }

    // A tick without a database sends nothing and ends quietly.
    void tickWithoutDatabase()
    {
        Clock::setFixed(at(2026, 3, 2, 7, 59, 0));
        service->Timer1Timer();
        EXPECT_FALSE(service->connected());
        EXPECT_TRUE(peer.mails().isEmpty());
    }

    int passAt(const QDateTime& moment)
    {
        Clock::setFixed(moment);
        return service->SendDueReminderMails();
    }
    QStringList recipientsOfAll() const
    {
        QStringList out;
        for (const QJsonObject& m : peer.mails())
            out << strings(m["rcpt_tos"]).join(',');
        return out;
    }

    QSqlDatabase conn;
    SmtpPeer peer;
    std::unique_ptr<TSentrelMain> service;
    QStringList log;
};

TEST_P(ReminderMail, OperatorsDueInTheNextMinuteGetTheirMailOnceWithinTheirScope)
{
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 2) << log.join('\n').toStdString();
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 2);
    const QString stamp = QStringLiteral("(2026年03月02日 07时59分02秒).xls");

    const QJsonObject zhang = mails[0];
    EXPECT_EQ(strings(zhang["rcpt_tos"]), QStringList{"zhang@kelvora.test"});
    EXPECT_EQ(zhang["subject"].toString(), "计量工作提醒");
    EXPECT_EQ(zhang["from_name"].toString(), "Kelvora");
    EXPECT_EQ(zhang["from_address"].toString(), "sender@kelvora.test");
    EXPECT_EQ(zhang["mail_from"].toString(), "sender@kelvora.test");
    EXPECT_EQ(strings(zhang["login"]), (QStringList{kMailUser, kMailPassword}));
    EXPECT_EQ(zhang["body"].toString(),
              "到期器具->共1\r\n外送/内检->共1\r\n详细信息，请参见附件\r\n");
    const QJsonArray zhangFiles = zhang["attachments"].toArray();
    ASSERT_EQ(zhangFiles.size(), 2);
    EXPECT_EQ(zhangFiles[0]["name"].toString(), "到期器具" + stamp);
    EXPECT_EQ(zhangFiles[1]["name"].toString(), "外送_内检" + stamp);

    // The department scope counts as well as the class scope.
    const QJsonObject li = mails[1];
    EXPECT_EQ(strings(li["rcpt_tos"]), (QStringList{"li@kelvora.test", "li2@kelvora.test"}));
    EXPECT_EQ(li["body"].toString(), "到期器具->共1\r\n外送/内检->共1\r\n详细信息，请参见附件\r\n");
    const QJsonArray liFiles = li["attachments"].toArray();
    ASSERT_EQ(liFiles.size(), 2);
    const QStringList rows = xlsRows(liFiles[0]["file"].toString());
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    EXPECT_EQ(rows[0].toLower(), "计量器具编号,计量器具名称,有效日期");
    // The date reads as the lists show it, on both kinds.
    EXPECT_EQ(rows[1], "I3,器具I3,2026-03-10");

    // After the sends the export folder is gone.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("ExcelTmp")));

    // The next minute serves the 08:01 operator alone; a second pass in the
    // same minute, nobody.
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 1)), 1);
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 40)), 0);
    EXPECT_EQ(recipientsOfAll(), (QStringList{"zhang@kelvora.test",
                                              "li@kelvora.test,li2@kelvora.test",
                                              "wang@kelvora.test"}));
    // The next day they are due again.
    EXPECT_EQ(passAt(at(2026, 3, 3, 7, 59, 30)), 2);
}

TEST_P(ReminderMail, LatePassCatchesUpOnceAndAStopEndsThePassAtOnce)
{
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 58, 10)), 0);
    // The previous pass lasted until 08:01: the minutes 07:59 and 08:00 had
    // no pass of their own.
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 1, 20)), 3);
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 2, 5)), 0);
    EXPECT_EQ(peer.mails().size(), 3);

    // A pause stops the minute timer; continuing starts it again.
    service->ServiceStart();
    service->ServicePause();
    EXPECT_FALSE(service->Timer1.isActive());
    EXPECT_TRUE(service->Timer2.isActive());
    service->ServiceContinue();
    EXPECT_TRUE(service->Timer1.isActive());
    EXPECT_EQ(passAt(at(2026, 3, 3, 8, 5, 0)), 0);

    // A stop request during the pause after a send ends the pass at once;
    // the next pass serves the operator left over, and only him.
    std::atomic<bool> stop = false;
    service->stopRequested = [&stop] { return stop.load(); };
    service->rowPauseMs = 60000;
    QElapsedTimer t;
    t.start();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
    });
    const int sent = passAt(at(2026, 3, 4, 7, 59, 0));
    stopper.join();
    EXPECT_EQ(sent, 1);
    EXPECT_LT(t.elapsed(), 5000);
    stop = false;
    service->rowPauseMs = 0;
    EXPECT_EQ(passAt(at(2026, 3, 4, 7, 59, 40)), 1);
    const QStringList all = recipientsOfAll();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(QSet<QString>(all.begin() + 3, all.end()),
              (QSet<QString>{"zhang@kelvora.test", "li@kelvora.test,li2@kelvora.test"}));
}

// The first tick comes in the last second of 07:59; its pause before the
// pass runs into 08:00. The pass still serves the tick's minute: the
// operators due at 08:00 get their mail, and so does the one due at 08:01,
// whose minute the clock has reached. The next tick sends nobody twice.
TEST_P(ReminderMail, AFirstTickAtTheEndOfAMinuteMissesNobodyOfThatMinute)
{
    service->ServiceStart();
    service->Timer1.stop();
    service->connectPauseMs = 400;
    Clock::setFixed(at(2026, 3, 2, 7, 59, 59));
    QTimer::singleShot(100, [this] { Clock::setFixed(at(2026, 3, 2, 8, 0, 1)); });
    service->Timer1Timer();
    EXPECT_EQ(recipientsOfAll(),
              (QStringList{"zhang@kelvora.test", "li@kelvora.test,li2@kelvora.test",
                           "wang@kelvora.test"}))
        << log.join('\n').toStdString();
    service->connectPauseMs = 0;
    Clock::setFixed(at(2026, 3, 2, 8, 1, 0));
    service->Timer1Timer();
    EXPECT_EQ(peer.mails().size(), 3);
}

// SIGUSR1 and SIGUSR2 call these: a continue catches up the minutes missed
// since the last pass, those of its own day only.
TEST_P(ReminderMail, ContinueCatchesUpTheMissedMinutesOfItsOwnDay)
{
    addOperator("孙七", QTime(23, 30), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                "sun@kelvora.test");
    service->ServiceStart();
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 58, 10)), 0);
    Clock::setFixed(at(2026, 3, 2, 7, 58, 40));
    service->ServicePause();
    Clock::setFixed(at(2026, 3, 2, 8, 0, 30));
    service->ServiceContinue();
    // The operators due at 08:00 and 08:01, in the pause and the minute of
    // the continue, get their mail with the first pass.
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 1, 30)), 3);
    EXPECT_EQ(recipientsOfAll(), (QStringList{"zhang@kelvora.test",
                                              "li@kelvora.test,li2@kelvora.test",
                                              "wang@kelvora.test"}));

    // Paused before 孙七's 23:30 and continued the next morning: that day's
    // minutes are caught up, the evening before is not.
    EXPECT_EQ(passAt(at(2026, 3, 2, 23, 0, 10)), 0);
    Clock::setFixed(at(2026, 3, 2, 23, 10, 0));
    service->ServicePause();
    Clock::setFixed(at(2026, 3, 3, 8, 30, 0));
    service->ServiceContinue();
    EXPECT_EQ(passAt(at(2026, 3, 3, 8, 31, 0)), 3);
    const QStringList all = recipientsOfAll();
    ASSERT_EQ(all.size(), 6);
    EXPECT_FALSE(all.contains("sun@kelvora.test"));
}

// The pass runs on the thread of the pop-up and of the signals: their events
// are served while it waits, and a tick that comes meanwhile starts no
// second pass.
TEST_P(ReminderMail, EventsAreServedWhileAPassWaits)
{
    service->rowPauseMs = 1500;
    QElapsedTimer t;
    t.start();
    qint64 servedAt = -1;
    bool passWasRunning = false;
    QTimer::singleShot(100, [&] {
        servedAt = t.elapsed();
        passWasRunning = service->passRunning();
        service->Timer1Timer();
    });
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 2);
    EXPECT_GE(t.elapsed(), 3000);
    ASSERT_GE(servedAt, 0);
    EXPECT_LT(servedAt, 1500);
    EXPECT_TRUE(passWasRunning);
    EXPECT_FALSE(service->passRunning());
    EXPECT_EQ(peer.mails().size(), 2);
}

// The daemon process itself, started without a display as systemd starts it
// before the graphical session: while its first pass waits after a send, a
// signal is served at once, not when the pass ends; when the pop-up is due
// it finds the display the session gave the service manager and shows the
// pop-up there. (The event loop is what matters here, not the database
// kind.)
TEST_P(ReminderMail, DaemonServesSignalsDuringAPassAndFindsTheSessionsDisplay)
{
    if (isPostgres())
        GTEST_SKIP() << "the daemon's event loop is tested on the embedded kind";
    const QString sentrel = QStringLiteral(KELVORA_BINARY_DIR "/app/Sentrel");
    ASSERT_TRUE(QFileInfo(sentrel).isExecutable());
    RunSql(conn, "update login set EMAILFLAG = 0");
    // The first pass starts about 62 s after the start (the minute timer and
    // the 2 s before a pass) and serves the minute after it: one of the two
    // is due then, whichever side of a minute the pass falls on.
    const QDateTime pass = MinuteOf(QDateTime::currentDateTime().addSecs(62));
    addOperator("孙七", pass.addSecs(60).time(), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                "sun@kelvora.test");
    addOperator("周八", pass.addSecs(120).time(), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                "zhou@kelvora.test");
    QTemporaryDir bin;
    const QString systemctl = bin.filePath("systemctl");
    QFile script(systemctl);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncase \"$*\" in *show-environment*) echo QT_QPA_PLATFORM=offscreen;; esac\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVORA_HOME", AppPaths::home());
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    env.insert("SENTREL_SYSTEMCTL", systemctl);
    daemon.setProcessEnvironment(env);
    daemon.start(sentrel, {});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    QString err;
    auto waitFor = [&](const QString& text, int ms) {
        QElapsedTimer t;
        t.start();
        while (!err.contains(text) && t.elapsed() < ms && daemon.state() == QProcess::Running) {
            daemon.waitForReadyRead(100);
            err += QString::fromUtf8(daemon.readAllStandardError());
        }
        return err.contains(text);
    };
    ASSERT_TRUE(waitFor("已向操作员", 100000)) << err.toStdString();
    // The pass now waits 10 s after the send.
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(daemon.processId()), SIGUSR1);
    EXPECT_TRUE(waitFor("服务已暂停", 8000)) << err.toStdString();
    EXPECT_LT(t.elapsed(), 2000);
    // The pop-up, due with the pass, follows it in the session's display.
    EXPECT_TRUE(waitFor("开机提醒：", 30000)) << err.toStdString();
    const QRegularExpressionMatch shown =
        QRegularExpression("提醒窗口在图形显示 offscreen 上显示（进程 (\\d+)）").match(err);
    EXPECT_TRUE(shown.hasMatch()) << err.toStdString();
    if (shown.hasMatch())
        ::kill(static_cast<pid_t>(shown.captured(1).toLongLong()), SIGTERM);
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    EXPECT_TRUE(daemon.waitForFinished(5000));
    EXPECT_EQ(peer.mails().size(), 1);
}

TEST_P(ReminderMail, FailuresAreLoggedWithTheirReasonAndNeverRetriedTheSameDay)
{
    setMailbox(QStringLiteral("wrong-password"), true);
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 0)), 0);
    EXPECT_TRUE(peer.mails().isEmpty());
    const QString joined = log.join('\n');
    EXPECT_TRUE(joined.contains("向操作员“张三”发送提醒邮件失败：")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("535")) << joined.toStdString();
    EXPECT_FALSE(joined.contains("wrong-password"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("ExcelTmp")));

    // One attempt per day: the same minute again sends nothing.
    setMailbox(kMailPassword, true);
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 40)), 0);

    // Sending switched off: no mail and no file.
    setMailbox(kMailPassword, false);
    log.clear();
    EXPECT_EQ(passAt(at(2026, 3, 3, 7, 59, 0)), 0);
    EXPECT_TRUE(peer.mails().isEmpty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("ExcelTmp")));
}

// Any number of daemons on one database: each operator's mail of the day
// is claimed in the database before it is built, and only the daemon whose
// claim holds sends it. Another daemon's claim made in between, a second
// daemon with a record of its own, and a stop that breaks a send off.
TEST_P(ReminderMail, EachOperatorsMailIsClaimedInTheDatabaseOnceADay)
{
    const QString zhang = SelectValue(conn, "select sysid from login where UserName = ?",
                                      {QStringLiteral("张三")}).toString();
    // Claims of long ago go with the first claim of a pass; yesterday's stay.
    RunSql(conn, "insert into MailClaim (OperatorID, SendDay) values (?, '2026-02-27'), "
                 "(?, '2026-03-01')",
           {zhang.toInt(), zhang.toInt()});
    // Another daemon took 张三's mail after this one read the operators.
    RunSql(otherConnection(), "insert into MailClaim (OperatorID, SendDay) values (?, '2026-03-02')",
           {zhang.toInt()});
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 1) << log.join('\n').toStdString();
    EXPECT_EQ(recipientsOfAll(), QStringList{"li@kelvora.test,li2@kelvora.test"});
    EXPECT_TRUE(log.join('\n').contains("操作员“张三”今日的提醒邮件已由其他提醒服务发送"))
        << log.join('\n').toStdString();
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where SendDay = '2026-03-02'")
                  .toInt(),
              2);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where SendDay < '2026-03-01'")
                  .toInt(),
              0);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where SendDay = '2026-03-01'")
                  .toInt(),
              1);

    // A second daemon of another home (no record of its own) in the same
    // minute and the next: nobody twice; the 08:01 operator once.
    auto second = std::make_unique<TSentrelMain>();
    second->Timer1.stop();
    second->rowPauseMs = 0;
    second->connectPauseMs = 0;
    ASSERT_TRUE(QFile::remove(TSentrelMain::PassRecordPath()));
    Clock::setFixed(at(2026, 3, 2, 7, 59, 30));
    EXPECT_EQ(second->SendDueReminderMails(), 0);
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 5)), 1);
    Clock::setFixed(at(2026, 3, 2, 8, 0, 30));
    EXPECT_EQ(second->SendDueReminderMails(), 0);
    EXPECT_EQ(peer.mails().size(), 2);

    // A send that a stop breaks off gives its claim back: the next pass (of
    // either daemon) sends it.
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    std::atomic<bool> stop = false;
    service->stopRequested = [&stop] { return stop.load(); };
    // A server that takes the connection and never answers: the send is
    // under way when the stop comes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RunSql(conn, "update systemset set emailport = ?", {QString::number(silent.serverPort())});
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
    });
    EXPECT_EQ(passAt(at(2026, 3, 3, 7, 59, 0)), 0);
    stopper.join();
    RunSql(conn, "update systemset set emailport = ?", {QString::number(peer.port)});
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where SendDay = '2026-03-03'")
                  .toInt(),
              0);
    Clock::setFixed(at(2026, 3, 3, 7, 59, 30));
    EXPECT_EQ(second->SendDueReminderMails(), 1);
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where SendDay = '2026-03-03'")
                  .toInt(),
              1);
}

TEST_P(ReminderMail, StartTlsIsUsedWhenOfferedAndAnUntrustedCertificateGetsNoPassword)
{
    SmtpPeer tlsPeer;
    ASSERT_TRUE(tlsPeer.start(kMailUser, kMailPassword, true)) << tlsPeer.error().toStdString();
    RunSql(conn, "update systemset set emailport = ?", {QString::number(tlsPeer.port)});
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 0)), 0);
    EXPECT_TRUE(tlsPeer.mails().isEmpty());
    const QString joined = log.join('\n');
    EXPECT_TRUE(joined.contains("向操作员“张三”发送提醒邮件失败：")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("certificate", Qt::CaseInsensitive) ||
                joined.contains("SSL", Qt::CaseInsensitive))
        << joined.toStdString();
}

// Port 465 speaks TLS from the first byte, 587 offers STARTTLS: with the
// peer's certificate trusted the daily mail goes out on both.
TEST_P(ReminderMail, TheMailGoesOutOverTlsOn465AndOverStartTlsOn587)
{
    if (!test::CanListenOnMailPorts())
        GTEST_SKIP() << "the mail ports 465 and 587 need root on this machine";
    const struct
    {
        const char* what;
        SmtpPeer::Tls tls;
        int port;
        QDateTime pass;
    } cases[] = {
        {"TLS from the start on 465", SmtpPeer::Tls::Implicit, 465, at(2026, 3, 2, 7, 59, 0)},
        {"STARTTLS on 587", SmtpPeer::Tls::StartTls, 587, at(2026, 3, 5, 7, 59, 0)},
    };
    for (const auto& c : cases) {
        SmtpPeer tlsPeer;
        ASSERT_TRUE(tlsPeer.start(kMailUser, kMailPassword, c.tls, c.port))
            << tlsPeer.error().toStdString();
        const test::TrustedCertificates trust(tlsPeer.certificate());
        RunSql(conn, "update systemset set emailport = ?", {QString::number(c.port)});
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(passAt(c.pass), 2) << c.what << ": " << log.join('\n').toStdString();
        EXPECT_LT(t.elapsed(), 20000) << c.what;
        EXPECT_EQ(tlsPeer.mails().size(), 2) << c.what;
    }
}

// The daemon stopped part way through a pass and started again the same
// day: the operators of that pass not yet mailed get their mail, once;
// those already mailed get no second one; a send time that passed while no
// daemon ran stays unmailed; a cut-off pass of an earlier day is not
// finished. The record is the owner's only.
TEST_P(ReminderMail, ARestartFinishesTheCutOffPassOfTheSameDayOnce)
{
    addOperator("孙七", QTime(8, 0), "(计量器具分类层次编号 = '01|')", kEveryDepart,
                "sun@kelvora.test");
    auto restart = [this] {
        service = std::make_unique<TSentrelMain>();
        service->Timer1.stop();
        service->rowPauseMs = 0;
        service->connectPauseMs = 0;
        ASSERT_TRUE(service->ConnectDatabase());
    };
    // Stopped during the pause after the first mail of a pass.
    auto cutAfterFirstMail = [this](const QDateTime& moment) {
        const qsizetype before = log.filter("已向操作员").size();
        service->rowPauseMs = 60000;
        service->stopRequested = [this, before] { return log.filter("已向操作员").size() > before; };
        EXPECT_EQ(passAt(moment), 1);
        service.reset();
    };
    const QSet<QString> dueAtEight{"zhang@kelvora.test", "li@kelvora.test,li2@kelvora.test",
                                   "sun@kelvora.test"};

    // Restarted six seconds later: the two left over of 08:00 and the
    // 08:01 operator of the new minute.
    cutAfterFirstMail(at(2026, 3, 2, 7, 59, 0));
    const QFileInfo record(TSentrelMain::PassRecordPath());
    ASSERT_TRUE(record.isFile());
    EXPECT_EQ(record.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                      QFile::WriteOther),
              QFile::Permissions());
    restart();
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 6)), 3) << log.join('\n').toStdString();
    QStringList all = recipientsOfAll();
    EXPECT_EQ(all.size(), 4);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()), dueAtEight + QSet<QString>{"wang@kelvora.test"});
    // Nobody twice: neither the same process nor another restart.
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 40)), 0);
    restart();
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 2, 0)), 0);

    // Restarted five minutes later: the pass is finished, but 王五's 08:01
    // passed while no daemon ran.
    cutAfterFirstMail(at(2026, 3, 3, 7, 59, 0));
    restart();
    EXPECT_EQ(passAt(at(2026, 3, 3, 8, 5, 0)), 2);
    all = recipientsOfAll().mid(4);
    EXPECT_EQ(all.size(), 3);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()), dueAtEight);

    // Cut off on one day and started the next: nothing of the day before.
    cutAfterFirstMail(at(2026, 3, 4, 7, 59, 0));
    restart();
    EXPECT_EQ(passAt(at(2026, 3, 5, 9, 0, 0)), 0);
    EXPECT_EQ(peer.mails().size(), 8);
}

TEST_P(ReminderMail, ScopeWithoutDueInstrumentsGivesCountLinesOfZeroAndNoAttachment)
{
    RunSql(conn, "update login set ItemTreeCode = ? where UserName = ?",
           {QStringLiteral("(计量器具分类层次编号 = '09|')"), QStringLiteral("王五")});
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 0)), 1);
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0]["body"].toString(), "到期器具->共0\r\n外送/内检->共0\r\n详细信息，请参见附件\r\n");
    EXPECT_TRUE(mails[0]["attachments"].toArray().isEmpty());

    // Where the export folder cannot be made the mail still goes, with the
    // closing line alone.
    QFile blocker(AppPaths::inHome("ExcelTmp"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName in (?, ?)",
           {QStringLiteral("张三"), QStringLiteral("李四")});
    EXPECT_EQ(passAt(at(2026, 3, 3, 8, 0, 0)), 1);
    ASSERT_EQ(peer.mails().size(), 2);
    EXPECT_EQ(peer.mails()[1]["body"].toString(), "详细信息，请参见附件\r\n");
}

// Two mailed items whose names clean to one file name each send their own
// spreadsheet with their own rows.
TEST_P(ReminderMail, ItemsWhoseNamesCleanAlikeSendTheirOwnSpreadsheets)
{
    addItem(4, "外送_内检", "select count(*) as countstr from 器具库 where 有效日期<=curdate",
            "select 计量器具名称 from 器具库 where 有效日期<=curdate order by 计量器具编号", true);
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 1) << log.join('\n').toStdString();
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 1);
    const QString stamp = QStringLiteral("(2026年03月02日 07时59分02秒)");
    const QJsonArray files = mails[0]["attachments"].toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[1]["name"].toString(), "外送_内检" + stamp + ".xls");
    EXPECT_EQ(files[2]["name"].toString(), "外送_内检" + stamp + "(2).xls");
    const QStringList first = xlsRows(files[1]["file"].toString());
    const QStringList second = xlsRows(files[2]["file"].toString());
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(first[0].toLower(), "计量器具编号");
    EXPECT_EQ(first[1], "I1");
    EXPECT_EQ(second[0].toLower(), "计量器具名称");
    EXPECT_EQ(second[1], "器具I1");
}

// The operator's flags admit the instruments without a class or a
// department to his mail as they do to his lists.
TEST_P(ReminderMail, TheScopeFlagsAdmitInstrumentsWithoutAClassOrADepartment)
{
    addInstrument("I4", "02|", "");
    addInstrument("I5", "", "02|");
    const struct
    {
        int classes, departs;
        const char* body;
    } cases[] = {
        {0, 0, "到期器具->共1\r\n外送/内检->共1\r\n详细信息，请参见附件\r\n"},
        {0, 1, "到期器具->共2\r\n外送/内检->共2\r\n详细信息，请参见附件\r\n"},
        {1, 1, "到期器具->共3\r\n外送/内检->共3\r\n详细信息，请参见附件\r\n"},
    };
    int day = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        RunSql(conn, "update login set UNItemTypeFlag = ?, UNDepartFlag = ? where UserName = ?",
               {c.classes, c.departs, QStringLiteral("李四")});
        const qsizetype before = peer.mails().size();
        passAt(at(2026, 3, day++, 7, 59, 2));
        QString body;
        for (qsizetype i = before; i < peer.mails().size(); ++i)
            if (strings(peer.mails()[i]["rcpt_tos"]).contains("li@kelvora.test"))
                body = peer.mails()[i]["body"].toString();
        EXPECT_EQ(body, c.body) << log.join('\n').toStdString();
    }
}

TEST_P(ReminderMail, ConnectDatabaseReadsTheDaemonsOwnAccountAndHost)
{
    if (isPostgres()) {
        const IniFile ini = DbServerSetIni();
        // Without a host of its own the daemon takes the data module's.
        ASSERT_TRUE(ini.deleteKey("DBLink", "HostAddress"));
        EXPECT_TRUE(service->ConnectDatabase());
        EXPECT_EQ(service->Bast1.DBObject(), pPostgres);
        ASSERT_TRUE(WriteSecret(ini, setkeys::LinkPassword, QStringLiteral("not-the-password")));
        log.clear();
        EXPECT_FALSE(service->ConnectDatabase());
        EXPECT_FALSE(service->connected());
        EXPECT_FALSE(log.join('\n').contains("not-the-password"));
        // The settings file is only read, never rewritten.
        EXPECT_TRUE(ReadSetting(ini, setkeys::LinkPassword).startsWith("{enc}"));
        ASSERT_TRUE(WriteSecret(ini, setkeys::LinkPassword, pg->password));
        ASSERT_TRUE(ini.writeString("DBLink", "HostAddress", "127.0.0.1:1"));
        EXPECT_FALSE(service->ConnectDatabase());
        tickWithoutDatabase();
        // A home whose set-up wrote no account of the daemon's: the
        // desktop's account of set.ini.
        ASSERT_TRUE(ini.deleteKey("DBLink", "HostAddress"));
        ASSERT_TRUE(ini.deleteKey("DBLink", "username"));
        ASSERT_TRUE(ini.deleteKey("DBLink", "PW"));
        EXPECT_TRUE(service->ConnectDatabase()) << log.join('\n').toStdString();
    } else {
        EXPECT_EQ(service->Bast1.DBObject(), pSQLite);
        ASSERT_TRUE(QFile::rename(AppPaths::workingDatabase(), AppPaths::workingDatabase() + ".x"));
        EXPECT_FALSE(service->ConnectDatabase());
        // No empty database is made in its place.
        EXPECT_FALSE(QFileInfo::exists(AppPaths::workingDatabase()));
        tickWithoutDatabase();
        ASSERT_TRUE(QFile::rename(AppPaths::workingDatabase() + ".x", AppPaths::workingDatabase()));
    }
}

TEST_P(ReminderMail, PopupShowsTheServiceLoginsFirstEightLinesOrTheLoginFailure)
{
    const IniFile ini = isPostgres() ? DbServerSetIni() : SetIni();
    RunSql(conn, "update login set PW = ? where UserName = ?",
           {HashPassword("pw-张三"), QStringLiteral("张三")});
    RunSql(conn, "update login set PW = ? where UserName = ?",
           {HashPassword("-1"), QStringLiteral("王五")});
    for (int id = 4; id <= 10; ++id)
        addItem(id, QString("项目%1").arg(id), "select count(*) as countstr from 器具库",
                "select 计量器具编号 from 器具库", true);
    QList<QStringList> shown;
    service->showReminder = [&shown](const QStringList& lines) { shown << lines; };
    Clock::setFixed(at(2026, 3, 2, 9, 0, 0));

    ASSERT_TRUE(ini.writeString("ServiceLogin", "username", "张三"));
    ASSERT_TRUE(WriteSecret(ini, setkeys::ServicePassword, "pw-张三"));
    service->ServiceStart();
    service->Timer2Timer();
    ASSERT_EQ(shown.size(), 1);
    // Nine count lines within his scope: the first eight.
    EXPECT_EQ(shown[0], (QStringList{"到期器具->共1", "外送/内检->共1", "项目4->共1", "项目5->共1",
                                     "项目6->共1", "项目7->共1", "项目8->共1", "项目9->共1"}));
    EXPECT_FALSE(service->Timer2.isActive());

    struct Case
    {
        const char* what;
        QString user;
        QString storedPassword;
    };
    const Case failures[] = {
        {"wrong password", "张三", "{enc}" + CryptString("other", "encrypt")},
        {"no such operator", "nobody", "{enc}" + CryptString("pw-张三", "encrypt")},
        // "-1" is what a failed decryption gives: it never matches.
        {"undecipherable password", "王五", "{enc}not-a-cipher"},
        {"password in the clear", "张三", "pw-张三"},
    };
    for (const Case& c : failures) {
        shown.clear();
        ASSERT_TRUE(ini.writeString("ServiceLogin", "username", c.user));
        ASSERT_TRUE(ini.writeString("ServiceLogin", "pw", c.storedPassword));
        service->Timer2Timer();
        EXPECT_EQ(shown, QList<QStringList>{QStringList{"用户名或者密码错误！"}}) << c.what;
    }

    // After a stop the job shows nothing.
    shown.clear();
    service->ServiceStop();
    service->Timer2Timer();
    EXPECT_TRUE(shown.isEmpty());
}

// An attachment that cannot be written (its name is taken by a folder) is
// not named, and the body says so plainly next to its count; the other
// item's attachment still goes.
TEST_P(ReminderMail, AnAttachmentThatCannotBeWrittenIsSaidInTheBody)
{
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    const QString name = QStringLiteral("到期器具(2026年03月02日 07时59分02秒).xls");
    ASSERT_TRUE(QDir().mkpath(AppPaths::inHome("ExcelTmp/" + name)));
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 1) << log.join('\n').toStdString();
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0]["body"].toString(),
              "到期器具->共1\r\n到期器具的详细信息无法写入附件（文件“" + name +
                  "”写入失败），请在程序中查询\r\n外送/内检->共1\r\n详细信息，请参见附件\r\n");
    const QJsonArray files = mails[0]["attachments"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]["name"].toString(), "外送_内检(2026年03月02日 07时59分02秒).xls");
    EXPECT_TRUE(log.join('\n').contains("无法写入附件 " + name)) << log.join('\n').toStdString();
}

// An item of 70,000 rows and more, beyond one worksheet: the attachment
// holds every row, continued on a second worksheet under the same titles,
// and the mail says what the body always says.
TEST_P(ReminderMail, AnItemBeyondOneWorksheetIsAttachedWhole)
{
    RunSql(conn,
           "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号, 使用部门层次编号, "
           "有效日期, 维修检定状态) "
           "with recursive n(i) as (select 1 union all select i + 1 from n where i < 70000) "
           "select 'M' || (100000 + i), '器具', '01|', '01|', ?, '正常' from n",
           {QDateTime(QDate(2026, 3, 10), QTime(0, 0))});
    ASSERT_EQ(SelectValue(conn, "select count(*) from 器具库 where 计量器具分类层次编号 = '01|'").toInt(),
              70001);
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 2) << log.join('\n').toStdString();
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 2);
    const QJsonObject zhang = mails[0];
    ASSERT_EQ(strings(zhang["rcpt_tos"]), QStringList{"zhang@kelvora.test"});
    EXPECT_EQ(zhang["body"].toString(),
              "到期器具->共70001\r\n外送/内检->共70001\r\n详细信息，请参见附件\r\n");
    EXPECT_FALSE(log.join('\n').contains("无法写入附件")) << log.join('\n').toStdString();
    const QJsonArray files = zhang["attachments"].toArray();
    ASSERT_EQ(files.size(), 2);
    const QList<QStringList> sheets = xlsSheetRows(files[0]["file"].toString());
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].size(), 65536);
    EXPECT_EQ(sheets[1].size(), 70001 - 65535 + 1);
    QStringList numbers;
    for (const QStringList& sheet : sheets) {
        ASSERT_FALSE(sheet.isEmpty());
        EXPECT_EQ(sheet[0].toLower(), "计量器具编号,计量器具名称,有效日期");
        for (qsizetype r = 1; r < sheet.size(); ++r)
            numbers << sheet[r].section(',', 0, 0);
    }
    EXPECT_EQ(sheets[1].last(), "M170000,器具,2026-03-10");
    QStringList expected{"I1"};
    for (int i = 1; i <= 70000; ++i)
        expected << QString("M%1").arg(100000 + i);
    EXPECT_EQ(numbers, expected);
}

// A claim says who made it; one never marked sent goes to the next pass
// when its daemon is gone: a process of this home (one daemon runs per
// home) at once, a daemon of another home once the bound has passed. A
// young claim of another home holds the mail until that daemon sends it or
// gives it back (its send failed); a claim marked sent is never sent again.
TEST_P(ReminderMail, AClaimWhoseDaemonIsGoneOrWhoseMailWasNotSentGoesToTheNextPass)
{
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    const int zhang = SelectValue(conn, "select sysid from login where UserName = ?",
                                  {QStringLiteral("张三")})
                          .toInt();
    const QString home = service->identity().claimant;
    ASSERT_TRUE(home.endsWith(AppPaths::home())) << home.toStdString();
    auto claim = [&](const QString& day, const QString& claimant, const QString& token,
                     const QDateTime& claimedAt, int sent) {
        RunSql(otherConnection(),
               "insert into MailClaim (OperatorID, SendDay, Claimant, ClaimToken, ClaimedAt, Sent) "
               "values (?, ?, ?, ?, ?, ?)",
               {zhang, day, claimant, token, TBast::DateTimeText(claimedAt), sent});
    };
    auto claimRow = [&](const QString& day) {
        return SelectRows(otherConnection(),
                          "select Claimant, ClaimToken, Sent from MailClaim where SendDay = ?", {day});
    };
    struct Case
    {
        const char* what;
        QString day;
        QString claimant;
        QDateTime claimedAt;
        int sent;
        int mails; // sent by the pass at 07:59:05
    };
    const Case cases[] = {
        {"a process of this home that died", "2026-03-02", home, at(2026, 3, 2, 7, 59, 1), 0, 1},
        {"another home's, older than the bound", "2026-03-03", "other:/home/b",
         at(2026, 3, 3, 7, 44, 0), 0, 1},
        {"another home's, marked sent", "2026-03-04", "other:/home/b", at(2026, 3, 4, 7, 59, 1), 1,
         0},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        claim(c.day, c.claimant, "token-of-" + c.day, c.claimedAt, c.sent);
        const QDate day = QDate::fromString(c.day, Qt::ISODate);
        EXPECT_EQ(passAt(QDateTime(day, QTime(7, 59, 5))), c.mails) << log.join('\n').toStdString();
        total += c.mails;
        EXPECT_EQ(peer.mails().size(), total);
        const QList<QSqlRecord> row = claimRow(c.day);
        ASSERT_EQ(row.size(), 1);
        EXPECT_EQ(row[0].value("Sent").toInt(), 1);
        if (c.mails) {
            EXPECT_EQ(row[0].value("Claimant").toString(), home);
            EXPECT_EQ(row[0].value("ClaimToken").toString(), service->identity().token);
        }
    }
    EXPECT_TRUE(log.join('\n').contains("操作员“张三”今日的提醒邮件已由其他提醒服务发送"));

    // Another home's daemon at it just now: the mail waits, pass after
    // pass, and goes as soon as that daemon gives the claim back (its
    // server refused the mail); the claim is then this daemon's, marked sent.
    claim("2026-03-05", "other:/home/b", "busy", at(2026, 3, 5, 7, 59, 0), 0);
    log.clear();
    EXPECT_EQ(passAt(at(2026, 3, 5, 7, 59, 5)), 0);
    EXPECT_TRUE(log.join('\n').contains("操作员“张三”今日的提醒邮件正由其他提醒服务发送"))
        << log.join('\n').toStdString();
    EXPECT_EQ(passAt(at(2026, 3, 5, 8, 0, 5)), 0);
    RunSql(otherConnection(), "delete from MailClaim where ClaimToken = 'busy'");
    EXPECT_EQ(passAt(at(2026, 3, 5, 8, 1, 5)), 1) << log.join('\n').toStdString();
    EXPECT_EQ(passAt(at(2026, 3, 5, 8, 2, 5)), 0);
    EXPECT_EQ(claimRow("2026-03-05").value(0).value("ClaimToken").toString(),
              service->identity().token);

    // Held past the bound by a daemon that never came back: taken over.
    claim("2026-03-06", "other:/home/b", "stuck", at(2026, 3, 6, 7, 59, 0), 0);
    EXPECT_EQ(passAt(at(2026, 3, 6, 7, 59, 5)), 0);
    EXPECT_EQ(passAt(at(2026, 3, 6, 8, 13, 0)), 0);
    EXPECT_EQ(passAt(at(2026, 3, 6, 8, 14, 0)), 1);
    // A waiting mail of a day that is over is not sent the next day.
    claim("2026-03-07", "other:/home/b", "late", at(2026, 3, 7, 7, 59, 0), 0);
    EXPECT_EQ(passAt(at(2026, 3, 7, 7, 59, 5)), 0);
    EXPECT_EQ(passAt(at(2026, 3, 8, 7, 0, 0)), 0);
    EXPECT_EQ(peer.mails().size(), total + 2);
}

// A send the server refused gives the claim back: a daemon that reads the
// mailbox right sends the operator's one mail; the daemon that failed does
// not try again that day.
TEST_P(ReminderMail, AFailedSendLeavesTheMailToADaemonThatCanSendIt)
{
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    setMailbox(QStringLiteral("wrong-password"), true);
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 0)), 0);
    EXPECT_TRUE(log.join('\n').contains("535")) << log.join('\n').toStdString();
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim").toInt(), 0);

    setMailbox(kMailPassword, true);
    auto second = std::make_unique<TSentrelMain>();
    second->Timer1.stop();
    second->rowPauseMs = 0;
    second->connectPauseMs = 0;
    ASSERT_TRUE(QFile::remove(TSentrelMain::PassRecordPath()));
    Clock::setFixed(at(2026, 3, 2, 7, 59, 30));
    EXPECT_EQ(second->SendDueReminderMails(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 40)), 0);
    EXPECT_EQ(peer.mails().size(), 1);
}

// The password an earlier version stored under this installation's key is
// sent with, then kept under the database's key, which every installation
// reads. One under another installation's key reads to nothing anybody
// typed: it is never sent to the server, and the mail is left to the
// daemon that reads it; nothing is claimed.
TEST_P(ReminderMail, AnEarlierFormPasswordIsSentWhereItIsReadAndThenStoredSharedOnly)
{
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    // Another installation's key (the first of a few that this one reads to
    // characters nobody types, as nearly every other key does).
    QString foreign;
    for (int i = 0; i < 20 && foreign.isEmpty(); ++i) {
        const QString cipher = CryptStringWithPhrase("AnotherInstallationKey" + QByteArray::number(i),
                                                     kMailPassword, QStringLiteral("encrypt"));
        if (DecipherSharedSecret(conn, cipher) == "-1")
            foreign = cipher;
    }
    ASSERT_FALSE(foreign.isEmpty());
    RunSql(conn, "update systemset set emailpw = ?", {foreign});
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 0)), 0);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(log.join('\n').contains("向操作员“张三”发送提醒邮件失败：发件邮箱的密码无法解密"))
        << log.join('\n').toStdString();
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim").toInt(), 0);
    EXPECT_EQ(SelectValue(otherConnection(), "select emailpw from systemset").toString(), foreign);

    // This installation's earlier form.
    const QString earlier = CryptString(kMailPassword, QStringLiteral("encrypt"));
    RunSql(conn, "update systemset set emailpw = ?", {earlier});
    EXPECT_EQ(passAt(at(2026, 3, 3, 7, 59, 0)), 1) << log.join('\n').toStdString();
    const QString stored = SelectValue(otherConnection(), "select emailpw from systemset").toString();
    EXPECT_TRUE(IsSharedSecretForm(stored)) << stored.toStdString();
    EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kMailPassword);
    EXPECT_FALSE(log.join('\n').contains(kMailPassword));
    // The next day's mail goes with the shared form.
    EXPECT_EQ(passAt(at(2026, 3, 4, 7, 59, 0)), 1);
    EXPECT_EQ(peer.mails().last()["login"].toArray().at(1).toString(), kMailPassword);
}

// A database no desktop has upgraded yet: without the claim and key tables,
// or with the claim table of the version before the claimant columns, the
// daemon makes what it needs, as the login's upgrade would, and mails.
TEST_P(ReminderMail, ADatabaseNotYetUpgradedGetsWhatTheDaemonNeedsAndTheMailGoes)
{
    struct Case
    {
        const char* what;
        QStringList statements;
        QDateTime pass;
    };
    const Case cases[] = {
        {"no claim and key tables", {"drop table MailClaim", "drop table DatabaseKey"},
         at(2026, 3, 2, 7, 59, 0)},
        {"the claim table without its claimant",
         {"drop table MailClaim", "create table MailClaim (OperatorID int not null, SendDay varchar(10) not null)",
          "create unique index ux_mailclaim_operator_day on MailClaim (OperatorID, SendDay)"},
         at(2026, 3, 3, 7, 59, 0)},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.statements)
            RunSql(otherConnection(), sql);
        // A daemon started anew on it, as after an update.
        service = std::make_unique<TSentrelMain>();
        service->Timer1.stop();
        service->rowPauseMs = 0;
        service->connectPauseMs = 0;
        ASSERT_TRUE(service->ConnectDatabase());
        EXPECT_EQ(passAt(c.pass), 2) << log.join('\n').toStdString();
        total += 2;
        EXPECT_EQ(peer.mails().size(), total);
        for (const char* column : {"Claimant", "ClaimToken", "ClaimedAt", "Sent"})
            EXPECT_TRUE(ColumnExists(otherConnection(), "MailClaim", column)) << column;
        EXPECT_EQ(SelectValue(otherConnection(),
                              "select count(*) from MailClaim where SendDay = ? and Sent = 1",
                              {c.pass.date().toString(Qt::ISODate)})
                      .toInt(),
                  2);
        // The unique claim is kept: a second claim of the same mail is refused.
        EXPECT_THROW(RunSql(otherConnection(),
                            "insert into MailClaim (OperatorID, SendDay) select OperatorID, SendDay "
                            "from MailClaim where SendDay = ?",
                            {c.pass.date().toString(Qt::ISODate)}),
                     DbError);
        EXPECT_TRUE(TableExists(otherConnection(), "DatabaseKey"));
    }
    // The password was this installation's earlier form: it is now shared.
    EXPECT_TRUE(IsSharedSecretForm(
        SelectValue(otherConnection(), "select emailpw from systemset").toString()));
}

// Only a whole mail goes: a pass that cannot read a reminder item (its
// statement fails) sends nothing and gives the claim back; the next pass
// sends the mail with every item.
TEST_P(ReminderMail, APassThatCannotReadEveryItemLeavesTheMailToTheNextPass)
{
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    addItem(4, "延期器具",
            "select count(*) as countstr from 器具库 where 有效日期<=curdate and 延期标记 is null",
            "select 计量器具编号 from 器具库 where 有效日期<=curdate and 延期标记 is null", true);
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 0);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(log.join('\n').contains("操作员“张三”的提醒邮件没有发送：有提醒项目未能读取，下一轮再试"))
        << log.join('\n').toStdString();
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim").toInt(), 0);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("ExcelTmp")));
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 2)), 0);

    RunSql(otherConnection(), "alter table 器具库 add column 延期标记 int");
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 1, 2)), 1) << log.join('\n').toStdString();
    ASSERT_EQ(peer.mails().size(), 1);
    EXPECT_EQ(peer.mails()[0]["body"].toString(),
              "到期器具->共1\r\n外送/内检->共1\r\n延期器具->共1\r\n详细信息，请参见附件\r\n");
    EXPECT_EQ(peer.mails()[0]["attachments"].toArray().size(), 3);
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 2, 2)), 0);
}

// The server session cut (a server restart, pg_terminate_backend) while
// the daemon counts an item: nothing goes that pass; the daemon connects
// anew and the next pass sends the whole mail, once.
TEST_P(ReminderMail, ASessionCutWhileCountingSendsTheWholeMailWithTheNextPass)
{
    if (!isPostgres())
        GTEST_SKIP() << "a server session is the server kind's";
    RunSql(conn, "update login set EMAILFLAG = 0 where UserName <> ?", {QStringLiteral("张三")});
    // Another program holds the register: the daemon's count waits on it.
    QSqlDatabase holder = otherConnection();
    ASSERT_TRUE(holder.transaction());
    RunSql(holder, "lock table 器具库 in access exclusive mode");
    std::atomic<bool> cut = false;
    std::atomic<bool> counting = false;
    std::thread terminator([this, &cut, &counting] {
        const QString name = "terminator";
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", name);
            admin.setHostName(pg->host);
            admin.setPort(pg->port);
            admin.setUserName(pg->user);
            admin.setPassword(pg->password);
            admin.setDatabaseName(pgDatabase);
            if (admin.open()) {
                for (int i = 0; i < 600 && !cut; ++i) {
                    // The session that waits for the register.
                    const QList<QSqlRecord> waiting = SelectRows(
                        admin,
                        "select pid, query from pg_stat_activity where datname = current_database() "
                        "and pid <> pg_backend_pid() and wait_event_type = 'Lock' limit 1");
                    if (!waiting.isEmpty()) {
                        counting = waiting[0].value(1).toString().contains("countstr");
                        SelectValue(admin, "select pg_terminate_backend(?)",
                                    {waiting[0].value(0).toInt()});
                        cut = true;
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
                admin.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    EXPECT_EQ(passAt(at(2026, 3, 2, 7, 59, 2)), 0);
    terminator.join();
    holder.rollback();
    ASSERT_TRUE(cut);
    EXPECT_TRUE(counting);
    EXPECT_EQ(peer.connections(), 0) << log.join('\n').toStdString();
    EXPECT_TRUE(log.join('\n').contains("下一轮再试")) << log.join('\n').toStdString();

    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 0, 2)), 1) << log.join('\n').toStdString();
    ASSERT_EQ(peer.mails().size(), 1);
    EXPECT_EQ(peer.mails()[0]["body"].toString(),
              "到期器具->共1\r\n外送/内检->共1\r\n详细信息，请参见附件\r\n");
    EXPECT_EQ(SelectValue(otherConnection(), "select count(*) from MailClaim where Sent = 1").toInt(), 1);
    EXPECT_EQ(passAt(at(2026, 3, 2, 8, 1, 2)), 0);
}

// The daemon only reads the settings files: a home without its key file
// gets none from it, whatever it deciphers.
TEST_P(ReminderMail, TheDaemonMakesNoKeyFile)
{
    const QString keyFile = AppPaths::inHome("db/cipher.key");
    ASSERT_TRUE(QFile::remove(keyFile));
    const IniFile ini = isPostgres() ? DbServerSetIni() : SetIni();
    ASSERT_TRUE(ini.writeString("ServiceLogin", "username", "张三"));
    ASSERT_TRUE(ini.writeString("ServiceLogin", "pw", "{enc}" + CryptStringWithPhrase("gone", "pw", "encrypt")));
    TSentrelMain fresh;
    fresh.Timer1.stop();
    fresh.ConnectDatabase();
    QStringList lines;
    fresh.CollectPopupLines(&lines);
    EXPECT_FALSE(QFileInfo::exists(keyFile));
}

KELVORA_DB_TEST_SUITE(ReminderMail);

TEST(ExportFolder, ClearFolderRemovesNestedFilesAndEnsureMakesItAgain)
{
    test::TempHome home;
    const QString folder = TSentrelMain::EnsureExportFolder();
    ASSERT_EQ(folder, AppPaths::inHome("ExcelTmp"));
    ASSERT_TRUE(QDir().mkpath(folder + "/sub/deeper"));
    QFile f(folder + "/sub/deeper/a.xls");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TSentrelMain::ClearFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(TSentrelMain::EnsureExportFolder(), folder);
    // A file in the folder's place: the folder cannot be made.
    TSentrelMain::ClearFolder(folder);
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(TSentrelMain::EnsureExportFolder(), "-1");
}

// Whatever the umask, the export folder and the attachments in it are the
// owner's only, also a folder an older version made readable to others.
TEST(ExportFolder, FolderAndAttachmentsAreOwnerOnly)
{
    test::TempHome home;
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(QDir().mkpath(AppPaths::inHome("ExcelTmp")));
    const QString folder = TSentrelMain::EnsureExportFolder();
    ASSERT_EQ(folder, AppPaths::inHome("ExcelTmp"));
    const QString file = folder + "/到期器具.xls";
    QSqlRecord row;
    row.append(QSqlField("计量器具编号", QMetaType(QMetaType::QString)));
    row.setValue(0, "I1");
    const bool written = TSentrelMain::ExportGridToXls(RecordGrid({row}), file);
    ::umask(previous);
    ASSERT_TRUE(written);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(QFileInfo(folder).permissions() & QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFile::Permissions());
}

} // namespace
