/*
 * Presents a live grid to an export by the position its columns have on screen. Each call that
 * takes a column turns that position into the model's column number through the header, then reads
 * titles, values and footers from the grid or its model. Nothing is cached, so moving a column
 * between calls changes what a number refers to.
 */
#include "core/widgets/dbgridexport.h"

#include "core/widgets/dbgrid.h"

#include <QHeaderView>

namespace kelvora {

DBGridEhExportSource::DBGridEhExportSource(const DBGridEh* grid) : m_grid(grid) {}

// Maps a visual position to a logical column, or -1 without a grid or outside its columns. If the
// user drags column 3 to the front, position 0 gives 3.
int DBGridEhExportSource::modelColumn(int column) const
{
    if (!m_grid || column < 0 || column >= m_grid->gridColumnCount())
        return -1;
    return m_grid->horizontalHeader()->logicalIndex(column);
}

QList<DBGridExportColumn> DBGridEhExportSource::columns() const
{
    QList<DBGridExportColumn> result;
    if (!m_grid)
        return result;
    const DataSetModel* model = m_grid->dataModel();
    const DataSet* ds = m_grid->dataSet();
    for (int visual = 0; visual < m_grid->gridColumnCount(); ++visual) {
        const int c = modelColumn(visual);
        const DBGridColumn& g = m_grid->gridColumn(c);
        DBGridExportColumn e;
        e.title = g.title;
        e.fieldName = g.fieldName;
        const int f = model->fieldIndexOf(c);
        // An unbound column counts as Integer because it shows record numbers; a bound one whose
        // field the dataset lacks falls back to Text.
        e.kind = g.fieldName.isEmpty() ? FieldKind::Integer
                                       : (f >= 0 && ds ? ds->field(f).kind : FieldKind::Text);
        e.visible = !m_grid->isColumnHidden(c);
        e.width = g.width;
        e.alignment = g.alignment;
        result << e;
    }
    return result;
}

int DBGridEhExportSource::rowCount() const
{
    return m_grid ? m_grid->dataModel()->rowCount() : 0;
}

QVariant DBGridEhExportSource::cell(int row, int column) const
{
    const int c = modelColumn(column);
    return c < 0 ? QVariant() : m_grid->dataModel()->cellValue(row, c);
}

QString DBGridEhExportSource::cellText(int row, int column) const
{
    const int c = modelColumn(column);
    if (c < 0)
        return {};
    const DataSetModel* model = m_grid->dataModel();
    const QModelIndex index = model->index(row, c);
    // A valid check state marks a cell drawn as a tick, whose cellText is empty, so the tick is
    // written out here and an unticked cell stays empty.
    const QVariant check = model->data(index, Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("√") : QString();
    return model->cellText(row, c);
}

bool DBGridEhExportSource::hasFooter() const
{
    return m_grid && m_grid->footerVisible() && m_grid->dataModel()->hasFooters();
}

QString DBGridEhExportSource::footer(int column) const
{
    const int c = modelColumn(column);
    return c < 0 ? QString() : m_grid->footerText(c);
}

} // namespace kelvora
