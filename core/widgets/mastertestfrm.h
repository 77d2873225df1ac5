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

    DataSet ADS_ItemMaster;
    DataSet ADS_ItemDetail;
};

void ShowMasterTest();

} // namespace kelvora
