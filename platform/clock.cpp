/*
 * Supplies time from the installed clock, or from the system clock when none is set, and converts
 * between milliseconds and ticks with whole-number arithmetic.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace cfy::platform {

namespace {
Clock* g_installed = nullptr;
}

std::int64_t SystemClock::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

WallTime SystemClock::wall_time() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Clock& clock() {
    static SystemClock system;
    return g_installed ? *g_installed : system;
}

void set_clock(Clock* c) { g_installed = c; }

std::int64_t ms_to_ticks(std::int64_t ms) { return ms * 182 / 10000; }
// Rounded up so that converting back does not lose a tick: 1 tick gives 55 ms, which is 1 tick
// again, whereas 54 ms would give 0.
std::int64_t ticks_to_ms(std::int64_t ticks) { return (ticks * 10000 + 181) / 182; }
std::int64_t ticks() { return ms_to_ticks(clock().now_ms()); }

}  // namespace cfy::platform
