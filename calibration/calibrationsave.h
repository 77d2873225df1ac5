#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvora {

class PreparedStatements;

// Saving a calibration: one entry of the calibration editor (a record of
// 器具检定) is written for each instrument, and each instrument's register
// row, the status and cycle-change logs, the repair list and the notice line
// follow the ticked state. The whole save runs in one savepoint of the
// caller's transaction: either every statement holds or none does, so a
// failed save can be tried again and writes each row exactly once.

// The ticked state of the editor.
inline constexpr const char* kStateWaiting = "待检";
inline constexpr const char* kStateCalibrating = "正在检定";
inline constexpr const char* kStateFinished = "检定完毕";
inline constexpr const char* kStateToRepair = "检后待修";

// The 28 register columns of the editor's instrument list.
const QStringList& CalibrationListColumns();
// The columns of 器具检定 a save writes (all but the key).
const QStringList& CalibrationRecordColumns();

struct CalibrationSave
{
    enum class Mode { Add, BatchEdit };
    Mode mode = Mode::Add;
    QString state = kStateWaiting;
    bool changeCycle = false; // "修改检定周期"
    bool changeInfo = false;  // "修改检定信息"
    QString operatorId;
    QString operatorName;
    // The entry as the operator left it (columns of 器具检定).
    QVariantMap entry;
    // Add: the instrument list rows to write, in order (register columns).
    QList<QVariantMap> instruments;
    // Add: the key of the stored entry, which becomes the first
    // instrument's record; 0 inserts that record too.
    qint64 entryId = 0;
    // Batch edit: the records to rewrite, in selection order, with their
    // instruments' numbers (to name a record another operator deleted), and
    // the edited record as the editor loaded it (the entry is posted over
    // it before the save).
    QList<qint64> recordIds;
    QStringList recordNumbers;
    QVariantMap entryLoaded;
    // The caller has locked the rows the save writes already (the
    // instruments, their notice lines and notices, as LockCalibrationRows
    // does), so the save sends no locking statement of its own.
    bool rowsLocked = false;
    // An operator without the calibration right changes only records that
    // are still 待检: a batch edit over any other refuses the whole save.
    bool waitingOnly = false;
    // Add: every instrument's record starts from the entry, as the first
    // one's does (a new record each; entryId names none), instead of the
    // later ones taking only the entry's template cycle and result: the
    // notice's 置为待检 writes all its lines in one save this way.
    bool eachFromEntry = false;
};

struct CalibrationSaveResult
{
    bool ok = false;
    // Shown by the caller when not ok and not empty.
    QString message;
    // The keys of the records written, in order.
    QList<qint64> recordIds;
};

// The lookups of the editor's people and organisation boxes: statement,
// its bound values, the searched column, the columns handed back and the
// record's columns they fill.
struct CalibrationLookup
{
    QString statement;
    QVariantList values;
    QString searchColumn;
    QStringList returnColumns;
    QStringList fills;
};
enum class CalibrationLookupKind
{
    Calibrator,
    Checker,
    Approver,
    Place,
    Unit,
    Content,
    Norm,
    Environment,
    Standard
};
CalibrationLookup CalibrationLookupOf(CalibrationLookupKind kind);

// The 计量标准 text of a chosen standard, from the values of the Standard
// lookup's columns: its note, then each property after a blank line.
QString StandardText(const QStringList& values);

// Inserts one record of 器具检定 with the filled columns of record (dates
// as the save binds them, empty ones NULL); returns its key. Throws DbError.
qint64 InsertCalibrationRecord(const QSqlDatabase& db, const QVariantMap& record);
// The same through a save's prepared statements (core/sqlutil.h).
qint64 InsertCalibrationRecord(PreparedStatements& statements, const QVariantMap& record);

// Puts an instrument back into the calibration queue: a record in 待检
// with the register row's 27 instrument columns, entered today, carrying
// the notice number. Returns its key, 0 when the register has no such
// instrument. Runs in the caller's transaction; throws DbError.
qint64 InsertWaitingCalibration(const QSqlDatabase& db, const QString& number,
                                const QVariant& notice);

// Locks the rows the save writes before it writes any, in the order every
// command keeps (core/rowlocks.h): the instruments' register rows, the
// records of a batch edit, the notice lines and the notices. The save does
// it itself; the batch editor does it before it posts the edited record,
// which is one of them. Throws DbError (busy once ServerLockWaitMs ran out).
void LockCalibrationRows(const QSqlDatabase& db, const CalibrationSave& save);

// Runs the save. An add reads its instruments as stored first
// (ReadPickedInstruments: there, in the state picked, in use) and copies
// them from that read; a batch edit reads its records' instruments as
// stored and takes their usage state, regime, cycle and dates from that
// read (the regime and cycle the calibration keeps without "修改检定周期",
// the before-values of the logs), except for a finished record corrected.
// A refused instrument cycle gives ok false with its
// message; a failing statement throws DbError; an instrument that another
// operator deleted, put out of use or moved to a state this save may not
// leave, or a record deleted meanwhile, throws SaveRefused naming the instrument
// (calibration/workflowsave.h). Either way nothing of this save stays in
// the database. A finished record saved as finished again is a
// correction: no history shift, and the register follows it only while it
// is the instrument's newest finished record. The counts of every notice
// whose line changed are written again.
CalibrationSaveResult SaveCalibrations(const QSqlDatabase& db, const CalibrationSave& save);

} // namespace kelvora
