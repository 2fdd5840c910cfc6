/*
 * Checks how text is prepared for a terminal on which each shown character fills one cell: bytes
 * become glyphs, labels give up their marked letter, and long text is cut into rows. Bytes that
 * are not valid UTF-8 and characters that are not one cell wide must come out as question marks,
 * so that columns stay aligned. The tests call the functions directly and share no state.
 */
#include "platform/kit/term_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace cfy::kit::term {
namespace {

TEST(TermText, ShowsWhatFitsACellAndQuestionMarksTheRest) {
    struct Case {
        std::string text;
        std::u32string shown;
    };
    const Case cases[] = {
        {"Plain", U"Plain"},
        {"\xC2\xA6 \xC2\xAF", U"¦ ¯"},  // the Control screen's rules
        {"Caf\x8E", U"Caf?"},           // Mac Roman e-acute: not UTF-8
        {"\xE9t\xE9", U"?t?"},          // Latin-1
        {"\xC3", U"?"},                 // cut short
        {"\xC0\xAF", U"??"},            // overlong
        {"\xED\xA0\x80", U"???"},       // a surrogate
        {"a\tb\x7F", U"a?b?"},          // control characters
        {"\xE6\x97\xA5", U"?"},         // wide
        {"e\xCC\x81", U"e?"},           // combining accent
        {"\xE2\x94\x80\xE2\x88\x9A", U"─√"},
        // Widths as the C library gives them: two cells, or none
        {"\xE2\x8C\x9A|\xE2\xAD\x90", U"?|?"},  // watch, star: wide
        {"x\xE0\xB8\xB1|\xD6\xBF", U"x?|?"},    // Thai and Hebrew marks: combining
        {"\xE1\x85\xA0", U"?"},                 // Hangul medial filler: no cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(glyphs(c.text), c.shown);
    }
}

TEST(TermText, WidthsDoNotDependOnTheProgramsLocale) {
    // Copied into a string because a later setlocale call may overwrite the returned buffer. The
    // locale belongs to the whole process, so it is put back before the check.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    const std::u32string shown = glyphs("caf\xC3\xA9 \xE2\x8C\x9A \xE6\x97\xA5 \xC2\xA6");
    std::setlocale(LC_CTYPE, before.c_str());
    EXPECT_EQ(shown, U"café ? ? ¦");
}

TEST(TermText, UnitsKeepEveryByteOfTheText) {
    const std::string text = "a\x8E\xC3\xA9z";
    const auto u = units(text);
    // Five bytes make four units: the stray 0x8E stands alone, while 0xC3 0xA9 form one.
    ASSERT_EQ(u.size(), 4u);
    std::string rebuilt;
    for (const Unit& x : u) rebuilt += text.substr(x.offset, x.length);
    EXPECT_EQ(rebuilt, text);
    EXPECT_EQ(u[2].length, 2u);
    EXPECT_EQ(u[2].glyph, U'é');
}

TEST(TermText, LabelsLoseTheirMarkAndNameTheirKey) {
    struct Case {
        std::string text;
        std::u32string shown;
        int mark;
        char32_t key;
    };
    // The mark is an index into the shown text, not the source, and the key is in lower case: the
    // third row gives 2 and t.
    const Case cases[] = {
        {"E&xit", U"Exit", 1, U'x'},
        {"&File", U"File", 0, U'f'},
        {"Se&T Translators...", U"SeT Translators...", 2, U't'},
        {"Tom && Jerry", U"Tom & Jerry", -1, 0},
        {"Cancel", U"Cancel", -1, 0},
        {"Trailing&", U"Trailing&", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Label l = parse_label(c.text);
        EXPECT_EQ(l.glyphs, c.shown);
        EXPECT_EQ(l.mark, c.mark);
        EXPECT_EQ(l.key, c.key);
    }
}

TEST(TermText, WrapBreaksAtBlanksAndStopsAtTheRows) {
    // The second word is exactly 12 wide and fits a row of its own; the blanks at a break are
    // dropped.
    EXPECT_EQ(wrap(U"It opens immediately.  Recommended", 12, 3),
              (std::vector<std::u32string>{U"It opens", U"immediately.", U"Recommended"}));
    // A word too long for a row is cut, and ij is lost because only two rows are allowed.
    EXPECT_EQ(wrap(U"abcdefghij", 4, 2), (std::vector<std::u32string>{U"abcd", U"efgh"}));
    EXPECT_TRUE(wrap(U"x", 0, 1).empty());
}

}  // namespace
}  // namespace cfy::kit::term
