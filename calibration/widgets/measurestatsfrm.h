#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

namespace kelvora {

// The read-only statistics lists. Each runs its figures from the list
// base's 查询 (or its own boxes); export, print and close act on the grid.
class TFrm_StatisticsList : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_StatisticsList(QWidget* parent = nullptr);
    void UpdateToolButtons() override {}

protected:
    // A row of controls above the grid.
    QWidget* makeControlRow();
    // The tool bar's 查询 becomes the window's own query.
    void makeFindRunQuery();
};

// "检定结果统计": tested and passed calibrations per department level code
// in a range of 操作日期, held in memory.
class TFrm_RepairMeaStartSummay : public TFrm_StatisticsList
{
    Q_OBJECT
public:
    explicit TFrm_RepairMeaStartSummay(QWidget* parent = nullptr);
    void bbFindClick();

    DataSet ADS_Result;
    QDateEdit* DT_From;
    QDateEdit* DT_To;
};

// "检定费用统计": fee totals and calibration counts per instrument.
class TFrm_MeasureMoneySummary : public TFrm_StatisticsList
{
    Q_OBJECT
public:
    explicit TFrm_MeasureMoneySummary(QWidget* parent = nullptr);
    void bbFindClick();

    DataSet ADS_Money;
    QDateEdit* DT_From;
    QDateEdit* DT_To;
    QCheckBox* CB_IgnoreFree;
    QLabel* Lab_Note;
};

// "检定费用查看": the fees of the calibrations entered in a year and month,
// within the operator's data scope, with their total.
class TFrm_MeasureMoney : public TFrm_StatisticsList
{
    Q_OBJECT
public:
    explicit TFrm_MeasureMoney(QWidget* parent = nullptr);
    // Reads the list and the total again; false after a reported failure.
    bool RzComboBoxChange();

    DataSet ADS_MeasureMoney;
    QComboBox* RzComboBox1; // year
    QComboBox* RzComboBox2; // month, 全部
    QLabel* Lab_Total;
};

// "按部门统计器具数量": instruments per name and department name, one column
// per department.
class TFrm_ReportDeportItemCount : public TFrm_StatisticsList
{
    Q_OBJECT
public:
    explicit TFrm_ReportDeportItemCount(QWidget* parent = nullptr);
    void Btn_QueryClick();

    DataSet ADS_Count;
    QComboBox* CB_State;
    QPushButton* Btn_Query;
};

void ShowRepairMeaStartSummary();
void ShowMeasureMoneySummary();
void ShowMeasureMoney();
void ShowReportDepartItemCount();

} // namespace kelvora
