// Times the notice commands on a register of 20,000 instruments filled
// moments before and never analysed (as right after an import; on
// PostgreSQL autovacuum is kept off the tables for the whole run), on SQLite
// and (when the KELVORA_TEST_PG* variables name a server) on PostgreSQL:
// - 全部置为待检 of a notice of 15,000 lines (a waiting calibration record
//   per line, the register and the lines moved to 待检, the notice
//   recounted);
// - 全部置为已通知 of the same 15,000 lines (lines and register moved, the
//   notice recounted);
// - 生成通知单: the notice editor's save of a new notice of 15,000
//   instruments at rest (the lines added, the register moved to 待通知, the
//   notice counted);
// - the calibration window's batch 修改检定 of a notice's 3,000 waiting
//   records to 检定完毕, against its own statements (recorded once,
//   StatementRecorder) run bare.
// Each of the three notice commands is held against the same work done
// the fastest way the engine allows, set-based statements run bare on the
// connection: the rows locked by key list (PostgreSQL), the lines and the
// register states read once, one insert … select for the records or
// lines, one update for the register and one for the lines, the count;
// the keys bound as one value. Each is also timed on a register of 10,000
// with 7,500 instruments (databases of their own), and must grow at most
// 2.2 times from there; each must take under 2 s at 20,000 on SQLite and
// under 4 s on PostgreSQL.
// Each statement shape of a bare side is prepared once a round. Each round
// runs in a transaction that is rolled back, so every round starts alike;
// both sides are checked to write the same rows.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/calibrationsave.h"
#include "calibration/measurenotice.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/schema.h"
#include "core/sqlutil.h"
#include "core/statementrecorder.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kRegister = 20000;
constexpr int kLines = 15000;
constexpr int kEditLines = 3000;
constexpr double kMaxRatio = 2.0;
constexpr double kMaxGrowth = 2.2; // 20,000 in the register against 10,000
constexpr double kSqliteMs = 2000;
constexpr double kPostgresMs = 4000;
const QString kNotice = QStringLiteral("TZ-BENCH");
const QString kNewNotice = QStringLiteral("TZ-SAVE");
const QString kEditNotice = QStringLiteral("TZ-EDIT");

struct BareStatement
{
    QString sql;
    QVariantList values;
    bool read = false;
};

// One register with its notices: kNotice's lines (all in 待通知) and the
// instruments at rest the new notice kNewNotice takes.
struct Register
{
    QString connection;
    QString pgDatabase; // made for this run, dropped at its end
    QSqlDatabase db;
    QStringList lines;           // the lines of kNotice
    QList<QVariantMap> atRest;   // the instruments of the new notice
    QList<BareStatement> toCheck, notified, save;
};

struct Target : bench::Connection
{
    // Of 20,000 and 10,000 instruments; the notice's lines and the new
    // notice's instruments come from registers of their own, as each
    // takes three quarters of the register.
    Register lines, linesHalf, rest, restHalf;
    CalibrationSave edit;          // batch 修改检定 of kEditNotice's records
    QList<BareStatement> editBare; // its recorded statements
};

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// A fresh database of the target's kind with the shipped schema.
bool OpenRegister(const Target& t, const QString& name, Register& r)
{
    r.connection = QStringLiteral("bench_notice_") + t.label + QLatin1Char('_') + name;
    QString error;
    if (KindOf(t.db) == pPostgres) {
        r.pgDatabase = t.db.databaseName() + QLatin1Char('_') + name;
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench_admin")));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                        .arg(r.pgDatabase))) {
            bench::Out() << t.label << ": " << q.lastError().text() << Qt::endl;
            r.pgDatabase.clear();
            return false;
        }
        r.db = QSqlDatabase::cloneDatabase(t.db, r.connection);
        r.db.setDatabaseName(r.pgDatabase);
        if (!r.db.open() || !CreateSchema(r.db, t.bast, &error)) {
            bench::Out() << t.label << ": " << (r.db.isOpen() ? error : r.db.lastError().text())
                         << Qt::endl;
            return false;
        }
        return true;
    }
    const QString path = Folder().path() + QLatin1Char('/') + name + QStringLiteral(".db");
    if (!CreateSqliteDatabase(path, &error)) {
        bench::Out() << t.label << ": " << error << Qt::endl;
        return false;
    }
    r.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), r.connection);
    r.db.setDatabaseName(path);
    if (!r.db.open() || !PrepareSqliteConnection(r.db)) {
        bench::Out() << t.label << ": " << r.db.lastError().text() << Qt::endl;
        return false;
    }
    return true;
}

