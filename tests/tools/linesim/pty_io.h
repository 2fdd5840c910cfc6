// Reading and writing the simulator's ends from a test, with a generous guard against a
// hang; the guard is never what a test measures.
#pragma once

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace linesim::test {

constexpr int k_guard_ms = 10'000;

inline int open_end(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Reads until `count` bytes came or the guard ran out; returns what came.
inline std::string read_some(int fd, std::size_t count) {
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(k_guard_ms);
    while (got.size() < count && std::chrono::steady_clock::now() < give_up) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return got;
}

// Reads until `wanted` appears at the end of what came, or the guard ran out.
inline std::string read_until(int fd, const std::string& wanted) {
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(k_guard_ms);
    while (!got.ends_with(wanted) && std::chrono::steady_clock::now() < give_up) {
        got += read_some(fd, 1);
    }
    return got;
}

inline bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, k_guard_ms) <= 0) {
            return false;
        }
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Nothing is waiting to be read right now.
inline bool nothing_waiting(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
}

inline bool is_raw(int fd) {
    termios settings{};
    return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
           (settings.c_iflag & (ICRNL | IXON)) == 0 && (settings.c_oflag & OPOST) == 0;
}

}  // namespace linesim::test
