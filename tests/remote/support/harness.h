#pragma once

#include "remote/line.h"
#include "tests/remote/support/fake_clock.h"
#include "tests/remote/support/scripted_peer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace cfyremote::test {

// Both ends of a local socket pair, closed at the end of the test.
class SocketPair {
public:
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds.data()) != 0)
            throw std::runtime_error("socketpair failed");
        for (const int fd : m_fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~SocketPair() {
        for (const int fd : m_fds) ::close(fd);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    [[nodiscard]] int code_end() const { return m_fds[0]; }
    [[nodiscard]] int peer_end() const { return m_fds[1]; }

private:
    std::array<int, 2> m_fds{-1, -1};
};

// The code under test on one end of a line, a scripted peer on the other, one fake clock.
struct Harness {
    SocketPair sockets;
    FakeClock clock;
    ScriptedPeer peer{sockets.peer_end(), clock};
    Line line{sockets.code_end(), clock};

    Harness() {
        clock.on_idle = [this] { return peer.pump(); };
        clock.on_stuck = [this] { peer.stuck(); };
    }
};

}  // namespace cfyremote::test
