/*
 * Runs the training plan window: a list of the plans of one month with the courses of the current
 * plan below it, and an editor for each of the two. ShowTrainingPlan opens the plans first and
 * then ties the courses to them by 计划编号, so moving through the plans changes the courses shown.
 * The editors work directly on the list's data sets; their checks run before the row is posted,
 * and a hook after the save carries a changed plan name to its copies. The plan code links the
 * tables, so it is fixed once a plan is saved and a plan with dependent rows is not deleted.
 */
#include "training/widgets/trainingplanfrm.h"
#include "core/widgets/application.h"

#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/gridfieldlayout.h"
#include "register/dictionary.h"
#include "training/training.h"
#include "training/widgets/trainingeditparts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The numbering kind of plan codes, used by both the number box menu and the draw, which must
// agree on it.
const QString PlanKind = QStringLiteral("培训计划");

// These are column names. The plan editor has its own list of label texts for the blue marking, so
// a change of the required fields has to be made in both.
QStringList planRequired()
{
    return {QStringLiteral("计划编号"), QStringLiteral("计划名称"), QStringLiteral("开始时间"),
            QStringLiteral("结束时间"), QStringLiteral("培训类别")};
}

QStringList courseRequired()
{
    return {QStringLiteral("课程名称"), QStringLiteral("开始时间"), QStringLiteral("结束时间")};
}

} // namespace

// ---- the list -------------------------------------------------------------------------

TFrm_TrainingPlan::TFrm_TrainingPlan(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingPlan");
    // The data sets are members as well as children. Members are destroyed before the QObject base
    // deletes its children, so each has left the child list by then and is not deleted twice.
    ADS_Plan.setParent(this);
    ADS_Course.setParent(this);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_TrainingPlan::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_TrainingPlan::bbEditClick));
    // A copy would repeat the plan's code; a batch delete would pass the
    // check of the dependent rows.
    bbCopyAdd->setVisible(false);
    bbBatchDelete->setVisible(false);
    // The result of RzComboBox1Change is dropped here because ReopenPeriodPlans has already
    // reported a failure.
    FPeriod = AddPeriodBoxes(*this, [this] { RzComboBox1Change(); });

    Grp_Course = new QGroupBox(QStringLiteral("培训课程"), DBGridEh1->parentWidget());
    Grp_Course->setObjectName(QStringLiteral("Grp_Course"));
    auto* courseLayout = new QVBoxLayout(Grp_Course);
    auto* buttons = new QHBoxLayout();
    Btn_AddCourse = new QPushButton(QStringLiteral("新增课程"), Grp_Course);
    Btn_AddCourse->setObjectName(QStringLiteral("Btn_AddCourse"));
    Btn_EditCourse = new QPushButton(QStringLiteral("编辑课程"), Grp_Course);
    Btn_EditCourse->setObjectName(QStringLiteral("Btn_EditCourse"));
    Btn_DelCourse = new QPushButton(QStringLiteral("删除课程"), Grp_Course);
    Btn_DelCourse->setObjectName(QStringLiteral("Btn_DelCourse"));
    for (QPushButton* b : {Btn_AddCourse, Btn_EditCourse, Btn_DelCourse})
        buttons->addWidget(b);
    buttons->addStretch(1);
    courseLayout->addLayout(buttons);
    DBGrid_C = new DBGridEh(Grp_Course);
    DBGrid_C->setObjectName(QStringLiteral("DBGrid_C"));
    courseLayout->addWidget(DBGrid_C);
    Grp_Course->setMaximumHeight(240);
    // The course group goes directly below the plan grid, inside the layout the base window made
    // for it.
    if (auto* right = qobject_cast<QBoxLayout*>(DBGridEh1->parentWidget()->layout()))
        right->insertWidget(right->indexOf(DBGridEh1) + 1, Grp_Course);
    connect(Btn_AddCourse, &QPushButton::clicked, this, Guarded([this] { Btn_AddCourseClick(); }));
    connect(Btn_EditCourse, &QPushButton::clicked, this,
            Guarded([this] { Btn_EditCourseClick(); }));
    connect(Btn_DelCourse, &QPushButton::clicked, this, Guarded([this] { Btn_DelCourseClick(); }));
}

