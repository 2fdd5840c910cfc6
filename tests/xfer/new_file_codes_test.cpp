/*
 * Checks two table lookups that run in opposite directions: one turns a format and a source file
 * name into a Macintosh type and creator, the other turns a format, type and creator into a PC
 * extension. Each table row runs under a trace that names its input, and EXPECT lets the remaining
 * rows run after a mismatch.
 */
#include "xfer/new_file_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace cfy::xfer {
namespace {

// Built from pointer and length, so no terminating zero is needed and trailing blanks, as in "XLM
// ", take part in the comparison.
std::string text(const MacCode& code) { return {code.data(), code.size()}; }

TEST(NewFileCodes, MacintoshTypeAndCreator) {
    struct Case {
        FormatId format;
        std::string_view source_name;
        MacCode type;
        MacCode creator;
    };
    // Letter case in the suffix makes no difference. Format 35 gives ALB4/ALD4 for PM4, while a
    // name with no suffix or with TXT falls back to ALB3/ALD3. Format 107 gives no codes for XLS,
    // though 16 does.
    const Case cases[] = {
        {35, "LAYOUT.PM4", mac_code("ALB4"), mac_code("ALD4")},  // PageMaker (Mac)
        {35, "LAYOUT", mac_code("ALB3"), mac_code("ALD3")},
        {35, "layout.pub", mac_code("PUBF"), mac_code("ALD2")},
        {35, "OLD.COPY.PM4", mac_code("ALB4"), mac_code("ALD4")},  // the last "." counts
        {35, "LAYOUT.PM4.TXT", mac_code("ALB3"), mac_code("ALD3")},
        {107, "BUDGET.XLS", k_no_mac_code, k_no_mac_code},  // Excel (Mac v3)
        {107, "BUDGET.xlc", mac_code("XLC3"), mac_code("XCEL")},
        {16, "MACRO.xlm", mac_code("XLM "), mac_code("XCEL")},  // Excel (Mac v2)
        {16, "CHART.XLC", mac_code("XLC "), mac_code("XCEL")},
        {16, "SHEET.XLS", mac_code("XLS "), mac_code("XCEL")},
        {30, "NORMAL.STY", mac_code("STY "), mac_code("????")},
        {31, "normal.sty", mac_code("STY "), mac_code("????")},
        {31, "REPORT.DOC", mac_code("WDBN"), mac_code("MSWD")},
        {57, "NORMAL.STY", mac_code("WDBN"), mac_code("MSWD")},
        {27, "REPORT.DOC", mac_code("WORD"), mac_code("MACA")},
        {33, "MEMO", mac_code("WPS "), mac_code("????")},
        {82, "CHART.PIC", mac_code("PICT"), mac_code("????")},
        {41, "README.TXT", k_no_mac_code, k_no_mac_code},
        {0, "LAYOUT.PM4", k_no_mac_code, k_no_mac_code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.source_name);
        const MacFileCodes codes = macCodesFor(c.format, c.source_name);
        EXPECT_EQ(text(codes.type), text(c.type));
        EXPECT_EQ(text(codes.creator), text(c.creator));
    }
}

TEST(NewFileCodes, PcExtension) {
    struct Case {
        FormatId format;
        MacCode type;
        MacCode creator;
        std::string_view extension;
    };
    // Format 17 looks at the creator as well as the type: "XLC " with XCEL gives XLC, but the same
    // type with ABCD falls back to XLS. Format 29 likewise falls back to DOC when there are no
    // codes.
    const Case cases[] = {
        {36, mac_code("ALB4"), mac_code("ALD4"), "PM4"},  // PageMaker 4 stays PM4, not PUB
        {36, mac_code("ALB3"), mac_code("ALD3"), "PM3"}, {36, mac_code("TEXT"), mac_code("ttxt"), "PUB"},
        {17, mac_code("XLC "), mac_code("XCEL"), "XLC"}, {17, mac_code("XLM3"), mac_code("XCEL"), "XLM"},
        {17, mac_code("XLC "), mac_code("ABCD"), "XLS"}, {29, mac_code("STY "), mac_code("????"), "STY"},
        {29, k_no_mac_code, k_no_mac_code, "DOC"},       {21, mac_code("WORD"), mac_code("MACA"), "WS"},
        {0, k_no_mac_code, k_no_mac_code, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << text(c.type) << "/" << text(c.creator));
        EXPECT_EQ(new_pc_extension(c.format, c.type, c.creator), c.extension);
    }
}

}  // namespace
}  // namespace cfy::xfer
