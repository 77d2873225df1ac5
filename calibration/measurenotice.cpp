#include "calibration/measurenotice.h"

#include "calibration/calibrationsave.h"
#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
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

// The states of the notice's lines within the scope, by instrument number.
QHash<QString, QString> LinesOf(const QSqlDatabase& db, const QString& notice,
                                const QString& scope)
{
    QHash<QString, QString> out;
    for (const QSqlRecord& row : SelectRows(
             db,
             QStringLiteral("select 计量器具编号, 维修检定状态 from 检定通知明细 where "
                            "检定通知编号 = ? and ") +
                 ScopeCondition(scope),
             {notice}))
        out.insert(Text(row.value(0)), Text(row.value(1)));
    return out;
}

// The stored state of every line of the notice, by instrument number, read
// inside the command's transaction once the named lines are locked: the
// states the command decides on. A named line missing here was deleted by
// another operator, which refuses the whole command.
QHash<QString, QString> StoredLineStates(PreparedStatements& statements, const QString& notice)
{
    QHash<QString, QString> out;
    for (const QSqlRecord& row : statements.select(
             QStringLiteral("select 计量器具编号, 维修检定状态 from 检定通知明细 where "
                            "检定通知编号 = ?"),
             {notice}))
        out.insert(row.value(0).toString(), Text(row.value(1)));
    return out;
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

// Back to 正常 only while the register still holds the state the line gave.
// The state is tested as one "is true" test, which no index serves, so the
// number's unique index finds the row whatever the planner knows of the
// table (its state index would read every row in that state, a row at a
// time, where it knows nothing yet of a table filled moments before).
void ReturnToNormal(PreparedStatements& statements, const QString& number,
                    const QString& lineState)
{
    statements.run(QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? and "
                                  "(维修检定状态 = ?) is true"),
                   {kNormal, number, lineState});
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

QStringList AddNoticeLines(const QSqlDatabase& db, const QString& notice,
                           const QList<QVariantMap>& instruments, const QString& scope)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    {
        QStringList numbers;
        for (const QVariantMap& instrument : instruments)
            numbers << Text(instrument.value(kNumber));
        OrderedRowLocks locks(db);
        locks.instruments(numbers);
        locks.notices({notice});
        locks.lock();
    }
    // One set of statements for all the lines: each shape is prepared once.
    WorkflowWrites writes(db);
    PreparedStatements& statements = writes.statements();
    QSet<QString> present;
    for (const QSqlRecord& row : statements.select(
             QStringLiteral("select 计量器具编号 from 检定通知明细 where 检定通知编号 = ?"),
             {notice}))
        present.insert(Text(row.value(0)));

    const QStringList& copy = NoticeLineCopyColumns();
    QStringList names{QStringLiteral("检定通知编号"), kWorkflow};
    for (const QString& column : copy)
        names << TBast::IdentifierSql(column);
    const QString insert =
        QStringLiteral("insert into 检定通知明细 (") + names.join(QStringLiteral(", ")) +
        QStringLiteral(") values (") +
        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
        QLatin1Char(')');

    // The state and the scope as one test, as ReturnToNormal does.
    const QString move = QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? "
                                        "and (维修检定状态 = ? and ") +
                         ScopeCondition(scope) + QStringLiteral(") is true");
    QStringList added;
    for (const QVariantMap& instrument : instruments) {
        const QString number = Text(instrument.value(kNumber));
        if (number.isEmpty() || present.contains(number))
            continue;
        // The register's own state, read now: only an instrument at rest
        // and within the scope joins a notice. One the operator was shown at
        // rest that has moved on since refuses the whole command, by name;
        // one handed over in another state is passed over.
        const QString shown = Text(instrument.value(kWorkflow));
        if (shown.isEmpty() || shown == kNormal)
            writes.checkInstrument(number, {kNormal});
        if (statements.run(move, {NoticeWaiting, number, kNormal}).numRowsAffected() < 1)
            continue;
        QVariantList values{notice, NoticeWaiting};
        for (const QString& column : copy) {
            QVariant value = instrument.value(column);
            if (value.metaType().id() == QMetaType::QString && Text(value).isEmpty() &&
                (column == QStringLiteral("检定日期") || column == QStringLiteral("有效日期")))
                value = QVariant();
            values << value;
        }
        statements.run(insert, values);
        present.insert(number);
        added << number;
    }
    part.commit();
    return added;
}

