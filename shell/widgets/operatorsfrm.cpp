/*
 * Lists the rows of the table login and edits one operator at a time: name, password, role, three
 * flags and two data scopes. The list passes its own dataset to the editor, so both work on the
 * same current row. FormCreate fills the role list and the two check trees once; InitNewRecord or
 * RecordLoaded then sets the ticks for the record shown, and CheckBeforeSave turns ticks and typed
 * passwords back into fields. Name and flags are bound to the dataset directly. What can be
 * granted is bounded by the Login values of the operator who is signed in.
 */
#include "shell/widgets/operatorsfrm.h"
#include "core/widgets/application.h"

#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/password.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "shell/operators.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Column names the saved scope texts are composed with. DepartTreeCode is built on the using
// department's column, DepartTreeCreate on the department's own, so the two are not
// interchangeable.
const QString ClassColumn = QStringLiteral("计量器具分类层次编号");
const QString UsingDepartColumn = QStringLiteral("使用部门层次编号");
const QString DepartColumn = QStringLiteral("部门层次编号");

bool isReserved(const DataSet& ds)
{
    // A null lock converts to false, so such a row counts as not reserved.
    return ds.value(QStringLiteral("lock")).toBool();
}

// The level codes of a check tree in tree order: the ticked nodes, and the
// ticked or partly ticked ones. The root of the department tree stands for
// the instruments without a department (code ""); the class tree's root
// and nodes without a level code of the class tree give nothing.
struct TreeScope
{
    // Becomes ItemTreeCode or DepartTreeCode, the scope that is read back into ticks. The other
    // list holds these codes as well as the partly ticked parents and goes into the Create fields.
    QStringList ticked;
    QStringList shown;
};

// Whether the editing operator sees instruments without a department
// himself; only then can his ticked department root grant them.
bool OwnScopeAdmitsNoDepartment()
{
    // Without a login, or with the widest scope, nothing is held back.
    if (LoginUserName.isEmpty() || LoginDepartTreeCode == WidestScope)
        return true;
    QStringList codes;
    bool everyCode = false;
    // A scope text that cannot be read admits nothing, so the ticked root then grants nothing
    // either.
    return ReadScopeCodes(LoginDepartTreeCode, &codes, &everyCode) && codes.contains(QString());
}

// Walks the tree once, parents before children. With "01" ticked and "02" partly ticked because of
// "0201" below it, ticked becomes 01, 0201 and shown becomes 01, 02, 0201. The partly ticked
// parent stays out of ticked, since its code there would grant the whole branch.
TreeScope CollectScope(QTreeWidget* tree, bool departments)
{
    TreeScope scope;
    const bool rootGrants = departments && OwnScopeAdmitsNoDepartment();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const Qt::CheckState state = (*it)->checkState(0);
        if (state == Qt::Unchecked)
            continue;
        const bool root = !(*it)->parent();
        const auto data = TreeNodeData(*it);
        const QString code = root || !data ? QString() : data->levelCode;
        // Drops the class tree's root and codeless class nodes, and the department root when the
        // editing operator may not grant it; the departments below that root are still collected
        // by their own codes.
        if (code.isEmpty() && (!departments || (root && !rootGrants)))
            continue;
        if (state == Qt::Checked) {
            scope.ticked << code;
            scope.shown << code;
        } else if (!code.isEmpty()) {
            // A partly ticked department root ends up in neither list: some departments being
            // ticked says nothing about instruments without one.
            scope.shown << code;
        }
    }
    return scope;
}

// Ticks the nodes the stored scope grants; a granted node's descendants
// follow it, including those added below it since the scope was saved.
void TickScope(QTreeWidget* tree, const QString& stored, bool departments)
{
    QTreeWidgetItem* root = tree->topLevelItem(0);
    if (!root)
        return;
    // Cleared before the text is read, so that an unreadable scope leaves the root unticked
    // instead of showing the grant of the operator loaded before.
    root->setCheckState(0, Qt::Unchecked);
    QStringList codes;
    bool everyCode = false;
    if (!ReadScopeCodes(stored, &codes, &everyCode))
        return;
    // An empty code in a department scope is what CollectScope writes for the ticked root, so it
    // is read back as the root. In the class tree an empty code has no such meaning.
    if (everyCode || (departments && codes.contains(QString()))) {
        root->setCheckState(0, Qt::Checked);
        return;
    }
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto data = TreeNodeData(*it);
        if ((*it)->parent() && data && !data->levelCode.isEmpty() &&
            codes.contains(data->levelCode))
            (*it)->setCheckState(0, Qt::Checked);
    }
}

} // namespace

