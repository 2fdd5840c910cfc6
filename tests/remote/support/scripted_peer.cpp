/*
 * Plays the far end of a link from a queued list of steps. The builder calls append steps; pump()
 * drains the socket into m_in and then runs steps from m_next until one reports blocked. A blocked
 * step is run again from its start at the next turn, so waiting steps keep their progress in
 * members such as m_block_sent and m_idle_until_ms. Expecting steps consume bytes from the front
 * of m_in and leave the rest for their successors. A mismatch, stuck() or the end of the script
 * shuts the sending side, and pump() then does nothing more.
 */
#include "tests/remote/support/scripted_peer.h"

#include "remote/clock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cfyremote::test {

namespace {

// Shows up to 48 bytes, two digits and a space apiece, so {0x06, 0x15} gives "06 15 "; longer
// input ends in "...".
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char item[8];
    for (std::size_t i = 0; i < bytes.size() && i < 48; ++i) {
        std::snprintf(item, sizeof item, "%02X ", bytes[i]);
        out += item;
    }
    if (bytes.size() > 48) out += "...";
    return out;
}

[[nodiscard]] std::string type_name(std::uint8_t type) { return std::string("'") + static_cast<char>(type) + "'"; }

}  // namespace

ScriptedPeer& ScriptedPeer::add(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedPeer& ScriptedPeer::send_raw(Bytes bytes) { return add({.kind = Kind::send_raw, .bytes = std::move(bytes)}); }

ScriptedPeer& ScriptedPeer::expect_raw(Bytes bytes) {
    return add({.kind = Kind::expect_raw, .bytes = std::move(bytes)});
}

ScriptedPeer& ScriptedPeer::send(std::uint8_t type, Bytes data, Answer expected) {
    return add({.kind = Kind::send_block, .type = type, .bytes = std::move(data), .answer = expected});
}

ScriptedPeer& ScriptedPeer::send(std::uint8_t type, std::string_view text, Answer expected) {
    return send(type, bytes_of(text), expected);
}

ScriptedPeer& ScriptedPeer::expect(std::uint8_t type, Bytes data, Answer answer) {
    return add({.kind = Kind::expect_block, .type = type, .bytes = std::move(data), .answer = answer});
}

ScriptedPeer& ScriptedPeer::expect(std::uint8_t type, std::string_view text, Answer answer) {
    return expect(type, bytes_of(text), answer);
}

// Leaves bytes empty and sets any_data, which makes run_expect_block skip the data comparison
// while still checking framing, sequence and type.
ScriptedPeer& ScriptedPeer::expect_any(std::uint8_t type, Answer answer) {
    return add({.kind = Kind::expect_block, .type = type, .any_data = true, .answer = answer});
}

ScriptedPeer& ScriptedPeer::restart_sequences() { return add({.kind = Kind::restart}); }

ScriptedPeer& ScriptedPeer::idle_ticks(std::int64_t ticks) { return add({.kind = Kind::idle, .ticks = ticks}); }

ScriptedPeer& ScriptedPeer::close() { return add({.kind = Kind::close}); }

// True means this turn completed a step or wrote something. A block that has been sent but still
// awaits its ACK counts through m_wrote, although its step is not finished.
bool ScriptedPeer::pump() {
    if (m_closed) return false;
    m_wrote = false;
    bool advanced = false;
    read_available();
    // m_closed is tested again before every step because a close step reports advanced: m_next
    // moves past it, and the loop must stop there.
    while (!m_closed && m_next < m_steps.size() && run_step(m_steps[m_next]) == Progress::advanced) {
        ++m_next;
        advanced = true;
    }
    if (!m_closed && done()) close_line();
    return advanced || m_wrote;
}

void ScriptedPeer::stuck() {
    // m_next counts from zero, so "step 2" is the third one queued.
    if (!done()) fail("script stuck at step " + std::to_string(m_next) + " (the code waits for something else)");
    close_line();
}

// Hands back a copy, so the bytes stay in m_in. Reading still works after close_line(), which
// leaves the receiving direction open.
Bytes ScriptedPeer::unread() {
    read_available();
    return m_in;
}

ScriptedPeer::Progress ScriptedPeer::run_step(Step& step) {
    switch (step.kind) {
    case Kind::send_raw: write(step.bytes); return Progress::advanced;
    case Kind::expect_raw: return run_expect_raw(step);
    case Kind::send_block: return run_send_block(step);
    case Kind::expect_block: return run_expect_block(step);
    case Kind::restart:
        m_send_seq = k_first_send_sequence;
        m_recv_seq = k_first_recv_sequence;
        return Progress::advanced;
    case Kind::idle: return run_idle(step);
    case Kind::close: close_line(); return Progress::advanced;
    }
    return Progress::blocked;
}

ScriptedPeer::Progress ScriptedPeer::run_expect_raw(const Step& step) {
    // Waits for the full length before comparing, so a wrong first byte is reported once enough
    // bytes have come in.
    if (m_in.size() < step.bytes.size()) return Progress::blocked;
    if (!std::equal(step.bytes.begin(), step.bytes.end(), m_in.begin())) {
        fail("expected bytes " + hex(step.bytes) + " got " + hex(m_in));
        return Progress::blocked;
    }
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(step.bytes.size()));
    return Progress::advanced;
}

