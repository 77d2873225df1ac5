/*
 * Provides three modal tools for a grid: searching a column, choosing sort fields and changing a
 * column in bulk. The show routines at the end create a form, load its rows from the module's
 * field table, run it and hand back a result string where there is one. The search and batch forms
 * keep their candidate columns in FRows, and the chosen column decides which of four value inputs
 * is visible. That visibility is read again when the value is collected, so input and value kind
 * must change together. The sort form edits its own dataset directly.
 */
#include "core/widgets/gridtoolfrms.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/fieldlayout.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/treenodes.h"
#include "core/widgets/application.h"
#include "core/widgets/gridutils.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

QLabel* CaptionBand(QWidget* window, QVBoxLayout* layout, const QString& text)
{
    auto* label = new QLabel(text, window);
    label->setObjectName(QStringLiteral("Lab_Caption"));
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 3);
    label->setFont(font);
    layout->addWidget(label);
    return label;
}

QPushButton* Button(QWidget* parent, QHBoxLayout* bar, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // With auto-default off, Qt does not pick this button as the one Enter presses in a dialog.
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
}

QComboBox* ListBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(220);
    return box;
}

} // namespace

// ---- ColumnValueInputs -------------------------------------------------------------

void ColumnValueInputs::build(QWidget* parent, QGridLayout* layout, int row, int column)
{
    Edt_Text = new QLineEdit(parent);
    Edt_Text->setObjectName(QStringLiteral("Edt_Text"));
    CB_Bool = ListBox(parent, "CB_Bool");
    CB_Bool->addItems({QStringLiteral("是"), QStringLiteral("否")});
    DTP_Date = new QDateEdit(parent);
    DTP_Date->setObjectName(QStringLiteral("DTP_Date"));
    DTP_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTP_Date->setCalendarPopup(true);
    CBB_List = ListBox(parent, "CBB_List");
    // All four inputs share one layout cell, which works because show() leaves a single one
    // visible.
    for (QWidget* w : {static_cast<QWidget*>(Edt_Text), static_cast<QWidget*>(CB_Bool),
                       static_cast<QWidget*>(DTP_Date), static_cast<QWidget*>(CBB_List)})
        layout->addWidget(w, row, column);
    show(Edt_Text);
}

// Shows the given input and hides the other three. The forms later test CBB_List with isVisibleTo
// to learn whether the value comes from the list or from the text box, so inputs should be
// switched through here.
void ColumnValueInputs::show(QWidget* input)
{
    for (QWidget* w : {static_cast<QWidget*>(Edt_Text), static_cast<QWidget*>(CB_Bool),
                       static_cast<QWidget*>(DTP_Date), static_cast<QWidget*>(CBB_List)})
        w->setVisible(w == input);
}

// ---- TFrm_PubLookUp9 ----------------------------------------------------------------

TFrm_PubLookUp9::TFrm_PubLookUp9(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("表格查询"));
    // The customised hints leave out the close box, so the window is left through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    Lab_Caption = CaptionBand(this, layout, QStringLiteral("[表格查询]"));
    auto* group = new QGroupBox(QStringLiteral("条件选项"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("查询字段："), group), 0, 0);
    CB_Caption = ListBox(group, "CB_Caption");
    grid->addWidget(CB_Caption, 0, 1);
    // Hidden companion of CB_Caption: entry i holds the field name for caption i. The two lists
    // must be filled and selected in step, because the search takes its field from here.
    CB_Field = ListBox(group, "CB_Field");
    CB_Field->hide();
    grid->addWidget(new QLabel(QStringLiteral("搜索方向："), group), 1, 0);
    CB_Way = ListBox(group, "CB_Way");
    CB_Way->addItems({QStringLiteral("从第一行开始"), QStringLiteral("从当前行开始")});
    grid->addWidget(CB_Way, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("查询内容："), group), 2, 0);
    inputs.build(group, grid, 2, 1);
    CB_Check = new QCheckBox(QStringLiteral("全字匹配"), group);
    CB_Check->setObjectName(QStringLiteral("CB_Check"));
    grid->addWidget(CB_Check, 3, 1);
    layout->addWidget(group);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    Btn_OK = Button(this, bar, "Btn_OK", QStringLiteral("查询&Q"));
    RzBitBtn1 = Button(this, bar, "RzBitBtn1", QStringLiteral("下一个&N"));
    Btn_Cancel = Button(this, bar, "Btn_Cancel", QStringLiteral("取消&C"));
    layout->addLayout(bar);
    // The window follows the size of its contents, which changes as value inputs are swapped.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(CB_Caption, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubLookUp9::CB_CaptionChange));
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_PubLookUp9::Btn_OKClick));
    connect(RzBitBtn1, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubLookUp9::RzBitBtn1Click));
    connect(Btn_Cancel, &QPushButton::clicked, this, Guarded([this] { Close(); }));
}

