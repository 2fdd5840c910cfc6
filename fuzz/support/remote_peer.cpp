/*
 * Plays a scripted partner that is driven by what the program sends. The line's on_sent callback
 * feeds heard, which splits the stream into control bytes and frames; control and frame_done
 * answer them and call send_next when a script block may be due. At most one framed block is
 * unacknowledged at a time. Answers are scheduled through the fixture, so they arrive later in
 * simulated time and push its Stop and hang limits on.
 */
#include "fuzz/support/remote_peer.h"

namespace cfy::fuzz {

namespace {

constexpr std::uint8_t k_stx = 0x02;
constexpr std::uint8_t k_etx = 0x03;
constexpr std::uint8_t k_enq = 0x05;
constexpr std::uint8_t k_ack = 0x06;
constexpr std::uint8_t k_nak = 0x15;
constexpr std::uint8_t k_esc = 0x1B;
constexpr std::int64_t k_delay_step_ms = 40;
constexpr std::int64_t k_answer_delay_ms = 2;
constexpr int k_tries = 10;

}  // namespace

std::deque<ScriptedBlock> read_script(ByteReader& in) {
    std::deque<ScriptedBlock> script;
    while (!in.empty()) {
        const std::uint8_t control = in.u8();
        ScriptedBlock b;
        b.await_reply = control & 0x01;
        b.raw = control & 0x04;
        b.delay_ms = (control >> 3) * k_delay_step_ms;
        b.type = in.u8();
        // Control byte 0x0B, for example, means await a reply, a 16-bit length and a delay of 40
        // ms. Input that ends early gives a block with less data, or none.
        const std::size_t length = (control & 0x02) ? in.u16() : in.u8();
        b.data = in.take(length);
        script.push_back(std::move(b));
    }
    return script;
}

RemotePeer::RemotePeer(LinkFixture& fx, std::deque<ScriptedBlock> script) : m_fx(fx), m_script(std::move(script)) {
    // The callback holds `this`, so the destructor has to unhook it, and the fixture must outlive
    // the peer.
    fx.line->on_sent = [this](std::span<const std::uint8_t> bytes) { heard(bytes); };
}

RemotePeer::~RemotePeer() { m_fx.line->on_sent = nullptr; }

void RemotePeer::call() {
    m_calling = true;
    send({k_enq});
}

void RemotePeer::send(const Bytes& bytes, std::int64_t delay_ms) {
    m_fx.deliver(bytes, m_fx.clock.now_ms() + k_answer_delay_ms + delay_ms);
}

bool RemotePeer::ready() const {
    return !m_script.empty() && !m_unacked && (!m_script.front().await_reply || m_reply_pending);
}

void RemotePeer::send_next() {
    // Raw blocks get no acknowledgement, so the loop goes straight on after one. A framed block
    // sets m_unacked, which makes ready() false and ends the loop.
    while (ready()) {
        const ScriptedBlock b = std::move(m_script.front());
        m_script.pop_front();
        if (b.raw) {
            send(b.data, b.delay_ms);
            continue;
        }
        m_unacked = wire_block(m_send_seq, b.type, b.data);
        m_tries = 1;
        m_send_seq = next_seq(m_send_seq);
        m_reply_pending = false;
        send(*m_unacked, b.delay_ms);
    }
}

// The state lives in members, so a frame may arrive split over several calls.
void RemotePeer::heard(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        switch (m_state) {
        case State::idle:
            if (b == k_stx) m_state = State::seq;
            else control(b);
            break;
        case State::seq:
            m_seq = b;
            m_sum = b;
            m_state = State::length;
            break;
        case State::length:
            m_length = b;
            m_sum += b;
            m_state = State::type;
            break;
        case State::type:
            m_type = b;
            m_sum += b;
            m_count = 0;
            m_state = State::data;
            break;
        case State::data:
            if (b == k_etx) {
                m_state = State::check;
            } else if (b == k_esc) {
                m_state = State::escaped;
            } else {
                m_sum += b;
                ++m_count;
            }
            break;
        case State::escaped:
            // The escape is undone before summing, and the pair counts as one data byte, to match
            // the sender's sum and length.
            m_sum += static_cast<std::uint8_t>(b ^ 0x21);
            ++m_count;
            m_state = State::data;
            break;
        case State::check:
            m_state = State::idle;
            frame_done(b);
            break;
        }
    }
}

void RemotePeer::control(std::uint8_t b) {
    if (b == k_enq) {
        send({k_ack});
        return;
    }
    if (b == k_nak && m_unacked) {
        // Like the program's own sender, the remote gives up after ten tries: its call ends.
        if (++m_tries >= k_tries) {
            m_unacked.reset();
            m_script.clear();
            return;
        }
        // A repeat keeps its sequence number and goes out without the script's delay.
        send(*m_unacked);
        return;
    }
    if (b != k_ack) return;
    // While a call is open, an ACK answers the ENQ; otherwise it settles the block in m_unacked.
    // With neither outstanding it is ignored.
    if (m_calling) {
        m_calling = false;
    } else if (m_unacked) {
        m_unacked.reset();
    } else {
        return;
    }
    send_next();
}

void RemotePeer::frame_done(std::uint8_t check) {
    // The length byte counts the type as well and wraps: 300 data bytes give 301 & 0xFF = 45.
    const bool valid = (m_sum & 0xFF) == check && ((m_count + 1) & 0xFF) == m_length;
    if (!valid) {
        ++bad_frames;
        send({k_nak});
        return;
    }
    // The ACK is queued before send_next, so it reaches the program ahead of any block sent in
    // reply.
    send({k_ack});
    if (m_seq == m_recv_seq) return;  // a repeat: acknowledged again, not delivered twice
    m_recv_seq = m_seq;
    ++blocks_delivered;
    m_reply_pending = true;
    send_next();
}

}  // namespace cfy::fuzz