ScriptedPeer::Progress ScriptedPeer::run_send_block(Step& step) {
    // A retry while the ACK is outstanding must not send the block a second time; m_block_sent
    // remembers that it went out.
    if (!m_block_sent) {
        write(pc_frame(m_send_seq, step.type, step.bytes));
        m_block_sent = true;
        // The sequence number does not advance here, so the next block goes out under the same
        // number. The flag is cleared so that the next send step writes its own block.
        if (step.answer == Answer::none) {
            m_block_sent = false;
            return Progress::advanced;
        }
    }
    if (m_in.empty()) return Progress::blocked;
    if (m_in.front() != ACK) {
        fail("after sending " + type_name(step.type) + " expected an ACK, got " + hex(m_in));
        return Progress::blocked;
    }
    // Takes the single ACK byte; what follows may already be the start of a block for the next
    // step.
    m_in.erase(m_in.begin());
    m_block_sent = false;
    m_send_seq = next_sequence(m_send_seq);
    return Progress::advanced;
}

ScriptedPeer::Progress ScriptedPeer::run_expect_block(Step& step) {
    ParsedFrame frame;
    const auto status = pc_parse(m_in, frame);
    if (status == ParseStatus::incomplete) return Progress::blocked;
    if (status == ParseStatus::not_a_frame) {
        fail("expected block " + type_name(step.type) + " got bytes " + hex(m_in));
        return Progress::blocked;
    }
    // The frame leaves m_in before it is judged, so a refused one no longer shows up in unread().
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(frame.consumed));
    // m_recv_seq is the last accepted number, and its successor is due. It moves on ACK alone, so
    // after a NAK the same number is expected again for the repeat.
    const std::uint8_t expected_seq = next_sequence(m_recv_seq);
    if (!frame.length_ok || !frame.check_ok || frame.seq != expected_seq) {
        fail("block " + type_name(frame.type) + " badly framed (length " + std::to_string(frame.length_ok) +
             ", check " + std::to_string(frame.check_ok) + ", seq " + hex(Bytes{frame.seq}) + ")");
        return Progress::blocked;
    }
    if (frame.type != step.type || (!step.any_data && frame.data != step.bytes)) {
        fail("expected block " + type_name(step.type) + " [" + hex(step.bytes) + "] got " + type_name(frame.type) +
             " [" + hex(frame.data) + "] \"" + text_of(frame.data) + "\"");
        return Progress::blocked;
    }
    if (step.answer == Answer::ack) {
        write(Bytes{ACK});
        m_recv_seq = expected_seq;
        m_received.push_back(Message{frame.type, frame.data});
    } else if (step.answer == Answer::nak) {
        write(Bytes{NAK});
    }
    return Progress::advanced;
}

ScriptedPeer::Progress ScriptedPeer::run_idle(const Step& step) {
    // The deadline is fixed on the first run; computing it at every retry would push it away for
    // ever. It is reset afterwards so the next idle step starts afresh.
    if (!m_idle_until_ms) m_idle_until_ms = m_clock.now_ms() + ticks_to_ms(step.ticks);
    if (m_clock.now_ms() < *m_idle_until_ms) return Progress::blocked;
    m_idle_until_ms.reset();
    return Progress::advanced;
}

void ScriptedPeer::read_available() {
    std::uint8_t buffer[65536];
    for (;;) {
        // MSG_DONTWAIT makes an empty socket return -1 instead of blocking the single test thread.
        // End of stream (0) and errors leave the loop the same way.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) return;
        m_in.insert(m_in.end(), buffer, buffer + n);
    }
}

void ScriptedPeer::write(const Bytes& bytes) {
    if (m_closed || bytes.empty()) return;
    // MSG_NOSIGNAL turns a write to a closed socket into an error return; otherwise SIGPIPE could
    // end the test process. A short write counts as a failure too.
    if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        fail("the peer could not write");
    m_wrote = true;
}

void ScriptedPeer::fail(const std::string& why) {
    // Keeps the first reason, since later failures may just follow from it.
    if (m_failure.empty()) m_failure = why;
    close_line();
}

// Shuts the sending direction alone: the code under test reads end of stream, while what it wrote
// can still be collected. The descriptor itself is not closed here.
void ScriptedPeer::close_line() {
    if (m_closed) return;
    m_closed = true;
    ::shutdown(m_fd, SHUT_WR);
}

}  // namespace cfyremote::test
