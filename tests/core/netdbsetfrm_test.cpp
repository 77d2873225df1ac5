/*
 * Drives the server setup window through a scripted modal runner and checks the settings it
 * leaves, the messages it shows and whether the program is told to end. A test queues a step with
 * then(), then calls ShowNetDBSet() or openDataModule(); the step runs inside the modal show, and
 * the checks after the call see the outcome. SetupSeams swaps process-wide hooks for one test and
 * has to exist before the window opens. The two plain suites at the end check address splitting
 * and the systemctl logic without a window.
 */
#include "core/apppaths.h"
#include "core/cryptstring.h"
#include "core/datamodule.h"
#include "core/dbservice.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/netdbsetfrm.h"
#include "tests/support/dbfixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Compared with the whole list of recorded messages, so an extra message fails a test as much as a
// missing one.
const QString SuccessText = QStringLiteral("连接成功，点击确定后，系统将自动关闭，请重新启动！");

// Replaces the scripted runner, the application's end and systemctl for
// one test, recording what they are asked.
class SetupSeams
{
public:
    // Shared between the installed hook and the test, which goes on queueing steps in the runner
    // and reading shown() from it.
    SetupSeams() : runner(std::make_shared<ScriptedModalRunner>())
    {
        m_runner = setModalRunner(runner);
        m_terminate = TFrm_NetDBSet::applicationTerminate();
        // The hooks capture this, so they must not outlive the object; the destructor puts the
        // former ones back.
        TFrm_NetDBSet::applicationTerminate() = [this] { ++terminated; };
        m_systemctl = systemctlRunner();
        systemctlRunner() = [this](const QStringList& args) {
            systemctlCalls << args.join(' ');
            // systemctl is-active answers by exit code: 0 for a running unit, 3 for one that is
            // not running.
            if (args.value(0) == "is-active")
                return unitActive ? 0 : 3;
            // Other commands, such as start, succeed but leave unitActive alone, so a later
            // is-active would still answer 3.
            return 0;
        };
    }
    ~SetupSeams()
    {
        setModalRunner(m_runner);
        TFrm_NetDBSet::applicationTerminate() = m_terminate;
        systemctlRunner() = m_systemctl;
        // Cleared rather than restored: a handler left by InstallServerSetupHandler() could open
        // the window in a later test that has queued no step for it.
        TDM::serverSetupHandler() = nullptr;
    }

    std::shared_ptr<ScriptedModalRunner> runner;
    int terminated = 0;
    // One entry for each call, its arguments joined by blanks, in call order.
    QStringList systemctlCalls;
    bool unitActive = true;

private:
    std::shared_ptr<ModalRunner> m_runner;
    std::function<void()> m_terminate;
    SystemctlRunner m_systemctl;
};

TFrm_NetDBSet& setup(QDialog& d)
{
    // A cast to a reference throws std::bad_cast for another dialog, so a wrong window cannot be
    // mistaken for this one.
    return dynamic_cast<TFrm_NetDBSet&>(d);
}

void fill(TFrm_NetDBSet& w, const QString& address, const QString& user, const QString& password)
{
    w.ComboBox1->setEditText(address);
    w.RzEdit1->setText(user);
    w.RzEdit2->setText(password);
}

} // namespace

// Runs against the private server of the test run only.
class ServerSetup : public test::DbTest
{
protected:
    // Built anew on each call, so a check does not go through an object made before the window
    // wrote.
    IniFile ini() const { return IniFile(AppPaths::setIni()); }
};

INSTANTIATE_TEST_SUITE_P(Server, ServerSetup, ::testing::Values(pPostgres), test::KindName);

