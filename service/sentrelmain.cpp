#include "service/sentrelmain.h"

#include "calibration/reminder.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cryptstring.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/gridexport.h"
#include "core/operatorlogin.h"
#include "core/sharedsecret.h"
#include "core/schemacatalog.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/smtpmail.h"
#include "core/upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlField>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QScopeGuard>
#include <QUuid>

namespace kelvora {

bool CanCloseReminder = false;
const QString ServiceLoginFailedText = QStringLiteral("用户名或者密码错误！");

namespace {

const QString ExportFolderName = QStringLiteral("ExcelTmp");
const QString ClosingLine = QStringLiteral("详细信息，请参见附件");
const QString MailSubject = QStringLiteral("计量工作提醒");
const QString SenderName = QStringLiteral("Kelvora");

QString text(const QSqlRecord& row, const char* name)
{
    const QVariant v = row.value(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

bool flag(const QSqlRecord& row, const char* name)
{
    const QVariant v = row.value(QLatin1String(name));
    return !v.isNull() && v.toInt() != 0;
}

GridFieldKind kindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return GridFieldKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return GridFieldKind::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return GridFieldKind::Date;
    case QMetaType::Bool:
        return GridFieldKind::Bool;
    default:
        return GridFieldKind::Text;
    }
}

// Whether the shipped schema keeps the result column as a date: the
// column of its table when the driver names the table, else every column of
// that name in the schema.
bool isSchemaDate(const QSqlField& field)
{
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    if (!field.tableName().isEmpty())
        if (const auto* c = catalog.column(field.tableName(), field.name()))
            return c->kind == FieldKind::DateTime;
    bool found = false;
    for (const QString& table : catalog.tableNames()) {
        const auto* c = catalog.column(table, field.name());
        if (!c)
            continue;
        if (c->kind != FieldKind::DateTime)
            return false;
        found = true;
    }
    return found;
}

// Deciphers a stored secret, marked "{enc}", "{enc8}" or bare; "-1" when it
// cannot be deciphered. Never falls back to the stored text.
QString decipher(const QString& stored)
{
    return DecipherColumnSecret(stored);
}

} // namespace

std::function<void(const QString&)>& ServiceLogSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

void ServiceLog(const QString& message)
{
    if (auto& sink = ServiceLogSink()) {
        sink(message);
        return;
    }
    QTextStream(stderr) << "Sentrel: " << message << Qt::endl;
}

QDateTime MinuteOf(const QDateTime& moment)
{
    const QTime t = moment.time();
    return QDateTime(moment.date(), QTime(t.hour(), t.minute()));
}

QDate DueSendDay(const QTime& sendTime, const QDateTime& comparison, const QDateTime& windowStart)
{
    const QDateTime end = MinuteOf(comparison);
    QDateTime start = end.addSecs(-60);
    if (windowStart.isValid()) {
        const QDateTime s = MinuteOf(windowStart);
        if (s < end && s.secsTo(end) <= 24 * 3600)
            start = s;
    }
    const QTime wanted = sendTime.isValid() ? QTime(sendTime.hour(), sendTime.minute()) : QTime(0, 0);
    // The latest moment of that time of day within (start, end].
    for (int back = 0; back <= 1; ++back) {
        const QDate day = end.date().addDays(-back);
        const QDateTime at(day, wanted);
        if (at > start && at <= end)
            return day;
    }
    return {};
}

RecordGrid::RecordGrid(QList<QSqlRecord> rows) : m_rows(std::move(rows))
{
    if (m_rows.isEmpty())
        return;
    const QSqlRecord& first = m_rows.first();
    for (int i = 0; i < first.count(); ++i) {
        GridColumn c;
        c.title = first.fieldName(i);
        c.fieldName = c.title;
        // The first non-null value of the column decides its kind; a date
        // the embedded kind returns as text is a date all the same, so that
        // its cells read as on the server kind and as the lists show them.
        c.kind = GridFieldKind::Text;
        for (const QSqlRecord& r : std::as_const(m_rows)) {
            if (!r.value(i).isNull()) {
                c.kind = kindOf(r.value(i));
                break;
            }
        }
        if (c.kind == GridFieldKind::Text && isSchemaDate(first.field(i)))
            c.kind = GridFieldKind::Date;
        m_columns << c;
    }
}

QVariant RecordGrid::cellValue(int row, int column) const
{
    return m_rows.value(row).value(column);
}

TSentrelMain::TSentrelMain(QObject* parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("sentrel_") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // ServiceCreate
    CatalogName = TDM::databaseName();
    m_identity.claimant = (QSysInfo::machineHostName() + QLatin1Char(':') + AppPaths::home()).left(255);
    m_identity.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Bast1.SetDBObject(pSQLite);
    Timer1.setInterval(60000);
    Timer2.setInterval(60000);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TSentrelMain::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TSentrelMain::Timer2Timer);
    Timer1.start();
}

