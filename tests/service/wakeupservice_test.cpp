// The daemon's reminder pop-up: size, lines, slide-in to the lower right
// corner, the sizing zones of its background, hiding while the service
// runs and the link that starts the desktop program.
#include "service/sentrelmain.h"
#include "service/widgets/wakeupservicefrm.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

QStringList lines(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QString("提醒项目%1->共%1").arg(i);
    return out;
}

TEST(WakeupService, ShowsAtMostEightLinesInTheLowerRightCorner)
{
    CanCloseReminder = false;
    auto* w = new TFrm_WakupService;
    QPointer<TFrm_WakupService> guard(w);
    EXPECT_EQ(w->size(), QSize(252, 172));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);

    w->SetLines(lines(9));
    EXPECT_EQ(w->Lines(), lines(8));
    w->SetLines(lines(8));
    EXPECT_EQ(w->Lines(), lines(8));
    // Eight lines fit the window whole.
    EXPECT_LE(w->Label3->sizeHint().height(), w->Label3->height());
    EXPECT_LE(w->Label3->sizeHint().width(), w->Label3->width());
    EXPECT_LE(w->Label3->geometry().bottom(), w->Label2->geometry().top() + 2);

    w->slideStepMs = 0;
    w->FormShow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->geometry(),
              QRect(screen.right() + 1 - 252 - 2, screen.bottom() + 1 - 172 - 35, 252, 172));
    EXPECT_TRUE(w->isVisible());

    // While the service runs the close button only hides it.
    w->SpeedButton22->click();
    QCoreApplication::processEvents();
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(w->isVisible());

    // The link starts the desktop program beside the daemon.
    QStringList started;
    w->startProgram = [&started](const QString& program, const QString& folder) {
        started << program << folder;
        return true;
    };
    w->Label2Click();
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(started, (QStringList{QDir(folder).filePath("PranvelADV"), folder}));

    // Once the service stops, closing frees it.
    CanCloseReminder = true;
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    CanCloseReminder = false;
}

TEST(WakeupService, BackgroundPressSizesNearTheTopAndEdgesAndMovesElsewhere)
{
    struct Case
    {
        int x, y;
        WakeupMouseAction expected;
    };
    const Case cases[] = {
        {3, 80, WakeupMouseAction::SizeTopLeft},   {0, 0, WakeupMouseAction::SizeTopLeft},
        {248, 80, WakeupMouseAction::SizeTopRight}, {247, 80, WakeupMouseAction::Move},
        {100, 2, WakeupMouseAction::SizeTop},      {5, 2, WakeupMouseAction::SizeTop},
        {100, 3, WakeupMouseAction::Move},         {5, 100, WakeupMouseAction::Move},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WakeupMouseActionAt(c.x, c.y, 252), c.expected) << c.x << "," << c.y;
}

} // namespace
