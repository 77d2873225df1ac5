// A busy office under load: twenty worker processes on one PostgreSQL
// database and four on one SQLite file (when the KELVORA_TEST_PG* variables
// name a server; scripts/bench.sh starts one), each on a connection of its
// own, as the program opens it, doing a mix of the work operators do on the
// same rows for 30 s (--seconds N to change): calibration saves of finished
// calibrations carrying a notice's number, batch changes of the register's
// 使用人员, the notices' state commands 置为已通知 / 置为待通知 with the
// notice's counts, and reminder counts. The instruments of the notices, of
// the calibrations and of the batch changes overlap, so operators meet each
// other's rows.
//
// Prints for each kind: operations a second, the median, 95th percentile and
// longest time of an operation, how many ended in a deadlock, were refused
// busy or otherwise, and how many took longer than the wait bound
// (ServerLockWaitMs on PostgreSQL, the busy time-out on SQLite); then
// checks the data: every notice line agrees with its register row, each
// notice's stored counts are its lines', each calibration written has its
// record and cycle-log row, and no transaction or lock is left behind. As a ratio measured in the
// same run, the median under load against one worker alone on the same database. Fails when a
// deadlock, a wait past the bound, a failure or a data fault is seen.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/calibrationsave.h"
#include "calibration/measurenotice.h"
#include "calibration/reminder.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dataset.h"
#include "core/dberror.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "register/batchedit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kRegister = 2000; // instruments in the register
constexpr int kNotices = 10;    // notices of 20 lines each: instruments 0..199
constexpr int kLinesEach = 20;
constexpr int kCalibrated = 400; // instruments 200..599 at rest, calibrated again and again
constexpr int kChanged = 600;    // batch changes pick among instruments 0..599
const QString Scope = QStringLiteral("(1 = 1)");
// The longest a command may wait for others: on PostgreSQL the lock-wait
// bound, on SQLite the connection's busy time-out (core/datamodule.cpp).
constexpr int kSqliteBusyMs = 10000;

int BoundOf(const QString& kind)
{
    return kind == QLatin1String("sqlite") ? kSqliteBusyMs : ServerLockWaitMs;
}

QString NumberOf(int i)
{
    return QStringLiteral("LB%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString NoticeOf(int n)
{
    return QStringLiteral("TZ-LOAD-%1").arg(n, 2, 10, QLatin1Char('0'));
}

QVariant Today()
{
    return QDateTime(Clock::today(), QTime(0, 0));
}

// ---- the worker ------------------------------------------------------------

// The worker's connection, opened as the program opens its own: the lock
// wait bound on PostgreSQL, the busy time-out and pragmas on SQLite.
QSqlDatabase OpenWorker(const QString& kind, const QString& target)
{
    if (kind == QLatin1String("sqlite")) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("load_worker"));
        db.setDatabaseName(target);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMs));
        if (db.open())
            PrepareSqliteConnection(db);
        return db;
    }
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("load_worker"));
    db.setHostName(qEnvironmentVariable("KELVORA_TEST_PGHOST"));
    db.setPort(qEnvironmentVariableIntValue("KELVORA_TEST_PGPORT"));
    db.setUserName(qEnvironmentVariable("KELVORA_TEST_PGUSER", QStringLiteral("postgres")));
    db.setPassword(qEnvironmentVariable("KELVORA_TEST_PGPASSWORD"));
    db.setDatabaseName(target);
    db.setConnectOptions(ServerConnectOptions());
    db.open();
    return db;
}

QStringList Pick(std::mt19937& random, int from, int count, int size)
{
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = from + i;
    std::shuffle(all.begin(), all.end(), random);
    QStringList out;
    for (int i = 0; i < size && i < count; ++i)
        out << NumberOf(all[i]);
    return out;
}

