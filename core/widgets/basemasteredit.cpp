/*
 * Runs a dialog that edits one record of a dataset lent to it by a list, from opening through
 * repeated saves to closing. ShowRecordEditorImpl sets the dataset, starts the record and only
 * then shows the window; FormShow connects the dataset's signals, so posts and cursor moves call
 * back into the window. SaveRecord takes an entry through check, post, dependent writes and commit
 * in that order, inside a savepoint that limits what a failed save undoes. The transaction is
 * begun, committed and rolled back here only if none was open when FormCreate ran; otherwise that
 * is left to whoever opened it. Closing drops whatever was not saved and gives the dataset back as
 * it was lent.
 */
#include "core/widgets/basemasteredit.h"
#include "core/errorlog.h"

#include "core/autoid.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/application.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"

#include <QApplication>
#include <QKeyEvent>

namespace kelvora {

namespace {

const QString AddFailedText = QStringLiteral("系统已成功保存数据，但新增操作发生未知异常，系统将关"
                                             "闭本窗体。您可以尝试重新启动软件后重试此操作！");
const QString HookFailedText =
    QStringLiteral("保存操作发生未知异常，未能同步保存。您可以尝试重新启动软件后重试此操作！");
const QString SaveFailedText =
    QStringLiteral("保存操作发生未知异常，保存失败。您可以尝试重新启动软件后重试此操作！");
const QString LoadFailedText = QStringLiteral("取数据发生异常，请重启软件后重试！");

} // namespace

TFrm_BaseMasterEdit::TFrm_BaseMasterEdit(QWidget* parent) : TFrm_BaseForm(parent)
{
    // With these hints the title bar has no close button, which leads the operator to Btn_Cancel
    // and its question about unsaved data.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    frame.build(this, DialogFrame::Navigation | DialogFrame::SaveApp | DialogFrame::NotNullLabel,
                QStringLiteral("关闭&C"));
    connect(frame.Btn_OK, &QPushButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::Btn_OKClick));
    connect(frame.Btn_SaveApp, &QPushButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::Btn_SaveAppClick));
    connect(frame.Btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::Btn_CancelClick));
    connect(frame.TB_First, &QToolButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::TB_FirstClick));
    connect(frame.TB_Prior, &QToolButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::TB_PriorClick));
    connect(frame.TB_Next, &QToolButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::TB_NextClick));
    connect(frame.TB_Last, &QToolButton::clicked, this,
            Guarded(this, &TFrm_BaseMasterEdit::TB_LastClick));
}

// Repeats the clean-up of FormClose for a window destroyed without being closed, for example after
// a failed start. After a normal close each step finds nothing left to do: the hook list and the
// drawn numbers are empty, m_turnedWhole is false and the transaction has another owner or none.
TFrm_BaseMasterEdit::~TFrm_BaseMasterEdit()
{
    unhookDataSet();
    releaseWholeRecords();
    if (ownsTransaction() && Transactions::owner(connection()) == this)
        Transactions::rollback(connection(), this);
    giveBackDrawnNumbers();
}

// Until SetDataSet is called, and again if the dataset is destroyed (FDataSet is a QPointer), the
// data module's connection answers. FormCreate decides ownership on whichever applies at that
// moment, so the code relies on the dataset using that same connection.
QSqlDatabase TFrm_BaseMasterEdit::connection() const
{
    if (FDataSet)
        return FDataSet->connection();
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

void TFrm_BaseMasterEdit::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    // The first control of the work area gets the focus back after a save.
    for (QWidget* w : workArea()->findChildren<QWidget*>()) {
        // The first match in the order of the child tree counts, which need not be the first in
        // tab order.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
            FFirstControl = w;
            break;
        }
    }
    FResult = QStringLiteral("-1");
    // Settles ownership for the window's life. With a transaction already open, commitOwned and
    // the rollbacks in this class do nothing.
    FHadTransaction = Transactions::inTransaction(connection());
    if (!FHadTransaction)
        beginOwned();
}

