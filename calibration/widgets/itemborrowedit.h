#pragma once

#include "calibration/itemborrow.h"
#include "calibration/widgets/instrumentworkflowedit.h"
#include "core/widgets/dbcontrols.h"

#include <functional>

namespace kelvora {

// The loan editor: one entry (a record of 器具借用) written for every
// instrument of the list, in add mode for instruments picked from the
// register, in batch-edit mode over the loans chosen in the loan list.
// What a save writes is SaveLoans.
class TFrm_ItemBorrowEdit : public TFrm_InstrumentWorkflowEdit
{
    Q_OBJECT
public:
    explicit TFrm_ItemBorrowEdit(QWidget* parent = nullptr);

    const QStringList& ListColumns() const override;
    bool PickInstruments() override;

    void FormCreate() override;
    void InitNewRecord(QString& result) override;
    void BatchEditStarted(DataSet& records) override;
    void ViewOnlyStarted(DataSet& record) override;

    // The person lookups: the borrower (who also becomes the user), the user
    // and the person charged. False when cancelled or failed.
    bool Edt_BorrowerClick();
    bool Edt_UserClick();
    bool Edt_ChargedClick();
    // The typed text of the borrower or user box read as a person number.
    void BorrowerNumberLookup();
    void UserNumberLookup();
    void Edt_DepartClick();
    void Btn_ReasonClick();

    QGroupBox* GB_Borrow;
    DbButtonEdit* Edt_Borrower;
    DbButtonEdit* Edt_User;
    DbButtonEdit* Edt_Depart;
    DbDateEdit* DTP_BorrowDate;
    DbDateEdit* DTP_ReturnDate;
    DbMemo* Memo_Remark;
    QGroupBox* GB_Charge;
    DbCheckBox* CB_Charge;
    DbButtonEdit* Edt_Charged;
    DbCurrencyEdit* Edt_Amount;
    DbMemo* Memo_Reason;
    QPushButton* Btn_Reason; // "选择F8"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool WriteEntries(const Entries& entries) override;
    void LockBatchRows(const Entries& entries) override;
    // A loan returned meanwhile is not lent out again.
    QStringList ChosenRowStateColumns() const override
    {
        return {QStringLiteral("归还标志")};
    }

private:
    void bindControls();
    // Fills the borrower (when borrower is set) and the user from a person,
    // then the borrowing department from the user's.
    void takePerson(const QString& number, const QString& name, bool borrower);
    void userChanged();
    bool pickPerson(QString& number, QString& name);
    // With an open entry, picks a person and hands over number and name.
    bool pickPerson(const std::function<void(const QString&, const QString&)>& take);
    // Reads typed as a person number while the entry is edited.
    void numberLookup(const QString& typed, bool borrower);
};

// Add (append flag) or batch edit (batch flag, the loans selected in
// sourceGrid) of loans in the list's dataset.
inline constexpr auto& ShowItemBorrowEdit = ShowInstrumentWorkflowEdit<TFrm_ItemBorrowEdit>;
// A read-only view of one loan.
QString BrowseItemBorrow(const QString& id);

} // namespace kelvora
