#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "shell/popedom.h"

#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QSet>
#include <QTreeWidget>

#include <optional>
#include <utility>

namespace kelvora {

// "权限管理": the roles. The rules and the SQL are in shell/popedom.h.
class TFrm_PopedomGroup : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_PopedomGroup(QWidget* parent = nullptr);
    void bbAddClick();
    void bbEditClick();
    // Refuses a reserved role and a role in use, else deletes the role
    // with its denied operations.
    void bbDelClick() override;

    DataSet ADS_Popedom;
};

// A role: its name, remark, the modules it grants and the operations it
// denies per function. The controls are bound to the editor's data source
// in the constructor; a renamed role takes its operators and denied
// operations along (the name compared is the one the record was loaded
// with). The operations panel works on the role as stored until the
// rename is saved. What lies outside the editing operator's own role (a
// module it lacks, an operation it denies) is shown as the role has it
// and cannot be changed (RoleEditLimit).
// The operations panel's "保存" keeps the chosen operations of a function in
// the editor; the role's save writes them with the role, and closing
// without it drops them, so the open editor holds no lock.
class TFrm_PopedomGroupEdit : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_PopedomGroupEdit(QWidget* parent = nullptr);

    void FormCreate() override;
    void CheckBeforeSave(QString& result) override;
    void AfterSaveHook(QString& result) override;
    void InitNewRecord(QString& result) override;
    void SaveRecord(const QString& mode, QString& result) override;
    void Btn_OKClick() override;

    void LoadFunTree(int parentNumber, QTreeWidgetItem* parentNode);
    // Ticks the modules of the edited role.
    void LoadRoleTicks();
    void LoadFunctionNames();
    void RzListBox1Click();
    void SaveOperations();

    DbEdit* Edt_PopedomName;
    DbRichEdit* Memo_Remark;
    QTabWidget* PageControl_Search;
    QTreeWidget* CT_Type;
    QWidget* Pan_Oper;
    QListWidget* RzListBox1;
    QListWidget* RzCheckList1;
    QPushButton* Btn_SaveOper;

protected:
    void FormClose() override;
    void RecordLoaded(bool adding) override;

private:
    void bindControls();
    // The role's name as typed.
    QString roleName() const;
    // The role whose operations the panel shows and stores: the stored name
    // of a stored role, the typed name of a new one.
    QString operationsRole() const;
    // Puts a module the editor may not change back to what the role had.
    void keepFixedModule(QTreeWidgetItem* item);
    // The functions ticked in the module tree now.
    QSet<int> tickedFunctions() const;

    QList<int> m_operationCodes; // codes of the items of RzCheckList1
    RoleEditLimit m_limit;       // what the editing operator may change
    QList<int> m_loadedModules;  // the role's module numbers as loaded
    // The functions (modules without sub-modules) ticked when the role was
    // shown, and the editor's own changes to them that the save stores.
    QSet<int> m_shownFunctions;
    QSet<int> m_ticked;
    QSet<int> m_unticked;
    QList<int> m_shownDenied; // the operations of RzCheckList1 shown denied
    // The operations "保存" kept per function until the role is saved: the
    // operator's own changes, code → allowed. The panel shows the role as
    // stored with these on it, which is what the save stores.
    QMap<QString, QMap<int, bool>> m_keptOperations;
    bool m_keptWritten = false; // the last save's hook wrote them
    // A rename saved by the last save: from, to.
    std::optional<std::pair<QString, QString>> m_rename;
};

void ShowPopedomGroup();
QString ShowPopedomGroupEdit(TFrm_PopedomGroup* list, DataSet* dataSet, const QString& caption,
                             bool append, int editType);

} // namespace kelvora
