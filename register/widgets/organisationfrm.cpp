/*
 * Runs the list windows and editors of the calibration and repair organisations.
 * TFrm_OrganisationEdit builds and binds the controls for both tables and checks the name before a
 * save; the two derived editors supply the table name and caption. A show function fills the
 * list's data set and hands it to the base window, and the add and edit commands pass that same
 * data set to ShowRecordEditor. The calibration side also tests for use before a delete, both
 * before and after the confirmation, creates organisations from the register, and carries a rename
 * to the copies once the row is saved.
 */
#include "register/widgets/organisationfrm.h"
#include "core/widgets/application.h"

#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/messages.h"

#include <QGridLayout>
#include <QLabel>

namespace kelvora {

// ---- the shared editor ----------------------------------------------------------------

TFrm_OrganisationEdit::TFrm_OrganisationEdit(const QString& table, const QString& groupCaption,
                                             QWidget* parent)
    : TFrm_BaseMasterEditNew(parent), m_table(table), m_nameField(table + QStringLiteral("名称"))
{
    const QString& nameField = m_nameField;
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(groupCaption);
    auto* grid = new QGridLayout(box);
    // The pointer comes in by reference, so the call itself fills the member. The layout, the tab
    // order and bindControls below all need these members set.
    auto edit = [box](DbEdit*& e, const char* name) {
        e = new DbEdit(box);
        e->setObjectName(QLatin1String(name));
    };
    edit(Edt_Name, "Edt_Name");
    edit(Edt_Contact, "Edt_Contact");
    edit(Edt_Phone, "Edt_Phone");
    edit(Edt_Address, "Edt_Address");
    Memo_Remark = new DbMemo(box);
    Memo_Remark->setObjectName(QStringLiteral("Memo_Remark"));
    // Tab moves on to the next control instead of putting a tab character into the remark, so the
    // keyboard can leave the box.
    Memo_Remark->setTabChangesFocus(true);
    Memo_Remark->setMaximumHeight(100);

    // The caption is derived from the column, so one constructor serves both tables: 检定单位 gives
    // 检定单位名称 and the label "检定单位名称：".
    auto* nameLabel = new QLabel(nameField + QStringLiteral("："), box);
    nameLabel->setStyleSheet(QStringLiteral("color: blue;")); // required
    grid->addWidget(nameLabel, 0, 0);
    // Spans columns 1 to 3, so the name box is as wide as the two field columns and the label
    // between them in the contact row.
    grid->addWidget(Edt_Name, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("联系人："), box), 1, 0);
    grid->addWidget(Edt_Contact, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("电话："), box), 1, 2);
    grid->addWidget(Edt_Phone, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("地址："), box), 2, 0);
    grid->addWidget(Edt_Address, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("备注："), box), 3, 0, Qt::AlignTop);
    grid->addWidget(Memo_Remark, 3, 1, 1, 3);
    // Extra width goes to the field columns 1 and 3 alone; the label columns 0 and 2 keep their
    // size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    const QList<QWidget*> order{Edt_Name, Edt_Contact, Edt_Phone, Edt_Address, Memo_Remark};
    // setTabOrder links two widgets at a time, so the loop starts at 1 and ties each control to
    // the one before it: five controls, four links.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFirstControl = Edt_Name;
    bindControls(nameField);
    resize(520, 330);
}

// Trims first, then lets the base check, then looks for a duplicate. "-1" in result refuses the
// save; otherwise result stays as the base left it.
void TFrm_OrganisationEdit::CheckBeforeSave(QString& result)
{
    // Blanks around a name would make a second one that reads the same.
    const QString name = FDataSet->text(m_nameField).trimmed();
    // Written back before the base check, so that check and the duplicate search see the same
    // text. A name of blanks only reaches them as an empty one.
    if (name != FDataSet->text(m_nameField))
        FDataSet->setValue(m_nameField, name);
    TFrm_BaseMasterEditNew::CheckBeforeSave(result);
    // The base has already refused the entry; going on could put a second message on top of it.
    if (result == QLatin1String("-1"))
        return;
    // An existing row hands over its own sysid, without which its unchanged name would count as
    // taken by itself. A new row has no such key and passes a null QVariant.
    if (OrganisationNameTaken(connection(), m_table, name,
                              IsNewRecord() ? QVariant() : FDataSet->value(QStringLiteral("sysid")))) {
        result = QStringLiteral("-1");
        ShowMessageBox(QStringLiteral("您输入的数据已经存在，请核对！"));
        // The name is focused and selected, so the next keystroke replaces the refused text.
        Edt_Name->setFocus();
        Edt_Name->selectAll();
    }
}

