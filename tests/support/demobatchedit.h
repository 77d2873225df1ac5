#pragma once

#include "core/widgets/basemasterbatchedit.h"
#include "core/widgets/dbcontrols.h"

namespace kelvora::test {

// A small batch editor, built on the batch base the way the loan and repair
// editors are: a template loan (borrower, department) applied to every
// instrument of the list. Its SaveListHook writes one loan row per listed
// instrument and makes the borrower the instrument's user; a test can make
// the row of one instrument fail on a real constraint, make the hook answer
// "-1", or let the saved entries leave the list.
class TFrm_DemoBatchEdit : public TFrm_BaseMasterBatchEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_DemoBatchEdit(QWidget* parent = nullptr);

    // The columns of the list and of the picker's statement, in one order.
    static QString ListColumns();
    // Opens the empty list (the fields of the statement).
    void OpenList();
    // "其他器具": the record picker over the register fills the list.
    void Btn_CusSelectClick();
    void SaveListHook(QString& result) override;

    DbEdit* Edt_Borrower;
    DbEdit* Edt_Depart;
    // The instrument whose loan row fails (a duplicate key); none when empty.
    QString failOn;
    // What the hook answers when nothing fails.
    QString hookResult = QStringLiteral("0");
    // Saved entries leave the list.
    bool clearListAfterSave = false;
    int hookRuns = 0;

private:
    void bindControls();
};

} // namespace kelvora::test
