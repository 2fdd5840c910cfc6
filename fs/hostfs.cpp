#include "fs/hostfs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/data_exchange.h"
#include "fs/host_screen.h"
#include "fs/installed_call.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/modem.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/kit/kit.h"

namespace cfy::fs {

namespace {

constexpr const char* k_module = "hostfs";
// The source lines that the trace names for each unwinding, fixed so that a record keeps
// its number when the code around it moves.
constexpr int k_line_await_any_reply_remote_error = 118;
constexpr int k_line_requested_entry_incompatible_version = 164;
constexpr int k_line_requested_entry_bad_response = 167;
constexpr int k_line_requested_entry_refusal = 172;
constexpr int k_line_record_blocks_incompatible_version = 181;
constexpr int k_line_check_user_cancelled = 234;
constexpr int k_line_check_user_code = 235;
constexpr int k_line_serve_log_on_logon_rejected = 265;
constexpr int k_line_serve_parameters_open = 273;
constexpr int k_line_serve_next_volume_next_volume = 290;
constexpr int k_line_serve_open_folder_invalid_folder = 296;
constexpr int k_line_serve_open_folder_open_folder = 298;
constexpr int k_line_serve_send_file_invalid_file = 308;
constexpr int k_line_serve_send_file_open = 313;
constexpr int k_line_serve_send_file_reply = 324;
constexpr int k_line_serve_send_file_last_read = 330;
constexpr int k_line_serve_send_file_end_reply = 332;
constexpr int k_line_serve_receive_file_open_failed = 348;
constexpr int k_line_serve_receive_file_ack = 365;
constexpr int k_line_serve_receive_file_remote_error = 373;
constexpr int k_line_serve_receive_file_bad_response = 375;
constexpr int k_line_serve_receive_file_last_ack = 387;
constexpr int k_line_serve_disconnect_disconnected = 395;
constexpr int k_line_serve_request_logon_rejected = 400;
constexpr int k_line_await_request_remote_crash = 426;
constexpr int k_line_hang_up_caught = 531;
constexpr int k_line_host_serve_caught = 607;
constexpr int k_line_h_sync_remote_crash = 620;
constexpr int k_line_h_sync_fatal = 623;

using core::k_bad_response;
using core::k_cancelled;
using core::k_disconnected;
using core::k_incompatible_version;
using core::k_invalid_file;
using core::k_invalid_folder;
using core::k_logon_rejected;
using core::k_open_failed;
using core::k_port_unavailable;
using core::k_remote_crash;

// Answer Status texts, as numbers after 1200.
constexpr int k_text_waiting = 1;
constexpr int k_text_connected = 5;
constexpr int k_text_initiating = 6;
constexpr int k_text_disconnected = 7;
constexpr int k_text_not_connected = 8;
constexpr int k_text_looking_for_modem = 1302;
constexpr int k_text_connection_error = 1307;
constexpr int k_text_logon_refused = 1210;
constexpr int k_text_name_refused = 1211;
constexpr int k_text_transfer_failed = 1212;
constexpr int k_text_call_ended = 1213;
constexpr int k_text_port_wait = 1214;

constexpr std::int64_t k_first_refusal_wait_ms = 1000;
constexpr std::int64_t k_longest_refusal_wait_ms = 30'000;

// Requests may carry a record with a name of any length; short replies take 127 bytes.
constexpr int k_request_limit = static_cast<int>(k_message_area_bytes) - 1;
constexpr int k_reply_limit = 127;
constexpr int k_record_reply_limit = 510;
constexpr std::size_t k_record_measure = 28;            // what a record counts for in a record block
constexpr std::int32_t k_most_free_bytes = 99'999'999;  // "Y%08ld" must stay nine bytes
constexpr std::size_t k_folder_id_digits = 9;
// The longest name a caller may give a file: the longest that the PC's path shows as one
// piece, and twice what a Macintosh name can be.
constexpr std::size_t k_longest_name = 63;

using Bytes = std::vector<std::uint8_t>;

// Where serving goes on after a step or an unwinding.
enum class Stage { open_line, resync, serve, end };

[[noreturn]] void fail(int code, int line) { diag::raise_error(diag::local_error(code), k_module, line); }

// The remote waits for a reply: it is told before the failure unwinds.
[[noreturn]] void refuse(int code, int line) {
    link::send_error(code);
    fail(code, line);
}

// One line of the log with the time.
void log_event(const std::string& text) { diag::log_line(text, diag::k_log_event); }

// An "E" from the remote, whose data lie at `data`.
[[noreturn]] void remote_failed(const std::uint8_t* data, int count, int line) {
    host_state().caller_error = true;
    diag::raise_error(diag::remote_error(data, static_cast<std::size_t>(count)), k_module, line);
}

std::span<std::uint8_t> area() { return std::span(host_state().area); }

using link::Message;

void send(Message type, std::string_view text = {}) {
    link::program_link().send(type, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A reply whose content the host does not need. An "E" is the remote's error all the
// same: it has given up and answers no more, so going on would wait for ever or take its
// next request for a reply.
void await_any_reply(int limit = k_reply_limit) {
    const link::Received reply = link::program_link().receive(room_for(area(), limit));
    if (reply.is(Message::error)) remote_failed(area().data(), reply.count, k_line_await_any_reply_remote_error);
}

// The caller's error, or a reply that makes no sense here (119), unwound naming the sites
// of the exchange.
class CallerFailures final : public ReplyFailures {
public:
    CallerFailures(int error_site, int bad_site) : m_error_site(error_site), m_bad_site(bad_site) {}
    [[noreturn]] void failed(std::span<const std::uint8_t> error) override {
        remote_failed(error.data(), static_cast<int>(error.size()), m_error_site);
    }
    [[noreturn]] void bad_response() override { fail(k_bad_response, m_bad_site); }

private:
    int m_error_site;
    int m_bad_site;
};

// A transfer reply: yes goes on.
void expect_yes(int line) {
    CallerFailures failures(line, line);
    (void)expect(link::program_link(), room_for(area(), k_reply_limit), Message::yes, failures);
}

// Acknowledges received file data, or reports the transfer file's failure instead.
void ack_data(int line) {
    if (const int error = diskError(); error != 0) refuse(error, line);
    send(Message::yes);
}

[[nodiscard]] bool known_version(int version) {
    return version == k_version_binary || version == k_version_text || version == k_version_text_kib ||
           version == k_version_short;
}

// Compares the whole text without stopping at the first difference.
[[nodiscard]] bool password_matches(std::span<const std::uint8_t> data, std::string_view password) {
    if (data.size() != password.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < data.size(); ++i) difference |= data[i] ^ static_cast<std::uint8_t>(password[i]);
    return difference == 0;
}

// The folder id of a "5": decimal digits only.
[[nodiscard]] std::optional<std::int32_t> folder_id(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > k_folder_id_digits) return std::nullopt;
    std::int32_t id = 0;
    for (std::uint8_t c : data) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id;
}

// The entry record of a "6" or "7", whose name must be able to become a host file name
// in the current folder; anything else is refused with `refusal`.
std::unique_ptr<FileEntry> requested_entry(int count, int refusal) {
    const int version = fsutil_state().fsVersion;
    if (!known_version(version)) refuse(k_incompatible_version, k_line_requested_entry_incompatible_version);
    const std::size_t header = version == k_version_short ? 20 : 28;
    const std::span<const std::uint8_t> data = area().first(static_cast<std::size_t>(count));
    if (data.size() < header || header + data[header - 1] > data.size())
        refuse(k_bad_response, k_line_requested_entry_bad_response);
    DecodedEntry decoded = decodeEntry(data.data(), data.size());
    if (!platform::dos_name_ok(decoded.entry->name) || decoded.entry->name.size() > k_longest_name) {
        log_event(cformat(core::getString(k_text_name_refused), {decoded.entry->name}));
        host_state().reason_logged = true;
        refuse(refusal, k_line_requested_entry_refusal);
    }
    host_state().moving = decoded.entry->name;
    return std::move(decoded.entry);
}

// Every record block of a list, built before any is sent so that a record that cannot be
// written is refused while the remote still waits for the reply.
std::vector<Bytes> record_blocks(const EntryList& list, Message record_type) {
    const std::uint8_t type = link::letter(record_type);
    if (!list.empty() && !known_version(fsutil_state().fsVersion))
        refuse(k_incompatible_version, k_line_record_blocks_incompatible_version);
    std::vector<Bytes> blocks;
    Bytes block{type};
    for (const FileEntry& e : list) {
        if (block.size() + e.name.size() + k_record_measure > k_record_block_bytes) {
            blocks.push_back(std::move(block));
            block.assign(1, type);
        }
        encodeEntry(block, e);
    }
    if (block.size() > 1) blocks.push_back(std::move(block));
    return blocks;
}

// Each block is answered by the remote (only an "E" is looked at), then "*".
void send_records(const EntryList& list, Message type) {
    for (const Bytes& block : record_blocks(list, type)) {
        link::program_link().send(block.front(), std::span(block).subspan(1));
        await_any_reply(k_record_reply_limit);
    }
    send(Message::end);
}

// Runs a local operation; its failure is told to the remote and unwinds with its severity.
void local_operation(FsRequest& r, std::int16_t op, int line) {
    r.op = op;
    r.fsError = 0;
    localfs_Request(r);
    if (r.fsError != 0) refuse(r.fsError, line);
}

// A transfer that unwinds before its end leaves no file behind and no entry that points
// at a file that was never made.
class TransferScope {
public:
    TransferScope(FsRequest& request, const FileEntry* unlisted) : m_request(request), m_unlisted(unlisted) {}
    ~TransferScope() {
        if (m_complete) return;
        abandon_transfer_file();
        if (m_request.catalogueTail == m_unlisted) m_request.catalogueTail = nullptr;
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;
    void complete() { m_complete = true; }

private:
    FsRequest& m_request;
    const FileEntry* m_unlisted = nullptr;
    bool m_complete = false;
};

// The user's stop request, and the end of the program, unwind out of any wait on-line.
void check_user(const IdleCheck& idle) {
    if (host_state().quitting) fail(k_cancelled, k_line_check_user_cancelled);
    if (const int code = idle ? idle() : 0; code != 0) fail(code, k_line_check_user_code);
}

// Sleeps until the clock reaches `deadline_ms` in slices, asking `stop` before each; false
// as soon as it says so. The line is not read meanwhile: what comes waits in its buffers.
bool sleep_until(std::int64_t deadline_ms, const std::function<bool()>& stop) {
    platform::Clock& clock = platform::clock();
    for (std::int64_t now = clock.now_ms(); now < deadline_ms; now = clock.now_ms()) {
        if (stop()) return false;
        platform::comm_sleep_until(std::min(deadline_ms, now + link::k_poll_slice_ms));
    }
    return true;
}

// After a refused log-on the next one on this line, in this call or the next, is answered
// only once its wait is over: a password cannot be guessed at the line's pace.
void serve_log_on(int count, const IdleCheck& idle) {
    call_installed(host_screen().text, 2, k_text_initiating);
    call_installed(host_screen().text, 3, 0);
    HostState& h = host_state();
    (void)sleep_until(h.answer_after_ms, [&idle] {
        check_user(idle);
        return false;
    });
    const std::string password = core::settings().password_text();
    if (!password_matches(area().first(static_cast<std::size_t>(count)), password)) {
        ++h.refusals;
        h.answer_after_ms = platform::clock().now_ms() + refusal_wait_ms(h.refusals);
        log_event(core::getString(k_text_logon_refused));
        h.reason_logged = true;
        refuse(k_logon_rejected, k_line_serve_log_on_logon_rejected);
    }
    h.refusals = 0;
    h.logged_on = true;
    send(Message::yes);
}

void serve_parameters(FsRequest& r) {
    local_operation(r, FS_OPEN, k_line_serve_parameters_open);
    send(Message::machine, "01");
    await_any_reply();
    fsutil_state().fsVersion = k_version_short;
    send(Message::version, cformat("%04d", {k_version_short}));
    await_any_reply();
    // A line that has shown faults, in this call or an earlier one, gets short blocks
    // both ways for this call; the host takes any block up to its full size all the same.
    host_state().block_bytes = link::data_block_bytes(k_host_block_bytes);
    send(Message::block_size, cformat("%d", {host_state().block_bytes}));
    await_any_reply();
    send(Message::end);
    call_installed(host_screen().text, 1, k_text_connected);
    call_installed(host_screen().text, 3, 0);
}

void serve_next_volume(FsRequest& r) {
    local_operation(r, FS_NEXT_VOLUME, k_line_serve_next_volume_next_volume);
    send(Message::yes);
}

void serve_open_folder(FsRequest& r, int count) {
    const std::optional<std::int32_t> id = folder_id(area().first(static_cast<std::size_t>(count)));
    if (!id) refuse(k_invalid_folder, k_line_serve_open_folder_invalid_folder);
    r.arg = *id;
    local_operation(r, FS_OPEN_FOLDER, k_line_serve_open_folder_open_folder);
    const std::int32_t free_bytes =
        std::clamp<std::int32_t>(r.path.empty() ? 0 : r.path.first()->size, 0, k_most_free_bytes);
    send(Message::yes, cformat("%08ld", {static_cast<long>(free_bytes)}));
    call_installed(host_screen().directory, r);
}

void serve_send_file(FsRequest& r, int count) {
    const std::unique_ptr<FileEntry> wanted = requested_entry(count, k_invalid_file);
    FileEntry* file = matchName(r.catalogue, wanted->name).entry;
    if (file == nullptr || file->kind != KIND_FILE) refuse(k_invalid_file, k_line_serve_send_file_invalid_file);
    r.catalogueTail = file;
    call_installed(host_screen().sending_file, file->name);
    TransferScope scope(r, nullptr);
    openTransferFile(r, false);
    if (const int error = diskError(); error != 0) refuse(error, k_line_serve_send_file_open);
    call_installed(host_screen().start_progress, file->size);
    std::int64_t sent = 0;
    for (;;) {
        const Piece piece = readPiece(static_cast<std::uint16_t>(link::data_block_bytes(host_state().block_bytes)));
        if (piece.count == 0) break;
        const std::span<const std::uint8_t> data(piece.data, piece.count);
        const std::size_t first = link::first_data_block_bytes(data);
        for (const std::span<const std::uint8_t> block : {data.first(first), data.subspan(first)}) {
            if (block.empty()) continue;
            link::program_link().send(Message::data, block);
            expect_yes(k_line_serve_send_file_reply);
            sent += static_cast<std::int64_t>(block.size());
            call_installed(host_screen().progress, sent);
        }
    }
    // A failed read ends the pieces early: the remote must not take the file as complete.
    if (const int error = diskError(); error != 0) refuse(error, k_line_serve_send_file_last_read);
    send(Message::end);
    expect_yes(k_line_serve_send_file_end_reply);
    closeTransferFile();
    scope.complete();
    host_state().moving.clear();
    call_installed(host_screen().end_progress);
    call_installed(host_screen().text, 3, 0);
}

// A file arriving from the caller into the transfer file, shown as it comes.
class IntoTransferFile final : public DataReceiver {
public:
    std::span<std::uint8_t> room() override {
        return room_for(std::span(receive_position(), receive_room()), k_host_block_bytes);
    }
    void data(std::span<const std::uint8_t> bytes) override {
        ack_data(k_line_serve_receive_file_ack);
        commitPiece(bytes.size());
        received += static_cast<std::int64_t>(bytes.size());
        call_installed(host_screen().progress, received);
    }
    void end() override { flushBuffer(); }
    std::int64_t received = 0;
};

// The file goes under a temporary name until its "*" has arrived and it is closed: a
// failed or stopped transfer leaves an old file of that name as it was, and no entry for
// a new name.
void serve_receive_file(FsRequest& r, int count) {
    std::unique_ptr<FileEntry> incoming = requested_entry(count, k_open_failed);
    const NameMatch match = matchName(r.catalogue, incoming->name);
    FileEntry* existing = match.entry;
    if (match.ambiguous || (existing != nullptr && existing->kind != KIND_FILE) || r.path.empty())
        refuse(k_open_failed, k_line_serve_receive_file_open_failed);
    // A new file is numbered as the local file system numbers the files of this folder.
    incoming->kind = KIND_FILE;
    incoming->volume = r.path.first()->volume;
    incoming->id = r.path.last()->id;
    FileEntry* target = existing != nullptr ? existing : incoming.get();
    r.catalogueTail = target;
    TransferScope scope(r, incoming.get());
    // A file that cannot be made is refused before the caller sends any of it.
    openTransferFile(r, true);
    if (const int error = diskError(); error != 0) refuse(error, k_line_serve_receive_file_ack);
    send(Message::yes);
    call_installed(host_screen().receiving_file, target->name);
    call_installed(host_screen().start_progress, incoming->size);
    IntoTransferFile file;
    CallerFailures failures(k_line_serve_receive_file_remote_error, k_line_serve_receive_file_bad_response);
    (void)receive_data(link::program_link(), file, failures);
    const std::int64_t received = file.received;
    closeTransferFile();
    call_installed(host_screen().text, 3, 0);
    if (diskError() == 0) {
        target->size = static_cast<std::int32_t>(std::min<std::int64_t>(received, INT32_MAX));
        if (existing == nullptr) r.catalogueTail = r.catalogue.append(std::move(incoming));
        scope.complete();
        host_state().moving.clear();
        call_installed(host_screen().end_progress);
    }
    ack_data(k_line_serve_receive_file_last_ack);  // the last one reports a failed last write
}

[[noreturn]] void serve_disconnect(FsRequest& r) {
    r.op = FS_CLOSE;
    localfs_release(r);
    // In the order of events, as the log tells them: the good-bye, then the wait for the next call.
    call_installed(host_screen().text, 2, k_text_disconnected);
    call_installed(host_screen().text, 1, k_text_waiting);
    fail(k_disconnected, k_line_serve_disconnect_disconnected);
}

void serve_path(FsRequest& r) {
    send_records(r.path, Message::path_block);
    call_installed(host_screen().directory, r);
}

// One request the host serves: its type, whether only a caller that has logged on may make
// it, and what serves it (with the request's data count in the message area).
struct Service {
    Message request;
    bool needs_log_on;
    void (*serve)(FsRequest& r, int count, const IdleCheck& idle);
};

// Every request the host serves; any other type is no request and is ignored.
constexpr Service k_services[] = {
    {Message::log_on, false, [](FsRequest&, int count, const IdleCheck& idle) { serve_log_on(count, idle); }},
    {Message::parameters, true, [](FsRequest& r, int, const IdleCheck&) { serve_parameters(r); }},
    {Message::catalogue, true,
     [](FsRequest& r, int, const IdleCheck&) { send_records(r.catalogue, Message::catalogue_block); }},
    {Message::next_volume, true, [](FsRequest& r, int, const IdleCheck&) { serve_next_volume(r); }},
    {Message::open_folder, true, [](FsRequest& r, int count, const IdleCheck&) { serve_open_folder(r, count); }},
    {Message::send_file, true, [](FsRequest& r, int count, const IdleCheck&) { serve_send_file(r, count); }},
    {Message::receive_file, true, [](FsRequest& r, int count, const IdleCheck&) { serve_receive_file(r, count); }},
    {Message::disconnect, false, [](FsRequest& r, int, const IdleCheck&) { serve_disconnect(r); }},
    {Message::path, true, [](FsRequest& r, int, const IdleCheck&) { serve_path(r); }},
};

void serve_request(FsRequest& r, const link::Received& request, const IdleCheck& idle) {
    const auto service =
        std::ranges::find_if(k_services, [&request](const Service& s) { return request.is(s.request); });
    if (service == std::end(k_services)) return;
    if (service->needs_log_on && !host_state().logged_on) refuse(k_logon_rejected, k_line_serve_request_logon_rejected);
    service->serve(r, request.count, idle);
}

// Between requests the idle check is what lets the user in: it runs until the remote's
// next request begins to arrive, so a stop seen there ends only the connection.
void await_request(const IdleCheck& idle) {
    platform::Clock& clock = platform::clock();
    for (;;) {
        check_user(idle);
        if (link::comcount() > 0) return;
        // No request can come on a line that has gone: the port fails as a dead line does.
        if (link::comline_lost()) fail(k_remote_crash, k_line_await_request_remote_crash);
        (void)link::comwait(clock.now_ms() + link::k_poll_slice_ms);
    }
}

[[noreturn]] void serve_requests(FsRequest& r, const IdleCheck& idle) {
    for (;;) {
        await_request(idle);
        if (const std::optional<link::Received> request =
                link::program_link().try_receive(room_for(area(), k_request_limit)))
            serve_request(r, *request, idle);
    }
}

void show_waiting() {
    call_installed(host_screen().text, 1, k_text_waiting);
    call_installed(host_screen().text, 2, k_text_not_connected);
}

// The remote called again in the middle of a connection; its ENQ, already seen to be
// followed by silence, is answered at once and the line stays open.
void answer_restart() {
    link::link_reset_sequence();
    link::link_status().link_State = link::k_online;
    link::comwrite(link::k_ack);
    link::comflush();
}

// The port or the modem could not be prepared: a box says so, and Answer mode ends.
void connection_error(FsRequest& r, int code) {
    diag::local_error(code);
    const std::string text = diag::error_state().error_Text;
    kit::kit_beep();
    call_installed(host_screen().line, 3, text);
    kit::kit_beep();
    kit::kit_error_box(cformat(core::getString(k_text_connection_error), {code, text}));
    hostDisconnect(r);
}

// Opens the port and prepares the modem: 0, or the code of what failed.
int prepare_line() {
    const core::Settings& s = core::settings();
    if (link::comopen(s.port, s.speed) != 0) return k_port_unavailable;
    if (s.via == core::k_via_direct) return 0;
    if (s.via == link::k_via_modem) call_installed(host_screen().line, 1, core::getString(k_text_looking_for_modem));
    return link::mdmconnect();
}

// Answer mode is to end: the user asked, or the program is ending.
bool stop_requested() {
    const HostState& h = host_state();
    return h.end_requested || h.quitting || kit::kit_terminated() || link::poll_Status(link::k_poll_answer_sync) != 0;
}

// Opens the line for the next call. When the first line of Answer mode at the PC cannot
// be prepared, a box says so and Answer mode ends; any later one (the port failed, or was
// unplugged) and every one of an unattended host is tried again every few seconds, with
// no box to wait on, until it opens or the user stops (false, 105).
// Waits before the port is tried again; false (105) when the user stops meanwhile.
bool wait_to_reopen() {
    if (sleep_until(platform::clock().now_ms() + k_reopen_wait_ms, stop_requested)) return true;
    diag::local_error(k_cancelled);
    return false;
}

// A port that was lost or would not open is there again (an adapter plugged back): the
// screen and the log say so.
void note_port_back() {
    const std::string text = link::port_back_text();
    log_event(text);
    call_installed(host_screen().line, 1, text);
}

bool open_line(FsRequest& r, bool first) {
    HostState& h = host_state();
    h.logged_on = false;
    h.block_bytes = k_host_block_bytes;
    // A port that failed may fail again at once: it is not opened again in a loop.
    const bool failed = std::exchange(h.port_failed, false);
    if (failed && !wait_to_reopen()) return false;
    for (bool reported = false;; reported = true) {
        const int code = prepare_line();
        if (code == 0) {
            if (failed || reported) note_port_back();
            return true;
        }
        if (first && !h.unattended) {
            connection_error(r, code);
            return false;
        }
        diag::local_error(code);
        hostDisconnect(r);
        const std::string text = cformat(core::getString(k_text_port_wait), {code, diag::error_state().error_Text});
        if (!reported) log_event(text);
        call_installed(host_screen().line, 1, text);
        if (!wait_to_reopen()) return false;
    }
}

[[noreturn]] void run_stage(FsRequest& r, const IdleCheck& idle, Stage stage) {
    if (stage == Stage::open_line) {
        show_waiting();
        hSync();
    } else if (stage == Stage::resync) {
        show_waiting();
        answer_restart();
    }
    serve_requests(r, idle);
}

// The hang-up waits on the line, where a stop request would unwind; the line is being
// closed anyway, so such a request only cuts the hang-up short.
void hang_up() {
    diag::CatcherScope catcher;
    try {
        (void)link::mdmhangup();
    } catch (const diag::ErrorJumpSignal& signal) {
        (void)diag::CatcherScope::caught(signal, k_module, k_line_hang_up_caught, "Error No");
    }
}

// One line in the log for what went wrong, unless its cause has had one: a get or put
// that did not end whole, or a call that ended by the caller's or the line's fault.
void log_failure(core::Unwind severity, bool user_stopped) {
    HostState& h = host_state();
    const diag::ErrorState& e = diag::error_state();
    if (!h.moving.empty()) {
        log_event(cformat(core::getString(k_text_transfer_failed), {h.moving, e.errorNo, e.error_Text}));
        h.moving.clear();
        h.reason_logged = true;
    }
    const bool call_ends = !severity.is_restart() && severity != core::Unwind::of(core::k_warning);
    if (call_ends && !user_stopped && !h.reason_logged && e.errorNo != k_disconnected)
        log_event(cformat(core::getString(k_text_call_ended), {e.errorNo, e.error_Text}));
    h.reason_logged = false;
}

// Only the person at the PC ends Answer mode: a caller's error, whatever its severity, and
// a failure of the line end the call, and the host waits for the next one.
Stage after_unwinding(FsRequest& r, core::Unwind value) {
    HostState& h = host_state();
    // A code raised as it is has no record yet.
    const core::Unwind severity = value.is_code() ? core::Unwind::of(diag::local_error(value.number())) : value;
    const bool callers = std::exchange(h.caller_error, false);
    const bool user_stopped =
        h.quitting || h.end_requested ||
        (!callers && severity == core::Unwind::of(core::k_fatal) && diag::error_state().errorNo == k_cancelled);
    call_installed(host_screen().line, 3, diag::error_state().error_Text);
    log_failure(severity, user_stopped);
    if (h.quitting) {
        hostDisconnect(r);
        return Stage::end;
    }
    if (severity.is_restart()) return Stage::resync;
    if (severity == core::Unwind::of(core::k_warning)) return Stage::serve;
    h.port_failed = link::comline_lost();
    hostDisconnect(r);
    return user_stopped ? Stage::end : Stage::open_line;
}

}  // namespace

HostState& host_state() {
    static HostState s;
    return s;
}

void hostfs_reset() { host_state() = HostState{}; }

std::int64_t refusal_wait_ms(int refusals) {
    if (refusals <= 0) return 0;
    const int doublings = std::min(refusals - 1, 5);
    return std::min(k_first_refusal_wait_ms << doublings, k_longest_refusal_wait_ms);
}

void hostServe(FsRequest& request, const IdleCheck& idle) {
    HostState& h = host_state();
    h.served = &request;
    h.end_requested = false;
    h.quitting = false;
    h.refusals = 0;
    h.answer_after_ms = 0;
    // Callers are served the drives' folders found now, whatever is put in their place.
    platform::dos_hold_drive_folders(true);
    diag::ErrorState& errors = diag::error_state();
    errors.errorNo = 0;
    errors.error_Severity = 0;
    diag::CatcherScope catcher;
    Stage stage = Stage::open_line;
    bool first = true;
    while (stage != Stage::end) {
        try {
            if (stage == Stage::open_line && !open_line(request, std::exchange(first, false))) break;
            run_stage(request, idle, stage);
        } catch (const diag::ErrorJumpSignal& signal) {
            stage = after_unwinding(request,
                                    diag::CatcherScope::caught(signal, k_module, k_line_host_serve_caught, "Error No"));
        }
    }
    h.served = nullptr;
    platform::dos_hold_drive_folders(false);
}

void hSync() {
    const HostState& h = host_state();
    if (h.end_requested || h.quitting || kit::kit_terminated()) {
        link::link_status().general_Status = link::StopRequest::none;  // the request that asked for the end is served
    } else if (const int result = link::link_start_answer(); result == 0) {
        return;
    } else if (result == link::k_line_gone) {
        diag::raise_error(diag::local_error(k_remote_crash), k_module, k_line_h_sync_remote_crash);
    }
    diag::local_error(k_cancelled);
    diag::raise_error(core::k_fatal, k_module, k_line_h_sync_fatal);
}

void hostDisconnect(FsRequest& request) {
    localfs_release(request);
    if (link::comport_state().com_is_open) hang_up();
    link::comclose();
    link::link_status().link_State = link::k_offline;
}

void host_request_end() { host_state().end_requested = true; }

void host_end_connection() {
    HostState& h = host_state();
    if (h.served == nullptr) return;
    // The lists are released by the host itself as it unwinds: it may be using them now.
    if (link::comport_state().com_is_open) hang_up();
    link::comclose();
    link::link_status().link_State = link::k_offline;
    h.quitting = true;
    link::LinkStatus& status = link::link_status();
    status.general_Status = link::StopRequest::window_closed;
    status.status_Setter = core::k_answer_status_dialog;
}

}  // namespace cfy::fs
