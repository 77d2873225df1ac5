#include "shell/widgets/popedomfrm.h"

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
    disconnect(bbDel, &QAction::triggered, nullptr, nullptr);
    connect(bbAdd, &QAction::triggered, this, &TFrm_PopedomGroup::bbAddClick);
    connect(bbEdit, &QAction::triggered, this, &TFrm_PopedomGroup::bbEditClick);
    connect(bbDel, &QAction::triggered, this, &TFrm_PopedomGroup::bbDelRoleClick);
    ADS_Popedom.setCommandText(QStringLiteral("select * from Popedom"));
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

void TFrm_PopedomGroup::bbDelRoleClick()
{
    if (ADS_Popedom.isEmpty())
        return;
    if (isReserved(ADS_Popedom)) {
        ShowMessageBox(QStringLiteral("此角色为系统保留角色，不能删除！"));
        return;
    }
    try {
        const int users = SelectValue(ADS_Popedom.connection(),
                                      QStringLiteral("select count(*) from login where "
                                                     "popedomname = ?"),
                                      {ADS_Popedom.value(QStringLiteral("PopedomName"))})
                              .toInt();
        if (users > 0) {
            ShowMessageBox(QStringLiteral("此角色正在使用，不能删除！"));
            return;
        }
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
        return;
    }
    bbDelClick();
}

