/*
 * Lays out the form for an instrument's repair record, binds its boxes to the record's columns and
 * hands the result to SaveRepairs. The base editor drives it through the overridden methods, which
 * supply the instruments to pick, the starting values, the row locks and the write. The repair
 * state travels apart from the bound columns: SetCheckedState moves it into two radio buttons when
 * a batch edit or a view starts, and WriteEntries reads it back through CheckedState.
 */
#include "calibration/widgets/itemrepairedit.h"

#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "register/itemrecord.h"
#include "register/widgets/dictionarybox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Not among the columns bound in bindControls, so the code sets and reads it by name.
const QString kStateColumn = QStringLiteral("修理状态");

DbComboBox* DictionaryCombo(QWidget* parent, const char* name, const QString& item)
{
    auto* box = new DbComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // DM is looked up each time the routine runs, not when the box is built. With no data module
    // it returns a default, invalid connection instead of following a null pointer.
    SetDictionaryRefill(box, item, [] { return DM ? DM->ADOConnection() : QSqlDatabase(); });
    return box;
}

} // namespace

TFrm_ItemRepairEdit::TFrm_ItemRepairEdit(QWidget* parent) : TFrm_InstrumentWorkflowEdit(parent)
{
    setObjectName(QStringLiteral("Frm_ItemRepairEdit"));
    auto* outer = new QVBoxLayout(editArea());
    outer->setContentsMargins(4, 4, 4, 4);
    GB_Repair = new QGroupBox(QStringLiteral("器具修理信息"), editArea());
    GB_Repair->setObjectName(QStringLiteral("GB_Repair"));
    outer->addWidget(GB_Repair);
    auto* grid = new QGridLayout(GB_Repair);
    grid->setVerticalSpacing(4);

    auto* states = new QHBoxLayout;
    // The caption is also the stored value, because CheckedState returns the button's text. Both
    // captions therefore come from the shared state constants, and a reworded or translated
    // caption would be written to the record.
    RB_Repairing = new QRadioButton(QString::fromUtf8(kRepairing), GB_Repair);
    RB_Repairing->setObjectName(QStringLiteral("RB_Repairing"));
    // Sharing the parent GB_Repair makes the two buttons exclude each other.
    RB_ToCheck = new QRadioButton(QString::fromUtf8(kRepairedToCheck), GB_Repair);
    RB_ToCheck->setObjectName(QStringLiteral("RB_ToCheck"));
    RB_Repairing->setChecked(true);
    Lab_Note = new QLabel(
        QStringLiteral("注：检后待修的器具，执行修改操作时，系统自动默认为“正在修理”"), GB_Repair);
    Lab_Note->setStyleSheet(QStringLiteral("color: blue;"));
    // Stays hidden for new records and views; BatchEditStarted shows it.
    Lab_Note->hide();
    states->addWidget(RB_Repairing);
    states->addWidget(RB_ToCheck);
    states->addSpacing(12);
    states->addWidget(Lab_Note);
    states->addStretch(1);
    grid->addLayout(states, 0, 0, 1, 4);

    Edt_Repairer = new DbButtonEdit(GB_Repair);
    Edt_Repairer->setObjectName(QStringLiteral("Edt_Repairer"));
    DTP_RepairDate = new DbDateEdit(GB_Repair);
    CB_Before = DictionaryCombo(GB_Repair, "CB_Before", QStringLiteral("修理前状态"));
    CB_After = DictionaryCombo(GB_Repair, "CB_After", QStringLiteral("修理后状态"));
    Edt_Depart = new DbButtonEdit(GB_Repair);
    Edt_Depart->setObjectName(QStringLiteral("Edt_Depart"));
    Edt_Organisation = new DbButtonEdit(GB_Repair);
    Edt_Organisation->setObjectName(QStringLiteral("Edt_Organisation"));
    Edt_Contact = new DbEdit(GB_Repair);
    Edt_Phone = new DbEdit(GB_Repair);
    DTP_Fixed = new DbDateEdit(GB_Repair);
    DTP_Fixed->setShowCheckBox(true);
    Edt_Fee = new DbCurrencyEdit(GB_Repair);
    Edt_Fee->setObjectName(QStringLiteral("Edt_Fee"));
    Memo_Content = new DbMemo(GB_Repair);
    Memo_Remark = new DbMemo(GB_Repair);

    const auto clearing = [this](DbButtonEdit* box, const QStringList& columns) {
        return ClearingBox(box, columns);
    };
    // Each clearing box names the columns that belong together. Emptying the department must take
    // its number and level number along, or they would still point at the old one; the repair
    // organisation likewise takes its contact and telephone.
    const QList<QPair<QString, QWidget*>> rows = {
        {QStringLiteral("修理人员："), clearing(Edt_Repairer, {QStringLiteral("修理人员")})},
        {QStringLiteral("修理日期："), DTP_RepairDate},
        {QStringLiteral("修理前状态："), CB_Before},
        {QStringLiteral("修理后状态："), CB_After},
        {QStringLiteral("修理部门："),
         clearing(Edt_Depart, {QStringLiteral("修理部门编号"), QStringLiteral("修理部门"),
                               QStringLiteral("修理部门层次编号")})},
        {QStringLiteral("修理单位："),
         clearing(Edt_Organisation,
                  {QStringLiteral("修理单位"), QStringLiteral("联系人"), QStringLiteral("联系电话")})},
        {QStringLiteral("联系人："), Edt_Contact},
        {QStringLiteral("联系电话："), Edt_Phone},
        {QStringLiteral("修复日期："), DTP_Fixed},
        {QStringLiteral("修理费用："), Edt_Fee}};
    // Two fields share a grid row, each taking a label column and a box column, below the states
    // in row 0. Field 0 lands in row 1, columns 0 and 1; field 3 lands in row 2, columns 2 and 3.
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(new QLabel(rows[i].first, GB_Repair), 1 + i / 2, (i % 2) * 2);
        grid->addWidget(rows[i].second, 1 + i / 2, (i % 2) * 2 + 1);
    }
    // The first free row, with the count rounded up so that an odd last field keeps its row: 10
    // fields fill rows 1 to 5 and give 6, and 11 would give 7.
    const int next = 1 + (rows.size() + 1) / 2;
    grid->addWidget(new QLabel(QStringLiteral("修理内容："), GB_Repair), next, 0, Qt::AlignTop);
    grid->addWidget(Memo_Content, next, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("修理备注："), GB_Repair), next + 1, 0, Qt::AlignTop);
    grid->addWidget(Memo_Remark, next + 1, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Has to follow the creation of the boxes, as the binding list copies their pointers.
    bindControls();

    connect(Edt_Repairer, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { RunLookup(RepairLookupKind::Repairer); }));
    connect(Edt_Organisation, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { RunLookup(RepairLookupKind::Organisation); }));
    connect(Edt_Depart, &DbButtonEdit::buttonClicked, this,
            Guarded(this, &TFrm_ItemRepairEdit::Edt_DepartClick));
}

