#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"

#include <QButtonGroup>
#include <QComboBox>

namespace kelvora {

// "计量器具检定": the calibration records of a workflow state entered in a
// chosen year and month, within the operator's data scope. Add and modify
// open the calibration editor; delete puts the instrument back to 正常.
class TFrm_ItemMeasure : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_ItemMeasure(QWidget* parent = nullptr);

    void LoadOtherAttributeTree() override;
    void TV_OtherOpationClick() override;

    // Re-opens the list on the ticked state and the two boxes; false after
    // a failure, which it reports.
    bool RzComboBox1Change();

    void bbAddClick();
    void bbEditClick();
    void bbDelClick() override;
    void bbBatchDeleteClick();

    DataSet ADS_ItemMeasure;
    QComboBox* RzComboBox1; // 录入年份
    QComboBox* RzComboBox2; // 录入月份
    QButtonGroup* RG_State;  // the states of ItemMeasureStateCaptions()
};

// The main window's command "计量器具检定校准".
void ShowItemMeasure();

} // namespace kelvora
