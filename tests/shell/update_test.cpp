/*
 * Checks how versions are compared, how the update description is fetched and judged, and what the
 * notice, about box and guide windows show. The UpdateCheck fixture runs an HTTP server on the
 * loopback address and writes its host and port into the settings, so CheckNewVersion asks that
 * server. A test sets the reply with answer() before the check, because the server reads it when a
 * request comes in. Windows are driven by scripts queued before they are shown, and opened
 * addresses are recorded.
 */
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/utils.h"
#include "core/widgets/modal.h"
#include "shell/startup.h"
#include "shell/update.h"
#include "shell/widgets/aboutfrm.h"
#include "tests/support/dbfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/recorder.h"
#include "tests/support/screenfit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kelvora;

TEST(UpdateVersions, AreComparedPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected; // sign of the comparison
    };
    const Case cases[] = {
        {"14.6.0.0", "14.5.0.0", 1},
        {"14.5.0.0", "14.5.0.0", 0},
        {"14.5", "14.5.0.0", 0},
        // Not digits glued together: 14.6 (146) is newer than 14.5.0.0 (14500).
        {"14.6", "14.5.0.0", 1},
        {"14.10.0.0", "14.9.9.9", 1},
        {"14.4.99", "14.5", -1},
        {"15", "14.99.99.99", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = VersionParts(c.a);
        const auto b = VersionParts(c.b);
        // Both must have parsed before they are dereferenced below.
        ASSERT_TRUE(a && b);
        const int r = CompareVersions(*a, *b);
        // Reduces the result to -1, 0 or 1, so the size of the number CompareVersions returns does
        // not matter.
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
    }
    // One bad part spoils the whole text: a letter, an empty part, a sign, a space or a trailing
    // dot gives no version at all, not a shortened one.
    for (const char* bad : {"14.6a", "", "14..1", "-1.2", "14. 6", "v14", "14.6.0.0."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(VersionParts(bad).has_value());
    }
}

// The update check against a loopback HTTP server.
class UpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        IniFile ini(AppPaths::setIni());
        // The server is a member and already has its port when SetUp runs.
        ini.writeString("update", "host", QString("127.0.0.1:%1").arg(server.port()));
        ini.writeString("update", "scheme", "http");
        ini.writeString("links", "product", "https://example.test/product");
        IsOnline = true;
    }
    void TearDown() override
    {
        // IsOnline is a global, so it is switched off again for the tests that follow.
        IsOnline = false;
        setModalRunner(previous);
    }
    void answer(int status, const QByteArray& body)
    {
        m_status = status;
        m_body = body;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the others and outlasts them.
    test::TempHome home;
    test::ScopedMessageRecorder messages;
    int m_status = 200;
    QByteArray m_body;
    // The handler reads m_status and m_body at each request. Both are declared before the server,
    // so they are still alive while it is being destroyed.
    test::LoopbackHttpServer server{[this](const QByteArray&) {
        return test::LoopbackHttpServer::response(m_status, m_body,
                                                  m_status == 200 ? "OK" : "Not Found");
    }};
    // Must stay above previous, whose initializer installs this runner and keeps the one it
    // replaced for TearDown.
    std::shared_ptr<ScriptedModalRunner> runner = std::make_shared<ScriptedModalRunner>();
    std::shared_ptr<ModalRunner> previous = setModalRunner(runner);
};

