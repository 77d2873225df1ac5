/*
 * Supplies the shared write steps of the workflow saves and small SQL helpers for their records
 * and lists. A save locks its instruments and runs its writes inside one savepoint, where an
 * instrument found missing or in another state is reported by throwing SaveRefused, which rolls
 * the whole part back. WorkflowWrites carries one save's prepared statements and the notices whose
 * lines it changed. Those notices are gathered while lines are written and recounted at the end,
 * so recountNotices belongs after the last change of a line.
 */
#include "calibration/workflowsave.h"

#include "calibration/measurenotice.h"
#include "core/rowlocks.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

namespace {

// Trimmed, unlike RecordText below, because states and notice numbers are compared here and
// padding must not make two equal ones differ.
QString Text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString().trimmed();
}

} // namespace

// Blanks are kept, so a number read through this is looked up exactly as it was picked.
QString RecordText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QStringList QuotedColumns(const QStringList& columns)
{
    QStringList out;
    for (const QString& c : columns)
        out << TBast::IdentifierSql(c);
    return out;
}

// Columns and values pair by position. The column names are quoted, but the table name goes into
// the SQL as given, so it must come from code and not from input.
qint64 InsertRecordRow(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                       const QVariantList& values)
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(table, QuotedColumns(columns).join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")));
    // PostgreSQL hands the new ID back from the insert itself; elsewhere the driver's last insert
    // id is asked for. A returning clause that yields no row gives 0.
    if (KindOf(db) == pPostgres) {
        QSqlQuery query = RunSql(db, sql + QStringLiteral(" returning ID"), values);
        return query.next() ? query.value(0).toLongLong() : 0;
    }
    return RunSql(db, sql, values).lastInsertId().toLongLong();
}

bool UpdateRecordRow(const QSqlDatabase& db, const QString& table, qint64 id,
                     const QStringList& columns, QVariantList values)
{
    QStringList sets;
    for (const QString& c : columns)
        sets << TBast::IdentifierSql(c) + QStringLiteral(" = ?");
    // The where clause holds the last placeholder, so the id must follow all column values. The
    // list was taken by value, so the caller's copy is not extended.
    values << id;
    return RunSql(db,
                  QStringLiteral("update %1 set %2 where ID = ?")
                      .arg(table, sets.join(QStringLiteral(", "))),
                  values)
               .numRowsAffected() > 0;
}

QList<qint64> RunRecordSave(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                            const QString& recordTable, const QList<qint64>& recordIds,
                            const std::function<QList<qint64>()>& write)
{
    // Opened before the locks are taken, so that a failure while locking is rolled back in the
    // same way as one in write.
    Savepoint part(db);
    QList<qint64> ids;
    try {
        LockSaveInstruments(db, instruments, recordTable, recordIds);
        ids = write();
    } catch (...) {
        // Rolled back for an exception of whatever type, then passed on unchanged, so the caller
        // still sees the SaveRefused or database error that stopped the save.
        part.rollback();
        throw;
    }
    part.commit();
    return ids;
}

// The condition is joined to the scope with a plain "and" and gets no parentheses here: one with
// an "or" at its top level must bring its own, or the scope would bind to its last part alone. It
// must not be empty either.
QString RegisterPickStatement(const QStringList& columns, const QString& condition)
{
    return QStringLiteral("select ") + QuotedColumns(columns).join(QStringLiteral(", ")) +
           QStringLiteral(" from 器具库 where ") + condition + QStringLiteral(" and ") +
           ScopeCondition(LoginDataScope.isEmpty() ? WidestScope : LoginDataScope) +
           ItemScopeSuffix + QStringLiteral(" order by 计量器具编号");
}

QHash<QString, QSqlRecord> RegisterRowsByNumber(const QSqlDatabase& db, const QStringList& numbers,
                                               const QStringList& columns)
{
    QHash<QString, QSqlRecord> rows;
    // The number column is moved to the front, whether or not the caller asked for it, because the
    // loop below takes value(0) as the key. Columns {A, 计量器具编号} become {计量器具编号, A}, with the
    // number selected once.
    QStringList wanted = columns;
    wanted.removeAll(QStringLiteral("计量器具编号"));
    wanted.prepend(QStringLiteral("计量器具编号"));
    QStringList distinct = numbers;
    distinct.removeDuplicates();
    const TDBObject kind = KindOf(db);
    // A number the register does not hold simply has no entry in the result, so callers must test
    // for it.
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral("select ") + QuotedColumns(wanted).join(QStringLiteral(", ")) +
                        QStringLiteral(" from 器具库 where ") +
                        InKeyList(kind, QStringLiteral("计量器具编号")),
                    {KeyListValue(kind, distinct)}))
        rows.insert(r.value(0).toString(), r);
    return rows;
}

