/*
 * Shows a window at the size it would have on the smallest screen and collects a line of text for
 * each thing that does not fit. The window's own minimum is checked first, then its visible
 * descendants are walked once for their position, their text and, in tool bars, commands left
 * without a visible button. Problems are gathered rather than stopping at the first, and no test
 * failure is recorded here.
 */
#include "tests/support/screenfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace kelvora::test {

namespace {

QString nameOf(const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    return name;
}

// The text a widget shows, when it shows one that must be read whole.
QString shownText(const QWidget* w)
{
    // A label with a pixmap shows the picture, so its text is not measured.
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    return {};
}

} // namespace

QStringList ScreenFitProblems(QWidget* window, bool maximised)
{
    QStringList problems;
    const QSize room = SmallScreenRoom;
    // The larger value counts in each direction: a hint of 900×650 with a set minimum of 1000×600
    // gives 1000×650, which fits the room.
    QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (window->layout() && window->layout()->sizeConstraint() == QLayout::SetFixedSize)
        minimum = window->sizeHint();
    if (window->minimumSize() == window->maximumSize())
        minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        problems << QStringLiteral("%1: needs at least %2×%3")
                        .arg(nameOf(window))
                        .arg(minimum.width())
                        .arg(minimum.height());

    const bool wasVisible = window->isVisible();
    // Cut to the room first, then grown to the minimum: a 1200×650 window with a minimum of
    // 800×720 opens at 1016×720, since a window cannot go below what it needs.
    const QSize opened = maximised ? room : window->size().boundedTo(room).expandedTo(minimum);
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    window->resize(opened);
    window->show();
    QApplication::processEvents();
    // A window that maximises itself when shown is measured at the room.
    if (window->size() != opened && window->minimumSize() != window->maximumSize()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
        window->resize(opened);
    }
    QApplication::processEvents();

    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Pages not shown are skipped, and child windows too, as they do not lie inside this one.
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(area))
            problems << QStringLiteral("%1: outside the window").arg(nameOf(w));
        QString text = shownText(w);
        if (auto* tool = qobject_cast<const QToolButton*>(w);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            text.clear(); // the text is the button's name, not shown

        if (!text.isEmpty()) {
            const auto* label = qobject_cast<const QLabel*>(w);
            const auto* box = qobject_cast<const QGroupBox*>(w);
            // Wrapped text is laid out at the label's present width; the resulting rectangle grows
            // past the contents when there are too many lines or a word is too wide.
            if (label && label->wordWrap()) {
                // Trailing line breaks hold no text.
                const QRect needed = label->fontMetrics().boundingRect(
                    label->contentsRect(), Qt::TextWordWrap | int(label->alignment()),
                    text.trimmed());
                if (!label->contentsRect().contains(needed))
                    problems << QStringLiteral("%1: \"%2\" is cut").arg(nameOf(w), text);
            } else {
                // A group box's size hint also covers its contents, so its title is measured
                // directly with 16 pixels added: a title 100 wide needs 116. Height is checked for
                // labels alone.
                const int needed =
                    box ? box->fontMetrics().horizontalAdvance(text) + 16 : w->sizeHint().width();
                const int high = label ? w->sizeHint().height() : 0;
                if (w->width() < needed || w->height() < high)
                    problems << QStringLiteral("%1: \"%2\" is cut (%3 of %4)")
                                    .arg(nameOf(w), text)
                                    .arg(w->width())
                                    .arg(needed);
            }
        }
        if (auto* bar = qobject_cast<QToolBar*>(w))
            for (QAction* a : bar->actions())
                if (a->isVisible() && !a->isSeparator())
                    if (QWidget* button = bar->widgetForAction(a); button && !button->isVisible())
                        problems << QStringLiteral("%1: \"%2\" is in the overflow menu")
                                        .arg(nameOf(bar), a->text());
    }
    // Visibility is put back, but the window keeps the size given here.
    if (!wasVisible)
        window->hide();
    return problems;
}

} // namespace kelvora::test