// Goes the whole way round: the stored password fails, the data module calls the handler, the step
// types working data, and a second openDataModule() has to connect with what was stored.
TEST_P(ServerSetup, PassedTestStoresASettingTheNextStartOpens)
{
    SetupSeams seams;
    // The stored password no longer works: the data module opens the window.
    writeSettings(QStringLiteral("old-password"), QStringLiteral("127.0.0.1:1"));
    // Has to come before openDataModule(), which calls the handler when its connection fails.
    InstallServerSetupHandler();
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        // The stored server and account are shown; the password is typed.
        EXPECT_EQ(w.ComboBox1->currentText(), "127.0.0.1:1");
        EXPECT_EQ(w.RzEdit1->text(), pg->user);
        EXPECT_EQ(w.RzEdit2->text(), "");
        EXPECT_TRUE(w.Panerror->isHidden());
        fill(w, pg->address(), pg->user, pg->password);
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
    });
    openDataModule();
    EXPECT_EQ(seams.runner->shown(), 1);
    // Set even though the connection test passed: the new settings are for the next start, not for
    // the running program.
    EXPECT_TRUE(dm->terminateRequested());
    EXPECT_EQ(seams.terminated, 1);
    EXPECT_EQ(messages->texts(), QStringList{SuccessText});
    EXPECT_EQ(Frm_NetDBSet, nullptr);

    EXPECT_EQ(ini().readString("DBSet", "DataType"), "PGSQL");
    EXPECT_EQ(ini().readString("DBSet", "HostAddress"), pg->address());
    EXPECT_EQ(ini().readString("DBSet", "username"), pg->user);
    const QString storedPw = ini().readString("DBSet", "PW");
    EXPECT_FALSE(storedPw.contains(pg->password));
    // value(0) gives an empty string for an empty list, so a secret that cannot be read fails the
    // comparison instead of crashing.
    EXPECT_EQ(SecretCandidates(ini(), setkeys::Password).value(0), pg->password);
    // The daemon of this home gets the same account, enciphered too.
    const IniFile daemon = DbServerSetIni();
    EXPECT_EQ(daemon.readString("DBLink", "HostAddress"), pg->address());
    EXPECT_EQ(daemon.readString("DBLink", "username"), pg->user);
    EXPECT_TRUE(daemon.readString("DBLink", "PW").startsWith("{enc}"));
    EXPECT_FALSE(daemon.readString("DBLink", "PW").contains(pg->password));
    EXPECT_EQ(SecretCandidates(daemon, setkeys::LinkPassword).value(0), pg->password);

    // The next start connects with them.
    TDM::serverSetupHandler() = nullptr;
    messages->clear();
    // With the handler gone the window cannot step in, so this start has to succeed with the
    // stored settings alone.
    TDM& next = openDataModule();
    EXPECT_FALSE(next.terminateRequested()) << messages->texts().join("|").toStdString();
    EXPECT_TRUE(next.ADOConnection().isOpen());
    EXPECT_EQ(next.ADOConnection().databaseName(), pgDatabase);
}

// Opened again after a restart, the window shows the server and the
// account the settings name, the server's text whole (a name with its
// port); without settings it offers this machine and no account.
TEST_P(ServerSetup, TheWindowShowsTheSavedServerAndAccountWhole)
{
    struct Case
    {
        QString host; // empty: no settings at all
        QString user;
        // Used only where host is empty; otherwise the window must show host itself.
        QString shownHost;
    };
    const Case cases[] = {
        {"kelvora-database.werkstatt.example.internal:54321", "kelvora_desk", ""},
        {"[fd00:1234:5678:9abc::17]:5433", "计量室", ""},
        {"", "", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // Made inside the loop, so that shown() counts from zero in each case.
        SetupSeams seams;
        // Without this the last case, which writes no keys, would find those of the case before.
        QFile::remove(AppPaths::setIni());
        if (!c.host.isEmpty()) {
            ini().writeString("DBSet", "DataType", "PGSQL");
            ini().writeString("DBSet", "HostAddress", c.host);
            ini().writeString("DBSet", "username", c.user);
            ini().writeString("DBSet", "PW", CryptString("secret", "encrypt"));
        }
        seams.runner->then([&](QDialog& d) {
            TFrm_NetDBSet& w = setup(d);
            const QString host = c.host.isEmpty() ? c.shownHost : c.host;
            EXPECT_EQ(w.ComboBox1->currentText(), host);
            EXPECT_EQ(w.RzEdit1->text(), c.user);
            // The first two cases have a password stored, yet the box stays empty.
            EXPECT_EQ(w.RzEdit2->text(), "");
            // The whole text fits the box.
            QLineEdit* line = w.ComboBox1->lineEdit();
            // A combo box has a line edit only while it is editable. The ASSERT leaves the step,
            // not the test, so the checks after the show still run.
            ASSERT_NE(line, nullptr);
            // horizontalAdvance() measures the text in the box's own font, so the check also holds
            // for wide ideographs and other fonts; the 4 pixels are margin.
            EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(host) + 4)
                << line->width();
            QTest::mouseClick(w.RzBitBtn3, Qt::LeftButton);
        });
        ShowNetDBSet();
        EXPECT_EQ(seams.runner->shown(), 1);
    }
}

