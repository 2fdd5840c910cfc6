#include "link/msg.h"

#include <algorithm>
#include <optional>

#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/block_confirm.h"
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

bool answer_mode() { return core::settings().mode == core::k_mode_answer; }

// A wait lets the user's events through while a window with a way out of it is shown.
bool waits_poll_user() { return answer_mode() || conndlg_is_open() || screen_shows(&LinkScreen::transfer_status_open); }

int tries_allowed() { return link_status().link_State == k_quitting ? k_tries_quitting : k_tries; }

// A stop request met in a wait. The exchange it broke off leaves the two sides out of
// step, so the link is started again before the line carries anything more. On a
// Control connection that is up only the request ends (a warning); otherwise the wait was
// for the connection itself (its start or its end, or Answer mode), and it ends.
[[noreturn]] void wait_stopped() {
    diag::local_error(k_cancelled);
    drop_held_stop();
    msg_state().out_of_step = true;
    const core::Severity value =
        !answer_mode() && link_status().link_State == k_online ? core::k_warning : core::k_fatal;
    diag::raise_error(value, k_module, k_line_getbyte_cancelled);
}

// A transfer looks for a stop between its exchanges, where it can tell the remote and
// both sides stay in step: a stop met inside an exchange is held for that turn.
bool stop_waits_for_turn() {
    return !answer_mode() && link_status().link_State == k_online && !conndlg_is_open() &&
           screen_shows(&LinkScreen::transfer_running);
}

// A stop met by a wait of a transfer is held; pressed again once the held one has waited
// long (the remote may have gone silent), it breaks the exchange off.
void stop_met(int request) {
    if (!stop_waits_for_turn()) wait_stopped();
    LinkStatus& link = link_status();
    const std::int64_t now = platform::clock().now_ms();
    if (link.held_stop == 0) {
        diag::trace_note("Stop held for the end of the exchange");
        hold_stop(request, now);
    } else if (now - link.held_since_ms >= k_stop_patience_ms) {
        wait_stopped();
    }
}

// Lets the user's events through and meets a stop request.
void poll_user() {
    msg_state().next_poll_ms = platform::clock().now_ms() + k_poll_slice_ms;
    if (const int request = poll_events(k_poll_getbyte); request != 0) stop_met(request);
}

// The same once a poll slice has passed since the last poll, for a wait whose bytes keep
// coming: a stream of them must not shut the user out.
void poll_user_when_due() {
    if (platform::clock().now_ms() >= msg_state().next_poll_ms && waits_poll_user()) poll_user();
}

// Waits until a byte is waiting (true) or the clock reaches `deadline` (false), for a
// caller that has just found none; `polled` lets the user's events through in slices and
// unwinds on a stop. A wait that lets none through shows itself after a second where its
// caller allows (may_show_wait), and lets them through from then on.
bool wait_for_byte_until(std::int64_t deadline, bool polled) {
    platform::Clock& clock = platform::clock();
    const bool may_show = !polled && link_status().may_show_wait;
    const std::int64_t show_at = clock.now_ms() + k_wait_shown_ms;
    for (;;) {
        if (may_show && !polled && clock.now_ms() >= show_at) {
            show_waiting();
            polled = true;
        }
        if (polled) poll_user();
        const std::int64_t now = clock.now_ms();
        if (now >= deadline || comline_lost()) return false;
        const std::int64_t until = polled ? now + k_poll_slice_ms : may_show ? show_at : deadline;
        if (comwait(std::min(deadline, until))) return true;
    }
}

bool wait_for_byte(int ticks, bool polled) {
    return wait_for_byte_until(platform::clock().now_ms() + platform::ticks_to_ms(ticks), polled);
}

// Notes when bytes were last taken from the line: a restart's ENQ comes after a quiet line.
void stamp_bytes_taken() { msg_state().last_byte_ms = platform::clock().now_ms(); }

// A byte taken from the line (-1 when none is waiting).
int take_byte() {
    const int b = comread();
    if (b >= 0) stamp_bytes_taken();
    return b;
}

// An ENQ just taken restarts the link only when the line was quiet before it (its sender
// drained the line first) and stays quiet after it (its sender waits for the ACK). An
// 0x05 inside a damaged block, its check byte for one, comes straight after other bytes.
bool enq_is_restart(std::int64_t previous_byte_ms) {
    const bool quiet_before = msg_state().last_byte_ms - previous_byte_ms >= platform::ticks_to_ms(k_enq_quiet_ticks);
    return quiet_before && comcount() <= 0 && !wait_for_byte(k_enq_quiet_ticks, false);
}

void answer(std::uint8_t byte) {
    comwrite(byte);
    comflush();
}

