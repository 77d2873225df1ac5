/*
 * Provides four statistics windows: calibration results per department, fees per instrument, the
 * fee list of a year or month, and instrument counts per department. They share a base that hides
 * the list commands they don't use and lays out a row of query controls. A query method reads
 * those controls, calls a statistics function or statement builder with the operator's data scope,
 * and loads the outcome into the window's dataset. Result figures and department counts are
 * computed first and appended as rows, while the two fee windows open a statement directly. The
 * Show functions prepare each window's controls and dataset before use.
 */
#include "calibration/widgets/measurestatsfrm.h"
#include "core/widgets/application.h"

#include "calibration/itemmeasure.h"
#include "calibration/measurestats.h"
#include "calibration/widgets/plantreewindow.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/sqlutil.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace kelvora {

namespace {

const QString StatFailed = QStringLiteral("查询统计发生异常错误");

QDateEdit* DatePicker(QWidget* parent, const char* name)
{
    // Both ends of a date range are made here and start on today, so a query run without changing
    // them covers a single day.
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(Clock::today());
    return edit;
}

} // namespace

TFrm_StatisticsList::TFrm_StatisticsList(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FDesignedGrid = true;
    // bbFind is left out of this list because the windows differ: the result and fee statistics
    // run their query from it, and the other two hide it in their own constructors.
    for (QAction* a : {bbAdd, bbEdit, bbDel, bbRefresh, bbListFilter, bbFilter, bbDesktop,
                       bbBatchEdit, bbBatchDelete, Btn_BatchCount, bbselectall, bbsort,
                       dxBarLargeButtonPic, bbCopyAdd, bbitemopation, bb_PrintSel})
        a->setVisible(false);
}

void TFrm_StatisticsList::makeFindRunQuery()
{
    // 查询 runs the window's figures: no drop-down of query tools.
    bbFind->setMenu(nullptr);
    // With DelayedPopup a plain click triggers the action at once instead of opening a menu. The
    // cast gives null when the toolbar shows no tool button for bbFind, and then there is nothing
    // to change.
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(bbFind)))
        b->setPopupMode(QToolButton::DelayedPopup);
}

