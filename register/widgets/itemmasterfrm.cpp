/*
 * Runs the register's list window: workflow filters, add, modify, copy and delete, batch commands,
 * ledger reports, and a detail panel with the photo and history pages. ADS_ItemMaster holds the
 * list's rows, and the commands work on its current row or on the rows chosen in the grid.
 * ShowItemMaster fills FColumns and opens the list; the workflow buttons reopen it through
 * OpenList, while the tabs below the grid filter the loaded rows. A cursor move reloads the detail
 * panel while it is visible. Batch writes collect record keys first, then work inside one
 * Savepoint.
 */
#include "register/widgets/itemmasterfrm.h"
#include "core/widgets/application.h"
#include "register/widgets/batcheditotherfrm.h"

#include "core/validdate.h"
#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/pinyin.h"
#include "core/transaction.h"
#include "core/utils.h"
#include "register/dictionary.h"
#include "register/itemmaster.h"
#include "register/itemrecord.h"
#include "register/widgets/itemmasteredit.h"

#include "core/bast.h"
#include "core/gridexport.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/widgets/gridexportsource.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/reportview.h"
#include "core/widgets/treepickers.h"
#include "register/capture.h"
#include "register/itemphoto.h"
#include "register/widgets/captopicfrm.h"
#include "register/widgets/itemlogedit.h"

#include <QCursor>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The tab texts double as filter input: StateTabChange hands the text of the current tab to
// ItemStateTabFilter, so a changed caption here changes what that function receives.
const QString AllInfo = QStringLiteral("所有信息");
const QString Unassigned = QStringLiteral("<未指定>");
const QString NumberColumn = QStringLiteral("计量器具编号");
const QString NameColumn = QStringLiteral("计量器具名称");
// Asked after the first confirmation by the single and the batch delete. Cancel here does not stop
// the delete; it keeps the related rows and removes the instrument alone.
const QString RelatedQuestion =
    QStringLiteral("是否删除器具其他关联信息，如：修理信息、借用信息、检定信息、溯源信息等");
const QString LedgerFailed = QStringLiteral("生成台账数据发生异常，请稍后重试！");
const QString RelatedFailed = QStringLiteral("删除操作发生异常错误，请重新启动软件后重试！");

bool AskYesNo(const QString& text)
{
    return ApplicationMessageBox(text, QStringLiteral("系统提示"), mb::YesNo + mb::IconQuestion) !=
           mb::IdNo;
}

// The detail pages after "基本信息": table, page caption, hint line.
struct DetailPage
{
    // Stored as UTF-8 literals and turned into QString where used. The table name goes into the
    // page's select and is also the key for its field layout, its search tools and the record
    // browser.
    const char* table;
    const char* caption;
    const char* hint;
};
// The position in this array carries meaning: entries 0 to 2 are history pages whose double click
// opens a record, entries 3 and 4 are change logs with their own tool bars. ADS_Detail and
// DBGrid_Detail use the same index, and tab number p + 1 shows entry p because the basic page is
// tab 0.
const DetailPage DetailPages[5] = {
    {"器具检定", "检定信息", "双击查看器具检定校准详细信息"},
    {"修理库", "修理信息", "双击查看器具修理详细信息"},
    {"器具借用", "借用信息", "双击查看器具借用详细信息"},
    {"状态管理", "状态修改记录", ""},
    {"检定周期修改记录", "检定周期修改记录", ""},
};
// These are captions and field names at once: buildDetailPanel makes each one the object name of
// its edit, and LoadDetailPage reads the list's field of that name.
const char* const BasicColumns[] = {"计量器具编号", "计量器具名称", "计量器具类别", "计量器具种别",
                                    "规格型号",     "准确度",       "准确度等级",   "测量范围",
                                    "分度值",       "出厂编号",     "购买日期",     "购买价格",
                                    "制造厂家"};

// A related-rows delete that failed: told apart from the register's own.
struct RelatedDeleteFailed
{
};

} // namespace

