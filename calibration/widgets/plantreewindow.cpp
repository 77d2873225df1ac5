/*
 * Runs a window with a tree of plans beside grids of generated rows and details, and the dialog
 * that edits one plan header. A tree item has its record in FNodes under the item's pointer, so
 * the two must change together. Add and modify go through the subclass's EditNode, generation
 * through FSteps, and the tree or the grid is touched only after a success. RunPlanHeaderEdit
 * drives the dialog from opening its row to copying the saved values into a PlanEditResult, the
 * form in which the window's commands expect them.
 */
#include "calibration/widgets/plantreewindow.h"
#include "core/errorlog.h"
#include "core/widgets/application.h"

#include "calibration/widgets/planreports.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/gridexport.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/treenodes.h"
#include "core/widgets/gridexportsource.h"
#include "core/widgets/modal.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

namespace kelvora {

DBGridColumn PlanGridColumn(const QString& field, const QString& title, int width,
                            Qt::Alignment align)
{
    DBGridColumn c;
    c.fieldName = field;
    c.title = title;
    c.width = width;
    c.alignment = align;
    return c;
}

// Goes by the converted moment, so a value that gives no valid date yields an empty string; the
// time of day is dropped.
QString PlanDateText(const DataSet& ds, const QString& field)
{
    const QDateTime moment = TBast::ToDateTime(ds.value(field));
    return moment.isValid() ? moment.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// ---- the shared tree window ------------------------------------------------------------

TFrm_PlanTreeWindow::TFrm_PlanTreeWindow(PlanTable table, const PlanRowSteps& steps,
                                         QWidget* parent)
    : TFrm_BaseMaster(parent), FTable(table), FSteps(steps)
{
    FDesignedGrid = true;
    // The datasets are members with a Qt parent. They are destroyed before the QObject base
    // deletes its children and leave the parent's list by themselves, so they are not deleted
    // twice.
    ADS_DepartYear.setParent(this);
    ADS_Detail.setParent(this);

    bbAdd->setText(QStringLiteral("增加计划"));
    bbEdit->setText(QStringLiteral("修改计划"));
    bbCopyAdd->setText(QStringLiteral("生成计划"));
    bbCopyAdd->setVisible(true);
    bbDel->setText(QStringLiteral("删除"));
    dxBarLargeButton1 = new QAction(QStringLiteral("增加子计划"), this);
    dxBarLargeButton1->setObjectName(QStringLiteral("dxBarLargeButton1"));
    dxBarManager1->insertAction(bbCopyAdd, dxBarLargeButton1);
    for (QAction* a :
         {bbRefresh, bbFind, bblistfind, bbListFilter, bbFilter, bbsort, bbBatchEdit, bbBatchDelete,
          Btn_BatchCount, bbDesktop, bbselectall, bbitemopation, dxBarLargeButtonPic, bb_PrintSel})
        a->setVisible(false);
    // Drops the connections these actions already have to this window. Without it one click would
    // run an earlier handler as well as the one connected below.
    for (QAction* a : {bbAdd, bbEdit, bbCopyAdd})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_PlanTreeWindow::bbAddClick));
    connect(dxBarLargeButton1, &QAction::triggered, this,
            Guarded(this, &TFrm_PlanTreeWindow::dxBarLargeButton1Click));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_PlanTreeWindow::bbEditClick));
    connect(bbCopyAdd, &QAction::triggered, this,
            Guarded(this, &TFrm_PlanTreeWindow::bbGenerateClick));

    // The generated rows replace the base grid; the drill-down sits below.
    DBGridEh1->hide();
    auto* holder = new QSplitter(Qt::Vertical, DBGridEh1->parentWidget());
    holder->setObjectName(QStringLiteral("Splitter_Plan"));
    auto* top = new QWidget(holder);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    DBGridEh2 = new DBGridEh(top);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setSelectionBehavior(QAbstractItemView::SelectItems);
    topLayout->addWidget(DBGridEh2, 1);
    Pan_Bottom = new QWidget(top);
    Pan_Bottom->setObjectName(QStringLiteral("Pan_Bottom"));
    // The hint on a line of its own, so that the month buttons leave the
    // list its width.
    auto* rows = new QVBoxLayout(Pan_Bottom);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    Lab_Hint = new QLabel(QStringLiteral("双击查看各部门、各月份器具详细信息"), Pan_Bottom);
    Lab_Hint->setObjectName(QStringLiteral("Lab_Hint"));
    rows->addWidget(Lab_Hint);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    rows->addLayout(buttons);
    // Thirteen buttons: index 0 of the list is 1月, index 11 is 12月 and index 12 is 全部. The tooltip
    // holds the bare month number and stays empty for 全部.
    for (int m = 1; m <= 13; ++m) {
        auto* b = new QToolButton(Pan_Bottom);
        b->setText(m <= 12 ? QStringLiteral("%1月").arg(m) : QStringLiteral("全部"));
        b->setObjectName(QStringLiteral("RzRapidFireButton%1").arg(m));
        b->setToolTip(m <= 12 ? QString::number(m) : QString());
        buttons->addWidget(b);
        RzRapidFireButtons << b;
    }
    buttons->addStretch(1);
    topLayout->addWidget(Pan_Bottom);
    Pan_Detail = new QWidget(holder);
    Pan_Detail->setObjectName(QStringLiteral("Pan_Detail"));
    auto* detail = new QVBoxLayout(Pan_Detail);
    detail->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(QStringLiteral("详细信息"), Pan_Detail));
    tools->addStretch(1);
    Btn_ItemDetail = new QPushButton(QStringLiteral("器具详情"), Pan_Detail);
    Btn_ItemDetail->setObjectName(QStringLiteral("Btn_ItemDetail"));
    Btn_DetailExport = new QPushButton(QStringLiteral("导出"), Pan_Detail);
    Btn_DetailExport->setObjectName(QStringLiteral("Btn_DetailExport"));
    auto* exportMenu = new QMenu(Btn_DetailExport);
    const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("导出到Excel"), QStringLiteral("xls")},
        {QStringLiteral("导出到Word"), QStringLiteral("rtf")},
        {QStringLiteral("导出到记事本"), QStringLiteral("txt")},
        {QStringLiteral("导出到网页"), QStringLiteral("htm")}};
    for (const auto& [caption, kind] : kinds) {
        QAction* a = exportMenu->addAction(caption);
        // The handler outlives this constructor and its local list, so it captures a copy of its
        // own. The copy is also needed because a structured binding cannot be captured by a lambda
        // before C++20.
        const QString k = kind;
        connect(a, &QAction::triggered, this, Guarded([this, k] { DetailExport(k); }));
    }
    Btn_DetailExport->setMenu(exportMenu);
    Btn_DetailPrint = new QPushButton(QStringLiteral("打印"), Pan_Detail);
    Btn_DetailPrint->setObjectName(QStringLiteral("Btn_DetailPrint"));
    for (QPushButton* b : {Btn_ItemDetail, Btn_DetailExport, Btn_DetailPrint})
        tools->addWidget(b);
    detail->addLayout(tools);
    DBGridEh3 = new DBGridEh(Pan_Detail);
    DBGridEh3->setObjectName(QStringLiteral("DBGridEh3"));
    detail->addWidget(DBGridEh3, 1);
    holder->addWidget(top);
    holder->addWidget(Pan_Detail);
    holder->setStretchFactor(0, 3);
    holder->setStretchFactor(1, 2);
    // Puts the splitter at the layout index of the hidden base grid, so that it takes over that
    // grid's place and its stretch.
    if (auto* layout = qobject_cast<QVBoxLayout*>(DBGridEh1->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(DBGridEh1), holder, 1);
    connect(Btn_ItemDetail, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PlanTreeWindow::Btn_ItemDetailClick));
    connect(Btn_DetailPrint, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PlanTreeWindow::Btn_DetailPrintClick));

    QList<DBGridColumn> detailColumns{SerialColumn()};
    for (const auto& [field, width] :
         QList<std::pair<QString, int>>{{QStringLiteral("计量器具编号"), 100},
                                        {QStringLiteral("计量器具名称"), 120},
                                        {QStringLiteral("规格型号"), 90},
                                        {QStringLiteral("测量范围"), 90},
                                        {QStringLiteral("出厂编号"), 90},
                                        {QStringLiteral("检定周期"), 70},
                                        {QStringLiteral("有效日期"), 90},
                                        {QStringLiteral("计量器具分类"), 90},
                                        {QStringLiteral("计量器具类别"), 90},
                                        {QStringLiteral("计量器具种别"), 90}})
        detailColumns << PlanGridColumn(field, field, width);
    // These two fields stay in the grid's column list but are not displayed.
    for (const QString& hidden :
         {QStringLiteral("计量器具分类编号"), QStringLiteral("计量器具分类层次编号")}) {
        DBGridColumn c = PlanGridColumn(hidden, hidden, 80);
        c.visible = false;
        detailColumns << c;
    }
    DBGridEh3->setGridColumns(detailColumns);
    DBGridEh3->setDataSet(&ADS_Detail);
    PageControl_Search->setTabText(1, QStringLiteral("检定计划"));
    // The tree holds short names: the generated rows get the width.
    if (auto* splitter = qobject_cast<QSplitter*>(SizePanel_Left->parentWidget()))
        splitter->setSizes({SizePanel_Left->minimumWidth(), 1000});

    // The print button previews the grid; its menu holds the reports.
    PrintMenu = new QMenu(this);
    bbPrint->setMenu(PrintMenu);
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(bbPrint)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
}

