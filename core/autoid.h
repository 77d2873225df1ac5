#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// Automatic numbering over table autoid: one rule per kind (counter,
// prefix, suffix, number of digits). A code is the prefix, the counter
// left-padded with "0" to the number of digits, and the suffix.

// How long a draw waits for the counter row that another program's open
// transaction holds, on both kinds; then the draw fails with "-1".
constexpr int NumberLockWaitMs = 3000;

// Hands out the next code of the kind and advances the counter in one
// statement, so two programs never receive the same code. "-1" on any
// failure (no such kind, a digit count outside 1..9, the counter row held
// longer than NumberLockWaitMs by another program, a savepoint that could
// not begin: the counter then stays), "-2" when the
// counter has passed the largest number the digits can hold.
QString NextAutoID(const QString& kind);
// The same on a connection of the caller's (another thread's).
QString NextAutoID(const QString& kind, const QSqlDatabase& db);

// The lowest code of the kind's rule that no instrument in the register
// uses; the first code of the rule when the register is empty. "-2" when
// every code is taken, "-1" on failure. The counter is not touched.
QString FirstFreeItemNo(const QString& kind);

// The code for one counter value under a rule.
QString FormatAutoID(const QString& prefix, qlonglong counter, int digits, const QString& suffix);

// The texts the callers show for the two failure results. For "-1" from
// the last draw on this thread that found the counter held by another
// program (its lock wait ran out), the busy text instead.
QString AutoIdFailureText(const QString& result, bool instrument = false);
// A drawn code longer than the column it is for holds (the caption names
// the column, the limit is its most characters).
QString AutoIdTooLongText(const QString& code, const QString& caption, int limit);
// Another user is adding a record and holds the counter.
QString AutoIdBusyText();
// Whether the last NextAutoID on this thread failed on a counter held by
// another program.
bool LastAutoIdDrawBusy();
// Whether the last NextAutoID on this thread failed because the caller's
// open SQLite transaction had read before another program wrote (its
// snapshot was overtaken): not busy; the caller restarts its transaction,
// which has written nothing, and draws again.
bool LastAutoIdDrawOvertaken();

} // namespace kelvora
