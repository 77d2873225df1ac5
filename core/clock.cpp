#include "core/clock.h"

#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace kelvora {

namespace {
std::mutex g_mutex;
bool g_fixed = false;
QDateTime g_moment;

// While TZ is unset the C library looks at /etc/localtime again at every
// conversion of a local time (a stat each), and a local date-time is
// converted for every date a dataset holds or compares: a list of 20,000
// rows made thousands of such calls a second. Naming the same file in TZ
// makes the zone read once. It is set before main, while the process has
// one thread; a TZ already set stays, and so does a missing file (UTC).
const bool g_localZoneNamed = [] {
    if (std::getenv("TZ") || ::access("/etc/localtime", R_OK) != 0)
        return false;
    return ::setenv("TZ", ":/etc/localtime", 0) == 0;
}();
} // namespace

QDateTime Clock::now()
{
    std::lock_guard lock(g_mutex);
    if (g_fixed)
        return g_moment;
    QDateTime t = QDateTime::currentDateTime();
    // Whole seconds only: every stored date-time has second precision.
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

QDate Clock::today()
{
    return now().date();
}

void Clock::setFixed(const QDateTime& moment)
{
    std::lock_guard lock(g_mutex);
    g_fixed = true;
    g_moment = moment;
}

void Clock::reset()
{
    std::lock_guard lock(g_mutex);
    g_fixed = false;
}

bool Clock::isFixed()
{
    std::lock_guard lock(g_mutex);
    return g_fixed;
}

} // namespace kelvora
