// The window test helpers reach the window they are given: a modal editor
// shown over its list gets the keys even while the list is still the active
// window.
#include "tests/support/windowtest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// A list window with its search box focused and active, and an editor shown
// over it with a box focused in it.
struct ListAndEditor
{
    QDialog list;
    QLineEdit* search = new QLineEdit(&list);
    QDialog editor;
    QComboBox* box = new QComboBox(&editor);
    QLineEdit* name = new QLineEdit(&editor);
    int saved = 0;

    ListAndEditor()
    {
        auto* l = new QVBoxLayout(&editor);
        l->addWidget(box);
        l->addWidget(name);
        box->addItems({"合格", "不合格", "准用"});
        auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), &editor);
        QObject::connect(f5, &QShortcut::activated, &editor, [this] { ++saved; });
        editor.show();
        box->setFocus();
        list.show();
        list.activateWindow();
        search->setFocus();
        QApplication::processEvents();
    }
};

} // namespace

TEST(WindowTestHelpers, PressKeyReachesTheFocusedBoxOfTheGivenWindow)
{
    ListAndEditor w;
    ASSERT_EQ(QApplication::activeWindow(), &w.list);
    test::pressKey(&w.editor, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(w.box->view()->isVisible());
    test::pressKey(&w.editor, Qt::Key_Escape);
    EXPECT_FALSE(w.box->view()->isVisible());
    EXPECT_TRUE(w.editor.isVisible());
}

TEST(WindowTestHelpers, PressKeyRunsTheGivenWindowsShortcut)
{
    ListAndEditor w;
    ASSERT_EQ(QApplication::activeWindow(), &w.list);
    test::pressKey(&w.editor, Qt::Key_F5);
    EXPECT_EQ(w.saved, 1);
}

TEST(WindowTestHelpers, ChooseFromListTakesTheEntryWithTheKeysAndTellsWhatItOffered)
{
    ListAndEditor w;
    QStringList offered;
    EXPECT_TRUE(test::chooseFromList(w.box, "准用", &offered));
    EXPECT_EQ(offered, (QStringList{"合格", "不合格", "准用"}));
    EXPECT_EQ(w.box->currentText(), "准用");
    EXPECT_TRUE(test::chooseFromList(w.box, "合格"));
    EXPECT_EQ(w.box->currentText(), "合格");
    EXPECT_FALSE(w.box->view()->isVisible());
}
