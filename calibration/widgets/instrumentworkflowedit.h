#pragma once

#include "core/widgets/basemasterbatchedit.h"
#include "core/widgets/baseform.h"
#include "core/messages.h"

#include <QPair>
#include <QVariantMap>

#include <initializer_list>

#include <memory>

namespace kelvora {

// The base of the calibration, repair and loan editors: one entry applied
// to each instrument of a list. In add mode the list holds instruments
// picked from the register ("其他器具" picks again, "删除" drops the
// current row, "器具详情" shows the register's view of it); in a batch edit
// it holds the instruments of the records chosen in the calling list's
// grid, and the entry is the calling list's current record.
//
// Moving in the instrument list only moves the list: the entry stays in
// editing and is never posted by a click, and every save runs the editor's
// checks and the post before the entries are written.
class TFrm_InstrumentWorkflowEdit : public TFrm_BaseMasterBatchEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_InstrumentWorkflowEdit(QWidget* parent = nullptr);

    // The register columns of the instrument list, in order.
    virtual const QStringList& ListColumns() const = 0;
    // Runs the record picker into the list; false when cancelled.
    virtual bool PickInstruments() = 0;
    // Opens the empty instrument list with ListColumns.
    void OpenList();

    void Btn_CusSelectClick();
    void Btn_CusDelClick();
    void Btn_ItemDetailClick();

    void SaveRecord(const QString& mode, QString& result) override;
    void SaveListHook(QString& result) override;

    QPushButton* Btn_ItemDetail; // "器具详情"

    // What one save writes.
    struct Entries
    {
        bool batch = false;
        // The posted entry, and in a batch edit as the editor loaded it.
        QVariantMap entry;
        QVariantMap loaded;
        // Add: the stored entry's key and the instrument rows to write.
        qint64 entryId = 0;
        QList<QVariantMap> instruments;
        // Batch edit: the chosen records and their instruments.
        QList<qint64> recordIds;
        QStringList recordNumbers;
    };

    // Steps of the show routine the editors add to the shared ones: after
    // the list was filled, and after the entry was put into editing for a
    // batch edit (records: the calling list's dataset).
    virtual void ListFilled(bool fromSelection) { Q_UNUSED(fromSelection); }
    virtual void BatchEditStarted(DataSet& records) { Q_UNUSED(records); }
    // The read-only view's step, after the record was bound: disables what
    // the editor's own pages would let the operator change.
    virtual void ViewOnlyStarted(DataSet& record) { Q_UNUSED(record); }

protected:
    // Binds each control to its column of the entry.
    void BindEntry(std::initializer_list<QPair<DataLink*, const char*>> links);
    // Empties the entry's columns (the clear buttons of the lookups).
    void ClearColumns(const QStringList& columns);
    // The lookup box with a clear button that empties columns.
    QWidget* ClearingBox(DbButtonEdit* box, const QStringList& columns);
    // Runs the register picker on statement into the instrument list; false
    // when cancelled.
    bool PickInstrumentsBy(const QString& statement, const QVariantList& values);
    // Runs a lookup picker of statement; picked gets the returnColumns of
    // the chosen row. False when cancelled, or failed, which it reports.
    bool PickLookup(const QString& statement, const QVariantList& values,
                    const QString& searchColumn, const QStringList& returnColumns,
                    QStringList& picked);
    template <class Lookup>
    bool PickLookup(const Lookup& lookup, QStringList& picked)
    {
        return PickLookup(lookup.statement, lookup.values, lookup.searchColumn,
                          lookup.returnColumns, picked);
    }
    // Runs a lookup (statement, values, searchColumn, returnColumns, fills)
    // and sets its fills from the chosen row; false without an open entry,
    // when cancelled or failed.
    template <class Lookup>
    bool RunLookupInto(const Lookup& lookup)
    {
        QStringList picked;
        if (!FDataSet || !FDataSet->isActive() || !PickLookup(lookup, picked))
            return false;
        FillColumns(lookup.fills, picked);
        return true;
    }
    // Sets the entry's columns to values, in order.
    void FillColumns(const QStringList& columns, const QStringList& values);
    // The save of the editor's kind (its mode, entry, instruments and
    // records) of what one save writes.
    template <class Save>
    static Save SaveOf(const Entries& entries)
    {
        Save save;
        save.mode = entries.batch ? Save::Mode::BatchEdit : Save::Mode::Add;
        save.entry = entries.entry;
        save.entryId = entries.entryId;
        save.instruments = entries.instruments;
        save.recordIds = entries.recordIds;
        save.recordNumbers = entries.recordNumbers;
        return save;
    }
    // Picks a department into the entry's code, level code and name
    // columns; nothing without an open entry, when cancelled or failed
    // (reported).
    void PickDepartmentInto(const QString& codeColumn, const QString& levelColumn,
                            const QString& nameColumn);

    // In a batch edit, locks the rows the save of the entries will write
    // (entries: the chosen records and the entry's notice number), before
    // the post writes the edited record, which is one of them. Throws
    // DbError.
    virtual void LockBatchRows(const Entries& entries) { Q_UNUSED(entries); }
    void LockChosenRows() override;
    // Writes the entries; false fails the save ("-1"). A throw undoes it and
    // keeps the entry in the window.
    virtual bool WriteEntries(const Entries& entries) = 0;

private:
    // The records a batch edit writes: those chosen in the calling grid,
    // else the current one.
    void ChosenRecords(Entries& entries) const;
};

// The show routine the three editors share: add (append flag, instruments
// picked first) or batch edit (batch flag, the records selected in
// sourceGrid) in the calling list's dataset.
QString RunInstrumentWorkflowEdit(std::unique_ptr<TFrm_InstrumentWorkflowEdit> editor,
                                  QDialog* owner, const QStringList& requiredFields,
                                  DBGridEh* sourceGrid, bool fromSelection, bool batch,
                                  bool append, int editType, const QString& caption,
                                  DataSet* dataSet);

// The read-only view the three editors share: the record of the table with
// the id, in view mode (edit type 3) with caption; an unknown id says
// notFound and gives "-1".
QString RunInstrumentWorkflowBrowse(std::unique_ptr<TFrm_InstrumentWorkflowEdit> editor,
                                    const QString& caption, const QString& table,
                                    const QString& notFound, const QString& id);

// The editor T, or null once it has said under caption that it could not
// be made.
template <class T>
std::unique_ptr<TFrm_InstrumentWorkflowEdit> CreateInstrumentWorkflowEdit(const QString& caption)
{
    try {
        return CreateForm<T>();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return nullptr;
    }
}

template <class T>
QString BrowseInstrumentWorkflow(const QString& caption, const QString& table,
                                 const QString& notFound, const QString& id)
{
    auto editor = CreateInstrumentWorkflowEdit<T>(caption);
    if (!editor)
        return QStringLiteral("-1");
    return RunInstrumentWorkflowBrowse(std::move(editor), caption, table, notFound, id);
}

template <class T>
QString ShowInstrumentWorkflowEdit(QDialog* owner, const QStringList& requiredFields,
                                   DBGridEh* sourceGrid, bool fromSelection, bool batch,
                                   bool append, int editType, const QString& caption,
                                   DataSet* dataSet)
{
    auto editor = CreateInstrumentWorkflowEdit<T>(caption);
    if (!editor)
        return QStringLiteral("-1");
    return RunInstrumentWorkflowEdit(std::move(editor), owner, requiredFields, sourceGrid,
                                     fromSelection, batch, append, editType, caption, dataSet);
}

} // namespace kelvora
