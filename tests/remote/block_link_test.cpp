#include "remote/block_link.hpp"

#include "remote/link_down.hpp"
#include "tests/remote/support/harness.hpp"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;
using test::bytes_of;
using test::pc_frame;

class BlockLinkTest : public ::testing::Test {
protected:
    void SetUp() override { link.start(); }

    [[nodiscard]] LinkDownReason failure_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const LinkDown& e) {
            return e.reason();
        }
        ADD_FAILURE() << "no LinkDown";
        return LinkDownReason::closed;
    }

    test::Harness h;
    BlockLink link{h.line, BlockLink::Options{}};
};

TEST_F(BlockLinkTest, EighthBlockCarriesSevenAndNinthZero) {
    for (const char seq : std::string("012345670")) h.peer.expect_raw(pc_frame(seq, 'A', "x")).send_raw({ACK});
    for (int i = 0; i < 9; ++i) link.send('A', "x");
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_TRUE(h.peer.done());
    EXPECT_EQ(link.stats().sent, 9u);
}

TEST_F(BlockLinkTest, NakMakesTheSenderRepeatTheSameFrame) {
    h.peer.expect_raw(pc_frame('0', 'A', "x")).send_raw({NAK}).expect_raw(pc_frame('0', 'A', "x")).send_raw({ACK});
    h.peer.expect_raw(pc_frame('1', 'B', ""));  // the next block moves on
    h.peer.send_raw({ACK});
    link.send('A', "x");
    link.send('B', "");
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_EQ(link.stats().sent_naks, 1u);
    EXPECT_EQ(link.stats().sent_retries, 1u);
}

TEST_F(BlockLinkTest, TenUnansweredAttemptsFailTheSend) {
    for (int i = 0; i < 10; ++i) h.peer.expect_raw(pc_frame('0', 'A', "x"));
    h.peer.idle_ticks(100'000);
    EXPECT_EQ(failure_of([&] { link.send('A', "x"); }), LinkDownReason::send_failed);
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_EQ(link.stats().sent_retries, 10u);
}

TEST_F(BlockLinkTest, JunkInsteadOfAnAckIsDrainedBeforeTheRepeat) {
    h.peer.expect_raw(pc_frame('0', 'A', "x")).send_raw(bytes_of("noise")).expect_raw(pc_frame('0', 'A', "x"));
    h.peer.send_raw({ACK});
    link.send('A', "x");
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_EQ(link.stats().sent_retries, 1u);
}

TEST_F(BlockLinkTest, ReceivesA4096ByteBlockAtItsLimit) {
    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    h.peer.send('D', data);
    const auto message = link.receive(4096, true);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, 'D');
    EXPECT_EQ(message->data, data);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, RepeatIsAcknowledgedAgainButDeliveredOnce) {
    h.peer.send('A', "first").send_raw(pc_frame('0', 'A', "first")).expect_raw({ACK});
    h.peer.send_raw(pc_frame('1', 'B', "second")).expect_raw({ACK});
    EXPECT_EQ(link.receive(100, true)->text(), "first");
    EXPECT_EQ(link.receive(100, true)->text(), "second");
    EXPECT_EQ(link.stats().repeats, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, BadBlocksAreRejectedWithNakAndCounted) {
    Bytes bad_check = pc_frame('0', 'A', "abc");
    bad_check.back() ^= 0x01;
    Bytes bad_length = pc_frame('0', 'A', "abc");
    bad_length[2] = 0x09;
    bad_length.back() = static_cast<std::uint8_t>(bad_length.back() + 5);  // keep the check right
    h.peer.send_raw(pc_frame('3', 'A', "abc")).expect_raw({NAK});
    h.peer.send_raw(bad_check).expect_raw({NAK});
    h.peer.send_raw(bad_length).expect_raw({NAK});
    h.peer.send('A', "abc");
    EXPECT_EQ(link.receive(100, true)->text(), "abc");
    EXPECT_EQ(link.stats().seq_errors, 1u);
    EXPECT_EQ(link.stats().bcc_errors, 1u);
    EXPECT_EQ(link.stats().len_errors, 1u);
    EXPECT_EQ(link.stats().recv_naks, 3u);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, OverLongBlockIsAbandonedWithoutAnswer) {
    // If the code answered the first block, that byte would arrive as the reply to the second.
    h.peer.send_raw(pc_frame('0', 'A', "12345")).send('A', "1234");
    EXPECT_EQ(link.receive(4, true)->text(), "1234");
    EXPECT_EQ(link.stats().recv_retries, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, TenFailedAttemptsReturnNothingOrRaise) {
    Bytes bad = pc_frame('0', 'A', "abc");
    bad.back() ^= 0x01;
    for (int i = 0; i < 20; ++i) h.peer.send_raw(bad).expect_raw({NAK});
    h.peer.idle_ticks(100'000);
    EXPECT_FALSE(link.receive(100, false));
    EXPECT_EQ(link.stats().recv_retries, 10u);
    EXPECT_EQ(failure_of([&] { (void)link.receive(100, true); }), LinkDownReason::receive_failed);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, BlockStartWaitEndsOnlyAtTheLimitWhenOneIsSet) {
    BlockLink limited{h.line, BlockLink::Options{.start_wait_limit_ticks = 2000}};
    h.peer.idle_ticks(100'000);
    EXPECT_EQ(failure_of([&] { (void)limited.receive(100, true); }), LinkDownReason::no_reply);
}

TEST_F(BlockLinkTest, ClosedLineEndsTheWait) {
    h.peer.close();
    EXPECT_EQ(failure_of([&] { (void)link.receive(100, false); }), LinkDownReason::closed);
}

TEST_F(BlockLinkTest, LoneEnqRestartsTheAnsweringSide) {
    BlockLink answering{h.line, BlockLink::Options{.enq_restarts = true}};
    h.peer.send_raw({ENQ}).idle_ticks(100'000);
    EXPECT_EQ(failure_of([&] { (void)answering.receive(100, false); }), LinkDownReason::restart);
}

TEST_F(BlockLinkTest, EnqFollowedByMoreBytesIsNoRestart) {
    BlockLink answering{h.line, BlockLink::Options{.enq_restarts = true}};
    Bytes wire{ENQ, 'x'};
    const auto frame = pc_frame('0', 'A', "ok");
    wire.insert(wire.end(), frame.begin(), frame.end());
    h.peer.send_raw(wire).expect_raw({ACK});
    EXPECT_EQ(answering.receive(100, false)->text(), "ok");
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, CallingSideIgnoresEnq) {
    h.peer.send_raw({ENQ}).idle_ticks(300).send('A', "ok");
    EXPECT_EQ(link.receive(100, false)->text(), "ok");
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, IncomingRepeatWhileWaitingForAckIsAcknowledged) {
    // The peer missed our ACK of its block and sends it again instead of ACKing ours.
    h.peer.send('A', "mine");
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw(pc_frame('0', 'A', "mine")).expect_raw({ACK});
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw({ACK});
    EXPECT_EQ(link.receive(100, true)->text(), "mine");
    link.send('Y', "");
    EXPECT_EQ(link.stats().flushes, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, LongRepeatWhileWaitingForAckIsAcknowledgedToo) {
    const Bytes data(700, 'z');  // its length byte does not hold the whole count
    h.peer.send('D', data);
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw(pc_frame('0', 'D', data)).expect_raw({ACK});
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw({ACK});
    EXPECT_EQ(link.receive(1000, true)->data, data);
    link.send('Y', "");
    EXPECT_EQ(h.peer.failure(), "");
}

}  // namespace
}  // namespace cfyremote
