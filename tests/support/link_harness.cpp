/*
 * Drives the program's serial link from the far side, with framing code that shares nothing with
 * the program's own. Bytes from the program pass through WireReader, which hands whole frames and
 * lone control bytes to BlockPeer; its answers leave through an emit callback, either onto the
 * fake line at a simulated time or into a pty master from a thread. LinkEnvironment installs the
 * clock and the line that the fake peer relies on, so it has to be made first. BlockPeer has no
 * timer: a lost block is repeated only on NAK, on a frame met while waiting, or by
 * repeat_unacked().
 */
#include "tests/support/link_harness.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "app/modules.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/comm_syscalls.h"
#include "screens/modem_connection.h"
#include "screens/terminal.h"

namespace cfy::test {

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, ESC = 0x1B;

// The mask clears bit 3, so numbers run from 0x30 to 0x37 and wrap: 0x37 + 1 = 0x38, and 0x38 &
// 0x37 = 0x30.
int next_seq(int seq) { return (seq + 1) & 0x37; }

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The length counts the type and the unescaped data, modulo 256, so 255 data bytes give 0. The sum
// covers the header after STX and the unescaped data, but no ESC or ETX. For seq 0x30, type 0x41
// and the single data byte 0x02 the wire carries 02 30 02 41 1B 23 03 75.
Bytes wire_block(std::uint8_t seq, std::uint8_t type, const Bytes& data) {
    const auto length = static_cast<std::uint8_t>((data.size() + 1) % 256);
    Bytes out{STX, seq, length, type};
    unsigned sum = seq + length + type;
    for (std::uint8_t b : data) {
        sum += b;
        // A raw ETX in the data would end the frame early. XOR with 0x21 turns each of these five
        // values into one outside the set, such as 0x03 into 0x22, and the same XOR restores it.
        if (b == 0x02 || b == 0x03 || b == 0x06 || b == 0x15 || b == 0x1B) {
            out.push_back(ESC);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x21));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(ETX);
    out.push_back(static_cast<std::uint8_t>(sum % 256));
    return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else ::unsetenv(m_name.c_str());
}

LinkEnvironment::LinkEnvironment(bool fake_line) {
    platform::set_clock(&clock);
    platform::set_comm_opener(fake_line ? platform::fake_opener(line) : platform::CommOpener{});
    platform::comm_syscalls_reset();
    link::comport_reset();
    app::reset_modules();
}

LinkEnvironment::~LinkEnvironment() {
    // A fake peer must be gone before its environment, so the callback may hold a dead pointer by
    // now; it is cleared before the resets below can send anything.
    line->on_sent = nullptr;
    link::comport_reset();
    screens::terminal_reset();
    screens::modem_connection_reset();
    link::progress_reset();
    diag::trace_reset();
    platform::set_comm_opener({});
    platform::comm_syscalls_reset();
    platform::set_clock(nullptr);
}

void LinkEnvironment::open_port() { ASSERT_EQ(link::comopen(1, 6), 0); }

// Only ErrorJumpSignal is turned into a result; any other exception passes on to the caller.
std::optional<diag::ErrorJumpSignal> run_caught(const std::function<void()>& body) {
    diag::CatcherScope catcher;
    try {
        body();
    } catch (const diag::ErrorJumpSignal& signal) {
        return signal;
    }
    return std::nullopt;
}

TraceCapture::TraceCapture() {
    m_old_dir = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "cfy-trace-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    // Set only once the folder exists, so that after a failure the destructor has nothing to
    // remove.
    m_dir = pattern;
    std::filesystem::current_path(m_dir);
    diag::trace_reset();
    diag::trace_open();
}

TraceCapture::~TraceCapture() {
    diag::trace_reset();
    std::filesystem::current_path(m_old_dir);
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
}

std::string TraceCapture::finish() {
    // Closed before reading, so that the file holds the whole text.
    diag::trace_close();
    std::ifstream in(std::filesystem::path(m_dir) / "Trace", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The length is compared modulo 256, as wire_block makes it: 255 data bytes must come with length
// 0.
bool WireFrame::valid() const {
    unsigned sum = static_cast<unsigned>(seq + length + type);
    for (std::uint8_t b : data) sum += b;
    return static_cast<int>(sum % 256) == check && static_cast<int>((data.size() + 1) % 256) == length;
}

// The state survives between calls, so a frame may arrive in pieces of any size. Header and check
// bytes are taken by position, whatever their value: a block with one data byte has length 2,
// which equals STX, and must not start a new frame. Nothing is verified here; damaged frames reach
// on_frame too, and the receiver asks valid().
void WireReader::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        switch (m_state) {
        case State::idle:
            if (b == STX) {
                m_frame = WireFrame{};
                m_state = State::seq;
            } else if (on_control) {
                on_control(b);
            }
            break;
        case State::seq:
            m_frame.seq = b;
            m_state = State::length;
            break;
        case State::length:
            m_frame.length = b;
            m_state = State::type;
            break;
        case State::type:
            m_frame.type = b;
            m_state = State::data;
            break;
        case State::data:
            if (b == ETX) m_state = State::check;
            else if (b == ESC) m_state = State::escaped;
            else m_frame.data.push_back(b);
            break;
        case State::escaped:
            m_frame.data.push_back(static_cast<std::uint8_t>(b ^ 0x21));
            m_state = State::data;
            break;
        case State::check:
            m_frame.check = b;
            m_state = State::idle;
            if (on_frame) on_frame(m_frame);
            break;
        }
    }
}

BlockPeer::BlockPeer(std::function<void(Bytes)> emit) : m_emit(std::move(emit)) {
    m_reader.on_frame = [this](const WireFrame& f) { frame(f); };
    m_reader.on_control = [this](std::uint8_t b) { control(b); };
}

void BlockPeer::feed(std::span<const std::uint8_t> bytes) { m_reader.feed(bytes); }

// Only one block can be outstanding: a second call before the ACK replaces the first block under
// the same sequence number, since send_seq moves on only when an ACK arrives.
void BlockPeer::send_block(std::uint8_t type, const Bytes& data) {
    m_unacked = wire_block(static_cast<std::uint8_t>(send_seq), type, data);
    m_emit(*m_unacked);
}

void BlockPeer::repeat_unacked() {
    if (m_unacked) m_emit(*m_unacked);
}

void BlockPeer::reply_with(std::uint8_t type, const Bytes& data) { m_replies.emplace_back(type, data); }

// ACKs that are withheld count as well, so the numbers in drop_peer_acks refer to ACKs due, not
// ACKs sent. One dropped by number does not use up lose_acks.
void BlockPeer::ack() {
    if (drop_peer_acks.count(++acks_of_peer) != 0) return;
    if (lose_acks > 0) {
        --lose_acks;
        return;
    }
    m_emit(Bytes{ACK});
}

// The order of the checks matters: a frame is recorded before any fault applies, and an
// outstanding block of the peer's own takes precedence over judging the new frame. Only a valid
// frame with the next sequence number gets as far as delivery.
void BlockPeer::frame(const WireFrame& f) {
    frames.push_back(f);
    if (ignore_blocks > 0) {
        --ignore_blocks;
        return;
    }
    if (m_unacked) {
        // Still waiting for the ACK of its own block: the program missed it or its ACK was lost.
        if (f.valid() && f.seq == recv_seq && (!literal_repeats || f.data.size() + 1 < 256)) {
            ++repeats_seen;
            ack();
        }
        m_emit(*m_unacked);
        return;
    }
    if (!f.valid()) {
        m_emit(Bytes{NAK});
        return;
    }
    // The program sends a block again when it missed the ACK; acknowledging without delivering
    // lets it go on and keeps the block from counting twice.
    if (f.seq == recv_seq) {
        ++repeats_seen;
        ack();
        return;
    }
    if (f.seq != next_seq(recv_seq)) {
        m_emit(Bytes{NAK});
        return;
    }
    if (nak_blocks > 0) {
        // recv_seq stays put, so the program's resend still passes as the next new block.
        --nak_blocks;
        m_emit(Bytes{NAK});
        return;
    }
    recv_seq = f.seq;
    delivered.push_back(f);
    ack();
    // The ACK has already gone out, so the program sees it before the reply block. A queued reply,
    // even one of type 0, takes the place of on_delivered for this block.
    if (!m_replies.empty()) {
        auto [type, data] = m_replies.front();
        m_replies.pop_front();
        if (type != 0) send_block(type, data);
    } else if (on_delivered) {
        on_delivered(f);
    }
}

void BlockPeer::control(std::uint8_t b) {
    if (b == ACK) {
        ++acks_from_program;
        // The number counts every ACK heard, including strays. A dropped one leaves the block
        // outstanding, to be sent again later.
        if (m_unacked && drop_program_acks.count(acks_from_program) != 0) return;
        if (m_unacked) {
            m_unacked.reset();
            send_seq = next_seq(send_seq);
            ++blocks_acked;
        }
    } else if (b == NAK) {
        ++naks_from_program;
        if (m_unacked) m_emit(*m_unacked);
    } else if (b == ENQ) {
        ++enqs_from_program;
        if (!answer_enq) return;
        m_unacked.reset();  // a new link: whatever was under way is given up
        // With recv_seq at 0x37 the first block expected is 0x30, the number the peer's own first
        // block carries too.
        send_seq = 0x30;
        recv_seq = 0x37;
        m_emit(Bytes{ACK});
        if (on_link_start) on_link_start();
    }
}

std::unique_ptr<BlockPeer> make_fake_peer(LinkEnvironment& env, std::int64_t latency_ms) {
    platform::FakeLine* line = env.line.get();
    platform::SimClock* clock = &env.clock;
    // Both sides hold plain pointers: the peer to the line and clock, the line to the peer. A
    // chunk sent at 100 ms with a latency of 5 is answered at 105 on the simulated clock.
    auto peer = std::make_unique<BlockPeer>(
        [line, clock, latency_ms](Bytes b) { line->deliver(b, clock->now_ms() + latency_ms); });
    line->on_sent = [p = peer.get()](std::span<const std::uint8_t> bytes) { p->feed(bytes); };
    return peer;
}

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: errno " << errno;
        return;
    }
    m_path = name;
    // Raw mode stops the terminal layer from echoing, translating or holding back bytes until a
    // line end, any of which would spoil binary blocks.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
}

