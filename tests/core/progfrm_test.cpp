/*
 * Checks the progress window by calling its timer handlers directly, so the tests need not wait
 * for real time; Frm_Prog points to the window while it lives and is null afterwards.
 */
#include "core/widgets/modal.h"
#include "core/widgets/progfrm.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

TEST(ProgressWindow, GaugeFillsByATenthOfTheIntervalAndStopsAtFull)
{
    auto* window = new TFrm_Prog;
    EXPECT_EQ(Frm_Prog, window);
    EXPECT_EQ(window->Lab_Caption->text(), QStringLiteral("请稍等,系统正在进行数据更新.."));
    EXPECT_EQ(window->size(), QSize(386, 120));
    EXPECT_EQ(window->Timer1->interval(), 40);
    EXPECT_EQ(window->Timer2->interval(), 5000);
    window->Timer1Timer();
    EXPECT_EQ(window->Gauge1->value(), 4);
    // The first tick added 4, a tenth of the 40 ms interval; 30 more would make 124, so the gauge
    // has to stop at 100.
    for (int i = 0; i < 30; ++i)
        window->Timer1Timer();
    EXPECT_EQ(window->Gauge1->value(), 100);
    delete window;
    EXPECT_EQ(Frm_Prog, nullptr);
}

TEST(ProgressWindow, TemplateCopyShowsOneWindowForSixSeconds)
{
    auto runner = std::make_shared<ScriptedModalRunner>();
    int timer1 = 0;
    int timer2 = 0;
    bool global = false;
    runner->then([&](QDialog& dialog) {
        auto& window = static_cast<TFrm_Prog&>(dialog);
        timer1 = window.Timer1->interval();
        timer2 = window.Timer2->interval();
        // Read inside the step, because the window no longer exists when
        // ShowTemplateCopyProgress() returns.
        global = Frm_Prog == &window;
        // A second copy while the window lives shows nothing more.
        ShowTemplateCopyProgress();
        window.Timer2Timer();
    });
    const auto previous = setModalRunner(runner);
    ShowTemplateCopyProgress();
    setModalRunner(previous);
    EXPECT_EQ(runner->shown(), 1);
    EXPECT_EQ(timer1, 60);
    EXPECT_EQ(timer2, 6000);
    EXPECT_TRUE(global);
    EXPECT_EQ(Frm_Prog, nullptr);
}

} // namespace
