#include "shell/widgets/popedomfrm.h"
#include "core/widgets/application.h"

#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "shell/popedom.h"

#include <QFormLayout>
#include <QMultiMap>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString ModuleRootCode = QStringLiteral("AA999999");

bool isReserved(const DataSet& ds)
{
    return ds.value(QStringLiteral("lock")).toBool();
}

} // namespace

// ---- the role list ------------------------------------------------------------------

TFrm_PopedomGroup::TFrm_PopedomGroup(QWidget* parent) : TFrm_BaseMaster(parent)
{
    // 增加, 修改, 删除, 导出, 关闭 only.
    for (QAction* a : {bbRefresh, bbFind, bbPrint, bbCopyAdd, bbDesktop, bbBatchEdit, bbBatchDelete,
                       Btn_BatchCount, bbselectall, bbitemopation, bbsort})
        a->setVisible(false);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_PopedomGroup::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_PopedomGroup::bbEditClick));
    ADS_Popedom.setCommandText(QStringLiteral("select * from Popedom order by PopedomID"));
}

void TFrm_PopedomGroup::bbAddClick()
{
    ShowPopedomGroupEdit(this, &ADS_Popedom, QStringLiteral("增加角色"), true, 1);
}

void TFrm_PopedomGroup::bbEditClick()
{
    if (ADS_Popedom.isEmpty())
        return;
    if (isReserved(ADS_Popedom)) {
        ShowMessageBox(QStringLiteral("此角色为系统保留角色，不能修改！"));
        return;
    }
    ShowPopedomGroupEdit(this, &ADS_Popedom, QStringLiteral("修改角色"), false, 1);
}

void TFrm_PopedomGroup::bbDelClick()
{
    if (ADS_Popedom.isEmpty())
        return;
    if (isReserved(ADS_Popedom)) {
        ShowMessageBox(QStringLiteral("此角色为系统保留角色，不能删除！"));
        return;
    }
    const QString inUse = QStringLiteral("此角色正在使用，不能删除！");
    const QString failed = QStringLiteral("删除失败，请重启软件后重试！");
    const QSqlDatabase db = ADS_Popedom.connection();
    try {
        if (RoleOperatorCount(db, ADS_Popedom.text(QStringLiteral("PopedomName"))) > 0) {
            ShowMessageBox(inUse);
            return;
        }
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(failed);
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    // The role goes with its denied operations, both found by what is stored
    // now: another operator may have renamed it since the list was read.
    Savepoint part(db);
    try {
        const QVariant id = ADS_Popedom.value(QStringLiteral("PopedomID"));
        if (StoredRoleOperatorCount(db, id) > 0) {
            part.rollback();
            ShowMessageBox(inUse);
            return;
        }
        DeleteRoleOperations(db, id);
        ADS_Popedom.remove();
        part.commit();
    } catch (const DbError& e) {
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(failed);
    }
}

void ShowPopedomGroup()
{
    ShowListWindow<TFrm_PopedomGroup>(QStringLiteral("权限管理"), 0, 0, [](TFrm_PopedomGroup& w) {
        w.ADS_Popedom.close();
        w.ADS_Popedom.open();
        w.FModuleName = QStringLiteral("Popedom");
        w.FReportTitle = QStringLiteral("权限管理");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Popedom);
    });
}

// ---- the role editor ----------------------------------------------------------------

