/*
 * Lets the logged-in operator replace the password, and hints at the initial administrator
 * password while that one is still in use. The OK handler passes the three boxes to
 * ChangeOwnPassword and turns its outcome into a message and a focus move, or into a closed
 * window. LoginPassword links the two parts: FormCreate tests it for the hint, and a successful
 * change updates it.
 */
#include "shell/widgets/editpasswordfrm.h"

#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "shell/operators.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

namespace kelvora {

TFrm_EditPassword::TFrm_EditPassword(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("[操作员密码修改]"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto masked = [this](const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setEchoMode(QLineEdit::Password);
        return box;
    };
    Edt_OldPW = masked("Edt_OldPW");
    Edt_NewPW = masked("Edt_NewPW");
    Edt_NewPW2 = masked("Edt_NewPW2");
    form->addRow(QStringLiteral("原密码"), Edt_OldPW);
    form->addRow(QStringLiteral("新密码"), Edt_NewPW);
    form->addRow(QStringLiteral("确认密码"), Edt_NewPW2);
    layout->addLayout(form);
    Lab_Hint = new QLabel(this);
    Lab_Hint->setObjectName(QStringLiteral("Lab_Hint"));
    Lab_Hint->setWordWrap(true);
    Lab_Hint->setVisible(false);
    layout->addWidget(Lab_Hint);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout();
    Btn_OK = new QPushButton(QStringLiteral("确定&O"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_Cancel = new QPushButton(QStringLiteral("取消&C"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_EditPassword::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_EditPassword::Btn_CancelClick));
    resize(326, 210);
}

void TFrm_EditPassword::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    // The setting holds only the protected form of the initial password:
    // the typed password that verifies against it is the one the hint names.
    const QString initial = ReadSetting(setkeys::InitialAdminPassword);
    // An empty session password skips the verification, so the hint label stays hidden as the
    // constructor left it.
    if (!LoginPassword.isEmpty() && VerifyPassword(LoginPassword, initial)) {
        Lab_Hint->setText(QStringLiteral("提示：系统管理员的初始密码为“%1”，"
                                         "修改密码后此提示将不再显示。")
                              .arg(LoginPassword));
        Lab_Hint->setVisible(true);
    }
}

void TFrm_EditPassword::Btn_OKClick()
{
    // Read once, so the text that is checked, explained on refusal and finally kept in
    // LoginPassword is the same.
    const QString newPassword = Edt_NewPW->text();
    // Only a starting value: the switch is reached after the call has overwritten it, because the
    // handler below returns.
    PasswordChange outcome = PasswordChange::WrongOldPassword;
    try {
        outcome = ChangeOwnPassword(DM->ADOConnection(), LoginSysID, Edt_OldPW->text(),
                                    newPassword, Edt_NewPW2->text());
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("密码更新操作失败，请重新启动软件后操作！"),
                       QStringLiteral("系统提示"), true);
        // The window stays open with its boxes as typed, and LoginPassword still holds the old
        // password.
        return;
    }
    switch (outcome) {
    case PasswordChange::WrongOldPassword:
        ShowMessageBox(QStringLiteral("您输入的原密码不正确！"), QStringLiteral("系统提示"), true);
        Edt_OldPW->setFocus();
        return;
    case PasswordChange::Mismatch:
        ShowMessageBox(QStringLiteral("您的新密码两次输入的不同，请核对后重新输入！"),
                       QStringLiteral("系统提示"), true);
        Edt_NewPW->setFocus();
        return;
    case PasswordChange::Refused:
        ShowMessageBox(NewPasswordProblem(newPassword), QStringLiteral("系统提示"), true);
        Edt_NewPW->setFocus();
        return;
    case PasswordChange::Changed:
        break;
    }
    // Must follow a successful change. The next opening verifies this value for the hint; with the
    // old one left here, the hint would go on naming a password that has been replaced.
    LoginPassword = newPassword;
    ShowMessageBox(QStringLiteral("密码更新成功！"));
    Close();
}

void TFrm_EditPassword::Btn_CancelClick()
{
    Close();
}

void ShowEditPassword()
{
    auto window = CreateForm<TFrm_EditPassword>();
    RunModal(*window);
}

} // namespace kelvora
