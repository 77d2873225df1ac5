/*
 * Shows reminder items with their counts for a base date, lists the instruments of the chosen
 * item, and maintains the items. ShowWakeUp prepares the window and builds the tree; FormShow then
 * selects the first node to show. BuildTree fills FItems, whose positions the tree nodes carry,
 * and TV_OtherOpationClick reads the chosen item's rows into ADS_Wakeup. Saving a lead, adding,
 * editing and deleting end in rebuildAndSelect, so counts and details are read again.
 * TFrm_WakeUpEdit edits one item through the shared dataset ADSPub and checks its names before a
 * save.
 */
#include "calibration/widgets/wakeupfrm.h"
#include "core/widgets/application.h"

#include "calibration/wakeup.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/widgets/pubdicshow.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>

namespace kelvora {

namespace {

const QString Caption = QStringLiteral("工作提醒");
const QString RetrieveFailed = QStringLiteral("数据检索发生异常，请重新启动软件后重试！");
const QString ProtectedText = QStringLiteral("此提醒项目为系统保护项目，不能更改！");

// Asks the data module at each call, so no copy of the connection is kept at file level.
QSqlDatabase db()
{
    return DM->ADOConnection();
}

} // namespace

// The function-local static is built on the first call. Returning a reference lets the installer
// assign the editor that bbcreatenoticeClick later finds here.
NoticeFromConditionEditor& WakeUpNoticeEditorHook()
{
    static NoticeFromConditionEditor hook;
    return hook;
}

// ---- the window ---------------------------------------------------------------------

TFrm_WakeUp::TFrm_WakeUp(QWidget* parent) : TFrm_BaseMaster(parent)
{
    setObjectName(QStringLiteral("Frm_WakeUp"));
    FFormName = QStringLiteral("Frm_WakeUp");
    FModuleName = QStringLiteral("器具库");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FKeepSize = QStringLiteral("1");
    FRightsFunction = QStringLiteral("工作提醒");
    FBaseDate = Clock::today();

    ADS_Wakeup.setLocalOnly(true);
    // The condition 1<>1 is true for no row, so these statements deliver columns without records.
    ADSPub.setCommandText(QStringLiteral("select * from 到期提醒 where 1<>1"));
    ADS_MeasureNotice.setCommandText(QStringLiteral("select * from 检定通知 where 1<>1"));
    ADS_OutTime.setCommandText(QStringLiteral("select * from 检定通知明细 where 1<>1"));

    // The item tree is the other-attributes page; the other trees are not used.
    PageControl_Search->setTabText(1, QStringLiteral("提醒项目列表"));

    // The quick-search panel holds the date, the item's name and its lead.
    for (QWidget* w : Pan_FasterSearch->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();
    // The cast is unchecked and relies on the base class giving this panel a QHBoxLayout. The
    // base's own quick-search widgets were hidden before the new ones are created, so the new ones
    // stay visible.
    auto* quick = static_cast<QHBoxLayout*>(Pan_FasterSearch->layout());
    auto* dateLabel = new QLabel(QStringLiteral("提醒日期："), Pan_FasterSearch);
    RzDateTimePicker1 = new QDateEdit(Pan_FasterSearch);
    RzDateTimePicker1->setObjectName(QStringLiteral("RzDateTimePicker1"));
    RzDateTimePicker1->setCalendarPopup(true);
    RzDateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Set before dateChanged is connected further down; otherwise the constructor would already
    // build the tree.
    RzDateTimePicker1->setDate(FBaseDate);
    Label3 = new QLabel(QStringLiteral("提醒设置"), Pan_FasterSearch);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("font-weight: bold;"));
    RzPanel1 = new QWidget(Pan_FasterSearch);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    auto* lead = new QHBoxLayout(RzPanel1);
    lead->setContentsMargins(0, 0, 0, 0);
    RzSpinEdit1 = new QSpinBox(RzPanel1);
    RzSpinEdit1->setObjectName(QStringLiteral("RzSpinEdit1"));
    RzSpinEdit1->setRange(0, 99);
    RzComboBox1 = new QComboBox(RzPanel1);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    // The position in this list is the unit code itself: the selection step sets the index from
    // the stored code, and RzButton1Click saves the index.
    RzComboBox1->addItems(WakeupUnitTexts());
    RzButton1 = new QPushButton(QStringLiteral("保存"), RzPanel1);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    lead->addWidget(new QLabel(QStringLiteral("提前提醒"), RzPanel1));
    lead->addWidget(RzSpinEdit1);
    lead->addWidget(RzComboBox1);
    lead->addWidget(RzButton1);
    // Stays hidden until the selection step meets an item that has a lead unit.
    RzPanel1->hide();
    // The positions count spacings as well: label 0, date 1, gap 2, heading 3, gap 4, lead panel
    // 5.
    quick->insertWidget(0, dateLabel);
    quick->insertWidget(1, RzDateTimePicker1);
    quick->insertSpacing(2, 16);
    quick->insertWidget(3, Label3);
    quick->insertSpacing(4, 16);
    quick->insertWidget(5, RzPanel1);
    setTabOrder(RzDateTimePicker1, RzSpinEdit1);
    setTabOrder(RzSpinEdit1, RzComboBox1);
    setTabOrder(RzComboBox1, RzButton1);

    bbcreatenotice = new QAction(QStringLiteral("生成通知单"), this);
    bbcreatenotice->setObjectName(QStringLiteral("bbcreatenotice"));
    bbcreatenotice->setToolTip(QStringLiteral("生成通知单"));
    dxBarManager1->insertAction(bbAdd, bbcreatenotice);

    // The operation codes of "工作提醒"; the base's other commands are not
    // this window's and carry none.
    for (QAction* a : findChildren<QAction*>())
        SetCommandTag(a, OpNone);
    // Must follow the loop that sets OpNone, which would otherwise wipe these codes. FormCreate
    // reads the code of bbEdit back for its rights check.
    const std::pair<QAction*, int> codes[] = {
        {bbitemopation, 1}, {bbcreatenotice, 2}, {bbAdd, 3},   {bbEdit, 4},  {bbDel, 5},
        {bbToExcelNew, 6},  {bbToWord, 7},       {bbToTxt, 8}, {bbToHtml, 9}, {bbPrint, 10}};
    for (const auto& [action, code] : codes)
        SetCommandTag(action, code);
    bbitemopation->setVisible(true);
    for (QAction* a : {bbRefresh, bbFind, bblistfind, bbListFilter, bbDesktop, bbBatchEdit,
                       bbBatchDelete, bb_PrintSel})
        a->setVisible(false);

    connect(RzDateTimePicker1, &QDateEdit::dateChanged, this,
            Guarded(this, &TFrm_WakeUp::RzDateTimePicker1Change));
    connect(RzButton1, &QPushButton::clicked, this, Guarded(this, &TFrm_WakeUp::RzButton1Click));
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_WakeUp::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_WakeUp::bbEditClick));
    connect(bbcreatenotice, &QAction::triggered, this,
            Guarded(this, &TFrm_WakeUp::bbcreatenoticeClick));
    resize(1000, 680);
}

