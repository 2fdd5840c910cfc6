#pragma once

#include <cstdint>

namespace cfyremote {

// Protocol time-outs count ticks of the PC timer, 18.2 a second.
[[nodiscard]] constexpr std::int64_t ticks_to_ms(std::int64_t ticks) { return ticks * 10000 / 182; }

// Time and the wait on a descriptor in one interface, so that tests can run a simulated
// clock that advances whenever a wait would block.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::int64_t now_ms() = 0;
    // Blocks until fd reports one of events (or a hang-up or error) or timeout_ms passes.
    // Returns the poll() revents; 0 means the time ran out.
    [[nodiscard]] virtual short wait_fd(int fd, short events, std::int64_t timeout_ms) = 0;
};

// The monotonic clock and a real poll(). Once stop signals are taken, a wait throws
// LinkDown (stopped) when one has come.
class SystemClock final : public Clock {
public:
    [[nodiscard]] std::int64_t now_ms() override;
    [[nodiscard]] short wait_fd(int fd, short events, std::int64_t timeout_ms) override;
};

// From now on SIGTERM, SIGINT and SIGHUP do not end the process at once: they are let in
// only during a wait, which then unwinds, so that a half-received file is removed and the
// line closed before the program ends.
void take_stop_signals();
// The stop signal that came, or 0.
[[nodiscard]] int stop_signal();
// Ends the process by the stop signal that came, as it would have without take_stop_signals.
[[noreturn]] void end_by_stop_signal();

// Another clock run `scale` times faster: every time-out passes in 1/scale of its real
// time. Test runs over a noisy line use it so that the protocol's waits of several
// seconds do not add up to minutes; what goes over the line stays the same.
class FasterClock final : public Clock {
public:
    FasterClock(Clock& inner, int scale) : m_inner(inner), m_scale(scale) {}
    [[nodiscard]] std::int64_t now_ms() override { return m_inner.now_ms() * m_scale; }
    [[nodiscard]] short wait_fd(int fd, short events, std::int64_t timeout_ms) override;

private:
    Clock& m_inner;
    std::int64_t m_scale = 1;
};

}  // namespace cfyremote
