/*
 * Answers calls on a serial-style line: it waits for an ENQ, acknowledges it, then serves one
 * request message after another until the PC says good-bye or a LinkDown exception unwinds to the
 * serving loop. Requests other than good-bye need an accepted log-on first, and each goes to one
 * handler that holds the whole dialogue for it, sending through the block link and waiting for the
 * answers in strict turn. Transfers share one shape: check the request, report progress, move "D"
 * blocks, end with "*". Helpers that return false or nothing have already settled the matter with
 * the PC, so their callers just return.
 */
#include "remote/answer_server.h"

#include "remote/entry_record.h"
#include "remote/link_down.h"
#include "remote/mac_codes.h"
#include "remote/mac_file_store.h"
#include "remote/names.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

namespace cfyremote {

namespace {

constexpr std::size_t k_record_block_bytes = 500;  // the PC takes "C" and "P" blocks up to 510
constexpr std::size_t k_min_receive_limit = 1024;  // requests and "E" texts, whatever the block size
// One turn of the wait for a call; when it passes without an ENQ the wait simply begins another,
// so the value does not limit how long the server waits.
constexpr std::int64_t k_call_wait_ticks = 200;
constexpr char k_machine_number[] = "02";  // the PC answers with "M01"

// Nine digits at most keep the value within 32 bits: 999999999 fits, while ten digits might not.
// The whole text must be the number, so "12x" and " 12" give nothing, and "-5" parses but falls to
// the sign check. Leading zeros are fine: "0012" is 12.
[[nodiscard]] std::optional<std::int32_t> parse_folder_id(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::int32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc{} || end != digits.data() + digits.size() || id < 0) return std::nullopt;
    return id;
}

// Hands out a document held in memory piece by piece.
class MemoryPieces {
public:
    // Only the address is kept, so the document must outlive this object and every copy of it, and
    // must not change size while pieces are taken.
    explicit MemoryPieces(const std::vector<std::uint8_t>& document) : m_document(&document) {}
    // An empty piece means the end, which is how send_document knows to stop. With 1000 bytes and
    // a max of 400 the calls give 400, 400, 200 and then 0 bytes. Nothing can fail here, so the
    // result is never nullopt.
    std::optional<std::vector<std::uint8_t>> operator()(std::size_t max) {
        const std::size_t n = std::min(max, m_document->size() - m_sent);
        const auto first = m_document->begin() + static_cast<std::ptrdiff_t>(m_sent);
        m_sent += n;
        return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(n));
    }

private:
    const std::vector<std::uint8_t>* m_document = nullptr;
    std::size_t m_sent = 0;
};

// Only the size failure has an error of its own; every other translation failure reaches the PC as
// a damaged source.
[[nodiscard]] ErrorReply translate_error(TranslateFailure failure) {
    return peer_error(failure == TranslateFailure::too_large ? PeerError::too_large : PeerError::damaged_source);
}

// The first source that knows wins: the type the PC sent with its creator, then the codes of the
// target format, then a guess from the name. The creator is taken from the request only together
// with a type that is not blank.
[[nodiscard]] FinderCodes codes_for_new_file(const TransferRequest& request, const std::string& name) {
    if (!is_blank(request.entry.type)) return {request.entry.type, request.entry.creator};
    if (const auto codes = codes_for_format(request.dst_format)) return *codes;
    return codes_for_name(name);
}

// A plain copy to or from MacBinary carries the whole Macintosh file, both forks and its
// Finder information, not only its data.
[[nodiscard]] bool moves_whole_file(const TransferRequest& request, const ConversionPlan& plan) {
    return request.pc_kind == k_pc_kind_mac_binary && plan.conversion == Conversion::copy;
}

// A plain copy has no work between its start and its end to report: its one "%", at the
// end, is the PC's chance to stop, and a tree of small files is spared a turn of the line
// a file.
[[nodiscard]] bool plain_copy(const ConversionPlan& plan, bool whole_file) {
    return plan.conversion == Conversion::copy && !whole_file;
}

}  // namespace

