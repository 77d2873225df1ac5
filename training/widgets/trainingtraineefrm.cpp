/*
 * Lists the trainees of the chosen period beside a tree of that period's plans, and enrols picked
 * persons or employees into the plan selected there. The period boxes feed both queries, while a
 * click in the tree only narrows the open list through the second filter part. Two windows share
 * this base and differ in the source they pick from; the assessment window also opens some grid
 * columns for typing. The show functions open the trainees first and then attach the grid and
 * dataset to the window.
 */
#include "training/widgets/trainingtraineefrm.h"
#include "core/widgets/application.h"

#include "core/dberror.h"
#include "core/messages.h"
#include "core/treenodes.h"
#include "core/widgets/navtrees.h"
#include "core/widgets/recordpicker.h"

#include <QHBoxLayout>

namespace kelvora {

namespace {

// Passed to FillTreeFromQuery as both its first and third argument, so a change here alters both
// uses.
const QString PlanRoot = QStringLiteral("计划名称");
const QString EnrolFailedText =
    QStringLiteral("加载培训人员发生异常错误，请重新启动软件后重试！");

} // namespace

QStringList AssessmentColumns()
{
    return {QStringLiteral("考核日期"), QStringLiteral("考核分值"), QStringLiteral("是否通过"),
            QStringLiteral("考核评估意见")};
}

TFrm_TrainingTraineeBase::TFrm_TrainingTraineeBase(TraineeSource source, QWidget* parent)
    : TFrm_BaseMaster(parent), m_source(source)
{
    ADS_Trainee.setParent(this);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_TrainingTraineeBase::bbAddClick));
    // Trainees are enrolled, not typed or copied.
    bbEdit->setVisible(false);
    bbCopyAdd->setVisible(false);
    FPeriod = AddPeriodBoxes(*this, [this] { RzComboBox1Change(); });
}

// The statement and its parameters are built together from the current period boxes, so params
// must go along with sql. Edits to the opened rows are written to 培训人员, with sysid as the key.
void TFrm_TrainingTraineeBase::OpenTrainees()
{
    QVariantList params;
    const QString sql = TraineeStatement(ADS_Trainee.connection(), FPeriod.yearValue(),
                                         FPeriod.monthValue(), params);
    ADS_Trainee.close();
    ADS_Trainee.setCommandText(sql, params);
    ADS_Trainee.setUpdateTable(QStringLiteral("培训人员"), QStringLiteral("sysid"));
    ADS_Trainee.open();
}

// The base sets up the panel before this adds its own caption and fills the tree.
void TFrm_TrainingTraineeBase::SetSearchPanelKind(int kind)
{
    TFrm_BaseMaster::SetSearchPanelKind(kind);
    PageControl_Search->setTabText(1, QStringLiteral("培训计划"));
    readTree([this] { loadPlanTree(); });
}

void TFrm_TrainingTraineeBase::loadPlanTree()
{
    QVariantList params;
    const QString sql = PlanTreeStatement(ADS_Trainee.connection(), FPeriod.yearValue(),
                                          FPeriod.monthValue(), params);
    FillTreeFromQuery(PlanRoot, QStringLiteral("计划编号"), PlanRoot, TV_OtherOpation, sql, params);
}

