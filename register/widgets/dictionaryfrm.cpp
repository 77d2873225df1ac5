/*
 * Runs the dictionary window, a tree of items beside an editable grid of the chosen item's values,
 * and the list and editor of instrument kinds that open from one of its nodes. A change of tree
 * node first settles the pending row, then openValues sets m_item and reopens ADS_Values for it.
 * Those two must stay in step, because new rows take their parent and group from m_item.
 * savePending is the shared gate for unsaved edits, and its callers decide what a refused save
 * means. Kinds live in a table of their own and are edited through EditItemClass.
 */
#include "register/widgets/dictionaryfrm.h"
#include "core/widgets/application.h"
#include "register/widgets/treewindowparts.h"

#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "core/widgets/pubdicshow.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMultiHash>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kelvora {

namespace {

// newNode writes the group under this role in column 0 and NodeData reads it back from there, so
// the two must change together.
constexpr int GroupRole = TreeNodeOwnRole;

const QString ContentField = QStringLiteral("内容");
const QString LockedField = QStringLiteral("系统锁定");

// The node comes back without a parent; the caller must add it to the tree, which then owns it.
QTreeWidgetItem* newNode(const DictionaryNodeData& d)
{
    auto* node = new QTreeWidgetItem;
    WriteTreeNodeRow(node, d);
    node->setData(0, GroupRole, d.group);
    return node;
}

// Looks at the dataset's current row, so the caller must be on the row it means; a null lock value
// counts as unlocked.
bool isLocked(const DataSet& ds)
{
    return ds.value(LockedField).toBool();
}

} // namespace

// ---- the dictionary window ------------------------------------------------------------

