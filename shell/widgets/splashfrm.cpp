/*
 * Lays out a borderless window of fixed size, centres it on the primary screen and fades it in and
 * out. FadeIn and FadeOut both run fade(), which animates the fadeLevel property, so Qt calls
 * setFadeLevel at each step and the window opacity follows. Each fade blocks its caller in a local
 * event loop until the animation ends.
 */
#include "shell/widgets/splashfrm.h"

#include "core/utils.h"
#include "core/widgets/baseform.h"
#include "core/widgets/gridutils.h"
#include "shell/startup.h"
#include "shell/widgets/pictures.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>

namespace kelvora {

TFrm_Splash::TFrm_Splash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Frm_Splash"));
    // Keeps the splash out of Qt's count of open windows, so closing it cannot end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(499, 299);
    setFont(DefaultFormFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 499, 299);
    Image1->setPixmap(ShellPicture(QStringLiteral("splash"), QSize(499, 299)));

    Img_Logo = new QLabel(this);
    Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
    Img_Logo->setGeometry(24, 22, 200, 48);
    Img_Logo->setPixmap(ShellPicture(QStringLiteral("logo"), QSize(200, 48)));

    Img_Adv = new QLabel(this);
    Img_Adv->setObjectName(QStringLiteral("Img_Adv"));
    Img_Adv->setGeometry(24, 96, 460, 60);
    Img_Adv->setPixmap(ShellPicture(QStringLiteral("edition"), QSize(460, 60)));

    Label1 =
        new QLabel(QStringLiteral("欢迎使用Kelvora企业计量器具管理系统(增强版)    版本号："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(24, 214, 330, 20);

    Lab_Vis = new QLabel(this);
    Lab_Vis->setObjectName(QStringLiteral("Lab_Vis"));
    Lab_Vis->setGeometry(354, 214, 120, 20);

    Label2 = new QLabel(QStringLiteral("系统正在连接数据库,请稍等...."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(24, 252, 450, 20);
    for (QLabel* label : {Label1, Lab_Vis, Label2})
        label->setStyleSheet(QStringLiteral("color: #1f3f6f; background: transparent;"));

    FormCreate();
}

void TFrm_Splash::FormCreate()
{
    UseOwnWindowCaptions();
    SetGridColors();
    AppVersionText = GetProductVersion();
    Lab_Vis->setText(AppVersionText);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The screen's own offset is added because a primary screen need not start at 0,0. On 1920
        // by 1080 at the origin, x is (1920 - 499) / 2 = 710 and y is (1080 - 299) / 2 = 390, both
        // rounded down.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

namespace {

// Platforms without window opacity (offscreen, minimal) warn at every step
// of a fade; there the fade keeps its time but leaves the window as it is.
bool PlatformHasOpacity()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

void TFrm_Splash::setFadeLevel(qreal level)
{
    m_fadeLevel = level;
    if (PlatformHasOpacity())
        setWindowOpacity(level);
}

void TFrm_Splash::fade(qreal from, qreal to)
{
    // The window's opacity follows the fade level.
    QPropertyAnimation animation(this, "fadeLevel");
    animation.setDuration(FadeMilliseconds);
    animation.setStartValue(from);
    animation.setEndValue(to);
    QEventLoop loop;
    // Connected before the start, since a missed finished signal would leave the loop running for
    // ever.
    connect(&animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    animation.start();
    // Timers and repaints go on during the fade; mouse and key events wait until the loop has
    // ended.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TFrm_Splash::FadeIn()
{
    // Must come before show(), or the window would appear at its initial level of 1.0 and then
    // drop to nothing.
    setFadeLevel(0.0);
    show();
    raise();
    activateWindow();
    fade(0.0, 1.0);
}

void TFrm_Splash::FadeOut()
{
    // Starts at the level last set, so the window does not jump to full opacity first.
    fade(m_fadeLevel, 0.0);
    hide();
}

} // namespace kelvora
