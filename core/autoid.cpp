#include "core/autoid.h"

#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/transaction.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <optional>

namespace kelvora {

namespace {

struct Rule
{
    qlonglong counter = 0;
    QString prefix;
    QString suffix;
    int digits = 0;
};

bool readRule(const QSqlDatabase& db, const QString& kind, Rule* rule)
{
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select 当前编号, 前置字符, 后置字符, 总长度 from autoid where 类型 = ?"),
        {kind});
    if (rows.isEmpty())
        return false;
    const QSqlRecord& r = rows.first();
    rule->counter = r.value(0).toLongLong();
    rule->prefix = r.value(1).toString();
    rule->suffix = r.value(2).toString();
    rule->digits = r.value(3).toInt();
    return true;
}

// The largest counter the digits can hold; 0 when the digit count is invalid.
qlonglong limitOf(int digits)
{
    if (digits < 1 || digits > 9)
        return 0;
    qlonglong limit = 0;
    for (int i = 0; i < digits; ++i)
        limit = limit * 10 + 9;
    return limit;
}

// SQLite's own busy wait sleeps ever longer, up to 100 ms between tries, and
// so loses the lock again and again to a program that draws without pause:
// the draw waits in short steps of its own up to the bound instead.
constexpr int SqliteBusyStepMs = 20;
constexpr int SqliteBusyPauseMs = 2;

// A plain busy failure, which may clear; a busy snapshot (the caller's
// transaction read before another program wrote) never does.
bool SqliteBusy(const DbError& e)
{
    return e.kind == pSQLite && e.error.nativeErrorCode().trimmed() == QLatin1String("5");
}

// Bounds the wait for the counter row's lock while it lives, restoring the
// connection's own bound afterwards. PostgreSQL takes the whole bound as a
// lock time-out local to the transaction (undone with the caller's
// savepoint when the draw fails), SQLite one step as the busy time-out.
class LockWaitBound
{
public:
    explicit LockWaitBound(const QSqlDatabase& db) : m_db(db), m_kind(KindOf(db))
    {
        if (m_kind == pPostgres) {
            m_previous =
                SelectValue(m_db, QStringLiteral("select current_setting('lock_timeout')"));
            RunSql(m_db, QStringLiteral("select set_config('lock_timeout', ?, true)"),
                   {QStringLiteral("%1ms").arg(NumberLockWaitMs)});
        } else {
            m_previous = SelectValue(m_db, QStringLiteral("PRAGMA busy_timeout"));
            RunSql(m_db, QStringLiteral("PRAGMA busy_timeout = %1").arg(SqliteBusyStepMs));
        }
    }
    ~LockWaitBound()
    {
        try {
            restore();
        } catch (const DbError&) {
            // A destructor must not throw; the bound ends with the connection.
        }
    }
    // Puts the connection's own bound back while the draw's work is kept.
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        if (m_kind == pPostgres)
            RunSql(m_db, QStringLiteral("select set_config('lock_timeout', ?, true)"),
                   {m_previous.toString()});
        else
            RunSql(m_db, QStringLiteral("PRAGMA busy_timeout = %1").arg(m_previous.toInt()));
    }

private:
    QSqlDatabase m_db;
    TDBObject m_kind;
    QVariant m_previous;
    bool m_restored = false;
};

// Why the last draw on this thread gave "-1": the failure texts tell a
// counter held by another program from every other failure.
thread_local bool t_lastDrawBusy = false;
thread_local bool t_lastDrawOvertaken = false;

// SQLITE_BUSY_SNAPSHOT: the caller's open transaction read before another
// program wrote, so it can no longer write. Nobody holds the counter: the
// caller's transaction must begin anew, and no wait would help.
bool SnapshotOvertaken(const DbError& e)
{
    return e.kind == pSQLite && e.error.nativeErrorCode().trimmed() == QLatin1String("517");
}

bool counterHeld(const DbError& e)
{
    const DbErrorClass cls = ClassifyDBError(e.error, e.kind);
    return cls == DbErrorClass::Busy || cls == DbErrorClass::Conflict;
}

// A table column that keeps the codes of a kind (each a unique index).
struct CodeHolder
{
    const char* table;
    const char* column;
};

