#pragma once

#include "core/dberror.h"
#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbgrid.h"

#include <QAction>
#include <exception>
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

// The generic tools a list opens over its grid and module name. The
// framework's own (search, advanced query, batch edit, sort, column layout,
// print fields, preview) are there from the start; the others are
// installed by the part of the system that builds them. A tool that is not
// there tells the operator so.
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
    // The read-only view of one record of a table (a calibration, repair or
    // loan in the register's history pages); false when no view is known.
    std::function<bool(const QString& table, const QVariant& id)> browseRecord;
    // The grid search and the advanced query over the given columns only
    // (the record picker's statement names them).
    std::function<void(DBGridEh* grid, const QString& module, const QStringList& columns)>
        gridSearchFields;
    std::function<std::optional<std::pair<DataFilter, QString>>(const QString& module,
                                                                const QStringList& columns)>
        advancedQueryFields;
};
ListTools& ListToolHooks();

// The text a command shows while its window is not built yet.
QString NotYetProvidedText();

// The tags of the list base's commands: the operation codes a role's deny
// list names for the list's function (FunctionItem.OperatingCode). Up to 27
// they are the codes of the register list's catalogue, which tags 28 to 31
// with none; a window whose function numbers its operations otherwise tags
// its commands again (SetCommandTag) before FormCreate. Every code a
// reader's shown command carries has its catalogue row. The drop-down
// groups 查询 and 导出 have no code of their own and follow their items;
// 关闭 is never denied.
enum ListOperation : int
{
    OpNone = 0,
    OpItemDetails = 1,
    OpAdd = 2,
    OpCopyAdd = 3,
    OpEdit = 4,
    OpDelete = 5,
    OpBatchDelete = 6,
    OpShowAll = 7,
    OpSelectAll = 8,
    OpBatchEdit = 9,
    OpBatchCount = 11,
    OpLayout = 13,
    OpSimpleQuery = 14,
    OpAdvancedQuery = 15,
    OpToExcel = 16,
    OpToWord = 17,
    OpToTxt = 18,
    OpToHtml = 19,
    OpPreviewReport = 20,
    OpEditReport = 21,
    OpPrintFields = 22,
    OpSort = 28,
    OpPrint = 29,
    OpPictures = 30,
    OpSelect = 31,
};

// A command's tag (its operation code, 0 for none), kept as the action's data.
void SetCommandTag(QAction* action, int code);
int CommandTag(const QAction* action);

// Applies the current role's denied operations of a function to a window:
// every command (QAction) of the window whose tag the role denies is
// hidden, and so is a drop-down group or submenu all of whose items are
// hidden. A hidden command runs from nowhere: the tool bar, the context
// menu and the double click share it. An empty function name denies
// nothing. Rights come from what the login loaded (OperationAllowed).
void ApplyOperationRights(const QString& functionName, QWidget* window);

