/*
 * Shows the calibration plans as a tree with a department and month table, lists the instruments
 * behind a chosen cell or month, and edits a plan's header. Choosing a node loads its table
 * through ShowRows. A double click in the table or a month button then works out department, year
 * and month and hands them to openDetail, which reads the instruments into ADS_Detail. These paths
 * and the year and month previews need a selected node, since its start and end dates bound what
 * is read. The editor opens one row of 检定计划表 and puts the operator's id on it once the base checks
 * pass.
 */
#include "calibration/widgets/measureplanfrm.h"
#include "core/widgets/application.h"

#include "calibration/widgets/planreports.h"
#include "core/currentoperator.h"
#include "core/messages.h"

#include <QToolButton>

namespace kelvora {

namespace {

const QString PlanCaption = QStringLiteral("年度（月、周）检定计划");
// Shared by ChooseNodeText and YearMonthReport, so the operator gets the same request wherever a
// plan still has to be chosen.
const QString ChoosePlan = QStringLiteral("请在左侧菜单中选择检定计划！");

} // namespace

// ---- the plan window ----------------------------------------------------------------------

TFrm_MeasurePlanNew::TFrm_MeasurePlanNew(QWidget* parent)
    : TFrm_PlanTreeWindow(PlanTable::Plan, {PlanMonthStatement, PlanRowsExist, GeneratePlan},
                          parent)
{
    FFormName = QStringLiteral("Frm_MeasurePlanNew");
    FModuleName = QStringLiteral("检定计划表");
    FReportTitle = QStringLiteral("检定计划报表");
    FKeepSize.clear();

    // Narrow enough that 合计 shows beside the tree at 1024 px: the months
    // are titled without their "份".
    QList<DBGridColumn> columns{
        SerialColumn(),
        PlanGridColumn(QStringLiteral("年份"), QStringLiteral("年份"), 40, Qt::AlignCenter),
        PlanGridColumn(QStringLiteral("使用部门编号"), QStringLiteral("部门编号"), 58),
        PlanGridColumn(QStringLiteral("使用部门"), QStringLiteral("使用部门"), 88)};
    // last() is the 使用部门 column only until the months are appended, so the footer label has to be
    // set before the loop below.
    columns.last().footerType = FooterValueType::StaticText;
    columns.last().footerText = QStringLiteral("【总计】：");
    for (const QString& month : PlanMonthColumns()) {
        DBGridColumn c =
            PlanGridColumn(month, month.chopped(1), 42, Qt::AlignRight | Qt::AlignVCenter);
        c.footerType = FooterValueType::Sum;
        columns << c;
    }
    DBGridColumn total = PlanGridColumn(QStringLiteral("合计"), QStringLiteral("合计"), 50,
                                        Qt::AlignRight | Qt::AlignVCenter);
    total.footerType = FooterValueType::Sum;
    total.cellBold = true;
    columns << total;
    DBGridEh2->setGridColumns(columns);
    DBGridEh2->setFooterVisible(true);
    DBGridEh2->setDataSet(&ADS_DepartYear);

    // Buttons 1 to 12 pass their own month, the 13th passes 0 for 全部. The button array starts at
    // 0, so month 3 sits at index 2. m is captured by value because the loop is over when a click
    // arrives.
    for (int m = 1; m <= 13; ++m)
        connect(RzRapidFireButtons[m - 1], &QToolButton::clicked, this,
                Guarded([this, m] { RzRapidFireButtonClick(m <= 12 ? m : 0); }));

    // The print button previews the month grid; its menu holds the reports.
    auto add = [this](QAction*& a, const char* name, const QString& caption) {
        // The action comes in by reference, so the call fills the member itself. The members have
        // no initial value: the add calls must run before the connects that use them.
        a = PrintMenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
    };
    add(bbPlanReport, "bbPlanReport", QStringLiteral("检定计划报表"));
    add(bbPlanReportDesign, "bbPlanReportDesign", QStringLiteral("检定计划报表-设计"));
    add(bbYearReport, "bbYearReport", QStringLiteral("年度检定计划报表"));
    add(bbYearReportDesign, "bbYearReportDesign", QStringLiteral("年度检定计划报表-设计"));
    add(bbMonthReport, "bbMonthReport", QStringLiteral("月度检定计划"));
    add(bbMonthReportDesign, "bbMonthReportDesign", QStringLiteral("月度检定计划报表-设计"));
    connect(bbPlanReport, &QAction::triggered, this, Guarded([this] { PlanReport(false); }));
    connect(bbPlanReportDesign, &QAction::triggered, this, Guarded([this] { PlanReport(true); }));
    // Preview and design of a report share one method; the name selects the report and the flag
    // says whether its design is opened.
    connect(bbYearReport, &QAction::triggered, this,
            Guarded([this] { YearMonthReport(QStringLiteral("年度检定计划"), false); }));
    connect(bbYearReportDesign, &QAction::triggered, this,
            Guarded([this] { YearMonthReport(QStringLiteral("年度检定计划"), true); }));
    connect(bbMonthReport, &QAction::triggered, this,
            Guarded([this] { YearMonthReport(QStringLiteral("月度检定计划"), false); }));
    connect(bbMonthReportDesign, &QAction::triggered, this,
            Guarded([this] { YearMonthReport(QStringLiteral("月度检定计划"), true); }));
}

PlanEditResult TFrm_MeasurePlanNew::EditNode(const QString& caption, bool adding, qint32 parid,
                                             qint32 sysid)
{
    return ShowMeasurePlanEdit(caption, adding, parid, sysid);
}

QString TFrm_MeasurePlanNew::ChooseNodeText() const
{
    return ChoosePlan;
}

QString TFrm_MeasurePlanNew::RegenerateQuestion(const QString& caption) const
{
    return caption + QStringLiteral("的数据已经存在,是否重新生成?");
}

void TFrm_MeasurePlanNew::TV_OtherOpationClick()
{
    QTreeWidgetItem* item = TV_OtherOpation->currentItem();
    if (!item)
        return;
    try {
        // The title changes only once ShowRows has returned without an exception, so a failed read
        // keeps the earlier title. A node with the text 2025 gives 2025年-年度检定计划表.
        ShowRows(FNodes.value(item).code);
        FReportTitle = item->text(0) + QStringLiteral("年-年度检定计划表");
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("查询错误，请重新打开模块！"));
    }
}

