#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QCheckBox>
#include <QLabel>

namespace kelvora {

// "自定义项目": the user-defined register items. Adding one adds a column to
// 器具库, deleting one drops it with its data; the rules and the SQL are in
// shell/customitem.h.
class TFrm_CusItem : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_CusItem(QWidget* parent = nullptr);
    void bbAddClick();
    void bbEditClick();
    // Asks, then drops the column, its field-table row and the item.
    void bbDelClick() override;

    DataSet ADS_CusItem;
    QLabel* Lab_Note;
};

// An item: its caption and data type. The type of a stored item cannot
// change; the required flag is kept as stored.
class TFrm_CusItemEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_CusItemEdit(QWidget* parent = nullptr);
    void CheckBeforeSave(QString& result) override;

    DbEdit* Edt_Name;
    DbComboBox* CB_Type;
    DbCheckBox* CB_Required;

protected:
    void RecordLoaded(bool adding) override;

private:
    void bindControls();
};

void ShowCusItem();
QString ShowCusItemEdit(TFrm_CusItem* list, DataSet* dataSet, const QString& caption, bool edit,
                        bool append, const QStringList& requiredFields);

} // namespace kelvora
