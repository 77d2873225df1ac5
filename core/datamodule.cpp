#include "core/datamodule.h"

#include "core/apppaths.h"
#include "core/clock.h"
#include "core/dbfile.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace kelvora {

TDM* DM = nullptr;
QString BackupPath;

const char* const TDM::ConnectionName = "kelvora_main";
const char* const TDM::TemplateConnectionName = "kelvora_template";

bool PrepareSqliteConnection(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           q.exec(QStringLiteral("PRAGMA synchronous=FULL")) &&
           q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
}

void SplitHostAddress(const QString& address, QString* host, int* port)
{
    const QString a = address.trimmed();
    *host = a;
    *port = 5432;
    const auto takePort = [&](const QString& text) {
        bool ok = false;
        const int p = text.toInt(&ok);
        if (!ok || p <= 0 || p >= 65536)
            return false;
        *port = p;
        return true;
    };
    if (a.startsWith(QLatin1Char('['))) {
        // "[IPv6]" or "[IPv6]:port": the brackets only set the address apart.
        const qsizetype close = a.indexOf(QLatin1Char(']'));
        if (close < 0)
            return;
        const QString rest = a.mid(close + 1);
        if (rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && takePort(rest.mid(1))))
            *host = a.mid(1, close - 1);
        return;
    }
    // More than one colon: a bare IPv6 address, which has no port.
    if (a.count(QLatin1Char(':')) != 1)
        return;
    const qsizetype colon = a.indexOf(QLatin1Char(':'));
    if (colon > 0 && takePort(a.mid(colon + 1)))
        *host = a.left(colon);
}

QString ServerConnectOptions()
{
    // An idle connection probes the server after 10 s, every 5 s, and gives
    // up after 3 unanswered probes; data the server does not acknowledge
    // within 30 s breaks the connection as well. A statement waits for a
    // lock that another session holds (a row being saved, a table read
    // inside an open transaction) at most ServerLockWaitMs, then fails with
    // lock_not_available, which the error mapping shows as the busy text.
    return QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=10;"
                          "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=30000;"
                          "options='-c lock_timeout=%1'")
        .arg(ServerLockWaitMs);
}

std::function<void(TDM&)>& TDM::serverSetupHandler()
{
    static std::function<void(TDM&)> handler;
    return handler;
}

TDM::TDM(QObject* parent) : QObject(parent)
{
    DM = this;
    DataModuleCreate();
}

TDM::~TDM()
{
    DataModuleDestroy();
    Transactions::forget(ADOConnection());
    {
        QSqlDatabase::database(QLatin1String(ConnectionName), false).close();
        QSqlDatabase::database(QLatin1String(TemplateConnectionName), false).close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
    QSqlDatabase::removeDatabase(QLatin1String(TemplateConnectionName));
    if (DM == this)
        DM = nullptr;
}

QSqlDatabase TDM::ADOConnection() const
{
    return QSqlDatabase::database(QLatin1String(ConnectionName), false);
}

QSqlDatabase TDM::ADOConnection_7() const
{
    return QSqlDatabase::database(QLatin1String(TemplateConnectionName), false);
}

QString TDM::databaseName()
{
    const QByteArray env = qgetenv("KELVORA_PG_DATABASE");
    return env.isEmpty() ? QStringLiteral("pranvel") : QString::fromUtf8(env);
}

QString TDM::ReadDBType()
{
    // An unknown kind is kept as read: it opens nothing and takes the
    // failure path.
    FDBType = ReadDataType();
    Bast1.SetDBObject(FDBType == QLatin1String("SQLITE") ? pSQLite : pPostgres);
    BackupPath = ReadSetting(setkeys::BackupFolder);
    return FDBType;
}

void TDM::DataModuleCreate()
{
    TraceStartup(QStringLiteral("DMcreate"));
    ReadDBType();
    const IniFile ini = SetIni();
    m_host = ReadSetting(ini, setkeys::HostAddress);
    m_user = ReadSetting(ini, setkeys::UserName);
    m_passwords = SecretCandidates(ini, setkeys::Password);
    m_password = m_passwords.value(0);
    // What a killed compaction, backup or restore left behind, full-size
    // copies among them, goes before the program uses the folders.
    RemoveStalePartialCopies(QFileInfo(AppPaths::workingDatabase()).absolutePath());
    RemoveStalePartialCopies(ExitBackupFolder());

    bool ok = openWorking() && openTemplate();
    if (ok)
        ok = OpenDictionary();
    if (!ok)
        failOpen();
}

bool TDM::openWorking()
{
    if (FDBType == QLatin1String("SQLITE")) {
        const QString path = AppPaths::workingDatabase();
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(ConnectionName));
        // SQLite would make an empty file where the database is missing,
        // and write a new database into an empty one: a file that is not
        // an SQLite database is refused as it is found.
        if (!QFileInfo(path).isFile() || !HasSqliteHeader(path))
            return false;
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        return db.open() && PrepareSqliteConnection(db);
    }
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QLatin1String(ConnectionName));
    if (FDBType != QLatin1String("PGSQL"))
        return false;
    // Without a host the connection stays closed; the dictionary then fails.
    if (m_host.trimmed().isEmpty())
        return true;
    QString host;
    int port = 5432;
    SplitHostAddress(m_host, &host, &port);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(databaseName());
    db.setUserName(m_user);
    db.setConnectOptions(ServerConnectOptions());
    // A stored password may have two readings (a clear text shaped like a
    // cipher); the one the server takes is kept, and stored enciphered.
    for (const QString& password : std::as_const(m_passwords)) {
        db.setPassword(password);
        if (db.open()) {
            m_password = password;
            ConfirmSecret(SetIni(), setkeys::Password, password);
            return true;
        }
    }
    return false;
}

