#pragma once

#include "core/widgets/baseform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvora {

// "修改密码": the logged-in operator changes his own password. The rules and
// the SQL are in shell/operators.h.
class TFrm_EditPassword : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_EditPassword(QWidget* parent = nullptr);

    // Shows the hint while the operator logged in with the initial
    // administrator password.
    void FormCreate() override;
    void Btn_OKClick();
    void Btn_CancelClick();

    QLineEdit* Edt_OldPW;
    QLineEdit* Edt_NewPW;
    QLineEdit* Edt_NewPW2;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QLabel* Lab_Hint;
};

// Creates the window, shows it modally and frees it.
void ShowEditPassword();

} // namespace kelvora
