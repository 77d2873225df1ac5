#include "calibration/reminder.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace kelvora {

const QString WakeupRootCaption = QStringLiteral("提醒项目");
const QString WakeupNameColumn = QStringLiteral("项目名称");
const QString WakeupItemsSql = QStringLiteral("select * from 到期提醒 order by id");
const QString WakeupRootId = QStringLiteral("AA999999");

namespace {

const QString kCurdate = QStringLiteral("curdate");
const QString kCountColumn = QStringLiteral("countstr");

bool isPlainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]*$"));
    return re.match(name).hasMatch();
}

// The names of a column list, trimmed; empty names are kept so that the
// caller can refuse them.
QStringList splitColumns(const QString& columns)
{
    QStringList names;
    if (columns.trimmed().isEmpty())
        return names;
    for (const QString& part : columns.split(QLatin1Char(',')))
        names << part.trimmed();
    return names;
}

bool flag(const QSqlRecord& record, const QString& column)
{
    return record.value(column).toInt() != 0;
}

QString errorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库错误") : text;
}

// Runs a select inside a savepoint when a transaction is open; after exec()
// query() stands before its first row.
class GuardedSelect
{
public:
    explicit GuardedSelect(const QSqlDatabase& db) : m_query(db)
    {
        // A savepoint only inside a transaction: outside one a read needs
        // no transaction of its own.
        if (Transactions::inTransaction(db))
            m_savepoint.emplace(db);
        m_query.setForwardOnly(true);
    }

    bool exec(const QString& sql, QString* error)
    {
        if (!IsSingleSelect(sql)) {
            *error = QStringLiteral("提醒语句无效：只能是一条查询语句");
            return false;
        }
        if (!m_query.exec(sql)) {
            *error = errorText(m_query.lastError());
            return false;
        }
        return true;
    }

    QSqlQuery& query() { return m_query; }

    // Keeps the transaction going after a successful read.
    bool finish(QString* error)
    {
        m_query.finish();
        if (!m_savepoint)
            return true;
        try {
            m_savepoint->commit();
        } catch (const DbError& e) {
            *error = errorText(e.error);
            return false;
        }
        return true;
    }

private:
    // The savepoint outlives the query: a failed or abandoned read is
    // finished before the savepoint is rolled back.
    std::optional<Savepoint> m_savepoint;
    QSqlQuery m_query;
};

bool runDetail(const QSqlDatabase& db, const QString& sql, QList<QSqlRecord>* rows, QString* error)
{
    GuardedSelect select(db);
    if (!select.exec(sql, error))
        return false;
    while (select.query().next())
        rows->append(select.query().record());
    return select.finish(error);
}

} // namespace

QString MakeWakeupSql(const TBast& bast, const QString& table, const QString& columns,
                      const QString& dateColumn, WakeupSqlForm form)
{
    const QString t = table.trimmed();
    const QString d = dateColumn.trimmed();
    if (!isPlainIdentifier(t) || !isPlainIdentifier(d))
        return {};
    const QString condition = QStringLiteral(" where ") + d + QLatin1Char('>') + bast.NowSql() +
                              QStringLiteral(" and ") + d + QStringLiteral("<=") + kCurdate;
    if (form == WakeupSqlForm::Count)
        return QStringLiteral("Select count(*)as countstr from ") + t + condition;
    const QStringList names = splitColumns(columns);
    if (names.isEmpty())
        return {};
    for (const QString& name : names)
        if (!isPlainIdentifier(name))
            return {};
    return QStringLiteral("Select ") + names.join(QLatin1Char(',')) + QStringLiteral(" from ") + t +
           condition;
}

QDate ReminderHorizon(int leadAmount, const QString& leadUnit, const QDate& baseDate)
{
    if (!baseDate.isValid() || leadAmount <= 0)
        return baseDate;
    QDate horizon;
    if (leadUnit == QLatin1String("0") || leadUnit == QLatin1String("1")) {
        const qint64 months = leadUnit == QLatin1String("0") ? 12LL * leadAmount : leadAmount;
        // Beyond the year 9999 in any case; keeps addMonths within int.
        if (months > 12LL * 10000)
            return {};
        horizon = baseDate.addMonths(int(months));
    } else if (leadUnit == QLatin1String("2")) {
        horizon = baseDate.addDays(leadAmount);
    } else {
        return baseDate;
    }
    if (!horizon.isValid() || horizon.year() > 9999)
        return {};
    return horizon;
}