TSentrelMain::~TSentrelMain()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase TSentrelMain::ADOConnection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool TSentrelMain::connected() const
{
    return m_connected && ADOConnection().isOpen();
}

bool TSentrelMain::ConnectDatabase()
{
    m_connected = false;
    m_tablesReady = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase old = QSqlDatabase::database(m_connectionName, false);
            old.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    const QString kind = ReadDataType();
    if (kind == QLatin1String("SQLITE")) {
        Bast1.SetDBObject(pSQLite);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        const QString path = AppPaths::workingDatabase();
        // SQLite would make an empty file where the database is missing.
        if (!QFileInfo(path).isFile()) {
            ServiceLog(QStringLiteral("数据库文件不存在：%1").arg(path));
            return false;
        }
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open() || !PrepareSqliteConnection(db)) {
            ServiceLog(QStringLiteral("无法打开数据库：%1").arg(db.lastError().text()));
            db.close();
            return false;
        }
        m_connected = true;
        return true;
    }
    if (kind != QLatin1String("PGSQL")) {
        ServiceLog(QStringLiteral("未知的数据库类型：%1").arg(kind));
        return false;
    }
    Bast1.SetDBObject(pPostgres);
    const IniFile serverIni = DbServerSetIni();
    // The daemon's own account, which the server set-up window writes; a
    // home set up before it wrote one uses the desktop's account.
    const bool ownAccount = serverIni.hasKey(QString::fromLatin1(setkeys::LinkUser.section),
                                             QString::fromLatin1(setkeys::LinkUser.key));
    const IniFile setIni = SetIni();
    const QString user = ownAccount ? ReadSetting(serverIni, setkeys::LinkUser)
                                    : ReadSetting(setIni, setkeys::UserName);
    // Reading only: the daemon writes nothing to the settings files.
    const QStringList passwords = ownAccount ? SecretCandidates(serverIni, setkeys::LinkPassword)
                                             : SecretCandidates(setIni, setkeys::Password);
    QString address = ReadSetting(serverIni, setkeys::LinkHost);
    if (address.trimmed().isEmpty())
        address = ReadSetting(setkeys::HostAddress);
    QString host;
    int port = 5432;
    SplitHostAddress(address, &host, &port);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(CatalogName);
    db.setUserName(user);
    db.setConnectOptions(ServerConnectOptions());
    QString lastError;
    for (const QString& password : passwords) {
        db.setPassword(password);
        if (db.open()) {
            m_connected = true;
            return true;
        }
        lastError = db.lastError().text();
    }
    ServiceLog(QStringLiteral("无法联接数据库服务器 %1 上的数据库 %2：%3")
                   .arg(address, CatalogName, lastError));
    return false;
}

void TSentrelMain::ReleaseFileConnection()
{
    if (Bast1.DBObject() != pSQLite || !QSqlDatabase::contains(m_connectionName))
        return;
    m_connected = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TSentrelMain::stopping() const
{
    return stopRequested && stopRequested();
}

bool TSentrelMain::serveEvents()
{
    // The pass runs on the thread of the pop-up and the signals: their
    // events are served while it waits, so neither waits for the pass.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return stopping();
}

bool TSentrelMain::pauseFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (serveEvents())
            return false;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(20, ms - t.elapsed())));
    }
    return !stopping();
}

