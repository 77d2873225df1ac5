/*
 * Opens the settings dialogs through their Show functions and works them as an operator would: a
 * script queued with runner->then receives the dialog, types and presses F5, and the test then
 * reads back what was stored. The script must be queued before the Show call, because it runs
 * while that call is under way. Messages are recorded and compared by text and order.
 * SettingsWindows points the desktop's configuration folder at a temporary one, where the
 * autostart entry is then read. One test also runs the command of that entry, and the last one
 * checks how its arguments are quoted.
 */
#include "core/apppaths.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "shell/startup.h"
#include "shell/systemsettings.h"
#include "shell/widgets/syssetfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

void ExpectFits(QWidget* window)
{
    // The problems come back as text, so a failure prints what does not fit instead of a bare
    // false.
    const QStringList problems = test::ScreenFitProblems(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

// A file that cannot be opened reads as an empty string, so a check that the text contains some
// line fails instead of stopping the test run.
QString FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// ---- company information (both kinds) ---------------------------------------------

class SysInfoSetWindow : public test::WindowTest
{
protected:
    // CompanyFullName is a global that closing the window fills in; it is emptied here so that the
    // next test does not start with this one's name.
    void TearDown() override
    {
        CompanyFullName.clear();
        test::WindowTest::TearDown();
    }
};

KELVORA_DB_TEST_SUITE(SysInfoSetWindow);

// Refusal and success are tried in the same open dialog: the first F5 must leave it usable, the
// second must store the corrected fields and close it.
TEST_P(SysInfoSetWindow, EditsTheOneRowAndRefusesABlankShortName)
{
    RunSql(db(), "update SystemInfo set 单位简称 = '东仪', 单位全称 = '东方仪表有限公司'");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SysInfoSet&>(d);
        EXPECT_EQ(w.windowTitle(), "设置系统信息");
        EXPECT_EQ(w.Edt_ShortName->text(), "东仪");
        EXPECT_FALSE(w.frame.Btn_SaveApp->isVisible());
        EXPECT_FALSE(w.frame.TB_Next->isVisible());
        ExpectFits(&w);
        // A short name of blanks is refused, and nothing is stored.
        ASSERT_TRUE(test::typeText(w.Edt_ShortName, "  "));
        // An empty text types no characters, so the Delete key follows to leave the field empty;
        // the stored full name is checked for that at the end.
        ASSERT_TRUE(test::typeText(w.Edt_FullName, ""));
        QTest::keyClick(w.Edt_FullName, Qt::Key_Delete);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts(), QStringList{"单位简称不能为空"});
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w.Edt_ShortName);
        // Read as committed data, so a value written and left in an open transaction would not
        // pass for a stored one.
        EXPECT_EQ(committedValue("select 单位简称 from SystemInfo").toString(), "东仪");
        // A blank full name is stored; the motto keeps its formatting.
        ASSERT_TRUE(test::typeText(w.Edt_ShortName, "西仪"));
        ASSERT_TRUE(test::typeText(w.Edt_Address, "长江路1号"));
        ASSERT_TRUE(test::typeText(w.Memo_Motto, "精准"));
        ASSERT_TRUE(test::typeText(w.Edt_Contact, "010-1234"));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    // The result tells the caller how the window ended: "0" after a save, "-1" when it was closed
    // without one.
    EXPECT_EQ(ShowSysInfoSet(), "0");
    // Still one row: saving changes the existing record and does not insert a second.
    EXPECT_EQ(committedCount("select count(*) from SystemInfo"), 1);
    EXPECT_EQ(committedValue("select 单位简称 from SystemInfo").toString(), "西仪");
    // The coalesce lets NULL and an empty string both count as a blank name.
    EXPECT_EQ(committedValue("select coalesce(单位全称, '') from SystemInfo").toString(), "");
    EXPECT_EQ(committedValue("select 地址 from SystemInfo").toString(), "长江路1号");
    EXPECT_EQ(committedValue("select 联系方式 from SystemInfo").toString(), "010-1234");
    EXPECT_TRUE(committedValue("select 企业宣言 from SystemInfo").toString().contains("精准"));
    // The angle bracket shows that the motto is stored as markup and not as the bare text that was
    // typed.
    EXPECT_TRUE(committedValue("select 企业宣言 from SystemInfo").toString().contains("<"));
    // Closing read the company name again: the invitation stands in.
    EXPECT_EQ(CompanyFullName, CompanyNameInvitation());
}

