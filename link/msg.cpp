#include "link/msg.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/block_confirm.h"
#include "link/block_link.h"
#include "link/block_reader.h"
#include "link/block_vote.h"
#include "link/comport.h"
#include "link/link_screen.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/comm.h"

namespace cfy::link {

namespace {

constexpr const char* k_module = "msg";
// Where a block's length and type stand on the line, after STX and the sequence.
constexpr std::size_t k_length_at = 2;
constexpr std::size_t k_type_at = 3;
// Source lines that the unwinding records name.
constexpr int k_line_send_failed = 143;
constexpr int k_line_block_start_cancelled = 176;
constexpr int k_line_restart = 250;
constexpr int k_line_receive_failed = 256;
constexpr int k_line_getbyte_cancelled = 354;

using core::k_cancelled;
using core::k_link_timeout;
using core::k_remote_crash;

// Shows traced bytes as '*' for its lifetime when `on`: the data of a log-on block.
class TraceMask {
public:
    explicit TraceMask(bool on = false) { set(on); }
    ~TraceMask() { set(false); }
    TraceMask(const TraceMask&) = delete;
    TraceMask& operator=(const TraceMask&) = delete;
    void set(bool on) {
        if (on == m_on) return;
        m_on = on;
        diag::trace_mask(on);
    }

private:
    bool m_on = false;
};

// Keeps traced bytes back until release() tells whether they were secret; whatever is
// still kept when it goes is traced as it is.
class TraceHold {
public:
    TraceHold() { diag::trace_hold(); }
    ~TraceHold() { release(false); }
    TraceHold(const TraceHold&) = delete;
    TraceHold& operator=(const TraceHold&) = delete;
    void release(bool first_secret) {
        if (m_released) return;
        m_released = true;
        diag::trace_release(first_secret ? 1U : 0U);
    }

private:
    bool m_released = false;
};

}  // namespace

bool BlockLink::answer_mode() const { return m_policy.answer_mode && m_policy.answer_mode(); }

// A wait lets the user's events through while a window with a way out of it is shown.
bool BlockLink::waits_poll_user() const {
    return answer_mode() || (m_screen.wait_open && m_screen.wait_open()) ||
           (m_screen.transfer_status_open && m_screen.transfer_status_open());
}

int BlockLink::tries_allowed() const { return m_policy.quitting && m_policy.quitting() ? k_tries_quitting : k_tries; }

// A stop request met in a wait. The exchange it broke off leaves the two sides out of
// step, so the link is started again before the line carries anything more. On a
// Control connection that is up only the request ends (a warning); otherwise the wait was
// for the connection itself (its start or its end, or Answer mode), and it ends.
[[noreturn]] void BlockLink::wait_stopped() {
    diag::local_error(k_cancelled);
    m_state.out_of_step = true;
    if (m_policy.drop_held_stop) m_policy.drop_held_stop();
    const core::Severity value =
        !answer_mode() && m_policy.on_line && m_policy.on_line() ? core::k_warning : core::k_fatal;
    diag::raise_error(value, k_module, k_line_getbyte_cancelled);
}

// Lets the user's events through and meets a stop request: one that the program holds
// for a transfer's next turn does not end the wait.
void BlockLink::poll_user() {
    m_state.next_poll_ms = m_clock.now_ms() + k_poll_slice_ms;
    const int request = m_policy.poll_events ? m_policy.poll_events(k_poll_getbyte) : 0;
    if (request != 0 && !(m_policy.hold_stop && m_policy.hold_stop(request))) wait_stopped();
}

// The same once a poll slice has passed since the last poll, for a wait whose bytes keep
// coming: a stream of them must not shut the user out.
void BlockLink::poll_user_when_due() {
    if (m_clock.now_ms() >= m_state.next_poll_ms && waits_poll_user()) poll_user();
}

// Waits until a byte is waiting (true) or the clock reaches `deadline` (false), for a
// caller that has just found none; `polled` lets the user's events through in slices and
// unwinds on a stop. A wait that lets none through shows itself after a second where its
// caller allows (may_show_wait), and lets them through from then on.
bool BlockLink::wait_for_byte_until(std::int64_t deadline, bool polled) {
    platform::Clock& clock = m_clock;
    const bool may_show = !polled && m_policy.may_show_wait && m_policy.may_show_wait();
    const std::int64_t show_at = clock.now_ms() + k_wait_shown_ms;
    for (;;) {
        if (may_show && !polled && clock.now_ms() >= show_at) {
            show_waiting();
            polled = true;
        }
        if (polled) poll_user();
        const std::int64_t now = clock.now_ms();
        if (now >= deadline || m_port.line_lost()) return false;
        const std::int64_t until = polled ? now + k_poll_slice_ms : may_show ? show_at : deadline;
        if (m_port.wait(std::min(deadline, until))) return true;
    }
}

bool BlockLink::wait_for_byte(int ticks, bool polled) {
    return wait_for_byte_until(m_clock.now_ms() + platform::ticks_to_ms(ticks), polled);
}

// Notes when bytes were last taken from the line: a restart's ENQ comes after a quiet line.
void BlockLink::stamp_bytes_taken() { m_state.last_byte_ms = m_clock.now_ms(); }

// A byte taken from the line (-1 when none is waiting).
int BlockLink::take_byte() {
    const int b = m_port.read();
    if (b >= 0) stamp_bytes_taken();
    return b;
}

// An ENQ just taken restarts the link only when the line was quiet before it (its sender
// drained the line first) and stays quiet after it (its sender waits for the ACK). An
// 0x05 inside a damaged block, its check byte for one, comes straight after other bytes.
bool BlockLink::enq_is_restart(std::int64_t previous_byte_ms) {
    const bool quiet_before = m_state.last_byte_ms - previous_byte_ms >= platform::ticks_to_ms(k_enq_quiet_ticks);
    return quiet_before && m_port.count() <= 0 && !wait_for_byte(k_enq_quiet_ticks, false);
}

void BlockLink::answer(std::uint8_t byte) {
    m_port.write(byte);
    m_port.flush();
}

// Asks for the block being received once more, which uses one of its sender's tries.
void BlockLink::ask_again() {
    answer(k_nak);
    ++m_stats->recv_naks;
    m_state.copies.asked_again();
}

// A block that could not be read whole: its sender waits for the answer to it, and a NAK
// has it sent again at once rather than when its own wait runs out.
void BlockLink::refuse_broken_block() {
    diag::trace_note("Damaged Block Refused");
    m_state.copies.damage_seen();
    ask_again();
}

// The block is framed once, into the module's buffer, and handed to the line from there.
void BlockLink::write_block(int seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t>& wire = m_state.wire;
    encode_block(wire, static_cast<std::uint8_t>(seq), type, data);
    if (type != letter(Message::log_on) || !diag::trace_state().trace_Active) {
        m_port.send(wire);
        return;
    }
    // The log-on block's length, data and check never reach the trace.
    TraceMask mask;
    const std::size_t etx_at = wire.size() - 2;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        mask.set(i == k_length_at || (i > k_type_at && i != etx_at));
        m_port.write(wire[i]);
    }
    mask.set(false);
    m_port.flush();
}