// The link's options read m_options and not the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_options has to stay declared
// ahead of m_link.
AnswerServer::AnswerServer(Line& line, VolumeSet& volumes, AnswerOptions options, std::ostream* log)
    : m_line(line),
      m_volumes(volumes),
      m_options(std::move(options)),
      m_log(log),
      m_link(line, BlockLink::Options{.enq_restarts = true, .literal = m_options.literal, .before_ack = [this] {
                                          // The hook captures this, so the server must stay at its
                                          // address while the link lives. The flag keeps
                                          // acknowledgements of log-on, catalogue and folder
                                          // messages from using up the pause meant for a transfer.
                                          if (m_in_transfer) pause_at(PausePoint::ack);
                                      }}) {}

// The pause is used up once taken: m_paused is not cleared between connections, so a server pauses
// once, at the first time the chosen point is reached.
bool AnswerServer::pauses_at(PausePoint point) const { return !m_paused && m_options.pause_at == point; }

void AnswerServer::pause_at(PausePoint point) {
    if (!pauses_at(point)) return;
    m_paused = true;
    log("pausing at " + std::string(pause_point_name(point)));
    std::this_thread::sleep_for(std::chrono::milliseconds(m_options.pause_ms));
}

// Each turn of the loop is one connection. A good-bye returns normally from serve_connection;
// every other end arrives as LinkDown, whose reason decides between leaving, waiting for the next
// call and going straight into a new connection. Other exceptions pass through to the caller.
void AnswerServer::serve() {
    bool restarted = false;
    for (;;) {
        try {
            // After a restart the ENQ that broke the old connection is itself the new call.
            // Waiting for another one here would leave the PC without its ACK.
            if (!restarted) wait_for_call();
            restarted = false;
            begin_connection();
            serve_connection();
            log("the PC said good-bye");
        } catch (const LinkDown& e) {
            log(std::string("connection ended: ") + e.what());
            // A closed or stopped line ends the service whatever the options say. A send or
            // receive failure does so only with end_on_failure; otherwise the server goes back to
            // waiting.
            if (e.reason() == LinkDownReason::closed || e.reason() == LinkDownReason::stopped) return log_line_counts();
            const bool failed =
                e.reason() == LinkDownReason::send_failed || e.reason() == LinkDownReason::receive_failed;
            if (failed && m_options.end_on_failure) {
                log("answering ends");
                return log_line_counts();
            }
            // Ours answers the ENQ of a restart at once; as written, the answering side
            // synchronises again and answers the next ENQ.
            restarted = e.reason() == LinkDownReason::restart && !m_options.literal;
        }
        log_line_counts();
    }
}

// A call starts with a lone ENQ; whatever else arrives before it is dropped. As written,
// what has already come is dropped first and any ENQ starts the call.
void AnswerServer::wait_for_call() {
    log("waiting for a call");
    if (m_options.literal) m_line.drop_waiting();
    for (;;) {
        // The getbyte comes first because the genuineness check is about an ENQ just read. The
        // loop has no limit of its own: only an accepted ENQ or an exception ends it.
        if (m_line.getbyte(k_call_wait_ticks) == ENQ && (m_options.literal || m_link.enq_is_genuine())) return;
    }
}

// The ENQ was read straight from the line, so its ACK is written there too, before the link starts
// its own block traffic. A restart also comes through here, so the PC must log on again and finds
// itself at the first volume, whatever folder it had open.
void AnswerServer::begin_connection() {
    m_line.write_byte(ACK);
    m_link.start();
    m_logged_on = false;
    m_volumes.go_to_first_volume();
    log("link started");
}

void AnswerServer::serve_connection() {
    for (;;) {
        // With false the link may come back without a message while the PC is idle; the loop then
        // just listens again. Inside a dialogue await_reply passes true instead.
        const auto request = m_link.receive(receive_limit(), false);
        if (request && !serve_request(*request)) return;
    }
}

