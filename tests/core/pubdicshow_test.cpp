/*
 * Runs the lookup picker over a dictionary table and checks what it hands back to its caller. A
 * test queues a step in the modal runner, then pick() opens the picker and the step searches,
 * confirms or cancels in it. The result is "0" for a choice and "-1" for a cancel or a statement
 * that fails to open; a cancel leaves the values as they were.
 */
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvora;

class LookupPickerTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or failure in the base only ends the base's method, so it is asked for here
        // before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The doubled quote stores x'y, so the default category of pick() also proves that the
        // filter value is bound and not pasted into the statement.
        for (const char* name : {"张三", "李四", "张四", "王五"})
            RunSql(db(),
                   "insert into 数据字典表 (parid, 项目名称, 内容, 类别) values (7, ?, ?, 'x''y')",
                   {QString("人员"), QString(name)});
    }
    void pick(const QStringList& returns, QString& result, QStringList& values,
              const QString& category = "x'y")
    {
        PickFromSql("select 内容, 类别 from 数据字典表 where 类别 = ? order by sysid", {category},
                    "内容", returns, result, values);
    }
};

TEST_P(LookupPickerTest, SearchesAndHandsBackTheChosenColumns)
{
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_PubDicShow&>(d);
        EXPECT_EQ(w.DBGridEh1->gridColumn(0).title, "序号");
        EXPECT_EQ(w.DBGridEh1->gridColumnCount(), 3);
        w.RzEdit1->setText("四");
        w.RzButton1Click();
        EXPECT_EQ(w.ADS_Select.text("内容"), "李四");
        w.RzButton2Click();
        EXPECT_EQ(w.ADS_Select.text("内容"), "张四");
        w.RzButton2Click(); // past the last hit
        EXPECT_EQ(messages->texts(), QStringList{"没有找到符合条件的记录！"});
        // Searches from the top again, so F5 confirms the first hit and not the last.
        w.RzButton1Click();
        QTest::keyClick(&w, Qt::Key_F5);
    });
    QString result;
    QStringList values{"", ""};
    pick({"类别", "内容"}, result, values);
    EXPECT_EQ(result, "0");
    // The values follow the order of the requested columns, not that of the select list.
    EXPECT_EQ(values, QStringList({"x'y", "李四"}));

    // No return columns: "0" and nothing changed.
    runner->then([](QDialog& d) { static_cast<TFrm_PubDicShow&>(d).Btn_OKClick(); });
    QStringList untouched{"a"};
    pick({}, result, untouched);
    EXPECT_EQ(result, "0");
    EXPECT_EQ(untouched, QStringList{"a"});
}

TEST_P(LookupPickerTest, EmptyListCancelAndFailure)
{
    messages->clear();
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_PubDicShow&>(d);
        w.Btn_OKClick(); // nothing to choose: the picker stays
        EXPECT_TRUE(w.isVisible());
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    QString result;
    QStringList values{"keep"};
    pick({"内容"}, result, values, "无此类别");
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(values, QStringList{"keep"});
    ASSERT_FALSE(messages->entries().isEmpty());
    EXPECT_EQ(messages->entries()[0].text, "没有选择数据！");
    EXPECT_EQ(messages->entries()[0].style, mb::Ok);
    // A statement that does not open: "-1" and the creation message.
    messages->clear();
    PickFromSql("select 没有 from 数据字典表", {}, "没有", {"没有"}, result, values);
    EXPECT_EQ(result, "-1");
    EXPECT_EQ(messages->texts(), QStringList{"查找创建失败，请重新启动软件后重试。"});
}

KELVORA_DB_TEST_SUITE(LookupPickerTest);
