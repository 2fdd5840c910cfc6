#include "platform/dos_syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace cfy::platform {

namespace {

// The C library offers no wrapper for openat2; a kernel without it answers ENOSYS, and
// then no link is followed at all.
int open_beneath(int dir, const std::string& path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

int readlinkat(int dir, const std::string& name, std::string& target) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    // Some file systems report no length for their links: then a path's most.
    target.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX);
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return -1;
    // A link that grew since it was measured is taken as unreadable rather than cut short.
    if (static_cast<std::size_t>(n) == target.size()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    target.resize(static_cast<std::size_t>(n));
    return 0;
}

int list_folder(int folder, std::vector<std::string>& names) {
    // A handle of its own, so that reading it moves no other handle's position.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return -1;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace

DosSysCalls real_dos_syscalls() {
    DosSysCalls s;
    s.openat = [](int dir, const std::string& name, int flags, mode_t mode) {
        return ::openat(dir, name.c_str(), flags, mode);
    };
    s.open_beneath = open_beneath;
    s.read = [](int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); };
    s.write = [](int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); };
    s.close = [](int fd) { return ::close(fd); };
    s.fsync = [](int fd) { return ::fsync(fd); };
    s.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    s.renameat = [](int from_dir, const std::string& from, int to_dir, const std::string& to) {
        return ::renameat(from_dir, from.c_str(), to_dir, to.c_str());
    };
    s.unlinkat = [](int dir, const std::string& name) { return ::unlinkat(dir, name.c_str(), 0); };
    s.mkdirat = [](int dir, const std::string& name, mode_t mode) { return ::mkdirat(dir, name.c_str(), mode); };
    s.statvfs = [](const std::string& path, struct statvfs& out) { return ::statvfs(path.c_str(), &out); };
    s.fstatat = [](int dir, const std::string& name, struct stat& out, int flags) {
        return ::fstatat(dir, name.c_str(), &out, flags);
    };
    s.faccessat = [](int dir, const std::string& name, int mode, int flags) {
        return ::faccessat(dir, name.c_str(), mode, flags);
    };
    s.readlinkat = readlinkat;
    s.list_folder = list_folder;
    return s;
}

}  // namespace cfy::platform