// False ends the connection, and only "8" gives it; a refused request still returns true, so the
// PC can go on with the next one. The first switch decides who may ask, the second who answers. A
// new request type needs a case in both, or it is logged and ignored.
bool AnswerServer::serve_request(const Message& request) {
    switch (request.type) {
    case '8': return false;
    case '1': on_logon(request); return true;
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '9':
    case '<':
    case '>':
    case 'R':
        // The connection stays up after this refusal, so the PC can still send its "1" and repeat
        // the request.
        if (!m_logged_on) {
            reply_error(PeerError::logon_rejected);
            return true;
        }
        break;
    default:
        // Stray replies ("E" after a stop, "Y", "*") need no answer: the PC waits for none.
        log(std::string("ignored a message of type ") + static_cast<char>(request.type));
        return true;
    }
    switch (request.type) {
    case '2': on_parameters(); break;
    case '3': on_catalogue(); break;
    case '4': on_next_volume(); break;
    case '5': on_open_folder(request); break;
    case '9': on_path(); break;
    case '<':
    case '>':
    case 'R': serve_transfer(request); break;
    default: reply_error(PeerError::not_supported); break;  // "6" and "7" go to a PC only
    }
    return true;
}

// The flag opens the acknowledgement pause for the length of one transfer.
void AnswerServer::serve_transfer(const Message& request) {
    m_in_transfer = true;
    try {
        if (request.type == '<') on_fetch(request);
        else if (request.type == '>') on_store(request);
        else on_translate(request);
    } catch (...) {
        // A LinkDown from the middle of a transfer must reach serve(), but the flag has to be
        // cleared on the way. Left set, it would let an acknowledgement in the next connection's
        // log-on or catalogue take the pause.
        m_in_transfer = false;
        throw;
    }
    m_in_transfer = false;
}

void AnswerServer::on_logon(const Message& request) {
    // The text must match exactly. The result replaces the earlier one, so a wrong password sent
    // after a good log-on closes access again until the next good one.
    m_logged_on = request.text() == m_options.password;
    log(m_logged_on ? "log-on accepted" : "log-on rejected");
    if (m_logged_on) reply('Y');
    else reply_error(PeerError::logon_rejected);
}

void AnswerServer::on_parameters() {
    char version[16];
    // At least four digits with leading zeros: version 2 goes out as "0002".
    std::snprintf(version, sizeof version, "%04d", m_options.record_version);
    const std::string block = std::to_string(m_options.block_size);
    // Each parameter waits for the PC's answer before the next is sent, but what the answer says
    // is not looked at. The closing "*" is not waited for: the next message from the PC is a new
    // request, which serve_connection has to receive.
    reply('M', k_machine_number);
    (void)await_reply();
    reply('V', version);
    (void)await_reply();
    reply('B', block);
    (void)await_reply();
    if (m_options.s7) {
        reply('O', "S7");
        (void)await_reply();
    }
    reply('*');
    log("parameters sent");
}

namespace {

// An entry with fixed volume and codes for the two hostile catalogue modes; a file gets size 1 and
// a folder 0.
Entry hostile_entry(int kind, std::int32_t id, std::string name) {
    Entry e;
    e.kind = kind;
    e.volume = 1;
    e.id = id;
    e.size = kind == k_kind_file ? 1 : 0;
    e.type = fourcc("TEXT");
    e.creator = fourcc("ttxt");
    e.name = std::move(name);
    return e;
}

}  // namespace

// Blocks of new file entries, each once the last was answered, until the PC stops answering.
void AnswerServer::send_endless_catalogue() {
    std::int64_t n = 0;
    for (;;) {
        std::vector<std::uint8_t> block;
        // A record is added only while the block holds fewer than 460 bytes, so records of up to
        // 40 bytes keep it within the limit: 459 and 40 make 499. The running number makes each
        // name new, F000000001, F000000002 and so on across blocks.
        while (block.size() + 40 < k_record_block_bytes) {
            char name[24];
            std::snprintf(name, sizeof name, "F%09lld", static_cast<long long>(++n));
            (void)append_entry_record(block, hostile_entry(k_kind_file, 2, name), m_options.record_version);
        }
        m_link.send('C', block);
        if (await_reply().type != 'Y') return;
    }
}

