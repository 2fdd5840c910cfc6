// Test support for everything that talks over the serial line: a simulated clock with
// the headless kit and a fake line opened as COM1, an independent encoder and decoder of
// the block framing, and a block-speaking peer that runs against the fake line or, in a
// thread, against the far end of a pty.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diag/errors.h"
#include "platform/clock.h"
#include "platform/comm_fake.h"
#include "platform/kit/headless.h"

namespace cfy::test {

using Bytes = std::vector<std::uint8_t>;
[[nodiscard]] Bytes bytes_of(std::string_view text);

// The wire form of one block, written out from the byte table (not through link::Block).
[[nodiscard]] Bytes wire_block(std::uint8_t seq, std::uint8_t type, const Bytes& data);

// Sets an environment variable for its lifetime (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A fresh program state for one test: SimClock, headless kit, settings defaults, every
// link module reset, NVMODEM and NVRINGS unset, and COM1..COM4 opening `line` (or, with
// fake_line false, the real devices that CFY_COM1.. name).
class LinkEnvironment {
public:
    explicit LinkEnvironment(bool fake_line = true);
    ~LinkEnvironment();
    LinkEnvironment(const LinkEnvironment&) = delete;
    LinkEnvironment& operator=(const LinkEnvironment&) = delete;

    // Opens COM1 at 19200 on the fake line (asserts success).
    void open_port();
    [[nodiscard]] std::int64_t now_ms() { return clock.now_ms(); }

    platform::SimClock clock;
    kit::HeadlessBackend kit;
    std::shared_ptr<platform::FakeLine> line = std::make_shared<platform::FakeLine>();

private:
    ScopedEnv m_modem{"NVMODEM", nullptr};
    ScopedEnv m_rings{"NVRINGS", nullptr};
};

// Runs `body` under a catcher: the signal it raised, or nothing when it returned.
[[nodiscard]] std::optional<diag::ErrorJumpSignal> run_caught(const std::function<void()>& body);

// Opens the trace in a fresh temporary folder (the current directory meanwhile) and
// gives back its text.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    // Closes the trace and returns the whole file.
    [[nodiscard]] std::string finish();

private:
    std::string m_old_dir;
    std::string m_dir;
};

// One decoded frame of the program's output.
struct WireFrame {
    int seq = 0;
    int length = 0;
    int type = 0;
    Bytes data;  // unescaped
    int check = 0;
    [[nodiscard]] bool valid() const;
};

// Splits a byte stream into frames and single control bytes as they complete.
class WireReader {
public:
    std::function<void(const WireFrame&)> on_frame;
    std::function<void(std::uint8_t)> on_control;  // ACK, NAK, ENQ and strays between frames
    void feed(std::span<const std::uint8_t> bytes);

private:
    enum class State { idle, seq, length, type, data, escaped, check };
    State m_state = State::idle;
    WireFrame m_frame;
};

// The remote's half of the block protocol, from the byte table: acknowledges the
// program's blocks, answers ENQ, sends its own blocks and repeats them on NAK. While its
// own block waits for the program's ACK, a block of the program is dropped (a repeat of
// the one it accepted last acknowledged) and its own block sent again, as a sender that
// meets a block in its wait for an ACK does. Faults are chosen per test. Output goes to
// `emit`.
class BlockPeer {
public:
    explicit BlockPeer(std::function<void(Bytes)> emit);

    void feed(std::span<const std::uint8_t> bytes);
    // Sends a block with the peer's next sequence (repeated on NAK until ACKed).
    void send_block(std::uint8_t type, const Bytes& data);
    // Its block still waits for the program's ACK.
    [[nodiscard]] bool awaiting_ack() const { return m_unacked.has_value(); }
    // Sends that block again, as a sender whose wait for the ACK ran out does.
    void repeat_unacked();
    // After accepting the program's next block, send this one (type 0: send nothing).
    void reply_with(std::uint8_t type, const Bytes& data);
    // Called with each new block accepted (after its ACK) when no reply is queued.
    std::function<void(const WireFrame&)> on_delivered;
    // Called when the program starts the link anew (its ENQ answered).
    std::function<void()> on_link_start;

    // ---- faults
    int lose_acks = 0;                // the next n ACKs of the peer are never sent
    std::set<int> drop_peer_acks;     // numbers of the peer's ACKs (1 its first) never sent
    std::set<int> drop_program_acks;  // numbers of the program's ACKs that never reach the peer
    int nak_blocks = 0;               // the next n good blocks are answered with NAK
    int ignore_blocks = 0;            // the next n blocks get no answer at all
    bool answer_enq = true;
    // As the protocol is written: a repeat met while its own block waits for the ACK is
    // acknowledged again only when its length byte holds its whole count (under 255 bytes).
    bool literal_repeats = false;

    // ---- what the peer saw
    std::vector<WireFrame> frames;     // every frame, in order
    std::vector<WireFrame> delivered;  // new blocks accepted (repeats not counted)
    int repeats_seen = 0;
    int acks_from_program = 0;
    int blocks_acked = 0;  // the peer's own blocks settled by an ACK that reached it
    int acks_of_peer = 0;
    int naks_from_program = 0;
    int enqs_from_program = 0;

    int send_seq = 0x30;
    int recv_seq = 0x37;

private:
    void frame(const WireFrame& f);
    void control(std::uint8_t b);
    void ack();

    std::function<void(Bytes)> m_emit;
    WireReader m_reader;
    std::deque<std::pair<std::uint8_t, Bytes>> m_replies;
    std::optional<Bytes> m_unacked;  // the peer's block awaiting the program's ACK
};

// Runs a peer on the fake line: it hears each chunk the program sends and answers after
// `latency_ms` on the simulated clock. The peer must not outlive `env`.
[[nodiscard]] std::unique_ptr<BlockPeer> make_fake_peer(LinkEnvironment& env, std::int64_t latency_ms = 5);

// A pty pair made in the test; the program opens the slave (CFY_COM1 names it).
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    [[nodiscard]] int master() const { return m_master; }
    [[nodiscard]] const std::string& slave_path() const { return m_path; }
    void close_master();

private:
    int m_master = -1;
    int m_slave = -1;  // held so the pty stays up while the program reopens it
    std::string m_path;
};

// A peer serving the master end of a pty from a thread until destroyed; `setup` runs in
// that thread first. Its state may be read once stop() has returned.
class PtyPeer {
public:
    explicit PtyPeer(PtyPair& pty, std::function<void(BlockPeer&)> setup = {});
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    void stop();
    BlockPeer& peer() { return *m_peer; }

private:
    void run(const std::function<void(BlockPeer&)>& setup);
    PtyPair& m_pty;
    std::unique_ptr<BlockPeer> m_peer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace cfy::test
