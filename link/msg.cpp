#include "link/msg.h"

#include <algorithm>

#include "app/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/comport.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/kit/kit.h"
#include "screens/settings.h"

namespace cfy::link {

namespace {

constexpr const char* k_module = "msg";
// Source lines that the unwinding records name.
constexpr int k_line_send_failed = 143;
constexpr int k_line_block_start_cancelled = 176;
constexpr int k_line_restart = 250;
constexpr int k_line_receive_failed = 256;
constexpr int k_line_getbyte_cancelled = 354;

constexpr int k_cancelled = 105;
constexpr int k_send_timeout = 106;
constexpr int k_remote_crash = 120;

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

bool answer_mode() { return screens::settings().mode == screens::k_mode_answer; }

bool waits_poll_user() {
    return answer_mode() || conndlg_is_open() || kit::kit_find_dialog(k_please_wait_dialog) != 0;
}

int tries_allowed() { return link_status().link_State == k_quitting ? k_tries_quitting : k_tries; }

// Waits until a byte is waiting (true) or `ticks` pass (false), for a caller that has just
// found none; `poll_user` lets the user's events through in slices and unwinds on a stop.
bool wait_for_byte(int ticks, bool poll_user) {
    platform::Clock& clock = platform::clock();
    const std::int64_t deadline = clock.now_ms() + platform::ticks_to_ms(ticks);
    for (;;) {
        if (poll_user && poll_Status(k_poll_getbyte) != 0) {
            app::local_error(k_cancelled);
            app::raise_error(app::k_fatal, k_module, k_line_getbyte_cancelled);
        }
        const std::int64_t now = clock.now_ms();
        if (now >= deadline) return false;
        if (comwait(poll_user ? std::min(deadline, now + k_poll_slice_ms) : deadline)) return true;
    }
}

// The byte wait.
int wait_byte(int ticks, bool poll_user) {
    if (comcount() > 0) return comread();
    return wait_for_byte(ticks, poll_user) ? comread() : -1;
}

// An ENQ is a genuine restart only when the line falls silent after it (its sender waits
// for the ACK); inside a damaged block more bytes follow. Returns -1 for silence, else
// the byte that followed.
int byte_after_enq() { return wait_byte(k_enq_quiet_ticks, false); }


// The block is framed once, into the module's buffer, and handed to the line from there.
void write_block(int seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t>& wire = msg_state().wire;
    encode_block(wire, static_cast<std::uint8_t>(seq), type, data);
    if (type != k_logon_type || !diag::trace_state().trace_Active) {
        comsend(wire);
        return;
    }
    // The log-on block's data and check never reach the trace.
    TraceMask mask;
    const std::size_t etx_at = wire.size() - 2;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        mask.set(i >= 4 && i != etx_at);
        comwrite(wire[i]);
    }
    mask.set(false);
    comflush();
}

void drain_line() {
    while (getbyte(k_byte_timeout_ticks) != -1) {
    }
}

// A block met while waiting for an acknowledgement (its STX already read): dropped, but
// a repeat of the block last accepted is acknowledged again so that its sender moves on.
void discard_block() {
    diag::BlockStats& stats = diag::block_stats();
    ++stats.flushes;
    diag::trace_note("<--- Message Discarded");
    const int seq = getbyte(k_byte_timeout_ticks);
    if (seq < 0) return;
    const int len = getbyte(k_byte_timeout_ticks);
    if (len < 0) return;
    int sum = seq + len;
    int counter = len;
    bool type_seen = false;
    TraceMask mask;
    for (;;) {
        int b = getbyte(k_byte_timeout_ticks);
        if (b < 0) return;
        if (b == k_etx) {
            const int check = getbyte(k_byte_timeout_ticks);
            mask.set(false);
            if (check < 0) return;
            // The length byte holds the count modulo 256, so compare it that way.
            if (check == (sum & 0xFF) && (counter & 0xFF) == 0 && seq == msg_state().recv_seq) {
                comwrite(k_ack);
                comflush();
            }
            continue;
        }
        if (b == k_esc) {
            b = getbyte(k_byte_timeout_ticks);
            if (b < 0) return;
            b ^= k_escape_xor;
        }
        if (!type_seen) {
            type_seen = true;
            mask.set(b == k_logon_type);
        }
        sum += b;
        --counter;
    }
}

// Waits for a block start. False when 200 ticks pass in silence outside Answer mode:
// there nothing else would end the wait on a dead line.
bool wait_block_start() {
    for (;;) {
        if (answer_mode() && poll_Status(k_poll_block_start) != 0) {
            app::local_error(k_cancelled);
            app::raise_error(app::k_warning, k_module, k_line_block_start_cancelled);
        }
        int b = getbyte(k_ack_timeout_ticks);
        while (b == k_enq) {
            b = byte_after_enq();
            if (b < 0) app::raise_error(4, k_module, k_line_restart);
        }
        if (b == k_stx) return true;
        if (b < 0 && !answer_mode()) return false;
    }
}

void trace_rejected(int seq, int len, int i, int check, int sum, int expected) {
    diag::BlockStats& stats = diag::block_stats();
    const int count_byte = (i + 1) & 0xFF;
    if (count_byte != len) {
        ++stats.len_errors;
        diag::trace_note(cformat("LEN Error Got %d, Expect %d", {len, i + 1}));
    }
    if (check != (sum & 0xFF)) {
        ++stats.bcc_errors;
        diag::trace_note(cformat("BCC Error Got %02x Expect %02x", {check, sum & 0xFF}));
    }
    if (seq != expected) {
        ++stats.seq_errors;
        diag::trace_note(cformat("SEQ Error Got %02x Expect %02x", {seq, expected}));
    }
}

// While a block arrives more slowly than it is read, waits for a batch of it rather than
// waking for every byte (see k_pace_batch_bytes). `seen`: the block's bytes read since
// `start_ms`; `most_to_come`: data bytes a block of the limit could still carry.
void pace_block(std::int64_t start_ms, std::size_t seen, std::size_t most_to_come) {
    if (seen < k_pace_min_bytes || most_to_come == 0) return;
    platform::Clock& clock = platform::clock();
    const std::int64_t now = clock.now_ms();
    const std::int64_t elapsed_ms = now - start_ms;
    if (elapsed_ms <= 0) return;
    const auto batch = static_cast<std::int64_t>(std::min(k_pace_batch_bytes, most_to_come));
    const std::int64_t wait_ms = std::min(batch * elapsed_ms / static_cast<std::int64_t>(seen), k_poll_slice_ms);
    if (wait_ms > 0) platform::comm_sleep_until(now + wait_ms);
}

// The data of a block after its type, up to the ETX, taken from the port's buffer in
// runs; the ETX's place in the buffer gets a 0. Returns the check byte, or -1 when the
// attempt failed without an answer (a byte missing, or more data than `limit`).
int receive_data(std::span<std::uint8_t> buffer, int limit, int& i, int& sum) {
    const std::int64_t start_ms = platform::clock().now_ms();
    std::size_t seen = 0;
    bool escaped = false;
    for (;;) {
        const std::span<const std::uint8_t> run = combuffered();
        if (run.empty()) {
            pace_block(start_ms, seen, static_cast<std::size_t>(limit - i));
            if (!wait_for_byte(k_byte_timeout_ticks, waits_poll_user())) return -1;
            continue;
        }
        std::size_t used = 0;
        while (used < run.size()) {
            int b = run[used++];
            if (escaped) {
                escaped = false;
                b ^= k_escape_xor;
            } else if (b == k_esc) {
                escaped = true;
                continue;
            } else if (b == k_etx) {
                buffer[static_cast<std::size_t>(i)] = 0;
                comconsume(used);
                return getbyte(k_byte_timeout_ticks);
            }
            if (i >= limit) {  // one byte more than the buffer may take
                comconsume(used);
                return -1;
            }
            buffer[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(b);
            sum += b;
        }
        seen += used;
        comconsume(used);
    }
}

// One attempt: the type of a new block, or -1 when this attempt gave none.
int receive_attempt(std::span<std::uint8_t> buffer, int limit, int& count) {
    if (!wait_block_start()) return -1;
    const int seq = getbyte(k_byte_timeout_ticks);
    const int len = seq < 0 ? -1 : getbyte(k_byte_timeout_ticks);
    const int type = len < 0 ? -1 : getbyte(k_byte_timeout_ticks);
    if (type < 0) return -1;
    TraceMask mask(type == k_logon_type);
    int sum = seq + len + type;
    int i = 0;
    const int check = receive_data(buffer, limit, i, sum);
    mask.set(false);
    if (check < 0) return -1;  // over-long, or the check byte never came: no answer
    MsgState& m = msg_state();
    diag::BlockStats& stats = diag::block_stats();
    const bool valid = ((i + 1) & 0xFF) == len && (sum & 0xFF) == check;
    const int expected = next_sequence(m.recv_seq);
    if (valid && seq == m.recv_seq) {
        comwrite(k_ack);
        comflush();
        ++stats.repeats;
        return -1;
    }
    if (valid && seq == expected) {
        comwrite(k_ack);
        comflush();
        m.recv_seq = expected;
        count = i;
        return type;
    }
    trace_rejected(seq, len, i, check, sum, expected);
    comwrite(k_nak);
    comflush();
    ++stats.recv_naks;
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
}

int getbyte(int ticks) {
    // A byte already waiting is taken without looking at who else wants the wait.
    if (comcount() > 0) return comread();
    return wait_for_byte(ticks, waits_poll_user()) ? comread() : -1;
}

void blksend(int type, std::span<const std::uint8_t> data) {
    diag::BlockStats& stats = diag::block_stats();
    ++stats.sent;
    MsgState& m = msg_state();
    const auto type_byte = static_cast<std::uint8_t>(type & 0xFF);
    for (int tries = tries_allowed(); tries > 0; --tries) {
        write_block(m.send_seq, type_byte, data);
        const int answer = getbyte(k_ack_timeout_ticks);
        if (answer == k_ack) {
            m.send_seq = next_sequence(m.send_seq);
            return;
        }
        if (answer == k_stx) {
            discard_block();
        } else if (answer == k_nak) {
            ++stats.sent_naks;
        } else {
            drain_line();
        }
        ++stats.sent_retries;
    }
    app::raise_error(app::local_error(k_send_timeout), k_module, k_line_send_failed);
}

int blkrecv(std::span<std::uint8_t> buffer, int& count, bool raise) {
    diag::BlockStats& stats = diag::block_stats();
    ++stats.received;
    // The buffer holds the data and a 0 byte: never more than it can take.
    const int limit = std::min<long long>(count, static_cast<long long>(buffer.size()) - 1);
    for (int tries = tries_allowed(); tries > 0; --tries) {
        const int type = receive_attempt(buffer, limit, count);
        if (type >= 0) return type;
        ++stats.recv_retries;
    }
    if (raise) app::raise_error(app::local_error(k_remote_crash), k_module, k_line_receive_failed);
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
    const std::vector<std::uint8_t> message = app::error_message(code);
    blksend('E', message);
}

bool link_start_control() {
    link_reset_sequence();
    drain_line();
    for (int i = 0; i < k_tries; ++i) {
        comwrite(k_enq);
        comflush();
        if (getbyte(k_ack_timeout_ticks) == k_ack) return true;
    }
    return false;
}

int link_start_answer() {
    while (comcount() > 0) (void)comread();
    platform::Clock& clock = platform::clock();
    for (;;) {
        if (comcount() > 0) {
            int b = comread();
            while (b == k_enq) {
                b = byte_after_enq();
                if (b >= 0) continue;
                link_status().link_State = k_online;
                link_reset_sequence();
                comwrite(k_ack);
                comflush();
                return 0;
            }
            continue;
        }
        if (const int request = poll_Status(k_poll_answer_sync); request != 0) return request;
        (void)comwait(clock.now_ms() + k_poll_slice_ms);
    }
}

}  // namespace cfy::link