// Asks for the block being received once more, which uses one of its sender's tries.
void ask_again() {
    answer(k_nak);
    ++diag::block_stats().recv_naks;
    msg_state().copies.asked_again();
}

// A block that could not be read whole: its sender waits for the answer to it, and a NAK
// has it sent again at once rather than when its own wait runs out.
void refuse_broken_block() {
    diag::trace_note("Damaged Block Refused");
    msg_state().copies.damage_seen();
    ask_again();
}

// The block is framed once, into the module's buffer, and handed to the line from there.
void write_block(int seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t>& wire = msg_state().wire;
    encode_block(wire, static_cast<std::uint8_t>(seq), type, data);
    if (type != letter(Message::log_on) || !diag::trace_state().trace_Active) {
        comsend(wire);
        return;
    }
    // The log-on block's length, data and check never reach the trace.
    TraceMask mask;
    const std::size_t etx_at = wire.size() - 2;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        mask.set(i == k_length_at || (i > k_type_at && i != etx_at));
        comwrite(wire[i]);
    }
    mask.set(false);
    comflush();
}

// A byte by `deadline`, or -1; none is taken after it even when bytes keep coming.
int getbyte_until(std::int64_t deadline) {
    if (platform::clock().now_ms() >= deadline) return -1;
    if (comcount() > 0) {
        poll_user_when_due();
        return take_byte();
    }
    return wait_for_byte_until(deadline, waits_poll_user()) ? take_byte() : -1;
}

// Drops what comes until the line has been quiet for 20 ticks; a line that never falls
// quiet is left after 200 ticks, so that a babbling remote cannot hold the wait forever.
void drain_line() {
    const std::int64_t end = platform::clock().now_ms() + platform::ticks_to_ms(k_ack_timeout_ticks);
    while (getbyte_until(std::min(end, platform::clock().now_ms() + platform::ticks_to_ms(k_byte_timeout_ticks))) !=
           -1) {}
}

// What became of a block met while waiting for an acknowledgement: dropped, a repeat of
// the block last accepted (acknowledged again), or the other side's next block, which it
// sends only once it has ours.
enum class Discarded { dropped, repeat_answered, next_block };

// A block met while waiting for an acknowledgement (its STX already read): dropped, but
// a repeat of the block last accepted is acknowledged again so that its sender moves on;
// with `any_sequence` (the link start), so is any whole block (see link_start_control).
// What follows a whole block is left on the line: after a stall its sender's answer to
// ours and its next block come straight behind a late copy, and are no remains.
Discarded discard_block(bool any_sequence = false) {
    diag::BlockStats& stats = diag::block_stats();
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
            if (any_sequence || seq == msg_state().recv_seq) {
                answer(k_ack);
                return Discarded::repeat_answered;
            }
            if (seq != next_sequence(msg_state().recv_seq)) return Discarded::dropped;
            answer(k_nak);  // sent again at once, it is taken by the receive that follows
            ++diag::block_stats().recv_naks;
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
bool wait_block_start(bool due) {
    platform::Clock& clock = platform::clock();
    const std::int64_t attempt_end = clock.now_ms() + platform::ticks_to_ms(k_ack_timeout_ticks);
    bool remains = false;
    for (;;) {
        if (comline_lost()) return false;
        if (answer_mode() && poll_Status(k_poll_block_start) != 0) {
            diag::local_error(k_cancelled);
            diag::raise_error(core::k_warning, k_module, k_line_block_start_cancelled);
        }
        const std::int64_t previous_byte_ms = msg_state().last_byte_ms;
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
            msg_state().health.fault();
        }
    }
}

