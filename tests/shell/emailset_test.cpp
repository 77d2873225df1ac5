// The mailbox settings: the test mail against a loopback SMTP peer (full
// address, then the short account name), the save that only tested values
// reach with the password enciphered, and the operator's own reminder-mail
// settings.
#include "calibration/noticemail.h"
#include "core/cryptstring.h"
#include "core/sharedsecret.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "shell/mailboxset.h"
#include "shell/widgets/emailsetfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/smtppeer.h"
#include "tests/support/windowtest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

const QString kAddress = QStringLiteral("sender@example.com");
const QString kPassword = QStringLiteral("s3cret");

// A port on loopback nobody listens on.
int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

TEST(MailboxTest, AgainstTheLoopbackPeer)
{
    test::SmtpPeer full;
    ASSERT_TRUE(full.start(kAddress, kPassword)) << full.error().toStdString();
    test::SmtpPeer shortName;
    ASSERT_TRUE(shortName.start(QStringLiteral("sender"), kPassword)) << shortName.error().toStdString();
    const QString closed = QString::number(ClosedPort());

    struct Case
    {
        const char* what;
        test::SmtpPeer* peer;
        QString port; // empty: the peer's
        QString password;
        MailboxTestOutcome outcome;
        QString userName;
    };
    const QList<Case> cases = {
        {"the full address logs in", &full, {}, kPassword, MailboxTestOutcome::Sent, kAddress},
        {"a server of short names takes the second attempt", &shortName, {}, kPassword,
         MailboxTestOutcome::Sent, QStringLiteral("sender")},
        {"a wrong password", &full, {}, QStringLiteral("wrong"), MailboxTestOutcome::SendFailed, {}},
        {"nobody listens", &full, closed, kPassword, MailboxTestOutcome::ConnectFailed, {}},
        {"an empty port", &full, QStringLiteral(""), kPassword, MailboxTestOutcome::ConnectFailed, {}},
        {"a port of letters", &full, QStringLiteral("abc"), kPassword,
         MailboxTestOutcome::ConnectFailed, {}},
    };
    for (const Case& c : cases) {
        const qsizetype before = c.peer->mails().size();
        const QString port = c.port.isNull() ? QString::number(c.peer->port) : c.port;
        const MailboxTestResult r =
            TestSenderMailbox({QStringLiteral("127.0.0.1"), port, kAddress, c.password});
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.reason.toStdString();
        EXPECT_FALSE(r.reason.contains(c.password)) << c.what;
        const QList<QJsonObject> mails = c.peer->mails();
        if (c.outcome != MailboxTestOutcome::Sent) {
            EXPECT_EQ(mails.size(), before) << c.what;
            continue;
        }
        EXPECT_EQ(r.userName, c.userName) << c.what;
        ASSERT_EQ(mails.size(), before + 1) << c.what;
        const QJsonObject m = mails.last();
        EXPECT_EQ(m["login"].toArray().first().toString(), c.userName) << c.what;
        EXPECT_EQ(m["mail_from"].toString(), kAddress);
        EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), kAddress);
        EXPECT_EQ(m["subject"].toString(), "恭喜您的邮箱设置成功");
        EXPECT_EQ(m["from_name"].toString(), "Kelvora");
        EXPECT_EQ(m["body"].toString(), "恭喜您的邮箱设置成功\r\nKelvora");
    }
}

TEST(MailboxTest, AUserNameWithoutAnAtSignNeverReachesTheServer)
{
    int calls = 0;
    const MailSender counting = [&](const SmtpAccount&, const MailMessage&, QString*, bool*, bool*) {
        ++calls;
        return true;
    };
    const MailboxTestResult r = TestSenderMailbox(
        {QStringLiteral("127.0.0.1"), QStringLiteral("25"), QStringLiteral("sender"), kPassword},
        counting);
    EXPECT_EQ(r.outcome, MailboxTestOutcome::BadUserName);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(MailboxTestMessage(r.outcome), "用户名填写格式不正确，请填写完整EMAIL格式！");

    // Against the real peer, which would take the short name: not even a
    // connection is made.
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("sender"), kPassword)) << peer.error().toStdString();
    const MailboxTestResult real = TestSenderMailbox(
        {QStringLiteral("127.0.0.1"), QString::number(peer.port), QStringLiteral("sender"), kPassword});
    EXPECT_EQ(real.outcome, MailboxTestOutcome::BadUserName);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(peer.mails().isEmpty());
}

