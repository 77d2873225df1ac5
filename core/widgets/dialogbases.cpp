/*
 * Implements a family of dialogs: a selection dialog with a side panel, a plain edit dialog, a
 * record editor built on it, and an input method setting built on that. In the record editor the
 * save buttons go through SaveRecord, which checks the required fields and posts, while the
 * navigation buttons ask ConfirmLeaveRecord before moving. Closing with the record still in edit
 * cancels it, so a save has to post before it closes. FDataSet is the shared state: it must be set
 * and in edit for a save to write anything. ShowIMESet shows the order of use: create, restyle,
 * open, bind, start the edit, run.
 */
#include "core/widgets/dialogbases.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>

#include <typeinfo>

namespace kelvora {

// ---- TFrm_BaseSelectDis ----------------------------------------------------------

TFrm_BaseSelectDis::TFrm_BaseSelectDis(QWidget* parent) : TFrm_BaseForm(parent)
{
    // CustomizeWindowHint switches off the default title bar buttons; only the minimise button is
    // asked for again, so the dialog is left through its own buttons or keys.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint);
    frame.build(this, 0, QStringLiteral("取消&C"));
    Splitter1 = new QSplitter(Qt::Horizontal, frame.RzPanel3);
    RzPanel5 = new QFrame(Splitter1);
    RzPanel5->setObjectName(QStringLiteral("RzPanel5"));
    RzPanel5->setMinimumWidth(225);
    // The selector names the panel by its object name, which keeps the border and background off
    // the widgets placed inside it. Renaming the object would drop the style.
    RzPanel5->setStyleSheet(
        QStringLiteral("#RzPanel5 { background-color: #B0C7DE; border: 5px solid #6C98CF; }"));
    clientArea = new QFrame(Splitter1);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    Splitter1->addWidget(RzPanel5);
    Splitter1->addWidget(clientArea);
    // Index 1 is clientArea, added second; it takes the extra width when the dialog grows.
    Splitter1->setStretchFactor(1, 1);
    frame.workLayout->addWidget(Splitter1, 1);
    connect(frame.Btn_OK, &QPushButton::clicked, this, Guarded([this] { Btn_OKClick(); }));
    connect(frame.Btn_Cancel, &QPushButton::clicked, this, Guarded([this] { Btn_CancelClick(); }));
}

void TFrm_BaseSelectDis::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    // The result starts as "-1", so a dialog closed without a choice still holds that value.
    FResult = QStringLiteral("-1");
}

// Mode 3 hides the side panel. Other modes are only stored, so a later change of mode does not
// bring the panel back.
void TFrm_BaseSelectDis::SetDisplayMode(int mode)
{
    FDisplayMode = mode;
    if (mode == 3)
        RzPanel5->hide();
}

void TFrm_BaseSelectDis::SetDialogCaption(const QString& text)
{
    setWindowTitle(text);
    frame.Lab_Caption->setText(text);
}

void TFrm_BaseSelectDis::Btn_CancelClick()
{
    Close();
}

bool TFrm_BaseSelectDis::FormKeyDown(QKeyEvent* event)
{
    // The middle entry is null because this dialog's frame is built without the save-and-append
    // button.
    return HandleDialogKey(this, event,
                           {[this] { frame.Btn_Cancel->click(); }, nullptr, frame.Btn_OK});
}

// ---- TFrm_BaseEdit ---------------------------------------------------------------

TFrm_BaseEdit::TFrm_BaseEdit(QWidget* parent) : TFrm_BaseForm(parent)
{
    frame.build(this, DialogFrame::Navigation | DialogFrame::SaveApp, QStringLiteral("取消&C"));
    connect(frame.Btn_OK, &QPushButton::clicked, this, Guarded([this] { Btn_OKClick(); }));
    connect(frame.Btn_SaveApp, &QPushButton::clicked, this,
            Guarded([this] { Btn_SaveAppClick(); }));
    connect(frame.Btn_Cancel, &QPushButton::clicked, this, Guarded([this] { Btn_CancelClick(); }));
}

void TFrm_BaseEdit::Btn_CancelClick()
{
    Close();
}