// Only the name column differs between the two tables; the other four columns must have these same
// names in both.
void TFrm_OrganisationEdit::bindControls(const QString& nameField)
{
    Edt_Name->bind(&DS_BaseMasterEdit, nameField);
    Edt_Contact->bind(&DS_BaseMasterEdit, QStringLiteral("联系人"));
    Edt_Phone->bind(&DS_BaseMasterEdit, QStringLiteral("电话"));
    Edt_Address->bind(&DS_BaseMasterEdit, QStringLiteral("地址"));
    Memo_Remark->bind(&DS_BaseMasterEdit, QStringLiteral("备注"));
}

// ---- calibration organisations -------------------------------------------------------

TFrm_MeasureDepart::TFrm_MeasureDepart(QWidget* parent) : TFrm_BaseMaster(parent)
{
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_MeasureDepart::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_MeasureDepart::bbEditClick));
    bbAutoCreate = new QAction(QStringLiteral("自动生成"), this);
    bbAutoCreate->setObjectName(QStringLiteral("bbAutoCreate"));
    // insertAction places the new action in front of the one given first, so it stands just before
    // bbRefresh.
    dxBarManager1->insertAction(bbRefresh, bbAutoCreate);
    connect(bbAutoCreate, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureDepart::bbAutoCreateClick));
    bbBatchDelete->setVisible(false);
    bbselectall->setVisible(false);
    FFormName = QStringLiteral("Frm_MeasureDepart");
}

void TFrm_MeasureDepart::bbAddClick()
{
    EditMeasureDepart(this, &ADS_MeasureDepart, QStringLiteral("增加检定单位"), true, 0,
                      MeasureDepartRequiredFields());
}

void TFrm_MeasureDepart::bbEditClick()
{
    // With no current row there is nothing for the editor to change.
    if (ADS_MeasureDepart.isEmpty())
        return;
    EditMeasureDepart(this, &ADS_MeasureDepart, QStringLiteral("修改检定单位"), false, 0,
                      MeasureDepartRequiredFields());
}

// Tests the name shown in the list before handing over to the base, so an organisation in use is
// refused without a confirmation. This is only the early test; RemoveCurrentRow makes the binding
// one.
void TFrm_MeasureDepart::bbDelClick()
{
    if (ADS_MeasureDepart.isEmpty())
        return;
    try {
        if (MeasureDepartInUse(DM->ADOConnection(),
                               ADS_MeasureDepart.text(QStringLiteral("检定单位名称")))) {
            ShowMessageBox(MeasureDepartInUseText);
            return;
        }
    } catch (const DbError& e) {
        // The general text appears only when TranslateDBError returns false. Either way the delete
        // ends here, because whether the organisation is in use was not established.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
        return;
    }
    TFrm_BaseMaster::bbDelClick();
}

void TFrm_MeasureDepart::RemoveCurrentRow(DataSet& ds)
{
    // While the confirmation was open another operator may have put the
    // organisation to use, or renamed it (the list's name is then an old
    // one): the rule holds for the row as stored, read by its key.
    CheckMeasureDepartDeletable(ds.connection(), ds.value(QStringLiteral("sysid")));
    // The check's outcome is not tested here, so only an exception thrown by it keeps the row from
    // being removed.
    TFrm_BaseMaster::RemoveCurrentRow(ds);
}

void TFrm_MeasureDepart::bbAutoCreateClick()
{
    if (!AskOkCancel(QStringLiteral("系统将根据台帐中的“检定单位”数据，自动生成使用检定单位信息，"
                                    "是否继续此操作？")))
        return;
    int count = 0;
    try {
        count = GenerateMeasureDepartsFromRegister(DM->ADOConnection());
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(
                QStringLiteral("自动生成检定单位信息发生未知错误，请重新启动软件后重试！"));
        return;
    }
    // Reloaded before the message, so the new rows are already in the list when the count is
    // shown. A count of 0 is reported as well.
    ReloadList();
    ShowMessageBox(QStringLiteral("系统共生成%1个检定单位信息。").arg(count));
}

