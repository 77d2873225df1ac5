/*
 * Carries the settings of the field table over to a dataset: column layout, sort and type tags.
 * The layout works on rows the caller has read, while GetSortClause reads the table afresh through
 * DM on each call. ApplySort relies on its "-1" to tell a failed read from an empty clause, which
 * is a valid sort.
 */
#include "core/fieldlayout.h"

#include "core/datamodule.h"
#include "core/sqlutil.h"

#include <algorithm>

namespace kelvora {

QList<FieldTableRow> ApplyFieldLayoutToDataSet(const QList<FieldTableRow>& rows, DataSet* dataset)
{
    QList<FieldTableRow> applied;
    if (!dataset)
        return applied;
    const int n = dataset->fieldCount();
    for (int i = 0; i < n; ++i)
        dataset->fieldByName(dataset->field(i).name)->visible = false;

    // Each row moves its field to the index 顺序号 (kept within the fields),
    // one after the other; the rows are moved once at the end.
    QList<int> order(n);
    // order[position] holds a field's original index; it starts as the identity.
    for (int i = 0; i < n; ++i)
        order[i] = i;
    for (const FieldTableRow& row : rows) {
        DataField* f = dataset->fieldByName(row.fieldName);
        if (!f)
            continue;
        f->label = row.caption;
        f->displayWidth = row.width;
        f->visible = row.visible;
        // The field is looked up in order because earlier rows may have shifted it. With [0,1,2],
        // moving field 2 to 0 gives [2,0,1], so field 0 is now found at position 1.
        const int present = int(order.indexOf(dataset->fieldIndex(row.fieldName)));
        const int target = std::clamp(row.order, 0, n - 1);
        order.move(present, target);
        applied << row;
    }
    // The dataset is reordered only after the loop, as the entries of order are the indexes
    // fieldIndex gave before any move.
    dataset->setFieldOrder(order);
    return applied;
}

QString GetSortClause(const QString& module)
{
    if (!DM)
        return QStringLiteral("-1");
    try {
        QStringList parts;
        for (const FieldTableRow& row : ReadFieldTable(DM->ADOConnection(), module))
            if (row.sortSelected)
                parts << TBast::IdentifierSql(row.fieldName) +
                             (row.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
        return parts.join(QLatin1Char(','));
    } catch (const DbError&) {
        // Only a DbError becomes "-1"; other exceptions pass to the caller.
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
        // "Int" covers fractions and money as well, so it does not promise a whole number.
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
