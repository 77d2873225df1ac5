/*
 * Lets the operator put together filter conditions and a sort order for a table, and returns them
 * as a filter with a sort text. LoadColumns() spreads the table's columns over a text, a number
 * and a date line; each 添加 button turns its line into a row of LV, which is the one store of the
 * conditions. 确定 reads the rows back, has them turned into a filter and puts the outcome in
 * FResultList, which stays empty when the dialog is cancelled. Conditions and sort entries can
 * also be saved and opened again by name, for one operator and one module. The routines at the end
 * set the form's fields, load the columns and run it, in that order.
 */
#include "core/widgets/pubquery.h"

#include "core/dberror.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/gridtools.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// UTF-8 bytes, so each use goes through QString::fromUtf8().
const char* const Title = "系统提示";

// The columns of LV: the row kind and the column name are kept in columns
// the operator does not see.
enum LvColumn
{
    // The order has to match the six header labels set in the constructor.
    LvKind = 0,
    LvCaption,
    LvOp,
    LvValue,
    LvConnector,
    LvField
};

QComboBox* Box(QWidget* parent, const char* name, const QStringList& items = {}, int width = 150)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setMinimumWidth(width);
    return box;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // In a dialog a push button is an auto-default one, and Enter in an edit line would press it.
    b->setAutoDefault(false);
    return b;
}

// The chosen text goes into the condition as it stands, so these are stored values and not just
// labels.
QStringList Operators()
{
    return {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral(">="),
            QStringLiteral("<"), QStringLiteral("<=")};
}

QStringList Connectors()
{
    return {QStringLiteral("并且"), QStringLiteral("或者")};
}

} // namespace

