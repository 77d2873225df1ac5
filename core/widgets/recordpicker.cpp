/*
 * Lets the user pick records by moving rows between two grids: candidates opened from a caller's
 * statement in the upper one, the caller's own data set in the lower one. PickRecords drives it in
 * a fixed order: SetSubject words the window, Prepare fills trees and grids, RunModal runs it, and
 * FResult is handed back. Tree clicks and the quick search store their conditions in FFilterParts,
 * which ApplyFilter puts on ADS_Select together. The advanced and department queries set a filter
 * on ADS_Select directly, so the next ApplyFilter replaces theirs.
 */
#include "core/widgets/recordpicker.h"
#include "core/widgets/application.h"

#include "core/messages.h"
#include "core/recordpick.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"
#include "core/widgets/treepickers.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString PickFailedText = QStringLiteral("选取数据失败，请重新启动软件后重试！");
const QString PickModule = QStringLiteral("器具库");

// Record numbers count from 1: three records give 1, 2, 3, and an empty set gives an empty list.
// The list is complete before moveRows starts, so rows leaving the set cannot upset the loop.
QList<int> allRecNos(const DataSet& ds)
{
    QList<int> nos;
    nos.reserve(ds.recordCount());
    for (int i = 1; i <= ds.recordCount(); ++i)
        nos << i;
    return nos;
}

} // namespace

