/*
 * Pins down the bytes of a framed block, the cycle of sequence numbers and the layout of error
 * messages. Most expected bytes are written out by hand; one test compares frame_block() with
 * pc_frame(), with which the link tests play the peer, so that both sides keep to the same format.
 */
#include "remote/block.h"

#include "remote/error_reply.h"
#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;

TEST(BlockFrame, EmptyBlockHasLengthOne) {
    // The length counts the type as well as the data, so it is 1 here. The check is the low byte
    // of sequence, length and type added up: 0x30 + 0x01 + 0x59 = 0x8A.
    EXPECT_EQ(frame_block('0', 'Y', {}), (Bytes{0x02, 0x30, 0x01, 0x59, 0x03, 0x8A}));
}

TEST(BlockFrame, LengthByteKeepsOnlyTheLowEightBits) {
    const Bytes data255(255, 'A');
    const auto frame255 = frame_block('0', 'D', data255);
    ASSERT_EQ(frame255.size(), 4u + 255 + 2);
    EXPECT_EQ(frame255[2], 0x00);
    EXPECT_EQ(frame255[259], 0x03);
    EXPECT_EQ(frame255[260], 0x33);  // 0x30 + 0x00 + 0x44 + 255 * 0x41, low byte

    const Bytes data4096(4096, 0x00);
    const auto frame4096 = frame_block('0', 'D', data4096);
    ASSERT_EQ(frame4096.size(), 4u + 4096 + 2);
    EXPECT_EQ(frame4096[2], 0x01);
    // Zero data adds nothing to the sum: 0x30 + 0x01 + 0x44 = 0x75.
    EXPECT_EQ(frame4096.back(), 0x75);
}

TEST(BlockFrame, ControlBytesInTheDataAreEscapedButCheckedUnescaped) {
    EXPECT_EQ(frame_block('0', 'D', Bytes{0x1B}), (Bytes{0x02, 0x30, 0x02, 0x44, 0x1B, 0x3A, 0x03, 0x91}));
    const auto frame = frame_block('1', 'D', Bytes{0x02, 0x03, 0x06, 0x15, 0x1B, 0x05});
    // Each of the five escaped bytes becomes 0x1B and the byte XOR 0x21, as 0x02 gives 0x23; the
    // last one, 0x05, goes out as it is.
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.end() - 2),
              (Bytes{0x1B, 0x23, 0x1B, 0x22, 0x1B, 0x27, 0x1B, 0x34, 0x1B, 0x3A, 0x05}));
}

TEST(BlockFrame, HeaderBytesAreNeverEscaped) {
    // A length of 2 or 3 goes out raw; the receiver reads it by position.
    const auto frame = frame_block('0', 0x03, Bytes{'a', 'b'});
    EXPECT_EQ(frame[2], 0x03);
    EXPECT_EQ(frame[3], 0x03);
}

TEST(BlockFrame, AgreesWithTheTestsOwnFraming) {
    Bytes data;
    // As 7 is odd, i * 7 passes through all 256 byte values in 256 steps, the escaped ones
    // included.
    for (int i = 0; i < 600; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(frame_block('5', 'C', data), test::pc_frame('5', 'C', data));
}

TEST(BlockSequence, RunsZeroToSevenInACycle) {
    std::string seen;
    std::uint8_t seq = k_first_send_sequence;
    for (int i = 0; i < 10; ++i) {
        seen.push_back(static_cast<char>(seq));
        seq = next_sequence(seq);
    }
    EXPECT_EQ(seen, "0123456701");
    // The receiving side starts one step before the first number sent, so the first block already
    // counts as the next one.
    EXPECT_EQ(next_sequence(k_first_recv_sequence), k_first_send_sequence);
}

TEST(ErrorMessage, EncodesCodeSeverityAndText) {
    const auto bytes = encode_error({106, 'F', "Timeout - Communication Link or Remote Program Failed"});
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x6A);
    EXPECT_EQ(bytes[2], 'F');
    EXPECT_EQ(encode_error({999, 'S', "Internal Error"})[1], 0xE7);
}

TEST(ErrorMessage, DecodesWhatThePcSends) {
    Bytes data{0x00, 0x71, 'S'};
    const std::string text = "Logon Rejected - Check Settigs and Password";
    data.insert(data.end(), text.begin(), text.end());
    const auto error = decode_error(data);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 113);
    EXPECT_EQ(error->severity, 'S');
    EXPECT_EQ(error->text, text);
    // Two bytes hold a code but no severity.
    EXPECT_FALSE(decode_error(Bytes{0x00, 0x71}));
}

TEST(ErrorMessage, TranslationErrorsNameTheSourceFormatOnce) {
    for (const auto code : {PeerError::no_translator, PeerError::damaged_source, PeerError::too_large}) {
        const auto text = peer_error(code).text;
        const auto first = text.find("%s");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("%s", first + 1), std::string::npos) << text;
    }
    EXPECT_EQ(peer_error(PeerError::no_translator).code, 205);
    EXPECT_EQ(peer_error(PeerError::no_translator).severity, 'W');
}

}  // namespace
}  // namespace cfyremote
