#include "link/msg.h"

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "link/block_confirm.h"
#include "link/comport.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "screens/modem_connection.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"

namespace cfy::link {
namespace {

using test::Bytes;
using test::bytes_of;
using test::wire_block;

constexpr std::int64_t k_ack_wait_ms = 10990;  // 200 ticks
constexpr std::int64_t k_silence_ms = 1099;    // 20 ticks

class BlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.open_port();
        link_reset_sequence();
    }

    // Receives one block with the given limit; the data land in `data`.
    int receive(int limit, Bytes& data, bool raise = false) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(limit) + 1, 0xEE);
        int count = limit;
        const int type = blkrecv(buffer, count, raise);
        if (type >= 0) {
            EXPECT_EQ(buffer[static_cast<std::size_t>(count)], 0) << "data are followed by a 0 byte";
            data.assign(buffer.begin(), buffer.begin() + count);
        }
        return type;
    }

    void deliver(const Bytes& bytes, std::int64_t after_ms = 0) { env.line->deliver(bytes, env.now_ms() + after_ms); }
    // A line that has carried enough without a fault to take long blocks at their first copy.
    static void prove_line_clean() { msg_state().health.clean(static_cast<std::size_t>(k_proving_bytes)); }

    test::LinkEnvironment env;
    diag::BlockStats& stats = diag::block_stats();
};

// ---- framing

TEST_F(BlockTest, EmptyBlockHasLengthOneAndItsCheck) {
    auto peer = test::make_fake_peer(env);
    blksend('9', {});
    const Bytes expected{0x02, 0x30, 0x01, '9', 0x03, static_cast<std::uint8_t>(0x30 + 0x01 + '9')};
    EXPECT_EQ(env.line->sent(), expected);
}

TEST_F(BlockTest, ControlBytesInDataAreEscapedAndSummedUnescaped) {
    auto peer = test::make_fake_peer(env);
    blksend('D', Bytes{0x1B});
    // 0x1B goes out as 1B 3A and counts in the check as 0x1B.
    EXPECT_EQ(env.line->sent(), (Bytes{0x02, 0x30, 0x02, 'D', 0x1B, 0x3A, 0x03, 0x91}));

    env.line->clear_sent();
    blksend('D', Bytes{0x02, 0x03, 0x06, 0x15, 0x41});
    const Bytes escaped{
        0x02, 0x31, 0x06, 'D',  0x1B,
        0x23, 0x1B, 0x22, 0x1B, 0x27,
        0x1B, 0x34, 0x41, 0x03, static_cast<std::uint8_t>(0x31 + 0x06 + 'D' + 0x02 + 0x03 + 0x06 + 0x15 + 0x41)};
    EXPECT_EQ(env.line->sent(), escaped);
    // Sequence, length and check are raw: a length of 6 goes out as 0x06, not escaped.
}

TEST_F(BlockTest, LengthByteCarriesTheCountModulo256) {
    struct Case {
        std::size_t size;
        std::uint8_t length_byte;
    };
    for (const Case c : {Case{0, 0x01}, Case{254, 0xFF}, Case{255, 0x00}, Case{4096, 0x01}}) {
        SCOPED_TRACE(c.size);
        env.line->clear_sent();
        auto peer = test::make_fake_peer(env);
        peer->recv_seq = msg_state().send_seq == 0x30 ? 0x37 : msg_state().send_seq - 1;
        blksend('D', Bytes(c.size, 'a'));
        ASSERT_GE(env.line->sent().size(), 3u);
        EXPECT_EQ(env.line->sent()[2], c.length_byte);
        ASSERT_EQ(peer->delivered.size(), 1u);
        EXPECT_EQ(peer->delivered[0].data.size(), c.size);
    }
}

TEST_F(BlockTest, BlockIsWrittenInOneWrite) {
    auto peer = test::make_fake_peer(env);
    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    blksend('D', data);
    EXPECT_EQ(env.line->writes, 1);
    ASSERT_EQ(peer->delivered.size(), 1u);
    EXPECT_EQ(peer->delivered[0].data, data);
}

