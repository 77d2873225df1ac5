#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

namespace kelvora {

class DbError;

// "培训商": the training companies.
class TFrm_TrainingCompany : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingCompany(QWidget* parent = nullptr);
    void bbAddClick();
    void bbEditClick();

    DataSet ADS_Company;
};

// "培训讲师": the teachers, grouped by company in the tree; the tick box
// "内部讲师" shows the company's own teachers only.
class TFrm_TrainingTeachers : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingTeachers(QWidget* parent = nullptr);
    void SetSearchPanelKind(int kind) override;
    void TV_OtherOpationClick() override;
    void bbAddClick();
    void bbEditClick();
    void CB_InnerClick();

    DataSet ADS_Teachers;
    QCheckBox* CB_Inner;
};

// "培训课件管理": the courseware, grouped by category; the categories are
// kept above the tree.
class TFrm_TrainingPlug : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_TrainingPlug(QWidget* parent = nullptr);
    void SetSearchPanelKind(int kind) override;
    void TV_OtherOpationClick() override;
    void bbAddClick();
    void bbEditClick();
    void Btn_AddTypeClick();
    void Btn_EditTypeClick();
    void Btn_DelTypeClick();

    DataSet ADS_Plug;
    QPushButton* Btn_AddType;
    QPushButton* Btn_EditType;
    QPushButton* Btn_DelType;

private:
    void loadTree();
    // A category command's database failure: a category deleted meanwhile
    // gives the changed-row text and the tree read again, any other the
    // command's own text.
    void categoryFailed(const DbError& e, const QString& failedText);
};

// The editors: each draws its number for a new record and keeps the pinyin
// code of its name.
class TFrm_TrainingCompanyEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingCompanyEdit(QWidget* parent = nullptr);
    void CheckBeforeSave(QString& result) override;

    DbEdit* Edt_Number;
    DbEdit* Edt_Name;
    DbEdit* Edt_Contact;
    DbEdit* Edt_Phone;
    DbEdit* Edt_Email;
    DbEdit* Edt_Brand;
    DbEdit* Edt_Web;
    DbMemo* Memo_Intro;
    DbMemo* Memo_Remark;

private:
    void bindControls();
};

class TFrm_TrainingTeachersEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingTeachersEdit(QWidget* parent = nullptr);
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;
    // The company picked, as stored at the save (its name copied from it).
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    void Edt_CompanyButtonClick();

    QString FPresetCode, FPresetName; // the company chosen in the list's tree

    DbEdit* Edt_Number;
    DbEdit* Edt_Name;
    DbComboBox* Cmb_Sex;
    DbEdit* Edt_Title;
    DbEdit* Edt_Unit;
    DbEdit* Edt_Phone;
    DbEdit* Edt_Email;
    DbCheckBox* CB_Inner;
    DbButtonEdit* Edt_Company;
    DbMemo* Memo_Remark;

private:
    void bindControls();
};

class TFrm_TrainingPlugEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_TrainingPlugEdit(QWidget* parent = nullptr);
    void InitNewRecord(QString& result) override;
    void CheckBeforeSave(QString& result) override;
    // The category picked, as stored at the save (its name copied from it).
    void BeforePostCheck(DataSet* dataSet, QString& result) override;
    void Edt_TypeButtonClick();
    void Btn_BrowseClick();
    void Btn_OpenClick();

    QString FPresetCode, FPresetName; // the category chosen in the list's tree

    DbEdit* Edt_Number;
    DbEdit* Edt_Name;
    DbButtonEdit* Edt_Type;
    DbEdit* Edt_Path;
    QPushButton* Btn_Browse;
    QPushButton* Btn_Open;
    DbMemo* Memo_Remark;

private:
    void bindControls();
};

// The main window's commands.
void ShowTrainingCompany();
void ShowTrainingTeachers();
void ShowTrainingPlug();

} // namespace kelvora
