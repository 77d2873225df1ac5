#include "core/sqlutil.h"
#include "core/widgets/modal.h"
#include "register/organisations.h"
#include "register/widgets/organisationfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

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
        EXPECT_EQ(list.windowTitle(), "修理单位");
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

KELVORA_DB_TEST_SUITE(OrganisationsTest);
