#pragma once

#include "calibration/noticemail.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace kelvora {

// "邮件发送": the notice mail. The stored template (邮件格式, the first row)
// is edited in place, filled with the notice's and its lines' columns by
// PreviewMail and sent over SMTP with the sender mailbox of the settings.
class TFrm_MeasureNoticeMailSend : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasureNoticeMailSend(QWidget* parent = nullptr);

    void SetEditType(int type) override;
    // Fills the field lists from the field table.
    void FillFieldLists();
    // Expands the template into the preview's subject and body.
    void PreviewMail();
    // "预览邮件" (also F3).
    void Btn_PreviewClick();
    // "发送 F5".
    void Btn_OKClick() override;
    void RzComboBox1Change(int index);
    void RzComboBox2Change(int index);

    // The notice (its current row) and its lines, in their order and filter.
    QPointer<DataSet> FNotice;
    QPointer<DataSet> FLines;
    DataSet ADS_MailFormat;

    QLineEdit* RzEdit2; // 收件地址
    QComboBox* RzComboBox1;
    DbEdit* Edt_Subject;
    QComboBox* RzComboBox2;
    DbMemo* Memo_Body;
    QLineEdit* RzEdit1;      // the preview's subject
    QPlainTextEdit* RzMemo1; // the preview's body

private:
    // Runs the send on a worker thread behind a progress window with
    // "停止", serving this window's events until it ends.
    NoticeMailOutcome sendWithProgress(
        const std::function<NoticeMailOutcome(const std::function<bool()>&)>& send);
    // Posts the template when it is being edited and commits it.
    void storeTemplate();
    bool m_sending = false;
    void appendPlaceholder(const QString& field, const QString& name);
};

// The notice list's "发送邮件": the mail form over the current notice and its
// lines, addressed to the recipient. "0", or "-1" when it could not be
// created.
QString ShowMeasureNoticeMailSend(DataSet* notices, DataSet* lines, const QString& address);
// The same for a stored notice by its number: its lines in stored order, to
// its 送检者电子邮件. Nothing happens when there is no such notice.
void ShowMeasureNoticeMailSend(QWidget* parent, const QString& noticeCode);

// Points the notice list's "发送邮件" and "短信格式" at these windows: the
// mail takes the list's current notice and its lines as the list shows
// them (filter and order), addressed to the notice's 送检者电子邮件.
void InstallMeasureNoticeMail();

// "短信类型格式设定": the SMS templates.
class TFrm_SMSFormatSet : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_SMSFormatSet(QWidget* parent = nullptr);
    void bbAddClick();
    void bbEditClick();

    DataSet ADS_SMSFormat;
};

// The SMS template editor: the name, a field list that appends
// "[name]:XX" to the text, and the text (a typed ":" is not taken).
class TFrm_SMSFormatSetEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_SMSFormatSetEdit(QWidget* parent = nullptr);
    void FormCreate() override;
    void CB_FieldsChange(int index);

    DbEdit* Edt_Name;
    QComboBox* CB_Fields;
    DbMemo* Memo_Sample;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

QString ShowSMSFormatSet();
void ShowSMSFormatSetEdit(QDialog* owner, DataSet* dataSet, const QString& caption,
                          QString& result, bool editing, bool appending,
                          const QStringList& requiredFields);

} // namespace kelvora