bool TFrm_TrainingPlan::RzComboBox1Change()
{
    return ReopenPeriodPlans(*this, ADS_Plan, FPeriod);
}

void TFrm_TrainingPlan::bbAddClick()
{
    // The empty last argument means no preparation: a new plan needs no preset from the list,
    // unlike a course, which needs its plan.
    ShowTrainingEditor<TFrm_TrainingPlanEdit>(this, QStringLiteral("增加培训计划"), &ADS_Plan,
                                              planRequired(), true, {});
}

void TFrm_TrainingPlan::bbEditClick()
{
    if (ADS_Plan.isEmpty())
        return;
    ShowTrainingEditor<TFrm_TrainingPlanEdit>(this, QStringLiteral("修改培训计划"), &ADS_Plan,
                                              planRequired(), false, {});
}

// Deletes the current plan after two checks for dependent rows, one before the question and one
// after it. The first spares the operator a pointless question; the second decides, because it
// runs in the same savepoint as the delete.
void TFrm_TrainingPlan::bbDelClick()
{
    if (ADS_Plan.isEmpty())
        return;
    const QSqlDatabase db = ADS_Plan.connection();
    // The code is read once, so both checks ask about the same plan even though a message box runs
    // in between.
    const QString code = ADS_Plan.text(QStringLiteral("计划编号"));
    // The general text is the fallback for errors that TranslateDBError does not handle.
    const auto failed = [](const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
    };
    try {
        // A plan the list shows in use is refused without asking.
        if (PlanDependentCount(db, code) > 0) {
            ShowMessageBox(PlanHasDependentsText);
            return;
        }
    } catch (const DbError& e) {
        failed(e);
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    // The rule again after the confirmation, on the plan locked as stored:
    // a course or trainee another operator added while the box was open
    // keeps the plan.
    Savepoint part(db);
    try {
        if (PlanInUseAsStored(db, code)) {
            // Rolled back before the message is shown, so the plan is not kept locked while the
            // box waits for the operator.
            part.rollback();
            ShowMessageBox(PlanHasDependentsText);
            return;
        }
        ADS_Plan.remove();
        part.commit();
    } catch (const DbError& e) {
        // The rollback also comes before the error text and before the list is opened again, so
        // that the new query does not run inside the failed savepoint.
        part.rollback();
        failed(e);
        // Another operator deleted the plan: the list as stored now.
        if (ClassifyDBError(e.error, e.kind) == DbErrorClass::RowChanged)
            RzComboBox1Change();
    }
}

void TFrm_TrainingPlan::Btn_AddCourseClick()
{
    // An empty list and a plan with a blank code are treated alike: without a code the course
    // could not be tied to a plan.
    const QString code =
        ADS_Plan.isEmpty() ? QString() : ADS_Plan.text(QStringLiteral("计划编号")).trimmed();
    if (code.isEmpty()) {
        ShowMessageBox(QStringLiteral("请先填写培训计划"));
        return;
    }
    const QString name = ADS_Plan.text(QStringLiteral("计划名称"));
    // Code and name are captured by value and set on the editor before it is shown, so they are
    // there when InitNewRecord writes them into the new course.
    ShowTrainingEditor<TFrm_TrainingPlanCourseEdit>(this, QStringLiteral("增加培训课程"),
                                                    &ADS_Course, courseRequired(), true,
                                                    [code, name](TFrm_TrainingPlanCourseEdit& e) {
                                                        e.FPlanCode = code;
                                                        e.FPlanName = name;
                                                    });
}

void TFrm_TrainingPlan::Btn_EditCourseClick()
{
    // The course data set may not be open yet, so isActive is tested before isEmpty.
    if (!ADS_Course.isActive() || ADS_Course.isEmpty())
        return;
    const QString code = ADS_Plan.text(QStringLiteral("计划编号"));
    const QString name = ADS_Plan.text(QStringLiteral("计划名称"));
    ShowTrainingEditor<TFrm_TrainingPlanCourseEdit>(this, QStringLiteral("修改培训课程"),
                                                    &ADS_Course, courseRequired(), false,
                                                    [code, name](TFrm_TrainingPlanCourseEdit& e) {
                                                        e.FPlanCode = code;
                                                        e.FPlanName = name;
                                                    });
}

void TFrm_TrainingPlan::Btn_DelCourseClick()
{
    if (!ADS_Course.isActive() || ADS_Course.isEmpty())
        return;
    if (!AskOkCancel(QStringLiteral("确实要删除吗？")))
        return;
    // The savepoint confines a failed delete: its rollback undoes this part and leaves the
    // connection usable for the work that follows.
    Savepoint part(ADS_Course.connection());
    try {
        ADS_Course.remove();
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除失败！"));
    }
}

void ShowTrainingPlan()
{
    // The callback fills the window in a fixed order. The plans are opened first because the
    // courses take their parameter from the current plan, and the course columns are laid out
    // last, when the course data set is open and attached to its grid.
    ShowListWindow<TFrm_TrainingPlan>(QStringLiteral("培训计划"), 0, 1, [](TFrm_TrainingPlan& w) {
        QVariantList params;
        w.ADS_Plan.setCommandText(PlanStatement(w.ADS_Plan.connection(), w.FPeriod.yearValue(),
                                                w.FPeriod.monthValue(), params),
                                  params);
        w.ADS_Plan.open();
        w.ADS_Course.setCommandText(QStringLiteral("select * from 培训课程 where 计划编号 = ?"));
        // The current plan's 计划编号 supplies the ? of the course statement. With plan P1 current,
        // the grid holds the courses whose 计划编号 is P1.
        w.ADS_Course.setMasterSource(&w.ADS_Plan, {QStringLiteral("计划编号")});
        w.ADS_Course.open();
        w.FModuleName = QStringLiteral("培训计划");
        w.FReportTitle = QStringLiteral("培训计划报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Plan);
        w.DBGrid_C->setDataSet(&w.ADS_Course);
        ApplyFieldLayout(QStringLiteral("培训课程"), &w.ADS_Course, w.DBGrid_C);
    });
}

// ---- the plan editor ------------------------------------------------------------------

TFrm_TrainingPlanEdit::TFrm_TrainingPlanEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("培训计划信息"));
    auto* grid = new QGridLayout(box);
    Edt_Number = NamedControl<DbEdit>(box, "Edt_Number");
    Edt_Number->setToolTip(QStringLiteral("双击编辑框，系统将自动为您编号"));
    Edt_Name = NamedControl<DbEdit>(box, "Edt_Name");
    Date_Start = NamedControl<DbDateEdit>(box, "Date_Start");
    Date_End = NamedControl<DbDateEdit>(box, "Date_End");
    Cmb_Category = NamedControl<DbComboBox>(box, "Cmb_Category");
    // Refilled on each drop-down: an empty entry, then the dictionary's values.
    Cmb_Category->setRefill([] {
        // The empty entry lets the operator clear the category again. Without DM the list consists
        // of that entry alone.
        QStringList items{QString()};
        if (DM)
            items << DictionaryValuesOf(DM->Qry_Dic, QStringLiteral("培训类别"));
        return items;
    });
    Edt_Place = NamedControl<DbEdit>(box, "Edt_Place");
    Edt_Host = NamedControl<DbEdit>(box, "Edt_Host");
    Edt_Recorder = NamedControl<DbEdit>(box, "Edt_Recorder");
    Edt_PassMark = NamedControl<DbEdit>(box, "Edt_PassMark");
    Memo_Target = TrainingMemo(box, "Memo_Target", 60);
    Memo_Content = TrainingMemo(box, "Memo_Content", 60);
    Memo_Remark = TrainingMemo(box, "Memo_Remark", 60);
    CB_Finished = new DbCheckBox(QStringLiteral("该计划已完成"), box);
    CB_Finished->setObjectName(QStringLiteral("CB_Finished"));

    const QStringList required{QStringLiteral("计划编号："), QStringLiteral("计划名称："),
                               QStringLiteral("开始时间："), QStringLiteral("结束时间："),
                               QStringLiteral("培训类别：")};
    int row = AddTrainingPairs(grid, box,
                               {{QStringLiteral("计划编号："), Edt_Number},
                                {QStringLiteral("计划名称："), Edt_Name},
                                {QStringLiteral("开始时间："), Date_Start},
                                {QStringLiteral("结束时间："), Date_End},
                                {QStringLiteral("培训类别："), Cmb_Category},
                                {QStringLiteral("培训地点："), Edt_Place},
                                {QStringLiteral("主持人："), Edt_Host},
                                {QStringLiteral("记录人："), Edt_Recorder},
                                {QStringLiteral("通过分数："), Edt_PassMark}},
                               required);
    // Nine pairs fill rows 0 to 4 and return row 5, so row - 1 is row 4, whose right half is free.
    // The check box goes there in column 3, and the memos follow in rows 5, 6 and 7.
    grid->addWidget(CB_Finished, row - 1, 3, Qt::AlignLeft);
    for (const auto& [label, m] : {std::pair{QStringLiteral("培训目标："), Memo_Target},
                                   std::pair{QStringLiteral("培训内容："), Memo_Content},
                                   std::pair{QStringLiteral("备注："), Memo_Remark}})
        AddTrainingMemo(grid, box, row++, label, m);
    StretchTrainingColumns(grid);
    ChainTabOrder({Edt_Number, Edt_Name, Date_Start, Date_End, Cmb_Category, Edt_Place, Edt_Host,
                   Edt_Recorder, Edt_PassMark, CB_Finished, Memo_Target, Memo_Content,
                   Memo_Remark});

    // The menu calls back with replace false to fill an empty box and true to overwrite a code;
    // GenerateNumber makes that distinction.
    const NumberBoxMenu numbering = AddNumberBoxMenu(
        this, Edt_Number, PlanKind, [this](bool replace) { GenerateNumber(replace); });
    act_GenerateNumber = numbering.generate;
    act_ReplaceNumber = numbering.replace;
    act_AutoIdSet = numbering.settings;
    FFirstControl = Edt_Number;
    bindControls();
    resize(640, 520);
}

