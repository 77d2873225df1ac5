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

} // namespace kelvora
