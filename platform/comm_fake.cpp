/*
 * Plays a serial line in memory. Bytes scheduled with deliver wait in a queue ordered by arrival
 * time, and the port's reads and waits take them as the installed clock reaches those times. Sent
 * bytes pile up until take_sent collects them. Opener and port share one FakeLine, so its records
 * and settings outlast a closed port.
 */
#include "platform/comm_fake.h"

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace cfy::platform {

void FakeLine::deliver(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> at_ms,
                       std::int64_t spacing_ms) {
    std::int64_t at = at_ms.value_or(clock().now_ms());
    for (std::uint8_t b : bytes) {
        // A byte goes behind those already due at the same time, which keeps the order of
        // delivery. Three bytes at 100 with spacing 10 arrive at 100, 110 and 120.
        auto pos = std::upper_bound(m_incoming.begin(), m_incoming.end(), at,
                                    [](std::int64_t t, const Arrival& a) { return t < a.at_ms; });
        m_incoming.insert(pos, Arrival{at, b});
        at += spacing_ms;
    }
}

void FakeLine::deliver(std::string_view text, std::optional<std::int64_t> at_ms, std::int64_t spacing_ms) {
    deliver(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at_ms, spacing_ms);
}

std::vector<std::uint8_t> FakeLine::take_sent() {
    std::vector<std::uint8_t> out;
    out.swap(m_sent);
    return out;
}

std::optional<std::int64_t> FakeLine::next_arrival() const {
    if (m_incoming.empty()) return std::nullopt;
    return m_incoming.front().at_ms;
}

std::size_t FakeLine::take_due(std::uint8_t* out, std::size_t size, std::int64_t now_ms) {
    std::size_t n = 0;
    while (n < size && !m_incoming.empty() && m_incoming.front().at_ms <= now_ms) {
        out[n++] = m_incoming.front().byte;
        m_incoming.pop_front();
    }
    return n;
}

void FakeLine::drop_due(std::int64_t now_ms) {
    while (!m_incoming.empty() && m_incoming.front().at_ms <= now_ms) m_incoming.pop_front();
}

void FakeLine::record_sent(std::span<const std::uint8_t> bytes) {
    ++writes;
    m_sent.insert(m_sent.end(), bytes.begin(), bytes.end());
    // Runs after the bytes are stored, so the callback can already collect them or deliver an
    // answer.
    if (on_sent) on_sent(bytes);
}

FakePort::FakePort(std::shared_ptr<FakeLine> line) : m_line(std::move(line)) { m_line->port_open = true; }

FakePort::~FakePort() { m_line->port_open = false; }

int FakePort::configure(int baud) {
    m_line->baud = baud;
    return m_line->configure_result;
}

ssize_t FakePort::os_read(std::uint8_t* buffer, std::size_t size) {
    const std::size_t n = m_line->take_due(buffer, size, clock().now_ms());
    if (n > 0) {
        ++m_line->reads;
        // Moves a simulated clock on by the cost of the read; the system clock ignores this.
        if (m_line->read_cost_ms > 0) clock().idle_until(clock().now_ms() + m_line->read_cost_ms);
        return static_cast<ssize_t>(n);
    }
    // The error waits until the queue is empty, so bytes scheduled for later still come in first.
    errno = m_line->read_error != 0 && m_line->queued() == 0 ? m_line->read_error : EAGAIN;
    return -1;
}

ssize_t FakePort::os_write(const std::uint8_t* data, std::size_t size) {
    if (m_line->fail_writes) {
        errno = EIO;
        return -1;
    }
    m_line->record_sent(std::span(data, size));
    return static_cast<ssize_t>(size);
}

int FakePort::os_wait(short events, int timeout_ms) {
    if (events & POLLOUT) return POLLOUT;
    const std::int64_t now = clock().now_ms();
    // With now at 100 and a byte due at 150, a time-out of 50 ends at 150 with POLLIN, while one
    // of 40 ends at 140 with 0.
    if (auto next = m_line->next_arrival(); next && *next <= now + timeout_ms) {
        comm_sleep_until(*next);
        return POLLIN;
    }
    // Returns without sleeping, so that the next read picks up the error at once.
    if (m_line->read_error != 0 && m_line->queued() == 0) return POLLIN | POLLHUP;
    comm_sleep_until(now + timeout_ms);
    return 0;
}

void FakePort::os_discard_input() { m_line->drop_due(clock().now_ms()); }

CommOpener fake_opener(std::shared_ptr<FakeLine> line) {
    return [line](const std::string& device) -> OpenResult {
        ++line->opens;
        line->devices.push_back(device);
        // Each open uses up one scripted code: with -2 then 0, the first fails and later ones
        // succeed.
        if (!line->open_results.empty()) {
            const int code = line->open_results.front();
            line->open_results.pop_front();
            if (code != 0) return {nullptr, code, {}};
        }
        return {std::make_unique<FakePort>(line), 0, {}};
    };
}

}  // namespace cfy::platform