// A byte by `deadline`, or -1; none is taken after it even when bytes keep coming.
int BlockLink::getbyte_until(std::int64_t deadline) {
    if (m_clock.now_ms() >= deadline) return -1;
    if (m_port.count() > 0) {
        poll_user_when_due();
        return take_byte();
    }
    return wait_for_byte_until(deadline, waits_poll_user()) ? take_byte() : -1;
}

// Drops what comes until the line has been quiet for 20 ticks; a line that never falls
// quiet is left after 200 ticks, so that a babbling remote cannot hold the wait forever.
void BlockLink::drain_line() {
    const std::int64_t end = m_clock.now_ms() + platform::ticks_to_ms(k_ack_timeout_ticks);
    while (getbyte_until(std::min(end, m_clock.now_ms() + platform::ticks_to_ms(k_byte_timeout_ticks))) != -1) {}
}

// What became of a block met while waiting for an acknowledgement: dropped, a repeat of
// the block last accepted (acknowledged again), or the other side's next block, which it
// sends only once it has ours.
enum class BlockLink::Discarded { dropped, repeat_answered, next_block };

// A block met while waiting for an acknowledgement (its STX already read): dropped, but
// a repeat of the block last accepted is acknowledged again so that its sender moves on;
// with `any_sequence` (the link start), so is any whole block (see start_control).
// What follows a whole block is left on the line: after a stall its sender's answer to
// ours and its next block come straight behind a late copy, and are no remains.
BlockLink::Discarded BlockLink::discard_block(bool any_sequence) {
    diag::BlockStats& stats = *m_stats;
    ++stats.flushes;
    diag::trace_note("<--- Message Discarded");
    const int seq = getbyte(k_byte_timeout_ticks);
    if (seq < 0) return Discarded::dropped;
    TraceHold hold;  // the length, until the type is known
    const int len = getbyte(k_byte_timeout_ticks);
    if (len < 0) return Discarded::dropped;
    int sum = seq + len;
    int counter = len;
    bool type_seen = false;
    TraceMask mask;
    for (;;) {
        int b = getbyte(k_byte_timeout_ticks);
        if (b < 0) return Discarded::dropped;
        if (b == k_etx) {
            const int check = getbyte(k_byte_timeout_ticks);
            mask.set(false);
            if (check < 0) return Discarded::dropped;
            // The length byte holds the count modulo 256, so compare it that way.
            if (check != (sum & 0xFF) || (counter & 0xFF) != 0) return Discarded::dropped;
            if (any_sequence || seq == m_state.recv_seq) {
                answer(k_ack);
                return Discarded::repeat_answered;
            }
            if (seq != next_sequence(m_state.recv_seq)) return Discarded::dropped;
            answer(k_nak);  // sent again at once, it is taken by the receive that follows
            ++m_stats->recv_naks;
            return Discarded::next_block;
        }
        if (b == k_esc) {
            b = getbyte(k_byte_timeout_ticks);
            if (b < 0) return Discarded::dropped;
            b ^= k_escape_xor;
        }
        if (!type_seen) {
            type_seen = true;
            hold.release(is(b, Message::log_on));
            mask.set(is(b, Message::log_on));
        }
        sum += b;
        --counter;
    }
}

