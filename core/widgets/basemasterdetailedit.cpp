/*
 * Edits a master record and one linked detail row within the save sequence of the base editor.
 * ShowMasterDetailEditorImpl hands over the datasets and required fields, and StartRecords then
 * opens both rows before the modal loop runs. On a save CheckBeforeSave tests both rows and copies
 * the link values, and AfterSaveHook posts the detail if it is still pending. A detail row left in
 * edit is cancelled when the editor closes or is destroyed.
 */
#include "core/widgets/basemasterdetailedit.h"

#include "core/clock.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/modal.h"

namespace kelvora {

namespace {

// Today in every writable date-time field of the dataset's current row.
void setTodayDates(DataSet* dataSet)
{
    // A dataset that is not in edit is skipped, so the rows must be opened before this is called.
    if (!dataSet || !dataSet->isEditing())
        return;
    // The time part is midnight, so the fields carry the date alone.
    const QDateTime today(Clock::today(), QTime(0, 0));
    for (int i = 0; i < dataSet->fieldCount(); ++i) {
        const DataField& f = dataSet->field(i);
        if (f.kind != FieldKind::DateTime || f.readOnly)
            continue;
        try {
            dataSet->setValue(f.name, today);
        } catch (const DataSetError&) {
            // A field that refuses the value keeps its own.
        }
    }
}

} // namespace

TFrm_BaseMasterDetailEdit::TFrm_BaseMasterDetailEdit(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    // One master with its detail row per save: no record navigation and no
    // "save and add another".
    SetEditType(2);
}

TFrm_BaseMasterDetailEdit::~TFrm_BaseMasterDetailEdit()
{
    // Covers an editor destroyed without FormClose. The dataset is not owned here, and the
    // QPointer is null if it has already gone.
    if (FDetailDataSet && FDetailDataSet->isEditing())
        FDetailDataSet->cancel();
}

void TFrm_BaseMasterDetailEdit::SetRequiredFields(const QStringList& master,
                                                  const QStringList& detail)
{
    FMasterRequired = master;
    FDetailRequired = detail;
    // The base's own list holds the master's fields only; the detail's are tested separately in
    // CheckBeforeSave.
    FRequiredFields = master;
}

void TFrm_BaseMasterDetailEdit::SetDetailDataSet(DataSet* dataSet)
{
    FDetailDataSet = dataSet;
    DS_BaseDetailEdit.setDataSet(dataSet);
}

void TFrm_BaseMasterDetailEdit::StartRecords(bool adding)
{
    StartRecord(adding);
    if (FDetailDataSet) {
        // When editing a master without a detail row nothing is opened, and the check and the post
        // both pass over the detail.
        if (adding)
            FDetailDataSet->append();
        else if (!FDetailDataSet->isEmpty())
            FDetailDataSet->edit();
        // Runs after the append, because setTodayDates would skip a detail row that is not yet
        // open.
        if (adding) {
            QString r;
            InitNewRecord(r);
        }
    }
}

bool TFrm_BaseMasterDetailEdit::IsInTransaction() const
{
    // Answers for the connection, not for this editor alone.
    return Transactions::inTransaction(connection());
}

void TFrm_BaseMasterDetailEdit::InitNewRecord(QString&)
{
    setTodayDates(FDataSet);
    setTodayDates(FDetailDataSet);
}

void TFrm_BaseMasterDetailEdit::CheckBeforeSave(QString& result)
{
    // Refused until proven otherwise: each early return leaves "-1", and only the last line lets
    // the save go on.
    result = QStringLiteral("-1");
    if (CheckRequiredFieldList(FDataSet, FMasterRequired) != RequiredCheck::Clear)
        return;
    if (FDetailDataSet && FDetailDataSet->isEditing()) {
        if (CheckRequiredFieldList(FDetailDataSet, FDetailRequired) != RequiredCheck::Clear)
            return;
        // The detail row belongs to the master as it is about to be saved.
        DataSet* master = FDetailDataSet->masterSource();
        const QStringList masterFields = FDetailDataSet->masterFields();
        const QStringList detailFields = FDetailDataSet->detailFields();
        // Fields are paired by position and the shorter list sets the end: two master fields
        // against one detail field copy only the first. Without a master nothing is copied.
        for (int i = 0; master && i < masterFields.size() && i < detailFields.size(); ++i)
            FDetailDataSet->setValue(detailFields[i], master->value(masterFields[i]));
    }
    result = QStringLiteral("0");
}

void TFrm_BaseMasterDetailEdit::AfterSaveHook(QString& result)
{
    // The master's post may already have written the detail row (a detail
    // writes its pending row before it follows a changed link).
    if (FDetailDataSet && FDetailDataSet->isEditing())
        FDetailDataSet->post();
    result = QStringLiteral("0");
}

void TFrm_BaseMasterDetailEdit::FormClose()
{
    // A detail row that was saved has already left the edit state, so this drops only an abandoned
    // entry.
    if (FDetailDataSet && FDetailDataSet->isEditing())
        FDetailDataSet->cancel();
    TFrm_BaseMasterEdit::FormClose();
}

QString ShowMasterDetailEditorImpl(std::unique_ptr<TFrm_BaseMasterDetailEdit> editor,
                                   QDialog* ownerForm, DataSet* master, DataSet* detail,
                                   bool adding, const QStringList& masterRequired,
                                   const QStringList& detailRequired, const QString& caption)
{
    // The template passes null when creating the form threw. There is no window title to use then,
    // so the caption goes into the message.
    if (!editor) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return QStringLiteral("-1");
    }
    try {
        editor->FOwnerForm = ownerForm;
        editor->SetFormCaption(caption);
        editor->SetDataSet(master);
        editor->SetDetailDataSet(detail);
        editor->SetRequiredFields(masterRequired, detailRequired);
        // Comes after both datasets are set, since it opens rows in each of them.
        editor->StartRecords(adding);
        RunModal(*editor);
        return editor->FResult;
    } catch (const std::exception&) {
        // Copied before Close, so that closing cannot change the answer given to the caller.
        const QString result = editor->FResult;
        ShowMessageBox(EditorCreateFailedText(editor->windowTitle()));
        editor->Close();
        return result;
    }
}

} // namespace kelvora
