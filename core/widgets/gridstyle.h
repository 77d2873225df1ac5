#pragma once

// The process-wide grid colours and the chosen input method name.
#include "core/settings.h"
#include "core/widgets/gridutils.h"