// Waits for a block start. False where a block is due (a reply, or anything outside
// Answer mode) when 200 ticks have passed since the wait began, whatever came meanwhile,
// or on a line that has gone: nothing else would end the wait there (in Answer mode the
// next request may still come on a silent line, never on a lost one). Other bytes here
// are the remains of a damaged block (a fault of the line), refused once the line falls
// silent after them.
bool BlockLink::wait_block_start(bool due) {
    platform::Clock& clock = m_clock;
    const std::int64_t attempt_end = clock.now_ms() + platform::ticks_to_ms(k_ack_timeout_ticks);
    bool remains = false;
    for (;;) {
        if (m_port.line_lost()) return false;
        if (answer_mode() && m_policy.poll_user && m_policy.poll_user(k_poll_block_start) != 0) {
            diag::local_error(k_cancelled);
            diag::raise_error(core::k_warning, k_module, k_line_block_start_cancelled);
        }
        const std::int64_t previous_byte_ms = m_state.last_byte_ms;
        const int ticks = remains ? k_byte_timeout_ticks : k_ack_timeout_ticks;
        const std::int64_t byte_deadline = clock.now_ms() + platform::ticks_to_ms(ticks);
        const int b = getbyte_until(due ? std::min(byte_deadline, attempt_end) : byte_deadline);
        if (b == k_stx) return true;
        if (due && clock.now_ms() >= attempt_end) return false;
        if (b < 0 && remains) {
            remains = false;
            refuse_broken_block();
        } else if (b < 0) {
            if (due) return false;
        } else {
            if (b == k_enq && enq_is_restart(previous_byte_ms))
                diag::raise_error(core::Unwind::restart(), k_module, k_line_restart);
            remains = true;
            m_state.health.fault();
        }
    }
}

void BlockLink::trace_rejected(const BlockReader& block, int expected) {
    diag::BlockStats& stats = *m_stats;
    if (!block.length_ok()) {
        ++stats.len_errors;
        diag::trace_note(cformat("LEN Error Got %d, Expect %d", {block.length_byte(), block.count() + 1}));
    }
    if (!block.check_ok()) {
        ++stats.bcc_errors;
        diag::trace_note(cformat("BCC Error Got %02x Expect %02x", {block.check(), block.sum()}));
    }
    if (!block.well_formed()) diag::trace_note("Framing Error");
    if (block.sequence() != expected) {
        ++stats.seq_errors;
        diag::trace_note(cformat("SEQ Error Got %02x Expect %02x", {block.sequence(), expected}));
    }
}

