#pragma once

namespace kelvora {

// Site-wide values held in memory while the program runs.

// Signed day offset added to every computed valid-until date (column
// MeasureWeekInt of table systemset). 0 until the login loads it; the date
// offset settings window sets it again when it saves a new value.
extern int SysMeasureWeekInt;

} // namespace kelvora
