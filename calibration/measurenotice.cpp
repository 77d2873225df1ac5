#include "calibration/measurenotice.h"

#include "calibration/calibrationsave.h"
#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/rowlocks.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <stdexcept>

namespace kelvora {

namespace {

const QString kNumber = QStringLiteral("计量器具编号");
const QString kWorkflow = QStringLiteral("维修检定状态");
const QString kNormal = QStringLiteral("正常");

QString Text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString().trimmed();
}

// The statements over the keys of a command, bound as one value
// (KeyListValue) and joined by the table's key column. On PostgreSQL the
// keys are unnested as a table of their own in the statement's from list:
// the planner then hashes one side or looks each key up by the column's
// index, whatever it knows of a table filled moments before. A comparison
// with the whole array per row ("= any", or "in" a subquery it takes for
// a few rows) would grow with the square of the keys. SQLite looks up each
// key of the list by the column's index. Other conditions name the
// table's columns unqualified; the keys' value comes first among a select's
// or delete's values, after the set values of an update.
QString SelectByKeys(const QSqlDatabase& db, const QString& columns, const QString& table,
                     const QString& key, const QString& condition = {})
{
    if (KindOf(db) == pPostgres)
        return QStringLiteral("select ") + columns +
               QStringLiteral(" from unnest(cast(? as text[])) as k(n) join ") + table +
               QStringLiteral(" r on r.") + key + QStringLiteral(" = k.n") +
               (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition);
    return QStringLiteral("select ") + columns + QStringLiteral(" from ") + table +
           QStringLiteral(" where ") + key + QStringLiteral(" in (select value from json_each(?))") +
           (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
}

QString UpdateByKeys(const QSqlDatabase& db, const QString& table, const QString& set,
                     const QString& key, const QString& condition = {})
{
    if (KindOf(db) == pPostgres)
        return QStringLiteral("update ") + table + QStringLiteral(" r set ") + set +
               QStringLiteral(" from unnest(cast(? as text[])) as k(n) where r.") + key +
               QStringLiteral(" = k.n") +
               (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
    return QStringLiteral("update ") + table + QStringLiteral(" set ") + set +
           QStringLiteral(" where ") + key + QStringLiteral(" in (select value from json_each(?))") +
           (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
}

QString DeleteByKeys(const QSqlDatabase& db, const QString& table, const QString& key,
                     const QString& condition = {})
{
    if (KindOf(db) == pPostgres)
        return QStringLiteral("delete from ") + table +
               QStringLiteral(" r using unnest(cast(? as text[])) as k(n) where r.") + key +
               QStringLiteral(" = k.n") +
               (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
    return QStringLiteral("delete from ") + table + QStringLiteral(" where ") + key +
           QStringLiteral(" in (select value from json_each(?))") +
           (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
}

// The register rows of the keys (bound as one value), in the keys' order:
// "from" this, alias r, then "order by" KeyOrder. SQLite walks the keys and
// finds each row by the number's unique index (the cross join keeps the
// keys outside).
QString RegisterInKeyOrder(const QSqlDatabase& db)
{
    if (KindOf(db) == pPostgres)
        return QStringLiteral("unnest(cast(? as text[])) with ordinality as k(n, i) join 器具库 r "
                              "on r.计量器具编号 = k.n order by k.i");
    return QStringLiteral("json_each(?) k cross join 器具库 r where r.计量器具编号 = k.value "
                          "order by k.key");
}

// A line of the notice as stored, read once the command's rows are locked.
struct StoredLine
{
    QString state;
    bool inScope = false;
};

// Every line of the notice by instrument number, with its state and
// whether it lies within the scope: one read, the states the command
// decides on. A named line missing here was deleted by another operator,
// which refuses the whole command.
QHash<QString, StoredLine> StoredLines(PreparedStatements& statements, const QString& notice,
                                       const QString& scope)
{
    QHash<QString, StoredLine> out;
    for (const QSqlRecord& row : statements.select(
             QStringLiteral("select 计量器具编号, 维修检定状态, case when (") +
                 ScopeCondition(scope) +
                 QStringLiteral(") then 1 else 0 end from 检定通知明细 where 检定通知编号 = ?"),
             {notice}))
        out.insert(row.value(0).toString(), StoredLine{Text(row.value(1)), row.value(2).toInt() == 1});
    return out;
}

// The register state of each instrument of the keys that still exists.
QHash<QString, QString> StoredInstrumentStates(PreparedStatements& statements,
                                               const QStringList& numbers)
{
    QHash<QString, QString> out;
    if (numbers.isEmpty())
        return out;
    const QSqlDatabase& db = statements.database();
    for (const QSqlRecord& row : statements.select(
             SelectByKeys(db, QStringLiteral("计量器具编号, 维修检定状态"), QStringLiteral("器具库"),
                          kNumber),
             {KeyListValue(KindOf(db), numbers)}))
        out.insert(row.value(0).toString(), Text(row.value(1)));
    return out;
}

// The open lines a state command changes, in the order named, each once:
// those within the scope in 待通知 or 已通知. A named line that is gone
// refuses the command, unless an earlier named line's instrument refuses it
// first (checkInstruments: the refusal met first in the order named wins,
// as when the lines were set one by one): the register must still show
// each line's state, another operator may have moved the instrument on.
QStringList OpenLinesToChange(PreparedStatements& statements, const QStringList& numbers,
                              const QHash<QString, StoredLine>& lines)
{
    QStringList chosen;
    QSet<QString> seen;
    QString gone;
    for (const QString& number : numbers) {
        const auto line = lines.constFind(number);
        if (line == lines.constEnd()) {
            gone = number;
            break;
        }
        if (!line->inScope || !IsOpenNoticeState(line->state) || seen.contains(number))
            continue;
        seen.insert(number);
        chosen << number;
    }
    const QHash<QString, QString> stored = StoredInstrumentStates(statements, chosen);
    for (const QString& number : chosen) {
        const auto state = stored.constFind(number);
        if (state == stored.constEnd())
            throw SaveRefused(WorkflowWrites::GoneText(number));
        if (*state != lines.value(number).state)
            throw SaveRefused(WorkflowWrites::MovedText(number));
    }
    if (!gone.isEmpty())
        WorkflowWrites::recordGone(gone);
    return chosen;
}

// Moves the instruments' register state and their lines of the notice
// from 待通知 or 已通知 to the state, two statements over all of them; the
// rows are locked and their states checked, so each statement must change
// every one.
void MoveOpenLines(PreparedStatements& statements, const QString& notice,
                   const QStringList& numbers, const QString& state)
{
    const QSqlDatabase& db = statements.database();
    const QVariant keys = KeyListValue(KindOf(db), numbers);
    const QString open = QStringLiteral("(维修检定状态 in (?, ?)) is true");
    const int instruments =
        statements
            .run(UpdateByKeys(db, QStringLiteral("器具库"), QStringLiteral("维修检定状态 = ?"),
                              kNumber, open),
                 {state, keys, NoticeWaiting, NoticeNotified})
            .numRowsAffected();
    const int lines =
        statements
            .run(UpdateByKeys(db, QStringLiteral("检定通知明细"), QStringLiteral("维修检定状态 = ?"),
                              kNumber, QStringLiteral("检定通知编号 = ? and ") + open),
                 {state, keys, notice, NoticeWaiting, NoticeNotified})
            .numRowsAffected();
    if (instruments != numbers.size() || lines != numbers.size())
        throw std::runtime_error("the notice's locked rows changed during the command");
}

// The three counts of the lines within the scope, as the notice list and
// its prints show them: the stored counts are of all lines, and a reader
// sees only the lines of his scope. notice names the notice's number
// column; no line in a state counts none (NULL), as the stored counts do.
// The states are appended to params.
QString ScopeCountsSql(const QString& notice, const QString& scope, QVariantList& params)
{
    QStringList out;
    for (const QString& state : {NoticeWaiting, NoticeNotified, NoticeToCheck}) {
        out << QStringLiteral("nullif((select count(*) from 检定通知明细 l where l.检定通知编号 = ") +
                   notice + QStringLiteral(" and l.维修检定状态 = ? and ") + ScopeCondition(scope) +
                   QStringLiteral("), 0) as ") + TBast::IdentifierSql(state + QStringLiteral("数量"));
        params << state;
    }
    return out.join(QStringLiteral(", "));
}

// Locks what a command on the notice's named lines writes, in the one
// order of every command (core/rowlocks.h): the instruments' register rows,
// the lines, the notice.
void LockLineCommand(const QSqlDatabase& db, const QString& notice, const QStringList& numbers)
{
    OrderedRowLocks locks(db);
    locks.instruments(numbers);
    locks.noticeLines(notice, numbers);
    locks.notices({notice});
    locks.lock();
}

// Back to 正常 only while the register still holds the state the line gave:
// one statement a state over all the lines in it (the lines by state).
void ReturnToNormal(PreparedStatements& statements, const QHash<QString, QStringList>& byState)
{
    const QSqlDatabase& db = statements.database();
    for (auto it = byState.constBegin(); it != byState.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        statements.run(UpdateByKeys(db, QStringLiteral("器具库"), QStringLiteral("维修检定状态 = ?"),
                                    kNumber, QStringLiteral("(维修检定状态 = ?) is true")),
                       {kNormal, KeyListValue(KindOf(db), it.value()), it.key()});
    }
}

} // namespace

const QString NoticeWaiting = QStringLiteral("待通知");
const QString NoticeNotified = QStringLiteral("已通知");
const QString NoticeToCheck = QStringLiteral("待检");
const QString NoticeAllMonths = QStringLiteral("全部");

const QStringList& NoticeInstrumentColumns()
{
    static const QStringList columns = {QStringLiteral("计量器具编号"),
                                        QStringLiteral("计量器具名称"),
                                        QStringLiteral("拼音简码"),
                                        QStringLiteral("维修检定状态"),
                                        QStringLiteral("状态"),
                                        QStringLiteral("计量器具种别"),
                                        QStringLiteral("计量器具类别"),
                                        QStringLiteral("计量器具分类编号"),
                                        QStringLiteral("计量器具分类"),
                                        QStringLiteral("计量器具分类层次编号"),
                                        QStringLiteral("规格型号"),
                                        QStringLiteral("管理类别"),
                                        QStringLiteral("法制管理类别"),
                                        QStringLiteral("检定结果"),
                                        QStringLiteral("确认间隔"),
                                        QStringLiteral("检定周期"),
                                        QStringLiteral("检定日期"),
                                        QStringLiteral("有效日期"),
                                        QStringLiteral("检定员"),
                                        QStringLiteral("检定地点"),
                                        QStringLiteral("检定单位"),
                                        QStringLiteral("使用人员"),
                                        QStringLiteral("使用部门编号"),
                                        QStringLiteral("使用部门"),
                                        QStringLiteral("使用部门层次编号"),
                                        QStringLiteral("出厂编号"),
                                        QStringLiteral("制造厂家")};
    return columns;
}

const QStringList& NoticeLineCopyColumns()
{
    static const QStringList columns = [] {
        QStringList out = NoticeInstrumentColumns();
        out.removeAll(QStringLiteral("维修检定状态"));
        return out;
    }();
    return columns;
}

QString NoticeListStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                            QVariantList& params)
{
    // A notice without lines is shown to everybody: it names no instrument
    // yet, and its maker adds the lines.
    QStringList columns;
    for (const QString& column : TableColumns(db, QStringLiteral("检定通知")))
        if (!column.endsWith(QStringLiteral("数量")) ||
            !QStringList{NoticeWaiting, NoticeNotified, NoticeToCheck}.contains(column.chopped(2)))
            columns << TBast::IdentifierSql(column);
    const QString counts = ScopeCountsSql(QStringLiteral("检定通知.检定通知编号"), scope, params);
    return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(", ") +
           counts + QStringLiteral(" from 检定通知 where ") +
           DatePeriodCondition(db, QStringLiteral("制定日期"), year, month, params) +
           QStringLiteral(" and (not exists (select 1 from 检定通知明细 l where l.检定通知编号 = "
                          "检定通知.检定通知编号) or exists (select 1 from 检定通知明细 l where "
                          "l.检定通知编号 = 检定通知.检定通知编号 and ") +
           ScopeCondition(scope) + QStringLiteral(")) order by 制定日期, ID");
}

QStringList NoticeYears(const QSqlDatabase& db, int currentYear)
{
    return DistinctYears(db, QStringLiteral("检定通知"), QStringLiteral("制定日期"), currentYear);
}

QString NoticeLinesStatement(const QString& scope)
{
    return QStringLiteral("select * from 检定通知明细 where 检定通知编号 = ? and ") +
           ScopeCondition(scope) + QStringLiteral(" order by ID");
}

bool IsOpenNoticeState(const QString& state)
{
    return state == NoticeWaiting || state == NoticeNotified;
}

QString NoticeLeftOutText(const QList<NoticeLeftOut>& leftOut)
{
    constexpr int kShown = 20;
    QString text = QStringLiteral("以下") + QString::number(leftOut.size()) +
                   QStringLiteral("台器具未加入检定通知：");
    for (int i = 0; i < leftOut.size() && i < kShown; ++i)
        text += QStringLiteral("\n计量器具编号：") + leftOut.at(i).number + QStringLiteral("，") +
                leftOut.at(i).reason;
    if (leftOut.size() > kShown)
        text += QStringLiteral("\n……等") + QString::number(leftOut.size()) + QStringLiteral("台");
    return text;
}

QStringList AddNoticeLines(const QSqlDatabase& db, const QString& notice,
                           const QList<QVariantMap>& instruments, const QString& scope,
                           QList<NoticeLeftOut>* leftOut)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    QStringList numbers;
    QSet<QString> shownAtRest;
    for (const QVariantMap& instrument : instruments) {
        const QString number = Text(instrument.value(kNumber));
        if (number.isEmpty())
            continue;
        numbers << number;
        const QString shown = Text(instrument.value(kWorkflow));
        if (shown.isEmpty() || shown == kNormal)
            shownAtRest.insert(number);
    }
    {
        OrderedRowLocks locks(db);
        locks.instruments(numbers);
        locks.notices({notice});
        locks.lock();
    }
    PreparedStatements statements(db);
    QSet<QString> present;
    for (const QSqlRecord& row : statements.select(
             QStringLiteral("select 计量器具编号 from 检定通知明细 where 检定通知编号 = ?"),
             {notice}))
        present.insert(Text(row.value(0)));
    // Each instrument once, in the order given, unless the notice holds it.
    QStringList wanted;
    for (const QString& number : numbers)
        if (!present.contains(number)) {
            present.insert(number);
            wanted << number;
        }

    // The register's own states and scope, read now that the rows are
    // locked: only an instrument at rest and within the scope joins a
    // notice. One the operator was shown at rest that has moved on since
    // refuses the whole command, by name (the first in the order given);
    // one handed over in another state is left out, and said so.
    struct Stored
    {
        QString state;
        bool inScope = false;
        QString usage;
    };
    QHash<QString, Stored> stored;
    if (!wanted.isEmpty())
        for (const QSqlRecord& row : statements.select(
                 SelectByKeys(db,
                              QStringLiteral("计量器具编号, 维修检定状态, case when (") +
                                  ScopeCondition(scope) +
                                  QStringLiteral(") then 1 else 0 end, 状态"),
                              QStringLiteral("器具库"), kNumber),
                 {KeyListValue(KindOf(db), wanted)}))
            stored.insert(row.value(0).toString(),
                          Stored{Text(row.value(1)), row.value(2).toInt() == 1,
                                 Text(row.value(3))});
    QStringList added;
    QList<NoticeLeftOut> left;
    for (const QString& number : wanted) {
        const auto it = stored.constFind(number);
        if (shownAtRest.contains(number)) {
            if (it == stored.constEnd())
                throw SaveRefused(WorkflowWrites::GoneText(number));
            if (it->state != kNormal)
                throw SaveRefused(WorkflowWrites::MovedText(number));
            // Sealed, scrapped, disabled or lost by another operator since
            // the pick: such an instrument joins no workflow.
            if (IsOutOfUseState(it->usage))
                throw SaveRefused(WorkflowWrites::OutOfUseText(number, it->usage));
        }
        if (it == stored.constEnd())
            left << NoticeLeftOut{number, QStringLiteral("已被其他用户删除")};
        else if (it->state != kNormal)
            left << NoticeLeftOut{number, QStringLiteral("维修检定状态为“") + it->state +
                                              QStringLiteral("”，只有“正常”的器具可以加入检定通知")};
        else if (IsOutOfUseState(it->usage))
            left << NoticeLeftOut{number, QStringLiteral("状态为“") + it->usage +
                                              QStringLiteral("”，不能加入检定通知")};
        else if (!it->inScope)
            left << NoticeLeftOut{number, QStringLiteral("不在您的数据权限范围内")};
        else
            added << number;
    }

    if (!added.isEmpty()) {
        const QVariant keys = KeyListValue(KindOf(db), added);
        // The state and the scope as one test: the rows are locked and were
        // read so, so every one moves.
        const int moved =
            statements
                .run(UpdateByKeys(db, QStringLiteral("器具库"), QStringLiteral("维修检定状态 = ?"),
                                  kNumber,
                                  QStringLiteral("(维修检定状态 = ? and ") + ScopeCondition(scope) +
                                      QStringLiteral(") is true")),
                     {NoticeWaiting, keys, kNormal})
                .numRowsAffected();
        if (moved != added.size())
            throw std::runtime_error("the notice's locked instruments changed during the command");
        // The lines copy the register's columns as stored now, in the order
        // given (the lines list by key).
        const bool lite = KindOf(db) != pPostgres;
        QStringList names{QStringLiteral("检定通知编号"), kWorkflow};
        QStringList copies{lite ? QStringLiteral("?") : QStringLiteral("cast(? as text)"),
                           lite ? QStringLiteral("?") : QStringLiteral("cast(? as text)")};
        for (const QString& column : NoticeLineCopyColumns()) {
            const QString name = TBast::IdentifierSql(column);
            names << name;
            // An empty text in a date column (an earlier import on SQLite)
            // is no date.
            const bool date =
                column == QStringLiteral("检定日期") || column == QStringLiteral("有效日期");
            copies << (lite && date ? QStringLiteral("nullif(r.") + name + QStringLiteral(", '')")
                                    : QStringLiteral("r.") + name);
        }
        statements.run(QStringLiteral("insert into 检定通知明细 (") +
                           names.join(QStringLiteral(", ")) + QStringLiteral(") select ") +
                           copies.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                           RegisterInKeyOrder(db),
                       {notice, NoticeWaiting, keys});
    }
    part.commit();
    if (leftOut)
        *leftOut = left;
    return added;
}

int SetNoticeLineState(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                       const QString& state, const QString& scope)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    LockLineCommand(db, notice, numbers);
    PreparedStatements statements(db);
    const QStringList chosen =
        OpenLinesToChange(statements, numbers, StoredLines(statements, notice, scope));
    if (!chosen.isEmpty())
        MoveOpenLines(statements, notice, chosen, state);
    part.commit();
    return int(chosen.size());
}

QList<qint64> SetNoticeLinesToCheck(const QSqlDatabase& db, const QString& notice,
                                    const QStringList& numbers, const QString& operatorId,
                                    const QString& operatorName, const QString& scope)
{
    Q_UNUSED(operatorId)
    Q_UNUSED(operatorName)
    Savepoint part(db, Savepoint::Statements::Covered);
    LockLineCommand(db, notice, numbers);
    PreparedStatements statements(db);
    const QStringList chosen =
        OpenLinesToChange(statements, numbers, StoredLines(statements, notice, scope));
    QList<qint64> ids;
    if (!chosen.isEmpty()) {
        const bool pg = KindOf(db) == pPostgres;
        // Each line's waiting record, as the calibration save writes one
        // from an empty entry carrying the notice number and today's
        // 录入日期 and 操作日期: the register's columns as stored, the new
        // cycle the instrument's own (an instrument without a regime as
        // 有效期管理), no dates yet. One statement for all, in the order named.
        QStringList names, copies;
        for (const QString& column : CalibrationListColumns()) {
            if (column == kWorkflow)
                continue;
            names << TBast::IdentifierSql(column);
            copies << QStringLiteral("r.") + TBast::IdentifierSql(column);
        }
        const QString text = pg ? QStringLiteral("cast(? as text)") : QStringLiteral("?");
        const QString moment = pg ? QStringLiteral("cast(? as timestamp)") : QStringLiteral("?");
        names << kWorkflow << QStringLiteral("检定通知编号") << QStringLiteral("录入日期")
              << QStringLiteral("操作日期") << QStringLiteral("新确认间隔")
              << QStringLiteral("新检定周期值") << QStringLiteral("新检定周期单位")
              << QStringLiteral("新检定周期");
        copies << text << text << moment << moment
               << QStringLiteral("coalesce(nullif(trim(r.确认间隔), ''), '有效期管理')")
               << QStringLiteral("r.检定周期值") << QStringLiteral("r.检定周期单位")
               << QStringLiteral("case when coalesce(r.检定周期值, '') = '' and "
                                 "coalesce(r.检定周期单位, '') = '' then null else "
                                 "coalesce(r.检定周期值, '') || '/' || coalesce(r.检定周期单位, '') "
                                 "end");
        const QString today = TBast::DateTimeText(QDateTime(Clock::today(), QTime(0, 0)));
        const QVariant keys = KeyListValue(KindOf(db), chosen);
        const QString insert = QStringLiteral("insert into 器具检定 (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") select ") +
                               copies.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                               RegisterInKeyOrder(db);
        const QVariantList values{NoticeToCheck, notice, today, today, keys};
        if (pg) {
            QSqlQuery& query = statements.run(insert + QStringLiteral(" returning ID"), values);
            while (query.next())
                ids << query.value(0).toLongLong();
            query.finish();
        } else {
            // One writer at a time: the keys past the largest before are
            // this statement's.
            const qint64 before =
                statements.value(QStringLiteral("select coalesce(max(ID), 0) from 器具检定"))
                    .toLongLong();
            statements.run(insert, values);
            for (const QSqlRecord& row : statements.select(
                     QStringLiteral("select ID from 器具检定 where ID > ? order by ID"), {before}))
                ids << row.value(0).toLongLong();
        }
        // Written in the order named: the keys ascend with it.
        std::sort(ids.begin(), ids.end());
        if (ids.size() != chosen.size())
            throw std::runtime_error("the waiting records of the notice were not all written");
        MoveOpenLines(statements, notice, chosen, NoticeToCheck);
        UpdateNoticeCounts(db, notice);
    }
    part.commit();
    return ids;
}

namespace {

// The instruments of the keys that the register still holds.
QSet<QString> ExistingInstruments(PreparedStatements& statements, const QStringList& numbers)
{
    QSet<QString> out;
    const QHash<QString, QString> states = StoredInstrumentStates(statements, numbers);
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        out.insert(it.key());
    return out;
}

} // namespace

int DeleteNoticeLines(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                      const QString& scope)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    LockLineCommand(db, notice, numbers);
    PreparedStatements statements(db);
    const QHash<QString, StoredLine> lines = StoredLines(statements, notice, scope);
    // The named lines within the scope that are still there, each once.
    QStringList named;
    QSet<QString> seen;
    for (const QString& number : numbers) {
        const auto line = lines.constFind(number);
        if (line == lines.constEnd() || !line->inScope || seen.contains(number))
            continue;
        seen.insert(number);
        named << number;
    }
    // An open line goes, its instrument back to 正常 where the line put it;
    // so does a line in any state whose instrument the register no longer
    // holds (deleted with its records): nothing can move it on any more.
    const QSet<QString> existing = ExistingInstruments(statements, named);
    QStringList removed;
    QHash<QString, QStringList> byState;
    for (const QString& number : named) {
        const QString& state = lines.value(number).state;
        if (!existing.contains(number)) {
            removed << number;
        } else if (IsOpenNoticeState(state)) {
            removed << number;
            byState[state] << number;
        }
    }
    if (!removed.isEmpty()) {
        ReturnToNormal(statements, byState);
        statements.run(DeleteByKeys(db, QStringLiteral("检定通知明细"), kNumber,
                                    QStringLiteral("检定通知编号 = ?")),
                       {KeyListValue(KindOf(db), removed), notice});
    }
    part.commit();
    return int(removed.size());
}

NoticeDeletion DeleteNotice(const QSqlDatabase& db, const QString& notice, const QString& scope)
{
    {
        OrderedRowLocks locks(db);
        locks.instrumentsOfNotice(notice);
        locks.linesOfNotice(notice);
        locks.notices({notice});
        locks.lock();
    }
    PreparedStatements statements(db);
    const QHash<QString, StoredLine> lines = StoredLines(statements, notice, scope);
    QStringList waiting;
    QHash<QString, QStringList> byState;
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        if (!it->inScope)
            return NoticeDeletion::HasForeignLines;
        if (it->state == NoticeToCheck)
            waiting << it.key();
        else if (IsOpenNoticeState(it->state))
            byState[it->state] << it.key();
    }
    // A line in 待检 keeps the notice while its instrument does: its
    // calibration is still to come. One whose instrument the register no
    // longer holds waits for nothing.
    if (!ExistingInstruments(statements, waiting).isEmpty())
        return NoticeDeletion::HasWaitingLines;
    Savepoint part(db, Savepoint::Statements::Covered);
    ReturnToNormal(statements, byState);
    statements.run(QStringLiteral("delete from 检定通知明细 where 检定通知编号 = ?"), {notice});
    statements.run(QStringLiteral("delete from 检定通知 where 检定通知编号 = ?"), {notice});
    part.commit();
    return NoticeDeletion::Deleted;
}

