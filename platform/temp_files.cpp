#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>

#include "platform/dos_syscalls.h"

namespace cfy::platform {

namespace {

constexpr std::string_view k_prefix = ".cfy-";
constexpr std::string_view k_suffix = ".tmp";
constexpr int k_create_attempts = 100;

struct TempFilesModule {
    unsigned counter = 0;  // the N of the next name
};

TempFilesModule& module() {
    static TempFilesModule m;
    return m;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `path` still names the regular file open as `fd`: a starting program may have
// removed it between its creation and its writer's lock.
bool still_named(int fd, const std::string& path) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && S_ISREG(open_file.st_mode) && dos_syscalls().lstat(path, named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Removes the file when its lock can be taken: no running program is writing it.
void remove_if_stale(const std::string& path) {
    DosSysCalls& sys = dos_syscalls();
    const int fd = sys.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path)) sys.unlink(path);
    sys.close(fd);
}

// Cleans one folder; the folders in it worth searching go to `below` when it is given.
void clean_folder(const std::filesystem::path& dir, std::deque<std::filesystem::path>* below) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_temp_name(name)) {
            remove_if_stale(it->path().string());
        } else if (below != nullptr && name.front() != '.') {
            // The program writes only where a DOS name leads: never into a hidden folder.
            std::error_code kind_ec;
            if (!it->is_symlink(kind_ec) && it->is_directory(kind_ec)) below->push_back(it->path());
        }
    }
}

// 0, or the errno value of a write that failed or stopped making progress.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = dos_syscalls().write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

int replace_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    DosSysCalls& sys = dos_syscalls();
    const std::filesystem::path target(path);
    TempFile temp;
    if (const int error = temp_create(target.has_parent_path() ? target.parent_path().string() : ".", mode, temp))
        return error;
    int error = write_all(temp.fd, bytes);
    if (error == 0 && sys.fsync(temp.fd) != 0) error = errno;
    if (error == 0 && sys.rename(temp.path, path) != 0) error = errno;
    if (error != 0) sys.unlink(temp.path);
    sys.close(temp.fd);
    return error;
}

bool is_temp_name(std::string_view name) {
    if (!name.starts_with(k_prefix) || !name.ends_with(k_suffix)) return false;
    const std::string_view middle = name.substr(k_prefix.size(), name.size() - k_prefix.size() - k_suffix.size());
    const std::size_t dash = middle.find('-');
    return dash != std::string_view::npos && all_digits(middle.substr(0, dash)) && all_digits(middle.substr(dash + 1));
}

int temp_create(const std::string& dir, mode_t mode, TempFile& out) {
    DosSysCalls& sys = dos_syscalls();
    const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (int attempt = 0; attempt < k_create_attempts; ++attempt) {
        const std::string path = folder + std::string(k_prefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(++module().counter) + std::string(k_suffix);
        const int fd = sys.open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // Held by a starting program that takes it for stale: not ours to write, take another.
        // A file system without locks leaves it unlocked, and the starting programs with it.
        const bool held_elsewhere = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held_elsewhere && still_named(fd, path)) {
            out = TempFile{fd, path};
            return 0;
        }
        sys.close(fd);
    }
    return EEXIST;
}

void temp_remove_stale(const std::string& dir) { clean_folder(dir, nullptr); }

void temp_remove_stale_below(const std::string& root) {
    std::deque<std::filesystem::path> folders{root};
    for (int searched = 0; !folders.empty() && searched < k_stale_scan_folders; ++searched) {
        const std::filesystem::path dir = std::move(folders.front());
        folders.pop_front();
        clean_folder(dir, &folders);
    }
}

}  // namespace cfy::platform
