/*
 * Tests the block protocol by itself: numbering, acknowledgement, repeats, time limits and link
 * restarts. The scripted peer plays the other end of the line with raw frames, good or
 * deliberately damaged, while the test calls send() and receive() directly. Results show in three
 * places: the returned message or LinkDown reason, the statistics, and the peer's record of any
 * departure from its script. Several tests run the same exchange with the literal option on and
 * off, because the two modes treat ENQ, late copies and long blocks differently.
 */
#include "remote/block_link.h"

#include "remote/link_down.h"
#include "tests/remote/support/harness.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;
using test::bytes_of;
using test::pc_frame;

class BlockLinkTest : public ::testing::Test {
protected:
    void SetUp() override { link.start(); }

    // Runs the action and hands back the reason of the LinkDown it throws. Without a throw the
    // test is marked as failed, and closed is returned merely because a value is needed; other
    // exceptions pass through.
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
    // Block numbers run from '0' to '7' and wrap, so the ninth block carries '0' again.
    for (const char seq : std::string("012345670")) h.peer.expect_raw(pc_frame(seq, 'A', "x")).send_raw({ACK});
    for (int i = 0; i < 9; ++i) link.send('A', "x");
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_TRUE(h.peer.done());
    EXPECT_EQ(link.stats().sent, 9u);
}

TEST_F(BlockLinkTest, NakMakesTheSenderRepeatTheSameFrame) {
    // The repeat keeps the number '0'; only an ACK moves the sender on to '1'.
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
    // Ten frames go out but ten retries are counted, since the last failed attempt counts although
    // no frame follows it.
    EXPECT_EQ(link.stats().sent_retries, 10u);
}

TEST_F(BlockLinkTest, JunkInsteadOfAnAckIsDrainedBeforeTheRepeat) {
    // Five stray bytes stand where one answer is due. If the rest stayed on the line, the next of
    // them would be read as the answer to the repeated frame.
    h.peer.expect_raw(pc_frame('0', 'A', "x")).send_raw(bytes_of("noise")).expect_raw(pc_frame('0', 'A', "x"));
    h.peer.send_raw({ACK});
    link.send('A', "x");
    EXPECT_EQ(h.peer.failure(), "");
    EXPECT_EQ(link.stats().sent_retries, 1u);
}

