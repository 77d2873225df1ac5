/*
 * Common base of the editors that write one workflow record for several instruments, with the
 * routines that run them. RunInstrumentWorkflowEdit opens the list, fills it from a grid selection
 * or a pick, prepares the record and runs the editor modally; RunInstrumentWorkflowBrowse shows a
 * stored record read-only. On saving, SaveListHook gathers the entry together with either the
 * listed instruments or the chosen records and gives them to WriteEntries. ListColumns sets the
 * order of the list's columns, and both the opening and the filling of the list depend on it.
 */
#include "calibration/widgets/instrumentworkflowedit.h"

#include "calibration/widgets/instrumentlist.h"
#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/errorlog.h"
#include "core/widgets/application.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/recordpicker.h"
#include "core/widgets/treepickers.h"

#include <QLayout>

namespace kelvora {

// The base class has already created PanCusSelect with its layout and the other two buttons, so
// only the detail button is added and the clicks are connected.
TFrm_InstrumentWorkflowEdit::TFrm_InstrumentWorkflowEdit(QWidget* parent)
    : TFrm_BaseMasterBatchEditMeasure(parent)
{
    Btn_ItemDetail = new QPushButton(QStringLiteral("器具详情"), PanCusSelect);
    Btn_ItemDetail->setObjectName(QStringLiteral("Btn_ItemDetail"));
    PanCusSelect->layout()->addWidget(Btn_ItemDetail);
    connect(Btn_ItemDetail, &QPushButton::clicked, this,
            Guarded(this, &TFrm_InstrumentWorkflowEdit::Btn_ItemDetailClick));
    connect(Btn_CusSelect, &QPushButton::clicked, this,
            Guarded(this, &TFrm_InstrumentWorkflowEdit::Btn_CusSelectClick));
    connect(Btn_CusDel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_InstrumentWorkflowEdit::Btn_CusDelClick));
}

// Opens the list with its columns but no rows, since rows can only be appended to an open set. The
// select order is that of ListColumns, which RunInstrumentWorkflowEdit follows when it builds rows
// by position.
void TFrm_InstrumentWorkflowEdit::OpenList()
{
    QStringList names;
    for (const QString& column : ListColumns())
        names << TBast::IdentifierSql(column);
    ADS_List.setCommandText(QStringLiteral("select ") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(" from 器具库 where 1=0"));
    ADS_List.open();
    BuildGridColumns(&ADS_List, DBGridEh1);
}

void TFrm_InstrumentWorkflowEdit::Btn_CusSelectClick()
{
    RepickInstruments(ADS_List, [this] { return PickInstruments(); });
}

void TFrm_InstrumentWorkflowEdit::Btn_CusDelClick()
{
    RemoveCurrentInstrument(ADS_List);
}

void TFrm_InstrumentWorkflowEdit::Btn_ItemDetailClick()
{
    ShowInstrumentDetail(ADS_List);
}

void TFrm_InstrumentWorkflowEdit::BindEntry(
    std::initializer_list<QPair<DataLink*, const char*>> links)
{
    // The column names are Chinese literals, so they are decoded as UTF-8; Latin-1 would garble
    // them.
    for (const auto& link : links)
        link.first->bind(&DS_BaseMasterEdit, QString::fromUtf8(link.second));
}

// Writes null to the columns, and does nothing when there is no open record set.
void TFrm_InstrumentWorkflowEdit::ClearColumns(const QStringList& columns)
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    for (const QString& column : columns)
        FDataSet->setValue(column, QVariant());
}

QWidget* TFrm_InstrumentWorkflowEdit::ClearingBox(DbButtonEdit* box, const QStringList& columns)
{
    // The columns are captured by value because the click comes long after the caller's list is
    // gone.
    return WithClearButton(box, [this, columns] { ClearColumns(columns); });
}

// Adds the picked rows directly to ADS_List. Anything but "-1" counts as picked, and an exception
// is left to the caller: RepickInstruments and RunInstrumentWorkflowEdit both catch it.
bool TFrm_InstrumentWorkflowEdit::PickInstrumentsBy(const QString& statement,
                                                    const QVariantList& values)
{
    QString result;
    PickRecords(statement, &ADS_List, result, values);
    return result != QLatin1String("-1");
}

// The result starts as "-1", so a picker that leaves it alone counts as cancelled. Use picked only
// after true; a failure is logged and shown here, so the caller needs no message of its own.
bool TFrm_InstrumentWorkflowEdit::PickLookup(const QString& statement, const QVariantList& values,
                                             const QString& searchColumn,
                                             const QStringList& returnColumns, QStringList& picked)
{
    QString result = QStringLiteral("-1");
    try {
        PickFromSql(statement, values, searchColumn, returnColumns, result, picked);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("读取选择列表"), e);
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return false;
    }
    return result != QLatin1String("-1");
}

