/*
 * Opens, reads, writes and closes the serial port through the com functions, and checks both what
 * reaches the line and how failures are told: by return value, trace, message box or error text.
 * Most tests run on the line and the simulated clock of a LinkEnvironment, with results such as
 * open_results or read_error set before the call they affect. The failure tests at the end use
 * real ptys, sockets and paths, because the system's own reason has to show up in the text of
 * error 124. The com functions work on one shared port state, so a loop that opens the port closes
 * it again before its next case.
 */
#include "link/comport.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "diag/errors.h"
#include "platform/comm_syscalls.h"
#include "platform/comm_tty.h"
#include "platform/kit/headless.h"
#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

class ComportTest : public ::testing::Test {
protected:
    test::LinkEnvironment env;
};

TEST_F(ComportTest, PortNumbersOpenComOneToFour) {
    test::ScopedEnv c1("CFY_COM1", "dev-one"), c2("CFY_COM2", "dev-two"), c3("CFY_COM3", "dev-three"),
        c4("CFY_COM4", "dev-four");
    struct Case {
        int port;
        const char* device;
        const char* name;
    };
    // Numbers outside 1 to 4 fall back to the first port: 0 and 5 both open dev-one and carry the
    // name com1.
    const Case cases[] = {{0, "dev-one", "com1"},   {1, "dev-one", "com1"},  {2, "dev-two", "com2"},
                          {3, "dev-three", "com3"}, {4, "dev-four", "com4"}, {5, "dev-one", "com1"}};
    for (const Case& c : cases) {
        ASSERT_EQ(comopen(c.port, 5), 0);
        EXPECT_EQ(env.line->devices.back(), c.device) << c.port;
        EXPECT_EQ(comport_state().device_name, c.name);
        comclose();
    }
}

TEST_F(ComportTest, ANamedDeviceTakesCom1sPlaceAndLeavesTheEnvironmentAlone) {
    test::ScopedEnv c1("CFY_COM1", "dev-one"), c2("CFY_COM2", "dev-two");
    comport_name_device("dev-named");
    // The given name replaces the device of port 1 only; port 2 still takes its device from
    // CFY_COM2.
    for (const auto& [port, device] : {std::pair{1, "dev-named"}, std::pair{2, "dev-two"}}) {
        ASSERT_EQ(comopen(port, 5), 0);
        EXPECT_EQ(env.line->devices.back(), device) << port;
        comclose();
    }
    // The name is held apart from the environment, so the variable keeps its own value while the
    // name is in force.
    EXPECT_STREQ(std::getenv("CFY_COM1"), "dev-one");
    comport_name_device("");
    ASSERT_EQ(comopen(1, 5), 0);
    EXPECT_EQ(env.line->devices.back(), "dev-one");
}

TEST_F(ComportTest, SpeedIndexesGiveTheirSpeeds) {
    struct Case {
        int index;
        int baud;
    };
    // Indexes 1 to 7 have a speed each; 0, 8 and -1 lie outside and get 9600, the same as index 5.
    const Case cases[] = {{0, 9600}, {1, 300},   {2, 1200},  {3, 2400}, {4, 4800},
                          {5, 9600}, {6, 19200}, {7, 57600}, {8, 9600}, {-1, 9600}};
    for (const Case& c : cases) {
        ASSERT_EQ(comopen(1, c.index), 0);
        EXPECT_EQ(env.line->baud, c.baud) << c.index;
        comclose();
    }
}

TEST_F(ComportTest, OpenIsTriedOnceMoreAfterAFailure) {
    // One result is used for each attempt: the first open fails with -2, the second succeeds, so
    // two opens are counted and comopen returns 0.
    env.line->open_results = {-2, 0};
    EXPECT_EQ(comopen(1, 6), 0);
    EXPECT_EQ(env.line->opens, 2);
    EXPECT_TRUE(comport_state().com_is_open);
}

TEST_F(ComportTest, TwoFailedOpensAreTracedButNotBoxed) {
    test::TraceCapture trace;
    // Both attempts fail, and the last error is returned. The user sees no box for it; only the
    // trace has the line, with 19200 as the speed of index 6.
    env.line->open_results = {-2, -2};
    EXPECT_EQ(comopen(1, 6), -2);
    EXPECT_FALSE(comport_state().com_is_open);
    EXPECT_TRUE(env.kit.boxes.empty());
    EXPECT_NE(trace.finish().find("Error Opening com1 at 19200 baud.  Error = -2 Device already open or not available"),
              std::string::npos);
}

