#pragma once

#include "calibration/widgets/instrumentlist.h"
#include "calibration/widgets/instrumentworkflowlist.h"

namespace kelvora {

// "器具借用": the loans of a month of the loan date, open, returned or all,
// within the operator's scope on the borrowing department. Add and modify
// open the loan editor; "器具归还" closes a loan and gives the instrument
// back its user and department; only returned loans are deleted.
class TFrm_ItemBorrow : public TFrm_InstrumentWorkflowList
{
    Q_OBJECT
public:
    explicit TFrm_ItemBorrow(QWidget* parent = nullptr);


    void bbReturnClick();
    void bbDelClick() override;
    void bbBatchDeleteClick() override;

    DataSet& ADS_ItemBorrow = ADS_Records;
    // RzComboBox1, RzComboBox2: 借用年份, 借用月份; RG_State: LoanStateCaptions().
    QAction* bbReturn; // "器具归还"
    InstrumentInfoPanel* Pan_ItemInfo;

private:
    // Deletes the returned loans among ids in one transaction; reports.
    void deleteLoans(const QVariantList& ids);
};

// The main window's command "借用管理".
void ShowItemBorrow();

} // namespace kelvora
