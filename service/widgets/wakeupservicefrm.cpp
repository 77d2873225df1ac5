/*
 * Shows reminder lines in a small frameless window that slides up at the lower right of the
 * primary screen. The background label fills the window, and an event filter on it turns left
 * presses into system moves or resizes and repaints the picture after a size change. Text goes in
 * through SetLines, and FormShow runs the slide, blocking until it is done. Closing ends in
 * closeEvent, where CanCloseReminder decides between hiding the window and deleting it.
 */
#include "service/widgets/wakeupservicefrm.h"

#include "core/widgets/application.h"
#include "service/sentrelmain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace kelvora {

// closeEvent resets this before the window deletes itself, so it does not keep pointing at a
// destroyed window.
TFrm_WakupService* Frm_WakupService = nullptr;

WakeupMouseAction WakeupMouseActionAt(int x, int y, int width)
{
    // The side strips are tested first and on x alone, so they act as corners over the full
    // height. At width 252, x 0 to 4 sizes from the left and 248 to 251 from the right; the top
    // edge applies only between them.
    if (x < 5)
        return WakeupMouseAction::SizeTopLeft;
    if (x > width - 5)
        return WakeupMouseAction::SizeTopRight;
    if (y < 3)
        return WakeupMouseAction::SizeTop;
    return WakeupMouseAction::Move;
}

namespace {

QPixmap background(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0xdd, 0xea, 0xf8));
    g.setColorAt(1, QColor(0xf7, 0xfb, 0xff));
    p.fillRect(pixmap.rect(), g);
    p.fillRect(QRect(0, 0, size.width(), 24), QColor(0x9c, 0xbc, 0xe4));
    p.setPen(QColor(0x5a, 0x7f, 0xb0));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and bottom lines inside the pixmap.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap bell()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xe0, 0xa0, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(2, 2, 12, 12));
    return pixmap;
}

} // namespace

QSize ReminderLinesLabel::sizeHint() const
{
    // Splitting an empty text still gives one empty entry, so the height is at least one step: 14
    // for no text, 42 for three lines.
    const QStringList lines = text().split(QLatin1Char('\n'));
    int w = 0;
    for (const QString& line : lines)
        w = qMax(w, fontMetrics().horizontalAdvance(line));
    return QSize(w, static_cast<int>(lines.size()) * LineStep);
}

// Draws the lines without calling QLabel's own painting, so the label's alignment has no effect on
// where they appear. With ascent 11 and descent 3 the baseline is (14 + 11 - 3) / 2 = 11, and the
// lines are drawn at 11, 25, 39 and so on.
void ReminderLinesLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm = fontMetrics();
    // Each line's text centred in its step.
    const int baseline = (LineStep + fm.ascent() - fm.descent()) / 2;
    int y = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        p.drawText(0, y + baseline, line);
        y += LineStep;
    }
}

