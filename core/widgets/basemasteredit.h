#pragma once

#include "core/autoid.h"
#include "core/dataset.h"
#include "core/sqlutil.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/dialogframe.h"
#include "core/widgets/editorparts.h"

#include <QGroupBox>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace kelvora {

// The base of every window that edits one record of a dataset handed to it
// by a list. It owns the save protocol: the transaction on the shared
// connection (begun at creation unless one was already open, as
// Transactions::Mode::OnWrite: the database holds nothing of it, no lock and
// no snapshot, until the save's write part begins it), the required
// field check, the post, the hook in which a derived editor writes the
// dependent tables inside the same transaction, the commit, and what
// follows by save mode: "0" save and add another, "1" save and close,
// "2" save and stay.
//
// A derived editor binds its controls in its constructor to DS_BaseMasterEdit;
// the show routine points that source at the list's dataset. The editor
// keeps the values of the current record as they were loaded (LoadedValue):
// what a save compares against to carry a change over to other tables.
class TFrm_BaseMasterEdit : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterEdit(QWidget* parent = nullptr);
    ~TFrm_BaseMasterEdit() override;

    void FormCreate() override;

    // 1 … 10: the operations derived editors override.
    virtual void CheckBeforeSave(QString& result);
    // Writes what the posted record brings along; "-1" fails the save. A
    // SaveRefused it throws undoes the save, shows its text alone and keeps
    // the entry.
    virtual void AfterSaveHook(QString& result);
    virtual void SaveRecord(const QString& mode, QString& result);
    virtual void InitNewRecord(QString& result);
    virtual void FocusFirstControl(QString& result);
    virtual bool CheckRequiredFields();
    virtual bool ConfirmLeaveRecord();
    virtual void SetEditType(int type);
    virtual void BeforePostCheck(DataSet* dataSet, QString& result);
    virtual void AfterScrollCheck(DataSet* dataSet, QString& result);

    void SetFormCaption(const QString& text);
    void SetDefaultDates();
    void NormalizePickerDates(DataSet* dataSet = nullptr);
    // FDataSet and the data source of the bound controls.
    void SetDataSet(DataSet* dataSet);
    // Appends a record and runs InitNewRecord, or puts the current record
    // into edit; either way the record's values as loaded are taken anew.
    void StartRecord(bool adding);

    // A field of the current record as it was loaded: when the editor
    // opened it, moved to it or last saved it. NULL while the record is
    // being added.
    QVariant LoadedValue(const QString& field) const;
    QString LoadedText(const QString& field) const;
    bool IsNewRecord() const { return m_newRecord; }

    // The next number of the kind (NextAutoID) for the editor's connection:
    // the draw commits at once and holds nothing while the editor stays
    // open. A number no save took is given back when the editor closes
    // (GiveBackAutoID: only while no later number was drawn). A draw
    // refused because the editor's transaction read before another program
    // wrote begins that transaction anew, as a failed save does, and draws
    // once more.
    QString DrawNumber(const QString& kind);

    // Click handlers.
    virtual void Btn_OKClick();
    void Btn_SaveAppClick();
    void Btn_CancelClick();
    void TB_FirstClick();
    void TB_PriorClick();
    void TB_NextClick();
    void TB_LastClick();

    QString FResult = QStringLiteral("-1");
    int FAnswer = 0;
    int FEditType = 0;
    QPointer<QWidget> FFirstControl;
    QPointer<QDialog> FOwnerForm;
    bool FHadTransaction = false;
    QPointer<DataSet> FDataSet;
    QStringList FRequiredFields;
    // What the bound controls show: FDataSet.
    DataSource DS_BaseMasterEdit;

    DialogFrame frame;
    // The work area where derived editors put their controls.
    QFrame* workArea() const { return frame.RzPanel3; }

