#pragma once

#include "core/bast.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>

#include <functional>

namespace kelvora {

// The rows of a query held in memory; the data module's small caches.
struct QueryRows
{
    QString sql;
    QList<QSqlRecord> rows;
    bool active = false;
};

// What the program says when the home lacks its template database: the
// file that is missing and the command that prepares the home
// (HomeSetupTool: kelvora-dbinit beside the program or in the build tree,
// else its bare name).
QString MissingTemplateText(const QString& templatePath, const QString& home);
QString HomeSetupTool();

// The desktop program's data module: owns the one connection to the working
// database, the dialect component, the template connection and the caches
// of the dictionary, the system settings row and the role's operation rights.
// One instance, reachable as DM.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // The working and the template database connections.
    QSqlDatabase ADOConnection() const;
    QSqlDatabase ADOConnection_7() const;

    TBast Bast1;
    // "SQLITE" or "PGSQL": the kind chosen at creation.
    QString FDBType;
    QStringList FPopedomNames;

    QueryRows Qry_Dic;
    QueryRows Qry_SystemSet;
    QueryRows Qry_FunctionLogin;

    // The data module could not open its databases; the program must end.
    bool terminateRequested() const { return m_terminate; }
    bool isSqlite() const { return Bast1.DBObject() == pSQLite; }

    // Reads the kind and the exit-backup folder from the settings file.
    QString ReadDBType();
    // (Re)loads the dictionary cache; false on failure.
    bool OpenDictionary();
    bool OpenSystemSet();
    // Loads the operation rights of one role.
    bool OpenFunctionLogin(const QString& popedomName);

    // The exit backup: a consistent copy of the SQLite working file into the
    // backup folder. Returns the file written, or an empty text.
    QString ExitBackup();
    // The folder the exit backup writes into; empty when there is none.
    QString ExitBackupFolder() const;

    // The operations that replace the SQLite working file close the
    // connection first and open it again afterwards (also after a failure);
    // the reopening reloads the dictionary cache. False when it could not
    // be opened again.
    void CloseWorkingDatabase();
    bool ReopenWorkingDatabase();

    // What the server kind shows when its database cannot be opened. The
    // server set-up window installs itself here; without it a message
    // naming the server is shown.
    static std::function<void(TDM&)>& serverSetupHandler();

    QString hostAddress() const { return m_host; }
    QString userName() const { return m_user; }
    // The server kind's database: pranvel, or $KELVORA_PG_DATABASE when set.
    static QString databaseName();

    static const char* const ConnectionName;
    static const char* const TemplateConnectionName;

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    bool openWorking();
    bool openTemplate();
    void failOpen();

    bool m_terminate = false;
    QString m_host;
    QString m_user;
    QString m_password;
    QStringList m_passwords; // the readings of the stored password
};

// The process's data module; null before start-up and after shutdown.
extern TDM* DM;

// Process-wide value: the exit-backup folder.
extern QString BackupPath;

// Applies the connection settings every SQLite connection of the system
// uses: write-ahead log, full sync, foreign keys.
bool PrepareSqliteConnection(QSqlDatabase& db);

// How long a statement on the server waits for a lock another session
// holds: every schema change and every write of the working connection.
constexpr int ServerLockWaitMs = 5000;

// The connect options of the working PostgreSQL connection: a connect
// time-out, and TCP keepalives and a user time-out so that a server that
// stopped answering is noticed within about 30 s instead of never; the lock
// wait bound (ServerLockWaitMs) as the session's lock_timeout. A
// connection found lost is reopened by the statement helpers (sqlutil.h).
QString ServerConnectOptions();

// Splits "host", "host:port", a bare IPv6 address ("::1") or a bracketed
// one with or without a port ("[::1]", "[::1]:5433") into its parts; the
// port is 5432 when none is given.
void SplitHostAddress(const QString& address, QString* host, int* port);

} // namespace kelvora