QWidget* TFrm_StatisticsList::makeControlRow()
{
    auto* row = new QWidget(RzPanel5);
    // Call this once per window: Qt does not accept a second layout on RzPanel5. The row must keep
    // a QHBoxLayout, because the constructors cast row->layout() to that type without a check.
    row->setObjectName(QStringLiteral("Pan_Controls"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 2, 9, 2);
    auto* holder = new QHBoxLayout(RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(row);
    RzPanel5->show();
    return row;
}

// ---- result statistics --------------------------------------------------------------------

TFrm_RepairMeaStartSummay::TFrm_RepairMeaStartSummay(QWidget* parent) : TFrm_StatisticsList(parent)
{
    FModuleName = QStringLiteral("检定结果统计明细");
    FReportTitle = QStringLiteral("检定结果统计报表");
    FKeepSize = QStringLiteral("1");
    ADS_Result.setParent(this);
    QWidget* row = makeControlRow();
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    DT_From = DatePicker(row, "DT_From");
    DT_To = DatePicker(row, "DT_To");
    line->addWidget(new QLabel(QStringLiteral("检定操作日期："), row));
    line->addWidget(DT_From);
    line->addWidget(new QLabel(QStringLiteral("至"), row));
    line->addWidget(DT_To);
    line->addStretch(1);
    makeFindRunQuery();
    // The constructor only connects the command; no figures are computed until the operator runs
    // 查询.
    connect(bbFind, &QAction::triggered, this,
            Guarded(this, &TFrm_RepairMeaStartSummay::bbFindClick));
    DBGridEh1->setGridColumns({SerialColumn(), PlanGridColumn(QStringLiteral("使用部门"), QStringLiteral("使用部门"), 160),
                               PlanGridColumn(QStringLiteral("受检数"), QStringLiteral("受检数"), 80, Qt::AlignRight | Qt::AlignVCenter),
                               PlanGridColumn(QStringLiteral("合格数"), QStringLiteral("合格数"), 80, Qt::AlignRight | Qt::AlignVCenter),
                               PlanGridColumn(QStringLiteral("合格率"), QStringLiteral("合格率 %"), 80, Qt::AlignRight | Qt::AlignVCenter)});
    resize(640, 480);
}

void TFrm_RepairMeaStartSummay::bbFindClick()
{
    // Moving the focus here ends an edit still open in another control, such as DT_To, before its
    // value is read.
    DT_From->setFocus();
    try {
        // The figures are computed before the dataset is touched, so a failure at this point
        // leaves the previous result on display.
        const QList<ResultStatRow> rows =
            ResultStatistics(ADS_Result.connection(), DT_From->date(), DT_To->date(),
                             LoginDataScope);
        QList<int> all;
        for (int i = 1; i <= ADS_Result.recordCount(); ++i)
            all << i;
        ADS_Result.setFilter({});
        ADS_Result.removeRows(all);
        QList<QVariantList> values;
        for (const ResultStatRow& r : rows) {
            QVariantList v;
            // The dataset was opened with select *, so the order of its fields is the table's.
            // Each value is therefore placed by field name, and a field without a matching figure
            // gets null so that the later ones keep their position.
            for (int f = 0; f < ADS_Result.fieldCount(); ++f) {
                const QString name = ADS_Result.field(f).name.toLower();
                if (name == QStringLiteral("使用部门"))
                    v << r.departName;
                else if (name == QStringLiteral("使用部门层次编号"))
                    v << r.levelCode;
                else if (name == QStringLiteral("受检数"))
                    v << r.tested;
                else if (name == QStringLiteral("合格数"))
                    v << (r.passed ? QVariant(*r.passed) : QVariant());
                else if (name == QStringLiteral("合格率"))
                    v << (r.passRate ? QVariant(*r.passRate) : QVariant());
                else
                    v << QVariant();
            }
            values << v;
        }
        // The rows are appended in one call after all of them are built, then the cursor goes to
        // the first. An empty result leaves nothing to append.
        ADS_Result.appendRows(values);
        ADS_Result.first();
    } catch (const std::exception& e) {
        ShowReadFailure(e, StatFailed);
    }
}

void ShowRepairMeaStartSummary()
{
    ShowListWindow<TFrm_RepairMeaStartSummay>(QStringLiteral("检定结果统计"), 0, 0,
                                              [](TFrm_RepairMeaStartSummay& w) {
                                                  // bbFindClick matches its figures to the fields of
                                                  // this dataset, so it has to be open before the
                                                  // operator can run a query. It is made local-only
                                                  // before the open, as bbFindClick removes and
                                                  // appends rows in it.
                                                  w.ADS_Result.setCommandText(QStringLiteral(
                                                      "select * from 检定结果统计明细"));
                                                  w.ADS_Result.setLocalOnly(true);
                                                  w.ADS_Result.open();
                                                  w.SetMainDataSet(&w.ADS_Result);
                                              });
}

// ---- fee statistics -------------------------------------------------------------------------

TFrm_MeasureMoneySummary::TFrm_MeasureMoneySummary(QWidget* parent) : TFrm_StatisticsList(parent)
{
    FModuleName = QStringLiteral("检定费用统计");
    FReportTitle = QStringLiteral("检定费用统计报表");
    FKeepSize = QStringLiteral("1");
    ADS_Money.setParent(this);
    QWidget* row = makeControlRow();
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    DT_From = DatePicker(row, "DT_From");
    DT_To = DatePicker(row, "DT_To");
    // Unticked at the start, so instruments with a fee of 0 are not held back until the operator
    // asks for it; bbFindClick passes the state on to the statement.
    CB_IgnoreFree = new QCheckBox(QStringLiteral("忽略费用为0的检定"), row);
    CB_IgnoreFree->setObjectName(QStringLiteral("CB_IgnoreFree"));
    line->addWidget(new QLabel(QStringLiteral("检定操作日期："), row));
    line->addWidget(DT_From);
    line->addWidget(new QLabel(QStringLiteral("至"), row));
    line->addWidget(DT_To);
    line->addWidget(CB_IgnoreFree);
    line->addStretch(1);
    Lab_Note = new QLabel(QStringLiteral("注：系统只查询“检定完毕”及“检后待修”的检定记录"), this);
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    // The note goes in front of whatever the navigation panel already holds. If the panel's layout
    // is not a box layout, the label still belongs to the window but is not placed in the panel.
    if (auto* layout = qobject_cast<QBoxLayout*>(PanelNav->layout()))
        layout->insertWidget(0, Lab_Note);
    makeFindRunQuery();
    connect(bbFind, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureMoneySummary::bbFindClick));
    DBGridEh1->setGridColumns(
        {SerialColumn(), PlanGridColumn(QStringLiteral("计量器具编号"), QStringLiteral("计量器具编号"), 120),
         PlanGridColumn(QStringLiteral("计量器具名称"), QStringLiteral("计量器具名称"), 160),
         PlanGridColumn(QStringLiteral("检定费用"), QStringLiteral("检定费用"), 90, Qt::AlignRight | Qt::AlignVCenter),
         PlanGridColumn(QStringLiteral("检定次数"), QStringLiteral("检定次数"), 80, Qt::AlignRight | Qt::AlignVCenter)});
    DBGridEh1->setDataSet(&ADS_Money);
    resize(720, 520);
}

void TFrm_MeasureMoneySummary::bbFindClick()
{
    // As in the result statistics, this ends an edit still open in another control before the
    // dates are read.
    DT_From->setFocus();
    try {
        QVariantList params;
        // The builder fills params along with the text, and the two must go to setCommandText
        // together. Building comes before the close, so a failure there keeps the rows of the last
        // query.
        const QString sql =
            FeeStatisticsStatement(DT_From->date(), DT_To->date(),
                                   CB_IgnoreFree->isChecked(), LoginDataScope, params);
        ADS_Money.close();
        ADS_Money.setCommandText(sql, params);
        ADS_Money.open();
        SetMainDataSet(&ADS_Money);
    } catch (const std::exception& e) {
        ShowReadFailure(e, StatFailed);
    }
}

void ShowMeasureMoneySummary()
{
    ShowListWindow<TFrm_MeasureMoneySummary>(QStringLiteral("检定费用统计"), 0, 0,
                                             [](TFrm_MeasureMoneySummary& w) {
                                                 // The dataset is attached with no statement and not
                                                 // opened, so the window comes up without figures;
                                                 // bbFindClick supplies the statement.
                                                 w.SetMainDataSet(&w.ADS_Money);
                                             });
}

// ---- fee list ---------------------------------------------------------------------------------

TFrm_MeasureMoney::TFrm_MeasureMoney(QWidget* parent) : TFrm_StatisticsList(parent)
{
    FFormName = QStringLiteral("Frm_MeasureMoney");
    FModuleName = QStringLiteral("器具检定");
    FReportTitle = QStringLiteral("器具检定费用信息报表");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    ADS_MeasureMoney.setParent(this);
    bbFind->setVisible(false);
    QWidget* row = makeControlRow();
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    RzComboBox1 = new QComboBox(row);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox2 = new QComboBox(row);
    RzComboBox2->setObjectName(QStringLiteral("RzComboBox2"));
    // The months are added before the signals are connected below. The first item added to an
    // empty box changes its index from -1 to 0, which would otherwise start a read while the year
    // box is still empty.
    for (int m = 1; m <= 12; ++m)
        RzComboBox2->addItem(QString::number(m));
    RzComboBox2->addItem(ItemMeasureAllMonths);
    line->addWidget(new QLabel(QStringLiteral("录入年份："), row));
    line->addWidget(RzComboBox1);
    line->addWidget(new QLabel(QStringLiteral("录入月份："), row));
    line->addWidget(RzComboBox2);
    line->addStretch(1);
    Lab_Total = new QLabel(QStringLiteral("检定费用合计："), this);
    Lab_Total->setObjectName(QStringLiteral("Lab_Total"));
    if (auto* layout = qobject_cast<QBoxLayout*>(PanelNav->layout()))
        layout->insertWidget(0, Lab_Total);
    DBGridColumn name = PlanGridColumn(QStringLiteral("计量器具名称"), QStringLiteral("计量器具名称"), 160);
    // This footer counts the listed instruments. The column is built apart from the others because
    // PlanGridColumn is given no footer.
    name.footerType = FooterValueType::Count;
    DBGridEh1->setGridColumns(
        {SerialColumn(), PlanGridColumn(QStringLiteral("计量器具编号"), QStringLiteral("计量器具编号"), 120), name,
         PlanGridColumn(QStringLiteral("新检定费"), QStringLiteral("检定费"), 90, Qt::AlignRight | Qt::AlignVCenter)});
    DBGridEh1->setFooterVisible(true);
    // A change in either box reads the list again, so code that fills the boxes has to block their
    // signals, as ShowMeasureMoney does.
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBoxChange(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBoxChange(); }));
}

