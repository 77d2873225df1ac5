#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

namespace kelvora::test {

// The smallest screen the program accepts, less a title bar, a frame and a
// desktop panel: the room a window has there.
inline constexpr QSize SmallScreenRoom{1016, 700};

// Why a window would not fit the smallest screen with its texts whole;
// empty when it does. The window is shown at the size it would open with
// there (the whole room when it opens maximised) and these are checked: its
// minimum size fits the room; every shown label, button, check box, radio
// button and group-box title is at least as wide as its text needs (a
// wrapping label as high); every shown control lies within the window; and
// no command of a tool bar is pushed into its overflow menu.
QStringList ScreenFitProblems(QWidget* window, bool maximised = false);

} // namespace kelvora::test
