#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/dbcontrols.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <functional>

namespace kelvora {

// The instrument list panel of the repair and loan editors: "其他器具"
// picks the list again (the rows come back when the pick is cancelled or
// fails), "删除" drops the current row, "器具详情" opens the register's
// read-only view of the current row's instrument.
void RepickInstruments(DataSet& list, const std::function<bool()>& pick);
void RemoveCurrentInstrument(DataSet& list);
void ShowInstrumentDetail(DataSet& list);

// Makes a double click in the register's history pages open the read-only
// view of the calibration, repair or loan record (ListToolHooks).
void InstallHistoryBrowse();

// A lookup box with a clear button after it; the button runs onClear.
QWidget* WithClearButton(DbButtonEdit* box, const std::function<void()>& onClear);

// The panel "器具基本信息" under the repair and loan lists: the register's
// values of the current record's instrument and its photo stretched into
// the picture box, or "没有照片". A failure leaves the panel as it was.
class InstrumentInfoPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit InstrumentInfoPanel(QWidget* parent = nullptr);
    void showInstrument(const QSqlDatabase& db, const QString& number);

    QList<QLabel*> values;
    QLabel* Image_Photo;
};

// The row above a workflow list: the year and month boxes of its date
// (months 1 to 12 and "全部"), captioned kind + "年份：" and kind + "月份：",
// and one radio button per state, the first checked (no states: no buttons
// and no group).
struct PeriodStateRow
{
    QComboBox* year = nullptr;
    QComboBox* month = nullptr;
    QButtonGroup* states = nullptr;
};
PeriodStateRow AddPeriodStateRow(TFrm_BaseMaster* list, const QString& kind,
                                 const QStringList& states);

// The panel "器具基本信息" under the list's grid, showing the instrument of
// the records' current row as it scrolls or opens.
InstrumentInfoPanel* AddInstrumentInfoPanel(TFrm_BaseMaster* list, DataSet* records);

} // namespace kelvora