// Adapts the base list to the register. The order matters in places: base handlers are
// disconnected before this list's are connected, the state tabs exist before the detail panel is
// placed under them, and signals are connected after the first values are set, so that building
// the window runs no query.
TFrm_ItemMaster::TFrm_ItemMaster(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemMaster");
    // Together with an action's command tag this names a right: photoChangeAllowed, for instance,
    // asks OperationAllowed with this function and the tag of bbEdit.
    FRightsFunction = ItemMasterRightsFunction;
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具台帐");
    FModuleName = QStringLiteral("器具库");
    // The dataset is a member of the window, not a heap object. Its own destructor takes it off
    // the window's child list before QObject deletes the remaining children, so the parent link
    // causes no second delete.
    ADS_ItemMaster.setParent(this);

    // The tool bar: the base's commands under this list's captions.
    bbitemopation->setText(QStringLiteral("溯源信息"));
    bbitemopation->setVisible(true);
    bbAdd->setText(QStringLiteral("增加器具"));
    bbCopyAdd->setVisible(true);
    bbEdit->setText(QStringLiteral("修改器具"));
    bbsort->setVisible(false);
    Btn_BatchCount->setText(QStringLiteral("批量计算有效日期"));
    Btn_BatchCount->setVisible(true);
    // The codes are those of the catalogue (1 to 27). The base's commands
    // this list does not show carry none, and neither does the "打印"
    // group: it follows its items.
    for (QAction* a : {bbSelect, bbsort, dxBarLargeButtonPic, bbPrint})
        SetCommandTag(a, OpNone);
    // Creates an action, stores it in the member passed by reference and tags it with its rights
    // code. The tag has to be the catalogue's code for that command, as it is what the rights
    // check is given; OpNone marks a mere group.
    auto make = [this](QAction*& a, const char* name, const QString& caption, int code) {
        a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        SetCommandTag(a, code);
        return a;
    };
    make(bbBatchMenu, "bbBatchMenu", QStringLiteral("批量修改"), OpNone);
    make(bbBatchEditOther, "bbBatchEditOther", QStringLiteral("其他批量修改"), 10);
    make(bbPinyin, "bbPinyin", QStringLiteral("生成简码"), 12);
    make(bbPrintLedger, "bbPrintLedger", QStringLiteral("计量器具台账"), 23);
    make(bbLedgerShort, "bbLedgerShort", QStringLiteral("计量器具台账（精简）"), 24);
    make(bbLedgerShortEdit, "bbLedgerShortEdit", QStringLiteral("计量器具台账（精简）-设计"), 25);
    make(bbLedgerShort1, "bbLedgerShort1", QStringLiteral("计量器具台账（精简）1"), 26);
    make(bbLedgerShort1Edit, "bbLedgerShort1Edit", QStringLiteral("计量器具台账（精简）1-设计"),
         27);

    auto* batchMenu = new QMenu(this);
    batchMenu->addActions({bbBatchEdit, bbBatchEditOther, Btn_BatchCount});
    bbBatchMenu->setMenu(batchMenu);
    // bbBatchEdit serves as the position mark, so the group is inserted before it is removed.
    // Removing it from the bar does not delete the action: it lives on as the first entry of the
    // group's menu.
    dxBarManager1->insertAction(bbBatchEdit, bbBatchMenu);
    dxBarManager1->removeAction(bbBatchEdit);
    dxBarManager1->removeAction(Btn_BatchCount);
    dxBarManager1->insertAction(bbDesktop, bbPinyin);
    auto* printMenu = new QMenu(this);
    printMenu->addActions({bbPreviewRep, bb_EditRep, bb_PrintSel, bbPrintLedger, bbLedgerShort,
                           bbLedgerShortEdit, bbLedgerShort1, bbLedgerShort1Edit});
    bbPrint->setMenu(printMenu);
    // The button's face triggers the action itself and the arrow beside it opens the menu. The
    // tool button exists only once its action is on the bar, so this has to follow the insertion
    // above.
    for (QAction* a : {bbBatchMenu, bbPrint})
        if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(a)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
    AdvPopupMenu1->insertAction(bbDesktop, bbBatchEditOther);
    AdvPopupMenu1->insertAction(bbDesktop, Btn_BatchCount);
    AdvPopupMenu1->insertAction(bbDesktop, bbPinyin);

    // The base's copy-add, delete and batch delete give way to this list's.
    disconnect(bbCopyAdd, &QAction::triggered, this, nullptr);
    disconnect(bbDel, &QAction::triggered, this, nullptr);
    disconnect(bbBatchDelete, &QAction::triggered, this, nullptr);
    disconnect(bbRefresh, &QAction::triggered, this, nullptr);
    disconnect(Btn_BatchCount, &QAction::triggered, this, nullptr);
    // The connects from here on must stay after the disconnects. A disconnect that names no slot
    // drops every connection from that signal to this window, so one placed later would take these
    // handlers away too.
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::bbEditClick));
    connect(bbCopyAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::CopyAddClick));
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMaster::BatchDeleteClick));
    connect(bbRefresh, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::ShowAllClick));
    connect(bbBatchMenu, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMaster::BatchEditMenuClick));
    connect(bbBatchEditOther, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMaster::BatchEditOtherClick));
    connect(Btn_BatchCount, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMaster::BatchValidDateClick));
    connect(bbPinyin, &QAction::triggered, this, Guarded(this, &TFrm_ItemMaster::PinyinClick));
    connect(bbPrintLedger, &QAction::triggered, this,
            Guarded(this, &TFrm_BaseMaster::bbPrintClick));
    // The two short ledgers share their methods and differ by template name: 台账报表 for the first
    // pair of commands, 台账报表1 for the second.
    connect(bbLedgerShort, &QAction::triggered, this,
            Guarded([this] { LedgerPreviewClick(QStringLiteral("台账报表")); }));
    connect(bbLedgerShortEdit, &QAction::triggered, this,
            Guarded([this] { LedgerDesignClick(QStringLiteral("台账报表")); }));
    connect(bbLedgerShort1, &QAction::triggered, this,
            Guarded([this] { LedgerPreviewClick(QStringLiteral("台账报表1")); }));
    connect(bbLedgerShort1Edit, &QAction::triggered, this,
            Guarded([this] { LedgerDesignClick(QStringLiteral("台账报表1")); }));

    // The workflow states beside the quick search, in a group of their own.
    // They take the free row above the grid, below the quick search: both in
    // one row would not fit the narrowest screen.
    Pan_State = new QWidget(RzPanel5);
    Pan_State->setObjectName(QStringLiteral("Pan_State"));
    auto* stateRow = new QHBoxLayout(Pan_State);
    stateRow->setContentsMargins(9, 0, 9, 0);
    RG_State = new QButtonGroup(this);
    const QStringList captions = QStringList{QStringLiteral("全部")} + ItemWorkflowRadioStates();
    // A button's id is its position in the captions, so id 0 is 全部 and the workflow states start
    // at 1. StateRadioClick relies on this when it turns id 0 into an empty state.
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], Pan_State);
        r->setObjectName(QStringLiteral("RB_State%1").arg(i));
        RG_State->addButton(r, i);
        stateRow->addWidget(r);
    }
    // Setting the check in code does not emit idClicked, so no query runs here. ShowItemMaster
    // opens the list with the state 正常, and this first radio button has to stand for the same
    // state, or the window would start with a mark that does not match its rows.
    RG_State->button(1)->setChecked(true);
    Btn_MoreState = new QToolButton(Pan_State);
    Btn_MoreState->setObjectName(QStringLiteral("Btn_MoreState"));
    Btn_MoreState->setText(QStringLiteral("其他更多状态"));
    PM_MoreState = new QMenu(this);
    for (const QString& state : ItemWorkflowMoreStates())
        PM_MoreState->addAction(state)->setCheckable(true);
    stateRow->addWidget(Btn_MoreState);
    stateRow->addStretch(1);
    auto* stateHolder = new QHBoxLayout(RzPanel5);
    stateHolder->setContentsMargins(0, 0, 0, 0);
    stateHolder->addWidget(Pan_State);
    RzPanel5->show();
    connect(RG_State, &QButtonGroup::idClicked, this,
            Guarded(this, &TFrm_ItemMaster::StateRadioClick));
    connect(Btn_MoreState, &QToolButton::clicked, this,
            Guarded([this] { PM_MoreState->popup(QCursor::pos()); }));
    // One slot serves the whole menu: QMenu::triggered passes the chosen action, and
    // MoreStateClick takes the state from its text.
    connect(PM_MoreState, &QMenu::triggered, this, Guarded(this, &TFrm_ItemMaster::MoreStateClick));

    // The state tabs below the grid.
    TabSet_State = new QTabBar(DBGridEh1->parentWidget());
    TabSet_State->setObjectName(QStringLiteral("TabSet_State"));
    TabSet_State->setShape(QTabBar::RoundedSouth);
    TabSet_State->setExpanding(false);
    // QTabBar makes the first tab added the current one and emits currentChanged. Both fixed tabs
    // are therefore added before the signal is connected, and the ones FormCreate adds later go in
    // under a signal blocker.
    TabSet_State->addTab(AllInfo);
    TabSet_State->addTab(Unassigned);
    if (auto* column = qobject_cast<QVBoxLayout*>(DBGridEh1->parentWidget()->layout()))
        column->insertWidget(column->indexOf(DBGridEh1) + 1, TabSet_State);
    connect(TabSet_State, &QTabBar::currentChanged, this,
            Guarded(this, &TFrm_ItemMaster::StateTabChange));

    // Has to come after TabSet_State is in the layout, because the panel looks up the position of
    // that tab bar and inserts itself right below it.
    buildDetailPanel();
    // The base's handler for this command is dropped first, so a click on 溯源信息 opens the detail
    // panel and does nothing else in this window.
    disconnect(bbitemopation, &QAction::triggered, this, nullptr);
    connect(bbitemopation, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMaster::ShowDetailClick));
    // The visibility test spares a photo query and a page query on every cursor move while the
    // panel is closed. ShowDetailClick loads the current row itself, so nothing is missed by
    // skipping here.
    connect(&ADS_ItemMaster, &DataSet::afterScroll, this, [this] {
        if (Pan_Detail->isVisible())
            LoadDetails();
    });
}