TFrm_PubQuery::TFrm_PubQuery(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("通用查询"));
    // The custom hint leaves a title bar without a close button, so the dialog is left by its own
    // buttons or the Esc key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(DefaultFormFont());
    auto* layout = new QVBoxLayout(this);
    Lab_Caption = new QLabel(QStringLiteral("通用查询"), this);
    Lab_Caption->setObjectName(QStringLiteral("Lab_Caption"));
    QFont bold = Lab_Caption->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    Lab_Caption->setFont(bold);
    layout->addWidget(Lab_Caption);

    // The condition rows.
    auto* top = new QHBoxLayout;
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setColumnCount(6);
    LV->setHeaderLabels({QString(), QStringLiteral("查询字段"), QStringLiteral("查询方法"),
                         QStringLiteral("查询内容"), QStringLiteral("关联条件"), QString()});
    LV->setColumnHidden(LvKind, true);
    LV->setColumnHidden(LvField, true);
    LV->setColumnWidth(LvCaption, 180);
    LV->setColumnWidth(LvOp, 70);
    LV->setColumnWidth(LvValue, 140);
    LV->setColumnWidth(LvConnector, 120);
    LV->setMinimumHeight(150);
    top->addWidget(LV, 1);
    auto* lvButtons = new QVBoxLayout;
    RzButton1 = Button(this, "RzButton1", QStringLiteral("删除"));
    RzButton2 = Button(this, "RzButton2", QStringLiteral("删除全部"));
    lvButtons->addWidget(RzButton1);
    lvButtons->addWidget(RzButton2);
    lvButtons->addStretch(1);
    top->addLayout(lvButtons);
    layout->addLayout(top, 1);

    // One line per kind of column: column, operator, value, connector, 添加.
    auto* group = new QGroupBox(QStringLiteral("查询条件"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("文本字段"), group), 0, 0);
    CB_Str = Box(group, "CB_Str");
    CB_StrField = Box(group, "CB_StrField");
    // CB_Str shows the captions and this hidden box holds the field names at the same indexes. The
    // number and date lines work in the same way. An item added to one box of a pair has to be
    // added to the other.
    CB_StrField->hide();
    CB1 = Box(group, "CB1",
              {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("包含"),
               QStringLiteral(">"), QStringLiteral("<"), QStringLiteral(">="),
               QStringLiteral("<=")},
              70);
    Edt_Str = new QLineEdit(group);
    Edt_Str->setObjectName(QStringLiteral("Edt_Str"));
    CBValueStr = Box(group, "CBValueStr");
    // Shares its place with Edt_Str; CB_StrChange() shows one of the two, depending on the chosen
    // column.
    CBValueStr->hide();
    CB4 = Box(group, "CB4", Connectors(), 70);
    RzButton5 = Button(group, "RzButton5", QStringLiteral("添加"));
    auto* valueStr = new QHBoxLayout;
    valueStr->setContentsMargins(0, 0, 0, 0);
    valueStr->addWidget(Edt_Str);
    valueStr->addWidget(CBValueStr);
    grid->addWidget(CB_Str, 0, 1);
    grid->addWidget(CB1, 0, 2);
    grid->addLayout(valueStr, 0, 3);
    grid->addWidget(CB4, 0, 4);
    grid->addWidget(RzButton5, 0, 5);

    grid->addWidget(new QLabel(QStringLiteral("数值字段"), group), 1, 0);
    CB_Value = Box(group, "CB_Value");
    CB_ValueField = Box(group, "CB_ValueField");
    CB_ValueField->hide();
    CB2 = Box(group, "CB2", Operators(), 70);
    Edt_Value = new QLineEdit(group);
    Edt_Value->setObjectName(QStringLiteral("Edt_Value"));
    // Digits with at most one point: 12 and 12.5 can be typed, a minus sign or an exponent cannot.
    Edt_Value->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9]*\\.?[0-9]*$")), Edt_Value));
    CB5 = Box(group, "CB5", Connectors(), 70);
    RzButton6 = Button(group, "RzButton6", QStringLiteral("添加"));
    grid->addWidget(CB_Value, 1, 1);
    grid->addWidget(CB2, 1, 2);
    grid->addWidget(Edt_Value, 1, 3);
    grid->addWidget(CB5, 1, 4);
    grid->addWidget(RzButton6, 1, 5);

    grid->addWidget(new QLabel(QStringLiteral("日期字段"), group), 2, 0);
    CB_Date = Box(group, "CB_Date");
    CB_DateField = Box(group, "CB_DateField");
    CB_DateField->hide();
    CB3 = Box(group, "CB3", Operators(), 70);
    DTP_Date = new QDateEdit(group);
    DTP_Date->setObjectName(QStringLiteral("DTP_Date"));
    DTP_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTP_Date->setCalendarPopup(true);
    CB6 = Box(group, "CB6", Connectors(), 70);
    RzButton7 = Button(group, "RzButton7", QStringLiteral("添加"));
    grid->addWidget(CB_Date, 2, 1);
    grid->addWidget(CB3, 2, 2);
    grid->addWidget(DTP_Date, 2, 3);
    grid->addWidget(CB6, 2, 4);
    grid->addWidget(RzButton7, 2, 5);
    layout->addWidget(group);

    // The sort entries.
    auto* sortGroup = new QGroupBox(QStringLiteral("排序"), this);
    auto* sortLayout = new QHBoxLayout(sortGroup);
    LB_OrderBy = new QListWidget(sortGroup);
    LB_OrderBy->setObjectName(QStringLiteral("LB_OrderBy"));
    LB_OrderBy->setMaximumHeight(90);
    sortLayout->addWidget(LB_OrderBy, 1);
    auto* sortForm = new QGridLayout;
    sortForm->addWidget(new QLabel(QStringLiteral("排序字段"), sortGroup), 0, 0);
    CB_OrderbyField = Box(sortGroup, "CB_OrderbyField");
    sortForm->addWidget(CB_OrderbyField, 0, 1);
    sortForm->addWidget(new QLabel(QStringLiteral("排序方法"), sortGroup), 1, 0);
    CB_Orderby = Box(sortGroup, "CB_Orderby", {QStringLiteral("降序"), QStringLiteral("升序")});
    sortForm->addWidget(CB_Orderby, 1, 1);
    RzButton9 = Button(sortGroup, "RzButton9", QStringLiteral("添加排序"));
    RzButton8 = Button(sortGroup, "RzButton8", QStringLiteral("删除排序"));
    sortForm->addWidget(RzButton9, 0, 2);
    sortForm->addWidget(RzButton8, 1, 2);
    sortLayout->addLayout(sortForm);
    layout->addWidget(sortGroup);

    auto* bar = new QHBoxLayout;
    Btn_Question = Button(this, "Btn_Question", QStringLiteral("保存"));
    Btn_Open = Button(this, "Btn_Open", QStringLiteral("打开"));
    RzButton3 = Button(this, "RzButton3", QStringLiteral("确定"));
    RzButton4 = Button(this, "RzButton4", QStringLiteral("取消"));
    bar->addWidget(Btn_Question);
    bar->addWidget(Btn_Open);
    bar->addStretch(1);
    bar->addWidget(RzButton3);
    bar->addWidget(RzButton4);
    layout->addLayout(bar);

    connect(CB_Str, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubQuery::CB_StrChange));
    connect(CB_Value, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubQuery::CB_ValueChange));
    connect(CB_Date, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TFrm_PubQuery::CB_DateChange));
    connect(RzButton5, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton5Click));
    connect(RzButton6, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton6Click));
    connect(RzButton7, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton7Click));
    connect(RzButton1, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton1Click));
    connect(RzButton2, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton2Click));
    connect(RzButton9, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton9Click));
    connect(RzButton8, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton8Click));
    connect(RzButton3, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton3Click));
    connect(RzButton4, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::RzButton4Click));
    connect(Btn_Question, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubQuery::Btn_QuestionClick));
    connect(Btn_Open, &QPushButton::clicked, this, Guarded(this, &TFrm_PubQuery::Btn_OpenClick));
    resize(820, 600);
}