// Values are appended in the order of their placeholders: year 2024 and month 3 add 2024, then 3,
// to whatever params already holds. The returned text must therefore stand in the statement after
// the conditions whose values are already there.
QString DatePeriodCondition(const QSqlDatabase& db, const QString& dateColumn, int year,
                            int month, QVariantList& params)
{
    const TBast b = DialectOf(db);
    QString sql = b.DatePartSql(QStringLiteral("yyyy"), dateColumn) + QStringLiteral(" = ?");
    params << year;
    if (month > 0) {
        sql += QStringLiteral(" and %1 = ?").arg(b.DatePartSql(QStringLiteral("mm"), dateColumn));
        params << month;
    }
    return sql;
}

QStringList DistinctYears(const QSqlDatabase& db, const QString& table,
                          const QString& dateColumn, int currentYear)
{
    return YearItems(db, table, dateColumn, {currentYear});
}

QString DepartScopeSuffix(const QString& departLevelColumn)
{
    return QStringLiteral(" and ") +
           ScopeOnDepartColumn(ScopeCondition(LoginDataScope), departLevelColumn);
}

QString RowLock(const QSqlDatabase& db)
{
    return KindOf(db) == pPostgres ? QStringLiteral(" for update") : QString();
}

WorkflowWrites::WorkflowWrites(const QSqlDatabase& db) : m_db(db), m_statements(db) {}

QString WorkflowWrites::MovedText(const QString& number)
{
    return QStringLiteral("计量器具编号：") + number +
           QStringLiteral("的维修检定状态已被其他用户修改，本次保存未执行，请刷新后重试！");
}

QString WorkflowWrites::GoneText(const QString& number)
{
    return QStringLiteral("计量器具编号：") + number +
           QStringLiteral("的器具已被其他用户删除，本次保存未执行，请刷新后重试！");
}

QString WorkflowWrites::RecordGoneText(const QString& number)
{
    return QStringLiteral("计量器具编号：") + number +
           QStringLiteral("的记录已被其他用户修改或删除，本次保存未执行，请刷新后重试！");
}

// The select itself takes the row lock, so on PostgreSQL the state returned cannot change before
// the caller acts on it. A missing row and a wrong state are refused with different texts, and an
// empty allowed list accepts whatever state is stored.
QString WorkflowWrites::checkInstrument(const QString& number, const QStringList& allowed)
{
    const QList<QSqlRecord> rows = m_statements.select(
        QStringLiteral("select 维修检定状态 from 器具库 where 计量器具编号 = ?") + RowLock(m_db),
        {number});
    if (rows.isEmpty())
        throw SaveRefused(GoneText(number));
    const QString state = Text(rows.first().value(0));
    if (!allowed.isEmpty() && !allowed.contains(state))
        throw SaveRefused(MovedText(number));
    return state;
}

QString WorkflowWrites::OutOfUseText(const QString& number, const QString& state)
{
    return QStringLiteral("计量器具编号：") + number + QStringLiteral("的器具已被其他用户置为“") +
           state + QStringLiteral("”，本次保存未执行，请刷新后重试！");
}