TFrm_WakupService::TFrm_WakupService(QWidget* parent) : QWidget(parent)
{
    // FormCreate: no border, on top of other windows, no taskbar button.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowTitle(QStringLiteral("Kelvora-工作提醒"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    resize(252, 172);
    CanCloseReminder = false;

    // Made first so that it lies beneath the other children, which are stacked above it in the
    // order they are created.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setScaledContents(true);
    Image1->setPixmap(background(size()));
    Image1->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("Kelvora-工作提醒"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->move(29, 7);
    // Must follow setFont, since the size is taken from the bold text.
    Label1->adjustSize();

    SpeedButton22 = new QPushButton(QStringLiteral("×"), this);
    SpeedButton22->setObjectName(QStringLiteral("SpeedButton22"));
    SpeedButton22->setGeometry(223, 2, 20, 20);
    SpeedButton22->setFlat(true);
    SpeedButton22->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton22, &QPushButton::clicked, this,
            Guarded(this, &TFrm_WakupService::SpeedButton22Click));

    Label3 = new ReminderLinesLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(8, 29);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The lines name the stored reminder items: shown as plain text.
    Label3->setTextFormat(Qt::PlainText);
    // Clicks on the lines reach the background (drag and size).
    Label3->setAttribute(Qt::WA_TransparentForMouseEvents);
    // At the starting size this is 236 by 119 pixels; eight lines of 14 need 112. SetLines and
    // resizeEvent repeat the same margins, so change all three together.
    Label3->resize(width() - 16, height() - 29 - 24);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(193, 149, 16, 16);
    Image2->setPixmap(bell());
    Image2->setCursor(Qt::PointingHandCursor);

    Label2 = new QLabel(QStringLiteral("<a href=\"#\">查看</a>"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::RichText);
    Label2->move(214, 151);
    Label2->adjustSize();
    Label2->setCursor(Qt::PointingHandCursor);
    connect(Label2, &QLabel::linkActivated, this, Guarded([this] { Label2Click(); }));

    for (QLabel* l : {Label1, Label3, Label2})
        l->setAttribute(Qt::WA_TranslucentBackground);

    startProgram = [](const QString& program, const QString& folder) {
        return QProcess::startDetached(program, {}, folder);
    };
}

void TFrm_WakupService::SetLines(const QStringList& lines)
{
    // The list is cut before it is stored, so Lines() returns what is displayed. Shorter lists are
    // kept whole.
    m_lines = lines.mid(0, 8);
    Label3->setText(m_lines.join(QLatin1Char('\n')));
    Label3->resize(qMax(0, width() - 16), qMax(0, height() - 29 - 24));
}

void TFrm_WakupService::FormShow()
{
    const int fullHeight = 172;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    int h = 16;
    int top = whole.bottom() + 1 - 40;
    // QRect::right() and bottom() are one less than the true edge, hence the + 1. On a screen 1920
    // wide starting at 0, a window of 252 gets left = 1666.
    const int left = whole.right() + 1 - width() - 2;
    setGeometry(left, top, width(), h);
    show();
    // Height and top change by the same 5 pixels, so the lower edge stands still 24 pixels above
    // the screen's bottom while the window grows. From 16 it takes 32 steps to reach 176, about
    // 320 ms of pauses at the default of 10 ms.
    while (h < fullHeight) {
        h += 5;
        top -= 5;
        setGeometry(left, top, width(), h);
        // Lets each step be painted while this loop holds up the normal event loop. Handlers of
        // other pending events also run here, inside FormShow.
        QCoreApplication::processEvents();
        if (slideStepMs > 0)
            QThread::msleep(static_cast<unsigned long>(slideStepMs));
    }
    // Corrects the overshoot from 176 to 172 and sets the resting place, with the lower edge 35
    // pixels above the screen's bottom.
    setGeometry(left, whole.bottom() + 1 - fullHeight - 35, width(), fullHeight);
    raise();
}

void TFrm_WakupService::SpeedButton22Click()
{
    // Goes through close() so that closeEvent decides whether the window hides or is deleted.
    close();
}

void TFrm_WakupService::closeEvent(QCloseEvent* event)
{
    // While the service runs the window only hides.
    if (!CanCloseReminder) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    if (Frm_WakupService == this)
        Frm_WakupService = nullptr;
    // Deletion is put off until control is back in the event loop, because the window is still
    // handling its close event here.
    deleteLater();
}

void TFrm_WakupService::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The children are created after the constructor's first resize(), so they may still be null
    // when a resize arrives.
    if (Image1)
        Image1->setGeometry(rect());
    if (Label3)
        Label3->resize(qMax(0, width() - 16), qMax(0, height() - 29 - 24));
}

void TFrm_WakupService::Label2Click()
{
    // The desktop program is looked for beside the running executable, and that folder is also its
    // working folder.
    const QString folder = QCoreApplication::applicationDirPath();
    if (startProgram)
        startProgram(QDir(folder).filePath(QStringLiteral("PranvelADV")), folder);
}

void TFrm_WakupService::Image1MouseDown(int x, int y)
{
    // There is no native window handle until the window has been created on the platform, and
    // without one no system drag can start.
    QWindow* w = windowHandle();
    if (!w)
        return;
    switch (WakeupMouseActionAt(x, y, width())) {
    case WakeupMouseAction::SizeTopLeft:
        w->startSystemResize(Qt::TopEdge | Qt::LeftEdge);
        break;
    case WakeupMouseAction::SizeTopRight:
        w->startSystemResize(Qt::TopEdge | Qt::RightEdge);
        break;
    case WakeupMouseAction::SizeTop:
        w->startSystemResize(Qt::TopEdge);
        break;
    case WakeupMouseAction::Move:
        w->startSystemMove();
        break;
    }
}

bool TFrm_WakupService::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
        const auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            Image1MouseDown(m->position().toPoint().x(), m->position().toPoint().y());
            // The press is consumed here; presses of other buttons take the usual way.
            return true;
        }
    }
    // Redrawn at the new size, because stretching the old pixmap would also stretch the 24-pixel
    // title band and the border.
    if (watched == Image1 && event->type() == QEvent::Resize)
        Image1->setPixmap(background(Image1->size()));
    return QWidget::eventFilter(watched, event);
}

} // namespace kelvora