TFrm_PlanTreeWindow::~TFrm_PlanTreeWindow() = default;

// Without a data module the result is an invalid connection object, not a crash on a null pointer.
QSqlDatabase TFrm_PlanTreeWindow::connection() const
{
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

// Creates the item as the last child of parent and files its record in the same step. bbAddClick
// and dxBarLargeButton1Click rely on that position when they fetch the new item as the last child.
void TFrm_PlanTreeWindow::addNode(QTreeWidgetItem* parent, const PlanmyTreeNodeData& data)
{
    auto* item = new QTreeWidgetItem(parent, {data.name});
    FNodes.insert(item, data);
}

void TFrm_PlanTreeWindow::BuildPlanTree()
{
    TV_OtherOpation->setUpdatesEnabled(false);
    // Clearing the tree deletes its items, so the pointers used as keys in FNodes are dead from
    // here on and the hash has to be emptied with it.
    TV_OtherOpation->clear();
    FNodes.clear();
    PlanmyTreeNodeData root;
    root.name = GetCompanyShortName(connection());
    root.code = PlanRootCode;
    FRoot = new QTreeWidgetItem(TV_OtherOpation, {root.name});
    FNodes.insert(FRoot, root);
    QList<QTreeWidgetItem*> items;
    // row.parent is an index into the rows already read, and a negative one means the root.
    // Parents of -1, 0, 0 put the first row below the root and the next two below the first. A
    // parent therefore has to come before its children, or items[row.parent] would not exist yet.
    for (const PlanTreeRow& row : LoadPlanTreeRows(connection(), FTable, LoginSysID)) {
        auto* item =
            new QTreeWidgetItem(row.parent < 0 ? FRoot : items[row.parent], {row.data.name});
        FNodes.insert(item, row.data);
        items << item;
    }
    TV_OtherOpation->setUpdatesEnabled(true);
    TV_OtherOpation->setCurrentItem(FRoot);
    FRoot->setExpanded(true);
}

// The pointer leads into FNodes and is good only while that record stays untouched. The commands
// here take what they need from it before they insert, replace or remove a record.
const PlanmyTreeNodeData* TFrm_PlanTreeWindow::SelectedNode() const
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    if (!item || item == FRoot)
        return nullptr;
    auto it = FNodes.constFind(item);
    return it == FNodes.cend() ? nullptr : &it.value();
}

