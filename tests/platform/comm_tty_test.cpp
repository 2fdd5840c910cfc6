/*
 * Runs TtyPort against a pseudo-terminal pair: the port opens the slave side while the test plays
 * the far end on the master. What a pty cannot be made to do on demand, such as a failing write or
 * a driver with a latency setting, is played by replacing entries in comm_syscalls(). The long
 * wait on a dead line runs on a simulated clock. Both replacements outlive a test body, so
 * TearDown has to undo them.
 */
#include "platform/comm_tty.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/comm_syscalls.h"
#include "tests/support/link_harness.h"

namespace cfy::platform {
namespace {

using test::Bytes;

Bytes all_bytes() {
    Bytes b(256);
    // The counter is an int because an 8-bit one would wrap at 255 and never end the loop.
    for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return b;
}

// Reads from the master until `size` bytes came or a second passes without any.
Bytes read_master(int fd, std::size_t size) {
    Bytes out;
    std::uint8_t buffer[4096];
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        // Waiting at most a second per round turns a missing byte into a short result and a failed
        // comparison instead of a hung test.
        if (::poll(&p, 1, 1000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

class TtyTest : public ::testing::Test {
protected:
    // Replaced calls may refer to locals of a finished test, and the clock pointer to the member
    // sim, so both are put back before the fixture goes.
    void TearDown() override {
        comm_syscalls_reset();
        set_clock(nullptr);
    }
    // Gives an open port set to 19200, or null if the open failed. A function with a result cannot
    // use ASSERT, so callers must check the pointer before using it.
    std::unique_ptr<CommPort> open_pty() {
        OpenResult r = TtyPort::open(pty.slave_path());
        EXPECT_EQ(r.code, 0);
        if (r.port) {
            EXPECT_EQ(r.port->configure(19200), 0);
        }
        // A member of a local is not moved on return by itself, and a unique_ptr cannot be copied.
        return std::move(r.port);
    }
    test::PtyPair pty;
    SimClock sim;
};

TEST_F(TtyTest, OpensRawEightBitsNoFlowControl) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    termios t{};
    ASSERT_EQ(::tcgetattr(port->id(), &t), 0);
    // Any of these would alter or hold back binary data: ICANON waits for a line end, ISIG turns
    // control bytes into signals, ICRNL rewrites carriage returns.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
}

// Every speed a run may be given opens the device at that speed, the fastest included.
TEST_F(TtyTest, EverySpeedOfARunIsSetOnTheDevice) {
    const std::pair<int, speed_t> speeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},
                                              {4800, B4800},   {9600, B9600},   {19200, B19200},
                                              {38400, B38400}, {57600, B57600}, {115200, B115200}};
    auto port = open_pty();
    ASSERT_TRUE(port);
    for (const auto& [baud, speed] : speeds) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(port->configure(baud), 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(port->id(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed);
        EXPECT_EQ(::cfgetispeed(&t), speed);
    }
    // A speed outside the table is an error of its own, not rounded to a neighbour such as 9600 or
    // 19200.
    EXPECT_EQ(port->configure(14400), k_comm_bad_speed);
}

// A USB adapter's driver is asked to pass bytes on at once; one that has no such setting
// (a pty, most drivers) or already has it is left alone, and the port opens all the same.
TEST_F(TtyTest, OpeningAsksTheDriverForLowLatency) {
    struct Case {
        const char* what;
        int get_result;
        int flags_before;
        bool set_expected;
    };
    const Case cases[] = {
        {"an adapter", 0, ASYNC_SPD_HI, true},
        {"a driver without the setting", -1, 0, false},
        {"a port already low latency", 0, ASYNC_LOW_LATENCY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned long> requests;
        int flags_set = 0;
        // Plays the driver and records the order of requests. It must be in place before the port
        // opens, since the setting is made during the open.
        comm_syscalls().ioctl = [&](int, unsigned long request, void* arg) {
            requests.push_back(request);
            auto* serial = static_cast<serial_struct*>(arg);
            if (request == TIOCGSERIAL) serial->flags = c.flags_before;
            if (request == TIOCSSERIAL) flags_set = serial->flags;
            return request == TIOCGSERIAL ? c.get_result : 0;
        };
        auto port = open_pty();
        ASSERT_TRUE(port);
        // A failed get, or a flag that is already there, must end the exchange after TIOCGSERIAL.
        const std::vector<unsigned long> expected = c.set_expected
                                                        ? std::vector<unsigned long>{TIOCGSERIAL, TIOCSSERIAL}
                                                        : std::vector<unsigned long>{TIOCGSERIAL};
        EXPECT_EQ(requests, expected);
        if (c.set_expected) {
            // TIOCSSERIAL hands over the whole flag word, so the flag found before has to be kept
            // and the new one added to it.
            EXPECT_EQ(flags_set, ASYNC_SPD_HI | ASYNC_LOW_LATENCY);
        }
    }
}

TEST_F(TtyTest, EveryByteValueCrossesBothWays) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    port->write(all_bytes());
    ASSERT_TRUE(port->flush());
    EXPECT_EQ(read_master(pty.master(), 256), all_bytes());

    const Bytes data = all_bytes();
    ASSERT_EQ(::write(pty.master(), data.data(), data.size()), 256);
    Bytes got;
    // The bytes may come in several pieces, so each wake drains what is pending and the absolute
    // deadline is set anew for the next wait.
    while (got.size() < 256 && port->wait_readable(clock().now_ms() + 2000))
        while (port->pending() > 0) got.push_back(static_cast<std::uint8_t>(port->read_byte()));
    EXPECT_EQ(got, data);
}

// A port closed right after its last acknowledgement: the byte must still reach the far
// end, while what had arrived unread is dropped.
TEST_F(TtyTest, PurgeDropsInputButNotWhatWasSent) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    ASSERT_EQ(::write(pty.master(), "old", 3), 3);
    // Input and output both hold something when purge runs: "old" is unread and 0x06 is just sent.
    ASSERT_TRUE(port->send(Bytes{0x06}));
    port->purge();
    EXPECT_EQ(read_master(pty.master(), 1), Bytes{0x06});
    EXPECT_FALSE(port->wait_readable(clock().now_ms() + 100)) << "the unread input is gone";
}

TEST_F(TtyTest, BufferedBytesAreReadWithoutFurtherSystemCalls) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    int reads = 0;
    // Copied before the entry is replaced; calling through the table inside the hook would call
    // the hook itself.
    auto real_read = comm_syscalls().read;
    comm_syscalls().read = [&](int fd, void* b, std::size_t n) {
        ++reads;
        return real_read(fd, b, n);
    };
    const Bytes data(1000, 'q');
    ASSERT_EQ(::write(pty.master(), data.data(), data.size()), 1000);
    ASSERT_TRUE(port->wait_readable(clock().now_ms() + 2000));
    // Taken after the wait, which may itself read. The first wake need not bring all 1000 bytes,
    // so only the pending ones are read and counted.
    const int after_wake = reads;
    const std::size_t first = port->pending();
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(port->read_byte(), 'q');
    EXPECT_EQ(reads, after_wake) << "bytes already buffered cost no read";
    EXPECT_GE(first, 1u);
}

TEST_F(TtyTest, SecondOpenOfTheSameDeviceIsRefused) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    OpenResult second = TtyPort::open(pty.slave_path());
    EXPECT_FALSE(second.port);
    EXPECT_EQ(second.code, k_comm_unavailable);
    port.reset();
    EXPECT_TRUE(TtyPort::open(pty.slave_path()).port) << "free again once closed";
}