TEST_P(ServerSetup, WrongPasswordShowsTheReasonsAndWritesNothing)
{
    SetupSeams seams;
    // Makes is-active answer 3, which is what leads the window to start the unit.
    seams.unitActive = false;
    // A desktop program on the embedded kind stays on it.
    ini().writeString("DBSet", "DataType", "SQLITE");
    // With the three keys gone, a failed test that wrote one of them would show up as a new line
    // in the file.
    ini().deleteKey("DBSet", "HostAddress");
    ini().deleteKey("DBSet", "username");
    ini().deleteKey("DBSet", "PW");
    // The whole text is kept rather than single keys, so a change anywhere in the file is noticed.
    const QString before = [&] {
        QFile f(AppPaths::setIni());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }();
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        fill(w, pg->address(), pg->user, QStringLiteral("not-the-password"));
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
        EXPECT_TRUE(w.isVisible());
        // isHidden() tells the label's own state, while isVisible() also depends on its parents
        // being shown.
        EXPECT_FALSE(w.Panerror->isHidden());
        EXPECT_TRUE(w.Panerror->text().contains("原因三：服务器连接信息输入有误"));
        EXPECT_TRUE(w.PanConnect->isHidden());
        // A failed connection test does not end the program; the count reaches 1 only through the
        // leave button below.
        EXPECT_EQ(seams.terminated, 0);
        // A server on this machine that systemd has stopped is started,
        // and the test tried once more.
        EXPECT_EQ(seams.systemctlCalls, QStringList({"is-active --quiet postgresql.service",
                                                     "start postgresql.service"}));
        // Leaving ends the program.
        QTest::mouseClick(w.RzBitBtn3, Qt::LeftButton);
    });
    ShowNetDBSet();
    EXPECT_EQ(seams.terminated, 1);
    // The reasons stand in Panerror only; no message box comes on top of them.
    EXPECT_TRUE(messages->entries().isEmpty());
    QFile f(AppPaths::setIni());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), before);
}