void AnswerServer::on_catalogue() {
    // This mode never looks at the real folder and sends no closing "*".
    if (m_options.hostile == AnswerOptions::Hostile::endless_catalogue) return send_endless_catalogue();
    auto entries = m_volumes.catalogue();
    if (!entries) return reply_error(PeerError::no_such_folder);
    // The extra folder carries the id of the folder being listed, the last of the path, so a PC
    // that opens it arrives where it already is.
    if (m_options.hostile == AnswerOptions::Hostile::self_folder)
        entries->push_back(hostile_entry(k_kind_folder, m_volumes.path().back().id, "Itself"));
    send_records('C', *entries);
}

void AnswerServer::on_path() { send_records('P', m_volumes.path()); }

void AnswerServer::on_next_volume() {
    m_volumes.next_volume();
    // The first entry of the path is the volume itself, read after the step so that the log names
    // the new one.
    log("next volume: " + m_volumes.path().front().name);
    reply('Y');
}

void AnswerServer::on_open_folder(const Message& request) {
    const auto id = parse_folder_id(request.text());
    pause_at(PausePoint::folder);
    // Text that is no valid number and a number that opens no folder get the same answer.
    if (!id || !m_volumes.open_folder(*id)) return reply_error(PeerError::no_such_folder);
    char free_space[32];
    // Padded to at least eight digits, so 1234 becomes "00001234"; a larger figure is not cut but
    // takes more digits, for which the buffer has room.
    std::snprintf(free_space, sizeof free_space, "%08lld", static_cast<long long>(m_volumes.free_space()));
    reply('Y', free_space);
}

// Every record is made before the first block goes out, so that an entry that does not
// fit the record version is refused whole instead of ending a listing half way.
void AnswerServer::send_records(std::uint8_t type, const std::vector<Entry>& entries) {
    std::vector<std::vector<std::uint8_t>> records(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!append_entry_record(records[i], entries[i], m_options.record_version))
            return reply_error(PeerError::record_overflow);
    std::vector<std::uint8_t> block;
    for (const auto& record : records) {
        // A record is never split between blocks. With records of 60 bytes, eight make 480 and the
        // ninth would make 540, so it opens the next block. The check for an empty block keeps a
        // single record above the limit from sending an empty block ahead of it.
        if (!block.empty() && block.size() + record.size() > k_record_block_bytes) {
            m_link.send(type, block);
            (void)await_reply();
            block.clear();
        }
        block.insert(block.end(), record.begin(), record.end());
    }
    // The last, partly filled block. An empty list skips this too and consists of the "*" alone.
    if (!block.empty()) {
        m_link.send(type, block);
        (void)await_reply();
    }
    reply('*');
}

// On nullopt the PC has already been sent its error, so the caller must return without another
// reply.
std::optional<TransferRequest> AnswerServer::transfer_request(const Message& request) {
    auto parsed = parse_transfer_request(request.data, m_options.record_version);
    if (!parsed) reply_error(PeerError::bad_message);
    return parsed;
}

// Like transfer_request, this reports its own failure; the caller only stops.
std::optional<std::vector<std::uint8_t>> AnswerServer::translated(const TransferRequest& request,
                                                                  const ConversionPlan& plan,
                                                                  std::span<const std::uint8_t> document,
                                                                  TranslateSides sides) {
    auto result = translate(plan, document, sides);
    if (result.failure) {
        log("translation failed for " + request.entry.name);
        reply_error(translate_error(*result.failure));
        return std::nullopt;
    }
    return std::move(result.bytes);
}

