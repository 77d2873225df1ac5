/*
 * Turns the advanced query an operator composes into a data filter and sort entries, and keeps
 * named compositions in 过滤条件. QueryColumns yields the columns on offer, and the same kind of list
 * later decides which condition and sort columns are accepted. A composition is stored as one row
 * per condition plus at most one sort row, whose clause is the joined entries. Loading takes that
 * clause apart again and drops columns no longer offered, while conditions come back unchecked and
 * are tested in ConditionsToFilter.
 */
#include "core/advancedquery.h"

#include <QRegularExpression>

#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kelvora {

// Empty parts are dropped, so "a, ,b" gives a and b.
QStringList SplitFieldList(const QString& list)
{
    QStringList names;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QList<FieldTableRow> QueryColumns(const QSqlDatabase& db, const QString& module,
                                  const std::optional<QStringList>& fields)
{
    QList<FieldTableRow> offered;
    const QList<FieldTableRow> rows = ReadFieldTable(db, module);
    // No list and an empty list differ: without one all filterable columns are offered, with an
    // empty one none.
    if (!fields) {
        for (const FieldTableRow& row : rows)
            if (row.filter)
                offered << row;
        return offered;
    }
    // The list's order is kept. A name that is unknown or not filterable is passed over without an
    // error.
    for (const QString& name : *fields) {
        const FieldTableRow* row = FindFieldTableRow(rows, name.trimmed());
        if (row && row->filter)
            offered << *row;
    }
    return offered;
}

namespace {

std::optional<DataFilter::Op> OperatorOf(const QString& op, bool text)
{
    using Op = DataFilter::Op;
    if (op == QLatin1String("="))
        return Op::Equal;
    if (op == QLatin1String("<>"))
        return Op::NotEqual;
    if (op == QLatin1String(">"))
        return Op::Greater;
    if (op == QLatin1String(">="))
        return Op::GreaterEqual;
    if (op == QLatin1String("<"))
        return Op::Less;
    if (op == QLatin1String("<="))
        return Op::LessEqual;
    // Contains exists for text rows alone; on a number or date row it counts as unknown and the
    // condition is refused.
    if (text && op == QStringLiteral("包含"))
        return Op::Contains;
    return std::nullopt;
}

} // namespace

std::optional<DataFilter> ConditionsToFilter(const QList<QueryCondition>& conditions,
                                             const QList<FieldTableRow>& columns, QString* error)
{
    QList<DataFilter> anyOf;
    QList<DataFilter> allOf;
    for (int i = 0; i < conditions.size(); ++i) {
        const QueryCondition& c = conditions[i];
        const FieldTableRow* column = FindFieldTableRow(columns, c.field);
        const bool text = c.rowKind == QStringLiteral("文本字段");
        const bool number = c.rowKind == QStringLiteral("数值字段");
        const bool date = c.rowKind == QStringLiteral("日期字段");
        const auto op = OperatorOf(c.op, text);
        if (!column || !op || !(text || number || date)) {
            if (error)
                *error = QStringLiteral("查询条件无效：") + c.caption;
            return std::nullopt;
        }
        QVariant value;
        // With 包含 a boolean column skips this branch, and its value stays the text entered.
        if (text && column->type == FieldTableType::Bool && *op != DataFilter::Op::Contains) {
            value = c.value == QStringLiteral("是");
        } else if (number) {
            // An entry that does not parse as a number is passed on as the text typed, not
            // refused; dates below are treated alike.
            bool ok = false;
            const double n = c.value.trimmed().toDouble(&ok);
            value = ok ? QVariant(n) : QVariant(c.value);
        } else if (date) {
            const QDateTime moment = TBast::ToDateTime(c.value);
            value = moment.isValid() ? QVariant(moment) : QVariant(c.value);
        } else {
            value = c.value;
        }
        allOf << DataFilter::compare(column->fieldName, *op, value);
        // allOf collects rows until a 或者 or the last row closes the group. For A 并且 B 或者 C, row B
        // closes {A, B} and C, being last, closes {C}, giving (A and B) or C. A connector other
        // than 或者 counts as "and".
        const bool last = i == conditions.size() - 1;
        if (last || c.connector == QStringLiteral("或者")) {
            anyOf << (allOf.size() == 1 ? allOf.first() : DataFilter::allOf(allOf));
            allOf.clear();
        }
    }
    // Without conditions the result is a default filter, not nullopt, which is kept for refused
    // rows.
    if (anyOf.isEmpty())
        return DataFilter();
    return anyOf.size() == 1 ? anyOf.first() : DataFilter::anyOf(anyOf);
}

// The comma belongs to the entry itself, so entries can be joined without a separator. The field
// name is passed unquoted, as quoting happens here.
QString SortEntry(const QString& field, bool descending, bool first)
{
    QString entry = first ? QString() : QStringLiteral(",");
    entry += TBast::IdentifierSql(field);
    if (descending)
        entry += QStringLiteral(" DESC");
    return entry;
}

QStringList SortEntriesFromText(const QString& clause, int count,
                                const QList<FieldTableRow>& columns)
{
    // The entries end at the commas outside quotes: SortEntry quotes a name
    // that holds a comma or a blank.
    QStringList parts{QString()};
    // A doubled quote inside a quoted name flips this twice, so the name still counts as quoted
    // afterwards.
    bool quoted = false;
    for (const QChar c : clause) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        // A count of 1 keeps the clause whole, even where it holds a comma outside quotes.
        // Otherwise X DESC,"A,B" splits into X DESC and "A,B".
        if (c == QLatin1Char(',') && !quoted && count != 1)
            parts << QString();
        else
            parts.last() += c;
    }
    // The name, plain or quoted, and an optional direction.
    static const QRegularExpression entry(
        QStringLiteral("^\\s*(\"(?:[^\"]|\"\")*\"|[^\\s\"]+)(?:\\s+(\\S+))?\\s*$"));
    QStringList entries;
    for (const QString& part : parts) {
        const QRegularExpressionMatch m = entry.match(part);
        if (!m.hasMatch())
            continue;
        const FieldTableRow* column =
            FindFieldTableRow(columns, TBast::UnquoteIdentifier(m.captured(1)));
        if (!column)
            continue;
        // A second word other than DESC, such as ASC, sorts ascending.
        const bool descending =
            m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        // Whether an entry is first depends on those kept so far, not on its place in the clause:
        // if X is dropped from X,Y, then Y comes out without a leading comma.
        entries << SortEntry(column->fieldName, descending, entries.isEmpty());
    }
    return entries;
}