StoredRows ReadPickedInstruments(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                                 const QStringList& columns)
{
    const QString number = QStringLiteral("计量器具编号");
    const QString workflow = QStringLiteral("维修检定状态");
    const QString usage = QStringLiteral("状态");
    // Kept parallel to instruments: keys.at(i) belongs to instruments.at(i) in the checks below.
    QVariantList keys;
    keys.reserve(instruments.size());
    for (const QVariantMap& instrument : instruments)
        keys << RecordText(instrument.value(number));
    QStringList wanted = columns;
    // Both columns are needed by the checks, so they are read even when the caller did not ask for
    // them, and not twice when it did.
    for (const QString& column : {workflow, usage})
        if (!wanted.contains(column))
            wanted << column;
    StoredRows stored = StoredRows::Read(db, QStringLiteral("器具库"), number, keys, wanted);
    for (int i = 0; i < instruments.size(); ++i) {
        const QString key = keys.at(i).toString();
        if (!stored.contains(key))
            throw SaveRefused(WorkflowWrites::GoneText(key));
        // A pick without a state stands for 正常, so the stored state must then read 正常 for the save
        // to go on.
        QString picked = Text(instruments.at(i).value(workflow));
        if (picked.isEmpty())
            picked = QStringLiteral("正常");
        if (Text(stored.value(key, workflow)) != picked)
            throw SaveRefused(WorkflowWrites::MovedText(key));
        // Tested last: an instrument that both moved on and went out of use is reported as moved.
        const QString state = Text(stored.value(key, usage));
        if (IsOutOfUseState(state))
            throw SaveRefused(WorkflowWrites::OutOfUseText(key, state));
    }
    return stored;
}

void WorkflowWrites::moveInstrument(const QString& number, const QStringList& from,
                                    const QString& to)
{
    // Run first for its refusals: a missing instrument gets GoneText here, whereas the update
    // below could not tell it from a moved one.
    checkInstrument(number, from);
    QStringList marks;
    // Order follows the placeholders of the update: the new state, the number, then the states of
    // from. With two states in from the test reads "in (?, ?)" and four values are bound.
    QVariantList values = {to, number};
    for (const QString& state : from) {
        marks << QStringLiteral("?");
        values << state;
    }
    // The states as one "is true" test, which no index serves: the number's
    // unique index finds the row whatever the planner knows of the table.
    const QSqlQuery& moved = m_statements.run(
        QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? and "
                       "(维修检定状态 in (") +
            marks.join(QStringLiteral(", ")) + QStringLiteral(")) is true"),
        values);
    // No row changed means the stored state matched none of from at the moment of writing, so the
    // save is refused instead of going on as if the move had happened.
    if (moved.numRowsAffected() < 1)
        throw SaveRefused(MovedText(number));
}

void WorkflowWrites::recordGone(const QString& number)
{
    throw SaveRefused(RecordGoneText(number));
}

void WorkflowWrites::setNoticeLine(const QVariant& notice, const QString& number,
                                   const QString& state)
{
    if (Text(notice).isEmpty())
        return;
    // Notice number and instrument are unique among the lines.
    const QSqlQuery& changed =
        m_statements.run(QStringLiteral("update 检定通知明细 set 维修检定状态 = ? "
                                        "where 检定通知编号 = ? and 计量器具编号 = ?"),
                         {state, Text(notice), number});
    // A notice without a line for this instrument is left out of the recount, since nothing in it
    // changed.
    if (changed.numRowsAffected() > 0)
        noticeChanged(notice);
}

void WorkflowWrites::noticeChanged(const QVariant& notice)
{
    const QString code = Text(notice);
    // Kept once per notice, so a save that changes ten lines of one notice recounts it once.
    if (!code.isEmpty() && !m_notices.contains(code))
        m_notices << code;
}

void WorkflowWrites::recountNotices()
{
    // By number: the notices' rows are locked in the one order.
    m_notices.sort();
    for (const QString& notice : m_notices)
        UpdateNoticeCounts(m_db, notice);
    // Emptied so that a second call does not count the same notices again.
    m_notices.clear();
}

void LockSaveInstruments(const QSqlDatabase& db, const QList<QVariantMap>& instruments,
                         const QString& recordTable, const QList<qint64>& recordIds)
{
    // Both sources of instruments are gathered before the one lock() call. Locking them in two
    // rounds could take rows in an order that differs from another save's and end in a deadlock.
    OrderedRowLocks locks(db);
    QStringList numbers;
    for (const QVariantMap& instrument : instruments)
        numbers << instrument.value(QStringLiteral("计量器具编号")).toString();
    locks.instruments(numbers);
    locks.instrumentsOfRows(recordTable, recordIds);
    locks.lock();
}

void LockBatchRecords(const QSqlDatabase& db, const QString& recordTable,
                      const QList<qint64>& recordIds)
{
    OrderedRowLocks locks(db);
    QVariantList ids;
    for (const qint64 id : recordIds)
        ids << id;
    locks.instrumentsOfRows(recordTable, recordIds);
    locks.rows(recordTable, QStringLiteral("ID"), ids, true);
    locks.lock();
}

} // namespace kelvora
