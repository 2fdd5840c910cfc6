// `cfywin mount MOUNTPOINT`: the Macintosh's volumes as a folder of this machine, through
// the kernel's user-space file systems, until the folder is unmounted or a signal comes.
// The requests of the kernel are served one at a time on this one thread, from a poll()
// over the session's descriptor and the signal pipe.
#include <string>
#include <system_error>

#include "app/cli_command.h"

#if CFY_HAVE_FUSE
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "app/mount_tree.h"
#include "link/progress.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "xfer/conversion_status.h"
#endif

namespace cfy::app::cli {

namespace {

namespace fsys = std::filesystem;

#if CFY_HAVE_FUSE

using mount::MacTree;
using mount::NodeId;

// How long the kernel keeps a name before it asks again, in seconds. Attributes it asks
// for each time: they are in memory here, and a file's dates arrive with its details.
constexpr double k_kernel_names_s = 1.0;
constexpr double k_kernel_attributes_s = 0.0;
// How often a transfer under way looks whether the folder was unmounted.
constexpr std::int64_t k_mount_look_ms = 500;
constexpr int k_idle_poll_ms = 1000;

struct MountWatch {
    std::string mountpoint;  // as /proc/self/mountinfo spells it
    bool gone = false;
    std::int64_t looked_at = -1;
    bool quiet_library = false;  // the library's own complaints are expected (and not shown)
};

MountWatch& watch() {
    static MountWatch w;
    return w;
}

// The mount point as the kernel's table escapes it: space, tab, newline and backslash
// in octal.
std::string mountinfo_spelling(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool still_mounted(const std::string& spelling) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // The fifth field is the mount point.
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
        if (at == std::string::npos) continue;
        const std::size_t end = line.find(' ', at + 1);
        if (line.compare(at + 1, end - at - 1, spelling) == 0) return true;
    }
    return false;
}

// Whether the folder was unmounted (looked at no more often than every half second).
bool unmounted() {
    MountWatch& w = watch();
    const std::int64_t now = platform::clock().now_ms();
    if (!w.gone && (w.looked_at < 0 || now - w.looked_at >= k_mount_look_ms)) {
        w.looked_at = now;
        w.gone = !still_mounted(w.mountpoint);
    }
    return w.gone;
}

// A transfer stops at Ctrl+C, SIGTERM or SIGHUP, and when the folder is unmounted under it.
int mount_poll(int caller) {
    const int request = link::poll_Status(caller);
    return request != 0 ? request : (interrupted() || unmounted() ? 1 : 0);
}

// The library's messages as the program's errors, a line each.
void library_message(fuse_log_level level, const char* format, va_list args) {
    if (watch().quiet_library || level > FUSE_LOG_ERR) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    complain(trimmed(text));
}

MacTree& tree_of(fuse_req_t req) { return *static_cast<MacTree*>(fuse_req_userdata(req)); }

struct stat stat_of(const mount::Attributes& a) {
    struct stat st {};
    st.st_ino = a.id;
    st.st_mode = a.folder ? S_IFDIR | 0755 : S_IFREG | 0644;
    st.st_nlink = a.folder ? 2 : 1;
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    st.st_size = a.size;
    st.st_blksize = 4096;
    st.st_blocks = (a.size + 511) / 512;
    st.st_mtim.tv_sec = a.modified;
    st.st_ctim.tv_sec = a.modified;
    st.st_atim.tv_sec = a.modified;
    return st;
}

void reply_entry(fuse_req_t req, int error, const mount::Attributes& a) {
    if (error != 0) {
        fuse_reply_err(req, error);
        return;
    }
    fuse_entry_param e{};
    e.ino = a.id;
    e.attr = stat_of(a);
    e.attr_timeout = k_kernel_attributes_s;
    e.entry_timeout = k_kernel_names_s;
    fuse_reply_entry(req, &e);
}

void on_init(void*, fuse_conn_info* conn) {
    // O_TRUNC comes with the open, so that replacing a file needs no truncate.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    mount::Attributes a;
    const int error = tree_of(req).lookup(parent, name, a);
    reply_entry(req, error, a);
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    mount::Attributes a;
    if (const int error = tree_of(req).attributes(ino, a)) {
        fuse_reply_err(req, error);
        return;
    }
    const struct stat st = stat_of(a);
    fuse_reply_attr(req, &st, k_kernel_attributes_s);
}

// What the Macintosh program cannot do over the line: refused, nothing changed.
void on_setattr(fuse_req_t req, fuse_ino_t, struct stat*, int, fuse_file_info*) { fuse_reply_err(req, EPERM); }
void on_refused_name(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void on_mkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) { fuse_reply_err(req, EPERM); }
void on_mknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { fuse_reply_err(req, EPERM); }
void on_symlink(fuse_req_t req, const char*, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void on_rename(fuse_req_t req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned) {
    fuse_reply_err(req, EPERM);
}
void on_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void on_removexattr(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }

void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    std::vector<mount::Listed> entries;
    if (const int error = tree_of(req).list(ino, entries)) {
        fuse_reply_err(req, error);
        return;
    }
    entries.insert(entries.begin(), {{".", ino}, {"..", ino}});
    std::string buffer(size, '\0');
    std::size_t used = 0;
    for (std::size_t i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
        mount::Attributes a;
        (void)tree_of(req).attributes(entries[i].id, a);
        const struct stat st = stat_of(a);
        const std::size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].name.c_str(), &st,
                                                   static_cast<off_t>(i + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    const int access = fi->flags & O_ACCMODE;
    std::uint64_t handle = 0;
    if (const int error = tree_of(req).open(ino, access != O_RDONLY, (fi->flags & O_TRUNC) != 0, handle)) {
        fuse_reply_err(req, error);
        return;
    }
    fi->fh = handle;
    fuse_reply_open(req, fi);
}

void on_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    mount::Attributes a;
    std::uint64_t handle = 0;
    if (const int error = tree_of(req).create(parent, name, a, handle)) {
        fuse_reply_err(req, error);
        return;
    }
    fi->fh = handle;
    fuse_entry_param e{};
    e.ino = a.id;
    e.attr = stat_of(a);
    e.attr_timeout = k_kernel_attributes_s;
    e.entry_timeout = k_kernel_names_s;
    fuse_reply_create(req, &e, fi);
}

void on_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    std::string data;
    if (const int error = tree_of(req).read(fi->fh, offset, size, data)) {
        fuse_reply_err(req, error);
        return;
    }
    fuse_reply_buf(req, data.data(), data.size());
}

