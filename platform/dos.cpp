#include "platform/dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/dos_syscalls.h"
#include "platform/safe_text.h"
#include "platform/temp_files.h"

namespace cfy::platform {

namespace {

inline constexpr int k_dos_not_same_device = 17;
inline constexpr std::uint16_t k_first_handle = 5;

DosSysCalls& sys();

// A host handle, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) sys().close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool ok() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

struct OpenFile {
    int fd = -1;
    bool created = false;
    Fd folder;               // created files: the folder they are written in
    std::string temp_name;   // created files: where the data are written
    std::string final_name;  // created files: the name they take at close
};

struct DosModule {
    bool configured = false;
    std::vector<DriveMapping> drives;
    std::vector<std::string> problems;
    DosSysCalls sys = real_dos_syscalls();
    std::map<std::uint16_t, OpenFile> files;
    // Each drive's folder as dos_hold_drive_folders found it: a folder put in its place
    // later (a link swapped in by someone who can write its parent) is not the drive.
    struct Identity {
        dev_t device;
        ino_t inode;
    };
    std::map<int, Identity> folders;
};

DosModule& module() {
    static DosModule m;
    return m;
}

DosSysCalls& sys() { return module().sys; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_but_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A name that can stand in a DOS path at all: no separator, and nothing that a terminal
// or the log would have to show escaped (control characters, bytes that are not UTF-8,
// invisible format characters). The last name of a search pattern need be no more.
bool holdable(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    return name.find_first_of("/\\:") == std::string_view::npos && text_is_plain(name);
}

// A host name that a DOS path could address (a leading '.' only makes it hidden): no
// wildcard of the folder search, and no blank or dot at its end, which DOS never kept
// (so neither "." nor "..").
bool addressable(std::string_view name) {
    return holdable(name) && name.find_first_of("*?") == std::string_view::npos && name.back() != ' ' &&
           name.back() != '.';
}

void ensure_configured() {
    if (!module().configured) dos_configure_from_environment();
}

const DriveMapping* mapping(int drive) {
    ensure_configured();
    if (drive == 0) drive = dos_current_drive() + 1;
    for (const DriveMapping& m : module().drives)
        if (m.drive == drive) return &m;
    return nullptr;
}

std::string canonical(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(path, ec);
    return ec ? std::string() : p.string();
}

bool within(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty()) return false;
    if (root == "/") return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// An opened folder of a drive, reached name by name from the drive's own folder. Every
// name under a drive is looked up, opened, created, renamed or removed in such a folder,
// never through a path: a folder swapped for a link meanwhile cannot lead elsewhere.
struct Place {
    const DriveMapping* drive = nullptr;
    Fd root;            // the drive's folder
    Fd folder;          // the folder reached; not open while that is the drive's folder
    std::string below;  // the way from the drive's folder, as the links on it lead: "A/B"
    [[nodiscard]] int dir() const { return folder.ok() ? folder.get() : root.get(); }
};

// A way below the drive's folder, one name or relative path further.
std::string further(const std::string& below, const std::string& name) {
    return below.empty() ? name : below + "/" + name;
}

// The handle of the place's folder, for a created file that takes its name there at close.
Fd take_folder(Place& p) { return std::move(p.folder.ok() ? p.folder : p.root); }

// Where a link of the place leads, as a path below the drive's folder; false when it
// leads elsewhere or cannot be read.
bool link_below(const Place& p, const std::string& name, std::string& below) {
    std::string target;
    if (sys().readlinkat(p.dir(), name, target) != 0 || target.empty()) return false;
    if (target.front() != '/') {
        below = further(p.below, target);
        return true;
    }
    for (const std::string& home : {canonical(p.drive->host_path), p.drive->host_path}) {
        if (!within(home, target)) continue;
        std::string rest = target.substr(home.size());
        rest.erase(0, rest.find_first_not_of('/'));
        below = rest.empty() ? "." : rest;
        return true;
    }
    return false;
}

// Opens what a link of the place leads to, with `flags`, when every step of the way lies
// inside the drive's folder at the moment of opening; else -1 and EACCES. `way`, when
// given, becomes the path below the drive's folder that was opened.
Fd follow_link(const Place& p, const std::string& name, int flags, std::string* way = nullptr) {
    std::string below;
    Fd fd;
    if (link_below(p, name, below)) fd = Fd(sys().open_beneath(p.root.get(), below, flags | O_CLOEXEC));
    if (!fd.ok()) errno = EACCES;
    if (fd.ok() && way != nullptr) *way = std::move(below);
    return fd;
}

// Opens a name of the place. The host follows no link on the way; a link is followed here,
// only to what lies inside the drive's folder (and then gives `way`, as follow_link).
Fd open_in(const Place& p, const std::string& name, int flags, std::string* way = nullptr) {
    Fd fd(sys().openat(p.dir(), name, flags | O_NOFOLLOW | O_CLOEXEC, 0));
    // A link refuses O_NOFOLLOW with ELOOP, or with ENOTDIR where a folder is asked for.
    if (fd.ok() || (errno != ELOOP && errno != ENOTDIR)) return fd;
    const int why = errno;
    struct stat st {};
    if (sys().fstatat(p.dir(), name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return follow_link(p, name, flags, way);
    errno = why;
    return fd;
}

enum class HostKind { missing, folder, file, other };

struct HostEntry {
    HostKind kind = HostKind::missing;
    struct stat st {};
    Fd target;  // for a link inside the drive: what it leads to
};

// What a name of the place is. A link counts as what it leads to when that lies inside
// the drive's folder, else as a system file. When it is missing, errno says why.
HostEntry classify(const Place& p, const std::string& name) {
    HostEntry e;
    if (sys().fstatat(p.dir(), name, e.st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (S_ISLNK(e.st.st_mode)) {
        e.target = follow_link(p, name, O_PATH);
        if (!e.target.ok() || sys().fstatat(e.target.get(), "", e.st, AT_EMPTY_PATH) != 0) {
            e.kind = HostKind::other;
            return e;
        }
    }
    e.kind = S_ISDIR(e.st.st_mode) ? HostKind::folder : S_ISREG(e.st.st_mode) ? HostKind::file : HostKind::other;
    return e;
}

// Whether the entry may be written: the want of it is DOS's read-only attribute.
bool writable(const Place& p, const std::string& name, const HostEntry& e) {
    if (e.target.ok()) return sys().faccessat(e.target.get(), "", W_OK, AT_EMPTY_PATH) == 0;
    return sys().faccessat(p.dir(), name, W_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_error(int e) {
    switch (e) {
    case ENOENT: return k_dos_file_not_found;
    case ENOTDIR: return k_dos_path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return k_dos_access_denied;
    case EROFS: return k_dos_write_protect;
    case ENOSPC:
    case EDQUOT: return k_dos_disk_full;
    case EMFILE:
    case ENFILE: return k_dos_too_many_open_files;
    case EIO: return k_dos_read_fault;
    default: return k_dos_general_failure;
    }
}

int write_error(int e) {
    switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return k_dos_disk_full;
    case EROFS: return k_dos_write_protect;
    case EACCES:
    case EPERM: return k_dos_access_denied;
    default: return k_dos_write_fault;
    }
}

// A DOS path taken apart: its drive and its names, each checked.
struct DosPath {
    const DriveMapping* drive = nullptr;
    std::vector<std::string> names;
};

enum class LastName { name, pattern };

int split_path(std::string_view text, DosPath& out, LastName last = LastName::name) {
    int drive = 0;
    if (text.size() >= 2 && text[1] == ':') {
        const char letter = upper(text[0]);
        if (letter < 'A' || letter > 'Z') return k_dos_invalid_drive;
        drive = letter - 'A' + 1;
        text.remove_prefix(2);
    }
    out.drive = mapping(drive);
    if (out.drive == nullptr) return k_dos_invalid_drive;
    if (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    while (!text.empty()) {
        const std::size_t cut = text.find('\\');
        const std::string_view name = text.substr(0, cut);
        const bool pattern = last == LastName::pattern && cut == std::string_view::npos;
        if (!(pattern ? holdable(name) : dos_name_ok(name))) return k_dos_path_not_found;
        out.names.emplace_back(name);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
        if (text.empty()) return k_dos_path_not_found;  // a path may not end in '\'
    }
    return k_dos_ok;
}

// The host name in the place that a DOS name refers to: the same bytes, else the one name
// that differs from it in letter case alone. When several do and none has the same bytes,
// which is meant cannot be told: access denied.
int match_name(const Place& p, const std::string& name, std::string& host_name) {
    struct stat st {};
    if (sys().fstatat(p.dir(), name, st, AT_SYMLINK_NOFOLLOW) == 0) {
        host_name = name;
        return k_dos_ok;
    }
    std::vector<std::string> names;
    if (sys().list_folder(p.dir(), names) != 0) return k_dos_path_not_found;
    int found = 0;
    for (const std::string& n : names) {
        if (!same_but_case(n, name)) continue;
        host_name = n;
        ++found;
    }
    return found == 0 ? k_dos_file_not_found : found == 1 ? k_dos_ok : k_dos_access_denied;
}

// Whether an opened folder is the drive's folder, where the drive's folder is held.
bool same_drive_folder(const DriveMapping& drive, int fd) {
    const auto held = module().folders.find(drive.drive);
    if (held == module().folders.end()) return true;
    struct stat st {};
    return sys().fstatat(fd, "", st, AT_EMPTY_PATH) == 0 && held->second.device == st.st_dev &&
           held->second.inode == st.st_ino;
}

// Opens the drive's folder and, below it, the first `depth` folders of the path.
int walk(const DosPath& path, std::size_t depth, Place& place) {
    place.drive = path.drive;
    place.root = Fd(sys().openat(AT_FDCWD, path.drive->host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!place.root.ok() || !same_drive_folder(*path.drive, place.root.get())) return k_dos_path_not_found;
    for (std::size_t i = 0; i < depth; ++i) {
        std::string host_name;
        if (match_name(place, path.names[i], host_name) != k_dos_ok) return k_dos_path_not_found;
        // A folder reached through a link lies where the link leads: links inside it are
        // followed from there.
        std::string way = further(place.below, host_name);
        Fd next = open_in(place, host_name, O_RDONLY | O_DIRECTORY, &way);
        if (!next.ok()) return k_dos_path_not_found;
        place.folder = std::move(next);
        place.below = std::move(way);
    }
    return k_dos_ok;
}

// An existing regular file named by a DOS path: its opened folder, host name and entry.
int resolve_file(std::string_view text, Place& place, std::string& host_name, HostEntry& entry) {
    DosPath path;
    if (int e = split_path(text, path)) return e;
    if (path.names.empty()) return k_dos_file_not_found;
    if (int e = walk(path, path.names.size() - 1, place)) return e;
    if (int e = match_name(place, path.names.back(), host_name)) return e;
    entry = classify(place, host_name);
    switch (entry.kind) {
    case HostKind::file: return k_dos_ok;
    case HostKind::missing: return k_dos_file_not_found;
    default: return k_dos_access_denied;
    }
}

bool same_folder(const Place& a, const Place& b) {
    struct stat sa {};
    struct stat sb {};
    return sys().fstatat(a.dir(), "", sa, AT_EMPTY_PATH) == 0 && sys().fstatat(b.dir(), "", sb, AT_EMPTY_PATH) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Takes the file under a new handle; a file refused stays the caller's.
DosHandle add_handle(OpenFile& file) {
    DosModule& m = module();
    if (m.files.size() >= k_dos_max_open_files) return {k_dos_too_many_open_files, 0};
    std::uint16_t h = k_first_handle;
    while (m.files.count(h) != 0) ++h;
    m.files.emplace(h, std::move(file));
    return {k_dos_ok, h};
}

void drop_file(const OpenFile& f) {
    if (f.fd >= 0) sys().close(f.fd);
    if (f.created) sys().unlinkat(f.folder.get(), f.temp_name);
}

// DOS wildcard matching without regard to case; "*.*" matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    if (pattern.empty()) return name.empty();
    if (pattern.front() == '*') {
        for (std::size_t i = 0; i <= name.size(); ++i)
            if (wildcard_match(pattern.substr(1), name.substr(i))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern.front() != '?' && upper(pattern.front()) != upper(name.front())) return false;
    return wildcard_match(pattern.substr(1), name.substr(1));
}

std::uint32_t dos_size(off_t size) {
    return size < 0
               ? 0
               : static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), 0xFFFFFFFFu));
}

}  // namespace

DosSysCalls& dos_syscalls() { return sys(); }

namespace {

// One CFY_DRIVES item; an empty result names what is wrong with it.
std::string parse_item(std::string_view item, const std::string& current_dir, std::vector<DriveMapping>& drives) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return "expected LETTER=PATH";
    const std::string_view letter = trim(item.substr(0, eq));
    const std::string_view rest = item.substr(eq + 1);
    const std::size_t comma = rest.find(',');
    const std::string_view path = trim(rest.substr(0, comma));
    const std::string_view option = comma == std::string_view::npos ? std::string_view() : trim(rest.substr(comma + 1));
    const char l = letter.size() == 1 ? upper(letter[0]) : '\0';
    const int drive = (l >= 'A' && l <= 'Z') ? l - 'A' + 1 : 0;
    const bool removable = same_but_case(option, "removable");
    const bool network = same_but_case(option, "network");
    if (drive == 0) return "the drive must be one letter A to Z";
    if (path.empty()) return "no folder given";
    if (!option.empty() && !removable && !network) return "unknown option (removable or network)";
    if (removable && drive > 2) return "only A and B can be removable";
    if (std::any_of(drives.begin(), drives.end(), [&](const DriveMapping& d) { return d.drive == drive; }))
        return "the drive is given twice";
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(current_dir) / p;
    std::string host = p.lexically_normal().string();
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    drives.push_back({drive, host, removable ? DriveKind::removable : network ? DriveKind::network : DriveKind::fixed});
    return {};
}

std::string drive_letter(int drive) { return std::string(1, static_cast<char>('A' + drive - 1)); }

// Why the drive's folder cannot be used now, or "" when it can.
std::string folder_problem(const DriveMapping& m) {
    struct stat st {};
    if (sys().fstatat(AT_FDCWD, m.host_path, st, 0) != 0)
        return errno == ENOENT ? "does not exist" : std::string("cannot be used: ") + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    const auto seen = module().folders.find(m.drive);
    if (seen != module().folders.end() && (seen->second.device != st.st_dev || seen->second.inode != st.st_ino))
        return "has been replaced by another folder since Answer mode began";
    return {};
}

// Leaves out the drives whose folder cannot be used, each described in `problems`.
void drop_unusable_folders(DriveTableParse& table) {
    std::erase_if(table.drives, [&](const DriveMapping& m) {
        const std::string why = folder_problem(m);
        if (why.empty()) return false;
        const std::string item = drive_letter(m.drive) + "=" + m.host_path;
        table.problems.push_back(item + " " + why);
        return true;
    });
}

}  // namespace

DriveTableParse parse_drives(std::string_view text, const std::string& current_dir) {
    DriveTableParse out;
    bool any_item = false;
    for (int item_no = 1;; ++item_no) {
        const std::size_t cut = text.find(';');
        const std::string_view item = trim(text.substr(0, cut));
        if (!item.empty()) {
            any_item = true;
            const std::string why = parse_item(item, current_dir, out.drives);
            if (!why.empty())
                out.problems.push_back("CFY_DRIVES item " + std::to_string(item_no) + " \"" + std::string(item) +
                                       "\": " + why);
        }
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    if (!any_item)
        out.drives.push_back({3, std::filesystem::path(current_dir).lexically_normal().string(), DriveKind::fixed});
    std::sort(out.drives.begin(), out.drives.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.drive < b.drive; });
    return out;
}

void dos_set_drives(std::vector<DriveMapping> drives) {
    DosModule& m = module();
    for (const auto& [handle, file] : m.files) drop_file(file);
    m.files.clear();
    std::sort(drives.begin(), drives.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.drive < b.drive; });
    m.drives = std::move(drives);
    m.configured = true;
    m.folders.clear();
}

void dos_hold_drive_folders(bool hold) {
    ensure_configured();
    DosModule& m = module();
    m.folders.clear();
    if (!hold) return;
    for (const DriveMapping& d : m.drives) {
        struct stat st {};
        if (sys().fstatat(AT_FDCWD, d.host_path, st, 0) == 0 && S_ISDIR(st.st_mode))
            m.folders.emplace(d.drive, DosModule::Identity{st.st_dev, st.st_ino});
    }
}

std::vector<std::string> dos_configure_from_environment() {
    const char* text = std::getenv("CFY_DRIVES");
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    DriveTableParse parsed = parse_drives(text ? text : "", here);
    drop_unusable_folders(parsed);
    dos_set_drives(std::move(parsed.drives));
    module().problems = parsed.problems;
    for (const DriveMapping& m : module().drives) temp_remove_stale_below(m.host_path);
    return parsed.problems;
}

const std::vector<DriveMapping>& dos_drives() {
    ensure_configured();
    return module().drives;
}

const std::vector<std::string>& dos_drive_problems() { return module().problems; }

std::string dos_drive_problem(int drive) {
    const DriveMapping* m = mapping(drive);
    if (m == nullptr) return {};
    const std::string why = folder_problem(*m);
    if (why.empty()) return why;
    return "drive " + drive_letter(m->drive) + ": " + m->host_path + " " + why;
}

void dos_reset() {
    DosModule& m = module();
    for (const auto& [handle, file] : m.files) drop_file(file);
    m = DosModule{};
}

bool dos_name_ok(std::string_view name) { return addressable(name) && name.front() != '.'; }

DosValue dos_ioctl_removable(int drive) {
    const DriveMapping* m = mapping(drive);
    if (m == nullptr) return {k_dos_invalid_drive, 0};
    if (m->kind == DriveKind::network) return {k_dos_invalid_function, 0};
    return {k_dos_ok, static_cast<std::uint16_t>(m->kind == DriveKind::removable ? 0 : 1)};
}

DosValue dos_ioctl_logical_drive_map(int drive) {
    const DriveMapping* m = mapping(drive);
    if (m == nullptr) return {k_dos_invalid_drive, 0};
    if (m->kind == DriveKind::network) return {k_dos_invalid_function, 0};
    if (m->kind != DriveKind::removable) return {k_dos_ok, 0};
    int sharers = 0;
    int first = 0;
    for (const DriveMapping& other : module().drives) {
        if (other.kind == DriveKind::removable && other.host_path == m->host_path) {
            ++sharers;
            if (first == 0) first = other.drive;
        }
    }
    return {k_dos_ok, static_cast<std::uint16_t>(sharers > 1 ? first : 0)};
}

std::uint16_t bios_equipment_word() {
    ensure_configured();
    int diskettes = 0;
    for (const DriveMapping& m : module().drives)
        if (m.kind == DriveKind::removable) diskettes = std::max(diskettes, m.drive);
    if (diskettes == 0) return 0;
    return static_cast<std::uint16_t>(0x0001 | ((diskettes - 1) << 6));
}

DosFreeSpace dos_free_space(int drive) {
    const DriveMapping* m = mapping(drive);
    if (m == nullptr) return {};
    struct statvfs vfs {};
    if (sys().statvfs(m->host_path, vfs) != 0) return {};
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    const std::uint64_t total = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    const std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    constexpr std::uint64_t sector = 512;
    constexpr std::uint64_t most_clusters = 0xFFFF;
    std::uint64_t sectors_per_cluster = 1;
    while (sectors_per_cluster < 64 && total / (sector * sectors_per_cluster) > most_clusters) sectors_per_cluster *= 2;
    const std::uint64_t cluster = sector * sectors_per_cluster;
    DosFreeSpace out;
    out.sectors_per_cluster = static_cast<std::uint16_t>(sectors_per_cluster);
    out.bytes_per_sector = static_cast<std::uint16_t>(sector);
    out.total_clusters = static_cast<std::uint16_t>(std::min(total / cluster, most_clusters));
    out.available_clusters = static_cast<std::uint16_t>(std::min(available / cluster, most_clusters));
    return out;
}

int dos_current_drive() {
    ensure_configured();
    const auto& drives = module().drives;
    for (DriveKind kind : {DriveKind::fixed, DriveKind::network})
        for (const DriveMapping& m : drives)
            if (m.kind == kind) return m.drive - 1;
    return drives.empty() ? 2 : drives.front().drive - 1;
}

DosFolderText dos_current_folder(int drive) {
    if (mapping(drive) == nullptr) return {k_dos_invalid_drive, {}};
    return {k_dos_ok, {}};
}

int dos_find_first(std::string_view pattern, std::uint8_t attributes, DosFindData& dta) {
    dta.m_found.clear();
    dta.m_next = 0;
    DosPath path;
    if (int e = split_path(pattern, path, LastName::pattern)) return e;
    if (path.names.empty()) return k_dos_path_not_found;
    Place place;
    if (int e = walk(path, path.names.size() - 1, place)) return e;
    std::vector<std::string> names;
    if (sys().list_folder(place.dir(), names) != 0) return k_dos_path_not_found;
    std::sort(names.begin(), names.end());
    const std::string& wanted = path.names.back();
    const std::uint8_t filtered = k_attr_hidden | k_attr_system | k_attr_directory;
    auto keep = [&](std::uint8_t attr, const std::string& name) {
        return (attr & filtered & ~attributes) == 0 && wildcard_match(wanted, name);
    };
    if (path.names.size() > 1) {
        for (const char* dots : {".", ".."})
            if (keep(k_attr_directory, dots)) dta.m_found.push_back({k_attr_directory, 0, dots});
    }
    for (const std::string& name : names) {
        if (!addressable(name)) continue;
        const HostEntry e = classify(place, name);
        std::uint8_t attr = 0;
        std::uint32_t size = 0;
        switch (e.kind) {
        case HostKind::missing: continue;
        case HostKind::folder: attr = k_attr_directory; break;
        case HostKind::other: attr = k_attr_system; break;
        case HostKind::file:
            attr = k_attr_archive;
            if (!writable(place, name, e)) attr |= k_attr_read_only;
            size = dos_size(e.st.st_size);
            break;
        }
        if (name.front() == '.') attr |= k_attr_hidden;
        if (keep(attr, name)) dta.m_found.push_back({attr, size, name});
    }
    return dos_find_next(dta);
}

int dos_find_next(DosFindData& dta) {
    if (dta.m_next >= dta.m_found.size()) return k_dos_no_more_files;
    const DosFindData::Found& f = dta.m_found[dta.m_next++];
    dta.attribute = f.attribute;
    dta.size = f.size;
    dta.name = f.name;
    return k_dos_ok;
}

DosHandle dos_open(std::string_view text, int access_mode) {
    static constexpr int k_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access_mode < 0 || access_mode > 2) return {k_dos_invalid_function, 0};
    Place place;
    std::string name;
    HostEntry entry;
    if (int e = resolve_file(text, place, name, entry)) return {e, 0};
    // The name may have become something else since it was looked at: a pipe cannot hold
    // the open (O_NONBLOCK, of no effect on a file), and only a regular file is kept.
    Fd fd = open_in(place, name, k_flags[access_mode] | O_NONBLOCK | O_NOCTTY);
    if (!fd.ok()) return {open_error(errno), 0};
    struct stat st {};
    if (sys().fstatat(fd.get(), "", st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode)) return {k_dos_access_denied, 0};
    OpenFile file{fd.get(), false, {}, {}, {}};
    const DosHandle h = add_handle(file);
    if (h.error == k_dos_ok) (void)fd.release();
    return h;
}

DosHandle dos_create(std::string_view text, std::uint8_t /*attribute*/) {
    DosPath path;
    if (int e = split_path(text, path)) return {e, 0};
    if (path.names.empty()) return {k_dos_path_not_found, 0};
    Place place;
    if (int e = walk(path, path.names.size() - 1, place)) return {e, 0};
    std::string host_name = path.names.back();
    mode_t keep_mode = 0;
    std::string existing;
    const int match = match_name(place, path.names.back(), existing);
    if (match == k_dos_access_denied) return {k_dos_access_denied, 0};  // which file is meant cannot be told
    if (match == k_dos_ok) {
        const HostEntry e = classify(place, existing);
        // A file that cannot be looked at is not replaced blind: its protection is unknown.
        if (e.kind == HostKind::missing && errno != ENOENT) return {open_error(errno), 0};
        if (e.kind == HostKind::folder || e.kind == HostKind::other) return {k_dos_access_denied, 0};
        if (e.kind == HostKind::file) {
            if (!writable(place, existing, e)) return {errno == EROFS ? k_dos_write_protect : k_dos_access_denied, 0};
            keep_mode = e.st.st_mode & 07777;
        }
        host_name = existing;
    }
    temp_remove_stale(place.dir());
    TempFile temp;
    // A folder that may not be written is as protected as a locked disk.
    if (const int error = temp_create(place.dir(), 0666, temp); error != 0)
        return {error == EEXIST                     ? k_dos_access_denied
                : error == EACCES || error == EPERM ? k_dos_write_protect
                                                    : open_error(error),
                0};
    // The replacement is never open to more than the file it replaces.
    if (keep_mode != 0 && sys().fchmod(temp.fd, keep_mode) != 0) {
        const int error = write_error(errno);
        drop_file(OpenFile{temp.fd, true, take_folder(place), std::move(temp.name), {}});
        return {error, 0};
    }
    OpenFile file{temp.fd, true, take_folder(place), std::move(temp.name), host_name};
    const DosHandle h = add_handle(file);
    if (h.error != k_dos_ok) drop_file(file);
    return h;
}

DosCount dos_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    auto it = module().files.find(handle);
    if (it == module().files.end()) return {k_dos_invalid_handle, 0};
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = sys().read(it->second.fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno == EIO ? k_dos_read_fault : k_dos_general_failure, static_cast<std::uint16_t>(done)};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {k_dos_ok, static_cast<std::uint16_t>(done)};
}

DosCount dos_write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
    auto it = module().files.find(handle);
    if (it == module().files.end()) return {k_dos_invalid_handle, 0};
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = sys().write(it->second.fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {write_error(errno), static_cast<std::uint16_t>(done)};
        }
        // A write that makes no progress and names no cause: the disk has no room left.
        if (n == 0) return {k_dos_disk_full, static_cast<std::uint16_t>(done)};
        done += static_cast<std::size_t>(n);
    }
    return {k_dos_ok, static_cast<std::uint16_t>(done)};
}

int dos_close(std::uint16_t handle) {
    auto it = module().files.find(handle);
    if (it == module().files.end()) return k_dos_invalid_handle;
    OpenFile f = std::move(it->second);
    module().files.erase(it);
    if (!f.created) return sys().close(f.fd) == 0 ? k_dos_ok : write_error(errno);
    int error = k_dos_ok;
    if (sys().fsync(f.fd) != 0) error = write_error(errno);
    // Renamed while still open and locked, so that no program starting now takes it for
    // stale; once the data are on the disk the close has nothing left to fail on.
    if (error == k_dos_ok && sys().renameat(f.folder.get(), f.temp_name, f.folder.get(), f.final_name) != 0)
        error = write_error(errno);
    if (error != k_dos_ok) sys().unlinkat(f.folder.get(), f.temp_name);
    sys().close(f.fd);
    return error;
}

int dos_abandon(std::uint16_t handle) {
    auto it = module().files.find(handle);
    if (it == module().files.end()) return k_dos_invalid_handle;
    drop_file(it->second);
    module().files.erase(it);
    return k_dos_ok;
}

int dos_delete(std::string_view text) {
    Place place;
    std::string name;
    HostEntry entry;
    if (int e = resolve_file(text, place, name, entry)) return e;
    if (!writable(place, name, entry)) return k_dos_access_denied;
    return sys().unlinkat(place.dir(), name) == 0 ? k_dos_ok : write_error(errno);
}

int dos_rename(std::string_view from, std::string_view to) {
    Place source;
    std::string from_name;
    HostEntry entry;
    if (int e = resolve_file(from, source, from_name, entry)) return e;
    DosPath target;
    if (int e = split_path(to, target)) return e;
    if (target.drive != source.drive) return k_dos_not_same_device;
    if (target.names.empty()) return k_dos_path_not_found;
    Place place;
    if (int e = walk(target, target.names.size() - 1, place)) return e;
    std::string existing;
    // Only a change of letter case may name a file that exists: the file itself.
    const int match = match_name(place, target.names.back(), existing);
    if (match == k_dos_access_denied || (match == k_dos_ok && (existing != from_name || !same_folder(source, place))))
        return k_dos_access_denied;
    return sys().renameat(source.dir(), from_name, place.dir(), target.names.back()) == 0 ? k_dos_ok
                                                                                          : write_error(errno);
}

DosFolderMade dos_make_folder(std::string_view text) {
    DosPath path;
    if (int e = split_path(text, path)) return {e};
    if (path.names.empty()) return {k_dos_path_not_found};
    Place place;
    if (int e = walk(path, path.names.size() - 1, place)) return {e, false, false, errno};
    for (int tries = 0; tries < 2; ++tries) {
        std::string existing;
        const int match = match_name(place, path.names.back(), existing);
        if (match == k_dos_access_denied) return {k_dos_access_denied};
        if (match == k_dos_ok) {
            struct stat st {};
            if (sys().fstatat(place.dir(), existing, st, AT_SYMLINK_NOFOLLOW) != 0)
                return {open_error(errno), false, false, errno};
            if (S_ISLNK(st.st_mode)) return {k_dos_access_denied, false, true};
            return {S_ISDIR(st.st_mode) ? k_dos_ok : k_dos_access_denied, S_ISDIR(st.st_mode)};
        }
        int made = 0;
        // An interrupted call may have made the folder: the next look finds it there.
        do made = sys().mkdirat(place.dir(), path.names.back(), 0777);
        while (made != 0 && errno == EINTR);
        if (made == 0) return {};
        // Made meanwhile by someone else: looked at again.
        if (errno != EEXIST) return {write_error(errno), false, false, errno};
    }
    return {k_dos_access_denied};
}

bool dos_is_link(std::string_view text) {
    DosPath path;
    if (split_path(text, path) != k_dos_ok || path.names.empty()) return false;
    Place place;
    if (walk(path, path.names.size() - 1, place) != k_dos_ok) return false;
    std::string existing;
    if (match_name(place, path.names.back(), existing) != k_dos_ok) return false;
    struct stat st {};
    return sys().fstatat(place.dir(), existing, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

namespace {

bool is_host_folder(const std::filesystem::path& path) {
    struct stat st {};
    return sys().fstatat(AT_FDCWD, path.string(), st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool make_host_folder(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    int result = 0;
    // An interrupted call may have made the folder: the next one then finds it there.
    do result = sys().mkdirat(AT_FDCWD, path.string(), 0777);
    while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    const int failure = errno;
    if (failure == EEXIST && is_host_folder(path)) return true;
    error.assign(failure, std::system_category());
    return false;
}

bool make_host_folders(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    if (is_host_folder(path)) return true;
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !make_host_folders(parent, error)) return false;
    return make_host_folder(path, error);
}

}  // namespace cfy::platform