void CloseRegister(Register& r)
{
    if (r.connection.isEmpty())
        return;
    r.db.close();
    r.db = QSqlDatabase();
    QSqlDatabase::removeDatabase(r.connection);
    if (!r.pgDatabase.isEmpty()) {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench_admin")));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(r.pgDatabase));
    }
}

// The rows a side leaves: records, register and line states, the counts.
QList<QVariant> Written(const QSqlDatabase& db)
{
    QList<QVariant> out;
    out << SelectValue(db, QStringLiteral("select count(*) from 器具检定")).toInt();
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 维修检定状态, count(*) from 器具库 group by 维修检定状态 "
                                "order by 维修检定状态")))
        out << r.value(0).toString() << r.value(1).toInt();
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 检定通知编号, 维修检定状态, count(*), min(计量器具名称), "
                                "max(使用部门) from 检定通知明细 group by 检定通知编号, "
                                "维修检定状态 order by 检定通知编号, 维修检定状态")))
        out << r.value(0).toString() << r.value(1).toString() << r.value(2).toInt()
            << r.value(3).toString() << r.value(4).toString();
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 待通知数量, 已通知数量, 待检数量 from 检定通知 order by "
                                "检定通知编号")))
        out << r.value(0).toInt() << r.value(1).toInt() << r.value(2).toInt();
    return out;
}

// Each statement shape prepared once a round, values bound, no savepoint
// or reconnect of the statement helpers.
void RunBare(const QSqlDatabase& db, const QList<BareStatement>& statements)
{
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> queries;
    for (const BareStatement& statement : statements) {
        std::unique_ptr<QSqlQuery>& q = queries[statement.sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(db);
            if (!q->prepare(statement.sql))
                throw DbError(q->lastError(), statement.sql, KindOf(db));
        }
        for (int i = 0; i < statement.values.size(); ++i)
            q->bindValue(i, BindValue(statement.values.at(i)));
        if (!q->exec())
            throw DbError(q->lastError(), statement.sql, KindOf(db));
        if (statement.read) {
            while (q->next())
                q->record();
            q->finish();
        }
    }
}

