#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
#include "link/progress.h"
#include "link/transfer_meter.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/kit/model.h"
#include "platform/signals.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_engine.h"

namespace cfy::app::cli {

namespace {

// A text from outside (a device path from the settings) with its control characters shown as '?'.
std::string shown(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

namespace {

namespace fsys = std::filesystem;

constexpr int k_bad_settings_text = 509;
constexpr int k_pc_drive = 3;  // C:, the PC side's folder of the moment
constexpr int k_most_volumes = 64;
constexpr int k_speed_indexes = 7;
using core::k_disconnected;
constexpr int k_first_error = 101;
constexpr int k_last_error = 255;
constexpr std::size_t k_mac_binary_header = 128;
constexpr std::size_t k_mac_binary_name_max = 63;

struct SessionState {
    bool quiet = false;
    bool progress_shown = false;  // standard error is a terminal and not --quiet
    bool connected = false;
    bool interrupted = false;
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
        if (timeout_ms == 0 || kit::modal_depth() == 0) return;
        const auto& stack = kit::dialog_stack();
        if (!stack.empty()) kit::input_dialog_event(stack.back()->id, kit::k_event_cancel, {});
    }
    void beep() override {}
    void redraw() override {}
    int text_width(std::string_view text) override { return static_cast<int>(text.size()); }
    void terminated() override {}
    void box_shown(int, const std::string& text) override { std::fprintf(stderr, "cfywin: %s\n", text.c_str()); }
};

CommandLineBackend& backend() {
    static CommandLineBackend b;
    return b;
}

// The status screen's figures of the file in motion, as one line that rewrites itself.
void watch_progress(const link::TransferMeter& meter) {
    SessionState& s = state();
    s.moved = meter.done;
    if (!s.progress_shown) return;
    std::fprintf(stderr, "\r%s\x1b[K", link::meter_figures(meter).c_str());
    s.progress_on_screen = true;
}

int poll_stop(int caller) {
    const int request = link::poll_Status(caller);
    return request != 0 ? request : (interrupted() ? 1 : 0);
}

std::string trimmed_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

int apply_port(const CliCommand& command, const std::string& port) {
    core::Settings& settings = core::settings();
    if (port.size() == 4 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) && port[3] >= '1' &&
        port[3] <= '4') {
        settings.port = static_cast<std::int16_t>(port[3] - '0');
        return k_exit_ok;
    }
    if (!platform::comm_device_valid(port)) return usage_error(command, "--port: no such port " + port);
    // COM1 stands for the named device for this run.
    link::comport_name_device(port);
    settings.port = 1;
    return k_exit_ok;
}

int apply_speed(const CliCommand& command, const std::string& speed) {
    for (int index = 1; index <= k_speed_indexes; ++index) {
        if (std::to_string(link::comm_baud_for_speed(index)) == speed) {
            core::settings().speed = static_cast<std::int16_t>(index);
            return k_exit_ok;
        }
    }
    return usage_error(command, "--speed: " + speed + " is not one of 300, 1200, 2400, 4800, 9600, 19200, 57600");
}

int apply_password_file(const CliCommand& command, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return usage_error(command, "--password-file: cannot read " + file);
    core::settings().set_password(trimmed_line(line));
    return k_exit_ok;
}

int apply_overrides(const CliCommand& command, const CliArgs& args) {
    if (!args.port.empty())
        if (const int status = apply_port(command, args.port)) return status;
    if (!args.speed.empty())
        if (const int status = apply_speed(command, args.speed)) return status;
    if (!args.password_file.empty())
        if (const int status = apply_password_file(command, args.password_file)) return status;
    return k_exit_ok;
}

// An unwinding value that is no error number (a restart of the link, 0) reads as the
// link having gone.
int error_number(int code) { return code >= k_first_error && code <= k_last_error ? code : k_disconnected; }

std::uint32_t get32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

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
    s = SessionState{};
    s.quiet = args.quiet;
    s.progress_shown = !args.quiet && ::isatty(STDERR_FILENO) == 1;
    core::settings_defaults();
    if (const int error = core::settings_load(core::k_settings_file); error != 0) {
        const std::string text = cformat(core::getString(k_bad_settings_text), {core::k_settings_file, error});
        std::fprintf(stderr, "cfywin %s: %s\n", std::string(command.name).c_str(), text.c_str());
        return k_exit_usage;
    }
    if (const int status = apply_overrides(command, args)) return status;
    core::settings().mode = core::k_mode_control;
    kit::set_backend(&backend());
    install_program();
    trace_from_environment();
    platform::signals_install();
    kit::kit_on_signal(on_signal);
    xfer::set_status_poll(poll_stop);
    xfer::set_progress_watcher(watch_progress);
    return k_exit_ok;
}

bool session_connect(const fsys::path& pc_folder) {
    std::error_code error;
    platform::dos_set_drives({{k_pc_drive, fsys::absolute(pc_folder, error).string(), platform::DriveKind::fixed}});
    if (xfer::open_connection()) {
        state().connected = true;
        return true;
    }
    const int code = xfer::right_request().fsError != 0 ? xfer::right_request().fsError : xfer::left_request().fsError;
    note_failure(take_interrupt() ? core::k_cancelled : code);
    return false;
}

int session_end() {
    SessionState& s = state();
    if (s.connected) xfer::close_connection();
    s.connected = false;
    appl_cleanup();
    xfer::set_progress_watcher(nullptr);
    xfer::set_status_poll(nullptr);
    kit::set_backend(nullptr);
    kit::kit_on_signal(nullptr);
    const bool stopped = take_interrupt();
    platform::signals_uninstall();
    if (stopped) {
        std::fprintf(stderr, "cfywin: stopped at your request\n");
        return core::k_cancelled;
    }
    return s.first_failure_code;
}

void note_failure(int code) {
    SessionState& s = state();
    if (s.first_failure_code == 0) s.first_failure_code = error_number(code);
}

int first_failure() { return state().first_failure_code; }

bool interrupted() { return take_interrupt(); }

bool can_go_on() {
    const fs::RemoteFsState& remote = fs::remotefs_state();
    return !interrupted() && remote.line_up && remote.linkError == 0;
}

void say(const std::string& text) {
    if (!state().quiet) std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void complain(const std::string& text) {
    std::fprintf(stderr, "cfywin: %s\n", text.c_str());
    diag::log_line(text, diag::k_log_event);
}

// ---- the remote's folders

std::optional<std::vector<std::string>> split_mac_path(std::string_view path) {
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
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) return std::nullopt;
    return parts;
}

namespace {

// Whether the remote's current volume is one of those seen: the next-volume request
// wraps round (or stays) at the last one.
bool volume_seen(const std::vector<fs::FileEntry>& seen, const fs::FileEntry& volume) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const fs::FileEntry& v) { return v.id == volume.id && v.name == volume.name; });
}

