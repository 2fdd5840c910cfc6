// The block protocol as an object: one link over one port, owning its sequence numbers,
// its statistics, what it knows of the line's health and the copies of the block being
// received. It is given, when made, the port, the clock, the screen and its policy; it
// reads no settings and no other module's state. The program's link is program_link();
// a test makes its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "diag/log.h"
#include "link/block_reader.h"
#include "link/link_policy.h"
#include "link/link_screen.h"
#include "link/message.h"
#include "link/msg.h"
#include "platform/clock.h"

namespace cfy::link {

// The line under a link: the serial port's reads, writes and waits (link/comport.h).
class BlockPort {
public:
    virtual ~BlockPort() = default;
    [[nodiscard]] virtual int count() = 0;  // bytes waiting
    [[nodiscard]] virtual int read() = 0;   // 0..255, or -1
    virtual void write(std::uint8_t byte) = 0;
    virtual void flush() = 0;
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual std::span<const std::uint8_t> buffered() = 0;
    virtual void consume(std::size_t n) = 0;
    [[nodiscard]] virtual bool wait(std::int64_t deadline_ms) = 0;  // true when a byte is waiting
    [[nodiscard]] virtual bool line_lost() = 0;
};
// The serial port of link/comport.h, whichever is open.
[[nodiscard]] BlockPort& serial_port();

// A block as received: its type and how many data bytes it put in the buffer.
struct Received {
    Message type;
    int count = 0;
    [[nodiscard]] bool is(Message m) const { return type == m; }
};

class BlockLink {
public:
    // `stats`: where the link counts; none, its own counters.
    BlockLink(BlockPort& port, platform::Clock& clock, const LinkScreen& screen, LinkPolicy policy,
              diag::BlockStats* stats = nullptr);
    BlockLink(const BlockLink&) = delete;
    BlockLink& operator=(const BlockLink&) = delete;

    // Sends one block and returns once it is acknowledged; after 10 tries (2 while
    // quitting) unwinds with error 106. In Answer mode an ENQ restart in place of the
    // acknowledgement unwinds with value 4, as in a receive.
    void send(Message type, std::span<const std::uint8_t> data = {});
    void send(std::uint8_t type, std::span<const std::uint8_t> data);
    // Reports an error to the remote: an error block with the code, severity and text.
    void send_error(int code);
    // Receives one new block into `buffer`: its data (at most buffer.size() - 1 bytes), then
    // a 0 byte. Nothing after 10 failed attempts (2 while quitting). An ENQ restart (a lone
    // ENQ on a quiet line) unwinds with value 4; a stop request in Answer mode with 105,
    // value 1. Outside Answer mode a block start not seen within 200 ticks of an attempt's
    // start counts as a failed attempt, whatever else came meanwhile, so a dead or
    // babbling line or a silent caller ends. A block must pass the framing rules as well as
    // the sum and length, and on a line that showed a fault lately it is delivered only
    // once a second copy agrees or, in its sender's last tries, a damaged copy backs it
    // (block_confirm.h).
    [[nodiscard]] std::optional<Received> try_receive(std::span<std::uint8_t> buffer);
    // The same for a block that must come, a reply the Answer side waits for included
    // (its block start is due within 200 ticks there too); the failure unwinds with 120.
    Received receive(std::span<std::uint8_t> buffer);

    // The next received byte, or -1 when none arrives within `ticks`. In Answer mode, or
    // while the Modem Connection, Please Wait or Conversion Status dialog is open, it lets
    // the user's events through, every poll slice even while bytes keep coming, and unwinds
    // on a stop request with 105: value 1 while on-line in Control mode (only the request
    // ends), else value 3. Either way the link is out of step.
    [[nodiscard]] int getbyte(int ticks);

    // Control side: sets the sequences, waits for 20 ticks of silence, then sends ENQ up to
    // 10 times (2 while quitting) until one is acknowledged, showing each try; a try
    // answered by anything else waits for silence again before the next ENQ. False after
    // the last failure (the caller records 106 and unwinds).
    [[nodiscard]] bool start_control();
    // Answer side: drops what is waiting, then waits for an ENQ (other bytes are dropped),
    // polling the user between bytes; on the ENQ sets the sequences and acknowledges.
    // Returns 0, the user's stop request (the caller records 105 and unwinds), or
    // k_line_gone when the port's line has gone (no call can come on it).
    [[nodiscard]] int start_answer();
    void reset_sequence();  // the sequences of a link start
    // A stop request broke off an exchange since the last link start: the remote may still
    // be in the middle of it, and only a new link start puts the two sides in step again.
    [[nodiscard]] bool out_of_step() const { return m_state.out_of_step; }