// Builds the hidden panel below the state tabs: the photo with its buttons on the left, the basic
// page and the five table pages on the right. No data is read here; ShowDetailClick opens the
// datasets when the panel is first shown.
void TFrm_ItemMaster::buildDetailPanel()
{
    QWidget* column = DBGridEh1->parentWidget();
    Pan_Detail = new QWidget(column);
    Pan_Detail->setObjectName(QStringLiteral("Pan_Detail"));
    Pan_Detail->setFixedHeight(235);
    auto* row = new QHBoxLayout(Pan_Detail);
    row->setContentsMargins(2, 2, 2, 2);
    Image_Photo = new QLabel(QStringLiteral("没有照片"), Pan_Detail);
    Image_Photo->setObjectName(QStringLiteral("Image_Photo"));
    Image_Photo->setAlignment(Qt::AlignCenter);
    Image_Photo->setFrameShape(QFrame::StyledPanel);
    auto* photoColumn = new QGridLayout();
    photoColumn->setSpacing(2);
    photoColumn->addWidget(Image_Photo, 0, 0, 1, 2);
    photoColumn->setRowStretch(0, 1);
    // The parameter at counts button places two to a row under the photo, which fills row 0. Place
    // 0 gives row 1 column 0, place 1 gives row 1 column 1, place 2 gives row 2 column 0. The
    // camera button, added separately, takes the free row 2 column 1.
    auto button = [this, photoColumn](QPushButton*& b, const char* name, const QString& caption,
                                      int at, void (TFrm_ItemMaster::*run)()) {
        b = new QPushButton(caption, Pan_Detail);
        b->setObjectName(QLatin1String(name));
        photoColumn->addWidget(b, 1 + at / 2, at % 2);
        connect(b, &QPushButton::clicked, this, Guarded(this, run));
    };
    button(Btn_Enlarge, "Btn_Enlarge", QStringLiteral("放大"), 0,
           &TFrm_ItemMaster::EnlargePhotoClick);
    button(Btn_ChoosePhoto, "Btn_ChoosePhoto", QStringLiteral("选择图片"), 1,
           &TFrm_ItemMaster::ChoosePhotoClick);
    button(Btn_ClearPhoto, "Btn_ClearPhoto", QStringLiteral("清除图片"), 2,
           &TFrm_ItemMaster::ClearPhotoClick);
    Btn_Camera = new QPushButton(QStringLiteral("用摄像头拍照"), Pan_Detail);
    Btn_Camera->setObjectName(QStringLiteral("Btn_Camera"));
    photoColumn->addWidget(Btn_Camera, 2, 1);
    // The camera window is not part of this program yet.
    connect(Btn_Camera, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMaster::CameraPhotoClick));
    auto* photoHolder = new QWidget(Pan_Detail);
    photoHolder->setFixedWidth(200);
    photoHolder->setLayout(photoColumn);
    photoColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(photoHolder);
    auto* right = new QVBoxLayout();
    auto* head = new QHBoxLayout();
    Lab_DetailHint = new QLabel(Pan_Detail);
    Lab_DetailHint->setObjectName(QStringLiteral("Lab_DetailHint"));
    auto* close = new QToolButton(Pan_Detail);
    close->setObjectName(QStringLiteral("Btn_CloseDetail"));
    close->setText(QStringLiteral("关闭"));
    head->addWidget(Lab_DetailHint, 1);
    head->addWidget(close);
    right->addLayout(head);
    PageControl_Detail = new QTabWidget(Pan_Detail);
    PageControl_Detail->setObjectName(QStringLiteral("PageControl_Detail"));
    auto* basic = new QWidget(PageControl_Detail);
    auto* form = new QGridLayout(basic);
    form->setContentsMargins(4, 4, 4, 4);
    form->setVerticalSpacing(2);
    int i = 0;
    for (const char* name : BasicColumns) {
        auto* edit = new QLineEdit(basic);
        edit->setReadOnly(true);
        // The object name is how LoadDetailPage finds the field to show, so it must remain the
        // exact column name.
        edit->setObjectName(QString::fromUtf8(name));
        Edt_Basic << edit;
        // Three fields share a row, each taking a label column and an edit column. For 规格型号, i is
        // 4: row 4 / 3 = 1, label column (4 % 3) * 2 = 2, edit column 3.
        form->addWidget(new QLabel(QString::fromUtf8(name) + QStringLiteral("："), basic), i / 3,
                        (i % 3) * 2);
        form->addWidget(edit, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    PageControl_Detail->addTab(basic, QStringLiteral("基本信息"));
    for (int p = 0; p < 5; ++p) {
        // The dataset is created without a command. Its columns and the grid's layout come when
        // ShowDetailClick first opens the panel.
        ADS_Detail[p] = new DataSet(this);
        auto* holder = new QWidget(PageControl_Detail);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        DBGrid_Detail[p] = new DBGridEh(holder);
        DBGrid_Detail[p]->setObjectName(QStringLiteral("DBGrid_Detail%1").arg(p));
        if (p < 3) {
            // A double click opens the history record's read-only view.
            const QString table = QString::fromUtf8(DetailPages[p].table);
            connect(DBGrid_Detail[p], &QAbstractItemView::doubleClicked, this,
                    Guarded([this, p, table] {
                        // The dataset is looked up at the click, and the hook is tested because
                        // the function behind it may not be installed. The key passed on is the
                        // history row's ID, not the instrument number.
                        DataSet* ds = ADS_Detail[p];
                        if (ds->isActive() && !ds->isEmpty() && ListToolHooks().browseRecord)
                            ListToolHooks().browseRecord(table, ds->value(QStringLiteral("ID")));
                    }));
        }
        if (p >= 3) {
            // The log pages' tools: 修改, 删除, 显示全部, 查询, 导出, 打印.
            const int base = p == 3 ? 0 : 11;
            const QString table = QString::fromUtf8(DetailPages[p].table);
            const QString title = QString::fromUtf8(DetailPages[p].caption);
            auto* bar = new QToolBar(holder);
            bar->setObjectName(QStringLiteral("Bar_Detail%1").arg(p));
            // 查询 and 导出 are drop-downs, so the page's tools fit the
            // narrowest screen beside the photo.
            auto add = [&](QMenu* menu, const QString& caption, int code, auto&& run) {
                QAction* a = menu ? menu->addAction(caption) : bar->addAction(caption);
                a->setObjectName(QStringLiteral("act_Detail%1_%2").arg(p).arg(code));
                // Codes must not repeat between the two log pages, since they are the keys here.
                // The status log uses base 0 and codes 1 to 10, the cycle log base 11 and codes 12
                // to 21; FormCreate tells the pages apart by whether a code is above 10.
                FLogActions.insert(code, a);
                connect(a, &QAction::triggered, this, Guarded(run));
                return a;
            };
            auto dropDown = [&](const QString& caption) {
                auto* menu = new QMenu(bar);
                QAction* a = bar->addAction(caption);
                a->setMenu(menu);
                // With InstantPopup a click anywhere on the button opens the menu. The drop-down's
                // own action does nothing and is not entered in FLogActions; its items are.
                if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
                    b->setPopupMode(QToolButton::InstantPopup);
                return menu;
            };
            DBGridEh* grid = DBGrid_Detail[p];
            DataSet* ds = ADS_Detail[p];
            add(nullptr, QStringLiteral("修改"), base + 1, [this, p] { LogEditClick(p); });
            add(nullptr, QStringLiteral("删除"), base + 2, [this, p] { LogDeleteClick(p); });
            // Sets an empty filter on the rows already loaded. A sort chosen through 高级查询 stays in
            // force, since the filter alone is replaced.
            add(nullptr, QStringLiteral("显示全部"), base + 3,
                [ds] { ds->setFilter(DataFilter()); });
            QMenu* find = dropDown(QStringLiteral("查询"));
            add(find, QStringLiteral("简单查询"), base + 4, [grid, table] {
                if (auto& tool = ListToolHooks().gridSearch)
                    tool(grid, table);
            });
            add(find, QStringLiteral("高级查询"), base + 5, [ds, table] {
                auto& tool = ListToolHooks().advancedQuery;
                if (!tool)
                    return;
                // The filter and the sort chosen apply to the page's rows.
                const auto chosen = tool(table, table);
                if (!chosen)
                    return;
                // The first part of the answer is the filter, the second the sort. An empty sort
                // leaves the present order as it is, whereas the filter is replaced in any case
                // once the dialog has returned a choice.
                ds->setFilter(chosen->first);
                if (!chosen->second.isEmpty())
                    ds->setSort(chosen->second);
            });
            const QStringList kinds{QStringLiteral("xls"), QStringLiteral("txt"),
                                    QStringLiteral("rtf"), QStringLiteral("htm")};
            const QStringList captions{QStringLiteral("导出到Excel"), QStringLiteral("导出到文本"),
                                       QStringLiteral("导出到word"), QStringLiteral("导出到网页")};
            QMenu* exports = dropDown(QStringLiteral("导出"));
            // The kinds and captions lists run in parallel and k also sets the rights code. With k
            // = 2 the entry is 导出到word with kind rtf, under code 8 on the status log and 19 on the
            // cycle log.
            for (int k = 0; k < 4; ++k) {
                const QString kind = kinds[k];
                add(exports, captions[k], base + 6 + k, [grid, kind] {
                    // The lambda keeps the grid, not its contents, so an export takes the rows the
                    // grid holds at the moment of the click.
                    const DBGridEhGridSource source(grid);
                    ExportGrid(source, QString(), kind);
                });
            }
            QAction* print = add(nullptr, QStringLiteral("打印"), base + 10, [grid, title] {
                if (auto& tool = ListToolHooks().gridPreview)
                    tool(grid, title);
            });
            if (p == 3) {
                // The status log's rows as a table with the field table's columns.
                auto* menu = new QMenu(bar);
                QAction* rows = menu->addAction(QStringLiteral("打印当前明细数据"));
                rows->setObjectName(QStringLiteral("act_Detail3_PrintRows"));
                connect(rows, &QAction::triggered, this,
                        Guarded([ds, table, title] { ShowDataSetTablePrint(ds, table, title); }));
                // The print action keeps its own click, the grid preview, and gets the row print
                // as a drop-down beside it. The extra entry carries no rights code; it follows the
                // enabled state of 打印 through the connection below.
                print->setMenu(menu);
                if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(print)))
                    b->setPopupMode(QToolButton::MenuButtonPopup);
                // A denied 打印 takes its drop-down along.
                connect(print, &QAction::enabledChanged, rows, &QAction::setEnabled);
            }
            column->addWidget(bar);
        } else if (p == 0 || p == 2) {
            // The calibration and loan pages print their grids.
            auto* bar = new QToolBar(holder);
            bar->setObjectName(QStringLiteral("Bar_Detail%1").arg(p));
            QAction* print = bar->addAction(QStringLiteral("打印"));
            print->setObjectName(QStringLiteral("act_Detail%1_Print").arg(p));
            DBGridEh* grid = DBGrid_Detail[p];
            const QString title =
                QString::fromUtf8(p == 0 ? "检定记录" : "借用信息");
            connect(print, &QAction::triggered, this, Guarded([grid, title] {
                        if (auto& tool = ListToolHooks().gridPreview)
                            tool(grid, title);
                    }));
            column->addWidget(bar);
        }
        column->addWidget(DBGrid_Detail[p], 1);
        PageControl_Detail->addTab(holder, QString::fromUtf8(DetailPages[p].caption));
    }
    right->addWidget(PageControl_Detail, 1);
    row->addLayout(right, 1);
    if (auto* layout = qobject_cast<QVBoxLayout*>(column->layout()))
        layout->insertWidget(layout->indexOf(TabSet_State) + 1, Pan_Detail);
    Pan_Detail->hide();
    connect(close, &QToolButton::clicked, this, Guarded(this, &TFrm_ItemMaster::CloseDetailClick));
    connect(PageControl_Detail, &QTabWidget::currentChanged, this,
            Guarded(this, &TFrm_ItemMaster::LoadDetailPage));
}

