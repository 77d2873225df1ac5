#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kelvora {

// Calibration notices (检定通知) and their lines (检定通知明细). A line
// moves its instrument from 正常 through 待通知 and 已通知 to 待检, where a
// calibration record is opened through the calibration save. Only lines in
// 待通知 or 已通知 may change state or go away here; later states belong to
// the calibration and repair workflows.
//
// A notice takes only instruments whose register state is 正常: an
// instrument already in another notice, in calibration or in repair is
// never pulled back to 待通知. Removing a line or a notice returns an
// instrument to 正常 only while its register state is still the one its
// line gave it. Every routine runs in the caller's transaction (a savepoint
// per command) and throws DbError on a failing statement; notice numbers
// and every other value are bound. A command first locks what it writes,
// in the order every command keeps (core/rowlocks.h): the instruments'
// register rows, the lines, the notice; its whole wait for rows another
// operator holds stays within ServerLockWaitMs, then it fails busy.
//
// Lines keep to the operator's data scope (LoginDataScope, passed as
// scope): a line is within it when its own class and department codes
// (the register's copies) are. The lists, the prints and every command
// read and change only such lines; a line outside the scope is skipped as
// if it were not there.

extern const QString NoticeWaiting;   // 待通知
extern const QString NoticeNotified;  // 已通知
extern const QString NoticeToCheck;   // 待检
extern const QString NoticeAllMonths; // 全部

// The register columns a line copies, in the order of the editor's
// instrument list (维修检定状态 and 状态 included).
const QStringList& NoticeInstrumentColumns();
// The columns of a line that come from the register (without the line's
// own 维修检定状态).
const QStringList& NoticeLineCopyColumns();

// The notices made (制定日期) in the year and month (0: the whole year), year
// and month bound, that have a line within the scope or no line at all.
// Their 待通知数量, 已通知数量 and 待检数量 are those of the lines within the
// scope (NULL for none), not the stored ones.
QString NoticeListStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                            QVariantList& params);
// The years the year box offers: those of 制定日期 and the current year.
QStringList NoticeYears(const QSqlDatabase& db, int currentYear);
// The lines of one notice (its number bound) within the scope.
QString NoticeLinesStatement(const QString& scope);

// True when the line's state lets it change or go away here.
bool IsOpenNoticeState(const QString& state);

// An instrument a command was handed and left out, with the reason the
// operator reads.
struct NoticeLeftOut
{
    QString number;
    QString reason;
};
// What the operator is told of the instruments left out: each by number
// and reason (the first twenty, then how many in all).
QString NoticeLeftOutText(const QList<NoticeLeftOut>& leftOut);

// Adds the instruments (rows of register columns by name; only the number
// and the state shown are read) to the notice as lines in 待通知 and moves
// their register state from 正常 to 待通知. Each line copies the register's
// columns as stored when it is written, whatever the picker showed. An
// instrument already in the notice is passed over; one outside the scope,
// or handed over in a state other than 正常 that is not at rest as stored,
// is left out and named in leftOut with the reason; one handed over in
// 正常 (or without a state) whose register state is no longer 正常, or
// that is gone, refuses the command with SaveRefused naming it (the first
// in the order given). Set-based: the key list is bound once, the states
// read in one statement, the register moved in one and the lines inserted
// in one (insert … select from the register, in the order given). Returns
// the numbers added, in order.
QStringList AddNoticeLines(const QSqlDatabase& db, const QString& notice,
                           const QList<QVariantMap>& instruments, const QString& scope,
                           QList<NoticeLeftOut>* leftOut = nullptr);

// Sets the lines of the instruments (in the notice) that are in 待通知 or
// 已通知 to the state, and their register state with them. The lines'
// stored states and the instruments' register states are read once the
// rows are locked: a named line that is no longer there refuses the
// command with SaveRefused naming the instrument, as does an instrument
// that is gone or whose register no longer shows its line's state (the
// refusal met first in the order named wins). Lines outside the scope or
// in a later state are passed over. Two statements change all the lines
// and their instruments. Returns how many changed (each line once).
int SetNoticeLineState(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                       const QString& state, const QString& scope);

// 置为待检: every named line in 待通知 or 已通知 becomes 待检 and gets a
// waiting calibration record, as the calibration save writes one from an
// entry holding only the notice number, 录入日期 and 操作日期 today: the
// register's columns as stored, the instrument's own regime and cycle as
// the new ones. The register and the line move to 待检 and the notice is
// recounted. Refuses as SetNoticeLineState does. The records go in one
// insert … select, in the order named. Returns the record keys written,
// in that order.
QList<qint64> SetNoticeLinesToCheck(const QSqlDatabase& db, const QString& notice,
                                    const QStringList& numbers, const QString& operatorId,
                                    const QString& operatorName, const QString& scope);

// Removes the named lines within the scope that are in 待通知 or 已通知,
// their instruments back to 正常 where the line put them, and those in
// any state whose instrument the register no longer holds (deleted with
// its records: nothing moves such a line on); the others stay. Returns
// how many went.
int DeleteNoticeLines(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                      const QString& scope);

// Why a notice was not deleted.
enum class NoticeDeletion
{
    Deleted,
    HasWaitingLines, // a line is in 待检 (its instrument still registered)
    HasForeignLines, // a line lies outside the scope
};
// Deletes the notice with its lines unless a line is in 待检 while its
// instrument is still in the register, or a line lies outside the scope
// (nothing changed). Instruments whose register state is still their
// line's 待通知 or 已通知 go back to 正常.
NoticeDeletion DeleteNotice(const QSqlDatabase& db, const QString& notice, const QString& scope);

// Writes the notice's 待通知数量, 已通知数量 and 待检数量 from its lines, a
// state without lines NULL; a notice without lines counts none. The notice
// row is locked before the lines are counted, so that two operators'
// commands on one notice count one after the other. These are the counts
// of all lines; the list and the prints show those within the reader's
// scope.
void UpdateNoticeCounts(const QSqlDatabase& db, const QString& notice);

// The data of the printed notice: each line within the scope with its
// notice's header columns (the counts those of the lines within the scope)
// and the instrument's loan columns. One notice
// (number bound), or every notice made in the year and month (0: the whole
// year).
QString NoticeReportStatement(const QSqlDatabase& db, const QString& notice, const QString& scope,
                              QVariantList& params);
QString NoticeReportStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                              QVariantList& params);

} // namespace kelvora
