/*
 * Implements the buffering of a port on top of the os_ calls its back end supplies. Output
 * collects in m_tx until a flush, and input is read a block at a time into m_rx, where the head
 * and tail mark the unread part. Pending, buffered and waiting calls push queued output out first,
 * so a request leaves before its reply is looked for. A failed receive marks the line down for
 * good, and from then on nothing more is read from it.
 */
#include "platform/comm_buffered.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/clock.h"

namespace cfy::platform {

std::size_t BufferedPort::pending() {
    if (m_tx_head < m_tx.size()) flush();
    refill();
    return m_rx_tail - m_rx_head;
}

// Takes from the buffer alone and never reads the device, so a caller needs pending() or a wait to
// bring in more.
int BufferedPort::read_byte() {
    if (m_rx_head == m_rx_tail) return -1;
    return m_rx[m_rx_head++];
}

std::span<const std::uint8_t> BufferedPort::buffered() {
    (void)pending();
    return std::span(m_rx).subspan(m_rx_head, m_rx_tail - m_rx_head);
}

// Clamped to the unread bytes, so the head cannot pass the tail.
void BufferedPort::consume(std::size_t n) { m_rx_head += std::min(n, m_rx_tail - m_rx_head); }

void BufferedPort::write(std::span<const std::uint8_t> bytes) {
    m_tx.insert(m_tx.end(), bytes.begin(), bytes.end());
    if (m_tx.size() - m_tx_head >= k_transmit_flush_size) flush();
}

int BufferedPort::write_all(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = os_write(data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A write that takes nothing without an error is reported as EIO, as repeating it could
        // loop forever.
        const int error = n < 0 ? errno : EIO;
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            // A full device gets k_flush_stall_ms to accept more. The limit applies to each stall
            // and not to the whole block, so a slow line that keeps moving is not cut off.
            const int ready = os_wait(POLLOUT, k_flush_stall_ms);
            if (ready > 0 && (ready & POLLOUT)) continue;
            if (ready < 0 && errno == EINTR) continue;
            return ETIMEDOUT;
        }
        return error;
    }
    return 0;
}

bool BufferedPort::flush() {
    if (m_tx_head < m_tx.size()) {
        if (const int error = write_all(m_tx.data() + m_tx_head, m_tx.size() - m_tx_head); error != 0)
            return write_failed(error);
    }
    m_tx.clear();
    m_tx_head = 0;
    m_write_error = 0;
    return true;
}

bool BufferedPort::send(std::span<const std::uint8_t> bytes) {
    // With output already queued the new bytes join the queue behind it, which keeps the sending
    // order.
    if (m_tx_head < m_tx.size()) {
        write(bytes);
        return flush();
    }
    if (bytes.empty()) return true;
    if (const int error = write_all(bytes.data(), bytes.size()); error != 0) return write_failed(error);
    m_write_error = 0;
    return true;
}

bool BufferedPort::write_failed(int error) {
    m_tx.clear();
    m_tx_head = 0;
    m_write_error = error;
    return false;
}

void BufferedPort::refill() {
    // Reads only into an empty buffer, so unread bytes are never overwritten and both marks can
    // return to 0.
    if (m_line_down || m_rx_head < m_rx_tail) return;
    m_rx_head = m_rx_tail = 0;
    for (;;) {
        const ssize_t n = os_read(m_rx.data(), m_rx.size());
        if (n > 0) {
            m_rx_tail = static_cast<std::size_t>(n);
            return;
        }
        if (n == 0) return line_failed(EIO);  // the other end has gone
        if (errno == EINTR) continue;
        // EAGAIN only means that nothing has arrived; other errors take the line down.
        if (errno != EAGAIN && errno != EWOULDBLOCK) line_failed(errno);
        return;
    }
}

void BufferedPort::line_failed(int error) {
    m_line_down = true;
    m_read_error = error;
}

bool BufferedPort::wait_readable(std::int64_t deadline_ms) {
    // The poll comes first: callers wait after finding nothing, and a read now would
    // only repeat theirs.
    if (m_tx_head < m_tx.size()) flush();
    if (m_rx_head < m_rx_tail) return true;
    Clock& c = clock();
    for (;;) {
        if (m_line_down) {
            // A dead line still uses up the full wait, so a caller looping on time-outs does not
            // spin.
            comm_sleep_until(deadline_ms);
            return false;
        }
        const std::int64_t now = c.now_ms();
        if (now >= deadline_ms) return false;
        const int timeout = static_cast<int>(std::min<std::int64_t>(deadline_ms - now, INT_MAX));
        const int ready = os_wait(POLLIN, timeout);
        if (ready == 0) {
            // Moves a simulated clock on by the time poll was given; the system clock ignores the
            // call.
            c.idle_until(now + timeout);
            continue;
        }
        if (ready < 0) {
            // After a real error the next round finds the line down and sleeps until the deadline.
            if (errno != EINTR) line_failed(errno);
            continue;
        }
        // Readiness may also signal a hang-up or bring no bytes, so the buffer decides whether the
        // wait is over.
        refill();
        if (m_rx_head < m_rx_tail) return true;
    }
}

void BufferedPort::purge() {
    m_tx.clear();
    m_tx_head = 0;
    m_rx_head = m_rx_tail = 0;
    if (!m_line_down) os_discard_input();
}

int BufferedPort::take_read_error() {
    // Clearing the error makes it reported once, while the line itself stays down.
    const int e = m_read_error;
    m_read_error = 0;
    return e;
}

}  // namespace cfy::platform