bool TFrm_BaseEdit::FormKeyDown(QKeyEvent* event)
{
    return HandleDialogKey(this, event, {[this] { Close(); }, frame.Btn_SaveApp, frame.Btn_OK});
}

// Drops an unposted change however the dialog was closed. After a successful post the dataset is
// no longer in edit, so nothing is cancelled.
void TFrm_BaseEdit::FormClose()
{
    if (FDataSet && FDataSet->isEditing())
        FDataSet->cancel();
    TFrm_BaseForm::FormClose();
}

// ---- TFrm_BaseInfoEdit -----------------------------------------------------------------

InfoEditLookup& InfoEditLookupHook()
{
    // One shared hook, created at the first call. It is returned by reference so that a caller can
    // assign the lookup; while it is unset, a lookup gives an empty text.
    static InfoEditLookup hook;
    return hook;
}

TFrm_BaseInfoEdit::TFrm_BaseInfoEdit(QWidget* parent) : TFrm_BaseEdit(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    frame.Label_NotNull = new QLabel(QStringLiteral("蓝色字体标注为必填信息"), frame.RzPanel1);
    frame.Label_NotNull->setObjectName(QStringLiteral("Label_NotNull"));
    frame.Label_NotNull->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    // The cast is unchecked and relies on frame.build, already run by the base constructor, having
    // given RzPanel1 a horizontal layout.
    static_cast<QHBoxLayout*>(frame.RzPanel1->layout())->addWidget(frame.Label_NotNull);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    RzPanel5 = BuildSymbolKeypad(
        frame.RzPanel3, [this](const QString& symbol) { SpeedButton1Click(symbol); },
        &symbolButtons);
    workArea = new QFrame(frame.RzPanel3);
    workArea->setObjectName(QStringLiteral("workArea"));
    row->addWidget(RzPanel5);
    row->addWidget(workArea, 1);
    frame.workLayout->addLayout(row, 1);

    connect(frame.TB_First, &QToolButton::clicked, this, Guarded([this] { TB_FirstClick(); }));
    connect(frame.TB_Prior, &QToolButton::clicked, this, Guarded([this] { TB_PriorClick(); }));
    connect(frame.TB_Next, &QToolButton::clicked, this, Guarded([this] { TB_NextClick(); }));
    connect(frame.TB_Last, &QToolButton::clicked, this, Guarded([this] { TB_LastClick(); }));
}

void TFrm_BaseInfoEdit::FormCreate()
{
    TFrm_BaseEdit::FormCreate();
}

void TFrm_BaseInfoEdit::FormShow()
{
    TFrm_BaseEdit::FormShow();
    MarkRequiredLabels(this, FRequiredFields);
}

// Prepares the bound boxes for typing and lookup. The typeid tests match the exact class, so a
// class derived from one of these boxes is left alone.
void TFrm_BaseInfoEdit::ApplyInfoEditStyle()
{
    const QString lookupHint = QStringLiteral("双击、Ctrl+F、单击旁边的查找按钮，可以进行选择输入");
    for (QWidget* w : findChildren<QWidget*>()) {
        if (typeid(*w) == typeid(DbButtonEdit)) {
            auto* edit = static_cast<DbButtonEdit*>(w);
            edit->setProperty("kelvoraFramed", true);
            edit->setToolTip(lookupHint);
            // Typing is allowed here: the first pass's filter goes.
            edit->removeEventFilter(restyler());
            edit->installEventFilter(this);
            // UniqueConnection keeps a second call from connecting the button twice, which would
            // open the lookup twice for one click.
            connect(edit, &DbButtonEdit::buttonClicked, this,
                    &TFrm_BaseInfoEdit::RzDBButtonEdit1ButtonClick, Qt::UniqueConnection);
        } else if (typeid(*w) == typeid(DbComboBox)) {
            auto* combo = static_cast<DbComboBox*>(w);
            combo->setProperty("kelvoraFramed", true);
            combo->setEditable(false);
            combo->removeEventFilter(restyler());
            combo->installEventFilter(this);
        } else if (typeid(*w) == typeid(DbEdit) || typeid(*w) == typeid(DbRichEdit) ||
                   typeid(*w) == typeid(DbDateEdit)) {
            w->setProperty("kelvoraFramed", true);
        }
    }
}

