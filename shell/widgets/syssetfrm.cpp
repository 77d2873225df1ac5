/*
 * Provides three modal settings windows built on the record editor: company information, SMS modem
 * and start-up reminder. The company window edits a database row through bound controls, so its
 * save runs through the base class. The other two use plain controls, fill them from stored
 * settings before they are shown and replace Btn_OKClick to write them back. Status strings are
 * shared by all three: "0" for success and "-1" for failure. Each Show function creates its
 * window, loads it and then runs it modally, and turns an exception from the first two steps into
 * a message.
 */
#include "shell/widgets/syssetfrm.h"

#include "core/datamodule.h"
#include "core/messages.h"
#include "core/widgets/modal.h"
#include "shell/startup.h"
#include "shell/systemsettings.h"

#include <QFormLayout>

namespace kelvora {

namespace {

// Each caption serves twice: as the window's title and in the message shown when the window cannot
// be created.
const QString SysInfoCaption = QStringLiteral("设置系统信息");
const QString SmsCaption = QStringLiteral("短信猫设置");
const QString WakeupCaption = QStringLiteral("开机提醒设置");

// The settings windows have no records to move through, nothing to add and
// no required fields marked.
void SingleRecordFrame(TFrm_BaseMasterEdit& window, const QString& caption)
{
    window.SetFormCaption(caption);
    window.SetEditType(2);
    window.frame.Label_NotNull->setVisible(false);
}

} // namespace

// ---- company information ----------------------------------------------------------

TFrm_SysInfoSet::TFrm_SysInfoSet(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_SysInfoSet"));
    // SQL promises no row order without an order by, so this keeps the order the same each time
    // the window opens.
    ADS_SystemInfo.setCommandText(QStringLiteral("select * from SystemInfo order by sysid"));
    auto* form = new QFormLayout;
    Edt_ShortName = new DbEdit(workArea());
    Edt_ShortName->setObjectName(QStringLiteral("Edt_ShortName"));
    Edt_FullName = new DbEdit(workArea());
    Edt_FullName->setObjectName(QStringLiteral("Edt_FullName"));
    Edt_Address = new DbEdit(workArea());
    Edt_Address->setObjectName(QStringLiteral("Edt_Address"));
    Memo_Motto = new DbRichEdit(workArea());
    Memo_Motto->setObjectName(QStringLiteral("Memo_Motto"));
    Memo_Motto->setRichText(true);
    Edt_Contact = new DbEdit(workArea());
    Edt_Contact->setObjectName(QStringLiteral("Edt_Contact"));
    form->addRow(QStringLiteral("单位简称："), Edt_ShortName);
    form->addRow(QStringLiteral("单位全称："), Edt_FullName);
    form->addRow(QStringLiteral("地址："), Edt_Address);
    form->addRow(QStringLiteral("企业宣言："), Memo_Motto);
    form->addRow(QStringLiteral("联系方式："), Edt_Contact);
    Lab_Note = new QLabel(QStringLiteral("注：请确认您企业信息的完整性，将在系统中显示。"),
                          workArea());
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    Lab_Note->setWordWrap(true);
    form->addRow(Lab_Note);
    frame.workLayout->addLayout(form);
    // The controls must exist by now. No data set is open yet; ShowSysInfoSet opens and attaches
    // it after construction.
    bindControls();
    SingleRecordFrame(*this, SysInfoCaption);
    resize(480, 400);
}

void TFrm_SysInfoSet::bindControls()
{
    Edt_ShortName->bind(&DS_BaseMasterEdit, QStringLiteral("单位简称"));
    Edt_FullName->bind(&DS_BaseMasterEdit, QStringLiteral("单位全称"));
    Edt_Address->bind(&DS_BaseMasterEdit, QStringLiteral("地址"));
    Memo_Motto->bind(&DS_BaseMasterEdit, QStringLiteral("企业宣言"));
    Edt_Contact->bind(&DS_BaseMasterEdit, QStringLiteral("联系方式"));
}

void TFrm_SysInfoSet::CheckBeforeSave(QString& result)
{
    // Tests the field in the data set, not the text of the control. Blanks are trimmed first, so a
    // name of three spaces is refused with "-1" like an empty one. Only this field is required;
    // without a data set the check passes with "0".
    if (FDataSet && FDataSet->text(QStringLiteral("单位简称")).trimmed().isEmpty()) {
        Edt_ShortName->setFocus();
        Edt_ShortName->selectAll();
        ShowMessageBox(QStringLiteral("单位简称不能为空"));
        result = QStringLiteral("-1");
        return;
    }
    result = QStringLiteral("0");
}

void TFrm_SysInfoSet::FormClose()
{
    // The base class closes first, then the company name is loaded again so that the program picks
    // up an edited one. This happens on every close, saved or not, and is skipped when there is no
    // data module.
    TFrm_BaseMasterEdit::FormClose();
    if (DM)
        LoadCompanyName(DM->ADOConnection());
}

QString ShowSysInfoSet()
{
    // Declared outside the try blocks because the window has to outlive them: it is created in the
    // first, loaded in the second and run after both. The two blocks exist to give creation and
    // loading different messages.
    std::unique_ptr<TFrm_SysInfoSet> window;
    try {
        window = CreateForm<TFrm_SysInfoSet>();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(SysInfoCaption));
        return QStringLiteral("-1");
    }
    try {
        // The data set has to be open before isEmpty() below can tell whether StartRecord begins a
        // new row or shows the existing one.
        window->ADS_SystemInfo.open();
        window->SetDataSet(&window->ADS_SystemInfo);
        // The start-up makes the row; a table emptied since gets it here.
        window->StartRecord(window->ADS_SystemInfo.isEmpty());
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("修改错误，请重新启动软件后重试。"));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return window->FResult;
}