TFrm_TrainingPlanEdit::~TFrm_TrainingPlanEdit()
{
    // The data set belongs to the list and outlives the editor. Without this a state change during
    // the base class's destruction could still call showFinishedBox on an editor whose own members
    // are gone.
    disconnect(m_stateHook);
}

void TFrm_TrainingPlanEdit::bindControls()
{
    BindColumns(&DS_BaseMasterEdit, {{Edt_Number, QStringLiteral("计划编号")},
                                     {Edt_Name, QStringLiteral("计划名称")},
                                     {Date_Start, QStringLiteral("开始时间")},
                                     {Date_End, QStringLiteral("结束时间")},
                                     {Cmb_Category, QStringLiteral("培训类别")},
                                     {Edt_Place, QStringLiteral("培训地点")},
                                     {Edt_Host, QStringLiteral("主持人")},
                                     {Edt_Recorder, QStringLiteral("记录人")},
                                     {Edt_PassMark, QStringLiteral("培训通过分数")},
                                     {Memo_Target, QStringLiteral("培训目标")},
                                     {Memo_Content, QStringLiteral("培训内容")},
                                     {Memo_Remark, QStringLiteral("备注")},
                                     {CB_Finished, QStringLiteral("完成标志")}});
}

void TFrm_TrainingPlanEdit::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    // The earlier hook is dropped first, because loading another record would otherwise add a
    // second connection and run the slot twice.
    disconnect(m_stateHook);
    if (FDataSet)
        m_stateHook = connect(FDataSet, &DataSet::stateChanged, this,
                              [this](DataSet*) { showFinishedBox(); });
    // Called once directly as well, since the data set may have entered its state before the hook
    // was made.
    showFinishedBox();
}