TFrm_DataDictionary::TFrm_DataDictionary(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_DataDictionary"));
    setWindowTitle(QStringLiteral("数据字典维护"));
    // No border icons: the window closes through its own command.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const TreeWindowFrame frame =
        BuildTreeWindowFrame(this, {QStringLiteral("TreeViewMain"), 2, {260, 520}});
    ToolBar = frame.toolBar;
    TreeViewMain = frame.tree;
    bbAdd = AddTreeCommand(ToolBar, "bbAdd", QStringLiteral("增加"), this,
                           &TFrm_DataDictionary::bbAddClick);
    bbEdit = AddTreeCommand(ToolBar, "bbEdit", QStringLiteral("修改"), this,
                            &TFrm_DataDictionary::bbEditClick);
    bbSave = AddTreeCommand(ToolBar, "bbSave", QStringLiteral("保存"), this,
                            &TFrm_DataDictionary::bbSaveClick);
    bbDelete = AddTreeCommand(ToolBar, "bbDelete", QStringLiteral("删除"), this,
                              &TFrm_DataDictionary::bbDeleteClick);
    bbCancel = AddTreeCommand(ToolBar, "bbCancel", QStringLiteral("取消"), this,
                              &TFrm_DataDictionary::bbCancelClick);
    ToolBar->addSeparator();
    bbGenerate = AddTreeCommand(ToolBar, "bbGenerate", QStringLiteral("自动生成"), this,
                                &TFrm_DataDictionary::bbGenerateClick);
    ToolBar->addSeparator();
    bbClose = AddTreeCommand(ToolBar, "bbClose", QStringLiteral("关闭"), this, &QDialog::reject);
    // Stays off until TreeViewMainClick finds an item with autoFill. bbDeleteClick also reads this
    // state to decide whether a value's use must be checked.
    bbGenerate->setEnabled(false);

    QWidget* right = frame.right;
    QVBoxLayout* rightLayout = frame.rightLayout;
    Lbl_Header = new QLabel(right);
    Lbl_Header->setObjectName(QStringLiteral("Lbl_Header"));
    QFont bold = Lbl_Header->font();
    bold.setBold(true);
    Lbl_Header->setFont(bold);
    rightLayout->addWidget(Lbl_Header);
    DBGridValues = new DBGridEh(right);
    DBGridValues->setObjectName(QStringLiteral("DBGridValues"));
    DBGridValues->setToolTip(QStringLiteral("按回车可以继续添加，其中系统锁定数据不能修改"));
    DBGridValues->setTitleButtons(false);
    DBGridColumn content;
    content.fieldName = ContentField;
    content.title = ContentField;
    content.width = 300;
    DBGridColumn locked;
    locked.fieldName = LockedField;
    locked.title = LockedField;
    locked.width = 80;
    // The lock is shown but cannot be switched from the grid; new rows get theirs from the
    // newRecord handler below.
    locked.readOnly = true;
    locked.alignment = Qt::AlignCenter;
    DBGridValues->setGridColumns({content, locked});
    DBGridValues->setEditable(true);
    DBGridValues->setDataSet(&ADS_Values);
    rightLayout->addWidget(DBGridValues, 1);
    Lbl_Hint = new QLabel(QStringLiteral("按回车可以继续添加"), right);
    rightLayout->addWidget(Lbl_Hint);

    // The parent id 0 only fills the parameter; openValues puts in the item's sysid before it
    // opens the dataset.
    ADS_Values.setCommandText(
        QStringLiteral("select * from 数据字典表 where parid = ? order by sysid"), {0});
    // Aborting here leaves the dataset out of its editing state, which is how bbEditClick learns
    // that the row may not be changed.
    connect(&ADS_Values, &DataSet::beforeEdit, this, [](DataSet* ds, bool* abort) {
        // A locked value is never changed.
        if (isLocked(*ds))
            *abort = true;
    });
    // With item 12 selected, an appended row gets parid 12, so the statement in openValues finds
    // it at the next read.
    connect(&ADS_Values, &DataSet::newRecord, this, [this](DataSet* ds) {
        // What the operator adds is a value of the selected item, never an
        // item of its own.
        ds->setValue(QStringLiteral("parid"), m_item.sysid);
        ds->setValue(QStringLiteral("类别"), m_item.group);
        ds->setValue(QStringLiteral("数据标志"), true);
        ds->setValue(LockedField, false);
    });
    // The grid's keys and those of its cell editor: Enter in either appends.
    qApp->installEventFilter(this);

    // Follows the current item rather than mouse clicks, so keyboard moves and setCurrentItem in
    // the code load the values too.
    connect(TreeViewMain, &QTreeWidget::currentItemChanged, this,
            Guarded([this] { TreeViewMainClick(); }));
    resize(800, 560);
}

// The filter sits on the application and reads DBGridValues, so it is taken off before the child
// widgets are destroyed.
TFrm_DataDictionary::~TFrm_DataDictionary()
{
    qApp->removeEventFilter(this);
}

// The root only carries a caption. Items with parid 0 go directly below it, the one level
// itemSelected accepts. Making the root current at the end runs TreeViewMainClick, which leaves
// the right side empty.
void TFrm_DataDictionary::FormCreate()
{
    TreeViewMain->clear();
    DictionaryNodeData root;
    root.name = QStringLiteral("请选择您要维护的数据项目");
    QTreeWidgetItem* rootNode = newNode(root);
    TreeViewMain->addTopLevelItem(rootNode);
    LoadDictionaryTree(0, rootNode);
    rootNode->setExpanded(true);
    TreeViewMain->setCurrentItem(rootNode);
}