// Must run before FormShow, which connects the signals of the dataset set here. The old dataset is
// unhooked and its whole-record setting given back first, because both steps still need the old
// FDataSet.
void TFrm_BaseMasterEdit::SetDataSet(DataSet* dataSet)
{
    unhookDataSet();
    releaseWholeRecords();
    FDataSet = dataSet;
    // A list that holds only some columns gives the editor every column of
    // the record it shows, read whole as the editor moves through the list.
    if (dataSet && !dataSet->wholeRecords()) {
        // Remembered in m_turnedWhole so that only a setting this editor changed is turned back; a
        // list that already read whole records keeps doing so.
        dataSet->setWholeRecords(true);
        m_turnedWhole = true;
    }
    DS_BaseMasterEdit.setDataSet(dataSet);
    // RecordLoaded is not run yet: StartRecord takes the values again and runs it then.
    takeLoadedValues(false);
}

void TFrm_BaseMasterEdit::StartRecord(bool adding)
{
    if (!FDataSet)
        return;
    // Shown, the editor takes an appended record's values in its
    // after-scroll hook.
    const bool hooked = !m_hooks.isEmpty();
    if (adding)
        FDataSet->append();
    else
        FDataSet->edit();
    // edit() stays on the same record, so its values are taken here in both cases. After an append
    // with hooks connected they are already taken, and a second call would run RecordLoaded twice.
    if (!adding || !hooked)
        takeLoadedValues();
    if (adding) {
        // The result is dropped, so an override of InitNewRecord can stop the start only by
        // throwing.
        QString r;
        InitNewRecord(r);
    }
}

// Call it before the operator changes anything, since it copies the dataset's current field
// values. Without a dataset, on an empty one or during an insert the record counts as new and
// m_loaded stays empty, so LoadedValue then gives NULL for every field.
void TFrm_BaseMasterEdit::takeLoadedValues(bool recordChanged)
{
    m_loaded.clear();
    m_newRecord = !FDataSet || FDataSet->state() == DataSet::Insert || FDataSet->isEmpty();
    if (!m_newRecord) {
        for (int i = 0; i < FDataSet->fieldCount(); ++i) {
            const QString name = FDataSet->field(i).name;
            m_loaded.insert(name.toLower(), FDataSet->value(name));
        }
    }
    if (recordChanged)
        RecordLoaded(m_newRecord);
}

// An unknown field name also gives a null value, so a misspelt name looks the same as a NULL field
// or a new record.
QVariant TFrm_BaseMasterEdit::LoadedValue(const QString& field) const
{
    return m_loaded.value(field.toLower());
}

QString TFrm_BaseMasterEdit::LoadedText(const QString& field) const
{
    const QVariant v = LoadedValue(field);
    return v.isNull() ? QString() : v.toString();
}

void TFrm_BaseMasterEdit::RecordLoaded(bool) {}

void TFrm_BaseMasterEdit::SetFormCaption(const QString& text)
{
    setWindowTitle(text);
    frame.Lab_Caption->setText(text);
}

// True means the editor may go on to write, which includes the case where the caller owns the
// transaction. With one already open on an owning editor, it is true only if that transaction
// belongs to this window.
bool TFrm_BaseMasterEdit::beginOwned()
{
    if (!ownsTransaction())
        return true;
    if (Transactions::inTransaction(connection()))
        return Transactions::owner(connection()) == this;
    return Transactions::begin(connection(), this, Transactions::Mode::OnWrite);
}

// Does nothing when the transaction is not this window's, leaving the commit to its owner. After a
// successful commit no owned transaction is open: mode "0" begins the next at once, while mode "2"
// leaves that to DataSetBeforeEdit. A failed commit throws, and SaveRecord's outer handler reports
// it.
void TFrm_BaseMasterEdit::commitOwned()
{
    if (!ownsTransaction() || Transactions::owner(connection()) != this)
        return;
    QSqlError e;
    if (!Transactions::commit(connection(), this, &e))
        throw DbError(e, QStringLiteral("COMMIT"), KindOf(connection()));
}

void TFrm_BaseMasterEdit::reportFailure(const std::exception& e, const QString& fallback)
{
    // The error mapping logs a database error; anything else is logged here.
    if (const auto* db = dynamic_cast<const DbError*>(&e)) {
        // True means the operator has been told, so the fallback text appears only for errors the
        // mapping does not know.
        if (TranslateDBError(*db))
            return;
    } else {
        LogError(QStringLiteral("shown as “") + fallback + QStringLiteral("”"), e);
    }
    ShowMessageBox(fallback);
}

