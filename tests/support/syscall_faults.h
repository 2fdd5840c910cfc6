// Fault injection over the system-call tables of the DOS layer and of the serial port:
// every call is counted by its kind, and the n-th call of one chosen kind fails with a
// chosen errno, the way a disk fails (EIO, ENOSPC, EACCES, EROFS, EINTR) or a line does
// (EIO, EINTR). A sweep first runs a job clean to learn how many calls of each kind it
// makes, then once for each of them failing in turn.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>

namespace cfy::test {

enum class SysCall {
    openat,
    open_beneath,
    read,
    write,
    close,
    fsync,
    fchmod,
    renameat,
    unlinkat,
    mkdirat,
    statvfs,
    fstatat,
    faccessat,
    readlinkat,
    list_folder,
    // the serial port's
    comm_read,
    comm_write,
    comm_send,
    comm_poll,
};
inline constexpr std::size_t k_syscall_kinds = static_cast<std::size_t>(SysCall::comm_poll) + 1;
[[nodiscard]] const char* syscall_name(SysCall call);

// The errors a disk gives, in the order a sweep tries them.
inline constexpr std::array<int, 5> k_disk_errors = {EIO, ENOSPC, EACCES, EROFS, EINTR};
inline constexpr std::array<int, 2> k_line_errors = {EIO, EINTR};
[[nodiscard]] std::string errno_name(int error);

// Installs counting wrappers over the real calls of both tables for its lifetime; the
// real tables are back afterwards.
class SysCallFaults {
public:
    SysCallFaults();
    ~SysCallFaults();
    SysCallFaults(const SysCallFaults&) = delete;
    SysCallFaults& operator=(const SysCallFaults&) = delete;

    // The `nth` call of `call` from now on (1 the next one) fails with `error`; 0: none.
    void arm(SysCall call, int nth, int error);
    void disarm() { m_nth = 0; }
    [[nodiscard]] bool fired() const { return m_fired; }
    [[nodiscard]] int calls(SysCall call) const { return m_calls[static_cast<std::size_t>(call)]; }

private:
    void install_dos();
    void install_comm();
    // Counts the call; true when this one is to fail (errno is then set).
    bool failing(SysCall call);

    std::array<int, k_syscall_kinds> m_calls{};
    SysCall m_target = SysCall::openat;
    int m_nth = 0;  // as counted by m_calls of the target; 0 when disarmed
    int m_error = 0;
    bool m_fired = false;
};

// Open descriptors of this process, for a check that a run leaks none.
[[nodiscard]] int open_descriptors();

}  // namespace cfy::test