// Builds the widgets and connections but loads no data: the trees stay empty and DBGridEh2 has no
// data set until Prepare has run.
TFrm_PubCustomerSel::TFrm_PubCustomerSel(QWidget* parent) : TFrm_BaseSelectDis(parent)
{
    SetDialogCaption(QStringLiteral("请选择器具"));

    // The left panel: the class tree and the other-attribute tree.
    auto* left = new QVBoxLayout(RzPanel5);
    left->setContentsMargins(5, 5, 5, 5);
    PageControl_Search = new QTabWidget(RzPanel5);
    PageControl_Search->setObjectName(QStringLiteral("PageControl_Search"));
    PageControl_Search->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 75px; }"));
    auto makeTree = [this](const char* name) {
        auto* t = new QTreeWidget(PageControl_Search);
        t->setObjectName(QLatin1String(name));
        t->setHeaderHidden(true);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return t;
    };
    TV_ItemType = makeTree("TV_ItemType");
    TV_OtherOpation = makeTree("TV_OtherOpation");
    PageControl_Search->addTab(TV_ItemType, QStringLiteral("器具分类"));
    PageControl_Search->addTab(TV_OtherOpation, QStringLiteral("其他属性"));
    left->addWidget(PageControl_Search);

    auto* right = new QVBoxLayout(clientArea);
    right->setContentsMargins(4, 0, 0, 0);

    // Quick search and the query menu.
    RzGroupBox1 = new QGroupBox(QStringLiteral("快速查找"), clientArea);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    auto* quick = new QHBoxLayout(RzGroupBox1);
    quick->setContentsMargins(6, 2, 6, 4);
    Label1 = new QLabel(QStringLiteral("快速查找器具："), RzGroupBox1);
    RzRadioButton1 = new QRadioButton(QStringLiteral("按拼音"), RzGroupBox1);
    RzRadioButton1->setObjectName(QStringLiteral("RzRadioButton1"));
    RzRadioButton1->setToolTip(QStringLiteral("拼音简码"));
    RzRadioButton2 = new QRadioButton(QStringLiteral("按名称"), RzGroupBox1);
    RzRadioButton2->setObjectName(QStringLiteral("RzRadioButton2"));
    RzRadioButton2->setToolTip(QStringLiteral("计量器具名称"));
    RzRadioButton3 = new QRadioButton(QStringLiteral("按编号"), RzGroupBox1);
    RzRadioButton3->setObjectName(QStringLiteral("RzRadioButton3"));
    RzRadioButton3->setToolTip(QStringLiteral("计量器具编号"));
    // Radio buttons with the same parent exclude one another, so with this default one of the
    // three stays checked and RzEdit1Change finds a column to search.
    RzRadioButton1->setChecked(true);
    RzEdit1 = new QLineEdit(RzGroupBox1);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit1->setMinimumWidth(100);
    RzBitBtn1 = new QPushButton(QStringLiteral("显示全部"), RzGroupBox1);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzMenuButton1 = new QToolButton(RzGroupBox1);
    RzMenuButton1->setObjectName(QStringLiteral("RzMenuButton1"));
    RzMenuButton1->setText(QStringLiteral("查询"));
    RzMenuButton1->setPopupMode(QToolButton::InstantPopup);
    RzMenuButton1->setMinimumWidth(64); // the caption beside the drop-down arrow
    PopupMenu1 = new QMenu(RzMenuButton1);
    N1 = PopupMenu1->addAction(QStringLiteral("简单查询"));
    N2 = PopupMenu1->addAction(QStringLiteral("高级查询"));
    N3 = PopupMenu1->addAction(QStringLiteral("按借用部门查询"));
    N4 = PopupMenu1->addAction(QStringLiteral("按使用部门查询"));
    RzMenuButton1->setMenu(PopupMenu1);
    quick->addWidget(Label1);
    for (QRadioButton* r : {RzRadioButton1, RzRadioButton2, RzRadioButton3})
        quick->addWidget(r);
    quick->addWidget(RzEdit1, 1);
    quick->addWidget(RzBitBtn1);
    quick->addWidget(RzMenuButton1);
    right->addWidget(RzGroupBox1);

    // Creates a titled box with one grid in it. The grid goes out through the pointer argument and
    // the box is the return value, so one call sets two members.
    auto gridBox = [this](const QString& title, const char* name, DBGridEh** grid,
                          const char* gridName, const QString& hint) {
        auto* box = new QGroupBox(title, clientArea);
        box->setObjectName(QLatin1String(name));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(2, 2, 2, 2);
        *grid = new DBGridEh(box);
        (*grid)->setObjectName(QLatin1String(gridName));
        (*grid)->setToolTip(hint);
        l->addWidget(*grid);
        return box;
    };
    RzGroupBox2 = gridBox(QStringLiteral("查询结果"), "RzGroupBox2", &DBGridEh1, "DBGridEh1",
                          QStringLiteral("可双击选择"));
    right->addWidget(RzGroupBox2, 1);

    auto* moves = new QHBoxLayout();
    moves->setContentsMargins(0, 2, 0, 2);
    auto moveButton = [this, moves](const QString& text, const char* name) {
        auto* b = new QPushButton(text, clientArea);
        b->setObjectName(QLatin1String(name));
        moves->addWidget(b);
        return b;
    };
    moves->addStretch(1);
    RzBmpButton1 = moveButton(QStringLiteral("↓选择单个"), "RzBmpButton1");
    RzBmpButton2 = moveButton(QStringLiteral("↓↓选择全部"), "RzBmpButton2");
    RzBmpButton3 = moveButton(QStringLiteral("↑移除单个"), "RzBmpButton3");
    RzBmpButton4 = moveButton(QStringLiteral("↑↑移除全部"), "RzBmpButton4");
    moves->addStretch(1);
    right->addLayout(moves);

    RzGroupBox3 = gridBox(QStringLiteral("已选择器具"), "RzGroupBox3", &DBGridEh2, "DBGridEh2",
                          QStringLiteral("可双击移除选择"));
    right->addWidget(RzGroupBox3, 1);
    // Only the candidates sort by a title click.
    DBGridEh2->setTitleButtons(false);

    ADS_Select.setLocalOnly(true);
    DBGridEh1->setDataSet(&ADS_Select);

    connect(RzBmpButton1, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubCustomerSel::RzBmpButton1Click));
    connect(RzBmpButton2, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubCustomerSel::RzBmpButton2Click));
    connect(RzBmpButton3, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubCustomerSel::RzBmpButton3Click));
    connect(RzBmpButton4, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubCustomerSel::RzBmpButton4Click));
    connect(DBGridEh1, &DBGridEh::gridDoubleClicked, this, Guarded([this] {
                if (ADS_Select.isActive() && !ADS_Select.isEmpty())
                    RzBmpButton1Click();
            }));
    connect(DBGridEh2, &DBGridEh::gridDoubleClicked, this, Guarded([this] {
                if (FTarget && FTarget->isActive() && !FTarget->isEmpty())
                    RzBmpButton3Click();
            }));
    // itemClicked comes from the user's mouse, not from setCurrentItem. RzBitBtn1Click relies on
    // this when it moves both trees back to their roots without starting a filter.
    connect(TV_ItemType, &QTreeWidget::itemClicked, this, Guarded([this] { TV_ItemTypeClick(); }));
    connect(TV_OtherOpation, &QTreeWidget::itemClicked, this,
            Guarded([this] { TV_OtherOpationClick(); }));
    // textChanged, unlike the trees' itemClicked, also fires when code alters the text, which is
    // why RzBitBtn1Click blocks the signals before it clears the field.
    connect(RzEdit1, &QLineEdit::textChanged, this, Guarded([this] { RzEdit1Change(); }));
    for (QRadioButton* r : {RzRadioButton1, RzRadioButton2, RzRadioButton3})
        connect(r, &QRadioButton::clicked, this, Guarded([this] { RzRadioButton1Click(); }));
    connect(RzBitBtn1, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubCustomerSel::RzBitBtn1Click));
    connect(N1, &QAction::triggered, this, Guarded(this, &TFrm_PubCustomerSel::N1Click));
    connect(N2, &QAction::triggered, this, Guarded(this, &TFrm_PubCustomerSel::N2Click));
    connect(N3, &QAction::triggered, this, Guarded(this, &TFrm_PubCustomerSel::N3Click));
    connect(N4, &QAction::triggered, this, Guarded(this, &TFrm_PubCustomerSel::N4Click));
    connect(PageControl_Search, &QTabWidget::currentChanged, this,
            Guarded(this, &TFrm_PubCustomerSel::PageControl_SearchChange));
    resize(901, 609);
}