void ShowPopedomGroup()
{
    auto window = CreateForm<TFrm_PopedomGroup>();
    TFrm_PopedomGroup* list = window.get();
    ShowListWindow(std::move(window), QStringLiteral("权限管理"), 0, 0, [list](TFrm_BaseMaster& w) {
        list->ADS_Popedom.close();
        list->ADS_Popedom.open();
        w.FModuleName = QStringLiteral("Popedom");
        w.FReportTitle = QStringLiteral("权限管理");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&list->ADS_Popedom);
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
    RzCheckList1 = new QListWidget(Pan_Oper);
    Btn_SaveOper = new QPushButton(QStringLiteral("保存"), Pan_Oper);
    oper->addWidget(RzListBox1);
    oper->addWidget(RzCheckList1, 1);
    oper->addWidget(Btn_SaveOper, 0, Qt::AlignBottom);
    PageControl_Search->addTab(Pan_Oper, QStringLiteral("功能列表"));
    layout->addWidget(PageControl_Search, 1);
    connect(RzListBox1, &QListWidget::currentRowChanged, this, [this] { RzListBox1Click(); });
    connect(Btn_SaveOper, &QPushButton::clicked, this, &TFrm_PopedomGroupEdit::SaveOperations);
    // OK re-reads the rights of one's own role at once.
    disconnect(frame.Btn_OK, &QPushButton::clicked, nullptr, nullptr);
    connect(frame.Btn_OK, &QPushButton::clicked, this, &TFrm_PopedomGroupEdit::Btn_OKClickRole);
    resize(640, 560);
}

void TFrm_PopedomGroupEdit::LoadFunTree(int parentNumber, QTreeWidgetItem* parentNode)
{
    if (!parentNode) {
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
    const QList<QSqlRecord> rows =
        SelectRows(FDataSet ? FDataSet->connection() : DM->ADOConnection(),
                   QStringLiteral("select sysid, FunID, FunName from fun order by sysid"));
    QMultiMap<int, QSqlRecord> byParent;
    for (const QSqlRecord& r : rows)
        byParent.insert(r.value(1).toInt(), r);
    std::function<void(int, QTreeWidgetItem*, int)> add = [&](int parent, QTreeWidgetItem* node,
                                                              int depth) {
        if (depth > 32)
            return;
        QList<QSqlRecord> children = byParent.values(parent);
        std::sort(children.begin(), children.end(), [](const QSqlRecord& a, const QSqlRecord& b) {
            return a.value(0).toInt() < b.value(0).toInt();
        });
        for (const QSqlRecord& r : children) {
            auto* item = new QTreeWidgetItem(node, {r.value(2).toString()});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            item->setCheckState(0, Qt::Unchecked);
            PubmyTreeNodeData data;
            data.name = r.value(2).toString();
            data.code = r.value(0).toString();
            SetTreeNodeData(item, data);
            if (r.value(0).toInt() != parent)
                add(r.value(0).toInt(), item, depth + 1);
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
    const QString funId =
        SelectValue(FDataSet->connection(),
                    QStringLiteral("select FunID from Popedom where PopedomName = ?"),
                    {FDataSet->value(QStringLiteral("PopedomName"))})
            .toString();
    for (int number : ParseModuleList(funId).value_or(QList<int>())) {
        for (QTreeWidgetItemIterator it(CT_Type); *it; ++it) {
            const auto data = TreeNodeData(*it);
            if ((*it)->parent() && data && data->code == QString::number(number)) {
                (*it)->setCheckState(0, Qt::Checked);
                break;
            }
        }
    }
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
    if (FDataSet->text(QStringLiteral("PopedomName")).trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("请填写角色名称！"));
        Edt_PopedomName->setFocus();
        return;
    }
    QList<int> numbers;
    for (QTreeWidgetItemIterator it(CT_Type); *it; ++it) {
        if (!(*it)->parent() || (*it)->checkState(0) != Qt::Checked)
            continue;
        if (const auto data = TreeNodeData(*it))
            numbers << data->code.toInt();
    }
    FDataSet->setValue(QStringLiteral("FunID"), ComposeModuleList(numbers));
    result = QStringLiteral("0");
}

void TFrm_PopedomGroupEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    const QString now = FDataSet->text(QStringLiteral("PopedomName"));
    if (originalName.isEmpty() || originalName == now)
        return;
    // Roles are found by name: a renamed role takes its operators and its
    // denied operations with it.
    try {
        RunSql(FDataSet->connection(),
               QStringLiteral("update login set PopedomName = ? where PopedomName = ?"),
               {now, originalName});
        RunSql(FDataSet->connection(),
               QStringLiteral("update FunctionLogin set PopedomName = ? where PopedomName = ?"),
               {now, originalName});
        originalName = now;
    } catch (const DbError&) {
        result = QStringLiteral("-1");
    }
}

void TFrm_PopedomGroupEdit::Btn_OKClickRole()
{
    Btn_OKClick();
    if (DM)
        DM->OpenFunctionLogin(LoginPopedomName);
}

void TFrm_PopedomGroupEdit::LoadFunctionNames()
{
    RzListBox1->clear();
    try {
        for (const QSqlRecord& r :
             SelectRows(FDataSet->connection(),
                        QStringLiteral("select FunctionName from FunctionItem Group by "
                                       "FunctionName order by FunctionName")))
            RzListBox1->addItem(r.value(0).toString());
    } catch (const DbError&) {
    }
}

void TFrm_PopedomGroupEdit::RzListBox1Click()
{
    RzCheckList1->clear();
    m_operationCodes.clear();
    if (!RzListBox1->currentItem())
        return;
    const QString function = RzListBox1->currentItem()->text();
    try {
        const QSqlDatabase db = FDataSet->connection();
        const QString deny =
            SelectValue(db,
                        QStringLiteral("select OperatingCode from FunctionLogin where "
                                       "FunctionName = ? and PopedomName = ?"),
                        {function, FDataSet->value(QStringLiteral("PopedomName"))})
                .toString();
        for (const QSqlRecord& r :
             SelectRows(db,
                        QStringLiteral("select OperatingCode, OperatingName from FunctionItem "
                                       "where FunctionName = ? order by OperatingCode"),
                        {function})) {
            auto* item = new QListWidgetItem(r.value(1).toString(), RzCheckList1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(DenyListDenies(deny, r.value(0).toInt()) ? Qt::Unchecked
                                                                         : Qt::Checked);
            m_operationCodes << r.value(0).toInt();
        }
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("数据加载失败！"));
    }
}

void TFrm_PopedomGroupEdit::SaveOperations()
{
    if (!RzListBox1->currentItem())
        return;
    const QString function = RzListBox1->currentItem()->text();
    QList<int> denied;
    for (int i = 0; i < RzCheckList1->count() && i < m_operationCodes.size(); ++i)
        if (RzCheckList1->item(i)->checkState() != Qt::Checked)
            denied << m_operationCodes[i];
    const QString deny = ComposeDenyList(denied);
    const QString role = FDataSet->text(QStringLiteral("PopedomName"));
    const QSqlDatabase db = FDataSet->connection();
    Savepoint part(db);
    try {
        const int rows = SelectValue(db,
                                     QStringLiteral("select count(*) from FunctionLogin where "
                                                    "FunctionName = ? and PopedomName = ?"),
                                     {function, role})
                             .toInt();
        if (rows == 0)
            RunSql(db,
                   QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                                  "OperatingCode) values (?, ?, ?)"),
                   {role, function, deny});
        else
            RunSql(db,
                   QStringLiteral("update FunctionLogin set OperatingCode = ? where "
                                  "FunctionName = ? and PopedomName = ?"),
                   {deny, function, role});
        part.commit();
        ShowMessageBox(QStringLiteral("已成功保存！"));
    } catch (const DbError&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("保存失败！"));
    }
}

void TFrm_PopedomGroupEdit::FormClose()
{
    FreeTreeNodes(CT_Type);
    TFrm_BaseMasterEdit::FormClose();
}

QString ShowPopedomGroupEdit(TFrm_PopedomGroup* list, DataSet* dataSet, const QString& caption,
                             bool append, int editType)
{
    const QString result = ShowRecordEditor<TFrm_PopedomGroupEdit>(
        list, caption, editType, dataSet, {}, append,
        std::function<void(TFrm_PopedomGroupEdit&)>([&](TFrm_PopedomGroupEdit& e) {
            e.Edt_PopedomName->bind(dataSet, QStringLiteral("PopedomName"));
            e.Memo_Remark->bind(dataSet, QStringLiteral("Remark"));
            e.LoadFunTree(0, nullptr);
            if (!append) {
                e.originalName = dataSet->text(QStringLiteral("PopedomName"));
                e.LoadRoleTicks();
            }
            e.LoadFunctionNames();
        }));
    return result;
}

} // namespace kelvora
