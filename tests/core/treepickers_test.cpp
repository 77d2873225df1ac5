/*
 * Drives the department picker as a user would and checks what it hands back through its two
 * arguments. A callback is queued on the runner first, then PickDepartment opens the window that
 * the callback works on. A pick gives "0" and replaces the three values; the root or a cancel
 * gives "-1" and leaves them as they were.
 */
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/treepickers.h"
#include "tests/support/windowtest.h"

#include <gtest/gtest.h>

using namespace kelvora;

class TreePickerTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only ends that function, so this one must stop
        // by itself before it uses db().
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '计量室', '01', '01|'), (2, 1, '长度组', '02', '01|02|')");
        CurrentOperator op;
        op.userName = "甲";
        op.departTreeCreate = "(部门层次编号 = '01|' or 部门层次编号 = '01|02|')";
        SetCurrentOperator(op);
    }

    // Picks the node with the caption (the root when empty) and presses OK.
    void pick(const QString& caption)
    {
        // The caption is captured by value because the callback runs after pick() has returned,
        // once PickDepartment has opened the window.
        runner->then([caption](QDialog& d) {
            auto& w = static_cast<TFrm_DepartmentShow&>(d);
            const auto found = w.TreeViewMain->findItems(
                caption.isEmpty() ? w.TreeViewMain->topLevelItem(0)->text(0) : caption,
                Qt::MatchRecursive | Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            w.TreeViewMain->setCurrentItem(found.first());
            w.Btn_OKClick();
            // OK on the root only shows a message and keeps the window open; without this Cancel,
            // PickDepartment would not return.
            if (w.isVisible())
                w.Btn_CancelClick();
        });
    }
};

TEST_P(TreePickerTest, HandsBackCodeLevelCodeAndPath)
{
    struct Case
    {
        QString node;
        QString result;
        QStringList values;
        QStringList messages;
    };
    const QStringList untouched{"x", "y", "z"};
    const Case cases[] = {
        {"长度组", "0", {"02", "01|02|", "计量室\\长度组"}, {}},
        {"计量室", "0", {"01", "01|", "计量室"}, {}},
        {"", "-1", untouched, {"您还没有选择部门！"}}, // the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node.toStdString());
        messages->clear();
        pick(c.node);
        QStringList values = untouched;
        QString result;
        PickDepartment(values, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(messages->texts(), c.messages);
    }
    // Esc cancels and leaves the values.
    runner->then([](QDialog& d) { static_cast<TFrm_DepartmentShow&>(d).Btn_CancelClick(); });
    QStringList values = untouched;
    QString result;
    PickDepartment(values, result);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(values, untouched);
}

KELVORA_DB_TEST_SUITE(TreePickerTest);
