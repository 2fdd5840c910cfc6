/*
 * Turns a termination signal into a stored number and a byte in a pipe. on_signal() stores the
 * number before it writes, so code woken by the byte finds it through signal_pending() or
 * signal_take(). The two wake-pipe functions at the end keep no state and serve any handler that
 * has to wake a poll().
 */
#include "platform/signals.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace cfy::platform {

namespace {

constexpr std::array<int, 3> k_signals = {SIGTERM, SIGINT, SIGHUP};

struct SignalsModule {
    int read_fd = -1;
    int write_fd = -1;
    std::array<struct sigaction, 3> previous{};
};

SignalsModule& module() {
    static SignalsModule m;
    return m;
}

// Written by the handler, read by the one thread.
volatile std::sig_atomic_t g_pending = 0;

void on_signal(int signal) {
    const int saved = errno;
    // One number is kept: SIGINT followed by SIGTERM before a signal_take() gives SIGTERM.
    g_pending = signal;
    const char byte = 1;
    if (module().write_fd >= 0) (void)!::write(module().write_fd, &byte, 1);
    errno = saved;
}

}  // namespace

void signals_install() {
    SignalsModule& m = module();
    // A second installation would save on_signal() itself as the previous action, and uninstalling
    // could not restore the real one.
    if (m.read_fd >= 0 || !open_wake_pipe(m.read_fd, m.write_fd)) return;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < k_signals.size(); ++i) ::sigaction(k_signals[i], &sa, &m.previous[i]);
}

void signals_uninstall() {
    SignalsModule& m = module();
    if (m.read_fd < 0) return;
    // Restored before the pipe closes, while on_signal() can still run.
    for (std::size_t i = 0; i < k_signals.size(); ++i) ::sigaction(k_signals[i], &m.previous[i], nullptr);
    ::close(m.read_fd);
    ::close(m.write_fd);
    m = SignalsModule{};
    g_pending = 0;
}

int signal_wake_fd() { return module().read_fd; }

void signal_wake_drain() { drain_wake_pipe(module().read_fd); }

int signal_pending() { return g_pending; }

int signal_take() {
    const int signal = g_pending;
    g_pending = 0;
    return signal;
}

bool open_wake_pipe(int& read_fd, int& write_fd) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // If the ends could block, a full pipe would halt the handler and an empty one the loop in
    // drain_wake_pipe().
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_fd = fds[0];
    write_fd = fds[1];
    return true;
}

void drain_wake_pipe(int read_fd) {
    char buffer[64];
    // Ends when the empty pipe makes read() fail; a descriptor of -1 reads nothing.
    while (read_fd >= 0 && ::read(read_fd, buffer, sizeof buffer) > 0) {}
}

}  // namespace cfy::platform
