#pragma once

#include "shell/login.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace kelvora {

// The login window: identifies the operator, brings the schema up to date
// and fills the current operator. The embedded kind offers the operators'
// names in a drop-down; the server kind has a plain name box. Accepted only
// when every value of the current operator is set.
class TFrm_Login : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_Login(LoginUpgrades upgrades = LoginUpgrades::standard(),
                        QWidget* parent = nullptr);

    // A schema step failed: the program must end.
    bool terminateRequested() const { return m_terminate; }

    void Btn_OKClick();
    void Btn_CancelClick();

    QLabel* Image1;
    QLabel* Img_Logo;
    QLabel* Img_Adv;
    QLabel* Label7;
    QLabel* Label1;
    QComboBox* Edt_UserName;
    QLineEdit* Edt_UserNameOLD;
    QLabel* Label2;
    QLineEdit* Edt_PW;
    QToolButton* Btn_OK;
    QLabel* Lab_OK;
    QWidget* Pan_OK;
    QToolButton* Btn_Cancel;
    QLabel* Lab_Cancel;
    QWidget* Pan_Cancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool isListRoad() const;
    // The name box of the database kind.
    QWidget* nameBox() const;
    QString typedName() const;
    void failUpgrade(const QString& message);

    LoginUpgrades m_upgrades;
    bool m_terminate = false;
};

// Creates the login window, shows it modally and frees it. True when an
// operator logged in; false when the login was cancelled or a schema step
// failed (the program then ends).
bool ShowLogin(const LoginUpgrades& upgrades = LoginUpgrades::standard());

} // namespace kelvora