TEST(MailboxTest, AWrongPasswordFailsWithTheSendMessageAfterBothAttempts)
{
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
    const MailboxTestResult r = TestSenderMailbox(
        {QStringLiteral("127.0.0.1"), QString::number(peer.port), kAddress, QStringLiteral("wrong")});
    EXPECT_EQ(r.outcome, MailboxTestOutcome::SendFailed) << r.reason.toStdString();
    EXPECT_EQ(MailboxTestMessage(r.outcome), "测试邮件发送失败，请确认邮箱设置的正确性后重试！");
    // Both the full address and the short name were tried, each on a
    // connection of its own.
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_TRUE(peer.mails().isEmpty());
    EXPECT_FALSE(r.reason.contains("wrong"));
}

// Port 465 speaks TLS from the first byte, port 587 offers STARTTLS: with
// the peer's self-signed certificate trusted the test mail goes out on
// both at once; without that trust it fails at once on the certificate,
// and the message says so with the client's reason.
TEST(MailboxTest, TlsFromTheStartOn465AndStartTlsOn587)
{
    if (!test::CanListenOnMailPorts())
        GTEST_SKIP() << "the mail ports 465 and 587 need root on this machine";
    const struct
    {
        const char* what;
        test::SmtpPeer::Tls tls;
        int port;
    } cases[] = {
        {"TLS from the start on 465", test::SmtpPeer::Tls::Implicit, 465},
        {"STARTTLS on 587", test::SmtpPeer::Tls::StartTls, 587},
    };
    for (const auto& c : cases) {
        test::SmtpPeer peer;
        ASSERT_TRUE(peer.start(kAddress, kPassword, c.tls, c.port)) << peer.error().toStdString();
        ASSERT_FALSE(peer.certificate().isEmpty());
        const SenderMailbox mailbox{QStringLiteral("127.0.0.1"), QString::number(c.port), kAddress,
                                    kPassword};
        QElapsedTimer t;
        {
            const test::TrustedCertificates trust(peer.certificate());
            t.start();
            const MailboxTestResult r = TestSenderMailbox(mailbox);
            EXPECT_EQ(r.outcome, MailboxTestOutcome::Sent) << c.what << ": " << r.reason.toStdString();
            EXPECT_LT(t.elapsed(), 10000) << c.what;
            EXPECT_EQ(r.userName, kAddress) << c.what;
            ASSERT_EQ(peer.mails().size(), 1) << c.what;
            EXPECT_EQ(peer.mails().first()["subject"].toString(), "恭喜您的邮箱设置成功");
        }
        const test::TrustedCertificates systemOnly({});
        t.start();
        const MailboxTestResult r = TestSenderMailbox(mailbox);
        EXPECT_LT(t.elapsed(), 10000) << c.what;
        EXPECT_EQ(r.outcome, MailboxTestOutcome::CertificateRefused) << c.what << ": "
                                                                     << r.reason.toStdString();
        EXPECT_TRUE(r.reason.contains("certificate", Qt::CaseInsensitive)) << r.reason.toStdString();
        EXPECT_FALSE(r.reason.contains(kPassword));
        const QString message = MailboxTestMessage(r.outcome, r.reason);
        EXPECT_TRUE(message.startsWith("邮件服务器的安全证书未通过验证，测试邮件没有发出。"))
            << message.toStdString();
        EXPECT_TRUE(message.contains(r.reason)) << message.toStdString();
        EXPECT_EQ(peer.mails().size(), 1) << c.what;
    }
}

// ---- the windows (both kinds) -------------------------------------------------------

class EmailSetWindow : public test::WindowTest
{
};

KELVORA_DB_TEST_SUITE(EmailSetWindow);

