#pragma once

#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "register/mastertree.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace kelvora {

struct MasterTreeTexts;

// What the maintenance tree keeps with a node.
struct myTreeNodeData
{
    int sysid = 0;
    int parid = 0;
    QString name;
    QString code;
    QString levelCode;
};

// The maintenance window of a master-data tree (departments or instrument
// classes): the company root with the table's nodes below it, the direct
// children of the selected node and its details, and the commands that add,
// change, delete and generate nodes. The SQL is in register/mastertree.h.
class TFrm_MasterTreeSet : public TFrm_BaseForm
{
    Q_OBJECT
public:
    TFrm_MasterTreeSet(MasterTree tree, QWidget* parent);

    void FormCreate() override;

    void BuildTree();
    void LoadChildren(int parid, QTreeWidgetItem* parentNode);
    void TreeViewMainChange();
    void AddSameLevelClick();
    void AddSubLevelClick();
    void EditClick();
    void DeleteClick();
    void GenerateClick();

    static myTreeNodeData NodeData(const QTreeWidgetItem* node);

    QToolBar* ToolBar;
    QAction* bbAddSame;
    QAction* bbAddSub;
    QAction* bbEdit;
    QAction* bbDelete;
    QAction* bbGenerate;
    QAction* bbClose;
    QTreeWidget* TreeViewMain;
    QListWidget* ListSub;
    QLabel* Lbl_Code;
    QLabel* Lbl_Name;
    QLabel* Lbl_Desc;

protected:
    MasterTree m_tree;
    const MasterTreeTexts& texts() const;

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parentNode, const myTreeNodeData& data);
    // Opens the editor titled title on a node beside the current one (the
    // current one itself when modify); on the root says onRoot instead.
    // The current node when the editor saved (the row in saved), else null.
    QTreeWidgetItem* editBesideCurrent(const QString& onRoot, const QString& title, bool modify,
                                       myTreeNodeData* saved);
    // After an editor that did not save: when another program deleted the
    // node sysid meanwhile, the tree is read again (true).
    bool ReloadIfGone(int sysid);
};

class TFrm_DepartmentSet : public TFrm_MasterTreeSet
{
    Q_OBJECT
public:
    explicit TFrm_DepartmentSet(QWidget* parent = nullptr)
        : TFrm_MasterTreeSet(MasterTree::Department, parent)
    {
    }
};

class TFrm_ItemClassTypeSet : public TFrm_MasterTreeSet
{
    Q_OBJECT
public:
    explicit TFrm_ItemClassTypeSet(QWidget* parent = nullptr)
        : TFrm_MasterTreeSet(MasterTree::ItemClass, parent)
    {
    }
};

// The editor of one node. The name refuses "\"; a double click in the
// empty code box, or its pop-up items, draw a code from the numbering.
// Saving sets the level code (the parent's + own code + "|") and rewrites
// the node's copies and its descendants within the editor's transaction.
class TFrm_MasterTreeEdit : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    TFrm_MasterTreeEdit(MasterTree tree, QWidget* parent);

    void CheckBeforeSave(QString& result) override;
    void AfterSaveHook(QString& result) override;
    void InitNewRecord(QString& result) override;

    // Draws a code into the code box; only into an empty one unless replace.
    void GenerateCode(bool replace);

    DbEdit* Edt_Name;
    DbEdit* Edt_Code;
    DbRichEdit* Memo_Desc;
    QAction* act_GenerateCode;
    QAction* act_ReplaceCode;
    QAction* act_AutoIdSet;

    int FNewParid = 0;
    QString FParentLevelCode;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The parent as stored, locked: a node goes only under a parent that is
    // still there (else the changed-row text; the entry stays, and the tree
    // window reads the tree again once the editor is left), and its level
    // code is built on the parent's stored one.
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    QFormLayout* m_form;
    MasterTree m_tree;

private:
    void bindControls();
};

class TFrm_DepartmentSetEdit : public TFrm_MasterTreeEdit
{
    Q_OBJECT
public:
    explicit TFrm_DepartmentSetEdit(QWidget* parent = nullptr);
    DbSpinEdit* Edt_Planned;
    DbSpinEdit* Edt_Actual;

protected:
    void CheckBeforeSave(QString& result) override;
};

class TFrm_ItemClassTypeSetEdit : public TFrm_MasterTreeEdit
{
    Q_OBJECT
public:
    explicit TFrm_ItemClassTypeSetEdit(QWidget* parent = nullptr)
        : TFrm_MasterTreeEdit(MasterTree::ItemClass, parent)
    {
    }
};

// The editor's show routine: parid -1 makes sysid the new row's parent.
// Returns "0" when the editor saved, with the saved row in saved.
QString EditTreeNode(QDialog* owner, MasterTree tree, const QString& title, int sysid, int parid,
                     bool modify, const QString& parentLevelCode, myTreeNodeData* saved);


// The main window's commands "使用部门管理" and "器具分类设置".
void ShowDepartmentSet();
void ShowItemClassTypeSet();

} // namespace kelvora
