/*
 * Sets up the repair list window with its captions, statement and editor, and handles the edits
 * and deletions started there. The handlers turn the current or chosen rows into a check or into
 * ID values. Both delete commands end in deleteRepairs, which removes the records within one
 * savepoint and reloads the list once that has succeeded.
 */
#include "calibration/widgets/itemrepairfrm.h"
#include "core/widgets/application.h"

#include "calibration/itemrepair.h"
#include "calibration/widgets/itemrepairedit.h"
#include "core/messages.h"

namespace kelvora {

namespace {

const QString kDeleteQuestion = QStringLiteral("确实要删除您所选择计量器具吗？");

} // namespace

TFrm_ItemRepair::TFrm_ItemRepair(QWidget* parent)
    : TFrm_InstrumentWorkflowList(QStringLiteral("修理"), RepairStateCaptions(),
                                  &RepairListStatement, parent)
{
    FFormName = QStringLiteral("Frm_ItemRepair");
    FRightsFunction = QStringLiteral("计量器具修理");
    FDepartLevelField = QStringLiteral("修理部门层次编号");
    FReportTitle = QStringLiteral("器具修理信息报表");
    FModuleName = QStringLiteral("修理库");

    SetEditor(&ShowItemRepairEdit, QStringLiteral("增加"), QStringLiteral("修改"),
              QStringLiteral("增加修理记录"), QStringLiteral("修改修理记录"));
    Pan_ItemInfo = AddInstrumentInfoPanel(this, &ADS_Records);
}

void TFrm_ItemRepair::LoadOtherAttributeTree()
{
    LoadDictionaryAttributeTree({QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                                 QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                                 QStringLiteral("存放地点"), QStringLiteral("修理前状态"),
                                 QStringLiteral("修理后状态")});
}

void TFrm_ItemRepair::TV_OtherOpationClick()
{
    PickAttributeNode();
}

bool TFrm_ItemRepair::MayEditChosen()
{
    const QList<int> chosen =
        ChosenRows(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
    if (chosen.isEmpty())
        return false;
    // One chosen row in 修后待检 refuses the whole batch: with five rows chosen and one of them in
    // that state, the answer is false for all five.
    if (AnyRowHolds(chosen, QStringLiteral("修理状态"), QString::fromUtf8(kRepairedToCheck))) {
        ShowMessageBox(QStringLiteral("您选择的数据存在修后待检的器具，不能执行批量修改！"));
        return false;
    }
    return true;
}

void TFrm_ItemRepair::deleteRepairs(const QVariantList& ids)
{
    int deleted = 0;
    // The register, the calibration queue and the repair rows change
    // together or not at all.
    if (!DeleteInSavepoint([&] {
            // Counts the ids for which DeleteRepairRecord returns true. If it returns false for
            // all of them, deleted stays 0 and the list is reloaded without the success message.
            for (const QVariant& id : ids)
                deleted += DeleteRepairRecord(ADS_ItemRepair.connection(), id) ? 1 : 0;
        }))
        return;
    ReloadList();
    if (deleted > 0)
        ShowMessageBox(QStringLiteral("删除成功！"));
}

void TFrm_ItemRepair::bbDelClick()
{
    DataSet& ds = ADS_ItemRepair;
    // This command takes the current row, whatever is selected in the grid; bbBatchDeleteClick
    // takes the selection.
    if (!ds.isActive() || ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据！"));
        return;
    }
    if (!AskOkCancel(kDeleteQuestion))
        return;
    deleteRepairs({ds.value(QStringLiteral("ID"))});
}

void TFrm_ItemRepair::bbBatchDeleteClick()
{
    const QList<int> chosen =
        ChosenRows(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
    // With nothing chosen, the || stops here before the question is asked.
    if (chosen.isEmpty() || !AskOkCancel(kDeleteQuestion))
        return;
    deleteRepairs(KeysOf(chosen, QStringLiteral("ID")));
}

void ShowItemRepair()
{
    ShowWorkflowList<TFrm_ItemRepair>(QStringLiteral("器具修理"));
}

} // namespace kelvora
