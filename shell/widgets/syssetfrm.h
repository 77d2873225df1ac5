#pragma once

#include "core/dataset.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kelvora {

// "设置系统信息": the organisation's one row of SystemInfo.
class TFrm_SysInfoSet : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_SysInfoSet(QWidget* parent = nullptr);

    // A blank short name is refused: it names every navigation tree.
    void CheckBeforeSave(QString& result) override;

    DataSet ADS_SystemInfo;
    DbEdit* Edt_ShortName;
    DbEdit* Edt_FullName;
    DbEdit* Edt_Address;
    DbRichEdit* Memo_Motto;
    DbEdit* Edt_Contact;
    QLabel* Lab_Note;

protected:
    // The company name of this run follows what is stored.
    void FormClose() override;

private:
    void bindControls();
};

// "短信猫设置": the SMS modem's port and message centre in the settings file.
class TFrm_SMSSet : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_SMSSet(QWidget* parent = nullptr);

    // Mode "0" fills the boxes from the settings, any other writes them;
    // status "-1" when that failed, else empty.
    void ReadWriteSmsSettings(const QString& mode, QString& status);
    void Btn_OKClick() override;

    QComboBox* CB_Port;
    QLineEdit* Edt_CenterNum;
};

// "开机提醒设置": the account the reminders are queried under and the
// start-up reminder's autostart entry.
class TFrm_WakeupPlusSet : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_WakeupPlusSet(QWidget* parent = nullptr);

    // The user name box from the settings; the password and the tick start
    // empty.
    void LoadServiceLogin();
    void Btn_OKClick() override;

    QLineEdit* Edt_UserName;
    QLineEdit* Edt_PW;
    QLabel* Lab_Note;
    QCheckBox* CB_Startup;
};

// The show routines: each creates its window, shows it modally and frees it.
QString ShowSysInfoSet();
void ShowSMSSet();
void ShowWakeupPlusSet();

} // namespace kelvora
