/*
 * Builds the common list window: filter trees and a quick search beside a grid on one data set,
 * with commands on a tool bar and a context menu. ShowListWindow makes the window, lets the caller
 * prepare it, joins grid and data set, and runs it modally. A tree or search handler writes its
 * own slot of FFilterParts, and ApplyFilter joins the slots into one filter. A command other than
 * bbExit first saves the row being edited and is stopped when that fails. Commands reach tools
 * through ListToolHooks, while deleting and copying work inside a Savepoint that is rolled back on
 * failure.
 */
#include "core/widgets/basemaster.h"
#include "core/errorlog.h"
#include "core/widgets/application.h"

#include "core/widgets/fieldctrl.h"
#include "core/widgets/gridtoolfrms.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/pubquery.h"

#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/fieldlayout.h"
#include "core/gridexport.h"
#include "core/messages.h"
#include "core/recordpick.h"
#include "core/rights.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/gridexportsource.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

// The framework's own grid tools; the parts of the system built later
// (browsing an instrument) install theirs.
ListTools DefaultListTools()
{
    // browseItemMaster gets no default, so bbitemopationClick answers with NotYetProvidedText
    // until something installs that hook.
    ListTools tools;
    tools.gridSearch = [](DBGridEh* grid, const QString& module) { ShowGridSearch(grid, module); };
    tools.advancedQuery = [](const QString& module, const QString& formName) {
        return ShowAdvancedQuery(module, formName);
    };
    tools.batchEditColumn = [](DBGridEh* grid, const QString& module) {
        QString result;
        ShowBatchEditColumn(grid, module, nullptr, result);
    };
    tools.sortSetting = [](const QString& module) {
        QString result;
        ShowSortSetting(module, result);
        // The dialog reports through its text: "-1" means that nothing is to be sorted, any other
        // value makes bbsortClick apply the sort.
        return result != QLatin1String("-1");
    };
    tools.adjustLayout = [](const QString& module, DataSet* dataSet, DBGridEh* grid) {
        AdjustGridLayout(module, dataSet, grid);
    };
    tools.printFieldChoice = [](const QString& module, DataSet* dataSet, const QString& title) {
        ShowPrintFieldChoice(module, dataSet, title);
    };
    tools.gridPreview = [](DBGridEh* grid, const QString& title) {
        QString result;
        ShowGridPreview(grid, title, result);
    };
    tools.gridSearchFields = [](DBGridEh* grid, const QString& module,
                                const QStringList& columns) {
        // The search takes its columns as one text, so two names are passed as "name1,name2"; a
        // column name must not contain a comma.
        ShowGridSearchFields(grid, module, columns.join(QLatin1Char(',')));
    };
    // The record picker keeps no saved conditions: no module name.
    tools.advancedQueryFields = [](const QString& module, const QStringList& columns) {
        return ShowAdvancedQueryFields(module, columns.join(QLatin1Char(',')), QString());
    };
    return tools;
}

} // namespace

ListTools& ListToolHooks()
{
    // Built at the first call and shared from then on. The caller gets a reference, so assigning a
    // tool here changes it for all list windows.
    static ListTools tools = DefaultListTools();
    return tools;
}

QString NotYetProvidedText()
{
    return QStringLiteral("该功能尚未提供");
}

void SetCommandTag(QAction* action, int code)
{
    // The action's data slot holds the operation code that ApplyOperationRights reads. Storing
    // something else there would change which right is checked.
    action->setData(code);
}

int CommandTag(const QAction* action)
{
    // An action without data gives 0, which ApplyOperationRights passes over.
    return action->data().toInt();
}

// Hides what the operator may not do and shows nothing again, so a command hidden for another
// reason stays hidden. Without a function name no right is checked and the window stays as it is.
void ApplyOperationRights(const QString& functionName, QWidget* window)
{
    if (functionName.isEmpty() || !window)
        return;
    for (QAction* a : window->findChildren<QAction*>()) {
        const int code = CommandTag(a);
        // Codes of 0 or below stand outside the rights check.
        if (code > 0 && !OperationAllowed(functionName, code))
            a->setVisible(false);
    }
    // A group whose every item is hidden goes too: the drop-down command
    // that carries the menu and the submenu's own entry.
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        const QList<QAction*> items = menu->actions();
        // Separators do not count as items: a menu whose separators alone are left has nothing to
        // offer.
        const bool anyShown = std::any_of(items.begin(), items.end(), [](const QAction* a) {
            return !a->isSeparator() && a->isVisible();
        });
        // A menu with no items at all is left alone, as nothing in it was refused.
        if (items.isEmpty() || anyShown)
            continue;
        // With the four export commands refused, for example, both the export button on the bar
        // and the export entry of the context menu disappear.
        menu->menuAction()->setVisible(false);
        for (QAction* a : window->findChildren<QAction*>())
            if (a->menu() == menu)
                a->setVisible(false);
    }
}

namespace {


} // namespace