// One operation; the records written go to records.
QString RunOperation(const QSqlDatabase& db, std::mt19937& random, int* records)
{
    const int dice = int(random() % 100);
    if (dice < 35) {
        // 置为已通知 / 置为待通知 on some lines of one notice, in the grid's
        // order, and the notice's counts, as the notice list runs them.
        const int notice = int(random() % kNotices);
        const QStringList numbers =
            Pick(random, notice * kLinesEach, kLinesEach, 1 + int(random() % 6));
        const QString state = random() % 2 ? NoticeNotified : NoticeWaiting;
        Savepoint part(db);
        SetNoticeLineState(db, NoticeOf(notice), numbers, state, Scope);
        UpdateNoticeCounts(db, NoticeOf(notice));
        part.commit();
        return QStringLiteral("notice");
    }
    if (dice < 60) {
        // A finished calibration of a few instruments, carrying a notice.
        CalibrationSave save;
        save.state = QString::fromUtf8(kStateFinished);
        save.operatorId = QStringLiteral("7");
        save.operatorName = QStringLiteral("张三");
        save.entry = {{QStringLiteral("新检定日期"), Today()},
                      {QStringLiteral("新检定结果"), QStringLiteral("合格")},
                      {QStringLiteral("检后状态"), QStringLiteral("在用")},
                      {QStringLiteral("录入日期"), Today()},
                      {QStringLiteral("检定通知编号"), NoticeOf(int(random() % kNotices))}};
        for (const QString& number :
             Pick(random, kNotices * kLinesEach, kCalibrated, 1 + int(random() % 5)))
            save.instruments << QVariantMap{
                {QStringLiteral("计量器具编号"), number},
                {QStringLiteral("维修检定状态"), QStringLiteral("正常")}};
        const CalibrationSaveResult r = SaveCalibrations(db, save);
        if (!r.ok)
            throw std::runtime_error(r.message.toStdString());
        *records += int(r.recordIds.size());
        return QStringLiteral("calibration");
    }
    if (dice < 80) {
        // The register's batch change of 使用人员 on chosen instruments, in
        // the operator's order.
        const QStringList numbers = Pick(random, 0, kChanged, 1 + int(random() % 12));
        DataSet ds;
        ds.setConnection(db);
        ds.setReloadAfterPost(false);
        QStringList marks(numbers.size(), QStringLiteral("?"));
        QVariantList values;
        for (const QString& n : numbers)
            values << n;
        ds.setCommandText(QStringLiteral("select * from 器具库 where 计量器具编号 in (") +
                              marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                          values);
        ds.open();
        QVariantList keys;
        for (const QString& n : numbers)
            if (ds.locate(QStringLiteral("计量器具编号"), n))
                keys << ds.value(ds.keyField());
        BatchChoice choice;
        choice.attribute = BatchAttribute::User;
        const int person = int(random() % 50);
        choice.texts = {QStringLiteral("U%1").arg(person), QStringLiteral("使用者%1").arg(person)};
        const QString refused =
            RunBatchEdit(ds, keys, choice, QStringLiteral("7"), QStringLiteral("张三"));
        if (!refused.isEmpty())
            throw SaveRefused(refused);
        return QStringLiteral("batch");
    }
    // A reminder count: the instruments due within a month.
    TBast bast;
    bast.SetDBObject(KindOf(db));
    const QString sql =
        QStringLiteral("select count(*) as countstr from 器具库 where 有效日期 <= ") +
        bast.DateLiteral(Clock::today().addMonths(1)) +
        QStringLiteral(" and 维修检定状态 = '正常'");
    QString count, error;
    if (!RunReminderCount(db, sql, &count, &error))
        throw std::runtime_error(error.toStdString());
    return QStringLiteral("reminder");
}

int RunWorker(const QString& kind, const QString& target, int seconds, int seed)
{
    QTextStream out(stdout);
    int records = 0;
    {
        const QSqlDatabase db = OpenWorker(kind, target);
        if (!db.isOpen()) {
            out << "error connect " << db.lastError().text() << Qt::endl;
            return 1;
        }
        std::mt19937 random(seed);
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < seconds * 1000LL) {
            QElapsedTimer took;
            took.start();
            QString what = QStringLiteral("?");
            QString outcome = QStringLiteral("ok");
            QString detail;
            try {
                what = RunOperation(db, random, &records);
            } catch (const DbError& e) {
                switch (ClassifyDBError(e.error, e.kind)) {
                case DbErrorClass::Conflict:
                    outcome = QStringLiteral("deadlock");
                    break;
                case DbErrorClass::Busy:
                    outcome = QStringLiteral("busy");
                    break;
                default:
                    outcome = QStringLiteral("failed");
                }
                detail = QString::fromStdString(e.what());
            } catch (const SaveRefused& e) {
                outcome = QStringLiteral("refused");
                detail = e.text();
            } catch (const std::exception& e) {
                outcome = QStringLiteral("failed");
                detail = QString::fromStdString(e.what());
            }
            out << "op " << what << ' ' << took.nsecsElapsed() / 1000 << ' ' << outcome << '\n';
            if (!detail.isEmpty())
                out << "error " << detail.simplified() << '\n';
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("load_worker"));
    out << "records " << records << Qt::endl;
    return 0;
}

// ---- the run ---------------------------------------------------------------

