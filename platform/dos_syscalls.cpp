#include "platform/dos_syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cfy::platform {

namespace {

int list_folder(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return -1;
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
    s.open = [](const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); };
    s.read = [](int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); };
    s.write = [](int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); };
    s.close = [](int fd) { return ::close(fd); };
    s.fsync = [](int fd) { return ::fsync(fd); };
    s.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    s.rename = [](const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); };
    s.unlink = [](const std::string& path) { return ::unlink(path.c_str()); };
    s.statvfs = [](const std::string& path, struct statvfs& out) { return ::statvfs(path.c_str(), &out); };
    s.stat = [](const std::string& path, struct stat& out) { return ::stat(path.c_str(), &out); };
    s.lstat = [](const std::string& path, struct stat& out) { return ::lstat(path.c_str(), &out); };
    s.access = [](const std::string& path, int mode) { return ::access(path.c_str(), mode); };
    s.list_folder = list_folder;
    return s;
}

}  // namespace cfy::platform