// A block may arrive in any number of pieces: an escape, the ETX and the check byte can
// each be the last byte of one read.
// A caller with no room (a negative count, or a buffer without space for the 0 byte) is
// never handed a block, not even an empty one, and nothing is written into its buffer.
TEST_F(BlockTest, NoRoomMeansNoBlockEvenAnEmptyOne) {
    for (std::size_t size : {std::size_t{0}, std::size_t{4}}) {
        SCOPED_TRACE(size);
        link_reset_sequence();
        deliver(wire_block('0', 'Y', {}));
        std::vector<std::uint8_t> buffer(size, 0xEE);
        int count = size == 0 ? 10 : -1;
        EXPECT_LT(blkrecv(buffer, count, false), 0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST_F(BlockTest, BlockSplitAnywhereBetweenReadsIsReassembled) {
    const Bytes data{'a', 0x1B, 0x03, 'b', 0x02, 0x15, 0x06, 'c'};
    const Bytes wire = wire_block('0', 'D', data);
    for (std::size_t split = 1; split < wire.size(); ++split) {
        SCOPED_TRACE(split);
        link_reset_sequence();
        env.line->clear_sent();
        deliver(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(split)));
        deliver(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(split), wire.end()), 5);
        Bytes got;
        EXPECT_EQ(receive(16, got), 'D');
        EXPECT_EQ(got, data);
        EXPECT_EQ(env.line->sent(), Bytes{k_ack});
    }
}

// A block that trickles in (a byte a millisecond) is read in batches, not a read per
// byte, and is acknowledged the moment its check byte is in, whatever its size: the
// length byte tells where below the limit it may end (its count modulo 256), so no wait
// for a batch runs past that.
TEST_F(BlockTest, SlowBlockIsReadInBatchesAndAcknowledgedPromptly) {
    prove_line_clean();
    for (const std::size_t size : {4096, 4000, 1000, 511, 300}) {
        SCOPED_TRACE(size);
        link_reset_sequence();
        env.line->reads = 0;
        Bytes data(size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
        const Bytes wire = wire_block('0', 'D', data);
        const std::int64_t start = env.now_ms();
        env.line->deliver(wire, start, 1);
        const std::int64_t last_byte_at = start + static_cast<std::int64_t>(wire.size()) - 1;
        std::int64_t ack_at = -1;
        env.line->on_sent = [&](std::span<const std::uint8_t>) { ack_at = env.now_ms(); };
        Bytes got;
        EXPECT_EQ(receive(4096, got), 'D');
        env.line->on_sent = nullptr;
        EXPECT_EQ(got, data);
        // A block ends at its limit at once, short of it within a millisecond.
        EXPECT_GE(ack_at, last_byte_at);
        EXPECT_LE(ack_at, last_byte_at + (size == 4096 ? 0 : 1));
        EXPECT_LT(env.line->reads, static_cast<int>(k_pace_min_bytes + wire.size() / 8));
    }
}

// A receiver that takes as long with each read as the line takes to bring a byte would
// otherwise chase the line a byte or two at a time: it sleeps while the next batch comes.
TEST_F(BlockTest, ABlockThatComesAsFastAsItIsReadIsStillReadInBatches) {
    prove_line_clean();
    env.line->read_cost_ms = 1;
    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes wire = wire_block('0', 'D', data);
    env.line->deliver(wire, env.now_ms(), 1);
    Bytes got;
    EXPECT_EQ(receive(4096, got), 'D');
    EXPECT_EQ(got, data);
    EXPECT_LT(env.line->reads, static_cast<int>(wire.size() / 16));
}

TEST_F(BlockTest, BigBlockIsAcceptedWhateverItsLengthByte) {
    prove_line_clean();
    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    deliver(wire_block('0', 'D', data));
    Bytes got;
    EXPECT_EQ(receive(4096, got), 'D');
    EXPECT_EQ(got, data);
    EXPECT_EQ(env.line->sent(), Bytes{0x06});
    EXPECT_EQ(msg_state().recv_seq, '0');
}

TEST_F(BlockTest, SequenceRunsZeroToSevenThenZero) {
    auto peer = test::make_fake_peer(env);
    for (int i = 0; i < 9; ++i) blksend('D', bytes_of("x"));
    ASSERT_EQ(peer->frames.size(), 9u);
    EXPECT_EQ(peer->frames[0].seq, '0');
    EXPECT_EQ(peer->frames[7].seq, '7');
    EXPECT_EQ(peer->frames[8].seq, '0');
    EXPECT_EQ(stats.sent, 9);
    EXPECT_EQ(stats.sent_retries, 0);
}

TEST_F(BlockTest, MessagesTakeTheirTypeFromTheFirstByte) {
    auto peer = test::make_fake_peer(env);
    msgsend(bytes_of("9"));
    msgsend(Bytes{0xC1, 'x'});
    ASSERT_EQ(peer->delivered.size(), 2u);
    EXPECT_EQ(peer->delivered[0].type, '9');
    EXPECT_TRUE(peer->delivered[0].data.empty());
    EXPECT_EQ(peer->delivered[1].type, 0xC1);
    EXPECT_EQ(peer->delivered[1].data, bytes_of("x"));

    deliver(wire_block('0', 'Y', bytes_of("1234567")));
    deliver(wire_block('1', 'Y', bytes_of("12345678")), 10);
    deliver(wire_block('1', 'Y', bytes_of("ok")), 20000);
    deliver(wire_block('1', 'Y', bytes_of("ok")), 20010);  // the copy that confirms it
    std::vector<std::uint8_t> buffer(8);
    EXPECT_EQ(msgrecv(buffer, false), 'Y');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), "1234567");
    // Eight bytes do not fit with their 0 byte: dropped, and the next block is taken (as
    // the line has just failed a block, once a second copy agrees).
    EXPECT_EQ(msgrecv(buffer, false), 'Y');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), "ok");
}

TEST_F(BlockTest, ErrorMessagesCarryCodeSeverityAndText) {
    auto peer = test::make_fake_peer(env);
    send_error(106);
    send_error(999);
    ASSERT_EQ(peer->delivered.size(), 2u);
    const Bytes timeout = peer->delivered[0].data;
    EXPECT_EQ(peer->delivered[0].type, 'E');
    ASSERT_EQ(timeout.size(), 56u);
    EXPECT_EQ(Bytes(timeout.begin(), timeout.begin() + 3), (Bytes{0x00, 0x6A, 'F'}));
    EXPECT_EQ(std::string(timeout.begin() + 3, timeout.end()), "Timeout - Communication Link or Remote Program Failed");
    Bytes unknown{0x03, 0xE7, 'S'};
    const Bytes text = bytes_of("Internal Error");
    unknown.insert(unknown.end(), text.begin(), text.end());
    EXPECT_EQ(peer->delivered[1].data, unknown);
}

// ---- acknowledgement and retries

TEST_F(BlockTest, LostAckMeansTheSameBlockAgainAcceptedOnce) {
    auto peer = test::make_fake_peer(env);
    peer->lose_acks = 1;
    const std::int64_t start = env.now_ms();
    blksend('D', bytes_of("hello"));
    ASSERT_EQ(peer->frames.size(), 2u);
    EXPECT_EQ(peer->frames[0].seq, '0');
    EXPECT_EQ(peer->frames[1].seq, '0');
    EXPECT_EQ(peer->delivered.size(), 1u);
    EXPECT_EQ(peer->repeats_seen, 1);
    EXPECT_EQ(stats.sent, 1);
    EXPECT_EQ(stats.sent_retries, 1);
    EXPECT_EQ(stats.sent_naks, 0);
    EXPECT_GE(env.now_ms() - start, k_ack_wait_ms + k_silence_ms);
    EXPECT_EQ(msg_state().send_seq, '1');
}

TEST_F(BlockTest, RepeatedBlockIsAcknowledgedButNotDeliveredTwice) {
    deliver(wire_block('0', 'D', bytes_of("first")));
    deliver(wire_block('0', 'D', bytes_of("first")), 100);
    deliver(wire_block('1', 'D', bytes_of("second")), 200);
    deliver(wire_block('1', 'D', bytes_of("second")), 300);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    EXPECT_EQ(got, bytes_of("first"));
    EXPECT_EQ(receive(100, got), 'D');
    EXPECT_EQ(got, bytes_of("second"));
    // The lost ACK was a fault of the line: the next block is taken once confirmed.
    EXPECT_EQ(env.line->sent(), (Bytes{0x06, 0x06, 0x15, 0x06}));
    EXPECT_EQ(stats.received, 2);
    EXPECT_EQ(stats.repeats, 1);
    EXPECT_EQ(stats.recv_retries, 2);
    EXPECT_EQ(stats.recv_naks, 1);
}

TEST_F(BlockTest, NakCountsAndSendsAgain) {
    auto peer = test::make_fake_peer(env);
    peer->nak_blocks = 2;
    blksend('D', bytes_of("x"));
    EXPECT_EQ(peer->frames.size(), 3u);
    EXPECT_EQ(stats.sent_naks, 2);
    EXPECT_EQ(stats.sent_retries, 2);
}

TEST_F(BlockTest, WrongSequenceIsNakedAndCounted) {
    deliver(wire_block('5', 'D', bytes_of("stale")));
    deliver(wire_block('0', 'D', bytes_of("good")), 100);
    deliver(wire_block('0', 'D', bytes_of("good")), 200);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    EXPECT_EQ(got, bytes_of("good"));
    EXPECT_EQ(env.line->sent(), (Bytes{0x15, 0x15, 0x06}));  // the stale one, then a confirmation
    EXPECT_EQ(stats.seq_errors, 1);
    EXPECT_EQ(stats.len_errors, 0);
    EXPECT_EQ(stats.bcc_errors, 0);
    EXPECT_EQ(stats.recv_naks, 2);
    EXPECT_EQ(stats.recv_retries, 2);
}

