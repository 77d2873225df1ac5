#pragma once

#include "calibration/duequery.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kelvora {

// "到期查询": the register's instruments whose valid-until date falls in a
// chosen window. Mode "0" stands alone and can make a notice of the result;
// mode "1" is a picker that hands the query's condition back.
class TFrm_QueryOutTime : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_QueryOutTime(QWidget* parent = nullptr);

    void SetMode(const QString& mode);
    // The panel as the operator left it.
    DueQueryInput PanelInput() const;
    // Builds and runs the query; status "-1" on failure (said to the
    // operator), else "0".
    void BuildDueQuery(QString& status);

    void Btn_QueryClick();
    void Btn_SelectClick(); // 确定选择
    void Btn_NoticeClick(); // 生成通知单

    // The condition the caller receives (mode "1" after 确定选择).
    DataFilter FCondition;
    QString FResult = QStringLiteral("-1");
    QString FMode = QStringLiteral("0");

    DataSet ADS_QueryOutTime;
    QRadioButton *RB0, *RB1, *RB2, *RB3, *RB4, *RB5;
    QLineEdit *Edt1, *Edt2, *Edt3;
    QDateEdit *RzDateTimePicker1, *RzDateTimePicker2, *DTP_OldBegin, *DTP_OldEnd;
    QCheckBox* CB1;
    QComboBox* CB_SField;
    QDateEdit *DTP_Begin, *DTP_End;
    QComboBox* RzComboBox1; // 器具维修检定状态
    QPushButton* Btn_Query;
    QAction *bbQuery, *bbSelectOk, *bbMakeNotice;

    // Where the show routine reads the result and the condition.
    QString* FResultSink = nullptr;
    DataFilter* FConditionSink = nullptr;
    QString* FSortSink = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The combined condition of the last successful query and the list's
    // filter parts.
    DataFilter combinedCondition(bool* normalOnly) const;
    DataFilter m_kept;
    DueQueryInput m_keptInput;
    bool m_hasKept = false;
};

// Shows the due query in the mode ("0" or "1") and returns its result
// text: "0" after 确定选择 (condition then holds the query's condition,
// without the operator's scope), "-1" otherwise.
// sort receives the order the operator gave the rows (a title click or
// 排序), empty for the statement's own.
QString ShowQueryOutTime(const QString& mode, DataFilter* condition = nullptr,
                         QString* sort = nullptr);

} // namespace kelvora