// ---- SMS modem ----------------------------------------------------------------------

TFrm_SMSSet::TFrm_SMSSet(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_SMSSet"));
    auto* form = new QFormLayout;
    CB_Port = new QComboBox(workArea());
    CB_Port->setObjectName(QStringLiteral("CB_Port"));
    // Port i sits at index i - 1 until a stored port from outside the list is inserted in front.
    for (int i = 1; i <= 50; ++i)
        CB_Port->addItem(QString::number(i));
    Edt_CenterNum = new QLineEdit(workArea());
    Edt_CenterNum->setObjectName(QStringLiteral("Edt_CenterNum"));
    form->addRow(QStringLiteral("端口选择："), CB_Port);
    form->addRow(QStringLiteral("短信中心号码："), Edt_CenterNum);
    frame.workLayout->addLayout(form);
    frame.workLayout->addStretch(1);
    SingleRecordFrame(*this, SmsCaption);
    resize(380, 220);
}

void TFrm_SMSSet::ReadWriteSmsSettings(const QString& mode, QString& status)
{
    // Cleared first so that a "-1" from an earlier failed save cannot be taken for the result of
    // this call. Mode "0" fills the controls; any other mode writes them to the settings.
    status.clear();
    if (mode == QLatin1String("0")) {
        const SmsSettings s = ReadSmsSettings();
        // A stored port outside the list ("COM1" until one is chosen) is
        // shown as an item of its own, so that saving keeps it.
        if (CB_Port->findText(s.port) < 0)
            CB_Port->insertItem(0, s.port);
        // The lookup is repeated because the insertion may have changed the list. A stored "7" is
        // found at index 6; a stored "COM1" is not found, goes in at index 0 and is selected
        // there.
        CB_Port->setCurrentIndex(CB_Port->findText(s.port));
        Edt_CenterNum->setText(s.messageCenterNumber);
        return;
    }
    if (!WriteSmsSettings({CB_Port->currentText(), Edt_CenterNum->text()}))
        status = QStringLiteral("-1");
}

