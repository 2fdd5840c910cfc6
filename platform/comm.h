// The serial line as the program sees it: one open port with a receive buffer, a
// transmit buffer and a wait for bytes that blocks in poll(). Back ends: a tty or pty
// device, a line carried over TCP, and an in-process fake line for tests. Every wait
// takes its time from the installed Clock, so that a simulated clock runs time-outs
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cfy::platform {

// Failure codes of opening and configuring a port, as the serial layer reports them.
inline constexpr int k_comm_bad_device = -1;    // the device string cannot be used
inline constexpr int k_comm_unavailable = -2;   // already open elsewhere, or no access
inline constexpr int k_comm_failed = -5;        // any other failure
inline constexpr int k_comm_no_hardware = -10;  // no such device, or nothing answers
inline constexpr int k_comm_bad_speed = -12;    // the device refuses the speed

inline constexpr std::size_t k_receive_buffer_size = 64 * 1024;

// One open line. The port owns its device and closes it on destruction; queued output
// that was never flushed is then dropped.
class CommPort {
public:
    virtual ~CommPort() = default;
    // Raw 8 data bits, no parity, 1 stop bit, no flow control, at `baud`: 0 or a code above.
    [[nodiscard]] virtual int configure(int baud) = 0;
    // Bytes received and not yet read. Sends queued output first; when nothing is
    // buffered, takes in what the line has delivered (one read), without waiting.
    [[nodiscard]] virtual std::size_t pending() = 0;
    // The next received byte, or -1 when none is buffered. Never waits.
    [[nodiscard]] virtual int read_byte() = 0;
    // The received bytes not yet read, in place, as pending() finds them; valid until the
    // next call on the port. Readers take them in runs without a call per byte.
    [[nodiscard]] virtual std::span<const std::uint8_t> buffered() = 0;
    // The first n bytes of buffered() have been read (n at most its size).
    virtual void consume(std::size_t n) = 0;
    // Queues bytes; they leave at the next flush, pending() or wait.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Sends all queued output; false when the line refused it (the rest is dropped).
    virtual bool flush() = 0;
    // Sends queued output and then `bytes`, straight from the caller's memory where
    // nothing is queued; false as flush.
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
    // Blocks until a byte is buffered or the clock reaches deadline_ms; true for a byte.
    [[nodiscard]] virtual bool wait_readable(std::int64_t deadline_ms) = 0;
    // Drops queued output and everything received, the device's queues included.
    virtual void purge() = 0;
    // The error (an errno value) of a failed receive, reported once; 0 when none is new.
    [[nodiscard]] virtual int take_read_error() = 0;
    // The error of the last failed send, 0 after a good one.
    [[nodiscard]] virtual int last_write_error() const = 0;
    // An identifier for the trace (the file descriptor where there is one).
    [[nodiscard]] virtual int id() const = 0;
};

struct OpenResult {
    std::unique_ptr<CommPort> port;  // null on failure
    int code = 0;                    // 0, or a failure code above
    std::string reason;              // on failure: why, in the system's words, with a hint where one helps
};

// Opens a device string: a device path, or "tcp:HOST:PORT".
using CommOpener = std::function<OpenResult(const std::string& device)>;
[[nodiscard]] OpenResult comm_open(const std::string& device);
// Replaces the opener (tests install a fake line); an empty one restores the real one.
void set_comm_opener(CommOpener opener);

// Whether a device string is usable at all (a "tcp:" string needs a host and a port).
[[nodiscard]] bool comm_device_valid(const std::string& device);
// What COM1..COM4 open: CFY_COMn, or /dev/ttyS0../dev/ttyS3. Other numbers give COM1's.
[[nodiscard]] std::string comm_device_for_port(int port);

// Waits, without a line to watch, until the clock reaches deadline_ms.
void comm_sleep_until(std::int64_t deadline_ms);

}  // namespace cfy::platform