// The items are read before anything in the window changes, so a DbError leaves the old list and
// tree standing. The selection step is not run here; callers do that through SelectNode.
void TFrm_WakeUp::BuildTree()
{
    const WakeupTree tree = BuildWakeupTree(db(), DM->Bast1, WakeupRootCaption,
                                            WakeupNameColumn, WakeupItemsSql, FBaseDate);
    FItems = tree.items;
    // Clearing the tree and setting the current node would emit selection signals while the nodes
    // are half built. The block lasts to the end of the method.
    const QSignalBlocker block(TV_OtherOpation);
    TV_OtherOpation->clear();
    auto* root = new QTreeWidgetItem(TV_OtherOpation, {tree.root.caption});
    // Minus one lies outside FItems, which is how CurrentItem tells the root from an item.
    root->setData(0, Qt::UserRole, -1);
    for (int i = 0; i < FItems.size(); ++i) {
        const WakeupNode& n = FItems[i];
        // An item whose count failed keeps its node, marked in the caption and with the error as
        // tooltip, so it can still be selected and edited.
        auto* node = new QTreeWidgetItem(
            root, {n.error.isEmpty() ? n.caption : n.caption + QStringLiteral("->统计失败")});
        // The node keeps its position in FItems. Children are added in the same order, so absolute
        // index n belongs to FItems[n - 1].
        node->setData(0, Qt::UserRole, i);
        if (!n.error.isEmpty())
            node->setToolTip(0, n.error);
    }
    TV_OtherOpation->expandAll();
    TV_OtherOpation->setCurrentItem(root->childCount() > 0 ? root->child(0) : root);
    UpdateToolButtons();
}