void TFrm_BaseMasterEdit::FormShow()
{
    TFrm_BaseForm::FormShow();
    MarkRequiredLabels(this, FRequiredFields);
    // Clears earlier connections first, so that showing the window a second time does not make
    // each handler run twice.
    unhookDataSet();
    if (FDataSet) {
        // Connections of this window only, removed when it closes, so the
        // list's own handlers keep working.
        m_hooks << connect(FDataSet, &DataSet::beforeEdit, this,
                           &TFrm_BaseMasterEdit::DataSetBeforeEdit)
                << connect(FDataSet, &DataSet::beforePost, this,
                           &TFrm_BaseMasterEdit::DataSetBeforePost)
                << connect(FDataSet, &DataSet::afterScroll, this,
                           &TFrm_BaseMasterEdit::DataSetAfterScroll);
    }
}

void TFrm_BaseMasterEdit::releaseWholeRecords()
{
    if (m_turnedWhole && FDataSet)
        FDataSet->setWholeRecords(false);
    m_turnedWhole = false;
}

void TFrm_BaseMasterEdit::unhookDataSet()
{
    for (const auto& c : m_hooks)
        disconnect(c);
    m_hooks.clear();
}

void TFrm_BaseMasterEdit::FormClose()
{
    // An entry still open is dropped here, so the list does not get its dataset back in the middle
    // of an edit.
    if (FDataSet && FDataSet->isEditing())
        FDataSet->cancel();
    unhookDataSet();
    releaseWholeRecords();
    if (ownsTransaction() && Transactions::owner(connection()) == this)
        Transactions::rollback(connection(), this);
    giveBackDrawnNumbers();
    TFrm_BaseForm::FormClose();
}

bool TFrm_BaseMasterEdit::FormKeyDown(QKeyEvent* event)
{
    // Cancelling goes through the button's click, so the key asks the same question about unsaved
    // data as the mouse does.
    return HandleDialogKey(
        this, event, {[this] { frame.Btn_Cancel->click(); }, frame.Btn_SaveApp, frame.Btn_OK});
}

// Begins the owned transaction late, at the first edit after a save in mode "2" or after an answer
// of No in ConfirmLeaveRecord ended the last one. If it cannot begin, the edit is aborted and the
// window closes, so nothing is typed that could not be saved.
void TFrm_BaseMasterEdit::DataSetBeforeEdit(DataSet*, bool* abort)
{
    if (!ownsTransaction() || Transactions::inTransaction(connection()))
        return;
    if (Transactions::begin(connection(), this, Transactions::Mode::OnWrite))
        return;
    *abort = true;
    // Read straight after the failed begin, before another statement on the connection can replace
    // the error.
    const QSqlError e = connection().lastError();
    if (!TranslateDBError(e, KindOf(connection()), QStringLiteral("BEGIN")))
        ShowMessageBox(AddFailedText);
    Close();
}

// Turns each failure of the checks into an abort, which makes post() return false in SaveRecord
// instead of throwing through the dataset's signal. An override that answers "-1" itself must also
// tell the operator why, because no text is added for it.
void TFrm_BaseMasterEdit::DataSetBeforePost(DataSet* ds, bool* abort)
{
    QString result;
    try {
        BeforePostCheck(ds, result);
    } catch (const DbError& e) {
        // Kept rather than acted on: the savepoint of SaveRecord is still open here, and the
        // transaction may be restarted only once that part is rolled back.
        m_hookFailure = e;
        reportFailure(e, SaveFailedText);
        result = QStringLiteral("-1");
    } catch (const std::exception& e) {
        // The post stops; the operator learns why.
        reportFailure(e, SaveFailedText);
        result = QStringLiteral("-1");
    }
    if (result == QLatin1String("-1"))
        *abort = true;
}

// Loaded values are taken first, so an AfterScrollCheck override can already read them for the new
// record. Exceptions end here because Qt does not support letting them leave a slot, and the
// result text is ignored.
void TFrm_BaseMasterEdit::DataSetAfterScroll(DataSet* ds)
{
    try {
        takeLoadedValues();
        QString result;
        AfterScrollCheck(ds, result);
    } catch (const std::exception& e) {
        reportFailure(e, LoadFailedText);
    }
}

// Leaves the result untouched when nothing is blank, so an override can call this first and add
// its own checks.
void TFrm_BaseMasterEdit::CheckBeforeSave(QString& result)
{
    if (CheckRequiredFields())
        result = QStringLiteral("-1");
}