// The columns whose codes a draw of the kind never hands out. The category
// codes of the courseware are drawn from the teachers' counter, so a code
// of that kind is free only where neither table holds it.
QList<CodeHolder> holdersOf(const QString& kind)
{
    static const QHash<QString, QList<CodeHolder>> holders = {
        {QStringLiteral("器具编号"), {{"器具库", "计量器具编号"}}},
        {QStringLiteral("部门编号"), {{"部门表", "departcode"}}},
        {QStringLiteral("器具分类编号"), {{"器具分类", "分类编号"}}},
        {QStringLiteral("检定通知编号"), {{"检定通知", "检定通知编号"}}},
        {QStringLiteral("人员编号"), {{"人员管理", "人员编号"}}},
        {QStringLiteral("培训商编号"), {{"培训商", "培训商编号"}}},
        {QStringLiteral("讲师编号"), {{"培训讲师", "讲师编号"}, {"培训课件类别", "课件类别编号"}}},
        {QStringLiteral("课件编号"), {{"培训课件", "课件编号"}}},
        {QStringLiteral("培训计划"), {{"培训计划", "计划编号"}}},
        {QStringLiteral("培训课程编号"), {{"培训课程", "课程编号"}}},
    };
    return holders.value(kind);
}

// The largest batch of codes one look-up asks for.
constexpr qlonglong HeldBatchLimit = 4096;

// Which of the codes a row of the kind's tables holds.
QSet<QString> heldCodes(const QSqlDatabase& db, const QString& kind, const QStringList& codes)
{
    QSet<QString> held;
    const TDBObject dbKind = KindOf(db);
    for (const CodeHolder& h : holdersOf(kind)) {
        const QString column = QString::fromUtf8(h.column);
        const QList<QSqlRecord> rows =
            SelectRows(db,
                       QStringLiteral("select %1 from %2 where %3")
                           .arg(column, QString::fromUtf8(h.table), InKeyList(dbKind, column)),
                       {KeyListValue(dbKind, codes)});
        for (const QSqlRecord& r : rows)
            held.insert(r.value(0).toString());
    }
    return held;
}

// The lowest counter from `from` up to the limit whose code no row of the
// kind's tables holds; none when each one is held. The first look-up asks
// for the one code alone (the usual case: it is free), later ones for
// growing batches, so that a counter reset below thousands of kept rows
// finds its way past them in a few statements.
std::optional<qlonglong> firstUnheld(const QSqlDatabase& db, const QString& kind,
                                     const QString& prefix, int digits, const QString& suffix,
                                     qlonglong from, qlonglong limit)
{
    if (holdersOf(kind).isEmpty())
        return from;
    qlonglong batch = 1;
    for (qlonglong start = from; start <= limit;) {
        const qlonglong end = std::min(limit, start + batch - 1);
        QStringList codes;
        codes.reserve(int(end - start + 1));
        for (qlonglong i = start; i <= end; ++i)
            codes << FormatAutoID(prefix, i, digits, suffix);
        const QSet<QString> held = heldCodes(db, kind, codes);
        for (qlonglong i = start; i <= end; ++i)
            if (!held.contains(codes[int(i - start)]))
                return i;
        start = end + 1;
        batch = std::min(batch * 16, HeldBatchLimit);
    }
    return std::nullopt;
}

} // namespace

QString FormatAutoID(const QString& prefix, qlonglong counter, int digits, const QString& suffix)
{
    return prefix + QStringLiteral("%1").arg(counter, digits, 10, QLatin1Char('0')) + suffix;
}

QString NextAutoID(const QString& kind)
{
    if (!DM)
        return QStringLiteral("-1");
    return NextAutoID(kind, DM->ADOConnection());
}

namespace {

QAtomicInt g_numberingConnections;

// Whether an operator's transaction is open on the connection: one that
// holds no write lock and is in no write part.
bool operatorTransactionOpen(const QSqlDatabase& db)
{
    return Transactions::inTransaction(db) && !Transactions::isWriter(db) &&
           !Transactions::inWritePart(db);
}

QString drawOn(const QString& kind, const QSqlDatabase& db, DrawnNumber* drawn);
QStringList drawManyOn(const QString& kind, const QSqlDatabase& db, int count, QString* failure);

} // namespace

