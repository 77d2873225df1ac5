#pragma once

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace kelvora {

// What a press on the pop-up's background starts: sizing from the
// top-left corner (x < 5), from the top-right corner (x > width - 5), from
// the top edge (y < 3), otherwise moving the window.
enum class WakeupMouseAction
{
    SizeTopLeft,
    SizeTopRight,
    SizeTop,
    Move
};
WakeupMouseAction WakeupMouseActionAt(int x, int y, int width);

// The pop-up's reminder lines, one every 14 pixels as the 9-point face
// sets them, whatever font stands in for it: eight lines fit above the link.
class ReminderLinesLabel : public QLabel
{
public:
    using QLabel::QLabel;
    static constexpr int LineStep = 14;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The reminder pop-up of the daemon: a small borderless stay-on-top window
// in the lower right corner with up to eight reminder lines. It slides up
// when shown, is dragged and sized by its background, only hides when
// closed while the service runs (CanCloseReminder false), and its link
// "查看" starts the desktop program.
class TFrm_WakupService : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_WakupService(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr; // the background: presses drag or size
    QLabel* Label1 = nullptr;
    QPushButton* SpeedButton22 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label2 = nullptr;

    // The lines to show: the first eight.
    void SetLines(const QStringList& lines);
    // The lines shown.
    QStringList Lines() const { return m_lines; }
    // Shows the window with its slide-in from the bottom of the screen.
    void FormShow();
    void SpeedButton22Click();
    void Label2Click();
    void Image1MouseDown(int x, int y);

    // Starts a program in a folder; replaced by tests.
    std::function<bool(const QString& program, const QString& folder)> startProgram;
    // Pause between the slide-in steps, in ms.
    int slideStepMs = 10;

protected:
    QStringList m_lines;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The pop-up of the running service, or null.
extern TFrm_WakupService* Frm_WakupService;

} // namespace kelvora
