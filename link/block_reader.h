// Reads one block from the bytes that follow its STX, one byte at a time as they arrive:
// the sequence, length and type bytes by position, then the data with their escapes
// undone, the ETX and the check byte. It also notes what no sender following the framing
// rules can produce, so that a block damaged on the line in a way the 8-bit sum cannot
// see is still refused: a raw STX, ACK or NAK among the data (the sender escapes them)
// and an ESC followed by anything but one of the five escaped forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cfy::link {

class BlockReader {
public:
    enum class Step { more, complete, overlong };

    // The data go to `buffer` (followed by a 0 byte at the end); at most `limit` data
    // bytes, which the buffer must hold with one more byte (a limit below 0 refuses every
    // block, for a buffer with no room at all).
    BlockReader(std::span<std::uint8_t> buffer, int limit);

    // Takes the next byte; complete once the check byte is in, overlong when the data
    // ran past the limit (that byte is not stored; no further byte is taken then).
    Step take(std::uint8_t byte);
    // Takes bytes from the front of `run` until a step other than `more` or the end of the
    // run; returns how many it took and leaves the last step in `step`. Plain data bytes
    // go through a loop of their own: this is the receiver's hot path.
    std::size_t take_run(std::span<const std::uint8_t> run, Step& step);

    [[nodiscard]] int sequence() const { return m_seq; }
    [[nodiscard]] int length_byte() const { return m_length; }
    [[nodiscard]] int type() const { return m_type; }
    [[nodiscard]] int count() const { return m_count; }     // data bytes received
    [[nodiscard]] int check() const { return m_check; }     // the check byte received
    [[nodiscard]] int sum() const { return m_sum & 0xFF; }  // the check computed
    [[nodiscard]] bool length_ok() const { return ((m_count + 1) & 0xFF) == m_length; }
    [[nodiscard]] bool check_ok() const { return sum() == m_check; }
    [[nodiscard]] bool well_formed() const { return m_well_formed; }
    [[nodiscard]] bool awaits_check() const { return m_field == Field::check; }  // the ETX came
    // A complete block that passed every test.
    [[nodiscard]] bool valid() const { return length_ok() && check_ok() && m_well_formed; }
    [[nodiscard]] std::span<const std::uint8_t> data() const {
        return m_buffer.first(static_cast<std::size_t>(m_count));
    }

private:
    enum class Field { seq, length, type, data, escaped, check, done };
    Step store(int byte);
    // Plain data bytes (no ETX or ESC) from the front of `run`, while the limit allows.
    std::size_t take_plain_data(std::span<const std::uint8_t> run);

    std::span<std::uint8_t> m_buffer;
    int m_limit = 0;
    Field m_field = Field::seq;
    int m_seq = -1;
    int m_length = -1;
    int m_type = -1;
    int m_count = 0;
    int m_check = -1;
    unsigned m_sum = 0;
    bool m_well_formed = true;
};

}  // namespace cfy::link