// The pointer leads into FItems and is valid only until the next BuildTree. Handlers that rebuild
// therefore copy the id out first.
const WakeupNode* TFrm_WakeUp::CurrentItem() const
{
    const QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    if (!node)
        return nullptr;
    const int i = node->data(0, Qt::UserRole).toInt();
    return i >= 0 && i < FItems.size() ? &FItems[i] : nullptr;
}

void TFrm_WakeUp::SelectNode(int absoluteIndex)
{
    QTreeWidgetItem* root = TV_OtherOpation->topLevelItem(0);
    if (!root)
        return;
    QTreeWidgetItem* node = root;
    // With five items, index 9 becomes min(9, 5) - 1 = 4, the last child. Zero, a negative index
    // or a tree without items gives the root.
    if (absoluteIndex > 0 && root->childCount() > 0)
        node = root->child(std::min(absoluteIndex, root->childCount()) - 1);
    TV_OtherOpation->setCurrentItem(node);
    // Called directly because setCurrentItem emits no change when the node was already current, as
    // it is for the first item after BuildTree.
    TV_OtherOpationClick();
}

void TFrm_WakeUp::SelectItem(const QString& id)
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].field.id == id) {
            // One is added because absolute index 0 is the root.
            SelectNode(i + 1);
            return;
        }
    // Also the way taken for the empty id passed after adding or deleting. With no items left,
    // SelectNode falls back to the root.
    SelectNode(1);
}

// Reports a failed rebuild itself and then skips the selection step, so callers need not catch
// DbError.
void TFrm_WakeUp::rebuildAndSelect(const QString& id)
{
    try {
        BuildTree();
    } catch (const DbError&) {
        ShowMessageBox(RetrieveFailed);
        return;
    }
    SelectItem(id);
}

void TFrm_WakeUp::setGridColumns()
{
    QList<DBGridColumn> columns{SerialColumn()};
    for (const QString& name : WakeupDetailColumns.split(QLatin1Char(','))) {
        DBGridColumn c;
        c.fieldName = name;
        c.title = name;
        c.width = name == QStringLiteral("计量器具名称") || name == QStringLiteral("规格型号") ? 130 : 100;
        // The two class number columns stay in the grid's column list but are not shown.
        c.visible = name != QStringLiteral("计量器具分类编号") &&
                    name != QStringLiteral("计量器具分类层次编号");
        columns << c;
    }
    // Shown in the designed order: the class after the model (规格型号).
    std::stable_sort(columns.begin() + 1, columns.end(),
                     [](const DBGridColumn& a, const DBGridColumn& b) {
                         // Static, so the text is split only once. A name's position is its sort
                         // key: 规格型号 has 2 and 计量器具分类 has 3. A name not listed would get -1 and
                         // move to the front, behind the serial column, which the sort leaves out.
                         static const QStringList order =
                             QStringLiteral("计量器具编号,计量器具名称,规格型号,计量器具分类,"
                                            "计量器具类别,计量器具种别,使用人员,使用部门,"
                                            "计量器具分类编号,计量器具分类层次编号")
                                 .split(QLatin1Char(','));
                         return order.indexOf(a.fieldName) < order.indexOf(b.fieldName);
                     });
    DBGridEh1->setGridColumns(columns);
}

