#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"

namespace kelvora {

// The test list of the master-detail base: TestMaster in the grid, its
// TestDetail rows following the current one.
class TFrm_MasterTest : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_MasterTest(QWidget* parent = nullptr);
    void bbAddClick();
    // A master goes with its detail rows, unless another master of the same
    // code still shows them.
    void RemoveCurrentRow(DataSet& ds) override;

    DataSet ADS_ItemMaster;
    DataSet ADS_ItemDetail;
};

void ShowMasterTest();

} // namespace kelvora