void TFrm_PlanTreeWindow::bbAddClick()
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(QStringLiteral("顶级目录已经建立,请添加下级目录"));
        return;
    }
    // The new node becomes a sibling of the selected one: it gets the same parid in the table, and
    // its item goes below the same parent item.
    const PlanEditResult r = EditNode(AddCaption(), true, node->parid, node->sysid);
    // Both a cancelled edit ("-1") and an editor that could not be opened (empty status) end here
    // with the tree unchanged.
    if (r.status != QLatin1String("0"))
        return;
    addNode(item->parent(), r.node);
    QTreeWidgetItem* added = item->parent()->child(item->parent()->childCount() - 1);
    TV_OtherOpation->setCurrentItem(added);
    added->setExpanded(true);
}

void TFrm_PlanTreeWindow::dxBarLargeButton1Click()
{
    // Unlike the sibling command this one also works on the root, and it falls back to the root
    // when nothing is selected.
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    if (!item)
        item = FRoot;
    const qint32 sysid = FNodes.value(item).sysid;
    // A parid of -1 tells RunPlanHeaderEdit to take sysid as the parent, so with node 7 selected
    // the new row gets parid 7.
    const PlanEditResult r = EditNode(AddChildCaption(), true, -1, sysid);
    if (r.status != QLatin1String("0"))
        return;
    addNode(item, r.node);
    QTreeWidgetItem* added = item->child(item->childCount() - 1);
    item->setExpanded(true);
    TV_OtherOpation->setCurrentItem(added);
    added->setExpanded(true);
}

