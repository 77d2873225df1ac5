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

DBGridColumn Column(const QString& field, const QString& title, int width,
                    FooterValueType footer = FooterValueType::None)
{
    DBGridColumn c;
    c.fieldName = field;
    c.title = title;
    c.width = width;
    c.footerType = footer;
    c.alignment = footer == FooterValueType::None ? Qt::AlignLeft | Qt::AlignVCenter
                                                  : Qt::AlignRight | Qt::AlignVCenter;
    return c;
}

QString DateOf(const DataSet& ds, const QString& field)
{
    const QDateTime moment = TBast::ToDateTime(ds.value(field));
    return moment.isValid() ? moment.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

TFrm_MeasureCycle::TFrm_MeasureCycle(QWidget* parent)
    : TFrm_PlanTreeWindow(PlanTable::Cycle, parent)
{
    FFormName = QStringLiteral("Frm_MeasureCycle");
    FModuleName = QStringLiteral("周检率统计信息");
    FReportTitle = QStringLiteral("周检率统计报表");
    PageControl_Search->setTabText(1, QStringLiteral("统计信息"));
    // No drill-down here: the month buttons stay away, the detail list empty.
    Pan_Bottom->hide();

    // Two-level titles: the group above, the column below.
    QList<DBGridColumn> columns{SerialColumn()};
    DBGridColumn code = Column(QStringLiteral("使用部门编号"), QStringLiteral("部门\n使用部门编号"), 80);
    code.visible = false;
    columns << code << Column(QStringLiteral("使用部门"), QStringLiteral("部门\n使用部门"), 110)
            << Column(QStringLiteral("计量器具类别"), QStringLiteral("类别\n类别"), 90);
    for (const QString& cls : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        const QString group = cls + QStringLiteral("类\n");
        columns << Column(cls + QStringLiteral("应检"), group + QStringLiteral("应检"), 44, FooterValueType::Sum)
                << Column(cls + QStringLiteral("实检"), group + QStringLiteral("实检"), 44, FooterValueType::Sum)
                << Column(cls + QStringLiteral("周检率"), group + QStringLiteral("周检率"), 52,
                          FooterValueType::Average)
                << Column(cls + QStringLiteral("合格"), group + QStringLiteral("合格"), 44, FooterValueType::Sum)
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
    connect(bbPreviewRep, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureCycle::bbPreviewRepClick));
    connect(bb_EditRep, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureCycle::bb_EditRepClick));
    PrintMenu = new QMenu(this);
    PrintMenu->addAction(bbPreviewRep);
    PrintMenu->addAction(bb_EditRep);
    bbPrint->setMenu(PrintMenu);
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(bbPrint)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
}

PlanEditResult TFrm_MeasureCycle::EditNode(const QString& caption, bool adding, qint32 parid,
                                           qint32 sysid)
{
    return ShowMeasureCycleEdit(caption, adding, parid, sysid);
}

bool TFrm_MeasureCycle::firstLevelSelected() const
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    return item && item != FRoot && item->parent() == FRoot;
}

void TFrm_MeasureCycle::showRows(const QString& code)
{
    QVariantList params;
    const QString sql = CycleRowsStatement(params, code, LoginDataScope);
    ADS_DepartYear.close();
    ADS_DepartYear.setCommandText(sql, params);
    ADS_DepartYear.open();
}

void TFrm_MeasureCycle::TV_OtherOpationClick()
{
    if (!firstLevelSelected()) {
        ADS_DepartYear.close();
        return;
    }
    const QString code = SelectedNode()->code;
    try {
        // Read before the grid lets go of its rows: a statistic that cannot
        // be read is told, and the grid keeps what it showed.
        QVariantList params;
        SelectRows(connection(), CycleRowsStatement(params, code, LoginDataScope), params);
        showRows(code);
    } catch (const std::exception& e) {
        ShowReadFailure(e);
    }
}

void TFrm_MeasureCycle::bbGenerateClick()
{
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(ChooseCycle);
        return;
    }
    const QString code = node->code;
    const QString caption = TV_OtherOpation->currentItem()->text(0);
    try {
        if (CycleRowsExist(connection(), code, LoginDataScope) &&
            !AskOkCancel(caption + QStringLiteral("数据已经存在,是否重新生成?")))
            return;
        GenerateCycle(connection(), code, LoginDataScope);
        showRows(code);
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("查询发生未知异常，请重新启动软件"));
    }
}

void TFrm_MeasureCycle::GridDblClick()
{
    if (!firstLevelSelected())
        ShowMessageBox(ChooseCycle);
}