void TFrm_BaseMasterEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
}

// Used when a save fails in a way the operator cannot mend in the entry: the list window closes
// along with the editor.
void TFrm_BaseMasterEdit::closeOwnerForm()
{
    if (FOwnerForm)
        FOwnerForm->reject();
}

// Runs after the commit, so the saved record stands whatever fails here. A "-1" from this step
// means that no new entry could be opened, not that the save was lost.
void TFrm_BaseMasterEdit::StartNextRecord(QString& result)
{
    try {
        if (!beginOwned())
            throw DbError(connection().lastError(), QStringLiteral("BEGIN"), KindOf(connection()));
        StartRecord(true);
        QString r;
        FocusFirstControl(r);
    } catch (const std::exception& e) {
        result = QStringLiteral("-1");
        reportFailure(e, AddFailedText);
        Close();
    }
}

// The result is set to "-1" on failure and otherwise left as it came in, so callers pass an empty
// string and test for "-1" alone.
void TFrm_BaseMasterEdit::SaveRecord(const QString& mode, QString& result)
{
    ResumeLostTransaction();
    try {
        // With nothing in edit there is nothing to check or post, but the owned transaction may
        // still hold other writes, so each mode commits it before going on.
        if (!FDataSet || !FDataSet->isEditing()) {
            if (mode == QLatin1String("0")) {
                commitOwned();
                beginOwned();
                StartRecord(true);
                QString r;
                FocusFirstControl(r);
            } else if (mode == QLatin1String("1")) {
                commitOwned();
                FResult = QStringLiteral("0");
                Close();
            } else if (mode == QLatin1String("2")) {
                commitOwned();
                FResult = QStringLiteral("0");
            }
            return;
        }

        QString check;
        CheckBeforeSave(check);
        if (check == QLatin1String("-1")) {
            result = QStringLiteral("-1");
            return;
        }

        // The post and the dependent writes form one part of the
        // transaction: a failure undoes only them and leaves the entry.
        const bool wroteBefore = Transactions::isWriter(connection());
        // wroteBefore has to be read before this line. Opening the part can itself make the
        // transaction a writer, and ReleaseWriteLockOfUndoneSave could then no longer tell earlier
        // writes from those of this save.
        Savepoint part(connection());
        // The entry as it goes into the post, to put back if a refusal
        // undoes the save.
        const DataSet::PendingEdit pending = FDataSet->pendingEdit();
        // Clears what an earlier attempt left, so that a restart below answers only to a failure
        // of this post.
        m_hookFailure.reset();
        try {
            if (!FDataSet->post()) {
                // No text is shown on this path, since the before-post checks have spoken already.
                // The part is rolled back before any restart because it lives inside the
                // transaction that a restart ends.
                part.rollback();
                // A check's write that met an overtaken SQLite snapshot (or
                // a lost transaction): saving again starts afresh.
                if (m_hookFailure)
                    RestartAfterFailedWrite(*m_hookFailure);
                m_hookFailure.reset();
                ReleaseWriteLockOfUndoneSave(wroteBefore);
                result = QStringLiteral("-1");
                return;
            }
        } catch (const DbError& e) {
            part.rollback();
            // Restart first, release second: once the transaction has begun anew it is no longer a
            // writer, and the release finds nothing to do.
            RestartAfterFailedWrite(e);
            ReleaseWriteLockOfUndoneSave(wroteBefore);
            if (!TranslateDBError(e))
                ShowMessageBox(SaveFailedText + QStringLiteral("\n错误信息如下:\n") +
                               e.error.text());
            result = QStringLiteral("-1");
            return;
        }
        QString hook = QStringLiteral("0");
        try {
            AfterSaveHook(hook);
        } catch (const SaveRefused& refused) {
            // Another operator changed what the save meant to write: the
            // text alone, and the entry stays for the operator to mend.
            part.rollback();
            ReleaseWriteLockOfUndoneSave(wroteBefore);
            // The post had already succeeded and taken the dataset out of edit, so the entry must
            // be put back by hand. A failed post needs no such step.
            FDataSet->restoreEdit(pending);
            ShowMessageBox(refused.text());
            result = QStringLiteral("-1");
            return;
        }
        // Unlike a refusal, "-1" gives the operator nothing to correct: the writes are undone and
        // both the editor and the list window close.
        if (hook == QLatin1String("-1")) {
            part.rollback();
            ShowMessageBox(HookFailedText);
            closeOwnerForm();
            result = QStringLiteral("-1");
            Close();
            return;
        }
        part.commit();
        // The drawn numbers are forgotten only after this succeeds. If the commit throws, they are
        // still in m_drawn and are offered back when the window closes.
        commitOwned();
        // The record took its number, or the operator typed another: what
        // was drawn is no longer given back.
        m_drawn.clear();
        // What is stored now is what the next save compares against.
        takeLoadedValues(false);

        // Mode "2" matches neither branch: the window stays on the saved record, out of edit.
        if (mode == QLatin1String("1")) {
            FResult = QStringLiteral("0");
            Close();
        } else if (mode == QLatin1String("0")) {
            StartNextRecord(result);
        }
    } catch (const std::exception& e) {
        // Reached by what the inner handlers let through, such as a failed commit or an exception
        // other than SaveRefused from AfterSaveHook. How far the save got is not known here, so
        // both windows close.
        const auto* db = dynamic_cast<const DbError*>(&e);
        if (!db || !TranslateDBError(*db))
            ShowMessageBox(SaveFailedText + QStringLiteral("\n错误信息如下:\n") +
                           QString::fromStdString(e.what()));
        if (FDataSet && FDataSet->isActive() && !FDataSet->isEditing())
            FDataSet->edit();
        closeOwnerForm();
        result = QStringLiteral("-1");
        Close();
    }
}