TEST_F(BlockTest, RejectedBlocksCountEachFaultIndependently) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int len, seq, bcc;
    };
    const Case cases[] = {
        {"check off by one", [](Bytes& b) { ++b.back(); }, 0, 0, 1},
        {"length wrong, check matching",
         [](Bytes& b) {
             ++b[2];
             ++b.back();
         },
         1, 0, 0},
        {"length and check wrong", [](Bytes& b) { ++b[2]; }, 1, 0, 1},
        {"damaged repeat of the last block", [](Bytes& b) { b[1] = '7'; }, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diag::block_stats() = {};
        link_reset_sequence();
        env.line->clear_sent();
        Bytes bad = wire_block('0', 'D', bytes_of("data"));
        c.damage(bad);
        deliver(bad);
        deliver(wire_block('0', 'D', bytes_of("data")), 100);
        deliver(wire_block('0', 'D', bytes_of("data")), 200);
        Bytes got;
        EXPECT_EQ(receive(100, got), 'D');
        EXPECT_EQ(env.line->sent(), (Bytes{0x15, 0x15, 0x06}));
        EXPECT_EQ(stats.len_errors, c.len);
        EXPECT_EQ(stats.seq_errors, c.seq);
        EXPECT_EQ(stats.bcc_errors, c.bcc);
        EXPECT_EQ(stats.recv_naks, 2);
    }
}

TEST_F(BlockTest, RejectionsAreTracedWithWhatCameAndWhatWasExpected) {
    test::TraceCapture trace;
    Bytes bad = wire_block('5', 'D', bytes_of("data"));
    const int check = bad.back();
    ++bad[2];  // the length byte now says 5 data bytes; the check no longer matches
    deliver(bad);
    deliver(wire_block('0', 'D', bytes_of("data")), 100);
    deliver(wire_block('0', 'D', bytes_of("data")), 200);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    const std::string text = trace.finish();
    EXPECT_NE(text.find("LEN Error Got 6, Expect 5"), std::string::npos) << text;
    EXPECT_NE(text.find(cformat("BCC Error Got %02x Expect %02x", {check, (check + 1) & 0xFF})), std::string::npos)
        << text;
    EXPECT_NE(text.find("SEQ Error Got 35 Expect 30"), std::string::npos) << text;
}

TEST_F(BlockTest, OverlongBlockIsDroppedWithoutAnswer) {
    deliver(wire_block('0', 'D', Bytes(11, 'A')));
    deliver(wire_block('0', 'D', Bytes(10, 'B')), 100);
    deliver(wire_block('0', 'D', Bytes(10, 'B')), 200);
    Bytes got;
    EXPECT_EQ(receive(10, got), 'D');
    EXPECT_EQ(got, Bytes(10, 'B'));
    EXPECT_EQ(env.line->sent(), (Bytes{0x15, 0x06}));  // no NAK for the long one; one to confirm the next
    EXPECT_EQ(stats.recv_retries, 2);
    EXPECT_EQ(stats.recv_naks, 1);
}

// A block that breaks off, or whose start was lost, leaves its sender waiting for an
// answer: once the line has been silent for a byte's time-out the receiver answers NAK,
// so the block comes again at once instead of after the sender's 200 ticks.
TEST_F(BlockTest, ABlockThatBreaksOffOrLostItsStartIsRefusedOnceTheLineFallsSilent) {
    // A block that broke off in its middle met a silence, no damage: the next whole copy
    // is taken at once. One that lost its end or its start was damaged: it is confirmed.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        Bytes answers;
    };
    const Case cases[] = {
        {"broken off inside", [](Bytes& b) { b.resize(6); }, {0x15, 0x06}},
        {"the ETX lost", [](Bytes& b) { b.erase(b.end() - 2); }, {0x15, 0x15, 0x06}},
        {"the check lost", [](Bytes& b) { b.pop_back(); }, {0x15, 0x15, 0x06}},
        {"the STX lost", [](Bytes& b) { b.erase(b.begin()); }, {0x15, 0x15, 0x06}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diag::block_stats() = {};
        msg_state().health = {};
        link_reset_sequence();
        env.line->clear_sent();
        const Bytes good = wire_block('0', 'D', bytes_of("abcdef"));
        Bytes bad = good;
        c.damage(bad);
        deliver(bad);
        const std::int64_t start = env.now_ms();
        env.line->on_sent = [&](std::span<const std::uint8_t> sent) {
            if (sent.size() == 1 && sent[0] == 0x15) deliver(good);
        };
        Bytes got;
        EXPECT_EQ(receive(100, got), 'D');
        env.line->on_sent = nullptr;
        EXPECT_EQ(got, bytes_of("abcdef"));
        EXPECT_EQ(env.line->sent(), c.answers);
        EXPECT_LT(env.now_ms() - start, 2 * k_silence_ms + 100) << "answered after the line fell silent";
        EXPECT_EQ(stats.recv_naks, static_cast<unsigned>(c.answers.size() - 1));
    }
}

// ---- confirmation on a noisy line

TEST_F(BlockTest, AfterAFaultABlockIsDeliveredOnlyOnceTwoCopiesAgree) {
    Bytes wrong = bytes_of("dawn");
    wrong[1] ^= 0x10;  // what a damage that the sum missed would leave
    Bytes bad = wire_block('0', 'D', bytes_of("dawn"));
    ++bad.back();
    deliver(bad);
    deliver(wire_block('0', 'D', wrong), 100);
    deliver(wire_block('0', 'D', bytes_of("dawn")), 200);
    deliver(wire_block('0', 'D', bytes_of("dawn")), 300);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    EXPECT_EQ(got, bytes_of("dawn"));
    EXPECT_EQ(env.line->sent(), (Bytes{0x15, 0x15, 0x15, 0x06}));
    EXPECT_EQ(stats.recv_naks, 3);
    EXPECT_EQ(stats.bcc_errors, 1) << "a copy asked for again is no error";
    EXPECT_EQ(msg_state().recv_seq, '0');
}