// Loads the window for one pick. The target may be null, in which case the move buttons do
// nothing; otherwise it must stay alive while the window is in use, as rows are moved straight
// into it. Exceptions are not caught here but in PickRecords.
void TFrm_PubCustomerSel::Prepare(const QString& statement, const QVariantList& values,
                                  DataSet* target)
{
    // Slot 0 holds the condition of the class tree, 1 that of the attribute tree and 3 that of the
    // quick search.
    FFilterParts = {};
    FillItemClassTree(TV_ItemType, QStringLiteral("器具分类"), QStringLiteral("分类名称"), true,
                      QStringLiteral("分类编号"));
    FOtherItems = {QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                   QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                   QStringLiteral("存放地点"), QStringLiteral("状态")};
    // Joins the dictionary table to itself: a is the row of the named item, b its entries, found
    // by parid = a.sysid. The text stops at the equals sign, so it is a complete statement once an
    // item name follows it.
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
    AddItemKindBranch(TV_OtherOpation);
    AddValueNodes(TV_OtherOpation, TV_OtherOpation->topLevelItem(0),
                  QStringLiteral("维修检定状态"),
                  {QStringLiteral("正常"), QStringLiteral("正在检定"), QStringLiteral("检后待修"),
                   QStringLiteral("正在修理"), QStringLiteral("修后待检")});
    PageControl_Search->setCurrentIndex(0);

    FTarget = target;
    DBGridEh2->setDataSet(target);
    FStatement = statement;
    // The candidates must be open, and FTarget set, before layOutGrids, because that method builds
    // the columns from the fields of both sets.
    OpenPickCandidates(ADS_Select, statement, values);
    layOutGrids();
}

