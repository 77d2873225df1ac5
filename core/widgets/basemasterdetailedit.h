#pragma once

#include "core/widgets/basemasteredit.h"

namespace kelvora {

// A record editor for one master record together with the detail rows
// linked to it (a detail dataset that follows its master through
// setMasterSource). It is the record editor in look, keys, transaction and
// default dates; the master is FDataSet (bound through DS_BaseMasterEdit),
// the detail FDetailDataSet (bound through DS_BaseDetailEdit), each with its
// own required fields. A save checks both, writes the detail's link fields
// from the master, posts the master and then the pending detail row in one
// savepoint and commits.
class TFrm_BaseMasterDetailEdit : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterDetailEdit(QWidget* parent = nullptr);
    ~TFrm_BaseMasterDetailEdit() override;

    void CheckBeforeSave(QString& result) override;
    void AfterSaveHook(QString& result) override;
    // Today in every date-time field of the new master and detail rows.
    void InitNewRecord(QString& result) override;

    void SetRequiredFields(const QStringList& master, const QStringList& detail);
    void SetDetailDataSet(DataSet* dataSet);
    // Appends a master and a detail row, or puts both into edit.
    void StartRecords(bool adding);
    bool IsInTransaction() const;

    QPointer<DataSet> FDetailDataSet;
    QStringList FMasterRequired;
    QStringList FDetailRequired;
    DataSource DS_BaseDetailEdit;

protected:
    void FormClose() override;
};

// The show routine of a master-detail editor: creates T, gives it its owner
// list, caption, both datasets and required fields, starts the records and
// shows it modally; returns its result text. A creation failure shows the
// caption + "创建失败，请重启软件后再试！".
QString ShowMasterDetailEditorImpl(std::unique_ptr<TFrm_BaseMasterDetailEdit> editor,
                                   QDialog* ownerForm, DataSet* master, DataSet* detail,
                                   bool adding, const QStringList& masterRequired,
                                   const QStringList& detailRequired, const QString& caption);

template <class T>
QString ShowMasterDetailEditor(QDialog* ownerForm, DataSet* master, DataSet* detail, bool adding,
                               const QStringList& masterRequired,
                               const QStringList& detailRequired, const QString& caption)
{
    std::unique_ptr<TFrm_BaseMasterDetailEdit> editor;
    try {
        editor = CreateForm<T>();
    } catch (const std::exception&) {
        editor.reset();
    }
    return ShowMasterDetailEditorImpl(std::move(editor), ownerForm, master, detail, adding,
                                      masterRequired, detailRequired, caption);
}

} // namespace kelvora