// ---- the operator list --------------------------------------------------------------

TFrm_PopedomManage::TFrm_PopedomManage(QWidget* parent) : TFrm_BaseMaster(parent)
{
    // 增加, 修改, 删除, 导出, 关闭 only.
    for (QAction* a : {bbRefresh, bbFind, bbPrint, bbCopyAdd, bbDesktop, bbBatchEdit, bbBatchDelete,
                       Btn_BatchCount, bbselectall, bbitemopation, bbsort})
        a->setVisible(false);
    // Deleting needs no connection here, because bbDelClick overrides the base's handler.
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_PopedomManage::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_PopedomManage::bbEditClick));
    ADS_Login.setCommandText(QStringLiteral("select * from login order by sysid"));
}

void TFrm_PopedomManage::bbAddClick()
{
    ShowPopedomManageEdit(this, &ADS_Login, QStringLiteral("增加操作员"), true, 1);
}

void TFrm_PopedomManage::bbEditClick()
{
    if (ADS_Login.isEmpty())
        return;
    // The test reads the row the list stands on, which is also the row the editor opens on through
    // the shared dataset.
    if (isReserved(ADS_Login)) {
        ShowMessageBox(QStringLiteral("此操作员为系统保留，不能修改！"));
        return;
    }
    ShowPopedomManageEdit(this, &ADS_Login, QStringLiteral("编辑操作员"), false, 1);
}

void TFrm_PopedomManage::bbDelClick()
{
    if (ADS_Login.isEmpty())
        return;
    if (isReserved(ADS_Login)) {
        ShowMessageBox(QStringLiteral("此操作员为系统保留，不能删除！"));
        return;
    }
    TFrm_BaseMaster::bbDelClick();
}

void ShowPopedomManage()
{
    ShowListWindow<TFrm_PopedomManage>(QStringLiteral("操作员管理"), 0, 0,
                                       [](TFrm_PopedomManage& w) {
                                           // Closed and reopened around the format change, so the
                                           // window starts with rows read now.
                                           w.ADS_Login.close();
                                           // Only the time of the mail counts.
                                           w.ADS_Login.setDisplayFormat(
                                               QStringLiteral("SendTime"),
                                               QStringLiteral("hh:mm"));
                                           w.ADS_Login.open();
                                           w.FModuleName = QStringLiteral("login");
                                           w.FReportTitle = QStringLiteral("操作员管理");
                                           w.SetMainGrid(w.DBGridEh1);
                                           w.SetMainDataSet(&w.ADS_Login);
                                       });
    // The operator may have renamed himself.
    try {
        // Runs after the list window call has returned. A failure is swallowed because the edits
        // are already stored and only the displayed name lags behind.
        RefreshOperatorName(DM->ADOConnection());
    } catch (const DbError&) {
        // The name is stored; the next login reads it.
    }
}

// ---- the operator editor ------------------------------------------------------------