// Groups the rows by parid, then descends from the given parent. With rows 1 and 2 under 0 and row
// 5 under 1, add(0) places 1, then 5 below it, then 2. A row whose chain of parents does not lead
// to the starting parid is not shown. Database errors pass to the caller.
void TFrm_DataDictionary::LoadDictionaryTree(int parid, QTreeWidgetItem* parentNode)
{
    // One statement; the items are placed below their parents in memory.
    const QList<DictionaryItem> items =
        ReadDictionaryItems(DM->ADOConnection(), LoginMeasurePopedomFlag);
    QMultiHash<int, DictionaryItem> byParent;
    for (const DictionaryItem& item : items)
        byParent.insert(item.parid, item);
    QSet<int> placed;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(int, QTreeWidgetItem*)> add = [&](int parent, QTreeWidgetItem* node) {
        QList<DictionaryItem> children = byParent.values(parent);
        // QMultiHash does not keep the order of the statement, so siblings are sorted by sysid
        // here.
        std::sort(
            children.begin(), children.end(),
            [](const DictionaryItem& a, const DictionaryItem& b) { return a.sysid < b.sysid; });
        for (const DictionaryItem& item : children) {
            if (placed.contains(item.sysid))
                continue; // a damaged table whose parids form a cycle
            // Marked before descending, so a row that leads back to itself, such as sysid 0 with
            // parid 0, is already known when it is met again and the recursion ends.
            placed.insert(item.sysid);
            QTreeWidgetItem* child = newNode({item.sysid, item.parid, item.name, item.group});
            node->addChild(child);
            add(item.sysid, child);
        }
    };
    add(parid, parentNode);
}

// The reverse of newNode: the shared row fields come from the tree helper, the group from its own
// role.
DictionaryNodeData TFrm_DataDictionary::NodeData(const QTreeWidgetItem* node)
{
    DictionaryNodeData d = ReadTreeNodeRow<DictionaryNodeData>(node);
    if (node)
        d.group = node->data(0, GroupRole).toString();
    return d;
}

// True only for a node directly below the root: the root has no parent and a deeper node has a
// grandparent. The values must be open as well, so an item whose read failed does not count as
// selected.
bool TFrm_DataDictionary::itemSelected() const
{
    const QTreeWidgetItem* node = TreeViewMain->currentItem();
    return node && node->parent() && !node->parent()->parent() && ADS_Values.isActive();
}

// Returns true when nothing is left to save and false when the row is still pending, after the
// operator has been told. On false, bbAddClick stops, a change of item drops the row, and done
// asks.
bool TFrm_DataDictionary::savePending()
{
    // Closed first, keeping the typed text, so that the row is judged and posted with what the
    // operator sees in the cell.
    DBGridValues->closeCellEditor(false);
    if (!ADS_Values.isEditing())
        return true;
    // Only an appended row is dropped this way, and spaces alone count as blank. A stored row
    // whose text was emptied goes on to post.
    if (ADS_Values.state() == DataSet::Insert &&
        ADS_Values.text(ContentField).trimmed().isEmpty()) {
        ADS_Values.cancel(); // an appended row left blank is no value
        return true;
    }
    try {
        return ADS_Values.post();
    } catch (const DbError& e) {
        // The general message appears only when TranslateDBError returns false.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重试！"));
    } catch (const DataSetError& e) {
        ShowMessageBox(e.text());
    }
    return false;
}

// Also serves to read the current item again, when called with m_item itself. A failed open throws
// with m_item already set, so the caller has to deal with the closed grid.
void TFrm_DataDictionary::openValues(const DictionaryNodeData& item)
{
    m_item = item;
    ADS_Values.close();
    ADS_Values.setCommandText(
        QStringLiteral("select * from 数据字典表 where parid = ? order by sysid"), {item.sysid});
    ADS_Values.open();
}

