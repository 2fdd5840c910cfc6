/*
 * Runs TcpPort against real sockets on the loopback address. A Listener plays the far end: the
 * port connects to its address, accept() gives the test the other side of the connection, and
 * bytes are then compared in both directions. The remaining tests cover a refused connection, a
 * far end that hangs up, and opening through a device string.
 */
#include "platform/comm_tcp.h"

#include <cerrno>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "tests/support/link_harness.h"

namespace cfy::platform {
namespace {

// A listening socket on the loopback address, on a port the system picks.
class Listener {
public:
    // Binding to port 0 lets the system choose a free port, and getsockname then reads back which
    // one it was, so parallel runs do not collide.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    [[nodiscard]] TcpAddress address() const { return {"127.0.0.1", std::to_string(m_port)}; }
    // The caller owns the returned descriptor and must close it; the destructor closes only the
    // listening socket.
    [[nodiscard]] int accept() const { return ::accept(m_fd, nullptr, nullptr); }
    void close() {
        ::close(m_fd);
        // Marks the socket as closed, so the destructor does not close the same number again.
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(TcpPort, CarriesBytesBothWaysOverLoopback) {
    Listener listener;
    // The open can succeed before accept() is called, because the system completes the connection
    // for a listening socket by itself.
    OpenResult r = TcpPort::open(listener.address());
    ASSERT_TRUE(r.port);
    EXPECT_EQ(r.port->configure(57600), 0);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    // With 300 bytes the values run through 0 to 255 and then start again, so each byte value is
    // sent at least once.
    test::Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    r.port->write(data);
    ASSERT_TRUE(r.port->flush());
    test::Bytes got(data.size());
    std::size_t have = 0;
    // TCP keeps no message boundaries, so the 300 bytes may arrive in several pieces.
    while (have < got.size()) {
        const ssize_t n = ::read(peer, got.data() + have, got.size() - have);
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, data);

    ASSERT_EQ(::write(peer, "\x02\xFF", 2), 2);
    test::Bytes back;
    while (back.size() < 2 && r.port->wait_readable(clock().now_ms() + 2000))
        while (r.port->pending() > 0) back.push_back(static_cast<std::uint8_t>(r.port->read_byte()));
    EXPECT_EQ(back, (test::Bytes{0x02, 0xFF}));
    ::close(peer);
}

TEST(TcpPort, NothingListeningIsUnavailableHardware) {
    Listener listener;
    const TcpAddress address = listener.address();
    // The port number was free a moment ago and now has no listener, so the connection is refused.
    listener.close();
    OpenResult r = TcpPort::open(address);
    EXPECT_FALSE(r.port);
    EXPECT_EQ(r.code, k_comm_no_hardware);
}

class TcpPortSimulated : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&sim); }
    // The simulated clock is a member of the fixture and must be uninstalled before it is
    // destroyed.
    void TearDown() override { set_clock(nullptr); }
    SimClock sim;
};

TEST_F(TcpPortSimulated, FarEndClosingIsAReadErrorAndTheWaitSleeps) {
    Listener listener;
    OpenResult r = TcpPort::open(listener.address());
    ASSERT_TRUE(r.port);
    ::close(listener.accept());
    const std::int64_t deadline = sim.now_ms() + 10'990;
    EXPECT_FALSE(r.port->wait_readable(deadline));
    // The wait must use up its whole time even though the line is already dead. Returning early
    // would let a caller that waits in a loop spin.
    EXPECT_EQ(sim.now_ms(), deadline);
    EXPECT_EQ(r.port->take_read_error(), EIO);
    r.port->write(test::bytes_of("x"));
    (void)r.port->flush();  // may fail or not; it must not raise SIGPIPE
}

TEST(TcpPort, OpensThroughTheDeviceString) {
    Listener listener;
    const TcpAddress a = listener.address();
    OpenResult r = comm_open("tcp:" + a.host + ":" + a.port);
    EXPECT_TRUE(r.port);
    // An empty port number is rejected as a bad device string, which is a different code from a
    // failed connection.
    EXPECT_EQ(comm_open("tcp:127.0.0.1:").code, k_comm_bad_device);
}

}  // namespace
}  // namespace cfy::platform
