#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kelvora {

// Repairs (修理库): an instrument in 正常 or 检后待修 goes to repair
// (正在修理) and comes back to calibration (修后待检, with a new 待检
// calibration record). The register row, the calibration queue and the
// notice line follow each saved repair; a deleted repair undoes what it did.

inline constexpr const char* kRepairing = "正在修理";
inline constexpr const char* kRepairedToCheck = "修后待检";
inline constexpr const char* kCheckedToRepair = "检后待修";

// The 15 register columns of the editor's instrument list.
const QStringList& RepairListColumns();
// The 13 instrument columns a repair record copies from that list.
const QStringList& RepairInstrumentColumns();
// The 16 repair columns every further record takes from the entry (the
// state comes from the ticked radio button).
const QStringList& RepairTemplateColumns();

// The picker's statement: instruments in 正常 or 检后待修 within the
// operator's scope, the list's columns in order; its two values in
// RepairPickValues().
QString RepairPickStatement();
QVariantList RepairPickValues();

struct RepairSave
{
    enum class Mode { Add, BatchEdit };
    Mode mode = Mode::Add;
    QString state = kRepairing; // the ticked radio button
    // The entry as posted (columns of 修理库).
    QVariantMap entry;
    // Add: the key of the posted entry, which becomes the first
    // instrument's record; the instruments to write (list columns).
    qint64 entryId = 0;
    QList<QVariantMap> instruments;
    // Batch edit: the records to rewrite, in selection order, and their
    // instruments' numbers.
    QList<qint64> recordIds;
    QStringList recordNumbers;
};

// Writes the repair records, and after each one the register state, the
// 待检 calibration record on 修后待检, the notice line and its notice's
// counts, in one savepoint of the caller's transaction. A repair added for
// an instrument in 检后待修 carries on the open repair its calibration wrote:
// it takes that repair's notice number and the open repair is closed
// (deleted), so the instrument has no repair left waiting in 检后待修.
// An added repair's instruments are read as stored first
// (ReadPickedInstruments) and the records copy them from that read.
// Returns the records' keys in order; throws DbError, or SaveRefused when
// an instrument or record is gone, the register no longer shows the
// state the repair moves it from (the picked state, or the edited repair's
// own) or an added repair's instrument went out of use; then nothing of
// the save stays.
QList<qint64> SaveRepairs(const QSqlDatabase& db, const RepairSave& save);

// Deletes one repair and undoes what it did where nothing has moved on
// since: the register state goes back to 正常 only while it is still the
// state the repair set, and the 待检 calibration record it opened goes
// while it still waits. False when the record was not there. Runs in the
// caller's transaction; throws DbError.
bool DeleteRepairRecord(const QSqlDatabase& db, const QVariant& id);

// The repair list's state radio buttons; the first is ticked at start.
const QStringList& RepairStateCaptions();
// The list's statement: the repairs in the states of the radio button whose
// 修理日期 lies in the year and, unless month is 0, the month, inside the
// operator's scope with the department part on 修理部门层次编号.
QString RepairListStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                            QVariantList& params);

// The year boxes of the repair and loan lists: 2009 to 2020 as the forms
// always offered, widened to take in the current year.
QStringList ListYears(int currentYear);

// The lookups of the repair editor: statement, values, searched column,
// the columns handed back and the record's columns they fill.
struct RepairLookup
{
    QString statement;
    QVariantList values;
    QString searchColumn;
    QStringList returnColumns;
    QStringList fills;
};
enum class RepairLookupKind { Repairer, Organisation };
RepairLookup RepairLookupOf(RepairLookupKind kind);

// The panel "器具基本信息" under the repair and loan lists: the register's
// values of one instrument and its photo.
struct InstrumentInfo
{
    bool found = false;
    QStringList captions; // the column names, in order
    QStringList values;
    QByteArray photo; // JPEG, empty when there is none
};
const QStringList& InstrumentInfoColumns();
// Throws DbError.
InstrumentInfo ReadInstrumentInfo(const QSqlDatabase& db, const QString& number);

} // namespace kelvora