void trace_rejected(const BlockReader& block, int expected) {
    diag::BlockStats& stats = diag::block_stats();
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
struct NextEnd {
    std::size_t bytes = 0;
    bool at_limit = false;
};
NextEnd next_end(const BlockReader& block, int limit) {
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
void pace_block(std::int64_t start_ms, std::size_t seen, const NextEnd& end) {
    platform::Clock& clock = platform::clock();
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
BlockReader::Step read_block_data(BlockReader& block, int limit) {
    const std::int64_t start_ms = platform::clock().now_ms();
    std::size_t seen = 0;
    for (;;) {
        poll_user_when_due();
        const std::span<const std::uint8_t> run = combuffered();
        if (run.empty()) {
            if (!wait_for_byte(k_byte_timeout_ticks, waits_poll_user())) return BlockReader::Step::more;
            continue;
        }
        BlockReader::Step step = BlockReader::Step::more;
        const std::size_t used = block.take_run(run, step);
        seen += used;
        comconsume(used);
        stamp_bytes_taken();
        if (step != BlockReader::Step::more) return step;
        pace_block(start_ms, seen, next_end(block, limit));
    }
}

// What one receive attempt heard: `broken` a block that broke off, `damaged` one that
// failed its checks, `fault` anything already answered or to be answered later.
enum class Heard { silence, fault, broken, damaged, block };
struct Attempt {
    Heard heard = Heard::silence;
    int type = -1;
    int count = 0;
    int check = -1;
};

// Whether a block read in full passes: the sum, the length and the framing rules, or the
// first two alone for a receiver as the protocol is written.
bool passes(const BlockReader& block) {
    return msg_state().receiver_as_written ? block.length_ok() && block.check_ok() : block.valid();
}

// A block that broke off where its length byte (the count modulo 256) says it ends, or
// one byte past it (its check taken for data), lost its end on the line; one that broke
// off anywhere else met a line that fell silent.
void note_broken_block(const BlockReader& block) {
    const int count = block.count();
    if (block.type() >= 0 && (((count + 1) & 0xFF) == block.length_byte() || (count & 0xFF) == block.length_byte())) {
        msg_state().health.fault();
    } else {
        msg_state().health.silence();
    }
}

// One attempt. A valid new block, a damaged one and one that broke off are left for the
// caller to answer (a damaged copy with the expected sequence is kept for the vote); a
// repeat of the last one accepted is acknowledged here.
// The rest of a block that ran past the limit is refused by the next wait for a block
// start, once it has all come.
Attempt receive_attempt(std::span<std::uint8_t> buffer, int limit, bool due) {
    if (!wait_block_start(due)) return {};
    MsgState& m = msg_state();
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
        ++diag::block_stats().repeats;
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
int accept_block(int type, int count, int& caller_count, long faults_before) {
    MsgState& m = msg_state();
    answer(k_ack);
    m.recv_seq = next_sequence(m.recv_seq);
    m.stray_ack = false;
    m.health.passed();
    if (m.health.faults() == faults_before) m.health.clean(static_cast<std::size_t>(count));
    caller_count = count;
    return type;
}

// Answers a copy of a block that the copies decide, valid, damaged or broken off: delivers
// the block as soon as they settle it (its data go to `buffer`; returns its type), else
// asks for another copy (-1).
int answer_noisy_copy(const Attempt& a, std::span<std::uint8_t> buffer, int& caller_count, long faults_before) {
    BlockVote& copies = msg_state().copies;
    const std::span<const std::uint8_t> read = buffer.first(static_cast<std::size_t>(a.count));
    if (a.heard == Heard::block)
        copies.keep({true, next_sequence(msg_state().recv_seq), (a.count + 1) & 0xFF, a.type, a.check,
                     std::vector<std::uint8_t>(read.begin(), read.end())});
    if (const std::optional<BlockCopy> block = copies.decide(copies.at_last_tries(k_tries))) {
        const bool as_read = a.heard == Heard::block && block->type == a.type && block->check == a.check &&
                             std::equal(block->data.begin(), block->data.end(), read.begin(), read.end());
        if (!as_read)
            diag::trace_note(cformat("Block %02x Decided by %d Copies",
                                     {next_sequence(msg_state().recv_seq), static_cast<int>(copies.kept())}));
        std::copy(block->data.begin(), block->data.end(), buffer.begin());
        buffer[block->data.size()] = 0;
        return accept_block(block->type, static_cast<int>(block->data.size()), caller_count, faults_before);
    }
    if (a.heard == Heard::broken) {
        refuse_broken_block();
        return -1;
    }
    if (a.heard == Heard::block) diag::trace_note(cformat("Confirming Block %02x", {msg_state().recv_seq}));
    ask_again();
    return -1;
}

}  // namespace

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

MsgState& msg_state() {
    static MsgState s;
    return s;
}

void msg_reset() { msg_state() = MsgState{}; }

void link_reset_sequence() {
    MsgState& m = msg_state();
    m.send_seq = k_first_send_seq;
    m.recv_seq = k_first_recv_seq;
    m.out_of_step = false;
}

bool line_noisy() { return msg_state().health.noisy(); }

long line_faults() { return msg_state().health.faults(); }

void line_fault_found() { msg_state().health.fault(); }

std::int64_t line_data_carried() { return msg_state().data_carried; }

long line_bytes_unproven() { return msg_state().health.unproven_bytes(); }

int data_block_bytes(int block_bytes) {
    return line_noisy() ? std::min(block_bytes, k_noisy_line_block_bytes) : block_bytes;
}

namespace {

// The check byte of a "D" block of `data` with sequence `seq`.
int data_block_check(int seq, std::span<const std::uint8_t> data) {
    unsigned sum = static_cast<unsigned>(seq) + static_cast<unsigned>((data.size() + 1) & 0xFF) + letter(Message::data);
    for (const std::uint8_t b : data) sum += b;
    return static_cast<int>(sum & 0xFF);
}

}  // namespace

std::size_t first_data_block_bytes(std::span<const std::uint8_t> piece) {
    const int seq = msg_state().send_seq;
    if (data_block_check(seq, piece) != k_enq) return piece.size();
    for (std::size_t n = piece.size() - 1; n > 0; --n)
        if (data_block_check(seq, piece.first(n)) != k_enq &&
            data_block_check(next_sequence(seq), piece.subspan(n)) != k_enq)
            return n;
    return piece.size();
}

int getbyte(int ticks) {
    // A byte already waiting is taken at once; the user is let in only as often as a
    // wait would let them in.
    if (comcount() > 0) {
        poll_user_when_due();
        return take_byte();
    }
    return wait_for_byte(ticks, waits_poll_user()) ? take_byte() : -1;
}

void blksend(int type, std::span<const std::uint8_t> data) {
    diag::BlockStats& stats = diag::block_stats();
    ++stats.sent;
    MsgState& m = msg_state();
    const long faults_before = m.health.faults();
    const auto type_byte = static_cast<std::uint8_t>(type & 0xFF);
    m.stray_ack = false;
    // Nothing more can pass on a line that has gone: the tries end at once.
    for (int tries = tries_allowed(); tries > 0 && !comline_lost(); --tries) {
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

int blkrecv(std::span<std::uint8_t> buffer, int& count, bool raise) {
    diag::BlockStats& stats = diag::block_stats();
    ++stats.received;
    MsgState& m = msg_state();
    const long faults_before = m.health.faults();
    // The buffer holds the data and a 0 byte: never more than it can take.
    const int limit = std::min<long long>(count, static_cast<long long>(buffer.size()) - 1);
    m.copies.clear();
    // A receive that must not fail is a reply the Answer side waits for: a caller silent
    // there has given up, and the tries end the wait as they do in Control mode.
    const bool due = raise || !answer_mode();
    for (int tries = tries_allowed(); tries > 0 && !comline_lost(); --tries) {
        const Attempt a = receive_attempt(buffer, limit, due);
        m.data_carried += std::max(a.count, 0);
        if (a.heard == Heard::block &&
            (m.receiver_as_written || m.stray_ack || m.health.trusts_first_copy(static_cast<std::size_t>(a.count))))
            return accept_block(a.type, a.count, count, faults_before);
        if (a.heard == Heard::block || a.heard == Heard::damaged || a.heard == Heard::broken) {
            if (const int type = answer_noisy_copy(a, buffer, count, faults_before); type >= 0) return type;
        } else if (a.heard == Heard::silence) {
            m.copies.asked_again();  // its sender's wait ran out too, if it sent a copy
        }
        ++stats.recv_retries;
    }
    m.stray_ack = false;
    if (raise) diag::raise_error(diag::local_error(k_remote_crash), k_module, k_line_receive_failed);
    return -1;
}

void msgsend(std::span<const std::uint8_t> message) {
    if (message.empty()) return;
    blksend(static_cast<signed char>(message[0]), message.subspan(1));
}

int msgrecv(std::span<std::uint8_t> buffer, bool raise) {
    int count = static_cast<int>(buffer.size()) - 1;
    return blkrecv(buffer, count, raise);
}

void send_error(int code) {
    const std::vector<std::uint8_t> message = core::error_message(code);
    blksend(Message::error, message);
}

bool link_out_of_step() { return msg_state().out_of_step; }

// A port just opened is usually quiet at once: listening for a moment is enough, and only
// a line that still carries something (a block repeated from the last connection, a
// modem's words) is drained until it falls silent.
namespace {
void settle_line() {
    if (getbyte(k_enq_quiet_ticks) != -1) drain_line();
}
}  // namespace

bool link_start_control() {
    link_reset_sequence();
    settle_line();
    const int tries = tries_allowed();
    for (int i = 0; i < tries; ++i) {
        show_link_try(i + 1, tries);
        comwrite(k_enq);
        comflush();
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

int link_start_answer() {
    while (comcount() > 0) (void)take_byte();
    platform::Clock& clock = platform::clock();
    for (;;) {
        if (comline_lost()) return k_line_gone;
        if (comcount() > 0) {
            const std::int64_t previous_byte_ms = msg_state().last_byte_ms;
            if (take_byte() != k_enq || !enq_is_restart(previous_byte_ms)) continue;
            link_status().link_State = k_online;
            link_reset_sequence();
            answer(k_ack);
            return 0;
        }
        if (const int request = poll_Status(k_poll_answer_sync); request != 0) return request;
        (void)comwait(clock.now_ms() + k_poll_slice_ms);
    }
}

}  // namespace cfy::link
