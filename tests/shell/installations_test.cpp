// Several installations (home folders) on one database, each with its own
// key file, and the real daemon program beside them: the sender mailbox
// saved from one installation is used by the daemon of another, two daemons
// mail each operator once, the pop-up's service login follows the login's
// name rule, and an idle daemon leaves the SQLite file to compaction and
// restore.
#include "calibration/noticemail.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cryptstring.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/sharedsecret.h"
#include "core/sqlutil.h"
#include "shell/databack.h"
#include "shell/widgets/databackfrm.h"
#include "shell/widgets/emailsetfrm.h"
#include "shell/widgets/syssetfrm.h"
#include "core/widgets/netdbsetfrm.h"
#include "tests/support/smtppeer.h"
#include "tests/support/windowtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QSqlRecord>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

const QString kSentrel = QStringLiteral(KELVORA_BINARY_DIR "/app/Sentrel");
const QString kAddress = QStringLiteral("sender@kelvora.test");
const QString kMailPassword = QStringLiteral("mailbox-口令-1");

QString FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The daemon program of one home folder, its messages collected.
class Daemon
{
public:
    Daemon(const QString& home, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.start(kSentrel, args);
        m_process.waitForStarted(10000);
    }
    ~Daemon()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits until the messages hold the text; false after the time.
    bool waitFor(const QString& text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!log().contains(text) && t.elapsed() < ms && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        return log().contains(text);
    }
    QString log()
    {
        m_process.waitForReadyRead(0);
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Killed at once (SIGKILL), as by a power cut.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool stop()
    {
        m_process.terminate();
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_log;
};

// Whether the process has the file open (a descriptor naming it).
bool HoldsFile(qint64 pid, const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        if (link == target)
            return true;
    }
    return false;
}

// Waits until the wall clock's seconds are below 45, so that a daemon
// started now ticks first in the next minute and serves the minute after.
QTime SendTimeOfADaemonStartedNow()
{
    while (QTime::currentTime().second() >= 45)
        QThread::msleep(200);
    const QTime now = QTime::currentTime();
    return QTime(now.hour(), now.minute()).addSecs(120);
}

} // namespace