TEST_P(SysInfoSetWindow, ClosingWithoutSavingStoresNothing)
{
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SysInfoSet&>(d);
        ASSERT_TRUE(test::typeText(w.Edt_FullName, "不保存"));
        // The answer must be queued before the click, since the question is asked while the click
        // is being handled.
        messages->answer(mb::IdOk); // "您的数据还没有保存，是否现在退出？"
        ASSERT_TRUE(test::clickButton(w.frame.Btn_Cancel));
    });
    EXPECT_EQ(ShowSysInfoSet(), "-1");
    EXPECT_EQ(committedValue("select 单位全称 from SystemInfo").toString(), "Kelvora");
    EXPECT_EQ(CompanyFullName, "Kelvora");
}

// ---- SMS modem and start-up reminder (settings only) ---------------------------------

class SettingsWindows : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be tested here before the environment is changed.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The old value is kept before it is overwritten, because the variable belongs to the
        // whole process and outlives this test.
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // qgetenv gives an empty value for an unset variable, so an unset one comes back as empty,
        // which the XDG convention treats as not set.
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
        test::WindowTest::TearDown();
    }
    QString entryPath() const { return config.path() + "/autostart/Dawnrel.desktop"; }

    // Created with the fixture, so the folder exists before SetUp names it, and it is deleted with
    // the fixture, entry included.
    QTemporaryDir config;

private:
    QByteArray m_previousConfig;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsWindows, ::testing::Values(pSQLite), test::KindName);

TEST_P(SettingsWindows, SmsSettingsStartAtCom1AndAreStoredAsChosen)
{
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SMSSet&>(d);
        EXPECT_EQ(w.windowTitle(), "短信猫设置");
        EXPECT_EQ(w.CB_Port->currentText(), "COM1");
        EXPECT_EQ(w.Edt_CenterNum->text(), "+8613800100500");
        // "1" … "50", and the stored "COM1" as an item of its own.
        EXPECT_EQ(w.CB_Port->count(), 51);
        // Index 50 is the last of 51 items. Finding "50" there means that the stored "COM1" does
        // not follow the numbered ports.
        EXPECT_EQ(w.CB_Port->itemText(50), "50");
        ExpectFits(&w);
        // An empty centre number is asked for; the port stays as it was.
        ASSERT_TRUE(test::typeText(w.Edt_CenterNum, ""));
        QTest::keyClick(w.Edt_CenterNum, Qt::Key_Delete);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts(), QStringList{"请输入短信中心号码！"});
        ASSERT_TRUE(test::typeText(w.Edt_CenterNum, "+8613800210500"));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    ShowSMSSet();
    EXPECT_EQ(ReadSetting(setkeys::SmsPort), "COM1");
    EXPECT_EQ(ReadSetting(setkeys::MessageCenterNum), "+8613800210500");

    // A port stored empty is asked for; a chosen one is stored.
    WriteSetting(setkeys::SmsPort, "");
    // The texts are compared as a whole list, so the message of the first dialog must go before
    // the second one opens.
    messages->clear();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_SMSSet&>(d);
        EXPECT_EQ(w.Edt_CenterNum->text(), "+8613800210500");
        // A port stored as empty is shown as empty and is not replaced by "COM1", which is why
        // saving has to ask for one.
        EXPECT_EQ(w.CB_Port->currentText(), "");
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts(), QStringList{"请选择端口"});
        w.CB_Port->setFocus();
        // If "7" were not in the list, findText would give -1 and the box would have no selection,
        // so the save below would not store "7".
        w.CB_Port->setCurrentIndex(w.CB_Port->findText("7"));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_FALSE(w.isVisible());
    });
    ShowSMSSet();
    EXPECT_EQ(ReadSetting(setkeys::SmsPort), "7");
}

