#include "bench/reminder_data.h"

#include "calibration/reminder.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"

#include <QSqlQuery>

#include <random>

namespace kelvora::bench {

namespace {

QStringList treeCodes(int groups, int children)
{
    QStringList codes;
    for (int g = 1; g <= groups; ++g) {
        const QString parent = QStringLiteral("%1|").arg(g, 2, 10, QLatin1Char('0'));
        codes << parent;
        for (int c = 1; c <= children; ++c)
            codes << parent + QStringLiteral("%1|").arg(c, 2, 10, QLatin1Char('0'));
    }
    return codes;
}

QStringList scopeClasses()
{
    QStringList codes;
    for (const QString& code : ClassCodes())
        if (code.left(3) <= QLatin1String("04|"))
            codes << code;
    return codes;
}

QString orList(const QString& column, const QStringList& codes)
{
    QStringList parts;
    for (const QString& code : codes)
        parts << column + QStringLiteral(" = '") + code + QLatin1Char('\'');
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

} // namespace

QStringList ClassCodes()
{
    return treeCodes(8, 4);
}

QStringList DepartCodes()
{
    return treeCodes(4, 4);
}

QList<Instrument> GenerateInstruments(int count, const QDate& baseDate, quint32 seed)
{
    const QStringList classes = ClassCodes();
    const QStringList departs = DepartCodes();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> classPick(0, int(classes.size()) - 1);
    std::uniform_int_distribution<int> departPick(0, int(departs.size()) - 1);
    std::uniform_int_distribution<int> days(-30, 335);
    std::uniform_int_distribution<int> percent(0, 99);
    QList<Instrument> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i) {
        Instrument in;
        in.number = QStringLiteral("B%1").arg(i, 7, 10, QLatin1Char('0'));
        in.classCode = classes[classPick(random)];
        in.departCode = departs[departPick(random)];
        in.validUntil = baseDate.addDays(days(random));
        in.workState = percent(random) < 2 ? QStringLiteral("待检") : QStringLiteral("正常");
        out << in;
    }
    return out;
}

void InsertInstruments(const QSqlDatabase& db, const QList<Instrument>& instruments)
{
    constexpr int kRows = 100;
    const QString head = QStringLiteral(
        "insert into 器具库 (计量器具编号, 计量器具名称, 计量器具分类层次编号, 使用部门层次编号, "
        "有效日期, 维修检定状态, 状态) values ");
    const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
    auto statement = [&](qsizetype rows) {
        QStringList list;
        for (qsizetype i = 0; i < rows; ++i)
            list << row;
        return head + list.join(QStringLiteral(", "));
    };

    QSqlDatabase conn = db;
    if (!conn.transaction())
        throw DbError(conn.lastError(), QStringLiteral("BEGIN"), KindOf(db));
    try {
        QSqlQuery full(db);
        if (!full.prepare(statement(kRows)))
            throw DbError(full.lastError(), statement(kRows), KindOf(db));
        for (qsizetype start = 0; start < instruments.size(); start += kRows) {
            const qsizetype n = std::min<qsizetype>(kRows, instruments.size() - start);
            QSqlQuery partial(db);
            QSqlQuery& q = n == kRows ? full : partial;
            if (n != kRows && !q.prepare(statement(n)))
                throw DbError(q.lastError(), statement(n), KindOf(db));
            for (qsizetype i = start; i < start + n; ++i) {
                const Instrument& in = instruments[i];
                q.addBindValue(in.number);
                q.addBindValue(QStringLiteral("仪表") + in.number);
                q.addBindValue(in.classCode);
                q.addBindValue(in.departCode);
                q.addBindValue(BindValue(in.validUntil));
                q.addBindValue(in.workState);
                q.addBindValue(QStringLiteral("在用"));
            }
            if (!q.exec())
                throw DbError(q.lastError(), head, KindOf(db));
        }
    } catch (...) {
        conn.rollback();
        throw;
    }
    if (!conn.commit())
        throw DbError(conn.lastError(), QStringLiteral("COMMIT"), KindOf(db));
    RunSql(db, KindOf(db) == pSQLite ? QStringLiteral("ANALYZE")
                                     : QStringLiteral("VACUUM ANALYZE 器具库"));
}

QString OperatorScope()
{
    return ComposeDataScope(
        orList(QStringLiteral("计量器具分类层次编号"), scopeClasses()),
        orList(QStringLiteral("使用部门层次编号"), QStringList{QString()} + DepartCodes()),
        ScopeTrees{ClassCodes(), DepartCodes()});
}

bool InOperatorScope(const Instrument& instrument)
{
    return scopeClasses().contains(instrument.classCode);
}

QStringList BuiltInCountStatements(const QSqlDatabase& db, const TBast& bast, const QDate& baseDate)
{
    QStringList statements;
    for (const ReminderItem& item : ReadReminderItems(db, WakeupItemsSql, WakeupNameColumn))
        if (item.protectedItem)
            statements << ExpandReminderStatement(bast, item.storedCountSql, item.leadAmount,
                                                  item.leadUnit, baseDate);
    return statements;
}

QStringList BareCounts(const QSqlDatabase& db, const QStringList& statements)
{
    QStringList counts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            throw DbError(q.lastError(), sql, KindOf(db));
        counts << (q.next() ? q.value(0).toString() : QString());
    }
    return counts;
}

QStringList ScopedCounts(const QSqlDatabase& db, const TBast& bast, const QDate& baseDate,
                         const QString& filter)
{
    const WakeupTree tree = BuildWakeupTree(db, bast, WakeupRootCaption, WakeupNameColumn,
                                            WakeupItemsSql, baseDate, filter);
    QStringList counts;
    for (const WakeupNode& node : tree.items) {
        if (!node.error.isEmpty()) {
            counts << node.error;
            continue;
        }
        const QString prefix = node.field.name + QStringLiteral("->共");
        counts << node.caption.mid(prefix.size());
    }
    return counts;
}

QString QueryPlan(const QSqlDatabase& db, const QString& sql)
{
    const bool lite = KindOf(db) == pSQLite;
    QStringList lines;
    for (const QSqlRecord& r : SelectRows(
             db, (lite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql))
        // SQLite: id, parent, notused, detail; PostgreSQL: one text column.
        lines << r.value(lite ? 3 : 0).toString();
    return lines.join(QLatin1Char('\n'));
}

bool PlanUsesIndex(const QString& plan)
{
    // SQLite: "SEARCH ... USING (COVERING) INDEX"; PostgreSQL: "Index Scan",
    // "Index Only Scan", "Bitmap Index Scan".
    return plan.contains(QLatin1String("USING INDEX")) ||
           plan.contains(QLatin1String("USING COVERING INDEX")) ||
           plan.contains(QLatin1String("Index Scan")) ||
           plan.contains(QLatin1String("Index Only Scan"));
}

} // namespace kelvora::bench