TFrm_PopedomGroupEdit::TFrm_PopedomGroupEdit(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    auto* layout = frame.workLayout;
    auto* form = new QFormLayout();
    Edt_PopedomName = new DbEdit(workArea());
    Edt_PopedomName->setObjectName(QStringLiteral("Edt_PopedomName"));
    Memo_Remark = new DbRichEdit(workArea());
    Memo_Remark->setObjectName(QStringLiteral("Memo_Remark"));
    Memo_Remark->setMaximumHeight(60);
    form->addRow(QStringLiteral("角色名称："), Edt_PopedomName);
    form->addRow(QStringLiteral("备注："), Memo_Remark);
    layout->addLayout(form);
    PageControl_Search = new QTabWidget(workArea());
    CT_Type = new QTreeWidget(PageControl_Search);
    CT_Type->setObjectName(QStringLiteral("CT_Type"));
    CT_Type->setHeaderHidden(true);
    PageControl_Search->addTab(CT_Type, QStringLiteral("模块列表"));
    Pan_Oper = new QWidget(PageControl_Search);
    auto* oper = new QHBoxLayout(Pan_Oper);
    RzListBox1 = new QListWidget(Pan_Oper);
    RzListBox1->setObjectName(QStringLiteral("RzListBox1"));
    RzCheckList1 = new QListWidget(Pan_Oper);
    RzCheckList1->setObjectName(QStringLiteral("RzCheckList1"));
    Btn_SaveOper = new QPushButton(QStringLiteral("保存"), Pan_Oper);
    Btn_SaveOper->setObjectName(QStringLiteral("Btn_SaveOper"));
    oper->addWidget(RzListBox1);
    oper->addWidget(RzCheckList1, 1);
    oper->addWidget(Btn_SaveOper, 0, Qt::AlignBottom);
    PageControl_Search->addTab(Pan_Oper, QStringLiteral("功能列表"));
    layout->addWidget(PageControl_Search, 1);
    bindControls();
    connect(RzListBox1, &QListWidget::currentRowChanged, this,
            Guarded([this] { RzListBox1Click(); }));
    connect(CT_Type, &QTreeWidget::itemChanged, this,
            Guarded([this](QTreeWidgetItem* item, int) { keepFixedModule(item); }));
    connect(Btn_SaveOper, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PopedomGroupEdit::SaveOperations));
    resize(640, 560);
}

void TFrm_PopedomGroupEdit::bindControls()
{
    Edt_PopedomName->bind(&DS_BaseMasterEdit, QStringLiteral("PopedomName"));
    Memo_Remark->bind(&DS_BaseMasterEdit, QStringLiteral("Remark"));
}

void TFrm_PopedomGroupEdit::FormCreate()
{
    TFrm_BaseMasterEdit::FormCreate();
    // The module tree and the function names are the same for every role;
    // a failure here fails the creation.
    m_limit = ReadRoleEditLimit(connection(), LoginPopedomName);
    LoadFunTree(0, nullptr);
    LoadFunctionNames();
}

QString TFrm_PopedomGroupEdit::roleName() const
{
    return FDataSet ? FDataSet->text(QStringLiteral("PopedomName")) : QString();
}

QString TFrm_PopedomGroupEdit::operationsRole() const
{
    return IsNewRecord() ? roleName() : LoadedText(QStringLiteral("PopedomName"));
}

void TFrm_PopedomGroupEdit::keepFixedModule(QTreeWidgetItem* item)
{
    const auto data = item ? TreeNodeData(item) : std::nullopt;
    if (!data || !item->parent() || item->childCount() > 0)
        return;
    const int number = data->code.toInt();
    if (m_limit.mayChangeModule(number))
        return;
    const Qt::CheckState had = m_loadedModules.contains(number) ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) != had)
        item->setCheckState(0, had);
}

void TFrm_PopedomGroupEdit::LoadFunTree(int parentNumber, QTreeWidgetItem* parentNode)
{
    if (!parentNode) {
        FreeTreeNodes(CT_Type);
        CT_Type->clear();
        auto* root = new QTreeWidgetItem(CT_Type, {QStringLiteral("功能列表")});
        root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        root->setCheckState(0, Qt::Unchecked);
        PubmyTreeNodeData data;
        data.name = QStringLiteral("功能列表");
        data.code = ModuleRootCode;
        SetTreeNodeData(root, data);
        parentNode = root;
    }
    // One statement for the whole table; children are placed in memory.
    QMultiMap<int, ModuleRow> byParent;
    for (const ModuleRow& r : ReadModules(connection()))
        byParent.insert(r.parent, r);
    std::function<void(int, QTreeWidgetItem*, int)> add = [&](int parent, QTreeWidgetItem* node,
                                                              int depth) {
        if (depth > 32)
            return;
        QList<ModuleRow> children = byParent.values(parent);
        std::sort(children.begin(), children.end(),
                  [](const ModuleRow& a, const ModuleRow& b) { return a.number < b.number; });
        for (const ModuleRow& r : children) {
            auto* item = new QTreeWidgetItem(node, {r.name});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            item->setCheckState(0, Qt::Unchecked);
            PubmyTreeNodeData data;
            data.name = r.name;
            data.code = QString::number(r.number);
            SetTreeNodeData(item, data);
            if (r.number != parent)
                add(r.number, item, depth + 1);
            // A function the editing operator lacks cannot be ticked or
            // unticked; a module group follows its functions.
            if (item->childCount() == 0 && !m_limit.mayChangeModule(r.number))
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    };
    add(parentNumber, parentNode, 0);
}

void TFrm_PopedomGroupEdit::LoadRoleTicks()
{
    QTreeWidgetItem* root = CT_Type->topLevelItem(0);
    if (!root)
        return;
    root->setCheckState(0, Qt::Unchecked);
    for (int number : m_loadedModules) {
        for (QTreeWidgetItemIterator it(CT_Type); *it; ++it) {
            const auto data = TreeNodeData(*it);
            if ((*it)->parent() && data && data->code == QString::number(number)) {
                (*it)->setCheckState(0, Qt::Checked);
                break;
            }
        }
    }
}

QSet<int> TFrm_PopedomGroupEdit::tickedFunctions() const
{
    QSet<int> numbers;
    for (QTreeWidgetItemIterator it(CT_Type); *it; ++it) {
        if (!(*it)->parent() || (*it)->childCount() > 0 || (*it)->checkState(0) != Qt::Checked)
            continue;
        if (const auto data = TreeNodeData(*it))
            numbers.insert(data->code.toInt());
    }
    return numbers;
}

void TFrm_PopedomGroupEdit::RecordLoaded(bool adding)
{
    m_loadedModules.clear();
    m_shownFunctions.clear();
    if (!adding) {
        m_loadedModules =
            ParseModuleList(ReadRoleModuleList(connection(), operationsRole()))
                .value_or(QList<int>());
        LoadRoleTicks();
        m_shownFunctions = tickedFunctions();
    }
    // The operations shown belong to the role now in the editor.
    RzListBox1Click();
}

void TFrm_PopedomGroupEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEdit::InitNewRecord(result);
    if (QTreeWidgetItem* root = CT_Type->topLevelItem(0))
        root->setCheckState(0, Qt::Checked);
    CT_Type->expandAll();
}

