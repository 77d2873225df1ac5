// Times the notice commands against the same statements run bare on the
// connection, on SQLite and (when the KELVORA_TEST_PG* variables name a
// server) on PostgreSQL:
// - 全部置为待检 of a notice of 3,000 lines (a waiting calibration record per
//   line, the register and the line moved to 待检, the notice recounted
//   once). The bare side runs the one read of the lines, the read of their
//   stored states, the one read of the register rows (locked on PostgreSQL)
//   and per line the record insert, the register state read, its update and
//   the line's update, then the count. The command is also held against the
//   calibration window's batch save of waiting records for the same 3,000
//   instruments, and against itself on a notice of 6,000 lines (it must
//   grow with the lines, not faster);
// - 全部置为已通知 of the 3,000 lines (line and register moved, the notice
//   recounted);
// - the notice editor's save of a new notice of 3,000 instruments (the lines
//   added, the register moved to 待通知, the notice counted);
// - the calibration window's batch 修改检定 of the 3,000 waiting records of
//   a notice to 检定完毕. Its bare side is the command's own statements,
//   recorded once (StatementRecorder), run again bare.
// The tables are filled moments before and never analysed, as after an
// import (on PostgreSQL autovacuum is kept off them, so the planner knows
// nothing of their rows for the whole run).
// Each statement shape of a bare side is prepared once a round. Each round
// runs in a transaction that is rolled back, so every round starts alike;
// both sides are checked to write the same rows. Fails when a command takes
// more than twice its bare statements or the batch save, or 6,000 lines take
// more than 2.5 times 3,000.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/calibrationsave.h"
#include "calibration/measurenotice.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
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

constexpr int kLines = 3000;
constexpr double kMaxRatio = 2.0;
constexpr double kMaxGrowth = 2.5; // 6,000 lines against 3,000
const QString kNotice = QStringLiteral("TZ-BENCH");
const QString kNotice6000 = QStringLiteral("TZ-BENCH6");
const QString kNewNotice = QStringLiteral("TZ-SAVE");
const QString kEditNotice = QStringLiteral("TZ-EDIT");

struct BareStatement
{
    QString sql;
    QVariantList values;
    bool read = false;
};

struct Target : bench::Connection
{
    QStringList numbers;           // the lines of kNotice
    QStringList numbers6000;       // the lines of kNotice6000
    QList<QVariantMap> atRest;     // the instruments of the new notice
    CalibrationSave batchSave;     // waiting records for the lines' instruments
    QList<BareStatement> toCheck;  // 全部置为待检, bare
    QList<BareStatement> notified; // 全部置为已通知, bare
    QList<BareStatement> noticeSave; // the new notice's lines, bare
    CalibrationSave edit;            // batch 修改检定 of kEditNotice's records
    QList<BareStatement> editBare;   // its recorded statements
};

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
             db, QStringLiteral("select 维修检定状态, count(*) from 检定通知明细 group by "
                                "维修检定状态 order by 维修检定状态")))
        out << r.value(0).toString() << r.value(1).toInt();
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

void AddRecount(QList<BareStatement>& out, const QString& lock, const QVariant& waiting,
                const QVariant& notified, const QVariant& toCheck,
                const QString& notice = kNotice)
{
    out.append({QStringLiteral("select 检定通知编号 from 检定通知 where 检定通知编号 = ?") + lock,
                {notice}, true});
    out.append({QStringLiteral("select 维修检定状态, count(*) from 检定通知明细 where 检定通知编号 = "
                               "? group by 维修检定状态"),
                {notice}, true});
    out.append({QStringLiteral("update 检定通知 set 待通知数量 = ?, 已通知数量 = ?, 待检数量 = ? "
                               "where 检定通知编号 = ?"),
                {waiting, notified, toCheck, notice}});
}