void TFrm_MeasureCycle::report(bool design)
{
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(QStringLiteral("请在左侧菜单中选择检定计划！"));
        return;
    }
    ShowPlanReport(connection(), PlanTable::Cycle, QStringLiteral("周检率统计表"), *node,
                   &ADS_DepartYear, nullptr, design, this);
}

void TFrm_MeasureCycle::bbPreviewRepClick()
{
    report(false);
}

void TFrm_MeasureCycle::bb_EditRepClick()
{
    report(true);
}

void ShowMeasureCycle()
{
    ShowListWindow<TFrm_MeasureCycle>(CycleCaption, 4, 0, [](TFrm_MeasureCycle& w) {
        w.SetMainGrid(w.DBGridEh2);
        w.SetMainDataSet(&w.ADS_DepartYear);
        w.BuildPlanTree();
    });
}

// ---- the header editor ------------------------------------------------------------------

TFrm_MeasureCycleEdit::TFrm_MeasureCycleEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_MeasureCycleEdit"));
    ADS_Cycle.setParent(this);
    RzGroupBoxDefault->setTitle(QStringLiteral("计量器具周检率统计"));
    auto* grid = new QGridLayout(RzGroupBoxDefault);
    auto make = [this](auto*& control, const char* name) {
        control = new std::remove_reference_t<decltype(*control)>(RzGroupBoxDefault);
        control->setObjectName(QLatin1String(name));
    };
    make(DT_MakeDate, "DT_MakeDate");
    make(Edt_Maker, "Edt_Maker");
    make(Edt_Code, "Edt_Code");
    make(Edt_Name, "Edt_Name");
    make(DT_Start, "DT_Start");
    make(DT_End, "DT_End");
    make(Edt_Approver, "Edt_Approver");
    make(Edt_ReportName, "Edt_ReportName");
    make(CLB_Status, "CLB_Status");
    auto label = [this](const QString& text) { return new QLabel(text, RzGroupBoxDefault); };
    grid->addWidget(label(QStringLiteral("制作时间：")), 0, 0);
    grid->addWidget(DT_MakeDate, 0, 1);
    grid->addWidget(label(QStringLiteral("制作人：")), 0, 2);
    grid->addWidget(Edt_Maker, 0, 3);
    grid->addWidget(label(QStringLiteral("编号：")), 1, 0);
    grid->addWidget(Edt_Code, 1, 1);
    grid->addWidget(label(QStringLiteral("名称：")), 1, 2);
    grid->addWidget(Edt_Name, 1, 3);
    grid->addWidget(label(QStringLiteral("检定日期：")), 2, 0);
    grid->addWidget(DT_Start, 2, 1);
    grid->addWidget(label(QStringLiteral("至")), 2, 2, Qt::AlignCenter);
    grid->addWidget(DT_End, 2, 3);
    grid->addWidget(label(QStringLiteral("批准人：")), 3, 0);
    grid->addWidget(Edt_Approver, 3, 1);
    grid->addWidget(label(QStringLiteral("报表名称：")), 3, 2);
    grid->addWidget(Edt_ReportName, 3, 3);
    grid->addWidget(label(QStringLiteral("检索条件：")), 0, 4, Qt::AlignTop);
    grid->addWidget(CLB_Status, 1, 4, 3, 1);
    CLB_Status->setMinimumWidth(130);
    connect(CLB_Status, &QListWidget::itemChanged, this,
            Guarded(this, &TFrm_MeasureCycleEdit::statusTicked));
    bindControls();
    SetEditType(2);
    resize(700, 320);
}

void TFrm_MeasureCycleEdit::bindControls()
{
    DT_MakeDate->bind(&DS_BaseMasterEdit, QStringLiteral("制作时间"));
    Edt_Maker->bind(&DS_BaseMasterEdit, QStringLiteral("制作人"));
    Edt_Code->bind(&DS_BaseMasterEdit, QStringLiteral("计划编号"));
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("计划名称"));
    DT_Start->bind(&DS_BaseMasterEdit, QStringLiteral("开始日期"));
    DT_End->bind(&DS_BaseMasterEdit, QStringLiteral("结束日期"));
    Edt_Approver->bind(&DS_BaseMasterEdit, QStringLiteral("批准人"));
    Edt_ReportName->bind(&DS_BaseMasterEdit, QStringLiteral("报表名称"));
}

