/*
 * Loads the rows of 字段表, keeps them per module and decides with them which fields a filter may
 * use. ReadFieldTable turns each record into a FieldTableRow, FieldTableCache stores the resulting
 * list, and FindFieldTableRow searches it by name. FilterToSql hands the filter a callback that
 * looks each field up in such a list. Pointers and references given out point into the lists
 * themselves, so they last no longer than those.
 */
#include "core/fieldtable.h"

#include "core/schemacatalog.h"
#include "core/sqlutil.h"

namespace kelvora {

namespace {

// Reads a flag stored as a boolean, a number or a word. NULL is false, a whole number is true
// unless 0, and of other texts only "true" in any case counts: "1" and "TRUE" are true, "0", "t"
// and an empty text false.
bool flag(const QSqlRecord& record, const QString& column)
{
    const QVariant v = record.value(column);
    if (v.isNull())
        return false;
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok)
        return n != 0;
    return v.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString text(const QSqlRecord& record, const QString& column)
{
    return record.value(column).toString();
}

// NULL and text that is no number give 0, so a row without 顺序号 carries order 0.
int number(const QSqlRecord& record, const QString& column)
{
    return record.value(column).toInt();
}

} // namespace

// The word must match exactly once trimmed. Other is no error: FilterToSql treats such a column as
// text unless the schema knows its kind.
FieldTableType FieldTableTypeOf(const QString& word)
{
    const QString w = word.trimmed();
    if (w == QStringLiteral("文本"))
        return FieldTableType::Text;
    if (w == QStringLiteral("数值"))
        return FieldTableType::Number;
    if (w == QStringLiteral("日期"))
        return FieldTableType::Date;
    if (w == QStringLiteral("布尔"))
        return FieldTableType::Bool;
    return FieldTableType::Other;
}

FieldTableRow FieldTableRow::fromRecord(const QSqlRecord& r)
{
    FieldTableRow row;
    row.sysid = number(r, QStringLiteral("sysid"));
    row.module = text(r, QStringLiteral("表名"));
    // Trimmed here because FindFieldTableRow trims only the name it is asked for; a padded 列名
    // would never match.
    row.fieldName = text(r, QStringLiteral("列名")).trimmed();
    row.caption = text(r, QStringLiteral("标题名"));
    row.type = FieldTableTypeOf(text(r, QStringLiteral("字段类型")));
    row.order = number(r, QStringLiteral("顺序号"));
    row.originalOrder = number(r, QStringLiteral("原始顺序号"));
    row.layoutOffered = flag(r, QStringLiteral("系统显示"));
    row.width = number(r, QStringLiteral("显示宽度"));
    row.visible = flag(r, QStringLiteral("是否显示"));
    row.originalVisible = flag(r, QStringLiteral("原始是否显示"));
    row.batchEdit = flag(r, QStringLiteral("批量修改依据"));
    row.filter = flag(r, QStringLiteral("过滤依据"));
    row.search = flag(r, QStringLiteral("查询依据"));
    row.sortOffered = flag(r, QStringLiteral("排序显示"));
    row.sortSelected = flag(r, QStringLiteral("排序选择"));
    row.ascending = flag(r, QStringLiteral("升降序"));
    row.dictionary = flag(r, QStringLiteral("字典表标志"));
    // QSqlRecord finds 字典表sql however the database spells it.
    row.dictionarySql = text(r, QStringLiteral("字典表sql"));
    row.dictionaryWritesOthers = flag(r, QStringLiteral("字典表其他字段标志"));
    row.dictionaryUpdateFields = text(r, QStringLiteral("字典表更新字段"));
    row.dictionaryUpdateSql = text(r, QStringLiteral("字典表更新SQL"));
    row.updateTargetFields = text(r, QStringLiteral("更新对应字段"));
    row.print = flag(r, QStringLiteral("是否打印"));
    row.originalPrint = flag(r, QStringLiteral("原始是否打印"));
    row.printOffered = flag(r, QStringLiteral("打印选择"));
    row.importOffered = flag(r, QStringLiteral("导入显示"));
    row.calibrationInfo = flag(r, QStringLiteral("检定信息标志"));
    return row;
}

QList<FieldTableRow> ReadFieldTable(const QSqlDatabase& db, const QString& module)
{
    // sysid breaks ties of 顺序号 in the order the rows were written.
    const QList<QSqlRecord> records = SelectRows(
        db, QStringLiteral("select * from 字段表 where 表名=? order by 顺序号, sysid"), {module});
    QList<FieldTableRow> rows;
    rows.reserve(records.size());
    for (const QSqlRecord& r : records)
        rows << FieldTableRow::fromRecord(r);
    return rows;
}

const FieldTableRow* FindFieldTableRow(const QList<FieldTableRow>& rows, const QString& fieldName)
{
    const QString name = fieldName.trimmed();
    // The first match wins, so of duplicate names in a list from ReadFieldTable the one with the
    // lower 顺序号 counts. The pointer refers into rows, which must outlive it unchanged.
    for (const FieldTableRow& row : rows)
        if (row.fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

const QList<FieldTableRow>& FieldTableCache::rows(const QString& module)
{
    auto it = m_modules.find(module);
    // The read finishes before emplace inserts anything, so an exception leaves no entry and the
    // next call reads again. A module without rows is stored as an empty list and not read again.
    // Adding further modules does not move the lists already in the map.
    if (it == m_modules.end())
        it = m_modules.emplace(module, ReadFieldTable(m_db, module)).first;
    return it->second;
}

const FieldTableRow* FieldTableCache::row(const QString& module, const QString& fieldName)
{
    return FindFieldTableRow(rows(module), fieldName);
}

void FieldTableCache::forget(const QString& module)
{
    // Ends the life of the references from rows() and the pointers from row() for this module; a
    // module not held is ignored.
    m_modules.erase(module);
}

FilterSql FilterToSql(const DataFilter& filter, const QString& module,
                      const QList<FieldTableRow>& rows, const TBast& dialect)
{
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    return filter.toSql(dialect, [&](const QString& field) -> std::optional<FilterColumn> {
        // A row with an empty 列名 is refused like a missing one, since an empty field name in the
        // filter would match it.
        const FieldTableRow* row = FindFieldTableRow(rows, field);
        if (!row || row->fieldName.isEmpty())
            return std::nullopt;
        // The row's spelling is passed on, not the filter's: a filter on "NAME" with a row "name"
        // yields "name". The schema is asked first because its kinds are finer than the words of
        // 字段类型.
        if (const SchemaCatalog::Column* c = catalog.column(module, row->fieldName))
            return FilterColumn{row->fieldName, c->kind};
        switch (row->type) {
        case FieldTableType::Number:
            // 数值 does not tell whole numbers from fractions; Float admits both.
            return FilterColumn{row->fieldName, FieldKind::Float};
        case FieldTableType::Date:
            return FilterColumn{row->fieldName, FieldKind::DateTime};
        case FieldTableType::Bool:
            return FilterColumn{row->fieldName, FieldKind::Bool};
        case FieldTableType::Text:
        case FieldTableType::Other:
            break;
        }
        return FilterColumn{row->fieldName, FieldKind::Text};
    });
}

} // namespace kelvora