void TSentrelMain::ServiceStart()
{
    m_state = State::Running;
    m_windowStart = {};
    CanCloseReminder = false;
    Timer1.start();
    Timer2.start();
    ServiceLog(QStringLiteral("服务已启动"));
}

void TSentrelMain::ServiceStop()
{
    m_state = State::Stopped;
    Timer1.stop();
    Timer2.stop();
    CanCloseReminder = true;
    if (freeReminder)
        freeReminder();
    ServiceLog(QStringLiteral("服务已停止"));
}

void TSentrelMain::ServicePause()
{
    if (m_state == State::Stopped)
        return;
    m_state = State::Paused;
    Timer1.stop();
    ServiceLog(QStringLiteral("服务已暂停"));
}

void TSentrelMain::ServiceContinue()
{
    if (m_state == State::Stopped)
        return;
    m_state = State::Running;
    // The next pass catches up the minutes missed since the last one, but
    // only those of the day the service continues on.
    const QDateTime dayStart(Clock::today(), QTime(0, 0));
    if (m_windowStart.isValid() && m_windowStart < dayStart)
        m_windowStart = dayStart.addSecs(-60);
    Timer1.start();
    ServiceLog(QStringLiteral("服务已继续"));
}

void TSentrelMain::ServiceShutdown()
{
    ServiceStop();
}

void TSentrelMain::Timer1Timer()
{
    // A tick that comes while a pass serves events waits for the next one.
    if (m_passRunning)
        return;
    m_passRunning = true;
    const auto done = qScopeGuard([this] {
        m_passRunning = false;
        // Between passes the file is left to the desktop program.
        ReleaseFileConnection();
    });
    if (!connected())
        ConnectDatabase();
    if (!connected())
        return;
    // The first pass serves the minute of its tick: read before the pause,
    // so a daemon that starts in the last seconds of a minute still sends
    // the mails of the minute the pause runs into.
    if (!m_windowStart.isValid())
        m_windowStart = MinuteOf(Clock::now());
    if (!pauseFor(connectPauseMs))
        return;
    try {
        SendDueReminderMails();
    } catch (const DbError& e) {
        ServiceLog(QStringLiteral("邮件提醒中断：%1").arg(e.error.text()));
        // A server restart cut the session: the next tick connects anew.
        connectionAlive();
    } catch (const std::exception& e) {
        ServiceLog(QStringLiteral("邮件提醒中断：%1").arg(QString::fromUtf8(e.what())));
    }
}

bool TSentrelMain::connectionAlive()
{
    if (!connected())
        return false;
    try {
        SelectValue(ADOConnection(), QStringLiteral("select 1"));
        return true;
    } catch (const DbError&) {
    }
    m_connected = false;
    m_tablesReady = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    ServiceLog(QStringLiteral("与数据库的联接已断开，下一轮重新联接"));
    return false;
}

