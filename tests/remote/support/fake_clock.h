#pragma once

#include "remote/clock.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace cfyremote::test {

// A simulated clock: a wait first lets the scripted peer take its turn, and when there is
// still nothing to read the clock jumps to the wait's end, so time-outs cost no real time.
// When simulated time passes its limit the peer is told it is stuck (it then closes).
class FakeClock final : public Clock {
public:
    std::function<bool()> on_idle;  // the peer's turn; true when it did something
    std::function<void()> on_stuck;

    [[nodiscard]] std::int64_t now_ms() override { return m_now_ms; }

    [[nodiscard]] short wait_fd(int fd, short events, std::int64_t timeout_ms) override {
        for (;;) {
            if (const short ready = poll_now(fd, events)) return ready;
            if (!on_idle || !on_idle()) break;
        }
        m_now_ms += std::max<std::int64_t>(timeout_ms, 1);
        if (m_now_ms - m_start_ms > m_limit_ms && on_stuck) {
            on_stuck();
            on_stuck = nullptr;
        }
        return poll_now(fd, events);
    }

private:
    [[nodiscard]] static short poll_now(int fd, short events) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
    }

    static constexpr std::int64_t k_start_ms = 1'000'000;
    std::int64_t m_now_ms = k_start_ms;
    std::int64_t m_start_ms = k_start_ms;
    std::int64_t m_limit_ms = 6 * 3600 * 1000;
};

}  // namespace cfyremote::test
