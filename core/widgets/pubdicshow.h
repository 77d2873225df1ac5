#pragma once

#include "core/dataset.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/dialogbases.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvora {

// "查找": the rows of a select statement to pick one from, with a search
// in one column; hands back the values of the chosen columns.
class TFrm_PubDicShow : public TFrm_BaseSelectDis
{
    Q_OBJECT
public:
    explicit TFrm_PubDicShow(QWidget* parent = nullptr);

    void Btn_OKClick() override;
    void RzButton1Click(); // 查找第一个
    void RzButton2Click(); // 查找下一个

    DataSet ADS_Select;
    DBGridEh* DBGridEh1;
    QLabel* Lab_SearchName;
    QLineEdit* RzEdit1;
    QPushButton* RzButton1;
    QPushButton* RzButton2;
    QString FSearchColumn;
    QStringList FReturnColumns;
    QStringList FReturnValues;

    // Opens the statement and builds one column per field.
    void OpenStatement(const QString& statement, const QVariantList& values);

private:
    void searchFrom(int recNo);
};

// Opens the lookup picker over the statement, whose operator values are
// bound ("?"). result is "-1" when cancelled (values untouched) or "0";
// then values[i] is the chosen row's value of returnColumns[i].
void PickFromSql(const QString& statement, const QVariantList& statementValues,
                 const QString& searchColumn, const QStringList& returnColumns, QString& result,
                 QStringList& values);

} // namespace kelvora