void TFrm_PlanTreeWindow::bbEditClick()
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(QStringLiteral("此目录不能修改!"));
        return;
    }
    const PlanEditResult r = EditNode(EditCaption(), false, node->parid, node->sysid);
    if (r.status != QLatin1String("0"))
        return;
    // The saved values replace the record and the caption in place, so the item keeps its
    // position, children and selection, and the tree is not read again.
    FNodes[item] = r.node;
    item->setText(0, r.node.name);
}

void TFrm_PlanTreeWindow::bbDelClick()
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    const PlanmyTreeNodeData* node = SelectedNode();
    // The root is the only item without a parent and has no deletable record, so the command
    // silently does nothing there or without a selection.
    if (!node || !item->parent())
        return;
    if (!AskOkCancel(DeleteQuestion()))
        return;
    const QSqlDatabase db = connection();
    // The deletion and its commit share one savepoint. If either throws a DbError, everything is
    // rolled back and the method returns before the tree is touched, so the tree still shows what
    // the table holds.
    Savepoint part(db);
    try {
        DeletePlanSubtree(db, FTable, node->sysid);
        part.commit();
    } catch (const DbError& e) {
        part.rollback();
        // A lost server, a busy row and the like in the words the window's
        // other commands use; the rest in the delete's own.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败,请关闭后重试!"));
        return;
    }
    // The records of the subtree go with their items.
    QList<QTreeWidgetItem*> stack{item};
    // Walks the subtree with an explicit stack while its items still exist. This has to come
    // before the delete below, which destroys the children too; records left behind would be keyed
    // by dead pointers.
    while (!stack.isEmpty()) {
        QTreeWidgetItem* i = stack.takeLast();
        FNodes.remove(i);
        for (int c = 0; c < i->childCount(); ++c)
            stack << i->child(c);
    }
    delete item;
    // Deleting the item makes Qt choose another current item or none. The root and no selection
    // have no rows to show, so the grids are emptied; any other node is handled as if it had been
    // clicked.
    if (TV_OtherOpation->currentItem() == FRoot || !TV_OtherOpation->currentItem())
        ClearRows();
    else
        TV_OtherOpationClick();
}