// Pairs columns and values by position. With three columns and two values the third column is set
// to an empty text. FDataSet is not checked here, so the caller has to make sure it is set.
void TFrm_InstrumentWorkflowEdit::FillColumns(const QStringList& columns, const QStringList& values)
{
    for (int i = 0; i < columns.size(); ++i)
        FDataSet->setValue(columns[i], values.value(i));
}

// Copies the chosen department into the record in the order code, level, name, which has to match
// the order PickDepartment returns. Cancelling or failing leaves all three columns as they were.
void TFrm_InstrumentWorkflowEdit::PickDepartmentInto(const QString& codeColumn,
                                                     const QString& levelColumn,
                                                     const QString& nameColumn)
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    QStringList values;
    QString result = QStringLiteral("-1");
    try {
        PickDepartment(values, result);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("读取部门"), e);
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return;
    }
    if (result == QLatin1String("-1"))
        return;
    FillColumns({codeColumn, levelColumn, nameColumn}, values);
}

// Edit type 3 is what the browse routine sets, so a viewed record is not put into editing here. An
// empty set is left out too, as it has no record to edit.
void TFrm_InstrumentWorkflowEdit::SaveRecord(const QString& mode, QString& result)
{
    // A save never skips the checks and the post: an entry that is not being
    // edited (a failed post left it so) is put back into editing first.
    if (FEditType != 3 && FDataSet && FDataSet->isActive() && !FDataSet->isEmpty() &&
        !FDataSet->isEditing())
        FDataSet->edit();
    TFrm_BaseMasterBatchEditMeasure::SaveRecord(mode, result);
}

// Adds the id and the instrument number of each chosen row, so both lists have equal length and
// the same position means the same record. Where the data set names no key field, "ID" is used.
void TFrm_InstrumentWorkflowEdit::ChosenRecords(Entries& entries) const
{
    const QString key = FDataSet->keyField().isEmpty() ? QStringLiteral("ID")
                                                         : FDataSet->keyField();
    for (int no : ChosenRecNos()) {
        entries.recordIds << FDataSet->valueAt(no, key).toLongLong();
        entries.recordNumbers << FDataSet->valueAt(no, QStringLiteral("计量器具编号")).toString();
    }
}

// Collects just what the lock needs: the notice number, if the records have that column, and the
// chosen ids and numbers. It is marked as batch whatever FBatchMode says.
void TFrm_InstrumentWorkflowEdit::LockChosenRows()
{
    // In the order every command keeps.
    Entries entries;
    entries.batch = true;
    const QString notice = QStringLiteral("检定通知编号");
    if (FDataSet->hasField(notice))
        entries.entry[notice] = FDataSet->value(notice);
    ChosenRecords(entries);
    LockBatchRows(entries);
}

// Reports "-1" until WriteEntries has succeeded, so an early return counts as a failed save. Batch
// mode sends the chosen records, with the loaded values beside the present ones; single mode sends
// the record id and the instruments of the list.
void TFrm_InstrumentWorkflowEdit::SaveListHook(QString& result)
{
    result = QStringLiteral("-1");
    Entries entries;
    entries.batch = FBatchMode;
    for (int i = 0; i < FDataSet->fieldCount(); ++i) {
        const QString name = FDataSet->field(i).name;
        entries.entry[name] = FDataSet->value(name);
        if (FBatchMode)
            entries.loaded[name] = LoadedValue(name);
    }
    QList<int> written;
    if (FBatchMode) {
        ChosenRecords(entries);
    } else {
        entries.entryId = FDataSet->value(QStringLiteral("ID")).toLongLong();
        // With five rows and the second current, an unchecked box gives 2 to 2 and a checked one 1
        // to 5. An empty list gives no rows when checked, and the test for no >= 1 skips a record
        // number below the first row.
        const int from = CB_UpdateAll->isChecked() ? 1 : ADS_List.recNo();
        const int to = CB_UpdateAll->isChecked() ? ADS_List.recordCount() : ADS_List.recNo();
        for (int no = from; no <= to && no >= 1; ++no) {
            QVariantMap row;
            for (const QString& column : ListColumns())
                row[column] = ADS_List.valueAt(no, column);
            entries.instruments << row;
            written << no;
        }
    }
    if (!WriteEntries(entries))
        return;
    // Saving one instrument at a time takes it off the list, so the next save goes to another one.
    // This happens only after a successful write; on failure the row stays for another try.
    if (!FBatchMode && !CB_UpdateAll->isChecked())
        ADS_List.removeRows(written);
    result = QStringLiteral("0");
}

// An editor that could not be made ready says so under its caption and
// closes; its result so far goes back to the command.
static QString WorkflowEditorFailed(TFrm_InstrumentWorkflowEdit& editor, const QString& caption)
{
    // Read before Close, so that nothing done while closing can alter what is returned.
    const QString result = editor.FResult;
    ShowMessageBox(EditorCreateFailedText(caption));
    editor.Close();
    return result;
}