// Gives button boxes their lookup shortcuts and limits the keys of combo boxes. Returning true
// stops the event before the box sees it.
bool TFrm_BaseInfoEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* edit = qobject_cast<DbButtonEdit*>(watched)) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            edit->runButtonClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier)) {
                edit->runButtonClick();
                return true;
            }
        }
    } else if (qobject_cast<DbComboBox*>(watched) && event->type() == QEvent::KeyPress) {
        // Only the arrow keys choose in these lists.
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Arrow keys go on to the base filter. Return, Enter, Escape, F3, F5 and Tab return false
        // and reach the box; another key, such as a letter, is swallowed.
        if (k != Qt::Key_Left && k != Qt::Key_Right && k != Qt::Key_Up && k != Qt::Key_Down)
            return k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Escape &&
                   k != Qt::Key_F3 && k != Qt::Key_F5 && k != Qt::Key_Tab;
    }
    return TFrm_BaseEdit::eventFilter(watched, event);
}

// Fills the writable date-time fields of a record in edit. The clock is read once, so they all get
// the same moment; read-only fields are skipped.
void TFrm_BaseInfoEdit::InitNewRecord()
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    const QDateTime now = Clock::now();
    for (int i = 0; i < FDataSet->fieldCount(); ++i)
        if (FDataSet->field(i).kind == FieldKind::DateTime && !FDataSet->field(i).readOnly)
            FDataSet->setValue(FDataSet->field(i).name, now);
}