TEST_P(EmailSetWindow, OkStaysOffUntilTheValuesShownPassAndSavesThePasswordEnciphered)
{
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
    RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
                 "emailpw = ?",
           {QString::number(peer.port), kAddress, CryptString("old", "encrypt")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailSet&>(d);
        w.pauseAfterTestMs = 0;
        EXPECT_EQ(w.windowTitle(), "发送邮箱设置");
        EXPECT_EQ(w.frame.Lab_Caption->text(), "邮箱设置");
        EXPECT_EQ(w.Edt_PW->text(), "old");
        EXPECT_EQ(w.Edt_PW->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(w.frame.Btn_OK->isEnabled());
        EXPECT_FALSE(w.frame.TB_Next->isVisible());
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        // Letters do not go into the port box.
        QTest::keyClicks(w.Edt_Port, "x");
        EXPECT_EQ(w.Edt_Port->text(), QString::number(peer.port));

        // The stored password is wrong: the send fails, OK stays off and F5 saves nothing.
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_EQ(messages->texts().last(), "测试邮件发送失败，请确认邮箱设置的正确性后重试！");
        EXPECT_FALSE(w.frame.Btn_OK->isEnabled());
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_TRUE(w.isVisible());

        ASSERT_TRUE(test::typeText(w.Edt_PW, kPassword));
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_EQ(messages->texts().last(), "测试成功，已经给您的信箱发送一份邮件，请查收！");
        EXPECT_TRUE(w.frame.Btn_OK->isEnabled());
        EXPECT_EQ(peer.mails().size(), 1);

        // Another value than the tested one turns OK off again; the tested one back on.
        ASSERT_TRUE(test::typeText(w.Edt_Smtp, "localhost"));
        EXPECT_FALSE(w.frame.Btn_OK->isEnabled());
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_TRUE(w.isVisible());
        ASSERT_TRUE(test::typeText(w.Edt_Smtp, "127.0.0.1"));
        EXPECT_TRUE(w.frame.Btn_OK->isEnabled());
        ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ShowEmailSet(), "0");
    const QString stored = committedValue("select emailpw from systemset").toString();
    EXPECT_FALSE(stored.contains(kPassword));
    // Under the database's key, readable by every installation of it.
    EXPECT_TRUE(IsSharedSecretForm(stored)) << stored.toStdString();
    EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kPassword);
    EXPECT_EQ(committedValue("select EmailUsernameOK from systemset").toString(), kAddress);
}

// The database's key: a key another program made first is the one the
// window saves under, and the window makes none of its own; a stored value
// damaged, or one whose key is gone, reads as no password (the box is
// empty), never as another text.
TEST_P(EmailSetWindow, ThePasswordIsSavedUnderTheKeyTheDatabaseHas)
{
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
    RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
                 "emailpw = null",
           {QString::number(peer.port), kAddress});
    // Another desktop made the key first.
    ASSERT_TRUE(EnsureDatabaseKey(otherConnection()));
    const QString key = committedValue("select KeyText from DatabaseKey").toString();
    ASSERT_FALSE(key.isEmpty());
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailSet&>(d);
        w.pauseAfterTestMs = 0;
        EXPECT_TRUE(w.Edt_PW->text().isEmpty());
        ASSERT_TRUE(test::typeText(w.Edt_PW, kPassword));
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
    });
    EXPECT_EQ(ShowEmailSet(), "0");
    EXPECT_EQ(committedCount("select count(*) from DatabaseKey"), 1);
    EXPECT_EQ(committedValue("select KeyText from DatabaseKey").toString(), key);
    const QString stored = committedValue("select emailpw from systemset").toString();
    EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kPassword);
    // Each save draws a new nonce: the same password is never stored alike.
    EXPECT_NE(EncipherSharedSecret(db(), kPassword), EncipherSharedSecret(db(), kPassword));

    const struct
    {
        const char* what;
        QString stored;
    } unreadable[] = {
        {"a changed byte", stored.left(stored.size() - 3) + (stored.endsWith("AAA") ? "BBB" : "AAA")},
        {"cut short", stored.left(12)},
        {"not Base64", "{dbk}***"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecipherSharedSecret(db(), c.stored), "-1");
        RunSql(db(), "update systemset set emailpw = ?", {c.stored});
        runner->then([&](QDialog& d) {
            EXPECT_TRUE(static_cast<TFrm_EmailSet&>(d).Edt_PW->text().isEmpty());
            d.reject();
        });
        ShowEmailSet();
    }
    // Without its key (a database that lost the row) nothing deciphers.
    RunSql(db(), "delete from DatabaseKey");
    EXPECT_EQ(DecipherSharedSecret(db(), stored), "-1");
    EXPECT_EQ(EncipherSharedSecret(db(), kPassword), "-1");
}