// Owns the editor until the modal run is over and returns its FResult. The list must be open
// before rows go in, and the data set must be handed over before StartRecord. A cancelled pick
// returns "-1" without showing the editor. An exception at any step, the modal run included, ends
// in WorkflowEditorFailed.
QString RunInstrumentWorkflowEdit(std::unique_ptr<TFrm_InstrumentWorkflowEdit> editor,
                                  QDialog* owner, const QStringList& requiredFields,
                                  DBGridEh* sourceGrid, bool fromSelection, bool batch,
                                  bool append, int editType, const QString& caption,
                                  DataSet* dataSet)
{
    try {
        editor->OpenList();
        if (fromSelection) {
            editor->FSourceGrid = sourceGrid;
            QList<QVariantList> rows;
            if (sourceGrid && dataSet) {
                // What the records do not hold (the instrument's workflow state
                // and state) the list shows as the register stores it.
                QStringList missing;
                for (const QString& column : editor->ListColumns())
                    if (!dataSet->hasField(column))
                        missing << column;
                const QList<int> chosen = sourceGrid->selectedRecNos();
                QHash<QString, QSqlRecord> stored;
                if (!missing.isEmpty() && dataSet->hasField(QStringLiteral("计量器具编号"))) {
                    QStringList numbers;
                    for (int no : chosen)
                        numbers << dataSet->valueAt(no, QStringLiteral("计量器具编号")).toString();
                    // One lookup covers all chosen numbers: with records 2 and 5 chosen, two
                    // numbers go into a single call instead of one query per row.
                    stored = RegisterRowsByNumber(dataSet->connection(), numbers, missing);
                }
                for (int no : chosen) {
                    // A number the register does not have gives an empty record, whose contains
                    // test fails for every column.
                    const QSqlRecord instrument = stored.value(
                        dataSet->hasField(QStringLiteral("计量器具编号"))
                            ? dataSet->valueAt(no, QStringLiteral("计量器具编号")).toString()
                            : QString());
                    QVariantList row;
                    // Each value comes from the record set if it has the column, otherwise from
                    // the register row, otherwise it is null. A value is added in every case, so
                    // the positions keep matching ListColumns.
                    for (const QString& column : editor->ListColumns())
                        row << (dataSet->hasField(column) ? dataSet->valueAt(no, column)
                               : instrument.contains(column) ? instrument.value(column)
                                                             : QVariant());
                    rows << row;
                }
            }
            editor->ADS_List.appendRows(rows);
        } else {
            if (!editor->PickInstruments()) {
                editor->Close();
                return QStringLiteral("-1");
            }
            editor->CB_UpdateAll->show();
        }
        editor->ListFilled(fromSelection);
        editor->SetSingleMode(fromSelection);
        editor->FOwnerForm = owner;
        editor->SetEditType(editType);
        editor->SetFormCaption(caption);
        editor->SetDataSet(dataSet);
        editor->FRequiredFields = requiredFields;
        if (append)
            editor->StartRecord(true);
        // Batch editing needs at least one record to start from. FBatchMode is set afterwards in
        // any case and decides which branch SaveListHook takes.
        if (batch && dataSet && !dataSet->isEmpty()) {
            editor->StartRecord(false);
            editor->BatchEditStarted(*dataSet);
        }
        editor->FBatchMode = batch;
        RunModal(*editor);
        return editor->FResult;
    } catch (const std::exception&) {
        return WorkflowEditorFailed(*editor, caption);
    }
}

QString RunInstrumentWorkflowBrowse(std::unique_ptr<TFrm_InstrumentWorkflowEdit> editor,
                                    const QString& caption, const QString& table,
                                    const QString& notFound, const QString& id)
{
    try {
        // The record set is a child of the editor and is deleted together with it, so it stays
        // valid for the whole modal run and on the early returns.
        auto* record = new DataSet(editor.get());
        // The table name cannot be a bound parameter and goes through IdentifierSql, while the id
        // is bound to the placeholder.
        record->setCommandText(QStringLiteral("select * from ") + TBast::IdentifierSql(table) +
                                   QStringLiteral(" where ID = ?"),
                               {id});
        record->open();
        // The record may have been deleted since the caller's list was read; then the given
        // message is shown and "-1" returned without opening the view.
        if (record->isEmpty()) {
            ShowMessageBox(notFound);
            editor->Close();
            return QStringLiteral("-1");
        }
        editor->SetFormCaption(caption);
        editor->SetDataSet(record);
        editor->SetEditType(3);
        editor->ViewOnlyStarted(*record);
        RunModal(*editor);
        return editor->FResult;
    } catch (const std::exception&) {
        return WorkflowEditorFailed(*editor, caption);
    }
}

} // namespace kelvora