// Returns true when a required field is blank, so true means the save must stop. Text of spaces
// alone counts as blank. The first blank field that has a matching box gets the focus and a
// message, and the search ends there; a blank field without such a box still makes the result
// true. Without a dataset the result is false.
bool TFrm_BaseInfoEdit::CheckRequiredFields()
{
    if (!FDataSet)
        return false;
    bool blank = false;
    for (const QString& name : FRequiredFields) {
        if (!FDataSet->text(name).trimmed().isEmpty())
            continue;
        blank = true;
        for (QWidget* w : findChildren<QWidget*>()) {
            const bool kind = typeid(*w) == typeid(DbEdit) || typeid(*w) == typeid(DbComboBox) ||
                              typeid(*w) == typeid(DbButtonEdit) ||
                              typeid(*w) == typeid(DbDateEdit);
            DataLink* link = dataLinkOf(w);
            // Field names are compared without regard to case, so "code" in the required list
            // finds a box bound to "Code".
            if (!kind || !link || link->dataField().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (w->focusPolicy() != Qt::NoFocus && w->isEnabled())
                w->setFocus();
            if (auto* line = qobject_cast<QLineEdit*>(w))
                line->selectAll();
            const DataField* f = FDataSet->fieldByName(name);
            // The field's label is used when the dataset knows the field, otherwise the required
            // name itself.
            ShowMessageBox((f ? f->label : name) + QStringLiteral("不能为空！"));
            return true;
        }
    }
    return blank;
}

// Returns true when the record is written or nothing was in edit, which lets Btn_SaveAppClick go
// on to append. A blank required field, a post that returns false or a database error gives false
// and leaves the dialog open.
bool TFrm_BaseInfoEdit::SaveRecord(bool close)
{
    if (!FDataSet || !FDataSet->isEditing())
        return true;
    if (CheckRequiredFields())
        return false;
    try {
        if (!FDataSet->post())
            return false;
    } catch (const DbError& e) {
        // The general message appears only when TranslateDBError returns false.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重新启动软件后重试！"));
        return false;
    }
    if (close)
        Close();
    return true;
}

// Tells whether the current record may be left. A record not in edit may be left at once.
// Otherwise Yes depends on the save succeeding, No cancels the change and allows the move, and any
// other answer stays on the record.
bool TFrm_BaseInfoEdit::ConfirmLeaveRecord()
{
    if (!FDataSet || !FDataSet->isActive())
        return false;
    if (!FDataSet->isEditing())
        return true;
    FAnswer = ApplicationMessageBox(QStringLiteral("您还没有保存数据，是否现在保存？"),
                                    QStringLiteral("系统提示"), mb::YesNoCancel + mb::IconQuestion);
    // Saving with false keeps the dialog open, since the user is only moving to another record.
    if (FAnswer == mb::IdYes)
        return SaveRecord(false);
    if (FAnswer == mb::IdNo) {
        FDataSet->cancel();
        return true;
    }
    return false;
}

void TFrm_BaseInfoEdit::Btn_OKClick()
{
    SaveRecord(true);
}

void TFrm_BaseInfoEdit::Btn_SaveAppClick()
{
    // A new record is started only after the current one is saved. InitNewRecord has to follow
    // append because it does nothing unless the dataset is in edit.
    if (SaveRecord(false) && FDataSet) {
        FDataSet->append();
        InitNewRecord();
    }
}

void TFrm_BaseInfoEdit::moveRecord(RecordMove move)
{
    MoveRecord(FDataSet, move, [this] { return ConfirmLeaveRecord(); });
}

void TFrm_BaseInfoEdit::TB_FirstClick()
{
    moveRecord(RecordMove::First);
}

void TFrm_BaseInfoEdit::TB_PriorClick()
{
    moveRecord(RecordMove::Prior);
}

void TFrm_BaseInfoEdit::TB_NextClick()
{
    moveRecord(RecordMove::Next);
}

void TFrm_BaseInfoEdit::TB_LastClick()
{
    moveRecord(RecordMove::Last);
}

void TFrm_BaseInfoEdit::SpeedButton1Click(const QString& symbol)
{
    InsertSymbolAtFocus(this, symbol);
}

// Looks up how the clicked box's field is to be filled, runs the lookup hook and writes the pick
// to the field. A field without a configuration row, or an empty pick, changes nothing.
void TFrm_BaseInfoEdit::RzDBButtonEdit1ButtonClick(DbButtonEdit* sender)
{
    try {
        const QString caption = windowTitle();
        const int dash = caption.indexOf(QLatin1Char('-'));
        // The module is the window title up to its first dash: "Stock-Edit" gives "Stock". A title
        // without a dash gives an empty module name.
        const QString module = dash < 0 ? QString() : caption.left(dash);
        const QList<QSqlRecord> rows = SelectRows(
            DM->ADOConnection(),
            QStringLiteral("Select b.* from BaseInfo_E a right join baseInfo_EDetail b on "
                           "a.sysid=b.tableid where a.ModeNameC=? and fieldNameC=?"),
            {module, sender->dataField()});
        if (rows.isEmpty())
            return;
        // When several rows match, only the first is used.
        const QSqlRecord& r = rows.first();
        const QString filter = r.value(QStringLiteral("FilterData")).toString();
        const QString returnField = r.value(QStringLiteral("ReturnToFieldName")).toString();
        const QString text =
            InfoEditLookupHook() ? InfoEditLookupHook()(returnField, filter) : QString();
        if (text.isEmpty())
            return;
        // A record being browsed must go into edit before its field is set; one already being
        // edited or appended is left in its state.
        if (FDataSet && FDataSet->state() == DataSet::Browse)
            FDataSet->edit();
        // The pick is written to the box's field, which the box then shows.
        if (DataSet* ds = sender->dataSet(); ds && ds->isActive())
            ds->setValue(sender->dataField(), text);
        else
            sender->setText(text);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("取数据发生异常，请重启软件后重试！"));
    }
}

// ---- TFrm_IMESet ----------------------------------------------------------------------

QStringList InstalledInputMethods()
{
    // Collects the input method names from the environment, without blanks or duplicates. With
    // QT_IM_MODULE=fcitx and XMODIFIERS=@im=fcitx, the four-character prefix is cut from the
    // second and the list holds "fcitx" once.
    QStringList names;
    for (const char* var : {"QT_IM_MODULE", "GTK_IM_MODULE", "XMODIFIERS"}) {
        QString v = qEnvironmentVariable(var).trimmed();
        if (v.startsWith(QLatin1String("@im=")))
            v = v.mid(4);
        if (!v.isEmpty() && !names.contains(v))
            names << v;
    }
    return names;
}

