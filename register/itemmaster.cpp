/*
 * Builds the statements, filters and texts behind the register list. ItemMasterColumns decides
 * which columns the list's dataset carries, and ItemMasterStatement turns them into a select
 * limited to the login's data scope. What the list leaves out is fetched by key when needed:
 * CopyItemOtherColumns carries it over to a copied instrument, and ItemReportRows joins it to the
 * printed rows with a second query. Column names are resolved through the schema catalog first,
 * then through the database's own columns or the field table.
 */
#include "register/itemmaster.h"

#include "core/autoid.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/fieldtable.h"
#include "core/schemacatalog.h"
#include "core/sqlutil.h"

#include <QSqlRecord>

namespace kelvora {

namespace {

const QString Register = QStringLiteral("器具库");

} // namespace

const QString ItemMasterRightsFunction = QStringLiteral("计量器具总台账");

const QStringList& ItemWorkflowRadioStates()
{
    static const QStringList states{QStringLiteral("正常"), QStringLiteral("正在检定"),
                                    QStringLiteral("检后待修"), QStringLiteral("正在修理")};
    return states;
}

const QStringList& ItemWorkflowMoreStates()
{
    static const QStringList states{QStringLiteral("待通知"), QStringLiteral("已通知"),
                                    QStringLiteral("待检"), QStringLiteral("修后待检")};
    return states;
}

QString WorkflowStateOfCaption(const QString& caption)
{
    // The ASCII parenthesis is looked for first in the whole caption, the full-width one only when
    // there is none. 待检(3) gives 待检.
    for (const QChar open : {QChar(u'('), QChar(u'（')}) {
        const qsizetype at = caption.indexOf(open);
        if (at >= 0)
            return caption.left(at);
    }
    return caption;
}

QStringList ItemMasterColumns(const QSqlDatabase& db)
{
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    const SchemaCatalog::Table* table = catalog.table(Register);
    // The register's columns as the database has them: the user-defined
    // ones count too.
    QHash<QString, QString> stored;
    // Keyed by lower case so that a name in any case finds the spelling the database uses.
    for (const QString& c : TableColumns(db, Register))
        stored.insert(c.toLower(), c);
    QStringList names;
    // Takes the catalog's spelling before the database's and drops a name neither knows, which
    // keeps the select from naming a missing column. A repeated name keeps its first place, so the
    // calls below must stay in the order key, visible columns, needed columns.
    auto add = [&](const QString& name) {
        QString spelled;
        if (const SchemaCatalog::Column* column = catalog.column(Register, name))
            spelled = column->name;
        else
            spelled = stored.value(name.toLower());
        if (!spelled.isEmpty() && !names.contains(spelled, Qt::CaseInsensitive))
            names << spelled;
    };
    add(table && !table->key.isEmpty() ? table->key : QStringLiteral("ID"));
    for (const FieldTableRow& row : ReadFieldTable(db, Register))
        if (row.visible)
            add(row.fieldName);
    // What the trees, the quick search, the state filters and the batch
    // commands read.
    static const char* const needed[] = {
        "计量器具编号", "计量器具名称", "拼音简码", "状态", "维修检定状态", "使用部门层次编号",
        "计量器具分类层次编号", "计量器具种别", "检定结果", "法制管理类别", "管理类别", "检定地点",
        "存放地点", "是否借出", "确认间隔", "检定周期值", "检定周期单位", "检定日期", "有效日期",
        // The detail panel's "基本信息".
        "计量器具类别", "规格型号", "准确度", "准确度等级", "测量范围", "分度值", "出厂编号",
        "购买日期", "购买价格", "制造厂家",
        // The shipped register reports.
        "使用部门", "检定周期"};
    // These are narrow literals and have to be decoded as UTF-8 before they can match a column
    // name.
    for (const char* name : needed)
        add(QString::fromUtf8(name));
    return names;
}

QString ItemMasterStatement(const QStringList& columns, const QString& workflowState,
                            QVariantList& params)
{
    QStringList written;
    for (const QString& name : columns)
        written << TBast::IdentifierSql(name);
    // Both arguments go into one arg() call, so a percent sign inside a column name is not taken
    // for a placeholder.
    QString sql = QStringLiteral("select %1 from 器具库 where %2")
                      .arg(written.join(QStringLiteral(", ")), ScopeCondition(LoginDataScope));
    // params is appended to, not cleared: its new value belongs to the question mark added here,
    // and without a state nothing is added.
    if (!workflowState.isEmpty()) {
        sql += QStringLiteral(" and 维修检定状态 = ?");
        params << workflowState;
    }
    // A stable order: edits elsewhere never move the rows.
    return sql + QStringLiteral(" order by 计量器具编号, ID");
}

DataFilter ItemStateTabFilter(const QString& caption)
{
    if (caption == QStringLiteral("所有信息"))
        return {};
    if (caption == QStringLiteral("<未指定>"))
        return DataFilter::compare(QStringLiteral("状态"), DataFilter::Op::IsBlank);
    return DataFilter::compare(QStringLiteral("状态"), DataFilter::Op::Equal, caption);
}

// The row in 器具库 itself is not touched. No transaction is opened here, so when a statement throws,
// undoing the earlier deletes is up to the caller.
void DeleteItemRecords(const QSqlDatabase& db, const QString& number)
{
    static const char* const tables[] = {"修理库", "器具借用", "器具检定", "检定周期修改记录",
                                         "状态管理"};
    for (const char* table : tables)
        RunSql(db,
               QStringLiteral("delete from %1 where 计量器具编号 = ?")
                   .arg(TBast::IdentifierSql(QString::fromUtf8(table))),
               {number});
}

// Reads the source row whole, then writes the columns the list did not insert with a single
// update. An unknown table, a missing source row or nothing to copy ends it quietly with the
// target unchanged.
void CopyItemOtherColumns(const QSqlDatabase& db, const QVariant& fromId, const QVariant& toId,
                          const QStringList& listColumns)
{
    const SchemaCatalog::Table* table = SchemaCatalog::instance().table(Register);
    if (!table)
        return;
    const QString key =
        TBast::IdentifierSql(table->key.isEmpty() ? QStringLiteral("ID") : table->key);
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select * from 器具库 where %1 = ?").arg(key), {fromId});
    if (rows.isEmpty())
        return;
    const QSqlRecord& from = rows.first();
    QStringList sets;
    QVariantList values;
    for (const SchemaCatalog::Column& column : table->columns) {
        if (column.name.compare(table->key, Qt::CaseInsensitive) == 0 ||
            listColumns.contains(column.name, Qt::CaseInsensitive))
            continue;
        // A column the catalog knows but the database lacks is skipped, and a null is not written,
        // so the target keeps what its insert gave it.
        const int at = from.indexOf(column.name);
        if (at < 0 || from.value(at).isNull())
            continue;
        // sets and values must grow together, since the values are bound by position. Two copied
        // columns make three values: theirs, then toId for the where clause.
        sets << TBast::IdentifierSql(column.name) + QStringLiteral(" = ?");
        values << from.value(at);
    }
    if (sets.isEmpty())
        return;
    values << toId;
    RunSql(db,
           QStringLiteral("update 器具库 set %1 where %2 = ?")
               .arg(sets.join(QStringLiteral(", ")), key),
           values);
}

QString ItemCopyLogText(const QString& number, const QString& name)
{
    return QStringLiteral("复制增加器具，编号:") + number + QStringLiteral("，名称：") + name;
}

QString ItemDeleteLogText(bool batch, const QString& number, const QString& name)
{
    return (batch ? QStringLiteral("批量删除器具，编号:") : QStringLiteral("删除器具，编号:")) +
           number + QStringLiteral("，名称：") + name;
}

QString ItemNumberFailureText(const QString& result)
{
    // Only the exceeded range has a text of its own here; other codes get the general auto-number
    // text.
    if (result == QLatin1String("-2"))
        return QStringLiteral("您的器具自动编号设置已经超限，请在自动编号设置中重新设置！");
    return AutoIdFailureText(result);
}

QStringList ItemReportExtraColumns(const DataSet& list, const QStringList& names)
{
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    QStringList userColumns;
    QStringList extra;
    bool fieldTableRead = false;
    for (const QString& name : names) {
        // Names starting with @ are not looked up as columns, and those the list holds need no
        // second read.
        if (name.startsWith(QLatin1Char('@')) || list.fieldIndex(name) >= 0)
            continue;
        QString column;
        if (const SchemaCatalog::Column* c = catalog.column(Register, name))
            column = c->name;
        else {
            // A user-defined column has a field-table row of the register.
            if (!fieldTableRead) {
                for (const FieldTableRow& row : ReadFieldTable(list.connection(), Register))
                    userColumns << row.fieldName;
                fieldTableRead = true;
            }
            for (const QString& u : userColumns)
                if (u.compare(name, Qt::CaseInsensitive) == 0)
                    column = u;
        }
        if (!column.isEmpty() && !extra.contains(column, Qt::CaseInsensitive))
            extra << column;
    }
    return extra;
}

QList<QVariantMap> ItemReportRows(const DataSet& list, const QStringList& names)
{
    const QStringList extra = ItemReportExtraColumns(list, names);
    const QString key = list.keyField().isEmpty() ? QStringLiteral("ID") : list.keyField();
    const int keyIndex = list.fieldIndex(key);
    DataSet more;
    QHash<QString, int> recNoOfKey;
    if (!extra.isEmpty() && keyIndex >= 0) {
        // The key is selected first, so extra[c] sits at column c + 1 of the result.
        QStringList written{TBast::IdentifierSql(list.field(keyIndex).name)};
        for (const QString& c : extra)
            written << TBast::IdentifierSql(c);
        more.setConnection(list.connection());
        more.setCommandText(QStringLiteral("select %1 from 器具库 where %2")
                                .arg(written.join(QStringLiteral(", ")),
                                     ScopeCondition(LoginDataScope)));
        // One query covers the whole data scope, whatever filter the list has, instead of one
        // query per printed row. Keys are compared as strings, so the two datasets need not
        // deliver the same variant type.
        more.open();
        for (int r = 1; r <= more.recordCount(); ++r)
            recNoOfKey.insert(more.valueAt(r, 0).toString(), r);
    }
    // The list's own columns the names use, by index.
    QList<QPair<QString, int>> own;
    for (const QString& name : names) {
        const int f = list.fieldIndex(name);
        if (f >= 0)
            own << qMakePair(list.field(f).name, f);
    }
    QList<QVariantMap> rows;
    rows.reserve(list.recordCount());
    for (int r = 1; r <= list.recordCount(); ++r) {
        QVariantMap row;
        // Values are stored under the dataset's spelling of the column, which can differ in case
        // from the name passed in.
        for (const auto& [name, f] : own)
            row.insert(name, list.valueAt(r, f));
        if (!recNoOfKey.isEmpty()) {
            // Records count from 1, so 0 means the key was not found. The extra columns then get
            // an empty value and stay present in the row.
            const int m = recNoOfKey.value(list.valueAt(r, keyIndex).toString(), 0);
            for (int c = 0; c < extra.size(); ++c)
                row.insert(extra[c], m > 0 ? more.valueAt(m, c + 1) : QVariant());
        }
        rows << row;
    }
    return rows;
}

} // namespace kelvora
