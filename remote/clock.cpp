#include "remote/clock.h"

#include "remote/link_down.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace cfyremote {

namespace {

constexpr int k_stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The stop signals between their handler and the waits: the one that came, and the signal
// mask of a wait, which lets in the stop signals that are blocked everywhere else.
struct StopState {
    volatile std::sig_atomic_t signal = 0;
    bool taken = false;
    sigset_t wait_mask{};
};

StopState g_stop;

void note_stop_signal(int sig) { g_stop.signal = sig; }

}  // namespace

std::int64_t SystemClock::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The stop signals get in only inside ppoll(), so one that comes just before a wait
// cannot leave that wait to run its whole time-out.
short SystemClock::wait_fd(int fd, short events, std::int64_t timeout_ms) {
    const std::int64_t deadline = now_ms() + std::max<std::int64_t>(timeout_ms, 0);
    for (;;) {
        if (g_stop.signal != 0) throw LinkDown(LinkDownReason::stopped, "stopped by a signal");
        pollfd p{fd, events, 0};
        const auto left = std::clamp<std::int64_t>(deadline - now_ms(), 0, 1'000'000'000);
        const timespec limit{static_cast<std::time_t>(left / 1000), static_cast<long>(left % 1000 * 1'000'000)};
        const int n = ::ppoll(&p, 1, &limit, g_stop.taken ? &g_stop.wait_mask : nullptr);
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

void take_stop_signals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int sig : k_stop_signals) {
        struct sigaction before {};
        // One that whoever started the program ignores (nohup, a background job) stays so.
        if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        sigaddset(&blocked, sig);
        ::sigaction(sig, &action, nullptr);
    }
    ::sigprocmask(SIG_BLOCK, &blocked, &g_stop.wait_mask);
    for (const int sig : k_stop_signals) sigdelset(&g_stop.wait_mask, sig);
    g_stop.taken = true;
}

int stop_signal() { return g_stop.signal; }

void end_by_stop_signal() {
    const int sig = g_stop.signal;
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // pending while blocked, and fatal once let in
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, sig);
    ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    std::_Exit(128 + sig);
}

short FasterClock::wait_fd(int fd, short events, std::int64_t timeout_ms) {
    // A wait of any length still waits a little: a time-out is never a spin.
    const std::int64_t real_ms = timeout_ms <= 0 ? 0 : std::max<std::int64_t>(timeout_ms / m_scale, 1);
    return m_inner.wait_fd(fd, events, real_ms);
}

}  // namespace cfyremote
