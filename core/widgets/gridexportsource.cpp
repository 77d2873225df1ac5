/*
 * Adapts a grid to the interface the export reads. The column list is taken once, at construction,
 * while row count, cells and footer are asked of m_source on each call. Columns changed later in
 * the grid therefore need a new adapter.
 */
#include "core/widgets/gridexportsource.h"

#include "core/widgets/dbgrid.h"

namespace kelvora {

namespace {

// Kinds without a case of their own are exported as text.
GridFieldKind kindOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
        return GridFieldKind::Integer;
    case FieldKind::Float:
        return GridFieldKind::Float;
    case FieldKind::Money:
        return GridFieldKind::Currency;
    case FieldKind::DateTime:
        return GridFieldKind::Date;
    case FieldKind::Bool:
        return GridFieldKind::Bool;
    default:
        return GridFieldKind::Text;
    }
}

} // namespace

DBGridEhGridSource::DBGridEhGridSource(const DBGridEh* grid)
    : m_grid(grid), m_source(grid), m_columns(m_source.columns())
{
}

bool DBGridEhGridSource::isOpen() const
{
    // A missing grid, a grid without a dataset and an inactive dataset all count as closed.
    return m_grid && m_grid->dataSet() && m_grid->dataSet()->isActive();
}

int DBGridEhGridSource::columnCount() const
{
    return int(m_columns.size());
}

GridColumn DBGridEhGridSource::column(int index) const
{
    const DBGridExportColumn& c = m_columns[index];
    GridColumn out;
    out.title = c.title;
    out.fieldName = c.fieldName;
    out.kind = kindOf(c.kind);
    out.visible = c.visible;
    // The grid's only column without a field is its serial column.
    out.serial = c.fieldName.isEmpty();
    return out;
}

int DBGridEhGridSource::rowCount() const
{
    return m_source.rowCount();
}

QVariant DBGridEhGridSource::cellValue(int row, int column) const
{
    return m_source.cell(row, column);
}

bool DBGridEhGridSource::hasFooter() const
{
    return m_source.hasFooter();
}

QVariant DBGridEhGridSource::footerValue(int column) const
{
    // Footer text that parses as a number is handed on as one: "12.50" becomes 12.5, "合计" stays
    // text, and empty text gives an invalid QVariant.
    const QString text = m_source.footer(column);
    if (text.isEmpty())
        return {};
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? QVariant(number) : QVariant(text);
}

} // namespace kelvora