// A sender with its ten tries for one block, as a Macintosh has them: it sends its copies
// in turn as the line delivered them ('C' whole, 'N' one data byte damaged, a different
// one each time, 'V' two bytes damaged in a way the sum misses, 'S' one data byte lost,
// 'B' broken off after its first half, '-' lost whole), the next one on each NAK or, after a lost one, when its wait
// for the answer has run out, and gives up after the tenth (or after its last copy).
class TenTrySender {
public:
    TenTrySender(test::LinkEnvironment& env, std::string copies) : m_env(env), m_copies(std::move(copies)) {
        env.line->on_sent = [this](std::span<const std::uint8_t> bytes) {
            for (const std::uint8_t b : bytes) answered(b);
        };
        send(1, env.now_ms());
    }
    static Bytes data() {
        Bytes d(64);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>('a' + i % 26);
        return d;
    }
    int acked_at = 0;  // the try that was answered with ACK

private:
    Bytes copy(int at) const {
        Bytes d = data();
        if (m_copies[at - 1] == 'V') {  // the sum stays
            d[40] += 0x10;
            d[50] -= 0x10;
        }
        Bytes wire = wire_block('0', 'D', d);
        const auto at_data = static_cast<std::ptrdiff_t>(4 + at);  // after STX, sequence, length, type
        if (m_copies[at - 1] == 'N') wire[static_cast<std::size_t>(at_data)] ^= 0x01;
        if (m_copies[at - 1] == 'S') wire.erase(wire.begin() + at_data);
        if (m_copies[at - 1] == 'B') wire.resize(wire.size() / 2);
        return wire;
    }
    void send(int at, std::int64_t when_ms) {
        for (; at <= static_cast<int>(m_copies.size()) && m_copies[at - 1] == '-'; ++at) when_ms += k_ack_wait_ms + 100;
        if (at > static_cast<int>(m_copies.size())) return;
        m_try = at;
        m_env.line->deliver(copy(at), when_ms + 5);
    }
    void answered(std::uint8_t b) {
        if (b == 0x06 && acked_at == 0) acked_at = m_try;
        if (b == 0x15 && acked_at == 0) send(m_try + 1, m_env.now_ms());
    }
    test::LinkEnvironment& m_env;
    std::string m_copies;
    int m_try = 0;
};

struct LastTriesCase {
    const char* copies;
    int acked_at;  // 0: the sender gives up, nothing is delivered
};
void PrintTo(const LastTriesCase& c, std::ostream* os) { *os << c.copies; }

class SendersLastTries : public BlockTest, public ::testing::WithParamInterface<LastTriesCase> {};