void TFrm_DataDictionary::TreeViewMainClick()
{
    // done clears the tree while closing, which changes the current item; nothing may be saved or
    // loaded then.
    if (m_closing)
        return;
    // m_item still names the previous item here, so its row must be settled before anything below
    // replaces it. The tree has already moved on, so a row that cannot be saved is dropped.
    if (!savePending())
        ADS_Values.cancel();
    QTreeWidgetItem* node = TreeViewMain->currentItem();
    const bool topItem = node && node->parent() && !node->parent()->parent();
    // Closing the dataset makes itemSelected false, which turns off adding, generating and the
    // grid's keys until an item is chosen.
    if (!topItem) {
        ADS_Values.close();
        m_item = {};
        Lbl_Header->clear();
        bbGenerate->setEnabled(false);
        return;
    }
    const DictionaryNodeData data = NodeData(node);
    // This item's entries are not dictionary values but rows of 器具种别, so its node opens the kinds
    // list instead of filling the grid.
    if (data.name == ItemKindsItem) {
        ADS_Values.close();
        m_item = {};
        Lbl_Header->clear();
        bbGenerate->setEnabled(false);
        ShowItemClass();
        // The next item is shown as if it had been clicked: once the click
        // that opened the kinds list has finished selecting, so that the
        // highlight moves with it.
        const QPersistentModelIndex clicked = TreeViewMain->currentIndex();
        // The persistent index turns invalid if the tree is rebuilt before the timer fires, and
        // passing this as context drops the call if the window is gone. Setting the index runs
        // TreeViewMainClick again, now for the next node.
        QTimer::singleShot(0, this, [this, clicked] {
            if (!clicked.isValid())
                return;
            const QModelIndex next = TreeViewMain->indexBelow(clicked);
            if (next.isValid())
                TreeViewMain->selectionModel()->setCurrentIndex(
                    next, QItemSelectionModel::ClearAndSelect);
        });
        return;
    }
    // The item is read afresh because autoFill is not kept in the node. If its row is gone, the
    // optional is empty and the generate command stays off.
    try {
        const std::optional<DictionaryItem> item =
            ReadDictionaryItem(DM->ADOConnection(), data.sysid);
        openValues(data);
        Lbl_Header->setText(QStringLiteral("编辑") + data.name);
        bbGenerate->setEnabled(item && item->autoFill);
    } catch (const DbError& e) {
        // A closed dataset keeps the previous item's rows from being edited under the new node.
        ADS_Values.close();
        bbGenerate->setEnabled(false);
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("读取数据失败，请重新启动软件后重试！"));
    }
}

// Serves the button and the Enter key alike. On a filled new row it saves and appends another; on
// a blank one savePending cancels the row and a fresh one takes its place.
void TFrm_DataDictionary::bbAddClick()
{
    if (!ADS_Values.isActive() || !itemSelected())
        return;
    if (!savePending())
        return;
    DBGridValues->setFocus();
    ADS_Values.append();
    // recNo counts from 1 and model rows from 0, so record 5 is row 4. Column 0 is the content
    // column.
    const QModelIndex cell = DBGridValues->model()->index(ADS_Values.recNo() - 1, 0);
    DBGridValues->setCurrentIndex(cell);
    DBGridValues->edit(cell);
}

void TFrm_DataDictionary::bbEditClick()
{
    // A row already being edited is left as it is, so a second click does not start the edit
    // again.
    if (!ADS_Values.isActive() || ADS_Values.isEmpty() || ADS_Values.isEditing())
        return;
    ADS_Values.edit();
    if (!ADS_Values.isEditing())
        return; // a locked value
    const QModelIndex cell = DBGridValues->model()->index(ADS_Values.recNo() - 1, 0);
    DBGridValues->setFocus();
    DBGridValues->setCurrentIndex(cell);
    DBGridValues->edit(cell);
}

void TFrm_DataDictionary::bbSaveClick()
{
    // The result is not needed: a refused save has shown its message and the row stays in editing.
    savePending();
}

void TFrm_DataDictionary::bbCancelClick()
{
    // Here true discards the typed text, where savePending passes false to keep it; the row's
    // other changes go with the cancel below.
    DBGridValues->closeCellEditor(true);
    ADS_Values.cancel();
}

