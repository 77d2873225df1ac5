#include "tests/support/windowtest.h"

#include "core/sqlutil.h"

#include <QApplication>
#include <QTest>

namespace kelvora::test {

void WindowTest::SetUp()
{
    DataModuleTest::SetUp();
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
    QWidget* window = control->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::processEvents();
    }
    control->setFocus(Qt::OtherFocusReason);
}

} // namespace

bool triggerAction(QAction* action)
{
    if (!action) {
        ADD_FAILURE() << "no action";
        return false;
    }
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
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    return true;
}

void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && focused->window() == window ? focused : window, key, modifiers);
}

} // namespace kelvora::test