void TFrm_PopedomGroupEdit::CheckBeforeSave(QString& result)
{
    result = QStringLiteral("-1");
    // Blanks around a name would make a second role that reads the same.
    if (roleName() != roleName().trimmed())
        FDataSet->setValue(QStringLiteral("PopedomName"), roleName().trimmed());
    if (roleName().isEmpty()) {
        ShowMessageBox(QStringLiteral("请填写角色名称！"));
        Edt_PopedomName->setFocus();
        return;
    }
    m_ticked.clear();
    m_unticked.clear();
    if (!IsNewRecord()) {
        // A stored role gets the editor's own ticks and unticks on the list
        // stored when it saves (AfterSaveHook), so that what another
        // administrator changed meanwhile stays.
        const QSet<int> now = tickedFunctions();
        for (int number : now)
            if (!m_shownFunctions.contains(number) && m_limit.mayChangeModule(number))
                m_ticked.insert(number);
        for (int number : std::as_const(m_shownFunctions))
            if (!now.contains(number) && m_limit.mayChangeModule(number))
                m_unticked.insert(number);
        result = QStringLiteral("0");
        return;
    }
    QList<int> numbers;
    for (QTreeWidgetItemIterator it(CT_Type); *it; ++it) {
        if (!(*it)->parent() || (*it)->checkState(0) != Qt::Checked)
            continue;
        if (const auto data = TreeNodeData(*it))
            numbers << data->code.toInt();
    }
    FDataSet->setValue(QStringLiteral("FunID"),
                       ComposeModuleList(LimitedModuleList(numbers, m_loadedModules, m_limit)));
    result = QStringLiteral("0");
}