// Gives each writable date-time field today's date at 00:00, the same form NormalizePickerDates
// writes. Read-only fields and fields of other kinds keep their values, and outside an edit
// nothing happens.
void TFrm_BaseMasterEdit::SetDefaultDates()
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    const QDateTime today(Clock::today(), QTime(0, 0));
    for (int i = 0; i < FDataSet->fieldCount(); ++i) {
        const DataField& f = FDataSet->field(i);
        if (f.kind == FieldKind::DateTime && !f.readOnly)
            FDataSet->setValue(f.name, today);
    }
}

void TFrm_BaseMasterEdit::InitNewRecord(QString&)
{
    SetDefaultDates();
}

void TFrm_BaseMasterEdit::FocusFirstControl(QString&)
{
    // isVisibleTo is also true while the window itself is not yet shown, so only a control hidden
    // within the window is passed over.
    if (FFirstControl && FFirstControl->isVisibleTo(this) && FFirstControl->isEnabled())
        FFirstControl->setFocus();
}

// Brings the fields behind check-box date pickers into one form before the blank test. A checked
// picker holding 14:35 of some day is stored as 00:00 of that day, and one whose field has no
// valid date stores the day it displays. An unchecked picker stores NULL, so a required date left
// unchecked counts as blank.
void TFrm_BaseMasterEdit::NormalizePickerDates(DataSet* dataSet)
{
    DataSet* ds = dataSet ? dataSet : FDataSet.data();
    if (!ds)
        return;
    for (DbDateEdit* picker : findChildren<DbDateEdit*>()) {
        // Comparing meta-objects accepts DbDateEdit itself and leaves out classes derived from it,
        // which qobject_cast would let in.
        if (picker->metaObject() != &DbDateEdit::staticMetaObject || !picker->showCheckBox() ||
            picker->isReadOnlyLink() || picker->dataField().isEmpty())
            continue;
        if (!ds->hasField(picker->dataField()))
            continue;
        if (picker->isChecked()) {
            const QDateTime t = TBast::ToDateTime(ds->value(picker->dataField()));
            const QDate d = t.isValid() ? t.date() : picker->date();
            ds->setValue(picker->dataField(), QDateTime(d, QTime(0, 0)));
        } else {
            ds->setValue(picker->dataField(), QVariant());
            picker->setChecked(false);
        }
    }
}

// Call it only after the failed part is rolled back. Busy leads to a restart on SQLite alone;
// other errors leave the transaction standing with whatever was written before the save.
void TFrm_BaseMasterEdit::RestartAfterFailedWrite(const DbError& e)
{
    // An SQLite snapshot that another program overtook wrote nothing (it
    // would hold the write lock otherwise), so beginning anew loses nothing.
    const DbErrorClass cls = ClassifyDBError(e.error, e.kind);
    if ((cls == DbErrorClass::TransactionLost ||
         (cls == DbErrorClass::Busy && e.kind == pSQLite)) &&
        ownsTransaction() && Transactions::owner(connection()) == this)
        Transactions::restart(connection(), this);
}