// Fills the column choice with rows marked for search. A given list sets the order, and names that
// are unknown or not searchable are dropped; without a list the field table's own order is used.
// An empty list is not the same as no list: it offers no columns, and search() then returns false
// at once. Read errors pass to the caller.
void TFrm_PubLookUp9::LoadColumns(const QString& module, const std::optional<QStringList>& fields)
{
    const QList<FieldTableRow> rows = ReadFieldTable(DM->ADOConnection(), module);
    FRows.clear();
    if (fields) {
        for (const QString& name : *fields)
            if (const FieldTableRow* row = FindFieldTableRow(rows, name.trimmed());
                row && row->search)
                FRows << *row;
    } else {
        for (const FieldTableRow& row : rows)
            if (row.search)
                FRows << row;
    }
    // Adding the first item to an empty combo box selects it and emits currentIndexChanged.
    // Unblocked, CB_CaptionChange would run while CB_Field is still empty; it is called by hand
    // below once both lists are complete.
    const QSignalBlocker block(CB_Caption);
    CB_Caption->clear();
    CB_Field->clear();
    for (const FieldTableRow& row : FRows) {
        CB_Caption->addItem(row.caption);
        CB_Field->addItem(row.fieldName);
    }
    if (!FRows.isEmpty()) {
        CB_Caption->setCurrentIndex(0);
        CB_CaptionChange(0);
    }
}

// Brings the hidden field list, the value kind and the visible input into line with the chosen
// column. An index outside FRows, such as the -1 of an empty combo box, changes nothing.
void TFrm_PubLookUp9::CB_CaptionChange(int index)
{
    if (index < 0 || index >= FRows.size())
        return;
    CB_Field->setCurrentIndex(index);
    const FieldTableRow& row = FRows[index];
    switch (row.type) {
    case FieldTableType::Bool:
        FValueKind = QStringLiteral("Bool");
        inputs.CB_Bool->setCurrentIndex(0);
        inputs.show(inputs.CB_Bool);
        break;
    case FieldTableType::Date:
        FValueKind = QStringLiteral("Date");
        // The date starts at today on each change of column, replacing what was entered before.
        inputs.DTP_Date->setDate(Clock::today());
        inputs.show(inputs.DTP_Date);
        break;
    case FieldTableType::Text:
        FValueKind = QStringLiteral("Str");
        if (row.dictionary) {
            inputs.CBB_List->clear();
            try {
                // If the values cannot be read, the failure is reported and the list is still
                // shown, just without entries.
                inputs.CBB_List->addItems(DictionaryValues(row.dictionarySql));
            } catch (const DbError& e) {
                ShowReadFailure(e);
            }
            inputs.show(inputs.CBB_List);
        } else {
            inputs.show(inputs.Edt_Text);
        }
        break;
    default:
        // Numbers are searched by their text, as typed.
        FValueKind = QStringLiteral("Str");
        inputs.show(inputs.Edt_Text);
        break;
    }
}