NumberingConnection::NumberingConnection(const QSqlDatabase& db) : m_db(db)
{
    if (!operatorTransactionOpen(db))
        return;
    const QString name =
        QStringLiteral("kelvora_numbering_%1").arg(g_numberingConnections.fetchAndAddRelaxed(1));
    std::optional<DbError> failure;
    {
        // A clone keeps the connect options: the busy time-out, the
        // server's lock time-out.
        QSqlDatabase own = QSqlDatabase::cloneDatabase(db, name);
        if (!own.open() ||
            (own.driverName() == QLatin1String("QSQLITE") && !PrepareSqliteConnection(own))) {
            failure = DbError(own.lastError(), QString(), KindOf(db));
            own.close();
        }
    }
    if (failure) {
        QSqlDatabase::removeDatabase(name);
        throw *failure;
    }
    m_name = name;
}

NumberingConnection::~NumberingConnection()
{
    if (m_name.isEmpty())
        return;
    {
        QSqlDatabase own = QSqlDatabase::database(m_name, false);
        Transactions::forget(own);
        own.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase NumberingConnection::db() const
{
    return m_name.isEmpty() ? m_db : QSqlDatabase::database(m_name, false);
}

QString NextAutoID(const QString& kind, const QSqlDatabase& db, DrawnNumber* drawn)
{
    t_lastDrawBusy = false;
    t_lastDrawOvertaken = false;
    try {
        const NumberingConnection numbering(db);
        return drawOn(kind, numbering.db(), drawn);
    } catch (const DbError&) {
        // A connection of its own that could not open: no number.
    }
    return QStringLiteral("-1");
}

QStringList NextAutoIDs(const QString& kind, const QSqlDatabase& db, int count, QString* failure)
{
    t_lastDrawBusy = false;
    t_lastDrawOvertaken = false;
    QString failed = QStringLiteral("-1");
    QStringList codes;
    if (count > 0) {
        try {
            const NumberingConnection numbering(db);
            codes = drawManyOn(kind, numbering.db(), count, &failed);
        } catch (const DbError&) {
            // A connection of its own that could not open: no number.
        }
    }
    if (failure)
        *failure = codes.isEmpty() && count > 0 ? failed : QString();
    return codes;
}

bool GiveBackAutoID(const QSqlDatabase& db, const DrawnNumber& drawn)
{
    if (drawn.kind.isEmpty() || drawn.counter < 0)
        return false;
    try {
        const NumberingConnection numbering(db);
        // A code that a row took meanwhile (another editor's gap filler
        // stored it) is never handed out again: it stays behind the counter.
        if (!drawn.code.isEmpty() && !heldCodes(numbering.db(), drawn.kind, {drawn.code}).isEmpty())
            return false;
        // The operator who closes an editor never waits for the counter:
        // while another program holds the SQLite file, or another session
        // the PostgreSQL counter row, the number stays a gap. PostgreSQL
        // locks the row only when nobody holds it (skip locked).
        if (KindOf(numbering.db()) == pPostgres) {
            const QSqlQuery q = RunSql(
                numbering.db(),
                QStringLiteral("update autoid set 当前编号 = ? where 类型 = ? and 当前编号 = ? and "
                               "类型 in (select 类型 from autoid where 类型 = ? "
                               "for update skip locked)"),
                {drawn.counter, drawn.kind, drawn.counter + 1, drawn.kind});
            return q.numRowsAffected() > 0;
        }
        const LockWaitBound bound(numbering.db());
        const QSqlQuery q =
            RunSql(numbering.db(),
                   QStringLiteral("update autoid set 当前编号 = ? where 类型 = ? and 当前编号 = ?"),
                   {drawn.counter, drawn.kind, drawn.counter + 1});
        return q.numRowsAffected() > 0;
    } catch (const DbError&) {
        // The number stays a gap, which numbering allows.
    }
    return false;
}

namespace {

QString drawOn(const QString& kind, const QSqlDatabase& db, DrawnNumber* drawn)
{
    const QString failed = QStringLiteral("-1");
    QElapsedTimer waited;
    waited.start();
    try {
        // A few rounds at most: a round is lost only when another program
        // changed the rule's digit count in between.
        for (int ruleChanges = 0; ruleChanges < 5;) {
            Rule rule;
            if (!readRule(db, kind, &rule))
                return failed;
            const qlonglong limit = limitOf(rule.digits);
            if (limit == 0)
                return failed;
            if (rule.counter > limit)
                return QStringLiteral("-2");
            // Read and advance in one statement under the row's lock, waiting
            // for it no longer than the bound.
            // On SQLite the bound applies to beginning the part already,
            // which takes the write lock; PostgreSQL's bound is local to the
            // transaction the part belongs to.
            const bool lite = KindOf(db) == pSQLite;
            std::optional<LockWaitBound> fileBound;
            if (lite)
                fileBound.emplace(db);
            Savepoint part(db);
            std::optional<LockWaitBound> serverBound;
            QSqlQuery q(db);
            try {
                // A part that could not begin says why.
                if (!part.isValid())
                    part.commit();
                if (!lite)
                    serverBound.emplace(db);
                q = RunSql(db,
                           QStringLiteral("update autoid set 当前编号 = 当前编号 + 1 "
                                          "where 类型 = ? and 总长度 = ? and 当前编号 <= ? "
                                          "returning 当前编号, 前置字符, 后置字符"),
                           {kind, rule.digits, limit});
            } catch (const DbError& e) {
                if (!SqliteBusy(e) || waited.elapsed() >= NumberLockWaitMs)
                    throw;
                QThread::msleep(SqliteBusyPauseMs);
                continue;
            }
            if (!q.next()) {
                ++ruleChanges;
                continue; // the rule changed: read it again
            }
            qlonglong handedOut = q.value(0).toLongLong() - 1;
            const QString prefix = q.value(1).toString();
            const QString suffix = q.value(2).toString();
            q.finish();
            // A code that a row holds already (kept when the counters were
            // reset, or filled into a gap meanwhile) is passed over: the
            // counter moves past it, under the same lock. When every code
            // up to the limit is held the savepoint undoes the step.
            const std::optional<qlonglong> free =
                firstUnheld(db, kind, prefix, rule.digits, suffix, handedOut, limit);
            if (!free)
                return QStringLiteral("-2");
            if (*free != handedOut) {
                RunSql(db, QStringLiteral("update autoid set 当前编号 = ? where 类型 = ?"),
                       {*free + 1, kind});
                handedOut = *free;
            }
            const QString code = FormatAutoID(prefix, handedOut, rule.digits, suffix);
            if (serverBound)
                serverBound->restore();
            if (fileBound)
                fileBound->restore();
            part.commit();
            if (drawn)
                *drawn = DrawnNumber{kind, handedOut, code};
            return code;
        }
    } catch (const DbError& e) {
        t_lastDrawOvertaken = SnapshotOvertaken(e);
        t_lastDrawBusy = !t_lastDrawOvertaken && counterHeld(e);
    }
    return failed;
}

// count codes in one step of the counter, as drawOn hands out one: the
// counter is advanced by the codes wanted in one statement under its lock,
// the codes a row holds are passed over (the counter moves on for as many
// again), and the counter ends after the last code handed out.
QStringList drawManyOn(const QString& kind, const QSqlDatabase& db, int count, QString* failure)
{
    *failure = QStringLiteral("-1");
    QElapsedTimer waited;
    waited.start();
    try {
        for (int ruleChanges = 0; ruleChanges < 5;) {
            Rule rule;
            if (!readRule(db, kind, &rule))
                return {};
            const qlonglong limit = limitOf(rule.digits);
            if (limit == 0)
                return {};
            if (rule.counter > limit) {
                *failure = QStringLiteral("-2");
                return {};
            }
            const qlonglong take = std::min<qlonglong>(count, limit - rule.counter + 1);
            const bool lite = KindOf(db) == pSQLite;
            std::optional<LockWaitBound> fileBound;
            if (lite)
                fileBound.emplace(db);
            Savepoint part(db);
            std::optional<LockWaitBound> serverBound;
            QSqlQuery q(db);
            try {
                if (!part.isValid())
                    part.commit();
                if (!lite)
                    serverBound.emplace(db);
                q = RunSql(db,
                           QStringLiteral("update autoid set 当前编号 = 当前编号 + ? "
                                          "where 类型 = ? and 总长度 = ? and 当前编号 + ? - 1 <= ? "
                                          "returning 当前编号, 前置字符, 后置字符"),
                           {take, kind, rule.digits, take, limit});
            } catch (const DbError& e) {
                if (!SqliteBusy(e) || waited.elapsed() >= NumberLockWaitMs)
                    throw;
                QThread::msleep(SqliteBusyPauseMs);
                continue;
            }
            if (!q.next()) {
                ++ruleChanges;
                continue; // the rule or the counter changed: read it again
            }
            const qlonglong advanced = q.value(0).toLongLong();
            const QString prefix = q.value(1).toString();
            const QString suffix = q.value(2).toString();
            q.finish();
            qlonglong from = advanced - take;
            qlonglong next = advanced;
            QStringList codes;
            for (;;) {
                QStringList range;
                for (qlonglong i = from; i < next; ++i)
                    range << FormatAutoID(prefix, i, rule.digits, suffix);
                const QSet<QString> held =
                    holdersOf(kind).isEmpty() ? QSet<QString>() : heldCodes(db, kind, range);
                for (const QString& code : range)
                    if (!held.contains(code))
                        codes << code;
                if (codes.size() >= count || next > limit)
                    break;
                from = next;
                next += std::min<qlonglong>(std::min<qlonglong>(count - codes.size(), HeldBatchLimit),
                                            limit - next + 1);
            }
            if (codes.isEmpty()) {
                *failure = QStringLiteral("-2");
                return {}; // the savepoint undoes the step
            }
            if (next != advanced)
                RunSql(db, QStringLiteral("update autoid set 当前编号 = ? where 类型 = ?"), {next, kind});
            if (serverBound)
                serverBound->restore();
            if (fileBound)
                fileBound->restore();
            part.commit();
            failure->clear();
            return codes;
        }
    } catch (const DbError& e) {
        t_lastDrawOvertaken = SnapshotOvertaken(e);
        t_lastDrawBusy = !t_lastDrawOvertaken && counterHeld(e);
    }
    return {};
}

} // namespace

QString FirstFreeItemNo(const QString& kind)
{
    const QString failed = QStringLiteral("-1");
    if (!DM)
        return failed;
    const QSqlDatabase db = DM->ADOConnection();
    try {
        Rule rule;
        if (!readRule(db, kind, &rule))
            return failed;
        const qlonglong limit = limitOf(rule.digits);
        if (limit == 0)
            return failed;
        QSet<QString> used;
        const QString sql = QStringLiteral("select 计量器具编号 from 器具库");
        QSqlQuery q = RunSql(db, sql);
        {
            const StallGuard watch(db);
            while (q.next())
                used.insert(q.value(0).toString());
        }
        CheckFetched(db, q, sql);
        for (qlonglong i = 1; i <= limit; ++i) {
            const QString code = FormatAutoID(rule.prefix, i, rule.digits, rule.suffix);
            if (!used.contains(code))
                return code;
        }
        return QStringLiteral("-2");
    } catch (const DbError&) {
        // Reported as the status "-1", which the caller shows in its words.
    }
    return failed;
}

QString AutoIdFailureText(const QString& result, bool instrument)
{
    if (result == QLatin1String("-2"))
        return instrument
                   ? QStringLiteral("您的器具自动编号设置已经超限，请在自动编号设置中重新设置！")
                   : QStringLiteral("您的自动编号设置已经超限，请在自动编号设置中重新设置！");
    if (t_lastDrawBusy)
        return AutoIdBusyText();
    return QStringLiteral("系统自动编号计算发生未知错误，请重新启动软件后重试！");
}

QString AutoIdTooLongText(const QString& code, const QString& caption, int limit)
{
    return QStringLiteral("自动编号“%1”超过了%2允许的长度（%3个字符），请在自动编号设置中重新设置！")
        .arg(code, caption)
        .arg(limit);
}

QString AutoIdBusyText()
{
    return QStringLiteral("其他用户正在新增记录，暂时不能取得编号，请稍后重试！");
}

bool LastAutoIdDrawBusy()
{
    return t_lastDrawBusy;
}

bool LastAutoIdDrawOvertaken()
{
    return t_lastDrawOvertaken;
}

} // namespace kelvora
