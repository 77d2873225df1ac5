/*
 * Lists a period's training plans, edits their planned and actual costs, and analyses actual costs
 * by department or by plan with a printout. The list passes its current row to the editor, which
 * works out totals on the record while the operator types. Those totals are provisional: a save
 * first locks and checks the stored plan, and after the post works them out again from the stored
 * parts and trainees. The analysis window runs one query into a local dataset and remembers which
 * analysis and range it holds. Printing depends on that memory, so a query has to succeed before a
 * report can be previewed.
 */
#include "training/widgets/trainingcostfrm.h"
#include "core/widgets/application.h"

#include "core/clock.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/treepickers.h"
#include "training/widgets/trainingreport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The fallback message for a failed read, shown when TranslateDBError returns false.
const QString RetrieveFailedText = QStringLiteral("数据检索发生异常，请重新启动软件后重试！");

} // namespace

// ---- the cost list --------------------------------------------------------------------

TFrm_TrainingMoney::TFrm_TrainingMoney(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingMoney");
    // The dataset is a member of the window. Members are destroyed before QObject deletes its
    // children, and a destroyed child leaves its parent's list, so this parenting does not delete
    // it twice.
    ADS_Plan.setParent(this);
    bbAdd->setVisible(false);
    bbEdit->setText(QStringLiteral("填写费用"));
    // Plans are made and removed in the plan window, never here.
    for (QAction* a : {bbCopyAdd, bbDel, bbBatchDelete})
        a->setVisible(false);
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_TrainingMoney::bbEditClick));
    FPeriod = AddPeriodBoxes(*this, [this] { RzComboBox1Change(); });
}

// Run by the period boxes set up in the constructor. Their callback drops the returned bool, so it
// matters to a direct caller alone.
bool TFrm_TrainingMoney::RzComboBox1Change()
{
    return ReopenPeriodPlans(*this, ADS_Plan, FPeriod);
}

// Asks the database, not the grid row, whether the plan is finished, because the list may be older
// than another operator's change. This is an early refusal without a lock; BeforePostCheck repeats
// it under one. A plan deleted meanwhile passes here, since IsPlanFinished answers false for an
// unknown plan, and RequireStoredPlan throws for it at the save.
void TFrm_TrainingMoney::bbEditClick()
{
    if (!ADS_Plan.isActive() || ADS_Plan.isEmpty())
        return;
    try {
        if (IsPlanFinished(ADS_Plan.connection(), ADS_Plan.text(QStringLiteral("计划编号")))) {
            ShowMessageBox(PlanFinishedCostsText);
            return;
        }
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(RetrieveFailedText);
        return;
    }
    ShowTrainingMoneyEdit(this, &ADS_Plan, QStringLiteral("增加培训费用"));
}

void ShowTrainingMoney()
{
    ShowListWindow<TFrm_TrainingMoney>(QStringLiteral("培训费用"), 0, 1, [](TFrm_TrainingMoney& w) {
        // PlanStatement appends the values its conditions bind to this list, so the statement and
        // the list given to setCommandText have to come from the same call.
        QVariantList params;
        w.ADS_Plan.setCommandText(PlanStatement(w.ADS_Plan.connection(), w.FPeriod.yearValue(),
                                                w.FPeriod.monthValue(), params),
                                  params);
        w.ADS_Plan.open();
        w.FModuleName = QStringLiteral("培训费用");
        w.FReportTitle = QStringLiteral("培训费用报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Plan);
    });
}

// ---- the cost editor ------------------------------------------------------------------

TFrm_TrainingMoneyEdit::TFrm_TrainingMoneyEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    RzGroupBoxDefault->setTitle(QStringLiteral("培训费用信息"));
    auto* layout = new QVBoxLayout(RzGroupBoxDefault);
    // Left without text here: FHeads arrives later through the setup lambda in
    // ShowTrainingMoneyEdit, and RecordLoaded writes the label.
    Lab_Heads = new QLabel(RzGroupBoxDefault);
    Lab_Heads->setObjectName(QStringLiteral("Lab_Heads"));
    layout->addWidget(Lab_Heads);
    auto* groups = new QHBoxLayout();
    groups->addWidget(buildGroup(FPlanned, QStringLiteral("预计费用(单位：元)"),
                                 QStringLiteral("预计")));
    groups->addWidget(buildGroup(FActual, QStringLiteral("实际费用(单位：元)"),
                                 QStringLiteral("实际")));
    layout->addLayout(groups);
    // Tab runs down the planned parts and then the actual ones. The pointers exist only after both
    // buildGroup calls. The total and per-head boxes are left out because they take no focus.
    const QList<QWidget*> order{FPlanned.training, FPlanned.consulting, FPlanned.other,
                                FActual.training,  FActual.consulting,  FActual.other};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFirstControl = FPlanned.training;
    resize(600, 300);
}