void TFrm_ItemRepairEdit::bindControls()
{
    BindEntry({
        {Edt_Repairer, "修理人员"},   {DTP_RepairDate, "修理日期"}, {CB_Before, "修理前状态"},
        {CB_After, "修理后状态"},     {Edt_Depart, "修理部门"},     {Edt_Organisation, "修理单位"},
        {Edt_Contact, "联系人"},      {Edt_Phone, "联系电话"},      {DTP_Fixed, "修复日期"},
        {Edt_Fee, "修理费用"},        {Memo_Content, "修理内容"},   {Memo_Remark, "修理备注"}});
}

const QStringList& TFrm_ItemRepairEdit::ListColumns() const
{
    return RepairListColumns();
}

bool TFrm_ItemRepairEdit::PickInstruments()
{
    return PickInstrumentsBy(RepairPickStatement(), RepairPickValues());
}

QString TFrm_ItemRepairEdit::CheckedState() const
{
    return RB_ToCheck->isChecked() ? RB_ToCheck->text() : RB_Repairing->text();
}

void TFrm_ItemRepairEdit::SetCheckedState(const QString& state)
{
    // Any state other than kRepairedToCheck, an empty one included, selects the repairing button.
    // A record in 检后待修 therefore opens as 正在修理, as Lab_Note tells the operator.
    if (state == QString::fromUtf8(kRepairedToCheck))
        RB_ToCheck->setChecked(true);
    else
        RB_Repairing->setChecked(true);
}

bool TFrm_ItemRepairEdit::RunLookup(RepairLookupKind kind)
{
    return RunLookupInto(RepairLookupOf(kind));
}

void TFrm_ItemRepairEdit::Edt_DepartClick()
{
    // These are the same three columns that the department's clearing box names; the two lists
    // have to stay in step.
    PickDepartmentInto(QStringLiteral("修理部门编号"), QStringLiteral("修理部门层次编号"),
                       QStringLiteral("修理部门"));
}

void TFrm_ItemRepairEdit::InitNewRecord(QString& result)
{
    // Every date, the repair date and the date it was fixed, starts today.
    TFrm_InstrumentWorkflowEdit::InitNewRecord(result);
    // Set after the base has prepared the record, so these values stand over whatever it put in
    // the same columns. The radio buttons are not touched here; they start on the same state from
    // the constructor.
    FDataSet->setValue(kStateColumn, QString::fromUtf8(kRepairing));
    // A new record starts with a fee of zero, not an empty field.
    FDataSet->setValue(QStringLiteral("修理费用"), 0);
    FDataSet->setValue(QStringLiteral("操作员编号"), LoginSysID);
    FDataSet->setValue(QStringLiteral("操作员"), LoginUserName);
}

void TFrm_ItemRepairEdit::LockBatchRows(const Entries& entries)
{
    // Locks by record id in 修理库, the same table that BrowseItemRepair reads.
    LockBatchRecords(connection(), QStringLiteral("修理库"), entries.recordIds);
}

bool TFrm_ItemRepairEdit::WriteEntries(const Entries& entries)
{
    RepairSave save = SaveOf<RepairSave>(entries);
    // The state must be filled in before SaveRepairs runs. It is a single value, so in a batch
    // edit the checked button applies to the whole save.
    save.state = CheckedState();
    SaveRepairs(connection(), save);
    return true;
}

void TFrm_ItemRepairEdit::BatchEditStarted(DataSet& records)
{
    Lab_Note->show();
    // The buttons start from the dataset's current record, even when the chosen records differ in
    // state.
    SetCheckedState(records.value(kStateColumn).toString());
}

void TFrm_ItemRepairEdit::ViewOnlyStarted(DataSet& record)
{
    SetCheckedState(record.value(kStateColumn).toString());
    // Disabling the group box disables its children too, so the boxes, lookups and state buttons
    // need no read-only setting of their own.
    GB_Repair->setEnabled(false);
}

QString BrowseItemRepair(const QString& id)
{
    return BrowseInstrumentWorkflow<TFrm_ItemRepairEdit>(
        QStringLiteral("浏览计量器具修理记录 只读"), QStringLiteral("修理库"),
        QStringLiteral("没有找到此器具修理信息"), id);
}

} // namespace kelvora