// Gives both grids matching columns by pairing fields by position, not by name. With 10 candidate
// fields and 8 target fields, the lower grid gets the serial column and 8 more, and the last two
// candidates' fields have no partner. Statement and target should therefore list their fields in
// the same order.
void TFrm_PubCustomerSel::layOutGrids()
{
    QList<DBGridColumn> upper{SerialColumn()};
    QList<DBGridColumn> lower{SerialColumn()};
    for (int i = 0; i < ADS_Select.fieldCount(); ++i) {
        DBGridColumn c;
        c.width = 100;
        c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        c.titleAlignment = Qt::AlignCenter;
        c.titleBold = true;
        c.fieldName = ADS_Select.field(i).name;
        c.title = ADS_Select.field(i).label;
        // Hidden columns stay in the list and are merely made invisible.
        c.visible = !IsHiddenPickColumn(c.fieldName);
        upper << c;
        if (FTarget && i < FTarget->fieldCount()) {
            // The copy carries over width, alignment and title style; name, title and visibility
            // come from the target's own field, which may be called something else at the same
            // position.
            DBGridColumn t = c;
            t.fieldName = FTarget->field(i).name;
            t.title = FTarget->field(i).label;
            t.visible = !IsHiddenPickColumn(t.fieldName);
            lower << t;
        }
    }
    DBGridEh1->setGridColumns(upper);
    DBGridEh2->setGridColumns(lower);
}

void TFrm_PubCustomerSel::FormClose()
{
    FreeTreeNodes(TV_ItemType);
    FreeTreeNodes(TV_OtherOpation);
    TFrm_BaseSelectDis::FormClose();
}

// Collects the parts that are not empty, from slot 4 down to 0, and sets them as one filter. With
// a class chosen and a search text entered, the list is slot 3, then slot 0. The string argument
// is not used.
void TFrm_PubCustomerSel::ApplyFilter(QString&)
{
    QList<DataFilter> parts;
    for (int i = 4; i >= 0; --i)
        if (!FFilterParts[size_t(i)].isEmpty())
            parts << FFilterParts[size_t(i)];
    ADS_Select.setFilter(DataFilter::allOf(parts));
}

void TFrm_PubCustomerSel::applyFilterSafely()
{
    // Callers store their part before they come here, so it stays in FFilterParts even if setting
    // the filter throws, and is tried again at the next change.
    QString result;
    try {
        ApplyFilter(result);
    } catch (const std::exception&) {
        // The picker's filters and sorts ignore their errors by design: the
        // candidates stay as they were and the pick goes on.
    }
}

// ---- moving rows ------------------------------------------------------------------

bool TFrm_PubCustomerSel::moveRows(DataSet& from, DataSet& to, const QList<int>& recNos)
{
    try {
        // An edit still open in the destination is posted before rows are added to it. If post
        // refuses, nothing is moved and the user gets no message from here.
        if (to.isEditing() && !to.post())
            return false;
        MovePickRows(from, to, recNos);
        return true;
    } catch (const std::exception&) {
        // The failure may have left a started row in the destination. Without the cancel, the next
        // move would try to post it as an ordinary edit.
        if (to.isEditing())
            to.cancel();
        ShowMessageBox(PickFailedText);
        return false;
    }
}

void TFrm_PubCustomerSel::RzBmpButton1Click()
{
    if (!FTarget || !ADS_Select.isActive() || ADS_Select.isEmpty())
        return;
    // The cursor of the receiving grid jumps to its first row after a successful move; after a
    // failed one it is left alone.
    if (moveRows(ADS_Select, *FTarget, {ADS_Select.recNo()}))
        FTarget->first();
}

void TFrm_PubCustomerSel::RzBmpButton2Click()
{
    // The rows shown: with a filter active only those.
    if (!FTarget || !ADS_Select.isActive() || ADS_Select.isEmpty())
        return;
    if (moveRows(ADS_Select, *FTarget, allRecNos(ADS_Select)))
        FTarget->first();
}

void TFrm_PubCustomerSel::RzBmpButton3Click()
{
    // Mirror image of RzBmpButton1Click: here the target is the source, so it is the target that
    // must be active and hold a row.
    if (!FTarget || !FTarget->isActive() || FTarget->isEmpty())
        return;
    if (moveRows(*FTarget, ADS_Select, {FTarget->recNo()}))
        ADS_Select.first();
}

void TFrm_PubCustomerSel::RzBmpButton4Click()
{
    if (!FTarget || !FTarget->isActive() || FTarget->isEmpty())
        return;
    if (moveRows(*FTarget, ADS_Select, allRecNos(*FTarget)))
        ADS_Select.first();
}