TFrm_TrainingMoneyEdit::~TFrm_TrainingMoneyEdit()
{
    // The hook's lambda uses members of this class. Qt would drop the connection by itself only in
    // QObject's destructor, when those members are already gone, so a field change during the
    // teardown must be cut off here.
    disconnect(m_fieldHook);
}

// Creates one cost group and fills the Group with its widgets. The three parts are bound to the
// record's columns through DS_BaseMasterEdit; the total and per-head boxes are unbound and get
// their text from recalculate. With the prefix 预计, the first part box is named Edt_预计培训费用.
QGroupBox* TFrm_TrainingMoneyEdit::buildGroup(Group& group, const QString& title,
                                              const QString& prefix)
{
    auto* box = new QGroupBox(title, RzGroupBoxDefault);
    auto* grid = new QGridLayout(box);
    const CostColumns columns = CostColumnsOf(prefix);
    // Kept because RecordLoaded and recalculate derive the group's column names from it again.
    group.prefix = prefix;
    auto amount = [box, &prefix](const QString& part) {
        auto* e = new DbCurrencyEdit(box);
        e->setObjectName(QStringLiteral("Edt_") + prefix + part);
        e->setRange(0, 1e12);
        return e;
    };
    auto derived = [box, &prefix](const QString& part) {
        auto* e = new QLineEdit(box);
        e->setObjectName(QStringLiteral("Edt_") + prefix + part);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setAlignment(Qt::AlignRight);
        return e;
    };
    group.training = amount(QStringLiteral("培训费用"));
    group.consulting = amount(QStringLiteral("咨询费用"));
    group.other = amount(QStringLiteral("其他费用"));
    group.total = derived(QStringLiteral("总费用"));
    group.perHead = derived(QStringLiteral("人均费用"));
    const QList<QPair<QString, QWidget*>> rows{{QStringLiteral("培训费用："), group.training},
                                               {QStringLiteral("咨询费用："), group.consulting},
                                               {QStringLiteral("其他费用："), group.other},
                                               {QStringLiteral("总费用："), group.total},
                                               {QStringLiteral("人均费用："), group.perHead}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(new QLabel(rows[i].first, box), i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    group.training->bind(&DS_BaseMasterEdit, columns.training);
    group.consulting->bind(&DS_BaseMasterEdit, columns.consulting);
    group.other->bind(&DS_BaseMasterEdit, columns.other);
    return box;
}

void TFrm_TrainingMoneyEdit::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    // RecordLoaded may run more than once for an editor. Without this, each further load would add
    // another hook and repeat the recalculation for one change.
    disconnect(m_fieldHook);
    if (!FDataSet)
        return;
    // Recalculates just the group whose part changed: a change of 预计咨询费用 matches the planned group
    // and leaves the actual one alone. Column names are compared without regard to case.
    m_fieldHook = connect(FDataSet, &DataSet::fieldChanged, this,
                          [this](DataSet*, const QString& field) {
                              // The setValue calls in recalculate change fields themselves, and
                              // the flag turns those signals away. Outside an edit nothing may be
                              // recalculated, because recalculate writes to the record.
                              if (m_recalculating || !FDataSet->isEditing())
                                  return;
                              for (const Group* g : {&FPlanned, &FActual}) {
                                  const CostColumns c = CostColumnsOf(g->prefix);
                                  for (const QString& part : {c.training, c.consulting, c.other})
                                      if (part.compare(field, Qt::CaseInsensitive) == 0) {
                                          recalculate(*g);
                                          return;
                                      }
                              }
                          });
    Lab_Heads->setText(QStringLiteral("参加培训人数：") + QString::number(FHeads) +
                       QStringLiteral("(人)"));
    // The stored per-head cost may rest on an older head count. A total of 1000 stored with 250
    // per head for 4 trainees shows 200 once there are 5.
    if (FDataSet->isEditing())
        RecalculateCosts();
}

void TFrm_TrainingMoneyEdit::FormClose()
{
    // Cut before the base closes, so that field changes made while closing do not start a
    // recalculation.
    disconnect(m_fieldHook);
    TFrm_BaseMasterEditNew::FormClose();
}

void TFrm_TrainingMoneyEdit::RecalculateCosts()
{
    recalculate(FPlanned);
    recalculate(FActual);
}

// Reads the parts from the record rather than from the edit boxes, and writes the total and share
// back to it, so the dataset must be in edit state. For 300, 150.50 and 49.50 with 3 heads the
// total is 500 and the share 166.6667; with no heads the share is 0. A total of 0.0001 over 2
// heads is a tie and rounds to 0.0000, while 0.0003 over 2 gives 0.0002.
void TFrm_TrainingMoneyEdit::recalculate(const Group& group)
{
    const CostColumns c = CostColumnsOf(group.prefix);
    // Exact sums of the stored decimals; the per-head share rounds once,
    // half to even, at four decimals.
    const CostGroup costs{Money::fromVariant(FDataSet->value(c.training)),
                          Money::fromVariant(FDataSet->value(c.consulting)),
                          Money::fromVariant(FDataSet->value(c.other))};
    const Money total = costs.total();
    const Money perHead = costs.perHead(FHeads);
    m_recalculating = true;
    FDataSet->setValue(c.total, total.toVariant());
    FDataSet->setValue(c.perHead, perHead.toVariant());
    m_recalculating = false;
    group.total->setText(total.toString());
    group.perHead->setText(perHead.toString());
}

// Brings both groups up to date before the check. A true from CheckRequiredFields becomes "-1",
// the refusing answer; "0" lets the save go on.
void TFrm_TrainingMoneyEdit::CheckBeforeSave(QString& result)
{
    RecalculateCosts();
    result = CheckRequiredFields() ? QStringLiteral("-1") : QStringLiteral("0");
}

// Has to run inside the save's write part, because RequireStoredPlan throws std::logic_error
// outside one. A "-1" from the base check stands, and a dataset other than the edited one is not
// tested against the plan. A DbError is not caught here and goes on to the caller.
void TFrm_TrainingMoneyEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditNew::BeforePostCheck(dataSet, result);
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    // The plan as stored now, locked: one another operator finished since
    // the editor opened takes no costs (one deleted gives the changed-row
    // text).
    if (RequireStoredPlan(connection(), FDataSet->text(QStringLiteral("计划编号"))).finished) {
        ShowMessageBox(PlanFinishedCostsText);
        result = QStringLiteral("-1");
    }
}