// The bare statements of both commands, from the records one 置为待检 wrote.
void MakeBare(Target& t, const QList<QSqlRecord>& records)
{
    const bool pg = KindOf(t.db) == pPostgres;
    const QString lock = pg ? QStringLiteral(" for update") : QString();
    const QString lines = QStringLiteral("select 计量器具编号, 维修检定状态 from 检定通知明细 where "
                                         "检定通知编号 = ?");
    const QString state =
        QStringLiteral("select 维修检定状态 from 器具库 where 计量器具编号 = ?") + lock;
    const QString move = QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? "
                                        "and (维修检定状态 in (?)) is true");
    const QString line = QStringLiteral("update 检定通知明细 set 维修检定状态 = ? where "
                                        "检定通知编号 = ? and 计量器具编号 = ?");
    const QString waiting = NoticeWaiting, toCheck = NoticeToCheck;

    const QString stored = QStringLiteral("select 计量器具编号, 维修检定状态 from 检定通知明细 "
                                          "where 检定通知编号 = ?");
    t.toCheck.append({lines, {kNotice}, true});
    t.toCheck.append({stored, {kNotice}, true});
    for (int start = 0; start < t.numbers.size(); start += 2000) {
        QStringList marks;
        QVariantList values;
        for (int i = start; i < std::min<int>(t.numbers.size(), start + 2000); ++i) {
            marks << QStringLiteral("?");
            values << t.numbers.at(i);
        }
        t.toCheck.append({QStringLiteral("select ") +
                              CalibrationListColumns().join(QStringLiteral(", ")) +
                              QStringLiteral(" from 器具库 where 计量器具编号 in (") +
                              marks.join(QStringLiteral(", ")) + QLatin1Char(')') + lock,
                          values, true});
    }
    for (const QSqlRecord& row : records) {
        QStringList names, marks;
        QVariantList values;
        for (int c = 0; c < row.count(); ++c) {
            if (row.fieldName(c).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
                row.value(c).isNull())
                continue;
            names << TBast::IdentifierSql(row.fieldName(c));
            marks << QStringLiteral("?");
            values << row.value(c);
        }
        t.toCheck.append({QStringLiteral("insert into 器具检定 (") +
                              names.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                              marks.join(QStringLiteral(", ")) + QLatin1Char(')') +
                              (pg ? QStringLiteral(" returning ID") : QString()),
                          values, pg});
        const QVariant number = row.value(QStringLiteral("计量器具编号"));
        t.toCheck.append({state, {number}, true});
        t.toCheck.append({move, {toCheck, number, waiting}});
        t.toCheck.append({line, {toCheck, kNotice, number}});
    }
    AddRecount(t.toCheck, lock, QVariant(), QVariant(), kLines);

    t.notified.append({lines, {kNotice}, true});
    t.notified.append({stored, {kNotice}, true});
    for (const QString& number : t.numbers) {
        t.notified.append({line, {NoticeNotified, kNotice, number}});
        t.notified.append({state, {number}, true});
        t.notified.append({move, {NoticeNotified, number, waiting}});
    }
    AddRecount(t.notified, lock, QVariant(), kLines, QVariant());

    // The notice editor's save: the lines present, then per instrument its
    // register state read (locked on PostgreSQL), its move to 待通知 and
    // the line's insert; the count.
    t.noticeSave.append({QStringLiteral("select 计量器具编号 from 检定通知明细 where "
                                        "检定通知编号 = ?"),
                         {kNewNotice}, true});
    QStringList names{QStringLiteral("检定通知编号"), QStringLiteral("维修检定状态")};
    for (const QString& column : NoticeLineCopyColumns())
        names << TBast::IdentifierSql(column);
    const QString insert = QStringLiteral("insert into 检定通知明细 (") +
                           names.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                           QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                           QLatin1Char(')');
    for (const QVariantMap& instrument : t.atRest) {
        const QVariant number = instrument.value(QStringLiteral("计量器具编号"));
        t.noticeSave.append({state, {number}, true});
        t.noticeSave.append({move, {waiting, number, QStringLiteral("正常")}});
        QVariantList values{kNewNotice, waiting};
        for (const QString& column : NoticeLineCopyColumns()) {
            QVariant value = instrument.value(column);
            if (value.metaType().id() == QMetaType::QString && value.toString().isEmpty() &&
                (column == QStringLiteral("检定日期") || column == QStringLiteral("有效日期")))
                value = QVariant();
            values << value;
        }
        t.noticeSave.append({insert, values});
    }
    AddRecount(t.noticeSave, lock, kLines, QVariant(), QVariant(), kNewNotice);
}

// The notice editor's save of the new notice's lines.
void SaveNewNotice(const Target& t)
{
    AddNoticeLines(t.db, kNewNotice, t.atRest, WidestScope);
    UpdateNoticeCounts(t.db, kNewNotice);
}