TEST_F(UpdateCheck, ReportsANewerVersionTheCurrentOneAndAnUnreadableDescription)
{
    ASSERT_GT(server.port(), 0);
    // The cases below are newer or older in relation to this version, so they have to change when
    // it does.
    ASSERT_EQ(GetFileVersionText(), "14.5.0.0");
    struct Case
    {
        const char* name;
        int status;
        QByteArray body;
        bool serverKind;
        QString result;
        QString notifiedVersion; // empty: no notice
    };
    // The results mean: empty when a newer version was found and notified, "0" when there is none,
    // "-1" when no version could be read. The notice carries the text as served, so "14.6" is not
    // padded, and a 404 fails even though its body holds a higher version.
    const Case cases[] = {
        {"newer", 200, "[url]\nDownUrl=https://example.test/new.zip\n[ver]\nver=14.6.0.0\n", false,
         "", "14.6.0.0"},
        {"fewer parts, newer", 200, "[ver]\nver=14.6\n", false, "", "14.6"},
        {"the same", 200, "[ver]\nver=14.5.0.0\n", false, "0", ""},
        {"older", 200, "[ver]\nver=14.4.9.9\n", false, "0", ""},
        {"no version", 200, "[url]\nDownUrl=https://example.test/\n", false, "-1", ""},
        {"not a number", 200, "[ver]\nver=14.6a\n", false, "-1", ""},
        {"not an ini text", 200, "<html>维护中</html>", false, "-1", ""},
        {"an error answer", 404, "[ver]\nver=99\n", false, "-1", ""},
        // The server kind reads its own keys.
        {"server kind", 200, "[ver]\nver=99\n[netver]\nnetver=14.5.1\n", true, "", "14.5.1"},
        {"server kind, current", 200, "[ver]\nver=99\n[netver]\nnetver=14.5\n", true, "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        // Fresh for each case, so it stays empty unless the callback runs.
        QString notified;
        const QString result = CheckNewVersion(c.serverKind, [&](const UpdateInfo& info) {
            notified = info.version;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(notified, c.notifiedVersion);
        EXPECT_TRUE(server.lastRequest().startsWith("GET /Trindle/Vexupdate.ini HTTP/1.1\r\n"));
    }
    // No copy of the description is left in the home folder.
    EXPECT_FALSE(QFile::exists(AppPaths::inHome("Vexupdate.ini")));
}

TEST_F(UpdateCheck, DoesNothingOfflineAndFailsWithoutAServer)
{
    // A newer version is on offer, so the silence below can come only from being offline.
    answer(200, "[ver]\nver=15\n");
    IsOnline = false;
    bool notified = false;
    EXPECT_EQ(CheckNewVersion(false, [&](const UpdateInfo&) { notified = true; }), "");
    // The result is empty after a notice too, so the request count and the flag are what show that
    // nothing was done.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_FALSE(notified);

    IsOnline = true;
    int closedPort = 0;
    {
        // The server is destroyed at the end of this block, which leaves a port number that was
        // just in use but has no listener.
        test::LoopbackHttpServer gone([](const QByteArray&) { return QByteArray(); });
        closedPort = gone.port();
    }
    IniFile(AppPaths::setIni()).writeString("update", "host", QString("127.0.0.1:%1").arg(closedPort));
    EXPECT_EQ(CheckNewVersion(false, [&](const UpdateInfo&) { notified = true; }), "-1");
    EXPECT_FALSE(notified);
    // Without a scheme of its own the description is fetched over HTTPS.
    IniFile(AppPaths::setIni()).writeString("update", "scheme", "");
    EXPECT_TRUE(UpdateDescriptionUrl().startsWith("https://127.0.0.1:"));
}

TEST_F(UpdateCheck, NoticeShowsTheVersionAndOpensOnlyWebAddresses)
{
    struct Case
    {
        const char* downUrl;
        QList<QUrl> opened;
    };
    // The download address is opened only when it is a web address, while the product page is
    // opened in all three cases.
    const Case cases[] = {
        {"https://example.test/new.zip",
         {QUrl("https://example.test/new.zip"), QUrl("https://example.test/product")}},
        {"file:///etc/passwd", {QUrl("https://example.test/product")}},
        {"", {QUrl("https://example.test/product")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downUrl);
        answer(200, QByteArray("[url]\nDownUrl=") + c.downUrl + "\n[ver]\nver=14.6.0.0\n");
        // The recorder keeps the addresses of earlier cases, so the count taken here marks where
        // this one's begin.
        const qsizetype before = messages->openedUrls().size();
        runner->then([&](QDialog& d) {
            auto* notice = dynamic_cast<TFrm_SysMessage*>(&d);
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->windowTitle(), "软件更新提示");
            EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(notice->Lab_CurVesion->text(), "最新版本:14.6.0.0");
            const QStringList problems = test::ScreenFitProblems(notice);
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
            // Stands in for a click on the link. The "#" is no address; the one that opens comes
            // from the description.
            emit notice->RzURLLabel1->linkActivated("#");
        });
        EXPECT_EQ(CheckNewVersionWithNotice(), "");
        EXPECT_EQ(messages->openedUrls().mid(before), c.opened);
    }
    // One notice for each of the three cases, which also proves that the checks inside the scripts
    // were run.
    EXPECT_EQ(runner->shown(), 3);
}

TEST_F(UpdateCheck, AboutBoxAndGuideShowTheirContent)
{
    AppVersionText = "14.5.0.0";
    IniFile(AppPaths::setIni()).writeString("support", "telephone", "400-000-0000");
    runner->then([](QDialog& d) {
        auto* about = dynamic_cast<TFrm_AboutSelf*>(&d);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->Label14->text(), "版本：14.5.0.0");
        EXPECT_TRUE(about->Lab_Telephone->text().contains("400-000-0000"));
        EXPECT_EQ(about->size(), QSize(500, 300));
        EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
        const QStringList problems = test::ScreenFitProblems(about);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        about->Btn_Close->click();
        EXPECT_FALSE(about->isVisible());
    });
    ShowAboutSelf();

    // The guide shows the local page; without one it says which is missing.
    runner->then([](QDialog& d) {
        auto* guide = dynamic_cast<TFrm_First*>(&d);
        ASSERT_NE(guide, nullptr);
        EXPECT_TRUE(guide->WebBrowser1->toPlainText().contains("locWWW/first.htm"));
    });
    ShowFirst();
    QDir().mkpath(AppPaths::inHome("locWWW"));
    QFile page(AppPaths::inHome("locWWW/first.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><h1>欢迎使用</h1><a href=\"https://example.test/x\">网站</a>"
               "</body></html>");
    // Closing writes out the buffered page before the guide reads it.
    page.close();
    runner->then([&](QDialog& d) {
        auto* guide = dynamic_cast<TFrm_First*>(&d);
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->windowTitle(), "初次使用向导");
        EXPECT_TRUE(guide->WebBrowser1->toPlainText().contains("欢迎使用"));
        // A link clicked in the guide is handed to the recorded opener, as the last check shows.
        emit guide->WebBrowser1->anchorClicked(QUrl("https://example.test/x"));
        const QStringList problems = test::ScreenFitProblems(guide);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    });
    ShowFirst();
    // value(0) gives an empty address if nothing was opened, so the check fails without reading
    // past the end of the list.
    EXPECT_EQ(messages->openedUrls().value(0), QUrl("https://example.test/x"));
}
