#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "training/training.h"
#include "training/widgets/trainingparts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace kelvora {

// "培训费用": the plans starting in the chosen year and month, whose
// planned and actual costs "填写费用" opens.
class TFrm_TrainingMoney : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingMoney(QWidget* parent = nullptr);
    bool RzComboBox1Change();
    void bbEditClick();

    DataSet ADS_Plan;
    PeriodBoxes FPeriod;
};

// The cost editor of one plan: totals and per-head costs follow the three
// parts of each group and the plan's head count.
class TFrm_TrainingMoneyEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingMoneyEdit(QWidget* parent = nullptr);
    ~TFrm_TrainingMoneyEdit() override;
    void CheckBeforeSave(QString& result) override;
    // Inside the save's write part: a plan finished meanwhile refuses it.
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    // The totals, per-head costs and head count as stored parts and
    // trainees give them at the save (WritePlanCostTotals).
    void AfterSaveHook(QString& result) override;
    // Works out both groups' totals and per-head costs into the row, as the
    // editor shows them.
    void RecalculateCosts();

    int FHeads = 0; // the plan's trainees when the editor opened, then at its save

    struct Group
    {
        QString prefix; // 预计 or 实际
        DbCurrencyEdit* training;
        DbCurrencyEdit* consulting;
        DbCurrencyEdit* other;
        QLineEdit* total;
        QLineEdit* perHead;
    };
    Group FPlanned, FActual;
    QLabel* Lab_Heads;

protected:
    void RecordLoaded(bool adding) override;
    void FormClose() override;

private:
    QGroupBox* buildGroup(Group& group, const QString& title, const QString& prefix);
    void recalculate(const Group& group);
    QMetaObject::Connection m_fieldHook;
    bool m_recalculating = false;
};

// "培训费用统计分析": the actual costs of the plans lying in a date range,
// spread over the departments of their trainees or listed per plan, with
// the two prints.
class TFrm_TrainingSummary : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingSummary(QWidget* parent = nullptr);

    // "查询&Q": runs the chosen analysis into the grid.
    void RzBitBtn1Click();
    void Edt_DepartButtonClick();
    void PrintDepartReportClick();
    void PrintPlanReportClick();

    // Which analysis the grid holds, if any.
    enum class Result
    {
        None,
        ByDepartment,
        ByPlan
    };
    Result FResultKind = Result::None;
    CostAnalysisRange FRange; // of the result shown

    DataSet ADS_Summary;
    QDateEdit* Date_From;
    QDateEdit* Date_To;
    QLineEdit* Edt_Depart;
    QToolButton* Btn_Depart;
    QToolButton* Btn_ClearDepart;
    QLabel* Lab_Depart;
    QRadioButton* RB_Depart;
    QRadioButton* RB_Plan;
    QCheckBox* CB_Unfinished;
    QPushButton* RzBitBtn1;
    QAction* bbReport;
    QAction* act_DepartReport;
    QAction* act_PlanReport;
    QString FDepartCode;

private:
    void printReport(Result wanted);
};

// The main window's commands.
void ShowTrainingMoney();
void ShowTrainingSummary();
// The editor's show routine: "0" after a save, else "-1".
QString ShowTrainingMoneyEdit(TFrm_BaseMaster* list, DataSet* dataSet, const QString& caption);

} // namespace kelvora