TEST_F(TtyTest, MissingDeviceAndNonTerminal) {
    EXPECT_EQ(TtyPort::open("/nonexistent/ttyS9").code, k_comm_no_hardware);
    std::string file = (std::filesystem::temp_directory_path() / "cfy-not-a-tty-XXXXXX").string();
    // mkstemp writes the real name over the XXXXXX, which is why it gets the string's own buffer.
    const int fd = ::mkstemp(file.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    OpenResult r = TtyPort::open(file);
    ASSERT_TRUE(r.port);
    // An ordinary file can be opened; that it is no terminal shows only when the port is
    // configured.
    EXPECT_EQ(r.port->configure(9600), k_comm_no_hardware);
    std::filesystem::remove(file);
}

TEST_F(TtyTest, HungUpLineSleepsUntilTheDeadlineAndReportsOnce) {
    set_clock(&sim);
    auto port = open_pty();
    ASSERT_TRUE(port);
    int polls = 0;
    auto real_poll = comm_syscalls().poll;
    comm_syscalls().poll = [&](pollfd* fds, nfds_t n, int timeout) {
        ++polls;
        return real_poll(fds, n, timeout);
    };
    // With the master closed, poll on the slave returns at once with a hang-up. A wait that simply
    // polled again would spin until the deadline.
    pty.close_master();
    const std::int64_t deadline = sim.now_ms() + 10'990;
    EXPECT_FALSE(port->wait_readable(deadline));
    EXPECT_EQ(sim.now_ms(), deadline);
    EXPECT_LE(polls, 3) << "a dead line must not be polled in a loop";
    EXPECT_EQ(port->take_read_error(), EIO);
    // Taking the error clears it, so the caller hears of the hang-up once.
    EXPECT_EQ(port->take_read_error(), 0);
    // The second wait must still use up its full time although the error has been taken.
    EXPECT_FALSE(port->wait_readable(deadline + 1000));
    EXPECT_EQ(sim.now_ms(), deadline + 1000);
}

TEST_F(TtyTest, FailedWritesDropTheQueueAndKeepTheError) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    comm_syscalls().write = [](int, const void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    port->write(test::bytes_of("lost"));
    EXPECT_FALSE(port->flush());
    EXPECT_EQ(port->last_write_error(), EIO);
    comm_syscalls_reset();
    port->write(test::bytes_of("ok"));
    EXPECT_TRUE(port->flush());
    EXPECT_EQ(port->last_write_error(), 0);
    // Only "ok" arrives: "lost" was dropped by the failed flush and not sent again ahead of it.
    EXPECT_EQ(read_master(pty.master(), 2), test::bytes_of("ok"));
}

TEST_F(TtyTest, WriteThatMakesNoProgressGivesUp) {
    auto port = open_pty();
    ASSERT_TRUE(port);
    comm_syscalls().write = [](int, const void*, std::size_t) -> ssize_t {
        errno = EAGAIN;
        return -1;
    };
    // EAGAIN asks the port to wait until it can write, and a poll result of 0 means that wait ran
    // out, hence ETIMEDOUT.
    comm_syscalls().poll = [](pollfd*, nfds_t, int) { return 0; };
    port->write(test::bytes_of("stuck"));
    EXPECT_FALSE(port->flush());
    EXPECT_EQ(port->last_write_error(), ETIMEDOUT);
}

}  // namespace
}  // namespace cfy::platform