bool TDM::openTemplate()
{
    const QString path = AppPaths::templateDatabase();
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(TemplateConnectionName));
    if (!QFileInfo(path).isFile())
        return false;
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
    return db.open();
}

bool TDM::OpenDictionary()
{
    Qry_Dic.sql = QStringLiteral("select * from 数据字典表");
    Qry_Dic.active = false;
    const QSqlDatabase db = ADOConnection();
    if (!db.isOpen())
        return false;
    try {
        Qry_Dic.rows = SelectRows(db, Qry_Dic.sql);
        Qry_Dic.active = true;
    } catch (const DbError&) {
        return false;
    }
    return true;
}

bool TDM::OpenSystemSet()
{
    Qry_SystemSet.sql = QStringLiteral("select * from systemset");
    Qry_SystemSet.active = false;
    try {
        Qry_SystemSet.rows = SelectRows(ADOConnection(), Qry_SystemSet.sql);
        Qry_SystemSet.active = true;
    } catch (const DbError&) {
        return false;
    }
    return true;
}

bool TDM::OpenFunctionLogin(const QString& popedomName)
{
    Qry_FunctionLogin.sql = QStringLiteral("select * from FunctionLogin where PopedomName = ?");
    Qry_FunctionLogin.active = false;
    try {
        Qry_FunctionLogin.rows = SelectRows(ADOConnection(), Qry_FunctionLogin.sql, {popedomName});
        Qry_FunctionLogin.active = true;
    } catch (const DbError&) {
        return false;
    }
    return true;
}

void TDM::failOpen()
{
    m_terminate = true;
    // A home without its template cannot start on either kind, whatever
    // the server set-up would store: the program says what is missing and
    // the command that makes it, and the log keeps the same.
    const QString templatePath = AppPaths::templateDatabase();
    if (!QFileInfo(templatePath).isFile()) {
        const QString text = MissingTemplateText(templatePath, AppPaths::home());
        LogProblem(text);
        ShowMessageBox(text + QStringLiteral("\n\r\n\r单击确定后，系统将关闭！"));
        return;
    }
    if (FDBType == QLatin1String("SQLITE")) {
        ShowMessageBox(QStringLiteral("数据库联接失败，请确认安装程序的完整性！\n\r\n\r"
                                      "单击确定后，系统将关闭！"));
        return;
    }
    if (auto& handler = serverSetupHandler()) {
        handler(*this);
        return;
    }
    ShowMessageBox(QStringLiteral("无法联接数据库服务器“%1”上的数据库 %2，请检查服务器设置！"
                                  "\n\r\n\r单击确定后，系统将关闭！")
                       .arg(m_host, databaseName()));
}

QString HomeSetupTool()
{
    const QString name = QStringLiteral("kelvora-dbinit");
    if (QCoreApplication::instance()) {
        // The build tree keeps it in tools/dbinit/ beside app/, the
        // program's own folder.
        const QString dir = QCoreApplication::applicationDirPath();
        for (const QString& candidate : {dir + QLatin1Char('/') + name,
                                         dir + QStringLiteral("/../tools/dbinit/") + name})
            if (QFileInfo(candidate).isExecutable())
                return QDir::cleanPath(candidate);
    }
    return name;
}

QString MissingTemplateText(const QString& templatePath, const QString& home)
{
    return QStringLiteral("数据文件夹“%1”中缺少模板数据库“%2”，无法启动。\n"
                          "请运行以下命令准备数据文件夹（已有的文件保持不变），然后重新启动本程序：\n"
                          "%3 --home \"%1\"")
        .arg(QDir::toNativeSeparators(home), QDir::toNativeSeparators(templatePath),
             HomeSetupTool());
}

QString TDM::ExitBackupFolder() const
{
    const QString trimmed = BackupPath.trimmed();
    // The server kind's data lives on the server: there is no file to copy.
    if (trimmed.isEmpty() || !isSqlite())
        return {};
    // The folder is everything up to and including the last separator.
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    QString folder = slash >= 0 ? trimmed.left(slash + 1) : QString();
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = AppPaths::home() + QLatin1Char('/') + folder;
    return folder;
}

QString TDM::ExitBackup()
{
    const QString folder = ExitBackupFolder();
    if (folder.isEmpty())
        return {};
    const QString source = AppPaths::workingDatabase();
    if (!QFileInfo(source).isFile())
        return {};
    const QString stem = folder + QStringLiteral("Kelvora关闭后备份") + DatabaseFileStamp();

    // The copy takes the backup's name only when complete: a killed backup
    // leaves no file that looks like one.
    const QString partial = SnapshotDatabase(source, folder, QStringLiteral("Kelvora关闭后备份"));
    // Two exits within one minute never overwrite the earlier copy.
    return RenameWithoutReplacing(partial, stem);
}

void TDM::CloseWorkingDatabase()
{
    QSqlDatabase db = ADOConnection();
    Transactions::forget(db);
    db.close();
}

bool TDM::ReopenWorkingDatabase()
{
    QSqlDatabase db = ADOConnection();
    Transactions::forget(db);
    db.close();
    const bool ok = isSqlite() ? QFileInfo(db.databaseName()).isFile() &&
                                     HasSqliteHeader(db.databaseName()) && db.open() &&
                                     PrepareSqliteConnection(db)
                               : db.open();
    // The caches follow the database they were read from.
    return ok && OpenDictionary();
}

void TDM::DataModuleDestroy()
{
    FPopedomNames.clear();
    try {
        ExitBackup();
    } catch (...) {
        // The exit backup never reports anything.
    }
}

} // namespace kelvora
