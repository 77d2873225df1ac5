#pragma once

#include "core/widgets/basemasteredit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace kelvora {

// "数据初始化": deletes the business data in one transaction after the
// operator typed his login password again; optionally the master data too.
// An editor without a dataset: "确定 F5" runs the clearing
// (ClearBusinessData, shell/databack.h).
class TFrm_ClearData : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_ClearData(QWidget* parent = nullptr);

    void Btn_OKClick() override;

    QLabel* Lab_Warning;
    QLineEdit* Edt_PW;
    QCheckBox* CB_KeepBase;
};

// Creates the window, shows it modally and frees it.
void ShowClearData();

} // namespace kelvora
