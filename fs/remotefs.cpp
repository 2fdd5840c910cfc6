#include "fs/remotefs.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "diag/errors.h"
#include "diag/trace.h"
#include "fs/data_exchange.h"
#include "fs/installed_call.h"
#include "fs/localfs.h"
#include "fs/transfer_screen.h"
#include "link/block_confirm.h"
#include "link/comport.h"
#include "link/modem.h"
#include "link/msg.h"
#include "link/progress.h"

namespace cfy::fs {

namespace {

constexpr const char* k_module = "remotefs";
// The source lines that the trace names for each unwinding, fixed so that a record keeps
// its number when the code around it moves.
constexpr int k_line_bring_into_step_link_timeout = 133;
constexpr int k_line_require_line_disconnected = 145;
constexpr int k_line_fetch_list_too_long = 158;
constexpr int k_line_reopen_folder_remote_error = 282;
constexpr int k_line_fetch_list_remote_error = 159;
constexpr int k_line_log_on_logon_rejected = 180;
constexpr int k_line_take_parameters_remote_error = 196;
constexpr int k_line_open_port_unavailable = 208;
constexpr int k_line_open_fatal = 214;
constexpr int k_line_open_link_timeout = 217;
constexpr int k_line_next_volume_remote_error = 228;
constexpr int k_line_open_folder_invalid_folder = 246;
constexpr int k_line_open_folder_remote_error = 255;
constexpr int k_line_descriptor_of_invalid_file = 264;
constexpr int k_line_side_invalid_file = 269;
constexpr int k_line_ack_data_disk = 275;
constexpr int k_line_expect_go_ahead_remote_error = 297;
constexpr int k_line_expect_go_ahead_bad_response = 298;
constexpr int k_line_translation_wait_remote_error = 311;
constexpr int k_line_receive_file_invalid_file = 338;
constexpr int k_line_receive_file_stopped = 358;
constexpr int k_line_receive_file_remote_error = 366;
constexpr int k_line_receive_file_bad_response = 368;
constexpr int k_line_send_file_stopped = 390;
constexpr int k_line_send_file_remote_error = 392;
constexpr int k_line_send_file_bad_response = 393;
constexpr int k_line_send_file_read = 403;
constexpr int k_line_open_source_file_invalid_file = 412;
constexpr int k_line_open_source_file_open = 415;
constexpr int k_line_stored_copy_agrees_stopped = 455;
constexpr int k_line_stored_copy_agrees_remote_error = 462;
constexpr int k_line_stored_copy_agrees_bad_response = 464;
constexpr int k_line_put_file_invalid_file = 485;
constexpr int k_line_put_file_stored_copy_damaged = 503;
constexpr int k_line_quietly_caught = 561;
constexpr int k_line_remotefs_request_caught = 646;

using core::k_bad_response;
using core::k_cancelled;
using core::k_disconnected;
using core::k_invalid_file;
using core::k_invalid_folder;
using core::k_invalid_function;
using core::k_link_timeout;
using core::k_logon_rejected;
using core::k_port_unavailable;
using core::k_stored_copy_damaged;
using core::k_stored_copy_unchecked;

// The most data bytes taken for each kind of message.
constexpr int k_short_reply_bytes = 127;   // replies to "1", "2" and "4"
constexpr int k_folder_reply_bytes = 126;  // the reply to "5"
constexpr int k_record_block_bytes = 510;  // "C" and "P"
constexpr int k_progress_bytes = 255;      // "%" and whatever comes during the translation wait
// An "E" is 3 bytes and a text of up to 255: a reply during a transfer may always be one.
constexpr int k_error_message_bytes = 258;
constexpr int k_largest_block_bytes = std::numeric_limits<std::int16_t>::max();

constexpr int k_translation_tries = 10;
// A file stored as it is is read back when the line showed faults; one that came back
// different is stored again, up to this many times in all.
constexpr int k_store_attempts = 3;

// Conversion Status texts, 1400 + n.
constexpr int k_text_sending = 27;
constexpr int k_text_receiving = 28;
constexpr int k_text_translating = 29;
constexpr int k_text_complete = 30;

RemoteFsState& state() { return remotefs_state(); }

[[noreturn]] void fail(int code, int line) { diag::raise_error(diag::local_error(code), k_module, line); }

// An error reported by the remote, unwound with its severity. One too short to hold a
// code and a severity is no report but a bad response; a letter that names no severity
// counts as serious (never as the severity of some earlier error).
[[noreturn]] void remote_failure(const std::uint8_t* data, int count, int line) {
    if (count < 3) fail(k_bad_response, line);
    diag::raise_error(diag::remote_error(data, static_cast<std::size_t>(count)), k_module, line);
}

// The PC's own failure that the remote must hear of, since it waits for a reply.
[[noreturn]] void fail_telling_remote(int code, int line) {
    link::send_error(code);
    fail(code, line);
}

using link::Message;

// The remote's error, or a reply that makes no sense here, unwound naming the sites of the
// exchange.
class RemoteFailures final : public ReplyFailures {
public:
    RemoteFailures(int error_site, int bad_site) : m_error_site(error_site), m_bad_site(bad_site) {}
    [[noreturn]] void failed(std::span<const std::uint8_t> error) override {
        remote_failure(error.data(), static_cast<int>(error.size()), m_error_site);
    }
    [[noreturn]] void bad_response() override { fail(k_bad_response, m_bad_site); }

private:
    int m_error_site;
    int m_bad_site;
};

struct Reply {
    int type = -1;
    int count = 0;
    [[nodiscard]] const std::uint8_t* data() const { return state().reply.data(); }
    [[nodiscard]] bool is(Message m) const { return link::is(type, m); }
};

// The reply buffer, with room for `limit` data bytes and a 0 byte.
std::span<std::uint8_t> reply_room(int limit) {
    std::vector<std::uint8_t>& buffer = state().reply;
    const auto size = static_cast<std::size_t>(limit) + 1;
    if (buffer.size() < size) buffer.resize(size);
    return std::span(buffer.data(), size);
}

// Receives one message of at most `limit` data bytes; with `raise` false a failure gives
// type -1.
Reply receive(int limit, bool raise = true) {
    const std::span<std::uint8_t> room = reply_room(limit);
    link::BlockLink& link = link::program_link();
    const std::optional<link::Received> got = raise ? link.receive(room) : link.try_receive(room);
    if (!got) return {};
    return {link::letter(got->type), got->count};
}

void send(Message type, std::span<const std::uint8_t> data = {}) { link::program_link().send(type, data); }
void send_yes() { send(Message::yes); }

// A decimal number as the remote writes it, cut to what a 32-bit field holds; anything
// after the digits is ignored and no digits read as 0.
long decimal(const std::uint8_t* data, int count) {
    int i = 0;
    while (i < count && data[i] == ' ') ++i;
    bool negative = false;
    if (i < count && (data[i] == '-' || data[i] == '+')) negative = data[i++] == '-';
    long long value = 0;
    for (; i < count && data[i] >= '0' && data[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (data[i] - '0'), std::numeric_limits<std::int32_t>::max());
    return static_cast<long>(negative ? -value : value);
}

int reply_limit() { return std::max(remotefs_block_bytes() - 1, k_error_message_bytes); }

// ---- the connection

void release(FsRequest& fs) {
    RemoteFsState& s = state();
    fs.clear_lists();
    state().remote_s7 = false;
    s.line_up = false;
    const bool hang_up = s.port_open && core::settings().via != core::Via::direct;
    s.port_open = false;
    if (hang_up) (void)link::mdmhangup();
    link::comclose();
}

void log_on();
void take_parameters();
void reopen_folder(const FsRequest& fs);

// A request that a stop broke off left the remote in the middle of an exchange: the link
// is started again before the line carries anything more. A remote may take the ENQ for
// a new call, which starts logged off at its first volume's root: the PC logs on again,
// reads the parameters and goes back into its folder.
void bring_into_step(const FsRequest& fs) {
    if (!link::link_out_of_step()) return;
    if (!link::link_start_control()) fail(k_link_timeout, k_line_bring_into_step_link_timeout);
    diag::trace_note("Link started again: logging on again");
    log_on();
    take_parameters();
    reopen_folder(fs);
}

void disconnect(FsRequest& fs) {
    if (state().linkError == 0 && state().line_up) {
        bring_into_step(fs);
        send(Message::disconnect);
    }
    release(fs);
}

void require_line(const FsRequest& fs) {
    if (!state().line_up) fail(k_disconnected, k_line_require_line_disconnected);
    bring_into_step(fs);
}

// A list that has passed what a volume holds comes from no Macintosh: it is dropped, and
// the request fails before the memory it would take runs out.
[[noreturn]] void too_long_list(EntryList& list, FileEntry*& tail) {
    list.clear();
    tail = nullptr;
    diag::note_error_detail(core::k_bad_response, "the Macintosh's list passed " + std::to_string(k_most_list_entries) +
                                                      " entries, more than a volume holds");
    fail(core::k_bad_response, k_line_fetch_list_too_long);
}

// Requests one list ("9" the path, "3" the catalogue) and appends the records of its
// blocks; tail follows the last entry appended.
void fetch_list(Message request, Message record_type, EntryList& list, FileEntry*& tail) {
    send(request);
    for (;;) {
        const Reply r = receive(k_record_block_bytes);
        if (r.is(Message::end)) return;
        if (r.is(record_type)) {
            decode_records(r.data(), static_cast<std::size_t>(r.count), list);
            tail = list.last();
            if (list.size() > k_most_list_entries) too_long_list(list, tail);
        } else if (r.is(Message::error)) remote_failure(r.data(), r.count, k_line_fetch_list_remote_error);
        send_yes();
    }
}

void fetch_path(FsRequest& fs) { fetch_list(Message::path, Message::path_block, fs.path, fs.pathTail); }

void fetch_catalogue(FsRequest& fs) {
    fs.catalogueTail = nullptr;
    fetch_list(Message::catalogue, Message::catalogue_block, fs.catalogue, fs.catalogueTail);
}

void release_path_and_catalogue(FsRequest& fs) {
    fs.path.clear();
    fs.catalogue.clear();
    fs.pathTail = fs.catalogueTail = nullptr;
}

void log_on() {
    const std::string password = core::settings().password_text();
    send(Message::log_on, std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    if (!receive(k_short_reply_bytes).is(Message::yes)) fail(k_logon_rejected, k_line_log_on_logon_rejected);
}

bool options_say_system_7(const Reply& r) {
    const std::string_view s7 = link::k_system_7_option;
    return r.count >= static_cast<int>(s7.size()) && std::equal(s7.begin(), s7.end(), r.data());
}

void take_parameters() {
    state().remote_s7 = false;
    send(Message::parameters);
    for (;;) {
        const Reply r = receive(k_short_reply_bytes);
        switch (static_cast<Message>(r.type)) {
        case Message::end: return;
        case Message::version: fsutil_state().fsVersion = static_cast<int>(decimal(r.data(), r.count)); break;
        case Message::block_size:
            state().dataBlockSize =
                static_cast<int>(std::clamp<long>(decimal(r.data(), r.count), 0, k_largest_block_bytes));
            break;
        case Message::options: state().remote_s7 = options_say_system_7(r); break;
        case Message::error: remote_failure(r.data(), r.count, k_line_take_parameters_remote_error);
        default: break;  // the machine and unknown parameters change nothing
        }
        send_yes();
    }
}

// "5" for the folder the PC shows, when it is below the volume's root.
void reopen_folder(const FsRequest& fs) {
    if (fs.pathTail == nullptr || fs.pathTail == fs.path.first()) return;
    char message[24];
    const int length = std::snprintf(message, sizeof message, "%04ld", static_cast<long>(fs.pathTail->id));
    send(Message::open_folder,
         std::span(reinterpret_cast<const std::uint8_t*>(message), static_cast<std::size_t>(length)));
    if (const Reply r = receive(k_folder_reply_bytes); r.is(Message::error))
        remote_failure(r.data(), r.count, k_line_reopen_folder_remote_error);
}

void open(FsRequest& fs) {
    RemoteFsState& s = state();
    if (s.port_open || s.line_up) release(fs);  // an earlier connection was never closed
    fs.clear_lists();
    const core::Settings& settings = core::settings();
    if (link::comopen(settings.port, settings.speed) != 0) fail(k_port_unavailable, k_line_open_port_unavailable);
    s.port_open = true;
    link::note_port_back_after_loss();
    if (settings.via != core::Via::direct) {
        // Whatever the modem's own code says, a line that never came up is fatal.
        if (const int code = link::mdmconnect(); code != 0) {
            (void)diag::local_error(code);
            diag::raise_error(core::k_fatal, k_module, k_line_open_fatal);
        }
    }
    if (!link::link_start_control()) fail(k_link_timeout, k_line_open_link_timeout);
    s.line_up = true;
    log_on();
    take_parameters();
    fetch_path(fs);
    fetch_catalogue(fs);
}

void next_volume(FsRequest& fs) {
    require_line(fs);
    send(Message::next_volume);
    if (const Reply r = receive(k_short_reply_bytes); r.is(Message::error))
        remote_failure(r.data(), r.count, k_line_next_volume_remote_error);
    release_path_and_catalogue(fs);
    fetch_path(fs);
    fetch_catalogue(fs);
}

FileEntry* find_folder(const EntryList& list, std::int32_t id) {
    return list.find_if([id](const FileEntry& e) { return e.id == id && e.kind != KIND_FILE; });
}

void open_folder(FsRequest& fs) {
    require_line(fs);
    FileEntry* element = findById(fs.path, fs.arg);
    if (element != nullptr) {
        fs.path.cut_after(element);
    } else if (const FileEntry* listed = find_folder(fs.catalogue, fs.arg)) {
        element = fs.path.append(copy_entry(*listed));
    } else {
        fail(k_invalid_folder, k_line_open_folder_invalid_folder);
    }
    fs.pathTail = element;
    fs.catalogue.clear();
    fs.catalogueTail = nullptr;
    char message[24];
    const int length = std::snprintf(message, sizeof message, "%04ld", static_cast<long>(fs.arg));
    send(Message::open_folder,
         std::span(reinterpret_cast<const std::uint8_t*>(message), static_cast<std::size_t>(length)));
    const Reply r = receive(k_folder_reply_bytes);
    if (r.is(Message::error)) remote_failure(r.data(), r.count, k_line_open_folder_remote_error);
    if (r.is(Message::yes) && !fs.path.empty())
        fs.path.first()->size = static_cast<std::int32_t>(decimal(r.data(), r.count));
    fetch_catalogue(fs);
}

// ---- moving files

TransferDescriptor& descriptor_of(const FsRequest& fs) {
    if (fs.descriptor == nullptr || fs.descriptor->srcEntry == nullptr)
        fail(k_invalid_file, k_line_descriptor_of_invalid_file);
    return *fs.descriptor;
}

FsRequest& side(FsRequest* request) {
    if (request == nullptr) fail(k_invalid_file, k_line_side_invalid_file);
    return *request;
}

// The data acknowledgement: "Y", or the transfer file's failure as "E" (and unwound).
void ack_data() {
    if (const int error = diskError(); error != 0) fail_telling_remote(error, k_line_ack_data_disk);
    send_yes();
}

[[noreturn]] void stopped(int line) { fail_telling_remote(k_cancelled, line); }

// "<", ">" or "R": the transfer header, then the entry's record.
void send_transfer_request(Message type, const TransferDescriptor& d, const FileEntry& entry) {
    std::vector<std::uint8_t> message;
    for (const int field : {static_cast<int>(core::settings().remote), static_cast<int>(d.srcFormat),
                            static_cast<int>(d.dstFormat), static_cast<int>(d.pcKind)}) {
        message.push_back(static_cast<std::uint8_t>((field >> 8) & 0xFF));
        message.push_back(static_cast<std::uint8_t>(field & 0xFF));
    }
    (void)encodeEntry(message, entry);
    send(type, message);
}

// The remote's reply to a store or a translate: yes lets the file go.
void expect_go_ahead() {
    RemoteFailures failures(k_line_expect_go_ahead_remote_error, k_line_expect_go_ahead_bad_response);
    (void)expect(link::program_link(), reply_room(reply_limit()), Message::yes, failures);
}

// Whether the next bytes of the PC's file are `data`.
bool source_continues_with(const std::uint8_t* data, int count) {
    for (int at = 0; at < count;) {
        const Piece p = readPiece(static_cast<std::uint16_t>(std::min(count - at, 0xFFFF)));
        if (p.count == 0 || !std::equal(p.data, p.data + p.count, data + at)) return false;
        at += static_cast<int>(p.count);
    }
    return true;
}

// A file's data blocks counted as they arrive and shown on the Conversion Status screen,
// whose Stop ends the transfer (the remote is told).
class CountedReceiver : public DataReceiver {
public:
    explicit CountedReceiver(int stop_site) : m_stop_site(stop_site) {}
    void arrived(const link::Received& block) override {
        ++m_blocks;
        characters += block.count;
        if (!ask_installed(transfer_screen().received, true, m_blocks, characters)) stopped(m_stop_site);
    }
    std::int32_t characters = 0;

private:
    int m_stop_site;
    std::int32_t m_blocks = 0;
};

// A file arriving into the transfer file. One that can be fetched again takes long blocks
// on trust while enough of it (`expected` bytes in all) and of what the caller fetches
// after it are still to come for the line to judge them. It is refused (the remote is
// told) when the line puts them in doubt, or when it ends before they are judged and
// nothing is to follow that could judge them; with more to follow it is kept, held.
class IntoTransferFile final : public CountedReceiver {
public:
    IntoTransferFile(bool can_fetch_again, std::int32_t expected)
        : CountedReceiver(k_line_receive_file_stopped), m_can_fetch_again(can_fetch_again), m_expected(expected) {}
    std::span<std::uint8_t> room() override {
        const std::span<std::uint8_t> room =
            room_for(std::span(receive_position(), receive_room()), remotefs_block_bytes());
        const std::int64_t after_next =
            std::int64_t{m_expected} - characters - static_cast<std::int64_t>(room.size()) + state().more_to_fetch;
        link::program_link().trust_next_block(m_can_fetch_again && after_next >= link::k_trust_window_bytes);
        return room;
    }
    bool refused(const link::Received& block) override {
        const link::BlockLink& line = link::program_link();
        const bool ends_unjudged = block.is(Message::end) && !line.trust_settled() && state().more_to_fetch <= 0;
        if (!m_can_fetch_again || (!line.trust_broken() && !ends_unjudged)) return false;
        link::send_error(core::k_fetching_again);
        return true;
    }
    void data(std::span<const std::uint8_t> bytes) override {
        ack_data();
        commitPiece(bytes.size());
    }
    void end() override { flushBuffer(); }

private:
    bool m_can_fetch_again;
    std::int32_t m_expected;
};

// What was taken on trust before a fetch is forgotten unless files kept while it is being
// judged wait for this one to judge them; after it no other receive takes blocks on trust.
class TrustedReceive {
public:
    TrustedReceive() {
        if (!state().held) link::program_link().end_trust();
    }
    ~TrustedReceive() { link::program_link().trust_next_block(false); }
    TrustedReceive(const TrustedReceive&) = delete;
    TrustedReceive& operator=(const TrustedReceive&) = delete;
};

// While it lives, every long block received is confirmed, however clean the line.
class ConfirmingReceive {
public:
    explicit ConfirmingReceive(bool confirming) { link::program_link().confirm_long_blocks(confirming); }
    ~ConfirmingReceive() { link::program_link().confirm_long_blocks(false); }
    ConfirmingReceive(const ConfirmingReceive&) = delete;
    ConfirmingReceive& operator=(const ConfirmingReceive&) = delete;
};

// The files kept while being judged are in doubt: their caller fetches them again.
void held_files_in_doubt() {
    RemoteFsState& s = state();
    s.held_in_doubt = s.held_in_doubt || s.held;
    s.held = false;
    link::program_link().end_trust();
}

// A stored file read back and compared with the PC's file as it arrives.
class ComparedWithSource final : public CountedReceiver {
public:
    ComparedWithSource() : CountedReceiver(k_line_stored_copy_agrees_stopped) {}
    std::span<std::uint8_t> room() override { return reply_room(remotefs_block_bytes()); }
    void data(std::span<const std::uint8_t> bytes) override {
        same = same && source_continues_with(bytes.data(), static_cast<int>(bytes.size()));
        ack_data();
    }
    void end() override { same = same && readPiece(1).count == 0; }
    bool same = true;
};

// Relays the remote's progress until its "*". A failed receive counts against ten tries
// that every "%" renews; the failure after the last try unwinds.
void translation_wait() {
    int tries = k_translation_tries;
    for (;;) {
        const bool raise = tries == 0;
        if (tries > 0) --tries;
        const Reply r = receive(k_progress_bytes, raise);
        switch (static_cast<Message>(r.type)) {
        case Message::end: return;
        case Message::error: remote_failure(r.data(), r.count, k_line_translation_wait_remote_error);
        case Message::progress: {
            tries = k_translation_tries;
            std::string text;
            for (int i = 2; i < r.count && r.data()[i] != 0; ++i) text += static_cast<char>(r.data()[i]);
            send(ask_installed(transfer_screen().translating, true, text) ? Message::yes : Message::no);
            break;
        }
        default: break;
        }
    }
}

// A new entry appended for a file being received: taken off again when the file does
// not arrive, so the catalogue lists no file that is not there.
void drop_pending_entry() {
    RemoteFsState& s = state();
    FsRequest* owner = s.pending_owner;
    FileEntry* entry = s.pending_entry;
    s.pending_owner = nullptr;
    s.pending_entry = nullptr;
    if (owner == nullptr || entry == nullptr || owner->catalogue.remove(entry) == nullptr) return;
    if (owner->catalogueTail == entry) owner->catalogueTail = nullptr;
}

// The entry of a file about to be received into `r`: the one of that name, or a new one
// appended, taken off again if the file does not arrive.
FileEntry& place_incoming(FsRequest& r, TransferDescriptor& d) {
    if (d.dstEntry == nullptr) fail(k_invalid_file, k_line_receive_file_invalid_file);
    std::unique_ptr<FileEntry> incoming = std::move(d.dstEntry);
    FileEntry* target = matchName(r.catalogue, incoming->name).entry;
    if (target == nullptr) {
        target = r.catalogue.append(std::move(incoming));
        state().pending_owner = &r;
        state().pending_entry = target;
    }
    return *target;
}

// Receives a file's data into `target` of `r`; `expected`: the bytes its entry promises, 0
// when no entry tells. False when the file was refused to be fetched again, which only
// one that `can_fetch_again` is.
bool receive_into(FsRequest& r, FileEntry& target, std::int32_t expected, bool can_fetch_again) {
    r.catalogueTail = &target;
    openTransferFile(r, true);
    ack_data();
    call_installed(transfer_screen().status_text, 1, k_text_receiving);
    call_installed(transfer_screen().start_progress, expected);
    IntoTransferFile file(can_fetch_again, expected);
    RemoteFailures failures(k_line_receive_file_remote_error, k_line_receive_file_bad_response);
    {
        const TrustedReceive trust;
        if (!receive_data(link::program_link(), file, failures)) {
            abandon_transfer_file();
            held_files_in_doubt();
            return false;
        }
    }
    closeTransferFile();
    ack_data();
    RemoteFsState& s = state();
    s.last_fetch_held = !link::program_link().trust_settled();
    s.held = s.last_fetch_held;
    if (!s.held) link::program_link().end_trust();
    call_installed(transfer_screen().end_progress);
    target.size = file.characters;
    state().pending_owner = nullptr;
    state().pending_entry = nullptr;
    call_installed(transfer_screen().status_text, 1, k_text_complete);
    return true;
}

void send_file(std::int32_t size) {
    call_installed(transfer_screen().status_text, 1, k_text_sending);
    call_installed(transfer_screen().start_progress, size);
    std::int32_t blocks = 0;
    std::int32_t characters = 0;
    const auto send_block = [&](const std::uint8_t* data, std::size_t count) {
        send(Message::data, std::span(data, count));
        const Reply r = receive(reply_limit());
        ++blocks;
        characters += static_cast<std::int32_t>(count);
        if (!ask_installed(transfer_screen().sent, true, blocks, characters)) stopped(k_line_send_file_stopped);
        if (r.is(Message::yes)) return;
        if (r.is(Message::error)) remote_failure(r.data(), r.count, k_line_send_file_remote_error);
        fail(k_bad_response, k_line_send_file_bad_response);
    };
    for (;;) {
        const Piece piece = readPiece(static_cast<std::uint16_t>(link::data_block_bytes(remotefs_block_bytes())));
        if (piece.count == 0) break;
        const std::size_t first = link::first_data_block_bytes(std::span(piece.data, piece.count));
        send_block(piece.data, first);
        if (first < piece.count) send_block(piece.data + first, piece.count - first);
    }
    // A read that failed ended the file early: the remote must not take it as whole.
    if (const int error = diskError(); error != 0) fail_telling_remote(error, k_line_send_file_read);
    send(Message::end);
    closeTransferFile();
    call_installed(transfer_screen().end_progress);
    call_installed(transfer_screen().status_text, 1, k_text_translating);
}

void open_source_file(FsRequest& r, const FileEntry& source) {
    FileEntry* found = matchName(r.catalogue, source.name).entry;
    if (found == nullptr) fail_telling_remote(k_invalid_file, k_line_open_source_file_invalid_file);
    r.catalogueTail = found;
    openTransferFile(r, false);
    if (const int error = diskError(); error != 0) fail_telling_remote(error, k_line_open_source_file_open);
}

void get_file(FsRequest& fs) {
    require_line(fs);
    TransferDescriptor& d = descriptor_of(fs);
    FsRequest& local = side(d.localFs);
    FileEntry& target = place_incoming(local, d);
    // A fetch can be made again: a plain copy, whose size its entry tells, takes its
    // blocks on trust the first time, and is sent once more, every long block confirmed,
    // when the line puts them in doubt.
    state().last_fetch_held = false;
    const bool confirm_all = std::exchange(state().confirm_next_fetch, false);
    bool trusting = !confirm_all && ask_installed(transfer_screen().plain_copy, false, d.srcFormat, d.dstFormat);
    const ConfirmingReceive confirm(confirm_all);
    for (;; trusting = false) {
        send_transfer_request(Message::fetch, d, *d.srcEntry);
        call_installed(transfer_screen().status_text, 1, k_text_translating);
        translation_wait();
        if (receive_into(local, target, d.srcEntry->size, trusting)) return;
        diag::trace_note("Blocks Taken on Trust in Doubt: Fetching the File Again");
    }
}

// Fetches the file just stored, as it is, and compares it with the PC's file: true when
// every byte agrees. The whole file is read back either way, so the remote ends the
// exchange as after any fetch.
bool stored_copy_agrees(FsRequest& local, const TransferDescriptor& d) {
    send_transfer_request(Message::fetch, d, *d.dstEntry);
    translation_wait();
    open_source_file(local, *d.srcEntry);
    ack_data();
    call_installed(transfer_screen().status_text, 1, k_text_receiving);
    call_installed(transfer_screen().start_progress, d.srcEntry->size);
    ComparedWithSource copy;
    RemoteFailures failures(k_line_stored_copy_agrees_remote_error, k_line_stored_copy_agrees_bad_response);
    (void)receive_data(link::program_link(), copy, failures);
    ack_data();
    closeTransferFile();
    call_installed(transfer_screen().end_progress);
    return copy.same;
}

// A file stored on a line that showed faults may hold a block that the remote's 8-bit sum
// let through damaged. Only a plain copy is stored as it was sent and can be read back to
// tell; a translation, even inside one family, comes back different.
bool worth_reading_back(const TransferDescriptor& d, bool noisy_before, long faults_before) {
    return ask_installed(transfer_screen().plain_copy, false, d.srcFormat, d.dstFormat) &&
           (noisy_before || link::line_faults() != faults_before);
}

void put_file(FsRequest& fs) {
    require_line(fs);
    TransferDescriptor& d = descriptor_of(fs);
    if (d.dstEntry == nullptr) fail(k_invalid_file, k_line_put_file_invalid_file);
    FsRequest& local = side(d.localFs);
    int& copy_error = state().stored_copy_error;
    for (int attempt = 1;; ++attempt) {
        const bool noisy_before = link::line_noisy();
        const long faults_before = link::line_faults();
        open_source_file(local, *d.srcEntry);
        send_transfer_request(Message::store, d, *d.dstEntry);
        expect_go_ahead();
        send_file(d.srcEntry->size);
        const bool read_back = worth_reading_back(d, noisy_before, faults_before);
        // From its "*" on the remote may put this copy in place of the earlier file.
        if (read_back) copy_error = k_stored_copy_unchecked;
        translation_wait();
        if (!read_back || stored_copy_agrees(local, d)) break;
        copy_error = k_stored_copy_damaged;
        diag::trace_note("The stored copy differs from the file sent");
        link::line_fault_found();
        if (attempt == k_store_attempts) fail(k_stored_copy_damaged, k_line_put_file_stored_copy_damaged);
    }
    copy_error = 0;
    call_installed(transfer_screen().status_text, 1, k_text_complete);
}

void translate(FsRequest& fs) {
    require_line(fs);
    TransferDescriptor& d = descriptor_of(fs);
    FsRequest& target = side(d.dstFs);
    open_source_file(side(d.srcFs), *d.srcEntry);
    send_transfer_request(Message::translate, d, *d.srcEntry);
    expect_go_ahead();
    send_file(d.srcEntry->size);
    translation_wait();
    // The translated file's size is known only when it is in; it cannot be fetched again
    // without sending the source again.
    (void)receive_into(target, place_incoming(target, d), 0, false);
}

bool listed(std::int16_t op, std::span<const std::int16_t> ops) { return std::ranges::find(ops, op) != ops.end(); }

void perform(FsRequest& fs) {
    switch (fs.op) {
    case FS_OPEN: open(fs); break;
    case FS_CLOSE: disconnect(fs); break;
    case FS_RELEASE: release(fs); break;
    case FS_NEXT_VOLUME: next_volume(fs); break;
    case FS_OPEN_FOLDER: open_folder(fs); break;
    case FS_GET_FILE: get_file(fs); break;
    case FS_PUT_FILE: put_file(fs); break;
    case FS_TRANSLATE: translate(fs); break;
    default:
        if (listed(fs.op, k_fs_reserved_ops)) break;  // nothing to do
        (void)diag::local_error(k_invalid_function);
        fs.fsError = k_invalid_function;
        if (listed(fs.op, k_fs_refused_ops)) release(fs);
        break;
    }
}

// One step of the unwinding that uses the line itself. Its own failure is traced and
// ends only that step; the request keeps the error it failed with. False on a failure.
bool quietly(const std::function<void()>& step) {
    const diag::ErrorState recorded = diag::error_state();
    diag::CatcherScope catcher;
    try {
        step();
        return true;
    } catch (const diag::ErrorJumpSignal& signal) {
        (void)diag::CatcherScope::caught(signal, k_module, k_line_quietly_caught, "errorNo");
        diag::error_state() = recorded;
        return false;
    }
}

// The error a failure recorded; a remote that reported code 0 still failed the request.
int recorded_code() {
    const int code = diag::error_state().errorNo;
    return code != 0 ? code : k_bad_response;
}

void unwind_by_value(FsRequest& fs, core::Unwind value) {
    abandon_transfer_file();
    drop_pending_entry();
    // What would have judged the files kept while being judged did not come.
    if (fs.op == FS_GET_FILE) held_files_in_doubt();
    const auto release_quietly = [&fs] { (void)quietly([&fs] { release(fs); }); };
    // A connection that failed to come up is no connection, whatever the severity.
    if (fs.op == FS_OPEN && value == core::Unwind::of(core::k_warning)) value = core::Unwind::of(core::k_serious);
    if (!value.is_severity()) {
        // A restart of the link by the remote, or a code raised as it is (110, 158). Nothing
        // recorded it: the text shown with the code is its own, never an older one.
        const int number = value.number();
        if (diag::error_state().errorNo != number)
            (void)diag::local_error(value.is_restart() ? k_disconnected : number);
        fs.fsError = static_cast<std::int16_t>(number);
        release_quietly();
        return;
    }
    switch (value.severity()) {
    case core::k_warning:
        fs.fsError = static_cast<std::int16_t>(recorded_code());
        // The remote waits for a reply: tell it that the PC gave up. A stop in the middle of
        // an exchange left no turn to tell it in; the next link start does.
        if (fs.fsError == k_cancelled && !link::link_out_of_step() && !quietly([] { link::send_error(k_cancelled); }))
            release_quietly();
        break;
    case core::k_serious:
        fs.fsError = static_cast<std::int16_t>(recorded_code());
        if (!quietly([&fs] { disconnect(fs); })) release_quietly();
        break;
    case core::k_fatal:
        state().linkError = recorded_code();
        fs.fsError = static_cast<std::int16_t>(state().linkError);
        release_quietly();
        break;
    }
}

// Whatever ended a put, the user must hear that the remote's file is not known whole; a
// dead line stays latched with its own code.
void unwind(FsRequest& fs, core::Unwind value) {
    const int copy_error = std::exchange(state().stored_copy_error, 0);
    unwind_by_value(fs, value);
    if (copy_error == 0) return;
    (void)diag::local_error(copy_error);
    fs.fsError = static_cast<std::int16_t>(copy_error);
}

}  // namespace

RemoteFsState& remotefs_state() {
    static RemoteFsState s;
    return s;
}

void remotefs_reset() { remotefs_state() = RemoteFsState{}; }

void remotefs_more_to_fetch(std::int64_t bytes) { state().more_to_fetch = bytes; }

HeldFiles remotefs_held_files() {
    const RemoteFsState& s = state();
    const link::BlockLink& line = link::program_link();
    if (s.held_in_doubt || (s.held && line.trust_broken())) return HeldFiles::in_doubt;
    return s.held && !line.trust_settled() ? HeldFiles::pending : HeldFiles::none;
}

bool remotefs_last_fetch_held() { return state().last_fetch_held; }

void remotefs_confirm_next_fetch() { state().confirm_next_fetch = true; }

void remotefs_forget_held() {
    RemoteFsState& s = state();
    s.held = false;
    s.last_fetch_held = false;
    s.held_in_doubt = false;
    link::program_link().end_trust();
}

int remotefs_block_bytes() {
    const int size = state().dataBlockSize;
    return size > 0 ? size : k_default_block_bytes;
}

std::int16_t remotefs_Request(FsRequest& theFS) {
    RemoteFsState& s = state();
    theFS.fsError = 0;
    if (theFS.op == FS_OPEN) s.linkError = 0;
    if (s.linkError != 0 && theFS.op != FS_CLOSE) {
        theFS.fsError = static_cast<std::int16_t>(s.linkError);
        return theFS.fsError;
    }
    {
        diag::CatcherScope catcher;
        try {
            perform(theFS);
        } catch (const diag::ErrorJumpSignal& signal) {
            unwind(theFS, diag::CatcherScope::caught(signal, k_module, k_line_remotefs_request_caught, "errorNo"));
        }
    }
    // A stop that came too late for this request is none for the next.
    link::drop_held_stop();
    if (link::conndlg_is_open()) link::conndlg_close();
    diag::trace_int("theFS->fsError", theFS.fsError);
    return theFS.fsError;
}

}  // namespace cfy::fs
