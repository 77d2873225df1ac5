#pragma once

#include "core/dataset.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "shell/mailboxset.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <optional>

namespace kelvora {

// "发送邮箱设置": the system's sender mailbox in systemset. It saves only
// values that a test mail has just gone out with.
class TFrm_EmailSet : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_EmailSet(QWidget* parent = nullptr);

    // "测试连接".
    void Btn_TestClick();
    void Btn_OKClick() override;
    // The boxes as they stand.
    SenderMailbox CurrentMailbox() const;

    // How the test mail is sent (tests put a recorder here) and how long the
    // window waits after it.
    MailSender sender;
    int pauseAfterTestMs = 3000;

    DataSet ADS_SystemSet;
    DbEdit* Edt_Smtp;
    DbEdit* Edt_UserName;
    QLineEdit* Edt_PW;
    DbEdit* Edt_Port;
    DbCheckBox* CB_SenderFlag;
    QPushButton* Btn_Test;
    QLabel* Lab_Help;

protected:
    void FormShow() override;
    void RecordLoaded(bool adding) override;

private:
    void updateOkButton();
    // The values the last successful test sent with.
    std::optional<SenderMailbox> m_tested;
};

// "接收邮箱设置": whether the current operator receives the daily reminder
// mail, where and when; his own login row only.
class TFrm_EmailReceiveSet : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_EmailReceiveSet(QWidget* parent = nullptr);
    void Btn_OKClick() override;
    // The reminder mail needs an address to go to.
    void CheckBeforeSave(QString& result) override;

    DataSet ADS_Login;
    DbCheckBox* CB_EmailFlag;
    DbEdit* Edt_ReceiveAddress;
    QTimeEdit* TE_SendTime;

protected:
    void RecordLoaded(bool adding) override;
};

QString ShowEmailSet();
QString ShowEmailReceiveSet();

} // namespace kelvora