// A row not yet stored is simply dropped. A stored one is checked and confirmed on the grid's
// copy, then checked again on the stored row in the same savepoint as the delete.
void TFrm_DataDictionary::bbDeleteClick()
{
    if (!ADS_Values.isActive() || ADS_Values.isEmpty())
        return;
    DBGridValues->closeCellEditor(true);
    if (ADS_Values.state() == DataSet::Insert) {
        ADS_Values.cancel();
        return;
    }
    // Undoes unsaved changes first, so the lock and use checks below see the text as it was read
    // and not a half-made edit.
    ADS_Values.cancel();
    const QString lockedText = QStringLiteral("系统锁定，不能删除！");
    const QString inUseQuestion = QStringLiteral("该数据已经在器具台帐中使用，确实要删除吗？");
    if (isLocked(ADS_Values)) {
        ShowMessageBox(lockedText);
        return;
    }
    const QSqlDatabase db = DM->ADOConnection();
    // The button is enabled just for items with autoFill, so its state stands for that flag here.
    const bool checksUse = bbGenerate->isEnabled();
    const QString item = m_item.name;
    try {
        // Remembers that the in-use question has been put, so that an operator who agreed is not
        // asked again in the loop.
        bool warned = checksUse && DictionaryValueInUse(db, item, ADS_Values.text(ContentField));
        if (!AskOkCancel(warned ? inUseQuestion : QStringLiteral("确实要删除吗？")))
            return;
        // The rules again, after the confirmation, by the value as stored:
        // another operator may have locked it, changed its text or put it
        // to use in the register meanwhile. A use the operator was not
        // asked about is asked now, outside the write part.
        for (;;) {
            // There are at most two passes. If the stored text proves to be in use and no warning
            // was given, the first pass rolls back, asks and sets warned; the second cannot take
            // that branch and ends in the refusal for a lock or in the delete.
            Savepoint part(db);
            const QSqlRecord stored =
                RequireStoredRow(db, QStringLiteral("数据字典表"), QStringLiteral("sysid"),
                                 ADS_Values.value(QStringLiteral("sysid")),
                                 {ContentField, LockedField}, true);
            if (stored.value(LockedField).toBool()) {
                // Rolled back before the message, so the transaction part does not stay open while
                // the box waits for the operator.
                part.rollback();
                ShowMessageBox(lockedText);
                openValues(m_item);
                return;
            }
            if (!warned && checksUse &&
                DictionaryValueInUse(db, item, stored.value(ContentField).toString())) {
                part.rollback();
                warned = true;
                if (!AskOkCancel(inUseQuestion))
                    return;
                continue;
            }
            ADS_Values.remove();
            part.commit();
            return;
        }
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
        // The grid's copy no longer matches the table, so the values are read again.
        if (IsRowChangedError(e))
            openValues(m_item);
    }
}

// Fills the selected item's values from the register and reports how many were new. The fill and
// the later reread fail separately: the first ends the command, the second does not.
void TFrm_DataDictionary::bbGenerateClick()
{
    if (!bbGenerate->isEnabled() || !itemSelected())
        return;
    const QString name = m_item.name;
    if (!AskOkCancel(QStringLiteral("系统将根据台帐中的“") + name +
                     QStringLiteral("”数据，自动生成该项目字典信息！是否继续此操作？")))
        return;
    const QString failed = QStringLiteral("从器具台帐中自动生成“") + name +
                           QStringLiteral("”信息操作发生未知异常，请重新启动软件后重试！");
    // The grid is read again after the fill, so an unsaved row has to be settled now; one that
    // cannot be saved is dropped.
    if (!savePending())
        ADS_Values.cancel();
    DictionaryFillOutcome outcome;
    try {
        const std::optional<DictionaryItem> item =
            ReadDictionaryItem(DM->ADOConnection(), m_item.sysid);
        if (item)
            outcome = FillDictionaryFromRegister(DM->ADOConnection(), *item);
    } catch (const DbError&) {
        outcome.ok = false;
    }
    if (!outcome.ok) {
        ShowMessageBox(failed);
        return;
    }
    // The fill has succeeded by now, so an error here is shown by itself and the message with the
    // count still follows.
    try {
        openValues(m_item);
    } catch (const DbError& e) {
        // The values are stored; the grid shows them when the item is chosen again.
        ShowReadFailure(e);
    }
    ShowMessageBox(QStringLiteral("系统生成“") + name + QStringLiteral("”信息完成，共发现") +
                   QString::number(outcome.count) + QStringLiteral("条新数据！"));
}

