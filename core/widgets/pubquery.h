#pragma once

#include "core/advancedquery.h"
#include "core/datafilter.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>
#include <utility>

namespace kelvora {

// "通用查询": composes a filter and a sort order for a list from the columns
// the field table offers for querying, and saves and reopens such
// compositions by name (per operator and list). The answer is the filter
// as values and the sort clause; the caller applies them.
class TFrm_PubQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_PubQuery(QWidget* parent = nullptr);

    // Reads the offered columns (the restricted window: FFieldList's, in
    // its order). Throws DbError.
    void LoadColumns(const QString& table);

    void CB_StrChange(int index);
    void CB_ValueChange(int index);
    void CB_DateChange(int index);
    void RzButton5Click(); // 添加: text
    void RzButton6Click(); // 添加: number
    void RzButton7Click(); // 添加: date
    void RzButton1Click(); // 删除
    void RzButton2Click(); // 删除全部
    void RzButton9Click(); // 添加排序
    void RzButton8Click(); // 删除排序
    void RzButton3Click(); // 确定
    void RzButton4Click(); // 取消
    void Btn_QuestionClick(); // 保存
    void Btn_OpenClick();     // 打开

    // The condition rows of LV, in order.
    QList<QueryCondition> Conditions() const;
    void AddCondition(const QueryCondition& condition);
    QStringList SortEntries() const;

    QLabel* Lab_Caption;
    QTreeWidget* LV;
    QPushButton *RzButton1, *RzButton2;
    QComboBox *CB_Str, *CB_StrField, *CB1, *CBValueStr, *CB4;
    QLineEdit* Edt_Str;
    QPushButton* RzButton5;
    QComboBox *CB_Value, *CB_ValueField, *CB2, *CB5;
    QLineEdit* Edt_Value;
    QPushButton* RzButton6;
    QComboBox *CB_Date, *CB_DateField, *CB3, *CB6;
    QDateEdit* DTP_Date;
    QPushButton* RzButton7;
    QListWidget* LB_OrderBy;
    QComboBox *CB_OrderbyField, *CB_Orderby;
    QPushButton *RzButton9, *RzButton8;
    QPushButton *RzButton3, *RzButton4, *Btn_Question, *Btn_Open;

    // After 确定: the filter and the sort clause; none after 取消.
    std::optional<std::pair<DataFilter, QString>> FResultList;
    QString FModuleKey;
    std::optional<QStringList> FFieldList;
    QList<FieldTableRow> FColumns;

private:
    void addRow(const QString& kind, QComboBox* captions, QComboBox* fields, QComboBox* op,
                const QString& value, QComboBox* connector);
};

// The same window restricted to a list of columns.
class TFrm_PubQuerySelect : public TFrm_PubQuery
{
    Q_OBJECT
public:
    using TFrm_PubQuery::TFrm_PubQuery;
};

// Opens the advanced query over the table's queryable columns; the answer,
// or nothing when cancelled (or the window could not be made:
// "创建通用查询失败！"). An empty module name hides 保存 and 打开.
std::optional<std::pair<DataFilter, QString>> ShowAdvancedQuery(const QString& table,
                                                                const QString& module);
// The same restricted to the comma-separated columns, in that order.
std::optional<std::pair<DataFilter, QString>>
ShowAdvancedQueryFields(const QString& table, const QString& columns, const QString& module);

} // namespace kelvora