void UpdateNoticeCounts(const QSqlDatabase& db, const QString& notice)
{
    // The notice row is locked first: another operator's command on the
    // same notice counts after this one's lines are written, not before.
    SelectRows(db,
               QStringLiteral("select 检定通知编号 from 检定通知 where 检定通知编号 = ?") + RowLock(db),
               {notice});
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select 维修检定状态, count(*) from 检定通知明细 where 检定通知编号 = ? "
                       "group by 维修检定状态"),
        {notice});
    // A notice without lines counts none.
    QVariant waiting, notified, toCheck;
    for (const QSqlRecord& row : rows) {
        const QString state = Text(row.value(0));
        if (state == NoticeWaiting)
            waiting = row.value(1).toInt();
        else if (state == NoticeNotified)
            notified = row.value(1).toInt();
        else if (state == NoticeToCheck)
            toCheck = row.value(1).toInt();
    }
    RunSql(db,
           QStringLiteral("update 检定通知 set 待通知数量 = ?, 已通知数量 = ?, 待检数量 = ? "
                          "where 检定通知编号 = ?"),
           {waiting, notified, toCheck, notice});
}

namespace {

// The print's counts are those of the lines within the scope; their
// states go to params ahead of the condition's values.
QString ReportStatementWhere(const QString& where, const QString& scope, QVariantList& params)
{
    return QStringLiteral(
               "select b.*, a.借用人员, a.借用部门 from (select a.*, b.送检日期, b.制定者, "
               "b.操作员, "
               "b.操作员编号, b.制定日期, b.送检者, b.接收人, b.接收日期, ") +
           ScopeCountsSql(QStringLiteral("b.检定通知编号"), scope, params) +
           QStringLiteral(", b.送检者手机, b.送检者电子邮件, b.通知单月份, b.送检部门, b.标题备注 "
                          "from (select * from 检定通知明细 where ") +
           ScopeCondition(scope) +
           QStringLiteral(") a left join 检定通知 b on a.检定通知编号 = b.检定通知编号 where ") +
           where +
           QStringLiteral(") b left join 器具库 a on a.计量器具编号 = b.计量器具编号 "
                          "order by b.制定日期, b.检定通知编号, b.ID");
}

} // namespace

QString NoticeReportStatement(const QSqlDatabase&, const QString& notice, const QString& scope,
                              QVariantList& params)
{
    const QString sql = ReportStatementWhere(QStringLiteral("b.检定通知编号 = ?"), scope, params);
    params << notice;
    return sql;
}

QString NoticeReportStatement(const QSqlDatabase& db, int year, int month, const QString& scope,
                              QVariantList& params)
{
    QVariantList period;
    const QString where =
        DatePeriodCondition(db, QStringLiteral("b.制定日期"), year, month, period);
    const QString sql = ReportStatementWhere(where, scope, params);
    params << period;
    return sql;
}

} // namespace kelvora
