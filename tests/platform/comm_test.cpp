/*
 * Covers how a COM port number becomes a device string, how TCP device strings are parsed, and the
 * buffering rules of a port, tried on FakePort. The test scripts a FakeLine with bytes and arrival
 * times, and the port sees a byte only once the simulated clock has reached its time. Waiting is
 * what moves that clock, so timing can be checked to the millisecond without real delays.
 */
#include "platform/comm.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/comm_fake.h"
#include "platform/comm_tcp.h"
#include "tests/support/link_harness.h"

namespace cfy::platform {
namespace {

TEST(CommDevices, ComPortsDefaultToSerialDevicesAndFollowTheEnvironment) {
    // Port 1 has no setting, port 2 a serial device, port 3 an empty value and port 4 a TCP
    // address, which covers each way a setting is treated.
    test::ScopedEnv c1("CFY_COM1", nullptr), c2("CFY_COM2", "/dev/ttyUSB0"), c3("CFY_COM3", ""),
        c4("CFY_COM4", "tcp:localhost:4000");
    EXPECT_EQ(comm_device_for_port(1), "/dev/ttyS0");
    EXPECT_EQ(comm_device_for_port(2), "/dev/ttyUSB0");
    EXPECT_EQ(comm_device_for_port(3), "/dev/ttyS2") << "an empty setting counts as unset";
    EXPECT_EQ(comm_device_for_port(4), "tcp:localhost:4000");
    // Numbers outside the valid ports, here 0 and 7, fall back to the first serial device.
    EXPECT_EQ(comm_device_for_port(0), "/dev/ttyS0");
    EXPECT_EQ(comm_device_for_port(7), "/dev/ttyS0");
}

TEST(CommDevices, TcpDeviceStrings) {
    struct Case {
        const char* device;
        bool valid;
        const char* host;
        const char* port;
    };
    // The host may be an IPv6 address in brackets, which are stripped: [::1] gives ::1. The port
    // must be a whole number from 1 to 65535, so 0, 65536, 8x and -1 all fail.
    const Case cases[] = {
        {"tcp:localhost:5000", true, "localhost", "5000"},
        {"tcp:[::1]:23", true, "::1", "23"},
        {"tcp:10.0.0.1:65535", true, "10.0.0.1", "65535"},
        {"tcp:host", false, "", ""},
        {"tcp::80", false, "", ""},
        {"tcp:host:", false, "", ""},
        {"tcp:host:0", false, "", ""},
        {"tcp:host:65536", false, "", ""},
        {"tcp:host:8x", false, "", ""},
        {"tcp:host:-1", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TcpAddress a;
        EXPECT_EQ(parse_tcp_device(c.device, a), c.valid);
        // The general check must agree with the TCP parser on every string.
        EXPECT_EQ(comm_device_valid(c.device), c.valid);
        if (c.valid) {
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
        }
    }
    EXPECT_TRUE(comm_device_valid("/dev/ttyS0"));
    EXPECT_FALSE(comm_device_valid(""));
}

class FakeLineTest : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    void TearDown() override { set_clock(nullptr); }
    SimClock clock;
    // Declared before the port because members are built in order and the port is constructed from
    // this line. Both share it, so the test can script arrivals and inspect output.
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    FakePort port{line};
};

TEST_F(FakeLineTest, WaitJumpsToTheNextArrivalOrTheDeadline) {
    const std::int64_t start = clock.now_ms();
    // The bytes are 100 ms apart: a is due at 700 and b at 800. The wait until 500 therefore
    // fails, and the next one stops at 700 rather than running on to its deadline.
    line->deliver(test::bytes_of("ab"), start + 700, 100);
    EXPECT_FALSE(port.wait_readable(start + 500));
    EXPECT_EQ(clock.now_ms(), start + 500);
    EXPECT_TRUE(port.wait_readable(start + 10'000));
    EXPECT_EQ(clock.now_ms(), start + 700);
    EXPECT_EQ(port.pending(), 1u) << "the second byte is not due yet";
    EXPECT_EQ(port.read_byte(), 'a');
    EXPECT_TRUE(port.wait_readable(start + 10'000));
    EXPECT_EQ(clock.now_ms(), start + 800);
}

TEST_F(FakeLineTest, OutputWaitsForAFlushOrAWait) {
    port.write(test::bytes_of("abc"));
    EXPECT_TRUE(line->sent().empty());
    (void)port.pending();
    // Asking for pending input pushed the queue out, although nothing was flushed explicitly.
    EXPECT_EQ(line->sent(), test::bytes_of("abc"));
    // Reaching the flush size sends the queue from within write itself.
    port.write(std::vector<std::uint8_t>(k_transmit_flush_size, 'x'));
    EXPECT_EQ(line->sent().size(), 3 + k_transmit_flush_size) << "a large queue goes out at once";
}

TEST_F(FakeLineTest, SendGoesOutAfterWhatIsQueuedInOneWrite) {
    EXPECT_TRUE(port.send(test::bytes_of("block")));
    EXPECT_EQ(line->sent(), test::bytes_of("block"));
    EXPECT_EQ(line->writes, 1) << "nothing queued: straight from the caller's bytes";
    port.write(test::bytes_of("ab"));
    EXPECT_TRUE(port.send(test::bytes_of("cd")));
    EXPECT_EQ(line->sent(), test::bytes_of("blockabcd"));
    // The queued ab and the new cd left together, so the count rises by one and not by two.
    EXPECT_EQ(line->writes, 2);
    line->fail_writes = true;
    EXPECT_FALSE(port.send(test::bytes_of("lost")));
    EXPECT_EQ(port.last_write_error(), EIO);
    line->fail_writes = false;
    EXPECT_TRUE(port.send(test::bytes_of("x")));
    // A successful send clears the error of the failed one.
    EXPECT_EQ(port.last_write_error(), 0);
}

TEST_F(FakeLineTest, BufferedBytesAreReadInPlaceAndConsumed) {
    line->deliver(test::bytes_of("abc"));
    line->deliver(test::bytes_of("d"), clock.now_ms() + 10);
    // Looking at the buffered run takes nothing from it; only consume and read_byte do. After
    // consume(2) the next byte read is c.
    const std::span<const std::uint8_t> run = port.buffered();
    EXPECT_EQ(test::Bytes(run.begin(), run.end()), test::bytes_of("abc"));
    port.consume(2);
    EXPECT_EQ(port.read_byte(), 'c');
    EXPECT_TRUE(port.buffered().empty()) << "the next byte is not due yet";
    EXPECT_TRUE(port.wait_readable(clock.now_ms() + 100));
    port.consume(5);
    EXPECT_EQ(port.pending(), 0u) << "consuming more than is buffered takes only what there is";
}

TEST_F(FakeLineTest, PurgeDropsQueuedAndArrivedBytesButNotLaterOnes) {
    line->deliver(test::bytes_of("old"));
    line->deliver(test::bytes_of("new"), clock.now_ms() + 50);
    port.write(test::bytes_of("unsent"));
    // Drops the arrived "old" and the queued "unsent", but "new" is due 50 ms later and must still
    // come through.
    port.purge();
    EXPECT_EQ(port.pending(), 0u);
    EXPECT_TRUE(line->sent().empty());
    EXPECT_TRUE(port.wait_readable(clock.now_ms() + 100));
    EXPECT_EQ(port.read_byte(), 'n');
}

}  // namespace
}  // namespace cfy::platform
