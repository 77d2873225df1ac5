#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/organisations.h"
#include "register/widgets/organisationfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class OrganisationsTest : public test::WindowTest
{
protected:
    template <class List>
    void withList(void (*show)(), const std::function<void(List&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<List&>(d));
            d.reject();
        });
        show();
    }
};

// A repair organisation is added and then changed through the editor; the
// name is required.
TEST_P(OrganisationsTest, ARepairOrganisationIsAddedAndChanged)
{
    withList<TFrm_RepairDepart>(&ShowRepairDepart, [this](TFrm_RepairDepart& list) {
        EXPECT_EQ(list.windowTitle(), "修理单位管理");
        EXPECT_FALSE(list.Pan_FasterSearch->isVisibleTo(&list));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_RepairDepartEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "增加修理单位");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            typeText(e.Edt_Contact, "老王");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "修理单位名称不能为空！");
            typeText(e.Edt_Name, "乙厂");
            typeText(e.Edt_Phone, "123");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
        ASSERT_TRUE(list.ADS_RepairDepart.locate("修理单位名称", "乙厂"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_RepairDepartEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "修改修理单位");
            EXPECT_EQ(e.Edt_Contact->text(), "老王");
            e.Edt_Address->clear();
            typeText(e.Edt_Address, "城东");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
    });
    const QString where = " from 修理单位 where 修理单位名称 = '乙厂'";
    EXPECT_EQ(committedValue("select 联系人" + where).toString(), "老王");
    EXPECT_EQ(committedValue("select 电话" + where).toString(), "123");
    EXPECT_EQ(committedValue("select 地址" + where).toString(), "城东");
    EXPECT_EQ(committedCount("select count(*) from 修理单位"), 1);
}

// Generation from the register: 甲所 twice, blanks and NULL add 甲所 once,
// a name already present and blank texts add nothing, the NULLs become empty
// texts; a name with a quote goes in as it is.
TEST_P(OrganisationsTest, GenerationAddsOnlyTheMissingDistinctNames)
{
    RunSql(db(), "insert into 检定单位 (检定单位名称) values ('乙所')");
    const QVariantList names{"甲所", "甲所", "", "  ", QVariant(), QVariant(), "乙所", "O'Neil所"};
    for (int i = 0; i < names.size(); ++i)
        RunSql(db(), "insert into 器具库 (计量器具编号, 检定单位) values (?, ?)",
               {QString("N%1").arg(i), names[i]});

    AddMeasureDepartsFromRegister();
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    EXPECT_EQ(committedCount("select count(*) from 检定单位"), 3);
    for (const QString name : {"甲所", "乙所", "O'Neil所"})
        EXPECT_EQ(committedCount("select count(*) from 检定单位 where 检定单位名称 = ?", {name}), 1)
            << name.toStdString();
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 检定单位 is null"), 0);
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 检定单位 = ''"), 3);
    // A second run finds nothing missing.
    EXPECT_EQ(GenerateMeasureDepartsFromRegister(db()), 0);
}

// The list: an organisation the register names cannot be deleted, once the
// register row names another it can; "自动生成" asks first, then reports
// the number created and shows them.
TEST_P(OrganisationsTest, CalibrationOrganisationsInUseGenerationAndEditing)
{
    RunSql(db(), "insert into 检定单位 (检定单位名称) values ('乙所')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 检定单位) values ('N1', '乙所'), "
                 "('N2', '丙所')");
    withList<TFrm_MeasureDepart>(&ShowMeasureDepart, [this](TFrm_MeasureDepart& list) {
        EXPECT_EQ(list.windowTitle(), "检定单位管理");
        EXPECT_FALSE(list.bbBatchDelete->isVisible());
        EXPECT_FALSE(list.bbselectall->isVisible());
        EXPECT_EQ(test::ScreenFitProblems(&list, true), QStringList());
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "乙所"));
        triggerAction(list.bbDel);
        EXPECT_EQ(messages->texts().last(), "该检定单位已在使用，不能删除！");
        EXPECT_EQ(committedCount("select count(*) from 检定单位 where 检定单位名称 = '乙所'"), 1);

        messages->answer(mb::IdCancel);
        triggerAction(list.bbAutoCreate);
        EXPECT_EQ(committedCount("select count(*) from 检定单位"), 1);
        triggerAction(list.bbAutoCreate);
        EXPECT_EQ(messages->texts().last(), "系统共生成1个检定单位信息。");
        EXPECT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "丙所"));

        // The editor changes the name; the register row still names 乙所.
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "丙所"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureDepartEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "修改检定单位");
            EXPECT_EQ(e.Edt_Name->text(), "丙所");
            typeText(e.Edt_Contact, "老李");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        EXPECT_EQ(committedValue("select 联系人 from 检定单位 where 检定单位名称 = '丙所'"),
                  "老李");

        RunSql(db(), "update 器具库 set 检定单位 = '丙所' where 计量器具编号 = 'N1'");
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "乙所"));
        triggerAction(list.bbDel);
        EXPECT_EQ(committedCount("select count(*) from 检定单位 where 检定单位名称 = '乙所'"), 0);
    });
}