int TSentrelMain::SendDueReminderMails()
{
    const bool outer = !m_passRunning;
    m_passRunning = true;
    const auto done = qScopeGuard([this, outer] {
        if (outer)
            m_passRunning = false;
    });
    if (!connected() && !ConnectDatabase())
        return 0;
    const QSqlDatabase db = ADOConnection();
    // The whole pass is measured against the minute it started in, however
    // long its sends take.
    const QDateTime comparison = MinuteOf(Clock::now()).addSecs(60);
    const QDateTime windowStart = m_windowStart;
    // A pass that fails part way leaves its minute to the next pass.
    if (!m_windowStart.isValid())
        m_windowStart = comparison.addSecs(-60);
    // The pass serves its own window and those of a pass that an earlier
    // daemon left unfinished today.
    loadPassRecord();
    QList<SendWindow> windows = m_cutWindows;
    windows << SendWindow{windowStart, comparison};
    bool recorded = false;
    const auto ranThrough = [this, comparison] {
        m_windowStart = comparison;
        m_cutWindows.clear();
        if (m_recordOpen || m_waiting != m_waitingOnRecord)
            savePassRecord({});
    };

    const QList<QSqlRecord> settings = SelectRows(db, QStringLiteral("select * from systemset"));
    if (settings.isEmpty() || !flag(settings.first(), "senderflag")) {
        ranThrough();
        return 0;
    }
    const QSqlRecord& sys = settings.first();
    const QList<QSqlRecord> operators =
        SelectRows(db, QStringLiteral("select * from login where emailflag=") + Bast1.GetTrueText());
    const ScopeTrees trees = ReadScopeTrees(db);

    SmtpAccount account;
    account.host = text(sys, "smtp").trimmed();
    bool portOk = false;
    account.port = text(sys, "emailport").trimmed().toInt(&portOk);
    if (!portOk || account.port <= 0 || account.port > 65535)
        account.port = 25;
    account.userName = text(sys, "emailusernameok");
    const QString storedPassword = text(sys, "emailpw");
    // Kept under the database's own key, so every installation reads it.
    account.password = DecipherSharedSecret(db, storedPassword);
    const bool passwordOk = account.password != QLatin1String("-1");

    int sent = 0;
    bool claimsCleared = false;
    bool sharedStored = IsSharedSecretForm(storedPassword) || storedPassword.isEmpty();
    const QDate today = Clock::today();
    // A day that is over is no longer served.
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
        it = it.value() < today ? m_waiting.erase(it) : std::next(it);
    for (auto it = m_unmarked.begin(); it != m_unmarked.end();)
        it = it.value() < today.addDays(-1) ? m_unmarked.erase(it) : std::next(it);
    const auto prepareClaims = [&] {
        if (claimsCleared)
            return;
        // A database no desktop has upgraded yet gets what the claims need.
        if (!m_tablesReady) {
            EnsureDaemonTables(db, Bast1);
            m_tablesReady = true;
        }
        // Claims of the days before yesterday can no longer matter.
        RunSql(db, QStringLiteral("delete from MailClaim where SendDay < ?"),
               {today.addDays(-1).toString(Qt::ISODate)});
        claimsCleared = true;
        // Mails the server took while the claim could not be marked.
        for (auto it = m_unmarked.begin(); it != m_unmarked.end();) {
            MarkDailyMailSent(db, it.key(), it.value(), m_identity);
            it = m_unmarked.erase(it);
        }
    };
    for (const QSqlRecord& op : operators) {
        if (stopping())
            return sent;
        const QString id = text(op, "sysid");
        const QTime sendTime = TBast::ToDateTime(op.value(QStringLiteral("sendTime"))).time();
        QDate day;
        for (const SendWindow& w : std::as_const(windows)) {
            day = DueSendDay(sendTime, w.end, w.start);
            if (day.isValid())
                break;
        }
        // A mail whose minute passed while it could not go is tried again.
        if (!day.isValid() || m_lastSendDay.value(id) == day)
            day = m_waiting.value(id);
        if (!day.isValid() || m_lastSendDay.value(id) == day)
            continue;
        const QString who = text(op, "UserName");

        // A password no key here reads is never sent: the mail is left to a
        // daemon of another installation that reads it.
        if (!passwordOk) {
            m_lastSendDay.insert(id, day);
            m_waiting.remove(id);
            savePassRecord(windows);
            recorded = true;
            ServiceLog(QStringLiteral("向操作员“%1”发送提醒邮件失败：发件邮箱的密码无法解密").arg(who));
            continue;
        }

        // The mail is taken in the database before anything is built: of
        // the daemons on this database only the one that claims it sends.
        prepareClaims();
        const ClaimResult claim = ClaimDailyMail(db, id, day, m_identity, Clock::now());
        if (claim == ClaimResult::Sent) {
            m_lastSendDay.insert(id, day);
            m_waiting.remove(id);
            ServiceLog(QStringLiteral("操作员“%1”今日的提醒邮件已由其他提醒服务发送").arg(who));
            continue;
        }
        if (claim == ClaimResult::Held) {
            // Another daemon is at it; should its send fail, or it die, the
            // mail goes with a later pass.
            if (m_waiting.value(id) != day)
                ServiceLog(QStringLiteral("操作员“%1”今日的提醒邮件正由其他提醒服务发送").arg(who));
            m_waiting.insert(id, day);
            continue;
        }
        // A mail that does not go gives its claim back, so another daemon's
        // pass, or this one's next, sends it.
        auto unclaim = qScopeGuard([this, &db, &id, &day] {
            try {
                ReleaseDailyMail(db, id, day, m_identity);
            } catch (const DbError& e) {
                ServiceLog(QStringLiteral("无法撤回邮件提醒记录：%1").arg(e.error.text()));
            }
        });

        QStringList lines;
        QStringList names;
        const QString folder = AppPaths::inHome(ExportFolderName);
        // Only a whole mail goes: an item that could not be read (a session
        // cut while it counts) leaves the mail to the next pass.
        if (!CollectDueItems(WakeupItemsSql, WakeupNameColumn, OperatorDataScope(op, trees),
                             lines, names)) {
            ClearFolder(folder);
            if (m_waiting.value(id) != day)
                ServiceLog(QStringLiteral("操作员“%1”的提醒邮件没有发送：有提醒项目未能读取，下一轮再试").arg(who));
            m_waiting.insert(id, day);
            if (!connectionAlive()) {
                unclaim.dismiss();
                return sent;
            }
            continue;
        }
        lines << ClosingLine;

        MailMessage message;
        message.fromAddress = text(sys, "EmailUsername");
        message.fromName = SenderName;
        message.recipients = SplitAddresses(text(op, "ReceiveAddress"));
        message.subject = MailSubject;
        for (const QString& line : std::as_const(lines))
            message.body += line + QStringLiteral("\r\n");
        for (const QString& name : std::as_const(names))
            message.attachments << folder + QLatin1Char('/') + name;

        // The pass is on record before its first send.
        if (!recorded) {
            savePassRecord(windows);
            recorded = true;
        }
        // Still this process's claim: a daemon that took it over (this one
        // was slower than the bound) sends it instead.
        if (!RenewDailyMail(db, id, day, m_identity, Clock::now())) {
            unclaim.dismiss();
            ClearFolder(folder);
            m_waiting.insert(id, day);
            continue;
        }
        QString error;
        const bool accepted =
            SendSmtpMail(account, message, &error, [this] { return serveEvents(); });
        if (accepted) {
            ++sent;
            unclaim.dismiss();
            try {
                if (!MarkDailyMailSent(db, id, day, m_identity))
                    ServiceLog(QStringLiteral("操作员“%1”的邮件提醒记录已被其他提醒服务接管").arg(who));
            } catch (const DbError& e) {
                m_unmarked.insert(id, day);
                ServiceLog(QStringLiteral("无法记录已发送的提醒邮件：%1").arg(e.error.text()));
            }
        }
        // One attempt per operator and day, whatever its outcome; a send
        // that a stop broke off is left to the next pass. A failed send gives
        // the claim back: a daemon that can send takes it.
        if (accepted || !stopping()) {
            m_lastSendDay.insert(id, day);
            m_waiting.remove(id);
            savePassRecord(windows);
        }
        if (accepted)
            ServiceLog(QStringLiteral("已向操作员“%1”发送提醒邮件").arg(who));
        else
            ServiceLog(QStringLiteral("向操作员“%1”发送提醒邮件失败：%2").arg(who, error));
        if (accepted && !sharedStored) {
            sharedStored = true;
            storeSharedPassword(db, storedPassword, account.password);
        }
        ClearFolder(folder);
        if (!pauseFor(rowPauseMs))
            return sent;
    }
    ranThrough();
    return sent;
}