int SetNoticeLineState(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                       const QString& state, const QString& scope)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    LockLineCommand(db, notice, numbers);
    const QHash<QString, QString> lines = LinesOf(db, notice, scope);
    // One set of statements for all the lines: each shape is prepared once.
    WorkflowWrites writes(db);
    PreparedStatements& statements = writes.statements();
    QHash<QString, QString> stored = StoredLineStates(statements, notice);
    const QString update =
        QStringLiteral("update 检定通知明细 set 维修检定状态 = ? where 检定通知编号 = ? and "
                       "计量器具编号 = ?");
    int changed = 0;
    for (const QString& number : numbers) {
        // A line deleted since the list read it refuses the command; one
        // outside the scope, or that has moved on, is passed over.
        const auto line = stored.find(number);
        if (line == stored.end())
            WorkflowWrites::recordGone(number);
        const QString from = *line;
        const auto it = lines.constFind(number);
        if (it == lines.constEnd() || !IsOpenNoticeState(from))
            continue;
        statements.run(update, {state, notice, number});
        *line = state;
        // The register must still show the line's state: another operator
        // may have moved the instrument on.
        writes.moveInstrument(number, {from}, state);
        ++changed;
    }
    part.commit();
    return changed;
}

QList<qint64> SetNoticeLinesToCheck(const QSqlDatabase& db, const QString& notice,
                                    const QStringList& numbers, const QString& operatorId,
                                    const QString& operatorName, const QString& scope)
{
    LockLineCommand(db, notice, numbers);
    const QHash<QString, QString> lines = LinesOf(db, notice, scope);
    QHash<QString, QString> stored;
    {
        PreparedStatements statements(db);
        stored = StoredLineStates(statements, notice);
    }
    // All the lines go in one save: one savepoint, each statement prepared
    // once, the notice recounted once. Each line's record starts from the
    // same entry, as a save of that line alone would.
    const QVariant today = QDateTime(Clock::today(), QTime(0, 0));
    CalibrationSave save;
    save.mode = CalibrationSave::Mode::Add;
    save.state = QString::fromUtf8(kStateWaiting);
    save.operatorId = operatorId;
    save.operatorName = operatorName;
    save.changeInfo = true; // the record starts empty: nobody is taken over
    save.rowsLocked = true;
    save.eachFromEntry = true;
    save.entry = {{QStringLiteral("检定通知编号"), notice},
                  {QStringLiteral("录入日期"), today},
                  {QStringLiteral("操作日期"), today}};
    // A line deleted since the list read it refuses the command, once the
    // lines before it in the order given were saved (the refusal the save
    // meets first wins, as when they were saved one by one).
    // The save takes each instrument's columns from its register row as
    // stored: a line gives only its number and its state, the register state
    // the save may move on from.
    QString gone;
    QSet<QString> taken;
    for (const QString& number : numbers) {
        const auto line = stored.constFind(number);
        if (line == stored.constEnd()) {
            gone = number;
            break;
        }
        // A line named twice is 待检 after its first save.
        if (!lines.contains(number) || !IsOpenNoticeState(*line) || taken.contains(number))
            continue;
        taken.insert(number);
        save.instruments << QVariantMap{{kNumber, number}, {kWorkflow, *line}};
    }
    QList<qint64> ids;
    if (!save.instruments.isEmpty()) {
        const CalibrationSaveResult result = SaveCalibrations(db, save);
        if (!result.ok)
            throw std::runtime_error(result.message.toStdString());
        ids = result.recordIds;
    }
    if (!gone.isEmpty())
        WorkflowWrites::recordGone(gone);
    return ids;
}

int DeleteNoticeLines(const QSqlDatabase& db, const QString& notice, const QStringList& numbers,
                      const QString& scope)
{
    // One part for the whole command: it gives up at its first failed
    // statement, so no statement needs a savepoint of its own.
    Savepoint part(db, Savepoint::Statements::Covered);
    LockLineCommand(db, notice, numbers);
    const QHash<QString, QString> lines = LinesOf(db, notice, scope);
    // Each statement shape is prepared once for all the lines.
    PreparedStatements statements(db);
    int removed = 0;
    for (const QString& number : numbers) {
        const auto it = lines.constFind(number);
        if (it == lines.constEnd() || !IsOpenNoticeState(*it))
            continue;
        ReturnToNormal(statements, number, *it);
        statements.run(
            QStringLiteral("delete from 检定通知明细 where 检定通知编号 = ? and 计量器具编号 = ?"),
            {notice, number});
        ++removed;
    }
    part.commit();
    return removed;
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
    const QHash<QString, QString> lines = LinesOf(db, notice, scope);
    const int all =
        SelectValue(db, QStringLiteral("select count(*) from 检定通知明细 where 检定通知编号 = ?"),
                    {notice})
            .toInt();
    if (all != lines.size())
        return NoticeDeletion::HasForeignLines;
    for (const QString& line : lines)
        if (line == NoticeToCheck)
            return NoticeDeletion::HasWaitingLines;
    Savepoint part(db, Savepoint::Statements::Covered);
    PreparedStatements statements(db);
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it)
        if (IsOpenNoticeState(*it))
            ReturnToNormal(statements, it.key(), *it);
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
