// The host system calls under the DOS layer, as one replaceable table: tests swap single
// entries to make a disk full, write-protected or failing without needing such a disk.
// Every entry reports failure the POSIX way (-1 and errno).
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace cfy::platform {

struct DosSysCalls {
    std::function<int(const std::string& path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, void* buffer, std::size_t count)> read;
    std::function<ssize_t(int fd, const void* buffer, std::size_t count)> write;
    std::function<int(int fd)> close;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(const std::string& from, const std::string& to)> rename;
    std::function<int(const std::string& path)> unlink;
    std::function<int(const std::string& path, struct statvfs& out)> statvfs;
    std::function<int(const std::string& path, struct stat& out)> stat;
    std::function<int(const std::string& path, struct stat& out)> lstat;
    std::function<int(const std::string& path, int mode)> access;
    // The names in a folder, without "." and "..", in any order.
    std::function<int(const std::string& path, std::vector<std::string>& names)> list_folder;
};

// The table of the real calls.
[[nodiscard]] DosSysCalls real_dos_syscalls();
// The table in use; tests replace entries, dos_reset() restores the real ones.
[[nodiscard]] DosSysCalls& dos_syscalls();

}  // namespace cfy::platform