// Opens the panel for the current instrument. The first call also prepares the five pages; later
// calls go straight to showing and loading. It returns at once when the panel is already visible,
// since cursor moves keep it current.
void TFrm_ItemMaster::ShowDetailClick()
{
    if (Pan_Detail->isVisible())
        return;
    if (!m_detailsOpened) {
        // Opened empty once, for their layouts from the field table.
        for (int p = 0; p < 5; ++p) {
            const QString table = QString::fromUtf8(DetailPages[p].table);
            try {
                // The condition 1 = 0 returns no rows but does return the columns, which the grid
                // and the field layout need. LoadDetailPage later replaces the command with the
                // instrument's own rows.
                ADS_Detail[p]->setCommandText(QStringLiteral("select * from %1 where 1 = 0")
                                                  .arg(TBast::IdentifierSql(table)));
                ADS_Detail[p]->open();
                DBGrid_Detail[p]->setDataSet(ADS_Detail[p]);
                ApplyFieldLayout(table, ADS_Detail[p], DBGrid_Detail[p]);
            } catch (const std::exception&) {
                // The detail panel ignores its loading errors by design: the
                // page keeps what it showed.
            }
        }
        // Operators without this flag do not see the fee column 新检定费 on the calibration page. This
        // has to follow ApplyFieldLayout, which works on the same grid's columns. The column is
        // changed as a copy and handed back through updateGridColumn.
        if (!LoginMeasurePopedomFlag) {
            const QList<DBGridColumn> columns = DBGrid_Detail[0]->gridColumns();
            for (int c = 0; c < columns.size(); ++c)
                if (columns[c].fieldName == QLatin1String("新检定费")) {
                    DBGridColumn hidden = columns[c];
                    hidden.visible = false;
                    DBGrid_Detail[0]->updateGridColumn(c, hidden);
                }
        }
        m_detailsOpened = true;
    }
    // The panel must be visible before LoadDetails runs, because LoadDetailPage returns without
    // loading while it is hidden.
    Pan_Detail->show();
    {
        // The panel opens on the basic page. Without the blocker a change of tab would call
        // LoadDetailPage through currentChanged, and LoadDetails below would load the same page
        // again.
        const QSignalBlocker block(PageControl_Detail);
        PageControl_Detail->setCurrentIndex(0);
    }
    LoadDetails();
}

void TFrm_ItemMaster::CloseDetailClick()
{
    Pan_Detail->hide();
}

