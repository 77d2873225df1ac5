/*
 * Shows the yearly check-rate statistics as a tree with a grid of figures per department and
 * class, and edits the header of a statistic. The window hands its statement, existence check and
 * generator to the plan tree base class and shows rows just for nodes directly below the root. The
 * header editor keeps the ticked states in the record's 状态 text. The statistic's rows are found by
 * its code, so a changed code is carried over to them after the save.
 */
#include "calibration/widgets/measurecyclefrm.h"
#include "core/widgets/application.h"

#include "calibration/measurecycle.h"
#include "calibration/widgets/planreports.h"
#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QSqlRecord>
#include <QToolButton>

namespace kelvora {

namespace {

const QString CycleCaption = QStringLiteral("计量器具周检率统计");
const QString ChooseCycle = QStringLiteral("请在左侧菜单中选择周检率统计信息！");

// A figure column (with a footer) is right-aligned.
DBGridColumn Column(const QString& field, const QString& title, int width,
                    FooterValueType footer = FooterValueType::None)
{
    DBGridColumn c =
        PlanGridColumn(field, title, width,
                       footer == FooterValueType::None ? Qt::AlignLeft | Qt::AlignVCenter
                                                       : Qt::AlignRight | Qt::AlignVCenter);
    c.footerType = footer;
    return c;
}

} // namespace

TFrm_MeasureCycle::TFrm_MeasureCycle(QWidget* parent)
    : TFrm_PlanTreeWindow(PlanTable::Cycle, {CycleRowsStatement, CycleRowsExist, GenerateCycle},
                          parent)
{
    FFormName = QStringLiteral("Frm_MeasureCycle");
    FModuleName = QStringLiteral("周检率统计信息");
    FReportTitle = QStringLiteral("周检率统计报表");
    PageControl_Search->setTabText(1, QStringLiteral("统计信息"));
    // No drill-down here: the month buttons stay away, the detail list empty.
    Pan_Bottom->hide();

    // Two-level titles: the group above, the column below.
    QList<DBGridColumn> columns{SerialColumn()};
    DBGridColumn code =
        Column(QStringLiteral("使用部门编号"), QStringLiteral("部门\n使用部门编号"), 80);
    // The code column stays part of the grid's column list but is not displayed; the department's
    // name beside it is what the user sees.
    code.visible = false;
    columns << code << Column(QStringLiteral("使用部门"), QStringLiteral("部门\n使用部门"), 110)
            << Column(QStringLiteral("计量器具类别"), QStringLiteral("类别\n类别"), 90);
    // Builds five columns for each class letter. For A the fields are A应检, A实检, A周检率, A合格 and
    // A合格率, with titles such as "A类\n应检", where the line break parts the group from the column.
    // Three letters give fifteen columns. Counts get a sum in the footer and rates an average, as
    // rates cannot be added up.
    for (const QString& cls : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        const QString group = cls + QStringLiteral("类\n");
        columns << Column(cls + QStringLiteral("应检"), group + QStringLiteral("应检"), 44,
                          FooterValueType::Sum)
                << Column(cls + QStringLiteral("实检"), group + QStringLiteral("实检"), 44,
                          FooterValueType::Sum)
                << Column(cls + QStringLiteral("周检率"), group + QStringLiteral("周检率"), 52,
                          FooterValueType::Average)
                << Column(cls + QStringLiteral("合格"), group + QStringLiteral("合格"), 44,
                          FooterValueType::Sum)
                << Column(cls + QStringLiteral("合格率"), group + QStringLiteral("合格率"), 52,
                          FooterValueType::Average);
    }
    columns << Column(QStringLiteral("备注"), QStringLiteral("备注"), 100);
    DBGridEh2->setGridColumns(columns);
    DBGridEh2->setFooterVisible(true);
    DBGridEh2->horizontalHeader()->setMinimumHeight(40);
    DBGridEh2->setDataSet(&ADS_DepartYear);

    // The print button previews the grid; its menu holds the report.
    disconnect(bbPreviewRep, &QAction::triggered, this, nullptr);
    // The signal's connections to this window are cut just before, so that one trigger does not
    // run a base class handler as well as this one.
    connect(bbPreviewRep, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureCycle::bbPreviewRepClick));
    connect(bb_EditRep, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureCycle::bb_EditRepClick));
    PrintMenu->addAction(bbPreviewRep);
    PrintMenu->addAction(bb_EditRep);
}