TFrm_MeasureDepartEdit::TFrm_MeasureDepartEdit(QWidget* parent)
    : TFrm_OrganisationEdit(QStringLiteral("检定单位"), QStringLiteral("检定单位信息"), parent)
{
}

// Uses the name as loaded to find the copies and the name now in the record, already trimmed by
// CheckBeforeSave, to replace it. A new organisation has no earlier name, so nothing is rewritten
// for it.
void TFrm_MeasureDepartEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    if (IsNewRecord())
        return;
    try {
        RenameMeasureDepartCopies(connection(), LoadedText(m_nameField), FDataSet->text(m_nameField));
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

void ShowMeasureDepart()
{
    ShowListWindow<TFrm_MeasureDepart>(QStringLiteral("检定单位管理"), 0, 0,
                                       [](TFrm_MeasureDepart& w) {
                                           w.ADS_MeasureDepart.close();
                                           // The statement is set while the data set is closed,
                                           // and the open then reads the rows before the grid and
                                           // data set are handed to the base.
                                           w.ADS_MeasureDepart.setCommandText(
                                               QStringLiteral("select * from 检定单位 order by sysid"));
                                           w.ADS_MeasureDepart.open();
                                           w.FModuleName = QStringLiteral("检定单位");
                                           w.FReportTitle = QStringLiteral("检定单位信息报表");
                                           w.SetMainGrid(w.DBGridEh1);
                                           w.SetMainDataSet(&w.ADS_MeasureDepart);
                                       });
}

QString EditMeasureDepart(TFrm_MeasureDepart* list, DataSet* dataSet, const QString& title,
                          bool adding, int editType, const QStringList& requiredFields)
{
    // The argument order changes here: editType comes before the data set and adding goes last.
    // Since bool and int convert into each other silently, swapping the two would still compile.
    return ShowRecordEditor<TFrm_MeasureDepartEdit>(list, title, editType, dataSet, requiredFields,
                                                    adding);
}

// ---- repair organisations -------------------------------------------------------------

TFrm_RepairDepart::TFrm_RepairDepart(QWidget* parent) : TFrm_BaseMaster(parent)
{
    // Only add and edit are set up here; deleting a repair organisation follows the base without
    // an in-use test of its own.
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_RepairDepart::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_RepairDepart::bbEditClick));
    FFormName = QStringLiteral("Frm_RepairDepart");
}

void TFrm_RepairDepart::bbAddClick()
{
    EditRepairDepart(this, &ADS_RepairDepart, QStringLiteral("增加修理单位"), true, 0,
                     RepairDepartRequiredFields());
}

void TFrm_RepairDepart::bbEditClick()
{
    if (ADS_RepairDepart.isEmpty())
        return;
    EditRepairDepart(this, &ADS_RepairDepart, QStringLiteral("修改修理单位"), false, 0,
                     RepairDepartRequiredFields());
}

// Table name and caption are all that differ from the shared editor: 修理单位 makes it edit and check
// the column 修理单位名称.
TFrm_RepairDepartEdit::TFrm_RepairDepartEdit(QWidget* parent)
    : TFrm_OrganisationEdit(QStringLiteral("修理单位"), QStringLiteral("修理单位信息"), parent)
{
}

void ShowRepairDepart()
{
    ShowListWindow<TFrm_RepairDepart>(QStringLiteral("修理单位管理"), 0, 0,
                                      [](TFrm_RepairDepart& w) {
                                          w.ADS_RepairDepart.close();
                                          w.ADS_RepairDepart.setCommandText(
                                              QStringLiteral("select * from 修理单位 order by sysid"));
                                          w.ADS_RepairDepart.open();
                                          w.FModuleName = QStringLiteral("修理单位");
                                          w.FReportTitle = QStringLiteral("修理单位信息报表");
                                          w.SetMainGrid(w.DBGridEh1);
                                          w.SetMainDataSet(&w.ADS_RepairDepart);
                                      });
}

QString EditRepairDepart(TFrm_RepairDepart* list, DataSet* dataSet, const QString& title,
                         bool adding, int editType, const QStringList& requiredFields)
{
    // As in EditMeasureDepart, adding moves behind requiredFields; keep the bool and the int apart
    // when changing this call.
    return ShowRecordEditor<TFrm_RepairDepartEdit>(list, title, editType, dataSet, requiredFields,
                                                   adding);
}

} // namespace kelvora