// Replaces the contents of the instrument list. Reopening with the empty statement drops the old
// rows and sets the columns; the records already read are then appended by column name.
void TFrm_WakeUp::openDetail(const QList<QSqlRecord>& rows)
{
    ADS_Wakeup.close();
    ADS_Wakeup.setFilter(DataFilter());
    ADS_Wakeup.setCommandText(WakeupEmptyDetailSql());
    ADS_Wakeup.open();
    if (rows.isEmpty())
        return;
    QList<int> positions;
    // Finds for each dataset field the column of that name in the first record, or -1. The
    // positions are used for all rows, so the records must share one column order.
    for (int i = 0; i < ADS_Wakeup.fieldCount(); ++i)
        positions << rows.first().indexOf(ADS_Wakeup.field(i).name);
    QList<QVariantList> values;
    values.reserve(rows.size());
    for (const QSqlRecord& r : rows) {
        QVariantList row;
        row.reserve(positions.size());
        // A missing column or a null stays null, and any other value becomes text. With positions
        // {2, -1} a row gets the text of column 2 and then a null.
        for (int p : positions)
            row << (p < 0 || r.isNull(p) ? QVariant() : QVariant(r.value(p).toString()));
        values << row;
    }
    ADS_Wakeup.appendRows(values);
    // Goes back to the top after the rows were appended.
    ADS_Wakeup.first();
}

void TFrm_WakeUp::TV_OtherOpationClick()
{
    const WakeupNode* node = CurrentItem();
    try {
        // The root has no instruments: the lead panel is hidden, the heading returns to its
        // neutral text and the list is emptied.
        if (!node) {
            FExpandedDetail.clear();
            RzPanel1->hide();
            Label3->setText(QStringLiteral("提醒设置"));
            openDetail({});
            return;
        }
        // Filter parts left from the previous item must not narrow the new one, so both they and
        // the dataset's filter are reset.
        FFilterParts = {};
        ADS_Wakeup.setFilter(DataFilter());
        FReportTitle = node->field.name + QStringLiteral(" 提醒报表");
        const QString unit = node->field.leadUnit.trimmed();
        // An empty unit passes as valid and means an item without a lead. Otherwise the text must
        // be a whole number: "1" passes, "x" does not.
        bool unitIsNumber = unit.isEmpty();
        if (!unit.isEmpty())
            unit.toInt(&unitIsNumber);
        QString expanded;
        QList<QSqlRecord> rows;
        QString error;
        // The order matters: with an unreadable unit the detail statement is not run at all.
        // Either failure empties the list, so the previous item's instruments do not stay under
        // the new selection.
        if (!unitIsNumber ||
            !ReadWakeupDetail(db(), DM->Bast1, node->field, FBaseDate, LoginDataScope, &expanded,
                              &rows, &error)) {
            openDetail({});
            ShowMessageBox(RetrieveFailed);
            return;
        }
        if (unit.isEmpty()) {
            RzPanel1->hide();
        } else {
            RzSpinEdit1->setValue(node->field.leadAmount);
            // Codes 0 to 2 select the entry at that position. A code such as 5 gives -1, which
            // shows no unit.
            RzComboBox1->setCurrentIndex(unit.toInt() >= 0 && unit.toInt() < 3 ? unit.toInt() : -1);
            RzPanel1->show();
        }
        Label3->setText(node->field.name);
        // Taken over only after the read succeeded.
        FExpandedDetail = expanded;
        openDetail(rows);
    } catch (const std::exception&) {
        ShowMessageBox(RetrieveFailed);
    }
    UpdateToolButtons();
}

// Depends on whether there are items, not on which node is current. The buttons can thus be
// enabled while the root is selected, so the handlers test CurrentItem for nullptr.
void TFrm_WakeUp::UpdateToolButtons()
{
    const bool items = !FItems.isEmpty();
    for (QAction* a : {bbCopyAdd, bbEdit, bbDel, bbBatchDelete, bbBatchEdit})
        a->setEnabled(items);
}