TEST_P(ServerSetup, SearchListsTheKnownServersAndEveryWayOutEndsTheProgram)
{
    SetupSeams seams;
    ini().writeString("DBSet", "HostAddress", "db.example:5433");
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        // Only one window at a time.
        ShowNetDBSet();
        // The nested call returned without a second show, so the count is still 1.
        EXPECT_EQ(seams.runner->shown(), 1);
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        // The search ends by a timer, so the list is not complete when the click returns.
        EXPECT_TRUE(w.Timer1->isActive());
        // qWaitFor() keeps the event loop running, without which the timer could not fire, and
        // gives up after 3000 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Timer1->isActive(); }, 3000));
        ASSERT_EQ(w.ComboBox1->count(), 2);
        EXPECT_EQ(w.ComboBox1->itemText(0), "db.example:5433");
        EXPECT_EQ(w.ComboBox1->itemText(1), "127.0.0.1");
        // Filling the list must not replace the text that stood in the box.
        EXPECT_EQ(w.ComboBox1->currentText(), "db.example:5433");
        w.close();
    });
    ShowNetDBSet();
    EXPECT_EQ(seams.terminated, 1);
    // Escape, too.
    seams.runner->then([&](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    ShowNetDBSet();
    // The counter runs on over both windows: closing the first made it 1, Escape in the second
    // makes it 2.
    EXPECT_EQ(seams.terminated, 2);
    EXPECT_EQ(Frm_NetDBSet, nullptr);
}

// An IPv6 server, bracketed with its port, connects in the window and is
// what the next start opens.
TEST_P(ServerSetup, AnIPv6AddressConnectsInTheWindowAndAtTheNextStart)
{
    SetupSeams seams;
    // The brackets mark where the address ends; without them the port would be read as part of it.
    const QString address = QStringLiteral("[::1]:%1").arg(pg->port);
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        fill(w, address, pg->user, pg->password);
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
    });
    ShowNetDBSet();
    EXPECT_EQ(seams.terminated, 1);
    EXPECT_EQ(messages->texts(), QStringList{SuccessText});
    // Stored as typed, with brackets and port; the split into host and port is made when the
    // connection is opened, as the last two checks show.
    EXPECT_EQ(ini().readString("DBSet", "HostAddress"), address);
    EXPECT_EQ(ini().readString("DBSet", "DataType"), "PGSQL");
    messages->clear();
    TDM& next = openDataModule();
    EXPECT_FALSE(next.terminateRequested()) << messages->texts().join("|").toStdString();
    EXPECT_TRUE(next.ADOConnection().isOpen());
    EXPECT_EQ(next.ADOConnection().hostName(), "::1");
    EXPECT_EQ(next.ADOConnection().port(), pg->port);
}

// The four keys go in one write: when one of them cannot be stored, none
// is, and the settings stay those of the server that worked before.
// A password with a letter GBK lacks connects, is stored enciphered and
// reads back whole; the window says it connected.
TEST_P(ServerSetup, APasswordOutsideGbkIsKept)
{
    SetupSeams seams;
    const QString role = QStringLiteral("kv_sz");
    const QString password = QStringLiteral("Straße-Kalibrier-1");
    QSqlDatabase admin = test::PgAdminConnection(*pg);
    ASSERT_TRUE(admin.isOpen());
    // A run that broke off may have left the role behind, and create role would then fail.
    RunSql(admin, QStringLiteral("drop role if exists kv_sz"));
    RunSql(admin, QStringLiteral("create role kv_sz login password 'Straße-Kalibrier-1'"));
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        fill(w, pg->address(), role, password);
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
        EXPECT_TRUE(w.Panerror->isHidden());
    });
    ShowNetDBSet();
    RunSql(admin, QStringLiteral("drop role kv_sz"));
    EXPECT_EQ(messages->texts(), QStringList{SuccessText});
    EXPECT_EQ(ini().readString("DBSet", "username"), role);
    const QString stored = ini().readString("DBSet", "PW");
    // Only the leading plain letters are searched for, so a readable password is found even if an
    // encoding step had damaged the letter after them.
    EXPECT_FALSE(stored.contains(QStringLiteral("Stra"))) << stored.toStdString();
    EXPECT_EQ(SecretCandidates(ini(), setkeys::Password).value(0), password);
}

