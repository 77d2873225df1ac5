#include "core/widgets/gridfieldlayout.h"

#include "core/datamodule.h"
#include "core/fieldlayout.h"
#include "core/sqlutil.h"
#include "core/textcodec.h"
#include "core/widgets/dbgrid.h"

namespace kelvora {

namespace {

DBGridColumn fieldColumn(const QString& field, const QString& title, int width, bool visible)
{
    DBGridColumn c;
    c.fieldName = field;
    c.title = title;
    c.width = width;
    c.visible = visible;
    c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    c.titleAlignment = Qt::AlignCenter;
    c.titleBold = true;
    return c;
}

} // namespace

void ApplyFieldLayout(const QString& module, DataSet* dataset, DBGridEh* grid)
{
    QList<FieldTableRow> rows;
    try {
        if (DM)
            rows = ReadFieldTable(DM->ADOConnection(), module);
    } catch (const DbError&) {
        rows.clear(); // the grid keeps only the serial column
    }
    // A column shown now that the dataset does not hold (shown again by the
    // layout window, or added by the operator) is read for the rows held.
    if (dataset) {
        QStringList missing;
        for (const FieldTableRow& row : rows)
            if (row.visible && !dataset->hasField(row.fieldName))
                missing << row.fieldName;
        try {
            dataset->fetchFields(missing);
        } catch (const DbError&) {
            // The column stays empty; the layout still applies.
        }
    }
    const QList<FieldTableRow> applied = ApplyFieldLayoutToDataSet(rows, dataset);
    if (!grid)
        return;
    QList<DBGridColumn> columns{SerialColumn()};
    for (const FieldTableRow& row : applied)
        columns << fieldColumn(row.fieldName, row.caption, row.width, row.visible);
    grid->setGridColumns(columns);
}

int DefaultColumnWidth(const QString& fieldName)
{
    if (const auto gbk = toGbk(fieldName))
        return 10 * int(gbk->size());
    int bytes = 0;
    for (const QChar ch : fieldName)
        bytes += ch.unicode() < 0x80 ? 1 : 2;
    return 10 * bytes;
}

void BuildGridColumns(DataSet* dataset, DBGridEh* grid)
{
    if (!grid)
        return;
    QList<DBGridColumn> columns{SerialColumn()};
    if (dataset)
        for (int i = 0; i < dataset->fieldCount(); ++i) {
            const QString name = dataset->field(i).name;
            columns << fieldColumn(name, name, DefaultColumnWidth(name), true);
        }
    grid->setGridColumns(columns);
}

} // namespace kelvora