// Goes through the action, so a double click runs just what the toolbar command runs, and nothing
// while that is hidden or disabled.
void TFrm_WakeUp::GridDblClick()
{
    if (bbitemopation->isVisible() && bbitemopation->isEnabled())
        bbitemopation->trigger();
}

void TFrm_WakeUp::FormCreate()
{
    TFrm_BaseMaster::FormCreate();
    // The lead panel changes the item as 修改 does: without that right it
    // only shows the lead.
    const bool mayEdit = OperationAllowed(FRightsFunction, CommandTag(bbEdit));
    RzButton1->setVisible(mayEdit);
    RzSpinEdit1->setEnabled(mayEdit);
    RzComboBox1->setEnabled(mayEdit);
}

void TFrm_WakeUp::FormShow()
{
    TFrm_BaseMaster::FormShow();
    // Columns and starting node are set on the first show only; a later show keeps what the
    // operator has arranged and selected.
    if (FShown)
        return;
    FShown = true;
    setGridColumns();
    SelectNode(FInitialNode);
}

void TFrm_WakeUp::RzDateTimePicker1Change(const QDate& date)
{
    // Must be set before BuildTree, which counts for this date; the detail read in the selection
    // step uses it too.
    FBaseDate = date;
    try {
        BuildTree();
    } catch (const DbError&) {
        ShowMessageBox(RetrieveFailed);
        return;
    }
    SelectNode(1);
}

void TFrm_WakeUp::RzButton1Click()
{
    const WakeupNode* node = CurrentItem();
    if (!node)
        return;
    // A copy, because the rebuild below replaces FItems and leaves node pointing at nothing.
    const QString id = node->field.id;
    try {
        // With no unit selected the index is -1, which max turns into code 0.
        SaveWakeupLead(db(), id, RzSpinEdit1->value(), std::max(0, RzComboBox1->currentIndex()));
    } catch (const DbError& e) {
        // An item another operator deleted meanwhile: the changed-row text,
        // and the tree as it now stands.
        if (ClassifyDBError(e.error, e.kind) == DbErrorClass::RowChanged) {
            TranslateDBError(e);
            rebuildAndSelect(QString());
            return;
        }
        ShowMessageBox(QStringLiteral("保存错误，请重新启动软件后重试！"));
        return;
    }
    // The item is counted and listed with its new lead at once.
    rebuildAndSelect(id);
    ShowMessageBox(QStringLiteral("保存设置成功！"));
}

void TFrm_WakeUp::bbAddClick()
{
    try {
        ADSPub.close();
        // The statement is set again each time because bbEditClick leaves ADSPub with a statement
        // for one id.
        ADSPub.setCommandText(QStringLiteral("select * from 到期提醒 where 1<>1"));
        ADSPub.open();
    } catch (const DbError&) {
        ShowMessageBox(RetrieveFailed);
        return;
    }
    QString result;
    // The result is not looked at, so the tree is rebuilt after a cancelled entry as well.
    ShowWakeUpEdit(this, &ADSPub, QStringLiteral("增加工作提醒项目"), result, false, true, 2, {});
    // The tree is built again with its first item current.
    rebuildAndSelect(QString());
}

void TFrm_WakeUp::bbEditClick()
{
    const WakeupNode* node = CurrentItem();
    if (!node)
        return;
    const QString id = node->field.id;
    try {
        // The flag in the tree dates from the last build, so the database is asked again when it
        // is not set. When it is set, the query is skipped.
        if (node->field.protectedItem || IsProtectedWakeupItem(db(), id)) {
            ShowMessageBox(ProtectedText);
            return;
        }
        ADSPub.close();
        // The id is bound as a number. Text that is no number becomes 0.
        ADSPub.setCommandText(QStringLiteral("select * from 到期提醒 where id=?"), {id.toInt()});
        ADSPub.open();
    } catch (const DbError&) {
        ShowMessageBox(RetrieveFailed);
        return;
    }
    if (ADSPub.isEmpty()) {
        // Deleted by another operator since the tree was read.
        ShowMessageBox(DBErrorText(DbErrorClass::RowChanged, {}));
        rebuildAndSelect(QString());
        return;
    }
    QString result;
    ShowWakeUpEdit(this, &ADSPub, QStringLiteral("修改工作提醒项目"), result, true, false, 2, {});
    // Selects the same item again, so its count and instruments reflect the edit. If it has
    // vanished meanwhile, the first item is taken.
    rebuildAndSelect(id);
}