void TFrm_SMSSet::Btn_OKClick()
{
    // The current text can be empty although the list holds 1 to 50: an empty stored port is
    // inserted as an item of its own when the settings are loaded.
    if (CB_Port->currentText().isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择端口"));
        return;
    }
    if (Edt_CenterNum->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("请输入短信中心号码！"));
        return;
    }
    QString status;
    ReadWriteSmsSettings(QStringLiteral("1"), status);
    // A failed write leaves the window open with the entries intact, so the operator can try
    // again. FResult becomes "0" only after a successful write.
    if (status == QLatin1String("-1")) {
        ShowMessageBox(QStringLiteral("保存发生错误！"));
        return;
    }
    FResult = QStringLiteral("0");
    Close();
}

void ShowSMSSet()
{
    std::unique_ptr<TFrm_SMSSet> window;
    try {
        window = CreateForm<TFrm_SMSSet>();
        QString status;
        // Loading shares the try block with creation, so a failure in either gives the same
        // message and no window is shown.
        window->ReadWriteSmsSettings(QStringLiteral("0"), status);
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(SmsCaption));
        return;
    }
    RunModal(*window);
}

// ---- start-up reminder ----------------------------------------------------------------

TFrm_WakeupPlusSet::TFrm_WakeupPlusSet(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_WakeupPlusSet"));
    auto* form = new QFormLayout;
    Edt_UserName = new QLineEdit(workArea());
    Edt_UserName->setObjectName(QStringLiteral("Edt_UserName"));
    Edt_PW = new QLineEdit(workArea());
    Edt_PW->setObjectName(QStringLiteral("Edt_PW"));
    // Only the display is masked; text() still returns the typed characters, which Btn_OKClick
    // stores.
    Edt_PW->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名："), Edt_UserName);
    form->addRow(QStringLiteral("密  码："), Edt_PW);
    Lab_Note = new QLabel(QStringLiteral("请输入开机提醒时，查询到期器具的用户名和密码"),
                          workArea());
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    Lab_Note->setWordWrap(true);
    form->addRow(Lab_Note);
    CB_Startup = new QCheckBox(QStringLiteral("开机显示工作提醒"), workArea());
    CB_Startup->setObjectName(QStringLiteral("CB_Startup"));
    CB_Startup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(CB_Startup);
    frame.workLayout->addLayout(form);
    frame.workLayout->addStretch(1);
    SingleRecordFrame(*this, WakeupCaption);
    resize(380, 250);
}

void TFrm_WakeupPlusSet::LoadServiceLogin()
{
    // Only the user name is read back. The password starts empty and the box unticked whatever was
    // saved before, and OK writes both as they then stand.
    Edt_UserName->setText(ReadServiceLoginName());
    Edt_PW->clear();
    CB_Startup->setChecked(false);
}

void TFrm_WakeupPlusSet::Btn_OKClick()
{
    // Any answer but OK returns to the open window with nothing written.
    if (ApplicationMessageBox(QStringLiteral("确实要保存设置吗？"), QStringLiteral("系统提示"),
                              mb::OkCancel + mb::IconQuestion) != mb::IdOk)
        return;
    if (!WriteServiceLogin(Edt_UserName->text(), Edt_PW->text())) {
        ShowMessageBox(QStringLiteral("保存发生错误！"));
        return;
    }
    // The login is already stored at this point, so a failure here is reported but does not undo
    // it or keep the window open.
    if (!SetStartupRun(CB_Startup->isChecked()))
        ShowMessageBox(
            QStringLiteral("设置“开机显示工作提醒”失败，请确认您的系统操作权限"));
    ShowMessageBox(QStringLiteral("保存成功"));
    FResult = QStringLiteral("0");
    Close();
}

void ShowWakeupPlusSet()
{
    std::unique_ptr<TFrm_WakeupPlusSet> window;
    try {
        window = CreateForm<TFrm_WakeupPlusSet>();
        // Must run before RunModal, which would otherwise show the window without the stored user
        // name.
        window->LoadServiceLogin();
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(WakeupCaption));
        return;
    }
    RunModal(*window);
}

} // namespace kelvora