// Looks for the value in the chosen column and moves the dataset to the first match. Returns true
// only after such a move; the other outcomes leave the current row where it was. Row numbers count
// from 1, with 0 from FindGridRow meaning no match.
bool TFrm_PubLookUp9::search()
{
    DataSet* data = FGrid ? FGrid->dataSet() : nullptr;
    if (!data || CB_Field->currentIndex() < 0)
        return false;
    GridSearchValue value;
    value.kind = FValueKind;
    // Flag, date and text are all filled in whatever the kind is; value.kind tells which one
    // applies.
    value.flag = inputs.CB_Bool->currentText() == QStringLiteral("是");
    value.date = inputs.DTP_Date->date();
    // isVisibleTo(this) asks whether the list would show within this form, so the answer does not
    // depend on the form itself being on screen.
    value.text = inputs.CBB_List->isVisibleTo(this) ? inputs.CBB_List->currentText()
                                                    : inputs.Edt_Text->text();
    // Searching from the current row starts one below it: on row 7 the search begins at 8, so a
    // repeated search does not stop at the same match again.
    const int from = CB_Way->currentIndex() == 0 ? 1 : data->recNo() + 1;
    try {
        // Must come before FindGridRow, which reads this field from the dataset's rows.
        data->fetchFields({CB_Field->currentText()}); // a column the list does not show
    } catch (const DbError& e) {
        // The general message appears only when TranslateDBError returns false.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("没有找到要查找的数据！"));
        return false;
    }
    const int found =
        FindGridRow(*data, CB_Field->currentText(), value, from, CB_Check->isChecked());
    if (found == 0) {
        ShowMessageBox(QStringLiteral("没有找到要查找的数据！"));
        return false;
    }
    data->moveTo(found);
    return true;
}

void TFrm_PubLookUp9::Btn_OKClick()
{
    // Closes on a match; after a miss the window stays open so the value can be corrected.
    if (search())
        Close();
}

void TFrm_PubLookUp9::RzBitBtn1Click()
{
    search();
    // Switched after the search, so the first press still obeys the chosen direction. If that
    // press finds row 3, the next one starts at row 4.
    CB_Way->setCurrentIndex(1);
}

// ---- TFrm_PubSort -----------------------------------------------------------------------

TFrm_PubSort::TFrm_PubSort(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("排序"));
    auto* layout = new QVBoxLayout(this);
    Lab_Caption = CaptionBand(this, layout, QStringLiteral("[排序设置]"));
    layout->addWidget(new QLabel(QStringLiteral("可选排序项："), this));
    DBGridEh2 = new DBGridEh(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setTitleButtons(false);
    layout->addWidget(DBGridEh2, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("选中：升序  未选中：降序"), this));
    bar->addStretch(1);
    Btn_OK = Button(this, bar, "Btn_OK", QStringLiteral("确定 F5"));
    Btn_Cancel = Button(this, bar, "Btn_Cancel", QStringLiteral("关闭&C"));
    layout->addLayout(bar);
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_PubSort::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TFrm_PubSort::Btn_CancelClick));
    // Bound while the dataset is still without rows; ShowSortSetting fills it through OpenSortRows
    // once the form has been created.
    DBGridEh2->setDataSet(&ADS_Master);
    DBGridColumn serial = SerialColumn();
    serial.width = 30;
    serial.color = GridSerialColor;
    // The last argument decides what the operator may change: the two tick columns pass false, the
    // key and the title pass true.
    auto column = [](const char* field, const QString& title, int width, bool readOnly) {
        DBGridColumn c;
        c.fieldName = QString::fromUtf8(field);
        c.title = title;
        c.width = width;
        c.titleBold = true;
        c.readOnly = readOnly;
        return c;
    };
    DBGridColumn key = column("sysid", QStringLiteral("sysid"), 40, true);
    // The key column belongs to the grid but is kept out of sight.
    key.visible = false;
    DBGridEh2->setGridColumns({serial, key, column("标题名", QStringLiteral("标题名"), 210, true),
                               column("排序选择", QStringLiteral("使用排序"), 60, false),
                               column("升降序", QStringLiteral("升降序"), 60, false)});
    resize(460, 480);
}

