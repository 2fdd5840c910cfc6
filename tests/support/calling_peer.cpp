/*
 * Plays the calling side of the link as a queue of steps plus one wait state. advance() runs steps
 * until one has to wait. Bytes from the program arrive in heard() and the passing of time is
 * noticed in tick(); either can end the wait and call advance() again. During a request, reply()
 * hands each frame to the current responder, which picks the block to send back and says when the
 * exchange is over. PumpHook offers a place to call tick() while the program is waiting.
 */
#include "tests/support/calling_peer.h"

#include <memory>
#include <stdexcept>

#include "core/resource_ids.h"

namespace cfy::test {

namespace {

constexpr std::uint8_t ENQ = 0x05;
constexpr std::int64_t k_enq_retry_ms = 1000;

// Highest byte first: 0x0102 in two bytes gives 01 02.
void put_be(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check; the caller makes sure that `bytes` bytes exist from `at` on.
std::uint32_t get_be(const Bytes& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

PumpHook::PumpHook(kit::HeadlessBackend& inner, std::function<void()> before)
    : m_inner(inner), m_before(std::move(before)) {
    kit::set_backend(this);
}

PumpHook::~PumpHook() {
    // Puts the wrapped backend back only while this one is still current, so a backend set later
    // stays in place.
    if (kit::backend() == this) kit::set_backend(&m_inner);
}

void PumpHook::pump(int timeout_ms) {
    // The hook goes first, so input it queues can be delivered in the same turn.
    if (m_before) m_before();
    m_inner.pump(timeout_ms);
}

// The fixed part is 20 bytes: kind 1, volume 2, id 4, size 4, eight constant bytes and the name
// length 1. The length is a single byte, so the name must not exceed 255 bytes.
Bytes record_1280(int kind, int volume, std::int32_t id, std::int32_t size, std::string_view name) {
    Bytes r{static_cast<std::uint8_t>('0' + kind)};
    put_be(r, static_cast<std::uint16_t>(volume), 2);
    put_be(r, static_cast<std::uint32_t>(id), 4);
    put_be(r, static_cast<std::uint32_t>(size), 4);
    for (char c : std::string_view("TEXTttxt")) r.push_back(static_cast<std::uint8_t>(c));
    r.push_back(static_cast<std::uint8_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    return r;
}

// The byte at offset 19 gives the name length, so a record with a 5-byte name takes 25 bytes and
// the next starts right behind it. Parsing stops at the first record that does not fit. Ids and
// sizes get their sign back, while a volume reads as 0 to 65535.
std::vector<ParsedRecord> parse_records_1280(const Bytes& data) {
    std::vector<ParsedRecord> out;
    std::size_t at = 0;
    while (at + 20 <= data.size()) {
        const std::size_t n = data[at + 19];
        if (at + 20 + n > data.size()) break;
        ParsedRecord r;
        r.kind = data[at] - '0';
        r.volume = static_cast<int>(get_be(data, at + 1, 2));
        r.id = static_cast<std::int32_t>(get_be(data, at + 3, 4));
        r.size = static_cast<std::int32_t>(get_be(data, at + 7, 4));
        r.name.assign(data.begin() + static_cast<std::ptrdiff_t>(at + 20),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 20 + n));
        out.push_back(std::move(r));
        at += 20 + n;
    }
    return out;
}

Bytes CallingPeer::Exchange::data_received() const {
    Bytes out;
    for (const WireFrame& f : replies)
        if (f.type == 'D') out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

CallingPeer::CallingPeer(LinkEnvironment& env, std::int64_t latency_ms)
    : m_env(env), m_latency_ms(latency_ms), m_peer([this](Bytes b) {
          // Stamped for blocks sent through m_peer; the ENQs of call() and tick() go straight to
          // the line and leave it alone.
          m_last_sent_ms = m_env.clock.now_ms();
          m_env.line->deliver(b, m_last_sent_ms + m_latency_ms);
      }) {
    on_finished = [&env] { env.kit.close(core::k_answer_status_dialog); };
    env.line->on_sent = [this](std::span<const std::uint8_t> bytes) { heard(bytes); };
}

// The hook holds a plain pointer to this object, so it must not outlive it.
CallingPeer::~CallingPeer() { m_env.line->on_sent = nullptr; }

void CallingPeer::call(std::int64_t delay_ms) {
    Step s;
    s.kind = Step::Kind::call;
    s.delay_ms = delay_ms;
    m_script.push_back(std::move(s));
}

void CallingPeer::request(std::uint8_t type, Bytes data, Responder responder) {
    Step s;
    s.kind = Step::Kind::request;
    s.type = type;
    s.data = std::move(data);
    // A type that standard() does not list leaves the responder empty, and advance() then waits
    // for the ACK alone.
    s.responder = responder ? std::move(responder) : standard(type);
    m_script.push_back(std::move(s));
}

void CallingPeer::put(const Bytes& record, const Bytes& file, std::size_t piece,
                      std::optional<std::size_t> stop_after) {
    request('7', record, putter(file, piece, stop_after));
}

void CallingPeer::then(std::function<void()> action) {
    Step s;
    s.kind = Step::Kind::then;
    s.action = std::move(action);
    m_script.push_back(std::move(s));
}

void CallingPeer::pause(std::int64_t ms) {
    Step s;
    s.kind = Step::Kind::pause;
    s.delay_ms = ms;
    m_script.push_back(std::move(s));
}

void CallingPeer::start() { advance(); }

void CallingPeer::tick() {
    // Independent of m_wait, since a block can lack its ACK while the script already waits for
    // replies.
    if (repeat_after_ms > 0 && m_peer.awaiting_ack() && m_env.clock.now_ms() >= m_last_sent_ms + repeat_after_ms)
        m_peer.repeat_unacked();
    // A caller whose ENQ went unanswered calls again, as a real one does.
    if (m_wait == Wait::enq_ack && m_env.clock.now_ms() >= m_resume_ms) {
        m_env.line->deliver(Bytes{ENQ}, m_env.clock.now_ms() + m_latency_ms);
        // With call(10) at time 0 the first ENQ arrives at 10 and the retry is due at 1010. A tick
        // at that moment sends another, arriving at 1015 with the default latency, and sets the
        // next for 2010.
        m_resume_ms = m_env.clock.now_ms() + k_enq_retry_ms;
        return;
    }
    if (m_wait != Wait::clock || m_env.clock.now_ms() < m_resume_ms) return;
    // Cleared first, because advance() does nothing while a wait is set.
    m_wait = Wait::nothing;
    advance();
}

// `nth` counts from 0 among exchanges of the same type. The reference points into the vector, so a
// later request may invalidate it.
const CallingPeer::Exchange& CallingPeer::exchange(std::uint8_t request, int nth) const {
    for (const Exchange& x : exchanges)
        if (x.request == request && nth-- == 0) return x;
    throw std::out_of_range("no such exchange");
}

// Types 1, 4, 5 and 7 end at the first reply. Types 2, 3 and 9 answer "Y" until "*" or "E" ends
// them unanswered. Type 6 answers "Y" to "D" and also to the closing "*".
CallingPeer::Responder CallingPeer::standard(std::uint8_t type) const {
    switch (type) {
    case '1':
    case '4':
    case '5':
    case '7': return [](const WireFrame&, Exchange&) { return Answer{{}, true}; };
    case '2':
    case '3':
    case '9':
        return [](const WireFrame& f, Exchange&) {
            if (f.type == '*' || f.type == 'E') return Answer{{}, true};
            return Answer{std::pair<std::uint8_t, Bytes>{'Y', {}}, false};
        };
    case '6':
        return [](const WireFrame& f, Exchange&) {
            if (f.type == 'D') return Answer{std::pair<std::uint8_t, Bytes>{'Y', {}}, false};
            if (f.type == '*') return Answer{std::pair<std::uint8_t, Bytes>{'Y', {}}, true};
            return Answer{{}, true};
        };
    default: return {};  // nothing comes back: the exchange ends at the program's ACK
    }
}

// Each "Y" releases one block, the first being the reply to the "7" itself. A 10000-byte file in
// pieces of 4096 goes out as 4096, 4096 and 1808, then "*", and the reply to that ends the
// exchange. An empty file goes straight to "*". `piece` must be above zero, or the offset would
// never move.
CallingPeer::Responder CallingPeer::putter(Bytes file, std::size_t piece, std::optional<std::size_t> stop_after) const {
    struct Progress {
        std::size_t offset = 0;
        std::size_t pieces = 0;
        bool star_sent = false;
    };
    // Shared, because the responder gets copied with its std::function and the copies must count
    // the same progress.
    auto progress = std::make_shared<Progress>();
    return [file = std::move(file), piece, stop_after, progress](const WireFrame& f, Exchange&) {
        Progress& p = *progress;
        if (f.type != 'Y' || p.star_sent) return Answer{{}, true};
        if (stop_after && p.pieces == *stop_after) return Answer{{}, true};
        if (p.offset < file.size()) {
            const std::size_t n = std::min(piece, file.size() - p.offset);
            Bytes data(file.begin() + static_cast<std::ptrdiff_t>(p.offset),
                       file.begin() + static_cast<std::ptrdiff_t>(p.offset + n));
            p.offset += n;
            ++p.pieces;
            return Answer{std::pair<std::uint8_t, Bytes>{'D', std::move(data)}, false};
        }
        p.star_sent = true;
        return Answer{std::pair<std::uint8_t, Bytes>{'*', {}}, false};
    };
}

// Compares the peer's counters with those last seen to tell what these bytes brought. Waits for an
// ACK are settled before new frames are handed on, so a frame arriving together with the ACK meets
// the state the script has moved on to.
void CallingPeer::heard(std::span<const std::uint8_t> bytes) {
    m_peer.feed(bytes);
    // Any ACK answers the ENQ; a block waits for an ACK that reached the peer, not a lost one.
    const bool acked = m_peer.acks_from_program > m_acks_seen;
    m_acks_seen = m_peer.acks_from_program;
    const bool settled = m_peer.blocks_acked > m_blocks_acked_seen;
    m_blocks_acked_seen = m_peer.blocks_acked;
    if (acked && m_wait == Wait::enq_ack) {
        // Both numbers must be set before advance(), which may send the first block at once.
        m_peer.send_seq = 0x30;
        m_peer.recv_seq = 0x37;
        m_wait = Wait::nothing;
        advance();
    } else if (settled && m_wait == Wait::block_ack) {
        m_wait = Wait::nothing;
        advance();
    }
    while (m_delivered_seen < m_peer.delivered.size()) reply(m_peer.delivered[m_delivered_seen++]);
}

void CallingPeer::reply(const WireFrame& frame) {
    // A frame that comes outside an exchange is dropped, though heard() has already counted it as
    // seen.
    if (m_wait != Wait::replies || exchanges.empty()) return;
    Exchange& x = exchanges.back();
    // Recorded before the responder runs, so the responder finds the frame in the exchange too.
    x.replies.push_back(frame);
    Answer a = m_responder(frame, x);
    if (a.block) m_peer.send_block(a.block->first, a.block->second);
    if (!a.done) return;
    // A block still waiting for its ACK holds the sequence number the next one would take.
    m_wait = a.block ? Wait::block_ack : Wait::nothing;
    advance();
}

void CallingPeer::advance() {
    while (m_wait == Wait::nothing) {
        if (m_script.empty()) {
            if (!finished) {
                // Set before the callback and never cleared, so on_finished runs once even if
                // steps are added later.
                finished = true;
                if (on_finished) on_finished();
            }
            return;
        }
        // Taken off the queue before it runs, so an action can add steps of its own.
        Step s = std::move(m_script.front());
        m_script.pop_front();
        switch (s.kind) {
        case Step::Kind::call:
            m_env.line->deliver(Bytes{ENQ}, m_env.clock.now_ms() + s.delay_ms);
            m_resume_ms = m_env.clock.now_ms() + s.delay_ms + k_enq_retry_ms;
            m_wait = Wait::enq_ack;
            break;
        case Step::Kind::request:
            exchanges.push_back(Exchange{s.type, {}});
            m_responder = s.responder;
            m_peer.send_block(s.type, s.data);
            m_wait = m_responder ? Wait::replies : Wait::block_ack;
            break;
        case Step::Kind::then:
            // Leaves m_wait untouched, so the loop goes straight on to the next step.
            if (s.action) s.action();
            break;
        case Step::Kind::pause:
            m_resume_ms = m_env.clock.now_ms() + s.delay_ms;
            m_wait = Wait::clock;
            break;
        }
    }
}

}  // namespace cfy::test
