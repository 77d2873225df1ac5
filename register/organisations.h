#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora {

// The organisations the enterprise works with: calibration organisations
// (table 检定单位, named by the register's column 检定单位) and repair
// organisations (table 修理单位).

// The required columns of the calibration organisation editor.
QStringList MeasureDepartRequiredFields();
// The required columns of the repair organisation editor.
QStringList RepairDepartRequiredFields();

// Whether a register row names the calibration organisation.
bool MeasureDepartInUse(const QSqlDatabase& db, const QString& name);

// Creates a calibration organisation for every distinct non-blank text of
// the register's column 检定单位 that none is named by yet, after turning
// the column's NULLs into empty texts; all of it in one savepoint. Returns
// the number of organisations created; throws DbError (nothing kept).
int GenerateMeasureDepartsFromRegister(const QSqlDatabase& db);

// The register import's step: the generation above on the shared
// connection; a failure is shown in a message box, success says nothing.
void AddMeasureDepartsFromRegister();

} // namespace kelvora
