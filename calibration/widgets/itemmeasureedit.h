#pragma once

#include "calibration/calibrationsave.h"
#include "calibration/widgets/instrumentworkflowedit.h"
#include "core/widgets/dbcontrols.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>

namespace kelvora {

// A date box for a date that may be empty: an empty field shows an empty
// box (the earliest date stands for it), picking a date fills it.
class DbBlankDateEdit : public QDateEdit, public DataLink
{
public:
    explicit DbBlankDateEdit(QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }
};

// A time of day bound to a date-time field that holds only a time; the
// date part stays as stored (1899-12-30 for a new value). An empty field
// shows 00:00:00 until a time is entered.
class DbTimeEdit : public QTimeEdit, public DataLink
{
public:
    explicit DbTimeEdit(QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }

private:
    QDate m_day;
};

// The calibration record editor: one entry (a record of 器具检定) written
// for every instrument of the list, in add mode for instruments picked from
// the register, in batch-edit mode over the records chosen in the
// calibration list's grid. What a save writes is SaveCalibrations.
class TFrm_ItemMeasureEdit : public TFrm_InstrumentWorkflowEdit
{
    Q_OBJECT
public:
    explicit TFrm_ItemMeasureEdit(QWidget* parent = nullptr);

    // The picker's statement: instruments in 正常 within the operator's
    // scope, the list's columns in order.
    static QString PickStatement();
    const QStringList& ListColumns() const override;
    bool PickInstruments() override;
    // The ticked state's caption.
    QString CheckedState() const;
    void SetCheckedState(const QString& state);

    void FormShow() override;
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;
    void ListFilled(bool fromSelection) override;
    void BatchEditStarted(DataSet& records) override;
    void ViewOnlyStarted(DataSet& record) override;

    void Edt_SenderClick();
    void CB_ChangeCycleClick();
    void CB_ChangeInfoClick();
    void CB_RegimeChange();
    void RecalcValidDate();
    // Certificate slot k (0 to 5): load a file, open the stored one, clear.
    void CertBrowseClick(int slot);
    void CertOpenClick(int slot);
    void CertClearClick(int slot);
    // The title, content and extension columns of a slot.
    static QString CertColumn(const char* base, int slot);

    QTabWidget* PageControl;
    QRadioButton* RB_Wait;
    QRadioButton* RB_Doing;
    QRadioButton* RB_Done;
    QRadioButton* RB_Repair;
    QCheckBox* CB_ChangeCycle;
    QCheckBox* CB_ChangeInfo;
    DbComboBox* CB_Result;
    DbDateEdit* DTP_EntryDate;
    DbComboBox* CB_Kind;
    DbComboBox* CB_After;
    DbMemo* Memo_Content;
    DbDateEdit* DTP_Date;
    DbDateEdit* DTP_Valid;
    DbDateEdit* DTP_Review;
    DbComboBox* CB_Regime;
    DbComboBox* CB_CycleValue;
    DbComboBox* CB_CycleUnit;
    QGroupBox* GB_Info;
    DbButtonEdit* Edt_Calibrator;
    DbButtonEdit* Edt_Checker;
    DbButtonEdit* Edt_Approver;
    DbButtonEdit* Edt_Place;
    DbButtonEdit* Edt_Unit;
    QPushButton* Btn_Content; // "检定内容选择"
    DbEdit* Edt_Phone;
    DbCurrencyEdit* Edt_Fee;
    DbButtonEdit* Edt_Sender;
    DbBlankDateEdit* DTP_OperDate;
    DbEdit* Edt_Correction;
    DbEdit* Edt_CertNo;
    DbEdit* Edt_Temp;
    DbEdit* Edt_Humidity;
    DbEdit* Edt_Pressure;
    DbMemo* Memo_Standard;
    DbButtonEdit* Edt_Spec;
    DbDateEdit* DTP_EnvDate;
    DbTimeEdit* DTP_EnvTime;
    DbMemo* Memo_Content2; // 详细检定结果 again, on the page "检定明细"
    QPushButton* Btn_Environment;
    QPushButton* Btn_Standard;
    DbMemo* Memo_Remark;
    QList<DbEdit*> Edt_CertTitles;
    QList<QPushButton*> Btn_CertBrowse;
    QList<QPushButton*> Btn_CertOpen;
    QList<QPushButton*> Btn_CertClear;
    QFrame* Pan_Measure;

    // Runs a lookup and fills the record's columns; false when cancelled.
    bool RunLookup(CalibrationLookupKind kind);

protected:
    bool WriteEntries(const Entries& entries) override;
    void LockBatchRows(const Entries& entries) override;
    // A record failed, finished or moved on meanwhile is not written over.
    QStringList ChosenRowStateColumns() const override
    {
        return {QStringLiteral("维修检定状态")};
    }

private:
    void bindControls();
    QWidget* withLookup(DbButtonEdit* box, CalibrationLookupKind kind);
    void setCycleEnabled(bool on);
};

// Add (append flag) or batch edit (batch flag, the records selected in
// sourceGrid) of calibration records in the list's dataset.
inline constexpr auto& ShowItemMeasureEdit = ShowInstrumentWorkflowEdit<TFrm_ItemMeasureEdit>;
// A read-only view of one calibration record.
QString BrowseItemMeasure(const QString& id);

} // namespace kelvora
