#pragma once

#include "calibration/measureplan.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace kelvora {

// What a plan or statistic editor hands back: status "0" when it saved.
struct PlanEditResult
{
    QString status = QStringLiteral("-1");
    PlanmyTreeNodeData node;
};

// A designed grid column of the tree windows.
DBGridColumn PlanGridColumn(const QString& field, const QString& title, int width,
                            Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// A date column of a header row as "yyyy-MM-dd"; empty when blank.
QString PlanDateText(const DataSet& ds, const QString& field);

// How a tree window's rows are read, asked for and generated; each takes
// the node's code and the operator's scope (LoginDataScope).
struct PlanRowSteps
{
    QString (*statement)(QVariantList& params, const QString& code, const QString& scope);
    bool (*exist)(const QSqlDatabase& db, const QString& code, const QString& scope);
    int (*generate)(const QSqlDatabase& db, const QString& code, const QString& scope);
};

// The shape the plan window and the rate window share: a tree of named
// date ranges on the left (root: the company's short name), the selected
// node's generated rows in DBGridEh2, and below them the drill-down list
// DBGridEh3 with its tools. Add, add below, modify and delete keep the tree
// in step; a deletion takes the node's whole subtree and its rows in one
// transaction. "生成计划" asks before it replaces a node's rows; the print
// button's menu (PrintMenu) holds the window's reports.
class TFrm_PlanTreeWindow : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    TFrm_PlanTreeWindow(PlanTable table, const PlanRowSteps& steps, QWidget* parent = nullptr);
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
    // Generates the selected node's rows, asking first when it has some.
    void bbGenerateClick();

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
    QMenu* PrintMenu;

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
    // Said when a command needs a node and the root or nothing is selected.
    virtual QString ChooseNodeText() const = 0;
    // The question before the rows of the node captioned caption are replaced.
    virtual QString RegenerateQuestion(const QString& caption) const = 0;
    // After the tree changed its selection away from a shown node.
    virtual void ClearRows();

    // Re-opens the generated rows of the node code.
    void ShowRows(const QString& code);
    // The report name over the selected node and its rows (design: the
    // template designer).
    void NodeReport(const QString& name, bool design);

    void addNode(QTreeWidgetItem* parent, const PlanmyTreeNodeData& data);
    QSqlDatabase connection() const;

    PlanTable FTable;
    PlanRowSteps FSteps;
    QTreeWidgetItem* FRoot = nullptr;
    QHash<QTreeWidgetItem*, PlanmyTreeNodeData> FNodes;
};

// The words a header editor differs in.
struct PlanHeaderTexts
{
    QString title;     // the group box
    QString codeLabel; // "计划编号：" …
    QString nameLabel;
    QString dateLabel; // before the start date
    QString codeBlank; // the refusals of the save
    QString codeTaken;
    QString nameBlank;
};

// The header editor of a plan or statistic: one row of its table with
// 制作时间, 制作人, 计划编号, 计划名称, 开始日期 to 结束日期, 批准人 and
// 报表名称 in a four-column grid (Grid, for the boxes a window adds).
class TFrm_PlanHeaderEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    TFrm_PlanHeaderEdit(const PlanHeaderTexts& texts, QWidget* parent = nullptr);

    // The checks of a header before it is stored, each focusing its box.
    void CheckBeforeSave(QString& result) override;

    // The dataset the editor works on.
    virtual DataSet& HeaderRows() = 0;
    // Opens the row to edit (sysid below parid) or none for a new one.
    virtual void OpenHeaderRow(bool adding, qint32 parid, qint32 sysid) = 0;
    // After the row was put into the editor.
    virtual void HeaderRowStarted(bool adding) { Q_UNUSED(adding); }
    // The tree node of the saved row.
    virtual PlanmyTreeNodeData SavedNode() const;

    DbDateEdit* DT_MakeDate;
    DbEdit* Edt_Maker;
    DbEdit* Edt_Code;
    DbEdit* Edt_Name;
    DbDateEdit* DT_Start;
    DbDateEdit* DT_End;
    DbEdit* Edt_Approver;
    DbEdit* Edt_ReportName;

protected:
    // Whether another header holds code.
    virtual bool CodeTaken(const QString& code) = 0;
    QLabel* label(const QString& text);

    QGridLayout* Grid;

private:
    void bindControls();
    PlanHeaderTexts FTexts;
};

// The show routine of a header editor: new (below parid, or below sysid when
// parid is -1) or the node sysid. editor is null when it could not be made.
PlanEditResult RunPlanHeaderEdit(std::unique_ptr<TFrm_PlanHeaderEdit> editor,
                                 const QString& caption, bool adding, qint32 parid, qint32 sysid);

template <class T>
PlanEditResult ShowPlanHeaderEdit(const QString& caption, bool adding, qint32 parid, qint32 sysid)
{
    std::unique_ptr<T> editor;
    try {
        editor = CreateForm<T>();
    } catch (const std::exception&) {
        editor.reset();
    }
    return RunPlanHeaderEdit(std::unique_ptr<TFrm_PlanHeaderEdit>(editor.release()), caption,
                             adding, parid, sysid);
}

// The show routine of a tree window T: the generated rows are the main grid
// and the tree is read.
template <class T> void ShowPlanTreeWindow(const QString& caption)
{
    ShowListWindow<T>(caption, 4, 0, [](T& w) {
        w.SetMainGrid(w.DBGridEh2);
        w.SetMainDataSet(&w.ADS_DepartYear);
        w.BuildPlanTree();
    });
}

// Fills the shared parts of a plan or statistic editor's new row.
void InitPlanHeaderRow(DataSet& ds, qint32 parid);

} // namespace kelvora