// If the transaction had written before this save (wroteBefore is true), it is kept with its lock,
// because a restart would lose those earlier writes.
void TFrm_BaseMasterEdit::ReleaseWriteLockOfUndoneSave(bool wroteBefore)
{
    // A write part takes SQLite's write lock for the rest of the transaction,
    // even when it is undone. When the undone save was all the transaction
    // wrote, beginning anew loses nothing, and other programs may write again
    // while the operator corrects the entry.
    if (wroteBefore || KindOf(connection()) != pSQLite || !ownsTransaction() ||
        Transactions::owner(connection()) != this || !Transactions::isWriter(connection()))
        return;
    Transactions::restart(connection(), this);
}

// Gives "-1" when no number could be drawn, which the caller must check. The second draw happens
// only if the first was overtaken and this window's own transaction could be restarted; there is
// no third.
QString TFrm_BaseMasterEdit::DrawNumber(const QString& kind)
{
    DrawnNumber drawn;
    QString number = NextAutoID(kind, connection(), &drawn);
    if (number == QLatin1String("-1") && LastAutoIdDrawOvertaken() && ownsTransaction() &&
        Transactions::owner(connection()) == this && Transactions::restart(connection(), this))
        number = NextAutoID(kind, connection(), &drawn);
    // A negative counter marks a draw that left nothing to give back.
    if (drawn.counter >= 0)
        m_drawn.append(drawn);
    return number;
}

// With 7 and then 8 drawn, 8 goes back first, which makes 7 the last drawn again and lets it go
// back too; in the other order 7 would stay taken. Each number leaves the list as it is handed
// over, so a second call does nothing.
void TFrm_BaseMasterEdit::giveBackDrawnNumbers()
{
    // The latest first: each one goes back only while it is the last drawn.
    while (!m_drawn.isEmpty())
        GiveBackAutoID(connection(), m_drawn.takeLast());
}

void TFrm_BaseMasterEdit::ResumeLostTransaction()
{
    if (ownsTransaction() && Transactions::owner(connection()) == this &&
        Transactions::isLost(connection()))
        Transactions::restart(connection(), this);
}

// True means that the save must stop. That includes blank fields without a matching control, for
// which no text has been shown.
bool TFrm_BaseMasterEdit::CheckRequiredFields()
{
    return CheckRequiredFieldList() != RequiredCheck::Clear;
}

TFrm_BaseMasterEdit::RequiredCheck TFrm_BaseMasterEdit::CheckRequiredFieldList()
{
    return CheckRequiredFieldList(FDataSet, FRequiredFields);
}

// Tests the names in order and stops at the first blank one that has a control. With A and B both
// blank and only B bound, the operator is told about B and the result is Reported; with neither
// bound, it is Unreported.
TFrm_BaseMasterEdit::RequiredCheck TFrm_BaseMasterEdit::CheckRequiredFieldList(
    DataSet* dataSet, const QStringList& names)
{
    NormalizePickerDates(dataSet);
    // Takes the focus from the control being typed in, so that one which writes its field on
    // losing the focus has done so before the blank test.
    if (frame.Btn_OK->isVisibleTo(this))
        frame.Btn_OK->setFocus();
    if (!dataSet)
        return RequiredCheck::Clear;
    bool blank = false;
    for (const QString& name : names) {
        if (!dataSet->isBlank(name))
            continue;
        blank = true;
        for (QWidget* w : findChildren<QWidget*>()) {
            const QMetaObject* mo = w->metaObject();
            const bool kind =
                mo == &DbEdit::staticMetaObject || mo == &DbButtonEdit::staticMetaObject ||
                mo == &DbComboBox::staticMetaObject || mo == &DbDateEdit::staticMetaObject ||
                mo == &DbCurrencyEdit::staticMetaObject;
            DataLink* link = dataLinkOf(w);
            // A control whose source has no dataset yet is accepted on its field name alone; one
            // bound to another dataset is passed over.
            if (!kind || !link || link->dataField().compare(name, Qt::CaseInsensitive) != 0 ||
                (link->dataSource() && link->dataSource()->dataSet() &&
                 link->dataSource()->dataSet() != dataSet))
                continue;
            // A disabled control cannot take the focus, but its field is still named in the
            // message.
            if (w->focusPolicy() != Qt::NoFocus && w->isEnabled())
                w->setFocus();
            if (auto* line = qobject_cast<QLineEdit*>(w))
                line->selectAll();
            else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
                combo->lineEdit()->selectAll();
            const DataField* f = dataSet->fieldByName(name);
            QString text = (f ? f->label : name) + QStringLiteral("不能为空！");
            // A drop-down of dictionary values that has none yet: the
            // operator learns where they are added.
            if (auto* box = qobject_cast<DbComboBox*>(w); box && box->refillOffersNothing())
                text += QStringLiteral("\n“") + name +
                        QStringLiteral("”还没有可选的数据，请先在“数据字典管理”中增加。");
            ShowMessageBox(text);
            return RequiredCheck::Reported;
        }
    }
    return blank ? RequiredCheck::Unreported : RequiredCheck::Clear;
}