// A damaged key of the database (not Base64, empty, 16 bytes, none at all)
// reads nothing: the window replaces it as it opens, the password it
// protected is typed again (the box says so), tested and saved, and every
// installation reads it under the new key.
TEST_P(EmailSetWindow, ADamagedDatabaseKeyIsReplacedAndThePasswordTypedAgainIsSaved)
{
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
    ASSERT_TRUE(EnsureDatabaseKey(otherConnection()));
    const QString before = EncipherSharedSecret(otherConnection(), kPassword);
    const struct
    {
        const char* what;
        QVariant keyText;
    } cases[] = {
        {"not Base64", QStringLiteral("not*base64")},
        {"empty", QStringLiteral("")},
        {"16 bytes", QString::fromLatin1(QByteArray(16, 'k').toBase64())},
        {"null", QVariant(QMetaType(QMetaType::QString))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql(db(), "update DatabaseKey set KeyText = ? where id = 1", {c.keyText});
        RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
                     "emailpw = ?",
               {QString::number(peer.port), kAddress, before});
        EXPECT_EQ(DecipherSharedSecret(db(), before), "-1");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_EmailSet&>(d);
            w.pauseAfterTestMs = 0;
            EXPECT_TRUE(w.Edt_PW->text().isEmpty());
            EXPECT_EQ(w.Edt_PW->placeholderText(), "原密码无法读取，请重新输入");
            ASSERT_TRUE(test::typeText(w.Edt_PW, kPassword));
            ASSERT_TRUE(test::clickButton(w.Btn_Test));
            ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
            EXPECT_FALSE(w.isVisible()) << messages->texts().join("|").toStdString();
        });
        EXPECT_EQ(ShowEmailSet(), "0");
        EXPECT_FALSE(messages->texts().contains(QStringLiteral("密码加密失败，未能保存。请关闭本窗口后重新打开，再输入密码保存。")));
        const QString key = committedValue("select KeyText from DatabaseKey").toString();
        EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()).size(), 32);
        const QString stored = committedValue("select emailpw from systemset").toString();
        EXPECT_EQ(DecipherSharedSecret(otherConnection(), stored), kPassword);
    }
    EXPECT_EQ(committedCount("select count(*) from DatabaseKey"), 1);
}

// A stored password no key of this installation reads (another
// installation's earlier form, or a damaged one) is never sent: the notice
// mail says it cannot be read and reaches no server; the mailbox window
// shows an empty box asking for it again.
TEST_P(EmailSetWindow, APasswordNoKeyReadsIsNeverSentAndSaidToBeUnreadable)
{
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
    // Another installation's key: the first of a few that this one reads to
    // characters nobody types, as nearly every other key does.
    QString foreign;
    for (int i = 0; i < 20 && foreign.isEmpty(); ++i) {
        const QString cipher =
            CryptStringWithPhrase("OtherInstallation" + QByteArray::number(i), kPassword, "encrypt");
        if (DecipherSharedSecret(db(), cipher) == "-1")
            foreign = cipher;
    }
    ASSERT_FALSE(foreign.isEmpty());
    for (const QString& stored : {foreign, QStringLiteral("{dbk}AAAA")}) {
        SCOPED_TRACE(stored.toStdString());
        RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
                     "EmailUsernameOK = ?, emailpw = ?",
               {QString::number(peer.port), kAddress, kAddress, stored});
        const auto sender = ReadNoticeMailSender(db());
        ASSERT_TRUE(sender.has_value());
        EXPECT_TRUE(sender->passwordUnreadable);
        QString reason;
        EXPECT_EQ(SendNoticeMail(*sender, "Kelvora", "to@example.com", "主题", "正文", &reason),
                  NoticeMailOutcome::PasswordUnreadable);
        EXPECT_EQ(reason, "发件邮箱的密码无法解密");
        EXPECT_TRUE(NoticeMailMessage(NoticeMailOutcome::PasswordUnreadable).contains("无法读取"));
        EXPECT_EQ(peer.connections(), 0);
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_EmailSet&>(d);
            EXPECT_TRUE(w.Edt_PW->text().isEmpty());
            EXPECT_EQ(w.Edt_PW->placeholderText(), "原密码无法读取，请重新输入");
            d.reject();
        });
        ShowEmailSet();
    }
    // This installation's own earlier form reads and sends.
    RunSql(db(), "update systemset set emailpw = ?", {CryptString(kPassword, "encrypt")});
    const auto sender = ReadNoticeMailSender(db());
    ASSERT_TRUE(sender.has_value());
    EXPECT_FALSE(sender->passwordUnreadable);
    QString reason;
    EXPECT_EQ(SendNoticeMail(*sender, "Kelvora", "to@example.com", "主题", "正文", &reason),
              NoticeMailOutcome::Sent)
        << reason.toStdString();
}

