#include "core/rowlocks.h"

#include "core/bast.h"
#include "core/datamodule.h"
#include "core/dataset.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>

#include <algorithm>

namespace kelvora {

namespace {

// The tables in the order their rows are locked; any other table after
// them, by name.
enum Rank
{
    RankRegister = 0,
    RankRecords = 1,
    RankNoticeLines = 2,
    RankNotices = 3,
    RankOther = 4,
};

const QString Register = QStringLiteral("器具库");
const QString RegisterOrder = QStringLiteral("计量器具编号");
const QString Records = QStringLiteral("器具检定");
const QString NoticeLines = QStringLiteral("检定通知明细");
const QString NoticeLinesOrder = QStringLiteral("检定通知编号, 计量器具编号, ID");
const QString Notices = QStringLiteral("检定通知");

// The workflow's records, locked after the register and before the
// notices: calibrations, repairs, loans.
const QStringList& WorkflowRecords()
{
    static const QStringList tables = {Records, QStringLiteral("修理库"),
                                       QStringLiteral("器具借用")};
    return tables;
}

// A key list on one column, bound as one array value (InKeyList): the
// array hashed, so a table never analysed is read once, or few keys looked
// up by the column's index.
QString KeyIn(const QString& expression, bool numeric = false)
{
    return InKeyList(pPostgres, expression, numeric);
}

QString RecordsWhere()
{
    return QStringLiteral(" from 器具检定 where ") + KeyIn(QStringLiteral("ID"), true);
}

QString ElementText(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// A time-out of the locking statement is the lock wait running out: the
// busy code, so the operator reads the busy text.
DbError BusyError(const DbError& e)
{
    DbError busy(QSqlError(e.error.driverText(), e.error.databaseText(), e.error.type(),
                           QStringLiteral("55P03")),
                 e.statement, e.kind);
    return busy;
}

} // namespace

OrderedRowLocks::OrderedRowLocks(const QSqlDatabase& db) : m_db(db) {}

QString OrderedRowLocks::TextArray(const QStringList& values)
{
    QStringList elements;
    elements.reserve(values.size());
    for (const QString& v : values)
        elements << ElementText(v);
    return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString OrderedRowLocks::IntegerArray(const QList<qint64>& values)
{
    QStringList elements;
    elements.reserve(values.size());
    for (const qint64 v : values)
        elements << QString::number(v);
    return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
}

void OrderedRowLocks::add(int rank, const QString& table, const QString& order,
                          const QString& condition, const QVariantList& values)
{
    if (KindOf(m_db) != pPostgres)
        return;
    m_parts.append(Part{rank, table, order, condition, values});
}

void OrderedRowLocks::instruments(const QStringList& numbers)
{
    if (numbers.isEmpty())
        return;
    add(RankRegister, Register, RegisterOrder,
        KeyIn(QStringLiteral("计量器具编号")), {TextArray(numbers)});
}

// The keys the rows of other tables name are read first, each from its
// one table by its own key, and the rows are then locked by those keys: a
// statement that joins the tables could take a plan that grows with the
// square of the rows where the planner knows nothing yet of tables filled
// moments before (an import, a batch), and key lists plan well whatever
// it knows.
QStringList OrderedRowLocks::readTexts(const QString& sql, const QVariantList& values) const
{
    QStringList out;
    QSet<QString> seen;
    for (const QSqlRecord& row : SelectRows(m_db, sql, values)) {
        const QString value = row.value(0).toString();
        if (row.value(0).isNull() || value.isEmpty() || seen.contains(value))
            continue;
        seen.insert(value);
        out << value;
    }
    return out;
}

void OrderedRowLocks::instrumentsOfRecords(const QList<qint64>& ids)
{
    instrumentsOfRows(Records, ids);
}

void OrderedRowLocks::instrumentsOfRows(const QString& table, const QList<qint64>& ids)
{
    if (ids.isEmpty() || table.isEmpty() || KindOf(m_db) != pPostgres)
        return;
    instruments(readTexts(QStringLiteral("select 计量器具编号 from ") + TBast::IdentifierSql(table) +
                              QStringLiteral(" where ") + KeyIn(QStringLiteral("ID"), true),
                          {IntegerArray(ids)}));
}

void OrderedRowLocks::calibrationRecords(const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    add(RankRecords, Records, QStringLiteral("ID"), KeyIn(QStringLiteral("ID"), true),
        {IntegerArray(ids)});
}

void OrderedRowLocks::instrumentsOfNotice(const QString& notice)
{
    if (notice.trimmed().isEmpty() || KindOf(m_db) != pPostgres)
        return;
    instruments(readTexts(
        QStringLiteral("select 计量器具编号 from 检定通知明细 where 检定通知编号 = ?"),
        {notice.trimmed()}));
}

void OrderedRowLocks::linesOfNotice(const QString& notice)
{
    if (notice.trimmed().isEmpty())
        return;
    add(RankNoticeLines, NoticeLines, NoticeLinesOrder, QStringLiteral("检定通知编号 = ?"),
        {notice.trimmed()});
}

void OrderedRowLocks::noticeLines(const QString& notice, const QStringList& numbers)
{
    if (notice.trimmed().isEmpty() || numbers.isEmpty())
        return;
    add(RankNoticeLines, NoticeLines, NoticeLinesOrder,
        QStringLiteral("检定通知编号 = ? and ") + KeyIn(QStringLiteral("计量器具编号")),
        {notice.trimmed(), TextArray(numbers)});
}

void OrderedRowLocks::noticeLinesOfRecords(const QList<qint64>& ids)
{
    if (ids.isEmpty() || KindOf(m_db) != pPostgres)
        return;
    // A line is named by its notice and instrument together: the pair as
    // one text, the notice's length first so no two pairs give the same
    // text. The instruments alone let the index narrow the lines first.
    QStringList numbers;
    QStringList pairs;
    QSet<QString> seen;
    for (const QSqlRecord& row :
         SelectRows(m_db,
                    QStringLiteral("select 检定通知编号, 计量器具编号") + RecordsWhere() +
                        QStringLiteral(" and 检定通知编号 is not null and 计量器具编号 is not null"),
                    {IntegerArray(ids)})) {
        const QString notice = row.value(0).toString();
        const QString number = row.value(1).toString();
        const QString pair = QString::number(notice.toUcs4().size()) + QLatin1Char(':') + notice +
                             number;
        if (seen.contains(pair))
            continue;
        seen.insert(pair);
        pairs << pair;
        numbers << number;
    }
    if (pairs.isEmpty())
        return;
    numbers.removeDuplicates();
    add(RankNoticeLines, NoticeLines, NoticeLinesOrder,
        KeyIn(QStringLiteral("计量器具编号")) + QStringLiteral(" and ") +
            KeyIn(QStringLiteral("(length(检定通知编号) || ':' || 检定通知编号 || 计量器具编号)")),
        {TextArray(numbers), TextArray(pairs)});
}

void OrderedRowLocks::notices(const QStringList& codes)
{
    QStringList filled;
    for (const QString& code : codes)
        if (!code.trimmed().isEmpty())
            filled << code.trimmed();
    if (filled.isEmpty())
        return;
    add(RankNotices, Notices, QStringLiteral("检定通知编号"),
        KeyIn(QStringLiteral("检定通知编号")), {TextArray(filled)});
}

void OrderedRowLocks::noticesOfRecords(const QList<qint64>& ids)
{
    if (ids.isEmpty() || KindOf(m_db) != pPostgres)
        return;
    notices(readTexts(QStringLiteral("select 检定通知编号") + RecordsWhere(), {IntegerArray(ids)}));
}

void OrderedRowLocks::rows(const QString& table, const QString& keyColumn, const QVariantList& keys,
                           bool numeric)
{
    if (keys.isEmpty() || table.isEmpty() || keyColumn.isEmpty())
        return;
    const QString key = TBast::IdentifierSql(keyColumn);
    QVariant array;
    if (numeric) {
        QList<qint64> values;
        for (const QVariant& k : keys)
            if (!k.isNull())
                values << k.toLongLong();
        array = IntegerArray(values);
    } else {
        QStringList values;
        for (const QVariant& k : keys)
            if (!k.isNull())
                values << k.toString();
        array = TextArray(values);
    }
    const QString condition = KeyIn(key, numeric);
    if (table.compare(Register, Qt::CaseInsensitive) == 0)
        add(RankRegister, Register, RegisterOrder, condition, {array});
    else if (WorkflowRecords().contains(table) &&
             keyColumn.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0)
        add(RankRecords, table, QStringLiteral("ID"), condition, {array});
    else
        add(RankOther, TBast::IdentifierSql(table), key, condition, {array});
}

void OrderedRowLocks::lock()
{
    if (m_parts.isEmpty() || KindOf(m_db) != pPostgres)
        return;
    // One locking step per table, in the tables' order: a table's parts
    // join in one condition, so its rows are locked in its key's order.
    QList<Part> parts = m_parts;
    m_parts.clear();
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.table < b.table;
    });
    struct Step
    {
        QString table;
        QString order;
        QString condition;
        QVariantList values;
    };
    QList<Step> steps;
    for (int i = 0; i < parts.size();) {
        const Part& first = parts.at(i);
        QStringList conditions;
        Step step{first.table, first.order, {}, {}};
        int j = i;
        for (; j < parts.size() && parts.at(j).table == first.table; ++j) {
            conditions << QLatin1Char('(') + parts.at(j).condition + QLatin1Char(')');
            step.values << parts.at(j).values;
        }
        step.condition = conditions.join(QStringLiteral(" or "));
        steps << step;
        i = j;
    }