// 乙所, which the register names, is renamed 丁所: the register follows, so
// the delete of 丁所 is still refused. A second organisation of a name
// taken (blanks around it trimmed) is refused in both lists, and nothing
// is stored.
TEST_P(OrganisationsTest, RenamesCarryToTheRegisterAndNamesStayUnique)
{
    RunSql(db(), "insert into 检定单位 (检定单位名称) values ('乙所'), ('甲所')");
    RunSql(db(), "insert into 修理单位 (修理单位名称) values ('乙厂')");
    RunSql(db(), "insert into 器具库 (计量器具编号, 检定单位) values ('N1', '乙所'), ('N2', '甲所')");
    withList<TFrm_MeasureDepart>(&ShowMeasureDepart, [this](TFrm_MeasureDepart& list) {
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "乙所"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureDepartEdit&>(d);
            typeText(e.Edt_Name, " 丁所 ");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbEdit);
        EXPECT_EQ(committedValue("select 检定单位 from 器具库 where 计量器具编号 = 'N1'").toString(),
                  "丁所");
        EXPECT_EQ(committedValue("select 检定单位 from 器具库 where 计量器具编号 = 'N2'").toString(),
                  "甲所");
        EXPECT_EQ(committedCount("select count(*) from 检定单位 where 检定单位名称 = '丁所'"), 1);
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "丁所"));
        triggerAction(list.bbDel);
        EXPECT_EQ(messages->texts().last(), "该检定单位已在使用，不能删除！");
        EXPECT_EQ(committedCount("select count(*) from 检定单位 where 检定单位名称 = '丁所'"), 1);

        // 甲所 renamed to the name 丁所 has, then a new one named so.
        ASSERT_TRUE(list.ADS_MeasureDepart.locate("检定单位名称", "甲所"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureDepartEdit&>(d);
            typeText(e.Edt_Name, "丁所 ");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "您输入的数据已经存在，请核对！");
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbEdit);
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_MeasureDepartEdit&>(d);
            typeText(e.Edt_Name, "丁所");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "您输入的数据已经存在，请核对！");
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedCount("select count(*) from 检定单位"), 2);
    EXPECT_EQ(committedValue("select 检定单位 from 器具库 where 计量器具编号 = 'N2'").toString(),
              "甲所");
    withList<TFrm_RepairDepart>(&ShowRepairDepart, [this](TFrm_RepairDepart& list) {
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_RepairDepartEdit&>(d);
            typeText(e.Edt_Name, " 乙厂");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "您输入的数据已经存在，请核对！");
            typeText(e.Edt_Name, " 丙厂 ");
            clickButton(e.frame.Btn_OK);
        });
        triggerAction(list.bbAdd);
    });
    EXPECT_EQ(committedCount("select count(*) from 修理单位 where 修理单位名称 = '丙厂'"), 1);
    EXPECT_EQ(committedCount("select count(*) from 修理单位"), 2);
}