class Installations : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QFileInfo(kSentrel).isExecutable()) << kSentrel.toStdString();
        homeA = AppPaths::home();
        // The start-up reminder's entry goes to a folder of the test's.
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        if (isPostgres()) {
            // The daemon reads its own account of the server.
            const IniFile ini = DbServerSetIni();
            ASSERT_TRUE(ini.writeString("DBLink", "username", pg->user));
            ASSERT_TRUE(WriteSecret(ini, setkeys::LinkPassword, pg->password));
            ASSERT_TRUE(ini.writeString("DBLink", "HostAddress", pg->address()));
        }
        ASSERT_TRUE(peer.start(kAddress, kMailPassword)) << peer.error().toStdString();
    }
    void TearDown() override
    {
        qputenv("KELVORA_HOME", homeA.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", previousConfig);
        test::WindowTest::TearDown();
    }

    // A second installation on the same database: a home of its own with its
    // own settings, its own key file and its own server password enciphered
    // under it; on SQLite its working file is the first one's.
    QString makeSecondInstallation()
    {
        const QString b = homeB.path();
        QDir(b).mkpath("db");
        qputenv("KELVORA_HOME", b.toLocal8Bit());
        if (isPostgres()) {
            const IniFile set = SetIni();
            set.writeString("DBSet", "DataType", "PGSQL");
            set.writeString("DBSet", "HostAddress", pg->address());
            const IniFile server = DbServerSetIni();
            server.writeString("DBLink", "username", pg->user);
            WriteSecret(server, setkeys::LinkPassword, pg->password);
        } else {
            SetIni().writeString("DBSet", "DataType", "SQLITE");
            QFile::link(homeA + "/db/Halvern.db", b + "/db/Halvern.db");
        }
        CipherPassPhrase(); // the installation's own key file
        qputenv("KELVORA_HOME", homeA.toLocal8Bit());
        return b;
    }

    // The sender mailbox as the operator saves it in home A's window:
    // typed, tested against the peer, confirmed.
    void saveMailboxThroughTheWindow()
    {
        RunSql(db(), "update systemset set senderflag = 1");
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_EmailSet&>(d);
            w.pauseAfterTestMs = 0;
            ASSERT_TRUE(test::typeText(w.Edt_Smtp, "127.0.0.1"));
            ASSERT_TRUE(test::typeText(w.Edt_Port, QString::number(peer.port)));
            ASSERT_TRUE(test::typeText(w.Edt_UserName, kAddress));
            ASSERT_TRUE(test::typeText(w.Edt_PW, kMailPassword));
            ASSERT_TRUE(test::clickButton(w.Btn_Test));
            ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
        });
        ASSERT_EQ(ShowEmailSet(), "0") << messages->texts().join("|").toStdString();
    }

    // A new installation on the server, set up only through its windows:
    // the server set-up window (which gives the home's daemon the account
    // it tested, enciphered) and "开机提醒设置".
    void setUpHomeThroughTheWindows(const QString& home)
    {
        QDir(home).mkpath("db");
        qputenv("KELVORA_HOME", home.toLocal8Bit());
        const std::function<void()> terminate = TFrm_NetDBSet::applicationTerminate();
        TFrm_NetDBSet::applicationTerminate() = [] {};
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_NetDBSet&>(d);
            w.ComboBox1->setEditText(pg->address());
            ASSERT_TRUE(test::typeText(w.RzEdit1, pg->user));
            ASSERT_TRUE(test::typeText(w.RzEdit2, pg->password));
            ASSERT_TRUE(test::clickButton(w.RzBitBtn1));
        });
        ShowNetDBSet();
        TFrm_NetDBSet::applicationTerminate() = terminate;
        EXPECT_TRUE(messages->texts().value(messages->texts().size() - 1).startsWith("连接成功"))
            << messages->texts().join("|").toStdString();
        messages->answer(mb::IdOk);
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
            ASSERT_TRUE(test::typeText(w.Edt_UserName, "admin"));
            ASSERT_TRUE(test::typeText(w.Edt_PW, "pw-服务"));
            test::pressKey(&w, Qt::Key_F5);
        });
        ShowWakeupPlusSet();
        EXPECT_EQ(ReadSetting(DbServerSetIni(), setkeys::ServiceUser), "admin");
        // No password stands in the clear in the home's files.
        for (const QString& file : {SetIni().path(), DbServerSetIni().path()}) {
            const QString text = FileText(file);
            EXPECT_FALSE(text.isEmpty()) << file.toStdString();
            EXPECT_FALSE(text.contains(pg->password)) << file.toStdString();
            EXPECT_FALSE(text.contains("pw-服务")) << file.toStdString();
        }
        qputenv("KELVORA_HOME", homeA.toLocal8Bit());
    }

    void addOperator(const QString& name, const QTime& sendTime, const QString& address)
    {
        RunSql(db(),
               "insert into login (UserName, PopedomName, ItemTreeCode, DepartTreeCode, "
               "EMAILFLAG, ReceiveAddress, SendTime) values (?, '系统管理员', "
               "'(计量器具分类层次编号 like ''%'')', '(使用部门层次编号 like ''%'')', 1, ?, ?)",
               {name, address, QDateTime(QDate(2000, 1, 1), sendTime)});
    }

    // The recipients of the reminder mails (the window's test mail left out).
    QStringList recipients() const
    {
        QStringList out;
        for (const QJsonObject& m : peer.mails())
            if (m["subject"].toString() == "计量工作提醒")
                for (const QJsonValue& r : m["rcpt_tos"].toArray())
                    out << r.toString();
        return out;
    }

    QString homeA;
    QTemporaryDir homeB;
    QTemporaryDir config;
    QByteArray previousConfig;
    test::SmtpPeer peer;
};

KELVORA_DB_TEST_SUITE(Installations);

