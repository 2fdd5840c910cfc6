// The PC's clocks: the BIOS tick count (18.2 a second, monotonic) for time-outs, and the
// wall clock for dates and times in the trace and the log. Code that waits takes time from
// here so that tests can run a simulated clock.
#pragma once

#include <cstdint>

namespace cfy::platform {

struct WallTime {
    int year = 1990;  // four digits
    int month = 1;    // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::int64_t now_ms() = 0;  // monotonic
    [[nodiscard]] virtual WallTime wall_time() = 0;
    // A wait that found nothing to do until `deadline_ms`: the real clock has already
    // slept in poll(); the simulated one jumps there.
    virtual void idle_until(std::int64_t deadline_ms) = 0;
    [[nodiscard]] virtual bool simulated() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() override;
    WallTime wall_time() override;
    void idle_until(std::int64_t) override {}
    bool simulated() const override { return false; }
};

// Time passes only when a wait would block, or when a test advances it.
class SimClock final : public Clock {
public:
    std::int64_t now_ms() override { return m_now_ms; }
    WallTime wall_time() override { return m_wall; }
    void idle_until(std::int64_t deadline_ms) override {
        if (deadline_ms > m_now_ms) m_now_ms = deadline_ms;
    }
    bool simulated() const override { return true; }
    void advance_ms(std::int64_t ms) { m_now_ms += ms; }
    void set_wall_time(const WallTime& t) { m_wall = t; }

private:
    std::int64_t m_now_ms = 1'000'000;
    WallTime m_wall{1991, 3, 14, 9, 26, 53};
};

// The clock in use (the system clock unless a test installed another; not owned).
[[nodiscard]] Clock& clock();
void set_clock(Clock* clock);

inline constexpr double k_ticks_per_second = 18.2;
// BIOS ticks since an arbitrary start, 18.2 a second.
[[nodiscard]] std::int64_t ticks();
[[nodiscard]] std::int64_t ticks_to_ms(std::int64_t ticks);
[[nodiscard]] std::int64_t ms_to_ticks(std::int64_t ms);

}  // namespace cfy::platform
