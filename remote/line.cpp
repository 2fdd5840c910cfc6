/*
 * Moves bytes between a descriptor and its callers, with waits measured by the Clock. Reads are
 * served from m_buffer between m_head and m_tail, and the descriptor is read again once the two
 * meet. A quiet line is an ordinary result, while a closed or stalled one leaves through LinkDown,
 * so callers need no error checks on writes.
 */
#include "remote/line.h"

#include "remote/link_down.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace cfyremote {

namespace {

// A blocked write gets this long before the line counts as gone.
constexpr std::int64_t k_write_stall_ticks = 200;

}  // namespace

int Line::getbyte(std::int64_t ticks) {
    if (m_head == m_tail && !wait_and_fill(m_clock.now_ms() + ticks_to_ms(ticks))) return -1;
    return m_buffer[m_head++];
}

bool Line::byte_within(std::int64_t ticks) {
    return m_head != m_tail || wait_and_fill(m_clock.now_ms() + ticks_to_ms(ticks));
}

void Line::drain_until_silent(std::int64_t ticks) {
    while (getbyte(ticks) >= 0) {}
}

void Line::drop_waiting() {
    // Each successful fill_once puts fresh bytes in the buffer, which the next round discards,
    // until nothing more is ready.
    do {
        m_head = m_tail;
    } while (fill_once(0));
}

bool Line::wait_and_fill(std::int64_t deadline_ms) {
    for (;;) {
        // The time left is worked out anew each round, so wake-ups without data do not lengthen
        // the wait.
        const std::int64_t left = deadline_ms - m_clock.now_ms();
        if (left <= 0) return false;
        if (fill_once(left)) return true;
    }
}

bool Line::fill_once(std::int64_t timeout_ms) {
    const short revents = m_clock.wait_fd(m_fd, POLLIN, timeout_ms);
    if (revents == 0) return false;
    // The read overwrites the buffer from its start, so callers come here only when its bytes are
    // used up or dropped.
    m_head = 0;
    const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    if (n > 0) {
        m_tail = static_cast<std::size_t>(n);
        return true;
    }
    m_tail = 0;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    // Reached for n == 0, the end of the stream, as well as for real read errors.
    throw LinkDown(LinkDownReason::closed, "the line is closed");
}

void Line::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const long n = write_some(bytes);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw LinkDown(LinkDownReason::closed, "the line is closed");
        // The stall limit starts afresh after each wait, so a slow line that keeps taking some
        // bytes is not given up.
        const short revents = m_clock.wait_fd(m_fd, POLLOUT, ticks_to_ms(k_write_stall_ticks));
        if (revents == 0) throw LinkDown(LinkDownReason::closed, "the line does not take data");
    }
}

long Line::write_some(std::span<const std::uint8_t> bytes) {
    if (m_use_send) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0 || errno != ENOTSOCK) return n;
        // Remembered, so later writes to a serial device or pipe skip the failing send().
        m_use_send = false;
    }
    return ::write(m_fd, bytes.data(), bytes.size());
}

void Line::write_byte(std::uint8_t byte) { write(std::span<const std::uint8_t>(&byte, 1)); }

}  // namespace cfyremote