// The next place where a block may end: the bytes that may still come before it, its ETX
// and check byte there included, and whether it is the limit. Its data run no further
// than the limit allows nor past the next count that its length byte (the count modulo
// 256) allows, so that a wait for them never runs past the end of a block shorter than
// the limit.
struct BlockLink::NextEnd {
    std::size_t bytes = 0;
    bool at_limit = false;
};
BlockLink::NextEnd BlockLink::next_end(const BlockReader& block, int limit) {
    if (block.awaits_check()) return {1, true};
    const int to_limit = std::max(limit - block.count(), 0);
    const int to_length = (block.length_byte() - 1 - block.count()) & 0xFF;
    return {static_cast<std::size_t>(std::min(to_limit, to_length)) + 2, to_limit <= to_length};
}

// While a block arrives more slowly than it is read, sleeps until the next place where
// it may end can have come, at the pace seen since `start_ms` (`seen` bytes), rather than
// wake for every byte or two: a block that ends there is then read whole at once, one
// that goes on is read on to the following one. A wake a little early costs another, so
// the sleep to a place short of the limit, where a block seldom ends (only the last of a
// file), is a millisecond longer; the one to the limit, where most end, is not. Before
// the pace is known the wait is a millisecond; never longer than a poll slice.
void BlockLink::pace_block(std::int64_t start_ms, std::size_t seen, const NextEnd& end) {
    platform::Clock& clock = m_clock;
    const std::int64_t now = clock.now_ms();
    const std::int64_t elapsed_ms = now - start_ms;
    std::int64_t wait_ms = 1;
    if (seen >= k_pace_min_bytes && elapsed_ms > 0) {
        const std::int64_t to_end = static_cast<std::int64_t>(end.bytes) * elapsed_ms / static_cast<std::int64_t>(seen);
        wait_ms = std::clamp<std::int64_t>(to_end + (end.at_limit ? 0 : 1), 1, k_poll_slice_ms);
    }
    platform::comm_sleep_until(now + wait_ms);
}

// The data of a block after its type, its ETX and check, taken from the port's buffer in
// runs: after each run the receiver sleeps while the next batch comes, rather than chase
// the line a byte or two at a time. Returns the reader's last step, or `more` when a byte
// did not come in time.
BlockReader::Step BlockLink::read_block_data(BlockReader& block, int limit) {
    const std::int64_t start_ms = m_clock.now_ms();
    std::size_t seen = 0;
    for (;;) {
        poll_user_when_due();
        const std::span<const std::uint8_t> run = m_port.buffered();
        if (run.empty()) {
            if (!wait_for_byte(k_byte_timeout_ticks, waits_poll_user())) return BlockReader::Step::more;
            continue;
        }
        BlockReader::Step step = BlockReader::Step::more;
        const std::size_t used = block.take_run(run, step);
        seen += used;
        m_port.consume(used);
        stamp_bytes_taken();
        if (step != BlockReader::Step::more) return step;
        pace_block(start_ms, seen, next_end(block, limit));
    }
}

// What one receive attempt heard: `broken` a block that broke off, `damaged` one that
// failed its checks, `fault` anything already answered or to be answered later.
enum class BlockLink::Heard { silence, fault, broken, damaged, block };
struct BlockLink::Attempt {
    Heard heard = Heard::silence;
    int type = -1;
    int count = 0;
    int check = -1;
};

// Whether a block read in full passes: the sum, the length and the framing rules, or the
// first two alone for a receiver as the protocol is written.
bool BlockLink::passes(const BlockReader& block) const {
    return m_state.receiver_as_written ? block.length_ok() && block.check_ok() : block.valid();
}

// A block that broke off where its length byte (the count modulo 256) says it ends, or
// one byte past it (its check taken for data), lost its end on the line; one that broke
// off anywhere else met a line that fell silent.
void BlockLink::note_broken_block(const BlockReader& block) {
    const int count = block.count();
    if (block.type() >= 0 && (((count + 1) & 0xFF) == block.length_byte() || (count & 0xFF) == block.length_byte())) {
        m_state.health.fault();
    } else {
        m_state.health.silence();
    }
}

