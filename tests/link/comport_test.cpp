#include "link/comport.h"

#include <cerrno>

#include <gtest/gtest.h>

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
    const Case cases[] = {{0, "dev-one", "com1"},   {1, "dev-one", "com1"},  {2, "dev-two", "com2"},
                          {3, "dev-three", "com3"}, {4, "dev-four", "com4"}, {5, "dev-one", "com1"}};
    for (const Case& c : cases) {
        ASSERT_EQ(comopen(c.port, 5), 0);
        EXPECT_EQ(env.line->devices.back(), c.device) << c.port;
        EXPECT_EQ(comport_state().device_name, c.name);
        comclose();
    }
}

TEST_F(ComportTest, SpeedIndexesGiveTheirSpeeds) {
    struct Case {
        int index;
        int baud;
    };
    const Case cases[] = {{0, 9600},    {1, 300},     {2, 1200},    {3, 2400}, {4, 4800},
                          {5, 9600},    {6, 19200},   {7, 57600},   {8, 9600}, {-1, 9600}};
    for (const Case& c : cases) {
        ASSERT_EQ(comopen(1, c.index), 0);
        EXPECT_EQ(env.line->baud, c.baud) << c.index;
        comclose();
    }
}

TEST_F(ComportTest, OpenIsTriedOnceMoreAfterAFailure) {
    env.line->open_results = {-2, 0};
    EXPECT_EQ(comopen(1, 6), 0);
    EXPECT_EQ(env.line->opens, 2);
    EXPECT_TRUE(comport_state().com_is_open);
}

TEST_F(ComportTest, TwoFailedOpensAreTracedButNotBoxed) {
    test::TraceCapture trace;
    env.line->open_results = {-2, -2};
    EXPECT_EQ(comopen(1, 6), -2);
    EXPECT_FALSE(comport_state().com_is_open);
    EXPECT_TRUE(env.kit.boxes.empty());
    EXPECT_NE(trace.finish().find("Error Opening com1 at 19200 baud.  Error = -2 Device already open or not available"),
              std::string::npos);
}

TEST_F(ComportTest, RefusedSettingsAreBoxedAndLeaveThePortUnusable) {
    env.line->configure_result = -12;
    EXPECT_EQ(comopen(1, 7), -12);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Error Setting Comm State = -12 Hardware does not support this speed");
    EXPECT_EQ(env.kit.beeps, 1);
    EXPECT_TRUE(env.line->port_open) << "the device stays held";
    env.line->deliver(test::bytes_of("x"));
    EXPECT_EQ(comcount(), 0);
    EXPECT_EQ(comread(), -1);
    comwrite('y');
    comflush();
    EXPECT_TRUE(env.line->sent().empty());
    comclose();
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(ComportTest, UnusableDeviceStringFailsBeforeOpening) {
    test::ScopedEnv c1("CFY_COM1", "tcp:no-port");
    EXPECT_EQ(comopen(1, 6), -1);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Error Building DCB = -1");
    EXPECT_EQ(env.line->opens, 0);
}

TEST_F(ComportTest, ReadsAndWritesNeedAnOpenPort) {
    env.line->deliver(test::bytes_of("ab"));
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
    EXPECT_EQ(env.line->writes, 1);
}

TEST_F(ComportTest, ReadFailureIsReportedOnce) {
    env.line->read_error = EIO;
    env.open_port();
    EXPECT_EQ(comread(), -1);
    EXPECT_EQ(comcount(), 0);
    EXPECT_FALSE(comwait(env.now_ms() + 1000));
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Serial Port Read Error = 5");
    EXPECT_EQ(comport_state().last_result, EIO);
}

TEST_F(ComportTest, WaitWithoutAPortOnlyLetsTimePass) {
    const std::int64_t start = env.now_ms();
    EXPECT_FALSE(comwait(start + 5000));
    EXPECT_EQ(env.now_ms(), start + 5000);
}

TEST_F(ComportTest, OpenIsTraced) {
    test::TraceCapture trace;
    env.open_port();
    EXPECT_NE(trace.finish().find("Opened com1 (100) at 19200"), std::string::npos);
}

}  // namespace
}  // namespace cfy::link
