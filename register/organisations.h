#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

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

// The refusal of a delete of a calibration organisation in use.
extern const QString MeasureDepartInUseText; // 该检定单位已在使用，不能删除！

// The delete's rule, checked inside the delete's write part after its
// confirmation: the organisation sysid is read as stored, locked; gone, the
// changed-row DbError; named by a register row under its stored name (the
// list may show an older one), SaveRefused with MeasureDepartInUseText.
void CheckMeasureDepartDeletable(const QSqlDatabase& db, const QVariant& sysid);

// Whether another organisation of the table (检定单位 or 修理单位) than the
// row sysid (NULL for a new one) has the name.
bool OrganisationNameTaken(const QSqlDatabase& db, const QString& table, const QString& name,
                           const QVariant& sysid);

// A renamed calibration organisation: the register's rows that named it
// name the new one. Records (calibrations, notices) keep the name they
// were made with. Call inside the save's transaction.
void RenameMeasureDepartCopies(const QSqlDatabase& db, const QString& oldName,
                               const QString& newName);

// Creates a calibration organisation for every distinct non-blank text of
// the register's column 检定单位 that none is named by yet (the editor's
// rule: names are compared and stored without the blanks around them, so
// "甲所 " adds nothing beside 甲所, and " 乙所" and "乙所" add 乙所 once), after turning
// the column's NULLs into empty texts; all of it in one savepoint. Returns
// the number of organisations created; throws DbError (nothing kept).
int GenerateMeasureDepartsFromRegister(const QSqlDatabase& db);

// The register import's step: the generation above on the shared
// connection; a failure is shown in a message box, success says nothing.
void AddMeasureDepartsFromRegister();

} // namespace kelvora
