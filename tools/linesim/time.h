// Time as the simulator sees it: a monotonic clock. Every component takes the current time
// as an argument, so tests drive it with a made-up clock instead of sleeping.
#pragma once

#include <chrono>

namespace linesim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = std::chrono::nanoseconds;

}  // namespace linesim