// Fits the controls to the state of the row: in an insert the code can be typed or drawn and the
// finished box is hidden; in other states it is the other way round. Without a data set the box is
// hidden and the code is locked.
void TFrm_TrainingPlanEdit::showFinishedBox()
{
    const bool inserting = FDataSet && FDataSet->state() == DataSet::Insert;
    // A plan is marked finished only once it has been saved.
    CB_Finished->setVisible(FDataSet && !inserting);
    // Courses, trainees and costs find their plan by its code: once saved,
    // the code stays.
    Edt_Number->setEnabled(inserting);
    for (QAction* a : {act_GenerateNumber, act_ReplaceNumber})
        a->setEnabled(inserting);
}

void TFrm_TrainingPlanEdit::FormClose()
{
    disconnect(m_stateHook);
    TFrm_BaseMasterEditNew::FormClose();
}

void TFrm_TrainingPlanEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEditNew::InitNewRecord(result);
    // The finished box is hidden during an insert, so the operator cannot set the flag there; it
    // gets a definite value here, after the base has set up the row.
    FDataSet->setValue(QStringLiteral("完成标志"), false);
}

void TFrm_TrainingPlanEdit::GenerateNumber(bool replace)
{
    // A code is drawn for a new plan alone, the same rule by which showFinishedBox disables the
    // two actions.
    if (!FDataSet || FDataSet->state() != DataSet::Insert)
        return;
    // Without replace, a code already in the box wins. With "A1" in the box, generate does nothing
    // and replace draws a new code.
    if (!replace && !Edt_Number->text().trimmed().isEmpty())
        return;
    const auto number = DrawTrainingNumber(*this, PlanKind, NumberFailureText, true);
    // The row is tested again because the draw ran in between; a failed draw has already shown its
    // message and leaves the code as it was.
    if (number && FDataSet && FDataSet->isEditing())
        FDataSet->setValue(QStringLiteral("计划编号"), *number);
}

