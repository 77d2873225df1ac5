#pragma once

#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dialogframe.h"
#include "core/widgets/editorparts.h"

#include <QGroupBox>
#include <QPointer>
#include <QStringList>

namespace kelvora {

// The base of every window that edits one record of a dataset handed to it
// by a list. It owns the save protocol: the transaction on the shared
// connection (begun at creation unless one was already open), the required
// field check, the post, the hook in which a derived editor writes the
// dependent tables inside the same transaction, the commit, and what
// follows by save mode: "0" save and add another, "1" save and close,
// "2" save and stay.
class TFrm_BaseMasterEdit : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterEdit(QWidget* parent = nullptr);
    ~TFrm_BaseMasterEdit() override;

    void FormCreate() override;

    // 1 … 10: the operations derived editors override.
    virtual void CheckBeforeSave(QString& result);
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
    void SetDataSet(DataSet* dataSet);

    // Click handlers.
    void Btn_OKClick();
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
    // The text for a failure the error mapping does not know.
    void reportFailure(const std::exception& e, const QString& fallback);

private:
    void DataSetBeforeEdit(DataSet* ds, bool* abort);
    void DataSetBeforePost(DataSet* ds, bool* abort);
    void DataSetAfterScroll(DataSet* ds);
    void unhookDataSet();
    bool navigationAllowed(bool towardsStart);
    void closeOwnerForm();

    QList<QMetaObject::Connection> m_hooks;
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

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_lastTextControl;
};

// The show routine every edit unit follows: makes the editor, gives it its
// caption, edit type, dataset and required fields, appends a record or puts
// the current one into edit, shows it modally and returns its result text.
// prepare runs after creation (for editors that open their own data).
template <class T>
QString ShowRecordEditor(QDialog* ownerForm, const QString& caption, int editType, DataSet* dataSet,
                         const QStringList& requiredFields, bool adding,
                         const std::function<void(T&)>& prepare = {});

QString ShowRecordEditorImpl(std::unique_ptr<TFrm_BaseMasterEdit> editor, QDialog* ownerForm,
                             const QString& caption, int editType, DataSet* dataSet,
                             const QStringList& requiredFields, bool adding,
                             const std::function<void(TFrm_BaseMasterEdit&)>& prepare);

template <class T>
QString ShowRecordEditor(QDialog* ownerForm, const QString& caption, int editType, DataSet* dataSet,
                         const QStringList& requiredFields, bool adding,
                         const std::function<void(T&)>& prepare)
{
    std::unique_ptr<TFrm_BaseMasterEdit> editor;
    try {
        editor = CreateForm<T>();
    } catch (...) {
        return ShowRecordEditorImpl(nullptr, ownerForm, caption, editType, dataSet, requiredFields,
                                    adding, {});
    }
    std::function<void(TFrm_BaseMasterEdit&)> step;
    if (prepare)
        step = [&prepare](TFrm_BaseMasterEdit& e) { prepare(static_cast<T&>(e)); };
    return ShowRecordEditorImpl(std::move(editor), ownerForm, caption, editType, dataSet,
                                requiredFields, adding, step);
}

} // namespace kelvora