protected:
    void FormShow() override;
    void FormClose() override;
    bool FormKeyDown(QKeyEvent* event) override;

    bool ownsTransaction() const { return !FHadTransaction; }
    QSqlDatabase connection() const;
    void commitOwned();
    bool beginOwned();
    // After a save in mode "0": a new owned transaction and a new record to
    // fill; a failure reports the add failure, gives "-1" and closes.
    void StartNextRecord(QString& result);
    // The text for a failure the error mapping does not know.
    void reportFailure(const std::exception& e, const QString& fallback);
    // The current record is a new one (adding) or another stored one: load
    // what the editor shows beside its bound controls. Runs after the loaded
    // values are taken and before InitNewRecord.
    virtual void RecordLoaded(bool adding);

    // The required-field check without its verdict: Clear when no listed
    // field is blank; Reported when a blank field bound to a control was
    // shown to the operator (the check stops there); Unreported when blank
    // fields had no such control.
    enum class RequiredCheck
    {
        Clear,
        Reported,
        Unreported
    };
    RequiredCheck CheckRequiredFieldList();
    // The same check on another dataset and its own names: the control
    // focused and named is one bound to that dataset (an editor of two
    // datasets may bind the same field name to each).
    RequiredCheck CheckRequiredFieldList(DataSet* dataSet, const QStringList& names);
    // After a failed write was rolled back: a transaction that can no longer
    // write starts afresh, so that saving again can succeed (a lost one, or
    // on SQLite one whose snapshot another program's write overtook).
    void RestartAfterFailedWrite(const DbError& e);
    // Ends an SQLite transaction whose only writes were the save just undone
    // (wroteBefore: whether it held the write lock before that save began).
    void ReleaseWriteLockOfUndoneSave(bool wroteBefore);
    // Before a save: the editor's own transaction, lost with the connection
    // at an earlier save (which said so), begins afresh, so that once the
    // server answers again the save works instead of failing on the lost
    // transaction until the editor is closed.
    void ResumeLostTransaction();
    void closeOwnerForm();
    // recordChanged: another record, not the same one saved.
    void takeLoadedValues(bool recordChanged = true);

private:
    void DataSetBeforeEdit(DataSet* ds, bool* abort);
    void DataSetBeforePost(DataSet* ds, bool* abort);
    void DataSetAfterScroll(DataSet* ds);
    void unhookDataSet();
    void releaseWholeRecords();
    void moveRecord(RecordMove move);

    // The numbers drawn since the last save, in the order drawn.
    QList<DrawnNumber> m_drawn;
    void giveBackDrawnNumbers();
    QList<QMetaObject::Connection> m_hooks;
    QHash<QString, QVariant> m_loaded; // by lower-case field name
    bool m_newRecord = false;
    bool m_turnedWhole = false; // this editor turned FDataSet's whole records on
    // A database failure of the before-post checks, for the save to begin
    // its transaction afresh once the post's part is rolled back.
    std::optional<DbError> m_hookFailure;
};

// Adds the default group box that most record editors fill.
class TFrm_BaseMasterEditNew : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterEditNew(QWidget* parent = nullptr);
    QFrame* PanelDefault;
    QGroupBox* RzGroupBoxDefault;
};

// Adds the symbol keypad left of the group box.
class TFrm_BaseMasterEditMeasure : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterEditMeasure(QWidget* parent = nullptr);
    // Inserts the symbol at the caret of the focused bound text box.
    void SpeedButton1Click(const QString& symbol);
    QList<QToolButton*> symbolButtons;
};

// The show routine every edit unit follows: makes the editor, gives it its
// caption, edit type, dataset (its bound controls follow) and required
// fields, appends a record or puts the current one into edit, shows it
// modally and returns its result text.
template <class T>
QString ShowRecordEditor(QDialog* ownerForm, const QString& caption, int editType, DataSet* dataSet,
                         const QStringList& requiredFields, bool adding);

QString ShowRecordEditorImpl(std::unique_ptr<TFrm_BaseMasterEdit> editor, QDialog* ownerForm,
                             const QString& caption, int editType, DataSet* dataSet,
                             const QStringList& requiredFields, bool adding);

template <class T>
QString ShowRecordEditor(QDialog* ownerForm, const QString& caption, int editType, DataSet* dataSet,
                         const QStringList& requiredFields, bool adding)
{
    std::unique_ptr<TFrm_BaseMasterEdit> editor;
    try {
        editor = CreateForm<T>();
    } catch (const std::exception&) {
        // Creation failed: the routine says so and returns "-1".
        return ShowRecordEditorImpl(nullptr, ownerForm, caption, editType, dataSet, requiredFields,
                                    adding);
    }
    return ShowRecordEditorImpl(std::move(editor), ownerForm, caption, editType, dataSet,
                                requiredFields, adding);
}

} // namespace kelvora
