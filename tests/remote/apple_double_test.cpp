/*
 * Checks the bytes an encoder writes for a pair of Finder codes, and what the decoder makes of
 * good and damaged input. The encoder's output is compared with bytes written out by hand and
 * decoded back; two_entry_file() adds a layout the encoder does not produce here. Most damaged
 * files differ from a good one in a single byte, so one reason for refusal is tested at a time.
 */
#include "remote/apple_double.h"

#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;

const FinderCodes k_text_codes{fourcc("TEXT"), fourcc("ttxt")};

TEST(AppleDouble, MinimalFileHasOneFinderInfoEntry) {
    const Bytes expected_header{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 1,  // one entry
                                0,    0,    0,    9,    0,    0,    0,    38,   0, 0, 0, 32};
    const auto bytes = encode_apple_double(k_text_codes);
    // A 26-byte header, one 12-byte descriptor and 32 bytes of Finder Info make 70, so the data
    // starts at 38.
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 38), expected_header);
    EXPECT_EQ(Bytes(bytes.begin() + 38, bytes.begin() + 46), test::bytes_of("TEXTttxt"));
    EXPECT_EQ(Bytes(bytes.begin() + 46, bytes.end()), Bytes(24, 0));
}

TEST(AppleDouble, RoundTrip) {
    // A trailing space, a leading NUL and a byte above 0x7F must come back unchanged.
    const FinderCodes odd{fourcc("XLS "), fourcc("\x00\x01\xFF?")};
    EXPECT_EQ(decode_apple_double(encode_apple_double(odd)), odd);
}

// A file written elsewhere: a resource fork entry first, the Finder Info after it.
Bytes two_entry_file() {
    Bytes b{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    b.insert(b.end(), 16, 0);
    b.insert(b.end(), {0, 2});
    b.insert(b.end(), {0, 0, 0, 2, 0, 0, 0, 50, 0, 0, 0, 4});   // resource fork at 50, 4 bytes
    b.insert(b.end(), {0, 0, 0, 9, 0, 0, 0, 54, 0, 0, 0, 32});  // Finder Info at 54
    b.insert(b.end(), {'r', 's', 'r', 'c'});
    const auto codes = test::bytes_of("WDBNMSWD");
    b.insert(b.end(), codes.begin(), codes.end());
    b.insert(b.end(), 24, 0);
    return b;
}

TEST(AppleDouble, FindsFinderInfoAmongOtherEntries) {
    EXPECT_EQ(decode_apple_double(two_entry_file()), (FinderCodes{fourcc("WDBN"), fourcc("MSWD")}));
}

TEST(AppleDouble, RejectsDamagedFiles) {
    auto wrong_magic = encode_apple_double(k_text_codes);
    wrong_magic[3] = 0x00;
    auto wrong_version = encode_apple_double(k_text_codes);
    wrong_version[5] = 0x07;
    auto past_the_end = two_entry_file();
    // Byte 45 is the low byte of the second descriptor's offset: 60 + 32 = 92, but the file has 86
    // bytes.
    past_the_end[45] = 60;  // Finder Info would end beyond the file
    auto too_short = two_entry_file();
    too_short[49] = 4;  // a Finder Info of 4 bytes holds no creator
    auto many_entries = encode_apple_double(k_text_codes);
    // Low byte of the entry count: 26 + 200 * 12 = 2426, and only 70 bytes are there.
    many_entries[25] = 200;  // descriptors beyond the file
    auto cut = encode_apple_double(k_text_codes);
    cut.resize(20);
    auto no_finder_info = encode_apple_double(k_text_codes);
    no_finder_info[29] = 2;
    for (const auto* bytes :
         {&wrong_magic, &wrong_version, &past_the_end, &too_short, &many_entries, &cut, &no_finder_info})
        EXPECT_FALSE(decode_apple_double(*bytes));
}

TEST(AppleDouble, NameSitsBesideTheFile) { EXPECT_EQ(apple_double_name("Report"), "._Report"); }

}  // namespace
}  // namespace cfyremote