QString ExpandReminderStatement(const TBast& bast, const QString& statement, int leadAmount,
                                const QString& leadUnit, const QDate& baseDate)
{
    const QDate horizon = ReminderHorizon(leadAmount, leadUnit, baseDate);
    if (!horizon.isValid())
        return {};
    QString expanded = statement;
    expanded.replace(kCurdate, bast.DateLiteral(horizon), Qt::CaseSensitive);
    return expanded;
}

namespace {

// The filter as it is appended: computed once for all the items of a call.
QString filterLine(const QString& filter)
{
    return QStringLiteral("\n and ") + ScopeAsInLists(ScopeCondition(filter));
}

} // namespace

QString WakeupRunnableSql(const QString& expanded, const QString& filter)
{
    return expanded + filterLine(filter);
}

QString ScopeAsInLists(const QString& condition)
{
    // "(" column = 'text' then at least one " or " column = 'text', ")".
    static const QRegularExpression run(
        QStringLiteral("\\(\\s*([\\p{L}_][\\p{L}\\p{N}_]*)\\s*=\\s*('(?:[^']|'')*')"
                       "((?:\\s+or\\s+\\1\\s*=\\s*'(?:[^']|'')*')+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression literal(QStringLiteral("'(?:[^']|'')*'"));

    QString out;
    bool quoted = false;
    qsizetype i = 0;
    while (i < condition.size()) {
        const QChar c = condition[i];
        if (!quoted && c == QLatin1Char('(')) {
            const QRegularExpressionMatch m =
                run.match(condition, i, QRegularExpression::NormalMatch,
                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                QStringList values{m.captured(2)};
                auto more = literal.globalMatch(m.captured(3));
                while (more.hasNext())
                    values << more.next().captured(0);
                out += QLatin1Char('(') + m.captured(1) + QStringLiteral(" in (") +
                       values.join(QLatin1Char(',')) + QStringLiteral("))");
                i = m.capturedEnd(0);
                continue;
            }
        }
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        out += c;
        ++i;
    }
    return out;
}

bool IsSingleSelect(const QString& sql)
{
    const QString text = sql.trimmed();
    static const QRegularExpression head(QStringLiteral("^select[\\s(*]"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!head.match(text).hasMatch())
        return false;
    enum
    {
        Plain,
        Text,
        Name,
        LineComment,
        BlockComment
    } state = Plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        switch (state) {
        case Plain:
            if (c == QLatin1Char(';') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                return false; // a second statement, or quoting the kinds read differently
            if (c == QLatin1Char('\''))
                state = Text;
            else if (c == QLatin1Char('"'))
                state = Name;
            else if (c == QLatin1Char('-') && next == QLatin1Char('-'))
                state = LineComment;
            else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                state = BlockComment;
                ++i;
            }
            break;
        case Text:
            // A doubled quote closes and reopens, which reads the same.
            if (c == QLatin1Char('\\'))
                return false; // an escape on one kind, a plain character on the other
            if (c == QLatin1Char('\''))
                state = Plain;
            break;
        case Name:
            if (c == QLatin1Char('"'))
                state = Plain;
            break;
        case LineComment:
            if (c == QLatin1Char('\n'))
                state = Plain;
            break;
        case BlockComment:
            // One kind nests comments and the other does not.
            if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                return false;
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                state = Plain;
                ++i;
            }
            break;
        }
    }
    return state == Plain || state == LineComment;
}

ReminderItem ReminderItem::fromRecord(const QSqlRecord& record, const QString& nameColumn)
{
    ReminderItem item;
    item.id = record.value(QStringLiteral("id")).toString();
    item.name = record.value(nameColumn).toString();
    item.leadAmount = record.value(QStringLiteral("提前数")).toInt();
    item.leadUnit = record.value(QStringLiteral("提前类型")).toString();
    item.storedCountSql = record.value(QStringLiteral("统计语句")).toString();
    item.storedDetailSql = record.value(QStringLiteral("查询语句")).toString();
    item.combined = flag(record, QStringLiteral("组合类型"));
    item.table = record.value(QStringLiteral("表名")).toString().trimmed();
    item.columns = record.value(QStringLiteral("字段名")).toString();
    item.dateColumn = record.value(QStringLiteral("查询字段名")).toString().trimmed();
    item.protectedItem = flag(record, QStringLiteral("系统保护"));
    item.mail = flag(record, QStringLiteral("是否邮件提醒"));
    return item;
}