bool TFrm_MeasureMoney::RzComboBoxChange()
{
    const int year = RzComboBox1->currentText().toInt();
    // The entry for all months becomes 0, the other entries their own number: "3" gives 3. The
    // same year and month go to both the list and the total.
    const int month =
        RzComboBox2->currentText() == ItemMeasureAllMonths ? 0 : RzComboBox2->currentText().toInt();
    try {
        const QSqlDatabase db = ADS_MeasureMoney.connection();
        QVariantList params;
        const QString sql = FeeListStatement(db, year, month, LoginDataScope, params);
        ADS_MeasureMoney.close();
        ADS_MeasureMoney.setCommandText(sql, params);
        ADS_MeasureMoney.open();
        QVariantList totalParams;
        // The total has a statement and parameters of its own instead of being summed from the
        // grid. It takes the same year, month and scope as the list, and a change to one
        // statement's selection must be made to the other too.
        const QVariant total =
            SelectValue(db, FeeTotalStatement(db, year, month, LoginDataScope, totalParams), totalParams);
        Lab_Total->setText(QStringLiteral("检定费用合计：") +
                           FeeTotalText(total));
        // The rows have just been replaced, so the window's filter is applied to them again; its
        // result text is not used here.
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("数据检索发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void ShowMeasureMoney()
{
    ShowListWindow<TFrm_MeasureMoney>(QStringLiteral("检定费用查看"), 5, 1, [](TFrm_MeasureMoney& w) {
        const QDate today = Clock::today();
        {
            // Without the blockers, filling the boxes would start a read for each change of index,
            // the first with the first year of the list and January. They end with this block, so
            // later changes by the operator do reach RzComboBoxChange.
            const QSignalBlocker yearBlock(w.RzComboBox1);
            const QSignalBlocker monthBlock(w.RzComboBox2);
            w.RzComboBox1->addItems(FeeListYears(w.ADS_MeasureMoney.connection(), today.year()));
            // In a box that is not editable, setCurrentText selects a matching entry and does
            // nothing if there is none, so the list of years has to contain the current one.
            w.RzComboBox1->setCurrentText(QString::number(today.year()));
            w.RzComboBox2->setCurrentText(QString::number(today.month()));
        }
        w.SetMainDataSet(&w.ADS_MeasureMoney);
        // This is the one read at the start, in place of those blocked above. RzComboBoxChange has
        // already told the operator about a failure; the exception passes it on to ShowListWindow,
        // since this function returns nothing.
        if (!w.RzComboBoxChange())
            throw std::runtime_error("fee list");
    });
}

// ---- instruments per department -----------------------------------------------------------------

TFrm_ReportDeportItemCount::TFrm_ReportDeportItemCount(QWidget* parent) : TFrm_StatisticsList(parent)
{
    FModuleName = QStringLiteral("按部门对器具分组");
    FReportTitle = QStringLiteral("各部门器具数量汇总");
    ADS_Count.setParent(this);
    bbFind->setVisible(false);
    QWidget* row = makeControlRow();
    auto* line = static_cast<QHBoxLayout*>(row->layout());
    CB_State = new QComboBox(row);
    CB_State->setObjectName(QStringLiteral("CB_State"));
    CB_State->setMinimumWidth(120);
    Btn_Query = new QPushButton(QStringLiteral("查询"), row);
    Btn_Query->setObjectName(QStringLiteral("Btn_Query"));
    line->addWidget(new QLabel(QStringLiteral("器具状态："), row));
    line->addWidget(CB_State);
    line->addWidget(Btn_Query);
    line->addStretch(1);
    connect(Btn_Query, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ReportDeportItemCount::Btn_QueryClick));
    // The columns depend on the departments found, so there are none until Btn_QueryClick sets
    // them.
    DBGridEh1->clearGridColumns();
}

void TFrm_ReportDeportItemCount::Btn_QueryClick()
{
    try {
        const QSqlDatabase db = ADS_Count.connection();
        // The pivot has one name per row, one department per column and in counts[r] the numbers
        // of row r. These must follow the order of departs, because everything below matches them
        // by position.
        const DepartCountPivot pivot = DepartmentItemCount(db, CB_State->currentText(), LoginDataScope);
        // The columns are data: a field per department under a name of our
        // own, the department's name as its title.
        QStringList fields{QStringLiteral("计量器具名称")};
        // The cast makes each department column an integer field. With departments A and B the
        // fields are 计量器具名称, d1 and d2; with none, the name stands alone.
        for (int i = 0; i < pivot.departs.size(); ++i)
            fields << QStringLiteral("CAST(0 AS integer) as d%1").arg(i + 1);
        ADS_Count.close();
        // The rows added below are counts and not records of 器具库. The table only lends the name
        // field's type, and the condition that is never true keeps its own records out.
        ADS_Count.setLocalOnly(true);
        ADS_Count.setCommandText(QStringLiteral("select %1 from 器具库 where 1<>1")
                                     .arg(fields.join(QStringLiteral(", "))));
        ADS_Count.open();
        QList<QVariantList> rows;
        for (int r = 0; r < pivot.names.size(); ++r) {
            // The name fills the first field and the counts d1, d2 and so on. For X with the
            // counts 3 and 0 the row is X, 3, 0.
            QVariantList v{pivot.names[r]};
            for (qint64 n : pivot.counts[r])
                v << n;
            rows << v;
        }
        ADS_Count.appendRows(rows);
        ADS_Count.first();
        QList<DBGridColumn> columns{SerialColumn()};
        auto centred = [](const QString& field, const QString& title) {
            DBGridColumn c = PlanGridColumn(field, title, 120, Qt::AlignCenter);
            c.titleBold = true;
            return c;
        };
        columns << centred(QStringLiteral("计量器具名称"), QStringLiteral("计量器具名称"));
        // The numbering has to match the field list above: index 0 is d1 there and here. If one
        // changed alone, the columns would look for fields that do not exist.
        for (int i = 0; i < pivot.departs.size(); ++i)
            columns << centred(QStringLiteral("d%1").arg(i + 1), pivot.departs[i]);
        DBGridEh1->setGridColumns(columns);
        SetMainDataSet(&ADS_Count);
    } catch (const std::exception& e) {
        ShowReadFailure(e, QStringLiteral("查询发生未知异常，请重新启动软件"));
    }
}

void ShowReportDepartItemCount()
{
    ShowListWindow<TFrm_ReportDeportItemCount>(
        QStringLiteral("按部门统计器具数量"), 0, 0, [](TFrm_ReportDeportItemCount& w) {
            // Nothing is connected to CB_State, so filling it starts no query. The first state is
            // preselected and the dataset stays closed until the operator presses Btn_Query.
            w.CB_State->addItems(DepartCountStates(w.ADS_Count.connection()));
            w.CB_State->setCurrentIndex(0);
            w.SetMainDataSet(&w.ADS_Count);
        });
}

} // namespace kelvora
