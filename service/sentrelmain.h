#pragma once

#include "core/bast.h"
#include "core/gridsource.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace kelvora {

// Where the daemon's messages go: standard error (the journal keeps it)
// unless a test installs its own sink. Nothing secret is ever written.
std::function<void(const QString&)>& ServiceLogSink();
void ServiceLog(const QString& message);

// The minute of a moment: seconds dropped.
QDateTime MinuteOf(const QDateTime& moment);

// The daily mail's due rule. A pass that starts at S serves the send times
// up to its comparison minute, S's minute plus one (a send time of 08:00 is
// served by a pass that starts between 07:59:00 and 07:59:59). windowStart
// is the comparison minute of the previous pass that ran through: every
// send time after it, up to the comparison minute, is due, so a minute that
// no pass started in is caught up by the next pass. A null windowStart, or
// one not before the comparison minute or more than a day before it, serves
// the comparison minute alone. Returns the day of the send time served
// (the comparison minute's day, or the day before for a send time that fell
// before midnight), or a null date when none falls in the window. A null
// send time counts as 00:00.
QDate DueSendDay(const QTime& sendTime, const QDateTime& comparison, const QDateTime& windowStart);

// The rows of a statement as a grid: one column per result column, under
// its name, in statement order; no serial column and no footer.
class RecordGrid : public GridSource
{
public:
    explicit RecordGrid(QList<QSqlRecord> rows);
    bool isOpen() const override { return true; }
    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    GridColumn column(int index) const override { return m_columns.value(index); }
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    QVariant cellValue(int row, int column) const override;

private:
    QList<QSqlRecord> m_rows;
    QList<GridColumn> m_columns;
};

// The reminder daemon's service module: the database connection, the
// dialect, the two timers and the mail job. Timer1 runs the mail job every
// minute, Timer2 the pop-up job once, a minute after the start. Both run on
// the thread that owns the module, one at a time; a pass serves the
// thread's events (the pop-up, the signals) while it waits and sends. The control requests
// (start, stop, pause, continue, shutdown) only switch timers and the
// pop-up; they never touch the database.
class TSentrelMain : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Created,
        Running,
        Paused,
        Stopped
    };

    explicit TSentrelMain(QObject* parent = nullptr);
    ~TSentrelMain() override;

    QTimer Timer1; // the mail job, every 60000 ms
    QTimer Timer2; // the pop-up job, once, 60000 ms after the start
    TBast Bast1;
    // The server kind's database (TDM::databaseName()).
    QString CatalogName;

    QSqlDatabase ADOConnection() const;
    bool connected() const;
    State state() const { return m_state; }

    // (Re)opens the connection from the settings: the kind from db/set.ini;
    // SQLite: db/Halvern.db below the home folder; the server kind: account,
    // password (enciphered) and host of section DBLink of db/DBServerSet.ini,
    // the host falling back to the data module's HostAddress of set.ini.
    // Failures leave the connection closed and are written to the log.
    bool ConnectDatabase();
    // Closes the connection to an SQLite file, so that between passes the
    // daemon holds nothing open that would keep the desktop program's
    // compaction or restore from replacing the file; the next job opens it
    // again. A server connection stays open.
    void ReleaseFileConnection();

    void ServiceStart();
    void ServiceStop();
    void ServicePause();
    void ServiceContinue();
    void ServiceShutdown();

    // The mail job's tick: connects when needed, pauses, runs one pass.
    // Every error of the pass is logged and swallowed.
    void Timer1Timer();
    // The pop-up job: runs once.
    void Timer2Timer();

    // One pass of the mail job; returns the number of mails the server
    // accepted. Throws DbError when a statement fails (the pass ends there).
    // Before an operator's mail is built the pass claims it in the database
    // (ClaimDailyMail): any number of daemons on one database mail each
    // operator at most once a day.
    int SendDueReminderMails();

    // Who claims a mail: Claimant names the daemon's machine and home
    // folder (one daemon runs per home), Token the claiming process.
    struct ClaimIdentity
    {
        QString claimant;
        QString token;
    };
    const ClaimIdentity& identity() const { return m_identity; }
    // How long a claim never marked sent holds against the daemons of other
    // homes: past it the claimant counts as gone (killed, cut off) and the
    // next pass of any daemon takes the mail over.
    static constexpr int ClaimBoundSecs = 15 * 60;

    enum class ClaimResult
    {
        Claimed, // this process sends it
        Sent,    // the mail server took it from another daemon (or an earlier version's claim)
        Held     // another daemon is at it: the mail waits for the next pass
    };
    // Takes the mail of the operator (login.sysid) for the day in the
    // database: one row of MailClaim under its unique key, so that of all
    // daemons on the database one at a time holds it. A claim of this
    // process is its own; one not marked sent whose claimant is this home
    // (its daemon is gone, as only one runs per home), or older than
    // ClaimBoundSecs at now, is taken over. Throws DbError.
    static ClaimResult ClaimDailyMail(const QSqlDatabase& db, const QString& operatorId,
                                      const QDate& day, const ClaimIdentity& me,
                                      const QDateTime& now);
    // Renews the claim's moment before the send; false when the claim is no
    // longer this process's (another daemon took it over).
    static bool RenewDailyMail(const QSqlDatabase& db, const QString& operatorId,
                               const QDate& day, const ClaimIdentity& me, const QDateTime& now);
    // Marks the claim sent: called only after the mail server accepted it.
    static bool MarkDailyMailSent(const QSqlDatabase& db, const QString& operatorId,
                                  const QDate& day, const ClaimIdentity& me);
    // Gives this process's claim back: its mail was not sent (the send
    // failed or a stop broke it off, or the pass could not build it whole),
    // so another daemon's pass, or this one's next, may send it.
    static void ReleaseDailyMail(const QSqlDatabase& db, const QString& operatorId,
                                 const QDate& day, const ClaimIdentity& me);
    // The count lines of the mail-enabled items within the filter, and the
    // spreadsheets of the items with rows, written to ExcelTmp below the
    // home folder under the names appended to attachmentNames. Throws
    // DbError when the items cannot be read; false when an item's statement
    // failed (its line is missing).
    bool CollectDueItems(const QString& itemsSql, const QString& nameColumn,
                         const QString& filter, QStringList& summaryLines,
                         QStringList& attachmentNames);
    // Creates ExcelTmp below the home folder (and its parents) when missing;
    // its path, or "-1" when it cannot be made.
    static QString EnsureExportFolder();
    // Writes every row of the grid to the file in the xls layout; false when
    // nothing was written.
    static bool ExportGridToXls(const GridSource& grid, const QString& fileName);
    // Deletes every file of the folder and of its sub-folders, then the
    // folders themselves.
    static void ClearFolder(const QString& folder);

    // The pop-up job's display: the lines to show, or the login failure
    // text. Set by the program when it can show windows.
    std::function<void(const QStringList& lines)> showReminder;
    // Frees the pop-up; called by stop and shutdown.
    std::function<void()> freeReminder;
    // The lines of the pop-up job: the service login's count lines, or the
    // login failure text; false when the database cannot be opened.
    bool CollectPopupLines(QStringList* lines);

    // Pauses of the job, shortened by tests.
    int connectPauseMs = 2000;
    int rowPauseMs = 10000;
    // Polled while the job waits or sends: true ends the pass at once.
    std::function<bool()> stopRequested;

    // Whether a pass of the mail job is running (Timer1Timer).
    bool passRunning() const { return m_passRunning; }

    // The record of the mail job below the home folder (owner-only): the
    // windows of send times of the pass under way, cleared when a pass runs
    // through, and the day each operator's mail was last attempted. A daemon
    // started again reads it before its first pass, which then also serves
    // the windows of a pass cut off the same day, skipping the operators
    // already attempted.
    static QString PassRecordPath();