void TFrm_MeasurePlanNew::openDetail(const std::optional<QString>& departCode, int year, int month)
{
    // The callers pass no departCode for all departments, month 0 when no single month is meant,
    // and year 0 when the plan's own dates are enough to go by.
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node)
        return;
    try {
        // PlanDetailStatement fills params while it builds the text, so it has to run before
        // setCommandText. The old rows are closed after that, so they stay listed if building the
        // statement fails.
        QVariantList params;
        const QString sql = PlanDetailStatement(
            connection(), QDate::fromString(node->startDate, QStringLiteral("yyyy-MM-dd")),
            QDate::fromString(node->endDate, QStringLiteral("yyyy-MM-dd")), departCode, year, month,
            LoginDataScope, params);
        ADS_Detail.close();
        ADS_Detail.setCommandText(sql, params);
        ADS_Detail.open();
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("详细信息查询错误！"));
    }
}

void TFrm_MeasurePlanNew::GridDblClick()
{
    if (!SelectedNode()) {
        ShowMessageBox(QStringLiteral("请在左侧菜单中选择年度计划！"));
        return;
    }
    const QModelIndex index = DBGridEh2->currentIndex();
    if (!index.isValid() || !ADS_DepartYear.isActive() || ADS_DepartYear.isEmpty()) {
        // Without a cell to go by, the details are closed so that the instruments of an earlier
        // cell do not stay listed.
        ADS_Detail.close();
        return;
    }
    const QString field = DBGridEh2->gridColumn(index.column()).fieldName;
    // Department and year come from the dataset's current record, not from index.row(), so grid
    // and dataset must stand on the same row.
    const QString depart = ADS_DepartYear.text(QStringLiteral("使用部门编号"));
    const int year = ADS_DepartYear.value(QStringLiteral("年份")).toInt();
    // indexOf gives -1 for a column that is not a month, which makes month 0; the third month
    // column has index 2 and gives 3.
    const int month = int(PlanMonthColumns().indexOf(field)) + 1;
    FDetailSuffix = ADS_DepartYear.text(QStringLiteral("使用部门"));
    // A row stands for one department and one year: a month cell lists
    // that month's instruments, any other cell the whole year's.
    openDetail(depart, year, month > 0 ? month : 0);
}

void TFrm_MeasurePlanNew::RzRapidFireButtonClick(int month)
{
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(QStringLiteral("请在左侧菜单中选择年度计划！"));
        return;
    }
    // Year stays 0 for 全部 and for a plan within one calendar year, where the month alone is clear.
    // A plan from 2024-11-01 to 2025-02-28 has first 2024 and last 2025, so the operator is asked.
    int year = 0;
    if (month > 0) {
        // A range over several years asks which year's month is meant.
        const int first = QDate::fromString(node->startDate, QStringLiteral("yyyy-MM-dd")).year();
        const int last = QDate::fromString(node->endDate, QStringLiteral("yyyy-MM-dd")).year();
        if (first != last) {
            const std::optional<QString> answer = messageSink().inputBox(
                QStringLiteral("系统提示"),
                QStringLiteral("计划跨越%1至%2年，请输入要查看的年份：").arg(first).arg(last),
                QString::number(first));
            // Cancelling ends the command silently and leaves the listed details and FDetailSuffix
            // as they were.
            if (!answer)
                return;
            bool ok = false;
            year = answer->trimmed().toInt(&ok);
            // For a plan over 2024 and 2025, both abc (ok is false) and 2026 (above last) are
            // refused, and nothing is read.
            if (!ok || year < first || year > last) {
                ShowMessageBox(QStringLiteral("年份应在%1至%2之间！").arg(first).arg(last));
                return;
            }
        }
        // January with 2025 entered gives 2025年1月份; for a plan within one year it is just 1月份.
        FDetailSuffix = (first != last ? QString::number(year) + QStringLiteral("年") : QString()) +
                        QString::number(month) + QStringLiteral("月份");
    } else {
        FDetailSuffix.clear();
    }
    openDetail(std::nullopt, year, month);
}