void TFrm_PlanTreeWindow::ShowRows(const QString& code)
{
    // The statement function fills params while it builds the SQL, so both have to come from the
    // same call. Read errors are not caught here but left to the caller.
    QVariantList params;
    const QString sql = FSteps.statement(params, code, LoginDataScope);
    ADS_DepartYear.close();
    ADS_DepartYear.setCommandText(sql, params);
    ADS_DepartYear.open();
}

void TFrm_PlanTreeWindow::bbGenerateClick()
{
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(ChooseNodeText());
        return;
    }
    // Code and caption are copied before the question and the generation, so neither step depends
    // on the pointer into FNodes or on the current item.
    const QString code = node->code;
    const QString caption = TV_OtherOpation->currentItem()->text(0);
    try {
        // The question comes up only when the node already has rows; a node without rows is
        // generated at once. Cancelling leaves the stored rows and the grid as they are.
        if (FSteps.exist(connection(), code, LoginDataScope) &&
            !AskOkCancel(RegenerateQuestion(caption)))
            return;
        // Rows are generated first and read afterwards with the same code and scope, so the grid
        // shows the new set.
        FSteps.generate(connection(), code, LoginDataScope);
        ShowRows(code);
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("查询发生未知异常，请重新启动软件"));
    }
}

void TFrm_PlanTreeWindow::NodeReport(const QString& name, bool design)
{
    // The node is checked before design is looked at, so opening the designer from here needs a
    // selection as well, though the designer itself uses only the name.
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(QStringLiteral("请在左侧菜单中选择检定计划！"));
        return;
    }
    ShowPlanReport(connection(), FTable, name, *node, &ADS_DepartYear, nullptr, design, this);
}

void TFrm_PlanTreeWindow::ClearRows()
{
    // Closes the detail list along with the rows, so that it does not go on showing instruments of
    // a node that is no longer selected.
    ADS_DepartYear.close();
    ADS_Detail.close();
}

