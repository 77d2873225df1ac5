#pragma once

#include <QDate>
#include <QList>
#include <QVariantMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace kelvora {

class ReportTemplate;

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
// instrument's 维修检定状态 goes back to 正常 only while the register still
// shows the state this record set (unless resetInstrument is false, or the
// instrument has a newer record, whose state stands); the repair row it
// wrote (修理状态 still 检后待修, same notice number) goes, and so does
// its notice line while the record is still 待检, the notice's counts
// written again. The record is read as stored, locked, inside the
// caller's transaction: when allowed is not empty and its stored state is
// not one of allowed (another operator moved it on since the list read
// it), nothing is written and SaveRefused names the instrument. Throws
// DbError, that of RowChangedSqlError when the record is no longer there.
void DeleteCalibrationRecord(const QSqlDatabase& db, const QVariant& id,
                             bool resetInstrument = true, const QStringList& allowed = {});
// The refusal's text: the record of the instrument was changed meanwhile.
QString CalibrationDeleteRefusedText(const QString& number);

// The certificate list's statement: the finished calibrations (检定完毕)
// entered in the year and, unless month is 0, the month, inside the
// operator's data scope.
QString ItemCertificateStatement(const QSqlDatabase& db, int year, int month,
                                 QVariantList& params);

// One print of the calibration list: the menu item, the designer's item,
// its template (report/<name>.htm) and the memo that takes a company name.
struct ItemMeasurePrint
{
    QString caption;
    QString designCaption;
    QString templateName;
    QString memo;          // empty: the template takes no company name
    QString companyColumn; // 单位全称 or 单位简称 of SystemInfo
    bool withRecord;       // filled with the list's current record
};
const QList<ItemMeasurePrint>& ItemMeasurePrints();

// The company's names: 单位简称 and 单位全称 of the first SystemInfo row,
// empty without one. Throws DbError.
QVariantMap ReadCompanyNames(const QSqlDatabase& db);

// The data of a certificate or label: the calibration record with the key
// and instrument number (every column but the stored certificate files)
// and its instrument's 制造厂家, 测量范围 and 分度值. Dates come as dates,
// the time of the environment as hh:mm:ss and the fee with two decimals.
// Empty when the record is gone. Throws DbError.
QList<QVariantMap> ItemMeasureReportRows(const QSqlDatabase& db, const QString& number,
                                         const QVariant& id);

// The print's template (ItemMeasurePrints()) filled for the record: band
// "master" holds ItemMeasureReportRows, the print's memo the company's
// name. The prints without data are the template as it stands. An invalid
// template when it cannot be loaded (error says why); throws DbError.
ReportTemplate ItemMeasureReport(const QSqlDatabase& db, int print, const QString& number,
                                 const QVariant& id, QString* error = nullptr);

} // namespace kelvora
