#pragma once

#include "core/schemacatalog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace kelvora {

class DBGridEh;

// One column of a grid as the export sees it.
struct DBGridExportColumn
{
    QString title;
    QString fieldName;                // empty for the serial column
    FieldKind kind = FieldKind::Text; // Integer for the serial column
    bool visible = true;
    int width = 0;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The grid export's view of a DBGridEh: its columns in the order the grid
// shows them (hidden ones included, marked), its rows in grid order, cell
// values and footer texts. Column numbers below index columns().
class DBGridEhExportSource
{
public:
    explicit DBGridEhExportSource(const DBGridEh* grid);

    QList<DBGridExportColumn> columns() const;
    int rowCount() const;
    // The stored value (a number, a date-time, a boolean, a text; the record
    // number in the serial column); invalid outside the grid.
    QVariant cell(int row, int column) const;
    // The text the grid shows in the cell ("√" for a true boolean).
    QString cellText(int row, int column) const;
    bool hasFooter() const;
    QString footer(int column) const;

private:
    int modelColumn(int column) const;

    QPointer<const DBGridEh> m_grid;
};

} // namespace kelvora