void TFrm_WakeUp::bbDelClick()
{
    const WakeupNode* node = CurrentItem();
    if (!node)
        return;
    const QString id = node->field.id;
    try {
        // Tested before the question, so the operator is not asked to confirm a deletion that
        // would then be refused.
        if (node->field.protectedItem || IsProtectedWakeupItem(db(), id)) {
            ShowMessageBox(ProtectedText);
            return;
        }
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("删除失败，请重新启动软件！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除此提醒项目吗？")))
        return;
    try {
        DeleteWakeupItem(db(), id);
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("删除失败，请重新启动软件！"));
        return;
    }
    // The deleted id can no longer be found, so the empty id makes the first item current.
    rebuildAndSelect(QString());
}

// Runs its checks from cheap to costly: a current item, the right to the notice function, the
// item's protection, an installed editor. Only then are the datasets opened and the instrument
// numbers collected.
void TFrm_WakeUp::bbcreatenoticeClick()
{
    const WakeupNode* node = CurrentItem();
    if (!node)
        return;
    if (!FunctionAllowed(FunctionMeasureNotice)) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    if (node->field.protectedItem) {
        ShowMessageBox(QStringLiteral("此提醒项目为系统保护项目，不能生成检定通知单！"));
        return;
    }
    ShowMessageBox(QStringLiteral("系统将自动检索维修检定状态为“正常”的器具！"));
    const NoticeFromConditionEditor& editor = WakeUpNoticeEditorHook();
    if (!editor) {
        ShowMessageBox(NotYetProvidedText());
        return;
    }
    const QString caption = QStringLiteral("增加检定通知");
    DataFilter condition;
    try {
        // Closing and reopening with the statements from the constructor leaves both datasets
        // empty, so rows of an earlier notice do not reach the new one.
        ADS_MeasureNotice.close();
        ADS_MeasureNotice.open();
        ADS_OutTime.close();
        ADS_OutTime.open();
        // The instruments the window read for the item, combined or not.
        QStringList numbers;
        numbers.reserve(ADS_Wakeup.recordCount());
        // Record numbers start at 1 here, so the loop runs up to and including recordCount.
        for (int i = 1; i <= ADS_Wakeup.recordCount(); ++i)
            numbers << ADS_Wakeup.valueAt(i, QStringLiteral("计量器具编号")).toString();
        condition = WakeupNoticeCondition(numbers);
    } catch (const DbError&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return;
    }
    editor(this, &ADS_MeasureNotice, &ADS_OutTime, condition);
    // The list's class filter applies again.
    TV_ItemTypeClick();
}

// ---- the item editor ----------------------------------------------------------------

