#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "register/personnel.h"

#include <QAction>
#include <QToolButton>

namespace kelvora {

// A drop-down of a dictionary item's values: rebuilt from the data
// module's dictionary at every drop-down, one empty entry first.
class DictionaryComboBox : public DbComboBox
{
public:
    DictionaryComboBox(const QString& itemName, QWidget* parent = nullptr);
    // Rebuilds the entries; the shown value stays.
    void RefillItems();
    void showPopup() override;

private:
    QString m_itemName;
};

// "人员管理": the persons within the operator's department scope.
class TFrm_Customerinfo : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_Customerinfo(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();

    DataSet ADS_Customer;
};

// The person editor: the department from the department tree, the number
// from the numbering, the pinyin code computed on every save.
class TFrm_CustomerInfoEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_CustomerInfoEdit(QWidget* parent = nullptr);

    void CheckBeforeSave(QString& result) override;
    // The department picked, as stored at the save.
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    // A renumbered or renamed person's copies follow him.
    void AfterSaveHook(QString& result) override;

    void Edt_DepartButtonClick();
    void Btn_ClearDepartClick();
    // Draws a number into the number box; only into an empty one unless
    // replace.
    void GenerateNumber(bool replace);

    DbButtonEdit* Edt_Depart;
    QToolButton* Btn_ClearDepart;
    DbEdit* Edt_Name;
    DbEdit* Edt_Number;
    DbEdit* Edt_Speciality;
    DictionaryComboBox* Cmb_Post;
    DbEdit* Edt_Mobile;
    DictionaryComboBox* Cmb_Title;
    DbEdit* Edt_Education;
    DbDateEdit* Date_Join;
    DbEdit* Edt_NativePlace;
    DbEdit* Edt_Address;
    DbEdit* Edt_IdCard;
    DictionaryComboBox* Cmb_Category;
    DbComboBox* Cmb_Sex;
    DbEdit* Edt_HomePhone;
    DbRichEdit* Memo_Remark;
    DbEdit* Edt_Email;
    QAction* act_GenerateNumber;
    QAction* act_ReplaceNumber;
    QAction* act_AutoIdSet;

private:
    void bindControls();
};

// The main window's command "人员管理".
void ShowCustomerInfo();
// The person editor's show routine: "0" after a save, else "-1".
QString EditCustomerInfo(TFrm_Customerinfo* list, DataSet* dataSet, const QString& title,
                         bool adding, int editType, const QStringList& requiredFields);

} // namespace kelvora