void TFrm_TrainingPlanEdit::CheckBeforeSave(QString& result)
{
    // Starts as a refusal, so each early return below stops the save; "0" is set once all checks
    // have passed.
    result = QStringLiteral("-1");
    if (CheckRequiredFields())
        return;
    // Courses, trainees and costs find their plan by its code: no two plans
    // share one.
    // A saved plan keeps the code it was saved with.
    if (!IsNewRecord() && FDataSet->isEditing() &&
        FDataSet->text(QStringLiteral("计划编号")) != LoadedText(QStringLiteral("计划编号")))
        FDataSet->setValue(QStringLiteral("计划编号"), LoadedValue(QStringLiteral("计划编号")));
    // Read after the loaded code was put back, so the check for duplicates sees the code that will
    // really be stored.
    const QString code = FDataSet->text(QStringLiteral("计划编号")).trimmed();
    // A saved plan passes its own key so that it does not count as its own duplicate. A new plan
    // has no key yet and passes a null value.
    const QVariant id = IsNewRecord() ? QVariant() : FDataSet->value(FDataSet->keyField());
    if (PlanCodeTaken(connection(), code, id)) {
        ShowMessageBox(PlanCodeTakenText);
        Edt_Number->setFocus();
        return;
    }
    result = QStringLiteral("0");
}

// Carries a changed plan name to the rows that hold a copy of it, such as the courses. It runs as
// part of the save, so a failed rename takes the plan's new name back with it.
void TFrm_TrainingPlanEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    // A new plan has no copies of its name yet.
    if (IsNewRecord())
        return;
    const QString name = FDataSet->text(QStringLiteral("计划名称"));
    if (name == LoadedText(QStringLiteral("计划名称")))
        return;
    try {
        // The copies are found by the plan code, which CheckBeforeSave keeps as loaded, so it
        // still matches them after the rename.
        RenamePlanCopies(connection(), FDataSet->text(QStringLiteral("计划编号")), name);
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

// ---- the course editor ----------------------------------------------------------------

TFrm_TrainingPlanCourseEdit::TFrm_TrainingPlanCourseEdit(QWidget* parent)
    : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("培训课程信息"));
    auto* grid = new QGridLayout(box);
    Edt_Name = NamedControl<DbEdit>(box, "Edt_Name");
    Date_Start = NamedControl<DbDateEdit>(box, "Date_Start");
    Date_End = NamedControl<DbDateEdit>(box, "Date_End");
    Edt_Plug = NamedControl<DbButtonEdit>(box, "Edt_Plug");
    // Read-only, like the teacher box below: the name comes from the lookup, which writes code and
    // name together. Typing over the name would leave the code of another row beside it.
    Edt_Plug->setReadOnly(true);
    Edt_Teacher = NamedControl<DbButtonEdit>(box, "Edt_Teacher");
    Edt_Teacher->setReadOnly(true);
    Memo_Remark = TrainingMemo(box, "Memo_Remark", 80);
    // Five pairs take rows 0 to 2, the last one half filled, so the call returns 3 and the memo
    // goes to row 3.
    int row = AddTrainingPairs(
        grid, box,
        {{QStringLiteral("课程名称："), Edt_Name},
         {QStringLiteral("课件名称："), Edt_Plug},
         {QStringLiteral("开始时间："), Date_Start},
         {QStringLiteral("结束时间："), Date_End},
         {QStringLiteral("讲师名称："), Edt_Teacher}},
        {QStringLiteral("课程名称："), QStringLiteral("开始时间："), QStringLiteral("结束时间：")});
    AddTrainingMemo(grid, box, row, QStringLiteral("备注："), Memo_Remark);
    StretchTrainingColumns(grid);
    ChainTabOrder({Edt_Name, Edt_Plug, Date_Start, Date_End, Edt_Teacher, Memo_Remark});
    connect(Edt_Plug, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_PlugButtonClick(); }));
    connect(Edt_Teacher, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_TeacherButtonClick(); }));
    FFirstControl = Edt_Name;
    bindControls();
    resize(600, 330);
}