// Fills the database: the register, the notices with their lines (their
// instruments 待通知), the calibrated instruments at rest.
void Seed(const QSqlDatabase& db)
{
    QList<bench::Instrument> instruments = bench::GenerateInstruments(kRegister, Clock::today());
    for (int i = 0; i < instruments.size(); ++i) {
        instruments[i].number = NumberOf(i);
        // The workflow takes only instruments in use.
        if (IsOutOfUseState(instruments[i].state))
            instruments[i].state = QStringLiteral("在用");
        if (i < kNotices * kLinesEach)
            instruments[i].workState = NoticeWaiting;
        else if (i < kNotices * kLinesEach + kCalibrated)
            instruments[i].workState = QStringLiteral("正常");
    }
    bench::InsertInstruments(db, instruments);
    Transactions::begin(db, &db, Transactions::Mode::Writing);
    for (int n = 0; n < kNotices; ++n) {
        RunSql(db, QStringLiteral("insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)"),
               {NoticeOf(n), Today()});
        for (int l = 0; l < kLinesEach; ++l)
            RunSql(db,
                   QStringLiteral("insert into 检定通知明细 (检定通知编号, 计量器具编号, "
                                  "计量器具名称, 维修检定状态) values (?, ?, '压力表', ?)"),
                   {NoticeOf(n), NumberOf(n * kLinesEach + l), NoticeWaiting});
        UpdateNoticeCounts(db, NoticeOf(n));
    }
    // The persons the batch change picks as 使用人员.
    for (int p = 0; p < 50; ++p)
        RunSql(db,
               QStringLiteral("insert into 人员管理 (人员编号, 姓名, 人员类别) values (?, ?, '使用人员')"),
               {QStringLiteral("U%1").arg(p), QStringLiteral("使用者%1").arg(p)});
    Transactions::commit(db, &db);
}

struct Figures
{
    std::vector<double> ms;
    int ok = 0, deadlocks = 0, busy = 0, refused = 0, failed = 0, pastBound = 0;
    int records = 0;
    QStringList errors;
};

// Runs count workers for the time and gathers what they report.
Figures RunWorkers(const QString& kind, const QString& target, int count, int seconds)
{
    Figures f;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--worker"), kind, target, QString::number(seconds),
                  QString::number(1000 + i)});
        workers.push_back(std::move(p));
    }
    for (auto& p : workers) {
        p->waitForFinished(-1);
        const QStringList lines =
            QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'));
        if (p->exitCode() != 0)
            ++f.failed;
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.value(0) == QLatin1String("op") && parts.size() >= 4) {
                const double ms = parts.at(2).toLongLong() / 1000.0;
                f.ms.push_back(ms);
                const QString& outcome = parts.at(3);
                if (outcome == QLatin1String("ok"))
                    ++f.ok;
                else if (outcome == QLatin1String("deadlock"))
                    ++f.deadlocks;
                else if (outcome == QLatin1String("busy"))
                    ++f.busy;
                else if (outcome == QLatin1String("refused"))
                    ++f.refused;
                else
                    ++f.failed;
                if (ms > BoundOf(kind))
                    ++f.pastBound;
            } else if (parts.value(0) == QLatin1String("records")) {
                f.records += parts.value(1).toInt();
            } else if (parts.value(0) == QLatin1String("error") && f.errors.size() < 10) {
                f.errors << line.mid(6);
            }
        }
    }
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

double Quantile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5))];
}

// The data after the run; the faults found.
QStringList CheckData(const QSqlDatabase& db, int records, int recordsBefore)
{
    QStringList faults;
    const int disagree =
        SelectValue(db, QStringLiteral(
                            "select count(*) from 检定通知明细 l join 器具库 r on r.计量器具编号 "
                            "= l.计量器具编号 where l.维修检定状态 <> r.维修检定状态"))
            .toInt();
    if (disagree > 0)
        faults << QStringLiteral("%1 lines disagree with their register rows").arg(disagree);
    for (int n = 0; n < kNotices; ++n) {
        const QList<QSqlRecord> stored = SelectRows(
            db,
            QStringLiteral("select coalesce(待通知数量, 0), coalesce(已通知数量, 0) from 检定通知 "
                           "where 检定通知编号 = ?"),
            {NoticeOf(n)});
        const int waiting =
            SelectValue(db,
                        QStringLiteral("select count(*) from 检定通知明细 where 检定通知编号 = ? "
                                       "and 维修检定状态 = ?"),
                        {NoticeOf(n), NoticeWaiting})
                .toInt();
        if (stored.isEmpty() || stored.first().value(0).toInt() != waiting ||
            stored.first().value(0).toInt() + stored.first().value(1).toInt() != kLinesEach)
            faults << QStringLiteral("the counts of %1 are not its lines'").arg(NoticeOf(n));
    }
    const int written = SelectValue(db, QStringLiteral("select count(*) from 器具检定")).toInt();
    if (written - recordsBefore != records)
        faults << QStringLiteral("%1 records stored, %2 reported written")
                      .arg(written - recordsBefore)
                      .arg(records);
    const int logs =
        SelectValue(db, QStringLiteral("select count(*) from 检定周期修改记录")).toInt();
    if (logs != written)
        faults << QStringLiteral("%1 cycle-log rows for %2 records").arg(logs).arg(written);
    const int moved = SelectValue(db,
                                  QStringLiteral("select count(*) from 器具库 where "
                                                 "计量器具编号 >= ? and 计量器具编号 < ? and "
                                                 "维修检定状态 <> '正常'"),
                                  {NumberOf(kNotices * kLinesEach),
                                   NumberOf(kNotices * kLinesEach + kCalibrated)})
                          .toInt();
    if (moved > 0)
        faults << QStringLiteral("%1 calibrated instruments not at rest").arg(moved);
    if (KindOf(db) == pPostgres) {
        const int left =
            SelectValue(db,
                        QStringLiteral("select count(*) from pg_stat_activity where "
                                       "datname = current_database() and pid <> "
                                       "pg_backend_pid() and state like 'idle in transaction%'"))
                .toInt();
        const int locks =
            SelectValue(db, QStringLiteral("select count(*) from pg_locks where not granted"))
                .toInt();
        if (left > 0 || locks > 0)
            faults << QStringLiteral("%1 transactions and %2 lock waits left behind")
                          .arg(left)
                          .arg(locks);
    }
    return faults;
}

