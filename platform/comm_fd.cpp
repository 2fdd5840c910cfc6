/*
 * Gives descriptor-based ports their reading, waiting and closing, and turns errno values from a
 * failed open into result codes and readable reasons. Each wait also watches the signal wake
 * descriptor when there is one, so a signal can interrupt a quiet line.
 */
#include "platform/comm_fd.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/signals.h"

namespace cfy::platform {

FdPort::~FdPort() {
    // The port owns the descriptor. A derived destructor runs before this one and can still use
    // it.
    if (m_fd >= 0) ::close(m_fd);
}

ssize_t FdPort::os_read(std::uint8_t* buffer, std::size_t size) { return comm_syscalls().read(m_fd, buffer, size); }

int FdPort::os_wait(short events, int timeout_ms) {
    // A termination signal wakes the wait, which then goes on: the kit hands it on.
    std::array<pollfd, 2> p{pollfd{m_fd, events, 0}, pollfd{signal_wake_fd(), POLLIN, 0}};
    const nfds_t count = p[1].fd >= 0 ? 2 : 1;
    const int n = comm_syscalls().poll(p.data(), count, timeout_ms);
    if (n <= 0) return n;
    if (count == 2 && (p[1].revents & POLLIN)) {
        signal_wake_drain();
        // Only the signal woke the poll, so the caller gets 0 as after a time-out, possibly before
        // the time is up.
        if (p[0].revents == 0) return 0;
    }
    return p[0].revents ? p[0].revents : events;
}

int comm_open_code(int error) {
    switch (error) {
    case EBUSY:
    case EWOULDBLOCK:
    case EACCES:
    case EPERM: return k_comm_unavailable;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOTTY:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH: return k_comm_no_hardware;
    case EINVAL: return k_comm_bad_speed;
    default: return k_comm_failed;
    }
}

OpenResult comm_open_failure(int error) {
    std::string reason;
    switch (error) {
    case EBUSY:
    // A non-blocking flock reports a lock held elsewhere as EWOULDBLOCK.
    case EWOULDBLOCK: reason = "locked by another program"; break;
    case EACCES:
    case EPERM:
        reason =
            std::string(std::strerror(error)) + " (your user needs access to the device, usually the dialout group)";
        break;
    default: reason = std::strerror(error); break;
    }
    return {nullptr, comm_open_code(error), reason};
}

}  // namespace cfy::platform
