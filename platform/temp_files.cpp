#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <vector>

#include "platform/dos_syscalls.h"

namespace cfy::platform {

namespace {

constexpr std::string_view k_prefix = ".cfy-";
constexpr std::string_view k_suffix = ".tmp";
constexpr int k_create_attempts = 100;
constexpr int k_folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct TempFilesModule {
    unsigned counter = 0;  // the N of the next name
};

TempFilesModule& module() {
    static TempFilesModule m;
    return m;
}

// An opened folder, closed at the end of its scope.
class Folder {
public:
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder() {
        if (m_fd >= 0) dos_syscalls().close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` in `dir` still is the regular file open as `fd`: a starting program may
// have removed it between its creation and its writer's lock.
bool still_named(int fd, int dir, const std::string& name) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && S_ISREG(open_file.st_mode) &&
           dos_syscalls().fstatat(dir, name, named, AT_SYMLINK_NOFOLLOW) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// Removes the file when its lock can be taken: no running program is writing it.
void remove_if_stale(int dir, const std::string& name) {
    DosSysCalls& sys = dos_syscalls();
    const int fd = sys.openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, dir, name)) sys.unlinkat(dir, name);
    sys.close(fd);
}

// Cleans one folder; the folders in it worth searching go to `below` (as paths below
// the tree's root, `at` being this folder's) when it is given.
void clean_folder(int dir, const std::string& at, std::deque<std::string>* below) {
    DosSysCalls& sys = dos_syscalls();
    std::vector<std::string> names;
    if (sys.list_folder(dir, names) != 0) return;
    for (const std::string& name : names) {
        if (is_temp_name(name)) {
            remove_if_stale(dir, name);
        } else if (below != nullptr && name.front() != '.') {
            // The program writes only where a DOS name leads: never into a hidden folder.
            struct stat st {};
            if (sys.fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                below->push_back(at.empty() ? name : at + "/" + name);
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

bool is_temp_name(std::string_view name) {
    if (!name.starts_with(k_prefix) || !name.ends_with(k_suffix)) return false;
    const std::string_view middle = name.substr(k_prefix.size(), name.size() - k_prefix.size() - k_suffix.size());
    const std::size_t dash = middle.find('-');
    return dash != std::string_view::npos && all_digits(middle.substr(0, dash)) && all_digits(middle.substr(dash + 1));
}

int temp_create(int dir, mode_t mode, TempFile& out) {
    DosSysCalls& sys = dos_syscalls();
    for (int attempt = 0; attempt < k_create_attempts; ++attempt) {
        const std::string name = std::string(k_prefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(++module().counter) + std::string(k_suffix);
        const int fd = sys.openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // Held by a starting program that takes it for stale: not ours to write, take another.
        // A file system without locks leaves it unlocked, and the starting programs with it.
        const bool held_elsewhere = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held_elsewhere && still_named(fd, dir, name)) {
            out = TempFile{fd, name};
            return 0;
        }
        // The name carries this program's number: unless another program holds it, it is ours.
        if (!held_elsewhere) sys.unlinkat(dir, name);
        sys.close(fd);
    }
    return EEXIST;
}

int replace_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    DosSysCalls& sys = dos_syscalls();
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    const Folder folder(
        sys.openat(AT_FDCWD, target.has_parent_path() ? target.parent_path().string() : ".", k_folder_flags, 0));
    if (!folder.ok()) return errno;
    // A link of that name is refused rather than replaced: it is not the program's file.
    struct stat st {};
    if (sys.fstatat(folder.get(), name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    TempFile temp;
    if (const int error = temp_create(folder.get(), mode, temp)) return error;
    int error = write_all(temp.fd, bytes);
    if (error == 0 && sys.fsync(temp.fd) != 0) error = errno;
    if (error == 0 && sys.renameat(folder.get(), temp.name, folder.get(), name) != 0) error = errno;
    if (error != 0) sys.unlinkat(folder.get(), temp.name);
    sys.close(temp.fd);
    return error;
}

void temp_remove_stale(int dir) { clean_folder(dir, {}, nullptr); }

void temp_remove_stale(const std::string& dir_path) {
    const Folder dir(dos_syscalls().openat(AT_FDCWD, dir_path, k_folder_flags, 0));
    if (dir.ok()) temp_remove_stale(dir.get());
}

void temp_remove_stale_below(const std::string& root) {
    DosSysCalls& sys = dos_syscalls();
    const Folder top(sys.openat(AT_FDCWD, root, k_folder_flags, 0));
    if (!top.ok()) return;
    std::deque<std::string> folders{std::string()};
    for (int searched = 0; !folders.empty() && searched < k_stale_scan_folders; ++searched) {
        const std::string at = std::move(folders.front());
        folders.pop_front();
        // Each folder is opened beneath the root, so a folder swapped for a link leads nowhere else.
        const Folder dir(at.empty() ? sys.openat(top.get(), ".", k_folder_flags, 0)
                                    : sys.open_beneath(top.get(), at, k_folder_flags));
        if (dir.ok()) clean_folder(dir.get(), at, &folders);
    }
}

}  // namespace cfy::platform
