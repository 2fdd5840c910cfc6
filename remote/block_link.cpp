#include "remote/block_link.h"

#include "remote/link_down.h"

namespace cfyremote {

namespace {

constexpr std::int64_t k_ack_wait_ticks = 200;
constexpr std::int64_t k_block_start_ticks = 200;
constexpr std::int64_t k_byte_ticks = 20;
constexpr std::int64_t k_enq_silence_ticks = 2;
constexpr std::int64_t k_trickle_gap_ticks = 5;  // well within the 20 ticks of a byte wait

}  // namespace

void BlockLink::start() {
    m_send_seq = k_first_send_sequence;
    m_recv_seq = k_first_recv_sequence;
}

bool BlockLink::enq_is_genuine() { return !m_line.byte_within(k_enq_silence_ticks); }

void BlockLink::send(std::uint8_t type, std::string_view text) {
    send(type, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void BlockLink::send(std::uint8_t type, std::span<const std::uint8_t> data) {
    send_frame(frame_block(m_send_seq, type, data), nullptr);
}

void BlockLink::send_trickled(std::uint8_t type, std::span<const std::uint8_t> data, std::int64_t ms) {
    const auto trickle = [this, ms](const std::vector<std::uint8_t>& frame) {
        const std::size_t half = frame.size() / 2;
        m_line.write(std::span(frame).first(half));
        const std::int64_t end_ms = m_line.clock().now_ms() + ms;
        std::size_t at = half;
        while (at + 2 < frame.size() && m_line.clock().now_ms() < end_ms) {
            (void)m_line.byte_within(k_trickle_gap_ticks);  // a timed wait; the byte stays
            m_line.write_byte(frame[at++]);
        }
        m_line.write(std::span(frame).subspan(at));
    };
    send_frame(frame_block(m_send_seq, type, data), trickle);
}

void BlockLink::send_frame(const std::vector<std::uint8_t>& frame,
                           const std::function<void(const std::vector<std::uint8_t>&)>& first_write) {
    ++m_stats.sent;
    for (int attempt = 0; attempt < m_options.tries; ++attempt) {
        if (attempt == 0 && first_write) first_write(frame);
        else m_line.write(frame);
        int reply = m_line.getbyte(k_ack_wait_ticks);
        // Ours: the answer to our block may follow a repeat met in its place (late copies
        // after a stall); a block met that is not one leaves the reply a STX.
        while (reply == STX && !m_options.literal && discard_incoming_block()) reply = m_line.getbyte(k_byte_ticks);
        if (reply == ACK) {
            m_send_seq = next_sequence(m_send_seq);
            return;
        }
        if (reply == STX) {
            if (m_options.literal) (void)discard_incoming_block();
        } else if (reply == NAK) {
            ++m_stats.sent_naks;
        } else if (reply == ENQ && !m_options.literal && m_options.enq_restarts && enq_is_genuine()) {
            throw LinkDown(LinkDownReason::restart, "the other side restarted the link");
        } else {
            m_line.drain_until_silent(k_byte_ticks);
        }
        ++m_stats.sent_retries;
    }
    throw LinkDown(LinkDownReason::send_failed, "no acknowledgement from the other side");
}

// The other side sends a block while we wait for our ACK: it is repeating a block whose
// ACK it missed. Acknowledge such a repeat so that it turns round and takes ours. As
// written the rest of the line is read until it falls silent; ours stops after a whole
// block, which may have the answer to ours and the next block straight behind it. True
// when a repeat was acknowledged and the line left there.
bool BlockLink::discard_incoming_block() {
    ++m_stats.flushes;
    const int seq = m_line.getbyte(k_byte_ticks);
    if (seq < 0) return false;
    const int length = m_line.getbyte(k_byte_ticks);
    if (length < 0) return false;
    unsigned sum = static_cast<unsigned>(seq + length);
    int counter = length;
    for (;;) {
        int byte = m_line.getbyte(k_byte_ticks);
        if (byte < 0) return false;
        if (byte == ETX) {
            const int check = m_line.getbyte(k_byte_ticks);
            if (check < 0) return false;
            // The length byte holds only the low 8 bits, so long blocks compare modulo 256;
            // as written, a repeat of 255 data bytes or more is never acknowledged again.
            const bool whole = m_options.literal ? counter == 0 : (counter & 0xFF) == 0;
            const bool repeat = check == static_cast<int>(sum & 0xFF) && whole && seq == m_recv_seq;
            if (repeat) m_line.write_byte(ACK);
            if (m_options.literal) continue;
            return repeat;
        }
        if (byte == ESC) {
            byte = m_line.getbyte(k_byte_ticks);
            if (byte < 0) return false;
            byte ^= 0x21;
        }
        sum += static_cast<unsigned>(byte);
        --counter;
    }
}

std::optional<Message> BlockLink::receive(std::size_t limit, bool raise) {
    ++m_stats.received;
    Message message;
    for (int attempt = 0; attempt < m_options.tries; ++attempt) {
        wait_for_block_start();
        if (receive_attempt(limit, message) == Attempt::delivered) return message;
        ++m_stats.recv_retries;
    }
    if (raise) throw LinkDown(LinkDownReason::receive_failed, "no valid block from the other side");
    return std::nullopt;
}

// As written every ENQ here restarts the link; ours only a lone ENQ on the answering side,
// so that an 0x05 among the data of a block whose start was damaged is no restart.
bool BlockLink::enq_restarts_link() {
    if (m_options.literal) return true;
    return m_options.enq_restarts && enq_is_genuine();
}

void BlockLink::wait_for_block_start() {
    const std::int64_t limit_ms = m_options.literal ? 0 : ticks_to_ms(m_options.start_wait_limit_ticks);
    const std::int64_t started_ms = m_line.clock().now_ms();
    for (;;) {
        const int byte = m_line.getbyte(k_block_start_ticks);
        if (byte == STX) return;
        if (byte == ENQ && enq_restarts_link())
            throw LinkDown(LinkDownReason::restart, "the other side restarted the link");
        if (limit_ms > 0 && m_line.clock().now_ms() - started_ms >= limit_ms)
            throw LinkDown(LinkDownReason::no_reply, "no reply from the other side");
    }
}

// One block after its STX. A byte missing inside it, or a block longer than limit, fails
// the attempt without an answer: the sender's own time-out makes it repeat the block.
BlockLink::Attempt BlockLink::receive_attempt(std::size_t limit, Message& out) {
    const int seq = m_line.getbyte(k_byte_ticks);
    if (seq < 0) return Attempt::failed;
    const int length = m_line.getbyte(k_byte_ticks);
    if (length < 0) return Attempt::failed;
    const int type = m_line.getbyte(k_byte_ticks);
    if (type < 0) return Attempt::failed;
    unsigned sum = static_cast<unsigned>(seq + length + type);
    out.type = static_cast<std::uint8_t>(type);
    out.data.clear();
    while (out.data.size() <= limit) {
        int byte = m_line.getbyte(k_byte_ticks);
        if (byte < 0) return Attempt::failed;
        if (byte == ETX) {
            const int check = m_line.getbyte(k_byte_ticks);
            if (check < 0) return Attempt::failed;
            return judge_block(seq, length, sum, check, out);
        }
        if (byte == ESC) {
            byte = m_line.getbyte(k_byte_ticks);
            if (byte < 0) return Attempt::failed;
            byte ^= 0x21;
        }
        out.data.push_back(static_cast<std::uint8_t>(byte));
        sum += static_cast<unsigned>(byte);
    }
    return Attempt::failed;
}

BlockLink::Attempt BlockLink::judge_block(int seq, int length, unsigned sum, int check, Message& out) {
    const bool length_ok = static_cast<int>((out.data.size() + 1) & 0xFF) == length;
    const bool check_ok = static_cast<int>(sum & 0xFF) == check;
    const std::uint8_t expected = next_sequence(m_recv_seq);
    if (length_ok && check_ok && seq == m_recv_seq) {
        m_line.write_byte(ACK);
        ++m_stats.repeats;
        return Attempt::failed;
    }
    if (length_ok && check_ok && seq == expected) {
        if (m_options.before_ack) m_options.before_ack();
        m_line.write_byte(ACK);
        m_recv_seq = expected;
        return Attempt::delivered;
    }
    if (!length_ok) ++m_stats.len_errors;
    if (!check_ok) ++m_stats.bcc_errors;
    if (seq != expected) ++m_stats.seq_errors;
    m_line.write_byte(NAK);
    ++m_stats.recv_naks;
    return Attempt::failed;
}

}  // namespace cfyremote