// The order matters: a pending edit is saved while its row is still loaded, and a refused save
// leaves list and tree as they are. Then trainees and plans are read for the same period, and the
// filter is applied last.
bool TFrm_TrainingTraineeBase::RzComboBox1Change()
{
    // An assessment typed into the grid is saved before the list is re-read.
    if (!SavePendingEdit())
        return false;
    try {
        OpenTrainees();
        loadPlanTree();
        // The plan part is emptied because the tree was just rebuilt. With a March plan selected,
        // a change to April would otherwise keep filtering by the March plan's code.
        FFilterParts[1] = DataFilter();
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("数据检索发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_TrainingTraineeBase::TV_OtherOpationClick()
{
    // Trainees belong to their plan by its code; the name they keep is a
    // copy from the day they were enrolled.
    DataFilter part;
    // Only a node at depth 1 counts as a plan. For any other node, or none, the part stays empty
    // and replaces the former one, so the list is no longer limited to a plan.
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    if (node && TrainingNodeDepth(node) == 1)
        if (const auto data = TreeNodeData(node))
            part = DataFilter::compare(QStringLiteral("计划编号"), DataFilter::Op::Equal, data->code);
    FFilterParts[1] = part;
    QString unused;
    try {
        ApplyFilter(unused);
    } catch (const std::exception&) {
        FFilterParts[1] = DataFilter();
    }
}

void TFrm_TrainingTraineeBase::bbAddClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    const auto data = node && TrainingNodeDepth(node) == 1 ? TreeNodeData(node) : std::nullopt;
    if (!data || data->code.isEmpty()) {
        ShowMessageBox(
            QStringLiteral("请先在左侧栏中选择培训计划后再执行增加培训人员操作！"));
        return;
    }
    const QString planCode = data->code;
    const QSqlDatabase db = ADS_Trainee.connection();
    try {
        // Checked before the picker opens, to spare the operator a useless choice. EnrolTrainees
        // reports the same state again, since the plan may be finished while the picker is open.
        if (IsPlanFinished(db, planCode)) {
            ShowMessageBox(PlanFinishedText);
            return;
        }
        // The picked persons land in a local dataset of the candidate columns.
        const QString statement = TraineeCandidateStatement(m_source);
        DataSet picked;
        picked.setConnection(db);
        picked.setLocalOnly(true);
        // The condition 1=0 matches no row, so the dataset opens empty but with the candidate
        // columns, taken from the table that fits the source.
        picked.setCommandText(QStringLiteral("select %1 from %2 where 1=0")
                                  .arg(TraineeCandidateColumns(m_source).join(QLatin1Char(',')),
                                       m_source == TraineeSource::Personnel
                                           ? QStringLiteral("人员管理")
                                           : QStringLiteral("员工表")));
        picked.open();
        QString result;
        PickRecords(statement, &picked, result, {},
                    m_source == TraineeSource::Personnel ? PickSubject::Persons()
                                                         : PickSubject::Employees());
        // A result other than "0", or a pick without rows, ends the command with no message and
        // nothing enrolled.
        if (result != QLatin1String("0") || picked.isEmpty())
            return;
        // The pick gives the keys; what is copied is read at the save.
        const QString key = TraineeKeyColumn(m_source);
        const QString name = m_source == TraineeSource::Personnel ? QStringLiteral("姓名")
                                                                  : QStringLiteral("员工姓名");
        QStringList candidates;
        QHash<QString, QString> shown;
        // Records are numbered from 1, hence the bound includes recordCount. The shown text joins
        // key and name: key 17 with name Li gives "17 Li", and an empty name gives "17" after
        // trimming.
        for (int no = 1; no <= picked.recordCount(); ++no) {
            const QString id = DataSet::TextOf(picked.valueAt(no, key));
            candidates << id;
            shown.insert(id, (id + QLatin1Char(' ') + DataSet::TextOf(picked.valueAt(no, name)))
                                 .trimmed());
        }
        const EnrolResult enrolled = EnrolTrainees(db, m_source, planCode, candidates);
        if (enrolled.finished) {
            ShowMessageBox(PlanFinishedText);
            return;
        }
        // Runs even when some candidates were gone, so the list is re-read before the message
        // names them.
        ReloadList();
        if (!enrolled.gone.isEmpty()) {
            QStringList who;
            for (const QString& id : enrolled.gone)
                who << shown.value(id, id);
            ShowMessageBox(GoneTraineesText(m_source, who));
        }
    } catch (const DbError& e) {
        // An error that TranslateDBError does not take gets the general enrolment text and ends
        // here; only a translated one goes on to the changed-row test.
        if (!TranslateDBError(e)) {
            ShowMessageBox(EnrolFailedText);
            return;
        }
        // Another operator deleted the plan: the tree and the list as
        // stored now.
        if (ClassifyDBError(e.error, e.kind) == DbErrorClass::RowChanged)
            RzComboBox1Change();
    } catch (const std::exception&) {
        ShowMessageBox(EnrolFailedText);
    }
}

TFrm_TrainingCustomer::TFrm_TrainingCustomer(QWidget* parent)
    : TFrm_TrainingTraineeBase(TraineeSource::Personnel, parent)
{
    FFormName = QStringLiteral("Frm_TrainingCustomer");
}

// Unlike the personnel list, this one names the department table and its name and level columns
// for the base class. The hint label and its layout belong to RzPanel5, which deletes them.
TFrm_TrainingAssessment::TFrm_TrainingAssessment(QWidget* parent)
    : TFrm_TrainingTraineeBase(TraineeSource::Employees, parent)
{
    FFormName = QStringLiteral("Frm_TrainingAssessment");
    FDepartTable = QStringLiteral("部门表");
    FDepartNameField = QStringLiteral("departName");
    FDepartLevelField = QStringLiteral("所属部门层次编号");
    Lab_Hint = new QLabel(QStringLiteral("请在下面记录框中填写考核信息"), RzPanel5);
    Lab_Hint->setObjectName(QStringLiteral("Lab_Hint"));
    auto* row = new QHBoxLayout(RzPanel5);
    row->setContentsMargins(9, 2, 9, 2);
    row->addWidget(Lab_Hint);
    RzPanel5->show();
}

void TFrm_TrainingAssessment::FormShow()
{
    TFrm_TrainingTraineeBase::FormShow();
    // The grid's columns exist once the list is laid out: now they open.
    PrepareAssessmentGrid();
}

// Works on a copy of the grid's columns, which takes effect only when set back. Columns outside
// AssessmentColumns become read-only before the grid as a whole is made editable, so the enrolment
// data cannot be typed over.
void TFrm_TrainingAssessment::PrepareAssessmentGrid()
{
    const QStringList typed = AssessmentColumns();
    QList<DBGridColumn> columns = DBGridEh1->gridColumns();
    for (DBGridColumn& c : columns) {
        const bool open = typed.contains(c.fieldName, Qt::CaseInsensitive);
        c.readOnly = !open;
        if (open)
            c.color = QColor(0xC0, 0xDC, 0xC0); // money green
    }
    DBGridEh1->setGridColumns(columns);
    // The row is saved when the operator leaves it.
    DBGridEh1->setEditable(true);
}

void ShowTrainingCustomer()
{
    ShowListWindow<TFrm_TrainingCustomer>(QStringLiteral("培训人员"), 4, 1,
                                          [](TFrm_TrainingCustomer& w) {
                                              w.OpenTrainees();
                                              w.FModuleName = QStringLiteral("培训人员");
                                              w.FReportTitle = QStringLiteral("培训人员报表");
                                              w.SetMainGrid(w.DBGridEh1);
                                              w.SetMainDataSet(&w.ADS_Trainee);
                                          });
}

// Takes the same steps as ShowTrainingCustomer and keeps its module name and report title; the
// window class, caption and first number differ.
void ShowTrainingAssessment()
{
    ShowListWindow<TFrm_TrainingAssessment>(
        QStringLiteral("培训考核"), 6, 1, [](TFrm_TrainingAssessment& w) {
            w.OpenTrainees();
            w.FModuleName = QStringLiteral("培训人员");
            w.FReportTitle = QStringLiteral("培训人员报表");
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_Trainee);
        });
}

} // namespace kelvora
