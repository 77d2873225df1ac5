/*
 * Drives windows in tests the way a user would, with mouse clicks and key presses sent to visible,
 * enabled controls. The fixture swaps in a scripted runner for modal windows and puts the earlier
 * one back afterwards. The helpers that return bool record a test failure and give false when a
 * step is impossible, so a test can stop there or go on. Typing and choosing first make the
 * control's window active, since keyboard focus depends on it.
 */
#include "tests/support/windowtest.h"

#include "core/dataset.h"
#include "core/sqlutil.h"
#include "core/widgets/dbgrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora::test {

void WindowTest::SetUp()
{
    DataModuleTest::SetUp();
    // When the base set-up skips or fails, runner stays null, and TearDown then leaves the modal
    // runner as it is.
    if (IsSkipped() || HasFatalFailure())
        return;
    runner = std::make_shared<ScriptedModalRunner>();
    m_previousRunner = setModalRunner(runner);
}

void WindowTest::TearDown()
{
    if (runner) {
        EXPECT_FALSE(runner->pending()) << "a scripted window was never shown";
        setModalRunner(m_previousRunner);
        runner.reset();
    }
    DbTest::TearDown();
}

QVariant WindowTest::committedValue(const QString& sql, const QVariantList& params)
{
    return SelectValue(otherConnection(), sql, params);
}

namespace {

QString nameOf(const QObject* o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                     : o->objectName();
}

void focusInWindow(QWidget* control)
{
    activate(control->window());
    control->setFocus(Qt::OtherFocusReason);
}

QString itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items.join(QStringLiteral(", "));
}

} // namespace

// Any widget may be passed, as its top-level window is looked up first. After the request, events
// are processed for at most ten rounds before a failure is recorded.
bool activate(QWidget* window)
{
    window = window->window();
    if (QApplication::activeWindow() == window)
        return true;
    window->raise();
    window->activateWindow();
    // Offscreen the platform activates on request, but a window shown over
    // another (a modal editor over its list) may keep the older one active
    // until the events are through.
    for (int i = 0; i < 10 && QApplication::activeWindow() != window; ++i)
        QApplication::processEvents();
    if (QApplication::activeWindow() != window) {
        ADD_FAILURE() << "the window " << nameOf(window).toStdString() << " did not become active";
        return false;
    }
    return true;
}

bool triggerAction(QAction* action)
{
    if (!action) {
        ADD_FAILURE() << "no action";
        return false;
    }
    // Triggering a disabled action does nothing and reports nothing, so the state is checked first
    // to make the test fail visibly.
    if (!action->isVisible() || !action->isEnabled()) {
        ADD_FAILURE() << "the command \"" << action->text().toStdString() << "\" ("
                      << nameOf(action).toStdString() << ") is "
                      << (action->isVisible() ? "disabled" : "hidden");
        return false;
    }
    action->trigger();
    return true;
}

bool clickButton(QAbstractButton* button)
{
    if (!button) {
        ADD_FAILURE() << "no button";
        return false;
    }
    if (!button->isVisible() || !button->isEnabled()) {
        ADD_FAILURE() << "the button \"" << button->text().toStdString() << "\" ("
                      << nameOf(button).toStdString() << ") is "
                      << (button->isVisible() ? "disabled" : "hidden");
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool typeText(QWidget* control, const QString& text)
{
    if (!control || !control->isVisible() || !control->isEnabled()) {
        ADD_FAILURE() << "cannot type into "
                      << (control ? nameOf(control).toStdString() : "nothing")
                      << ": hidden or disabled";
        return false;
    }
    focusInWindow(control);
    // Selecting everything lets the first typed character replace the old content. With an empty
    // text nothing is typed and the old content stays.
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    return true;
}

void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // An open list (a box's drop-down) takes the keys, as on the desktop.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        QWidget* inPopup = popup->focusWidget();
        QTest::keyClick(inPopup ? inPopup : popup, key, modifiers);
        return;
    }
    activate(window);
    // The window's own focus child: the application's focus widget belongs
    // to whichever window was active before.
    QWidget* focused = window->focusWidget();
    // Without a focused child in this window, the key goes to the window itself.
    QTest::keyClick(focused && focused->window() == window ? focused : window, key, modifiers);
}

