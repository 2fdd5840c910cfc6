// An in-process line for tests: the program's end is a port like any other; the test's
// end sees every byte the program sends and schedules bytes that arrive for it at given
// times on the clock. When the program waits and nothing is due, the clock is moved on
// to the next arrival or the deadline, so a simulated clock never sleeps.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm_buffered.h"

namespace cfy::platform {

class FakeLine {
public:
    // Bytes that reach the program from `at_ms` on (now when omitted), `spacing_ms` apart.
    void deliver(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> at_ms = {},
                 std::int64_t spacing_ms = 0);
    void deliver(std::string_view text, std::optional<std::int64_t> at_ms = {}, std::int64_t spacing_ms = 0);

    [[nodiscard]] const std::vector<std::uint8_t>& sent() const { return m_sent; }
    [[nodiscard]] std::vector<std::uint8_t> take_sent();
    void clear_sent() { m_sent.clear(); }
    // Each chunk the program sends, as it sends it: where a scripted partner reacts.
    std::function<void(std::span<const std::uint8_t>)> on_sent;

    // ---- faults and results the test chooses
    bool fail_writes = false;       // sends fail with EIO; the bytes are lost
    int read_error = 0;             // once the queue is empty, receiving fails with this errno
    std::deque<int> open_results;   // codes of the next opens (0 opens); empty: every open works
    int configure_result = 0;       // what configure() answers
    std::int64_t read_cost_ms = 0;  // the program's time with each read's bytes: the clock moves on by it

    // ---- what happened
    int opens = 0;                     // open attempts
    int writes = 0;                    // write calls that reached the line
    int reads = 0;                     // reads that took bytes off the line
    std::vector<std::string> devices;  // device strings of the open attempts
    int baud = 0;                      // speed of the last configure()
    bool port_open = false;            // the program holds a port on this line

    // ---- for the port
    [[nodiscard]] std::optional<std::int64_t> next_arrival() const;
    [[nodiscard]] std::size_t queued() const { return m_incoming.size(); }
    std::size_t take_due(std::uint8_t* out, std::size_t size, std::int64_t now_ms);
    void drop_due(std::int64_t now_ms);
    void record_sent(std::span<const std::uint8_t> bytes);

private:
    struct Arrival {
        std::int64_t at_ms;
        std::uint8_t byte;
    };
    std::deque<Arrival> m_incoming;  // by arrival time, in delivery order within one time
    std::vector<std::uint8_t> m_sent;
};

class FakePort final : public BufferedPort {
public:
    explicit FakePort(std::shared_ptr<FakeLine> line);
    ~FakePort() override;
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;
    int configure(int baud) override;
    int id() const override { return 100; }

protected:
    ssize_t os_read(std::uint8_t* buffer, std::size_t size) override;
    ssize_t os_write(const std::uint8_t* data, std::size_t size) override;
    int os_wait(short events, int timeout_ms) override;
    void os_discard_input() override;

private:
    std::shared_ptr<FakeLine> m_line;
};

// An opener (for set_comm_opener) that opens `line` whatever the device string.
[[nodiscard]] CommOpener fake_opener(std::shared_ptr<FakeLine> line);

}  // namespace cfy::platform
