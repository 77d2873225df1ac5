/*
 * Builds the fixed surroundings of a dialog: a 39-pixel caption band, a work area that takes the
 * remaining height and a 48-pixel button band. build() stacks them in one layout on the window and
 * keeps pointers to the widgets in the DialogFrame, so that the owning form can fill and connect
 * them; no signal is connected here. The parts mask decides which optional widgets exist. Qt
 * parenting ties the widgets to the window, and the struct only refers to them.
 */
#include "core/widgets/dialogframe.h"

#include <QStyle>

namespace kelvora {

namespace {

QToolButton* navButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(parent->style()->standardIcon(icon));
    // Holding the button down gives one click after another, so a handler must cope with repeated
    // calls.
    b->setAutoRepeat(true);
    b->setFixedSize(27, 26);
    // A click leaves the focus in the control being edited.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton* commandButton(QWidget* parent, const char* name, const QString& text, int width)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(width, 29);
    // Qt makes buttons inside a QDialog auto-default, which lets Enter press them; here Enter is
    // meant for moving between controls.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Call this once per window, because a widget that already has a layout does not accept a second
// one. Pointers of parts left out stay null: with Navigation | NotNullLabel (1 + 4 = 5), 5 & 2 is
// 0, so Btn_SaveApp is not created and callers have to test it.
void DialogFrame::build(QWidget* window, int parts, const QString& cancelText)
{
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    RzPanel1 = new QFrame(window);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFixedHeight(39);
    RzPanel1->setAutoFillBackground(true);
    // The #RzPanel1 selector keeps the background on the band itself; a bare property would also
    // reach the labels inside it.
    RzPanel1->setStyleSheet(QStringLiteral("#RzPanel1 { background-color: #EAF1FB; }"));
    auto* top = new QHBoxLayout(RzPanel1);
    top->setContentsMargins(19, 0, 20, 0);
    Lab_Caption = new QLabel(RzPanel1);
    Lab_Caption->setObjectName(QStringLiteral("Lab_Caption"));
    QFont captionFont = window->font();
    captionFont.setBold(true);
    captionFont.setPixelSize(19);
    Lab_Caption->setFont(captionFont);
    top->addWidget(Lab_Caption);
    top->addStretch(1);
    if (parts & NotNullLabel) {
        Label_NotNull = new QLabel(QStringLiteral("蓝色字体标注为必填信息"), RzPanel1);
        Label_NotNull->setObjectName(QStringLiteral("Label_NotNull"));
        QFont f = window->font();
        f.setBold(true);
        f.setPixelSize(12);
        Label_NotNull->setFont(f);
        Label_NotNull->setStyleSheet(QStringLiteral("color: blue;"));
        top->addWidget(Label_NotNull);
    }
    outer->addWidget(RzPanel1);

    RzPanel3 = new QFrame(window);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setStyleSheet(
        QStringLiteral("#RzPanel3 { background-color: white; border: 5px solid #6C98CF; }"));
    workLayout = new QVBoxLayout(RzPanel3);
    workLayout->setContentsMargins(10, 10, 10, 10);
    // Stretch 1 gives this panel the extra height when the window grows; the two bands have fixed
    // heights.
    outer->addWidget(RzPanel3, 1);

    RzPanel2 = new QFrame(window);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setFixedHeight(48);
    RzPanel2->setStyleSheet(QStringLiteral("#RzPanel2 { background-color: #AEC9F7; }"));
    auto* bottom = new QHBoxLayout(RzPanel2);
    bottom->setContentsMargins(10, 0, 10, 0);
    if (parts & Navigation) {
        TB_First = navButton(RzPanel2, "TB_First", QStyle::SP_MediaSkipBackward);
        TB_Prior = navButton(RzPanel2, "TB_Prior", QStyle::SP_MediaSeekBackward);
        TB_Next = navButton(RzPanel2, "TB_Next", QStyle::SP_MediaSeekForward);
        TB_Last = navButton(RzPanel2, "TB_Last", QStyle::SP_MediaSkipForward);
        for (QToolButton* b : {TB_First, TB_Prior, TB_Next, TB_Last})
            bottom->addWidget(b);
    }
    // The stretch is added even without navigation buttons, so the command buttons stay at the
    // right edge.
    bottom->addStretch(1);
    if (parts & SaveApp) {
        Btn_SaveApp = commandButton(RzPanel2, "Btn_SaveApp", QStringLiteral("保存新增 F3"), 115);
        bottom->addWidget(Btn_SaveApp);
    }
    Btn_OK = commandButton(RzPanel2, "Btn_OK", QStringLiteral("确定 F5"), 87);
    Btn_Cancel = commandButton(RzPanel2, "Btn_Cancel", cancelText, 88);
    bottom->addWidget(Btn_OK);
    bottom->addWidget(Btn_Cancel);
    outer->addWidget(RzPanel2);
}

} // namespace kelvora