// FFieldList has to be set before this call, as it is handed to the column query. The rows kept in
// FColumns are used again to pick the value editor, to build the filter and to open a saved query.
void TFrm_PubQuery::LoadColumns(const QString& table)
{
    FColumns = QueryColumns(DM->ADOConnection(), table, FFieldList);
    for (QComboBox* box : {CB_Str, CB_StrField, CB_Value, CB_ValueField, CB_Date, CB_DateField,
                           CB_OrderbyField}) {
        // Blocked so that emptying a box does not run its change handler while its partner still
        // holds the old items.
        const QSignalBlocker block(box);
        box->clear();
    }
    DTP_Date->setDate(Clock::today());
    for (const FieldTableRow& row : FColumns) {
        // The type decides which line offers the column. Each case fills both boxes of a pair in
        // one step, which keeps their indexes equal.
        switch (row.type) {
        case FieldTableType::Text:
            CB_Str->addItem(row.caption);
            CB_StrField->addItem(row.fieldName);
            break;
        case FieldTableType::Bool:
            CB_Str->addItem(row.fieldName);
            CB_StrField->addItem(row.fieldName);
            break;
        case FieldTableType::Number:
            CB_Value->addItem(row.caption);
            CB_ValueField->addItem(row.fieldName);
            break;
        case FieldTableType::Date:
            CB_Date->addItem(row.caption);
            CB_DateField->addItem(row.fieldName);
            break;
        // Such a column gets no condition line but can still be sorted by, as the sort box is
        // filled after the switch.
        case FieldTableType::Other:
            break;
        }
        CB_OrderbyField->addItem(row.fieldName);
    }
    for (QComboBox* box : {CB_Str, CB_Value, CB_Date, CB_OrderbyField}) {
        const QSignalBlocker block(box);
        // An empty box gets -1, which addRow() and RzButton9Click() take as nothing to add.
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
    // The signals were blocked just above, so the handlers are called by hand. They align the
    // hidden boxes and choose the text line's value editor.
    CB_StrChange(CB_Str->currentIndex());
    CB_ValueChange(CB_Value->currentIndex());
    CB_DateChange(CB_Date->currentIndex());
}

// Moves the hidden field box along, then chooses how a value is entered: a list of 是 and 否 for a
// Bool column, the dictionary's values for a column with a dictionary, otherwise the free edit
// line.
void TFrm_PubQuery::CB_StrChange(int index)
{
    CB_StrField->setCurrentIndex(index);
    const FieldTableRow* row = FindFieldTableRow(FColumns, CB_StrField->currentText());
    CBValueStr->clear();
    bool list = false;
    if (row && row->type == FieldTableType::Bool) {
        CBValueStr->addItems({QStringLiteral("是"), QStringLiteral("否")});
        CBValueStr->setCurrentIndex(0);
        list = true;
    } else if (row && row->dictionary) {
        // A dictionary that cannot be read is reported, and the list is still shown, without the
        // values.
        try {
            CBValueStr->addItems(DictionaryValues(row->dictionarySql));
        } catch (const DbError& e) {
            ShowReadFailure(e);
        }
        list = true;
    }
    CBValueStr->setVisible(list);
    Edt_Str->setVisible(!list);
}

// The hidden box has to follow each change, because addRow() takes the field name from it and the
// caption from the visible one.
void TFrm_PubQuery::CB_ValueChange(int index)
{
    CB_ValueField->setCurrentIndex(index);
}

void TFrm_PubQuery::CB_DateChange(int index)
{
    CB_DateField->setCurrentIndex(index);
}

// Serves the 添加 buttons as well as the opening of a saved query. Made with LV as its parent, the
// item goes to the end of the list and belongs to it.
void TFrm_PubQuery::AddCondition(const QueryCondition& c)
{
    auto* item = new QTreeWidgetItem(LV);
    item->setText(LvKind, c.rowKind);
    item->setText(LvCaption, c.caption);
    item->setText(LvOp, c.op);
    item->setText(LvValue, c.value);
    item->setText(LvConnector, c.connector);
    item->setText(LvField, c.field);
}

void TFrm_PubQuery::addRow(const QString& kind, QComboBox* captions, QComboBox* fields,
                           QComboBox* op, const QString& value, QComboBox* connector)
{
    // No column of this kind is loaded, so there is nothing to add. The same condition may be
    // added twice, as the rows are not compared.
    if (fields->currentIndex() < 0)
        return;
    AddCondition({kind, captions->currentText(), op->currentText(), value,
                  connector->currentText(), fields->currentText()});
}

void TFrm_PubQuery::RzButton5Click()
{
    // isVisibleTo() tells which editor CB_StrChange() chose even while the dialog itself is not on
    // screen, where isVisible() would be false for both.
    const QString value = CBValueStr->isVisibleTo(this) ? CBValueStr->currentText()
                                                        : Edt_Str->text();
    addRow(QStringLiteral("文本字段"), CB_Str, CB_StrField, CB1, value, CB4);
}

void TFrm_PubQuery::RzButton6Click()
{
    // An empty number counts as zero, and the edit line shows the 0.00 that was added.
    if (Edt_Value->text().isEmpty())
        Edt_Value->setText(QStringLiteral("0.00"));
    addRow(QStringLiteral("数值字段"), CB_Value, CB_ValueField, CB2, Edt_Value->text(), CB5);
}

void TFrm_PubQuery::RzButton7Click()
{
    // The date is kept as text like the other values, always as year, month and day, whatever the
    // system's own date format is.
    addRow(QStringLiteral("日期字段"), CB_Date, CB_DateField, CB3,
           DTP_Date->date().toString(QStringLiteral("yyyy-MM-dd")), CB6);
}

void TFrm_PubQuery::RzButton1Click()
{
    QTreeWidgetItem* item = LV->currentItem();
    // An item can be the current one without being selected, so both are tested before anything is
    // deleted.
    if (!item || !item->isSelected()) {
        ApplicationMessageBox(QStringLiteral("请先选择您要删除的条件"), QString::fromUtf8(Title),
                              mb::Ok | mb::IconInformation);
        return;
    }
    // Deleting a tree item also takes it out of its tree.
    delete item;
}

void TFrm_PubQuery::RzButton2Click()
{
    LV->clear();
}

void TFrm_PubQuery::RzButton9Click()
{
    if (CB_OrderbyField->currentIndex() < 0)
        return;
    // The entries are later joined with nothing between them, so a separator has to be part of the
    // entry. That is why SortEntry() is told whether this is the first one.
    LB_OrderBy->addItem(SortEntry(CB_OrderbyField->currentText(),
                                  CB_Orderby->currentText() == QStringLiteral("降序"),
                                  LB_OrderBy->count() == 0));
}

void TFrm_PubQuery::RzButton8Click()
{
    // The whole list goes, not the selected entry: an entry made as a later one would otherwise
    // move to the first place.
    LB_OrderBy->clear();
}

// Rebuilds the conditions from the rows in their displayed order. The initialiser goes by
// position: kind, caption, operator, value, connector, field, the same order that addRow() uses.
QList<QueryCondition> TFrm_PubQuery::Conditions() const
{
    QList<QueryCondition> conditions;
    for (int i = 0; i < LV->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = LV->topLevelItem(i);
        conditions << QueryCondition{item->text(LvKind),  item->text(LvCaption),
                                     item->text(LvOp),    item->text(LvValue),
                                     item->text(LvConnector), item->text(LvField)};
    }
    return conditions;
}

QStringList TFrm_PubQuery::SortEntries() const
{
    QStringList entries;
    for (int i = 0; i < LB_OrderBy->count(); ++i)
        entries << LB_OrderBy->item(i)->text();
    return entries;
}

void TFrm_PubQuery::RzButton3Click()
{
    QString error;
    const auto filter = ConditionsToFilter(Conditions(), FColumns, &error);
    // Without a filter the dialog stays open with its rows, so that the operator can correct them
    // after reading the message.
    if (!filter) {
        ApplicationMessageBox(error, QString::fromUtf8(Title), mb::Ok | mb::IconInformation);
        return;
    }
    // Stored before accept(), since RunAdvancedQuery() reads it as soon as the modal run ends.
    // Without sort entries the second part is an empty text.
    FResultList = std::make_pair(*filter, SortEntries().join(QString()));
    accept();
}

void TFrm_PubQuery::RzButton4Click()
{
    // Leaves no result, which the caller receives as an empty optional.
    FResultList.reset();
    reject();
}

void TFrm_PubQuery::Btn_QuestionClick()
{
    // The rows are saved as they stand; they are turned into a filter by 确定, not here.
    const QList<QueryCondition> conditions = Conditions();
    if (conditions.isEmpty()) {
        ApplicationMessageBox(QStringLiteral("您还没有添加查询条件！"), QString::fromUtf8(Title),
                              mb::Ok | mb::IconInformation);
        return;
    }
    const auto name = messageSink().inputBox(QStringLiteral("输入名称"),
                                             QStringLiteral("请输入您要保存的查询条件的名称"),
                                             QStringLiteral("请输入查询名称"));
    // No answer means that the operator cancelled, which ends without a message. A blank name gets
    // one.
    if (!name)
        return;
    if (name->trimmed().isEmpty()) {
        ApplicationMessageBox(QStringLiteral("查询条件名称为空，不能保存"),
                              QString::fromUtf8(Title), mb::Ok | mb::IconInformation);
        return;
    }
    const QSqlDatabase db = DM->ADOConnection();
    try {
        // The name is looked up for this module and this operator. The question comes up only when
        // it is taken, and any answer but OK leaves what is stored as it was. The lookup is inside
        // the try because it reads the database too.
        if (SavedQueryExists(db, FModuleKey, *name, LoginSysID) &&
            ApplicationMessageBox(QStringLiteral("您输入的查询条件名称已存在，是否覆盖？"),
                                  QString::fromUtf8(Title),
                                  mb::OkCancel | mb::IconQuestion) != mb::IdOk)
            return;
        SaveQuery(db, FModuleKey, *name, LoginSysID, conditions, SortEntries());
    } catch (const DbError&) {
        ApplicationMessageBox(QStringLiteral("查询条件保存失败，请重试！"),
                              QString::fromUtf8(Title), mb::Ok | mb::IconError);
        return;
    }
    ApplicationMessageBox(QStringLiteral("保存成功"), QString::fromUtf8(Title),
                          mb::Ok | mb::IconInformation);
}

void TFrm_PubQuery::Btn_OpenClick()
{
    QString result;
    QStringList values;
    // The values fill the question marks in order, the operator first and then the module.
    // Grouping lists a name once however many rows carry it.
    PickFromSql(QStringLiteral("select 条件名称 from 过滤条件 where 操作员编号=? and 模块名称=? "
                               "group by 条件名称 order by 条件名称"),
                {LoginSysID, FModuleKey}, QStringLiteral("条件名称"),
                {QStringLiteral("条件名称")}, result, values);
    // Covers a failed pick as well as one closed without a choice; the present rows stay.
    if (result == QLatin1String("-1") || values.isEmpty())
        return;
    try {
        const auto saved = LoadSavedQuery(DM->ADOConnection(), FModuleKey, values.first(),
                                          LoginSysID, FColumns);
        if (!saved)
            return;
        // Cleared only once the saved query has been read, so a failed or empty read keeps the
        // conditions on screen.
        LV->clear();
        for (const QueryCondition& c : saved->conditions)
            AddCondition(c);
        // A query saved without a sort row leaves the present sort entries alone.
        if (saved->hasSortRow) {
            LB_OrderBy->clear();
            LB_OrderBy->addItems(saved->sortEntries);
        }
    } catch (const DbError&) {
        ApplicationMessageBox(QStringLiteral("获取数据失败，请重试！"), QString::fromUtf8(Title),
                              mb::Ok | mb::IconError);
    }
}

// ---- show routines ---------------------------------------------------------------

namespace {

// Builds the form, runs it and returns its result. A failure while it is being set up gives a
// message and the same empty optional as a cancelled dialog, so the caller needs one test for
// both.
std::optional<std::pair<DataFilter, QString>>
RunAdvancedQuery(const QString& table, const std::optional<QStringList>& fields,
                 const QString& module)
{
    std::unique_ptr<TFrm_PubQuery> form;
    try {
        // A field list, when there is one, selects the other form class; both are used through
        // TFrm_PubQuery from here on.
        if (fields)
            form = std::make_unique<TFrm_PubQuerySelect>();
        else
            form = std::make_unique<TFrm_PubQuery>();
        form->FModuleKey = module;
        // Saved queries are kept by module, so without a module key saving and opening are hidden.
        form->Btn_Question->setVisible(!module.isEmpty());
        form->Btn_Open->setVisible(!module.isEmpty());
        form->FFieldList = fields;
        // Comes after FFieldList is set, because the columns are chosen by it.
        form->LoadColumns(table);
    } catch (const std::exception&) {
        ApplicationMessageBox(QStringLiteral("创建通用查询失败！"), QString::fromUtf8(Title),
                              mb::Ok | mb::IconError);
        return std::nullopt;
    }
    RunModal(*form);
    // Copied out before the form is destroyed. It holds a value when 确定 has built a filter.
    return form->FResultList;
}

} // namespace

std::optional<std::pair<DataFilter, QString>> ShowAdvancedQuery(const QString& table,
                                                                const QString& module)
{
    // No field list: the plain form, with the columns that the query gives for the table.
    return RunAdvancedQuery(table, std::nullopt, module);
}

std::optional<std::pair<DataFilter, QString>>
ShowAdvancedQueryFields(const QString& table, const QString& columns, const QString& module)
{
    // The column names arrive as one text and are split here; the list then reaches the column
    // query through FFieldList.
    return RunAdvancedQuery(table, SplitFieldList(columns), module);
}

} // namespace kelvora