void TSentrelMain::storeSharedPassword(const QSqlDatabase& db, const QString& stored,
                                       const QString& plain)
{
    try {
        if (!EnsureDatabaseKey(db))
            return;
        const QString shared = EncipherSharedSecret(db, plain);
        if (shared == QLatin1String("-1"))
            return;
        // Only while the row still holds what this pass read: a password
        // saved meanwhile in the window stays.
        const int changed = RunSql(db, QStringLiteral("update systemset set emailpw = ? where emailpw = ?"),
                                   {shared, stored})
                                .numRowsAffected();
        if (changed > 0)
            ServiceLog(QStringLiteral("发件邮箱的密码已改存为本数据库各安装都能读取的形式"));
    } catch (const DbError& e) {
        ServiceLog(QStringLiteral("无法改存发件邮箱的密码：%1").arg(e.error.text()));
    }
}

TSentrelMain::ClaimResult TSentrelMain::ClaimDailyMail(const QSqlDatabase& db,
                                                       const QString& operatorId, const QDate& day,
                                                       const ClaimIdentity& me,
                                                       const QDateTime& now)
{
    const QString dayText = day.toString(Qt::ISODate);
    const QString nowText = TBast::DateTimeText(now);
    // A claim that vanishes or changes between two statements is looked at
    // again; a few rounds settle it.
    for (int round = 0; round < 5; ++round) {
        try {
            RunSql(db,
                   QStringLiteral("insert into MailClaim (OperatorID, SendDay, Claimant, "
                                  "ClaimToken, ClaimedAt, Sent) values (?, ?, ?, ?, ?, 0)"),
                   {operatorId.toInt(), dayText, me.claimant, me.token, nowText});
            return ClaimResult::Claimed;
        } catch (const DbError& e) {
            if (ClassifyDBError(e.error, e.kind) != DbErrorClass::Duplicate)
                throw;
        }
        const QList<QSqlRecord> rows = SelectRows(
            db,
            QStringLiteral("select Claimant, ClaimToken, ClaimedAt, Sent from MailClaim "
                           "where OperatorID = ? and SendDay = ?"),
            {operatorId.toInt(), dayText});
        if (rows.isEmpty())
            continue;
        const QSqlRecord& row = rows.first();
        const QString token = text(row, "ClaimToken");
        // An earlier version claimed only what it sent or tried.
        if (token.isEmpty() || flag(row, "Sent"))
            return ClaimResult::Sent;
        if (token == me.token)
            return ClaimResult::Claimed;
        const QDateTime claimedAt = TBast::ToDateTime(row.value(QStringLiteral("ClaimedAt")));
        const bool gone = text(row, "Claimant") == me.claimant || !claimedAt.isValid() ||
                          claimedAt.secsTo(now) >= ClaimBoundSecs;
        if (!gone)
            return ClaimResult::Held;
        const int taken =
            RunSql(db,
                   QStringLiteral("update MailClaim set Claimant = ?, ClaimToken = ?, ClaimedAt = ? "
                                  "where OperatorID = ? and SendDay = ? and ClaimToken = ? "
                                  "and (Sent is null or Sent = 0)"),
                   {me.claimant, me.token, nowText, operatorId.toInt(), dayText, token})
                .numRowsAffected();
        if (taken > 0)
            return ClaimResult::Claimed;
    }
    return ClaimResult::Held;
}