TEST_P(SettingsWindows, StartupReminderStoresTheAccountEncipheredAndItsAutostartEntry)
{
    WriteSetting(setkeys::ServiceUser, "值班员");
    struct Case
    {
        const char* name;
        QString password;
        bool startup;
    };
    const Case cases[] = {
        {"on, with a password", QStringLiteral("秘密 pw"), true},
        {"off, with an empty password", QString(), false},
    };
    // The order of the cases matters: the second starts from what the first stored, and so shows
    // that a password can be emptied and a start-up entry switched off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        runner->then([&](QDialog& d) {
            auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
            EXPECT_EQ(w.windowTitle(), "开机提醒设置");
            EXPECT_EQ(w.Edt_UserName->text(), "值班员");
            // In the second round a password is stored and the entry is on, yet the field is empty
            // and the box unchecked. The window does not show the stored state, and saving
            // replaces it with what is set now.
            EXPECT_EQ(w.Edt_PW->text(), "");
            EXPECT_FALSE(w.CB_Startup->isChecked());
            EXPECT_EQ(w.Edt_PW->echoMode(), QLineEdit::Password);
            ExpectFits(&w);
            if (!c.password.isEmpty()) {
                ASSERT_TRUE(test::typeText(w.Edt_PW, c.password));
            }
            if (c.startup) {
                ASSERT_TRUE(test::clickButton(w.CB_Startup));
            }
            test::pressKey(&w, Qt::Key_F5);
        });
        ShowWakeupPlusSet();
        EXPECT_EQ(messages->texts(), (QStringList{"确实要保存设置吗？", "保存成功"}));
        // Stored enciphered; an empty password is stored empty.
        const QString stored = ReadSetting(setkeys::ServicePassword);
        // Both sides are booleans: the prefix must be there exactly when a password was typed.
        EXPECT_EQ(stored.startsWith("{enc}"), !c.password.isEmpty()) << stored.toStdString();
        EXPECT_EQ(ReadSecret(SetIni(), setkeys::ServicePassword), c.password);
        EXPECT_FALSE(FileText(AppPaths::setIni()).contains("秘密"));
        // The mask keeps the group and other bits, and none may be set, so the settings file is
        // open to its owner alone.
        EXPECT_EQ(QFileInfo(AppPaths::setIni()).permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        // The entry stays in both cases; off, it is hidden.
        const QString entry = FileText(entryPath());
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(entry.contains("\nType=Application\n"));
        // With the program in /opt/bin and the home /home/u, the line reads
        // Exec="/opt/bin/Sentrel" "--popup" "--home" "/home/u".
        EXPECT_TRUE(entry.contains("\nExec=\"" + QCoreApplication::applicationDirPath() +
                                   "/Sentrel\" \"--popup\" \"--home\" \"" + AppPaths::home() +
                                   "\"\n"))
            << entry.toStdString();
        EXPECT_TRUE(entry.contains(c.startup ? "\nHidden=false\n" : "\nHidden=true\n"));
    }
}

namespace {

// The arguments of a desktop entry's Exec line, read as the desktop reads
// them: the string value's backslashes first, then the quoting.
QStringList ExecArguments(const QString& exec)
{
    // Undoes the outer layer first: a backslash is dropped and the character after it kept, so two
    // backslashes and a dollar become one backslash and a dollar. A lone backslash at the very end
    // stays.
    QString value;
    for (int i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size())
            ++i;
        value += exec[i];
    }
    value.replace("%%", "%");
    QStringList out;
    QString current;
    // The flag any remembers that a quote was seen, so a pair of quotes with nothing between them
    // yields an empty argument while a run of spaces yields none.
    bool quoted = false, any = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Undoes the inner layer: inside quotes the character after a backslash is taken
        // literally, so an escaped quote does not end the argument.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.isEmpty())
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // No space follows the last argument, so it is added here.
    if (any || !current.isEmpty())
        out << current;
    return out;
}

} // namespace

