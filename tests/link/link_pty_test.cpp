// The block layer over a real pty: the program's port is the slave, a peer thread serves
// the master.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/comm.h"
#include "platform/comm_syscalls.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "xfer/conversion_status.h"

namespace cfy::link {
namespace {

using test::Bytes;

// The members are built in the order they are declared: the pty must exist before com1 puts its
// slave path into CFY_COM1, and that variable must be set before SetUp opens port 1. Teardown runs
// the other way round.
class PtyLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(comopen(1, 6), 0); }

    test::PtyPair pty;
    test::ScopedEnv com1{"CFY_COM1", pty.slave_path().c_str()};
    test::LinkEnvironment env{false};
};

TEST_F(PtyLinkTest, LinkStartLogOnAndBigBlocksBothWays) {
    Bytes big(4096);
    // 13 is odd, so i * 13 modulo 256 passes through all 256 byte values, 16 times each in 4096
    // bytes. The block therefore holds the control bytes that need escaping on the wire.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    test::PtyPeer remote(pty, [&](test::BlockPeer& p) {
        p.reply_with('Y', {});
        p.reply_with('D', big);
    });
    ASSERT_TRUE(link_start_control());
    // The first byte becomes the block type: the peer gets type '1' with the data "secret".
    msgsend(test::bytes_of("1secret"));
    std::vector<std::uint8_t> reply(128);
    EXPECT_EQ(msgrecv(reply, true), 'Y');
    blksend('D', big);
    // One byte more than the limit in count, because the data are followed by a 0 byte. count goes
    // in as the limit and comes back as the length received.
    std::vector<std::uint8_t> buffer(4097);
    int count = 4096;
    EXPECT_EQ(blkrecv(buffer, count, true), 'D');
    EXPECT_EQ(count, 4096);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), big);
    // The peer's counters are filled while its thread serves the master, so they are read after
    // the stop.
    remote.stop();

    const test::BlockPeer& p = remote.peer();
    EXPECT_EQ(p.enqs_from_program, 1);
    ASSERT_EQ(p.delivered.size(), 2u);
    EXPECT_EQ(p.delivered[0].type, '1');
    EXPECT_EQ(p.delivered[0].data, test::bytes_of("secret"));
    EXPECT_EQ(p.delivered[1].data, big);
    // One ACK for 'Y' and one for the big block. The first copy of the big block got a NAK
    // instead, which is the single receive retry counted below.
    EXPECT_EQ(p.acks_from_program, 2);
    const diag::BlockStats& stats = diag::block_stats();
    EXPECT_EQ(stats.sent, 2);
    EXPECT_EQ(stats.received, 2);
    EXPECT_EQ(stats.sent_retries, 0);
    EXPECT_EQ(stats.recv_retries, 1) << "a new line confirms a long block";
}

// A remote that pours bytes that start no block onto a real line keeps the port's buffer
// full: Stop on the Conversion Status screen, pressed again once the first has waited
// long, still ends the wait, as a warning.
TEST_F(PtyLinkTest, StopEndsTheWaitOfARemoteThatBabbles) {
    test::TempCurrentDir cwd;  // the screen logs what it shows
    // A full pty then makes write fail instead of block. A blocked write would keep the babbler
    // from seeing done or its deadline, and the join would hang.
    ASSERT_EQ(::fcntl(pty.master(), F_SETFL, O_NONBLOCK), 0);
    std::atomic<bool> done{false};
    std::thread babbler([&] {
        const Bytes noise(256, 'x');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < until)
            if (::write(pty.master(), noise.data(), noise.size()) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (comcount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(xfer::openConversionStatus());
    link_status().link_State = k_online;
    // Backdates the first Stop by the whole patience time, so the press that follows counts as the
    // second one after a long wait and the test need not sit through it.
    hold_stop(1, platform::clock().now_ms() - k_stop_patience_ms);
    env.kit.press(core::k_conversion_status_dialog, 4);
    auto signal = test::run_caught([] {
        std::vector<std::uint8_t> reply(128);
        (void)msgrecv(reply, true);
    });
    // The thread is joined before ASSERT_TRUE(signal), which leaves the test when it fails:
    // destroying a std::thread that is still joinable terminates the program.
    done = true;
    babbler.join();
    xfer::closeConversionStatus();
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 1);
    EXPECT_EQ(diag::error_state().errorNo, 105);
}

TEST_F(PtyLinkTest, DeadLineGivesUpInSimulatedTime) {
    // 0 is poll's result for a time-out with no descriptor ready, so the line looks silent for
    // good.
    platform::comm_syscalls().poll = [](pollfd*, nfds_t, int) { return 0; };
    const std::int64_t start = env.now_ms();
    auto signal = test::run_caught([] { blksend('D', test::bytes_of("x")); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(diag::error_state().errorNo, 106);
    EXPECT_EQ(diag::block_stats().sent_retries, 10);
    // Ten tries, each waiting 10990 ms for the acknowledgement and then 1099 ms of silence: 120890
    // ms on the simulated clock.
    EXPECT_EQ(env.now_ms() - start, 10 * (10990 + 1099));
}

TEST_F(PtyLinkTest, FailingWritesEndInTheSendTimeout) {
    int writes = 0;
    platform::comm_syscalls().write = [&](int, const void*, std::size_t) -> ssize_t {
        ++writes;
        errno = EIO;
        return -1;
    };
    platform::comm_syscalls().poll = [](pollfd*, nfds_t, int) { return 0; };
    auto signal = test::run_caught([] { blksend('D', Bytes(500, 'w')); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(diag::error_state().errorNo, 106);
    // Ten tries with one write each; writing byte by byte would count at least 500 for a single
    // try.
    EXPECT_EQ(writes, 10) << "one write per block, not one per byte";
    EXPECT_TRUE(env.kit.boxes.empty());
}

TEST_F(PtyLinkTest, HangUpIsReportedOnceAndWaitsStillEnd) {
    // With the master closed, a read on the slave fails with EIO, which is the 5 in the box text.
    // Both waits return -1, but the box appears once.
    pty.close_master();
    EXPECT_EQ(getbyte(200), -1);
    EXPECT_EQ(getbyte(200), -1);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Serial Port Read Error = 5");
}

}  // namespace
}  // namespace cfy::link
