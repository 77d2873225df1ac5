#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QToolButton>

namespace kelvora {

// "检验规范": the inspection norms, each of an instrument
// category of the dictionary.
class TFrm_Standard : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_Standard(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();

    DataSet ADS_Standard;
};

class TFrm_StandardEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_StandardEdit(QWidget* parent = nullptr);

    // Picks the category from the dictionary's values.
    void Edt_TypeButtonClick();
    void Btn_ClearTypeClick();

    DbEdit* Edt_Name;
    DbButtonEdit* Edt_Type;
    QToolButton* Btn_ClearType;
    DbEdit* Edt_Code;

private:
    void bindControls();
};

// The main window's command "检验规范管理".
void ShowStandard();
// The norm editor's show routine: "0" after a save, else "-1".
QString EditStandard(TFrm_Standard* list, DataSet* dataSet, const QString& title, bool adding,
                     int editType, const QStringList& requiredFields);
// The columns the norm editor requires, in the order it checks them.
QStringList StandardRequiredFields();

// "计量标准": the enterprise's measurement standards.
class TFrm_StandardManage : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_StandardManage(QWidget* parent = nullptr);

    void bbAddClick();
    void bbEditClick();

    DataSet ADS_StandardManage;
};

class TFrm_StandardMangeEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_StandardMangeEdit(QWidget* parent = nullptr);

    DbEdit* Edt_Number;
    DbDateEdit* Date_Valid;
    DbEdit* Edt_Name;
    DbEdit* Edt_Range;
    DbEdit* Edt_Uncertainty;
    DbEdit* Edt_Certificate;
    DbMemo* Memo_Text;

private:
    void bindControls();
};

// The main window's command "计量标准管理".
void ShowStandardManage();
// The standard editor's show routine: "0" after a save, else "-1".
QString EditStandardManage(TFrm_StandardManage* list, DataSet* dataSet, const QString& title,
                           bool adding, int editType, const QStringList& requiredFields);

} // namespace kelvora