// The mailbox saved from one installation is kept under the database's key
// and read by every other: the real daemon of the second home mails with
// it. A password of the earlier form stays readable where it was saved.
TEST_P(Installations, TheMailboxSavedFromOneIsUsedByTheDaemonOfAnother)
{
    saveMailboxThroughTheWindow();
    const QString stored = committedValue("select emailpw from systemset").toString();
    EXPECT_TRUE(IsSharedSecretForm(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(kMailPassword));
    EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kMailPassword);

    const QString b = makeSecondInstallation();
    EXPECT_NE(FileText(homeA + "/db/cipher.key"), FileText(b + "/db/cipher.key"));
    const QTime sendTime = SendTimeOfADaemonStartedNow();
    addOperator("张工", sendTime, "zhang@kelvora.test");
    Daemon daemon(b);
    EXPECT_TRUE(daemon.waitFor("已向操作员“张工”发送提醒邮件", 100000))
        << daemon.log().toStdString();
    // The window's test mail, then the daemon's.
    ASSERT_EQ(peer.mails().size(), 2) << daemon.log().toStdString();
    const QJsonObject mail = peer.mails().last();
    EXPECT_EQ(mail["login"].toArray().at(1).toString(), kMailPassword);
    EXPECT_EQ(mail["subject"].toString(), "计量工作提醒");
    EXPECT_EQ(recipients(), QStringList{"zhang@kelvora.test"});
    EXPECT_FALSE(daemon.log().contains(kMailPassword));
    EXPECT_TRUE(daemon.stop());
    // The notice mail of the other desktop sends with it as well.
    qputenv("KELVORA_HOME", b.toLocal8Bit());
    const auto sender = ReadNoticeMailSender(db());
    qputenv("KELVORA_HOME", homeA.toLocal8Bit());
    ASSERT_TRUE(sender.has_value());
    EXPECT_EQ(sender->account.password, kMailPassword);

    // The earlier form, enciphered with home A's own key: A's windows still
    // read it; home B cannot, until the mailbox is saved once more.
    const QString earlier = CryptString(kMailPassword, "encrypt");
    RunSql(db(), "update systemset set emailpw = ?", {earlier});
    runner->then([&](QDialog& d) {
        EXPECT_EQ(static_cast<TFrm_EmailSet&>(d).Edt_PW->text(), kMailPassword);
        d.reject();
    });
    ShowEmailSet();
    qputenv("KELVORA_HOME", b.toLocal8Bit());
    EXPECT_NE(DecipherSharedSecret(db(), earlier), kMailPassword);
    qputenv("KELVORA_HOME", homeA.toLocal8Bit());
}

// Two daemons on one database, each of its own installation: every
// operator due gets exactly one mail; each claim is one row of the day.
TEST_P(Installations, TwoDaemonsMailEachOperatorOnce)
{
    saveMailboxThroughTheWindow();
    const QString b = makeSecondInstallation();
    const QTime sendTime = SendTimeOfADaemonStartedNow();
    const QStringList names{"甲", "乙", "丙"};
    const QStringList addresses{"a@kelvora.test", "b@kelvora.test", "c@kelvora.test"};
    for (int i = 0; i < 3; ++i)
        addOperator(names[i], sendTime, addresses[i]);
    Daemon first(homeA);
    Daemon second(b);
    // Each daemon looks at every operator once: it sends, or finds the
    // mail taken by the other.
    QElapsedTimer t;
    t.start();
    for (Daemon* d : {&first, &second})
        for (const QString& n : names) {
            const QString sent = QStringLiteral("已向操作员“%1”发送提醒邮件").arg(n);
            const QString taken =
                QStringLiteral("操作员“%1”今日的提醒邮件已由其他提醒服务发送").arg(n);
            while (!d->log().contains(sent) && !d->log().contains(taken) && t.elapsed() < 150000)
                d->waitFor(sent, 500);
            EXPECT_TRUE(d->log().contains(sent) != d->log().contains(taken))
                << n.toStdString() << "\n"
                << d->log().toStdString();
        }
    const QStringList to = recipients();
    EXPECT_EQ(to.size(), 3) << to.join(',').toStdString();
    EXPECT_EQ(QSet<QString>(to.begin(), to.end()),
              QSet<QString>(addresses.begin(), addresses.end()));
    EXPECT_EQ(committedCount("select count(*) from MailClaim where SendDay = ?",
                             {Clock::today().toString(Qt::ISODate)}),
              3);
    EXPECT_TRUE(first.stop());
    EXPECT_TRUE(second.stop());
}

