#pragma once

#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

namespace kelvora::test {

// Whether the grid paints a cell of the given column other than a plain
// view paints it: a row number drawn into it, say.
inline bool PaintsOverCell(QTableView* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.rect = QRect(0, 0, 160, 22);
    option.font = grid->font();
    QImage painted(option.rect.size(), QImage::Format_ARGB32);
    painted.fill(Qt::white);
    QImage plain = painted;
    {
        QPainter p(&painted);
        grid->itemDelegateForIndex(index)->paint(&p, option, index);
    }
    {
        QPainter p(&plain);
        QStyledItemDelegate delegate;
        delegate.paint(&p, option, index);
    }
    return painted != plain;
}

} // namespace kelvora::test