TFrm_IMESet::TFrm_IMESet(QWidget* parent) : TFrm_BaseInfoEdit(parent)
{
    setWindowTitle(QStringLiteral("输入法设置"));
    frame.Lab_Caption->setText(QStringLiteral(
        "请选择您习惯的输入法，系统将在需要中文输入时，自动调用此输入法，为您节省时间"));
    // This dialog sets a single value, so the parts inherited for walking through records,
    // appending and inserting symbols are hidden.
    frame.Label_NotNull->hide();
    for (QToolButton* b : {frame.TB_First, frame.TB_Prior, frame.TB_Next, frame.TB_Last})
        b->hide();
    frame.Btn_SaveApp->hide();
    RzPanel5->hide();
    auto* layout = new QHBoxLayout(workArea);
    layout->addWidget(new QLabel(QStringLiteral("请选择您习惯的输入法"), workArea));
    RzDBComboBox1 = new DbComboBox(workArea);
    RzDBComboBox1->setObjectName(QStringLiteral("RzDBComboBox1"));
    RzDBComboBox1->setMinimumWidth(220);
    layout->addWidget(RzDBComboBox1, 1);
    RzBitBtn1 = new QPushButton(QStringLiteral("清除&D"), workArea);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    layout->addWidget(RzBitBtn1);
    connect(RzBitBtn1, &QPushButton::clicked, this, Guarded(this, &TFrm_IMESet::RzBitBtn1Click));
    DatasetMaster.setCommandText(QStringLiteral("select IMEName from IMEName order by IMEName"));
    DatasetMaster.setUpdateTable(QStringLiteral("IMEName"));
    // Pointing the inherited FDataSet at the form's own dataset makes the required-field check and
    // the cancel on closing work on it.
    FDataSet = &DatasetMaster;
}

void TFrm_IMESet::FormCreate()
{
    TFrm_BaseInfoEdit::FormCreate();
    // The restyling empties bound lists; this one lists the desktop's methods.
    RzDBComboBox1->clear();
    // The blank entry comes first so that the clear button has an item to select.
    RzDBComboBox1->addItem(QString());
    RzDBComboBox1->addItems(InstalledInputMethods());
}

void TFrm_IMESet::RzBitBtn1Click()
{
    DatasetMaster.setValue(QStringLiteral("imename"), QString());
    RzDBComboBox1->setCurrentIndex(RzDBComboBox1->findText(QString()));
}

// Saves the choice in the table, in DefaultImeName and in the settings file, then closes. With
// nothing in edit it only closes.
void TFrm_IMESet::Btn_OKClick()
{
    try {
        if (DatasetMaster.isEditing()) {
            if (CheckRequiredFields())
                return;
            DatasetMaster.setValue(QStringLiteral("IMEName"), RzDBComboBox1->currentText());
            // A DbError thrown here skips the lines below, so the default and the settings file
            // keep their old value and the dialog stays open.
            DatasetMaster.post();
            DefaultImeName = DatasetMaster.text(QStringLiteral("IMEName"));
            SetIni().writeString(QStringLiteral("ime"), QStringLiteral("imename"), DefaultImeName);
        }
        Close();
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重新启动软件后重试！请至少填写一项信息！"));
    }
}

void ShowIMESet()
{
    // Declared outside the try so that the form is still alive while the handler below shows its
    // message.
    std::unique_ptr<TFrm_IMESet> form;
    try {
        form = CreateForm<TFrm_IMESet>();
        form->ApplyInfoEditStyle();
        form->DatasetMaster.close();
        form->DatasetMaster.open();
        form->RzDBComboBox1->bind(&form->DatasetMaster, QStringLiteral("IMEName"));
        // An empty table gets a new record and a filled one has its current record put in edit, so
        // the OK button finds an edit to post. Either call needs the dataset open. Leaving without
        // OK cancels the edit through FormClose.
        if (form->DatasetMaster.isEmpty())
            form->DatasetMaster.append();
        else
            form->DatasetMaster.edit();
        RunModal(*form);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("创建失败，请重启软件后再试！"));
    }
}

} // namespace kelvora
