/*
 * Joins two TCP clients through one thread: the constructor opens both listeners and a pipe, then
 * starts run(), which polls five descriptors and copies what one connection sends to the other.
 * The two sides are not alike: when a read finds the peer gone both connections are closed, while
 * the program's hang-up closes just its own. The thread works with m_peer and m_program by itself
 * until the destructor has joined it. m_peer_connected is shared with waiting callers under
 * m_mutex, and the connection count is atomic.
 */
#include "tests/support/loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace cfy::test {

namespace {

// A listening socket on an ephemeral loopback port; its port is stored in `port`.
int listen_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname below reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

int accept_one(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        // Without Nagle's delay a small block goes out at once instead of waiting for the previous
        // one to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Writes all of it; false when the other end has gone.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a send on a closed connection into an EPIPE error; the SIGPIPE raised
        // otherwise ends the process by default.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackRelay::LoopbackRelay() {
    m_peer_listener = listen_loopback(m_peer_port);
    m_program_listener = listen_loopback(m_program_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Started last, because run() polls the listeners and the pipe from its first pass.
    m_thread = std::thread([this] { run(); });
}

LoopbackRelay::~LoopbackRelay() {
    const char stop = 1;
    (void)!::write(m_wake[1], &stop, 1);
    // The byte in the pipe ends a poll that has no timeout. The join must come before the closes
    // below, so that the thread no longer uses these descriptors.
    m_thread.join();
    close_peer();
    close_program();
    for (int fd : {m_peer_listener, m_program_listener, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

std::string LoopbackRelay::peer_address() const { return "tcp:127.0.0.1:" + std::to_string(m_peer_port); }
std::string LoopbackRelay::program_address() const { return "tcp:127.0.0.1:" + std::to_string(m_program_port); }

bool LoopbackRelay::wait_for_peer(int timeout_ms) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first wait, so a peer that connected earlier gives true
    // at once.
    return m_peer_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_peer_connected; });
}

void LoopbackRelay::close_peer() {
    if (m_peer >= 0) ::close(m_peer);
    m_peer = -1;
    std::lock_guard lock(m_mutex);
    m_peer_connected = false;
}

void LoopbackRelay::close_program() {
    if (m_program >= 0) ::close(m_program);
    m_program = -1;
}

void LoopbackRelay::run() {
    std::uint8_t buffer[65536];
    for (;;) {
        // Built anew on each pass, since accepting and closing change m_peer and m_program. poll
        // skips an entry whose descriptor is -1 and leaves its revents at 0.
        pollfd fds[5] = {{m_wake[0], POLLIN, 0},
                         {m_peer_listener, POLLIN, 0},
                         {m_program_listener, POLLIN, 0},
                         {m_peer, POLLIN, 0},
                         {m_program, POLLIN, 0}};
        if (::poll(fds, 5, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) {
            const int fd = accept_one(m_peer_listener);
            if (fd >= 0) {
                // close_peer() locks m_mutex itself, so it must run before the lock below is
                // taken; the mutex is not recursive.
                close_peer();
                m_peer = fd;
                std::lock_guard lock(m_mutex);
                m_peer_connected = true;
                m_peer_changed.notify_all();
            }
        }
        if (fds[2].revents & POLLIN) {
            const int fd = accept_one(m_program_listener);
            if (fd >= 0) {
                close_program();
                m_program = fd;
                ++m_program_connections;
            }
        }
        if (fds[3].revents != 0 && m_peer >= 0) {
            // What the peer sends while no program is connected is read here and dropped.
            const ssize_t n = ::read(m_peer, buffer, sizeof buffer);
            if (n <= 0) {
                // The peer has gone: so has the line.
                close_peer();
                close_program();
            } else if (m_program >= 0 && !write_all(m_program, buffer, static_cast<std::size_t>(n))) {
                close_program();
            }
        }
        // revents dates from before the peer's branch, which may have closed the program's
        // connection in this same pass, so m_program is tested again.
        if (fds[4].revents != 0 && m_program >= 0) {
            const ssize_t n = ::read(m_program, buffer, sizeof buffer);
            if (n <= 0) close_program();  // the program hung up; the peer waits for the next call
            else if (m_peer >= 0 && !write_all(m_peer, buffer, static_cast<std::size_t>(n))) close_peer();
        }
    }
}

}  // namespace cfy::test
