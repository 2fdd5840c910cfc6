/*
 * Checks that a block reader turns the bytes after an STX back into sequence, type and data, and
 * judges length, check sum and framing separately. Most tests build a wire block, pass it through
 * feed() until the step is no longer more, and then query the reader. The last test uses reading
 * byte by byte as the reference for reading in runs. The buffers are one byte larger than the data
 * limit, or more, which leaves room for the closing 0.
 */
#include "link/block_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::Bytes;
using test::bytes_of;
using test::wire_block;

// Feeds the bytes of a wire block after its STX; the last step and how many were taken.
std::pair<BlockReader::Step, int> feed(BlockReader& block, const Bytes& wire) {
    BlockReader::Step step = BlockReader::Step::more;
    int taken = 0;
    // Index 0 is the STX, which the reader is not given. The byte that ends the block is counted
    // too, as the count rises before the loop tests the step.
    for (std::size_t i = 1; i < wire.size() && step == BlockReader::Step::more; ++i, ++taken)
        step = block.take(wire[i]);
    return {step, taken};
}

TEST(BlockReader, ReadsABlockByPositionAndUndoesTheEscapes) {
    const Bytes data{'a', 0x02, 0x03, 0x06, 0x15, 0x1B, 0x05, 'z'};
    // The 0xEE filling shows that the 0 after the data was really written.
    std::vector<std::uint8_t> buffer(20, 0xEE);
    BlockReader block(buffer, 19);
    EXPECT_EQ(feed(block, wire_block('3', 'D', data)).first, BlockReader::Step::complete);
    EXPECT_EQ(block.sequence(), '3');
    EXPECT_EQ(block.type(), 'D');
    EXPECT_EQ(block.count(), 8);
    EXPECT_EQ(Bytes(block.data().begin(), block.data().end()), data);
    EXPECT_EQ(buffer[8], 0) << "a 0 byte follows the data";
    EXPECT_TRUE(block.valid());
}

// The sequence, length, type and check bytes are raw: a length of 2 or 3 is no framing.
TEST(BlockReader, RawValuesInTheFixedPositionsAreNoFraming) {
    // The length counts the type as well as the data, so sizes 1 and 2 give lengths 2 and 3, the
    // values of STX and ETX.
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> buffer(10);
        BlockReader block(buffer, 9);
        EXPECT_EQ(feed(block, wire_block(0x02, 0x03, Bytes(size, 0x41))).first, BlockReader::Step::complete);
        EXPECT_TRUE(block.valid());
    }
}

