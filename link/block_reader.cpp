/*
 * Turns the bytes after an STX into stored data and the evidence for accepting or refusing the
 * block. The field state lasts from call to call, so a block may arrive in pieces: take moves it
 * on by one byte, while take_run sends data through take_plain_data and leaves the bytes that
 * change the state to take. Bad framing is only noted and reading goes on, so valid() is worth
 * asking only after Step::complete. Nothing sets the state back, so each block needs a new reader.
 */
#include "link/block_reader.h"

#include "link/msg.h"

namespace cfy::link {

namespace {

// What a sender puts after ESC: one of the five bytes that must be escaped, XOR 0x21.
bool escaped_form(std::uint8_t byte) { return needs_escape(static_cast<std::uint8_t>(byte ^ k_escape_xor)); }

// Bytes that a sender always escapes; ETX ends the data and ESC starts an escape.
bool never_raw(std::uint8_t byte) { return byte == k_stx || byte == k_ack || byte == k_nak; }

}  // namespace

BlockReader::BlockReader(std::span<std::uint8_t> buffer, int limit) : m_buffer(buffer), m_limit(limit) {}

BlockReader::Step BlockReader::store(int byte) {
    if (m_count >= m_limit) {  // one byte more than the buffer may take
        m_field = Field::done;
        return Step::overlong;
    }
    m_buffer[static_cast<std::size_t>(m_count)] = static_cast<std::uint8_t>(byte);
    // Escapes are already undone here, so the sum and the count cover the decoded values and leave
    // out the ESC bytes.
    m_sum += static_cast<unsigned>(byte);
    ++m_count;
    return Step::more;
}

BlockReader::Step BlockReader::take(std::uint8_t byte) {
    switch (m_field) {
    case Field::seq:
        m_seq = byte;
        m_sum += byte;
        m_field = Field::length;
        return Step::more;
    case Field::length:
        m_length = byte;
        m_sum += byte;
        m_field = Field::type;
        return Step::more;
    case Field::type:
        m_type = byte;
        m_sum += byte;
        m_field = Field::data;
        return Step::more;
    case Field::data:
        if (byte == k_etx) {
            if (m_limit < 0) {  // no room even for the terminating 0: the block is refused
                m_field = Field::done;
                return Step::overlong;
            }
            m_buffer[static_cast<std::size_t>(m_count)] = 0;
            m_field = Field::check;
            return Step::more;
        }
        if (byte == k_esc) {
            m_field = Field::escaped;
            return Step::more;
        }
        if (never_raw(byte)) m_well_formed = false;
        return store(byte);
    case Field::escaped:
        if (!escaped_form(byte)) m_well_formed = false;
        m_field = Field::data;
        return store(byte ^ k_escape_xor);
    case Field::check:
        m_check = byte;
        m_field = Field::done;
        return Step::complete;
    case Field::done: break;
    }
    return Step::complete;
}

std::size_t BlockReader::take_plain_data(std::span<const std::uint8_t> run) {
    // The comparison comes first because a negative difference cast to size_t would become a huge
    // room.
    const std::size_t room = m_limit > m_count ? static_cast<std::size_t>(m_limit - m_count) : 0;
    const std::size_t most = run.size() < room ? run.size() : room;
    std::uint8_t* out = m_buffer.data() + m_count;
    unsigned sum = 0;
    bool raw_seen = false;
    std::size_t n = 0;
    for (; n < most; ++n) {
        const std::uint8_t byte = run[n];
        if (byte == k_etx || byte == k_esc) break;
        raw_seen |= never_raw(byte);
        out[n] = byte;
        sum += byte;
    }
    m_sum += sum;
    m_count += static_cast<int>(n);
    if (raw_seen) m_well_formed = false;
    return n;
}

std::size_t BlockReader::take_run(std::span<const std::uint8_t> run, Step& step) {
    std::size_t used = 0;
    step = Step::more;
    while (used < run.size() && step == Step::more) {
        if (m_field == Field::data) used += take_plain_data(run.subspan(used));
        // The plain loop stops before an ETX, an ESC or the first byte over the limit, and take
        // deals with that byte. With limit 4 and 3 bytes stored, a run of A B stores A above, and
        // B reaches store, which answers overlong.
        if (used < run.size()) step = take(run[used++]);
    }
    return used;
}

}  // namespace cfy::link