// Opens the list with Alt+Down, walks to the entry with the arrow keys and confirms with Return,
// so the box reacts as it does to a user. The entries are copied to offered before the text is
// looked up, so the caller gets them even when the text is missing.
bool chooseFromList(QComboBox* box, const QString& text, QStringList* offered)
{
    if (!box || !box->isVisible() || !box->isEnabled()) {
        ADD_FAILURE() << "cannot choose \"" << text.toStdString() << "\" in "
                      << (box ? nameOf(box).toStdString() : "nothing") << ": hidden or disabled";
        return false;
    }
    focusInWindow(box);
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = box->view();
    if (offered) {
        offered->clear();
        for (int i = 0; i < box->count(); ++i)
            *offered << box->itemText(i);
    }
    if (!list->isVisible()) {
        ADD_FAILURE() << "the list of " << nameOf(box).toStdString() << " did not open";
        return false;
    }
    const int target = box->findText(text, Qt::MatchExactly);
    if (target < 0) {
        // Closes the list before failing; left open, it would receive the keys of a later
        // pressKey.
        QTest::keyClick(list, Qt::Key_Escape);
        ADD_FAILURE() << nameOf(box).toStdString() << " does not offer \"" << text.toStdString()
                      << "\"; it offers: " << itemsOf(box).toStdString();
        return false;
    }
    if (!list->currentIndex().isValid())
        QTest::keyClick(list, Qt::Key_Down);
    // From row 0 to target 3 takes three presses of Down. The limit of count plus 2 ends the loop
    // if the current row never reaches the target, and the check after Return then reports it.
    for (int guard = 0; guard < box->count() + 2 && list->currentIndex().row() != target; ++guard)
        QTest::keyClick(list, list->currentIndex().row() < target ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    if (list->isVisible() || box->currentText() != text) {
        ADD_FAILURE() << nameOf(box).toStdString() << " shows \""
                      << box->currentText().toStdString() << "\" after choosing \""
                      << text.toStdString() << "\"" << (list->isVisible() ? ", its list open" : "");
        return false;
    }
    return true;
}

bool clickRow(DBGridEh* grid, const DataSet& ds, const QString& value,
              Qt::KeyboardModifiers modifiers, const QString& keyColumn)
{
    if (!grid || !grid->isVisible() || !grid->isEnabled()) {
        ADD_FAILURE() << "cannot click the row of " << value.toStdString() << " in "
                      << (grid ? nameOf(grid).toStdString() : "nothing") << ": hidden or disabled";
        return false;
    }
    // Records count from 1 and grid rows from 0, so record 3 is row 2. The grid must show the
    // records in data set order, and if several match, the last one is clicked.
    int row = -1;
    for (int i = 1; i <= ds.recordCount(); ++i)
        if (ds.valueAt(i, keyColumn).toString() == value)
            row = i - 1;
    if (row < 0) {
        ADD_FAILURE() << "the list does not show " << value.toStdString();
        return false;
    }
    // Takes the first column that is not hidden, because a hidden one has no area to click.
    int column = 0;
    while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
        ++column;
    const QModelIndex index = grid->model()->index(row, column);
    // The row must be scrolled into view first, since the click lands at a position within the
    // viewport.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                      grid->visualRect(index).center());
    return true;
}

bool chooseRows(DBGridEh* grid, const DataSet& ds, const QStringList& numbers)
{
    // Stops at the first number that cannot be clicked; the rows clicked before it stay as they
    // are.
    for (const QString& number : numbers)
        if (!clickRow(grid, ds, number, Qt::ControlModifier))
            return false;
    return true;
}

} // namespace kelvora::test
