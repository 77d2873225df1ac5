#pragma once

#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbgrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>

namespace kelvora {

// The base of editors in which the operator fills in one template record
// and applies it to every entry of a list shown beside it (one calibration
// entry for ten instruments, one repair entry for several). The template is
// posted into the edited dataset like any record; SaveListHook then writes
// one record per entry of ADS_List inside the same transaction.
//
// The post and the list writes of one save form one part of the
// transaction (a savepoint): when any of them fails, all of that save is
// undone, the template goes back to the state it had before the save with
// the values entered, and the next save writes everything again. So a save
// never commits half of an earlier one, on either database kind.
//
// ADS_List and ADS_Temp are local datasets: their rows change only in
// memory. A derived editor gives ADS_List its statement (usually one that
// finds no row, for the fields) and fills it through the record picker;
// its SaveListHook decides which entries leave the list after a save.
//
// In single mode the list tools are hidden and "确定 F5" saves and closes.
class TFrm_BaseMasterBatchEdit : public TFrm_BaseMasterEdit
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterBatchEdit(QWidget* parent = nullptr);

    // The batch save protocol: modes "0" save and start the next template
    // (while entries remain and "更新全部" is not ticked), "1" save and
    // close, "2" save and stay.
    void SaveRecord(const QString& mode, QString& result) override;
    // The required fields, then the list must not be empty.
    bool CheckRequiredFields() override;
    // Type 3 also hides the list panel.
    void SetEditType(int type) override;
    // Writes the template record to every entry of the list; "-1" means
    // failed (the save is undone). Empty here: the result stays untouched.
    // A statement that throws undoes the save as well.
    virtual void SaveListHook(QString& result);

    void SetSingleMode(bool flag);
    void Btn_OKClick() override;

    // A batch edit writes the rows chosen in FSourceGrid (the current row
    // when none is chosen): their record numbers in FDataSet.
    QList<int> ChosenRecNos() const;
    // The columns of FDataSet's update table that hold a chosen row's
    // state. A batch edit writes the chosen rows only while each is still
    // stored and its state columns still hold what the list showed (the
    // edited row: what the editor loaded); otherwise the save is refused
    // with the changed-row text before anything is written. None here: the
    // rows need only be there.
    virtual QStringList ChosenRowStateColumns() const { return {}; }

    bool FSingleMode = false;
    // Set by the show routines of derived editors: change the rows chosen in
    // FSourceGrid instead of adding (read by those editors only).
    bool FBatchMode = false;
    QPointer<DBGridEh> FSourceGrid;

    QFrame* Pan_Left;
    QGroupBox* RzGroupBox1;
    QFrame* RzPanel6;
    DBGridEh* DBGridEh1;
    QFrame* PanCusSelect;
    // The handlers of these two belong to the derived editors.
    QPushButton* Btn_CusSelect;
    QPushButton* Btn_CusDel;
    QCheckBox* CB_UpdateAll; // hidden unless a derived editor shows it

    DataSet ADS_List;
    DataSet ADS_Temp;
    DataSource DS_CustomerList;

    // The area right of the list (below it in the instrument variant) where
    // derived editors put their controls.
    QFrame* editArea() const { return m_editArea; }

protected:
    // In a batch edit, before the post writes the edited row (one of the
    // chosen): LockChosenRows, then every chosen row is checked as stored
    // (ChosenRowStateColumns). Throws DbError.
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    // Locks the rows the batch save writes, in the order every command
    // keeps (core/rowlocks.h), so that the check reads them as the save
    // writes them. Nothing here.
    virtual void LockChosenRows() {}

    QHBoxLayout* m_workRow;
    QFrame* m_editArea;

private:
    // Refuses (DbError of RowChangedSqlError) a chosen row that is gone or
    // whose state columns another program changed since the list read it.
    void CheckChosenRows();
    // Undoes the part of the save, puts the template back as it was before
    // the post and reports the failure; the editor stays open.
    void saveFailed(const std::exception& e, const DataSet::PendingEdit& pending, bool posted);
};

// The instrument variant: the list is a band across the top ("器具列表",
// "其他器具"), "保存 F5", and the symbol keypad in a row under the work area.
class TFrm_BaseMasterBatchEditMeasure : public TFrm_BaseMasterBatchEdit
{
    Q_OBJECT
public:
    explicit TFrm_BaseMasterBatchEditMeasure(QWidget* parent = nullptr);
    // Inserts the symbol at the caret of the focused bound text box.
    void SpeedButton1Click(const QString& symbol);

    QFrame* RzPanel7; // the work area of the derived editor
    QFrame* RzPanel5; // the keypad band
    QFrame* RzPanel8;
    QList<QToolButton*> symbolButtons;
};

} // namespace kelvora
