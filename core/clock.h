#pragma once

#include <QDate>
#include <QDateTime>

namespace kelvora {

// The one source of "today" and "now". No code reads the system clock
// directly, so tests can set the date and time (month ends, leap years).
class Clock
{
public:
    static QDateTime now();
    static QDate today();

    // Fixes the clock at the given local moment until reset() is called.
    static void setFixed(const QDateTime& moment);
    static void reset();
    static bool isFixed();
};

} // namespace kelvora
