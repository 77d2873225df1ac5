/*
 * Editors for two kinds of log record of a measuring instrument, its status changes and its
 * changes of verification cycle, on a common base that adds a block of read-only instrument data
 * and helpers for picker boxes. The constructors build the widgets and bind them to fields before
 * any data set is attached; showLogEditor then attaches the data set, starts the record, runs a
 * last step that differs by editor and shows the window modally. Edits and picks go into the
 * fields of the shared FDataSet, while the caller learns the outcome from a result string that
 * starts as -1.
 */
#include "register/widgets/itemlogedit.h"

#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "register/itemlogs.h"
#include "register/itemrecord.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kelvora {

namespace {

// Shared by the person and storage place pickers, which report a failed query and a failed write
// to the field with the same words.
const QString PickFailedText = QStringLiteral("获取数据失败，请重试！");

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Every person, for the approver and applicant pickers.
const QString PersonsSql =
    QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 order by sysid");

} // namespace

TFrm_ItemLogEditBase::TFrm_ItemLogEditBase(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    resize(760, 560);
    RzGroupBoxInfo = new QGroupBox(QStringLiteral("基本信息"), workArea());
    RzGroupBoxInfo->setObjectName(QStringLiteral("RzGroupBoxInfo"));
    RzGroupBoxInfo->setStyleSheet(QStringLiteral("QGroupBox { color: blue; }"));
    auto* grid = new QGridLayout(RzGroupBoxInfo);
    const QStringList captions{QStringLiteral("器具编号："),     QStringLiteral("器具名称："),
                               QStringLiteral("器具类别："),     QStringLiteral("器具种别："),
                               QStringLiteral("器具分类："),     QStringLiteral("管理类别："),
                               QStringLiteral("法制管理类别："), QStringLiteral("检定结果：")};
    // Two caption and box pairs go in each row: i / 2 is the row and i % 2 * 2 the caption's
    // column. For i = 5 that is row 2, caption in column 2 and box in column 3. The order of the
    // captions has to match ItemInfoColumns(), because bindInfo pairs box and column by index
    // alone.
    for (int i = 0; i < captions.size(); ++i) {
        auto* box = new DbEdit(RzGroupBoxInfo);
        box->setObjectName(QStringLiteral("Edt_Info%1").arg(i + 1));
        box->setReadOnly(true);
        box->setReadOnlyLink(true);
        // Keeps these display boxes out of the tab order, so the keyboard moves between the fields
        // that can be edited.
        box->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(caption(captions[i], RzGroupBoxInfo), i / 2, i % 2 * 2);
        grid->addWidget(box, i / 2, i % 2 * 2 + 1);
        infoBoxes << box;
    }
    // Index 0 puts the instrument block above whatever the work area's layout already holds.
    frame.workLayout->insertWidget(0, RzGroupBoxInfo);
}

// ItemInfoColumns() must have at least as many entries as there are boxes, as the loop runs over
// the boxes and indexes the columns without a check.
void TFrm_ItemLogEditBase::bindInfo(DataSet* source)
{
    const QStringList& columns = ItemInfoColumns();
    for (int i = 0; i < infoBoxes.size(); ++i)
        infoBoxes[i]->bind(source, columns[i]);
}