QList<ReminderItem> ReadReminderItems(const QSqlDatabase& db, const QString& itemsSql,
                                      const QString& nameColumn)
{
    QList<ReminderItem> items;
    for (const QSqlRecord& record : SelectRows(db, itemsSql)) {
        ReminderItem item = ReminderItem::fromRecord(record, nameColumn);
        if (!item.name.isEmpty())
            items << item;
    }
    return items;
}

const ReminderIdentifierCheck::TableInfo& ReminderIdentifierCheck::info(const QString& table)
{
    const QString key = table.toLower();
    auto it = m_tables.find(key);
    if (it != m_tables.end())
        return *it;
    TableInfo info;
    if (TableExists(m_db, table)) {
        info.exists = true;
        for (const QString& column : TableColumns(m_db, table))
            info.catalogue << column.toLower();
        for (const FieldTableRow& row : ReadFieldTable(m_db, table))
            info.fieldTypes.insert(row.fieldName.toLower(), row.type);
    }
    return *m_tables.insert(key, info);
}

bool ReminderIdentifierCheck::check(const QString& table, const QString& columns,
                                    const QString& dateColumn, QString* error)
{
    const QString t = table.trimmed();
    if (!isPlainIdentifier(t) || !info(t).exists || info(t).fieldTypes.isEmpty()) {
        *error = QStringLiteral("提醒项目库无效：%1").arg(t);
        return false;
    }
    const TableInfo& known = info(t);
    auto listed = [&](const QString& name) {
        return isPlainIdentifier(name) && known.fieldTypes.contains(name.toLower()) &&
               known.catalogue.contains(name.toLower());
    };
    const QString d = dateColumn.trimmed();
    if (!listed(d) || known.fieldTypes.value(d.toLower()) != FieldTableType::Date) {
        *error = QStringLiteral("提醒查询字段无效：%1").arg(d);
        return false;
    }
    for (const QString& name : splitColumns(columns)) {
        if (!listed(name)) {
            *error = QStringLiteral("提醒项目的字段名无效：%1").arg(name);
            return false;
        }
    }
    return true;
}

bool ReminderItemStatements(ReminderIdentifierCheck& check, const TBast& bast,
                            const ReminderItem& item, QString* countSql, QString* detailSql,
                            QString* error)
{
    if (!item.combined) {
        *countSql = item.storedCountSql;
        *detailSql = item.storedDetailSql;
        return true;
    }
    countSql->clear();
    detailSql->clear();
    if (!check.check(item.table, item.columns, item.dateColumn, error))
        return false;
    *countSql =
        MakeWakeupSql(bast, item.table, item.columns, item.dateColumn, WakeupSqlForm::Count);
    // Without columns there is nothing to list; the count still stands.
    *detailSql =
        MakeWakeupSql(bast, item.table, item.columns, item.dateColumn, WakeupSqlForm::Detail);
    return true;
}

QString WakeupCountLine(const QString& name, const QString& count)
{
    return name + QStringLiteral("->共") + count;
}

bool RunReminderCount(const QSqlDatabase& db, const QString& sql, QString* count, QString* error)
{
    GuardedSelect select(db);
    if (!select.exec(sql, error))
        return false;
    QSqlQuery& query = select.query();
    if (!query.next()) {
        *error = QStringLiteral("统计语句没有返回结果");
        return false;
    }
    const int column = query.record().indexOf(kCountColumn);
    if (column < 0) {
        *error = QStringLiteral("统计语句没有countstr列");
        return false;
    }
    *count = query.value(column).toString();
    return select.finish(error);
}

namespace {

QStringList failureLines(const QList<QPair<QString, QString>>& failures)
{
    QStringList lines;
    for (const auto& [name, error] : failures)
        lines << name + QStringLiteral(": ") + error;
    return lines;
}

// Takes the item's statements, or the reason they cannot be had.
bool itemStatements(ReminderIdentifierCheck& check, const TBast& bast, const ReminderItem& item,
                    QString* countSql, QString* detailSql, QString* error)
{
    try {
        return ReminderItemStatements(check, bast, item, countSql, detailSql, error);
    } catch (const DbError& e) {
        *error = errorText(e.error);
        return false;
    }
}

} // namespace