// Refreshes the panel for the list's current row: the photo first, then the page that is open. The
// other pages are read when the operator turns to them. It also runs after a photo was stored, so
// what is displayed comes from the database and not from the chosen file.
void TFrm_ItemMaster::LoadDetails()
{
    // A photo that is missing or does not decode shows "没有照片", never
    // the previous instrument's.
    m_photo = QImage();
    Image_Photo->setPixmap(QPixmap());
    Image_Photo->setText(QStringLiteral("没有照片"));
    if (!ADS_ItemMaster.isEmpty()) {
        try {
            const QString key = ADS_ItemMaster.keyField();
            // The photo is read by the record's key in a query of its own, since the list's rows
            // do not hold it.
            const QVariant data = SelectValue(ADS_ItemMaster.connection(),
                                              QStringLiteral("select 图片 from 器具库 where %1 = ?")
                                                  .arg(TBast::IdentifierSql(key)),
                                              {ADS_ItemMaster.value(key)});
            QImage image;
            if (!data.isNull() && image.loadFromData(data.toByteArray(), "JPEG")) {
                // m_photo keeps the picture at full size for EnlargePhotoClick, while the label
                // gets a scaled copy. If the label measured 200 by 150, an 800 by 600 picture
                // would have to fit 196 by 146 and would come out at about 194 by 146.
                m_photo = image;
                Image_Photo->setPixmap(QPixmap::fromImage(image).scaled(
                    Image_Photo->size() - QSize(4, 4), Qt::KeepAspectRatio,
                    Qt::SmoothTransformation));
            }
        } catch (const std::exception&) {
            // As every load of the detail panel: "没有照片" stays, nothing is said.
        }
    }
    LoadDetailPage(PageControl_Detail->currentIndex());
}

// Writes the current instrument's photo straight to the table, without going through the dataset.
// A null value clears it. Failure is reported by exception, and the callers pass a DbError to
// photoRowGone to learn whether the row had vanished.
bool TFrm_ItemMaster::storePhoto(const QVariant& jpeg)
{
    const QString key = ADS_ItemMaster.keyField();
    const QString sql =
        QStringLiteral("update 器具库 set 图片 = ? where %1 = ?").arg(TBast::IdentifierSql(key));
    // An instrument another operator deleted meanwhile takes no photo: the
    // operator reads the changed-row text, not a success.
    if (RunSql(ADS_ItemMaster.connection(), sql, {jpeg, ADS_ItemMaster.value(key)})
            .numRowsAffected() < 1)
        ThrowRowChanged(ADS_ItemMaster.connection(), sql);
    return true;
}

// Handles the one error that has its own text, a row changed or deleted meanwhile: it tells the
// operator, reloads the panel and returns true. For other errors it returns false without a
// message, and the caller shows its own.
bool TFrm_ItemMaster::photoRowGone(const DbError& error)
{
    if (ClassifyDBError(error.error, error.kind) != DbErrorClass::RowChanged)
        return false;
    TranslateDBError(error);
    LoadDetails();
    return true;
}

// Changing a photo counts as modifying the instrument, so the right is that of 修改器具. FormCreate
// disables the buttons by it and the click handlers ask again before they write.
bool TFrm_ItemMaster::photoChangeAllowed() const
{
    return OperationAllowed(FRightsFunction, CommandTag(bbEdit));
}

void TFrm_ItemMaster::EnlargePhotoClick()
{
    // A null m_photo means there is no picture or it did not decode; the click then does nothing.
    if (!m_photo.isNull())
        ShowPictureLarge(m_photo);
}

void TFrm_ItemMaster::ChoosePhotoClick()
{
    if (ADS_ItemMaster.isEmpty())
        return;
    if (!photoChangeAllowed()) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    const QString file = messageSink().openFileName(
        QStringLiteral("选择图片"), QString(),
        QStringLiteral("图片文件 (*.jpg *.jpeg *.bmp *.png);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    const QByteArray jpeg = PhotoJpegFromFile(file);
    try {
        // An empty result means the file gave no usable picture. The throw leads it to the same
        // message as a failed write, and nothing is stored.
        if (jpeg.isEmpty())
            throw std::runtime_error("no picture");
        storePhoto(jpeg);
    } catch (const DbError& e) {
        if (!photoRowGone(e))
            ShowMessageBox(QStringLiteral("加载图片失败，请重新启动软件后重试！"));
        return;
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("加载图片失败，请重新启动软件后重试！"));
        return;
    }
    LoadDetails();
}

void TFrm_ItemMaster::CameraPhotoClick()
{
    if (ADS_ItemMaster.isEmpty())
        return;
    if (!photoChangeAllowed()) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    try {
        // The answer "-1" ends the command without a message. Otherwise the picture is expected as
        // a file at CapturePicturePath, and a file that is missing or cannot be opened is reported
        // as a failed shot.
        if (ShowCameraCapture(QStringLiteral("0")) == QLatin1String("-1"))
            return;
        QFile file(CapturePicturePath());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            ShowMessageBox(QStringLiteral("照片拍摄失败，请重启软件后重试！"));
            return;
        }
        // The inner try separates a failed write, which gets the loading text or the changed-row
        // text, from other failures of the capture, which reach the outer handler and its text.
        try {
            storePhoto(file.readAll());
        } catch (const DbError& e) {
            if (!photoRowGone(e))
                ShowMessageBox(QStringLiteral("加载图片失败，请重新启动软件后重试！"));
            return;
        }
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("拍摄过程发生未知异常，请重新启动软件后重试！"));
        return;
    }
    LoadDetails();
}

void TFrm_ItemMaster::ClearPhotoClick()
{
    if (ADS_ItemMaster.isEmpty())
        return;
    if (!photoChangeAllowed()) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要清除照片吗？")))
        return;
    try {
        // A null value that still has the byte array type, so the parameter is bound as empty
        // binary data for the photo column and not as a value without a type.
        storePhoto(QVariant(QMetaType(QMetaType::QByteArray)));
    } catch (const DbError& e) {
        if (!photoRowGone(e))
            ShowMessageBox(QStringLiteral("清除图片失败，请重新启动软件后重试！"));
        return;
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("清除图片失败，请重新启动软件后重试！"));
        return;
    }
    LoadDetails();
}

// Fills the page with the given tab index for the current instrument. Tab 0 is served from the
// list's row without a query; tab n reads the table of DetailPages[n - 1], so tab 4 shows 状态管理.
// Index -1, which Qt uses for no tab, is treated as tab 0.
void TFrm_ItemMaster::LoadDetailPage(int index)
{
    if (!Pan_Detail->isVisible())
        return;
    if (index <= 0) {
        Lab_DetailHint->clear();
        // A field the list does not hold is shown blank instead of raising an error, so the list's
        // columns may change without breaking this page.
        for (QLineEdit* edit : Edt_Basic)
            edit->setText(ADS_ItemMaster.isEmpty() || !ADS_ItemMaster.hasField(edit->objectName())
                              ? QString()
                              : ADS_ItemMaster.text(edit->objectName()));
        return;
    }
    const DetailPage& page = DetailPages[index - 1];
    Lab_DetailHint->setText(QString::fromUtf8(page.hint));
    try {
        DataSet* ds = ADS_Detail[index - 1];
        ds->close();
        // The rows belong to the instrument by its number, not by the register's record ID. The
        // table name cannot be a parameter and is quoted by IdentifierSql; the number is bound.
        // Descending ID puts the latest entry on top.
        ds->setCommandText(
            QStringLiteral("select * from %1 where 计量器具编号 = ? order by ID desc")
                .arg(TBast::IdentifierSql(QString::fromUtf8(page.table))),
            {ADS_ItemMaster.isEmpty() ? QVariant(QString()) : ADS_ItemMaster.value(NumberColumn)});
        ds->open();
    } catch (const std::exception&) {
        // The page keeps what it showed.
    }
}

