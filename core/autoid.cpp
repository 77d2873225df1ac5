#include "core/autoid.h"

#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QSet>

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

QString NextAutoID(const QString& kind, const QSqlDatabase& db)
{
    const QString failed = QStringLiteral("-1");
    try {
        // A few rounds at most: a round is lost only when another program
        // changed the rule's digit count in between.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Rule rule;
            if (!readRule(db, kind, &rule))
                return failed;
            const qlonglong limit = limitOf(rule.digits);
            if (limit == 0)
                return failed;
            if (rule.counter > limit)
                return QStringLiteral("-2");
            // Read and advance in one statement under the row's lock.
            Savepoint part(db);
            QSqlQuery q = RunSql(db,
                                 QStringLiteral("update autoid set 当前编号 = 当前编号 + 1 "
                                                "where 类型 = ? and 总长度 = ? and 当前编号 <= ? "
                                                "returning 当前编号, 前置字符, 后置字符"),
                                 {kind, rule.digits, limit});
            if (!q.next())
                continue; // the rule changed: read it again
            const qlonglong handedOut = q.value(0).toLongLong() - 1;
            const QString code =
                FormatAutoID(q.value(1).toString(), handedOut, rule.digits, q.value(2).toString());
            q.finish();
            part.commit();
            return code;
        }
    } catch (const DbError&) {
    }
    return failed;
}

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
        QSqlQuery q = RunSql(db, QStringLiteral("select 计量器具编号 from 器具库"));
        while (q.next())
            used.insert(q.value(0).toString());
        for (qlonglong i = 1; i <= limit; ++i) {
            const QString code = FormatAutoID(rule.prefix, i, rule.digits, rule.suffix);
            if (!used.contains(code))
                return code;
        }
        return QStringLiteral("-2");
    } catch (const DbError&) {
    }
    return failed;
}

QString AutoIdFailureText(const QString& result, bool instrument)
{
    if (result == QLatin1String("-2"))
        return instrument
                   ? QStringLiteral("您的器具自动编号设置已经超限，请在自动编号设置中重新设置！")
                   : QStringLiteral("您的自动编号设置已经超限，请在自动编号设置中重新设置！");
    return QStringLiteral("系统自动编号计算发生未知错误，请重新启动软件后重试！");
}

} // namespace kelvora