void TFrm_TrainingMoneyEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    // The post wrote the parts the operator changed onto the stored row;
    // the totals, the per-head costs and the head count follow from the
    // parts and trainees as stored now, not as the editor opened.
    try {
        // Example: this operator typed 600 as the planned 培训费用 while another saved 200 as 咨询费用.
        // The editor showed a total of 600, but 800 is written.
        const PlanCostTotals totals =
            WritePlanCostTotals(connection(), FDataSet->text(QStringLiteral("计划编号")));
        FHeads = totals.heads;
        // The totals were written by a statement of their own, past the dataset. Fetching the row
        // again by its key brings them into the record.
        FDataSet->fetchRecord(FDataSet->value(FDataSet->keyField()));
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

// Counts the trainees before the editor opens; if that read fails, no editor appears and "-1" is
// returned. The count serves the figures shown while editing, and the save counts again.
QString ShowTrainingMoneyEdit(TFrm_BaseMaster* list, DataSet* dataSet, const QString& caption)
{
    int heads = 0;
    try {
        heads = PlanTraineeCount(dataSet->connection(), dataSet->text(QStringLiteral("计划编号")));
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(RetrieveFailedText);
        return QStringLiteral("-1");
    }
    // FHeads must be set by the time RecordLoaded runs, since the label and the first
    // recalculation use it.
    return ShowTrainingEditor<TFrm_TrainingMoneyEdit>(
        list, caption, dataSet, {}, false,
        [heads](TFrm_TrainingMoneyEdit& e) { e.FHeads = heads; }, 2);
}

// ---- the cost analysis ----------------------------------------------------------------

TFrm_TrainingSummary::TFrm_TrainingSummary(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingSummary");
    ADS_Summary.setParent(this);
    // The result is the analysis's own: nothing to add, change or delete.
    for (QAction* a : {bbAdd, bbEdit, bbDel, bbCopyAdd, bbBatchDelete, bbBatchEdit})
        a->setVisible(false);

    QWidget* panel = Pan_FasterSearch;
    // Hides the search controls inherited from the base. This must come before the new controls
    // are created on the same panel, or they would be hidden too. Direct children are enough, as
    // hiding a widget hides what it contains.
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();
    // The cast is unchecked: the base's search panel must have a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(panel->layout());
    Date_From = new QDateEdit(panel);
    Date_From->setObjectName(QStringLiteral("Date_From"));
    Date_To = new QDateEdit(panel);
    Date_To->setObjectName(QStringLiteral("Date_To"));
    for (QDateEdit* d : {Date_From, Date_To}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    // The range starts as the whole current month, for example 2024-02-01 to 2024-02-29. Reading
    // the date once keeps both ends in the same month even around midnight.
    const QDate today = Clock::today();
    Date_From->setDate(QDate(today.year(), today.month(), 1));
    Date_To->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    Lab_Depart = new QLabel(QStringLiteral("部门："), panel);
    Edt_Depart = new QLineEdit(panel);
    Edt_Depart->setObjectName(QStringLiteral("Edt_Depart"));
    Edt_Depart->setReadOnly(true);
    Edt_Depart->setFixedWidth(140);
    Btn_Depart = new QToolButton(panel);
    Btn_Depart->setObjectName(QStringLiteral("Btn_Depart"));
    Btn_Depart->setText(QStringLiteral("…"));
    Btn_ClearDepart = new QToolButton(panel);
    Btn_ClearDepart->setObjectName(QStringLiteral("Btn_ClearDepart"));
    Btn_ClearDepart->setText(QStringLiteral("×"));
    Btn_ClearDepart->setToolTip(QStringLiteral("清除部门"));
    RB_Depart = new QRadioButton(QStringLiteral("按部门统计"), panel);
    RB_Depart->setObjectName(QStringLiteral("RB_Depart"));
    RB_Depart->setChecked(true);
    RB_Plan = new QRadioButton(QStringLiteral("按培训计划统计"), panel);
    RB_Plan->setObjectName(QStringLiteral("RB_Plan"));
    CB_Unfinished = new QCheckBox(QStringLiteral("包括未完成计划"), panel);
    CB_Unfinished->setObjectName(QStringLiteral("CB_Unfinished"));
    RzBitBtn1 = new QPushButton(QStringLiteral("查询&Q"), panel);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    // Inserting from index 0 puts the new controls ahead of whatever the base's layout already
    // holds.
    int at = 0;
    for (QWidget* w : QList<QWidget*>{new QLabel(QStringLiteral("日期范围："), panel), Date_From,
                                      new QLabel(QStringLiteral("-"), panel), Date_To, Lab_Depart,
                                      Edt_Depart, Btn_Depart, Btn_ClearDepart, RB_Depart, RB_Plan,
                                      CB_Unfinished, RzBitBtn1})
        row->insertWidget(at++, w);

    connect(RzBitBtn1, &QPushButton::clicked, this, Guarded([this] { RzBitBtn1Click(); }));
    // Choosing an analysis runs it at once. The clicked signal is used because toggled would also
    // fire for the button being switched off, giving two queries for one choice. Changes to the
    // dates, the department or the unfinished box wait for the next query.
    connect(RB_Depart, &QRadioButton::clicked, this, Guarded([this] { RzBitBtn1Click(); }));
    connect(RB_Plan, &QRadioButton::clicked, this, Guarded([this] { RzBitBtn1Click(); }));
    connect(Btn_Depart, &QToolButton::clicked, this, Guarded([this] { Edt_DepartButtonClick(); }));
    // Code and text are cleared together, because RzBitBtn1Click looks at the text to decide
    // whether the code applies.
    connect(Btn_ClearDepart, &QToolButton::clicked, this, Guarded([this] {
                FDepartCode.clear();
                Edt_Depart->clear();
            }));

    // The two prints under one button of the tool bar.
    auto* reports = new QMenu(this);
    act_DepartReport = reports->addAction(QStringLiteral("按部门统计报表"));
    act_DepartReport->setObjectName(QStringLiteral("act_DepartReport"));
    act_PlanReport = reports->addAction(QStringLiteral("按培训计划统计报表"));
    act_PlanReport->setObjectName(QStringLiteral("act_PlanReport"));
    bbReport = new QAction(QStringLiteral("打印报表"), this);
    bbReport->setObjectName(QStringLiteral("bbReport"));
    bbReport->setMenu(reports);
    dxBarManager1->insertAction(bbExit, bbReport);
    // Prints the kind the radio buttons select, whereas the two menu entries each ask for a fixed
    // kind and may be refused by printReport.
    connect(bbReport, &QAction::triggered, this, Guarded([this] {
                printReport(RB_Plan->isChecked() ? Result::ByPlan : Result::ByDepartment);
            }));
    connect(act_DepartReport, &QAction::triggered, this,
            Guarded([this] { PrintDepartReportClick(); }));
    connect(act_PlanReport, &QAction::triggered, this, Guarded([this] { PrintPlanReportClick(); }));
}

// A pick counts only with the result "0" and at least three values: the first is the code to
// filter by, the third the text shown. Otherwise the earlier department stays. The grid is
// unchanged until the next query.
void TFrm_TrainingSummary::Edt_DepartButtonClick()
{
    QStringList values;
    QString result;
    PickDepartment(values, result);
    if (result != QLatin1String("0") || values.size() < 3)
        return;
    FDepartCode = values[0];
    Edt_Depart->setText(values[2]);
}

// Runs the selected analysis and records what the grid now holds. The department controls are
// hidden for the analysis by plan and their choice is left out of the range, but it is kept and
// applies again on switching back.
void TFrm_TrainingSummary::RzBitBtn1Click()
{
    const bool byDepartment = RB_Depart->isChecked();
    for (QWidget* w : QList<QWidget*>{Lab_Depart, Edt_Depart, Btn_Depart, Btn_ClearDepart})
        w->setVisible(byDepartment);
    CostAnalysisRange range{Date_From->date(), Date_To->date(), CB_Unfinished->isChecked(),
                            byDepartment && !Edt_Depart->text().isEmpty() ? FDepartCode
                                                                          : QString()};
    try {
        OpenCostAnalysis(&ADS_Summary, byDepartment, range);
        // The two analyses have different result columns, so the grid's columns are rebuilt after
        // each query.
        BuildGridColumns(&ADS_Summary, DBGridEh1);
    } catch (const DbError& e) {
        // After a failed query the dataset can no longer be taken for the earlier result, so
        // printing is blocked until a query succeeds.
        FResultKind = Result::None;
        if (!TranslateDBError(e))
            ShowMessageBox(RetrieveFailedText);
        return;
    }
    // Stored after success only, so that FRange and FResultKind describe the rows in ADS_Summary.
    FRange = range;
    FResultKind = byDepartment ? Result::ByDepartment : Result::ByPlan;
}

void TFrm_TrainingSummary::PrintDepartReportClick()
{
    printReport(Result::ByDepartment);
}

void TFrm_TrainingSummary::PrintPlanReportClick()
{
    printReport(Result::ByPlan);
}

// Prints when three things hold: a query has succeeded, the radio button of the wanted kind is
// selected, and the loaded result is of that kind. Otherwise it tells the operator which query to
// run and never runs one itself.
void TFrm_TrainingSummary::printReport(Result wanted)
{
    if (FResultKind == Result::None || !ADS_Summary.isActive()) {
        ShowMessageBox(QStringLiteral("请先查询数据！"));
        return;
    }
    const bool chosen = wanted == Result::ByDepartment ? RB_Depart->isChecked()
                                                       : RB_Plan->isChecked();
    if (!chosen || FResultKind != wanted) {
        ShowMessageBox(wanted == Result::ByDepartment
                           ? QStringLiteral("请先按部门进行数据统计！")
                           : QStringLiteral("请先按培训计划进行数据统计！"));
        return;
    }
    // The dates come from the query, not from the boxes. If January was queried and the boxes were
    // then set to February, the report is still headed with January's range, matching its rows.
    PreviewCostReport(wanted == Result::ByDepartment, &ADS_Summary, FRange.from, FRange.to, this);
}

// Runs no analysis on opening: FResultKind is set by a query, so printing asks for one first.
void ShowTrainingSummary()
{
    ShowListWindow<TFrm_TrainingSummary>(QStringLiteral("培训费用统计分析"), 0, 1,
                                         [](TFrm_TrainingSummary& w) {
                                             w.SetMainGrid(w.DBGridEh1);
                                             w.SetMainDataSet(&w.ADS_Summary);
                                         });
}

} // namespace kelvora
