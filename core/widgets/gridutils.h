#pragma once

#include <QColor>
#include <QStringList>

class QComboBox;
class QLabel;
class QTableView;

namespace kelvora {

// Process-wide grid colours, set once by SetGridColors when the program
// starts: the serial column, the odd rows of every restyled grid, and its
// fixed cells and footer.
extern QColor GridSerialColor;
extern QColor GridOddRowColor;
extern QColor GridFixedColor;

void SetGridColors();

// Replaces the combo's items with the texts, in order.
void FillComboItems(QComboBox* combo, const QStringList& items);

// Hides the code columns of a grid (titles "姓名拼音码", or containing
// "层次编号" or "分类编号") and gives every column the width 80.
void HideCodeColumns(QTableView* grid);

// Gives target the source's picture stretched to width x height, and
// repaints the source.
void StretchImage(QLabel* source, QLabel* target, int width, int height);

} // namespace kelvora