// Makes a box whose button lets the user choose a person and copies parts of that choice into the
// record. fields and columns run in parallel: value i of the chosen row goes to fields[i]. The
// status log passes 批准人编号 and 批准人 with 人员编号 and 姓名, so one pick fills both the number and the
// name. The returned box is not yet bound to a field; the caller does that.
DbButtonEdit* TFrm_ItemLogEditBase::personPicker(const QString& name, const QStringList& fields,
                                                 const QStringList& columns)
{
    auto* box = new DbButtonEdit(RzGroupBoxDefault);
    box->setObjectName(name);
    // The lists are captured by value because the button is pressed long after this function has
    // returned. FDataSet is looked up at the click, since it is not yet attached when the
    // constructor builds the box.
    connect(box, &DbButtonEdit::buttonClicked, this, Guarded([this, fields, columns] {
                if (!FDataSet)
                    return;
                // The value -1 means that nothing was picked. It is set beforehand, so a result
                // left untouched ends without changing the record.
                QString result = QStringLiteral("-1");
                QStringList values;
                try {
                    PickFromSql(PersonsSql, {}, QStringLiteral("姓名"), columns, result, values);
                    if (result == QLatin1String("-1"))
                        return;
                    // value(i) gives an empty string if the list is shorter than fields, where
                    // indexing with [] would be out of bounds.
                    for (int i = 0; i < fields.size(); ++i)
                        FDataSet->setValue(fields[i], values.value(i));
                } catch (const std::exception&) {
                    ShowMessageBox(PickFailedText);
                }
            }));
    return box;
}

// Puts the box and a small × button side by side in a holder, which is what goes into the form in
// place of the box. fields must name everything the picker writes: clearing 批准人 alone would leave
// its 批准人编号 behind in the record.
QWidget* TFrm_ItemLogEditBase::withClear(DbButtonEdit* box, const QStringList& fields)
{
    auto* holder = new QWidget(RzGroupBoxDefault);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    box->setParent(holder);
    h->addWidget(box, 1);
    auto* x = new QToolButton(holder);
    // mid(3) drops the prefix BE_, so BE_Approver gives Clr_Approver. The box therefore needs its
    // object name before it is passed in.
    x->setObjectName(QStringLiteral("Clr_") + box->objectName().mid(3));
    x->setText(QStringLiteral("×"));
    x->setFocusPolicy(Qt::NoFocus);
    x->setFixedWidth(20);
    h->addWidget(x);
    connect(x, &QToolButton::clicked, this, Guarded([this, fields] {
                if (!FDataSet)
                    return;
                // An empty QVariant sets the field to null, which is different from storing an
                // empty text.
                for (const QString& f : fields)
                    FDataSet->setValue(f, QVariant());
            }));
    return holder;
}

// ---- status log ---------------------------------------------------------------