bool prepare(Target& t)
{
    // The lines of the two notices, then the instruments at rest that
    // the new notice takes, then the lines of the notice whose records the
    // batch edit rewrites. Never analysed: on PostgreSQL autovacuum stays
    // off these tables.
    if (KindOf(t.db) == pPostgres)
        for (const char* table : {"器具库", "器具检定", "检定通知明细", "检定通知", "检定周期修改记录",
                                  "状态管理"})
            RunSql(t.db, QStringLiteral("alter table %1 set (autovacuum_enabled = false)")
                             .arg(QString::fromUtf8(table)));
    bench::InsertInstruments(t.db, bench::GenerateInstruments(kLines * 5, Clock::today()), false);
    RunSql(t.db, QStringLiteral("update 器具库 set 维修检定状态 = '正常'"));
    QList<QVariantMap> rows;
    for (const QSqlRecord& r :
         SelectRows(t.db, QStringLiteral("select ") + NoticeInstrumentColumns().join(", ") +
                              QStringLiteral(" from 器具库 order by 计量器具编号"))) {
        QVariantMap row;
        for (int i = 0; i < r.count(); ++i)
            row.insert(NoticeInstrumentColumns().at(i), r.value(i));
        rows << row;
    }
    const QList<QVariantMap> lines = rows.mid(0, kLines);
    const QList<QVariantMap> lines6000 = rows.mid(kLines, 2 * kLines);
    t.atRest = rows.mid(3 * kLines, kLines);
    const QList<QVariantMap> editLines = rows.mid(4 * kLines);
    for (const QVariantMap& row : lines)
        t.numbers << row.value(QStringLiteral("计量器具编号")).toString();
    for (const QVariantMap& row : lines6000)
        t.numbers6000 << row.value(QStringLiteral("计量器具编号")).toString();
    for (const auto& [notice, noticeLines] :
         {std::pair{kNotice, &lines}, std::pair{kNotice6000, &lines6000},
          std::pair{kEditNotice, &editLines},
          std::pair{kNewNotice, static_cast<const QList<QVariantMap>*>(nullptr)}}) {
        Savepoint part(t.db);
        RunSql(t.db, QStringLiteral("insert into 检定通知 (检定通知编号, 制定日期) values (?, ?)"),
               {notice, QDateTime(Clock::today(), QTime(0, 0))});
        if (noticeLines) {
            AddNoticeLines(t.db, notice, *noticeLines, WidestScope);
            UpdateNoticeCounts(t.db, notice);
        }
        part.commit();
    }

    // The calibration window's save of waiting records for the lines'
    // instruments, picked from the register in the state they are in.
    const QVariant today = QDateTime(Clock::today(), QTime(0, 0));
    t.batchSave.state = QString::fromUtf8(kStateWaiting);
    t.batchSave.operatorId = QStringLiteral("1");
    t.batchSave.operatorName = QStringLiteral("bench");
    t.batchSave.changeInfo = true;
    t.batchSave.entry = {{QStringLiteral("检定通知编号"), kNotice},
                         {QStringLiteral("录入日期"), today},
                         {QStringLiteral("操作日期"), today}};
    // The register is read once, in number order: the lines are its first
    // kLines instruments.
    const QList<QSqlRecord> register_ =
        SelectRows(t.db, QStringLiteral("select ") +
                             CalibrationListColumns().join(QStringLiteral(", ")) +
                             QStringLiteral(" from 器具库 order by 计量器具编号"));
    for (const QSqlRecord& r : register_.mid(0, kLines)) {
        QVariantMap row;
        for (int c = 0; c < CalibrationListColumns().size(); ++c)
            row.insert(CalibrationListColumns().at(c), r.value(c));
        t.batchSave.instruments << row;
    }

    int owner = 0;
    // The edited notice's lines 置为待检 for good: the waiting records the
    // batch edit rewrites.
    QStringList editNumbers;
    for (const QVariantMap& row : editLines)
        editNumbers << row.value(QStringLiteral("计量器具编号")).toString();
    if (!Transactions::begin(t.db, &owner))
        return false;
    t.edit.recordIds =
        SetNoticeLinesToCheck(t.db, kEditNotice, editNumbers, "1", "bench", WidestScope);
    if (!Transactions::commit(t.db, &owner))
        return false;
    t.edit.mode = CalibrationSave::Mode::BatchEdit;
    t.edit.state = QString::fromUtf8(kStateFinished);
    t.edit.operatorId = QStringLiteral("1");
    t.edit.operatorName = QStringLiteral("bench");
    t.edit.recordNumbers = editNumbers;
    t.edit.entry = {{QStringLiteral("检定通知编号"), kEditNotice},
                    {QStringLiteral("新检定日期"), today},
                    {QStringLiteral("新检定结果"), QStringLiteral("合格")},
                    {QStringLiteral("检后状态"), QStringLiteral("在用")},
                    {QStringLiteral("操作日期"), today}};

    // One command of each, rolled back: the records the bare side
    // repeats and the rows both sides must leave.
    if (!Transactions::begin(t.db, &owner))
        return false;
    const QList<qint64> ids =
        SetNoticeLinesToCheck(t.db, kNotice, t.numbers, "1", "bench", WidestScope);
    const QList<QSqlRecord> records =
        SelectRows(t.db, QStringLiteral("select * from 器具检定 where 检定通知编号 = ? order by ID"),
                   {kNotice});
    const QList<QVariant> toCheck = Written(t.db);
    Transactions::rollback(t.db, &owner);
    if (!Transactions::begin(t.db, &owner))
        return false;
    SetNoticeLineState(t.db, kNotice, t.numbers, NoticeNotified, WidestScope);
    UpdateNoticeCounts(t.db, kNotice);
    const QList<QVariant> notified = Written(t.db);
    Transactions::rollback(t.db, &owner);
    if (!Transactions::begin(t.db, &owner))
        return false;
    SaveNewNotice(t);
    const QList<QVariant> saved = Written(t.db);
    Transactions::rollback(t.db, &owner);
    if (!Transactions::begin(t.db, &owner))
        return false;
    const CalibrationSaveResult batch = SaveCalibrations(t.db, t.batchSave);
    Transactions::rollback(t.db, &owner);
    if (!Transactions::begin(t.db, &owner))
        return false;
    CalibrationSaveResult edited;
    {
        StatementRecorder recorder;
        edited = SaveCalibrations(t.db, t.edit);
        for (const StatementRecorder::Statement& s : recorder.statements()) {
            const QString head = s.sql.trimmed().left(6).toLower();
            t.editBare.append({s.sql, s.values,
                               head == QLatin1String("select") || head.startsWith(QLatin1String("with")) ||
                                   s.sql.contains(QLatin1String(" returning "))});
        }
    }
    const QList<QVariant> editWritten = Written(t.db);
    Transactions::rollback(t.db, &owner);
    if (!edited.ok || edited.recordIds.size() != kLines) {
        bench::Out() << t.label << ": the batch edit of " << t.edit.recordIds.size()
                     << " records wrote " << edited.recordIds.size() << ' ' << edited.message
                     << Qt::endl;
        return false;
    }
    if (ids.size() != kLines || records.size() != kLines || !batch.ok ||
        batch.recordIds.size() != kLines) {
        bench::Out() << t.label << ": 置为待检 wrote " << records.size()
                     << " records, the batch save " << batch.recordIds.size() << Qt::endl;
        return false;
    }
    MakeBare(t, records);
    for (const auto& [statements, expected, name] :
         {std::tuple{&t.toCheck, &toCheck, "置为待检"},
          std::tuple{&t.notified, &notified, "置为已通知"},
          std::tuple{&t.noticeSave, &saved, "the notice save"},
          std::tuple{&t.editBare, &editWritten, "the batch edit"}}) {
        if (!Transactions::begin(t.db, &owner))
            return false;
        RunBare(t.db, *statements);
        const QList<QVariant> bare = Written(t.db);
        Transactions::rollback(t.db, &owner);
        if (bare != *expected) {
            bench::Out() << t.label << ": the bare statements of " << name
                         << " write other rows than the command" << Qt::endl;
            return false;
        }
    }
    bench::Out() << t.label << ": " << t.toCheck.size() << ", " << t.notified.size() << " and "
                 << t.noticeSave.size() << " statements a round, the batch edit "
                 << t.editBare.size() << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::RunTargets<Target>(
        argc, argv, QStringLiteral("notice commands"), prepare,
        [](Target& t) {
            Target* target = &t;
            const auto timed = [&t](const char* name, std::function<void()> work) {
                bench::RegisterRolledBack(t.label + QLatin1Char('/') + QString::fromUtf8(name),
                                          t.db, std::move(work));
            };
            timed("tocheck/bare", [target] { RunBare(target->db, target->toCheck); });
            timed("tocheck/command", [target] {
                SetNoticeLinesToCheck(target->db, kNotice, target->numbers, "1", "bench",
                                      WidestScope);
            });
            timed("tocheck/batchsave",
                  [target] { SaveCalibrations(target->db, target->batchSave); });
            timed("tocheck/lines6000", [target] {
                SetNoticeLinesToCheck(target->db, kNotice6000, target->numbers6000, "1", "bench",
                                      WidestScope);
            });
            timed("save/bare", [target] { RunBare(target->db, target->noticeSave); });
            timed("save/command", [target] { SaveNewNotice(*target); });
            timed("edit/bare", [target] { RunBare(target->db, target->editBare); });
            timed("edit/command", [target] { SaveCalibrations(target->db, target->edit); });
            timed("notified/bare", [target] { RunBare(target->db, target->notified); });
            timed("notified/command", [target] {
                SetNoticeLineState(target->db, kNotice, target->numbers, NoticeNotified,
                                   WidestScope);
                UpdateNoticeCounts(target->db, kNotice);
            });
        },
        [](const bench::RecordingReporter& reporter, Target& t) {
            bool ok = true;
            for (const char* command : {"tocheck", "notified", "save", "edit"})
                if (!bench::RatioWithin(reporter, t.label + "/" + command, "command",
                                        QString::fromUtf8(command), kMaxRatio, false))
                    ok = false;
            if (!bench::RatioWithin(reporter, t.label + "/tocheck", "command", "batchsave",
                                    QStringLiteral("tocheck"), kMaxRatio, false))
                ok = false;
            if (!bench::RatioWithin(reporter, t.label + "/tocheck", "lines6000", "command",
                                    QStringLiteral("6,000 lines"), kMaxGrowth, false))
                ok = false;
            return ok;
        });
}
