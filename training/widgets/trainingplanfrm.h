#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "training/widgets/trainingparts.h"

#include <QAction>
#include <QGroupBox>
#include <QPushButton>

namespace kelvora {

// "培训计划": the plans starting in the chosen year and month, and below
// them the courses of the current plan.
class TFrm_TrainingPlan : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingPlan(QWidget* parent = nullptr);

    // Re-opens the plans of the two boxes; false after a failure, which it
    // reports.
    bool RzComboBox1Change();
    void bbAddClick();
    void bbEditClick();
    // A plan that courses or trainees refer to is not deleted: checked
    // before the question and again, on the plan as stored, inside the
    // delete.
    void bbDelClick() override;
    void Btn_AddCourseClick();
    void Btn_EditCourseClick();
    void Btn_DelCourseClick();

    DataSet ADS_Plan;
    DataSet ADS_Course; // the courses of the current plan
    PeriodBoxes FPeriod;
    QGroupBox* Grp_Course;
    DBGridEh* DBGrid_C;
    QPushButton* Btn_AddCourse;
    QPushButton* Btn_EditCourse;
    QPushButton* Btn_DelCourse;
};

// The plan editor; "该计划已完成" shows only once the plan was saved.
class TFrm_TrainingPlanEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingPlanEdit(QWidget* parent = nullptr);
    ~TFrm_TrainingPlanEdit() override;
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;
    // A renamed plan's name follows into its courses and trainees.
    void AfterSaveHook(QString& result) override;
    // Draws a plan code into the code box: only into a blank one unless replace.
    void GenerateNumber(bool replace);

    DbEdit* Edt_Number;
    DbEdit* Edt_Name;
    DbDateEdit* Date_Start;
    DbDateEdit* Date_End;
    DbComboBox* Cmb_Category;
    DbEdit* Edt_Place;
    DbEdit* Edt_Host;
    DbEdit* Edt_Recorder;
    DbEdit* Edt_PassMark;
    DbMemo* Memo_Target;
    DbMemo* Memo_Content;
    DbMemo* Memo_Remark;
    DbCheckBox* CB_Finished;
    QAction* act_GenerateNumber;
    QAction* act_ReplaceNumber;
    QAction* act_AutoIdSet;

protected:
    void RecordLoaded(bool adding) override;
    void FormClose() override;

private:
    void bindControls();
    void showFinishedBox();
    QMetaObject::Connection m_stateHook;
};

// The course editor: a new course belongs to the plan it was opened for.
class TFrm_TrainingPlanCourseEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingPlanCourseEdit(QWidget* parent = nullptr);
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;
    // Inside the save's write part: the course's plan as stored.
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    void Edt_PlugButtonClick();
    void Edt_TeacherButtonClick();

    QString FPlanCode, FPlanName;

    DbEdit* Edt_Name;
    DbDateEdit* Date_Start;
    DbDateEdit* Date_End;
    DbButtonEdit* Edt_Plug;
    DbButtonEdit* Edt_Teacher;
    DbMemo* Memo_Remark;

private:
    void bindControls();
};

// The main window's command "培训计划".
void ShowTrainingPlan();

} // namespace kelvora
