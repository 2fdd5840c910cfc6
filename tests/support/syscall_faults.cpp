/*
 * Makes a chosen system call fail on a chosen occasion by swapping the platform's tables of call
 * functions for wrappers. Each wrapper asks failing(), which counts the call and compares it with
 * what arm() set; it then returns -1 with the armed errno or passes the arguments on to the real
 * function. The tables are global, so the wrappers affect the whole process from construction
 * until the destructor puts the real functions back. One fault is armed at a time, and a new arm()
 * replaces the last.
 */
#include "tests/support/syscall_faults.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "platform/comm_syscalls.h"
#include "platform/dos_syscalls.h"

namespace cfy::test {

const char* syscall_name(SysCall call) {
    switch (call) {
    case SysCall::openat: return "openat";
    case SysCall::open_beneath: return "open_beneath";
    case SysCall::read: return "read";
    case SysCall::write: return "write";
    case SysCall::close: return "close";
    case SysCall::fsync: return "fsync";
    case SysCall::fchmod: return "fchmod";
    case SysCall::renameat: return "renameat";
    case SysCall::unlinkat: return "unlinkat";
    case SysCall::mkdirat: return "mkdirat";
    case SysCall::statvfs: return "statvfs";
    case SysCall::fstatat: return "fstatat";
    case SysCall::faccessat: return "faccessat";
    case SysCall::readlinkat: return "readlinkat";
    case SysCall::list_folder: return "list_folder";
    case SysCall::comm_read: return "comm_read";
    case SysCall::comm_write: return "comm_write";
    case SysCall::comm_send: return "comm_send";
    case SysCall::comm_poll: return "comm_poll";
    }
    // With no default case above, a compiler can warn about an enumerator that has no name; this
    // line serves values outside the enum.
    return "?";
}

std::string errno_name(int error) {
    switch (error) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    case EROFS: return "EROFS";
    case EINTR: return "EINTR";
    // An error without a name here is given as its decimal number.
    default: return std::to_string(error);
    }
}

SysCallFaults::SysCallFaults() {
    install_dos();
    install_comm();
}

// The wrappers hold this, so they must be out of both tables before the object goes.
SysCallFaults::~SysCallFaults() {
    platform::dos_syscalls() = platform::real_dos_syscalls();
    platform::comm_syscalls_reset();
}

void SysCallFaults::arm(SysCall call, int nth, int error) {
    m_target = call;
    // nth counts from now on, not from construction: with three reads already counted, arming the
    // 1st makes the 4th fail.
    m_nth = calls(call) + nth;
    m_error = error;
    m_fired = false;
}

bool SysCallFaults::failing(SysCall call) {
    // Counted even when nothing is armed or the call is about to fail, since arm() builds on these
    // totals.
    const int n = ++m_calls[static_cast<std::size_t>(call)];
    // m_nth is 0 until the first arm(). The test is for equality, so a fault strikes once and
    // later calls go through again.
    if (m_nth == 0 || call != m_target || n != m_nth) return false;
    m_fired = true;
    errno = m_error;
    return true;
}

