#pragma once

#include "calibration/measureplan.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <optional>

namespace kelvora {

// What a plan or statistic editor hands back: status "0" when it saved.
struct PlanEditResult
{
    QString status = QStringLiteral("-1");
    PlanmyTreeNodeData node;
};

// The shape the plan window and the rate window share: a tree of named
// date ranges on the left (root: the company's short name), the selected
// node's generated rows in DBGridEh2, and below them the drill-down list
// DBGridEh3 with its tools. Add, add below, modify and delete keep the tree
// in step; a deletion takes the node's whole subtree and its rows in one
// transaction.
class TFrm_PlanTreeWindow : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    TFrm_PlanTreeWindow(PlanTable table, QWidget* parent = nullptr);
    ~TFrm_PlanTreeWindow() override;

    // The root and every node of the table below it; selects the root.
    void BuildPlanTree();
    // The selected node's record; null on the root or without a selection.
    const PlanmyTreeNodeData* SelectedNode() const;
    QTreeWidgetItem* RootNode() const { return FRoot; }

    // Buttons stay enabled whatever the grid holds.
    void UpdateToolButtons() override {}

    void bbAddClick();
    void dxBarLargeButton1Click();
    void bbEditClick();
    void bbDelClick() override;
    virtual void bbGenerateClick() = 0;

    // The drill-down tools.
    void Btn_ItemDetailClick();
    void DetailExport(const QString& kind);
    void Btn_DetailPrintClick();

    QAction* dxBarLargeButton1; // 增加子计划
    DataSet ADS_DepartYear;
    DataSet ADS_Detail;
    DBGridEh* DBGridEh2;
    DBGridEh* DBGridEh3;
    QWidget* Pan_Bottom;
    QLabel* Lab_Hint;
    QList<QToolButton*> RzRapidFireButtons; // 1月 … 12月, then 全部
    QWidget* Pan_Detail;
    QPushButton* Btn_ItemDetail;
    QPushButton* Btn_DetailExport;
    QPushButton* Btn_DetailPrint;
    QString FDetailSuffix;

protected:
    void FormClose() override;
    // Opens the editor for a new node (adding) below parid, or for the node
    // sysid; the saved values or a status other than "0".
    virtual PlanEditResult EditNode(const QString& caption, bool adding, qint32 parid,
                                    qint32 sysid) = 0;
    virtual QString AddCaption() const = 0;
    virtual QString AddChildCaption() const = 0;
    virtual QString EditCaption() const = 0;
    virtual QString DeleteQuestion() const = 0;
    // After the tree changed its selection away from a shown node.
    virtual void ClearRows();

    void addNode(QTreeWidgetItem* parent, const PlanmyTreeNodeData& data);
    QSqlDatabase connection() const;

    PlanTable FTable;
    QTreeWidgetItem* FRoot = nullptr;
    QHash<QTreeWidgetItem*, PlanmyTreeNodeData> FNodes;
};

// "年度（月、周）检定计划": the operator's plans and their month tables.
class TFrm_MeasurePlanNew : public TFrm_PlanTreeWindow
{
    Q_OBJECT
public:
    explicit TFrm_MeasurePlanNew(QWidget* parent = nullptr);

    void TV_OtherOpationClick() override;
    void bbGenerateClick() override;
    void GridDblClick() override;
    // "1月" … "12月" (month) and "全部" (0).
    void RzRapidFireButtonClick(int month);

    // The reports over the plan and its month table.
    void PlanReport(bool design);
    void YearMonthReport(const QString& name, bool design);

    QMenu* PrintMenu;
    QAction *bbPlanReport, *bbPlanReportDesign, *bbYearReport, *bbYearReportDesign, *bbMonthReport,
        *bbMonthReportDesign;

protected:
    PlanEditResult EditNode(const QString& caption, bool adding, qint32 parid, qint32 sysid) override;
    QString AddCaption() const override { return QStringLiteral("增加检定计划"); }
    QString AddChildCaption() const override { return QStringLiteral("增加检定计划"); }
    QString EditCaption() const override { return QStringLiteral("修改检定计划"); }
    QString DeleteQuestion() const override { return QStringLiteral("确实要删除此计划吗？"); }

private:
    bool showPlanRows(const QString& code);
    void openDetail(const std::optional<QString>& departCode, int year, int month);
};

// The plan editor: one row of 检定计划表.
class TFrm_MeasurePlanEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_MeasurePlanEdit(QWidget* parent = nullptr);

    // The checks of a plan before it is stored, each focusing its box.
    void CheckBeforeSave(QString& result) override;

    DataSet ADS_Plan;
    DbDateEdit* DT_MakeDate;
    DbEdit* Edt_Maker;
    DbEdit* Edt_Code;
    DbEdit* Edt_Name;
    DbDateEdit* DT_Start;
    DbDateEdit* DT_End;
    DbEdit* Edt_Approver;
    DbEdit* Edt_ReportName;

private:
    void bindControls();
};

// The main window's command "年度检定计划".
void ShowMeasurePlanNew();
// The plan editor: new (below parid, or below sysid when parid is -1) or
// the operator's plan sysid.
PlanEditResult ShowMeasurePlanEdit(const QString& caption, bool adding, qint32 parid,
                                   qint32 sysid);

// Fills the shared parts of a plan or statistic editor's new row.
void InitPlanHeaderRow(DataSet& ds, qint32 parid);

} // namespace kelvora
