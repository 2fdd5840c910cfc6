#pragma once

#include "remote/clock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cfyremote {

// The byte stream of the serial line: a receive buffer filled by one read() per wake-up,
// timed single-byte waits, and whole-buffer writes. The descriptor stays the caller's.
// A line that is gone (end of file, hang-up, failed write) throws LinkDown(closed).
class Line {
public:
    Line(int fd, Clock& clock) : m_fd(fd), m_clock(clock) {}

    // The next byte, 0 to 255, or -1 when none arrives within ticks.
    [[nodiscard]] int getbyte(std::int64_t ticks);
    // Whether a byte arrives within ticks; the byte stays in the buffer.
    [[nodiscard]] bool byte_within(std::int64_t ticks);
    // Reads and drops bytes until the line has been silent for ticks.
    void drain_until_silent(std::int64_t ticks);
    // Drops the bytes that have already come, without waiting for more.
    void drop_waiting();

    void write(std::span<const std::uint8_t> bytes);
    void write_byte(std::uint8_t byte);

    [[nodiscard]] Clock& clock() { return m_clock; }

private:
    [[nodiscard]] bool wait_and_fill(std::int64_t deadline_ms);
    [[nodiscard]] bool fill_once(std::int64_t timeout_ms);
    [[nodiscard]] long write_some(std::span<const std::uint8_t> bytes);

    int m_fd = -1;
    Clock& m_clock;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(65536);
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    bool m_use_send = true;  // sockets get send(MSG_NOSIGNAL): a closed peer is an error, not a signal
};

}  // namespace cfyremote