// A password with a letter GBK lacks is tested, kept, shown again when the
// window opens next and read by the notice mail.
TEST_P(EmailSetWindow, APasswordOutsideGbkIsKeptAndReadBack)
{
    const QString password = "Straße-Post-1";
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, password)) << peer.error().toStdString();
    RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
                 "emailpw = null",
           {QString::number(peer.port), kAddress});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailSet&>(d);
        w.pauseAfterTestMs = 0;
        ASSERT_TRUE(test::typeText(w.Edt_PW, password));
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_EQ(messages->texts().last(), "测试成功，已经给您的信箱发送一份邮件，请查收！");
        ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
        EXPECT_FALSE(w.isVisible()) << messages->texts().join("|").toStdString();
    });
    EXPECT_EQ(ShowEmailSet(), "0");
    EXPECT_FALSE(committedValue("select emailpw from systemset").toString().contains(password));
    runner->then([&](QDialog& d) {
        EXPECT_EQ(static_cast<TFrm_EmailSet&>(d).Edt_PW->text(), password);
        d.reject();
    });
    ShowEmailSet();
    const auto sender = ReadNoticeMailSender(db());
    ASSERT_TRUE(sender.has_value());
    EXPECT_EQ(sender->account.password, password);
}

TEST_P(EmailSetWindow, ABadUserNameIsRefusedAndClosingKeepsNothing)
{
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailSet&>(d);
        w.pauseAfterTestMs = 0;
        int calls = 0;
        w.sender = [&](const SmtpAccount&, const MailMessage&, QString*, bool*, bool*) {
            ++calls;
            return true;
        };
        ASSERT_TRUE(test::typeText(w.Edt_Smtp, "127.0.0.1"));
        ASSERT_TRUE(test::typeText(w.Edt_Port, "25"));
        ASSERT_TRUE(test::typeText(w.Edt_UserName, "sender"));
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_EQ(messages->texts().last(), "用户名填写格式不正确，请填写完整EMAIL格式！");
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(w.frame.Btn_OK->isEnabled());
        // A passed test sets the account name, but closing rolls it back.
        ASSERT_TRUE(test::typeText(w.Edt_UserName, kAddress));
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(w.frame.Btn_OK->isEnabled());
        messages->answer(mb::IdOk);
        ASSERT_TRUE(test::clickButton(w.frame.Btn_Cancel));
    });
    ShowEmailSet();
    EXPECT_TRUE(committedValue("select EmailUsernameOK from systemset").isNull());
    EXPECT_TRUE(committedValue("select smtp from systemset").isNull());
}

// The window against a server on 465 whose certificate is not trusted:
// the message names the certificate and the client's reason at once; once
// trusted, the test passes and the values save.
TEST_P(EmailSetWindow, PortFourSixFiveSaysWhenTheCertificateIsRefusedAndPassesWhenTrusted)
{
    if (!test::CanListenOnMailPorts())
        GTEST_SKIP() << "the mail ports 465 and 587 need root on this machine";
    test::SmtpPeer peer;
    ASSERT_TRUE(peer.start(kAddress, kPassword, test::SmtpPeer::Tls::Implicit, 465))
        << peer.error().toStdString();
    RunSql(db(), "update systemset set smtp = '127.0.0.1', emailport = '465', EmailUsername = ?, "
                 "emailpw = ?",
           {kAddress, CryptString(kPassword, "encrypt")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailSet&>(d);
        w.pauseAfterTestMs = 0;
        QElapsedTimer t;
        {
            const test::TrustedCertificates systemOnly({});
            t.start();
            ASSERT_TRUE(test::clickButton(w.Btn_Test));
        }
        EXPECT_LT(t.elapsed(), 10000);
        const QString refused = messages->texts().last();
        EXPECT_TRUE(refused.startsWith("邮件服务器的安全证书未通过验证，测试邮件没有发出。\n"))
            << refused.toStdString();
        EXPECT_TRUE(refused.contains("certificate", Qt::CaseInsensitive)) << refused.toStdString();
        EXPECT_FALSE(w.frame.Btn_OK->isEnabled());
        EXPECT_TRUE(peer.mails().isEmpty());

        const test::TrustedCertificates trust(peer.certificate());
        t.start();
        ASSERT_TRUE(test::clickButton(w.Btn_Test));
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_EQ(messages->texts().last(), "测试成功，已经给您的信箱发送一份邮件，请查收！");
        EXPECT_EQ(peer.mails().size(), 1);
        ASSERT_TRUE(test::clickButton(w.frame.Btn_OK));
    });
    EXPECT_EQ(ShowEmailSet(), "0");
    EXPECT_EQ(committedValue("select emailport from systemset").toString(), "465");
    EXPECT_EQ(committedValue("select EmailUsernameOK from systemset").toString(), kAddress);
}