bool TSentrelMain::RenewDailyMail(const QSqlDatabase& db, const QString& operatorId,
                                  const QDate& day, const ClaimIdentity& me, const QDateTime& now)
{
    return RunSql(db,
                  QStringLiteral("update MailClaim set ClaimedAt = ? where OperatorID = ? "
                                 "and SendDay = ? and ClaimToken = ?"),
                  {TBast::DateTimeText(now), operatorId.toInt(), day.toString(Qt::ISODate),
                   me.token})
               .numRowsAffected() > 0;
}

bool TSentrelMain::MarkDailyMailSent(const QSqlDatabase& db, const QString& operatorId,
                                     const QDate& day, const ClaimIdentity& me)
{
    return RunSql(db,
                  QStringLiteral("update MailClaim set Sent = 1 where OperatorID = ? "
                                 "and SendDay = ? and ClaimToken = ?"),
                  {operatorId.toInt(), day.toString(Qt::ISODate), me.token})
               .numRowsAffected() > 0;
}

void TSentrelMain::ReleaseDailyMail(const QSqlDatabase& db, const QString& operatorId,
                                    const QDate& day, const ClaimIdentity& me)
{
    RunSql(db,
           QStringLiteral("delete from MailClaim where OperatorID = ? and SendDay = ? "
                          "and ClaimToken = ? and (Sent is null or Sent = 0)"),
           {operatorId.toInt(), day.toString(Qt::ISODate), me.token});
}

