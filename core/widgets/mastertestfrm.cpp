/*
 * Builds the master and detail queries, ties the detail's parameter to the current master's Code,
 * and hands both, freshly opened, to the list window with the master as its main data set.
 */
#include "core/widgets/mastertestfrm.h"
#include "core/widgets/application.h"

#include "core/sqlutil.h"
#include "core/widgets/detailtestfrm.h"

namespace kelvora {

TFrm_MasterTest::TFrm_MasterTest(QWidget* parent) : TFrm_BaseMaster(parent)
{
    ADS_ItemMaster.setCommandText(QStringLiteral("select * from TestMaster order by sysid"));
    ADS_ItemDetail.setCommandText(QStringLiteral("select * from TestDetail where Code = ?"));
    ADS_ItemDetail.setMasterSource(&ADS_ItemMaster, {QStringLiteral("Code")});
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_MasterTest::bbAddClick));
}

void TFrm_MasterTest::bbAddClick()
{
    if (EditMasterDetail(this, &ADS_ItemMaster, &ADS_ItemDetail, false, true, {}, {},
                         QStringLiteral("增加")) == QLatin1String("0"))
        ReloadList();
}

void TFrm_MasterTest::RemoveCurrentRow(DataSet& ds)
{
    // Read before the removal, while the row is still the current one.
    const QVariant code = ds.value(QStringLiteral("Code"));
    ds.remove();
    // Runs after the removal so that the removed master no longer counts: of two masters with code
    // A, deleting the first keeps the detail rows and deleting the second removes them.
    RunSql(ds.connection(),
           QStringLiteral("delete from TestDetail where Code = ? and not exists "
                          "(select 1 from TestMaster where Code = ?)"),
           {code, code});
}

void ShowMasterTest()
{
    ShowListWindow<TFrm_MasterTest>(QStringLiteral("主从测试"), 2, 1, [](TFrm_MasterTest& w) {
        // The master opens first, since its current row supplies the detail's Code.
        w.ADS_ItemMaster.close();
        w.ADS_ItemMaster.open();
        w.ADS_ItemDetail.close();
        w.ADS_ItemDetail.open();
        w.FModuleName = QStringLiteral("器具库");
        w.FReportTitle = QStringLiteral("器具台帐");
        w.FDepartLevelField = QStringLiteral("使用部门层次编号");
        w.FClassLevelField = QStringLiteral("计量器具分类层次编号");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemMaster);
    });
}

} // namespace kelvora