// "<": a Macintosh document, translated here, goes to the PC.
void AnswerServer::on_fetch(const Message& message) {
    // All checks that can refuse the request come before the first progress message, and each
    // refusal is a single "E" in place of it.
    const auto request = transfer_request(message);
    if (!request) return;
    const std::string& name = request->entry.name;
    if (!is_acceptable_name(name)) return reply_error(PeerError::name_refused);
    const auto plan = plan_conversion(request->src_format, request->dst_format);
    if (plan.conversion == Conversion::unsupported) return reply_error(PeerError::no_translator);
    const auto existing = m_volumes.find(name);
    const auto dir = m_volumes.current_dir();
    if (!existing || !existing->is_file || !dir) return reply_error(PeerError::no_such_file);
    // The path uses the name as found in the volume, not as the PC wrote it.
    FileReader reader(*dir / existing->name);
    if (!reader.is_open()) return reply_error(PeerError::open_failed);
    log("fetch " + existing->name);
    const bool whole_file = moves_whole_file(*request, plan);
    if (!plain_copy(plan, whole_file) && !report_progress(0)) return;
    std::vector<std::uint8_t> document;
    if (whole_file) {
        // Both forks and the Finder information are gathered by name here; the reader opened above
        // serves only as the check that the file can be opened.
        auto encoded = read_as_mac_binary(*dir, existing->name);
        if (!encoded) return reply_error(PeerError::too_large);
        document = std::move(*encoded);
    } else if (plan.conversion != Conversion::copy) {
        const auto source = reader.read_all(k_max_translate_bytes);
        if (!source) return reply_error(PeerError::too_large);
        auto result = translated(*request, plan, *source, {.source_on_mac = true, .target_on_mac = false});
        if (!result) return;
        document = std::move(*result);
    }
    // Reached by all three routes. For a plain copy it is the only progress message, and document
    // is still empty because the file is read while it is being sent.
    if (!report_progress(100)) return;
    reply('*');
    // The "*" ends the progress messages, and the PC must answer it with "Y" before any data may
    // go out.
    if (!accepted(await_reply())) return;
    // A plain copy streams from the open file and so has no size limit, unlike the other routes,
    // which hold the document in memory. Both sources refer to locals of this method, which is
    // fine because send_document finishes before they go.
    const PieceSource pieces = plan.conversion == Conversion::copy && !whole_file
                                   ? PieceSource([&reader](std::size_t max) { return reader.read_piece(max); })
                                   : PieceSource(MemoryPieces{document});
    if (send_document(pieces)) log("sent " + existing->name);
}

// ">": a PC document arrives and is stored here, translated, under its own name.
void AnswerServer::on_store(const Message& message) {
    const auto request = transfer_request(message);
    if (!request) return;
    const std::string& name = request->entry.name;
    // Checked before the name is used in any path on this side.
    if (!is_acceptable_name(name)) return reply_error(PeerError::name_refused);
    const auto plan = plan_conversion(request->src_format, request->dst_format);
    if (plan.conversion == Conversion::unsupported) return reply_error(PeerError::no_translator);
    const auto dir = m_volumes.current_dir();
    if (!dir) return reply_error(PeerError::no_such_folder);
    const auto existing = m_volumes.find(name);
    if (existing && !existing->is_file) return reply_error(PeerError::open_failed);
    // The temporary file is opened before the "Y", so a folder that cannot be written to is
    // reported before the PC sends any data.
    IncomingFile received(*dir);
    if (!received.is_open()) return reply_error(PeerError::open_failed);
    log("store " + name);
    pause_at(PausePoint::go_ahead);
    reply('Y');
    const PieceSink to_file = [&received](std::span<const std::uint8_t> piece) -> std::optional<PeerError> {
        if (received.write(piece)) return std::nullopt;
        return PeerError::write_failed;
    };
    if (!receive_document(to_file)) return;
    // A file that exists is replaced under the name it already has; only a new one takes the PC's
    // spelling.
    if (!store_document(received, *request, plan, *dir, existing ? existing->name : name)) return;
    reply('*');
    log("stored " + name);
}

// The bytes are complete in the temporary file but nothing has its final name yet. True leaves the
// closing "*" to on_store; on false the exchange is over.
bool AnswerServer::store_document(IncomingFile& received, const TransferRequest& request, const ConversionPlan& plan,
                                  const std::filesystem::path& dir, const std::string& name) {
    const bool whole_file = moves_whole_file(request, plan);
    if (!plain_copy(plan, whole_file) && !report_progress(0)) return false;
    if (whole_file) return store_whole_file(received, dir, name);
    // Declared out here because result may point into it until the commit below. The pointer
    // selects the file to be committed: the received one for a plain copy, the translated one
    // otherwise.
    std::optional<IncomingFile> converted;
    IncomingFile* result = &received;
    if (plan.conversion != Conversion::copy) {
        FileReader reader(received.temporary_path());
        const auto source = reader.read_all(k_max_translate_bytes);
        if (!source) {
            reply_error(PeerError::too_large);
            return false;
        }
        const auto document = translated(request, plan, *source, {.source_on_mac = false, .target_on_mac = true});
        if (!document) return false;
        converted.emplace(dir);
        if (!converted->write(*document)) {
            reply_error(PeerError::write_failed);
            return false;
        }
        result = &*converted;
    }
    // The PC's last chance to stop: past this point the file takes its final name.
    if (!report_progress(100)) return false;
    const auto metadata = encode_apple_double(codes_for_new_file(request, name));
    // The order matters: the AppleDouble file is written only once the data file is in place, so a
    // failed commit leaves no new metadata beside an old document.
    if (!result->commit(name) || !write_file_replacing(dir, apple_double_name(name), metadata)) {
        reply_error(PeerError::write_failed);
        return false;
    }
    return true;
}