void TFrm_TrainingPlanCourseEdit::bindControls()
{
    BindColumns(&DS_BaseMasterEdit, {{Edt_Name, QStringLiteral("课程名称")},
                                     {Date_Start, QStringLiteral("开始时间")},
                                     {Date_End, QStringLiteral("结束时间")},
                                     {Edt_Plug, QStringLiteral("课件名称")},
                                     {Edt_Teacher, QStringLiteral("讲师姓名")},
                                     {Memo_Remark, QStringLiteral("备注")}});
}

void TFrm_TrainingPlanCourseEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEditNew::InitNewRecord(result);
    // FPlanCode and FPlanName must be set before the record is created; the plan list does so in
    // the prepare step of its editor call.
    FDataSet->setValue(QStringLiteral("计划编号"), FPlanCode);
    FDataSet->setValue(QStringLiteral("计划名称"), FPlanName);
}

void TFrm_TrainingPlanCourseEdit::CheckBeforeSave(QString& result)
{
    // No name or pinyin column is passed, so this checks the required fields and draws 课程编号 for a
    // new course with a blank number. The message has been shown when it returns false.
    result = PrepareTrainingSave(*this, FDataSet, QStringLiteral("培训课程编号"),
                                 QStringLiteral("课程编号"), NumberFailureText)
                 ? QStringLiteral("0")
                 : QStringLiteral("-1");
}

void TFrm_TrainingPlanCourseEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditNew::BeforePostCheck(dataSet, result);
    // A refusal by the base stands, and a post of another data set is not a course, so neither
    // goes on to the plan check.
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    // The plan the course belongs to, as stored now: a plan deleted since
    // the editor opened refuses the save (the changed-row text), and the
    // course keeps the plan's name as it stands.
    const StoredPlan plan =
        RequireStoredPlan(connection(), FDataSet->text(QStringLiteral("计划编号")));
    // Written just when it differs, for example when the plan was renamed after the course was
    // stored or the editor was opened.
    if (FDataSet->text(QStringLiteral("计划名称")) != plan.name)
        FDataSet->setValue(QStringLiteral("计划名称"), plan.name);
}

void TFrm_TrainingPlanCourseEdit::Edt_PlugButtonClick()
{
    PickCodeAndName(FDataSet, QStringLiteral("select 课件编号,课件名称 from 培训课件 "),
                    QStringLiteral("课件名称"), QStringLiteral("课件编号"),
                    QStringLiteral("课件名称"));
}

void TFrm_TrainingPlanCourseEdit::Edt_TeacherButtonClick()
{
    // The statement selects five columns, but PickCodeAndName writes back just 讲师编号 and 讲师姓名;
    // gender, supplier and the internal flag are not copied into the course.
    PickCodeAndName(
        FDataSet,
        QStringLiteral("select 讲师编号,讲师姓名,讲师性别,培训商,内部讲师 from 培训讲师 "),
        QStringLiteral("讲师姓名"), QStringLiteral("讲师编号"), QStringLiteral("讲师姓名"));
}

} // namespace kelvora
