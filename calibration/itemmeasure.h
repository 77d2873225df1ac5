#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace kelvora {

// The rules of the calibration list (器具检定 over the operator's data
// scope): the statement of a state, year and month, the years it offers and
// the delete that puts the instrument back.

// The state radio buttons in order; the first is ticked at start.
const QStringList& ItemMeasureStateCaptions();
// The workflow states a radio button (index into the captions) stands for.
QStringList ItemMeasureStatesOf(int stateIndex);

// The month box's last item: every month of the year.
extern const QString ItemMeasureAllMonths; // 全部

// The list's statement: every column of 器具检定 in the states of the
// radio button whose 录入日期 lies in the year and, unless month is 0, the
// month, inside the operator's data scope. Values are appended to params.
QString ItemMeasureStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                             QVariantList& params);

// The years the year box offers: those of 录入日期 in 器具检定 and the
// current year, ascending, once each.
QStringList ItemMeasureYears(const QSqlDatabase& db, int currentYear);

// Deletes one calibration record and undoes what it left behind: the
// instrument's 维修检定状态 goes back to 正常, and the repair row
// (修理状态 检后待修) and the notice line the record wrote for its notice
// number go too. Runs in the caller's transaction; throws DbError.
void DeleteCalibrationRecord(const QSqlDatabase& db, const QVariant& id);

} // namespace kelvora
