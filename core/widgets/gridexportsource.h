#pragma once

#include "core/gridsource.h"
#include "core/widgets/dbgridexport.h"

namespace kelvora {

// A data grid as the grid export reads it: its columns in grid order, the
// rows of its dataset and its footer.
class DBGridEhGridSource : public GridSource
{
public:
    explicit DBGridEhGridSource(const DBGridEh* grid);

    bool isOpen() const override;
    int columnCount() const override;
    GridColumn column(int index) const override;
    int rowCount() const override;
    QVariant cellValue(int row, int column) const override;
    bool hasFooter() const override;
    QVariant footerValue(int column) const override;

private:
    const DBGridEh* m_grid;
    DBGridEhExportSource m_source;
    QList<DBGridExportColumn> m_columns;
};

} // namespace kelvora
