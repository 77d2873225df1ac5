#pragma once

#include "core/fieldtable.h"
#include "core/gridtools.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbgrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace kelvora {

// The value inputs the search and the batch edit switch between by the
// kind of the chosen column.
struct ColumnValueInputs
{
    QLineEdit* Edt_Text = nullptr;
    QComboBox* CB_Bool = nullptr;
    QDateEdit* DTP_Date = nullptr;
    QComboBox* CBB_List = nullptr;
    void build(QWidget* parent, QGridLayout* layout, int row, int column);
    // Shows only the given input.
    void show(QWidget* input);
};

// "表格查询": moves the grid to the next row whose column matches a value.
class TFrm_PubLookUp9 : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_PubLookUp9(QWidget* parent = nullptr);

    // Loads the module's columns offered for the search (all, or the listed
    // ones in the list's order). Throws DbError.
    void LoadColumns(const QString& module, const std::optional<QStringList>& fields);
    void CB_CaptionChange(int index);
    void Btn_OKClick();    // 查询&Q
    void RzBitBtn1Click(); // 下一个&N

    QLabel* Lab_Caption;
    QComboBox* CB_Caption;
    QComboBox* CB_Field; // hidden: the column names
    QComboBox* CB_Way;
    ColumnValueInputs inputs;
    QCheckBox* CB_Check;
    QPushButton* Btn_OK;
    QPushButton* RzBitBtn1;
    QPushButton* Btn_Cancel;

    QPointer<DBGridEh> FGrid;
    QString FValueKind;
    QList<FieldTableRow> FRows;

private:
    bool search();
};

// "排序": which columns the module's saved sort uses, and their direction.
class TFrm_PubSort : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_PubSort(QWidget* parent = nullptr);
    void FormCreate() override;
    void Btn_OKClick();
    void Btn_CancelClick();

    QLabel* Lab_Caption;
    DBGridEh* DBGridEh2;
    DataSet ADS_Master;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QString FResult = QStringLiteral("-1");

protected:
    bool FormKeyDown(QKeyEvent* event) override;
};

// "批量修改数据": one value into one column of every row the list shows.
class TFrm_PubBatchEditForEh : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_PubBatchEditForEh(QWidget* parent = nullptr);

    // Throws DbError.
    void LoadColumns(const QString& module);
    void CB_CaptionChange(int index);
    void CBB_ListChange(int index);
    void Btn_OKClick();
    void Btn_CancelClick();

    QLabel* Lab_Caption;
    QProgressBar* PB;
    QComboBox* CB_Caption;
    QComboBox* CB_Field; // hidden: the column names
    ColumnValueInputs inputs;
    QLabel* Lab_Warning;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

    QPointer<QWidget> FOwnerForm;
    QPointer<DBGridEh> FGrid;
    QString FValueKind;
    DictionaryRows FDic;
    QList<FieldTableRow> FRows;
    // The chosen column's code siblings, when it holds such a copy.
    std::optional<BatchCopyColumns> FCopy;

protected:
    bool FormKeyDown(QKeyEvent* event) override;
};

// The show routines the list base calls.
void ShowGridSearch(DBGridEh* grid, const QString& module);
void ShowGridSearchFields(DBGridEh* grid, const QString& module, const QString& fields);
// "-1" when cancelled, otherwise empty: the list then applies the saved sort.
void ShowSortSetting(const QString& module, QString& result);
void ShowBatchEditColumn(DBGridEh* grid, const QString& module, QWidget* owner, QString& result);

} // namespace kelvora