// Being installed on the application, it sees events of every object and must pick out its own:
// keys in widgets inside the grid, then keys and focus loss of the grid itself. Returning true
// swallows the event.
bool TFrm_DataDictionary::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched != DBGridValues && watched->isWidgetType() &&
        DBGridValues->isAncestorOf(static_cast<QWidget*>(watched))) {
        // Enter in a cell's editor keeps the value, saves the row and goes
        // on with a new one, as Enter on the grid does.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both the main and the keypad Enter count. With Ctrl or Alt held, the key goes to the
        // editor like other keys.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            DBGridValues->isEditingCell() && itemSelected()) {
            bbAddClick();
            return true;
        }
        return false;
    }
    if (watched == DBGridValues) {
        if (event->type() == QEvent::KeyPress) {
            if (!itemSelected())
                return true; // no item: the grid takes no keys
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                bbAddClick();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the grid saves; its own cell editor is no leaving.
            QWidget* focus = QApplication::focusWidget();
            // No focus widget at all, as when another application becomes active, also counts as
            // leaving, so the row is saved then too.
            if (!focus || !DBGridValues->isAncestorOf(focus))
                savePending();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog's accept and reject both end here, so the close command and Escape pass the same check.
// Returning without calling QDialog::done keeps the window open.
void TFrm_DataDictionary::done(int result)
{
    if (!m_closing) {
        // A value that cannot be written keeps the window open unless the
        // operator drops it.
        if (!savePending() &&
            !AskOkCancel(QStringLiteral("修改的数据没有保存，是否放弃修改？")))
            return;
        // Set before the tree is cleared, because clearing changes the current item and would run
        // TreeViewMainClick; it also lets a repeated call skip the cleanup.
        m_closing = true;
        ADS_Values.cancel();
        ADS_Values.close();
        // The edit windows read the dictionary from the data module.
        if (DM)
            DM->OpenDictionary();
        TreeViewMain->clear();
    }
    QDialog::done(result);
}

void ShowDataDictionary()
{
    ShowTreeWindow<TFrm_DataDictionary>(QStringLiteral("数据字典维护"));
}

// ---- the kinds list -------------------------------------------------------------------

TFrm_ItemClass::TFrm_ItemClass(QWidget* parent) : TFrm_BaseMaster(parent)
{
    for (QAction* a : {bbPrint, bbDesktop, bbBatchEdit})
        a->setVisible(false);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemClass::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_ItemClass::bbEditClick));
    ADS_ItemClass.setCommandText(QStringLiteral("select * from 器具种别 order by sysid"));
    // The list keeps its designed size.
    FKeepSize = QStringLiteral("1");
    resize(900, 600);
}

void TFrm_ItemClass::LoadOtherAttributeTree()
{
    FOtherItems = {ItemCategoryItem};
    // The statement ends open at the item name, to be completed from FOtherItems. It joins the
    // table to itself: a is the item's row, b its values, with b.parid equal to a.sysid.
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
}

void TFrm_ItemClass::TV_OtherOpationClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    // Replaces just this part of the filter, so a new category takes the place of the last one and
    // the other parts stay. Without a current node the part is empty.
    FFilterParts[1] = node ? DataFilter::compare(QStringLiteral("器具类别名称"),
                                                 DataFilter::Op::Equal, node->text(0))
                           : DataFilter();
    applyFilterSafely();
}

void TFrm_ItemClass::bbAddClick()
{
    EditItemClass(this, &ADS_ItemClass, QStringLiteral("增加器具种别"),
                  {QStringLiteral("器具类别名称"), QStringLiteral("器具种别")}, true);
}

void TFrm_ItemClass::bbEditClick()
{
    // An empty list has no current row for the editor to work on.
    if (ADS_ItemClass.isEmpty())
        return;
    EditItemClass(this, &ADS_ItemClass, QStringLiteral("修改器具种别"),
                  {QStringLiteral("器具类别名称"), QStringLiteral("器具种别")}, false);
}

