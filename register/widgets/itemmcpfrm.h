#pragma once

#include "core/widgets/basemasteredit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace kelvora {

// The MCP calculator of the instrument register editor: the operator types
// T, u1 and u, presses "计算" and confirms the index with "确定 F5".
class TFrm_ItemMasterMCP : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_ItemMasterMCP(QWidget* parent = nullptr);

    void Btn_CalcClick();
    void Btn_OKClick() override;

    QGroupBox* GB_Explain;
    QGroupBox* GB_Input;
    QLineEdit* Edt_T;
    QLineEdit* Edt_U1;
    QLineEdit* Edt_U;
    QLineEdit* Edt_MCP;
    QPushButton* Btn_Calc;

    // Set by a successful calculation in this window.
    bool FCalculated = false;
    // MCP, T, u1 and u as the boxes showed them when confirmed.
    QStringList FValues;
};

// Shows the calculator modally. On "确定 F5" returns "0" and fills values
// with the texts of MCP, T, u1 and u; otherwise "-1", values untouched.
QString ShowMcpCalculator(QStringList& values);

} // namespace kelvora
