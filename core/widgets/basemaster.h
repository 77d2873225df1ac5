#pragma once

#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbgrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <optional>

namespace kelvora {

// The generic tools a list opens over its grid and module name. Each is
// installed by the part of the system that builds it; a tool that is not
// there yet tells the operator so.
struct ListTools
{
    std::function<void(DBGridEh* grid, const QString& module)> gridSearch;
    // Hands back the filter and the sort, or nothing when cancelled.
    std::function<std::optional<std::pair<DataFilter, QString>>(const QString& module,
                                                                const QString& formName)>
        advancedQuery;
    std::function<void(DBGridEh* grid, const QString& module)> batchEditColumn;
    // Returns false when the operator cancelled.
    std::function<bool(const QString& module)> sortSetting;
    std::function<void(const QString& module, DataSet* dataSet, DBGridEh* grid)> adjustLayout;
    std::function<void(const QString& module, DataSet* dataSet, const QString& title)>
        printFieldChoice;
    std::function<void(DBGridEh* grid, const QString& title)> gridPreview;
    std::function<void(const QString& instrumentNo)> browseItemMaster;
};
ListTools& ListToolHooks();

// The text a command shows while its window is not built yet.
QString NotYetProvidedText();

// The base of every list window: a tool bar whose commands the grid's
// context menu mirrors (one set of actions: a hidden or disabled command
// can be run from nowhere), a grid over one dataset of the shared
// connection, a left panel with up to three navigation trees, a quick
// search, a record counter and frozen columns. The trees and the quick
// search make filter parts of values, joined into the dataset's filter.
class TFrm_BaseMaster : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_BaseMaster(QWidget* parent = nullptr);
    ~TFrm_BaseMaster() override;

    void FormCreate() override;

    // 1 … 5: the operations descendants override.
    virtual void SetSearchPanelKind(int kind);
    virtual void UpdateToolButtons();
    virtual void ApplyFilter(QString& result);
    virtual void LoadOtherAttributeTree();
    virtual void ShowRecordCount();

    // Hides the separators that would stand next to each other or at an
    // end once commands are hidden.
    void TidyToolBar();

    void SetMainGrid(DBGridEh* grid);
    void SetQuickSearch(int flag);
    void SetMainDataSet(DataSet* dataSet);

    // Handlers of the commands.
    virtual void bbDelClick();
    void bbRefreshClick();
    void bbCopyAddClick();
    void bbBatchDeleteClick();
    void bbBatchEditClick();
    void bbDesktopClick();
    void bblistfindClick();
    void bbListFilterClick();
    void bbsortClick();
    void bbPrintClick();
    void bb_PrintSelClick();
    void bbExportClick(const QString& kind);
    void bbitemopationClick();
    void bbselectallClick();
    void bbExitClick();
    void TV_ItemTypeClick();
    void TV_OtherOpationClick();
    void TV_MasterClick();
    void PageControl_SearchChange(int index);
    void RzEdit1Change();
    void SE_FroChange(int value);
    void GridDblClick();
    void TB_FirstClick();
    void TB_PriorClick();
    void TB_NextClick();
    void TB_LastClick();

    // The tool bar's commands, shared with the context menu.
    QToolBar* dxBarManager1;
    QAction *bbSelect, *bbAdd, *bbEdit, *bbDel, *bbRefresh, *bbFind, *bblistfind, *bbListFilter,
        *bbFilter, *bbPrint, *bbExit, *bbCopyAdd, *bbToExcel, *bbToExcelNew, *bbToWord, *bbToTxt,
        *bbToHtml, *bbDesktop, *bbBatchEdit, *dxBarLargeButtonPic, *bbBatchDelete, *Btn_BatchCount,
        *bbselectall, *bbitemopation, *bbsort, *bbPreviewRep, *bb_EditRep, *bb_PrintSel;
    QMenu* AdvPopupMenu1;

    QWidget* SizePanel_Left;
    QTabWidget* PageControl_Search;
    QTreeWidget* TV_ItemType;
    QTreeWidget* TV_OtherOpation;
    QTreeWidget* TV_Master;
    DBGridEh* DBGridEh1;
    QWidget* Pan_FasterSearch;
    QRadioButton* RzRadioButton1;
    QRadioButton* RzRadioButton2;
    QRadioButton* RzRadioButton3;
    QLineEdit* RzEdit1;
    QWidget* PanelNav;
    QLabel* Lab_Count;
    QSpinBox* SE_Fro;
    QWidget* RzPanel5; // free for descendants, above the grid

    int FSearchPanelKind = 0;
    int FQuickSearch = 0;
    QPointer<DBGridEh> FMainGrid;
    QPointer<DataSet> FMainDataSet;
    QStringList FOtherItems;
    QString FFormName;
    QString FKeepSize;
    std::array<DataFilter, 5> FFilterParts;
    QString FModuleName;
    QString FDepartTable = QStringLiteral("部门表");
    QString FDepartNameField = QStringLiteral("departName");
    QString FDepartLevelField;
    QString FClassTable = QStringLiteral("器具分类");
    QString FClassNameField = QStringLiteral("分类名称");
    QString FClassCodeField = QStringLiteral("分类编号");
    QString FClassLevelField;
    QString FReportTitle;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void buildActions();
    void applyFilterSafely();
    QList<QMetaObject::Connection> m_dataSetHooks;
};

// The show routine every list unit follows: makes the window, opens its
// dataset, sets its module and title, lays out its grid from the field
// table, builds its trees and shows it modally. prepare opens the dataset
// and sets the window's own fields; it runs before the layout.
QString ShowListWindow(std::unique_ptr<TFrm_BaseMaster> window, const QString& caption,
                       int searchPanelKind, int quickSearch,
                       const std::function<void(TFrm_BaseMaster&)>& prepare);

} // namespace kelvora