bool SavedQueryExists(const QSqlDatabase& db, const QString& module, const QString& name,
                      const QString& operatorId)
{
    return SelectValue(db,
                       QStringLiteral("select count(*) from 过滤条件 where 条件名称=? and "
                                      "操作员编号=? and 模块名称=?"),
                       {name, operatorId, module})
               .toInt() > 0;
}

void SaveQuery(const QSqlDatabase& db, const QString& module, const QString& name,
               const QString& operatorId, const QList<QueryCondition>& conditions,
               const QStringList& sortEntries)
{
    // Covers the delete and the inserts together, so a failing insert also brings the old
    // composition back.
    Savepoint savepoint(db);
    RunSql(db,
           QStringLiteral(
               "delete from 过滤条件 where 条件名称=? and 操作员编号=? and 模块名称=?"),
           {name, operatorId, module});
    const QString insert = QStringLiteral(
        "insert into 过滤条件 (模块名称, 条件名称, 类型, 字段类型, 查询字段, 实际字段, 查询方法, "
        "查询内容, 关联条件, 操作员编号) values (?, ?, '0', ?, ?, ?, ?, ?, ?, ?)");
    for (const QueryCondition& c : conditions)
        RunSql(db, insert,
               {module, name, c.rowKind, c.caption, c.field, c.op, c.value, c.connector,
                operatorId});
    const QString sort = sortEntries.join(QString());
    // Without sort entries no sort row is written, and hasSortRow stays false on loading. A
    // composition with neither conditions nor sort entries leaves no row at all, so it is not
    // found afterwards.
    if (!sort.isEmpty())
        RunSql(db,
               QStringLiteral("insert into 过滤条件 (模块名称, 条件名称, 类型, 排序内容, "
                              "排序行数, 操作员编号) values (?, ?, '1', ?, ?, ?)"),
               {module, name, sort, int(sortEntries.size()), operatorId});
    savepoint.commit();
}

std::optional<SavedQuery> LoadSavedQuery(const QSqlDatabase& db, const QString& module,
                                         const QString& name, const QString& operatorId,
                                         const QList<FieldTableRow>& columns)
{
    // Ordered by sysid because each connector links a row to the next: in another order the same
    // rows would form a different filter.
    const QList<QSqlRecord> rows =
        SelectRows(db,
                   QStringLiteral("select * from 过滤条件 where 条件名称=? and 操作员编号=? and "
                                  "模块名称=? order by sysid"),
                   {name, operatorId, module});
    if (rows.isEmpty())
        return std::nullopt;
    SavedQuery saved;
    for (const QSqlRecord& r : rows) {
        // A type other than 0 is read as the sort row. Its stored count is passed along so that a
        // single entry is not split at commas.
        if (r.value(QStringLiteral("类型")).toString().trimmed() != QLatin1String("0")) {
            saved.hasSortRow = true;
            saved.sortEntries = SortEntriesFromText(r.value(QStringLiteral("排序内容")).toString(),
                                                    r.value(QStringLiteral("排序行数")).toInt(),
                                                    columns);
            continue;
        }
        QueryCondition c;
        c.rowKind = r.value(QStringLiteral("字段类型")).toString();
        c.caption = r.value(QStringLiteral("查询字段")).toString();
        c.op = r.value(QStringLiteral("查询方法")).toString();
        c.value = r.value(QStringLiteral("查询内容")).toString();
        c.connector = r.value(QStringLiteral("关联条件")).toString();
        c.field = r.value(QStringLiteral("实际字段")).toString();
        saved.conditions << c;
    }
    return saved;
}

} // namespace kelvora
