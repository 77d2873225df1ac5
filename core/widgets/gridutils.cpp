#include "core/widgets/gridutils.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

namespace kelvora {

// Set again by SetGridColors at start-up; the same values before it, so a
// grid styled earlier (or in a test) looks the same.
QColor GridSerialColor(176, 199, 222);
QColor GridOddRowColor(238, 251, 244);
QColor GridFixedColor(176, 199, 222);

void SetGridColors()
{
    GridSerialColor = QColor(176, 199, 222);
    GridOddRowColor = QColor(238, 251, 244);
    GridFixedColor = QColor(176, 199, 222);
}

} // namespace kelvora
