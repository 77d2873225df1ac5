/*
 * Defines the shared grid colours and the initial input method name.
 */
#include "core/widgets/gridstyle.h"

namespace kelvora {

QColor GridSerialColor(176, 199, 222);
QColor GridOddRowColor(238, 251, 244);
QColor GridFixedColor(176, 199, 222);
QString DefaultImeName = QStringLiteral("-1");

} // namespace kelvora