// The entry's command, started as the desktop starts it at log-in, shows
// the service login's reminders in the pop-up and ends when told to.
TEST_P(SettingsWindows, StartupEntryStartsTheReminderPopup)
{
    // The popup logs in with the account from the settings, so the login table needs that user
    // with the hash of the same password.
    RunSql(db(), "insert into login (UserName, PopedomName, PW) values ('值班员', '系统管理员', ?)",
           {HashPassword("秘密 pw")});
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
        ASSERT_TRUE(test::typeText(w.Edt_UserName, "值班员"));
        ASSERT_TRUE(test::typeText(w.Edt_PW, "秘密 pw"));
        ASSERT_TRUE(test::clickButton(w.CB_Startup));
        test::pressKey(&w, Qt::Key_F5);
    });
    ShowWakeupPlusSet();
    QString exec;
    for (const QString& line : FileText(entryPath()).split('\n'))
        if (line.startsWith("Exec="))
            exec = line.mid(5);
    QStringList command = ExecArguments(exec);
    // The list must hold a program and an argument before first() is called on it, which an empty
    // list does not allow.
    ASSERT_GE(command.size(), 2) << exec.toStdString();
    // The program beside the desktop program; here the one the build made.
    EXPECT_EQ(command.first(), QCoreApplication::applicationDirPath() + "/Sentrel");
    command.first() = QStringLiteral(KELVORA_BINARY_DIR "/app/Sentrel");
    ASSERT_TRUE(QFileInfo(command.first()).isExecutable());

    QProcess popup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KELVORA_HOME"); // the entry names the home itself
    env.insert("QT_QPA_PLATFORM", "offscreen");
    popup.setProcessEnvironment(env);
    // start takes the list by reference, so the program is already removed from it when the call
    // runs, whichever argument is evaluated first.
    popup.start(command.takeFirst(), command);
    ASSERT_TRUE(popup.waitForStarted(10000));
    QString err;
    QElapsedTimer t;
    t.start();
    // Waits in slices of 200 ms, so the loop ends soon after the text arrives, the program exits
    // or 20 seconds have passed.
    while (!err.contains("开机提醒：") && t.elapsed() < 20000 && popup.state() == QProcess::Running) {
        popup.waitForReadyRead(200);
        err += QString::fromUtf8(popup.readAllStandardError());
    }
    EXPECT_TRUE(err.contains("开机提醒：")) << err.toStdString();
    EXPECT_TRUE(err.contains("->共")) << err.toStdString();
    // This text would mean that the stored password, once deciphered, did not match the login row.
    EXPECT_FALSE(err.contains("用户名或者密码错误")) << err.toStdString();
    // The window stays until it is closed; the program then ends.
    EXPECT_EQ(popup.state(), QProcess::Running);
    // On Unix this sends SIGTERM, which a program can handle, so it can still end by itself with
    // code 0.
    popup.terminate();
    ASSERT_TRUE(popup.waitForFinished(5000));
    EXPECT_EQ(popup.exitCode(), 0);
}

TEST_P(SettingsWindows, StartupReminderCancelledOrWithoutItsEntry)
{
    // A cancelled question writes nothing.
    messages->answer(mb::IdCancel);
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
        ASSERT_TRUE(test::typeText(w.Edt_UserName, "别人"));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_TRUE(w.isVisible());
    });
    ShowWakeupPlusSet();
    EXPECT_EQ(ReadSetting(setkeys::ServiceUser), "");
    EXPECT_FALSE(QFileInfo::exists(entryPath()));

    // An autostart folder that cannot be made: the account is stored and
    // the operator told that the start-up part failed.
    QFile blocker(config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    messages->clear();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_WakeupPlusSet&>(d);
        ASSERT_TRUE(test::typeText(w.Edt_UserName, "值班员"));
        ASSERT_TRUE(test::clickButton(w.CB_Startup));
        test::pressKey(&w, Qt::Key_F5);
    });
    ShowWakeupPlusSet();
    // The success message still follows the failure, because the account was stored even though
    // the entry was not.
    EXPECT_EQ(messages->texts(),
              (QStringList{"确实要保存设置吗？",
                           "设置“开机显示工作提醒”失败，请确认您的系统操作权限", "保存成功"}));
    EXPECT_EQ(ReadSetting(setkeys::ServiceUser), "值班员");
}

TEST(StartupEntry, ExecArgumentIsQuotedAsTheDesktopEntryFormatWants)
{
    struct Case
    {
        QString argument;
        QString written;
    };
    // Inside quotes a backslash, quote, backquote or dollar is escaped; then
    // every backslash of the value is doubled as a string value needs, and a
    // percent sign is doubled.
    const Case cases[] = {
        {"/opt/kelvora/Dawnrel", R"("/opt/kelvora/Dawnrel")"},
        {"/home/a b/Dawnrel", R"("/home/a b/Dawnrel")"},
        {R"(/x/"q"/Dawnrel)", R"("/x/\\"q\\"/Dawnrel")"},
        {"/x/$HOME/`d`", R"("/x/\\$HOME/\\`d\\`")"},
        {R"(/x\y)", R"("/x\\\\y")"},
        {"/x/100%/Dawnrel", R"("/x/100%%/Dawnrel")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // For example, /x\y gets two backslashes from the quoting and four from the doubling,
        // while $HOME gets one backslash and then two.
        EXPECT_EQ(DesktopExecArgument(c.argument), c.written);
    }
}
