/*
 * Runs a table of strings through safe_text and checks text_is_plain against the same table.
 */
#include "platform/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cfy::platform {
namespace {

// What a name from outside prints as: nothing a terminal acts on reaches it raw, and
// ordinary text, accented letters included, stays as it is.
TEST(SafeText, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"REPORT.TXT", "REPORT.TXT"},
        {"Caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5", "Caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5"},
        {"C:\\DOCS", "C:\\DOCS"},
        {"osc\x1b]0;owned\x07", "osc\\x1b]0;owned\\x07"},
        {"csi\x1b[2J", "csi\\x1b[2J"},
        {"bs\x08 cr\r lf\n tab\t nul" + std::string(1, '\0'), "bs\\x08 cr\\x0d lf\\x0a tab\\x09 nul\\x00"},
        {"del\x7f", "del\\x7f"},
        {"c1 byte \x9b \x9d", "c1 byte \\x9b \\x9d"},
        {"c1 utf-8 \xc2\x9b", "c1 utf-8 \\u009b"},
        {"rtl\xe2\x80\xaetxt.exe", "rtl\\u202etxt.exe"},
        {"isolate\xe2\x81\xa6 bom\xef\xbb\xbf zwsp\xe2\x80\x8b shy\xc2\xad",
         "isolate\\u2066 bom\\ufeff zwsp\\u200b shy\\u00ad"},
        {"tag\xf3\xa0\x80\x81", "tag\\U000e0001"},
        {"bad \xff\xfe", "bad \\xff\\xfe"},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_text(c.text), c.shown) << c.shown;
        // A text is plain exactly when escaping leaves it unchanged, so the table needs no
        // separate column for this answer.
        EXPECT_EQ(text_is_plain(c.text), c.text == c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace cfy::platform
