#pragma once

#include <QHash>
#include <QSqlRecord>

#include "core/sqlutil.h"
#include "core/storedrows.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace kelvora {

// What every workflow save shares (calibration, repair, loan, the notice
// commands and 置为待检). Another operator may have moved an instrument on
// since this one's window read it: a step moves the register's 维修检定状态
// only from a state that step may leave, and otherwise refuses with
// SaveRefused (core/saverefused.h) naming the instrument, so that the
// save's savepoint undoes everything it wrote. A save that changes notice
// lines writes their notices' counts again before it ends, in the same
// transaction.
// What a select that reads a row before writing from it appends: on
// PostgreSQL " for update", so that the row stays as read until the
// transaction ends; nothing on SQLite, whose writer transaction already
// keeps every other program from writing.
QString RowLock(const QSqlDatabase& db);

// The locks a repair or loan save takes before it writes, in the order
// every command keeps (core/rowlocks.h): the instruments it moves and those
// of the records of recordTable it edits.
void LockSaveInstruments(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                         const QString& recordTable, const QList<qint64>& recordIds);
// The locks a batch edit of records of recordTable takes before its post:
// the records' instruments, then the records.
void LockBatchRecords(const QSqlDatabase& db, const QString& recordTable,
                      const QList<qint64>& recordIds);

// The instruments an add save (增加检定, 增加修理, 增加借用, and the notice's
// 置为待检, whose lines stand for the pick) writes for, read as stored and
// locked by number inside the save's write part (StoredRows), with the
// columns asked. Each must still be there, still hold the 维修检定状态 it was
// picked in (the row's own; empty counts as 正常) and still be in use (its
// 状态 none of IsOutOfUseState's): the states its picker offered it in.
// Otherwise SaveRefused names the first such instrument in the order given
// (GoneText, MovedText, OutOfUseText) and the save writes nothing. The
// save's copies of the instrument come from the rows returned.
StoredRows ReadPickedInstruments(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                                 const QStringList& columns = {});

// The rows of the repair and loan saves and the statements of their lists.
// A value as text, empty for NULL.
QString RecordText(const QVariant& value);
// The columns as quoted identifiers.
QStringList QuotedColumns(const QStringList& columns);
// Inserts a row of table; returns its ID. Throws DbError.
qint64 InsertRecordRow(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                       const QVariantList& values);
// Updates the columns of table's row with id; false when the row is gone.
// Throws DbError.
bool UpdateRecordRow(const QSqlDatabase& db, const QString& table, qint64 id,
                     const QStringList& columns, QVariantList values);
// Runs write in one savepoint of the caller's transaction, after the locks
// of LockSaveInstruments; a throw undoes all of it and goes on. Returns
// write's keys.
QList<qint64> RunRecordSave(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                            const QString& recordTable, const QList<qint64>& recordIds,
                            const std::function<QList<qint64>()>& write);
// The register picker's statement: the columns of the instruments meeting
// condition within the operator's scope (all of it without one), by number.
QString RegisterPickStatement(const QStringList& columns, const QString& condition);
// The register's columns of the instruments with the numbers, by number, in
// one statement with the numbers as one bound value. Throws DbError.
QHash<QString, QSqlRecord> RegisterRowsByNumber(const QSqlDatabase& db, const QStringList& numbers,
                                               const QStringList& columns);
// The date condition of a list: the year of dateColumn and, unless month is
// 0, its month; the values go into params.
QString DatePeriodCondition(const QSqlDatabase& db, const QString& dateColumn, int year,
                            int month, QVariantList& params);
// A list's year box: currentYear and every year of dateColumn in table,
// in order.
QStringList DistinctYears(const QSqlDatabase& db, const QString& table,
                          const QString& dateColumn, int currentYear);
// What ends a list's statement: " and " the operator's scope with the
// department part on departLevelColumn.
QString DepartScopeSuffix(const QString& departLevelColumn);

class WorkflowWrites
{
public:
    explicit WorkflowWrites(const QSqlDatabase& db);

    // The statements of the save, each shape prepared once: the save's own
    // writes run through them too.
    PreparedStatements& statements() { return m_statements; }

    // Moves the instrument's register state from one of from to to, in one
    // conditional statement whose affected rows are checked.
    void moveInstrument(const QString& number, const QStringList& from, const QString& to);
    // Refuses unless the instrument exists and, when allowed is not empty,
    // its register state is one of allowed. Returns the state; the register
    // row stays locked until the transaction ends.
    QString checkInstrument(const QString& number, const QStringList& allowed = {});
    // Refuses a row of a record that another operator deleted.
    [[noreturn]] static void recordGone(const QString& number);
    // Sets the state of the instrument's line of the notice (nothing without
    // a notice number) and remembers the notice for the recount.
    void setNoticeLine(const QVariant& notice, const QString& number, const QString& state);
    // Remembers a notice whose lines changed otherwise.
    void noticeChanged(const QVariant& notice);
    // Writes the counts of every notice remembered.
    void recountNotices();

    static QString MovedText(const QString& number);
    static QString GoneText(const QString& number);
    static QString RecordGoneText(const QString& number);
    static QString OutOfUseText(const QString& number, const QString& state);

private:
    QSqlDatabase m_db;
    PreparedStatements m_statements;
    QStringList m_notices;
};

} // namespace kelvora
