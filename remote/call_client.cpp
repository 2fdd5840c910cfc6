/*
 * Runs the calling side of a session with the PC: connect, log on, exchange parameters, carry out
 * the commands in order and say goodbye. The parameters come before any command because the record
 * version shapes the entry records and the block size cuts the uploads. Listings and the path are
 * kept until the folder or volume changes, and later requests draw on them. A CallFailure says
 * whether the link can still be used, and run_call says goodbye after a failure only when it can.
 */
#include "remote/call_client.h"

#include "remote/entry_record.h"
#include "remote/host_files.h"
#include "remote/link_down.h"
#include "remote/names.h"
#include "remote/volume_set.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace cfyremote {

namespace {

constexpr std::size_t k_min_receive_limit = 1024;
constexpr std::int64_t k_silence_ticks = 20;
constexpr std::int64_t k_enq_reply_ticks = 200;
constexpr int k_enq_tries = 10;
// The PC answers at once; a call whose PC has gone quiet ends instead of waiting forever.
constexpr std::int64_t k_reply_limit_ticks = 2000;

// The whole text must be a number: an empty text, "12x", a leading space or a value too large for
// long gives nothing.
[[nodiscard]] std::optional<long> parse_number(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

[[nodiscard]] std::string printable_code(const FourCC& code) {
    std::string text;
    for (const auto c : code) text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    return text;
}

// Control bytes would break the output line, so they become '?'; bytes from 0x80 up pass
// unchanged.
[[nodiscard]] std::string printable_name(std::string_view name) {
    std::string text(name);
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

std::string describe_error(const ErrorReply& error) {
    return "error " + std::to_string(error.code) + " (" + std::string(1, error.severity) +
           ") from the PC: " + printable_name(error.text);
}

// A folder shows its id because cd takes that number, as in "D 17 Letters"; a file shows its codes
// and size, as in "F TEXT/ttxt 120 Notes".
std::string describe_entry(const Entry& e) {
    const std::string name = printable_name(e.name);
    if (e.kind == k_kind_volume) return "V " + std::to_string(e.volume) + " " + std::to_string(e.size) + " " + name;
    if (e.kind == k_kind_folder) return "D " + std::to_string(e.id) + " " + name;
    return "F " + printable_code(e.type) + "/" + printable_code(e.creator) + " " + std::to_string(e.size) + " " + name;
}

// enq_restarts stays false, so outside literal mode an ENQ from the PC does not restart the link
// on this side.
CallClient::CallClient(Line& line, std::ostream& out, bool literal)
    : m_line(line),
      m_out(out),
      m_link(line, BlockLink::Options{.start_wait_limit_ticks = k_reply_limit_ticks, .literal = literal}) {}

void CallClient::connect() {
    // Bytes still arriving from before the call could otherwise be taken for the answer to our
    // ENQ.
    m_line.drain_until_silent(k_silence_ticks);
    for (int attempt = 0; attempt < k_enq_tries; ++attempt) {
        m_line.write_byte(ENQ);
        if (m_line.getbyte(k_enq_reply_ticks) == ACK) {
            // The sequence numbers go back to their start values before the first block is sent,
            // which thus carries "0".
            m_link.start();
            return;
        }
    }
    throw CallFailure("the PC does not answer the call", false);
}

void CallClient::log_on(std::string_view password) {
    m_link.send('1', password);
    const auto reply = await_reply();
    // For an 'E' reply expect_yes always throws, with the PC's own error text; the next line sees
    // only the other types.
    if (reply.type == 'E') expect_yes(reply, "log-on");
    if (reply.type != 'Y') throw CallFailure("the PC rejected the log-on", false);
}

void CallClient::exchange_parameters() {
    m_link.send('2', std::string_view{});
    // Each parameter is answered with 'Y' until '*' ends the exchange. Types not known here are
    // answered too and otherwise ignored.
    for (;;) {
        const auto reply = await_reply();
        if (reply.type == '*') break;
        if (reply.type == 'E') expect_yes(reply, "parameters");
        const auto value = parse_number(reply.text());
        if (reply.type == 'V' && value) m_version = static_cast<int>(*value);
        // A size that is no number or lies outside 1 to 65535, such as "0" or "70000", leaves the
        // present block size in force.
        if (reply.type == 'B' && value && *value > 0 && *value <= 65535)
            m_block_size = static_cast<std::size_t>(*value);
        if (reply.type == 'M') m_out << "machine " << printable_name(reply.text()) << '\n';
        m_link.send('Y', std::string_view{});
    }
    // Tested after the '*', when the exchange is complete, so the link is still usable for a
    // goodbye.
    if (!is_record_version(m_version))
        throw CallFailure(
            "the PC uses record version " + std::to_string(m_version) + ", which this program does not know", true);
    m_out << "version " << m_version << " block " << m_block_size << '\n';
}

std::vector<Entry> CallClient::fetch_records(std::uint8_t request, std::uint8_t block_type) {
    m_link.send(request, std::string_view{});
    std::vector<Entry> entries;
    // A bad record is only noted at first. The remaining blocks must still be taken and answered
    // up to '*', or the next request would meet the rest of this listing.
    bool malformed = false;
    for (;;) {
        const auto reply = await_reply();
        if (reply.type == '*') break;
        if (reply.type == 'E') expect_yes(reply, "listing");
        if (reply.type == block_type) {
            auto records = decode_entry_records(reply.data, m_version);
            if (records) entries.insert(entries.end(), records->begin(), records->end());
            else malformed = true;
        }
        m_link.send('Y', std::string_view{});
    }
    if (malformed) throw CallFailure("the PC sent a record this program cannot read", true);
    return entries;
}

void CallClient::list() {
    m_catalogue = fetch_records('3', 'C');
    m_catalogue_known = true;
    for (const auto& entry : m_catalogue) m_out << describe_entry(entry) << '\n';
}

void CallClient::show_path() {
    m_path = fetch_records('9', 'P');
    m_path_known = true;
    for (const auto& entry : m_path) m_out << describe_entry(entry) << '\n';
}

void CallClient::open_folder(std::int32_t id) {
    char request[16];
    // Padded to at least four characters: 17 is sent as "0017". The longest value, -2147483648,
    // has 11 characters and fits.
    std::snprintf(request, sizeof request, "%04ld", static_cast<long>(id));
    m_link.send('5', request);
    const auto reply = await_reply();
    expect_yes(reply, "open folder");
    // Done only after the PC agreed; when it refuses, the folder is unchanged and what is known of
    // it still holds.
    mark_folder_changed();
    m_out << "free " << printable_name(reply.text()) << '\n';
}

void CallClient::open_parent() {
    if (!m_path_known) {
        m_path = fetch_records('9', 'P');
        m_path_known = true;
    }
    // The last entry of the path is the current folder and the one before it the parent: of three
    // entries, index 1 is opened. With fewer than two there is no parent.
    if (m_path.size() < 2) throw CallFailure("already at the top of the volume", true);
    open_folder(m_path[m_path.size() - 2].id);
}

void CallClient::next_volume() {
    m_link.send('4', std::string_view{});
    const auto reply = await_reply();
    if (reply.type == 'E') expect_yes(reply, "next volume");
    mark_folder_changed();
    m_out << "next volume\n";
}

void CallClient::get(const std::string& name, const std::filesystem::path& local_file) {
    const auto record = record_of(entry_for(name));
    const auto folder = local_file.has_parent_path() ? local_file.parent_path() : std::filesystem::path(".");
    // Opened before the request goes out, so that a folder we cannot write in fails while the PC
    // is still idle and the link usable.
    IncomingFile incoming(folder);
    if (!incoming.is_open()) throw CallFailure("cannot write in " + folder.string(), true);
    m_link.send('6', record);
    std::uint64_t bytes = 0;
    for (;;) {
        const auto reply = await_reply();
        if (reply.type == 'E') expect_yes(reply, "get");
        if (reply.type != 'D' && reply.type != '*') throw CallFailure("unexpected reply to get", false);
        // Each 'D' block is stored as it comes; the local file name is handed over only at '*',
        // once all the data has been written.
        const bool stored =
            reply.type == 'D' ? incoming.write(reply.data) : incoming.commit(local_file.filename().string());
        if (!stored) {
            // The PC waits for an answer to its block, so it is told of the failure before the
            // command is given up.
            m_link.send('E', encode_error(peer_error(PeerError::write_failed)));
            throw CallFailure("cannot write " + local_file.string(), true);
        }
        // Sent only after the write or commit succeeded, so a 'Y' tells the PC that its block has
        // been stored.
        m_link.send('Y', std::string_view{});
        if (reply.type == '*') break;
        bytes += reply.data.size();
    }
    m_out << "got " << printable_name(name) << " " << bytes << " bytes\n";
}

void CallClient::put(const std::filesystem::path& local_file, const std::string& name) {
    FileReader reader(local_file);
    if (!reader.is_open()) throw CallFailure("cannot read " + local_file.string(), true);
    std::error_code ec;
    const auto size = std::filesystem::file_size(local_file, ec);
    const auto folder = local_file.has_parent_path() ? local_file.parent_path() : std::filesystem::path(".");
    const auto codes = VolumeSet::codes_of(folder, local_file.filename().string());
    // An entry already listed under this name keeps its other fields; size and codes are replaced
    // by those of the local file.
    Entry entry = entry_for(name);
    entry.size = ec ? 0 : static_cast<std::int64_t>(size);
    entry.type = codes.type;
    entry.creator = codes.creator;
    m_link.send('7', record_of(entry));
    expect_yes(await_reply(), "put");
    std::uint64_t bytes = 0;
    for (;;) {
        const auto piece = reader.read_piece(m_block_size);
        // The PC is in the middle of the transfer and expects 'D' or '*', so the link is marked
        // unusable and no goodbye follows.
        if (!piece) throw CallFailure("cannot read " + local_file.string(), false);
        // An empty piece is the end of the file. An empty file therefore sends no 'D' at all, just
        // the '*' below.
        if (piece->empty()) break;
        m_link.send('D', *piece);
        expect_yes(await_reply(), "put");
        bytes += piece->size();
    }
    m_link.send('*', std::string_view{});
    expect_yes(await_reply(), "put");
    m_out << "put " << printable_name(name) << " " << bytes << " bytes\n";
}

void CallClient::bye() {
    // Set before sending, so that a goodbye is not tried a second time even when this one fails.
    m_said_bye = true;
    m_link.send('8', std::string_view{});
    m_out << "bye\n";
}

// With raise set, receive throws instead of returning nothing, so there is always a message to
// take. The limit never falls below 1024, which leaves room for longer replies when the block size
// is small.
Message CallClient::await_reply() { return *m_link.receive(std::max(m_block_size, k_min_receive_limit), true); }

// A warning leaves the PC serving; a serious or fatal error has already ended its side.
void CallClient::expect_yes(const Message& reply, std::string_view what) {
    if (reply.type == 'Y') return;
    if (reply.type == 'E') {
        const auto error = decode_error(reply.data);
        if (!error) throw CallFailure("the PC sent an unreadable error message", false);
        throw CallFailure(describe_error(*error), error->severity == 'W');
    }
    throw CallFailure("unexpected reply to " + std::string(what), false);
}

// The entry the PC listed under that name, else one that carries just the name.
Entry CallClient::entry_for(const std::string& name) const {
    // Case is ignored, so "readme" finds a listed "ReadMe" and the request then carries the name
    // as the PC spelled it.
    if (m_catalogue_known) {
        const auto it = std::find_if(m_catalogue.begin(), m_catalogue.end(),
                                     [&](const Entry& e) { return names_equal_ignoring_case(e.name, name); });
        if (it != m_catalogue.end()) return *it;
    }
    Entry entry;
    entry.name = name;
    // The last path entry stands for the current folder. When no path has been fetched, volume and
    // id keep their defaults.
    if (m_path_known && !m_path.empty()) {
        entry.volume = m_path.back().volume;
        entry.id = m_path.back().id;
    }
    return entry;
}

std::vector<std::uint8_t> CallClient::record_of(const Entry& entry) const {
    std::vector<std::uint8_t> record;
    // Callers build the record before they send the request, so a name that does not fit leaves
    // the link usable.
    if (!append_entry_record(record, entry, m_version))
        throw CallFailure("the name " + printable_name(entry.name) + " cannot be sent", true);
    return record;
}

// Path and catalogue both describe the folder just left, so they are dropped together; open_parent
// fetches the path again when it needs it.
void CallClient::mark_folder_changed() {
    m_path_known = false;
    m_catalogue_known = false;
}

namespace {

[[nodiscard]] std::int32_t folder_argument(const std::string& text) {
    const auto id = parse_number(text);
    // long may have 64 bits. Without the range test 4294967297 would be cut to folder 1.
    if (!id || *id < INT32_MIN || *id > INT32_MAX) throw CallFailure("not a folder id: " + text, true);
    return static_cast<std::int32_t>(*id);
}

void run_command(CallClient& client, const CallCommand& command) {
    switch (command.verb) {
    case CallVerb::ls: return client.list();
    case CallVerb::path: return client.show_path();
    case CallVerb::cd: return client.open_folder(folder_argument(command.args.at(0)));
    case CallVerb::cd_up: return client.open_parent();
    case CallVerb::next_volume: return client.next_volume();
    case CallVerb::get: return client.get(command.args.at(0), command.args.at(1));
    case CallVerb::put: return client.put(command.args.at(0), command.args.at(1));
    case CallVerb::bye: return client.bye();
    }
}

}  // namespace

// Returns 0 when all commands and the goodbye went through, else 1. The first failure ends the
// call and the commands after it are not run.
int run_call(Line& line, const std::string& password, const std::vector<CallCommand>& commands, std::ostream& out,
             std::ostream& err, bool literal) {
    CallClient client(line, out, literal);
    try {
        client.connect();
        client.log_on(password);
        client.exchange_parameters();
        for (const auto& command : commands) run_command(client, command);
        // The commands may have said goodbye already; a second one would go to a PC that was told
        // the call is over.
        if (!client.said_bye()) client.bye();
        return 0;
    } catch (const CallFailure& failure) {
        err << "cfyremote: " << failure.what() << '\n';
        try {
            // The failure has been reported by now, so a link that breaks during this goodbye is
            // passed over in silence.
            if (failure.link_usable() && !client.said_bye()) client.bye();
        } catch (const LinkDown&) {}
        return 1;
    } catch (const LinkDown& down) {
        err << "cfyremote: " << down.what() << '\n';
        return 1;
    }
}

}  // namespace cfyremote