void TFrm_PubSort::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    // The two ticks are changed in place; each change is written at once.
    DBGridEh2->setEditable(true, true);
}

// Posts an edit still in progress before closing. If that fails, the window stays open and FResult
// keeps its value. On success FResult is cleared, and the empty string is how the caller of
// ShowSortSetting recognises a confirmed choice.
void TFrm_PubSort::Btn_OKClick()
{
    try {
        if (ADS_Master.isEditing())
            ADS_Master.post();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("系统对您所做的设置保存失败,请重启软件后重新再试"));
        return;
    }
    FResult.clear();
    Close();
}

void TFrm_PubSort::Btn_CancelClick()
{
    // Only the edit still pending is dropped. Ticks are written as they are changed, so those
    // already posted remain in spite of the "-1" result.
    if (ADS_Master.isEditing())
        ADS_Master.cancel();
    FResult = QStringLiteral("-1");
    Close();
}

// F5 and Escape go through the same handlers as the buttons, so posting, cancelling and the result
// string work alike for keyboard and mouse.
bool TFrm_PubSort::FormKeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        Btn_OKClick();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        Btn_CancelClick();
        return true;
    }
    return TFrm_BaseForm::FormKeyDown(event);
}

// ---- TFrm_PubBatchEditForEh -------------------------------------------------------------

TFrm_PubBatchEditForEh::TFrm_PubBatchEditForEh(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("批量修改数据"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    Lab_Caption = CaptionBand(this, layout, QStringLiteral("[批量修改数据]"));
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setValue(0);
    layout->addWidget(PB);
    auto* group = new QGroupBox(QStringLiteral("条件选项"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("需修改字段："), group), 0, 0);
    CB_Caption = ListBox(group, "CB_Caption");
    grid->addWidget(CB_Caption, 0, 1);
    CB_Field = ListBox(group, "CB_Field");
    CB_Field->hide();
    grid->addWidget(new QLabel(QStringLiteral("修改后的值："), group), 1, 0);
    inputs.build(group, grid, 1, 1);
    layout->addWidget(group);
    Lab_Warning = new QLabel(QStringLiteral("请慎用此操作，修改后不能恢复"), this);
    Lab_Warning->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(Lab_Warning);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    Btn_OK = Button(this, bar, "Btn_OK", QStringLiteral("确定 F5"));
    Btn_Cancel = Button(this, bar, "Btn_Cancel", QStringLiteral("关闭&C"));
    layout->addLayout(bar);
    // A small dialog: as large as its controls, no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(CB_Caption, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubBatchEditForEh::CB_CaptionChange));
    connect(inputs.CBB_List, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubBatchEditForEh::CBB_ListChange));
    connect(Btn_OK, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubBatchEditForEh::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubBatchEditForEh::Btn_CancelClick));
}

// Offers the rows marked for batch editing whose field the dataset already holds or can reach as a
// column of its table. FGrid must be set before the call, because without a dataset this second
// test is skipped.
void TFrm_PubBatchEditForEh::LoadColumns(const QString& module)
{
    FRows.clear();
    DataSet* data = FGrid ? FGrid->dataSet() : nullptr;
    for (const FieldTableRow& row : ReadFieldTable(DM->ADOConnection(), module))
        if (row.batchEdit &&
            (!data || data->hasField(row.fieldName) || data->isTableColumn(row.fieldName)))
            FRows << row;
    // Blocked so that CB_CaptionChange does not run before CB_Field has its entries.
    const QSignalBlocker block(CB_Caption);
    CB_Caption->clear();
    CB_Field->clear();
    for (const FieldTableRow& row : FRows) {
        CB_Caption->addItem(row.caption);
        CB_Field->addItem(row.fieldName);
    }
    if (!FRows.isEmpty()) {
        CB_Caption->setCurrentIndex(0);
        CB_CaptionChange(0);
    }
}