TFrm_PopedomManageEdit::TFrm_PopedomManageEdit(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    auto* layout = frame.workLayout;
    auto* form = new QFormLayout();
    Edt_UserName = new DbEdit(workArea());
    Edt_UserName->setObjectName(QStringLiteral("Edt_UserName"));
    Edt_UserName->setMaxLength(OperatorNameMaxLength);
    // The password boxes are plain line edits without a binding: what is typed there reaches the
    // record as a hash, through CheckBeforeSave.
    Edt_PW = new QLineEdit(workArea());
    Edt_PW->setObjectName(QStringLiteral("Edt_PW"));
    Edt_PW->setEchoMode(QLineEdit::Password);
    Edt_PW2 = new QLineEdit(workArea());
    Edt_PW2->setObjectName(QStringLiteral("Edt_PW2"));
    Edt_PW2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("登陆名称："), Edt_UserName);
    form->addRow(QStringLiteral("密码："), Edt_PW);
    form->addRow(QStringLiteral("重复密码："), Edt_PW2);
    layout->addLayout(form);
    Chk_UNItemTypeFlag = new DbCheckBox(QStringLiteral("查看未指定器具分类的权限"), workArea());
    Chk_UNItemTypeFlag->setObjectName(QStringLiteral("Chk_UNItemTypeFlag"));
    Chk_MeasurePopedomFlag = new DbCheckBox(QStringLiteral("检定信息查看权限"), workArea());
    Chk_MeasurePopedomFlag->setObjectName(QStringLiteral("Chk_MeasurePopedomFlag"));
    Chk_UNDepartFlag = new DbCheckBox(QStringLiteral("查看未指定部门的权限"), workArea());
    Chk_UNDepartFlag->setObjectName(QStringLiteral("Chk_UNDepartFlag"));
    for (QWidget* w :
         {static_cast<QWidget*>(Chk_UNItemTypeFlag), static_cast<QWidget*>(Chk_MeasurePopedomFlag),
          static_cast<QWidget*>(Chk_UNDepartFlag)})
        layout->addWidget(w);
    PageControl1 = new QTabWidget(workArea());
    CL_User = new QListWidget(PageControl1);
    CL_User->setObjectName(QStringLiteral("CL_User"));
    PageControl1->addTab(CL_User, QStringLiteral("角色名称"));
    CT_Type = new QTreeWidget(PageControl1);
    CT_Type->setObjectName(QStringLiteral("CT_Type"));
    CT_Type->setHeaderHidden(true);
    PageControl1->addTab(CT_Type, QStringLiteral("器具分类"));
    CT_Depart = new QTreeWidget(PageControl1);
    CT_Depart->setObjectName(QStringLiteral("CT_Depart"));
    CT_Depart->setHeaderHidden(true);
    PageControl1->addTab(CT_Depart, QStringLiteral("部门列表"));
    layout->addWidget(PageControl1, 1);
    bindControls();
    // itemChanged also fires for ticks set by code, which is why the methods that fill or reset
    // this list block its signals first.
    connect(CL_User, &QListWidget::itemChanged, this,
            Guarded(this, &TFrm_PopedomManageEdit::CL_UserChange));
    resize(480, 600);
}

void TFrm_PopedomManageEdit::bindControls()
{
    Edt_UserName->bind(&DS_BaseMasterEdit, QStringLiteral("UserName"));
    Chk_UNItemTypeFlag->bind(&DS_BaseMasterEdit, QStringLiteral("UNItemTypeFlag"));
    Chk_MeasurePopedomFlag->bind(&DS_BaseMasterEdit, QStringLiteral("MeasurePopedomFlag"));
    Chk_UNDepartFlag->bind(&DS_BaseMasterEdit, QStringLiteral("UNDepartFlag"));
}

void TFrm_PopedomManageEdit::FormCreate()
{
    TFrm_BaseMasterEdit::FormCreate();
    // The choices are the same for every operator; a failure here fails the
    // creation.
    LoadChoices();
    LimitFlags();
}

