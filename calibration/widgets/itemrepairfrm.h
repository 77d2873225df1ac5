#pragma once

#include "calibration/widgets/instrumentlist.h"
#include "calibration/widgets/instrumentworkflowlist.h"

namespace kelvora {

// "器具修理": the repairs of a state with a repair date in a chosen year and
// month, within the operator's scope on the repairing department. Add and
// modify open the repair editor; delete undoes what the repair did.
class TFrm_ItemRepair : public TFrm_InstrumentWorkflowList
{
    Q_OBJECT
public:
    explicit TFrm_ItemRepair(QWidget* parent = nullptr);

    void LoadOtherAttributeTree() override;
    void TV_OtherOpationClick() override;

    void bbDelClick() override;
    void bbBatchDeleteClick() override;

    DataSet& ADS_ItemRepair = ADS_Records;
    // RzComboBox1, RzComboBox2: 修理年份, 修理月份; RG_State: RepairStateCaptions().
    // The panel follows the current repair.
    InstrumentInfoPanel* Pan_ItemInfo;

protected:
    // None of the chosen repairs may be in 修后待检.
    bool MayEditChosen() override;

private:
    // Deletes the repairs in one transaction and reports.
    void deleteRepairs(const QVariantList& ids);
};

// The main window's command "计量器具修理".
void ShowItemRepair();

} // namespace kelvora
