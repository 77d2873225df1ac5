// The daemon program: its systemd user unit (written, accepted by systemd,
// removed) and its signals (pause, continue, and a stop within 5 s).
#include "service/unitfile.h"
#include "tests/support/dbfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace kelvora;

namespace {

// KELVORA_BINARY_DIR is a string literal that the compiler joins to the rest, so the tests run the
// program of their own build tree, as a separate process.
const QString kSentrel = QStringLiteral(KELVORA_BINARY_DIR "/app/Sentrel");

// A file that cannot be opened reads as an empty string, so a missing unit or log shows up as a
// failed comparison in the caller.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs systemd-analyze verify on a user unit; empty when it is accepted, the
// complaint otherwise. Skips the check where systemd-analyze is missing.
std::optional<QString> verifyUnit(const QString& unitPath)
{
    // There are three results: nullopt when the tool is missing, an empty string for an accepted
    // unit, and text for a rejected one. Callers therefore test the optional first and the string
    // inside it second.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        return std::nullopt;
    // The user manager's tools expect a runtime folder that only its owner can enter. A temporary
    // one keeps the check independent of a login session, and being declared before the process it
    // is removed after it.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(analyze, {"--user", "verify", unitPath});
    if (!p.waitForFinished(60000))
        return QStringLiteral("systemd-analyze did not finish");
    const QString complaint = QString::fromUtf8(p.readAllStandardError()) +
                              QString::fromUtf8(p.readAllStandardOutput());
    // Exit code 0 is not enough, since a warning about the unit may come with it: output that
    // names the unit's file counts as a complaint, while remarks on other units are ignored. A
    // failure without output becomes "rejected", because an empty string would mean accepted.
    if (p.exitCode() != 0 || complaint.contains(QFileInfo(unitPath).fileName()))
        return complaint.isEmpty() ? QStringLiteral("rejected") : complaint;
    return QString();
}

// Gives each test its own configuration folder, daemon home and systemctl script, handed to the
// program through env. Nothing is set in the test process itself, so code called directly rather
// than through run() does not see these values.
class SentrelProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(kSentrel).isExecutable()) << kSentrel.toStdString();
        // systemctl stands in a script that records its arguments.
        systemctl = dir.filePath("systemctl");
        QFile script(systemctl);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // "$*" puts the arguments of one call on one line and ">>" appends it, so the log lists
        // the calls in their order.
        script.write(("#!/bin/sh\necho \"$*\" >> '" + dir.filePath("systemctl.log") + "'\n")
                         .toUtf8());
        // Closing flushes the text, and Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("SENTREL_SYSTEMCTL", systemctl);
        env.insert("KELVORA_HOME", home.path());
    }

    // Returns the exit code, or -1 when the program does not start or is not done in 30 s; out and
    // err then keep their former text. It waits for the end, so a daemon meant to stay up needs a
    // QProcess of its own.
    int run(const QStringList& args, QString* out = nullptr, QString* err = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kSentrel, args);
        if (!p.waitForFinished(30000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    QTemporaryDir dir;
    test::TempHome home;
    QString systemctl;
    QProcessEnvironment env;
};

TEST_F(SentrelProgram, InstallWritesAnAcceptedUserUnitAndUninstallRemovesIt)
{
    const QString unit = dir.filePath("config/systemd/user/sentrel.service");
    QString out;
    QString err;
    ASSERT_EQ(run({"--install", "--silent"}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.isEmpty());
    const QString text = readText(unit);
    EXPECT_TRUE(text.contains("ExecStart=\"" + QFileInfo(kSentrel).canonicalFilePath() + "\""))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Environment=\"KELVORA_HOME=" + home.path() + "\""));
    EXPECT_TRUE(text.contains("TimeoutStopSec=5"));
    EXPECT_TRUE(text.contains("WantedBy=default.target"));
    if (const auto complaint = verifyUnit(unit)) {
        EXPECT_TRUE(complaint->isEmpty()) << complaint->toStdString();
    }

    ASSERT_EQ(run({"--uninstall"}, &out, &err), 0) << err.toStdString();
    EXPECT_FALSE(out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(unit));
    // The whole log is compared, so a missing, additional or reordered call fails the test.
    EXPECT_EQ(readText(dir.filePath("systemctl.log")),
              "--user daemon-reload\n--user enable sentrel.service\n"
              "--user disable --now sentrel.service\n--user daemon-reload\n");
}

