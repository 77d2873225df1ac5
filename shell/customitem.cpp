/*
 * Manages user-defined columns of the table CustomItemTable, together with the rows in 字段表 and
 * 自定义项目 that describe them. A new name is meant to pass CheckNewCustomColumn before
 * AddCustomColumn, which does not check it again. Adding and dropping each change the table and
 * its describing rows inside one savepoint. Before a drop, RemindersUsingColumn tells which
 * reminders still refer to the column; DropCustomColumn itself does not ask. The remaining
 * functions build the message texts for these steps.
 */
#include "shell/customitem.h"

#include "core/schemacatalog.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QSqlRecord>

#include <stdexcept>

namespace kelvora {

namespace {

const QString DateType = QStringLiteral("日期类型");

// 字段表.列名 is varchar(50); PostgreSQL cuts names at 63 bytes, which
// would leave the column under another name than its item's.
constexpr int MaxNameChars = 50;
constexpr int MaxNameBytes = 63;

} // namespace

// The order matters: CustomColumnType uses the position in this list as an index into its own list
// of SQL types, so both must be changed together.
QStringList CustomItemTypes()
{
    return {QStringLiteral("文本类型"), DateType, QStringLiteral("小数类型"),
            QStringLiteral("整数类型")};
}

QString CustomColumnType(const TBast& dialect, const QString& dataType, bool required)
{
    const QStringList types = CustomItemTypes();
    static const QStringList words{QStringLiteral("varchar(20)"), QStringLiteral("datetime"),
                                   QStringLiteral("money"), QStringLiteral("int")};
    const int i = types.indexOf(dataType);
    // An unknown type gives an empty text, which AddCustomColumn turns into an exception.
    if (i < 0)
        return {};
    // The leading space lets the caller append the result straight to the quoted column name.
    QString sql = QLatin1Char(' ') + dialect.ColumnType(words[i]);
    // Dates leave here without a null clause or default, so "required" has no effect on them in
    // the database.
    if (dataType == DateType)
        return sql;
    if (!required)
        return sql + QStringLiteral(" null");
    // The register's rows already there take a neutral value: neither kind
    // adds a required column without one.
    return sql + (i == 0 ? QStringLiteral(" default '' not null")
                         : QStringLiteral(" default 0 not null"));
}

QString CustomFieldTableType(const QString& dataType)
{
    // Every type but the date one is recorded as text, numbers included.
    return dataType == DateType ? QStringLiteral("日期") : QStringLiteral("文本");
}

CustomNameProblem CheckNewCustomColumn(const QSqlDatabase& db, const QString& name)
{
    // A name with blanks at either end is reported as Empty too, not only a blank one.
    if (name.trimmed().isEmpty() || name.trimmed() != name)
        return CustomNameProblem::Empty;
    // Such characters are invisible, so two names could look alike and still differ.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return CustomNameProblem::Invalid;
    // Both limits are needed. A Chinese character usually takes 3 bytes in UTF-8, so 21 of them
    // fill the 63 bytes and 22 (66 bytes) are refused, though far below 50 characters; plain ASCII
    // names meet the 50 first.
    if (name.size() > MaxNameChars || name.toUtf8().size() > MaxNameBytes)
        return CustomNameProblem::Invalid;
    // The lists and the editor find a column by the name the driver reports
    // for it: a name it reports otherwise would take no value. Qt's SQLite
    // driver drops every '"' of a column name, so such a name is refused on
    // both kinds; the probe asks this connection's driver for anything else.
    if (name.contains(QLatin1Char('"')))
        return CustomNameProblem::Invalid;
    // Selects a null under the wanted name and reads back what the driver calls it, without
    // touching a table. A difference in case alone is accepted.
    const QSqlRecord reported =
        RunSql(db, QStringLiteral("select null as ") + TBast::IdentifierSql(name)).record();
    if (reported.count() != 1 || reported.fieldName(0).compare(name, Qt::CaseInsensitive) != 0)
        return CustomNameProblem::Invalid;
    if (ColumnExists(db, CustomItemTable, name))
        return CustomNameProblem::Taken;
    // An item in 自定义项目 can hold the name even when the table has no such column, so this is asked
    // as well.
    const QVariant owner =
        SelectValue(db, QStringLiteral("select count(*) from 自定义项目 where lower(实际字段) = ?"),
                    {name.toLower()});
    return owner.toInt() > 0 ? CustomNameProblem::Taken : CustomNameProblem::None;
}

void AddCustomColumn(const QSqlDatabase& db, const TBast& dialect, const QString& column,
                     const QString& dataType, bool required)
{
    // Worked out before the savepoint opens, so an unknown type is refused before anything is
    // changed.
    const QString type = CustomColumnType(dialect, dataType, required);
    if (type.isEmpty())
        throw std::invalid_argument("unknown data type of a user-defined item");
    // The column and its 字段表 row belong together: commit() comes after both statements, so an
    // exception from either one skips it.
    Savepoint part(db);
    const QString add = dialect.DBObject() == pSQLite ? QStringLiteral(" ADD COLUMN ")
                                                      : QStringLiteral(" ADD ");
    RunSql(db, QStringLiteral("ALTER TABLE ") + CustomItemTable + add +
                   TBast::IdentifierSql(column) + type);
    // With no rows for the table yet the maximum is null, which toInt() reads as 0, and qMax
    // raises that to 1. If the highest number is 37, the new column gets 38.
    const int order =
        SelectValue(db,
                    QStringLiteral("select Max(顺序号)+1 as Maxint from 字段表 where 表名 = ?"),
                    {CustomItemTable})
            .toInt();
    const QString t = dialect.GetTrueText();
    const QString f = dialect.GetFalseText();
    // The flags are written into the text in the dialect's own spelling, while names and numbers
    // are bound. The ten flags from 系统显示 to 导入显示 start true and 检定信息标志 false. The title starts as
    // the column name; UpdateCustomColumn can change it later.
    RunSql(db,
           QStringLiteral("insert into 字段表 (表名, 列名, 标题名, 字段类型, 顺序号, 原始顺序号, "
                          "显示宽度, 系统显示, 是否显示, 原始是否显示, 批量修改依据, 过滤依据, "
                          "查询依据, 原始是否打印, 是否打印, 打印选择, 导入显示, 检定信息标志) "
                          "values (?, ?, ?, ?, ?, ?, 80, %1, %1, %1, %1, %1, %1, %1, %1, %1, "
                          "%1, %2)")
               .arg(t, f),
           {CustomItemTable, column, column, CustomFieldTableType(dataType), qMax(order, 1),
            qMax(order, 1)});
    part.commit();
}

void UpdateCustomColumn(const QSqlDatabase& db, const QString& column, const QString& caption,
                        const QString& dataType)
{
    // Only the description changes: the column keeps its name and SQL type, whatever data type is
    // given. Without a matching row nothing is updated.
    RunSql(db,
           QStringLiteral("update 字段表 set 标题名 = ?, 字段类型 = ? where 表名 = ? and 列名 = ?"),
           {caption, CustomFieldTableType(dataType), CustomItemTable, column});
}

bool IsCustomColumn(const QSqlDatabase& db, const QString& column)
{
    // A column listed in the schema catalog belongs to the program's own schema and does not count
    // as user-defined, even though it exists in the database.
    if (column.trimmed().isEmpty() || SchemaCatalog::instance().column(CustomItemTable, column))
        return false;
    return ColumnExists(db, CustomItemTable, column);
}

void DropCustomColumn(const QSqlDatabase& db, const QString& column)
{
    // Keeps a built-in or missing column from reaching the ALTER TABLE below.
    if (!IsCustomColumn(db, column))
        throw std::invalid_argument("not a user-defined column of the register");
    // The column, its 字段表 row and its 自定义项目 entry go together; commit() is reached only after all
    // three statements.
    Savepoint part(db);
    RunSql(db, QStringLiteral("ALTER TABLE ") + CustomItemTable + QStringLiteral(" drop COLUMN ") +
                   TBast::IdentifierSql(column));
    RunSql(db, QStringLiteral("delete from 字段表 where 表名 = ? and 列名 = ?"),
           {CustomItemTable, column});
    RunSql(db, QStringLiteral("delete from 自定义项目 where 实际字段 = ?"), {column});
    part.commit();
}

QString CustomDuplicateText()
{
    return QStringLiteral("您输入的字段名已经存在，请输入其他名称！");
}

QString CustomAlterFailedText()
{
    return QStringLiteral("修改") + CustomItemTable +
           QStringLiteral("失败，可能其他用户使用了排他权。") +
           QStringLiteral("您可以尝试重新启动软件后重试此操作！");
}

QStringList RemindersUsingColumn(const QSqlDatabase& db, const QString& column)
{
    // Trimmed and in lower case, as are the stored names below, so that spacing and case do not
    // hide a use.
    const QString wanted = column.trimmed().toLower();
    QStringList names;
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 项目名称, 表名, 字段名, 查询字段名 from 到期提醒 "
                                "where 组合类型 <> 0 order by id"))) {
        if (r.value(1).toString().trimmed().toLower() != QStringLiteral("器具库"))
            continue;
        bool uses = r.value(3).toString().trimmed().toLower() == wanted;
        // The field holds a comma-separated list and whole entries are compared: "名称, 厂家" matches
        // 厂家 but not 厂. One flag covers both fields, so a reminder using the column twice is
        // listed once.
        for (const QString& listed : r.value(2).toString().split(QLatin1Char(',')))
            uses = uses || listed.trimmed().toLower() == wanted;
        if (uses)
            names << r.value(0).toString();
    }
    return names;
}

QString CustomUsedByRemindersText(const QString& column, const QStringList& reminders)
{
    // The outer quotes come from the text and the inner ones from join: A and B give “A”、“B”. Both
    // values go in with one arg() call, so a "%2" inside a reminder's name is not replaced.
    return QStringLiteral("提醒项目“%1”正在使用“%2”，不能删除！请先修改或删除这些提醒项目。")
        .arg(reminders.join(QStringLiteral("”、“")), column);
}

QString CustomDeleteQuestion(const QString& column)
{
    return QStringLiteral("删除此数据的同时将删除") + CustomItemTable + QStringLiteral("中") +
           column + QStringLiteral("所对应的数据，确定要删除吗？");
}

QString CustomDeleteFailedText()
{
    return QStringLiteral("删除失败，可能其他用户使用了排他权，请稍后重新启动软件后重试！");
}

QString CustomInvalidNameText()
{
    return QStringLiteral("您输入的名称不能作为字段名，请输入其他名称！");
}

} // namespace kelvora
