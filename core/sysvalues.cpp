#include "core/sysvalues.h"

namespace kelvora {

int SysMeasureWeekInt = 0;

} // namespace kelvora