// The picked rows are already in the target, put there by the move buttons, so nothing is copied
// here. With an empty or missing target FResult keeps its earlier value, and the window closes all
// the same.
void TFrm_PubCustomerSel::Btn_OKClick()
{
    if (FTarget && FTarget->isActive() && !FTarget->isEmpty())
        FResult = QStringLiteral("0");
    Close();
}

// ---- filters ----------------------------------------------------------------------

void TFrm_PubCustomerSel::TV_ItemTypeClick()
{
    QTreeWidgetItem* node = TV_ItemType->currentItem();
    if (!node)
        return;
    const auto data = TreeNodeData(node);
    // The first argument tells whether the root was clicked. A node without data passes an empty
    // level code. The answer replaces the earlier class condition, while the attribute and search
    // parts stay in force.
    FFilterParts[0] = PickClassPart(TreeNodeDepth(node) == 0, data ? data->levelCode : QString());
    applyFilterSafely();
}

void TFrm_PubCustomerSel::TV_OtherOpationClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    if (!node)
        return;
    // The parent's text goes in as the attribute and the node's own text as its value: for 正常
    // under 维修检定状态, exactly these two. A root has no parent and passes an empty name. The present
    // part is handed over too, then overwritten by the answer.
    FFilterParts[1] =
        PickAttributePart(TreeNodeDepth(node), node->parent() ? node->parent()->text(0) : QString(),
                          node->text(0), FFilterParts[1]);
    applyFilterSafely();
}

void TFrm_PubCustomerSel::RzEdit1Change()
{
    QRadioButton* chosen = RzRadioButton1->isChecked()   ? RzRadioButton1
                           : RzRadioButton2->isChecked() ? RzRadioButton2
                                                         : RzRadioButton3;
    // The hint is used as a column name, so rewording a tooltip changes which column is searched.
    FFilterParts[3] = PickQuickSearchPart(chosen->toolTip(), RzEdit1->text());
    applyFilterSafely();
}

// Switching the column does not filter again; the new column counts from the next change of the
// text. Selecting the old text lets the user type straight over it.
void TFrm_PubCustomerSel::RzRadioButton1Click()
{
    RzEdit1->setFocus();
    RzEdit1->selectAll();
}

void TFrm_PubCustomerSel::RzBitBtn1Click()
{
    for (QTreeWidget* t : {TV_ItemType, TV_OtherOpation})
        if (t->topLevelItemCount() > 0)
            t->setCurrentItem(t->topLevelItem(0));
    {
        // Without the blocker, clear() would run RzEdit1Change, which would filter once more with
        // the tree parts that are reset only further down.
        const QSignalBlocker block(RzEdit1);
        RzEdit1->clear();
    }
    // Every part goes with the selection it came from: the trees show their
    // roots now, so no hidden part may narrow the next search.
    FFilterParts = {};
    try {
        // Lifts the filter alone; a sort order chosen in N2Click is not reset here.
        ADS_Select.setFilter(DataFilter());
    } catch (const std::exception&) {
        // As every filter of the picker: the candidates stay as they were.
    }
}

