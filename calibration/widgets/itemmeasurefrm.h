#pragma once

#include "calibration/widgets/instrumentworkflowlist.h"

#include <QMenu>

namespace kelvora {

// What the calibration and certificate lists share: the records of 器具检定
// entered in a chosen year and month (录入年份, 录入月份), within the
// operator's data scope, their years those the data holds, and the tree of
// the record's result, regime, place and kind of calibration.
class TFrm_CalibrationList : public TFrm_InstrumentWorkflowList
{
    Q_OBJECT
public:
    TFrm_CalibrationList(const QStringList& states, StatementRoutine statement,
                         QWidget* parent = nullptr);

    QStringList YearItems(const QSqlDatabase& db, int currentYear) const override;
    void LoadOtherAttributeTree() override;
    void TV_OtherOpationClick() override;

    DataSet& ADS_ItemMeasure = ADS_Records;
};

// "计量器具检定": the calibration records of a workflow state entered in a
// chosen year and month, within the operator's data scope. Add and modify
// open the calibration editor; delete puts the instrument back to 正常.
class TFrm_ItemMeasure : public TFrm_CalibrationList
{
    Q_OBJECT
public:
    explicit TFrm_ItemMeasure(QWidget* parent = nullptr);

    // RG_State: the states of ItemMeasureStateCaptions().

    void bbDelClick() override;
    void bbBatchDeleteClick() override;

    // The prints of "证书打印" and the designers of "设计证书", in the order
    // of ItemMeasurePrints().
    void bbprint1Click() { PrintCertificate(0); }
    void bbprint2Click() { PrintCertificate(1); }
    void bbprint12Click() { PrintCertificate(2); }
    void bbprint123Click() { PrintCertificate(3); }
    void dxBarButton1Click() { PrintCertificate(4); }
    void dxBarButton2Click() { PrintCertificate(5); }
    void dxBarButton3Click() { DesignCertificate(0); }
    void dxBarButton4Click() { DesignCertificate(1); }
    void dxBarButton5Click() { DesignCertificate(2); }
    void dxBarButton6Click() { DesignCertificate(3); }
    void dxBarButton7Click() { DesignCertificate(4); }
    void dxBarButton8Click() { DesignCertificate(5); }
    // Fills the print's template with the current record and the company's
    // name and previews it; the prints without data preview the form.
    void PrintCertificate(int print);
    void DesignCertificate(int print);

    QMenu* PM_Certificate;   // 证书打印
    QMenu* PM_Design;        // 设计证书
    QList<QAction*> FPrintActions;  // one per print
    QList<QAction*> FDesignActions; // one per print

protected:
    // None of the chosen records waits for repair after its calibration;
    // without the calibration right all of them are 待检.
    bool MayEditChosen() override;

private:
    // Deletes the records in one savepoint, each only while its stored state
    // is one of allowed; a refusal or failure undoes all of them, is shown
    // and reloads the list (false).
    bool DeleteRecords(const QVariantList& ids, const QStringList& allowed);
};

// "计量证书管理": the finished calibrations entered in a chosen year and
// month, within the operator's data scope. Deleting a record takes its
// notice line along and leaves the instrument as it is.
class TFrm_ItemCertificate : public TFrm_CalibrationList
{
    Q_OBJECT
public:
    explicit TFrm_ItemCertificate(QWidget* parent = nullptr);

    void bbDelClick() override;
    void bbBatchDeleteClick() override;
};

// The main window's command "计量器具检定校准".
void ShowItemMeasure();
// The main window's "检定证书管理".
void ShowItemCertificate();

} // namespace kelvora
