#pragma once

#include "calibration/measureplan.h"
#include "core/dataset.h"

#include <QSqlDatabase>
#include <QWidget>

namespace kelvora {

// The reports of the plan and rate windows over the shipped templates.

// Fills the template name (report/<name>.htm) as FillPlanReport does
// (calibration/planreport.h) and previews it, or opens the template in the
// designer.
void ShowPlanReport(const QSqlDatabase& db, PlanTable table, const QString& name,
                    const PlanmyTreeNodeData& node, DataSet* rows, DataSet* items, bool design,
                    QWidget* parent = nullptr);
// Opens a template in the designer without a check.
void DesignPlanReport(const QString& name, QWidget* parent = nullptr);

} // namespace kelvora
