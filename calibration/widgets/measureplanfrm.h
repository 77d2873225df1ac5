#pragma once

#include "calibration/widgets/plantreewindow.h"

#include <optional>

namespace kelvora {

// "年度（月、周）检定计划": the operator's plans and their month tables.
class TFrm_MeasurePlanNew : public TFrm_PlanTreeWindow
{
    Q_OBJECT
public:
    explicit TFrm_MeasurePlanNew(QWidget* parent = nullptr);

    void TV_OtherOpationClick() override;
    void GridDblClick() override;
    // "1月" … "12月" (month) and "全部" (0).
    void RzRapidFireButtonClick(int month);

    // The reports over the plan and its month table.
    void PlanReport(bool design);
    void YearMonthReport(const QString& name, bool design);

    QAction *bbPlanReport, *bbPlanReportDesign, *bbYearReport, *bbYearReportDesign, *bbMonthReport,
        *bbMonthReportDesign;

protected:
    PlanEditResult EditNode(const QString& caption, bool adding, qint32 parid,
                            qint32 sysid) override;
    QString AddCaption() const override { return QStringLiteral("增加检定计划"); }
    QString AddChildCaption() const override { return QStringLiteral("增加检定计划"); }
    QString EditCaption() const override { return QStringLiteral("修改检定计划"); }
    QString DeleteQuestion() const override { return QStringLiteral("确实要删除此计划吗？"); }
    QString ChooseNodeText() const override;
    QString RegenerateQuestion(const QString& caption) const override;

private:
    void openDetail(const std::optional<QString>& departCode, int year, int month);
};

// The plan editor: one of the operator's rows of 检定计划表; a stored
// plan keeps its code.
class TFrm_MeasurePlanEdit : public TFrm_PlanHeaderEdit
{
    Q_OBJECT
public:
    explicit TFrm_MeasurePlanEdit(QWidget* parent = nullptr);

    // The header's checks, then the plan is the operator's.
    void CheckBeforeSave(QString& result) override;
    DataSet& HeaderRows() override { return ADS_Plan; }
    void OpenHeaderRow(bool adding, qint32 parid, qint32 sysid) override;
    void HeaderRowStarted(bool adding) override;
    PlanmyTreeNodeData SavedNode() const override;

    DataSet ADS_Plan;

protected:
    bool CodeTaken(const QString& code) override;
};

// The main window's command "年度检定计划".
void ShowMeasurePlanNew();
// The plan editor: new (below parid, or below sysid when parid is -1) or
// the operator's plan sysid.
PlanEditResult ShowMeasurePlanEdit(const QString& caption, bool adding, qint32 parid, qint32 sysid);

} // namespace kelvora