// Steps through the volumes from the current one until `found` says stop or they repeat;
// the volumes seen, in order. A failed request is noted and ends the walk (its code in
// `error`).
template <typename Found>
std::vector<fs::FileEntry> walk_volumes(Found found, int& error) {
    std::vector<fs::FileEntry> seen;
    error = 0;
    fs::FsRequest& right = xfer::right_request();
    while (!right.path.empty() && !volume_seen(seen, *right.path.first()) && seen.size() < k_most_volumes) {
        seen.push_back(*right.path.first());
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
    return walk_volumes([](const fs::FileEntry&) { return false; }, error);
}

int open_remote_folder(const std::vector<std::string>& parts) {
    fs::FsRequest& right = xfer::right_request();
    int error = 0;
    (void)walk_volumes([&](const fs::FileEntry& volume) { return fs::same_name(volume.name, parts[0]); }, error);
    if (error != 0) return error;
    if (right.path.empty() || !fs::same_name(right.path.first()->name, parts[0])) {
        complain("no volume " + parts[0] + " on the Macintosh");
        note_failure(core::k_invalid_folder);
        return core::k_invalid_folder;
    }
    if (const int error = enter_remote_folder(right.path.first()->id)) return error;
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

int enter_remote_folder(std::int32_t id) {
    fs::FsRequest& right = xfer::right_request();
    right.op = fs::FS_OPEN_FOLDER;
    right.arg = id;
    if (xfer::runRightRequest()) return 0;
    note_failure(right.fsError);
    return right.fsError;
}

std::vector<fs::FileEntry> catalogue_of(const fs::FsRequest& request) {
    return {request.catalogue.begin(), request.catalogue.end()};
}

// ---- the PC's folders

int open_local_folder(const fsys::path& folder) {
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

// ---- names

bool name_taken(const fs::FsRequest& target, const std::vector<std::string>& earlier, std::string_view name) {
    for (const std::string& e : earlier)
        if (fs::same_name(e, name)) return true;
    return fs::findByName(target.catalogue, name) != nullptr;
}

std::optional<std::string> free_name(const fs::FsRequest& target, std::vector<std::string>& earlier,
                                     const std::string& proposed, bool pc_target, bool overwrite,
                                     const std::string& label) {
    const bool used_in_run =
        std::any_of(earlier.begin(), earlier.end(), [&](const std::string& e) { return fs::same_name(e, proposed); });
    if (!name_taken(target, earlier, proposed) || (overwrite && !used_in_run)) {
        earlier.push_back(proposed);
        return proposed;
    }
    auto renamed = xfer::rename_by_scheme(proposed, pc_target,
                                          [&](std::string_view name) { return !name_taken(target, earlier, name); });
    if (!renamed) {
        complain(label + ": " + proposed + " is taken and no other name is free");
        note_failure(core::k_invalid_file);
        return std::nullopt;
    }
    say("renamed: " + proposed + " is taken, " + label + " becomes " + *renamed);
    diag::log_line("Renamed: " + proposed + " is taken, " + *renamed + " used", diag::k_log_detail);
    earlier.push_back(*renamed);
    return renamed;
}

std::uint64_t MacBinaryHeader::file_bytes() const {
    const auto padded = [](std::uint64_t n) { return (n + 127) / 128 * 128; };
    return k_mac_binary_header + padded(data_length) + padded(resource_length);
}

std::optional<MacBinaryHeader> read_mac_binary_header(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint8_t h[k_mac_binary_header] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    const std::size_t name_length = h[1];
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || name_length == 0 || name_length > k_mac_binary_name_max)
        return std::nullopt;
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
    SessionState& s = state();
    fs::FsRequest& source = move.from_mac ? xfer::right_request() : xfer::left_request();
    fs::FsRequest& target = move.from_mac ? xfer::left_request() : xfer::right_request();
    xfer::showFrom(move.source->name, xfer::formatName(move.srcFormat));
    xfer::showTo(move.outName, xfer::formatName(move.dstFormat));
    const std::int64_t start = platform::clock().now_ms();
    s.moved = 0;
    const int result =
        xfer::transfer_file({move.srcFormat, move.dstFormat, move.source, &source, &target, move.outName});
    if (s.progress_on_screen) std::fprintf(stderr, "\r\x1b[K");
    s.progress_on_screen = false;
    const std::int64_t elapsed = platform::clock().now_ms() - start;
    if (result != 0) {
        const std::string message = xfer::log_translation_error(move.srcFormat, result);
        if (result != core::k_cancelled || !s.interrupted)
            std::fprintf(stderr, "cfywin: %s: error %d: %s\n", move.source_label.c_str(), result, message.c_str());
        // A port that failed under the transfer is what ended it: its error ends the output.
        if (const std::string reason = link::take_line_lost_reason(); !reason.empty())
            std::fprintf(stderr, "cfywin: the port failed: %s\n", shown(reason).c_str());
        note_failure(result);
        return result;
    }
    say(move.source_label + " -> " + move.target_label + "  " + std::to_string(s.moved) + " bytes  " +
        seconds_text(elapsed));
    return 0;
}

}  // namespace cfy::app::cli