// The delete's in-use rule holds for the organisation as stored after the
// confirmation: A's list shows 甲所 while another operator renames it 乙所
// (the register follows) and gives it to an instrument, or gives 甲所 to an
// instrument while A's confirmation box is open; either way the delete is
// refused and the list shows what is stored. One deleted meanwhile gives
// the changed-row text; one nobody touched is deleted.
TEST_P(OrganisationsTest, TheInUseRuleHoldsForTheStoredOrganisationAfterTheConfirmation)
{
    const QString changedRow = "记录已被其他用户修改或删除，请刷新后重试。";
    struct Case
    {
        const char* name;
        QStringList before;    // another operator's statements once the list shows 甲所
        QStringList meanwhile; // and while A's confirmation box is open
        QString said;          // the message after the confirmation, empty: none
        QString stored;        // the organisation left, empty: none
    };
    const Case cases[] = {
        {"renamed and put to use before the delete",
         {"update 检定单位 set 检定单位名称 = '乙所' where 检定单位名称 = '甲所'",
          "update 器具库 set 检定单位 = '乙所' where 计量器具编号 = 'N1'"},
         {},
         "该检定单位已在使用，不能删除！",
         "乙所"},
        {"put to use while the box is open",
         {},
         {"update 器具库 set 检定单位 = '甲所' where 计量器具编号 = 'N1'"},
         "该检定单位已在使用，不能删除！",
         "甲所"},
        {"deleted while the box is open",
         {},
         {"delete from 检定单位 where 检定单位名称 = '甲所'"},
         changedRow,
         ""},
        {"nobody else at work", {}, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "delete from 检定单位");
        RunSql(db(), "delete from 器具库");
        RunSql(db(), "insert into 检定单位 (检定单位名称) values ('甲所')");
        RunSql(db(), "insert into 器具库 (计量器具编号, 检定单位) values ('N1', '')");
        messages->clear();
        withList<TFrm_MeasureDepart>(&ShowMeasureDepart, [&](TFrm_MeasureDepart& list) {
            for (const QString& sql : c.before)
                RunSql(otherConnection(), sql);
            ASSERT_TRUE(test::clickRow(list.DBGridEh1, list.ADS_MeasureDepart, "甲所", {},
                                       "检定单位名称"));
            messages->answer(mb::IdOk, [&] {
                for (const QString& sql : c.meanwhile)
                    RunSql(otherConnection(), sql);
            });
            triggerAction(list.bbDel);
            QStringList expected{"确实要删除所选择的信息吗?"};
            if (!c.said.isEmpty())
                expected << c.said;
            EXPECT_EQ(messages->texts(), expected);
            if (!c.stored.isEmpty()) {
                // The list shows the organisation as stored now.
                ASSERT_EQ(list.ADS_MeasureDepart.recordCount(), 1);
                EXPECT_EQ(list.ADS_MeasureDepart.text("检定单位名称"), c.stored);
            }
        });
        EXPECT_EQ(committedValue("select 检定单位名称 from 检定单位").toString(), c.stored);
    }
}

// "自动生成" keeps the editor's rule: a name that differs only by blanks
// around it is the same name. Beside 甲所, the register's "甲所 " adds
// nothing; " 乙所" and "乙所" add 乙所 once, without the blank.
TEST_P(OrganisationsTest, GenerationTakesNamesWithoutTheirBlanks)
{
    RunSql(db(), "insert into 检定单位 (检定单位名称) values ('甲所')");
    const QStringList names{"甲所 ", " 乙所", "乙所", " 丙所 "};
    for (int i = 0; i < names.size(); ++i)
        RunSql(db(), "insert into 器具库 (计量器具编号, 检定单位) values (?, ?)",
               {QString("N%1").arg(i), names[i]});
    withList<TFrm_MeasureDepart>(&ShowMeasureDepart, [this](TFrm_MeasureDepart& list) {
        triggerAction(list.bbAutoCreate);
        EXPECT_EQ(messages->texts().last(), "系统共生成2个检定单位信息。");
        EXPECT_EQ(list.ADS_MeasureDepart.recordCount(), 3);
    });
    QStringList stored;
    for (const QSqlRecord& r :
         SelectRows(otherConnection(), "select 检定单位名称 from 检定单位 order by sysid"))
        stored << r.value(0).toString();
    stored.sort();
    QStringList expected{"甲所", "乙所", "丙所"};
    expected.sort();
    EXPECT_EQ(stored, expected);
}

KELVORA_DB_TEST_SUITE(OrganisationsTest);
