// The system calls under the device back ends, replaceable by tests that simulate a dead
// line or failing writes.
#pragma once

#include <cstddef>
#include <functional>

#include <poll.h>
#include <sys/types.h>

namespace cfy::platform {

// Restored by comm_syscalls_reset().
struct CommSyscalls {
    std::function<int(const char* path, int flags)> open;  // devices
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    std::function<ssize_t(int fd, const void* buffer, std::size_t size)> write;  // ttys
    std::function<ssize_t(int fd, const void* buffer, std::size_t size)> send;   // sockets
    std::function<int(pollfd* fds, nfds_t count, int timeout_ms)> poll;
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;  // ttys: driver settings
};
[[nodiscard]] CommSyscalls& comm_syscalls();
void comm_syscalls_reset();

}  // namespace cfy::platform