void TFrm_ItemMaster::FormCreate()
{
    TFrm_BaseMaster::FormCreate();
    if (DM) {
        // The dictionary's states are appended after the two fixed tabs. The blocker keeps
        // StateTabChange from filtering while they are added.
        const QSignalBlocker block(TabSet_State);
        for (const QString& state : DictionaryValuesOf(DM->Qry_Dic, QStringLiteral("状态")))
            TabSet_State->addTab(state);
    }
    // The photo buttons change the instrument: they follow 修改器具.
    for (QPushButton* b : {Btn_ChoosePhoto, Btn_ClearPhoto, Btn_Camera})
        b->setEnabled(photoChangeAllowed());
    // The log pages follow their own functions' deny lists, disabling.
    for (auto it = FLogActions.cbegin(); it != FLogActions.cend(); ++it) {
        // Codes 1 to 10 belong to the status log, the higher ones to the cycle log, as
        // buildDetailPanel numbered them. Code 12, for example, is 修改 on the cycle log and is
        // checked against 检定周期修改记录.
        const QString function =
            it.key() <= 10 ? QStringLiteral("状态修改记录") : QStringLiteral("检定周期修改记录");
        if (!OperationAllowed(function, it.key()))
            it.value()->setEnabled(false);
    }
}

// Serves both log pages: 3 is the status log, 4 the cycle log. Each has its own editor, which
// works on the page's dataset directly.
void TFrm_ItemMaster::LogEditClick(int page)
{
    DataSet* ds = ADS_Detail[page];
    if (!ds->isActive() || ds->isEmpty())
        return;
    QString result;
    if (page == 3)
        ShowStatusEditLog(this, ds, QStringLiteral("修改器具状态修改记录"), result, true, false,
                          false, 2, {});
    else
        EditMeasureWeekLog(this, ds, QStringLiteral("修改检定周期修改记录"), result, true, false,
                           false, 2, {QStringLiteral("原确认间隔"), QStringLiteral("新确认间隔")});
}

// Deletes the chosen log rows after a question. One row is removed directly; several need a second
// question and are removed together or not at all.
void TFrm_ItemMaster::LogDeleteClick(int page)
{
    DataSet* ds = ADS_Detail[page];
    const QList<int> chosen = DBGrid_Detail[page]->selectedRecNos();
    if (!ds->isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (!AskOkCancel(page == 3 ? QStringLiteral("确实要删除状态修改记录吗？")
                               : QStringLiteral("确实要删除吗？")))
        return;
    if (chosen.size() == 1) {
        try {
            ds->moveTo(chosen.first());
            ds->remove();
            ShowMessageBox(QStringLiteral("删除成功！"));
        } catch (const std::exception&) {
            ShowMessageBox(QStringLiteral("删除发生未知错误，请重新启动软件后重试！"));
        }
        return;
    }
    if (!AskYesNo(QStringLiteral("确实要删除所选择的所有信息吗？")))
        return;
    // Record numbers shift as rows are removed, so the chosen numbers are turned into keys before
    // the first delete.
    QVariantList keys;
    for (int no : chosen)
        keys << ds->valueAt(no, ds->keyField());
    Savepoint part(ds->connection());
    try {
        for (const QVariant& key : keys)
            RemoveChosenRow(*ds, key);
        part.commit();
        ShowMessageBox(QStringLiteral("批量删除成功！"));
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除发生错误，请重新启动软件后重新操作！"));
        try {
            // The rollback restores the table but not the rows already dropped from memory, so the
            // page is read again.
            ds->requery();
        } catch (const std::exception&) {
            // The failed delete has been reported; the rows stay until the next refresh.
        }
    }
}

// Reopens the list for a workflow state; an empty state is passed for 全部. ItemMasterStatement
// returns the SQL and fills params with the values for it, so both must come from the same call.
// The filter is applied again after opening, so the search and tab conditions hold for the new
// rows. Returns false after telling the operator about a database error.
bool TFrm_ItemMaster::OpenList(const QString& workflowState)
{
    try {
        QVariantList params;
        const QString sql = ItemMasterStatement(FColumns, workflowState, params);
        ADS_ItemMaster.close();
        ADS_ItemMaster.setCommandText(sql, params);
        ADS_ItemMaster.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const DbError& e) {
        // A lost connection is said in the connection's words; the
        // generic text is for what the mapping does not know.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("数据查询发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_ItemMaster::clearMoreStates()
{
    // Changing a check in code emits toggled, not triggered, so MoreStateClick does not run from
    // here.
    for (QAction* a : PM_MoreState->actions())
        a->setChecked(false);
}

void TFrm_ItemMaster::StateRadioClick(int id)
{
    // The radio buttons and the menu of further states are one choice shown in two places, so
    // choosing in one clears the other.
    clearMoreStates();
    OpenList(id <= 0 ? QString() : RG_State->button(id)->text());
}

void TFrm_ItemMaster::MoreStateClick(QAction* item)
{
    clearMoreStates();
    item->setChecked(true);
    // An exclusive button group does not let its checked button be unchecked. Exclusivity is
    // lifted while the marks are cleared and set again at once, leaving no radio button checked
    // while a menu state is in force.
    RG_State->setExclusive(false);
    for (QAbstractButton* b : RG_State->buttons())
        b->setChecked(false);
    RG_State->setExclusive(true);
    OpenList(WorkflowStateOfCaption(item->text()));
}

void TFrm_ItemMaster::StateTabChange(int index)
{
    // Slot 4 of the filter parts belongs to the state tabs, so switching tabs replaces this
    // condition and leaves the others alone. Index -1, no current tab, puts in an empty filter.
    // Unlike the workflow buttons, this does not reopen the list.
    FFilterParts[4] = index < 0 ? DataFilter() : ItemStateTabFilter(TabSet_State->tabText(index));
    applyFilterSafely();
}

void TFrm_ItemMaster::ShowAllClick()
{
    bbRefreshClick();
    // The first tab is put back under a blocker, so StateTabChange does not run on top of the
    // refresh.
    const QSignalBlocker block(TabSet_State);
    TabSet_State->setCurrentIndex(0);
}

// ---- add and modify -----------------------------------------------------------------

void TFrm_ItemMaster::editRow(bool add)
{
    // The editor works on the list's own rows: it reads each record it
    // shows whole, moves through the list's rows, and whatever it saves
    // (保存新增 included) is the list's row at once.
    QString result;
    // The modify and add flags are opposites here. The result is not looked at, because the editor
    // saves into this very dataset and the list already holds the change.
    EditItemMaster(this, &ADS_ItemMaster,
                   add ? QStringLiteral("增加计量器具") : QStringLiteral("修改计量器具"), result,
                   !add, add);
    // A saved row that no longer matches the list's filter leaves it.
    ADS_ItemMaster.reapplyFilter();
}

void TFrm_ItemMaster::bbAddClick()
{
    editRow(true);
}

void TFrm_ItemMaster::bbEditClick()
{
    if (!ADS_ItemMaster.isEmpty())
        editRow(false);
}

// ---- copy-add -----------------------------------------------------------------------

void TFrm_ItemMaster::CopyAddClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以复制的数据！"));
        return;
    }
    const QString key = ds.keyField();
    const QVariant fromId = ds.value(key);
    // The number is drawn before the transaction begins. The answers "-1" and "-2" are failure
    // codes, not numbers: they are turned into a message and the copy ends with nothing written.
    const QString number = NextAutoID(QStringLiteral("器具编号"), ds.connection());
    if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
        ShowMessageBox(ItemNumberFailureText(number));
        return;
    }
    Savepoint part(ds.connection());
    try {
        // The copy takes the stored row, read (and locked) inside the
        // transaction, for the list's columns and the others alike.
        if (!ds.fetchRecord(fromId))
            throw DbError(RowChangedSqlError(), QStringLiteral("select * from 器具库"),
                          KindOf(ds.connection()));
        // The values are collected before append, which makes the new, blank row current; reading
        // them afterwards would read that row. The key is left out so that the copy does not take
        // over the source's.
        QList<QPair<QString, QVariant>> values;
        for (int i = 0; i < ds.fieldCount(); ++i) {
            const QString name = ds.field(i).name;
            if (name.compare(key, Qt::CaseInsensitive) != 0)
                values << qMakePair(name, ds.value(name));
        }
        ds.append();
        for (const auto& [name, value] : values)
            ds.setValue(name, value);
        // These settings must follow the copying loop, which would otherwise overwrite them. The
        // copy gets its own number and starts as 正常 and not lent, whatever the source's state is.
        ds.setValue(NumberColumn, number);
        ds.setValue(QStringLiteral("维修检定状态"), QStringLiteral("正常"));
        ds.setValue(QStringLiteral("是否借出"), false);
        // The row has to be posted before CopyItemOtherColumns, which needs the new record's key
        // to know where to write.
        ds.post();
        // The columns the list does not hold: photo, long texts, loan data.
        CopyItemOtherColumns(ds.connection(), fromId, ds.value(key), FColumns);
        part.commit();
        // Logged after the commit, so a copy that was rolled back leaves no entry.
        WriteOperationLog(ItemCopyLogText(number, ds.text(NameColumn)));
    } catch (const DbError& e) {
        part.rollback();
        // Still editing means the failure came before the post was complete, and cancel is enough
        // to drop the new row. Otherwise the row is already in the list's memory and the list must
        // be reread.
        if (ds.isEditing())
            ds.cancel();
        else
            ReloadList(fromId); // the posted row was rolled back
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("复制增加失败，请重新启动软件后重试！"));
    } catch (const DataSetError& e) {
        part.rollback();
        if (ds.isEditing())
            ds.cancel();
        ShowMessageBox(e.text());
    }
}

