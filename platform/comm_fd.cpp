#include "platform/comm_fd.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace cfy::platform {

FdPort::~FdPort() {
    if (m_fd >= 0) ::close(m_fd);
}

ssize_t FdPort::os_read(std::uint8_t* buffer, std::size_t size) { return comm_syscalls().read(m_fd, buffer, size); }

int FdPort::os_wait(short events, int timeout_ms) {
    pollfd p{m_fd, events, 0};
    const int n = comm_syscalls().poll(&p, 1, timeout_ms);
    return n > 0 ? (p.revents ? p.revents : events) : n;
}

int comm_open_code(int error) {
    switch (error) {
    case EBUSY:
    case EWOULDBLOCK:
    case EACCES:
    case EPERM:
        return k_comm_unavailable;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOTTY:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return k_comm_no_hardware;
    case EINVAL:
        return k_comm_bad_speed;
    default:
        return k_comm_failed;
    }
}

OpenResult comm_open_failure(int error) {
    std::string reason;
    switch (error) {
    case EBUSY:
    case EWOULDBLOCK: reason = "locked by another program"; break;
    case EACCES:
    case EPERM:
        reason = std::string(std::strerror(error)) + " (your user needs access to the device, usually the dialout group)";
        break;
    default: reason = std::strerror(error); break;
    }
    return {nullptr, comm_open_code(error), reason};
}

}  // namespace cfy::platform