void TFrm_MeasurePlanNew::PlanReport(bool design)
{
    NodeReport(QStringLiteral("检定计划"), design);
}

void TFrm_MeasurePlanNew::YearMonthReport(const QString& name, bool design)
{
    // The design needs no data, so it opens before the checks for a chosen plan and a filled
    // table.
    if (design) {
        DesignPlanReport(name, this);
        return;
    }
    const PlanmyTreeNodeData* node = SelectedNode();
    if (!node) {
        ShowMessageBox(ChoosePlan);
        return;
    }
    if (!ADS_DepartYear.isActive() || ADS_DepartYear.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以打印的数据！"));
        return;
    }
    try {
        // items lives only in this block and is passed by address, so ShowPlanReport must not keep
        // the pointer. It holds the instruments for the plan's dates within the operator's scope,
        // while ADS_DepartYear supplies the month table already loaded.
        DataSet items;
        QVariantList params;
        items.setCommandText(
            PlanItemsStatement(QDate::fromString(node->startDate, QStringLiteral("yyyy-MM-dd")),
                               QDate::fromString(node->endDate, QStringLiteral("yyyy-MM-dd")),
                               LoginDataScope, params),
            params);
        items.open();
        ShowPlanReport(connection(), PlanTable::Plan, name, *node, &ADS_DepartYear, &items, false,
                       this);
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("打印数据发生异常，请重新打开！"));
    }
}

void ShowMeasurePlanNew()
{
    ShowPlanTreeWindow<TFrm_MeasurePlanNew>(PlanCaption);
}

// ---- the plan editor ------------------------------------------------------------------------

TFrm_MeasurePlanEdit::TFrm_MeasurePlanEdit(QWidget* parent)
    : TFrm_PlanHeaderEdit({QStringLiteral("年度检定计划信息"), QStringLiteral("计划编号："),
                           QStringLiteral("计划名称："), QStringLiteral("有效日期："),
                           QStringLiteral("计划编号不能为空"),
                           QStringLiteral("计划编号已经存在，请核对"),
                           QStringLiteral("计划名称不能为空")},
                          parent)
{
    setObjectName(QStringLiteral("Frm_MeasurePlanEdit"));
    ADS_Plan.setParent(this);
    resize(560, 300);
}

bool TFrm_MeasurePlanEdit::CodeTaken(const QString& code)
{
    // A stored plan is not looked up, as it would find its own code and be refused. This relies on
    // HeaderRowStarted, which disables the code field of a stored plan.
    return IsNewRecord() && PlanCodeExists(connection(), code);
}

void TFrm_MeasurePlanEdit::CheckBeforeSave(QString& result)
{
    TFrm_PlanHeaderEdit::CheckBeforeSave(result);
    // "0" means the base checks passed; any other result leaves the row untouched. OpenHeaderRow
    // selects by userid, so a plan stored without the operator's id could not be opened again for
    // editing.
    if (result == QLatin1String("0"))
        FDataSet->setValue(QStringLiteral("userid"), LoginSysID.toInt());
}

void TFrm_MeasurePlanEdit::OpenHeaderRow(bool adding, qint32 parid, qint32 sysid)
{
    if (adding) {
        // The condition is never true: the query returns the table's fields and no rows, which is
        // what a new plan starts from.
        ADS_Plan.setCommandText(QStringLiteral("Select * from 检定计划表 where 1<>1"));
    } else {
        // All three values must match, so a sysid belonging to another operator or lying under
        // another parent opens an empty dataset instead of that plan.
        ADS_Plan.setCommandText(
            QStringLiteral("select * from 检定计划表 where userid = ? and sysid = ? and parid = ?"),
            {LoginSysID.toInt(), sysid, parid});
    }
    ADS_Plan.open();
}

void TFrm_MeasurePlanEdit::HeaderRowStarted(bool adding)
{
    if (!adding)
        Edt_Code->setEnabled(false);
}

PlanmyTreeNodeData TFrm_MeasurePlanEdit::SavedNode() const
{
    // The base supplies the common header values; the maker is read from the current row of
    // ADS_Plan, which must still be open on the saved plan.
    PlanmyTreeNodeData n = TFrm_PlanHeaderEdit::SavedNode();
    n.maker = ADS_Plan.text(QStringLiteral("制作人"));
    return n;
}

PlanEditResult ShowMeasurePlanEdit(const QString& caption, bool adding, qint32 parid, qint32 sysid)
{
    return ShowPlanHeaderEdit<TFrm_MeasurePlanEdit>(caption, adding, parid, sysid);
}

} // namespace kelvora