// True lets the cursor move. For an owning editor an open transaction counts as unsaved work even
// with nothing in edit, because it may hold other writes; otherwise only an open edit leads to the
// question. An inactive dataset gives false without asking.
bool TFrm_BaseMasterEdit::ConfirmLeaveRecord()
{
    if (!FDataSet || !FDataSet->isActive())
        return false;
    const bool open = Transactions::inTransaction(connection());
    if (!ownsTransaction()) {
        if (!FDataSet->isEditing())
            return true;
    } else if (!FDataSet->isEditing() && !open) {
        return true;
    }
    FAnswer = ApplicationMessageBox(QStringLiteral("您还没有保存数据，是否现在保存？"),
                                    QStringLiteral("系统提示"), mb::YesNoCancel + mb::IconQuestion);
    if (FAnswer == mb::IdYes) {
        // SaveRecord reports its own failures and gives "-1".
        QString r;
        // Mode "2" keeps the window open, so the move can follow as soon as the save is through.
        SaveRecord(QStringLiteral("2"), r);
        return r != QLatin1String("-1");
    }
    // No drops the entry and the owned transaction, and DataSetBeforeEdit begins a new one when
    // the next record is edited. Any answer other than Yes or No leaves the operator on the
    // record.
    if (FAnswer == mb::IdNo) {
        FDataSet->cancel();
        if (ownsTransaction() && Transactions::owner(connection()) == this)
            Transactions::rollback(connection(), this);
        return true;
    }
    return false;
}

// Type 1 shows save-and-add and OK, type 2 only OK, and type 3 neither, leaving just the close
// button. Other values, such as 0 or 4, show both along with the navigation buttons.
void TFrm_BaseMasterEdit::SetEditType(int type)
{
    FEditType = type;
    const bool nav = type < 1 || type > 3;
    for (QToolButton* b : {frame.TB_First, frame.TB_Prior, frame.TB_Next, frame.TB_Last})
        b->setVisible(nav);
    frame.Btn_SaveApp->setVisible(type != 2 && type != 3);
    frame.Btn_OK->setVisible(type != 3);
    if (type == 3)
        frame.Btn_Cancel->setText(QStringLiteral("关闭&C"));
}

// An empty result lets the post go on; an override sets "-1" to stop it.
void TFrm_BaseMasterEdit::BeforePostCheck(DataSet*, QString& result)
{
    result.clear();
}

void TFrm_BaseMasterEdit::AfterScrollCheck(DataSet*, QString& result)
{
    result.clear();
}

void TFrm_BaseMasterEdit::Btn_OKClick()
{
    QString r;
    SaveRecord(QStringLiteral("1"), r);
}

void TFrm_BaseMasterEdit::Btn_SaveAppClick()
{
    QString r;
    SaveRecord(QStringLiteral("0"), r);
}

// Asks only while an entry is in edit. The discarding itself is left to FormClose, which cancels
// the edit and rolls back.
void TFrm_BaseMasterEdit::Btn_CancelClick()
{
    if (FDataSet && FDataSet->isEditing()) {
        if (ApplicationMessageBox(QStringLiteral("您的数据还没有保存，是否现在退出？"),
                                  QStringLiteral("系统提示"),
                                  mb::OkCancel + mb::IconQuestion) != mb::IdOk)
            return;
    }
    Close();
}