void TFrm_PubCustomerSel::N1Click()
{
    DBGridEh1->setFocus();
    if (auto& tool = ListToolHooks().gridSearchFields)
        tool(DBGridEh1, PickModule, PickColumnNames(FStatement));
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_PubCustomerSel::N2Click()
{
    auto& tool = ListToolHooks().advancedQueryFields;
    if (!tool) {
        ShowMessageBox(NotYetProvidedText());
        return;
    }
    // The columns offered are those named in the statement given to Prepare. An empty optional
    // means the query gave no answer, and filter and sort stay as they are.
    const auto chosen = tool(PickModule, PickColumnNames(FStatement));
    if (!chosen)
        return;
    try {
        // An empty half of the answer leaves the current setting alone: a sort without a filter
        // reorders the rows under the filter already set. This filter is not kept in FFilterParts.
        if (!chosen->first.isEmpty())
            ADS_Select.setFilter(chosen->first);
        if (!chosen->second.isEmpty())
            ADS_Select.setSort(chosen->second);
    } catch (const std::exception&) {
        // As every filter of the picker: the candidates stay as they were.
    }
}

// Shared by N3Click and N4Click, which differ in the level column they compare. An empty result or
// "-1" from PickDepartment leaves the candidates untouched.
void TFrm_PubCustomerSel::departmentQuery(const QString& levelColumn)
{
    QStringList values;
    QString result;
    PickDepartment(values, result);
    if (result.isEmpty() || result == QLatin1String("-1"))
        return;
    // The department's condition alone; the next tree click or quick search
    // brings the other parts back.
    try {
        // value(1) takes the second entry and yields an empty string if the list is shorter, so a
        // short list causes no out-of-range access.
        ADS_Select.setFilter(PickDepartmentPart(levelColumn, values.value(1)));
    } catch (const std::exception&) {
        // As every filter of the picker: the candidates stay as they were.
    }
}

void TFrm_PubCustomerSel::N3Click()
{
    departmentQuery(QStringLiteral("借用部门层次编号"));
}

void TFrm_PubCustomerSel::N4Click()
{
    departmentQuery(QStringLiteral("使用部门层次编号"));
}

// Changing the tab alters no filter: the conditions of both trees stay in force together,
// whichever tree is on view.
void TFrm_PubCustomerSel::PageControl_SearchChange(int) {}

// ---- show routine -----------------------------------------------------------------

PickSubject PickSubject::Instruments()
{
    // The values follow the member order: caption, title of the picked box, search label, then the
    // pinyin, name and number columns. The last member, instruments, is left out here and takes
    // its default.
    return {QStringLiteral("器具选择"),   QStringLiteral("已选择器具"),
            QStringLiteral("快速查找器具："), QStringLiteral("拼音简码"),
            QStringLiteral("计量器具名称"), QStringLiteral("计量器具编号")};
}

PickSubject PickSubject::Persons()
{
    return {QStringLiteral("人员选择"),   QStringLiteral("已选择人员"),
            QStringLiteral("快速查找人员："), QStringLiteral("拼音简码"),
            QStringLiteral("姓名"),       QStringLiteral("人员编号"), false};
}

// Same wording as Persons, but other column names for the quick search, so the choice between the
// two depends on the columns of the statement.
PickSubject PickSubject::Employees()
{
    return {QStringLiteral("人员选择"),   QStringLiteral("已选择人员"),
            QStringLiteral("快速查找人员："), QStringLiteral("姓名拼音码"),
            QStringLiteral("员工姓名"),   QStringLiteral("员工编号"), false};
}

void TFrm_PubCustomerSel::SetSubject(const PickSubject& subject)
{
    SetDialogCaption(subject.caption);
    RzGroupBox3->setTitle(subject.pickedTitle);
    Label1->setText(subject.searchLabel);
    // The quick search looks in the column its button's hint names.
    RzRadioButton1->setToolTip(subject.pinyinColumn);
    RzRadioButton2->setToolTip(subject.nameColumn);
    RzRadioButton3->setToolTip(subject.numberColumn);
    // With the panel hidden the user cannot click the trees, so their two filter parts stay empty,
    // although Prepare fills the trees for these subjects as well.
    RzPanel5->setVisible(subject.instruments);
    N3->setVisible(subject.instruments);
    N4->setVisible(subject.instruments);
}

void PickRecords(const QString& statement, DataSet* target, QString& result,
                 const QVariantList& values, const PickSubject& subject)
{
    // Declared outside the try so that the catch can still read the window's title and result.
    std::unique_ptr<TFrm_PubCustomerSel> form;
    try {
        form = CreateForm<TFrm_PubCustomerSel>();
        form->SetSubject(subject);
        form->Prepare(statement, values, target);
        RunModal(*form);
        result = form->FResult;
    } catch (const std::exception&) {
        // "-1" is returned if the window could not be made. If it failed later, in Prepare or
        // while running, the caller gets whatever FResult held at that moment.
        result = form ? form->FResult : QStringLiteral("-1");
        ShowMessageBox(
            ListCreateFailedText(form ? form->windowTitle() : QStringLiteral("请选择器具")));
    }
}

} // namespace kelvora