PlanEditResult TFrm_MeasureCycle::EditNode(const QString& caption, bool adding, qint32 parid,
                                           qint32 sysid)
{
    return ShowMeasureCycleEdit(caption, adding, parid, sysid);
}

bool TFrm_MeasureCycle::firstLevelSelected() const
{
    // True for a direct child of FRoot. No selection, the root itself and deeper nodes all give
    // false. The null test has to come first, because the other two conditions use item.
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    return item && item != FRoot && item->parent() == FRoot;
}

QString TFrm_MeasureCycle::ChooseNodeText() const
{
    return ChooseCycle;
}

QString TFrm_MeasureCycle::RegenerateQuestion(const QString& caption) const
{
    return caption + QStringLiteral("数据已经存在,是否重新生成?");
}

void TFrm_MeasureCycle::TV_OtherOpationClick()
{
    // Closing the dataset takes away the rows of the node shown before, so they cannot be mistaken
    // for those of the node now selected.
    if (!firstLevelSelected()) {
        ADS_DepartYear.close();
        return;
    }
    const QString code = SelectedNode()->code;
    try {
        // Read before the grid lets go of its rows: a statistic that cannot
        // be read is told, and the grid keeps what it showed.
        QVariantList params;
        // The rows read here are dropped: the call serves to find out whether the statement can be
        // run. If it throws, ShowRows is skipped and the handler below reports the failure.
        SelectRows(connection(), CycleRowsStatement(params, code, LoginDataScope), params);
        ShowRows(code);
    } catch (const std::exception& e) {
        ShowReadFailure(e);
    }
}

void TFrm_MeasureCycle::GridDblClick()
{
    // A double click on a first-level statistic has no effect; on another node, or with none
    // selected, the user is told to choose a statistic.
    if (!firstLevelSelected())
        ShowMessageBox(ChooseCycle);
}

void TFrm_MeasureCycle::bbPreviewRepClick()
{
    NodeReport(QStringLiteral("周检率统计表"), false);
}

void TFrm_MeasureCycle::bb_EditRepClick()
{
    NodeReport(QStringLiteral("周检率统计表"), true);
}

void ShowMeasureCycle()
{
    ShowPlanTreeWindow<TFrm_MeasureCycle>(CycleCaption);
}

// ---- the header editor ------------------------------------------------------------------

TFrm_MeasureCycleEdit::TFrm_MeasureCycleEdit(QWidget* parent)
    : TFrm_PlanHeaderEdit({QStringLiteral("计量器具周检率统计"), QStringLiteral("编号："),
                           QStringLiteral("名称："), QStringLiteral("检定日期："),
                           QStringLiteral("编号不能为空"), QStringLiteral("编号已经存在，请核对"),
                           QStringLiteral("名称不能为空")},
                          parent)
{
    setObjectName(QStringLiteral("Frm_MeasureCycleEdit"));
    // ADS_Cycle is a member and also a QObject child. Members are destroyed before the QObject
    // base deletes its children, and the dataset then leaves the parent's list, so it is not
    // deleted twice.
    ADS_Cycle.setParent(this);
    CLB_Status = new QListWidget(RzGroupBoxDefault);
    CLB_Status->setObjectName(QStringLiteral("CLB_Status"));
    Grid->addWidget(label(QStringLiteral("检索条件：")), 0, 4, Qt::AlignTop);
    Grid->addWidget(CLB_Status, 1, 4, 3, 1);
    CLB_Status->setMinimumWidth(130);
    connect(CLB_Status, &QListWidget::itemChanged, this,
            Guarded(this, &TFrm_MeasureCycleEdit::statusTicked));
    resize(700, 320);
}

