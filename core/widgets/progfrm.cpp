/*
 * Shows a small modal wait window whose gauge runs on a timer, not on the progress of any work.
 * Showing the window starts both timers: Timer1 fills the gauge and Timer2 closes the window,
 * after which ShowProgress deletes it. Frm_Prog marks the living instance and keeps ShowProgress
 * from opening a second one.
 */
#include "core/widgets/progfrm.h"

#include "core/widgets/application.h"
#include "core/widgets/modal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

TFrm_Prog* Frm_Prog = nullptr;

TFrm_Prog::TFrm_Prog(QWidget* parent) : QDialog(parent)
{
    const QString text = QStringLiteral("请稍等,系统正在进行数据更新..");
    setWindowTitle(text);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(386, 120);

    Lab_Caption = new QLabel(text, this);
    Lab_Caption->setAlignment(Qt::AlignCenter);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Lab_Caption);
    layout->addWidget(Gauge1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(40);
    Timer2 = new QTimer(this);
    Timer2->setInterval(5000);
    Timer2->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, Guarded(this, &TFrm_Prog::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, Guarded(this, &TFrm_Prog::Timer2Timer));
    Frm_Prog = this;
}

TFrm_Prog::~TFrm_Prog()
{
    // Compared first, so that a window going away leaves a newer instance's reference alone.
    if (Frm_Prog == this)
        Frm_Prog = nullptr;
}

void TFrm_Prog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Comes after the base handler, which may place the dialog itself. A 1920 x 1080 screen at
        // the origin gives (767, 480).
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    Timer1->start();
    Timer2->start();
}

void TFrm_Prog::Timer1Timer()
{
    // At 40 ms a tick adds 4, so 25 ticks fill the gauge. At 60 ms it adds 6 and tick 17 would
    // reach 102; without the cap QProgressBar would ignore that value and stay at 96.
    Gauge1->setValue(std::min(Gauge1->maximum(), Gauge1->value() + Timer1->interval() / 10));
}

void TFrm_Prog::Timer2Timer()
{
    close();
}

void TFrm_Prog::closeEvent(QCloseEvent* event)
{
    Timer1->stop();
    Timer2->stop();
    if (Frm_Prog == this)
        Frm_Prog = nullptr;
    // Closing a modal dialog ends its loop.
    QDialog::closeEvent(event);
}

namespace {

// One modal showing; timings of zero keep the designed ones.
void ShowProgress(int tickMs, int closeMs)
{
    if (Frm_Prog)
        return;
    auto* window = new TFrm_Prog;
    // ShowProgress deletes the window itself; with the attribute left on, it would be deleted
    // twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (tickMs > 0)
        window->Timer1->setInterval(tickMs);
    if (closeMs > 0)
        window->Timer2->setInterval(closeMs);
    RunModal(*window);
    delete window;
}

} // namespace

void ShowTemplateCopyProgress()
{
    ShowProgress(60, 6000);
}

void ShowLayoutProgress()
{
    ShowProgress(0, 0);
}

} // namespace kelvora