// Every copy asked for uses one of the sender's tries: the copies read decide the block
// between them, damaged ones too, and in the sender's last tries a lone whole copy is
// taken rather than make the sender give up, unless the line damaged other copies of the
// block; a copy that passed the sum damaged is outvoted, and two whole copies that differ
// are never taken.
TEST_P(SendersLastTries, TheCopiesDecideTheBlockAndAGoodOneIsTakenBeforeTheSenderGivesUp) {
    const LastTriesCase& c = GetParam();
    line_fault_found();
    TenTrySender sender(env, c.copies);
    Bytes got;
    const int type = receive(100, got);
    EXPECT_EQ(sender.acked_at, c.acked_at);
    if (c.acked_at == 0) {
        EXPECT_EQ(type, -1);
    } else {
        ASSERT_EQ(type, 'D');
        EXPECT_EQ(got, TenTrySender::data());
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, SendersLastTries,
                         ::testing::Values(LastTriesCase{"CC", 2},          // two copies agree
                                           LastTriesCase{"NNN", 3},         // put together from damaged copies
                                           LastTriesCase{"CNNNNNNNNN", 3},  // a whole copy that damaged ones back
                                           LastTriesCase{"VNN", 3},         // the one damaged past the sum is outvoted
                                           LastTriesCase{"--NNNNNCNN", 5},  // copies lost whole are tries too
                                           LastTriesCase{"--------C-", 9},  // a lone whole copy in the last tries
                                           LastTriesCase{"SSNNN", 5},       // copies that lost a byte do not vote
                                           LastTriesCase{"SSSSSSSSC",
                                                         0},  // after damaged copies a lone one is not trusted
                                           LastTriesCase{"B-------C", 0},    // nor after one that broke off
                                           LastTriesCase{"VC--------", 0}),  // two whole copies that differ
                         [](const auto& info) {
                             std::string name = info.param.copies;
                             std::replace(name.begin(), name.end(), '-', 'L');
                             return name;
                         });

// Before a line has shown a fault nothing tells a long block damaged past the sum: a new
// line confirms long blocks until it has carried enough without a fault, and short ones,
// the requests and replies, go at their first copy from the start.
TEST_F(BlockTest, ANewLineConfirmsLongBlocksUntilItHasProvedClean) {
    const Bytes long_block(k_unproven_line_block_bytes + 1, 'a');
    const Bytes short_block(k_unproven_line_block_bytes, 'b');
    deliver(wire_block('0', 'D', short_block));
    deliver(wire_block('1', 'D', long_block), 100);
    deliver(wire_block('1', 'D', long_block), 200);
    Bytes got;
    EXPECT_EQ(receive(1000, got), 'D');
    EXPECT_EQ(got, short_block);
    EXPECT_EQ(receive(1000, got), 'D');
    EXPECT_EQ(got, long_block);
    EXPECT_EQ(env.line->sent(), (Bytes{0x06, 0x15, 0x06}));
    EXPECT_FALSE(line_noisy()) << "a confirmation is no fault";

    env.line->clear_sent();
    prove_line_clean();
    deliver(wire_block('2', 'D', long_block));
    EXPECT_EQ(receive(1000, got), 'D');
    EXPECT_EQ(env.line->sent(), Bytes{0x06});
}

TEST_F(BlockTest, TheLineCountsAsCleanAgainAfterAWindowOfBlocksWithoutFault) {
    auto peer = test::make_fake_peer(env);
    peer->nak_blocks = 1;
    blksend('Y', {});
    EXPECT_TRUE(line_noisy());
    const long faults = line_faults();
    int asked_again = 0;
    for (int i = 0; i <= k_clean_blocks_window; ++i) {
        const int naks_before = peer->naks_from_program;
        peer->send_block('D', bytes_of("block " + std::to_string(i)));
        Bytes got;
        ASSERT_EQ(receive(100, got), 'D');
        EXPECT_EQ(got, bytes_of("block " + std::to_string(i)));
        asked_again += peer->naks_from_program - naks_before;
    }
    EXPECT_EQ(asked_again, k_clean_blocks_window) << "each block asked for once more until the line was clean";
    EXPECT_FALSE(line_noisy());
    EXPECT_EQ(line_faults(), faults);
}

// ---- a dead line

TEST_F(BlockTest, DeadLineEndsSendingAfterTenTriesOrTwoWhileQuitting) {
    struct Case {
        LinkState link_state;
        int tries;
    };
    for (const Case c : {Case{k_online, 10}, Case{k_quitting, 2}}) {
        SCOPED_TRACE(c.tries);
        diag::block_stats() = {};
        env.line->clear_sent();
        link_status().link_State = c.link_state;
        const std::int64_t start = env.now_ms();
        auto signal = test::run_caught([] { blksend('D', bytes_of("x")); });
        ASSERT_TRUE(signal);
        EXPECT_EQ(signal->value.number(), 3);
        EXPECT_STREQ(signal->module, "msg");
        EXPECT_EQ(signal->line, 143);
        EXPECT_EQ(diag::error_state().errorNo, 106);
        EXPECT_EQ(stats.sent, 1);
        EXPECT_EQ(stats.sent_retries, c.tries);
        test::WireReader reader;
        int frames = 0;
        reader.on_frame = [&](const test::WireFrame&) { ++frames; };
        reader.feed(env.line->sent());
        EXPECT_EQ(frames, c.tries);
        EXPECT_EQ(env.now_ms() - start, c.tries * (k_ack_wait_ms + k_silence_ms));
    }
}

TEST_F(BlockTest, DeadLineEndsReceivingWithCrashOrMinusOne) {
    struct Case {
        LinkState link_state;
        bool raise;
        int tries;
    };
    for (const Case c : {Case{k_online, true, 10}, Case{k_online, false, 10}, Case{k_quitting, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.tries << (c.raise ? " raising" : " returning"));
        diag::block_stats() = {};
        diag::errors_reset();
        link_status().link_State = c.link_state;
        int type = 0;
        auto signal = test::run_caught([&] {
            Bytes got;
            type = receive(100, got, c.raise);
        });
        if (c.raise) {
            ASSERT_TRUE(signal);
            EXPECT_EQ(signal->value.number(), 3);
            EXPECT_EQ(signal->line, 256);
            EXPECT_EQ(diag::error_state().errorNo, 120);
        } else {
            EXPECT_FALSE(signal);
            EXPECT_EQ(type, -1);
            EXPECT_EQ(diag::error_state().errorNo, 0);
        }
        EXPECT_EQ(stats.received, 1);
        EXPECT_EQ(stats.recv_retries, c.tries);
    }
}

TEST_F(BlockTest, FailingWritesAreSilentAndEndInTimeout) {
    env.line->fail_writes = true;
    auto signal = test::run_caught([] { blksend('D', bytes_of("x")); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(diag::error_state().errorNo, 106);
    EXPECT_TRUE(env.kit.boxes.empty());
}

// ---- a block met while waiting for an acknowledgement

TEST_F(BlockTest, RepeatMetWhileSendingIsAcknowledgedAgain) {
    for (std::size_t size : {10u, 4096u}) {
        SCOPED_TRACE(size);
        diag::block_stats() = {};
        link_reset_sequence();
        // The program accepted the remote's block "0"; its ACK was lost on the way.
        const Bytes theirs = wire_block('0', 'D', Bytes(size, 'r'));
        msg_state().recv_seq = '0';
        env.line->clear_sent();
        int frames = 0;
        test::WireReader reader;
        reader.on_frame = [&](const test::WireFrame&) {
            // First the remote repeats its block instead of answering; then it answers.
            deliver(++frames == 1 ? theirs : Bytes{0x06}, 5);
        };
        env.line->on_sent = [&](std::span<const std::uint8_t> b) { reader.feed(b); };
        blksend('Y', {});
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(stats.flushes, 1);
        EXPECT_EQ(stats.sent_retries, 1);
        const Bytes& sent = env.line->sent();
        const Bytes first = wire_block('0', 'Y', {});
        ASSERT_GT(sent.size(), first.size());
        EXPECT_EQ(sent[first.size()], 0x06) << "the repeat is acknowledged before the block goes again";
        env.line->on_sent = nullptr;
    }
}

// After a stall the line hands over what piled up in it: a late copy of the remote's last
// block, then its answer to ours and its next block. The copy is acknowledged; what came
// after it is the answer and the next block, not remains to drop. The remote may have
// taken that ACK for the answer to its next block and will not send it again: its first
// valid copy is taken, on a line that damaged blocks lately too.
TEST_F(BlockTest, AnswerAndNextBlockAfterALateCopyAreKept) {
    for (const bool noisy : {false, true})
        for (std::size_t size : {10u, 4096u}) {
            SCOPED_TRACE(testing::Message() << "noisy " << noisy << " size " << size);
            msg_state().health = {};
            prove_line_clean();
            if (noisy) msg_state().health.damage();
            link_reset_sequence();
            msg_state().recv_seq = '1';
            diag::block_stats() = {};
            env.line->clear_sent();
            const Bytes next = bytes_of("the next block");
            int frames = 0;
            test::WireReader reader;
            reader.on_frame = [&](const test::WireFrame&) {
                if (++frames > 1) return;
                Bytes late = wire_block('1', 'D', Bytes(size, 'r'));
                late.push_back(0x06);
                const Bytes block = wire_block('2', 'D', next);
                late.insert(late.end(), block.begin(), block.end());
                deliver(late, 5);
            };
            env.line->on_sent = [&](std::span<const std::uint8_t> b) { reader.feed(b); };
            ASSERT_FALSE(test::run_caught([] { blksend('Y', {}); }));
            EXPECT_EQ(frames, 1) << "the answer to the block came: it is not sent again";
            EXPECT_EQ(stats.sent_retries, 0);
            Bytes got;
            EXPECT_EQ(receive(100, got), 'D');
            EXPECT_EQ(got, next);
            EXPECT_EQ(stats.recv_naks, 0);
            env.line->on_sent = nullptr;
        }
}

// A line that fell silent for a while is no noisy line: an acknowledgement that came only
// after the sender's wait ran out, and a block that broke off and came whole once the line
// was back, leave the block size as it was. A block that comes whole but damaged does not.
TEST_F(BlockTest, SilenceIsNoNoise) {
    prove_line_clean();
    int frames = 0;
    test::WireReader reader;
    reader.on_frame = [&](const test::WireFrame&) {
        if (++frames == 2) deliver(Bytes{0x06}, 5);
    };
    env.line->on_sent = [&](std::span<const std::uint8_t> b) { reader.feed(b); };
    ASSERT_FALSE(test::run_caught([] { blksend('D', Bytes(4096, 'p')); }));
    env.line->on_sent = nullptr;
    EXPECT_EQ(stats.sent_retries, 1);

    const Bytes data(4096, 'q');
    const Bytes copy = wire_block('0', 'D', data);
    deliver(Bytes(copy.begin(), copy.begin() + 1000));
    // The rest of that copy once the line is back, then the sender's next copy.
    deliver(Bytes(copy.begin() + 1000, copy.end()), 15'000);
    deliver(copy, 15'500);
    Bytes got;
    EXPECT_EQ(receive(4096, got, true), 'D');
    EXPECT_EQ(got, data);
    EXPECT_FALSE(line_noisy());
    EXPECT_EQ(data_block_bytes(4096), 4096);

    Bytes damaged = wire_block('1', 'D', data);
    damaged[2000] ^= 0x40;
    deliver(damaged);
    deliver(wire_block('1', 'D', data), 2000);
    deliver(wire_block('1', 'D', data), 4000);
    EXPECT_EQ(receive(4096, got, true), 'D');
    EXPECT_TRUE(line_noisy());
    EXPECT_EQ(data_block_bytes(4096), k_noisy_line_block_bytes);
}

// A block met while waiting for an acknowledgement that is no repeat is not taken there.
// When it is the other side's next block, the other side has ours (it sends only once it
// has): that stands for the answer it lost, ours is not sent again, and the block is asked
// for again (NAK) to be taken by the receive that follows. Any other block is dropped
// unanswered and ours goes again.
TEST_F(BlockTest, ABlockMetWhileSendingIsNotTakenThere) {
    struct Case {
        const char* name;
        std::uint8_t seq;
        int copies_sent;
        Bytes answer;
    };
    for (const Case& c : {Case{"the next block", '0', 1, {0x15}}, Case{"out of sequence", '3', 2, {}}}) {
        SCOPED_TRACE(c.name);
        link_reset_sequence();
        env.line->clear_sent();
        diag::block_stats() = {};
        int frames = 0;
        test::WireReader reader;
        reader.on_frame = [&](const test::WireFrame&) {
            deliver(++frames == 1 ? wire_block(c.seq, 'D', bytes_of("new")) : Bytes{0x06}, 5);
        };
        env.line->on_sent = [&](std::span<const std::uint8_t> b) { reader.feed(b); };
        ASSERT_FALSE(test::run_caught([] { blksend('Y', {}); }));
        env.line->on_sent = nullptr;
        Bytes sent;
        for (int i = 0; i < c.copies_sent; ++i) {
            const Bytes block = wire_block('0', 'Y', {});
            sent.insert(sent.end(), block.begin(), block.end());
            if (i == 0) sent.insert(sent.end(), c.answer.begin(), c.answer.end());
        }
        EXPECT_EQ(env.line->sent(), sent);
        EXPECT_EQ(stats.flushes, 1);
        EXPECT_EQ(msg_state().send_seq, '1');
        EXPECT_EQ(msg_state().recv_seq, '7');
    }
}

// ---- link restarts

TEST_F(BlockTest, EnqFollowedBySilenceRestartsTheLink) {
    deliver(Bytes{0x05});
    auto signal = test::run_caught([&] {
        Bytes got;
        (void)receive(100, got);
    });
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 4);
    EXPECT_EQ(signal->line, 250);
    EXPECT_EQ(diag::error_state().errorNo, 0);
}

TEST_F(BlockTest, EnqInsideDamagedBlockIsNoRestart) {
    // A block whose STX was lost: its data, a 0x05 among them, reach the wait for a start.
    Bytes damaged = wire_block('0', 'D', Bytes{'a', 0x05, 'b', 0x05});
    damaged[0] = 0x00;
    deliver(damaged);
    // ENQ directly followed by a real block start.
    deliver(Bytes{0x05}, 50);
    deliver(wire_block('0', 'D', bytes_of("good")), 51);
    deliver(wire_block('0', 'D', bytes_of("good")), 100);
    Bytes got;
    auto signal = test::run_caught([&] { EXPECT_EQ(receive(100, got), 'D'); });
    EXPECT_FALSE(signal);
    EXPECT_EQ(got, bytes_of("good"));
}

// The ENQ pitfall: a block whose STX was lost reaches the wait for a block start as it
// is, and its check byte, followed by silence while its sender waits, may be 0x05. A
// restart's ENQ comes after a quiet line (its sender drained it first); that one comes
// straight after the ETX.
TEST_F(BlockTest, ACheckByteOfAnEnqAtTheEndOfABlockWithoutItsStartIsNoRestart) {
    Bytes data = bytes_of("abc");
    unsigned sum = '0' + 4 + 'D' + 'a' + 'b';
    data.back() = static_cast<std::uint8_t>(0x05 - sum);
    const Bytes good = wire_block('0', 'D', data);
    ASSERT_EQ(good.back(), 0x05);
    deliver(Bytes(good.begin() + 1, good.end()));
    env.line->on_sent = [&](std::span<const std::uint8_t> sent) {
        if (sent.size() == 1 && sent[0] == 0x15) deliver(good);
    };
    Bytes got;
    auto signal = test::run_caught([&] { EXPECT_EQ(receive(100, got), 'D'); });
    env.line->on_sent = nullptr;
    EXPECT_FALSE(signal) << "unwound with " << signal->value.number();
    EXPECT_EQ(got, data);
}

TEST_F(BlockTest, AnEnqRightAfterOtherBytesIsNoRestartOneAfterAQuietLineIs) {
    deliver(Bytes{'x'});
    deliver(Bytes{0x05}, 10);
    deliver(Bytes{0x05}, 3000);
    Bytes got;
    const std::int64_t start = env.now_ms();
    auto signal = test::run_caught([&] { (void)receive(100, got); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 4);
    EXPECT_GE(env.now_ms() - start, 3000);
}

TEST_F(BlockTest, ControlSideLinkStartWaitsForSilenceThenSendsEnq) {
    auto peer = test::make_fake_peer(env);
    msg_state().send_seq = 0x33;
    msg_state().recv_seq = 0x32;
    deliver(bytes_of("noise"));
    const std::int64_t start = env.now_ms();
    EXPECT_TRUE(link_start_control());
    EXPECT_EQ(peer->enqs_from_program, 1);
    EXPECT_GE(env.now_ms() - start, k_silence_ms);
    EXPECT_EQ(msg_state().send_seq, '0');
    EXPECT_EQ(msg_state().recv_seq, '7');
}

// A port that is quiet from the start costs a moment's listening, not the second of
// silence that a line still carrying bytes is given.
TEST_F(BlockTest, ControlSideLinkStartOnAQuietLineSendsEnqAfterAMoment) {
    std::int64_t enq_ms = -1;
    env.line->on_sent = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() != 1 || bytes[0] != k_enq || enq_ms >= 0) return;
        enq_ms = env.now_ms();
        env.line->deliver(Bytes{k_ack}, enq_ms + 5);
    };
    const std::int64_t start = env.now_ms();
    EXPECT_TRUE(link_start_control());
    env.line->on_sent = nullptr;
    EXPECT_GE(enq_ms - start, platform::ticks_to_ms(k_enq_quiet_ticks)) << "the ENQ came on a line quiet for 2 ticks";
    EXPECT_LT(enq_ms - start, k_silence_ms / 2) << "no second of silence waited on a quiet port";
}

TEST_F(BlockTest, ControlSideLinkStartGivesUpAfterTenEnqsOrTwoWhileQuitting) {
    for (const LinkState link_state : {k_offline, k_quitting}) {
        SCOPED_TRACE(static_cast<int>(link_state));
        auto peer = test::make_fake_peer(env);
        peer->answer_enq = false;
        link_status().link_State = link_state;
        EXPECT_FALSE(link_start_control());
        EXPECT_EQ(peer->enqs_from_program, link_state == k_quitting ? 2 : 10);
    }
}

// A remote that lost the last connection in the middle of a block is still repeating it
// when the PC starts the link again: the PC's ENQ meets the block, and the remote, having
// sent it, takes only an ENQ that comes after it for a restart. The block's bytes are no
// answer to the ENQ; the next ENQ waits until they have passed.
TEST_F(BlockTest, ControlSideLinkStartOutlastsABlockTheRemoteIsStillRepeating) {
    const Bytes repeated = wire_block('3', 'D', Bytes(200, 'r'));
    std::int64_t block_ends_ms = -1;
    int enqs = 0;
    env.line->on_sent = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() != 1 || bytes[0] != k_enq) return;
        ++enqs;
        const std::int64_t now = env.now_ms();
        if (block_ends_ms < 0) {
            block_ends_ms = now + 5 + static_cast<std::int64_t>(repeated.size());
            env.line->deliver(repeated, now + 5, 1);
        } else if (now > block_ends_ms) {
            env.line->deliver(Bytes{k_ack}, now + 5);
        }
    };
    EXPECT_TRUE(link_start_control());
    env.line->on_sent = nullptr;
    EXPECT_EQ(enqs, 2) << "one ENQ met the block, the next came after it";
}

// A remote built as written, whose block an ended request left unacknowledged, takes
// every ENQ for a wrong answer and sends its block again, ten times. The PC acknowledges
// the block that its ENQ met (that request has ended), and the remote, waiting for the
// next request now, takes the next ENQ as the link start.
TEST_F(BlockTest, ControlSideLinkStartAcknowledgesTheBlockARemoteKeepsSending) {
    const Bytes repeated = wire_block('5', 'Y', bytes_of("00012345"));
    bool acknowledged = false;
    int enqs = 0;
    env.line->on_sent = [&](std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) {
            if (b == k_ack) acknowledged = true;
            if (b != k_enq) continue;
            ++enqs;
            env.line->deliver(acknowledged ? Bytes{k_ack} : repeated, env.now_ms() + 5, 1);
        }
    };
    EXPECT_TRUE(link_start_control());
    env.line->on_sent = nullptr;
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(enqs, 2) << "one ENQ met the block, the next started the link";
}

TEST_F(BlockTest, PleaseWaitShowsEachTryOfTheLinkStart) {
    test::TempCurrentDir cwd;  // the dialogs log what they show
    xfer::openPleaseWait();
    const kit::WindowId please_wait = kit::kit_find_dialog(core::k_please_wait_dialog);
    ASSERT_NE(please_wait, 0);
    std::vector<std::string> shown;
    env.line->on_sent = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() != 1 || bytes[0] != k_enq) return;
        shown.push_back(kit::kit_get_control_text(please_wait, screens::k_please_wait_try_line));
        if (shown.size() == 3) env.line->deliver(Bytes{k_ack}, env.now_ms() + 5);
    };
    EXPECT_TRUE(link_start_control());
    EXPECT_EQ(shown, (std::vector<std::string>{"Try 1 of 10", "Try 2 of 10", "Try 3 of 10"}));
    xfer::closePleaseWait();
}