TFrm_BaseMaster::TFrm_BaseMaster(QWidget* parent) : TFrm_BaseForm(parent)
{
    // Replaces the flags set by the base constructor, giving an ordinary window with minimise,
    // maximise and close buttons.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    dxBarManager1 = new QToolBar(QStringLiteral("工具栏"), this);
    dxBarManager1->setObjectName(QStringLiteral("dxBarManager1"));
    dxBarManager1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    outer->addWidget(dxBarManager1);
    AdvPopupMenu1 = new QMenu(this);
    // Comes after the tool bar and the context menu exist, since it fills both.
    buildActions();

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    SizePanel_Left = new QWidget(splitter);
    SizePanel_Left->setObjectName(QStringLiteral("SizePanel_Left"));
    SizePanel_Left->setMinimumWidth(200);
    auto* left = new QVBoxLayout(SizePanel_Left);
    left->setContentsMargins(0, 0, 0, 0);
    PageControl_Search = new QTabWidget(SizePanel_Left);
    PageControl_Search->setObjectName(QStringLiteral("PageControl_Search"));
    auto makeTree = [this](const char* name) {
        auto* t = new QTreeWidget(PageControl_Search);
        t->setObjectName(QLatin1String(name));
        t->setHeaderHidden(true);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return t;
    };
    TV_ItemType = makeTree("TV_ItemType");
    TV_OtherOpation = makeTree("TV_OtherOpation");
    TV_Master = makeTree("TV_Master");
    // The order of the three tabs fixes their indexes 0, 1 and 2, which SetSearchPanelKind uses to
    // show and choose them.
    PageControl_Search->addTab(TV_ItemType, QStringLiteral("器具分类"));
    PageControl_Search->addTab(TV_OtherOpation, QStringLiteral("其他属性"));
    PageControl_Search->addTab(TV_Master, QStringLiteral("部门属性"));
    left->addWidget(PageControl_Search);
    splitter->addWidget(SizePanel_Left);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Pan_FasterSearch = new QWidget(right);
    Pan_FasterSearch->setObjectName(QStringLiteral("Pan_FasterSearch"));
    auto* quick = new QHBoxLayout(Pan_FasterSearch);
    quick->addWidget(new QLabel(QStringLiteral("快速查找器具："), Pan_FasterSearch));
    RzRadioButton1 = new QRadioButton(QStringLiteral("按拼音"), Pan_FasterSearch);
    // The tool tip of each of the three buttons doubles as the name of the column to search:
    // RzEdit1Change builds its filter from it. Changing this text changes the query.
    RzRadioButton1->setToolTip(QStringLiteral("拼音简码"));
    RzRadioButton2 = new QRadioButton(QStringLiteral("按名称"), Pan_FasterSearch);
    RzRadioButton2->setToolTip(QStringLiteral("计量器具名称"));
    RzRadioButton3 = new QRadioButton(QStringLiteral("按编号"), Pan_FasterSearch);
    RzRadioButton3->setToolTip(QStringLiteral("计量器具编号"));
    RzRadioButton1->setChecked(true);
    RzEdit1 = new QLineEdit(Pan_FasterSearch);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit1->setFixedWidth(121);
    for (QRadioButton* r : {RzRadioButton1, RzRadioButton2, RzRadioButton3}) {
        quick->addWidget(r);
        // Choosing another column does not change the text, so no textChanged signal comes; the
        // search is run again by hand. The text is selected so that typing replaces it.
        connect(r, &QRadioButton::clicked, this, Guarded([this] {
                    RzEdit1->setFocus();
                    RzEdit1->selectAll();
                    RzEdit1Change();
                }));
    }
    quick->addWidget(RzEdit1);
    quick->addStretch(1);
    Pan_FasterSearch->hide();
    rightLayout->addWidget(Pan_FasterSearch);
    RzPanel5 = new QWidget(right);
    RzPanel5->setObjectName(QStringLiteral("RzPanel5"));
    RzPanel5->hide();
    rightLayout->addWidget(RzPanel5);
    DBGridEh1 = new DBGridEh(right);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setToolTip(
        QStringLiteral("按下Ctrl键,单击鼠标左键可以多选\r单击标题列，可以进行排序"));
    rightLayout->addWidget(DBGridEh1, 1);

    PanelNav = new QWidget(right);
    PanelNav->setObjectName(QStringLiteral("PanelNav"));
    PanelNav->setFixedHeight(31);
    auto* nav = new QHBoxLayout(PanelNav);
    nav->setContentsMargins(4, 0, 4, 0);
    const std::pair<const char*, void (TFrm_BaseMaster::*)()> navButtons[] = {
        {"TB_First", &TFrm_BaseMaster::TB_FirstClick},
        {"TB_Prior", &TFrm_BaseMaster::TB_PriorClick},
        {"TB_Next", &TFrm_BaseMaster::TB_NextClick},
        {"TB_Last", &TFrm_BaseMaster::TB_LastClick}};
    // Matched to navButtons by position, so both lists need the same order and length.
    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(PanelNav);
        b->setObjectName(QLatin1String(navButtons[i].first));
        b->setIcon(QWidget::style()->standardIcon(icons[i]));
        // Holding the button down keeps moving through the records.
        b->setAutoRepeat(true);
        // The focus stays where it was, so using these buttons does not take it from the grid.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, Guarded(this, navButtons[i].second));
        nav->addWidget(b);
    }
    Lab_Count = new QLabel(PanelNav);
    Lab_Count->setObjectName(QStringLiteral("Lab_Count"));
    nav->addWidget(Lab_Count);
    nav->addStretch(1);
    nav->addWidget(new QLabel(QStringLiteral("锁定表格第"), PanelNav));
    SE_Fro = new QSpinBox(PanelNav);
    SE_Fro->setObjectName(QStringLiteral("SE_Fro"));
    SE_Fro->setRange(0, 100);
    nav->addWidget(SE_Fro);
    nav->addWidget(new QLabel(QStringLiteral("列"), PanelNav));
    connect(SE_Fro, &QSpinBox::valueChanged, this, Guarded(this, &TFrm_BaseMaster::SE_FroChange));
    rightLayout->addWidget(PanelNav);
    splitter->addWidget(right);
    // Extra width goes to the grid side; the search panel keeps its own when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({277, 900});
    outer->addWidget(splitter, 1);

    connect(TV_ItemType, &QTreeWidget::itemClicked, this, Guarded([this] { TV_ItemTypeClick(); }));
    connect(TV_OtherOpation, &QTreeWidget::itemClicked, this,
            Guarded([this] { TV_OtherOpationClick(); }));
    connect(TV_Master, &QTreeWidget::itemClicked, this, Guarded([this] { TV_MasterClick(); }));
    connect(PageControl_Search, &QTabWidget::currentChanged, this,
            Guarded(this, &TFrm_BaseMaster::PageControl_SearchChange));
    connect(RzEdit1, &QLineEdit::textChanged, this, Guarded([this] { RzEdit1Change(); }));
    // The built-in grid is the main grid until another call to SetMainGrid names a different one.
    SetMainGrid(DBGridEh1);
    resize(1024, 700);
}