// One row of a batch delete, chosen by its key: removes it, or throws the
// DbError of RowChangedSqlError when the dataset no longer holds it, so a
// batch never reports a row deleted that was not. Other failures of the
// delete throw as DataSet::remove does.
void RemoveChosenRow(DataSet& ds, const QVariant& key);
// The first half of RemoveChosenRow: makes the chosen row current, or throws
// as it does.
void LocateChosenRow(DataSet& ds, const QVariant& key);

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
    // ApplyFilter for the tree, tab and box handlers: an error leaves the
    // list as it was, without a message.
    void applyFilterSafely();
    // Fills a tree from the database; a failed read leaves it empty and
    // tells the operator, and the list still opens.
    void readTree(const std::function<void()>& fill);
    virtual void LoadOtherAttributeTree();
    virtual void ShowRecordCount();

    // Hides the separators that would stand next to each other or at an
    // end once commands are hidden.
    void TidyToolBar();

    // The grid the tools, the context menu and the double click act on
    // (DBGridEh1 until a window names another).
    void SetMainGrid(DBGridEh* grid);
    void SetQuickSearch(int flag);
    void SetMainDataSet(DataSet* dataSet);

    // Reads the list again, after an editor closed, and returns to the
    // record with the key (the current record's when none is given); the
    // filter and the sort stay. A failure shows its message and returns
    // false. A row the operator edits in the main grid is saved first
    // (SavePendingEdit); false, with the list as it was, when it stays in edit.
    bool ReloadList(const QVariant& key = {});
    // Saves what the operator typed into a main grid that edits in place,
    // before the window closes, re-reads or runs a command: false when the
    // row could not be written and the operator kept it.
    bool SavePendingEdit();

    // Handlers of the commands.
    virtual void bbDelClick();
    // Deletes the current row of the list's dataset, inside the savepoint
    // of 删除 or of the batch delete. A list whose rows own rows of other
    // tables deletes those here too, so both commands take them along.
    // A list whose delete has a rule checks it here again, after the
    // confirmation, by the row as stored (StoredRows), and throws
    // SaveRefused with its text when the rule refuses: nothing is deleted.
    virtual void RemoveCurrentRow(DataSet& ds);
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
    // "预览报表" and "编辑报表": a list that prints a report template
    // overrides them (core/widgets/reportview.h). The base's preview opens
    // the grid search, as the context menu's 预览报表 always did; its edit
    // does nothing.
    virtual void bbPreviewRepClick();
    virtual void bb_EditRepClick();
    void bbExportClick(const QString& kind);
    void bbitemopationClick();
    void bbselectallClick();
    void bbExitClick();
    void TV_ItemTypeClick();
    // The other-attributes tree's click; a list whose tree holds other
    // nodes filters them its own way.
    virtual void TV_OtherOpationClick();
    void TV_MasterClick();
    void PageControl_SearchChange(int index);
    void RzEdit1Change();
    void SE_FroChange(int value);
    // The main grid's double click: 修改 when it can run; a list whose double
    // click means something else overrides it.
    virtual void GridDblClick();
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
    // The function whose denied operations FormCreate applies (the
    // FunctionName of FunctionLogin); set by the descendant's constructor.
    QString FRightsFunction;
    // The main grid keeps the columns the window designed: the show routine
    // does not lay it out from the field table (a grid of figures, not of a
    // module's rows).
    bool FDesignedGrid = false;

protected:
    void FormShow() override;
    void FormClose() override;
    bool FormCloseQuery() override;

private:
    void buildActions();
    QList<QMetaObject::Connection> m_dataSetHooks;
    QList<QMetaObject::Connection> m_gridHooks;
    // The commands that save a pending grid row before they run.
    QList<QPointer<QAction>> m_commands;
    bool m_commandStopEnds = false;
};

// The show routine every list unit follows: makes the window (make), opens
// its dataset, sets its module and title, lays out its grid from the field
// table, builds its trees and shows it modally. prepare opens the dataset
// and sets the window's own fields; it runs before the layout. Everything,
// the window's creation included, runs inside the error guard: a failure
// shows the caption + "创建失败，请重新启动软件后重试。" and returns "-1";
// otherwise "0".
using ListWindowMaker = std::function<std::unique_ptr<TFrm_BaseMaster>()>;
QString ShowListWindow(const ListWindowMaker& make, const QString& caption, int searchPanelKind,
                       int quickSearch, const std::function<void(TFrm_BaseMaster&)>& prepare);

// The same for a list class T, created with CreateForm<T>().
template <class T>
QString ShowListWindow(const QString& caption, int searchPanelKind, int quickSearch,
                       const std::function<void(T&)>& prepare)
{
    return ShowListWindow([] { return std::unique_ptr<TFrm_BaseMaster>(CreateForm<T>()); }, caption,
                          searchPanelKind, quickSearch,
                          [&prepare](TFrm_BaseMaster& w) {
                              if (prepare)
                                  prepare(static_cast<T&>(w));
                          });
}

} // namespace kelvora
