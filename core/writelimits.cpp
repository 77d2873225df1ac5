#include "core/dberror.h"
#include "core/sqltext.h"
#include "core/sqlutil.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvora {

namespace {

// Where the bound values of a plain insert or update go: the table and, per
// placeholder in statement order, the column it fills whole; empty where the
// placeholder is part of an expression or of the condition.
struct WriteTargets
{
    QString table;
    QStringList columns;
    // The table and the columns in lower case, as the limits are kept.
    QString tableKey;
    QStringList keys;
};

QString unquoted(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 &&
        ((name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) ||
         (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) ||
         (name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`')))))
        name = name.mid(1, name.size() - 2);
    return name;
}

// Splits at the separator where it stands outside quotes and brackets.
QStringList splitTopLevel(QStringView text, QChar separator)
{
    QStringList parts;
    qsizetype start = 0;
    ScanOutsideQuotes(text, [&](qsizetype i, QChar c, int depth) {
        if (c == separator && depth == 0) {
            parts << text.mid(start, i - start).toString();
            start = i + 1;
        }
        return false;
    });
    parts << text.mid(start).toString();
    return parts;
}

// The placeholders of a piece of statement text outside quotes.
int placeholders(QStringView text)
{
    int n = 0;
    ScanOutsideQuotes(text, [&](qsizetype, QChar c, int) {
        if (c == QLatin1Char('?'))
            ++n;
        return false;
    });
    return n;
}

// Where " where " (any case, any blank around it) begins outside quotes and
// brackets; -1 without one.
qsizetype topLevelWhere(QStringView text)
{
    return ScanOutsideQuotes(text, [&](qsizetype i, QChar c, int depth) {
        return depth == 0 && c.isSpace() && i + 6 < text.size() &&
               text.mid(i + 1, 5).compare(QLatin1String("where"), Qt::CaseInsensitive) == 0 &&
               (text[i + 6].isSpace() || text[i + 6] == QLatin1Char('('));
    });
}

void addItem(WriteTargets& out, const QString& column, QStringView expression)
{
    if (expression.trimmed() == QLatin1String("?")) {
        out.columns << unquoted(column);
        out.keys << out.columns.constLast().toLower();
        return;
    }
    for (int i = placeholders(expression); i > 0; --i) {
        out.columns << QString();
        out.keys << QString();
    }
}

std::optional<WriteTargets> parseWrite(const QString& sql)
{
    static const QRegularExpression insert(
        QStringLiteral("^\\s*insert\\s+into\\s+(\"[^\"]+\"|[^\\s(]+)\\s*\\(([^)]*)\\)\\s*values\\s*\\((.*)\\)\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression update(
        QStringLiteral("^\\s*update\\s+(\"[^\"]+\"|\\S+)\\s+set\\s+(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    WriteTargets out;
    if (const auto m = insert.match(sql); m.hasMatch()) {
        out.table = unquoted(m.captured(1));
        const QStringList names = m.captured(2).split(QLatin1Char(','));
        const QStringList values = splitTopLevel(m.captured(3), QLatin1Char(','));
        if (names.size() != values.size())
            return std::nullopt;
        for (qsizetype i = 0; i < names.size(); ++i)
            addItem(out, names[i], values[i]);
        return out;
    }
    if (const auto m = update.match(sql); m.hasMatch()) {
        out.table = unquoted(m.captured(1));
        const QString rest = m.captured(2);
        const qsizetype where = topLevelWhere(rest);
        const QStringView sets = where < 0 ? QStringView(rest) : QStringView(rest).left(where);
        for (const QString& item : splitTopLevel(sets, QLatin1Char(','))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            if (eq < 0)
                return std::nullopt;
            addItem(out, item.left(eq), QStringView(item).mid(eq + 1));
        }
        return out;
    }
    return std::nullopt;
}

// Statements seen, by text: most code runs a few shapes many times.
const WriteTargets* targetsOf(const QString& sql)
{
    thread_local QHash<QString, std::shared_ptr<const WriteTargets>> seen;
    const auto found = seen.constFind(sql);
    if (found != seen.cend())
        return found->get();
    if (seen.size() > 4000)
        seen.clear();
    std::shared_ptr<const WriteTargets> targets;
    if (std::optional<WriteTargets> parsed = parseWrite(sql);
        parsed && std::any_of(parsed->columns.cbegin(), parsed->columns.cend(),
                              [](const QString& c) { return !c.isEmpty(); })) {
        parsed->tableKey = parsed->table.toLower();
        targets = std::make_shared<const WriteTargets>(std::move(*parsed));
    }
    seen.insert(sql, targets);
    return targets.get();
}

// The limits read from the catalogue, per database (the connection's name and
// what it is connected to) and table; a schema change made through the
// helpers forgets the database's.
std::mutex g_limitsMutex;
QHash<QString, QHash<QString, QHash<QString, int>>>& limitCache()
{
    static QHash<QString, QHash<QString, QHash<QString, int>>> cache;
    return cache;
}

QString databaseKey(const QSqlDatabase& db)
{
    return db.connectionName() + QLatin1Char('\n') + db.hostName() + QLatin1Char(':') +
           QString::number(db.port()) + QLatin1Char('\n') + db.databaseName();
}

QHash<QString, int> readLimits(const QSqlDatabase& db, const QString& table)
{
    QHash<QString, int> limits;
    // Every column, 0 for one without a limit: a column missing here was
    // added since (by another program) and makes the limits be read again.
    for (const ColumnLimit& c : TableColumnLimits(db, table))
        limits.insert(c.name.toLower(), std::max(c.maxChars, 0));
    return limits;
}

QHash<QString, int> limitsOf(const QSqlDatabase& db, const QString& table, bool fresh,
                             const QString& tableKey = QString())
{
    const QString key = databaseKey(db);
    const QString t = tableKey.isEmpty() ? table.toLower() : tableKey;
    if (!fresh) {
        std::lock_guard lock(g_limitsMutex);
        const auto byDb = limitCache().constFind(key);
        if (byDb != limitCache().cend()) {
            const auto byTable = byDb->constFind(t);
            if (byTable != byDb->cend())
                return *byTable;
        }
    }
    const QHash<QString, int> limits = readLimits(db, table);
    std::lock_guard lock(g_limitsMutex);
    limitCache()[key].insert(t, limits);
    return limits;
}

const QString TooLongCode = QStringLiteral("kelvora-too-long");

// The first bound text longer than its column: the column and its limit.
std::optional<std::pair<QString, int>> firstTooLong(const WriteTargets& targets,
                                                    const QHash<QString, int>& limits,
                                                    const QVariantList& values)
{
    const qsizetype n = std::min(values.size(), targets.columns.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& column = targets.columns[i];
        if (column.isEmpty() || values[i].metaType().id() != QMetaType::QString)
            continue;
        const int limit = limits.value(targets.keys[i]);
        if (limit <= 0)
            continue;
        const QString& text = *static_cast<const QString*>(values[i].constData());
        // Fewer UTF-16 units than the limit are fewer characters too.
        if (text.size() > limit && TextChars(text) > limit)
            return std::make_pair(column, limit);
    }
    return std::nullopt;
}

} // namespace

QSqlError TooLongSqlError()
{
    return QSqlError(QStringLiteral("text too long"),
                     QStringLiteral("a bound text is longer than its column holds"),
                     QSqlError::StatementError, TooLongCode);
}

bool IsTooLongSqlError(const QSqlError& error)
{
    return error.nativeErrorCode() == TooLongCode;
}

int ColumnMaxChars(const QSqlDatabase& db, const QString& table, const QString& column)
{
    return limitsOf(db, table, false).value(column.toLower());
}

void ForgetColumnLimits(const QSqlDatabase& db)
{
    std::lock_guard lock(g_limitsMutex);
    limitCache().remove(databaseKey(db));
}

void CheckBoundTextLengths(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    static const QRegularExpression schemaChange(QStringLiteral("^\\s*(alter|create|drop)\\s"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (values.isEmpty()) {
        if (schemaChange.match(sql).hasMatch())
            ForgetColumnLimits(db);
        return;
    }
    const WriteTargets* targets = targetsOf(sql);
    if (!targets)
        return;
    QHash<QString, int> limits = limitsOf(db, targets->table, false, targets->tableKey);
    const bool unknownColumn =
        !limits.isEmpty() && std::any_of(targets->keys.cbegin(), targets->keys.cend(),
                                         [&](const QString& c) { return !c.isEmpty() && !limits.contains(c); });
    if (unknownColumn)
        limits = limitsOf(db, targets->table, true, targets->tableKey);
    std::optional<std::pair<QString, int>> over = firstTooLong(*targets, limits, values);
    // Another program may have widened the column since it was read.
    if (over && !unknownColumn)
        over = firstTooLong(*targets, limitsOf(db, targets->table, true, targets->tableKey), values);
    if (!over)
        return;
    DbError error(TooLongSqlError(), sql, KindOf(db));
    error.table = targets->table;
    error.column = over->first;
    error.maxChars = over->second;
    throw error;
}

} // namespace kelvora