TFrm_BaseMaster::~TFrm_BaseMaster()
{
    // Qt would drop these connections only in the QObject destructor, after the members of this
    // class are gone. A signal sent in between would reach a half-destroyed window.
    for (const auto& c : m_dataSetHooks)
        disconnect(c);
    for (const auto& c : m_gridHooks)
        disconnect(c);
}

// Makes the actions, connects the save step to them, places them on bar and menus and connects
// their handlers last. Slots run in the order of their connection, so the save step has to be
// connected before the handlers.
void TFrm_BaseMaster::buildActions()
{
    auto make = [this](QAction*& a, const char* name, const QString& caption, bool visible,
                       int tag) {
        // The window as direct parent is what lets the loop below find the action.
        a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(caption);
        a->setVisible(visible);
        SetCommandTag(a, tag);
        return a;
    };
    make(bbSelect, "bbSelect", QStringLiteral("选择"), false, OpSelect);
    make(bbAdd, "bbAdd", QStringLiteral("增加"), true, OpAdd);
    make(bbEdit, "bbEdit", QStringLiteral("修改"), true, OpEdit);
    make(bbDel, "bbDel", QStringLiteral("删除"), true, OpDelete);
    make(bbRefresh, "bbRefresh", QStringLiteral("显示全部"), true, OpShowAll);
    make(bbFind, "bbFind", QStringLiteral("查询"), true, OpNone);
    make(bblistfind, "bblistfind", QStringLiteral("简单查询"), true, OpSimpleQuery);
    make(bbListFilter, "bbListFilter", QStringLiteral("高级查询"), true, OpAdvancedQuery);
    make(bbFilter, "bbFilter", QStringLiteral("高级查询"), true, OpAdvancedQuery);
    make(bbPrint, "bbPrint", QStringLiteral("打印"), true, OpPrint);
    make(bbExit, "bbExit", QStringLiteral("关闭"), true, OpNone);
    make(bbCopyAdd, "bbCopyAdd", QStringLiteral("复制增加"), false, OpCopyAdd);
    make(bbToExcel, "bbToExcel", QStringLiteral("导出"), true, OpNone);
    make(bbToExcelNew, "bbToExcelNew", QStringLiteral("导出到Excel"), true, OpToExcel);
    make(bbToWord, "bbToWord", QStringLiteral("导出到Word"), true, OpToWord);
    make(bbToTxt, "bbToTxt", QStringLiteral("导出到记事本"), true, OpToTxt);
    make(bbToHtml, "bbToHtml", QStringLiteral("导出到网页"), true, OpToHtml);
    make(bbDesktop, "bbDesktop", QStringLiteral("界面调整"), true, OpLayout);
    make(bbBatchEdit, "bbBatchEdit", QStringLiteral("批量修改"), true, OpBatchEdit);
    make(dxBarLargeButtonPic, "dxBarLargeButtonPic", QStringLiteral("器具照片"), true, OpPictures);
    make(bbBatchDelete, "bbBatchDelete", QStringLiteral("批量删除"), true, OpBatchDelete);
    make(Btn_BatchCount, "Btn_BatchCount", QStringLiteral("批量计算"), false, OpBatchCount);
    make(bbselectall, "bbselectall", QStringLiteral("选择全部"), true, OpSelectAll);
    make(bbitemopation, "bbitemopation", QStringLiteral("器具详情"), false, OpItemDetails);
    make(bbsort, "bbsort", QStringLiteral("排序"), true, OpSort);
    make(bbPreviewRep, "bbPreviewRep", QStringLiteral("预览报表"), true, OpPreviewReport);
    make(bb_EditRep, "bb_EditRep", QStringLiteral("编辑报表"), true, OpEditReport);
    make(bb_PrintSel, "bb_PrintSel", QStringLiteral("打印字段选择"), true, OpPrintFields);

    // What the operator typed into a grid that edits in place is saved
    // before any command runs (these connections come before the commands'
    // own); when the row cannot be written and the operator keeps it, the
    // command does not run. 关闭 saves through the close.
    for (QAction* a : findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (a == bbExit)
            continue;
        // Kept for FormShow, which connects the end of a command stop to the same actions.
        m_commands << a;
        connect(a, &QAction::triggered, this, [this] {
            // Clears a stop that may be left from an earlier command before this one is judged.
            EndCommandStop();
            // Starts as false, so a save that fails with an exception stops the command just like
            // one that is refused.
            bool saved = false;
            RunGuarded([&] { saved = SavePendingEdit(); });
            if (!saved)
                StopCommand();
        });
    }

    auto* findMenu = new QMenu(this);
    findMenu->addAction(bblistfind);
    findMenu->addAction(bbListFilter);
    bbFind->setMenu(findMenu);
    // One menu serves both the tool bar button and the context menu, so the items are hidden or
    // disabled in both places together.
    auto* exportMenu = new QMenu(this);
    for (QAction* a : {bbToExcelNew, bbToWord, bbToTxt, bbToHtml})
        exportMenu->addAction(a);
    bbToExcel->setMenu(exportMenu);

    for (QAction* a :
         {bbitemopation, bbAdd, bbCopyAdd, bbEdit, bbDel, bbBatchDelete, bbRefresh, bbselectall})
        dxBarManager1->addAction(a);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbBatchEdit);
    dxBarManager1->addAction(Btn_BatchCount);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbDesktop);
    dxBarManager1->addAction(bbsort);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbFind);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbToExcel);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbPrint);
    dxBarManager1->addSeparator();
    dxBarManager1->addAction(bbExit);
    // With InstantPopup a click opens the menu at once instead of triggering the action. The
    // buttons exist only after the actions were added to the bar, so this must come after the
    // addAction calls.
    for (QAction* a : {bbFind, bbToExcel})
        if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);

    // The context menu holds the same actions: what the bar hides or
    // disables, the menu hides or disables too.
    for (QAction* a : {bbAdd, bbCopyAdd, bbEdit, bbDel, bbBatchDelete, bbRefresh})
        AdvPopupMenu1->addAction(a);
    AdvPopupMenu1->addSeparator();
    AdvPopupMenu1->addAction(bbBatchEdit);
    AdvPopupMenu1->addSeparator();
    AdvPopupMenu1->addAction(bbDesktop);
    AdvPopupMenu1->addSeparator();
    AdvPopupMenu1->addAction(bblistfind);
    AdvPopupMenu1->addAction(bbListFilter);
    AdvPopupMenu1->addSeparator();
    AdvPopupMenu1->addMenu(exportMenu)->setText(QStringLiteral("导出"));
    AdvPopupMenu1->addSeparator();
    auto* printMenu = AdvPopupMenu1->addMenu(QStringLiteral("打印"));
    printMenu->addAction(bbPreviewRep);
    printMenu->addAction(bb_PrintSel);

    // bbAdd and bbEdit get no handler here. A handler that a descendant's constructor connects to
    // them still comes after the save step.
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbDelClick));
    connect(bbRefresh, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbRefreshClick));
    connect(bblistfind, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bblistfindClick));
    connect(bbListFilter, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbListFilterClick));
    connect(bbPrint, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbPrintClick));
    connect(bbExit, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbExitClick));
    connect(bbCopyAdd, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbCopyAddClick));
    connect(bbToExcelNew, &QAction::triggered, this, Guarded([this] { bbExportClick("xls"); }));
    // Word export asks ExportGrid for "rtf".
    connect(bbToWord, &QAction::triggered, this, Guarded([this] { bbExportClick("rtf"); }));
    connect(bbToTxt, &QAction::triggered, this, Guarded([this] { bbExportClick("txt"); }));
    connect(bbToHtml, &QAction::triggered, this, Guarded([this] { bbExportClick("htm"); }));
    connect(bbDesktop, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbDesktopClick));
    connect(bbBatchEdit, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbBatchEditClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbBatchDeleteClick));
    connect(bbselectall, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbselectallClick));
    connect(bbitemopation, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbitemopationClick));
    connect(bbsort, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbsortClick));
    connect(bb_PrintSel, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bb_PrintSelClick));
    connect(bbPreviewRep, &QAction::triggered, this, Guarded([this] { bbPreviewRepClick(); }));
    connect(bb_EditRep, &QAction::triggered, this, Guarded([this] { bb_EditRepClick(); }));
}

