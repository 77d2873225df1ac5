#pragma once

#include "core/widgets/baseform.h"
#include "register/importdates.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace kelvora {

// "数据导入 特殊日期格式设定": the personnel import's dates by separators.
// The settings live in ImportSeparatorDateSettings (register/importdates.h).
class TFrm_GetExcelDateSet : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_GetExcelDateSet(QWidget* parent = nullptr);
    void FormCreate() override;

    void Chk_MonthClick();
    void Chk_DayClick();
    void Btn_TestClick();
    void Btn_SaveClick();

    QCheckBox* Chk_Year;
    QLineEdit* Edt_YearPrefix;
    QLineEdit* Edt_YearSeparator;
    QCheckBox* Chk_Month;
    QLineEdit* Edt_MonthSeparator;
    QCheckBox* Chk_Day;
    QLineEdit* Edt_MonthSubstitute;
    QLineEdit* Edt_DaySubstitute;
    QLineEdit* Edt_Sample;
    QPushButton* Btn_Test;
    QPushButton* Btn_Save;
    QPushButton* Btn_Close;

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    // The checks and the building; the settings the boxes give, or nothing
    // after a message.
    std::optional<SeparatorDateSettings> checked();
};

// "数据导入-特殊日期格式设定": the register import's dates by positions.
class TFrm_GetExcelDataSetNew : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_GetExcelDataSetNew(QWidget* parent = nullptr);
    void FormCreate() override;

    void Btn_TestClick();
    void Btn_SaveClick();
    void Btn_CloseClick();

    struct Part
    {
        QCheckBox* has;
        QLineEdit* start;
        QLineEdit* end;
        QLineEdit* substitute;
    };
    Part Year, Month, Day;
    QLineEdit* Edt_YearPrefix;
    QLineEdit* Edt_Sample;
    QPushButton* Btn_Test;
    QPushButton* Btn_Save;
    QPushButton* Btn_Close;

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    std::optional<PositionDateSettings> checked();
    PositionDateSettings fromBoxes() const;
};

void ShowGetExcelDateSet();
void ShowGetExcelDataSetNew();

} // namespace kelvora
