#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "register/environment.h"

#include <QComboBox>

namespace kelvora {

// "环境参数管理": the environment records of one year and month.
class TFrm_SettingSet : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_SettingSet(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();
    // Reads the records of the chosen year and month; false after a failure
    // (shown).
    bool OpenPeriod();
    // The year box offers the usual years and every year a record is dated
    // in; the chosen year stays.
    void RefillYears();

    DataSet ADS_SettingSet;
    QComboBox* Cmb_Year;
    QComboBox* Cmb_Month;
};

class TFrm_SettingSetEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_SettingSetEdit(QWidget* parent = nullptr);

    void InitNewRecord(QString& result) override;

    DbDateEdit* Date_Day;
    DbEdit* Edt_Time;
    DbEdit* Edt_Temperature;
    DbEdit* Edt_Humidity;
    DbEdit* Edt_Pressure;

private:
    void bindControls();
};

// The main window's command "环境参数记录".
void ShowSettingSet();
// The environment record editor's show routine: "0" after a save, else "-1".
QString EditSettingSet(TFrm_SettingSet* list, DataSet* dataSet, const QString& title, bool adding,
                       int editType, const QStringList& requiredFields);

} // namespace kelvora