QStringList WakeupTree::failures() const
{
    QList<QPair<QString, QString>> list;
    for (const WakeupNode& node : items)
        if (!node.error.isEmpty())
            list.append({node.field.name, node.error});
    return failureLines(list);
}

WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate)
{
    return BuildWakeupTree(db, bast, rootCaption, nameColumn, itemsSql, baseDate, LoginDataScope);
}

WakeupTree BuildWakeupTree(const QSqlDatabase& db, const TBast& bast, const QString& rootCaption,
                           const QString& nameColumn, const QString& itemsSql,
                           const QDate& baseDate, const QString& filter)
{
    WakeupTree tree;
    tree.root.caption = rootCaption;
    tree.root.field.kind = 0;
    tree.root.field.name = rootCaption;
    tree.root.field.id = WakeupRootId;

    const QString line = filterLine(filter);
    ReminderIdentifierCheck check(db);
    for (const ReminderItem& item : ReadReminderItems(db, itemsSql, nameColumn)) {
        WakeupNode node;
        node.field.kind = 1;
        node.field.name = item.name;
        node.field.id = item.id;
        node.field.leadAmount = item.leadAmount;
        node.field.leadUnit = item.leadUnit;
        node.field.protectedItem = item.protectedItem;
        node.caption = item.name;

        QString error;
        if (itemStatements(check, bast, item, &node.field.countSql, &node.field.detailSql,
                           &error)) {
            const QString expanded = ExpandReminderStatement(
                bast, node.field.countSql, item.leadAmount, item.leadUnit, baseDate);
            QString count;
            if (expanded.isEmpty())
                error = QStringLiteral("提前提醒超出日期范围");
            else if (RunReminderCount(db, expanded + line, &count, &error))
                node.caption = WakeupCountLine(item.name, count);
        }
        node.error = error;
        tree.items << node;
    }
    tree.selectedItem = tree.items.isEmpty() ? -1 : 0;
    return tree;
}

QStringList DueItems::lines() const
{
    QStringList out;
    for (const DueItem& item : items)
        if (!item.line.isEmpty())
            out << item.line;
    return out;
}

QStringList DueItems::attachmentNames() const
{
    QStringList out;
    for (const DueItem& item : items)
        if (!item.attachmentName.isEmpty())
            out << item.attachmentName;
    return out;
}

QStringList DueItems::failures() const
{
    QList<QPair<QString, QString>> list;
    for (const DueItem& item : items)
        if (!item.error.isEmpty())
            list.append({item.name, item.error});
    return failureLines(list);
}

QString DueAttachmentName(const QString& itemName, const QDateTime& moment)
{
    QString name = itemName;
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name + QLatin1Char('(') +
           moment.toString(QStringLiteral("yyyy年MM月dd日 HH时mm分ss秒")) + QStringLiteral(").xls");
}

DueItems CollectDueItems(const QSqlDatabase& db, const TBast& bast, const QString& itemsSql,
                         const QString& nameColumn, const QString& filter)
{
    DueItems result;
    result.moment = Clock::now();
    const QDate baseDate = result.moment.date();

    const QString line = filterLine(filter);
    ReminderIdentifierCheck check(db);
    for (const ReminderItem& item : ReadReminderItems(db, itemsSql, nameColumn)) {
        if (!item.mail)
            continue;
        DueItem due;
        due.id = item.id;
        due.name = item.name;

        QString countSql;
        QString detailSql;
        QString error;
        if (itemStatements(check, bast, item, &countSql, &detailSql, &error)) {
            const QString count =
                ExpandReminderStatement(bast, countSql, item.leadAmount, item.leadUnit, baseDate);
            const QString detail =
                ExpandReminderStatement(bast, detailSql, item.leadAmount, item.leadUnit, baseDate);
            if (count.isEmpty()) {
                error = QStringLiteral("提前提醒超出日期范围");
            } else if (RunReminderCount(db, count + line, &due.count, &error)) {
                due.line = WakeupCountLine(item.name, due.count);
                if (detail.isEmpty()) {
                    error = QStringLiteral("提醒项目没有查询语句");
                } else {
                    due.detailSql = detail + line;
                    if (runDetail(db, due.detailSql, &due.rows, &error) && !due.rows.isEmpty())
                        due.attachmentName = DueAttachmentName(item.name, result.moment);
                }
            }
        }
        if (!error.isEmpty())
            due.rows.clear();
        due.error = error;
        result.items << due;
    }
    return result;
}

} // namespace kelvora