void ShowItemClass()
{
    ShowListWindow<TFrm_ItemClass>(QStringLiteral("计量器具种别"), 4, 0, [](TFrm_ItemClass& w) {
        // Closing first forces a fresh read if the dataset is already open, so the list shows the
        // rows as now stored.
        w.ADS_ItemClass.close();
        w.ADS_ItemClass.open();
        w.FModuleName = QStringLiteral("器具种别");
        w.FReportTitle = QStringLiteral("器具种别报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemClass);
        w.LoadOtherAttributeTree();
    });
}

// ---- the kind editor ------------------------------------------------------------------

TFrm_ItemClassEdit::TFrm_ItemClassEdit(QWidget* parent) : TFrm_BaseMasterEditMeasure(parent)
{
    RzGroupBoxDefault->setTitle(QStringLiteral("器具种别"));
    auto* form = new QFormLayout(RzGroupBoxDefault);
    Edt_Category = new DbButtonEdit(RzGroupBoxDefault);
    Edt_Category->setObjectName(QStringLiteral("Edt_Category"));
    Edt_Kind = new DbEdit(RzGroupBoxDefault);
    Edt_Kind->setObjectName(QStringLiteral("Edt_Kind"));
    // Both are required: blue labels.
    for (const auto& [text, field] :
         {std::pair<QString, QWidget*>{QStringLiteral("器具类别："), Edt_Category},
          {QStringLiteral("器具种类名称："), Edt_Kind}}) {
        auto* l = new QLabel(text, RzGroupBoxDefault);
        l->setStyleSheet(QStringLiteral("color: blue;"));
        form->addRow(l, field);
    }
    connect(Edt_Category, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_CategoryButtonClick(); }));
    FFirstControl = Edt_Category;
    // Comes last because it needs both edit controls to exist.
    bindControls();
}

void TFrm_ItemClassEdit::bindControls()
{
    Edt_Category->bind(&DS_BaseMasterEdit, QStringLiteral("器具类别名称"));
    Edt_Kind->bind(&DS_BaseMasterEdit, QStringLiteral("器具种别"));
}

// Gives the picked category, or nothing when the choice was not completed or the read failed; a
// failure has already been reported here, so the caller needs no message of its own.
std::optional<QString> PickItemCategory()
{
    QString result;
    QStringList values;
    try {
        PickFromSql(DictionaryValuesStatement(), {ItemCategoryItem}, QStringLiteral("内容"),
                    {QStringLiteral("内容")}, result, values);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return std::nullopt;
    }
    // "0" is the result of a completed choice. Only one column was asked for, so the first value
    // is the category.
    if (result != QLatin1String("0") || values.isEmpty())
        return std::nullopt;
    return values.first();
}

void TFrm_ItemClassEdit::Edt_CategoryButtonClick()
{
    const std::optional<QString> picked = PickItemCategory();
    if (!picked || !FDataSet)
        return;
    // Written to the record rather than to the control, which is bound to this same field. Before
    // SetDataSet there is no record to write to, hence the check above.
    FDataSet->setValue(QStringLiteral("器具类别名称"), *picked);
}

// Returns "-1" when the editor could not be created, otherwise what RunStartedEditor returns. The
// editor lives only for this call.
QString EditItemClass(QDialog* owner, DataSet* dataSet, const QString& title,
                      const QStringList& requiredFields, bool adding)
{
    std::unique_ptr<TFrm_ItemClassEdit> editor =
        CreateFormOrSay<TFrm_ItemClassEdit>(EditorCreateFailedText(title));
    if (!editor)
        return QStringLiteral("-1");
    editor->FOwnerForm = owner;
    editor->SetFormCaption(title);
    editor->SetEditType(0);
    editor->FRequiredFields = requiredFields;
    // The callback attaches the dataset before starting the record, since StartRecord works on the
    // attached dataset. It captures locals by reference, so it must not be kept beyond this call.
    return RunStartedEditor(*editor, dataSet, adding, [&] {
        editor->SetDataSet(dataSet);
        editor->StartRecord(adding);
    });
}

} // namespace kelvora