TEST_F(BlockTest, AnswerSideLinkStartTakesOnlyAGenuineEnq) {
    core::settings().mode = core::k_mode_answer;
    const std::int64_t start = env.now_ms();
    deliver(Bytes{'o', 0x05, 'k'});                              // already waiting: dropped
    env.line->deliver(Bytes{'x', 0x05, 'y'}, start + 3000, 10);  // inside other traffic
    env.line->deliver(Bytes{0x05}, start + 9000);
    EXPECT_EQ(link_start_answer(), 0);
    EXPECT_EQ(env.line->sent(), Bytes{0x06});
    EXPECT_GE(env.now_ms(), start + 9000);
    EXPECT_EQ(link_status().link_State, k_online);
    EXPECT_EQ(msg_state().send_seq, '0');
}

TEST_F(BlockTest, AnswerSideLinkStartReturnsTheStopRequest) {
    core::settings().mode = core::k_mode_answer;
    env.kit.push([] { link_status().general_Status = link::StopRequest::stop; });
    EXPECT_EQ(link_start_answer(), 1);
    EXPECT_TRUE(env.line->sent().empty());
    EXPECT_EQ(link_status().link_State, k_offline);
}

// ---- cancellation

TEST_F(BlockTest, StopInModemDialogUnwindsTheByteWait) {
    conndlg_open();
    env.kit.press(core::k_modem_connection_dialog, 4);
    auto signal = test::run_caught([] { (void)getbyte(200); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 3);
    EXPECT_EQ(signal->line, 354);
    EXPECT_EQ(diag::error_state().errorNo, 105);
}

// A remote that answers with bytes that are neither a block start nor an acknowledgement:
// each attempt ends 200 ticks after it began, as on a silent line, and so does each send
// try's wait for the line to fall quiet.
TEST_F(BlockTest, BytesThatKeepComingEndEachAttemptAfter200Ticks) {
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "sending" : "receiving");
        diag::block_stats() = {};
        env.line->drop_due(env.now_ms() + 3'600'000);
        env.line->deliver(Bytes(300'000, 'x'), env.now_ms() + 1, 1);
        const std::int64_t start = env.now_ms();
        auto signal = test::run_caught([&] {
            Bytes got;
            if (sending) blksend('D', bytes_of("x"));
            else EXPECT_EQ(receive(100, got), -1);
        });
        const std::int64_t elapsed = env.now_ms() - start;
        EXPECT_EQ(signal.has_value(), sending);
        EXPECT_EQ(sending ? stats.sent_retries : stats.recv_retries, 10);
        EXPECT_LE(elapsed, 10 * (k_ack_wait_ms + 10));
        EXPECT_GE(elapsed, sending ? 10 * k_ack_wait_ms / 2 : 10 * k_ack_wait_ms - 10);
    }
}

// Stop on the Conversion Status screen in the middle of an exchange is held for the
// transfer's next turn: the wait goes on to its block or acknowledgement, which is
// answered, and the next poll hands the stop out; the link stays in step.
TEST_F(BlockTest, StopOnTheConversionStatusScreenIsHeldForTheNextTurn) {
    test::TempCurrentDir cwd;  // the screen logs what it shows
    ASSERT_TRUE(xfer::openConversionStatus());
    link_status().link_State = k_online;
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "waiting for the acknowledgement" : "waiting for a block");
        diag::errors_reset();
        link_reset_sequence();
        env.line->clear_sent();
        if (sending) deliver({k_ack}, 3000);
        else deliver(test::wire_block('0', 'D', bytes_of("late")), 3000);
        env.kit.press(core::k_conversion_status_dialog, 4);
        auto signal = test::run_caught([&] {
            if (sending) {
                blksend('D', bytes_of("x"));
            } else {
                Bytes got;
                EXPECT_EQ(receive(100, got, true), 'D');
                EXPECT_EQ(got, bytes_of("late"));
            }
        });
        EXPECT_FALSE(signal) << "the exchange was not broken off";
        EXPECT_FALSE(link_out_of_step());
        if (!sending) {
            EXPECT_EQ(env.line->sent(), Bytes{k_ack}) << "the block in flight is answered";
        }
        EXPECT_EQ(poll_Status(8), 1) << "the transfer's next turn sees the stop";
        EXPECT_EQ(poll_Status(8), 0);
    }
    xfer::closeConversionStatus();
}

