#include "remote/clock.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace cfyremote {

std::int64_t SystemClock::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

short SystemClock::wait_fd(int fd, short events, std::int64_t timeout_ms) {
    const std::int64_t deadline = now_ms() + std::max<std::int64_t>(timeout_ms, 0);
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left = std::clamp<std::int64_t>(deadline - now_ms(), 0, 1'000'000'000);
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

short FasterClock::wait_fd(int fd, short events, std::int64_t timeout_ms) {
    // A wait of any length still waits a little: a time-out is never a spin.
    const std::int64_t real_ms = timeout_ms <= 0 ? 0 : std::max<std::int64_t>(timeout_ms / m_scale, 1);
    return m_inner.wait_fd(fd, events, real_ms);
}

}  // namespace cfyremote
