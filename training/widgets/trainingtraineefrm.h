#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "training/training.h"
#include "training/widgets/trainingparts.h"

#include <QLabel>

namespace kelvora {

// What the trainee list and the assessment list share: the trainees of the
// plans starting in the chosen year and month, those plans as a tree, and
// the enrolment of picked persons into the plan chosen in the tree.
class TFrm_TrainingTraineeBase : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    TFrm_TrainingTraineeBase(TraineeSource source, QWidget* parent = nullptr);

    void SetSearchPanelKind(int kind) override;
    void TV_OtherOpationClick() override;
    // Re-opens the trainees and rebuilds the plan tree for the two boxes;
    // false after a failure, which it reports.
    bool RzComboBox1Change();
    // "增加": picks persons and enrols them into the chosen plan.
    void bbAddClick();
    // Opens the trainees of the boxes' month (the show routine's step).
    void OpenTrainees();

    DataSet ADS_Trainee;
    PeriodBoxes FPeriod;

private:
    void loadPlanTree();
    TraineeSource m_source;
};

// "培训人员": persons of the personnel register enrolled in plans.
class TFrm_TrainingCustomer : public TFrm_TrainingTraineeBase
{
    Q_OBJECT
public:
    explicit TFrm_TrainingCustomer(QWidget* parent = nullptr);
};

// "培训考核": employees enrolled in plans, their assessment typed into the
// grid.
class TFrm_TrainingAssessment : public TFrm_TrainingTraineeBase
{
    Q_OBJECT
public:
    explicit TFrm_TrainingAssessment(QWidget* parent = nullptr);
    // Makes the grid editable in the assessment columns only.
    void PrepareAssessmentGrid();

    QLabel* Lab_Hint;

protected:
    void FormShow() override;
};

// The columns typed into the assessment grid.
QStringList AssessmentColumns();

// The main window's commands.
void ShowTrainingCustomer();
void ShowTrainingAssessment();

} // namespace kelvora