// One attempt. A valid new block, a damaged one and one that broke off are left for the
// caller to answer (a damaged copy with the expected sequence is kept for the vote); a
// repeat of the last one accepted is acknowledged here.
// The rest of a block that ran past the limit is refused by the next wait for a block
// start, once it has all come.
BlockLink::Attempt BlockLink::receive_attempt(std::span<std::uint8_t> buffer, int limit, bool due) {
    if (!wait_block_start(due)) return {};
    MsgState& m = m_state;
    BlockReader block(buffer, limit);
    BlockReader::Step step = BlockReader::Step::more;
    std::optional<TraceHold> hold;  // the length is traced once the type tells whether it is a log-on's
    for (int field = 0; field < 3 && step == BlockReader::Step::more; ++field) {  // sequence, length, type
        if (field == 1) hold.emplace();
        const int b = getbyte(k_byte_timeout_ticks);
        if (b < 0) break;
        step = block.take(static_cast<std::uint8_t>(b));
    }
    if (hold) hold->release(is(block.type(), Message::log_on));
    if (block.type() >= 0) {
        TraceMask mask(is(block.type(), Message::log_on));  // its data and check stay out of the trace
        step = read_block_data(block, limit);
    }
    if (step == BlockReader::Step::more) {  // the line fell silent inside it
        note_broken_block(block);
        return {Heard::broken};
    }
    if (step != BlockReader::Step::complete) {
        m.health.fault();
        return {Heard::fault};
    }
    const int expected = next_sequence(m.recv_seq);
    if (passes(block) && block.sequence() == expected)
        return {Heard::block, block.type(), block.count(), block.check()};
    if (passes(block)) {
        m.health.fault();
    } else {
        m.health.damage();
    }
    if (passes(block) && block.sequence() == m.recv_seq) {
        answer(k_ack);
        ++m_stats->repeats;
        m.copies.clear();  // its sender goes on to the next block
        return {Heard::fault};
    }
    trace_rejected(block, expected);
    if (block.sequence() == expected && !m.receiver_as_written)
        m.copies.keep({false, block.sequence(), block.length_byte(), block.type(), block.check(),
                       std::vector<std::uint8_t>(block.data().begin(), block.data().end())});
    return {Heard::damaged};
}

// Acknowledges and delivers the block whose data the caller's buffer holds.
// `copies`: how many copies of it the line carried whole.
Received BlockLink::accept_block(int type, int count, long faults_before, int copies) {
    MsgState& m = m_state;
    answer(k_ack);
    m.recv_seq = next_sequence(m.recv_seq);
    m.stray_ack = false;
    m.health.passed();
    if (m.health.faults() == faults_before)
        m.health.clean(static_cast<std::size_t>(count) * static_cast<std::size_t>(copies));
    return {static_cast<Message>(type), count};
}

// Answers a copy of a block that the copies decide, valid, damaged or broken off: delivers
// the block as soon as they settle it (its data go to `buffer`), else asks for another
// copy (nothing).
std::optional<Received> BlockLink::answer_noisy_copy(const Attempt& a, std::span<std::uint8_t> buffer,
                                                     long faults_before) {
    BlockVote& copies = m_state.copies;
    const std::span<const std::uint8_t> read = buffer.first(static_cast<std::size_t>(a.count));
    if (a.heard == Heard::block)
        copies.keep({true, next_sequence(m_state.recv_seq), (a.count + 1) & 0xFF, a.type, a.check,
                     std::vector<std::uint8_t>(read.begin(), read.end())});
    if (const std::optional<BlockCopy> block = copies.decide(copies.at_last_tries(k_tries))) {
        const bool as_read = a.heard == Heard::block && block->type == a.type && block->check == a.check &&
                             std::equal(block->data.begin(), block->data.end(), read.begin(), read.end());
        if (!as_read)
            diag::trace_note(cformat("Block %02x Decided by %d Copies",
                                     {next_sequence(m_state.recv_seq), static_cast<int>(copies.kept())}));
        std::copy(block->data.begin(), block->data.end(), buffer.begin());
        buffer[block->data.size()] = 0;
        return accept_block(block->type, static_cast<int>(block->data.size()), faults_before,
                            static_cast<int>(copies.kept()));
    }
    if (a.heard == Heard::broken) {
        refuse_broken_block();
        return std::nullopt;
    }
    if (a.heard == Heard::block) diag::trace_note(cformat("Confirming Block %02x", {m_state.recv_seq}));
    ask_again();
    return std::nullopt;
}