// Prepares the form for another column: works out the value kind from the dataset's field, decides
// whether sibling columns are written too, and shows the matching input. Copied department and
// class columns are handled first and return early; the rest are chosen by kind. Btn_OKClick
// relies on FValueKind, FDic and FCopy as left here.
void TFrm_PubBatchEditForEh::CB_CaptionChange(int index)
{
    if (index < 0 || index >= FRows.size())
        return;
    CB_Field->setCurrentIndex(index);
    // Both are reset first, so that dictionary rows or sibling columns of the previous choice
    // cannot reach the next edit.
    FDic = DictionaryRows();
    FCopy.reset();
    const FieldTableRow& row = FRows[index];
    DataSet* data = FGrid ? FGrid->dataSet() : nullptr;
    try {
        if (data)
            data->fetchFields({row.fieldName}); // its kind, and the values the edit replaces
    } catch (const DbError& e) {
        TranslateDBError(e);
    }
    const DataField* field = data ? data->fieldByName(row.fieldName) : nullptr;
    // A field that could not be fetched leaves the kind empty, which leads to the plain text box
    // below.
    FValueKind = field ? FieldTypeTag(*field) : QString();
    // A department, class or person column is written with its code (and
    // level code) siblings; a department or class is offered by its path,
    // which names one node where an own name may name several.
    if (data && FValueKind == QLatin1String("Str") && !row.dictionaryWritesOthers)
        FCopy = BatchCopyColumnsOf(*data, row);
    // Person columns are left to the ordinary inputs: a name is entered there, and Btn_OKClick
    // resolves it to one person.
    if (FCopy && FCopy->source != BatchCopyColumns::Person) {
        const QSignalBlocker block(inputs.CBB_List);
        inputs.CBB_List->clear();
        try {
            QList<TreeCopy> nodes =
                ReadTreeCopies(DM->ADOConnection(), FCopy->source == BatchCopyColumns::Department);
            // Ordering by level code rather than by path places the nodes in the order of their
            // codes.
            std::stable_sort(nodes.begin(), nodes.end(), [](const TreeCopy& a, const TreeCopy& b) {
                return a.levelCode < b.levelCode;
            });
            for (const TreeCopy& node : nodes)
                inputs.CBB_List->addItem(node.path);
        } catch (const DbError& e) {
            ShowReadFailure(e);
        }
        // Starts with nothing selected, so that the first entry is not taken as the new value
        // merely because the operator left the list alone.
        inputs.CBB_List->setCurrentIndex(-1);
        inputs.show(inputs.CBB_List);
        return;
    }
    if (FValueKind == QLatin1String("Bool")) {
        inputs.CB_Bool->setCurrentIndex(0);
        inputs.show(inputs.CB_Bool);
    } else if (FValueKind == QLatin1String("Date")) {
        inputs.DTP_Date->setDate(Clock::today());
        inputs.show(inputs.DTP_Date);
    } else if (FValueKind == QLatin1String("Str") && row.dictionary) {
        const QSignalBlocker block(inputs.CBB_List);
        inputs.CBB_List->clear();
        try {
            if (row.dictionaryWritesOthers) {
                // "Dic" marks a choice that fills several columns from one dictionary record, so
                // Btn_OKClick passes the whole record along with its keys and targets.
                FValueKind = QStringLiteral("Dic");
                FDic = ReadDictionaryRows(row);
                // List entry i must stay the entry for FDic.rows[i], since Btn_OKClick looks the
                // record up by list index; sorting or skipping here would write the wrong record.
                // A record with two or more columns shows its second, a record with one column
                // shows that one.
                for (const QSqlRecord& r : FDic.rows)
                    inputs.CBB_List->addItem(r.count() > 1 ? r.value(1).toString()
                                                           : r.value(0).toString());
            } else {
                inputs.CBB_List->addItems(DictionaryValues(row.dictionarySql));
            }
        } catch (const DbError& e) {
            ShowReadFailure(e);
        }
        inputs.CBB_List->setCurrentIndex(-1);
        inputs.show(inputs.CBB_List);
    } else {
        inputs.show(inputs.Edt_Text);
    }
}

void TFrm_PubBatchEditForEh::CBB_ListChange(int)
{
    // The chosen row is read when the edit runs: nothing to follow here.
}