// The office's first days on the server: a database of an earlier version
// that no desktop has upgraded yet (no claim and key tables), whose
// mailbox password an earlier version stored under home C's own key. Two
// homes set up only through their windows; each runs its daemon, home D's
// first. D cannot read the password: it sends nothing and leaves the mail;
// C sends each operator his one mail and stores the password in the form
// every installation reads.
TEST_P(Installations, TwoHomesSetUpThroughTheWindowsMailEachOperatorOnceOnAnOlderDatabase)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server set-up is the server kind's";
    QTemporaryDir homeC;
    QTemporaryDir homeD;
    setUpHomeThroughTheWindows(homeC.path());
    setUpHomeThroughTheWindows(homeD.path());
    RunSql(otherConnection(), "drop table MailClaim");
    RunSql(otherConnection(), "drop table DatabaseKey");
    qputenv("KELVORA_HOME", homeC.path().toLocal8Bit());
    const QString earlier = CryptString(kMailPassword, "encrypt");
    qputenv("KELVORA_HOME", homeA.toLocal8Bit());
    RunSql(otherConnection(),
           "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
           "EmailUsernameOK = ?, emailpw = ?, senderflag = 1",
           {QString::number(peer.port), kAddress, kAddress, earlier});

    const QTime sendTime = SendTimeOfADaemonStartedNow();
    const QStringList names{"甲", "乙"};
    const QStringList addresses{"a@kelvora.test", "b@kelvora.test"};
    for (int i = 0; i < 2; ++i)
        addOperator(names[i], sendTime, addresses[i]);
    Daemon d(homeD.path());
    QThread::msleep(1000);
    Daemon c(homeC.path());
    for (const QString& n : names)
        EXPECT_TRUE(c.waitFor(QStringLiteral("已向操作员“%1”发送提醒邮件").arg(n), 150000))
            << c.log().toStdString() << "\n"
            << d.log().toStdString();
    QThread::msleep(2000);
    const QStringList to = recipients();
    EXPECT_EQ(to.size(), 2) << to.join(',').toStdString();
    EXPECT_EQ(QSet<QString>(to.begin(), to.end()),
              QSet<QString>(addresses.begin(), addresses.end()));
    for (const QString& log : {c.log(), d.log()}) {
        EXPECT_FALSE(log.contains("fe_sendauth")) << log.toStdString();
        EXPECT_FALSE(log.contains("no such table")) << log.toStdString();
        EXPECT_FALSE(log.contains(kMailPassword));
        EXPECT_FALSE(log.contains(pg->password));
    }
    EXPECT_EQ(committedCount("select count(*) from MailClaim where SendDay = ? and Sent = 1",
                             {Clock::today().toString(Qt::ISODate)}),
              2);
    // Home D reads the password now.
    const QString stored = committedValue("select emailpw from systemset").toString();
    EXPECT_TRUE(IsSharedSecretForm(stored)) << stored.toStdString();
    qputenv("KELVORA_HOME", homeD.path().toLocal8Bit());
    EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kMailPassword);
    qputenv("KELVORA_HOME", homeA.toLocal8Bit());
    EXPECT_TRUE(c.stop());
    EXPECT_TRUE(d.stop());
}

// A daemon killed (SIGKILL) after it claimed an operator's mail and before
// the mail server took it: the claim names its home and is not marked
// sent; the daemon started again takes it over and the operator gets his
// one whole mail that day.
TEST_P(Installations, ADaemonKilledBetweenItsClaimAndTheSendMailsOnceWhenStartedAgain)
{
    if (!isPostgres())
        GTEST_SKIP() << "the server set-up is the server kind's";
    saveMailboxThroughTheWindow();
    QTemporaryDir homeC;
    setUpHomeThroughTheWindows(homeC.path());
    const QTime sendTime = SendTimeOfADaemonStartedNow();
    addOperator("甲", sendTime, "a@kelvora.test");
    const int items = committedCount(
        "select count(*) from 到期提醒 where 是否邮件提醒 = 1 and 项目名称 is not null and 项目名称 <> ''");
    peer.hold(true);
    {
        Daemon first(homeC.path());
        QElapsedTimer t;
        t.start();
        while (!peer.holding() && t.elapsed() < 150000)
            QThread::msleep(100);
        ASSERT_TRUE(peer.holding()) << first.log().toStdString();
        const QList<QSqlRecord> claim = SelectRows(
            otherConnection(), "select Claimant, ClaimToken, Sent from MailClaim where SendDay = ?",
            {Clock::today().toString(Qt::ISODate)});
        ASSERT_EQ(claim.size(), 1);
        EXPECT_TRUE(claim[0].value(0).toString().endsWith(homeC.path()))
            << claim[0].value(0).toString().toStdString();
        EXPECT_FALSE(claim[0].value(1).toString().isEmpty());
        EXPECT_EQ(claim[0].value(2).toInt(), 0);
        first.kill();
    }
    peer.hold(false);
    QThread::msleep(500);
    EXPECT_TRUE(recipients().isEmpty());

    Daemon again(homeC.path());
    EXPECT_TRUE(again.waitFor("已向操作员“甲”发送提醒邮件", 150000)) << again.log().toStdString();
    EXPECT_FALSE(again.log().contains("已由其他提醒服务发送")) << again.log().toStdString();
    EXPECT_EQ(recipients(), QStringList{"a@kelvora.test"});
    const QJsonObject mail = peer.mails().last();
    const QStringList lines = mail["body"].toString().split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), items + 1) << mail["body"].toString().toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), "详细信息，请参见附件");
    EXPECT_EQ(committedCount("select count(*) from MailClaim where SendDay = ? and Sent = 1",
                             {Clock::today().toString(Qt::ISODate)}),
              1);
    EXPECT_TRUE(again.stop());
}

