/*
 * Plays the remote end of the exchange as a state machine driven by the blocks the peer delivers.
 * on_block() looks first for a document being received, then for replies queued in m_plan, and
 * only when idle lets start() read the block as a request. start() sends the first reply and
 * queues the rest, so each further block from the program draws one more. Replies pass through
 * reply(), which numbers them and puts injected faults in their place.
 */
#include "tests/support/wire_remote.h"

#include <algorithm>
#include <cstdio>

namespace cfy::test {

namespace {

// Bounds the packing of entry records only; document blocks go by m_block_size.
constexpr std::size_t k_record_block_bytes = 500;
constexpr std::int64_t k_quiet_before_restart_ms = 3000;  // a restarting remote drains the line first

Bytes progress(std::string_view text) {
    Bytes data{0, 50};
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

}  // namespace

Bytes error_data(int code, char severity, std::string_view text) {
    // The code goes high byte first: 210 becomes 0x00 0xD2, then come the severity and the text
    // without a terminator.
    Bytes data{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF),
               static_cast<std::uint8_t>(severity)};
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

WireRemote::WireRemote(LinkEnvironment& env, int version, int block_size)
    : m_env(env), m_peer(make_fake_peer(env)), m_version(version), m_block_size(static_cast<std::size_t>(block_size)) {
    m_peer->on_delivered = [this](const WireFrame& f) { on_block(f); };
    // m_replies runs on over a link start, so an injection's number counts from construction.
    m_peer->on_link_start = [this] {
        m_plan.clear();
        m_receiving = Receiving::nothing;
    };
}

std::string WireRemote::types_seen() const {
    std::string out;
    for (const WireFrame& f : m_peer->delivered) out += static_cast<char>(f.type);
    return out;
}

Bytes WireRemote::records(const std::vector<fs::FileEntry>& entries) const {
    // The version is a global shared with the program under test, so it is switched for the
    // encoding and then put back.
    const int saved = fs::fsutil_state().fsVersion;
    fs::fsutil_state().fsVersion = m_version;
    Bytes out;
    for (const fs::FileEntry& e : entries) (void)fs::encodeEntry(out, e);
    fs::fsutil_state().fsVersion = saved;
    return out;
}

// The name in the entry record after a transfer request's 8-byte header.
std::string WireRemote::name_in(const WireFrame& request) const {
    const std::size_t header = m_version == fs::k_version_short ? 20 : 28;
    const Bytes& d = request.data;
    if (d.size() < 8 + header) return {};
    // The last header byte is the name's length: with the 20-byte header it is at 27 and the name
    // starts at 28. A length beyond the block is cut to what is there.
    const std::size_t n = std::min<std::size_t>(d[8 + header - 1], d.size() - 8 - header);
    return std::string(d.begin() + static_cast<std::ptrdiff_t>(8 + header),
                       d.begin() + static_cast<std::ptrdiff_t>(8 + header + n));
}

void WireRemote::plan_document(const Bytes& document) {
    // With blocks of 512, a document of 1200 bytes becomes 512, 512 and 176, then the "*"; an
    // empty one is the "*" alone. The block size must be above zero for the loop to advance.
    for (std::size_t at = 0; at < document.size(); at += m_block_size) {
        const auto end = document.begin() + static_cast<std::ptrdiff_t>(std::min(document.size(), at + m_block_size));
        m_plan.emplace_back('D', Bytes(document.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
    m_plan.emplace_back('*', Bytes{});
}

void WireRemote::reply(std::uint8_t type, const Bytes& data) {
    // Counted before the search, so the first reply is number 1. Of two injections with the same
    // number the earlier one wins.
    ++m_replies;
    const auto found =
        std::find_if(m_injections.begin(), m_injections.end(), [&](const Injection& i) { return i.at == m_replies; });
    if (found == m_injections.end()) {
        m_peer->send_block(type, data);
        return;
    }
    const std::int64_t now = m_env.clock.now_ms();
    if (!found->flood.empty()) m_env.line->deliver(found->flood, now + 1);
    if (found->fault == Fault::block) {  // in place of this one reply; the exchange goes on
        m_peer->send_block(found->type, found->data);
        return;
    }
    // The other faults drop all that was pending, so the program's next block is read as a new
    // request. Silence sends nothing further.
    m_plan.clear();
    m_receiving = Receiving::nothing;
    if (found->fault == Fault::error) m_peer->send_block('E', found->data);
    if (found->fault == Fault::restart) m_env.line->deliver(Bytes{0x05}, now + k_quiet_before_restart_ms);
}

void WireRemote::on_block(const WireFrame& f) {
    if (m_receiving != Receiving::nothing) {
        if (f.type == 'D') {
            m_incoming.insert(m_incoming.end(), f.data.begin(), f.data.end());
            reply('Y');
            return;
        }
        // Kept aside because the state is reset before the outcome is known, whether the document
        // is complete or given up.
        const Receiving what = m_receiving;
        m_receiving = Receiving::nothing;
        if (f.type != '*') return;  // the PC gave up
        if (what == Receiving::store) documents[m_target] = m_incoming;
        // A store is answered by "%" and then "*"; a translation adds the document and its closing
        // "*" behind those, sending back the bytes it received.
        m_plan.emplace_back('*', Bytes{});
        if (what == Receiving::translate) plan_document(m_incoming);
        reply('%', progress("50%"));
        return;
    }
    if (!m_plan.empty()) {
        if (f.type == 'E') {  // the PC gave up
            m_plan.clear();
            return;
        }
        // Copied and removed before reply(), which may clear m_plan on a fault.
        const Block next = m_plan.front();
        m_plan.pop_front();
        reply(next.first, next.second);
        return;
    }
    start(f);
}

void WireRemote::start(const WireFrame& request) {
    switch (request.type) {
    case '1': reply(std::string(request.data.begin(), request.data.end()) == password ? 'Y' : 'N'); break;
    case '2':
        // These three wait in m_plan while "M" goes out now, so the program sees M, V, B, *.
        m_plan.emplace_back('V', bytes_of(std::to_string(m_version)));
        m_plan.emplace_back('B', bytes_of(std::to_string(m_block_size)));
        m_plan.emplace_back('*', Bytes{});
        reply('M', bytes_of("02"));
        break;
    case '9':
    case '3': {
        const std::vector<fs::FileEntry>& list = request.type == '9' ? path : catalogue;
        Bytes block;
        for (const fs::FileEntry& e : list) {
            const Bytes record = records({e});
            // Records are never split: three of 200 bytes make blocks of 400 and 200. One larger
            // than the limit still goes out, alone.
            if (!block.empty() && block.size() + record.size() > k_record_block_bytes) {
                m_plan.emplace_back(request.type == '9' ? 'P' : 'C', block);
                block.clear();
            }
            block.insert(block.end(), record.begin(), record.end());
        }
        if (!block.empty()) m_plan.emplace_back(request.type == '9' ? 'P' : 'C', block);
        m_plan.emplace_back('*', Bytes{});
        // The "*" is queued even for an empty list, so there is always a first reply to take.
        const Block first = m_plan.front();
        m_plan.pop_front();
        reply(first.first, first.second);
        break;
    }
    case '4': reply('Y'); break;
    case '5': reply('Y', bytes_of("12345678")); break;
    case '<': {
        const auto found = documents.find(name_in(request));
        if (found == documents.end()) {
            reply('E', error_data(210, 'W', "File not found on the Macintosh"));
            break;
        }
        // The program gets "%", this "*", the data blocks and the closing "*", one for each block
        // it sends.
        m_plan.emplace_back('*', Bytes{});
        plan_document(found->second);
        reply('%', progress("10%"));
        break;
    }
    case '>':
    case 'R':
        m_receiving = request.type == '>' ? Receiving::store : Receiving::translate;
        m_target = name_in(request);
        // Clears what an earlier transfer left, including one given up halfway.
        m_incoming.clear();
        reply('Y');
        break;
    default: break;  // "8", and anything that is no request
    }
}

}  // namespace cfy::test
