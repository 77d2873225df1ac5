#pragma once

#include "core/dataset.h"

#include <QString>
#include <QStringList>

namespace kelvora {

// The rows of the two change logs that an operator completes by hand: the
// status log (状态管理) and the cycle-change log (检定周期修改记录). Rows
// are written by the register editor, the batch change and the calibration
// editor; here only the administrative columns are completed.

// The columns of the register row that the logs' editors show read-only.
const QStringList& ItemInfoColumns();
// The register row of one instrument (the number bound as the one value).
QString ItemInfoSql();

// A new cycle-log row: the change and effective dates today, no new dates.
void InitCycleLogRow(DataSet& ds);
// An opened cycle-log row: an empty change or effective date becomes today.
void FillCycleLogDates(DataSet& ds);
// What saving a cycle-log row by hand completes: both cycle texts as value +
// "/" + unit, and 备注 "手动修改".
void CompleteCycleLogRow(DataSet& ds);

} // namespace kelvora