// Separates connecting from storing: the account passes the connection test, the write of the keys
// fails, and the settings file has to be the same byte for byte.
TEST_P(ServerSetup, AKeyThatCannotBeStoredLeavesAllFourAsTheyWere)
{
    SetupSeams seams;
    // A role whose name holds a line break connects, but no settings line
    // can hold it.
    const QString role = QStringLiteral("kv\nsetup");
    QSqlDatabase admin = test::PgAdminConnection(*pg);
    ASSERT_TRUE(admin.isOpen());
    // PostgreSQL takes a line break in a name only between double quotes.
    RunSql(admin, QStringLiteral("drop role if exists \"kv\nsetup\""));
    RunSql(admin, QStringLiteral("create role \"kv\nsetup\" login password 'kv-setup'"));
    {
        // The window's connection test passes with it.
        QSqlDatabase probe = QSqlDatabase::addDatabase("QPSQL", "kv_setup_probe");
        // Shows that the account works, so the error in the window comes from storing and not from
        // connecting.
        probe.setHostName(pg->host);
        probe.setPort(pg->port);
        probe.setDatabaseName(TDM::databaseName());
        probe.setUserName(role);
        probe.setPassword("kv-setup");
        EXPECT_TRUE(probe.open()) << probe.lastError().text().toStdString();
        probe.close();
    }
    // Done after the block, when probe is gone: Qt warns if a connection is removed while an
    // object still uses it.
    QSqlDatabase::removeDatabase("kv_setup_probe");
    // Values unlike the new ones, so a write broken off halfway would show in the comparison at
    // the end.
    ini().writeString("DBSet", "DataType", "SQLITE");
    ini().writeString("DBSet", "HostAddress", "old.example:5432");
    const QByteArray before = [&] {
        QFile f(AppPaths::setIni());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    seams.runner->then([&](QDialog& d) {
        TFrm_NetDBSet& w = setup(d);
        fill(w, pg->address(), role, QStringLiteral("kv-setup"));
        // If the line edit had altered the line break, the window would try another role and show
        // its error for the wrong reason.
        ASSERT_EQ(w.RzEdit1->text(), role);
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
        EXPECT_FALSE(w.Panerror->isHidden());
        EXPECT_EQ(seams.terminated, 0);
        w.close();
    });
    ShowNetDBSet();
    RunSql(admin, QStringLiteral("drop role \"kv\nsetup\""));
    QFile f(AppPaths::setIni());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// A port counts only if it lies in 1 to 65535 and is set off clearly, by a single colon or after
// brackets. Otherwise the whole text stays the host and the port is 5432: 70000 is out of range,
// so "db.example:70000" comes back unsplit.
TEST(ServerAddress, HostAndPortOfEveryForm)
{
    struct Case
    {
        const char* address;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 5432},
        {"db.example:5433", "db.example", 5433},
        {" db.example ", "db.example", 5432},
        {"::1", "::1", 5432},
        {"fe80::1:5433", "fe80::1:5433", 5432}, // bare IPv6: no port
        {"[::1]", "::1", 5432},
        {"[::1]:5433", "::1", 5433},
        {"[2001:db8::7]:15432", "2001:db8::7", 15432},
        {"db.example:0", "db.example:0", 5432},
        {"db.example:70000", "db.example:70000", 5432},
    };
    for (const Case& c : cases) {
        QString host;
        // Starts outside the valid range, so a default port that is not set shows up.
        int port = 0;
        SplitHostAddress(c.address, &host, &port);
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

// Exit code 0 means running, so one call and nothing started; 3 means stopped, so a second call
// starts the unit. With -1, which no process returns as its own exit code, the state is unknown
// and nothing is started.
TEST(DatabaseServerService, StartsTheUnitOnlyWhereItIsStopped)
{
    // Kept by hand, as no SetupSeams is used here; the lambda below refers to locals of the loop
    // and must not stay installed.
    const SystemctlRunner previous = systemctlRunner();
    struct Case
    {
        int isActive; // exit code of "systemctl is-active"
        bool started;
        int calls;
    };
    for (const Case& c : {Case{0, false, 1}, Case{3, true, 2}, Case{-1, false, 1}}) {
        QStringList calls;
        systemctlRunner() = [&](const QStringList& args) {
            calls << args.join(' ');
            return args.value(0) == "is-active" ? c.isActive : 0;
        };
        EXPECT_EQ(StartLocalDatabaseServer(), c.started) << c.isActive;
        EXPECT_EQ(calls.size(), c.calls) << c.isActive;
    }
    systemctlRunner() = previous;

    // Neither a port nor letter case changes the answer, and a private network address below still
    // counts as another machine.
    for (const char* local :
         {"127.0.0.1", "127.0.0.1:5433", "localhost", "LOCALHOST:15432", "::1", "[::1]:5432", ""})
        EXPECT_TRUE(IsLocalServerAddress(local)) << local;
    for (const char* remote : {"db.example", "10.0.0.5:5432", "192.168.1.2"})
        EXPECT_FALSE(IsLocalServerAddress(remote)) << remote;
}