// Collects the new value, resolves it where sibling columns are involved, asks for confirmation
// and then changes the rows. The order matters: each early return comes before BatchEditColumn, so
// a wrong entry or a refusal leaves the data as it was.
void TFrm_PubBatchEditForEh::Btn_OKClick()
{
    DataSet* data = FGrid ? FGrid->dataSet() : nullptr;
    if (CB_Field->currentIndex() < 0 || CB_Field->currentText().isEmpty() || !data) {
        ShowMessageBox(QStringLiteral("请先选择需要修改的字段名称"));
        return;
    }
    BatchEditValue value;
    value.kind = FValueKind;
    if (FValueKind == QLatin1String("Bool")) {
        value.text = inputs.CB_Bool->currentText();
    } else if (FValueKind == QLatin1String("Date")) {
        value.date = inputs.DTP_Date->date();
    } else if (FValueKind == QLatin1String("Dic")) {
        const int i = inputs.CBB_List->currentIndex();
        value.text = inputs.CBB_List->currentText();
        // The record is attached only for a real selection; with nothing chosen the index is -1
        // and dicRow stays as it was constructed.
        if (i >= 0 && i < FDic.rows.size() && !value.text.isEmpty())
            value.dicRow = FDic.rows[i];
        value.dicKeys = FDic.keys;
        value.dicTargets = FDic.targets;
    } else if (inputs.CBB_List->isVisibleTo(this)) {
        // Covers dictionary lists that write one column as well as the paths of departments and
        // classes.
        value.text = inputs.CBB_List->currentText();
    } else {
        value.text = inputs.Edt_Text->text();
    }
    if (FCopy) {
        value.copy = FCopy;
        bool whole = false;
        try {
            // Turns the entered name or path into what the sibling columns need, working on value
            // itself. More than one entry in copyChoices means that the name alone does not
            // decide.
            whole = ResolveBatchCopy(DM->ADOConnection(), value);
        } catch (const DbError& e) {
            ShowReadFailure(e);
            return;
        }
        if (value.copyChoices.size() > 1) {
            // Several persons of that name: the operator chooses which one.
            QString result = QStringLiteral("-1");
            QStringList chosen;
            try {
                // The entered name is bound as a parameter, and the picked 人员编号 comes back in
                // chosen.
                PickFromSql(QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 where "
                                           "姓名 = ? order by 人员编号"),
                            {value.text}, QStringLiteral("姓名"), {QStringLiteral("人员编号")}, result,
                            chosen);
            } catch (const DbError& e) {
                ShowReadFailure(e);
                return;
            }
            // Leaving the picker without a choice ends the edit quietly, with no message and no
            // change.
            if (result == QLatin1String("-1") || chosen.isEmpty())
                return;
            value.copyCode = chosen.first();
        }
        // The entry could not be matched completely, so the edit stops here instead of writing a
        // column without its siblings.
        if (!whole) {
            ShowMessageBox(
                QStringLiteral("“%1”不是已有的%2，请从列表中选择！")
                    .arg(value.text, FCopy->source == BatchCopyColumns::Department
                                         ? QStringLiteral("部门")
                                         : QStringLiteral("器具分类")));
            return;
        }
    }
    if (ApplicationMessageBox(
            QStringLiteral("批量修改后，数据将不能恢复，确实要进行批量修改操作吗？"),
            QStringLiteral("系统提示"), mb::OkCancel | mb::IconQuestion) != mb::IdOk)
        return;
    // The maximum is at least 1 because a QProgressBar with the range 0 to 0 shows a busy
    // animation instead of progress.
    PB->setRange(0, std::max(1, data->recordCount()));
    PB->setValue(0);
    try {
        BatchEditColumn(*data, CB_Field->currentText(), value, [this](int done) {
            // The bar is refreshed every 200 rows to limit repainting: with 450 rows it can move
            // at 200 and 400, and the step after the call takes it to 450. User input is left out
            // of the event processing, so no click or key can start a second edit or close the
            // form during the run.
            if (done % 200 == 0) {
                PB->setValue(done);
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        });
        PB->setValue(PB->maximum());
    } catch (const DbError& e) {
        // For an error TranslateDBError does not handle, the owner window is closed along with
        // this one. When it returns true, this window stays open for another try.
        if (!TranslateDBError(e)) {
            ShowMessageBox(
                QStringLiteral("修改过程中，发生未知错误，请重新启动软件后重试！"));
            if (FOwnerForm)
                FOwnerForm->close();
            Close();
        }
        return;
    } catch (const DataSetError& e) {
        // These errors bring their own text for the operator, and the window stays open.
        ShowMessageBox(e.text());
        return;
    }
    // The window is not closed on success, so another column can be changed straight away.
    ShowMessageBox(QStringLiteral("批量修改成功！"));
}