std::uint8_t Block::check() const {
    unsigned sum = sequence + length_byte() + type;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::vector<std::uint8_t> Block::encode() const {
    std::vector<std::uint8_t> wire;
    encode_block(wire, sequence, type, data);
    return wire;
}

void encode_block(std::vector<std::uint8_t>& wire, std::uint8_t sequence, std::uint8_t type,
                  std::span<const std::uint8_t> data) {
    // Room for every byte escaped; cut to what was written.
    wire.resize(data.size() * 2 + 6);
    std::uint8_t* out = wire.data();
    const auto length = static_cast<std::uint8_t>(data.size() + 1);
    *out++ = k_stx;
    *out++ = sequence;
    *out++ = length;
    *out++ = type;
    unsigned sum = sequence + length + type;
    for (const std::uint8_t b : data) {
        sum += b;
        if (needs_escape(b)) {
            *out++ = k_esc;
            *out++ = static_cast<std::uint8_t>(b ^ k_escape_xor);
        } else {
            *out++ = b;
        }
    }
    *out++ = k_etx;
    *out++ = static_cast<std::uint8_t>(sum & 0xFF);
    wire.resize(static_cast<std::size_t>(out - wire.data()));
}

void BlockLink::reset_sequence() {
    MsgState& m = m_state;
    m.send_seq = k_first_send_seq;
    m.recv_seq = k_first_recv_seq;
    m.out_of_step = false;
}

int BlockLink::data_block_bytes(int block_bytes) const {
    return noisy() ? std::min(block_bytes, k_noisy_line_block_bytes) : block_bytes;
}

namespace {

// The check byte of a data block of `data` with sequence `seq`.
int data_block_check(int seq, std::span<const std::uint8_t> data) {
    unsigned sum = static_cast<unsigned>(seq) + static_cast<unsigned>((data.size() + 1) & 0xFF) + letter(Message::data);
    for (const std::uint8_t b : data) sum += b;
    return static_cast<int>(sum & 0xFF);
}

}  // namespace

std::size_t BlockLink::first_data_block_bytes(std::span<const std::uint8_t> piece) const {
    const int seq = m_state.send_seq;
    if (data_block_check(seq, piece) != k_enq) return piece.size();
    for (std::size_t n = piece.size() - 1; n > 0; --n)
        if (data_block_check(seq, piece.first(n)) != k_enq &&
            data_block_check(next_sequence(seq), piece.subspan(n)) != k_enq)
            return n;
    return piece.size();
}

int BlockLink::getbyte(int ticks) {
    // A byte already waiting is taken at once; the user is let in only as often as a
    // wait would let them in.
    if (m_port.count() > 0) {
        poll_user_when_due();
        return take_byte();
    }
    return wait_for_byte(ticks, waits_poll_user()) ? take_byte() : -1;
}

void BlockLink::send(Message type, std::span<const std::uint8_t> data) { send(letter(type), data); }

void BlockLink::send(std::uint8_t type_byte, std::span<const std::uint8_t> data) {
    diag::BlockStats& stats = *m_stats;
    ++stats.sent;
    MsgState& m = m_state;
    const long faults_before = m.health.faults();
    m.stray_ack = false;
    // Nothing more can pass on a line that has gone: the tries end at once.
    for (int tries = tries_allowed(); tries > 0 && !m_port.line_lost(); --tries) {
        write_block(m.send_seq, type_byte, data);
        m.data_carried += static_cast<std::int64_t>(data.size());
        const std::int64_t previous_byte_ms = m.last_byte_ms;
        int reply = getbyte(k_ack_timeout_ticks);
        // The answer to ours may follow a repeat met in its place; a block met that is not
        // one leaves the reply a STX, and ours goes again. The other side's next block
        // stands for the answer it lost (a Macintosh built as written acknowledges no long
        // repeat again): it is asked for again, to be taken by the receive that follows.
        Discarded met = Discarded::dropped;
        while (reply == k_stx && (met = discard_block()) == Discarded::repeat_answered) {
            m.stray_ack = true;
            reply = getbyte(k_byte_timeout_ticks);
        }
        if (reply == k_stx && met == Discarded::next_block) reply = k_ack;
        // A remote that called again while the host waited for its acknowledgement (it died
        // or gave up in the middle of a file) is answered at once rather than sent the
        // block until the tries run out and Answer mode ends.
        if (reply == k_enq && answer_mode() && enq_is_restart(previous_byte_ms))
            diag::raise_error(core::Unwind::restart(), k_module, k_line_restart);
        if (reply == k_ack) {
            m.send_seq = next_sequence(m.send_seq);
            m.health.passed();
            if (m.health.faults() == faults_before) m.health.clean(data.size());
            return;
        }
        if (reply < 0) {
            m.health.silence();
        } else {
            m.health.fault();
        }
        if (reply == k_nak) {
            ++stats.sent_naks;
        } else if (reply != k_stx) {  // a block met is dropped unanswered: its sender sends it again
            drain_line();
        }
        ++stats.sent_retries;
    }
    diag::raise_error(diag::local_error(k_link_timeout), k_module, k_line_send_failed);
}

// How a valid first copy of `count` data bytes is taken.
BlockLink::FirstCopy BlockLink::first_copy(std::size_t count) const {
    const MsgState& m = m_state;
    if (m.confirms_long_blocks && count > static_cast<std::size_t>(k_unproven_line_block_bytes))
        return FirstCopy::confirmed;
    if (m.receiver_as_written || m.stray_ack || m.health.trusts_first_copy(count)) return FirstCopy::taken;
    if (m.trusts_next_block && m.health.may_take_on_trust(count)) return FirstCopy::on_trust;
    return FirstCopy::confirmed;
}

// `due`: a block start is due within 200 ticks of each attempt's start.
std::optional<Received> BlockLink::receive_block(std::span<std::uint8_t> buffer, bool due) {
    diag::BlockStats& stats = *m_stats;
    ++stats.received;
    MsgState& m = m_state;
    const long faults_before = m.health.faults();
    // The buffer holds the data and a 0 byte: never more than it can take.
    const int limit = static_cast<int>(buffer.size()) - 1;
    m.copies.clear();
    for (int tries = tries_allowed(); tries > 0 && !m_port.line_lost(); --tries) {
        const Attempt a = receive_attempt(buffer, limit, due);
        m.data_carried += std::max(a.count, 0);
        const FirstCopy first =
            a.heard == Heard::block ? first_copy(static_cast<std::size_t>(a.count)) : FirstCopy::confirmed;
        if (first != FirstCopy::confirmed) {
            const Received r = accept_block(a.type, a.count, faults_before, 1);
            if (first == FirstCopy::on_trust) m.health.taken_on_trust(static_cast<std::size_t>(a.count));
            return r;
        }
        if (a.heard == Heard::block || a.heard == Heard::damaged || a.heard == Heard::broken) {
            if (const std::optional<Received> r = answer_noisy_copy(a, buffer, faults_before)) return r;
        } else if (a.heard == Heard::silence) {
            m.copies.asked_again();  // its sender's wait ran out too, if it sent a copy
        }
        ++stats.recv_retries;
    }
    m.stray_ack = false;
    return std::nullopt;
}

std::optional<Received> BlockLink::try_receive(std::span<std::uint8_t> buffer) {
    return receive_block(buffer, !answer_mode());
}

Received BlockLink::receive(std::span<std::uint8_t> buffer) {
    // A receive that must not fail is a reply the Answer side waits for: a caller silent
    // there has given up, and the tries end the wait as they do in Control mode.
    if (const std::optional<Received> r = receive_block(buffer, true)) return *r;
    diag::raise_error(diag::local_error(k_remote_crash), k_module, k_line_receive_failed);
}

void BlockLink::send_error(int code) {
    const std::vector<std::uint8_t> message = core::error_message(code);
    send(Message::error, message);
}

// A port just opened is usually quiet at once: listening for a moment is enough, and only
// a line that still carries something (a block repeated from the last connection, a
// modem's words) is drained until it falls silent.
void BlockLink::settle_line() {
    if (getbyte(k_enq_quiet_ticks) != -1) drain_line();
}

bool BlockLink::start_control() {
    reset_sequence();
    settle_line();
    const int tries = tries_allowed();
    for (int i = 0; i < tries; ++i) {
        show_link_try(i + 1, tries);
        m_port.write(k_enq);
        m_port.flush();
        const int reply = getbyte(k_ack_timeout_ticks);
        if (reply == k_ack) return true;
        // A block the remote still repeats from an exchange broken off would take each
        // ENQ for a wrong answer until its own tries ran out: it is acknowledged (its
        // request has ended here), so that the remote goes on to wait for the next
        // request and takes the next ENQ as the link start. Other bytes that are no
        // answer would use up every try within them: the next ENQ waits for the line to
        // fall quiet.
        if (reply == k_stx) discard_block(true);
        if (reply >= 0) drain_line();
    }
    return false;
}

int BlockLink::start_answer() {
    while (m_port.count() > 0) (void)take_byte();
    platform::Clock& clock = m_clock;
    for (;;) {
        if (m_port.line_lost()) return k_line_gone;
        if (m_port.count() > 0) {
            const std::int64_t previous_byte_ms = m_state.last_byte_ms;
            if (take_byte() != k_enq || !enq_is_restart(previous_byte_ms)) continue;
            reset_sequence();
            answer(k_ack);
            return 0;
        }
        if (const int request = m_policy.poll_user ? m_policy.poll_user(k_poll_answer_sync) : 0; request != 0)
            return request;
        (void)m_port.wait(clock.now_ms() + k_poll_slice_ms);
    }
}

BlockLink::BlockLink(BlockPort& port, platform::Clock& clock, const LinkScreen& screen, LinkPolicy policy,
                     diag::BlockStats* stats)
    : m_port(port),
      m_clock(clock),
      m_screen(screen),
      m_policy(std::move(policy)),
      m_stats(stats ? stats : &m_own_stats) {}

// ---- the program's link

namespace {

// The serial port of link/comport.h.
class SerialPort final : public BlockPort {
public:
    int count() override { return comcount(); }
    int read() override { return comread(); }
    void write(std::uint8_t byte) override { comwrite(byte); }
    void flush() override { comflush(); }
    void send(std::span<const std::uint8_t> bytes) override { comsend(bytes); }
    std::span<const std::uint8_t> buffered() override { return combuffered(); }
    void consume(std::size_t n) override { comconsume(n); }
    bool wait(std::int64_t deadline_ms) override { return comwait(deadline_ms); }
    bool line_lost() override { return comline_lost(); }
};

// Whichever clock is in use at each reading (a test may install its own).
class CurrentClock final : public platform::Clock {
public:
    std::int64_t now_ms() override { return platform::clock().now_ms(); }
    platform::WallTime wall_time() override { return platform::clock().wall_time(); }
    void idle_until(std::int64_t deadline_ms) override { platform::clock().idle_until(deadline_ms); }
    bool simulated() const override { return platform::clock().simulated(); }
};

}  // namespace

BlockPort& serial_port() {
    static SerialPort port;
    return port;
}

BlockLink& program_link() {
    static CurrentClock clock;
    static BlockLink link(serial_port(), clock, link_screen(), program_policy(), &diag::block_stats());
    return link;
}

// ---- the calls of the program's link by their old names

MsgState& msg_state() { return program_link().state(); }

void msg_reset() { program_link().reset(); }

void link_reset_sequence() { program_link().reset_sequence(); }

bool line_noisy() { return program_link().noisy(); }

long line_faults() { return program_link().faults(); }

void line_fault_found() { program_link().fault_found(); }

std::int64_t line_data_carried() { return program_link().data_carried(); }

long line_bytes_unproven() { return program_link().bytes_unproven(); }

int data_block_bytes(int block_bytes) { return program_link().data_block_bytes(block_bytes); }

std::size_t first_data_block_bytes(std::span<const std::uint8_t> piece) {
    return program_link().first_data_block_bytes(piece);
}

int getbyte(int ticks) { return program_link().getbyte(ticks); }

void blksend(int type, std::span<const std::uint8_t> data) {
    program_link().send(static_cast<std::uint8_t>(type & 0xFF), data);
}

int blkrecv(std::span<std::uint8_t> buffer, int& count, bool raise) {
    // The buffer holds the data and a 0 byte: never more than it can take; a limit below 0
    // leaves no room, not even for an empty block.
    const long long limit = std::min<long long>(count, static_cast<long long>(buffer.size()) - 1);
    const std::span<std::uint8_t> room = buffer.first(limit < 0 ? 0 : static_cast<std::size_t>(limit) + 1);
    BlockLink& link = program_link();
    const std::optional<Received> r = raise ? link.receive(room) : link.try_receive(room);
    if (!r) return -1;
    count = r->count;
    return letter(r->type);
}

void msgsend(std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    blksend(static_cast<signed char>(message[0]), message.subspan(1));
}

int msgrecv(std::span<std::uint8_t> buffer, bool raise) {
    int count = static_cast<int>(buffer.size()) - 1;
    return blkrecv(buffer, count, raise);
}

void send_error(int code) { program_link().send_error(code); }

bool link_out_of_step() { return program_link().out_of_step(); }

bool link_start_control() { return program_link().start_control(); }

int link_start_answer() {
    const int result = program_link().start_answer();
    if (result == 0) link_status().link_State = k_online;
    return result;
}

}  // namespace cfy::link
