/*
 * Checks the text services that the rest of the program builds its messages from: lookup by
 * number, trimming and padding, strings with a length byte, and lists of codes. The tests
 * concentrate on what comes back when the input is missing, too long or unknown. They share no
 * state of their own beyond the common fixture.
 */
#include "core/texts.h"

#include "diag/trace.h"
#include "tests/support/fixture.h"

namespace cfy::core {
namespace {

using TextsTest = test::ProgramTest;

TEST_F(TextsTest, GetStringAndMissingTexts) {
    EXPECT_EQ(core::getString(3105), "Cancelled at your request");
    EXPECT_EQ(core::getString(9999), "9999 Unknown getString");
    std::string out;
    EXPECT_TRUE(core::get_text_at(630, 1, out));
    EXPECT_EQ(out, "Direct (Cable)");
    EXPECT_FALSE(core::get_text_at(630, 9, out));
    // Entry 5 of group 3100 is the same text as number 3105. With a limit of 10, the nine
    // characters "Cancelled" are what is left of it.
    EXPECT_TRUE(core::get_text_at(3100, 5, out, 10));
    EXPECT_EQ(out, "Cancelled");
}

TEST_F(TextsTest, MessageText) {
    EXPECT_EQ(core::message_text(1, 3), "Invalid Operation");
    EXPECT_EQ(core::message_text(1, 9), "Unknown Message 1, 9");
    // The pair 0, 0 yields the pattern itself with its placeholders unfilled, while 1, 9 above
    // yields it filled in.
    EXPECT_EQ(core::message_text(0, 0), "Unknown Message %d, %d");
}

TEST_F(TextsTest, TrimBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"  two words  ", "two words"}, {"    ", ""}, {"\tx\t", "\tx\t"}, {"", ""}, {"a", "a"}};
    // The pair is taken by value because trim_blanks changes its argument in place and the table
    // is const. Tabs are not blanks here and stay.
    for (auto [in, out] : cases) {
        core::trim_blanks(in);
        EXPECT_EQ(in, out);
    }
}

TEST_F(TextsTest, PadText) {
    // A character is 8 pixels wide, so width 23 is a field of 184 pixels; the lead is the
    // fewest spaces covering slack / 2 - c (centre) or slack - c - 8 (right), c = (slack - 125) / 9.
    struct Case {
        std::string text;
        int width, mode;
        std::string expected;
    };
    // The division drops the fraction towards zero. "CFYWIN 6.00" is 88 pixels wide, so slack is
    // 96, c is -29 / 9 = -3 and the lead 48 + 3 = 51 pixels, which takes seven spaces of 8.
    const Case cases[] = {
        {"  Crossferry/PC ", 23, 0, "Crossferry/PC"},
        {"Crossferry/PC", 23, 1, std::string(6, ' ') + "Crossferry/PC"},  // slack 80, c -5: 45 px
        {"CFYWIN 6.00", 23, 1, std::string(7, ' ') + "CFYWIN 6.00"},      // slack 96, c -3: 51 px
        {"ab", 23, 2, std::string(20, ' ') + "ab"},                       // slack 168, c 4: 156 px
        {std::string(30, 'w'), 23, 1, std::string(30, 'w')},              // wider than the field
        {" keep ", 23, 5, " keep "},                                      // unknown mode: unchanged
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(core::pad_text(t, c.width, c.mode), c.expected) << c.text << " mode " << c.mode;
    }
}

TEST_F(TextsTest, PStrings) {
    // The first byte holds the length, so 255 characters are the most that fit, and 300 are cut.
    auto p = core::to_pstring(std::string(300, 'p'));
    EXPECT_EQ(p.size(), 256u);
    EXPECT_EQ(p[0], 255);
    const std::uint8_t raw[] = {3, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(core::from_pstring(raw), "abc");
    std::vector<std::uint8_t> big(256, 'z');
    // The length byte must be read as unsigned: FF is 255 and not -1.
    big[0] = 0xFF;
    EXPECT_EQ(core::from_pstring(big.data()).size(), 255u);
}

TEST_F(TextsTest, CodeLists) {
    const CodeList mode{4, 1};
    EXPECT_EQ(core::code_index(mode, 1), 1);
    EXPECT_EQ(core::code_index(mode, 4), 0);
    // An unknown code gives index 0, the same as the first entry. Whoever has to tell the two
    // apart needs code_in_list.
    EXPECT_EQ(core::code_index(mode, 7), 0);
    EXPECT_TRUE(core::code_in_list(mode, 4));
    EXPECT_FALSE(core::code_in_list(mode, 7));
}

}  // namespace
}  // namespace cfy::core