void on_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    if (const int error = tree_of(req).write(fi->fh, offset, std::string_view(data, size))) {
        fuse_reply_err(req, error);
        return;
    }
    fuse_reply_write(req, size);
}

// A close: a file written is stored now, and the store's result is the close's.
void on_flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { fuse_reply_err(req, tree_of(req).flush(fi->fh)); }

void on_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    tree_of(req).release(fi->fh);
    fuse_reply_err(req, 0);
}

void on_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(req, 0); }

void on_statfs(fuse_req_t req, fuse_ino_t ino) {
    std::uint64_t free = 0;
    if (const int error = tree_of(req).free_space(ino, free)) {
        fuse_reply_err(req, error);
        return;
    }
    struct statvfs st {};
    st.f_bsize = 512;
    st.f_frsize = 512;
    st.f_blocks = free / 512;
    st.f_bfree = free / 512;
    st.f_bavail = free / 512;
    st.f_namemax = fs::k_max_name;
    fuse_reply_statfs(req, &st);
}

// The attribute's value, or its size when the caller asks for that (size 0).
void reply_value(fuse_req_t req, int error, const std::string& value, size_t size) {
    if (error != 0) fuse_reply_err(req, error);
    else if (size == 0) fuse_reply_xattr(req, value.size());
    else if (size < value.size()) fuse_reply_err(req, ERANGE);
    else fuse_reply_buf(req, value.data(), value.size());
}

void on_getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
    std::string value;
    const int error = tree_of(req).attribute(ino, name, value);
    reply_value(req, error, value, size);
}

void on_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
    std::vector<std::string> names;
    const int error = tree_of(req).attribute_names(ino, names);
    std::string list;
    for (const std::string& n : names) list += n + '\0';
    reply_value(req, error, list, size);
}

void on_setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size, int) {
    fuse_reply_err(req, tree_of(req).set_attribute(ino, name, std::string_view(value, size)));
}

fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = on_init;
    ops.lookup = on_lookup;
    ops.getattr = on_getattr;
    ops.setattr = on_setattr;
    ops.mknod = on_mknod;
    ops.mkdir = on_mkdir;
    ops.unlink = on_refused_name;
    ops.rmdir = on_refused_name;
    ops.symlink = on_symlink;
    ops.rename = on_rename;
    ops.link = on_link;
    ops.open = on_open;
    ops.read = on_read;
    ops.write = on_write;
    ops.flush = on_flush;
    ops.release = on_release;
    ops.fsync = on_fsync;
    ops.readdir = on_readdir;
    ops.statfs = on_statfs;
    ops.setxattr = on_setxattr;
    ops.getxattr = on_getxattr;
    ops.listxattr = on_listxattr;
    ops.removexattr = on_removexattr;
    ops.create = on_create;
    return ops;
}