// Rights are applied after the base step, to the actions that exist by now; a descendant that adds
// or shows commands later has to check them itself. FRightsFunction must be set before this runs,
// because an empty name checks nothing.
void TFrm_BaseMaster::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    PageControl_Search->setTabText(0, QStringLiteral("器具分类"));
    ApplyOperationRights(FRightsFunction, this);
}

void TFrm_BaseMaster::SetMainGrid(DBGridEh* grid)
{
    // Naming the same grid again must not connect it twice, or one double click would run the
    // command twice.
    if (grid == FMainGrid && !m_gridHooks.isEmpty())
        return;
    // The former main grid loses its menu and double click before the new one gets them.
    for (const auto& c : m_gridHooks)
        disconnect(c);
    m_gridHooks.clear();
    FMainGrid = grid;
    if (!grid)
        return;
    // The context menu and the double click belong to the main grid alone.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridHooks << connect(grid, &QWidget::customContextMenuRequested, this,
                           Guarded([this, grid](const QPoint& p) {
                               // A scroll area reports the position in viewport coordinates, so it
                               // has to be mapped from the viewport rather than from the grid.
                               AdvPopupMenu1->popup(grid->viewport()->mapToGlobal(p));
                           }))
                << connect(grid, &QAbstractItemView::doubleClicked, this,
                           Guarded([this] { GridDblClick(); }));
}

// Name the data set before the window is shown: FormShow connects the record count and the command
// states to whatever data set is current then.
void TFrm_BaseMaster::SetMainDataSet(DataSet* dataSet)
{
    FMainDataSet = dataSet;
    if (FMainGrid && FMainGrid->dataSet() != dataSet)
        FMainGrid->setDataSet(dataSet);
}

bool TFrm_BaseMaster::SavePendingEdit()
{
    // Without a main grid there is nothing to save, which counts as success.
    return !FMainGrid || FMainGrid->savePendingEdit();
}

bool TFrm_BaseMaster::FormCloseQuery()
{
    // The save comes first; if it fails, the window stays open and the base question is not asked.
    return SavePendingEdit() && TFrm_BaseForm::FormCloseQuery();
}

