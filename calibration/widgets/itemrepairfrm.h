#pragma once

#include "calibration/widgets/instrumentlist.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"

#include <QButtonGroup>
#include <QComboBox>

namespace kelvora {

// "器具修理": the repairs of a state with a repair date in a chosen year and
// month, within the operator's scope on the repairing department. Add and
// modify open the repair editor; delete undoes what the repair did.
class TFrm_ItemRepair : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_ItemRepair(QWidget* parent = nullptr);

    void LoadOtherAttributeTree() override;
    void TV_OtherOpationClick() override;

    // Re-opens the list on the ticked state and the two boxes; false after
    // a failure, which it reports.
    bool RzComboBox1Change();
    // The panel follows the current repair.

    void bbAddClick();
    void bbEditClick();
    void bbDelClick() override;
    void bbBatchDeleteClick();

    DataSet ADS_ItemRepair;
    QComboBox* RzComboBox1; // 修理年份
    QComboBox* RzComboBox2; // 修理月份
    QButtonGroup* RG_State;  // RepairStateCaptions()
    InstrumentInfoPanel* Pan_ItemInfo;

private:
    // Deletes the repairs in one transaction and reports.
    void deleteRepairs(const QVariantList& ids);
};

// The main window's command "计量器具修理".
void ShowItemRepair();

} // namespace kelvora