PtyPair::~PtyPair() {
    close_master();
    if (m_slave >= 0) ::close(m_slave);
}

void PtyPair::close_master() {
    if (m_master >= 0) ::close(m_master);
    // Marks it closed, so that the destructor does not close the descriptor number a second time.
    m_master = -1;
}

PtyPeer::PtyPeer(PtyPair& pty, std::function<void(BlockPeer&)> setup) : m_pty(pty) {
    const int fd = pty.master();
    m_peer = std::make_unique<BlockPeer>([fd](Bytes b) {
        // A write may take only part of a block, so the loop goes on from where it stopped; an
        // interrupted or full pty is tried again, and other errors drop the rest.
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
            if (n <= 0 && errno != EINTR && errno != EAGAIN) return;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    });
    m_thread = std::thread([this, setup = std::move(setup)] { run(setup); });
}

PtyPeer::~PtyPeer() { stop(); }

// May be called repeatedly: the destructor calls it again after a test has, and a joined thread is
// not joined twice.
void PtyPeer::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void PtyPeer::run(const std::function<void(BlockPeer&)>& setup) {
    if (setup) setup(*m_peer);
    std::uint8_t buffer[4096];
    while (!m_stop) {
        pollfd p{m_pty.master(), POLLIN, 0};
        // The 20 ms limit lets the loop look at m_stop even when the line is silent.
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
        if (n > 0) m_peer->feed(std::span(buffer, static_cast<std::size_t>(n)));
    }
}

}  // namespace cfy::test