TFrm_StatusEditLog::TFrm_StatusEditLog(QWidget* parent) : TFrm_ItemLogEditBase(parent)
{
    setObjectName(QStringLiteral("Frm_StatusEditLog"));
    SetFormCaption(QStringLiteral("器具状态修改记录"));
    RzGroupBoxDefault->setTitle(QStringLiteral("状态修改记录"));
    auto* form = new QFormLayout(RzGroupBoxDefault);
    // The states before and after and the kind of operation are shown from the record but cannot
    // be typed over here.
    auto shown = [this](const QString& name, const QString& field) {
        auto* e = new DbEdit(RzGroupBoxDefault);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setReadOnlyLink(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->bind(&DS_BaseMasterEdit, field);
        return e;
    };
    form->addRow(QStringLiteral("改前状态："),
                 shown(QStringLiteral("Edt_Before"), QStringLiteral("改前状态")));
    form->addRow(QStringLiteral("改后状态："),
                 shown(QStringLiteral("Edt_After"), QStringLiteral("改后状态")));
    form->addRow(QStringLiteral("操作类别："),
                 shown(QStringLiteral("Edt_Kind"), QStringLiteral("操作类别")));
    DTP_OperDate = new DbDateEdit(RzGroupBoxDefault);
    DTP_OperDate->setObjectName(QStringLiteral("DTP_OperDate"));
    DTP_OperDate->setShowCheckBox(true);
    form->addRow(QStringLiteral("操作日期："), DTP_OperDate);
    BE_StorePlace = new DbButtonEdit(RzGroupBoxDefault);
    BE_StorePlace->setObjectName(QStringLiteral("BE_StorePlace"));
    connect(BE_StorePlace, &DbButtonEdit::buttonClicked, this, Guarded([this] {
                if (!FDataSet)
                    return;
                // The same convention as in personPicker: -1 stands for no choice, and the record
                // is then left alone.
                QString result = QStringLiteral("-1");
                QStringList values;
                try {
                    PickFromSql(DictionaryValuesSql(), {QStringLiteral("存放地点")},
                                QStringLiteral("内容"), {QStringLiteral("内容")}, result, values);
                    if (result != QLatin1String("-1"))
                        FDataSet->setValue(QStringLiteral("存放地点"), values.value(0));
                } catch (const std::exception&) {
                    ShowMessageBox(PickFailedText);
                }
            }));
    form->addRow(QStringLiteral("存放地点："),
                 withClear(BE_StorePlace, {QStringLiteral("存放地点")}));
    BE_Approver = personPicker(QStringLiteral("BE_Approver"),
                               {QStringLiteral("批准人编号"), QStringLiteral("批准人")},
                               {QStringLiteral("人员编号"), QStringLiteral("姓名")});
    form->addRow(QStringLiteral("批准人："),
                 withClear(BE_Approver, {QStringLiteral("批准人编号"), QStringLiteral("批准人")}));
    auto* reason = new DbRichEdit(RzGroupBoxDefault);
    reason->setObjectName(QStringLiteral("Memo_Reason"));
    form->addRow(QStringLiteral("操作原因："), reason);
    auto* remark = new DbRichEdit(RzGroupBoxDefault);
    remark->setObjectName(QStringLiteral("Memo_Remark"));
    form->addRow(QStringLiteral("备注："), remark);

    DTP_OperDate->bind(&DS_BaseMasterEdit, QStringLiteral("操作日期"));
    BE_StorePlace->bind(&DS_BaseMasterEdit, QStringLiteral("存放地点"));
    BE_Approver->bind(&DS_BaseMasterEdit, QStringLiteral("批准人"));
    reason->bind(&DS_BaseMasterEdit, QStringLiteral("操作原因"));
    remark->bind(&DS_BaseMasterEdit, QStringLiteral("备注"));
    // The instrument block reads from its own query, which has no command yet at this point. The
    // boxes have nothing to show until OpenItemInfo runs.
    bindInfo(&ADS_Item);
}

// Loads the instrument that the log record refers to. It has to run after SetDataSet, because the
// instrument number comes from the current row of FDataSet; without a data set the query is run
// with an empty number.
void TFrm_StatusEditLog::OpenItemInfo()
{
    ADS_Item.setCommandText(
        ItemInfoSql(), {FDataSet ? FDataSet->text(QStringLiteral("计量器具编号")) : QString()});
    ADS_Item.open();
}

// ---- cycle-change log ------------------------------------------------------------

TFrm_MeasureWeekLogEdit::TFrm_MeasureWeekLogEdit(QWidget* parent) : TFrm_ItemLogEditBase(parent)
{
    setObjectName(QStringLiteral("Frm_MeasureWeekLogEdit"));
    RzGroupBoxDefault->setTitle(QStringLiteral("检定周期修改记录"));
    auto* grid = new QGridLayout(RzGroupBoxDefault);
    int row = 0;
    int col = 0;
    // Fills the grid from left to right, two pairs to a row, and moves row and col on by itself,
    // so the order of the calls decides the layout. The third call, for example, lands in row 1
    // with its caption in column 0.
    auto add = [&](const QString& text, QWidget* w) {
        grid->addWidget(caption(text, RzGroupBoxDefault), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
        if (++col == 2) {
            col = 0;
            ++row;
        }
    };
    const std::pair<const char*, const char*> texts[] = {{"原确认间隔：", "原确认间隔"},
                                                         {"新确认间隔：", "新确认间隔"},
                                                         {"原检定周期：", "原检定周期"},
                                                         {"新检定周期：", "新检定周期"}};
    int n = 0;
    for (const auto& [label, field] : texts) {
        auto* e = new DbEdit(RzGroupBoxDefault);
        e->setObjectName(QStringLiteral("Edt_Cycle%1").arg(++n));
        e->setReadOnlyLink(true);
        // The old and new cycle values are disabled, so the user cannot change them in this
        // window; they are filled by code that works on the record.
        e->setEnabled(false);
        e->bind(&DS_BaseMasterEdit, QString::fromUtf8(field));
        add(QString::fromUtf8(label), e);
    }
    const std::pair<const char*, const char*> dates[] = {{"原检定日期：", "原检定日期"},
                                                         {"原有效日期：", "原有效日期"},
                                                         {"新检定日期：", "新检定日期"},
                                                         {"新有效日期：", "新有效日期"}};
    // The counter starts again for the dates, giving DTP_Cycle1 to DTP_Cycle4 next to Edt_Cycle1
    // to Edt_Cycle4.
    n = 0;
    for (const auto& [label, field] : dates) {
        auto* d = new DbDateEdit(RzGroupBoxDefault);
        d->setObjectName(QStringLiteral("DTP_Cycle%1").arg(++n));
        d->setShowCheckBox(true);
        d->setReadOnlyLink(true);
        d->setEnabled(false);
        d->bind(&DS_BaseMasterEdit, QString::fromUtf8(field));
        add(QString::fromUtf8(label), d);
    }
    DTP_ChangeDate = new DbDateEdit(RzGroupBoxDefault);
    DTP_ChangeDate->setObjectName(QStringLiteral("DTP_ChangeDate"));
    DTP_ChangeDate->setShowCheckBox(true);
    add(QStringLiteral("修改日期："), DTP_ChangeDate);
    DTP_EffectDate = new DbDateEdit(RzGroupBoxDefault);
    DTP_EffectDate->setObjectName(QStringLiteral("DTP_EffectDate"));
    DTP_EffectDate->setShowCheckBox(true);
    add(QStringLiteral("实施日期："), DTP_EffectDate);
    BE_Applicant = personPicker(QStringLiteral("BE_Applicant"), {QStringLiteral("申请人")},
                                {QStringLiteral("姓名")});
    add(QStringLiteral("申请人："), withClear(BE_Applicant, {QStringLiteral("申请人")}));
    BE_Approver = personPicker(QStringLiteral("BE_Approver"), {QStringLiteral("批准人")},
                               {QStringLiteral("姓名")});
    add(QStringLiteral("批准人："), withClear(BE_Approver, {QStringLiteral("批准人")}));
    auto* reason = new DbRichEdit(RzGroupBoxDefault);
    reason->setObjectName(QStringLiteral("Memo_Reason"));
    auto* remark = new DbRichEdit(RzGroupBoxDefault);
    remark->setObjectName(QStringLiteral("Memo_Remark"));
    // Moves on if the last row is only half filled, so the memos do not land on top of it. The
    // twelve calls to add now end evenly: row is 6 and col is 0, which places the reason in row 6
    // and the remark in row 7. With a thirteenth field col would be 1 and this step would be
    // needed.
    if (col != 0)
        ++row;
    grid->addWidget(caption(QStringLiteral("修改原因："), RzGroupBoxDefault), row, 0);
    grid->addWidget(reason, row, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("备注："), RzGroupBoxDefault), row + 1, 0);
    grid->addWidget(remark, row + 1, 1, 1, 3);

    DTP_ChangeDate->bind(&DS_BaseMasterEdit, QStringLiteral("修改日期"));
    DTP_EffectDate->bind(&DS_BaseMasterEdit, QStringLiteral("实施日期"));
    BE_Applicant->bind(&DS_BaseMasterEdit, QStringLiteral("申请人"));
    BE_Approver->bind(&DS_BaseMasterEdit, QStringLiteral("批准人"));
    reason->bind(&DS_BaseMasterEdit, QStringLiteral("修改原因"));
    remark->bind(&DS_BaseMasterEdit, QStringLiteral("备注"));
    // 基本信息 shows the row's own copies of the instrument.
    for (int i = 0; i < infoBoxes.size(); ++i)
        infoBoxes[i]->bind(&DS_BaseMasterEdit, ItemInfoColumns()[i]);
}

// The base class goes first, and the cycle defaults are then written into the row it has prepared.
// If the data set is not in an editing state after that, there is no open row to write to and the
// step is left out.
void TFrm_MeasureWeekLogEdit::InitNewRecord(QString& result)
{
    TFrm_ItemLogEditBase::InitNewRecord(result);
    if (FDataSet && FDataSet->isEditing())
        InitCycleLogRow(*FDataSet);
}

// Any result of -1 set here marks the record as not ready to be saved. The row is completed only
// after the required fields have passed, so a refused attempt leaves it as the user entered it and
// the check can simply be run again.
void TFrm_MeasureWeekLogEdit::CheckBeforeSave(QString& result)
{
    if (CheckRequiredFields()) {
        result = QStringLiteral("-1");
        return;
    }
    CompleteCycleLogRow(*FDataSet);
    result = QStringLiteral("0");
}

// ---- show routines ---------------------------------------------------------------

namespace {

// Common path for both editors. The flags have a fixed precedence: initialiseOnly wins over add,
// and add over modify. With add and modify both true, StartRecord(true) is called and prepare is
// told false, as its flag is true for a plain modification alone. With none of the three set, no
// record is started and the window just opens on the data set as it stands.
template <class T, class Prepare>
void showLogEditor(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                   bool modify, bool add, bool initialiseOnly, int editType,
                   const QStringList& requiredFields, Prepare prepare)
{
    // Set before anything can fail, so the early return after an exception leaves the caller with
    // -1.
    result = QStringLiteral("-1");
    std::unique_ptr<T> editor;
    try {
        editor = CreateForm<T>();
        editor->FOwnerForm = owner;
        editor->SetFormCaption(caption);
        editor->SetEditType(editType);
        // The data set has to be attached before the record is started below and before prepare,
        // which reads the current row through FDataSet.
        editor->SetDataSet(dataSet);
        editor->FRequiredFields = requiredFields;
        if (initialiseOnly) {
            // This local result is not looked at; what the caller receives is FResult after the
            // window closes.
            QString r;
            editor->InitNewRecord(r);
        } else if (add || modify) {
            editor->StartRecord(add);
        }
        // Runs last, when the row is in its final starting state, and still inside the try, so a
        // failing query in it is reported like any other failure to open the editor.
        prepare(*editor, modify && !add && !initialiseOnly);
    } catch (const std::exception& e) {
        // Database errors get a chance at a specific message first. The general text about the
        // editor follows for other exceptions and for database errors that TranslateDBError does
        // not take.
        const auto* db = dynamic_cast<const DbError*>(&e);
        if (!db || !TranslateDBError(*db))
            ShowMessageBox(EditorCreateFailedText(caption));
        // editor is still null if CreateForm itself threw.
        if (editor)
            editor->Close();
        return;
    }
    RunModal(*editor);
    // Has to be read before the function ends, because the unique_ptr destroys the editor on
    // return.
    result = editor->FResult;
}

} // namespace

// The instrument data is loaded in every mode, so the step ignores the flag it is given.
void ShowStatusEditLog(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                       bool modify, bool add, bool initialiseOnly, int editType,
                       const QStringList& requiredFields)
{
    showLogEditor<TFrm_StatusEditLog>(owner, dataSet, caption, result, modify, add, initialiseOnly,
                                      editType, requiredFields,
                                      [](TFrm_StatusEditLog& e, bool) { e.OpenItemInfo(); });
}

void EditMeasureWeekLog(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                        bool modify, bool add, bool initialiseOnly, int editType,
                        const QStringList& requiredFields)
{
    showLogEditor<TFrm_MeasureWeekLogEdit>(owner, dataSet, caption, result, modify, add,
                                           initialiseOnly, editType, requiredFields,
                                           [](TFrm_MeasureWeekLogEdit& e, bool modifying) {
                                               // The dates are filled in for an existing record
                                               // only. A new one gets its starting values through
                                               // InitNewRecord instead.
                                               if (modifying && e.FDataSet)
                                                   FillCycleLogDates(*e.FDataSet);
                                           });
}

} // namespace kelvora
