// The host system calls under the DOS layer, as one replaceable table: tests swap single
// entries to make a disk full, write-protected or failing without needing such a disk.
// Every entry reports failure the POSIX way (-1 and errno).
//
// Names under a drive are reached only from opened folders (the `dir` handles): each call
// takes one name inside an opened folder, so a folder swapped for a link while it is in use
// cannot lead a call out of the drive.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace cfy::platform {

struct DosSysCalls {
    // `dir` may be AT_FDCWD for the drives' own folders.
    std::function<int(int dir, const std::string& name, int flags, mode_t mode)> openat;
    // Opens a relative path whose resolution, links included, may not leave `dir` (-1 and
    // EXDEV when it would).
    std::function<int(int dir, const std::string& path, int flags)> open_beneath;
    std::function<ssize_t(int fd, void* buffer, std::size_t count)> read;
    std::function<ssize_t(int fd, const void* buffer, std::size_t count)> write;
    std::function<int(int fd)> close;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int from_dir, const std::string& from, int to_dir, const std::string& to)> renameat;
    std::function<int(int dir, const std::string& name)> unlinkat;
    std::function<int(int dir, const std::string& name, mode_t mode)> mkdirat;
    std::function<int(const std::string& path, struct statvfs& out)> statvfs;
    // An empty name with AT_EMPTY_PATH stands for `dir` itself.
    std::function<int(int dir, const std::string& name, struct stat& out, int flags)> fstatat;
    std::function<int(int dir, const std::string& name, int mode, int flags)> faccessat;
    std::function<int(int dir, const std::string& name, std::string& target)> readlinkat;
    // The names in an opened folder, without "." and "..", in any order.
    std::function<int(int dir, std::vector<std::string>& names)> list_folder;
};

// The table of the real calls.
[[nodiscard]] DosSysCalls real_dos_syscalls();
// The table in use; tests replace entries, dos_reset() restores the real ones.
[[nodiscard]] DosSysCalls& dos_syscalls();

}  // namespace cfy::platform
