// The buffering and waiting that every back end shares: a 64 KiB receive buffer filled
// by one read per wake-up, a transmit buffer sent in whole writes, and a wait that
// blocks in the back end's poll until a byte, the deadline or a dead line.
#pragma once

#include <cstdint>
#include <vector>

#include <sys/types.h>

#include "platform/comm.h"
#include "platform/comm_syscalls.h"

namespace cfy::platform {

class BufferedPort : public CommPort {
public:
    std::size_t pending() override;
    int read_byte() override;
    std::span<const std::uint8_t> buffered() override;
    void consume(std::size_t n) override;
    void write(std::span<const std::uint8_t> bytes) override;
    bool flush() override;
    bool send(std::span<const std::uint8_t> bytes) override;
    bool wait_readable(std::int64_t deadline_ms) override;
    void purge() override;
    int take_read_error() override;
    int last_write_error() const override { return m_write_error; }

protected:
    // Takes in what has arrived without waiting: a count, 0 at the end of the line, or
    // -1 with errno (EAGAIN when nothing has arrived).
    virtual ssize_t os_read(std::uint8_t* buffer, std::size_t size) = 0;
    // Sends without waiting: a count, or -1 with errno (EAGAIN when the device is full).
    virtual ssize_t os_write(const std::uint8_t* data, std::size_t size) = 0;
    // Waits up to timeout_ms for `events` (POLLIN, POLLOUT): the events seen, 0 after
    // the time-out, -1 with errno.
    virtual int os_wait(short events, int timeout_ms) = 0;
    // Drops what the device holds in its own queues.
    virtual void os_discard_input() = 0;

private:
    void refill();
    // Writes all of [data, data + size), waiting while the device is full: 0 or an errno.
    int write_all(const std::uint8_t* data, std::size_t size);
    void line_failed(int error);
    bool write_failed(int error);

    std::vector<std::uint8_t> m_rx = std::vector<std::uint8_t>(k_receive_buffer_size);
    std::size_t m_rx_head = 0;
    std::size_t m_rx_tail = 0;
    std::vector<std::uint8_t> m_tx;
    std::size_t m_tx_head = 0;
    bool m_line_down = false;  // the line has ended or failed: waits only sleep
    int m_read_error = 0;
    int m_write_error = 0;
};

// A send that makes no progress for this long gives up (the receiver is not reading).
inline constexpr int k_flush_stall_ms = 1100;
// Output queued beyond this is sent at once rather than at the next wait.
inline constexpr std::size_t k_transmit_flush_size = 64 * 1024;

}  // namespace cfy::platform