    // Whether the line damaged, lost or repeated something lately, and how many such
    // faults it has had; a damage that the block checks let through, found by the caller.
    [[nodiscard]] bool noisy() const { return m_state.health.noisy(); }
    [[nodiscard]] long faults() const { return m_state.health.faults(); }
    void fault_found() { m_state.health.fault(); }
    // For a receiver that can fetch what it receives again: whether the next long block on
    // a line not yet proved clean may be taken on trust (block_confirm.h); end_trust()
    // forgets what was so taken, kept or fetched again.
    void trust_next_block(bool trusted) { m_state.trusts_next_block = trusted; }
    // Whether every long block is confirmed however clean the line, for a file fetched
    // again because nothing could judge what was taken on trust.
    void confirm_long_blocks(bool confirming) { m_state.confirms_long_blocks = confirming; }
    void end_trust() {
        m_state.health.end_trust();
        m_state.trusts_next_block = false;
    }
    // Whether what was taken on trust since end_trust() must be fetched again, the line
    // having put it in doubt; and whether all of it has been judged good.
    [[nodiscard]] bool trust_broken() const { return m_state.health.trust_broken(); }
    [[nodiscard]] bool trust_settled() const { return m_state.health.trust_settled(); }
    // Data bytes that every copy of every block sent or heard has carried, and those still
    // to come before the line has proved clean (msg.h).
    [[nodiscard]] std::int64_t data_carried() const { return m_state.data_carried; }
    [[nodiscard]] long bytes_unproven() const { return m_state.health.unproven_bytes(); }
    // The most file data bytes for the next data block of a sender whose blocks may carry
    // `block_bytes`: that on a clean line, fewer on a noisy one.
    [[nodiscard]] int data_block_bytes(int block_bytes) const;
    // How many of `piece`'s bytes go in the next data block (see msg.h).
    [[nodiscard]] std::size_t first_data_block_bytes(std::span<const std::uint8_t> piece) const;

    void set_policy(LinkPolicy policy) { m_policy = std::move(policy); }
    void reset() { m_state = MsgState{}; }  // a fresh link on the same port
    [[nodiscard]] MsgState& state() { return m_state; }
    [[nodiscard]] diag::BlockStats& stats() { return *m_stats; }

private:
    enum class Heard;
    struct Attempt;

    bool answer_mode() const;
    bool waits_poll_user() const;
    int tries_allowed() const;
    [[noreturn]] void wait_stopped();
    void poll_user();
    void poll_user_when_due();
    bool wait_for_byte_until(std::int64_t deadline, bool polled);
    bool wait_for_byte(int ticks, bool polled);
    void stamp_bytes_taken();
    int take_byte();
    bool enq_is_restart(std::int64_t previous_byte_ms);
    void answer(std::uint8_t byte);
    void ask_again();
    void refuse_broken_block();
    void write_block(int seq, std::uint8_t type, std::span<const std::uint8_t> data);
    int getbyte_until(std::int64_t deadline);
    void drain_line();
    enum class Discarded;
    Discarded discard_block(bool any_sequence = false);
    bool wait_block_start(bool due);
    void trace_rejected(const BlockReader& block, int expected);
    struct NextEnd;
    static NextEnd next_end(const BlockReader& block, int limit);
    void pace_block(std::int64_t start_ms, std::size_t seen, const NextEnd& end);
    BlockReader::Step read_block_data(BlockReader& block, int limit);
    bool passes(const BlockReader& block) const;
    void note_broken_block(const BlockReader& block);
    Attempt receive_attempt(std::span<std::uint8_t> buffer, int limit, bool due);
    Received accept_block(int type, int count, long faults_before, int copies);
    std::optional<Received> answer_noisy_copy(const Attempt& a, std::span<std::uint8_t> buffer, long faults_before);
    enum class FirstCopy { taken, on_trust, confirmed };
    [[nodiscard]] FirstCopy first_copy(std::size_t count) const;
    std::optional<Received> receive_block(std::span<std::uint8_t> buffer, bool due);
    void settle_line();

    BlockPort& m_port;
    platform::Clock& m_clock;
    const LinkScreen& m_screen;
    LinkPolicy m_policy;
    diag::BlockStats m_own_stats;
    diag::BlockStats* m_stats;
    MsgState m_state;
};

// The program's link: the serial port, the clock in use, the installed screen and the
// program's policy (link/progress.h).
[[nodiscard]] BlockLink& program_link();

}  // namespace cfy::link
