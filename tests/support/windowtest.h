#pragma once

#include "core/widgets/modal.h"
#include "tests/support/dbfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace kelvora {
class DBGridEh;
class DataSet;
} // namespace kelvora

namespace kelvora::test {

// The fixture of window tests: a fresh database of the kind the test runs
// on, opened by the data module; every modal show driven by runner's
// script; every message recorded (messages, from DbTest).
class WindowTest : public DataModuleTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The first column of the first row of a select on a second connection:
    // what has been committed.
    QVariant committedValue(const QString& sql, const QVariantList& params = {});
    int committedCount(const QString& sql, const QVariantList& params = {})
    {
        return committedValue(sql, params).toInt();
    }

    std::shared_ptr<ScriptedModalRunner> runner;

private:
    std::shared_ptr<ModalRunner> m_previousRunner;
};

// What an operator can do, and nothing more: each helper fails the test
// and does nothing when the control is hidden or disabled, so a command
// that the window wrongly hides or disables is caught too.

// Runs the action as its tool bar button or menu item would.
bool triggerAction(QAction* action);
// Clicks the button with the mouse.
bool clickButton(QAbstractButton* button);
// Focuses the control, selects all its text (Ctrl+A) and types the text key
// by key, as the keyboard would.
bool typeText(QWidget* control, const QString& text);
// Makes the window the active one, as the operator's click on it does:
// its shortcuts (F5) and the keys then reach it. Fails the test when it
// does not become active.
bool activate(QWidget* window);
// Presses the key in the window's focused control (the control that last had
// the focus in it, or the window itself), the window made active first; while
// a drop-down list is open, in the list.
void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Chooses the text from the box's own list as the keyboard does: Alt+Down
// opens the list (a box that fills its list on opening fills it then), the
// arrow keys move to the entry and Enter takes it. offered, when given,
// receives what the open list offered. Fails the test and returns false when
// the box is hidden or disabled, its list does not open or lacks the text.
bool chooseFromList(QComboBox* box, const QString& text, QStringList* offered = nullptr);
// Clicks, with the modifiers, the grid's row whose key column holds the
// value, in its first visible column. Fails the test and returns false when
// the grid is hidden or disabled or the list does not show the value.
bool clickRow(DBGridEh* grid, const DataSet& ds, const QString& value,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& keyColumn = QStringLiteral("计量器具编号"));
// Ctrl-clicks the rows of the instrument numbers in order, as an operator
// chooses several rows of a list.
bool chooseRows(DBGridEh* grid, const DataSet& ds, const QStringList& numbers);

} // namespace kelvora::test