// The keys bound as one value, joined to the table by 计量器具编号: unnested
// in the from list on PostgreSQL, "in" the list on SQLite.
QString KeyedSelect(bool pg, const QString& columns, const QString& table,
                    const QString& condition = {})
{
    if (pg)
        return QStringLiteral("select ") + columns +
               QStringLiteral(" from unnest(cast(? as text[])) as k(n) join ") + table +
               QStringLiteral(" r on r.计量器具编号 = k.n") +
               (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition);
    return QStringLiteral("select ") + columns + QStringLiteral(" from ") + table +
           QStringLiteral(" where 计量器具编号 in (select value from json_each(?))") +
           (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
}

QString KeyedUpdate(bool pg, const QString& table, const QString& set, const QString& condition)
{
    if (pg)
        return QStringLiteral("update ") + table + QStringLiteral(" r set ") + set +
               QStringLiteral(" from unnest(cast(? as text[])) as k(n) where r.计量器具编号 = k.n "
                              "and ") +
               condition;
    return QStringLiteral("update ") + table + QStringLiteral(" set ") + set +
           QStringLiteral(" where 计量器具编号 in (select value from json_each(?)) and ") +
           condition;
}

// The register rows of the keys in their order, alias r.
QString InKeyOrder(bool pg)
{
    return pg ? QStringLiteral("unnest(cast(? as text[])) with ordinality as k(n, i) join 器具库 r "
                               "on r.计量器具编号 = k.n order by k.i")
              : QStringLiteral("json_each(?) k cross join 器具库 r where r.计量器具编号 = k.value "
                               "order by k.key");
}

// The locks of a notice command on PostgreSQL: the instruments, the lines
// (when lines is set), the notice, each by its key.
void AddLocks(QList<BareStatement>& out, bool pg, const QString& notice, const QVariant& keys,
              bool lines)
{
    if (!pg)
        return;
    out.append({KeyedSelect(pg, QStringLiteral("1"), QStringLiteral("器具库")) +
                    QStringLiteral(" order by r.计量器具编号 for update of r"),
                {keys}, true});
    if (lines)
        out.append({KeyedSelect(pg, QStringLiteral("1"), QStringLiteral("检定通知明细"),
                                QStringLiteral("r.检定通知编号 = ?")) +
                        QStringLiteral(" order by r.检定通知编号, r.计量器具编号 for update of r"),
                    {keys, notice}, true});
    out.append({QStringLiteral("select 1 from 检定通知 where 检定通知编号 = ? for update"),
                {notice}, true});
}

void AddRecount(QList<BareStatement>& out, bool pg, const QString& notice,
                const QVariant& waiting, const QVariant& notified, const QVariant& toCheck)
{
    out.append({QStringLiteral("select 检定通知编号 from 检定通知 where 检定通知编号 = ?") +
                    (pg ? QStringLiteral(" for update") : QString()),
                {notice}, true});
    out.append({QStringLiteral("select 维修检定状态, count(*) from 检定通知明细 where 检定通知编号 = "
                               "? group by 维修检定状态"),
                {notice}, true});
    out.append({QStringLiteral("update 检定通知 set 待通知数量 = ?, 已通知数量 = ?, 待检数量 = ? "
                               "where 检定通知编号 = ?"),
                {waiting, notified, toCheck, notice}});
}

// The set-based statements of the three commands on a register.
void MakeBare(Register& r)
{
    const bool pg = KindOf(r.db) == pPostgres;
    const QVariant keys = KeyListValue(KindOf(r.db), r.lines);
    const QString lines = QStringLiteral("select 计量器具编号, 维修检定状态 from 检定通知明细 where "
                                         "检定通知编号 = ?");
    const QString states =
        KeyedSelect(pg, QStringLiteral("计量器具编号, 维修检定状态"), QStringLiteral("器具库"));
    const auto move = [pg](const QString& table, bool byNotice) {
        return KeyedUpdate(pg, table, QStringLiteral("维修检定状态 = ?"),
                           (byNotice ? QStringLiteral("检定通知编号 = ? and ") : QString()) +
                               QStringLiteral("(维修检定状态 in (?, ?)) is true"));
    };

    // 全部置为待检.
    AddLocks(r.toCheck, pg, kNotice, keys, true);
    r.toCheck.append({lines, {kNotice}, true});
    r.toCheck.append({states, {keys}, true});
    QStringList names, copies;
    for (const QString& column : CalibrationListColumns())
        if (column != QStringLiteral("维修检定状态")) {
            names << TBast::IdentifierSql(column);
            copies << QStringLiteral("r.") + TBast::IdentifierSql(column);
        }
    names << QStringLiteral("维修检定状态, 检定通知编号, 录入日期, 操作日期, 新确认间隔, "
                            "新检定周期值, 新检定周期单位, 新检定周期");
    copies << (pg ? QStringLiteral("cast(? as text), cast(? as text), cast(? as timestamp), "
                                   "cast(? as timestamp)")
                  : QStringLiteral("?, ?, ?, ?"))
           << QStringLiteral("coalesce(nullif(trim(r.确认间隔), ''), '有效期管理'), r.检定周期值, "
                             "r.检定周期单位, case when coalesce(r.检定周期值, '') = '' and "
                             "coalesce(r.检定周期单位, '') = '' then null else "
                             "coalesce(r.检定周期值, '') || '/' || coalesce(r.检定周期单位, '') end");
    const QString today = TBast::DateTimeText(QDateTime(Clock::today(), QTime(0, 0)));
    r.toCheck.append({QStringLiteral("insert into 器具检定 (") + names.join(QStringLiteral(", ")) +
                          QStringLiteral(") select ") + copies.join(QStringLiteral(", ")) +
                          QStringLiteral(" from ") + InKeyOrder(pg) +
                          (pg ? QStringLiteral(" returning ID") : QString()),
                      {NoticeToCheck, kNotice, today, today, keys}, pg});
    r.toCheck.append({move(QStringLiteral("器具库"), false),
                      {NoticeToCheck, keys, NoticeWaiting, NoticeNotified}});
    r.toCheck.append({move(QStringLiteral("检定通知明细"), true),
                      {NoticeToCheck, keys, kNotice, NoticeWaiting, NoticeNotified}});
    AddRecount(r.toCheck, pg, kNotice, QVariant(), QVariant(), int(r.lines.size()));

    // 全部置为已通知.
    AddLocks(r.notified, pg, kNotice, keys, true);
    r.notified.append({lines, {kNotice}, true});
    r.notified.append({states, {keys}, true});
    r.notified.append({move(QStringLiteral("器具库"), false),
                       {NoticeNotified, keys, NoticeWaiting, NoticeNotified}});
    r.notified.append({move(QStringLiteral("检定通知明细"), true),
                       {NoticeNotified, keys, kNotice, NoticeWaiting, NoticeNotified}});
    AddRecount(r.notified, pg, kNotice, QVariant(), int(r.lines.size()), QVariant());

    // 生成通知单: the new notice's lines from the register as stored.
    QStringList numbers;
    for (const QVariantMap& instrument : r.atRest)
        numbers << instrument.value(QStringLiteral("计量器具编号")).toString();
    const QVariant atRest = KeyListValue(KindOf(r.db), numbers);
    AddLocks(r.save, pg, kNewNotice, atRest, false);
    r.save.append({QStringLiteral("select 计量器具编号 from 检定通知明细 where 检定通知编号 = ?"),
                   {kNewNotice}, true});
    r.save.append({states, {atRest}, true});
    r.save.append({KeyedUpdate(pg, QStringLiteral("器具库"), QStringLiteral("维修检定状态 = ?"),
                               QStringLiteral("(维修检定状态 = ?) is true")),
                   {NoticeWaiting, atRest, QStringLiteral("正常")}});
    QStringList lineNames{QStringLiteral("检定通知编号"), QStringLiteral("维修检定状态")};
    QStringList lineCopies{pg ? QStringLiteral("cast(? as text), cast(? as text)")
                              : QStringLiteral("?, ?")};
    for (const QString& column : NoticeLineCopyColumns()) {
        lineNames << TBast::IdentifierSql(column);
        lineCopies << QStringLiteral("r.") + TBast::IdentifierSql(column);
    }
    r.save.append({QStringLiteral("insert into 检定通知明细 (") +
                       lineNames.join(QStringLiteral(", ")) + QStringLiteral(") select ") +
                       lineCopies.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                       InKeyOrder(pg),
                   {kNewNotice, NoticeWaiting, atRest}});
    AddRecount(r.save, pg, kNewNotice, int(numbers.size()), QVariant(), QVariant());
}

// The notice editor's save of the new notice's lines.
void SaveNewNotice(const Register& r)
{
    AddNoticeLines(r.db, kNewNotice, r.atRest, WidestScope);
    UpdateNoticeCounts(r.db, kNewNotice);
}

void SetAllNotified(const Register& r)
{
    SetNoticeLineState(r.db, kNotice, r.lines, NoticeNotified, WidestScope);
    UpdateNoticeCounts(r.db, kNotice);
}

void SetAllToCheck(const Register& r)
{
    SetNoticeLinesToCheck(r.db, kNotice, r.lines, "1", "bench", WidestScope);
    UpdateNoticeCounts(r.db, kNotice);
}

QList<QVariantMap> InstrumentRows(const QSqlDatabase& db)
{
    QList<QVariantMap> rows;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select ") + NoticeInstrumentColumns().join(", ") +
                            QStringLiteral(" from 器具库 order by 计量器具编号"))) {
        QVariantMap row;
        for (int i = 0; i < r.count(); ++i)
            row.insert(NoticeInstrumentColumns().at(i), r.value(i));
        rows << row;
    }
    return rows;
}

