#pragma once

#include "calibration/itemrepair.h"
#include "calibration/widgets/instrumentworkflowedit.h"
#include "core/widgets/dbcontrols.h"

#include <QLabel>
#include <QRadioButton>

namespace kelvora {

// The repair record editor: one entry (a record of 修理库) written for every
// instrument of the list, in add mode for instruments picked from the
// register, in batch-edit mode over the repairs chosen in the repair list.
// What a save writes is SaveRepairs.
class TFrm_ItemRepairEdit : public TFrm_InstrumentWorkflowEdit
{
    Q_OBJECT
public:
    explicit TFrm_ItemRepairEdit(QWidget* parent = nullptr);

    const QStringList& ListColumns() const override;
    bool PickInstruments() override;
    QString CheckedState() const;
    // 修后待检 ticks 修后待检, every other state 正在修理.
    void SetCheckedState(const QString& state);
    // Runs a lookup and fills the record's columns; false when cancelled.
    bool RunLookup(RepairLookupKind kind);

    void InitNewRecord(QString& result) override;
    void BatchEditStarted(DataSet& records) override;
    void ViewOnlyStarted(DataSet& record) override;

    void Edt_DepartClick();

    QGroupBox* GB_Repair;
    QRadioButton* RB_Repairing;
    QRadioButton* RB_ToCheck;
    QLabel* Lab_Note;
    DbButtonEdit* Edt_Repairer;
    DbDateEdit* DTP_RepairDate;
    DbComboBox* CB_Before;
    DbComboBox* CB_After;
    DbButtonEdit* Edt_Depart;
    DbButtonEdit* Edt_Organisation;
    DbEdit* Edt_Contact;
    DbEdit* Edt_Phone;
    DbDateEdit* DTP_Fixed;
    DbCurrencyEdit* Edt_Fee;
    DbMemo* Memo_Content;
    DbMemo* Memo_Remark;

protected:
    bool WriteEntries(const Entries& entries) override;
    void LockBatchRows(const Entries& entries) override;
    // A repair finished meanwhile is not turned back.
    QStringList ChosenRowStateColumns() const override
    {
        return {QStringLiteral("修理状态")};
    }

private:
    void bindControls();
};

// Add (append flag) or batch edit (batch flag, the repairs selected in
// sourceGrid) of repair records in the list's dataset.
inline constexpr auto& ShowItemRepairEdit = ShowInstrumentWorkflowEdit<TFrm_ItemRepairEdit>;
// A read-only view of one repair record.
QString BrowseItemRepair(const QString& id);

} // namespace kelvora