TEST_F(BlockLinkTest, ReceivesA4096ByteBlockAtItsLimit) {
    // The pattern runs through every byte value 16 times, so control codes such as ACK, NAK and
    // ENQ occur inside the data and must pass as data.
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
    // The repeated frame is met during the second receive(), which acknowledges it, drops it and
    // goes on to "second".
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
    // The right value is 4, one more than the three data bytes. Writing 9 adds 5 to the sum, so
    // the check byte grows by 5 too and the length is the only error left.
    bad_length[2] = 0x09;
    bad_length.back() = static_cast<std::uint8_t>(bad_length.back() + 5);  // keep the check right
    // Number '3' comes where '0' is due. None of the three rejected frames moves the expected
    // number, so the good block can still be the first.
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
    // The limit of 4 fits "1234" exactly, and the block before it is one byte too long.
    EXPECT_EQ(link.receive(4, true)->text(), "1234");
    EXPECT_EQ(link.stats().recv_retries, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

TEST_F(BlockLinkTest, TenFailedAttemptsReturnNothingOrRaise) {
    Bytes bad = pc_frame('0', 'A', "abc");
    bad.back() ^= 0x01;
    // Ten bad blocks for each of the two calls below. The second argument of receive() decides
    // what ten failures mean: an empty result with false, a LinkDown with true.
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
    // The limit has its own reason, no_reply, distinct from the receive_failed of ten bad blocks.
    EXPECT_EQ(failure_of([&] { (void)limited.receive(100, true); }), LinkDownReason::no_reply);
}

TEST_F(BlockLinkTest, ClosedLineEndsTheWait) {
    h.peer.close();
    // Even with false as second argument a closed line raises; that argument only softens failed
    // attempts.
    EXPECT_EQ(failure_of([&] { (void)link.receive(100, false); }), LinkDownReason::closed);
}

TEST_F(BlockLinkTest, IncomingRepeatWhileWaitingForAckIsAcknowledged) {
    // The peer missed our ACK of its block and sends it again instead of ACKing ours.
    h.peer.send('A', "mine");
    // Both frames carry '0' because each direction counts its own blocks. After acknowledging the
    // copy, the link sends its own block again.
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw(pc_frame('0', 'A', "mine")).expect_raw({ACK});
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw({ACK});
    EXPECT_EQ(link.receive(100, true)->text(), "mine");
    link.send('Y', "");
    EXPECT_EQ(link.stats().flushes, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

// After a stall a late copy of the peer's block comes with the peer's answer to ours and
// its next block straight behind it: ours takes the answer and the block; as written the
// rest of the line is read until it falls silent, and both are lost with it.
TEST(BlockLinkLateCopy, TheAnswerAndTheNextBlockBehindALateCopyAreKept) {
    for (const bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "as written" : "ours");
        test::Harness h;
        BlockLink link{h.line, BlockLink::Options{.literal = literal}};
        link.start();
        h.peer.send('A', "mine");
        // Everything arrives in one burst: the copy of block '0', the ACK for our 'Y', and block
        // '1'.
        Bytes late = pc_frame('0', 'A', "mine");
        late.push_back(ACK);
        const Bytes next = pc_frame('1', 'B', "next");
        late.insert(late.end(), next.begin(), next.end());
        h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw(late).expect_raw({ACK});
        // As written, the ACK was lost with the rest of the burst, so the 'Y' goes out a second
        // time and needs a new answer.
        if (literal) h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw({ACK});
        EXPECT_EQ(link.receive(100, true)->text(), "mine");
        link.send('Y', "");
        EXPECT_EQ(link.stats().sent_retries, literal ? 1u : 0u);
        if (!literal) {
            // The next block is already waiting on the line, so the peer has only its
            // acknowledgement left to expect.
            h.peer.expect_raw({ACK});
            EXPECT_EQ(link.receive(100, true)->text(), "next");
        }
        EXPECT_EQ(h.peer.failure(), "");
    }
}

// An ENQ in the wait for a block start, then a good block. Ours restarts only on a lone
// ENQ at the answering side; as written, every ENQ there restarts, on either side.
struct EnqCase {
    // The field answering becomes the enq_restarts option, and followed_by_junk puts an 'x' right
    // behind the ENQ; restarts is the expected outcome.
    const char* name;
    bool answering;
    bool followed_by_junk;
    bool literal;
    bool restarts;
};
// Test names say the case, not its bytes.
void PrintTo(const EnqCase& c, std::ostream* os) { *os << c.name; }

class EnqInBlockStartWait : public BlockLinkTest, public ::testing::WithParamInterface<EnqCase> {};

TEST_P(EnqInBlockStartWait, RestartsTheLinkOrIsPassedOver) {
    const EnqCase& c = GetParam();
    // Uses the same line as the fixture's own link, which stays idle in this test.
    BlockLink side{h.line, BlockLink::Options{.enq_restarts = c.answering, .literal = c.literal}};
    Bytes wire{ENQ};
    if (c.followed_by_junk) wire.push_back('x');
    // The silence after the bytes is what makes an ENQ a lone one.
    h.peer.send_raw(wire).idle_ticks(300);
    if (c.restarts) {
        h.peer.idle_ticks(100'000);
        // A restart is raised although the second argument is false.
        EXPECT_EQ(failure_of([&] { (void)side.receive(100, false); }), LinkDownReason::restart);
        return;
    }
    h.peer.send('A', "ok");
    EXPECT_EQ(side.receive(100, false)->text(), "ok");
    EXPECT_EQ(h.peer.failure(), "");
}

INSTANTIATE_TEST_SUITE_P(OursAndAsWritten, EnqInBlockStartWait,
                         ::testing::Values(EnqCase{"answering_lone", true, false, false, true},
                                           EnqCase{"answering_with_junk", true, true, false, false},
                                           EnqCase{"calling_lone", false, false, false, false},
                                           EnqCase{"literal_answering_with_junk", true, true, true, true},
                                           EnqCase{"literal_calling_lone", false, false, true, true},
                                           EnqCase{"literal_calling_with_junk", false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same ENQ in two modes: ours takes it as a new call, while the literal link repeats its frame
// as after any wrong answer, even with enq_restarts set. Each part has its own harness, so that
// neither script disturbs the other.
TEST_F(BlockLinkTest, EnqInPlaceOfAnAckRestartsOursButIsABadAnswerAsWritten) {
    BlockLink ours{h.line, BlockLink::Options{.enq_restarts = true}};
    h.peer.expect_raw(pc_frame('0', 'A', "x")).send_raw({ENQ}).idle_ticks(100'000);
    EXPECT_EQ(failure_of([&] { ours.send('A', "x"); }), LinkDownReason::restart);

    test::Harness h2;
    BlockLink literal{h2.line, BlockLink::Options{.enq_restarts = true, .literal = true}};
    h2.peer.expect_raw(pc_frame('0', 'A', "x")).send_raw({ENQ}).expect_raw(pc_frame('0', 'A', "x")).send_raw({ACK});
    literal.send('A', "x");
    EXPECT_EQ(h2.peer.failure(), "");
    EXPECT_EQ(literal.stats().sent_retries, 1u);
}

TEST_F(BlockLinkTest, AsWrittenTheBlockStartWaitHasNoLimit) {
    // The same 2000 ticks as in the test of the limit above, but here the block is still accepted
    // after 100 000.
    BlockLink literal{h.line, BlockLink::Options{.start_wait_limit_ticks = 2000, .literal = true}};
    h.peer.idle_ticks(100'000).send('A', "late");
    EXPECT_EQ(literal.receive(100, true)->text(), "late");
    EXPECT_EQ(h.peer.failure(), "");
}

// The other side repeats a block whose ACK it missed while we wait for the ACK of ours.
// The counter of its bytes runs down from the length byte, which holds the count modulo
// 256: ours compares it so, as written it must reach 0 exactly.
struct RepeatCase {
    // Counts the data only; the length covers one byte more. So 254 gives 255, which fits in the
    // length byte, 255 gives 256, which leaves 0, and 700 gives 701, which leaves 189.
    std::size_t bytes;
    bool literal;
    bool acknowledged;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << (c.literal ? "literal " : "ours ") << c.bytes; }

class RepeatWhileWaitingForAck : public BlockLinkTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatWhileWaitingForAck, IsAcknowledgedAgainWhenItsCountIsWhole) {
    const RepeatCase& c = GetParam();
    BlockLink side{h.line, BlockLink::Options{.literal = c.literal}};
    const Bytes data(c.bytes, 'z');
    h.peer.send('D', data);
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw(pc_frame('0', 'D', data));
    // Where no acknowledgement is due the script leaves it out, so an ACK sent anyway would break
    // the script.
    if (c.acknowledged) h.peer.expect_raw({ACK});
    h.peer.expect_raw(pc_frame('0', 'Y', "")).send_raw({ACK});
    EXPECT_EQ(side.receive(1000, true)->data, data);
    side.send('Y', "");
    // One flush is counted in either case, whether or not the copy was acknowledged.
    EXPECT_EQ(side.stats().flushes, 1u);
    EXPECT_EQ(h.peer.failure(), "");
}

// The literal rows change their outcome between 254 and 255, where the count no longer fits in one
// byte; ours acknowledges all three sizes.
INSTANTIATE_TEST_SUITE_P(OursAndAsWritten, RepeatWhileWaitingForAck,
                         ::testing::Values(RepeatCase{254, false, true}, RepeatCase{255, false, true},
                                           RepeatCase{700, false, true}, RepeatCase{254, true, true},
                                           RepeatCase{255, true, false}, RepeatCase{700, true, false}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must differ within the suite.
                             return std::string(info.param.literal ? "literal_" : "ours_") +
                                    std::to_string(info.param.bytes);
                         });

}  // namespace
}  // namespace cfyremote