TFrm_WakeUpEdit::TFrm_WakeUpEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_WakeUpEdit"));
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("项目提醒设置"));
    auto* grid = new QGridLayout(box);
    Edt_Name = new DbEdit(box);
    Edt_Name->setObjectName(QStringLiteral("Edt_Name"));
    Edt_Name->setMaxLength(50);
    SE_Lead = new DbSpinEdit(box);
    SE_Lead->setObjectName(QStringLiteral("SE_Lead"));
    // The same 0 to 99 as the lead panel of the list window, so a lead entered in one can be shown
    // in the other.
    SE_Lead->setRange(0, 99);
    CB_Unit = new QComboBox(box);
    CB_Unit->setObjectName(QStringLiteral("CB_Unit"));
    CB_Unit->addItems(WakeupUnitTexts());
    Edt_Table = new DbEdit(box);
    Edt_Table->setObjectName(QStringLiteral("Edt_Table"));
    // The table name is shown only; InitNewRecord supplies it for a new item.
    Edt_Table->setReadOnly(true);
    Edt_Table->setReadOnlyLink(true);
    Edt_DateField = new DbButtonEdit(box);
    Edt_DateField->setObjectName(QStringLiteral("Edt_DateField"));
    // Typing is blocked: the column name comes from the pick list behind the button.
    Edt_DateField->setReadOnly(true);
    CB_Mail = new DbCheckBox(QStringLiteral("是否邮件提醒"), box);
    CB_Mail->setObjectName(QStringLiteral("CB_Mail"));

    // Blue marks the fields CheckBeforeSave insists on: name, lead and date column.
    auto label = [box](const QString& text, bool required) {
        auto* l = new QLabel(text, box);
        if (required)
            l->setStyleSheet(QStringLiteral("color: blue;"));
        return l;
    };
    grid->addWidget(label(QStringLiteral("提醒项目名称："), true), 0, 0);
    grid->addWidget(Edt_Name, 0, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("提前提醒："), true), 1, 0);
    grid->addWidget(SE_Lead, 1, 1);
    grid->addWidget(CB_Unit, 1, 2);
    grid->addWidget(label(QStringLiteral("提醒项目库："), false), 2, 0);
    grid->addWidget(Edt_Table, 2, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("提醒查询字段："), true), 3, 0);
    grid->addWidget(Edt_DateField, 3, 1, 1, 2);
    grid->addWidget(CB_Mail, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // Chains neighbouring controls pair by pair. The read-only table field is left out.
    const QList<QWidget*> order{Edt_Name, SE_Lead, CB_Unit, Edt_DateField, CB_Mail};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFirstControl = Edt_Name;

    // CB_Unit is missing from these bindings because it is a plain combo box. RecordLoaded fills
    // it from 提前类型, and CheckBeforeSave writes its index back.
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("项目名称"));
    SE_Lead->bind(&DS_BaseMasterEdit, QStringLiteral("提前数"));
    Edt_Table->bind(&DS_BaseMasterEdit, QStringLiteral("表名"));
    Edt_DateField->bind(&DS_BaseMasterEdit, QStringLiteral("查询字段名"));
    CB_Mail->bind(&DS_BaseMasterEdit, QStringLiteral("是否邮件提醒"));
    connect(Edt_DateField, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_DateFieldButtonClick(); }));
    resize(460, 290);
}

// Sets the unit box for an existing record only; for a new one InitNewRecord chooses the unit.
void TFrm_WakeUpEdit::RecordLoaded(bool adding)
{
    if (adding || !FDataSet)
        return;
    const QString text = WakeupUnitText(FDataSet->text(QStringLiteral("提前类型")));
    // An empty text, or one not in the list, leaves nothing selected, and CheckBeforeSave then
    // asks for a unit.
    CB_Unit->setCurrentIndex(text.isEmpty() ? -1 : int(WakeupUnitTexts().indexOf(text)));
}

// Runs the base's defaults first, then fills in a combined item on the register with its column
// list and default statements. Name and date column are not set here; the operator enters them
// before CheckBeforeSave lets the item through.
void TFrm_WakeUpEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEditNew::InitNewRecord(result);
    if (!FDataSet)
        return;
    DataSet& ds = *FDataSet;
    // The id comes from the database's key when the row is written.
    ds.setValue(QStringLiteral("提前数"), 1);
    // Set on the control, not in the dataset: the unit reaches the record only in CheckBeforeSave.
    CB_Unit->setCurrentIndex(0);
    ds.setValue(QStringLiteral("表名"), QStringLiteral("器具库"));
    ds.setValue(QStringLiteral("组合类型"), true);
    ds.setValue(QStringLiteral("字段名"), WakeupDetailColumns);
    ds.setValue(QStringLiteral("统计语句"), WakeupDefaultCountSql(DM->Bast1));
    ds.setValue(QStringLiteral("查询语句"), WakeupDefaultDetailSql(DM->Bast1));
    ds.setValue(QStringLiteral("是否邮件提醒"), true);
    ds.setValue(QStringLiteral("系统保护"), false);
}