// A MacBinary file from the PC becomes the file and its AppleDouble file again.
bool AnswerServer::store_whole_file(IncomingFile& received, const std::filesystem::path& dir, const std::string& name) {
    // The received file is only the source here and is not committed: what gets stored is the
    // decoded content.
    FileReader reader(received.temporary_path());
    const auto source = reader.read_all(k_max_translate_bytes);
    if (!source) {
        reply_error(PeerError::too_large);
        return false;
    }
    const auto file = decode_mac_binary(*source);
    if (!file) {
        log("no MacBinary file: " + name);
        reply_error(PeerError::damaged_source);
        return false;
    }
    // Asked after decoding and before storing, so a stop leaves the folder's files as they were.
    if (!report_progress(100)) return false;
    if (!store_mac_file(dir, name, *file)) {
        reply_error(PeerError::write_failed);
        return false;
    }
    return true;
}

// "R": a PC document comes in, is translated here and goes back; nothing is stored.
void AnswerServer::on_translate(const Message& message) {
    // The name serves only for the log and never becomes part of a path, so it is not checked as
    // the other two transfers check theirs.
    const auto request = transfer_request(message);
    if (!request) return;
    const auto plan = plan_conversion(request->src_format, request->dst_format);
    if (plan.conversion == Conversion::unsupported) return reply_error(PeerError::no_translator);
    log("translate " + request->entry.name);
    pause_at(PausePoint::go_ahead);
    reply('Y');
    std::vector<std::uint8_t> source;
    const PieceSink to_memory = [&source](std::span<const std::uint8_t> piece) -> std::optional<PeerError> {
        // Checked before the piece is added, so the memory held stays within the limit; a document
        // of exactly that size still passes.
        if (source.size() + piece.size() > k_max_translate_bytes) return PeerError::too_large;
        source.insert(source.end(), piece.begin(), piece.end());
        return std::nullopt;
    };
    // The order in the condition counts: progress may be reported only after the PC's closing "*"
    // has arrived, and not at all when receiving failed.
    if (!receive_document(to_memory) || !report_progress(0)) return;
    auto result = translated(*request, plan, source, {.source_on_mac = false, .target_on_mac = false});
    if (!result || !report_progress(100)) return;
    reply('*');
    if (!accepted(await_reply())) return;
    if (send_document(MemoryPieces{*result})) log("sent back " + request->entry.name);
}

// The stop check of every conversion: the PC answers each "%" with "Y" or, to stop, "N".
bool AnswerServer::report_progress(int percent) {
    pause_at(PausePoint::progress);
    // The number goes first as two bytes, high byte first, then as text: 100 gives the bytes 0 and
    // 100 followed by "100%", six bytes in all.
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(percent >> 8), static_cast<std::uint8_t>(percent & 0xFF)};
    const std::string text = std::to_string(percent) + "%";
    data.insert(data.end(), text.begin(), text.end());
    m_link.send('%', data);
    const auto answer = await_reply();
    // A stop is confirmed with the cancelled error. An "E" also gives false but gets no reply, and
    // any other answer counts as permission to go on.
    if (answer.type == 'N') {
        log("the PC asked to stop");
        reply_error(PeerError::cancelled);
        return false;
    }
    return answer.type != 'E';
}