void SysCallFaults::install_dos() {
    // Captured by value in each wrapper, so that none of them depends on this local after the
    // function returns.
    const platform::DosSysCalls real = platform::real_dos_syscalls();
    platform::DosSysCalls& s = platform::dos_syscalls();
    // Each wrapper fails before the real call, so the failed call did nothing; only a
    // close really closes, as the kernel frees the descriptor whatever close reports.
    s.openat = [this, real](int dir, const std::string& name, int flags, mode_t mode) {
        return failing(SysCall::openat) ? -1 : real.openat(dir, name, flags, mode);
    };
    s.open_beneath = [this, real](int dir, const std::string& path, int flags) {
        return failing(SysCall::open_beneath) ? -1 : real.open_beneath(dir, path, flags);
    };
    s.read = [this, real](int fd, void* buffer, std::size_t count) -> ssize_t {
        return failing(SysCall::read) ? -1 : real.read(fd, buffer, count);
    };
    s.write = [this, real](int fd, const void* buffer, std::size_t count) -> ssize_t {
        return failing(SysCall::write) ? -1 : real.write(fd, buffer, count);
    };
    s.close = [this, real](int fd) {
        const bool fail = failing(SysCall::close);
        // The real close may change errno, so the armed error is saved across it for the caller to
        // see.
        const int error = errno;
        const int result = real.close(fd);
        errno = error;
        return fail ? -1 : result;
    };
    s.fsync = [this, real](int fd) { return failing(SysCall::fsync) ? -1 : real.fsync(fd); };
    s.fchmod = [this, real](int fd, mode_t mode) { return failing(SysCall::fchmod) ? -1 : real.fchmod(fd, mode); };
    s.renameat = [this, real](int from_dir, const std::string& from, int to_dir, const std::string& to) {
        return failing(SysCall::renameat) ? -1 : real.renameat(from_dir, from, to_dir, to);
    };
    s.unlinkat = [this, real](int dir, const std::string& name) {
        return failing(SysCall::unlinkat) ? -1 : real.unlinkat(dir, name);
    };
    s.mkdirat = [this, real](int dir, const std::string& name, mode_t mode) {
        return failing(SysCall::mkdirat) ? -1 : real.mkdirat(dir, name, mode);
    };
    s.statvfs = [this, real](const std::string& path, struct statvfs& out) {
        return failing(SysCall::statvfs) ? -1 : real.statvfs(path, out);
    };
    // When the fault strikes, out is left as the caller passed it.
    s.fstatat = [this, real](int dir, const std::string& name, struct stat& out, int flags) {
        return failing(SysCall::fstatat) ? -1 : real.fstatat(dir, name, out, flags);
    };
    s.faccessat = [this, real](int dir, const std::string& name, int mode, int flags) {
        return failing(SysCall::faccessat) ? -1 : real.faccessat(dir, name, mode, flags);
    };
    s.readlinkat = [this, real](int dir, const std::string& name, std::string& target) {
        return failing(SysCall::readlinkat) ? -1 : real.readlinkat(dir, name, target);
    };
    s.list_folder = [this, real](int dir, std::vector<std::string>& names) {
        return failing(SysCall::list_folder) ? -1 : real.list_folder(dir, names);
    };
}

void SysCallFaults::install_comm() {
    // The reset comes first so that the copy below holds the real functions and not the wrappers
    // of an earlier object.
    platform::comm_syscalls_reset();
    // It must be a copy: the entries of the table are replaced below, and a wrapper that called
    // through the table would call itself.
    const platform::CommSyscalls real = platform::comm_syscalls();
    platform::CommSyscalls& s = platform::comm_syscalls();
    // The line's calls have their own SysCall values, so reads of files and reads of the line are
    // counted and armed apart.
    s.read = [this, real](int fd, void* buffer, std::size_t size) -> ssize_t {
        return failing(SysCall::comm_read) ? -1 : real.read(fd, buffer, size);
    };
    s.write = [this, real](int fd, const void* buffer, std::size_t size) -> ssize_t {
        return failing(SysCall::comm_write) ? -1 : real.write(fd, buffer, size);
    };
    s.send = [this, real](int fd, const void* buffer, std::size_t size) -> ssize_t {
        return failing(SysCall::comm_send) ? -1 : real.send(fd, buffer, size);
    };
    // The fault strikes before any waiting, so the caller gets its -1 at once whatever timeout_ms
    // is, and revents is not filled in.
    s.poll = [this, real](pollfd* fds, nfds_t count, int timeout_ms) {
        return failing(SysCall::comm_poll) ? -1 : real.poll(fds, count, timeout_ms);
    };
}

// Counts the entries of /proc/self/fd, or gives -1 when it cannot be opened. With just 0, 1 and 2
// open, the folder also lists the descriptor that opendir holds, so n is 4 and the result 3.
int open_descriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    ::closedir(dir);
    return n - 1;  // not the one that reads the folder
}

}  // namespace cfy::test
