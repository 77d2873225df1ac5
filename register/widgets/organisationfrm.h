#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "register/organisations.h"

namespace kelvora {

// The editor shape both organisation editors share: the name (the
// table's own column), contact, telephone, address and a remark.
class TFrm_OrganisationEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    // table: 检定单位 or 修理单位, whose name column is table + "名称".
    TFrm_OrganisationEdit(const QString& table, const QString& groupCaption,
                          QWidget* parent = nullptr);

    // The name is trimmed and must be the table's only one of its kind.
    void CheckBeforeSave(QString& result) override;

    DbEdit* Edt_Name;
    DbEdit* Edt_Contact;
    DbEdit* Edt_Phone;
    DbEdit* Edt_Address;
    DbMemo* Memo_Remark;

protected:
    QString m_table;
    QString m_nameField;

private:
    void bindControls(const QString& nameField);
};

// "检定单位管理": the calibration organisations. One the register names
// cannot be deleted; "自动生成" creates the ones the register names.
class TFrm_MeasureDepart : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_MeasureDepart(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();
    void bbDelClick() override;
    // The in-use rule again, after the confirmation, by the stored row.
    void RemoveCurrentRow(DataSet& ds) override;
    void bbAutoCreateClick();

    DataSet ADS_MeasureDepart;
    QAction* bbAutoCreate;
};

// A rename carries to the register's rows that name the organisation.
class TFrm_MeasureDepartEdit : public TFrm_OrganisationEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasureDepartEdit(QWidget* parent = nullptr);
    void AfterSaveHook(QString& result) override;
};

// The main window's command "检定单位管理".
void ShowMeasureDepart();
// The calibration organisation editor's show routine: "0" after a save,
// else "-1".
QString EditMeasureDepart(TFrm_MeasureDepart* list, DataSet* dataSet, const QString& title,
                          bool adding, int editType, const QStringList& requiredFields);

// "修理单位": the repair organisations.
class TFrm_RepairDepart : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_RepairDepart(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();

    DataSet ADS_RepairDepart;
};

class TFrm_RepairDepartEdit : public TFrm_OrganisationEdit
{
    Q_OBJECT
public:
    explicit TFrm_RepairDepartEdit(QWidget* parent = nullptr);
};

// The main window's command "修理单位管理".
void ShowRepairDepart();
// The repair organisation editor's show routine: "0" after a save, else "-1".
QString EditRepairDepart(TFrm_RepairDepart* list, DataSet* dataSet, const QString& title,
                         bool adding, int editType, const QStringList& requiredFields);

} // namespace kelvora