void InsertNotice(const QSqlDatabase& db, const QString& notice)
{
    RunSql(db, QStringLiteral("insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)"),
           {notice, QDateTime(Clock::today(), QTime(0, 0))});
}

// A register of size instruments at rest, never analysed. With lines,
// kNotice holds three quarters of them in 待通知 (and, with edit, the next
// kEditLines are kEditNotice's, 待检 with their waiting records); without,
// those three quarters are the new notice's instruments.
bool FillRegister(Register& r, int size, bool lines, bool edit, Target* target)
{
    if (KindOf(r.db) == pPostgres)
        for (const char* table : {"器具库", "器具检定", "检定通知明细", "检定通知", "检定周期修改记录",
                                  "状态管理"})
            RunSql(r.db, QStringLiteral("alter table %1 set (autovacuum_enabled = false)")
                             .arg(QString::fromUtf8(table)));
    bench::InsertInstruments(r.db, bench::GenerateInstruments(size, Clock::today()), false);
    // The due query offers no sealed instrument, and no workflow command
    // takes one: the notices are made of instruments in use.
    RunSql(r.db, QStringLiteral("update 器具库 set 状态 = '在用' where 状态 = '封存'"));
    RunSql(r.db, QStringLiteral("update 器具库 set 维修检定状态 = '正常'"));
    const QList<QVariantMap> rows = InstrumentRows(r.db);
    const int count = size * 3 / 4;
    InsertNotice(r.db, kNewNotice);
    if (!lines) {
        r.atRest = rows.mid(0, count);
        return true;
    }
    for (const QVariantMap& row : rows.mid(0, count))
        r.lines << row.value(QStringLiteral("计量器具编号")).toString();
    int owner = 0;
    if (!Transactions::begin(r.db, &owner))
        return false;
    InsertNotice(r.db, kNotice);
    AddNoticeLines(r.db, kNotice, rows.mid(0, count), WidestScope);
    UpdateNoticeCounts(r.db, kNotice);
    QStringList editNumbers;
    if (edit) {
        const QList<QVariantMap> editLines = rows.mid(count, kEditLines);
        for (const QVariantMap& row : editLines)
            editNumbers << row.value(QStringLiteral("计量器具编号")).toString();
        InsertNotice(r.db, kEditNotice);
        AddNoticeLines(r.db, kEditNotice, editLines, WidestScope);
        target->edit.recordIds =
            SetNoticeLinesToCheck(r.db, kEditNotice, editNumbers, "1", "bench", WidestScope);
    }
    if (!Transactions::commit(r.db, &owner))
        return false;
    if (edit) {
        const QVariant today = QDateTime(Clock::today(), QTime(0, 0));
        CalibrationSave& e = target->edit;
        e.mode = CalibrationSave::Mode::BatchEdit;
        e.state = QString::fromUtf8(kStateFinished);
        e.operatorId = QStringLiteral("1");
        e.operatorName = QStringLiteral("bench");
        e.recordNumbers = editNumbers;
        e.entry = {{QStringLiteral("检定通知编号"), kEditNotice},
                   {QStringLiteral("新检定日期"), today},
                   {QStringLiteral("新检定结果"), QStringLiteral("合格")},
                   {QStringLiteral("检后状态"), QStringLiteral("在用")},
                   {QStringLiteral("操作日期"), today}};
    }
    return true;
}