void TFrm_MeasureCycleEdit::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    m_filling = true;
    CLB_Status->clear();
    const QStringList ticked =
        FDataSet ? StatusValuesOf(FDataSet->text(QStringLiteral("状态"))) : QStringList();
    try {
        for (const QSqlRecord& r : SelectRows(
                 connection(),
                 QStringLiteral("select b.内容 from 数据字典表 a join 数据字典表 b on a.sysid = b.parid "
                                "where a.项目名称 = '状态' order by b.sysid"))) {
            const QString value = r.value(0).toString();
            if (value.isEmpty())
                continue;
            auto* item = new QListWidgetItem(value, CLB_Status);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(ticked.contains(value) ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const DbError&) {
        // Without the dictionary the statistic has no states to offer.
    }
    m_filling = false;
}

void TFrm_MeasureCycleEdit::statusTicked(QListWidgetItem* item)
{
    if (m_filling || !FDataSet || !FDataSet->isActive())
        return;
    FDataSet->setValue(QStringLiteral("状态"),
                       ToggleStatusValue(FDataSet->text(QStringLiteral("状态")), item->text(),
                                         item->checkState() == Qt::Checked));
}

void TFrm_MeasureCycleEdit::CheckBeforeSave(QString& result)
{
    result = QStringLiteral("-1");
    if (!FDataSet)
        return;
    DataSet& ds = *FDataSet;
    auto refuse = [](QWidget* box, const QString& text) {
        box->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->selectAll();
        ShowMessageBox(text);
    };
    const QString code = ds.text(QStringLiteral("计划编号")).trimmed();
    if (code.isEmpty())
        return refuse(Edt_Code, QStringLiteral("编号不能为空"));
    // A code names one statistic: its rows are found by it.
    try {
        const QVariant own = IsNewRecord() ? QVariant(-1) : ds.value(QStringLiteral("sysid"));
        if (SelectValue(connection(),
                        QStringLiteral("select count(*) from 周检率统计信息 where 计划编号 = ? and sysid <> ?"),
                        {code, own})
                .toInt() > 0)
            return refuse(Edt_Code, QStringLiteral("编号已经存在，请核对"));
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重新启动软件后重试！"));
        return;
    }
    if (ds.text(QStringLiteral("计划名称")).trimmed().isEmpty())
        return refuse(Edt_Name, QStringLiteral("名称不能为空"));
    if (ds.isBlank(QStringLiteral("开始日期")))
        return refuse(DT_Start, QStringLiteral("有效日期不能为空"));
    if (ds.isBlank(QStringLiteral("结束日期")))
        return refuse(DT_End, QStringLiteral("结束日期不能为空"));
    ds.setValue(QStringLiteral("计划编号"), code);
    result = QStringLiteral("0");
}

void TFrm_MeasureCycleEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    const QString previous = LoadedText(QStringLiteral("计划编号"));
    const QString code = FDataSet ? FDataSet->text(QStringLiteral("计划编号")) : QString();
    if (previous.isEmpty() || previous == code)
        return;
    try {
        RenameCycleRows(connection(), previous, code);
    } catch (const DbError&) {
        result = QStringLiteral("-1");
    }
}

PlanEditResult ShowMeasureCycleEdit(const QString& caption, bool adding, qint32 parid,
                                    qint32 sysid)
{
    PlanEditResult out;
    std::unique_ptr<TFrm_MeasureCycleEdit> editor;
    try {
        editor = CreateForm<TFrm_MeasureCycleEdit>();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        out.status.clear();
        return out;
    }
    DataSet& ds = editor->ADS_Cycle;
    try {
        editor->SetFormCaption(caption);
        if (adding)
            ds.setCommandText(QStringLiteral("Select * from 周检率统计信息 where 1<>1"));
        else
            ds.setCommandText(
                QStringLiteral("select * from 周检率统计信息 where sysid = ? and parid = ?"),
                {sysid, parid});
        ds.open();
        if (!adding && ds.isEmpty())
            return out;
        editor->SetDataSet(&ds);
        editor->StartRecord(adding);
        if (adding)
            InitPlanHeaderRow(ds, parid == -1 ? sysid : parid);
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        out.status.clear();
        return out;
    }
    RunModal(*editor);
    out.status = editor->FResult;
    if (out.status == QLatin1String("0") && ds.isActive() && !ds.isEmpty()) {
        PlanmyTreeNodeData& n = out.node;
        n.sysid = ds.value(QStringLiteral("sysid")).toInt();
        n.parid = ds.value(QStringLiteral("parid")).toInt();
        n.name = ds.text(QStringLiteral("计划名称"));
        n.code = ds.text(QStringLiteral("计划编号"));
        n.startDate = DateOf(ds, QStringLiteral("开始日期"));
        n.endDate = DateOf(ds, QStringLiteral("结束日期"));
        n.reportName = ds.text(QStringLiteral("报表名称"));
    }
    return out;
}

} // namespace kelvora