// ---- delete -------------------------------------------------------------------------

void TFrm_ItemMaster::rereadAfterFailure()
{
    // What a rolled-back batch changed in memory comes back from the database.
    ReloadList();
}

void TFrm_ItemMaster::bbDelClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty())
        return;
    // Both questions come before the transaction: a cancel leaves none open
    // and no transaction waits on an answer.
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    const bool related = AskOkCancel(RelatedQuestion);
    // Number, name and key are taken now, because after remove the dataset no longer stands on
    // this record. The number is needed for the related rows, the texts for the log, and the key
    // for returning to the row if the delete fails.
    const QString number = ds.text(NumberColumn);
    const QString name = ds.text(NameColumn);
    const QVariant id = ds.value(ds.keyField());
    Savepoint part(ds.connection());
    try {
        ds.remove();
        if (related) {
            try {
                // Runs in the same transaction as the register's delete, so a failure here brings
                // the instrument back as well. The error is rethrown as RelatedDeleteFailed so
                // that the outer handler can show the text for related data.
                DeleteItemRecords(ds.connection(), number);
            } catch (const DbError&) {
                throw RelatedDeleteFailed{};
            }
        }
        part.commit();
        WriteOperationLog(ItemDeleteLogText(false, number, name));
    } catch (const RelatedDeleteFailed&) {
        part.rollback();
        ShowMessageBox(RelatedFailed);
        ReloadList(id);
    } catch (const DbError& e) {
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
        ReloadList(id);
    }
}

void TFrm_ItemMaster::BatchDeleteClick()
{
    DataSet& ds = ADS_ItemMaster;
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    // A single chosen row is handed to bbDelClick, which asks its own questions and writes the
    // single-delete log text. The cursor is moved first because that method works on the current
    // row.
    if (chosen.size() == 1) {
        ds.moveTo(chosen.first());
        bbDelClick();
        return;
    }
    if (!AskYesNo(QStringLiteral("确实要删除所选择的所有信息吗？")))
        return;
    const bool related = AskOkCancel(RelatedQuestion);
    // Collected before the first delete, since the grid's record numbers no longer fit once a row
    // is gone.
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, ds.keyField());
    QStringList logs;
    // All of them or none: one transaction for the whole batch.
    Savepoint part(ds.connection());
    try {
        for (const QVariant& key : keys) {
            // A chosen row that can no longer be found ends the whole batch with an error. It is
            // not skipped: the operator confirmed this exact selection.
            if (key.isNull() || !ds.locate(ds.keyField(), key))
                throw DbError(RowChangedSqlError(), ds.commandText(), KindOf(ds.connection()));
            const QString number = ds.text(NumberColumn);
            // The log texts are gathered while the row can still be read and written after the
            // commit. If the fifth of ten deletes fails, the four before it are rolled back and no
            // log entry is made.
            logs << ItemDeleteLogText(true, number, ds.text(NameColumn));
            ds.remove();
            if (related) {
                try {
                    DeleteItemRecords(ds.connection(), number);
                } catch (const DbError&) {
                    throw RelatedDeleteFailed{};
                }
            }
        }
        part.commit();
        for (const QString& text : logs)
            WriteOperationLog(text);
        ShowMessageBox(QStringLiteral("删除成功！"));
    } catch (const RelatedDeleteFailed&) {
        part.rollback();
        ShowMessageBox(RelatedFailed);
        rereadAfterFailure();
    } catch (const DbError&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除发生错误，请重新启动软件后重新操作！"));
        rereadAfterFailure();
    } catch (const DataSetError& e) {
        part.rollback();
        ShowMessageBox(e.text());
        rereadAfterFailure();
    }
}

// ---- batch commands -----------------------------------------------------------------

void TFrm_ItemMaster::BatchEditMenuClick()
{
    // The group's own click is its first item that is shown.
    for (QAction* a : bbBatchMenu->menu()->actions())
        if (a->isVisible() && a->isEnabled()) {
            // The entries are tried in menu order: 批量修改 first, then 其他批量修改, then 批量计算有效日期. If the
            // first is denied and the second is not, a click on the button runs the second.
            a->trigger();
            return;
        }
}