// The private cache: a folder of this run's own under $XDG_CACHE_HOME (or ~/.cache).
std::optional<fsys::path> make_cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fsys::path base = xdg != nullptr && xdg[0] == '/' ? fsys::path(xdg) : fsys::path(home ? home : "/tmp") / ".cache";
    base /= "crossferry";
    std::error_code error;
    fsys::create_directories(base, error);
    const fsys::path folder = base / ("mount-" + std::to_string(::getpid()));
    if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

// Serves the kernel's requests until the folder is unmounted or a signal comes.
void serve(fuse_session* session) {
    fuse_buf buffer{};
    pollfd fds[2] = {{fuse_session_fd(session), POLLIN, 0}, {platform::signal_wake_fd(), POLLIN, 0}};
    while (!fuse_session_exited(session) && !interrupted() && !watch().gone) {
        if (::poll(fds, 2, k_idle_poll_ms) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) platform::signal_wake_drain();
        // The kernel ends the session's descriptor once the folder is unmounted.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int received = fuse_session_receive_buf(session, &buffer);
        if (received == -EINTR || received == -EAGAIN) continue;
        if (received <= 0) break;
        fuse_session_process_buf(session, &buffer);
    }
    std::free(buffer.mem);
}

int mount_and_serve(const fsys::path& mountpoint, const fsys::path& cache) {
    MacTree tree(cache, static_cast<std::int64_t>(std::time(nullptr)));
    std::vector<std::string> words{"cfywin", "-o", "fsname=cfywin,subtype=cfywin,default_permissions"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_lowlevel_ops ops = operations();
    fuse_set_log_func(library_message);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &tree);
    fuse_opt_free_args(&args);
    if (session == nullptr || fuse_session_mount(session, mountpoint.c_str()) != 0) {
        if (session != nullptr) fuse_session_destroy(session);
        complain("mount: cannot mount on " + mountpoint.string() + " (is /dev/fuse there, and fusermount3?)");
        return k_exit_usage;
    }
    watch() = MountWatch{mountinfo_spelling(mountpoint.string()), false, -1, false};
    xfer::set_status_poll(mount_poll);
    say("The Macintosh is mounted on " + mountpoint.string() + "; fusermount3 -u " + mountpoint.string() +
        " unmounts it.");
    serve(session);
    // A folder unmounted already is not there to unmount: the library's complaint is not news.
    watch().quiet_library = unmounted();
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    tree.drop_cache();
    return k_exit_ok;
}

int run_mount(const CliCommand& command, const CliArgs& args) {
    std::error_code error;
    const fsys::path mountpoint = fsys::canonical(args.operands[0], error);
    if (error || !fsys::is_directory(mountpoint, error))
        return usage_error(command, "not a folder: " + args.operands[0]);
    const auto cache = make_cache_folder();
    if (!cache) return usage_error(command, "cannot make a cache folder under $XDG_CACHE_HOME or ~/.cache");
    int status = session_begin(command, args);
    if (status == k_exit_ok) {
        if (session_connect(*cache)) {
            status = mount_and_serve(mountpoint, *cache);
            // Ctrl+C, SIGTERM and SIGHUP are how a mount ends, not a failure.
            forget_interrupt();
            (void)session_end();
        } else {
            status = session_end();
        }
    }
    fsys::remove_all(*cache, error);
    return status;
}

#else

int run_mount(const CliCommand&, const CliArgs&) {
    complain("mount: this cfywin was built without mount support (libfuse3 was missing when it was built)");
    return k_exit_usage;
}

#endif

}  // namespace

const CliCommand k_mount_command{
    "mount",
    "MOUNTPOINT",
    "shows the Macintosh's volumes as a folder of this machine until it is unmounted",
    "  MOUNTPOINT           an empty folder of this machine; MOUNTPOINT/VOLUME/FOLDER/FILE\n"
    "                       are the Macintosh's; fusermount3 -u MOUNTPOINT (or Ctrl+C) ends it\n",
    0,
    1,
    1,
    run_mount,
};

}  // namespace cfy::app::cli