// A second Stop once the held one has waited long (the remote may have gone silent) ends
// any wait at once, as a warning, and leaves the link out of step.
TEST_F(BlockTest, StopAgainAfterALongWaitEndsAnyWaitAtOnceAsAWarning) {
    struct Case {
        const char* what;
        Bytes incoming;
        std::int64_t spacing_ms;
        bool sending;
    };
    const Case cases[] = {
        {"silence before a block", {}, 0, false},
        {"no acknowledgement", {}, 0, true},
        {"bytes that start no block", Bytes(50'000, 'x'), 1, false},
        {"bytes already waiting", Bytes(50'000, 'x'), 0, false},
    };
    test::TempCurrentDir cwd;  // the screen logs what it shows
    ASSERT_TRUE(xfer::openConversionStatus());
    link_status().link_State = k_online;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        diag::errors_reset();
        link_reset_sequence();
        env.line->drop_due(env.now_ms() + 3'600'000);
        comconsume(combuffered().size());
        env.line->deliver(c.incoming, env.now_ms(), c.spacing_ms);
        hold_stop(1, env.now_ms() - k_stop_patience_ms);
        env.kit.press(core::k_conversion_status_dialog, 4);
        const std::int64_t start = env.now_ms();
        auto signal = test::run_caught([&] {
            if (c.sending) {
                blksend('D', bytes_of("x"));
            } else {
                Bytes got;
                (void)receive(100, got, true);
            }
        });
        ASSERT_TRUE(signal);
        EXPECT_EQ(signal->value.number(), 1) << "only the request ends";
        EXPECT_EQ(signal->line, 354);
        EXPECT_EQ(diag::error_state().errorNo, 105);
        EXPECT_LT(env.now_ms() - start, 1000);
        EXPECT_TRUE(link_out_of_step());
    }
    xfer::closeConversionStatus();
    link_reset_sequence();
    EXPECT_FALSE(link_out_of_step()) << "a link start puts the sides in step again";
}

// A wait of a caller that allows it shows itself after a second; from then on it lets
// events in, and Stop ends it. A stop while the connection starts or ends ends the
// connection; on one that is up, only the request.
TEST_F(BlockTest, AWaitThatLastsShowsItselfWhereItMayAndStopEndsIt) {
    for (const LinkState link_state : {k_online, k_quitting}) {
        SCOPED_TRACE(static_cast<int>(link_state));
        diag::errors_reset();
        link_status().link_State = link_state;
        link_status().may_show_wait = true;
        std::int64_t shown_after = -1;
        const std::int64_t start = env.now_ms();
        env.kit.push([&] {
            if (!conndlg_is_open()) return;
            shown_after = env.now_ms() - start;
            kit::input_control(kit::top_dialog(core::k_modem_connection_dialog), 4, kit::ControlAction::clicked);
        });
        auto signal = test::run_caught([] { (void)getbyte(k_ack_timeout_ticks); });
        ASSERT_TRUE(signal);
        EXPECT_EQ(signal->value.number(), link_state == k_online ? 1 : 3);
        EXPECT_EQ(diag::error_state().errorNo, 105);
        EXPECT_EQ(shown_after, k_wait_shown_ms);
        EXPECT_NE(link_status().status_line_text.find("Waiting for the Remote..."), std::string::npos);
        conndlg_close();
    }
    link_status().may_show_wait = false;
    const std::int64_t start = env.now_ms();
    EXPECT_EQ(getbyte(k_ack_timeout_ticks), -1) << "nothing shown where the caller did not allow it";
    EXPECT_FALSE(conndlg_is_open());
    EXPECT_EQ(env.now_ms() - start, k_ack_wait_ms);
}

TEST_F(BlockTest, ControlModeByteWaitLetsNoEventsThrough) {
    bool ran = false;
    env.kit.push([&] { ran = true; });
    EXPECT_EQ(getbyte(20), -1);
    EXPECT_FALSE(ran);
}

TEST_F(BlockTest, StopInAnswerModeUnwindsTheBlockWait) {
    core::settings().mode = core::k_mode_answer;
    env.kit.push([] { link_status().general_Status = link::StopRequest::stop; });
    auto signal = test::run_caught([&] {
        Bytes got;
        (void)receive(100, got);
    });
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 1);
    EXPECT_EQ(signal->line, 176);
    EXPECT_EQ(diag::error_state().errorNo, 105);
}

TEST_F(BlockTest, AnswerModeBlockWaitHasNoLimitOfItsOwn) {
    core::settings().mode = core::k_mode_answer;
    deliver(wire_block('0', 'D', bytes_of("late")), 30 * 60 * 1000);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    EXPECT_EQ(stats.recv_retries, 0);
}

TEST_F(BlockTest, TimeoutsTakeTheirTicks) {
    struct Case {
        int ticks;
        std::int64_t ms;
    };
    for (const Case c : {Case{0, 0}, Case{2, 110}, Case{20, 1099}, Case{200, 10990}}) {
        const std::int64_t start = env.now_ms();
        EXPECT_EQ(getbyte(c.ticks), -1);
        EXPECT_EQ(env.now_ms() - start, c.ms) << c.ticks;
    }
    deliver(Bytes{0xFF}, 500);
    EXPECT_EQ(getbyte(20), 255);
}

// Data taken from the port in runs are traced as the bytes came, once each.
TEST_F(BlockTest, ReceivedDataAreTracedOnceInOrderWhateverTheReads) {
    test::TraceCapture trace;
    const Bytes wire = wire_block('0', 'D', bytes_of("payload-visible"));
    deliver(Bytes(wire.begin(), wire.begin() + 9));
    deliver(Bytes(wire.begin() + 9, wire.end()), 5);
    Bytes got;
    EXPECT_EQ(receive(100, got), 'D');
    const std::string text = trace.finish();
    const std::size_t at = text.find("payload-visible");
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("payload-visible", at + 1), std::string::npos) << text;
}

// ---- the password

TEST_F(BlockTest, LogonDataNeverReachTheTrace) {
    test::TraceCapture trace;
    auto peer = test::make_fake_peer(env);
    blksend('1', bytes_of("Secret99"));
    blksend('2', bytes_of("visible"));
    env.line->on_sent = nullptr;
    deliver(wire_block('0', '1', bytes_of("Hunter22")));
    Bytes got;
    EXPECT_EQ(receive(100, got), '1');
    EXPECT_EQ(got, bytes_of("Hunter22"));
    const std::string text = trace.finish();
    EXPECT_EQ(text.find("Secret99"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hunter22"), std::string::npos) << text;
    EXPECT_NE(text.find("visible"), std::string::npos) << text;
    // Sent and received, the length, data and check of a log-on are a star each: they
    // would tell the password's length and sum.
    EXPECT_NE(text.find("O:<02>0*1*<03>*"), std::string::npos) << text;
    EXPECT_NE(text.find("<02>0*1*", text.find("visible")), std::string::npos) << text;
}

}  // namespace
}  // namespace cfy::link
