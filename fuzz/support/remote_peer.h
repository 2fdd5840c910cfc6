// The remote's half of a conversation on the fake line, for targets in which the program
// serves the remote: it starts the link with ENQ, acknowledges the program's good blocks
// and rejects bad ones, answers ENQ, repeats its own block on NAK (ten tries, then its
// call is over), and sends the blocks
// of its script one after another, each right after the program has acknowledged the one
// before, or, where the script says so, once the program has sent a block of its own.
// Written from the byte table, so that it shares no code with the program.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "fuzz/support/fuzz_env.h"

namespace cfy::fuzz {

struct ScriptedBlock {
    std::uint8_t type = 0;
    Bytes data;
    bool await_reply = false;  // sent only once the program has sent a block
    bool raw = false;          // data go on the line as they are, without framing
    std::int64_t delay_ms = 0;
};

// The script from the input: entries of a control byte (bit 0 await the reply, bit 1 a
// 16-bit length, bit 2 raw, bits 3 to 7 the delay in 40 ms steps), the type, the length
// (8 or 16 bits) and the data.
[[nodiscard]] std::deque<ScriptedBlock> read_script(ByteReader& in);

class RemotePeer {
public:
    RemotePeer(LinkFixture& fx, std::deque<ScriptedBlock> script);
    ~RemotePeer();
    RemotePeer(const RemotePeer&) = delete;
    RemotePeer& operator=(const RemotePeer&) = delete;

    // Sends the ENQ that starts the link.
    void call();

    int blocks_delivered = 0;  // new blocks of the program that the peer accepted
    int bad_frames = 0;        // frames of the program that were not valid blocks

private:
    enum class State { idle, seq, length, type, data, escaped, check };
    void heard(std::span<const std::uint8_t> bytes);
    void control(std::uint8_t b);
    void frame_done(std::uint8_t check);
    // The next block may go: it is not held back for a reply, and nothing is unacknowledged.
    [[nodiscard]] bool ready() const;
    void send_next();
    void send(const Bytes& bytes, std::int64_t delay_ms = 0);

    LinkFixture& m_fx;
    std::deque<ScriptedBlock> m_script;
    std::optional<Bytes> m_unacked;  // the peer's block awaiting the program's ACK
    int m_tries = 0;                 // sends of m_unacked so far
    bool m_calling = false;          // the ENQ is out, its ACK not yet in
    bool m_reply_pending = false;    // the program has sent a block since the peer's last one
    std::uint8_t m_send_seq = '0';
    std::uint8_t m_recv_seq = '7';

    State m_state = State::idle;
    std::uint8_t m_seq = 0;
    std::uint8_t m_length = 0;
    std::uint8_t m_type = 0;
    unsigned m_sum = 0;
    std::size_t m_count = 0;
};

}  // namespace cfy::fuzz