bool AnswerServer::send_document(const PieceSource& next_piece) {
    for (;;) {
        const auto piece = next_piece(m_options.block_size);
        // No value means that reading failed, while an empty piece means the end; mixing them up
        // would pass off a cut document as whole.
        if (!piece) {
            reply_error(PeerError::open_failed);
            return false;
        }
        if (piece->empty()) break;
        pause_at(PausePoint::data);
        // The counter is compared before it is raised, so counting from 0 the value 1 belongs to
        // the second block. It runs on across documents: two documents of one block each reach
        // this point too.
        if (m_data_blocks_sent++ == 1) pause_at(PausePoint::second_data);
        // This pause happens inside the block, so the sending takes the delay itself; pause_at is
        // bypassed and m_paused must be set by hand.
        if (pauses_at(PausePoint::in_data)) {
            m_paused = true;
            log("pausing at in-data");
            m_link.send_trickled('D', *piece, m_options.pause_ms);
        } else {
            m_link.send('D', *piece);
        }
        if (!accepted(await_reply())) return false;
    }
    reply('*');
    return accepted(await_reply());
}

// True means that the "*" has come and is still unanswered: the caller replies once it has dealt
// with the document.
bool AnswerServer::receive_document(const PieceSink& sink) {
    for (;;) {
        const auto block = await_reply();
        if (block.type == '*') return true;
        if (block.type == 'E') {
            log("the PC ended the transfer");
            return false;
        }
        if (block.type != 'D') {
            reply_error(PeerError::bad_message);
            return false;
        }
        // The sink runs before the "Y", so the PC moves on only when the block has been taken. On
        // failure the "E" goes out in place of that "Y".
        if (const auto failure = sink(block.data)) {
            reply_error(*failure);
            return false;
        }
        pause_at(PausePoint::reply);
        reply('Y');
    }
}

// A "Y" goes on; an "E" is the PC giving up (it has said why on its own screen).
bool AnswerServer::accepted(const Message& answer) {
    if (answer.type == 'Y') return true;
    if (answer.type == 'E') {
        log("the PC reported an error");
        return false;
    }
    // Any other type means the two sides are out of step, so the PC is told and the caller gives
    // up the transfer.
    reply_error(PeerError::bad_message);
    return false;
}

void AnswerServer::reply(std::uint8_t type, std::string_view text) { m_link.send(type, text); }

void AnswerServer::reply_error(PeerError error) { reply_error(peer_error(error)); }

void AnswerServer::reply_error(const ErrorReply& error) {
    log("error " + std::to_string(error.code) + ": " + error.text);
    m_link.send('E', encode_error(error));
}

// Inside a dialogue there is always an answer to wait for: with true the link has to deliver a
// message or throw, as the result is used unchecked.
Message AnswerServer::await_reply() { return *m_link.receive(receive_limit(), true); }

// A block size of 512 still gives a limit of 1024, while one of 4096 is used as it is.
std::size_t AnswerServer::receive_limit() const { return std::max(m_options.block_size, k_min_receive_limit); }

// Names in the log come from the line: control characters are shown as "?".
void AnswerServer::log(std::string_view text) {
    if (!m_log) return;
    std::string shown(text);
    for (auto& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    *m_log << "cfyremote: " << shown << '\n' << std::flush;
}

// The line's health so far, in the words of the PC's own summary.
void AnswerServer::log_line_counts() {
    // Only reads the link's counters and resets nothing; serve() calls it at the end of each
    // connection, however it ended.
    const auto& s = m_link.stats();
    log("Sent " + std::to_string(s.sent) + ", naks=" + std::to_string(s.sent_naks) +
        ", retries=" + std::to_string(s.sent_retries) + "; Received " + std::to_string(s.received) +
        ", naks=" + std::to_string(s.recv_naks) + ", retries=" + std::to_string(s.recv_retries) +
        "; Errors: len=" + std::to_string(s.len_errors) + ", seq=" + std::to_string(s.seq_errors) +
        ", bcc=" + std::to_string(s.bcc_errors) + ", repeat=" + std::to_string(s.repeats) +
        ", flush=" + std::to_string(s.flushes));
}

}  // namespace cfyremote