    // First without waiting: each step takes the rows no other session
    // holds ("skip locked") and counts the rows it names. When it took them
    // all, the command holds its rows however long the statement worked.
    // Otherwise its savepoint gives back what it took, so nothing is held
    // while waiting below, out of the order; the time it worked is what the
    // waiting statement may work besides its wait. A statement that skips
    // never fails for a held row, so the transaction stays usable.
    qint64 workMs = 0;
    {
        QStringList withs;
        QStringList complete;
        QVariantList values;
        for (int k = 0; k < steps.size(); ++k) {
            const Step& step = steps.at(k);
            withs << QStringLiteral("k%1 as materialized (select 1 from ").arg(k) + step.table +
                         QStringLiteral(" where ") + step.condition + QStringLiteral(" order by ") +
                         step.order + QStringLiteral(" for update skip locked)");
            values << step.values;
            withs << QStringLiteral("a%1 as materialized (select count(*) as n from ").arg(k) +
                         step.table + QStringLiteral(" where ") + step.condition +
                         QLatin1Char(')');
            values << step.values;
            complete << QStringLiteral("(select count(*) from k%1) = (select n from a%1)").arg(k);
        }
        const QString sql = QStringLiteral("with ") + withs.join(QStringLiteral(", ")) +
                            QStringLiteral(" select ") + complete.join(QStringLiteral(" and "));
        QElapsedTimer worked;
        worked.start();
        Savepoint attempt(m_db, Savepoint::Statements::Covered);
        bool all = false;
        {
            QSqlQuery q = RunSql(m_db, sql, values);
            all = q.next() && q.value(0).toBool();
        }
        if (all) {
            attempt.commit();
            return;
        }
        attempt.rollback();
        workMs = worked.elapsed();
    }