// Runs work in a transaction that is rolled back; the rows it leaves.
template <class Work> std::optional<QList<QVariant>> WrittenBy(const QSqlDatabase& db, Work work)
{
    int owner = 0;
    if (!Transactions::begin(db, &owner))
        return std::nullopt;
    std::optional<QList<QVariant>> out;
    try {
        work();
        out = Written(db);
    } catch (const std::exception& e) {
        bench::Out() << e.what() << Qt::endl;
    }
    Transactions::rollback(db, &owner);
    return out;
}

// Both sides of each command leave the same rows.
bool SameRows(const QString& label, Register& r, bool lines)
{
    MakeBare(r);
    const auto compare = [&](const char* name, const std::function<void()>& command,
                             const QList<BareStatement>& bare) {
        const auto byCommand = WrittenBy(r.db, command);
        const auto byBare = WrittenBy(r.db, [&] { RunBare(r.db, bare); });
        if (!byCommand || !byBare || *byCommand != *byBare) {
            bench::Out() << label << ": the bare statements of " << name
                         << " write other rows than the command" << Qt::endl;
            return false;
        }
        return true;
    };
    if (!lines)
        return compare("生成通知单", [&] { SaveNewNotice(r); }, r.save);
    return compare("全部置为待检", [&] { SetAllToCheck(r); }, r.toCheck) &&
           compare("全部置为已通知", [&] { SetAllNotified(r); }, r.notified);
}

