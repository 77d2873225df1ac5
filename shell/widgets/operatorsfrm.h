#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace kelvora {

// "操作员管理": the operators. The rules and the SQL are in shell/operators.h,
// the scope texts in core/currentoperator.h.
class TFrm_PopedomManage : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_PopedomManage(QWidget* parent = nullptr);
    void bbAddClick();
    void bbEditClick();
    // Refuses a reserved operator, else the list's delete.
    void bbDelClick() override;

    DataSet ADS_Login;
};

// An operator: name, password, role, flags and his data scope. The trees
// show only what the editing operator may see himself, and the role list
// only the roles within his own, so an edit never grants more than the
// editor holds.
class TFrm_PopedomManageEdit : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_PopedomManageEdit(QWidget* parent = nullptr);

    void FormCreate() override;
    void CheckBeforeSave(QString& result) override;
    void InitNewRecord(QString& result) override;
    // At most one role is ticked.
    void CL_UserChange(QListWidgetItem* item);

    DbEdit* Edt_UserName;
    QLineEdit* Edt_PW;
    QLineEdit* Edt_PW2;
    DbCheckBox* Chk_UNItemTypeFlag;
    DbCheckBox* Chk_MeasurePopedomFlag;
    DbCheckBox* Chk_UNDepartFlag;
    QTabWidget* PageControl1;
    QListWidget* CL_User;
    QTreeWidget* CT_Type;
    QTreeWidget* CT_Depart;

protected:
    void FormClose() override;
    void RecordLoaded(bool adding) override;

private:
    void bindControls();
    void LoadChoices();
    // Ticks the role and the scope of the operator in the editor.
    void LoadOperatorTicks();
    // A flag the editing operator lacks himself cannot be granted.
    void LimitFlags();
};

void ShowPopedomManage();
QString ShowPopedomManageEdit(TFrm_PopedomManage* list, DataSet* dataSet, const QString& caption,
                              bool append, int editType);

} // namespace kelvora