// The pop-up's service login takes the name as the login window does:
// without regard to case and trimmed; another name is refused.
TEST_P(Installations, ThePopupsServiceLoginMatchesTheNameAsTheLoginDoes)
{
    RunSql(db(), "insert into login (UserName, PopedomName, PW) values ('Zhang', '系统管理员', ?)",
           {HashPassword("pw-1")});
    const struct
    {
        const char* typed;
        bool accepted;
    } cases[] = {{"zhang", true}, {" ZHANG ", true}, {"Zhang", true}, {"zhan", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        messages->answer(mb::IdOk);
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
            // Typed key by key: the blanks around the name stay.
            w.Edt_UserName->setFocus();
            w.Edt_UserName->clear();
            QTest::keyClicks(w.Edt_UserName, QString::fromUtf8(c.typed));
            ASSERT_TRUE(test::typeText(w.Edt_PW, "pw-1"));
            test::pressKey(&w, Qt::Key_F5);
        });
        ShowWakeupPlusSet();
        // In the settings file of the kind, where the daemon reads it.
        ASSERT_EQ(
            ReadSetting(isPostgres() ? DbServerSetIni() : SetIni(), setkeys::ServiceUser).trimmed(),
            QString::fromUtf8(c.typed).trimmed());
        Daemon popup(homeA, {"--popup"});
        EXPECT_TRUE(popup.waitFor("开机提醒：", 20000)) << popup.log().toStdString();
        EXPECT_EQ(popup.log().contains("用户名或者密码错误！"), !c.accepted)
            << popup.log().toStdString();
        if (c.accepted) {
            EXPECT_TRUE(popup.log().contains("->共")) << popup.log().toStdString();
        }
        // While it is shown it holds no database file open.
        if (!isPostgres()) {
            EXPECT_FALSE(HoldsFile(popup.pid(), AppPaths::workingDatabase()));
        }
        EXPECT_TRUE(popup.stop());
    }
}

// The daemon between its passes holds no connection to the SQLite file:
// compaction and restore work while it idles. With another program really
// at work on the file, both say so without naming a program.
TEST_P(Installations, CompactionAndRestoreWorkWhileTheDaemonIdles)
{
    if (isPostgres())
        GTEST_SKIP() << "the file operations are the embedded kind's";
    const QString working = AppPaths::workingDatabase();
    RunSql(db(), "insert into 部门表 (departcode, departname) values ('01', '备份时')");
    const QString backup = homeA + "/b.db";
    ASSERT_TRUE(BackupDatabase(backup));
    RunSql(db(), "update 部门表 set departname = '之后'");

    Daemon daemon(homeA);
    ASSERT_TRUE(daemon.waitFor("服务已启动", 10000)) << daemon.log().toStdString();
    // Its first pass opens the file a minute after the start and closes it
    // when done.
    QElapsedTimer t;
    t.start();
    while (!HoldsFile(daemon.pid(), working) && t.elapsed() < 90000)
        QThread::msleep(50);
    ASSERT_TRUE(HoldsFile(daemon.pid(), working)) << "the first pass never opened the file";
    t.restart();
    while (HoldsFile(daemon.pid(), working) && t.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_FALSE(HoldsFile(daemon.pid(), working)) << "the daemon keeps the file open";

    TFrm_DataBack window;
    window.show();
    ASSERT_TRUE(test::clickButton(window.Btn_Compress));
    ASSERT_EQ(messages->texts(), QStringList{"压缩成功！"});
    messages->clear();
    messages->answerText(backup);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(window.Btn_Restore));
    EXPECT_EQ(messages->texts().value(1), "恢复数据成功！")
        << messages->texts().join("|").toStdString();
    EXPECT_EQ(SelectValue(db(), "select departname from 部门表").toString(), "备份时");
    EXPECT_EQ(daemon.log().count("服务已启动"), 1);

    // Another program at work: the messages say so and name none.
    ASSERT_EQ(SelectValue(otherConnection(), "select count(*) from 部门表").toInt(), 1);
    messages->clear();
    ASSERT_TRUE(test::clickButton(window.Btn_Compress));
    messages->answerText(backup);
    messages->answer(mb::IdOk);
    ASSERT_TRUE(test::clickButton(window.Btn_Restore));
    const QStringList texts = messages->texts();
    ASSERT_EQ(texts.size(), 3) << texts.join("|").toStdString();
    EXPECT_EQ(texts[0], "压缩失败：另一个程序正在使用数据库，请稍后重试！");
    EXPECT_EQ(texts[2], "恢复数据失败：另一个程序正在使用数据库，数据没有恢复，请稍后重试！");
    for (const QString& text : {texts[0], texts[2]})
        EXPECT_FALSE(text.contains("Kelvora") || text.contains("主程序")) << text.toStdString();
    EXPECT_TRUE(daemon.stop());
}
