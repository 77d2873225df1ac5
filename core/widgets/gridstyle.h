#pragma once

#include <QColor>
#include <QString>

namespace kelvora {

// Process-wide look of the grids and the chosen input method.
extern QColor GridSerialColor;
extern QColor GridOddRowColor;
extern QColor GridFixedColor;
extern QString DefaultImeName;

} // namespace kelvora
