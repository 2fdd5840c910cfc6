/*
 * Checks the MacBinary container, a 128-byte header followed by the data fork and the resource
 * fork, and the AppleDouble form of the metadata alone. The sample file from letter() is encoded,
 * inspected at fixed offsets, decoded and compared whole. Other tests shorten or alter the encoded
 * bytes to see which forms the decoder still takes.
 */
#include "remote/mac_binary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/remote/support/pc_frames.h"

namespace cfyremote {
namespace {

using Bytes = std::vector<std::uint8_t>;

MacFile letter() {
    MacFile file;
    file.name = "Letter to Bob";
    // Neither fork length, 200 or 130, is a multiple of 128, so both need padding.
    file.data_fork = Bytes(200, 'd');
    file.metadata.codes = {fourcc("TEXT"), fourcc("MACA")};
    file.metadata.finder_flags = 0x2100;
    // Both dates are above 2147483647 and would turn negative in a signed 32-bit field.
    file.metadata.dates = MacDates{3000000000U, 3100000000U};
    file.metadata.resource_fork = Bytes(130, 'r');
    return file;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    // Numbers in the header are stored with the highest byte first. The caller must make sure that
    // four bytes exist from this offset.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(MacBinary, CrcIsTheCcittCheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(mac_binary_crc(Bytes(check.begin(), check.end())), 0x31C3);
}

TEST(MacBinary, HeaderHoldsNameCodesFlagsDatesAndForksPaddedTo128) {
    const Bytes b = encode_mac_binary(letter());
    // Each fork is rounded up to 256 bytes, so the resource fork begins at 128 + 256 = 384.
    ASSERT_EQ(b.size(), 128u + 256 + 256);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 13);
    EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 15), "Letter to Bob");
    EXPECT_EQ(std::string(b.begin() + 65, b.begin() + 73), "TEXTMACA");
    // The Finder flags are split: the high byte of 0x2100 is here and the low byte is at 101.
    EXPECT_EQ(b[73], 0x21);
    EXPECT_EQ(b[101], 0x00);
    EXPECT_EQ(get32(b, 83), 200u);
    EXPECT_EQ(get32(b, 87), 130u);
    EXPECT_EQ(get32(b, 91), 3000000000U);
    EXPECT_EQ(get32(b, 95), 3100000000U);
    EXPECT_EQ(b[122], 129);
    EXPECT_EQ(b[123], 129);
    // The CRC covers the 124 bytes in front of it and is stored high byte first.
    EXPECT_EQ(b[124] << 8 | b[125], mac_binary_crc(std::span(b).first(124)));
    EXPECT_EQ(b[128], 'd');
    EXPECT_EQ(b[128 + 199], 'd');
    EXPECT_EQ(b[128 + 200], 0);  // padding
    EXPECT_EQ(b[384], 'r');
    EXPECT_EQ(b[384 + 130], 0);
}

TEST(MacBinary, DecodesWhatItEncodes) {
    EXPECT_EQ(decode_mac_binary(encode_mac_binary(letter())), letter());
    MacFile empty = letter();
    empty.data_fork.clear();
    empty.metadata.resource_fork.clear();
    EXPECT_EQ(decode_mac_binary(encode_mac_binary(empty)), empty);
}

TEST(MacBinary, TakesAFileWithoutItsLastPadding) {
    MacFile data_only = letter();
    data_only.metadata.resource_fork.clear();
    Bytes b = encode_mac_binary(data_only);
    // Only the padding at the very end may be absent. With two forks, the data fork keeps its 256
    // bytes, since the resource fork is found behind them.
    b.resize(128 + 200);
    EXPECT_EQ(decode_mac_binary(b), data_only);
    Bytes both = encode_mac_binary(letter());
    both.resize(128 + 256 + 130);
    EXPECT_EQ(decode_mac_binary(both), letter());
}

TEST(MacBinary, RejectsDamagedHeadersAndForksBeyondTheEnd) {
    const Bytes good = encode_mac_binary(letter());
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Offsets 85 and 89 are the third bytes of the two fork lengths. Writing 0x10 there turns 200
    // into 4296 and 130 into 4226, more than the 640 bytes of the file.
    const Damage damages[] = {
        {"old version byte", 0, 1},
        {"no name", 1, 0},
        {"name too long", 1, 64},
        {"second zero byte", 74, 1},
        {"third zero byte", 82, 1},
        {"header changed after its CRC", 70, 'X'},
        {"data fork beyond the end", 85, 0x10},
        {"resource fork beyond the end", 89, 0x10},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes b = good;
        b[d.at] = d.value;
        EXPECT_FALSE(decode_mac_binary(b));
    }
    // One byte less than a full header is refused.
    EXPECT_FALSE(decode_mac_binary(Bytes(good.begin(), good.begin() + 127)));
}

TEST(MacBinary, TakesMacBinaryOneWithoutACrc) {
    Bytes b = encode_mac_binary(letter());
    // This clears the version bytes at 122 and 123 and the CRC at 124 and 125, among others. The
    // forks must still be found from their lengths.
    for (std::size_t i = 99; i < 126; ++i) b[i] = 0;
    const auto file = decode_mac_binary(b);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->data_fork, letter().data_fork);
    EXPECT_EQ(file->metadata.resource_fork, letter().metadata.resource_fork);
}

TEST(AppleDoubleMetadata, KeepsResourceForkFlagsAndDates) {
    const MacMetadata m = letter().metadata;
    EXPECT_EQ(decode_apple_double_metadata(encode_apple_double_metadata(m)), m);
    MacMetadata codes_only;
    codes_only.codes = m.codes;
    // Only Finder info: the bytes of the plain encoding, read back the same.
    EXPECT_EQ(encode_apple_double_metadata(codes_only), encode_apple_double(m.codes));
    EXPECT_EQ(decode_apple_double_metadata(encode_apple_double(m.codes)), codes_only);
}

}  // namespace
}  // namespace cfyremote