bool prepare(Target& t)
{
    if (!OpenRegister(t, QStringLiteral("lines"), t.lines) ||
        !OpenRegister(t, QStringLiteral("lineshalf"), t.linesHalf) ||
        !OpenRegister(t, QStringLiteral("rest"), t.rest) ||
        !OpenRegister(t, QStringLiteral("resthalf"), t.restHalf))
        return false;
    if (!FillRegister(t.lines, kRegister, true, true, &t) ||
        !FillRegister(t.linesHalf, kRegister / 2, true, false, &t) ||
        !FillRegister(t.rest, kRegister, false, false, &t) ||
        !FillRegister(t.restHalf, kRegister / 2, false, false, &t))
        return false;
    if (!SameRows(t.label, t.lines, true) || !SameRows(t.label, t.linesHalf, true) ||
        !SameRows(t.label, t.rest, false) || !SameRows(t.label, t.restHalf, false))
        return false;

    // The batch edit, once with its statements recorded, rolled back.
    int owner = 0;
    if (!Transactions::begin(t.lines.db, &owner))
        return false;
    CalibrationSaveResult edited;
    {
        StatementRecorder recorder;
        edited = SaveCalibrations(t.lines.db, t.edit);
        for (const StatementRecorder::Statement& s : recorder.statements()) {
            const QString head = s.sql.trimmed().left(6).toLower();
            t.editBare.append({s.sql, s.values,
                               head == QLatin1String("select") ||
                                   head.startsWith(QLatin1String("with")) ||
                                   s.sql.contains(QLatin1String(" returning "))});
        }
    }
    const QList<QVariant> editWritten = Written(t.lines.db);
    Transactions::rollback(t.lines.db, &owner);
    if (!edited.ok || edited.recordIds.size() != kEditLines) {
        bench::Out() << t.label << ": the batch edit of " << t.edit.recordIds.size()
                     << " records wrote " << edited.recordIds.size() << ' ' << edited.message
                     << Qt::endl;
        return false;
    }
    const auto bare = WrittenBy(t.lines.db, [&] { RunBare(t.lines.db, t.editBare); });
    if (!bare || *bare != editWritten) {
        bench::Out() << t.label << ": the bare statements of the batch edit write other rows"
                     << Qt::endl;
        return false;
    }
    bench::Out() << t.label << ": " << t.lines.toCheck.size() << ", " << t.lines.notified.size()
                 << " and " << t.rest.save.size() << " bare statements a round, the batch edit "
                 << t.editBare.size() << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::RunTargets<Target>(
        argc, argv, QStringLiteral("notice commands"), prepare,
        [](Target& t) {
            const auto timed = [&t](const char* name, const QSqlDatabase& db,
                                    std::function<void()> work) {
                bench::RegisterRolledBack(t.label + QLatin1Char('/') + QString::fromUtf8(name), db,
                                          std::move(work));
            };
            Target* target = &t;
            timed("tocheck/bare", t.lines.db, [target] { RunBare(target->lines.db, target->lines.toCheck); });
            timed("tocheck/command", t.lines.db, [target] { SetAllToCheck(target->lines); });
            timed("tocheck/half", t.linesHalf.db, [target] { SetAllToCheck(target->linesHalf); });
            timed("notified/bare", t.lines.db,
                  [target] { RunBare(target->lines.db, target->lines.notified); });
            timed("notified/command", t.lines.db, [target] { SetAllNotified(target->lines); });
            timed("notified/half", t.linesHalf.db, [target] { SetAllNotified(target->linesHalf); });
            timed("save/bare", t.rest.db, [target] { RunBare(target->rest.db, target->rest.save); });
            timed("save/command", t.rest.db, [target] { SaveNewNotice(target->rest); });
            timed("save/half", t.restHalf.db, [target] { SaveNewNotice(target->restHalf); });
            timed("edit/bare", t.lines.db, [target] { RunBare(target->lines.db, target->editBare); });
            timed("edit/command", t.lines.db,
                  [target] { SaveCalibrations(target->lines.db, target->edit); });
        },
        [](const bench::RecordingReporter& reporter, Target& t) {
            bool ok = true;
            for (const char* command : {"tocheck", "notified", "save", "edit"})
                if (!bench::RatioWithin(reporter, t.label + "/" + command, "command",
                                        QString::fromUtf8(command), kMaxRatio, false))
                    ok = false;
            const double limit = KindOf(t.db) == pPostgres ? kPostgresMs : kSqliteMs;
            for (const char* command : {"tocheck", "notified", "save"}) {
                if (!bench::RatioWithin(reporter, t.label + "/" + command, "command", "half",
                                        QString::fromUtf8(command) +
                                            QStringLiteral(" at 20,000 against 10,000"),
                                        kMaxGrowth, false))
                    ok = false;
                const std::string name =
                    (t.label + "/" + command + "/command").toStdString();
                const double ms = reporter.time(name);
                bench::Out() << t.label << ": " << command << " of " << kLines << " at "
                             << kRegister << " = " << QString::number(ms, 'f', 0)
                             << " ms (limit " << limit << " ms)" << Qt::endl;
                if (ms <= 0 || ms > limit)
                    ok = false;
            }
            for (Register* r : {&t.lines, &t.linesHalf, &t.rest, &t.restHalf})
                CloseRegister(*r);
            return ok;
        });
}
