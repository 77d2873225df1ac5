#pragma once

#include "core/widgets/basemasterdetailedit.h"

namespace kelvora {

// The test editor of the master-detail base: the master's Code and Name,
// the detail's Code and UnionName (TestMaster, TestDetail).
class TFrm_DetailTest : public TFrm_BaseMasterDetailEdit
{
    Q_OBJECT
public:
    explicit TFrm_DetailTest(QWidget* parent = nullptr);

    DbEdit* RzDBEdit1; // master Code
    DbEdit* RzDBEdit2; // master Name
    DbEdit* RzDBEdit3; // detail Code
    DbEdit* RzDBEdit4; // detail UnionName

private:
    void bindControls();
};

// Opens the test editor on the master and its detail; returns its result.
QString EditMasterDetail(QDialog* ownerList, DataSet* master, DataSet* detail, bool edit,
                         bool add, const QStringList& masterRequired,
                         const QStringList& detailRequired, const QString& caption);

} // namespace kelvora
