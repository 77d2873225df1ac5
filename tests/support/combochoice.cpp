/*
 * Picks an entry of a combo box with synthetic key presses and checks the outcome. The box gets
 * the focus and its list is opened before the target row is looked up, since opening may change
 * the entries. The arrow keys and Return then go to the list's own view, and the shown text is
 * compared at the end.
 */
#include "tests/support/combochoice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora::test {

bool chooseFromList(QComboBox* box, const QString& text)
{
    if (!box || !box->isVisible() || !box->isEnabled()) {
        ADD_FAILURE() << "cannot choose \"" << text.toStdString() << "\" in "
                      << (box ? box->objectName().toStdString() : "nothing")
                      << ": hidden or disabled";
        return false;
    }
    QWidget* window = box->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::processEvents();
    }
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = box->view();
    const int row = box->findText(text);
    if (row < 0) {
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        box->hidePopup();
        ADD_FAILURE() << "the list of " << box->objectName().toStdString() << " lacks \""
                      << text.toStdString() << "\"; it offers: "
                      << offered.join(QStringLiteral(", ")).toStdString();
        return false;
    }
    // Each press is meant to move one row: from row 0 to row 3 takes three Down presses. The limit
    // of count() + 1 presses ends the loop if the view never reaches the target. With no current
    // index row() is -1, so the first key is Down.
    for (int steps = 0; steps <= box->count() && list->currentIndex().row() != row; ++steps)
        QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    if (box->currentText() != text) {
        ADD_FAILURE() << box->objectName().toStdString() << " shows \""
                      << box->currentText().toStdString() << "\" after choosing \""
                      << text.toStdString() << "\"";
        return false;
    }
    return true;
}

} // namespace kelvora::test