void TFrm_PopedomManageEdit::LoadChoices()
{
    {
        const QSignalBlocker block(CL_User);
        CL_User->clear();
        // The list is limited by the editing operator's own role, so the role of an operator
        // opened later may be absent from it.
        for (const QString& role : GrantableRoles(connection(), LoginPopedomName)) {
            auto* item = new QListWidgetItem(role, CL_User);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    FreeCheckTreeNodes(CT_Type);
    FillItemClassCheckTree(CT_Type, QStringLiteral("器具分类"), QStringLiteral("分类名称"), false,
                           QStringLiteral("分类编号"));
    FreeCheckTreeNodes(CT_Depart);
    FillDepartmentCheckTree(CT_Depart, QStringLiteral("部门表"), QStringLiteral("departName"),
                            false);
}

void TFrm_PopedomManageEdit::LimitFlags()
{
    // Before any login (the tests, the set-up) nothing is limited.
    if (LoginUserName.isEmpty())
        return;
    // This only disables the boxes; the value in the record is untouched until CheckBeforeSave
    // applies the same limits to it.
    Chk_UNItemTypeFlag->setEnabled(LoginUNItemTypeFlag);
    Chk_MeasurePopedomFlag->setEnabled(LoginMeasurePopedomFlag);
    Chk_UNDepartFlag->setEnabled(LoginUNDepartFlag);
}

// Ticking a role clears the others: with A ticked, ticking C leaves C alone. Unticking is let
// through, so no role at all is possible here and CheckBeforeSave has to refuse it.
void TFrm_PopedomManageEdit::CL_UserChange(QListWidgetItem* item)
{
    if (!item || item->checkState() != Qt::Checked)
        return;
    const QSignalBlocker block(CL_User);
    for (int i = 0; i < CL_User->count(); ++i)
        if (CL_User->item(i) != item)
            CL_User->item(i)->setCheckState(Qt::Unchecked);
}

void TFrm_PopedomManageEdit::LoadOperatorTicks()
{
    const QSignalBlocker block(CL_User);
    const QString role = FDataSet->text(QStringLiteral("PopedomName"));
    // A role missing from the list leaves nothing ticked, and saving then asks for a role even if
    // nothing else was changed.
    for (int i = 0; i < CL_User->count(); ++i)
        CL_User->item(i)->setCheckState(CL_User->item(i)->text() == role ? Qt::Checked
                                                                         : Qt::Unchecked);
    TickScope(CT_Type, FDataSet->text(QStringLiteral("ItemTreeCode")), false);
    TickScope(CT_Depart, FDataSet->text(QStringLiteral("DepartTreeCode")), true);
}

void TFrm_PopedomManageEdit::RecordLoaded(bool adding)
{
    // Emptied for each record loaded, so a password typed for one operator cannot be saved to the
    // next. For a stored operator, two empty boxes mean that the password stays.
    Edt_PW->clear();
    Edt_PW2->clear();
    if (!adding)
        LoadOperatorTicks();
}

// A new operator starts with no role, which forces a choice, and with both trees ticked from the
// root, which is as wide as the trees offered to the editor.
void TFrm_PopedomManageEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEdit::InitNewRecord(result);
    {
        const QSignalBlocker block(CL_User);
        for (int i = 0; i < CL_User->count(); ++i)
            CL_User->item(i)->setCheckState(Qt::Unchecked);
    }
    for (QTreeWidget* tree : {CT_Type, CT_Depart})
        if (QTreeWidgetItem* root = tree->topLevelItem(0))
            root->setCheckState(0, Qt::Checked);
    FDataSet->setValue(QStringLiteral("UNItemTypeFlag"),
                       LoginUserName.isEmpty() || LoginUNItemTypeFlag);
}

void TFrm_PopedomManageEdit::CheckBeforeSave(QString& result)
{
    // Refusal is the preset answer, so every early return below blocks the save. The dataset is
    // not written until all checks have passed, and a refused save leaves its fields as they were.
    result = QStringLiteral("-1");
    // The trimmed name is both the one checked and the one stored, so " li " cannot slip in beside
    // "li".
    const QString name = FDataSet->text(QStringLiteral("UserName")).trimmed();
    if (name.isEmpty()) {
        ShowMessageBox(QStringLiteral("请填写登陆名称！"));
        Edt_UserName->setFocus();
        return;
    }
    // The operator's own record may already hold this name, hence the sysid beside it.
    if (OperatorNameTaken(connection(), name, FDataSet->value(QStringLiteral("sysid")))) {
        ShowMessageBox(QStringLiteral("此登陆名称已存在，请重新输入！"));
        Edt_UserName->setFocus();
        return;
    }

    const QString pw = Edt_PW->text();
    const QString pw2 = Edt_PW2->text();
    // Stays empty when both boxes are empty on a stored operator, and PW is then not written. One
    // filled box and one empty box count as a mismatch.
    QString hash;
    if (pw.isEmpty() && pw2.isEmpty()) {
        if (IsNewRecord()) {
            ShowMessageBox(QStringLiteral("登陆密码不能为空！"));
            Edt_PW->setFocus();
            return;
        }
    } else if (pw != pw2) {
        ShowMessageBox(QStringLiteral("两次登陆密码输入不一致，请重新输入"));
        Edt_PW->clear();
        Edt_PW2->clear();
        Edt_PW->setFocus();
        return;
    } else {
        const QString problem = NewPasswordProblem(pw);
        if (!problem.isEmpty()) {
            ShowMessageBox(problem);
            Edt_PW->setFocus();
            return;
        }
        hash = HashPassword(pw);
        // Must stop here: further down an empty hash means an unchanged password, so the new one
        // would be dropped without a word.
        if (hash.isEmpty()) {
            ShowMessageBox(QStringLiteral("保存失败！"));
            return;
        }
    }

    QString role;
    for (int i = 0; i < CL_User->count(); ++i)
        if (CL_User->item(i)->checkState() == Qt::Checked)
            role = CL_User->item(i)->text();
    if (role.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择角色！"));
        PageControl1->setCurrentWidget(CL_User);
        CL_User->setFocus();
        return;
    }

    const TreeScope classes = CollectScope(CT_Type, false);
    const QString itemTreeCode = ComposeScopeText(ClassColumn, classes.ticked);
    // An empty text means no class was ticked. A scope must be chosen explicitly, so the save is
    // refused and the tab concerned is brought to the front.
    if (itemTreeCode.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择器具分类！"));
        PageControl1->setCurrentWidget(CT_Type);
        return;
    }
    const TreeScope departs = CollectScope(CT_Depart, true);
    const QString departTreeCode = ComposeScopeText(UsingDepartColumn, departs.ticked);
    if (departTreeCode.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择部门权限！"));
        PageControl1->setCurrentWidget(CT_Depart);
        return;
    }

    FDataSet->setValue(QStringLiteral("UserName"), name);
    if (!hash.isEmpty())
        FDataSet->setValue(QStringLiteral("PW"), hash);
    FDataSet->setValue(QStringLiteral("ItemTreeCode"), itemTreeCode);
    FDataSet->setValue(QStringLiteral("ItemTreeCreate"),
                       ComposeScopeText(ClassColumn, classes.shown));
    FDataSet->setValue(QStringLiteral("DepartTreeCode"), departTreeCode);
    FDataSet->setValue(QStringLiteral("DepartTreeCreate"),
                       ComposeScopeText(DepartColumn, departs.shown));
    FDataSet->setValue(QStringLiteral("PopedomName"), role);
    // A flag the editing operator lacks is never granted.
    if (!LoginUserName.isEmpty()) {
        // Needed although LimitFlags disabled the box: a record can already hold true, and a
        // disabled box does not change that.
        if (!LoginUNItemTypeFlag)
            FDataSet->setValue(QStringLiteral("UNItemTypeFlag"), false);
        if (!LoginMeasurePopedomFlag)
            FDataSet->setValue(QStringLiteral("MeasurePopedomFlag"), false);
        if (!LoginUNDepartFlag)
            FDataSet->setValue(QStringLiteral("UNDepartFlag"), false);
    }
    result = QStringLiteral("0");
}

void TFrm_PopedomManageEdit::FormClose()
{
    // Both trees are released before the base closes, the reverse of FormCreate, where the base
    // goes first.
    FreeCheckTreeNodes(CT_Type);
    FreeCheckTreeNodes(CT_Depart);
    TFrm_BaseMasterEdit::FormClose();
}

QString ShowPopedomManageEdit(TFrm_PopedomManage* list, DataSet* dataSet, const QString& caption,
                              bool append, int editType)
{
    // Adding and editing differ by append alone; both list handlers pass the same editType.
    return ShowRecordEditor<TFrm_PopedomManageEdit>(list, caption, editType, dataSet, {}, append);
}

} // namespace kelvora
