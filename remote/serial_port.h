#pragma once

#include <string>

namespace cfyremote {

// An open line: a descriptor owned by this object, or the reason it did not open.
class PortHandle {
public:
    PortHandle() = default;
    explicit PortHandle(int fd) : m_fd(fd) {}
    ~PortHandle();
    PortHandle(PortHandle&& other) noexcept : m_fd(other.m_fd), m_error(std::move(other.m_error)) { other.m_fd = -1; }
    PortHandle& operator=(PortHandle&& other) noexcept;
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    [[nodiscard]] static PortHandle failed(std::string error);

    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

// Opens "tcp:HOST:PORT" by connecting, anything else as a serial device or pty: raw
// 8 data bits, no parity, 1 stop bit, no flow control, at speed bits per second.
// The descriptor is non-blocking; waits go through poll().
[[nodiscard]] PortHandle open_port(const std::string& address, int speed);

}  // namespace cfyremote
