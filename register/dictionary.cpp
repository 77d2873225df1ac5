/*
 * Reads and fills the data dictionary, one table that holds both items and their values: a value
 * row points to its item through parid and keeps its text in 内容. An item's name is also looked up
 * among the columns of the register table; that match decides whether a value is in use and where
 * an item's values can be collected from. The values of an item come either from rows already
 * loaded or through a statement, in sysid order both ways.
 */
#include "register/dictionary.h"

#include "core/bast.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QSet>

#include <algorithm>

namespace kelvora {

const QString ItemKindsItem = QStringLiteral("计量器具种别");
const QString ItemCategoryItem = QStringLiteral("计量器具类别");

namespace {

const QString RegisterTable = QStringLiteral("器具库");

// Fields are read by name, so the query must select ItemColumns. A null flag reads as false and a
// null number as 0.
DictionaryItem itemOf(const QSqlRecord& r)
{
    DictionaryItem item;
    item.sysid = r.value(QStringLiteral("sysid")).toInt();
    item.parid = r.value(QStringLiteral("parid")).toInt();
    item.name = r.value(QStringLiteral("项目名称")).toString();
    item.group = r.value(QStringLiteral("类别")).toString();
    item.autoFill = r.value(QStringLiteral("自动生成")).toInt() != 0;
    item.locked = r.value(QStringLiteral("系统锁定")).toInt() != 0;
    return item;
}

const QString ItemColumns = QStringLiteral("sysid, parid, 项目名称, 类别, 自动生成, 系统锁定");

} // namespace

QList<DictionaryItem> ReadDictionaryItems(const QSqlDatabase& db, bool calibrationRight)
{
    QString sql = QStringLiteral("select %1 from 数据字典表 where 数据标志 = 0").arg(ItemColumns);
    // An item whose flag is null counts as unflagged, so it stays visible without the calibration
    // right.
    if (!calibrationRight)
        sql += QStringLiteral(" and coalesce(检定信息标志, 0) = 0");
    sql += QStringLiteral(" order by sysid");
    QList<DictionaryItem> items;
    for (const QSqlRecord& r : SelectRows(db, sql))
        items << itemOf(r);
    return items;
}

std::optional<DictionaryItem> ReadDictionaryItem(const QSqlDatabase& db, int sysid)
{
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select %1 from 数据字典表 where sysid = ?").arg(ItemColumns), {sysid});
    if (rows.isEmpty())
        return std::nullopt;
    return itemOf(rows.first());
}

// Matches without regard to case but returns the table's own spelling. A column name cannot be
// bound like a value, so callers build their SQL from this result and stop when it is empty.
QString RegisterColumnOf(const QSqlDatabase& db, const QString& itemName)
{
    if (itemName.trimmed().isEmpty())
        return {};
    for (const QString& column : TableColumns(db, RegisterTable))
        if (column.compare(itemName, Qt::CaseInsensitive) == 0)
            return column;
    return {};
}

bool DictionaryValueInUse(const QSqlDatabase& db, const QString& itemName, const QString& value)
{
    const QString column = RegisterColumnOf(db, itemName);
    if (column.isEmpty())
        return false;
    return !SelectRows(db,
                       QStringLiteral("select 1 from %1 where %2 = ? limit 1")
                           .arg(TBast::IdentifierSql(RegisterTable), TBast::IdentifierSql(column)),
                       {value})
                .isEmpty();
}

// Adds to the item each distinct register text it does not have yet. With A, B, B and a blank in
// the register and A already in the dictionary, only B is inserted and the count is 1. A DbError
// is turned into the outcome's detail; any other exception passes through.
DictionaryFillOutcome FillDictionaryFromRegister(const QSqlDatabase& db, const DictionaryItem& item)
{
    DictionaryFillOutcome outcome;
    try {
        const QString column = RegisterColumnOf(db, item.name);
        if (column.isEmpty()) {
            outcome.detail = QStringLiteral("the register has no column named ") + item.name;
            return outcome;
        }
        const QString table = TBast::IdentifierSql(RegisterTable);
        const QString col = TBast::IdentifierSql(column);
        Savepoint part(db);
        QSet<QString> present;
        for (const QSqlRecord& r :
             SelectRows(db, QStringLiteral("select 内容 from 数据字典表 where parid = ?"),
                        {item.sysid}))
            present.insert(r.value(0).toString());
        // This changes the register itself: null cells become empty text, so null and empty form
        // one group, which the loop below skips as blank.
        RunSql(db, QStringLiteral("update %1 set %2 = '' where %2 is null").arg(table, col));
        const QString insert = QStringLiteral(
            "insert into 数据字典表 (parid, 类别, 内容, 系统锁定, 数据标志) values (?, ?, ?, 0, 1)");
        for (const QSqlRecord& r :
             SelectRows(db, QStringLiteral("select %1 from %2 group by %1").arg(col, table))) {
            // Trimming serves only the blank test. Values are compared and stored untrimmed, so
            // texts that differ by a trailing space are separate entries.
            const QString value = r.value(0).toString();
            if (value.trimmed().isEmpty() || present.contains(value))
                continue;
            RunSql(db, insert, {item.sysid, item.group, value});
            present.insert(value);
            ++outcome.count;
        }
        part.commit();
        outcome.ok = true;
    } catch (const DbError& e) {
        // The rows counted so far belong to a part that was not committed, so the count goes back
        // to 0.
        outcome.ok = false;
        outcome.count = 0;
        outcome.detail = e.error.text();
    }
    return outcome;
}

QStringList DictionaryValuesOf(const QueryRows& dictionary, const QString& itemName)
{
    if (!dictionary.active)
        return {};
    std::optional<int> itemId;
    // A null name reads as empty text, so without the null test an empty itemName would match rows
    // that have no name. The first match in loaded order is taken.
    for (const QSqlRecord& r : dictionary.rows)
        if (!r.value(QStringLiteral("项目名称")).isNull() &&
            r.value(QStringLiteral("项目名称")).toString() == itemName) {
            itemId = r.value(QStringLiteral("sysid")).toInt();
            break;
        }
    if (!itemId)
        return {};
    QList<QPair<int, QString>> values;
    // The sysid test keeps an item that is its own parent out of its list of values.
    for (const QSqlRecord& r : dictionary.rows)
        if (r.value(QStringLiteral("parid")).toInt() == *itemId &&
            r.value(QStringLiteral("sysid")).toInt() != *itemId)
            values.append({r.value(QStringLiteral("sysid")).toInt(),
                           r.value(QStringLiteral("内容")).toString()});
    // The loaded rows may come in any order; sorting by sysid gives the order the statement below
    // asks for.
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& v : values)
        texts << v.second;
    return texts;
}

// Joins the table to itself, a being the item and b its values; the item name is the one value to
// bind.
QString DictionaryValuesStatement()
{
    return QStringLiteral("select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid "
                          "and a.项目名称 = ? order by b.sysid");
}

} // namespace kelvora