void TFrm_PopedomGroupEdit::AfterSaveHook(QString& result)
{
    // The name compared is the one this record was loaded with: a role added
    // after "保存新增 F3" has none and takes nobody's operators.
    result = QStringLiteral("0");
    try {
        const QString from = LoadedText(QStringLiteral("PopedomName"));
        RenameRole(connection(), from, roleName());
        if (!from.isEmpty() && from != roleName())
            m_rename = std::make_pair(from, roleName());
        // A new role denies at least what its maker is denied.
        if (IsNewRecord())
            AddLimitDenials(connection(), roleName(), m_limit);
        else if (!m_ticked.isEmpty() || !m_unticked.isEmpty())
            m_loadedModules = StoreModuleChanges(connection(),
                                                 FDataSet->value(QStringLiteral("PopedomID")),
                                                 m_ticked, m_unticked);
        // The operations kept by "保存", onto the role as stored now.
        for (auto it = m_keptOperations.cbegin(); it != m_keptOperations.cend(); ++it) {
            // Each kept change is one the editor made: shown the other way.
            ShownOperations shown;
            QList<int> denied;
            for (auto op = it->cbegin(); op != it->cend(); ++op) {
                shown.codes << op.key();
                (op.value() ? shown.denied : denied) << op.key();
            }
            SaveDeniedOperations(connection(), roleName(), it.key(), denied, m_limit, &shown);
        }
        m_keptWritten = !m_keptOperations.isEmpty();
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

void TFrm_PopedomGroupEdit::SaveRecord(const QString& mode, QString& result)
{
    m_rename.reset();
    // Kept operations are written by the role's save, which a role shown
    // unchanged would otherwise pass by.
    if (!m_keptOperations.isEmpty() && FDataSet && FDataSet->isActive() &&
        !FDataSet->isEditing() && !FDataSet->isEmpty())
        FDataSet->edit();
    m_keptWritten = false;
    TFrm_BaseMasterEdit::SaveRecord(mode, result);
    if (result != QLatin1String("-1") && m_keptWritten) {
        // Written: the panel shows the role as stored.
        m_keptOperations.clear();
        if (isVisible())
            RzListBox1Click();
    }
    // The editor stays on the role: it shows what is stored now, and the
    // next save compares against that.
    if (result != QLatin1String("-1") && (!m_ticked.isEmpty() || !m_unticked.isEmpty()) &&
        isVisible() && !IsNewRecord()) {
        LoadRoleTicks();
        m_shownFunctions = tickedFunctions();
    }
    m_ticked.clear();
    m_unticked.clear();
    // One's own role renamed: its rights stay one's own under the new name.
    if (result != QLatin1String("-1") && m_rename && LoginPopedomName == m_rename->first)
        LoginPopedomName = m_rename->second;
}

void TFrm_PopedomGroupEdit::Btn_OKClick()
{
    TFrm_BaseMasterEdit::Btn_OKClick();
    // Changed operation rights of one's own role apply at once.
    if (DM)
        DM->OpenFunctionLogin(LoginPopedomName);
}

void TFrm_PopedomGroupEdit::LoadFunctionNames()
{
    RzListBox1->clear();
    try {
        RzListBox1->addItems(ReadFunctionNames(connection()));
    } catch (const DbError&) {
        // Without the catalogue of operations the panel stays empty; the
        // role's name and modules can still be edited.
    }
}

void TFrm_PopedomGroupEdit::RzListBox1Click()
{
    RzCheckList1->clear();
    m_operationCodes.clear();
    m_shownDenied.clear();
    if (!RzListBox1->currentItem())
        return;
    try {
        const QString function = RzListBox1->currentItem()->text();
        const QMap<int, bool> kept = m_keptOperations.value(function);
        for (const RoleOperation& op : ReadRoleOperations(connection(), operationsRole(), function)) {
            auto* item = new QListWidgetItem(op.name, RzCheckList1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // An operation the editing operator is denied stays as it is.
            const bool changeable = m_limit.mayChangeOperation(function, op.code);
            if (!changeable)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            // The role as stored, with what "保存" kept on it.
            const bool allowed = changeable ? kept.value(op.code, op.allowed) : op.allowed;
            item->setCheckState(allowed ? Qt::Checked : Qt::Unchecked);
            m_operationCodes << op.code;
            if (!allowed)
                m_shownDenied << op.code;
        }
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("数据加载失败！"));
    }
}

void TFrm_PopedomGroupEdit::SaveOperations()
{
    if (!RzListBox1->currentItem())
        return;
    // Kept until the role is saved: the operations whose tick the operator
    // changed since they were shown.
    QMap<int, bool>& kept = m_keptOperations[RzListBox1->currentItem()->text()];
    for (int i = 0; i < RzCheckList1->count() && i < m_operationCodes.size(); ++i) {
        const int code = m_operationCodes[i];
        const bool allowed = RzCheckList1->item(i)->checkState() == Qt::Checked;
        if (allowed == m_shownDenied.contains(code))
            kept.insert(code, allowed);
    }
    // The role as stored now, what another administrator saved included.
    RzListBox1Click();
    ShowMessageBox(QStringLiteral("已成功保存！"));
}

void TFrm_PopedomGroupEdit::FormClose()
{
    FreeTreeNodes(CT_Type);
    TFrm_BaseMasterEdit::FormClose();
}

QString ShowPopedomGroupEdit(TFrm_PopedomGroup* list, DataSet* dataSet, const QString& caption,
                             bool append, int editType)
{
    return ShowRecordEditor<TFrm_PopedomGroupEdit>(list, caption, editType, dataSet, {}, append);
}

} // namespace kelvora