TEST_P(EmailSetWindow, ReceiveSettingsChangeOnlyTheOperatorsOwnRow)
{
    RunSql(db(), "insert into login (UserName) values ('甲')");
    RunSql(db(), "insert into login (UserName) values ('乙')");
    const QString previous = LoginSysID;
    LoginSysID = SelectValue(db(), "select sysid from login where UserName = '乙'").toString();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_EmailReceiveSet&>(d);
        EXPECT_EQ(w.windowTitle(), "接收邮箱设置");
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        ASSERT_TRUE(test::clickButton(w.CB_EmailFlag));
        EXPECT_TRUE(w.CB_EmailFlag->isChecked());
        ASSERT_TRUE(test::typeText(w.Edt_ReceiveAddress, "yi@example.com"));
        // Ctrl+A over the shown time, then the new one's digits.
        ASSERT_TRUE(test::typeText(w.TE_SendTime, "0745"));
        EXPECT_EQ(w.TE_SendTime->time(), QTime(7, 45));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ShowEmailReceiveSet(), "0");
    LoginSysID = previous;
    EXPECT_EQ(committedValue("select ReceiveAddress from login where UserName = '乙'").toString(),
              "yi@example.com");
    EXPECT_EQ(committedCount("select count(*) from login where UserName = '乙' and EMAILFLAG <> 0"), 1);
    EXPECT_EQ(TBast::ToDateTime(committedValue("select SendTime from login where UserName = '乙'"))
                  .time(),
              QTime(7, 45));
    EXPECT_EQ(committedCount("select count(*) from login where UserName <> '乙' and "
                             "(ReceiveAddress is not null or EMAILFLAG <> 0)"),
              0);
}

// The reminder mail ticked with no address, or one that is no mail address,
// is refused and nothing is stored; a list of good addresses saves, and an
// unticked box needs none.
TEST_P(EmailSetWindow, ReminderMailNeedsAMailAddress)
{
    RunSql(db(), "insert into login (UserName) values ('乙')");
    const QString previous = LoginSysID;
    LoginSysID = SelectValue(db(), "select sysid from login where UserName = '乙'").toString();
    const QString refusal = "接收邮件地址不是有效的邮箱地址，请输入完整的邮箱格式！";
    struct Case
    {
        bool tick;
        QString address;
        bool saved;
    };
    const Case cases[] = {
        {true, "", false},
        {true, "abc", false},
        {true, "a b@example.com", false},
        {true, "yi@example", false},
        {true, "yi@example.com,abc", false},
        {true, "yi@example.com, jia@example.cn", true},
        {false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        RunSql(db(), "update login set EMAILFLAG = 0, ReceiveAddress = NULL where UserName = '乙'");
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_EmailReceiveSet&>(d);
            if (w.CB_EmailFlag->isChecked() != c.tick) {
                ASSERT_TRUE(test::clickButton(w.CB_EmailFlag));
            }
            ASSERT_TRUE(test::typeText(w.Edt_ReceiveAddress, c.address));
            test::pressKey(&w, Qt::Key_F5);
            if (c.saved) {
                EXPECT_FALSE(w.isVisible());
                EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
            } else {
                EXPECT_TRUE(w.isVisible());
                EXPECT_EQ(messages->texts(), QStringList{refusal});
                d.reject();
            }
        });
        ShowEmailReceiveSet();
        EXPECT_EQ(committedCount("select count(*) from login where UserName = '乙' and EMAILFLAG <> 0"),
                  c.saved && c.tick ? 1 : 0);
    }
    LoginSysID = previous;
}

} // namespace
