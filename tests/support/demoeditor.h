#pragma once

#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QFormLayout>

namespace kelvora::test {

// A small record editor over the operators' table, built on the editor base
// the way every real editor is: bound controls in the default group box,
// and a dependent write in the after-save hook that a test can make fail.
class TFrm_DemoEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_DemoEdit(QWidget* parent = nullptr);

    void bindTo(DataSet* ds);
    void AfterSaveHook(QString& result) override;

    DbEdit* Edt_UserName;
    DbEdit* Edt_PopedomName;
    DbDateEdit* DTP_SendTime;
    DbMemo* Memo_Scope;
    DbButtonEdit* BE_Role;
    DbComboBox* CB_Role;
    // What the hook does: "0" writes a log row, "-1" fails.
    QString hookResult = QStringLiteral("0");
    int lookups = 0;
};

} // namespace kelvora::test