void TFrm_PubBatchEditForEh::Btn_CancelClick()
{
    Close();
}

bool TFrm_PubBatchEditForEh::FormKeyDown(QKeyEvent* event)
{
    // F5 takes the same route as the button, including the confirmation.
    if (event->key() == Qt::Key_F5) {
        Btn_OKClick();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        Btn_CancelClick();
        return true;
    }
    return TFrm_BaseForm::FormKeyDown(event);
}

// ---- show routines ----------------------------------------------------------------------

namespace {

// Creating the form and loading its columns share one try block, so a field table that cannot be
// read is reported as a failed creation and the window is not shown.
void RunGridSearch(DBGridEh* grid, const QString& module, const std::optional<QStringList>& fields)
{
    const QString caption = QStringLiteral("表格查询");
    std::unique_ptr<TFrm_PubLookUp9> form;
    try {
        form = CreateForm<TFrm_PubLookUp9>();
        form->FGrid = grid;
        form->LoadColumns(module, fields);
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(caption));
        return;
    }
    RunModal(*form);
}

} // namespace

void ShowGridSearch(DBGridEh* grid, const QString& module)
{
    // No list at all, which means every searchable column of the module.
    RunGridSearch(grid, module, std::nullopt);
}

void ShowGridSearchFields(DBGridEh* grid, const QString& module, const QString& fields)
{
    QStringList names;
    // Blank parts are dropped before and after trimming: "a, ,b" gives a and b. A string without
    // names gives an empty list, which offers no columns rather than all of them.
    for (const QString& part : fields.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    RunGridSearch(grid, module, names);
}

void ShowSortSetting(const QString& module, QString& result)
{
    // Set before anything can fail, so a failed creation and a module without sortable fields both
    // reach the caller as "-1", the same value as a cancelled window.
    result = QStringLiteral("-1");
    std::unique_ptr<TFrm_PubSort> form;
    try {
        form = CreateForm<TFrm_PubSort>();
        OpenSortRows(form->ADS_Master, module);
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(QStringLiteral("排序")));
        return;
    }
    // Checked before the form runs, so the operator gets a message instead of an empty grid.
    if (form->ADS_Master.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以参与排序的字段"));
        return;
    }
    RunModal(*form);
    result = form->FResult;
}

void ShowBatchEditColumn(DBGridEh* grid, const QString& module, QWidget* owner, QString& result)
{
    result = QStringLiteral("-1");
    std::unique_ptr<TFrm_PubBatchEditForEh> form;
    try {
        form = CreateForm<TFrm_PubBatchEditForEh>();
        // The grid has to be assigned before LoadColumns, which uses its dataset to leave out
        // unreachable fields.
        form->FGrid = grid;
        form->FOwnerForm = owner;
        form->LoadColumns(module);
    } catch (const std::exception&) {
        ApplicationMessageBox(QStringLiteral("创建批量修改模块失败！"), QStringLiteral("系统提示"),
                              mb::Ok | mb::IconError);
        return;
    }
    RunModal(*form);
    // "0" says that the window was opened and closed again, not that rows were changed: leaving it
    // through 关闭 gives the same result as a finished edit.
    result = QStringLiteral("0");
}

} // namespace kelvora