// Leaves result empty when all checks pass and sets "-1" at the first one that fails. Unit and
// protection flag are written to the record on the way, since no control is bound to them.
void TFrm_WakeUpEdit::CheckBeforeSave(QString& result)
{
    result.clear();
    if (!FDataSet)
        return;
    DataSet& ds = *FDataSet;
    // Shows the reason and moves the focus to the control to correct. It returns nothing, so a
    // check can refuse and leave the method in one statement.
    auto refuse = [&result](const QString& text, QWidget* control) {
        ShowMessageBox(text);
        control->setFocus();
        result = QStringLiteral("-1");
    };
    if (ds.isBlank(QStringLiteral("项目名称")))
        return refuse(QStringLiteral("项目名称不能为空！"), Edt_Name);
    if (CB_Unit->currentIndex() < 0)
        return refuse(QStringLiteral("提醒的单位不能为空！"), CB_Unit);
    if (ds.isBlank(QStringLiteral("提前数")))
        return refuse(QStringLiteral("提醒的提前量不能为空！"), SE_Lead);
    // The index is stored as text, for example "2" for the third unit, the form the list window
    // converts back to a number.
    ds.setValue(QStringLiteral("提前类型"), QString::number(CB_Unit->currentIndex()));
    // Items edited here are unprotected, as bbEditClick turns protected ones away before the
    // editor opens.
    ds.setValue(QStringLiteral("系统保护"), false);
    if (ds.isBlank(QStringLiteral("查询字段名")))
        return refuse(QStringLiteral("提醒查询字段不能为空！"), Edt_DateField);
    // The names a combined item puts into its statements must be the
    // register's, as the field table lists them.
    try {
        ReminderIdentifierCheck check(connection());
        QString error;
        if (!check.check(ds.text(QStringLiteral("表名")), ds.text(QStringLiteral("字段名")),
                         ds.text(QStringLiteral("查询字段名")), &error))
            return refuse(error, Edt_DateField);
    } catch (const DbError& e) {
        // The general text appears only when TranslateDBError returns false, so the operator does
        // not get two messages for one error.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        result = QStringLiteral("-1");
    }
}

void TFrm_WakeUpEdit::Edt_DateFieldButtonClick()
{
    if (!FDataSet)
        return;
    QString result;
    QStringList values;
    try {
        PickFromSql(WakeupDateColumnsSql, {}, QStringLiteral("标题名"), {QStringLiteral("列名")},
                    result, values);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return;
    }
    // A pick without the result "0", or without a value, leaves the present column name untouched.
    if (result != QLatin1String("0") || values.isEmpty())
        return;
    // The record may still be in browse state, since pressing the button types nothing into a
    // bound control.
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(QStringLiteral("查询字段名"), values.first());
}

// ---- show routines ------------------------------------------------------------------

QString ShowWakeUp(int treeIndex)
{
    // Prepares the window in a callback: today's date, an open but empty detail dataset for the
    // grid, then the tree. The starting node is only noted here, and FormShow selects it.
    return ShowListWindow<TFrm_WakeUp>(Caption, 4, 1, [treeIndex](TFrm_WakeUp& w) {
        w.FBaseDate = Clock::today();
        {
            // Without the block, a changed date would run RzDateTimePicker1Change, which builds
            // the tree and selects an item before the detail dataset is open.
            const QSignalBlocker block(w.RzDateTimePicker1);
            w.RzDateTimePicker1->setDate(w.FBaseDate);
        }
        w.ADS_Wakeup.setCommandText(WakeupEmptyDetailSql());
        w.ADS_Wakeup.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Wakeup);
        w.BuildTree();
        w.FInitialNode = treeIndex;
    });
}

// Only appending decides between a new and an existing record; editing is accepted but has no
// effect.
void ShowWakeUpEdit(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                    bool editing, bool appending, int editType, const QStringList& requiredFields)
{
    Q_UNUSED(editing);
    result = ShowRecordEditor<TFrm_WakeUpEdit>(owner, caption, editType, dataSet, requiredFields,
                                               appending);
}

} // namespace kelvora
