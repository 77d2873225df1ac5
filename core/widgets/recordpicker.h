#pragma once

#include "core/dataset.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/dialogbases.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <array>

namespace kelvora {

// What a picker picks: its caption, the title of the picked rows, the
// quick search's label and the columns its three quick searches look in
// (by pinyin, by name, by number).
struct PickSubject
{
    QString caption;
    QString pickedTitle;
    QString searchLabel;
    QString pinyinColumn;
    QString nameColumn;
    QString numberColumn;
    // Instruments offer their class and attribute trees and the queries by
    // department of use or of loan; other rows do not.
    bool instruments = true;

    // Instruments of 器具库 (the default).
    static PickSubject Instruments();
    // Persons of 人员管理.
    static PickSubject Persons();
    // Employees of 员工表.
    static PickSubject Employees();
};

// Picks any number of rows (instruments, persons) of a select statement
// into a dataset of the caller: the candidates on top ("查询结果"), the
// picked rows below ("已选择器具"), buttons that move one or all rows down
// or back up. The candidates are a local copy of the statement's result;
// the class tree, the other-attribute tree (with the workflow states), the
// quick search, the grid search, the advanced query and the department
// queries narrow them by filters of values (core/recordpick.h holds the
// rules).
class TFrm_PubCustomerSel : public TFrm_BaseSelectDis
{
    Q_OBJECT
public:
    explicit TFrm_PubCustomerSel(QWidget* parent = nullptr);

    // Names what is picked: the captions and the quick search's columns.
    void SetSubject(const PickSubject& subject);
    // Loads the trees, opens the candidates (the statement with its values
    // bound) and lays out both grids; the picked rows go to target.
    void Prepare(const QString& statement, const QVariantList& values, DataSet* target);

    // The non-empty filter parts joined become the candidates' filter.
    virtual void ApplyFilter(QString& result);

    void Btn_OKClick() override;
    void RzBmpButton1Click(); // ↓选择单个
    void RzBmpButton2Click(); // ↓↓选择全部
    void RzBmpButton3Click(); // ↑移除单个
    void RzBmpButton4Click(); // ↑↑移除全部
    void TV_ItemTypeClick();
    void TV_OtherOpationClick();
    void RzEdit1Change();
    void RzRadioButton1Click();
    void RzBitBtn1Click(); // 显示全部
    void N1Click();        // 简单查询
    void N2Click();        // 高级查询
    void N3Click();        // 按借用部门查询
    void N4Click();        // 按使用部门查询
    void PageControl_SearchChange(int index);

    QTabWidget* PageControl_Search;
    QTreeWidget* TV_ItemType;
    QTreeWidget* TV_OtherOpation;
    QGroupBox* RzGroupBox1;
    QLabel* Label1;
    QRadioButton* RzRadioButton1;
    QRadioButton* RzRadioButton2;
    QRadioButton* RzRadioButton3;
    QLineEdit* RzEdit1;
    QPushButton* RzBitBtn1;
    QToolButton* RzMenuButton1;
    QMenu* PopupMenu1;
    QAction *N1, *N2, *N3, *N4;
    QGroupBox* RzGroupBox2;
    DBGridEh* DBGridEh1;
    QPushButton* RzBmpButton1;
    QPushButton* RzBmpButton2;
    QPushButton* RzBmpButton3;
    QPushButton* RzBmpButton4;
    QGroupBox* RzGroupBox3;
    DBGridEh* DBGridEh2;

    DataSet ADS_Select;
    QStringList FOtherItems;
    QPointer<DataSet> FTarget;
    QString FStatement;
    // 0 class tree, 1 other-attribute tree, 3 quick search.
    std::array<DataFilter, 5> FFilterParts;

protected:
    void FormClose() override;

private:
    void layOutGrids();
    void applyFilterSafely();
    // Moves rows from one side to the other; false (with the message) when
    // they could not be copied.
    bool moveRows(DataSet& from, DataSet& to, const QList<int>& recNos);
    void departmentQuery(const QString& levelColumn);
};

// Opens the picker over the statement (its values bound) and leaves the
// picked rows in target, posted, whatever the result: "0" when the operator
// confirmed with at least one picked row, "-1" otherwise. The target is a
// local dataset (DataSet::setLocalOnly) whose fields carry the names of the
// statement's columns that are to be copied; the lower grid shows its field
// of the same index as each candidate column.
void PickRecords(const QString& statement, DataSet* target, QString& result,
                 const QVariantList& values = {},
                 const PickSubject& subject = PickSubject::Instruments());

} // namespace kelvora
