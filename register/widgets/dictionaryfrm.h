#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/dbgrid.h"
#include "register/dictionary.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QToolBar>

#include <optional>
#include <QTreeWidget>

namespace kelvora {

// What the dictionary tree keeps with a node.
struct DictionaryNodeData
{
    int sysid = 0;
    int parid = 0;
    QString name;
    QString group;
};

// "数据字典维护": the dictionary items in a tree, the selected item's values
// in a grid that is typed into, and the fill of an item from the register.
// A plain window: the common restyling does not apply. The SQL is in
// register/dictionary.h.
class TFrm_DataDictionary : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_DataDictionary(QWidget* parent = nullptr);
    ~TFrm_DataDictionary() override;

    void FormCreate();

    // Adds under parentNode the items whose parid is the given one.
    void LoadDictionaryTree(int parid, QTreeWidgetItem* parentNode);
    void TreeViewMainClick();
    void bbAddClick();
    void bbEditClick();
    void bbSaveClick();
    void bbDeleteClick();
    void bbCancelClick();
    void bbGenerateClick();

    static DictionaryNodeData NodeData(const QTreeWidgetItem* node);
    // The item whose values the grid shows, if one is selected.
    bool itemSelected() const;

    QToolBar* ToolBar;
    QAction* bbAdd;
    QAction* bbEdit;
    QAction* bbSave;
    QAction* bbDelete;
    QAction* bbCancel;
    QAction* bbGenerate;
    QAction* bbClose;
    QTreeWidget* TreeViewMain;
    QLabel* Lbl_Header;
    QLabel* Lbl_Hint;
    DBGridEh* DBGridValues;
    DataSet ADS_Values;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes a pending edit; a new row left blank is dropped. False when
    // the write failed (the operator was told).
    bool savePending();
    void openValues(const DictionaryNodeData& item);
    DictionaryNodeData m_item;
    bool m_closing = false;
};

// "计量器具种别": the instrument kinds, filtered by the category tree.
class TFrm_ItemClass : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_ItemClass(QWidget* parent = nullptr);

    void LoadOtherAttributeTree() override;
    void TV_OtherOpationClick() override;
    void bbAddClick();
    void bbEditClick();

    DataSet ADS_ItemClass;
};

// The kind editor.
class TFrm_ItemClassEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_ItemClassEdit(QWidget* parent = nullptr);

    // The category button: picks a value of the item 计量器具类别.
    void Edt_CategoryButtonClick();

    DbButtonEdit* Edt_Category;
    DbEdit* Edt_Kind;

private:
    void bindControls();
};

// The main window's command "数据字典管理".
void ShowDataDictionary();
// The kinds list.
void ShowItemClass();
// The kind editor's show routine: "0" after a save, else "-1".
// The 计量器具类别 value the operator picks from the dictionary; none when
// he picks nothing or the values cannot be read (he is told so).
std::optional<QString> PickItemCategory();

QString EditItemClass(QDialog* owner, DataSet* dataSet, const QString& title,
                      const QStringList& requiredFields, bool adding);

} // namespace kelvora