void TFrm_BaseMasterEdit::moveRecord(RecordMove move)
{
    // The after-scroll hook takes the new record's loaded values; a move
    // made before the window is shown takes them here.
    if (MoveRecord(FDataSet, move, [this] { return ConfirmLeaveRecord(); }) && m_hooks.isEmpty())
        takeLoadedValues();
}

void TFrm_BaseMasterEdit::TB_FirstClick()
{
    moveRecord(RecordMove::First);
}

void TFrm_BaseMasterEdit::TB_PriorClick()
{
    moveRecord(RecordMove::Prior);
}

void TFrm_BaseMasterEdit::TB_NextClick()
{
    moveRecord(RecordMove::Next);
}

void TFrm_BaseMasterEdit::TB_LastClick()
{
    moveRecord(RecordMove::Last);
}

// ---- descendants ---------------------------------------------------------------

TFrm_BaseMasterEditNew::TFrm_BaseMasterEditNew(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    PanelDefault = new QFrame(workArea());
    PanelDefault->setObjectName(QStringLiteral("PanelDefault"));
    // Must stay a horizontal box layout: TFrm_BaseMasterEditMeasure casts it to QHBoxLayout
    // without a check and inserts its keypad at index 0, left of the group box.
    auto* layout = new QHBoxLayout(PanelDefault);
    layout->setContentsMargins(0, 0, 0, 0);
    RzGroupBoxDefault = new QGroupBox(PanelDefault);
    RzGroupBoxDefault->setObjectName(QStringLiteral("RzGroupBoxDefault"));
    RzGroupBoxDefault->setStyleSheet(QStringLiteral("QGroupBox { color: blue; }"));
    layout->addWidget(RzGroupBoxDefault, 1);
    frame.workLayout->addWidget(PanelDefault, 1);
}

TFrm_BaseMasterEditMeasure::TFrm_BaseMasterEditMeasure(QWidget* parent)
    : TFrm_BaseMasterEditNew(parent)
{
    resize(width(), 566);
    auto* keypad = BuildSymbolKeypad(
        PanelDefault, [this](const QString& symbol) { SpeedButton1Click(symbol); }, &symbolButtons);
    static_cast<QHBoxLayout*>(PanelDefault->layout())->insertWidget(0, keypad);
}

void TFrm_BaseMasterEditMeasure::SpeedButton1Click(const QString& symbol)
{
    InsertSymbolAtFocus(this, symbol);
}

// ---- show routine ---------------------------------------------------------------

QString ShowRecordEditorImpl(std::unique_ptr<TFrm_BaseMasterEdit> editor, QDialog* ownerForm,
                             const QString& caption, int editType, DataSet* dataSet,
                             const QStringList& requiredFields, bool adding)
{
    // ShowRecordEditor passes a null editor when creating the form threw, so that failure is
    // reported here too.
    if (!editor) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return QStringLiteral("-1");
    }
    try {
        editor->FOwnerForm = ownerForm;
        editor->SetFormCaption(caption);
        editor->SetEditType(editType);
        // "保存新增 F3" adds a record: not for a role denied the list's 增加.
        if (const auto* list = dynamic_cast<const TFrm_BaseMaster*>(ownerForm)) {
            // Has to come after SetEditType, which sets this button's visibility and would show it
            // again. A tag of 0 or less names no operation to check, so the button is then left
            // alone.
            const int add = CommandTag(list->bbAdd);
            if (add > 0 && !OperationAllowed(list->FRightsFunction, add))
                editor->frame.Btn_SaveApp->setVisible(false);
        }
        editor->SetDataSet(dataSet);
        // Set before the window is shown, because FormShow marks the labels of these fields.
        editor->FRequiredFields = requiredFields;
        editor->StartRecord(adding);
        RunModal(*editor);
        return editor->FResult;
    } catch (const std::exception& e) {
        // Copied before Close runs, so the caller gets the result as it stood when the exception
        // came.
        const QString result = editor->FResult;
        LogError(QStringLiteral("shown as “") + EditorCreateFailedText(editor->windowTitle()) +
                     QStringLiteral("”"),
                 e);
        ShowMessageBox(EditorCreateFailedText(editor->windowTitle()));
        editor->Close();
        return result;
    }
}

} // namespace kelvora
