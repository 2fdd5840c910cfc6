#include "platform/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cfy::platform {

namespace {

constexpr int k_flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

int open_once(const std::string& name, OwnFileMode mode, int& fd) {
    fd = ::open(name.c_str(), k_flags | O_CREAT | O_EXCL | (mode == OwnFileMode::append ? O_APPEND : 0), 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
    // There already: a link refuses O_NOFOLLOW; a pipe or device is refused once opened
    // (O_NONBLOCK keeps a pipe without reader from holding the open), before any write.
    fd = ::open(name.c_str(), k_flags | (mode == OwnFileMode::append ? O_APPEND : 0));
    // A pipe without a reader refuses a non-blocking open for writing.
    if (fd < 0) return errno == ENOENT ? EAGAIN : errno == ENXIO ? EINVAL : errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (st.st_nlink != 1) error = EMLINK;
    else if (mode == OwnFileMode::replace && ::ftruncate(fd, 0) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

}  // namespace

int open_own_file(const std::string& name, OwnFileMode mode, std::FILE*& out) {
    out = nullptr;
    int fd = -1;
    int error = open_once(name, mode, fd);
    // Removed between the two opens: once more, from the start.
    if (error == EAGAIN) error = open_once(name, mode, fd);
    if (error != 0) return error == EAGAIN ? ENOENT : error;
    // Writes wait for the disk as they always did.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out = ::fdopen(fd, mode == OwnFileMode::append ? "ab" : "wb");
    if (out == nullptr) {
        error = errno;
        ::close(fd);
    }
    return error;
}

std::string own_file_problem(int error) {
    switch (error) {
    case ELOOP: return "it is a link, which is not followed";
    case EMLINK: return "it has other names (hard links), which are not written through";
    case EINVAL: return "it is not a regular file";
    default: return std::strerror(error);
    }
}

}  // namespace cfy::platform