    // Then waiting, in the order, each step beginning only after the one
    // before it holds its rows. The wait for rows other sessions hold is
    // bounded by ServerLockWaitMs in all (lock_timeout would count each
    // lock alone): a statement time-out local to the transaction, of the
    // bound and the time the statement works, is set for this statement,
    // which puts the transaction's own back while it runs (its own
    // time-out was fixed when it began).
    QStringList withs;
    QStringList counts;
    QVariantList values;
    for (int k = 0; k < steps.size(); ++k) {
        const Step& step = steps.at(k);
        const QString after =
            k == 0 ? QString()
                   : QStringLiteral("(select count(*) from k%1) >= 0 and ").arg(k - 1);
        withs << QStringLiteral("k%1 as materialized (select 1 from ").arg(k) + step.table +
                     QStringLiteral(" where ") + after + QLatin1Char('(') + step.condition +
                     QStringLiteral(") order by ") + step.order + QStringLiteral(" for update)");
        values << step.values;
        counts << QStringLiteral("(select count(*) from k%1)").arg(k);
    }
    QString previous = QStringLiteral("0");
    {
        QSqlQuery bound = RunSql(m_db,
                                 QStringLiteral("select current_setting('statement_timeout'), "
                                                "set_config('statement_timeout', ?, true)"),
                                 {QStringLiteral("%1ms").arg(ServerLockWaitMs + workMs)});
        if (bound.next())
            previous = bound.value(0).toString();
    }
    values << previous;
    const QString sql = QStringLiteral("with ") + withs.join(QStringLiteral(", ")) +
                        QStringLiteral(" select ") + counts.join(QStringLiteral(", ")) +
                        QStringLiteral(", set_config('statement_timeout', ?, true)");
    try {
        RunSql(m_db, sql, values);
    } catch (const DbError& e) {
        // Under a covering savepoint the transaction waits for its owner to
        // roll back, which undoes the bound too; otherwise it is put back.
        if (!Transactions::statementsCovered(m_db) && !Transactions::isLost(m_db)) {
            try {
                RunSql(m_db, QStringLiteral("select set_config('statement_timeout', ?, true)"),
                       {previous});
            } catch (const DbError&) {
                // The first failure is the one reported.
            }
        }
        if (e.error.nativeErrorCode().trimmed() == QLatin1String("57014"))
            throw BusyError(e);
        throw;
    }
}

void LockDataSetRows(DataSet& ds, const QVariantList& keys)
{
    const QSqlDatabase db = ds.connection();
    if (KindOf(db) != pPostgres || ds.isLocalOnly() || ds.updateTable().isEmpty() ||
        ds.keyField().isEmpty())
        return;
    const DataField* key = ds.fieldByName(ds.keyField());
    const bool numeric = key && key->kind != FieldKind::Text && key->kind != FieldKind::Memo;
    OrderedRowLocks locks(db);
    locks.rows(ds.updateTable(), ds.keyField(), keys, numeric);
    locks.lock();
}

} // namespace kelvora
