#include "core/clock.h"

#include <mutex>

namespace kelvora {

namespace {
std::mutex g_mutex;
bool g_fixed = false;
QDateTime g_moment;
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
