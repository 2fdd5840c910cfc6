/*
 * Carries a command through its session with the Macintosh and supplies the steps commands share:
 * opening folders on either side, finding a free name and moving one file. session_begin resets
 * the state and installs the hooks, session_connect starts the link, and session_end takes
 * everything down and yields the exit status, also after a failed connect. The folder steps fill
 * the left (PC) and right (Macintosh) requests, whose catalogues the naming and moving steps then
 * use. Along the way note_failure keeps the first error, while a signal sets a latched flag that
 * the transfer poll and can_go_on consult.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/cli_command.h"
#include "app/install.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/comport.h"
#include "link/link_screen.h"
#include "link/progress.h"
#include "link/transfer_meter.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/kit/model.h"
#include "platform/safe_text.h"
#include "platform/signals.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_engine.h"

namespace cfy::app::cli {

namespace {

namespace fsys = std::filesystem;

constexpr int k_bad_settings_text = 509;
constexpr int k_pc_drive = 3;  // C:, the PC side's folder of the moment
// Bounds the walk over the volumes should the remote never come back to one already seen.
constexpr int k_most_volumes = 64;
using core::k_disconnected;
// Codes in this range become the program's exit status, and 255 is the largest a process can
// return.
constexpr int k_first_error = 101;
constexpr int k_last_error = 255;
constexpr std::size_t k_mac_binary_header = 128;
constexpr std::size_t k_mac_binary_name_max = 63;
constexpr std::size_t k_password_file_bytes = 256;  // the longest first line of a password file

// There is one of these for the process; session_begin replaces it whole, so nothing carries over
// from an earlier session.
struct SessionState {
    bool quiet = false;
    bool progress_shown = false;  // standard error is a terminal and not --quiet
    bool connected = false;
    bool interrupted = false;
    // 0 means that nothing has failed yet.
    int first_failure_code = 0;
    bool progress_on_screen = false;  // a progress line stands on standard error
    std::int64_t moved = 0;           // bytes of the file in motion so far
};

SessionState& state() {
    static SessionState s;
    return s;
}

// Latches a signal that arrived (Ctrl+C, or SIGTERM or SIGHUP); true once one has.
bool take_interrupt() {
    if (platform::signal_pending() != 0) {
        (void)platform::signal_take();
        // Taking the signal clears it as pending, so the flag below is what remembers it until
        // forget_interrupt or a new session.
        state().interrupted = true;
    }
    return state().interrupted;
}

// A signal is the Stop of the status screens: the wait under way ends with 105. A later
// one changes nothing, so the stop removes the partial file rather than leaving it.
void on_signal(int) {
    state().interrupted = true;
    link::link_status().general_Status = link::StopRequest::stop;
}

// The kit without a screen: a box is an error on standard error, and a question or
// dialog answers itself as Esc does, since nobody is there to answer it.
class CommandLineBackend final : public kit::Backend {
public:
    void pump(int timeout_ms) override {
        // A zero timeout or no open dialog leaves nothing to answer. Otherwise the topmost dialog
        // gets the cancel, one for each call, so nested dialogs close from the top down.
        if (timeout_ms == 0 || kit::modal_depth() == 0) return;
        const auto& stack = kit::dialog_stack();
        if (!stack.empty()) kit::input_dialog_event(stack.back()->id, kit::k_event_cancel, {});
    }
    void beep() override {}
    void redraw() override {}
    int text_width(std::string_view text) override { return static_cast<int>(text.size()); }
    void terminated() override {}
    void box_shown(int, const std::string& text) override {
        std::fprintf(stderr, "cfywin: %s\n", platform::safe_text(text).c_str());
    }
};

// The kit keeps a pointer to this object between session_begin and session_end, hence the static
// lifetime.
CommandLineBackend& backend() {
    static CommandLineBackend b;
    return b;
}

// The status screen's figures of the file in motion, as one line that rewrites itself.
void watch_progress(const link::TransferMeter& meter) {
    SessionState& s = state();
    // The count is kept before the test for a terminal, because move_file reports it even when no
    // progress line is drawn.
    s.moved = meter.done;
    if (!s.progress_shown) return;
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", link::meter_figures(meter).c_str());
    s.progress_on_screen = true;
}

// While the link starts: the device and the try, rewritten in place on a terminal, said
// once on a pipe or a file.
void show_connecting(int attempt, int tries) {
    SessionState& s = state();
    if (s.quiet) return;
    const std::string device = platform::safe_text(link::comport_device(core::settings().port));
    if (s.progress_shown) {
        std::fprintf(stderr, "\rconnecting on %s, try %d of %d\x1b[K", device.c_str(), attempt, tries);
        s.progress_on_screen = true;
    } else if (attempt == 1) {
        std::fprintf(stderr, "cfywin: connecting on %s, up to %d tries\n", device.c_str(), tries);
    }
}

// Has to run before other text goes to standard error, or that text would continue on the progress
// line. When no line stands there it prints nothing, so it can be called freely.
void end_progress_line() {
    SessionState& s = state();
    if (s.progress_on_screen) std::fprintf(stderr, "\r\x1b[K");
    s.progress_on_screen = false;
}

int poll_stop(int caller) {
    // A request from the link's own status goes first and keeps its value; only without one does a
    // latched signal ask for the stop, as 1.
    const int request = link::poll_Status(caller);
    return request != 0 ? request : (interrupted() ? 1 : 0);
}

std::string trimmed_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

constexpr const char* k_ports_to_give = "COM1 to COM4, a device path, a pty or tcp:HOST:PORT";

// COM and digits, in any letter case: a port by its number, whether or not there is one.
bool names_a_com_port(const std::string& port) {
    if (port.size() < 4 || (port.compare(0, 3, "COM") != 0 && port.compare(0, 3, "com") != 0)) return false;
    return std::all_of(port.begin() + 3, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int apply_port(const CliCommand& command, const std::string& port) {
    core::Settings& settings = core::settings();
    if (names_a_com_port(port)) {
        // COM0, COM5 or COM10 is refused here instead of being tried as a device path. COM3 passes
        // and gives port 3.
        if (port.size() != 4 || port[3] < '1' || port[3] > '4')
            return usage_error(command,
                               "--port: " + platform::safe_text(port) + " is not a port; give " + k_ports_to_give);
        settings.port = static_cast<std::int16_t>(port[3] - '0');
        return k_exit_ok;
    }
    if (!platform::comm_device_valid(port))
        return usage_error(command, "--port: no such port " + platform::safe_text(port) + "; give " + k_ports_to_give);
    // COM1 stands for the named device for this run.
    link::comport_name_device(port);
    settings.port = 1;
    return k_exit_ok;
}

// The speed holds for this run only: nothing of it goes into the settings.
int apply_speed(const CliCommand& command, const std::string& speed) {
    const int baud = link::run_speed_from_text(speed);
    // 0 is the answer for a text that names none of the speeds.
    if (baud == 0)
        return usage_error(command,
                           "--speed: " + platform::safe_text(speed) + " is not one of " + link::k_run_speeds_text);
    link::comport_state().run_baud = baud;
    return k_exit_ok;
}

// The first line of a password file: a regular file only, opened without waiting (a pipe
// nobody writes cannot hold the program) and read no further than the longest line taken.
int apply_password_file(const CliCommand& command, const std::string& file) {
    const std::string shown = platform::safe_text(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return usage_error(command, "--password-file: cannot read " + shown + ": " + std::strerror(errno));
    // The check is made on the open descriptor rather than the path, so the file examined is the
    // very one that is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return usage_error(command, "--password-file: " + shown + " is not a regular file");
    }
    // One byte more than the limit, to tell a full line from one too long: 256 bytes without a
    // line end pass, and a 257th shows that the line goes on.
    std::string text(k_password_file_bytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A signal that interrupts the read is no end of file, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unread rest of the buffer, whose zero bytes would otherwise become part of the
    // password.
    text.resize(got);
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos ? got > k_password_file_bytes : end > k_password_file_bytes)
        return usage_error(command, "--password-file: the first line of " + shown + " is longer than " +
                                        std::to_string(k_password_file_bytes) + " bytes");
    // Only a warning: the password is still taken. Mode 0644 brings it up, 0600 does not.
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::fprintf(stderr, "cfywin %s: warning: %s can be read by others (mode %s); chmod 600 it\n",
                     std::string(command.name).c_str(), shown.c_str(), mode);
    }
    // An empty file or an empty first line sets an empty password.
    core::settings().set_password(trimmed_line(text));
    return k_exit_ok;
}

// Runs after the settings are loaded, so an option wins over the file. The first option refused
// ends it, and the later ones are not looked at.
int apply_overrides(const CliCommand& command, const CliArgs& args, bool have_settings_file) {
    if (!args.port.empty()) {
        // Without --port, either a settings file or a CFY_COM1 that is set and not empty is enough
        // to go on.
        if (const int status = apply_port(command, args.port)) return status;
    } else if (const char* com1 = std::getenv("CFY_COM1"); !have_settings_file && (com1 == nullptr || *com1 == 0)) {
        // The built-in COM1 is a guess: the user has not named any port.
        return usage_error(command, std::string("no port: give --port (") + k_ports_to_give + "), or make " +
                                        core::k_settings_file + " with File > Set Defaults");
    }
    if (!args.speed.empty())
        if (const int status = apply_speed(command, args.speed)) return status;
    if (!args.password_file.empty())
        if (const int status = apply_password_file(command, args.password_file)) return status;
    return k_exit_ok;
}

// An unwinding value that is no error number (a restart of the link, 0) reads as the
// link having gone.
int error_number(int code) { return code >= k_first_error && code <= k_last_error ? code : k_disconnected; }

// Reads four bytes with the highest first: 00 00 01 02 gives 258. The bytes are widened to
// unsigned before the shift, so a high bit in the first does not overflow an int.
std::uint32_t get32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// A CRC of 16 bits with polynomial 0x1021, starting from 0 and taking the high bit first. For the
// single byte 01 the register holds 0x0100, reaches 0x8000 after seven shifts, and the eighth
// gives 0x1021.
std::uint16_t header_crc(const std::uint8_t* bytes, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string seconds_text(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

// ---- the session

int session_begin(const CliCommand& command, const CliArgs& args) {
    SessionState& s = state();
    // From here to apply_overrides the order matters: the defaults come first, the settings file
    // goes over them, and the options of the command line go over both.
    s = SessionState{};
    s.quiet = args.quiet;
    s.progress_shown = !args.quiet && ::isatty(STDERR_FILENO) == 1;
    core::settings_defaults();
    // A speed given in an earlier session must not hold for this one.
    link::comport_state().run_baud = 0;
    if (const int error = core::settings_load(core::k_settings_file); error != 0) {
        const std::string text = cformat(core::getString(k_bad_settings_text), {core::k_settings_file, error});
        std::fprintf(stderr, "cfywin %s: %s\n", std::string(command.name).c_str(), text.c_str());
        return k_exit_usage;
    }
    // Tells apply_overrides whether the port was the user's choice or only the built-in default.
    const bool have_settings_file = fsys::exists(core::k_settings_file);
    if (const int status = apply_overrides(command, args, have_settings_file)) return status;
    // Set after the load, so a mode from the settings file does not count here.
    core::settings().mode = core::k_mode_control;
    // The hooks go in only after the last check that can fail. A caller that gets a nonzero status
    // can therefore return without calling session_end.
    kit::set_backend(&backend());
    install_program();
    link::link_screen().count_link_try = show_connecting;
    trace_from_environment();
    platform::signals_install();
    kit::kit_on_signal(on_signal);
    xfer::set_status_poll(poll_stop);
    xfer::set_progress_watcher(watch_progress);
    return k_exit_ok;
}

bool session_connect(const fsys::path& pc_folder) {
    std::error_code error;
    // The PC side sees this one folder as its drive C:. It is made absolute, so a relative path
    // such as "." is resolved here.
    platform::dos_set_drives({{k_pc_drive, fsys::absolute(pc_folder, error).string(), platform::DriveKind::fixed}});
    const bool opened = xfer::open_connection();
    end_progress_line();
    if (opened) {
        state().connected = true;
        return true;
    }
    // The Macintosh side's error is preferred, and the PC side's serves when the first is 0. If
    // both are 0, note_failure records a lost link.
    const int code = xfer::right_request().fsError != 0 ? xfer::right_request().fsError : xfer::left_request().fsError;
    // A signal outranks the error it probably caused: the attempt counts as cancelled.
    note_failure(take_interrupt() ? core::k_cancelled : code);
    return false;
}

// Closes the link while the hooks are still in place, then removes them. What it returns is the
// command's exit status.
int session_end() {
    SessionState& s = state();
    if (s.connected) xfer::close_connection();
    s.connected = false;
    appl_cleanup();
    xfer::set_progress_watcher(nullptr);
    xfer::set_status_poll(nullptr);
    kit::set_backend(nullptr);
    kit::kit_on_signal(nullptr);
    // The pending signal is read before the handling is uninstalled, so one that came during the
    // close still counts.
    const bool stopped = take_interrupt();
    platform::signals_uninstall();
    // A stop by signal decides the exit status even if another failure was noted before it.
    if (stopped) {
        std::fprintf(stderr, "cfywin: stopped at your request\n");
        return core::k_cancelled;
    }
    return s.first_failure_code;
}

void note_failure(int code) {
    SessionState& s = state();
    // Later failures often follow from the first, so only that one is kept. A code outside 101 to
    // 255, 0 included, is stored as a lost link.
    if (s.first_failure_code == 0) s.first_failure_code = error_number(code);
}

int first_failure() { return state().first_failure_code; }

bool interrupted() { return take_interrupt(); }

// Any signal still pending is taken first; otherwise it would set the flag again at the next look.
// The stop asked of the link is withdrawn as well, so that the close is not cut short by it.
void forget_interrupt() {
    (void)take_interrupt();
    state().interrupted = false;
    link::link_status().general_Status = link::StopRequest::none;
}

bool can_go_on() {
    const fs::RemoteFsState& remote = fs::remotefs_state();
    // A file that failed by itself leaves the line up and the work goes on; a link error or a
    // latched signal ends it.
    return !interrupted() && remote.line_up && remote.linkError == 0;
}

void say(const std::string& text) {
    if (!state().quiet) std::printf("%s\n", platform::safe_text(text).c_str());
    // Flushed each time, so that on a pipe these lines keep their order with the messages on
    // standard error.
    std::fflush(stdout);
}

// Errors are printed under --quiet too, and they also go to the log.
void complain(const std::string& text) {
    std::fprintf(stderr, "cfywin: %s\n", platform::safe_text(text).c_str());
    diag::log_line(text, diag::k_log_event);
}

// ---- the remote's folders

std::optional<std::vector<std::string>> split_mac_path(std::string_view path) {
    // "Disk:Docs" gives Disk and Docs, and "Disk:" gives Disk alone. "Disk:Docs:", "Disk::Docs"
    // and the empty path each leave an empty part and are refused.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        parts.emplace_back(path.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // "Volume:" is the volume's root.
    if (parts.size() == 2 && parts.back().empty()) parts.pop_back();
    // A list that is returned has at least one part and no empty ones, which open_remote_folder
    // relies on when it reads parts[0].
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) return std::nullopt;
    return parts;
}

namespace {

// Whether the remote's current volume is one of those seen: the next-volume request
// wraps round (or stays) at the last one. Two disks may have one name and one root id:
// the volume number tells them apart.
bool volume_seen(const std::vector<fs::FileEntry>& seen, const fs::FileEntry& volume) {
    return std::any_of(seen.begin(), seen.end(), [&](const fs::FileEntry& v) {
        return v.volume == volume.volume && v.id == volume.id && v.name == volume.name;
    });
}

// Steps through the volumes from the current one until `found` says stop or they repeat;
// the volumes seen, in order. A failed request is noted and ends the walk (its code in
// `error`).
template <typename Found>
std::vector<fs::FileEntry> walk_volumes(Found found, int& error) {
    std::vector<fs::FileEntry> seen;
    error = 0;
    fs::FsRequest& right = xfer::right_request();
    // With volumes A and B and A current, A and B are recorded, the next step comes back to A, and
    // the walk ends. With one volume the first step already repeats.
    while (!right.path.empty() && !volume_seen(seen, *right.path.first()) && seen.size() < k_most_volumes) {
        seen.push_back(*right.path.first());
        // Stopping before the next request leaves the remote on the volume found, where
        // open_remote_folder expects it.
        if (found(*right.path.first())) break;
        right.op = fs::FS_NEXT_VOLUME;
        if (!xfer::runRightRequest()) {
            error = right.fsError;
            note_failure(error);
            break;
        }
    }
    return seen;
}

}  // namespace

std::vector<fs::FileEntry> remote_volumes() {
    int error = 0;
    // The error is not passed on because the walk has already noted it; the volumes seen up to
    // then are still returned.
    return walk_volumes([](const fs::FileEntry&) { return false; }, error);
}

int open_remote_folder(const std::vector<std::string>& parts) {
    fs::FsRequest& right = xfer::right_request();
    int error = 0;
    (void)walk_volumes([&](const fs::FileEntry& volume) { return fs::same_name(volume.name, parts[0]); }, error);
    if (error != 0) return error;
    // The walk also ends when the volumes repeat, so the one now current need not be the one asked
    // for and is compared once more.
    if (right.path.empty() || !fs::same_name(right.path.first()->name, parts[0])) {
        complain("no volume " + parts[0] + " on the Macintosh");
        note_failure(core::k_invalid_folder);
        return core::k_invalid_folder;
    }
    // The volume's entry carries the id of its root folder, and entering that fills the catalogue
    // the first folder name is looked up in.
    if (const int error = enter_remote_folder(right.path.first()->id)) return error;
    // Each name is sought in the catalogue the step before has filled. "Disk:Docs:Old" enters the
    // root, then Docs, then Old, and the catalogue ends as that of Old.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const fs::FileEntry* folder = fs::findByName(right.catalogue, parts[i]);
        if (folder == nullptr || folder->kind != fs::KIND_FOLDER) {
            complain("no folder " + parts[i] + " on the Macintosh");
            note_failure(core::k_invalid_folder);
            return core::k_invalid_folder;
        }
        if (const int error = enter_remote_folder(folder->id)) return error;
    }
    return 0;
}

// Needs the volume of the folder to be the current one. On success the right catalogue holds the
// entries of the folder; a failure is noted here, so callers need only return.
int enter_remote_folder(std::int32_t id) {
    fs::FsRequest& right = xfer::right_request();
    right.op = fs::FS_OPEN_FOLDER;
    right.arg = id;
    if (xfer::runRightRequest()) return 0;
    note_failure(right.fsError);
    return right.fsError;
}

std::vector<fs::FileEntry> catalogue_of(const fs::FsRequest& request) {
    // A copy, so that a caller's loop does not depend on lists that the next folder request
    // replaces.
    return {request.catalogue.begin(), request.catalogue.end()};
}

// ---- the PC's folders

int open_local_folder(const fsys::path& folder) {
    // Makes another folder the PC's drive C: and opens it. Pointers into the left catalogue from
    // before this call no longer hold.
    fs::FsRequest& left = xfer::left_request();
    left.op = fs::FS_CLOSE;
    (void)xfer::runLeftRequest();
    left.clear_lists();  // the close keeps the volumes, which are of the drives replaced here
    std::error_code error;
    platform::dos_set_drives({{k_pc_drive, fsys::absolute(folder, error).string(), platform::DriveKind::fixed}});
    left.op = fs::FS_OPEN;
    if (!xfer::runLeftRequest()) {
        note_failure(left.fsError);
        return left.fsError;
    }
    left.catalogueTail = left.catalogue.first();
    return 0;
}

// Unlike open_local_folder this keeps the drives: it reopens the folder that stands as C: and goes
// down from there, one name of below at a time. An empty list stays at the top.
int open_pc_folder(const std::vector<std::string>& below) {
    fs::FsRequest& left = xfer::left_request();
    left.op = fs::FS_CLOSE;
    (void)xfer::runLeftRequest();
    left.clear_lists();
    left.op = fs::FS_OPEN;
    if (!xfer::runLeftRequest()) {
        note_failure(left.fsError);
        return left.fsError;
    }
    for (const std::string& name : below) {
        const fs::FileEntry* folder = xfer::find_exact_name(left.catalogue, name);
        // The folders were named earlier and the disk may have changed since, so each is looked up
        // and its kind checked again.
        if (folder == nullptr || folder->kind != fs::KIND_FOLDER) {
            complain("the PC folder " + name + " has gone or is no longer a folder");
            note_failure(core::k_invalid_folder);
            return core::k_invalid_folder;
        }
        left.op = fs::FS_OPEN_FOLDER;
        left.arg = folder->id;
        if (!xfer::runLeftRequest()) {
            note_failure(left.fsError);
            return left.fsError;
        }
    }
    left.catalogueTail = left.catalogue.first();
    return 0;
}

// The folders docs and old with the name a.txt give C:\docs\old\a.txt; with no folders it is
// C:\a.txt.
std::string pc_dos_path(const std::vector<std::string>& below, const std::string& name) {
    std::string path = "C:";
    for (const std::string& folder : below) path += "\\" + folder;
    return path + "\\" + name;
}

// ---- names

bool name_taken(const fs::FsRequest& target, const std::vector<std::string>& earlier, std::string_view name) {
    // Names handed out in this run count as taken even when the target's catalogue does not list
    // them.
    for (const std::string& e : earlier)
        if (fs::same_name(e, name)) return true;
    return fs::findByName(target.catalogue, name) != nullptr;
}

std::optional<std::string> free_name(const fs::FsRequest& target, std::vector<std::string>& earlier,
                                     const std::string& proposed, bool pc_target, bool overwrite,
                                     const std::string& label) {
    // Kept apart from name_taken because --overwrite may replace a file that was there before, but
    // not one this run has just stored under the same name.
    const bool used_in_run =
        std::any_of(earlier.begin(), earlier.end(), [&](const std::string& e) { return fs::same_name(e, proposed); });
    if (!name_taken(target, earlier, proposed) || (overwrite && !used_in_run)) {
        earlier.push_back(proposed);
        return proposed;
    }
    // The scheme proposes names and the test refuses those in the catalogue or used in this run,
    // so the result clashes with neither.
    auto renamed = xfer::rename_by_scheme(proposed, pc_target,
                                          [&](std::string_view name) { return !name_taken(target, earlier, name); });
    if (!renamed) {
        complain(label + ": " + proposed + " is taken and no other name is free");
        note_failure(core::k_invalid_file);
        return std::nullopt;
    }
    say("renamed: " + proposed + " is taken, " + label + " becomes " + *renamed);
    diag::log_line("Renamed: " + proposed + " is taken, " + *renamed + " used", diag::k_log_detail);
    // The name is recorded before the transfer, so it stays reserved even if the transfer then
    // fails.
    earlier.push_back(*renamed);
    return renamed;
}

std::uint64_t MacBinaryHeader::file_bytes() const {
    // Each fork fills whole blocks of 128 bytes: 0 stays 0, 1 becomes 128 and 129 becomes 256. A
    // data fork of 300 bytes and no resource fork make 128 + 384 = 512. The sum is in 64 bits, so
    // two large forks do not wrap.
    const auto padded = [](std::uint64_t n) { return (n + 127) / 128 * 128; };
    return k_mac_binary_header + padded(data_length) + padded(resource_length);
}

std::optional<MacBinaryHeader> read_mac_binary_header(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint8_t h[k_mac_binary_header] = {};
    // A file shorter than the 128 bytes of the header cannot be MacBinary and is turned away here.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    const std::size_t name_length = h[1];
    // Bytes 0, 74 and 82 are zero in a MacBinary header, and byte 1 is the length of the name, 1
    // to 63, which keeps the name within the header.
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || name_length == 0 || name_length > k_mac_binary_name_max)
        return std::nullopt;
    // An older header has zeros in bytes 99 to 125 and no checksum to compare. Any other must
    // carry the CRC of its first 124 bytes in bytes 124 and 125, high byte first.
    const bool version_1 = std::all_of(h + 99, h + 126, [](std::uint8_t b) { return b == 0; });
    if (!version_1 && header_crc(h, 124) != (h[124] << 8 | h[125])) return std::nullopt;
    MacBinaryHeader header;
    header.name.assign(reinterpret_cast<const char*>(h + 2), name_length);
    header.data_length = get32(h + 83);
    header.resource_length = get32(h + 87);
    return header;
}

// ---- one file

int move_file(const FileMove& move) {
    // Moves one file in either direction, with both folders already open, since the requests of
    // the two sides are handed to the transfer as source and target.
    SessionState& s = state();
    fs::FsRequest& source = move.from_mac ? xfer::right_request() : xfer::left_request();
    fs::FsRequest& target = move.from_mac ? xfer::left_request() : xfer::right_request();
    xfer::showFrom(move.source->name, xfer::formatName(move.srcFormat));
    xfer::showTo(move.outName, xfer::formatName(move.dstFormat));
    const std::int64_t start = platform::clock().now_ms();
    // Cleared for each file, so one that ends without any progress report does not show the bytes
    // of the file before.
    s.moved = 0;
    const int result =
        xfer::transfer_file({move.srcFormat, move.dstFormat, move.source, &source, &target, move.outName});
    end_progress_line();
    const std::int64_t elapsed = platform::clock().now_ms() - start;
    if (result != 0) {
        const std::string message = xfer::log_translation_error(move.srcFormat, result);
        // After a signal the cancel goes unmentioned here, because session_end says that the
        // program was stopped. A cancel that came another way is still reported.
        if (result != core::k_cancelled || !s.interrupted)
            std::fprintf(stderr, "cfywin: %s: error %d: %s\n", platform::safe_text(move.source_label).c_str(), result,
                         platform::safe_text(message).c_str());
        // A port that failed under the transfer is what ended it: its error ends the output.
        if (const std::string reason = link::take_line_lost_reason(); !reason.empty())
            std::fprintf(stderr, "cfywin: the port failed: %s\n", platform::safe_text(reason).c_str());
        note_failure(result);
        return result;
    }
    // Reached only on success. The byte count is the last one watch_progress saw.
    say(move.source_label + " -> " + move.target_label + "  " + std::to_string(s.moved) + " bytes  " +
        seconds_text(elapsed));
    return 0;
}

}  // namespace cfy::app::cli