// What no sender produces is refused although the sum and length agree: a damage that
// made it (a flip to a control byte, a flip after an ESC) is invisible to the sum when a
// second flip makes up for it.
TEST(BlockReader, ABlockBreakingTheFramingRulesIsRefusedWhateverItsSum) {
    struct Case {
        const char* name;
        Bytes on_line;  // the data as they go on the line, escapes included
        bool well_formed;
    };
    const Case cases[] = {
        {"plain bytes and a raw ENQ", {'a', 0x05, 'b'}, true},
        {"escaped control bytes", {0x1B, 0x23, 0x1B, 0x22, 0x1B, 0x27, 0x1B, 0x34, 0x1B, 0x3A}, true},
        {"a raw STX", {'a', 0x02, 'b'}, false},
        {"a raw ACK", {'a', 0x06}, false},
        {"a raw NAK", {0x15, 'b'}, false},
        {"an escape of a plain byte", {0x1B, 0x41}, false},
        {"an escape of ETX", {0x1B, 0x03}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        // The byte after an ESC is XORed with 0x21, so 0x1B 0x23 becomes 0x02. The ++i steps over
        // that second byte, so an ESC must not come last in on_line.
        for (std::size_t i = 0; i < c.on_line.size(); ++i)
            data.push_back(c.on_line[i] == 0x1B ? static_cast<std::uint8_t>(c.on_line[++i] ^ 0x21) : c.on_line[i]);
        const auto length = static_cast<std::uint8_t>(data.size() + 1);
        // Sum and length cover the unescaped data, so they agree in the ill-formed cases too and
        // framing is left as the one reason to refuse the block.
        unsigned sum = '0' + length + 'D';
        for (std::uint8_t b : data) sum += b;
        Bytes wire{0x02, '0', length, 'D'};
        wire.insert(wire.end(), c.on_line.begin(), c.on_line.end());
        wire.push_back(0x03);
        wire.push_back(static_cast<std::uint8_t>(sum));
        std::vector<std::uint8_t> buffer(20);
        BlockReader block(buffer, 19);
        ASSERT_EQ(feed(block, wire).first, BlockReader::Step::complete);
        EXPECT_TRUE(block.length_ok());
        EXPECT_TRUE(block.check_ok());
        EXPECT_EQ(block.well_formed(), c.well_formed);
        EXPECT_EQ(block.valid(), c.well_formed);
    }
}

TEST(BlockReader, StopsOneByteOverTheLimitInsideItsBuffer) {
    std::vector<std::uint8_t> buffer(11);
    BlockReader block(buffer, 10);
    // Sequence, length and type make up the 3; the eleventh data byte is itself taken before the
    // reader reports overlong.
    EXPECT_EQ(feed(block, wire_block('0', 'D', Bytes(11, 'A'))), std::make_pair(BlockReader::Step::overlong, 3 + 11));
    BlockReader fits(buffer, 10);
    EXPECT_EQ(feed(fits, wire_block('0', 'D', Bytes(10, 'A'))).first, BlockReader::Step::complete);
}

TEST(BlockReader, JudgesLengthAndCheckApart) {
    Bytes wire = wire_block('0', 'D', bytes_of("data"));
    // wire[2] is the length, which is part of the sum. Raising the check byte by one as well keeps
    // the check right while the length is wrong.
    ++wire[2];
    ++wire.back();
    std::vector<std::uint8_t> buffer(10);
    BlockReader block(buffer, 9);
    (void)feed(block, wire);
    EXPECT_FALSE(block.length_ok());
    EXPECT_TRUE(block.check_ok());
    EXPECT_FALSE(block.valid());
}

// Runs of any length, cut anywhere, leave the reader where byte after byte leaves it:
// escapes, a raw control byte, data up to and past the limit, bytes after the check.
TEST(BlockReader, TakingARunIsTakingItsBytesOneByOne) {
    struct Case {
        const char* name;
        Bytes wire;  // from the STX on
        int limit;
    };
    Bytes long_data(300);
    // As 7 is odd, the products modulo 256 go through the 256 byte values before they repeat, so
    // 300 bytes hold them all.
    for (std::size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<std::uint8_t>(i * 7);
    Bytes with_raw_stx = wire_block('1', 'D', bytes_of("abcdef"));
    // The data start at index 4, so this overwrites the 'c'. The check byte can stay as it was,
    // because the test compares two readers and does not ask for a valid block.
    with_raw_stx[6] = 0x02;
    Bytes trailing = wire_block('2', 'D', bytes_of("xyz"));
    trailing.push_back('Q');
    const Case cases[] = {
        {"every byte value", wire_block('0', 'D', long_data), 300},
        {"escapes only", wire_block('0', 'D', Bytes{0x02, 0x03, 0x06, 0x15, 0x1B}), 10},
        {"exactly at the limit", wire_block('4', 'D', Bytes(64, 'a')), 64},
        {"one past the limit", wire_block('4', 'D', Bytes(65, 'a')), 64},
        {"an escape past the limit", wire_block('4', 'D', Bytes{'a', 'b', 0x1B}), 2},
        {"no room at all", wire_block('4', 'D', Bytes(3, 'a')), -1},
        {"a raw STX among the data", with_raw_stx, 20},
        {"a byte after the check", trailing, 20},
    };
    for (const Case& c : cases) {
        const Bytes after_stx(c.wire.begin() + 1, c.wire.end());
        // A limit of -1 is raised to 0 first, so the buffer still has one byte. Both buffers get
        // the same filling, so that untouched bytes compare equal.
        std::vector<std::uint8_t> one_by_one(static_cast<std::size_t>(std::max(c.limit, 0)) + 1, 0xEE);
        BlockReader expected(one_by_one, c.limit);
        BlockReader::Step expected_step = BlockReader::Step::more;
        std::size_t expected_taken = 0;
        while (expected_taken < after_stx.size() && expected_step == BlockReader::Step::more)
            expected_step = expected.take(after_stx[expected_taken++]);
        // Cut 0 makes the first run empty, which must leave the step at more, or the rest would
        // not be fed.
        for (std::size_t cut = 0; cut <= after_stx.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            std::vector<std::uint8_t> in_runs(one_by_one.size(), 0xEE);
            BlockReader block(in_runs, c.limit);
            BlockReader::Step step = BlockReader::Step::more;
            std::size_t taken = block.take_run(std::span(after_stx).first(cut), step);
            if (step == BlockReader::Step::more) taken += block.take_run(std::span(after_stx).subspan(cut), step);
            EXPECT_EQ(step, expected_step);
            EXPECT_EQ(taken, expected_taken);
            EXPECT_EQ(block.count(), expected.count());
            EXPECT_EQ(block.sum(), expected.sum());
            EXPECT_EQ(block.check(), expected.check());
            EXPECT_EQ(block.well_formed(), expected.well_formed());
            EXPECT_EQ(in_runs, one_by_one);
        }
    }
}

}  // namespace
}  // namespace cfy::link