void TFrm_MeasureCycleEdit::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    // Creating the items and setting their check states emits itemChanged, which is connected to
    // statusTicked. The flag keeps this filling from being written back into the record as if the
    // user had ticked something.
    m_filling = true;
    CLB_Status->clear();
    const QStringList ticked =
        FDataSet ? StatusValuesOf(FDataSet->text(QStringLiteral("状态"))) : QStringList();
    try {
        // The join goes from the dictionary row named 状态 to the rows whose parid is its sysid;
        // their 内容 values become the items, in the order of sysid.
        for (const QSqlRecord& r : SelectRows(
                 connection(),
                 QStringLiteral(
                     "select b.内容 from 数据字典表 a join 数据字典表 b on a.sysid = b.parid "
                     "where a.项目名称 = '状态' order by b.sysid"))) {
            const QString value = r.value(0).toString();
            // A null or empty dictionary value would give an item without a caption, so it is
            // passed over.
            if (value.isEmpty())
                continue;
            auto* item = new QListWidgetItem(value, CLB_Status);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(ticked.contains(value) ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const DbError&) {
        // Without the dictionary the statistic has no states to offer.
    }
    // The DbError handler falls through to this line, so ticks count again even when the
    // dictionary could not be read.
    m_filling = false;
}

void TFrm_MeasureCycleEdit::statusTicked(QListWidgetItem* item)
{
    if (m_filling || !FDataSet || !FDataSet->isActive())
        return;
    // Reads the stored text anew at each tick and changes the one value in it, so that earlier
    // ticks are kept. RecordLoaded takes the same text apart again with StatusValuesOf.
    FDataSet->setValue(QStringLiteral("状态"),
                       ToggleStatusValue(FDataSet->text(QStringLiteral("状态")), item->text(),
                                         item->checkState() == Qt::Checked));
}

bool TFrm_MeasureCycleEdit::CodeTaken(const QString& code)
{
    // A code names one statistic: its rows are found by it.
    const QVariant own = IsNewRecord() ? QVariant(-1) : ADS_Cycle.value(QStringLiteral("sysid"));
    // The record's own row is left out of the count, otherwise saving an existing statistic with
    // its code unchanged would be refused. A new record has no sysid yet and passes -1, so the
    // rows with other keys are compared.
    return SelectValue(connection(),
                       QStringLiteral(
                           "select count(*) from 周检率统计信息 where 计划编号 = ? and sysid <> ?"),
                       {code, own})
               .toInt() > 0;
}

void TFrm_MeasureCycleEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    const QString previous = LoadedText(QStringLiteral("计划编号"));
    const QString code = FDataSet ? FDataSet->text(QStringLiteral("计划编号")) : QString();
    // An empty previous code means there are no rows to move, and an equal one that nothing has
    // changed. When the code goes from K1 to K2, RenameCycleRows is called with K1 and K2.
    if (previous.isEmpty() || previous == code)
        return;
    try {
        RenameCycleRows(connection(), previous, code);
    } catch (const DbError&) {
        // Reports the failed renaming through result; the handler does not let the DbError leave
        // the hook.
        result = QStringLiteral("-1");
    }
}

void TFrm_MeasureCycleEdit::OpenHeaderRow(bool adding, qint32 parid, qint32 sysid)
{
    // For a new statistic the condition 1<>1 yields the table's columns without a row. An existing
    // one must match both its own key and its parent's, so a node that has been moved to another
    // parent gives an empty result.
    if (adding)
        ADS_Cycle.setCommandText(QStringLiteral("Select * from 周检率统计信息 where 1<>1"));
    else
        ADS_Cycle.setCommandText(
            QStringLiteral("select * from 周检率统计信息 where sysid = ? and parid = ?"),
            {sysid, parid});
    ADS_Cycle.open();
}

PlanEditResult ShowMeasureCycleEdit(const QString& caption, bool adding, qint32 parid, qint32 sysid)
{
    return ShowPlanHeaderEdit<TFrm_MeasureCycleEdit>(caption, adding, parid, sysid);
}

} // namespace kelvora