TEST_F(SentrelProgram, InstallThatCannotEnableTheUnitFailsEvenWhenSilent)
{
    QFile script(systemctl);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncating keeps the execute permission from SetUp. The pattern matches "--user enable
    // sentrel.service" but not "--user daemon-reload", which still succeeds, so the failure comes
    // from the enabling alone.
    script.write("#!/bin/sh\ncase \"$*\" in *enable*) echo 'Failed to connect to bus' >&2; exit 1;; esac\n");
    script.close();
    for (const QStringList& args : {QStringList{"--install"}, QStringList{"--install", "--silent"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QString out;
        QString err;
        EXPECT_EQ(run(args, &out, &err), 1);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(err.contains("无法启用")) << err.toStdString();
        EXPECT_TRUE(err.contains("Failed to connect to bus")) << err.toStdString();
    }
}

// A running daemon on the home: a second one refuses to start and says so;
// uninstalling stops the first before its unit goes.
TEST_F(SentrelProgram, OneDaemonPerHomeAndUninstallStopsIt)
{
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(kSentrel, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString firstErr;
    QElapsedTimer t;
    t.start();
    // waitForReadyRead watches standard output by default, while the awaited line comes on
    // standard error; the 200 ms limit makes the loop look there regularly. Each read empties the
    // buffer, hence the text is accumulated.
    while (!firstErr.contains("服务已启动") && t.elapsed() < 10000) {
        first.waitForReadyRead(200);
        firstErr += QString::fromUtf8(first.readAllStandardError());
    }
    ASSERT_TRUE(firstErr.contains("服务已启动")) << firstErr.toStdString();

    QString out;
    QString err;
    // The same env means the same home, which is what makes this start a refused second one. The
    // message has to name the process id of the first.
    EXPECT_EQ(run({}, &out, &err), 1);
    EXPECT_TRUE(err.contains("已在运行")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::number(first.processId()))) << err.toStdString();
    EXPECT_FALSE(err.contains("服务已启动")) << err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    ASSERT_EQ(run({"--install", "--silent"}, &out, &err), 0) << err.toStdString();
    // The systemctl script only logs its arguments, so "disable --now" stops nothing here: the
    // uninstall itself has to end the first daemon.
    ASSERT_EQ(run({"--uninstall"}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("正在运行的提醒服务已停止")) << out.toStdString();
    ASSERT_TRUE(first.waitForFinished(5000)) << "still running after the uninstall";
    EXPECT_EQ(first.exitCode(), 0);

    // With the first gone, a daemon starts again.
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(kSentrel, {});
    ASSERT_TRUE(again.waitForStarted(10000));
    QString againErr;
    t.restart();
    // Also ends when the process exits, so a refused start fails at once instead of after 10 s.
    while (!againErr.contains("服务已启动") && t.elapsed() < 10000 && again.state() == QProcess::Running) {
        again.waitForReadyRead(200);
        againErr += QString::fromUtf8(again.readAllStandardError());
    }
    EXPECT_TRUE(againErr.contains("服务已启动")) << againErr.toStdString();
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(5000));
}

// A daemon started before the graphical session finds the display the
// session handed to the service manager when its pop-up is due.
TEST_F(SentrelProgram, DisplayIsLookedForAgainInTheServiceManager)
{
    QFile script(systemctl);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\ncase \"$*\" in *show-environment*) "
                 "printf 'HOME=/home/x\\nDISPLAY=:7\\nXAUTHORITY=/run/user/1/xauth\\n';; esac\n");
    script.close();
    // SessionDisplayEnvironment runs inside the test process, so that process's own variables are
    // changed. They are cleared so that a display can only come from the script, and saved as
    // optionals to tell a variable set to nothing from one not set.
    const QByteArray names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                                "SENTREL_SYSTEMCTL"};
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    for (const QByteArray& n : names) {
        saved << std::pair{n, qEnvironmentVariableIsSet(n.constData())
                                  ? std::optional<QByteArray>(qgetenv(n.constData()))
                                  : std::nullopt};
        qunsetenv(n.constData());
    }
    qputenv("SENTREL_SYSTEMCTL", systemctl.toLocal8Bit());
    const QProcessEnvironment found = SessionDisplayEnvironment();
    EXPECT_EQ(found.value("DISPLAY"), ":7");
    EXPECT_EQ(found.value("XAUTHORITY"), "/run/user/1/xauth");
    // The manager's answer lists HOME too, but only the variables that concern the display may be
    // passed on.
    EXPECT_FALSE(found.contains("HOME"));
    // A manager without a display: none.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\necho HOME=/home/x\n");
    script.close();
    EXPECT_TRUE(SessionDisplayEnvironment().isEmpty());
    for (const auto& [n, value] : saved) {
        if (value)
            qputenv(n.constData(), *value);
        else
            qunsetenv(n.constData());
    }
}

