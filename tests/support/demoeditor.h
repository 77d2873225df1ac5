#pragma once

#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QFormLayout>

namespace kelvora::test {

// A small record editor over the operators' table, built on the editor base
// the way every real editor is: the controls made in the constructor and
// bound in one place to the editor's data source (the show routine points
// it at the list's dataset), and a dependent write in the after-save hook
// that reads the record's values as loaded and that a test can make fail.
class TFrm_DemoEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_DemoEdit(QWidget* parent = nullptr);

    // Writes a log row "old name→new name" (the old one empty for a new
    // operator), as a register writes its change history.
    void AfterSaveHook(QString& result) override;
    // With readBeforePost, reads the database before each post, as the
    // checks of a real editor do (a duplicate number, say).
    void BeforePostCheck(DataSet* dataSet, QString& result) override;

    DbEdit* Edt_UserName;
    DbEdit* Edt_PopedomName;
    DbDateEdit* DTP_SendTime;
    DbMemo* Memo_Scope;
    DbButtonEdit* BE_Role;
    DbComboBox* CB_Role;
    // What the hook does: "0" writes a log row, "-1" fails.
    QString hookResult = QStringLiteral("0");
    bool readBeforePost = false;
    int lookups = 0;

private:
    void bindControls();
};

} // namespace kelvora::test
