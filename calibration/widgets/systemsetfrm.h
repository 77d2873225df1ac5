#pragma once

#include "core/dataset.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QLabel>
#include <QTabWidget>

namespace kelvora {

// "系统设置": the day offset added to every computed valid-until date and
// whether the register editor shows the two previous calibrations, in the
// one row of systemset. A save takes both into this run at once.
class TFrm_SystemSet : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_SystemSet(QWidget* parent = nullptr);

    void Btn_OKClick() override;

    DataSet ADS_SystemSet;
    QTabWidget* PageControl1;
    DbSpinEdit* SE_MeasureWeekInt;
    QLabel* Lab_Note;
    DbCheckBox* CB_OldMeasureShow;

private:
    void bindControls();
};

// The main window's command "设置"; "0" after a save, else "-1".
QString ShowSystemSet(const QStringList& requiredFields = {});

} // namespace kelvora
