// The block protocol under every message between the PC and the remote: framing,
// escaping, checking, numbering, acknowledgement with retries, the link start, and the
// timed byte wait that modem control uses too. One block is in flight at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/block_confirm.h"
#include "link/block_vote.h"
#include "link/message.h"

namespace cfy::link {

inline constexpr std::uint8_t k_stx = 0x02;
inline constexpr std::uint8_t k_etx = 0x03;
inline constexpr std::uint8_t k_enq = 0x05;
inline constexpr std::uint8_t k_ack = 0x06;
inline constexpr std::uint8_t k_nak = 0x15;
inline constexpr std::uint8_t k_esc = 0x1B;
inline constexpr std::uint8_t k_escape_xor = 0x21;

inline constexpr int k_first_send_seq = 0x30;  // "0"
inline constexpr int k_first_recv_seq = 0x37;  // "7": the first block expected is "0"

inline constexpr int k_ack_timeout_ticks = 200;  // an acknowledgement, or a block start
inline constexpr int k_byte_timeout_ticks = 20;  // each byte inside a block; line silence
inline constexpr int k_enq_quiet_ticks = 2;      // an ENQ is a restart only with this silence before and after
inline constexpr int k_tries = 10;
inline constexpr int k_tries_quitting = 2;             // while link_State is 9
inline constexpr std::int64_t k_poll_slice_ms = 50;    // how long a wait blocks between polls of the user
inline constexpr std::int64_t k_wait_shown_ms = 1000;  // a wait this long shows itself where it may
// A stop held for a transfer's next turn that has waited this long gives way to a second
// stop, which breaks the exchange off (the remote may have gone silent).
inline constexpr std::int64_t k_stop_patience_ms = 5000;

// One framed message.
struct Block {
    std::uint8_t sequence = k_first_send_seq;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
    [[nodiscard]] std::uint8_t length_byte() const { return static_cast<std::uint8_t>(data.size() + 1); }
    // The low 8 bits of sequence + length + type + the unescaped data.
    [[nodiscard]] std::uint8_t check() const;
    // STX, sequence, length, type, escaped data, ETX, check.
    [[nodiscard]] std::vector<std::uint8_t> encode() const;
};

[[nodiscard]] constexpr bool needs_escape(std::uint8_t b) {
    return b == k_stx || b == k_etx || b == k_ack || b == k_nak || b == k_esc;
}
[[nodiscard]] constexpr int next_sequence(int seq) { return (seq + 1) & 0x37; }

inline constexpr std::int64_t k_long_ago_ms = -(std::int64_t{1} << 40);

// Replaces `wire` with the framed block (STX, sequence, length, type, escaped data, ETX,
// check); its memory is kept for the next block.
void encode_block(std::vector<std::uint8_t>& wire, std::uint8_t sequence, std::uint8_t type,
                  std::span<const std::uint8_t> data);

// A block that arrives more slowly than it is read would cost a wake-up for every byte or
// two: after each run of it the receiver sleeps instead until the next place where the
// block may end (by the limit and by its length byte, the count modulo 256, so at most
// 256 bytes on) and its ETX and check byte there can have come, at the pace seen since
// the block began, and never longer than one poll slice.
inline constexpr std::size_t k_pace_min_bytes = 32;  // seen before the pace is trusted

// What a block link (link/block_link.h) keeps between its calls.
struct MsgState {
    int send_seq = k_first_send_seq;            // sequence of the next block to send
    int recv_seq = k_first_recv_seq;            // sequence of the last block accepted
    std::vector<std::uint8_t> wire;             // the block being sent, framed once and sent from here
    std::int64_t last_byte_ms = k_long_ago_ms;  // when the last byte was taken from the line
    std::int64_t next_poll_ms = k_long_ago_ms;  // when a wait that keeps finding bytes polls the user
    bool out_of_step = false;                   // a stop broke off an exchange: the link must start again
    LineHealth health;                          // kept over link starts: a new connection is on the same line
    BlockVote copies;                           // of the block being received
    std::int64_t data_carried = 0;              // data bytes of every copy of a block sent or heard
    // Takes the first copy that passes the sum and the length, as the protocol is written:
    // set only by the benchmarks that measure what the receiver's own rules are worth.
    bool receiver_as_written = false;
    // An ACK of ours to a late copy went out while the other side may have been waiting
    // for the answer to its next block, and may have taken it so: that block is not sent
    // again, and its first valid copy is taken.
    bool stray_ack = false;
    // The next long block on a line not yet proved clean may be taken on trust
    // (block_confirm.h): its receiver can fetch it again.
    bool trusts_next_block = false;
    // Every long block is confirmed, however clean the line: it is fetched again because
    // nothing could judge what was taken on trust.
    bool confirms_long_blocks = false;
};
// The calls below are the program's link (program_link() in link/block_link.h) by the
// protocol's old names, for the code that has not yet moved to the object.
[[nodiscard]] MsgState& msg_state();
void msg_reset();            // tests; the counters live in diag::block_stats()
void link_reset_sequence();  // the sequences of a link start

// Whether the line damaged, lost or repeated something lately (within the last
// k_clean_blocks_window blocks), and how many such faults it has had in this run.
[[nodiscard]] bool line_noisy();
[[nodiscard]] long line_faults();
// A damage that the block checks let through, found by the caller: the line is noisy.
void line_fault_found();
// Data bytes that every copy of every block sent or heard has carried so far, refused and
// repeated ones included: what the line has been busy with.
[[nodiscard]] std::int64_t line_data_carried();
// Data bytes still to come before the line has proved clean, while each long block it
// brings is asked for twice until then; 0 once it has, or while it is noisy.
[[nodiscard]] long line_bytes_unproven();

// On a line that showed faults lately file data go in blocks of at most this many bytes:
// a receiver that checks the 8-bit sum alone is fooled far less often by a short block
// (two flips that cancel are rare in it), and a short block is less often hit at all.
inline constexpr int k_noisy_line_block_bytes = 128;
// The most file data bytes for the next "D" block of a sender whose blocks may carry
// `block_bytes`: that on a clean line, fewer on a noisy one.
[[nodiscard]] int data_block_bytes(int block_bytes);
// How many of `piece`'s bytes go in the next "D" block. A block's check byte is followed
// by silence while its sender waits, and a receiver that missed the block's start may
// take a lone 0x05 there for a restart of the link: a piece whose block would end so goes
// as two blocks that do not (this many bytes, then the rest).
[[nodiscard]] std::size_t first_data_block_bytes(std::span<const std::uint8_t> piece);

// The next received byte, or -1 when none arrives within `ticks`. In Answer mode, or
// while the Modem Connection, Please Wait or Conversion Status dialog is open, it lets
// the user's events through, every poll slice even while bytes keep coming. A stop
// request while the Conversion Status screen is open on a Control connection is held for
// the transfer's next turn (poll_Status hands it out there); a second one once the held
// one has waited k_stop_patience_ms, and any other stop request, unwinds with 105: value
// 1 on a Control connection that is up (only the request ends), else value 3; then
// link_out_of_step().
[[nodiscard]] int getbyte(int ticks);

// Sends one block and returns once it is acknowledged; after 10 tries (2 while quitting)
// unwinds with error 106. In Answer mode an ENQ restart in place of the acknowledgement
// unwinds with value 4, as in blkrecv.
void blksend(int type, std::span<const std::uint8_t> data);
inline void blksend(Message type, std::span<const std::uint8_t> data = {}) { blksend(letter(type), data); }
// Receives one new block into buffer (the data, then a 0 byte); count: in the most data
// bytes taken (the buffer holds one more), out the bytes received. Returns the type, or
// -1 after 10 failed attempts (2 while quitting) when raise is false; with raise it
// unwinds with error 120. An ENQ restart (a lone ENQ on a quiet line) unwinds with value
// 4; a stop request in Answer mode with 105, value 1. Outside Answer mode, and for a
// receive with raise in it, a block start not seen within 200 ticks of the attempt's
// start counts as a failed attempt, whatever else came meanwhile, so a dead or babbling
// line or a silent caller ends. A block
// must pass the framing rules as well as the sum and length, and on a line that showed a
// fault lately it is decided by all the copies of it read in full (block_vote.h).
[[nodiscard]] int blkrecv(std::span<std::uint8_t> buffer, int& count, bool raise);
// A message whose first byte is its type.
void msgsend(std::span<const std::uint8_t> message);
// blkrecv with a limit of buffer.size() - 1.
[[nodiscard]] int msgrecv(std::span<std::uint8_t> buffer, bool raise);
// Reports an error to the remote: an error block with the code, severity and text.
void send_error(int code);

// Control side: sets the sequences, listens 2 ticks (and drains a line that carries
// something until 20 ticks of silence), then sends ENQ up to
// 10 times (2 while quitting) until one is acknowledged, showing each try (show_link_try);
// a try answered by anything else waits for silence again before the next ENQ. False after the last failure (the caller
// records 106 and unwinds).
[[nodiscard]] bool link_start_control();
// A stop request broke off an exchange since the last link start: the remote may still be
// in the middle of it, and only a new link start puts the two sides in step again.
[[nodiscard]] bool link_out_of_step();
// Answer side: drops what is waiting, then waits for an ENQ (other bytes are dropped),
// polling the user between bytes; on the ENQ goes on-line, sets the sequences and
// acknowledges. Returns 0, the user's stop request (the caller records 105 and unwinds),
// or k_line_gone when the port's line has gone (no call can come on it).
inline constexpr int k_line_gone = -1;
[[nodiscard]] int link_start_answer();

}  // namespace cfy::link
