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

// The connection numbering works on for a caller's connection. While an
// operator's transaction is open there (one that has not written: a record
// editor's, held while the operator types), a connection of its own to the
// same database, on which every change commits at once, so the counter is
// never held while a window stays open. Otherwise the caller's connection
// itself: without a transaction a change commits at once there too, and a
// command that writes already (the import, a write part) draws inside its
// own work. Throws DbError when the connection of its own cannot open.
class NumberingConnection
{
public:
    explicit NumberingConnection(const QSqlDatabase& db);
    ~NumberingConnection();
    NumberingConnection(const NumberingConnection&) = delete;
    NumberingConnection& operator=(const NumberingConnection&) = delete;

    QSqlDatabase db() const;
    // Whether it is a connection of its own.
    bool separate() const { return !m_name.isEmpty(); }

private:
    QSqlDatabase m_db;
    QString m_name;
};

// A number handed out: its kind, the counter value it was made from and
// the code.
struct DrawnNumber
{
    QString kind;
    qlonglong counter = -1;
    QString code;
};

// Hands out the next code of the kind and advances the counter in one
// statement, so two programs never receive the same code. A code that a row
// of the kind's table already holds is passed over (the counter moves past
// it): after a reset of the counters that kept the rows, or a code an
// editor's gap filler stored, the draw gives the next free code. The draw works
// on the NumberingConnection of the caller's connection, so inside a
// record editor's transaction it commits at once and holds nothing. "-1"
// on any failure (no such kind, a digit count outside 1..9, the counter
// row held longer than NumberLockWaitMs by another program, a savepoint
// that could not begin: the counter then stays), "-2" when the counter has
// passed the largest number the digits can hold or every code up to it is
// held. drawn, when given, gets
// the number handed out.
QString NextAutoID(const QString& kind);
// The same on a connection of the caller's (another thread's).
QString NextAutoID(const QString& kind, const QSqlDatabase& db, DrawnNumber* drawn = nullptr);

// Hands out count codes of the kind at once: the codes count NextAutoID
// calls would hand out one after the other (a code a row of the kind's
// table holds is passed over), with the counter advanced in one statement
// and the codes' holders asked in one, where the single draws take a few
// statements a code. Fewer than count when the counter reaches the largest
// number its digits hold first. Empty on failure, with *failure "-1" or
// "-2" as NextAutoID says them.
QStringList NextAutoIDs(const QString& kind, const QSqlDatabase& db, int count, QString* failure = nullptr);

// Gives a drawn number back that no record took: the counter returns to it
// only while no later number of its kind was drawn (one conditional
// update, committed at once) and no row holds its code (another editor
// stored it meanwhile); otherwise the number stays a gap, as it does
// when another program holds the SQLite file at that moment. True when the
// counter went back.
bool GiveBackAutoID(const QSqlDatabase& db, const DrawnNumber& drawn);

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