QString TSentrelMain::PassRecordPath()
{
    return AppPaths::inHome(QStringLiteral("db/SentrelMail.json"));
}

void TSentrelMain::loadPassRecord()
{
    if (m_recordLoaded)
        return;
    m_recordLoaded = true;
    QFile file(PassRecordPath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        ServiceLog(QStringLiteral("无法读取邮件提醒记录 %1").arg(file.fileName()));
        return;
    }
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    m_recordOpen = !record.value(QStringLiteral("open")).toArray().isEmpty();
    const QDate today = Clock::today();
    // Only a pass of today is finished: a send time that passed while no
    // daemon ran is not served later.
    for (const QJsonValue& v : record.value(QStringLiteral("open")).toArray()) {
        const QJsonObject w = v.toObject();
        const QDateTime end = QDateTime::fromString(w.value(QStringLiteral("end")).toString(),
                                                    Qt::ISODate);
        const QDateTime start = QDateTime::fromString(
            w.value(QStringLiteral("start")).toString(), Qt::ISODate);
        if (end.isValid() && (end.date() == today || end.addSecs(-60).date() == today))
            m_cutWindows << SendWindow{start, end};
    }
    const QJsonObject waiting = record.value(QStringLiteral("waiting")).toObject();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        const QDate day = QDate::fromString(it.value().toString(), Qt::ISODate);
        if (day.isValid() && day >= today && !m_waiting.contains(it.key()))
            m_waiting.insert(it.key(), day);
    }
    m_waitingOnRecord = m_waiting;
    const QJsonObject attempted = record.value(QStringLiteral("attempted")).toObject();
    for (auto it = attempted.begin(); it != attempted.end(); ++it) {
        const QDate day = QDate::fromString(it.value().toString(), Qt::ISODate);
        if (day.isValid() && !m_lastSendDay.contains(it.key()))
            m_lastSendDay.insert(it.key(), day);
    }
}

void TSentrelMain::savePassRecord(const QList<SendWindow>& open)
{
    m_recordOpen = !open.isEmpty();
    QJsonArray windows;
    for (const SendWindow& w : open)
        windows.append(QJsonObject{
            {QStringLiteral("start"),
             w.start.isValid() ? w.start.toString(Qt::ISODate) : QString()},
            {QStringLiteral("end"), w.end.toString(Qt::ISODate)}});
    // The days before yesterday can no longer be served.
    const QDate oldest = Clock::today().addDays(-1);
    QJsonObject attempted;
    for (auto it = m_lastSendDay.cbegin(); it != m_lastSendDay.cend(); ++it)
        if (it.value() >= oldest)
            attempted.insert(it.key(), it.value().toString(Qt::ISODate));
    QJsonObject waiting;
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        waiting.insert(it.key(), it.value().toString(Qt::ISODate));
    m_waitingOnRecord = m_waiting;
    const QString path = PassRecordPath();
    QSaveFile file(path);
    // The record names the operators: it is the owner's only.
    const bool ok = QDir().mkpath(QFileInfo(path).path()) && PrepareOwnerOnlyFile(path) &&
                    file.open(QIODevice::WriteOnly) &&
                    file.write(QJsonDocument(QJsonObject{{QStringLiteral("open"), windows},
                                                         {QStringLiteral("attempted"), attempted},
                                                         {QStringLiteral("waiting"), waiting}})
                                   .toJson(QJsonDocument::Compact)) >= 0 &&
                    file.commit();
    if (!ok)
        ServiceLog(QStringLiteral("无法写入邮件提醒记录 %1").arg(path));
}

