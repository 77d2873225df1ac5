#pragma once

#include "calibration/widgets/measureplanfrm.h"

#include <QListWidget>

namespace kelvora {

// "计量器具周检率统计": every operator's rate statistics and their rows.
// Only a statistic directly below the root shows its rows.
class TFrm_MeasureCycle : public TFrm_PlanTreeWindow
{
    Q_OBJECT
public:
    explicit TFrm_MeasureCycle(QWidget* parent = nullptr);

    void TV_OtherOpationClick() override;
    void GridDblClick() override;
    void bbPreviewRepClick();
    void bb_EditRepClick();

protected:
    PlanEditResult EditNode(const QString& caption, bool adding, qint32 parid,
                            qint32 sysid) override;
    QString AddCaption() const override { return QStringLiteral("增加周检率统计"); }
    QString AddChildCaption() const override { return QStringLiteral("增加周检率统计信息"); }
    QString EditCaption() const override { return QStringLiteral("修改周检率统计信息"); }
    QString DeleteQuestion() const override
    {
        return QStringLiteral("确实要删除此周检率统计信息吗？");
    }
    QString ChooseNodeText() const override;
    QString RegenerateQuestion(const QString& caption) const override;

private:
    bool firstLevelSelected() const;
};

// A statistic's header: one row of 周检率统计信息 with its states; a
// changed code takes the statistic's rows along.
class TFrm_MeasureCycleEdit : public TFrm_PlanHeaderEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasureCycleEdit(QWidget* parent = nullptr);

    void AfterSaveHook(QString& result) override;
    DataSet& HeaderRows() override { return ADS_Cycle; }
    void OpenHeaderRow(bool adding, qint32 parid, qint32 sysid) override;

    DataSet ADS_Cycle;
    QListWidget* CLB_Status; // 检索条件

protected:
    bool CodeTaken(const QString& code) override;
    void RecordLoaded(bool adding) override;

private:
    void statusTicked(QListWidgetItem* item);
    bool m_filling = false;
};

// The main window's command "周检率统计".
void ShowMeasureCycle();
PlanEditResult ShowMeasureCycleEdit(const QString& caption, bool adding, qint32 parid,
                                    qint32 sysid);

} // namespace kelvora
