#pragma once

#include <QString>
#include <QVariant>

namespace kelvora {

// The kind of value a grid column shows; it decides how an export writes
// the column's cells.
enum class GridFieldKind
{
    Text,
    Integer,
    Float,
    Currency,
    Date,
    Bool
};

// One column of a grid, in grid order.
struct GridColumn
{
    QString title;
    // Empty for a column that shows no field (its cells export blank).
    QString fieldName;
    GridFieldKind kind = GridFieldKind::Text;
    bool visible = true;
    // The serial column (序号): bound to no field, its cells hold the row
    // numbers.
    bool serial = false;
};

// What an export (and any other reader that needs no widgets) sees of a
// data grid: its columns, the rows of its dataset and its footer row.
class GridSource
{
public:
    virtual ~GridSource() = default;

    // False when the grid's dataset is closed.
    virtual bool isOpen() const = 0;
    virtual int columnCount() const = 0;
    virtual GridColumn column(int index) const = 0;
    virtual int rowCount() const = 0;
    // The stored value of a cell; a null or invalid value is an empty cell.
    virtual QVariant cellValue(int row, int column) const = 0;
    // Whether the grid shows a footer row, and its values (sums as numbers,
    // captions as text, null for an empty footer cell).
    virtual bool hasFooter() const { return false; }
    virtual QVariant footerValue(int column) const { return {}; }
};

} // namespace kelvora