private:
    // A window of send times: those after start, up to and including end.
    struct SendWindow
    {
        QDateTime start;
        QDateTime end;
    };
    void loadPassRecord();
    void savePassRecord(const QList<SendWindow>& open);
    // Whether the server connection still answers; a lost one is closed, so
    // the next tick opens it anew.
    bool connectionAlive();
    // After a send with a password an earlier version stored under this
    // installation's key: stores it under the database's key, so that every
    // installation reads it from now on.
    void storeSharedPassword(const QSqlDatabase& db, const QString& stored, const QString& plain);
    bool pauseFor(int ms);
    bool serveEvents();
    bool stopping() const;

    bool m_passRunning = false;

    State m_state = State::Created;
    QString m_connectionName;
    bool m_connected = false;
    // The comparison minute of the last pass that ran through; null before.
    QDateTime m_windowStart;
    // Per operator (login.sysid): the day whose mail was last attempted.
    QHash<QString, QDate> m_lastSendDay;
    // The windows of a pass cut off before this process, read from the
    // record; served by the next pass.
    QList<SendWindow> m_cutWindows;
    bool m_recordLoaded = false;
    // Per operator: the day whose mail is still to go though its minute
    // passed (another daemon held it, or a pass could not read every item);
    // each pass tries again until it is sent or the day is over.
    QHash<QString, QDate> m_waiting;
    QHash<QString, QDate> m_waitingOnRecord;
    // Per operator: a mail the server took whose claim could not be marked
    // sent yet (the connection was lost): marked by a later pass.
    QHash<QString, QDate> m_unmarked;
    ClaimIdentity m_identity;
    // Whether the tables the daemon writes were checked on this connection.
    bool m_tablesReady = false;
    // Whether the record on disk holds the windows of an unfinished pass.
    bool m_recordOpen = false;
};

// Whether the pop-up may really close: false while the service runs (a
// close then only hides it).
extern bool CanCloseReminder;

// The text the pop-up shows for a wrong or missing service login.
extern const QString ServiceLoginFailedText; // "用户名或者密码错误！"

} // namespace kelvora