bool RunKind(bench::Connection& c, const QString& kind, const QString& target, int processes,
             int seconds)
{
    QTextStream& out = bench::Out();
    try {
        Seed(c.db);
    } catch (const DbError& e) {
        out << c.label << ": seeding failed: " << e.what() << Qt::endl;
        return false;
    }
    // The baseline: one worker alone on the same rows.
    const int alone = std::max(3, seconds / 6);
    const Figures single = RunWorkers(kind, target, 1, alone);
    const int recordsBefore =
        SelectValue(c.db, QStringLiteral("select count(*) from 器具检定")).toInt();
    const Figures f = RunWorkers(kind, target, processes, seconds);
    const QStringList faults = CheckData(c.db, f.records, recordsBefore);
    const double median = Quantile(f.ms, 0.5);
    const double aloneMedian = Quantile(single.ms, 0.5);
    out << c.label << ": " << processes << " processes for " << seconds
        << " s: " << QString::number(f.ok / double(seconds), 'f', 1) << " operations a second ("
        << f.ok << " done), median " << QString::number(median, 'f', 1) << " ms, p95 "
        << QString::number(Quantile(f.ms, 0.95), 'f', 1) << " ms, max "
        << QString::number(f.ms.empty() ? 0 : f.ms.back(), 'f', 1) << " ms" << Qt::endl;
    out << c.label << ": deadlocks " << f.deadlocks << ", waits past the bound of " << BoundOf(kind)
        << " ms " << f.pastBound << ", busy " << f.busy << ", refused " << f.refused << ", failed "
        << f.failed << Qt::endl;
    out << c.label << ": median under load / one worker alone = "
        << QString::number(aloneMedian > 0 ? median / aloneMedian : 0, 'f', 2) << " ("
        << QString::number(aloneMedian, 'f', 1) << " ms alone)" << Qt::endl;
    for (const QString& e : f.errors + single.errors)
        out << c.label << ": error: " << e << Qt::endl;
    out << c.label << ": data " << (faults.isEmpty() ? QStringLiteral("whole") : faults.join("; "))
        << Qt::endl;
    return f.deadlocks == 0 && f.pastBound == 0 && f.failed == 0 && single.failed == 0 &&
           single.deadlocks == 0 && faults.isEmpty() && f.ok > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    SysMeasureWeekInt = -1;
    if (args.value(1) == QLatin1String("--worker"))
        return RunWorker(args.value(2), args.value(3), args.value(4).toInt(),
                         args.value(5).toInt());
    int seconds = 30;
    if (const int at = args.indexOf(QStringLiteral("--seconds")); at > 0)
        seconds = std::max(1, args.value(at + 1).toInt());

    QTemporaryDir folder;
    bench::PgAccess pg;
    std::vector<std::unique_ptr<bench::Connection>> targets;
    bool ok = bench::OpenTargets(folder.path(), pg, &targets);
    for (auto& c : targets) {
        const bool sqlite = c->label == QLatin1String("SQLite");
        const QString target = sqlite ? c->db.databaseName() : pg.database;
        ok = RunKind(*c, sqlite ? QStringLiteral("sqlite") : QStringLiteral("pgsql"), target,
                     sqlite ? 4 : 20, seconds) &&
             ok;
    }
    targets.clear();
    bench::DropPostgres(pg);
    return ok ? 0 : 1;
}
