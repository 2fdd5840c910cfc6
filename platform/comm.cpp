/*
 * Chooses the back end for a device string and provides the plain timed sleep. comm_open goes to
 * the replacement opener if one is set, and otherwise to a TCP or tty port. The opener and the
 * table of system calls sit in one module record, so replacing either affects later calls
 * throughout the program.
 */
#include "platform/comm.h"
#include "platform/comm_syscalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/comm_tcp.h"
#include "platform/comm_tty.h"
#include "platform/signals.h"

namespace cfy::platform {

namespace {

CommSyscalls real_syscalls() {
    return CommSyscalls{
        [](const char* path, int flags) { return ::open(path, flags); },
        [](int fd, void* b, std::size_t n) { return ::read(fd, b, n); },
        [](int fd, const void* b, std::size_t n) { return ::write(fd, b, n); },
        [](int fd, const void* b, std::size_t n) { return ::send(fd, b, n, MSG_NOSIGNAL); },
        [](pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); },
        [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
    };
}

struct CommModule {
    CommSyscalls syscalls = real_syscalls();
    CommOpener opener;
};

CommModule& module() {
    static CommModule m;
    return m;
}

OpenResult open_device(const std::string& device) {
    TcpAddress address;
    // TCP is tried first. A malformed "tcp:" string then fails the validity check, which keeps it
    // from being opened as a file path.
    if (parse_tcp_device(device, address)) return TcpPort::open(address);
    if (!comm_device_valid(device)) return {nullptr, k_comm_bad_device, "not a device path or tcp:HOST:PORT"};
    return TtyPort::open(device);
}

}  // namespace

OpenResult comm_open(const std::string& device) {
    const CommOpener& opener = module().opener;
    // An empty opener counts as none, which is how the real one is restored.
    return opener ? opener(device) : open_device(device);
}

void set_comm_opener(CommOpener opener) { module().opener = std::move(opener); }

bool comm_device_valid(const std::string& device) {
    if (device.empty()) return false;
    if (device.compare(0, 4, "tcp:") == 0) {
        TcpAddress address;
        return parse_tcp_device(device, address);
    }
    return true;
}

std::string comm_device_for_port(int port) {
    if (port < 1 || port > 4) port = 1;
    const char* set = std::getenv(cformat("CFY_COM%d", {port}).c_str());
    // A variable that is set but empty is treated like an unset one. Port 2 then gives /dev/ttyS1,
    // as the device numbers start at 0.
    if (set && *set) return set;
    return cformat("/dev/ttyS%d", {port - 1});
}

CommSyscalls& comm_syscalls() { return module().syscalls; }
void comm_syscalls_reset() { module().syscalls = real_syscalls(); }

void comm_sleep_until(std::int64_t deadline_ms) {
    Clock& c = clock();
    // The clock is read again each round, so a sleep cut short continues for just the time that
    // remains.
    for (std::int64_t now = c.now_ms(); now < deadline_ms; now = c.now_ms()) {
        // poll takes an int, so a very distant deadline is waited for in several pieces.
        const int timeout = static_cast<int>(std::min<std::int64_t>(deadline_ms - now, INT_MAX));
        if (c.simulated()) {
            // A simulated clock jumps to the deadline instead of sleeping, and the loop test then
            // ends the wait.
            c.idle_until(deadline_ms);
            continue;
        }
        // A termination signal wakes the sleep, which then goes on: the kit hands it on.
        pollfd wake{signal_wake_fd(), POLLIN, 0};
        // Without a wake descriptor poll watches nothing and serves as a plain timer.
        const nfds_t count = wake.fd >= 0 ? 1 : 0;
        const int n = comm_syscalls().poll(count ? &wake : nullptr, count, timeout);
        // Left undrained, the descriptor would stay readable and each further poll would return at
        // once.
        if (n > 0) signal_wake_drain();
        if (n < 0 && errno != EINTR) {
            // The replaceable poll refused to wait: sleep by other means rather than spin.
            timespec t{timeout / 1000, (timeout % 1000) * 1'000'000L};
            ::nanosleep(&t, nullptr);
        }
    }
}

}  // namespace cfy::platform
