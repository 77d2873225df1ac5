#pragma once

#include "core/datafilter.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "calibration/measurenotice.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <functional>

namespace kelvora {

// The notice mail window, opened by "发送邮件" for the current notice with
// its lines as the list shows them (filter and order). Empty until that
// window is built: the command then says "该功能尚未提供".
std::function<void(QWidget* owner, DataSet* notices, DataSet* lines)>& MeasureNoticeMailHook();
// The SMS template list opened by "短信格式"; empty as above.
std::function<void(QWidget* owner)>& MeasureNoticeSmsFormatHook();

// The header fields shared by the two notice editors: issuer, dates,
// sender, receiver, month text, title remark, sending department, remark.
class TFrm_MeasureNoticeHeaderEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_MeasureNoticeHeaderEdit(QWidget* parent = nullptr);

    void Edt_MakerButtonClick();
    void Edt_SenderButtonClick();
    void Edt_ReceiverButtonClick();
    void Edt_DepartButtonClick();
    // Clears the fields a reject button stands for.
    void ClearFields(const QStringList& fields);

    DbEdit* Edt_Number;      // 检定通知编号
    DbButtonEdit* Edt_Maker; // 制定者
    DbDateEdit* Date_Made;   // 制定日期
    DbDateEdit* Date_Send;   // 送检日期
    DbButtonEdit* Edt_Sender;
    DbButtonEdit* Edt_Receiver;
    DbDateEdit* Date_Received; // 接收日期, with its tick box
    DbEdit* Edt_Month;         // 通知单月份
    DbEdit* Edt_TitleRemark;   // 标题备注
    DbButtonEdit* Edt_Depart;  // 送检部门
    DbMemo* Memo_Remark;
    QGroupBox* RzGroupBox1; // 检定通知单信息

private:
    void bindControls();
};

// The new-notice editor: the header and the instruments the notice will
// hold; the save writes the lines and moves the instruments to 待通知.
class TFrm_MeasureNoticeEdit : public TFrm_MeasureNoticeHeaderEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasureNoticeEdit(QWidget* parent = nullptr);
    void FormCreate() override;

    void CheckBeforeSave(QString& result) override;
    // The save writes the lines from the register as stored; once it is
    // stored it tells the operator which instruments it left out, and why
    // (another state than 正常, outside the scope, deleted).
    void SaveRecord(const QString& mode, QString& result) override;
    void AfterSaveHook(QString& result) override;
    void InitNewRecord(QString& result) override;

    // Replaces the instrument list by the register instruments the
    // condition selects within the operator's scope (out-of-use ones left
    // out); false after a failure.
    // The instruments of the due query's condition in the order the query
    // listed them: its statement's order, then its sort when it had one.
    bool FillFromCondition(const DataFilter& condition, const QString& sort = {});
    void Btn_DueQueryClick(); // 到期查询新增
    void Btn_DeleteClick();   // 删除
    void Btn_SelectClick();   // 选择增加
    // Double click on the number edits: the next number when empty; the
    // menu's 替换现有编号 replaces it.
    void GenerateNumber(bool replace);

    DataSet ADS_Item; // the instruments, in memory only
    DBGridEh* DBGridEh1;
    QGroupBox* RzGroupBox2; // 检定器具
    QPushButton *Btn_DueQuery, *Btn_Delete, *Btn_Select;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openEmptyList();
    void dropDuplicates();
    QList<NoticeLeftOut> m_leftOut; // of the save under way
};

// The header editor of a stored notice: its number shown, not editable.
class TFrm_MeasureNoticeEditAgain : public TFrm_MeasureNoticeHeaderEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasureNoticeEditAgain(QWidget* parent = nullptr);
};

// "检定通知": the notices of a month, the lines of the current one with
// their state commands, deletes, counts and prints.
class TFrm_MeasureNotice : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_MeasureNotice(QWidget* parent = nullptr);

    void ApplyFilter(QString& result) override;
    void ShowRecordCount() override;
    void bbDelClick() override;

    // Re-opens the notices of the chosen year and month; false after a
    // failure, which it reports.
    bool RzComboBox1Change();
    // Re-opens the lines of the current notice.
    void OpenLines();
    // Shows the notices' counts again, those of the lines within the
    // operator's scope; the commands that change lines write the stored
    // counts (UpdateNoticeCounts), scrolling never does.
    void RefreshCounts();

    void bbAddClick();
    void bbEditClick();
    void AddLinesBySelection(); // 选择新增
    void AddLinesByDueQuery();  // 到期查询新增
    void SetSelectedNoticeState(const QString& state);
    void SetAllNoticeState(const QString& state);
    void SetSelectedToCheck(); // 置为待检
    void SetAllToCheck();      // 全部置为待检
    void DeleteLinesClick();
    void LineDetailsClick();
    void LinesSimpleQuery();
    void LinesAdvancedQuery();
    void SendMailClick();
    void SmsFormatClick();
    // Prints: a notice template ("检定通知单样式1" …) of the current notice
    // or of every notice of the period; the 送检登记表 of the current
    // notice; the designs.
    void PrintNotice(int style, bool allOfPeriod);
    void DesignNotice(int style);
    void PrintRegisterForm();
    void DesignRegisterForm();
    void PrintLinesTable();

    QString CurrentNotice() const;
    // The instruments of the chosen lines (all shown lines when all).
    QStringList ChosenLines(bool all) const;

    DataSet ADS_MeasureNotice;
    DataSet ADS_OutTime; // the lines of the current notice
    DBGridEh* DBGridEh2;
    QComboBox* RzComboBox1; // 年份
    QComboBox* RzComboBox2; // 月份
    QLabel* Lab_Count2;
    QSpinBox* SE_Fro2;
    QToolBar* TB_Lines;
    QAction *bbLineAddSelect, *bbLineAddDue, *bbLineDel, *bbLineDetails, *bbStateWaiting,
        *bbStateAllWaiting, *bbStateNotified, *bbStateAllNotified, *bbStateToCheck,
        *bbStateAllToCheck, *bbLinePrintTable, *bbLinePrintRegister, *bbLineDesignRegister,
        *bbLineFind, *bbLineFilter, *bbSendMail, *bbSmsFormat, *bbSendSms;
    QList<QAction*> bbPrintCurrent, bbPrintAll, bbDesign; // 样式1/2/3

private:
    // Runs a write on the lines in one savepoint; then counts and re-reads.
    bool runLineCommand(const std::function<void()>& write, const QString& failure);
    bool confirmState(const QString& state, bool all);
    int PeriodYear() const;
    int PeriodMonth() const;
    DataFilter m_linesQuery; // the advanced query's filter on the lines
};

// The main window's command "检定校准通知".
void ShowMeasureNotice();

// The new-notice editor on the list's notices (a new record appended);
// with a condition the instrument list starts with the register
// instruments it selects. Returns the editor's result text; "-1" after
// telling a role without the notices' function (检定校准通知) so.
QString ShowMeasureNoticeEdit(QDialog* owner, DataSet* notices, const DataFilter* condition,
                              const QString& caption = QStringLiteral("增加检定通知"),
                              const QString& sort = {});
// The same from the due query: on a dataset of its own.
void ShowMeasureNoticeEditFromCondition(QDialog* owner, const DataFilter& condition,
                                        const QString& sort = {});
// The header editor on the list's current notice.
QString ShowMeasureNoticeEditAgain(QDialog* owner, DataSet* notices,
                                   const QString& caption = QStringLiteral("修改检定通知"));

} // namespace kelvora
