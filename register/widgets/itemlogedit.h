#pragma once

#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QGroupBox>

namespace kelvora {

// The two small editors that complete the administrative columns of one row
// of an instrument's status log (状态管理) or cycle-change log
// (检定周期修改记录), opened by the register list on its detail dataset.
// Both show the instrument in a read-only group "基本信息".
class TFrm_ItemLogEditBase : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_ItemLogEditBase(QWidget* parent = nullptr);
    QGroupBox* RzGroupBoxInfo;
    // The read-only boxes of 基本信息, by register column.
    QList<DbEdit*> infoBoxes;

protected:
    // Binds the info boxes to a dataset holding the register's column names.
    void bindInfo(DataSet* source);
    DbButtonEdit* personPicker(const QString& name, const QStringList& fields,
                               const QStringList& columns);
    QWidget* withClear(DbButtonEdit* box, const QStringList& fields);
};

class TFrm_StatusEditLog : public TFrm_ItemLogEditBase
{
    Q_OBJECT
public:
    explicit TFrm_StatusEditLog(QWidget* parent = nullptr);
    // The register row of the log row's instrument, for 基本信息.
    void OpenItemInfo();

    DbDateEdit* DTP_OperDate;
    DbButtonEdit* BE_StorePlace;
    DbButtonEdit* BE_Approver;
    DataSet ADS_Item;
};

class TFrm_MeasureWeekLogEdit : public TFrm_ItemLogEditBase
{
    Q_OBJECT
public:
    explicit TFrm_MeasureWeekLogEdit(QWidget* parent = nullptr);
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;

    DbDateEdit* DTP_ChangeDate;
    DbDateEdit* DTP_EffectDate;
    DbButtonEdit* BE_Applicant;
    DbButtonEdit* BE_Approver;
};

// Open the editors on the list's log dataset: initialiseOnly only fills a
// new row's defaults; otherwise add appends a row, modify edits the current
// one. result "0" after a save, "-1" otherwise.
void ShowStatusEditLog(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                       bool modify, bool add, bool initialiseOnly, int editType,
                       const QStringList& requiredFields);
void EditMeasureWeekLog(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                        bool modify, bool add, bool initialiseOnly, int editType,
                        const QStringList& requiredFields);

} // namespace kelvora