TEST_F(ComportTest, RefusedSettingsAreBoxedAndLeaveThePortUnusable) {
    // The device opens but refuses its settings, so comopen fails at a later step than in the
    // tests before: with a box, a beep and the device still held.
    env.line->configure_result = -12;
    EXPECT_EQ(comopen(1, 7), -12);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Error Setting Comm State = -12 Hardware does not support this speed");
    EXPECT_EQ(env.kit.beeps, 1);
    EXPECT_TRUE(env.line->port_open) << "the device stays held";
    // A byte is waiting on the line, yet comcount gives 0 and comread -1: after refused settings
    // the port counts as unusable although the device is held.
    env.line->deliver(test::bytes_of("x"));
    EXPECT_EQ(comcount(), 0);
    EXPECT_EQ(comread(), -1);
    comwrite('y');
    comflush();
    EXPECT_TRUE(env.line->sent().empty());
    // A comopen that failed on the settings still needs its comclose, since that is what lets the
    // device go.
    comclose();
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(ComportTest, UnusableDeviceStringFailsBeforeOpening) {
    // The string has no port number and is turned down while it is being parsed, so no open is
    // attempted and opens stays 0.
    test::ScopedEnv c1("CFY_COM1", "tcp:no-port");
    EXPECT_EQ(comopen(1, 6), -1);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Error Building DCB = -1");
    EXPECT_EQ(env.line->opens, 0);
}

TEST_F(ComportTest, ReadsAndWritesNeedAnOpenPort) {
    env.line->deliver(test::bytes_of("ab"));
    // Tried before any open and again after a close: in both states reads give -1 and written
    // bytes are dropped, not kept for a later open.
    comwrite('z');
    EXPECT_EQ(comread(), -1);
    EXPECT_EQ(comcount(), 0);
    ASSERT_EQ(comopen(1, 6), 0);
    comclose();
    comwrite('z');
    EXPECT_EQ(comread(), -1);
    EXPECT_TRUE(env.line->sent().empty());
}

TEST_F(ComportTest, ReadNeverWaitsAndGivesBytesAsUnsigned) {
    env.open_port();
    const std::int64_t start = env.now_ms();
    EXPECT_EQ(comread(), -1);
    EXPECT_EQ(env.now_ms(), start);
    // 0xFF must come back as 255, because as a signed byte it would be -1, the answer for an empty
    // line. 0 is a byte like the others.
    env.line->deliver(std::vector<std::uint8_t>{0xFF, 0x00});
    EXPECT_EQ(comcount(), 2);
    EXPECT_EQ(comread(), 255);
    EXPECT_EQ(comread(), 0);
    EXPECT_EQ(comread(), -1);
}

TEST_F(ComportTest, WritesWaitForAFlushAndGoOutTogether) {
    env.open_port();
    for (char c : std::string("ATZ\r")) comwrite(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(env.line->sent().empty());
    comflush();
    EXPECT_EQ(env.line->sent(), test::bytes_of("ATZ\r"));
    // Four calls of comwrite and one flush make a single write to the device.
    EXPECT_EQ(env.line->writes, 1);
}

TEST_F(ComportTest, ReadFailureIsReportedOnce) {
    env.line->read_error = EIO;
    env.open_port();
    EXPECT_EQ(comread(), -1);
    // Only the first failing read raises a box; the count and the wait that follow find the port
    // failed and just return 0 and false, so one box is left at the end.
    EXPECT_EQ(comcount(), 0);
    EXPECT_FALSE(comwait(env.now_ms() + 1000));
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Serial Port Read Error = 5");
    EXPECT_EQ(comport_state().last_result, EIO);
}

TEST_F(ComportTest, WaitWithoutAPortOnlyLetsTimePass) {
    const std::int64_t start = env.now_ms();
    // With no port there is nothing to wait for, but the time still passes: the clock ends at the
    // deadline, 5000 ms on, so a caller that polls in a loop does not spin.
    EXPECT_FALSE(comwait(start + 5000));
    EXPECT_EQ(env.now_ms(), start + 5000);
}

TEST_F(ComportTest, OpenIsTraced) {
    test::TraceCapture trace;
    env.open_port();
    EXPECT_NE(trace.finish().find("Opened com1 (100) at 19200"), std::string::npos);
}

// A loopback address where nothing listens: the port is bound, so nobody else takes it.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port number 0, which lets the kernel choose a free one at
        // the bind.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Reads back the number the kernel chose. There is no listen call, so a connection to it
        // is refused, and the open socket keeps the number taken until the destructor.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_device = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~ClosedLoopbackPort() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    [[nodiscard]] const std::string& device() const { return m_device; }

private:
    int m_fd = -1;
    std::string m_device;
};

// A port that does not open keeps error 124 and its text, and says which device and why.
class PortFailureTest : public ::testing::Test {
protected:
    // Error 124's text after a failed open of `device` as COM1.
    std::string error_text_for(const std::string& device) {
        test::ScopedEnv com1("CFY_COM1", device.c_str());
        EXPECT_NE(comopen(1, 6), 0);
        EXPECT_FALSE(comport_state().com_is_open);
        // Raised straight after the failed open, since the detail of that failure goes only into
        // the error that follows it.
        diag::local_error(124);
        return diag::error_state().error_Text;
    }
    test::LinkEnvironment env{false};
};

TEST_F(PortFailureTest, TheTextNamesTheDeviceAndTheSystemsReason) {
    test::PtyPair pty;
    // Holds the pty for the whole test: its lock is what makes the first case fail, so it must
    // outlive the loop.
    platform::OpenResult holder = platform::TtyPort::open(pty.slave_path());
    ASSERT_TRUE(holder.port);
    const ClosedLoopbackPort refused;
    const std::string prefix = "That Port is Not Available: ";
    struct Case {
        std::string device;
        std::string detail;
    };
    // One case for each way to fail: a lock held elsewhere, a refused connection, a missing path,
    // and a string with nothing after its last colon, which is turned down for its form.
    const Case cases[] = {
        {pty.slave_path(), pty.slave_path() + ": locked by another program"},
        {refused.device(), refused.device() + ": Connection refused"},
        {"/nonexistent/ttyS9", "/nonexistent/ttyS9: No such file or directory"},
        {"tcp:127.0.0.1:", "tcp:127.0.0.1:: not a device path or tcp:HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(error_text_for(c.device), prefix + c.detail);
    }
}

TEST_F(PortFailureTest, NoAccessToTheDeviceHintsAtTheDialoutGroup) {
    // Replaces the system's open, so the refusal does not depend on which devices the machine has
    // or on the rights of the user running the test.
    platform::comm_syscalls().open = [](const char*, int) {
        errno = EACCES;
        return -1;
    };
    test::TraceCapture trace;
    EXPECT_EQ(error_text_for("/dev/ttyUSB0"),
              "That Port is Not Available: /dev/ttyUSB0: Permission denied (your user needs access to the device, "
              "usually the dialout group)");
    EXPECT_NE(trace.finish().find("/dev/ttyUSB0: Permission denied"), std::string::npos) << "the trace says it too";
}

TEST_F(PortFailureTest, TheDetailBelongsToThatFailureOnly) {
    (void)error_text_for("/nonexistent/ttyS9");
    diag::local_error(124);
    EXPECT_EQ(diag::error_state().error_Text, "That Port is Not Available") << "said once, not again for a later 124";
    test::ScopedEnv com1("CFY_COM1", "/nonexistent/ttyS9");
    // A new failure leaves a new detail, but error 106 comes first and uses up its chance, so the
    // 124 after it has the plain text.
    EXPECT_NE(comopen(1, 6), 0);
    diag::local_error(106);
    diag::local_error(124);
    EXPECT_EQ(diag::error_state().error_Text, "That Port is Not Available") << "another error came between";
}

// The kernel's exclusive mode is for serial devices; a pty would keep it after the program.
TEST(TtyExclusiveMode, SerialDevicesOnlyNotPtys) {
    EXPECT_FALSE(platform::is_pty_slave(makedev(4, 64)));   // /dev/ttyS0
    EXPECT_FALSE(platform::is_pty_slave(makedev(188, 0)));  // /dev/ttyUSB0
    EXPECT_FALSE(platform::is_pty_slave(makedev(166, 0)));  // /dev/ttyACM0
    // On Linux the majors 136 to 143 belong to pty slaves; the two cases take one from each end of
    // that range.
    EXPECT_TRUE(platform::is_pty_slave(makedev(136, 7)));   // /dev/pts/7
    EXPECT_TRUE(platform::is_pty_slave(makedev(143, 255)));
    test::PtyPair pty;
    platform::OpenResult r = platform::TtyPort::open(pty.slave_path());
    ASSERT_TRUE(r.port);
    // Starts at -1 so that the 0 checked below can only come from the ioctl, which reports whether
    // exclusive mode is set.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(r.port->id(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "a pty is locked, not put in exclusive mode";
}

}  // namespace
}  // namespace cfy::link
