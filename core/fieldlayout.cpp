#include "core/fieldlayout.h"

#include "core/datamodule.h"
#include "core/sqlutil.h"

#include <algorithm>

namespace kelvora {

QList<FieldLayoutRow> ReadFieldLayout(const QSqlDatabase& db, const QString& module)
{
    // sysid breaks ties of 顺序号 in the order the rows were written.
    const QList<QSqlRecord> records = SelectRows(
        db, QStringLiteral("select * from 字段表 where 表名=? order by 顺序号, sysid"), {module});
    QList<FieldLayoutRow> rows;
    rows.reserve(records.size());
    for (const QSqlRecord& r : records) {
        FieldLayoutRow row;
        row.fieldName = r.value(QStringLiteral("列名")).toString();
        row.caption = r.value(QStringLiteral("标题名")).toString();
        row.order = r.value(QStringLiteral("顺序号")).toInt();
        row.width = r.value(QStringLiteral("显示宽度")).toInt();
        row.visible = r.value(QStringLiteral("是否显示")).toInt() != 0;
        rows << row;
    }
    return rows;
}

QList<FieldLayoutRow> ApplyFieldLayoutToDataSet(const QList<FieldLayoutRow>& rows, DataSet* dataset)
{
    QList<FieldLayoutRow> applied;
    if (!dataset)
        return applied;
    const int n = dataset->fieldCount();
    for (int i = 0; i < n; ++i)
        dataset->fieldByName(dataset->field(i).name)->visible = false;

    // Each row moves its field to the index 顺序号 (kept within the fields),
    // one after the other; the rows are moved once at the end.
    QList<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    for (const FieldLayoutRow& row : rows) {
        DataField* f = dataset->fieldByName(row.fieldName);
        if (!f)
            continue;
        f->label = row.caption;
        f->displayWidth = row.width;
        f->visible = row.visible;
        const int present = int(order.indexOf(dataset->fieldIndex(row.fieldName)));
        const int target = std::clamp(row.order, 0, n - 1);
        order.move(present, target);
        applied << row;
    }
    dataset->setFieldOrder(order);
    return applied;
}

QString GetSortClause(const QString& module)
{
    if (!DM)
        return QStringLiteral("-1");
    try {
        const QSqlDatabase db = DM->ADOConnection();
        const QList<QSqlRecord> records =
            SelectRows(db,
                       QStringLiteral("select * from 字段表 where (表名=?) and 排序选择=") +
                           DM->Bast1.GetTrueText() + QStringLiteral(" order by 顺序号, sysid"),
                       {module});
        QStringList parts;
        for (const QSqlRecord& r : records)
            parts << TBast::IdentifierSql(r.value(QStringLiteral("列名")).toString()) +
                         (r.value(QStringLiteral("升降序")).toInt() != 0 ? QStringLiteral(" ASC")
                                                                         : QStringLiteral(" DESC"));
        return parts.join(QLatin1Char(','));
    } catch (const DbError&) {
        return QStringLiteral("-1");
    }
}

bool ApplySort(const QString& module, DataSet* dataset)
{
    const QString clause = GetSortClause(module);
    if (clause == QLatin1String("-1") || !dataset)
        return false;
    dataset->setSort(clause);
    return true;
}

QString FieldTypeTag(const DataField& field)
{
    switch (field.kind) {
    case FieldKind::Text:
        return QStringLiteral("Str");
    case FieldKind::Integer:
    case FieldKind::Float:
    case FieldKind::Money:
        return QStringLiteral("Int");
    case FieldKind::Bool:
        return QStringLiteral("Bool");
    case FieldKind::DateTime:
        return QStringLiteral("Date");
    case FieldKind::Memo:
    case FieldKind::Blob:
        break;
    }
    return {};
}

} // namespace kelvora