TEST_F(SentrelProgram, UnitQuotesPathsThatSystemdWouldReadOtherwise)
{
    // A folder whose name holds a blank, "%" and "$".
    const QString odd = dir.filePath("a b%e$f");
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString program = odd + "/Sentrel";
    // The link puts a real executable at the odd path, since systemd-analyze also checks that the
    // command of ExecStart exists.
    ASSERT_TRUE(QFile::link(kSentrel, program));
    const QString unit = dir.filePath("sentrel.service");
    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SentrelUnitText(program, odd).toUtf8());
    f.close();
    // systemd reads "%" as the start of a specifier, so "a b%e$f" is written as "a b%%e$f"; the
    // quotes hold the blank, and "$" stays single.
    EXPECT_TRUE(readText(unit).contains("ExecStart=\"" + dir.path() + "/a b%%e$f/Sentrel\""))
        << readText(unit).toStdString();
    EXPECT_TRUE(readText(unit).contains("Environment=\"KELVORA_HOME=" + dir.path() +
                                        "/a b%%e$f\""));
    if (const auto complaint = verifyUnit(unit)) {
        EXPECT_TRUE(complaint->isEmpty()) << complaint->toStdString();
    }
    // A quote or backslash in the program's path: no unit, and --install says why.
    EXPECT_TRUE(SentrelUnitText(dir.filePath("a\"b/Sentrel"), {}).isEmpty());
    EXPECT_TRUE(SentrelUnitText(dir.filePath("a\\b/Sentrel"), {}).isEmpty());
    QString message;
    EXPECT_FALSE(InstallSentrelUnit(dir.filePath("a\"b/Sentrel"), {}, &message));
    EXPECT_FALSE(message.isEmpty());
}

TEST_F(SentrelProgram, PauseContinueAndStopWithinFiveSeconds)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kSentrel, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QString err;
    // err is shared by all calls and never cleared, so a line seen once counts as found from then
    // on; each step has to wait for a different text.
    auto waitFor = [&](const QString& line) {
        QElapsedTimer t;
        t.start();
        while (!err.contains(line) && t.elapsed() < 10000) {
            p.waitForReadyRead(200);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        return err.contains(line);
    };
    // The start line must come before the first signal: SIGUSR1 ends a process that has not
    // installed a handler yet.
    ASSERT_TRUE(waitFor("服务已启动")) << err.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGUSR1);
    EXPECT_TRUE(waitFor("服务已暂停")) << err.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGUSR2);
    EXPECT_TRUE(waitFor("服务已继续")) << err.toStdString();

    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    // The bound equals the unit's TimeoutStopSec=5, after which systemd would kill the daemon.
    ASSERT_TRUE(p.waitForFinished(5000)) << "still running after SIGTERM";
    EXPECT_LT(t.elapsed(), 5000);
    // A process ended by an unhandled SIGTERM would be reported as CrashExit, so a normal exit
    // with code 0 shows that the daemon handled the signal and shut down by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