void TFrm_PlanTreeWindow::Btn_ItemDetailClick()
{
    // An unopened dataset is tested first; only an open one is asked whether it has rows.
    if (!ADS_Detail.isActive() || ADS_Detail.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以浏览的器具信息"));
        return;
    }
    // The hook is looked up at each click and may be unset, in which case the user is told that
    // the function is not provided.
    if (auto& tool = ListToolHooks().browseItemMaster)
        tool(ADS_Detail.text(QStringLiteral("计量器具编号")));
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_PlanTreeWindow::DetailExport(const QString& kind)
{
    const DBGridEhGridSource source(DBGridEh3);
    ExportGrid(source, QString(), kind);
}

void TFrm_PlanTreeWindow::Btn_DetailPrintClick()
{
    // The title has two lines: the fixed heading, then FDetailSuffix, which is empty until it is
    // set.
    if (auto& tool = ListToolHooks().gridPreview)
        tool(DBGridEh3, QStringLiteral("检定计划明细") + QLatin1Char('\n') + FDetailSuffix);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_PlanTreeWindow::FormClose()
{
    // The records go before the items, so a selection change raised while the tree empties would
    // find no record and SelectedNode would return null. FRoot is reset because clearing the tree
    // deletes the root item.
    FNodes.clear();
    TV_OtherOpation->clear();
    FRoot = nullptr;
    TFrm_BaseMaster::FormClose();
}

// ---- the shared header editor ----------------------------------------------------------

TFrm_PlanHeaderEdit::TFrm_PlanHeaderEdit(const PlanHeaderTexts& texts, QWidget* parent)
    : TFrm_BaseMasterEditNew(parent), FTexts(texts)
{
    RzGroupBoxDefault->setTitle(texts.title);
    Grid = new QGridLayout(RzGroupBoxDefault);
    // Creates a control of exactly the type its member pointer declares: for DT_MakeDate, a
    // DbDateEdit*, it makes a DbDateEdit. The object is owned by the group box, and the pointer
    // only refers to it.
    auto make = [this](auto*& control, const char* name) {
        control = new std::remove_reference_t<decltype(*control)>(RzGroupBoxDefault);
        control->setObjectName(QLatin1String(name));
    };
    make(DT_MakeDate, "DT_MakeDate");
    make(Edt_Maker, "Edt_Maker");
    make(Edt_Code, "Edt_Code");
    make(Edt_Name, "Edt_Name");
    make(DT_Start, "DT_Start");
    make(DT_End, "DT_End");
    make(Edt_Approver, "Edt_Approver");
    make(Edt_ReportName, "Edt_ReportName");
    Grid->addWidget(label(QStringLiteral("制作时间：")), 0, 0);
    Grid->addWidget(DT_MakeDate, 0, 1);
    Grid->addWidget(label(QStringLiteral("制作人：")), 0, 2);
    Grid->addWidget(Edt_Maker, 0, 3);
    Grid->addWidget(label(texts.codeLabel), 1, 0);
    Grid->addWidget(Edt_Code, 1, 1);
    Grid->addWidget(label(texts.nameLabel), 1, 2);
    Grid->addWidget(Edt_Name, 1, 3);
    // This row is one date range: the label, the start, a centred 至 in the column where the other
    // rows have their second label, and the end.
    Grid->addWidget(label(texts.dateLabel), 2, 0);
    Grid->addWidget(DT_Start, 2, 1);
    Grid->addWidget(label(QStringLiteral("至")), 2, 2, Qt::AlignCenter);
    Grid->addWidget(DT_End, 2, 3);
    Grid->addWidget(label(QStringLiteral("批准人：")), 3, 0);
    Grid->addWidget(Edt_Approver, 3, 1);
    Grid->addWidget(label(QStringLiteral("报表名称：")), 3, 2);
    Grid->addWidget(Edt_ReportName, 3, 3);
    // Binding dereferences the controls, so it has to follow the make calls above.
    bindControls();
    SetEditType(2);
}

QLabel* TFrm_PlanHeaderEdit::label(const QString& text)
{
    return new QLabel(text, RzGroupBoxDefault);
}

// The boxes are bound to the editor's data source by field name, not to a dataset. They can thus
// be bound in the constructor, before RunPlanHeaderEdit hands over the subclass's dataset.
void TFrm_PlanHeaderEdit::bindControls()
{
    DT_MakeDate->bind(&DS_BaseMasterEdit, QStringLiteral("制作时间"));
    Edt_Maker->bind(&DS_BaseMasterEdit, QStringLiteral("制作人"));
    Edt_Code->bind(&DS_BaseMasterEdit, QStringLiteral("计划编号"));
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("计划名称"));
    DT_Start->bind(&DS_BaseMasterEdit, QStringLiteral("开始日期"));
    DT_End->bind(&DS_BaseMasterEdit, QStringLiteral("结束日期"));
    Edt_Approver->bind(&DS_BaseMasterEdit, QStringLiteral("批准人"));
    Edt_ReportName->bind(&DS_BaseMasterEdit, QStringLiteral("报表名称"));
}

void TFrm_PlanHeaderEdit::CheckBeforeSave(QString& result)
{
    // The refusal is set first and only the last line turns it into "0", so every early return
    // below blocks the save. The first failed check ends the method, and the user sees one message
    // at a time.
    result = QStringLiteral("-1");
    if (!FDataSet)
        return;
    DataSet& ds = *FDataSet;
    // Focus moves to the box before the message appears, so the user is back at the field once it
    // closes. Text is selected only where the box is a line edit.
    auto refuse = [](QWidget* box, const QString& text) {
        box->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->selectAll();
        ShowMessageBox(text);
    };
    const QString code = ds.text(QStringLiteral("计划编号")).trimmed();
    if (code.isEmpty())
        return refuse(Edt_Code, FTexts.codeBlank);
    // A lookup that fails counts as a refusal, because nothing then shows that the code is free.
    try {
        if (CodeTaken(code))
            return refuse(Edt_Code, FTexts.codeTaken);
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重新启动软件后重试！"));
        return;
    }
    if (ds.text(QStringLiteral("计划名称")).trimmed().isEmpty())
        return refuse(Edt_Name, FTexts.nameBlank);
    if (ds.isBlank(QStringLiteral("开始日期")))
        return refuse(DT_Start, QStringLiteral("有效日期不能为空"));
    if (ds.isBlank(QStringLiteral("结束日期")))
        return refuse(DT_End, QStringLiteral("结束日期不能为空"));
    // The code is stored as it was checked: " P01 " was looked up as "P01" and is saved as "P01".
    // This happens only after all checks passed, so a refused save leaves the typed text alone.
    // The name is trimmed for its blank test only.
    ds.setValue(QStringLiteral("计划编号"), code);
    result = QStringLiteral("0");
}

PlanmyTreeNodeData TFrm_PlanHeaderEdit::SavedNode() const
{
    // Needs a dataset that is attached, open and on the saved row; RunPlanHeaderEdit tests that it
    // is open and not empty before it calls this.
    const DataSet& ds = *FDataSet;
    PlanmyTreeNodeData n;
    n.sysid = ds.value(QStringLiteral("sysid")).toInt();
    n.parid = ds.value(QStringLiteral("parid")).toInt();
    n.name = ds.text(QStringLiteral("计划名称"));
    n.code = ds.text(QStringLiteral("计划编号"));
    n.startDate = PlanDateText(ds, QStringLiteral("开始日期"));
    n.endDate = PlanDateText(ds, QStringLiteral("结束日期"));
    n.reportName = ds.text(QStringLiteral("报表名称"));
    return n;
}

void InitPlanHeaderRow(DataSet& ds, qint32 parid)
{
    // One midnight value serves all three fields, so a new header starts as a range of a single
    // day.
    const QDateTime today(Clock::today(), QTime(0, 0));
    ds.setValue(QStringLiteral("parid"), parid);
    ds.setValue(QStringLiteral("开始日期"), today);
    ds.setValue(QStringLiteral("结束日期"), today);
    ds.setValue(QStringLiteral("制作时间"), today);
}

PlanEditResult RunPlanHeaderEdit(std::unique_ptr<TFrm_PlanHeaderEdit> editor,
                                 const QString& caption, bool adding, qint32 parid, qint32 sysid)
{
    PlanEditResult out;
    if (!editor) {
        ShowMessageBox(EditorCreateFailedText(caption));
        // An empty status means the editor could not be opened, which callers can tell from the
        // default "-1"; both count as not saved.
        out.status.clear();
        return out;
    }
    DataSet& ds = editor->HeaderRows();
    try {
        editor->SetFormCaption(caption);
        editor->OpenHeaderRow(adding, parid, sysid);
        // The row to modify was not found, for instance because it was deleted meanwhile. The
        // result stays "-1" and no window opens.
        if (!adding && ds.isEmpty())
            return out;
        editor->SetDataSet(&ds);
        editor->StartRecord(adding);
        // The defaults need a started record to be written into, and HeaderRowStarted follows them
        // so that a subclass can override them. The parent is parid unless that is -1: parid 3
        // with sysid 7 gives 3, parid -1 with sysid 7 gives 7.
        if (adding)
            InitPlanHeaderRow(ds, parid == -1 ? sysid : parid);
        editor->HeaderRowStarted(adding);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("打开计划编辑窗口"), e);
        ShowMessageBox(EditorCreateFailedText(caption));
        out.status.clear();
        return out;
    }
    RunModal(*editor);
    out.status = editor->FResult;
    // The values are copied while the editor still exists, since it is destroyed when this
    // function returns. Without a saved row the node keeps its defaults.
    if (out.status == QLatin1String("0") && ds.isActive() && !ds.isEmpty())
        out.node = editor->SavedNode();
    return out;
}

} // namespace kelvora