void TFrm_ItemMaster::BatchEditOtherClick()
{
    // This command is for at least two rows; none and one are refused with different texts.
    const int chosen = int(FMainGrid->selectedRecNos().size());
    if (chosen == 0) {
        ShowMessageBox(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (chosen == 1) {
        ShowMessageBox(QStringLiteral("请选择大于一条数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    DataSet& ds = ADS_ItemMaster;
    QVariantList keys;
    for (int no : FMainGrid->selectedRecNos())
        keys << ds.valueAt(no, ds.keyField());
    // The dialog works by keys on the list's own dataset. Its answer says whether this window has
    // to close; the selection is cleared first in both cases.
    const bool mustClose = ShowBatchEditOther(this, ds, keys);
    FMainGrid->clearSelection();
    if (mustClose)
        close();
}

void TFrm_ItemMaster::BatchValidDateClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty())
        return;
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要计算的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    const bool several = chosen.size() > 1;
    if (several && !AskYesNo(QStringLiteral("确实要批量计算有效日期吗，计算后将不能恢复！")))
        return;
    const QString key = ds.keyField();
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, key);
    // Each row is computed from its stored values, read again (and locked)
    // inside the transaction that writes it.
    std::optional<Savepoint> part(std::in_place, ds.connection());
    bool complete = true; // the single row had every value the computation needs
    try {
        for (const QVariant& id : keys) {
            if (!ds.locate(key, id))
                continue;
            // Starting the edit comes before the reading below, so that the computation uses the
            // freshly read values and not those the list was opened with. The exits that skip a
            // row cancel the edit before moving to the next one.
            ds.edit();
            const QString cycle = ds.text(QStringLiteral("检定周期值")).trimmed();
            const QString unit = ds.text(QStringLiteral("检定周期单位")).trimmed();
            const QVariant start = ds.value(QStringLiteral("检定日期"));
            // A row without a regime (an earlier import stored none) counts
            // as 有效期管理, the regime the editor gives a new instrument.
            const QString regime = ds.text(QStringLiteral("确认间隔")).trimmed();
            const QDate startDate = start.toDate();
            // A missing cycle, unit or start date skips the row and leaves its old valid-until
            // date. In a batch the remaining rows are still computed; for a single row the final
            // message is suppressed.
            if (cycle.isEmpty() || unit.isEmpty() || !startDate.isValid()) {
                ds.cancel();
                complete = false;
                continue;
            }
            // A regime that is set but not a managed one has no date to compute, so the row stays
            // unchanged. An empty regime passes this test and is computed.
            if (!regime.isEmpty() && !IsManagedRegime(regime)) {
                ds.cancel();
                continue;
            }
            bool whole = false;
            // The whole text must be an integer: "12" is accepted, "1.5" is not. A bad value is
            // treated more strictly than a missing one: it throws, and the rows already computed
            // in this batch are rolled back with it.
            const int value = cycle.toInt(&whole);
            if (!whole)
                throw DataSetError(QStringLiteral("检定周期值"));
            const QDate valid = CalcValidDate(value, unit, startDate);
            if (!valid.isValid()) {
                ds.cancel();
                continue;
            }
            // Stored as a date and time at midnight, so the column holds the day without a time of
            // its own.
            ds.setValue(QStringLiteral("有效日期"), QDateTime(valid, QTime(0, 0)));
            ds.post();
        }
        part->commit();
    } catch (const std::exception&) {
        // A database error, or a cycle value that is not a whole number.
        if (ds.isEditing())
            ds.cancel();
        part->rollback();
        ShowMessageBox(QStringLiteral("计算发生错误，请重新启动软件后重新操作！"));
        if (several)
            rereadAfterFailure();
        return;
    }
    // A changed row that no longer matches the list's filter leaves it.
    ds.reapplyFilter();
    // A batch gets the message even when some rows were skipped. A single row with a missing value
    // ends silently, as nothing was computed.
    if (several || complete)
        ShowMessageBox(QStringLiteral("有效期计算完成！"));
}

void TFrm_ItemMaster::PinyinClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以操作的数据！"));
        return;
    }
    if (!AskYesNo(QStringLiteral("确实要生成所选择器具的所有简码吗？")))
        return;
    // Every row of the list as filtered, chosen or not, whose code is empty.
    const QString key = ds.keyField();
    // Record numbers start at 1 and run up to and including recordCount. The keys are taken before
    // any write, so the loop does not depend on rows keeping their positions while they are
    // edited.
    QVariantList keys;
    for (int no = 1; no <= ds.recordCount(); ++no)
        keys << ds.valueAt(no, key);
    Savepoint part(ds.connection());
    try {
        for (const QVariant& id : keys) {
            // A row that already has a code keeps it, so the command can be repeated without
            // overwriting codes entered by hand. A row that cannot be found is skipped and does
            // not stop the batch.
            if (!ds.locate(key, id) || !ds.text(QStringLiteral("拼音简码")).isEmpty())
                continue;
            ds.edit();
            ds.setValue(QStringLiteral("拼音简码"),
                        GetPinyinCode(ds.text(NameColumn), PinyinUnknownMark, 255));
            ds.post();
        }
        part.commit();
        ShowMessageBox(QStringLiteral("批量生成简码成功！"));
    } catch (...) {
        // The open edit is cancelled before the rollback and the reread, so that the dataset is
        // not left in edit state on a row whose write failed. The codes already posted are undone
        // with it.
        if (ds.isEditing())
            ds.cancel();
        part.rollback();
        ShowMessageBox(QStringLiteral("批量生成简码发生错误，请重新启动软件后重新操作！"));
        rereadAfterFailure();
    }
}

// ---- register reports ---------------------------------------------------------------

ReportTemplate TFrm_ItemMaster::LedgerReport(const QString& name, QString* error)
{
    // Loads a ledger template and binds it to the list. The rows printed are those of the list, so
    // its filter decides what the ledger contains. An invalid template is returned on failure,
    // with the reason in error if the caller passed a pointer.
    ReportTemplate report = ReportTemplate::Load(name, error);
    if (!report.isValid())
        return report;
    try {
        // The company name comes from a function that may not be set; the memo is then given an
        // empty text.
        const auto& company = PreviewCompanyName();
        report.SetMemo(QStringLiteral("memo_company"), company ? company() : QString());
        const QStringList names = report.PlaceholderNames();
        // The list holds the shipped templates' columns; an edited template
        // may name others, read once for the whole list.
        if (ItemReportExtraColumns(ADS_ItemMaster, names).isEmpty())
            report.SetBand(QStringLiteral("detail"), &ADS_ItemMaster);
        else
            report.SetBand(QStringLiteral("detail"), ItemReportRows(ADS_ItemMaster, names));
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return {};
    }
    return report;
}

void TFrm_ItemMaster::LedgerPreviewClick(const QString& name)
{
    const ReportTemplate report = LedgerReport(name);
    // A failed load and a failed binding both arrive as an invalid template, so this one test
    // covers the two, and the preview is not opened.
    if (!report.isValid()) {
        ShowMessageBox(LedgerFailed);
        return;
    }
    PreviewReport(report, this);
}

void TFrm_ItemMaster::LedgerDesignClick(const QString& name)
{
    if (!DesignReportFile(name))
        ShowMessageBox(LedgerFailed);
}

// ---- show routine -------------------------------------------------------------------

void ShowItemMaster()
{
    // Opens the list window and sets it up. The columns come first because the statement is built
    // from them; OpenList and CopyAddClick use the same FColumns later, so they must not run
    // before this.
    ShowListWindow<TFrm_ItemMaster>(QStringLiteral("计量器具总台帐"), 2, 1, [](TFrm_ItemMaster& w) {
        w.FColumns = ItemMasterColumns(w.ADS_ItemMaster.connection());
        QVariantList params;
        w.ADS_ItemMaster.setCommandText(
            ItemMasterStatement(w.FColumns, QStringLiteral("正常"), params), params);
        w.ADS_ItemMaster.open();
        w.FModuleName = QStringLiteral("器具库");
        w.FReportTitle = QStringLiteral("器具台帐");
        // The grid and the dataset are registered with the base after the opening, and the
        // commands reach the chosen rows through the base's FMainGrid.
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemMaster);
        // Tab indexes start at 0, so this names the third search page.
        w.PageControl_Search->setTabText(2, QStringLiteral("使用部门"));
    });
}

} // namespace kelvora