// Reads the rows again and returns to the row with the given key or, when the key is null, to the
// current one. Returns false when the list is not open, when the edited row could not be saved, or
// when reading fails.
bool TFrm_BaseMaster::ReloadList(const QVariant& key)
{
    if (!FMainDataSet || !FMainDataSet->isActive())
        return false;
    DataSet& ds = *FMainDataSet;
    const QString keyField = ds.keyField();
    QVariant keep = key;
    // The key is noted before saving and reading again, because both can move the current row.
    if (keep.isNull() && !keyField.isEmpty() && !ds.isEmpty())
        keep = ds.value(keyField);
    // Typed text is saved only when the grid shows this very data set.
    if (FMainGrid && FMainGrid->dataSet() == &ds && !SavePendingEdit())
        return false;
    try {
        // An edit that is still open after the save step is given up before the rows are read
        // again.
        if (ds.isEditing())
            ds.cancel();
        ds.requery();
        // The result is not checked: if the row is gone, the position stays where the new read
        // left it.
        if (!keep.isNull() && !keyField.isEmpty())
            ds.locate(keyField, keep);
    } catch (const DbError& e) {
        // TranslateDBError comes first; the general text is shown when it returns false.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("读取数据失败，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_BaseMaster::SetQuickSearch(int flag)
{
    // 1 shows the quick search and 0 hides it; another value is stored and leaves the panel as it
    // is.
    FQuickSearch = flag;
    if (flag == 1)
        Pan_FasterSearch->show();
    else if (flag == 0)
        Pan_FasterSearch->hide();
}

// Chooses the tabs and fills their trees. 0 hides the panel, 1 shows classes and attributes, 2
// shows all three tabs, 3 departments, 4 attributes, 5 classes, 6 attributes and departments.
// Kinds 4 and 6 show the attribute tab without filling its tree here, and any other number leaves
// the panel as it stands.
void TFrm_BaseMaster::SetSearchPanelKind(int kind)
{
    FSearchPanelKind = kind;
    // These names are set anew at each call, so values given earlier, such as in the prepare step
    // of ShowListWindow, are replaced.
    FClassTable = QStringLiteral("器具分类");
    FClassNameField = QStringLiteral("分类名称");
    FClassCodeField = QStringLiteral("分类编号");
    FDepartTable = QStringLiteral("部门表");
    FDepartNameField = QStringLiteral("departName");
    // Empties the slots without applying them; the data set keeps its filter until the next
    // ApplyFilter or setFilter.
    FFilterParts = {};
    auto classTree = [this] {
        FillItemClassTree(TV_ItemType, FClassTable, FClassNameField, true, FClassCodeField);
    };
    auto departTree = [this] {
        FillDepartmentTree(TV_Master, FDepartTable, FDepartNameField, true);
    };
    auto tabs = [this](bool item, bool other, bool master) {
        PageControl_Search->setTabVisible(0, item);
        PageControl_Search->setTabVisible(1, other);
        PageControl_Search->setTabVisible(2, master);
    };
    try {
        // A DbError that leaves one fill skips the remaining steps of the same case: with kind 2,
        // a failed class tree leaves the department tree unread.
        switch (kind) {
        case 0:
            SizePanel_Left->hide();
            break;
        case 1:
            tabs(true, true, false);
            classTree();
            LoadOtherAttributeTree();
            break;
        case 2:
            tabs(true, true, true);
            classTree();
            LoadOtherAttributeTree();
            departTree();
            break;
        case 3:
            tabs(false, false, true);
            // Tab 0 is hidden for this kind, so a visible one is made current.
            PageControl_Search->setCurrentIndex(2);
            departTree();
            break;
        case 4:
            tabs(false, true, false);
            PageControl_Search->setCurrentIndex(1);
            break;
        case 5:
            tabs(true, false, false);
            classTree();
            break;
        case 6:
            tabs(false, true, true);
            PageControl_Search->setCurrentIndex(1);
            departTree();
            break;
        default:
            break;
        }
    } catch (const DbError& e) {
        // A tree that cannot be read stays empty and says so; the list still opens.
        ShowReadFailure(e);
    }
}

void TFrm_BaseMaster::TidyToolBar()
{
    // A separator shows only between two groups that each show a command.
    QAction* pending = nullptr;
    // Stays false until a command is shown, which keeps separators at the start of the bar hidden.
    bool commandBefore = false;
    for (QAction* a : dxBarManager1->actions()) {
        if (a->isSeparator()) {
            // Separators are hidden first and shown again on demand. With a command, a separator,
            // a hidden group, a second separator and a command, the second separator replaces the
            // first as pending and is the one shown. A separator still pending at the end stays
            // hidden.
            a->setVisible(false);
            if (commandBefore)
                pending = a;
            continue;
        }
        if (!a->isVisible())
            continue;
        if (pending) {
            pending->setVisible(true);
            pending = nullptr;
        }
        commandBefore = true;
    }
}

// Sets enabled and leaves visible alone, so a command hidden for lack of rights stays hidden.
// Adding remains possible in an empty list. The context menu holds the same actions and follows.
void TFrm_BaseMaster::UpdateToolButtons()
{
    const bool rows = FMainDataSet && FMainDataSet->isActive() && !FMainDataSet->isEmpty();
    for (QAction* a : {bbCopyAdd, bbEdit, bbDel, bbBatchDelete, bbBatchEdit})
        a->setEnabled(rows);
}

void TFrm_BaseMaster::ApplyFilter(QString&)
{
    if (!FMainDataSet)
        return;
    QList<DataFilter> parts;
    // Slot 0 holds the class, 1 the attribute, 2 the department and 3 the quick search; slot 4
    // joins in when something has set it. Empty slots are left out, so they do not limit the rows.
    for (int i = 4; i >= 0; --i)
        if (!FFilterParts[i].isEmpty())
            parts << FFilterParts[i];
    FMainDataSet->setFilter(DataFilter::allOf(parts));
}

void TFrm_BaseMaster::readTree(const std::function<void()>& fill)
{
    // A failed read is shown to the operator and goes no further, so the caller carries on with
    // its next step.
    try {
        fill();
    } catch (const DbError& e) {
        ShowReadFailure(e);
    }
}

void TFrm_BaseMaster::applyFilterSafely()
{
    QString result;
    try {
        ApplyFilter(result);
    } catch (const std::exception& e) {
        // The list's filter handlers swallow their errors by design and
        // leave the list as it was; the log keeps why.
        LogError(QStringLiteral("list filter not applied"), e);
    }
}

void TFrm_BaseMaster::LoadOtherAttributeTree()
{
    FOtherItems = {QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                   QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                   QStringLiteral("存放地点")};
    // The statement ends at the equals sign, leaving the item name to be added. It reads the
    // dictionary rows whose parid is the sysid of the named item; because of the left join, an
    // item without such rows still returns one row, with a null value.
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
    AddItemKindBranch(TV_OtherOpation);
}

void TFrm_BaseMaster::ShowRecordCount()
{
    if (!FMainGrid)
        return;
    const DataSet* ds = FMainGrid->dataSet();
    // A missing or closed data set counts as 0 records.
    const int count = ds && ds->isActive() ? ds->recordCount() : 0;
    Lab_Count->setText(QStringLiteral("当前记录数：") + QString::number(count) +
                       QStringLiteral("条"));
    // Keeps two columns out of the lock: 10 columns allow 8, and a single one would give -1 and is
    // raised to 0. When the current value exceeds the new maximum, the spin box lowers it, and
    // SE_FroChange passes that on to the grid.
    SE_Fro->setMaximum(std::max(0, FMainGrid->gridColumnCount() - 2));
    SE_Fro->setMinimum(0);
}

void TFrm_BaseMaster::FormShow()
{
    TFrm_BaseForm::FormShow();
    // After every command's own connection: a command stopped above ends
    // with its signal.
    if (!m_commandStopEnds) {
        // Done at the first showing only, or each new showing would add another connection. A
        // handler connected to a command after this point runs when the stop has already ended.
        m_commandStopEnds = true;
        for (QAction* a : std::as_const(m_commands))
            if (a)
                connect(a, &QAction::triggered, this, [] { EndCommandStop(); });
    }
    // FormShow runs at each showing and the data set may have changed in between, so the old
    // connections go first.
    for (const auto& c : m_dataSetHooks)
        disconnect(c);
    m_dataSetHooks.clear();
    if (FMainDataSet) {
        auto refresh = [this](DataSet*) {
            UpdateToolButtons();
            ShowRecordCount();
        };
        m_dataSetHooks << connect(FMainDataSet, &DataSet::afterOpen, this, refresh)
                       << connect(FMainDataSet, &DataSet::afterScroll, this, refresh)
                       << connect(FMainDataSet, &DataSet::rowsReset, this, refresh);
    }
    // A data set opened before the window was shown has already sent its signals, so the first
    // state is set by hand.
    UpdateToolButtons();
    ShowRecordCount();
    // Comes after FormCreate has hidden the refused commands; the separators depend on what is
    // visible.
    TidyToolBar();
    // The window is maximised unless FKeepSize has been set.
    if (FKeepSize.isEmpty())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrm_BaseMaster::FormClose()
{
    // With kind 3 the nodes of both trees are left in place.
    if (FSearchPanelKind != 3) {
        FreeTreeNodes(TV_ItemType);
        FreeTreeNodes(TV_Master);
    }
    for (const auto& c : m_dataSetHooks)
        disconnect(c);
    // A closed window no longer follows its data set; the next FormShow connects it again.
    m_dataSetHooks.clear();
    TFrm_BaseForm::FormClose();
}

// ---- filters ----------------------------------------------------------------------

void TFrm_BaseMaster::TV_ItemTypeClick()
{
    // Fills slot 0. StartsWith takes a class with everything below it: code 01 also matches 0102.
    // The top node, at depth 0, leaves the part empty and so lifts the class limit.
    QTreeWidgetItem* node = TV_ItemType->currentItem();
    DataFilter part;
    if (node && TreeNodeDepth(node) > 0) {
        const auto data = TreeNodeData(node);
        const QString code = data ? data->levelCode : QString();
        // A node without a code selects the rows with a blank class only when LoginUNItemTypeFlag
        // is set; otherwise it limits nothing. The department tree differs here, as it filters on
        // blank in that case regardless.
        if (!code.isEmpty())
            part = DataFilter::compare(FClassLevelField, DataFilter::Op::StartsWith, code);
        else if (LoginUNItemTypeFlag)
            part = DataFilter::compare(FClassLevelField, DataFilter::Op::IsBlank);
    }
    FFilterParts[0] = part;
    applyFilterSafely();
}

void TFrm_BaseMaster::TV_OtherOpationClick()
{
    // A branch node (a column's name) shows every row.
    const QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    // A value node passes its parent's text as the column and its own text as the value. A node
    // without a parent passes an empty column name.
    FFilterParts[1] =
        PickAttributePart(TreeNodeDepth(node), node && node->parent() ? node->parent()->text(0) : QString(),
                          node ? node->text(0) : QString(), DataFilter());
    applyFilterSafely();
}

void TFrm_BaseMaster::TV_MasterClick()
{
    if (!FMainDataSet)
        return;
    QTreeWidgetItem* node = TV_Master->currentItem();
    DataFilter part;
    if (node && TreeNodeDepth(node) > 0) {
        const auto data = TreeNodeData(node);
        const QString code = data ? data->levelCode : QString();
        // Any node below the top sets a condition here: a department without a code shows the rows
        // whose department level is blank.
        part = code.isEmpty()
                   ? DataFilter::compare(FDepartLevelField, DataFilter::Op::IsBlank)
                   : DataFilter::compare(FDepartLevelField, DataFilter::Op::StartsWith, code);
    }
    FFilterParts[2] = part;
    applyFilterSafely();
}

void TFrm_BaseMaster::PageControl_SearchChange(int) {}

void TFrm_BaseMaster::RzEdit1Change()
{
    const QString text = RzEdit1->text();
    DataFilter part;
    // Blank input clears slot 3. Trimming is used for this test alone; the search takes the text
    // as typed, with its spaces.
    if (!text.trimmed().isEmpty()) {
        QRadioButton* chosen = RzRadioButton1->isChecked()   ? RzRadioButton1
                               : RzRadioButton2->isChecked() ? RzRadioButton2
                                                             : RzRadioButton3;
        part = DataFilter::compare(chosen->toolTip(), DataFilter::Op::Contains, text);
    }
    FFilterParts[3] = part;
    applyFilterSafely();
}

// ---- commands ---------------------------------------------------------------------

void TFrm_BaseMaster::bbRefreshClick()
{
    // Setting the current item from code sends no itemClicked signal, so the filter handlers do
    // not run here.
    for (QTreeWidget* t : {TV_ItemType, TV_OtherOpation, TV_Master})
        if (t->topLevelItemCount() > 0)
            t->setCurrentItem(t->topLevelItem(0));
    {
        // Without the blocker, clearing the text would run RzEdit1Change and apply a filter from
        // the slots that are about to be emptied.
        const QSignalBlocker block(RzEdit1);
        RzEdit1->clear();
    }
    // Emptied together with the data set's filter; an old slot would otherwise return with the
    // next click in a tree. Replacing the filter also ends an advanced query, while its sort order
    // stays.
    FFilterParts = {};
    if (FMainDataSet)
        FMainDataSet->setFilter(DataFilter());
}

void TFrm_BaseMaster::bbCopyAddClick()
{
    if (!FMainDataSet || FMainDataSet->isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以复制的数据！"));
        return;
    }
    DataSet& ds = *FMainDataSet;
    // The values are read before append(), which makes the new, empty row the current one.
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < ds.fieldCount() && i < 1025; ++i) {
        const QString name = ds.field(i).name;
        // The key is left out, so the copy does not repeat the key of its source. Field names are
        // compared without regard to case.
        if (name.compare(ds.keyField(), Qt::CaseInsensitive) == 0)
            continue;
        values << qMakePair(name, ds.value(name));
    }
    // Covers the append and the post; the commit is reached only when both have succeeded.
    Savepoint part(ds.connection());
    try {
        ds.append();
        for (const auto& [name, value] : values)
            ds.setValue(name, value);
        ds.post();
        part.commit();
    } catch (const DbError& e) {
        // The stored state is undone first, then the row in memory is dropped by cancel().
        part.rollback();
        // A refused copy never stays behind as a row in insert state: it
        // would block every later filter, sort and "显示全部".
        ds.cancel();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("复制增加失败，请重新启动软件后重试！"));
    } catch (const DataSetError& e) {
        // A copied value its field cannot hold (an old entry of the wrong kind).
        part.rollback();
        ds.cancel();
        ShowMessageBox(e.text());
    }
}

void TFrm_BaseMaster::bbDelClick()
{
    if (!FMainDataSet || FMainDataSet->isEmpty())
        return;
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    // Opened after the question has been answered, so that no transaction waits on the operator.
    Savepoint part(FMainDataSet->connection());
    try {
        RemoveCurrentRow(*FMainDataSet);
        part.commit();
    } catch (const DbError& e) {
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
    } catch (const DataSetError& e) {
        // The list cannot delete (a statement without an update table).
        part.rollback();
        ShowMessageBox(e.text());
    } catch (const SaveRefused& e) {
        // The row as stored no longer allows the delete (another operator
        // put it to use meanwhile): its text alone, and the list shows
        // what is stored now.
        part.rollback();
        ShowMessageBox(e.text());
        ReloadList();
    }
}

// Deletes the selected rows as one unit. One selected row is handed to bbDelClick, which asks its
// own question, so the operator is asked once in either case.
void TFrm_BaseMaster::bbBatchDeleteClick()
{
    if (!FMainGrid || !FMainDataSet)
        return;
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (chosen.size() == 1) {
        FMainDataSet->moveTo(chosen.first());
        bbDelClick();
        return;
    }
    if (ApplicationMessageBox(QStringLiteral("确实要删除所选择的所有信息吗？"),
                              QStringLiteral("系统提示"), mb::YesNo + mb::IconQuestion) == mb::IdNo)
        return;
    DataSet& ds = *FMainDataSet;
    // Keys are collected before the first delete because record numbers shift: once record 3 is
    // gone, the former record 5 is number 4.
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, ds.keyField());
    // All of them or none: one transaction for the whole batch.
    Savepoint part(ds.connection());
    // Shared by the three failure branches. The rollback restores the stored rows only; the data
    // set has already dropped its copies of them.
    const auto undo = [&] {
        part.rollback();
        try {
            ds.requery(); // the rows held in memory follow the rollback
        } catch (const DbError&) {
            // The failed delete is being reported; a list that cannot be read
            // again keeps its rows until the next refresh.
        }
    };
    try {
        // Each row is found again by its key, as the previous delete has moved the position.
        for (const QVariant& key : keys) {
            LocateChosenRow(ds, key);
            RemoveCurrentRow(ds);
        }
        part.commit();
        ShowMessageBox(QStringLiteral("删除成功！"));
    } catch (const DbError&) {
        // Undone before the message appears, so the transaction does not stay open while the box
        // waits for an answer.
        undo();
        ShowMessageBox(QStringLiteral("删除发生错误，请重新启动软件后重新操作！"));
    } catch (const DataSetError& e) {
        undo();
        ShowMessageBox(e.text());
    } catch (const SaveRefused& e) {
        undo();
        ShowMessageBox(e.text());
    }
}