bool TSentrelMain::CollectDueItems(const QString& itemsSql, const QString& nameColumn,
                                   const QString& filter, QStringList& summaryLines,
                                   QStringList& attachmentNames)
{
    const QString folder = EnsureExportFolder();
    if (folder == QLatin1String("-1")) {
        ServiceLog(QStringLiteral("无法建立文件夹 %1").arg(AppPaths::inHome(ExportFolderName)));
        return true;
    }
    const DueItems due =
        kelvora::CollectDueItems(ADOConnection(), Bast1, itemsSql, nameColumn, filter);
    bool whole = true;
    for (const DueItem& item : due.items) {
        if (!item.error.isEmpty()) {
            ServiceLog(QStringLiteral("提醒项目“%1”：%2").arg(item.name, item.error));
            whole = false;
        }
        if (!item.line.isEmpty())
            summaryLines << item.line;
        if (item.attachmentName.isEmpty())
            continue;
        const QString path = folder + QLatin1Char('/') + item.attachmentName;
        // A file that could not be written is not named: the mail still goes.
        if (ExportGridToXls(RecordGrid(item.rows), path)) {
            attachmentNames << item.attachmentName;
        } else {
            // The mail says so itself: its reader would look for the file.
            ServiceLog(QStringLiteral("无法写入附件 %1").arg(item.attachmentName));
            summaryLines << QStringLiteral("%1的详细信息无法写入附件（文件“%2”写入失败），请在程序中查询")
                                .arg(item.name, item.attachmentName);
        }
    }
    return whole;
}

QString TSentrelMain::EnsureExportFolder()
{
    // The attachments hold register rows: the folder is the owner's only.
    const QString folder = AppPaths::privateFolder(ExportFolderName);
    return folder.isEmpty() ? QStringLiteral("-1") : folder;
}

bool TSentrelMain::ExportGridToXls(const GridSource& grid, const QString& fileName)
{
    // An item of more rows than one worksheet holds continues on further
    // worksheets: the attachment always holds every row.
    return PrepareOwnerOnlyFile(fileName) &&
           WriteGridFile(grid, QStringLiteral("xls-continued"), fileName);
}

void TSentrelMain::ClearFolder(const QString& folder)
{
    QFileInfo info(folder);
    // A link is removed, never followed.
    if (info.isSymLink()) {
        QFile::remove(folder);
        return;
    }
    if (info.isDir())
        QDir(folder).removeRecursively();
}

bool TSentrelMain::CollectPopupLines(QStringList* lines)
{
    lines->clear();
    // The pop-up may stay on the screen for hours: it holds no file open.
    const auto release = qScopeGuard([this] { ReleaseFileConnection(); });
    if (!ConnectDatabase())
        return false;
    const IniFile ini = Bast1.DBObject() == pSQLite ? SetIni() : DbServerSetIni();
    const QString user = ReadSetting(ini, setkeys::ServiceUser);
    const QString stored = ReadSetting(ini, setkeys::ServicePassword);
    // A password that cannot be deciphered matches no operator.
    const QString password = decipher(stored);
    const QSqlDatabase db = ADOConnection();
    // The name is matched by the program's own login rule.
    std::optional<QSqlRecord> row;
    if (password != QLatin1String("-1"))
        row = CheckOperatorLogin(db, user, password);
    if (!row) {
        *lines << ServiceLoginFailedText;
        return true;
    }
    QStringList names;
    CollectDueItems(WakeupItemsSql, WakeupNameColumn,
                    OperatorDataScope(*row, ReadScopeTrees(db)),
                    *lines, names);
    if (lines->size() > 8)
        lines->erase(lines->begin() + 8, lines->end());
    return true;
}

void TSentrelMain::Timer2Timer()
{
    Timer2.stop();
    if (m_state == State::Stopped)
        return;
    // The pop-up job reopens the connection the mail pass is using: it
    // comes a moment after the pass.
    if (m_passRunning) {
        Timer2.start(1000);
        return;
    }
    QStringList lines;
    try {
        if (!CollectPopupLines(&lines))
            return;
    } catch (const DbError& e) {
        ServiceLog(QStringLiteral("提醒窗口：%1").arg(e.error.text()));
        return;
    }
    if (showReminder)
        showReminder(lines);
}

} // namespace kelvora