// Single and batch delete both come through here, each inside a Savepoint of its own; this method
// neither asks nor commits.
void TFrm_BaseMaster::RemoveCurrentRow(DataSet& ds)
{
    ds.remove();
}

// Does the work of one batch step for code that has no list window. The caller supplies the
// transaction and handles the errors.
void RemoveChosenRow(DataSet& ds, const QVariant& key)
{
    LocateChosenRow(ds, key);
    ds.remove();
}

void LocateChosenRow(DataSet& ds, const QVariant& key)
{
    // Checked before the row is looked for, so a list that cannot be updated fails for that reason
    // and not as a missing row. A data set that is local only skips the check.
    if (!ds.isLocalOnly())
        ds.requireUpdateTable();
    // A chosen row that is no longer there (gone, or never had a key) fails
    // the batch: nothing is reported deleted that was not.
    if (key.isNull() || !ds.locate(ds.keyField(), key))
        throw DbError(RowChangedSqlError(), ds.commandText(), KindOf(ds.connection()));
}

void TFrm_BaseMaster::bbBatchEditClick()
{
    if (!FMainDataSet || FMainDataSet->isEmpty()) {
        ShowMessageBox(QStringLiteral("请先查询您需要修改的数据！"));
        return;
    }
    if (auto& tool = ListToolHooks().batchEditColumn)
        tool(FMainGrid, FModuleName);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bbDesktopClick()
{
    // A changed value reaches the grid through SE_FroChange. If the box already shows 0 it sends
    // no signal, so the grid is also set directly below.
    SE_Fro->setValue(0);
    if (FMainGrid)
        FMainGrid->setFrozenColumns(0);
    if (auto& tool = ListToolHooks().adjustLayout)
        tool(FModuleName, FMainDataSet, FMainGrid);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bblistfindClick()
{
    if (FMainGrid)
        FMainGrid->setFocus();
    if (auto& tool = ListToolHooks().gridSearch)
        tool(FMainGrid, FModuleName);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bbListFilterClick()
{
    auto& tool = ListToolHooks().advancedQuery;
    if (!tool) {
        ShowMessageBox(NotYetProvidedText());
        return;
    }
    const auto chosen = tool(FModuleName, FFormName);
    // No result means that the query was given up; filter and sort then stay as they are.
    if (!chosen || !FMainDataSet)
        return;
    // The advanced query replaces the tree and quick-search filter. A
    // column the list does not hold is read for its rows first.
    try {
        // An empty filter or sort from the tool leaves the present one in force. The slots of
        // FFilterParts are not touched, so the next click in a tree or a quick search builds the
        // filter from them and replaces this one.
        if (!chosen->first.isEmpty())
            FMainDataSet->setFilter(chosen->first);
        if (!chosen->second.isEmpty())
            FMainDataSet->setSort(chosen->second);
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("数据查询发生异常，请重新启动软件后重试！"));
    }
}

void TFrm_BaseMaster::bbsortClick()
{
    auto& tool = ListToolHooks().sortSetting;
    if (!tool) {
        ShowMessageBox(NotYetProvidedText());
        return;
    }
    // The tool itself changes nothing in the list: ApplySort brings the setting of this module to
    // the data set, and only when the tool returned true.
    if (tool(FModuleName) && FMainDataSet) {
        try {
            ApplySort(FModuleName, FMainDataSet);
        } catch (const DbError& e) {
            if (!TranslateDBError(e))
                ShowMessageBox(QStringLiteral("数据查询发生异常，请重新启动软件后重试！"));
        }
    }
}

void TFrm_BaseMaster::bbPrintClick()
{
    if (auto& tool = ListToolHooks().gridPreview)
        tool(FMainGrid, FReportTitle);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bbPreviewRepClick()
{
    // The preview item of the context menu opens the grid search.
    bblistfindClick();
}

void TFrm_BaseMaster::bb_EditRepClick()
{
}

void TFrm_BaseMaster::bb_PrintSelClick()
{
    if (auto& tool = ListToolHooks().printFieldChoice)
        tool(FModuleName, FMainDataSet, FReportTitle);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bbExportClick(const QString& kind)
{
    if (!FMainGrid)
        return;
    // The export reads from the main grid through this adapter rather than from the data set, so
    // it is the grid that must be set up.
    const DBGridEhGridSource source(FMainGrid);
    ExportGrid(source, QString(), kind);
}

void TFrm_BaseMaster::bbitemopationClick()
{
    if (!FMainDataSet || FMainDataSet->isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以浏览的器具信息"));
        return;
    }
    // Passes the instrument number of the current record, so the list needs a field of that name.
    if (auto& tool = ListToolHooks().browseItemMaster)
        tool(FMainDataSet->text(QStringLiteral("计量器具编号")));
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_BaseMaster::bbselectallClick()
{
    if (FMainGrid)
        FMainGrid->selectAll();
}

void TFrm_BaseMaster::bbExitClick()
{
    // Close() goes through FormCloseQuery, which saves the edited row. That is why buildActions
    // leaves bbExit out of its save step.
    Close();
}

void TFrm_BaseMaster::SE_FroChange(int value)
{
    // Also runs when ShowRecordCount lowers the maximum below the current value.
    if (FMainGrid)
        FMainGrid->setFrozenColumns(value);
}

void TFrm_BaseMaster::GridDblClick()
{
    // A command that is hidden or disabled cannot be run by a double click.
    if (bbEdit->isVisible() && bbEdit->isEnabled())
        bbEdit->trigger();
}

void TFrm_BaseMaster::TB_FirstClick()
{
    // These four buttons move in the data set that the grid shows, which need not be FMainDataSet.
    if (FMainGrid && FMainGrid->dataSet() && !FMainGrid->dataSet()->isEmpty())
        FMainGrid->dataSet()->first();
}

void TFrm_BaseMaster::TB_PriorClick()
{
    if (FMainGrid && FMainGrid->dataSet())
        FMainGrid->dataSet()->prior();
}

void TFrm_BaseMaster::TB_NextClick()
{
    if (FMainGrid && FMainGrid->dataSet())
        FMainGrid->dataSet()->next();
}

void TFrm_BaseMaster::TB_LastClick()
{
    if (FMainGrid && FMainGrid->dataSet())
        FMainGrid->dataSet()->last();
}

// ---- show routine -------------------------------------------------------------------

QString ShowListWindow(const ListWindowMaker& make, const QString& caption, int searchPanelKind,
                       int quickSearch, const std::function<void(TFrm_BaseMaster&)>& prepare)
{
    // The window lives inside the try block, so on an exception it is destroyed before the message
    // is shown.
    try {
        // An empty maker gives no window, which is treated like a maker that fails: message and
        // "-1".
        std::unique_ptr<TFrm_BaseMaster> window = make ? make() : nullptr;
        if (!window)
            throw std::runtime_error("no window");
        window->setWindowTitle(caption);
        // Runs before grid, layout and search panel are settled, so the caller can still choose
        // the data set, the module name or another grid here.
        if (prepare)
            prepare(*window);
        if (!window->FMainGrid)
            window->SetMainGrid(window->DBGridEh1);
        // Called again even though the member is set: prepare may have assigned it directly or
        // changed the grid, and this call binds the two.
        if (window->FMainDataSet)
            window->SetMainDataSet(window->FMainDataSet);
        // A designed grid keeps its own columns and gets no stored layout.
        if (!window->FDesignedGrid)
            ApplyFieldLayout(window->FModuleName, window->FMainDataSet, window->FMainGrid);
        window->SetSearchPanelKind(searchPanelKind);
        window->SetQuickSearch(quickSearch);
        RunModal(*window);
        // Reports that the window was shown and closed; what the operator did in it is not
        // returned.
        return QStringLiteral("0");
    } catch (const std::exception& e) {
        // The operator sees one general sentence, so the actual cause is kept in the log.
        LogError(QStringLiteral("shown as “") + ListCreateFailedText(caption) + QStringLiteral("”"),
                 e);
        ShowMessageBox(ListCreateFailedText(caption));
        return QStringLiteral("-1");
    }
}

} // namespace kelvora
