/*
 * Checks which file names are accepted, how names are compared without regard to case, and how
 * they are ordered. Names are treated as bytes, and only ASCII letters have a case.
 */
#include "remote/names.h"

#include <gtest/gtest.h>

#include <string>

namespace cfyremote {
namespace {

TEST(Names, RefusedNames) {
    // The NUL is added as a separate string because a plain literal would end at it. The last name
    // has 254 bytes, one more than the longest accepted below.
    const std::string refused[] = {
        "",
        ".",
        "..",
        "._Report",
        ".hidden",
        "a/b",
        "/etc",
        "..\\x",
        "a\\b",
        "Disk:Folder",
        "tab\there",
        "new\nline",
        "nul" + std::string(1, '\0'),
        "del\x7f",
        "esc\x1b[2J",
        std::string(254, 'x'),
    };
    for (const auto& name : refused) EXPECT_FALSE(is_acceptable_name(name)) << name;
}

TEST(Names, AcceptedNames) {
    const std::string accepted[] = {"REPORT.TXT",
                                    "Letter to Bob",
                                    "Budget (ExcelMac)",
                                    "a..b",
                                    "x.",
                                    "Caf\x8e",  // Mac Roman bytes stay as they are
                                    std::string(253, 'x')};
    for (const auto& name : accepted) EXPECT_TRUE(is_acceptable_name(name)) << name;
}

TEST(Names, EqualIgnoringOnlyAsciiCase) {
    EXPECT_TRUE(names_equal_ignoring_case("report.txt", "REPORT.TXT"));
    EXPECT_FALSE(names_equal_ignoring_case("REPORT.TX", "REPORT.TXT"));
    EXPECT_FALSE(names_equal_ignoring_case("Caf\x8e", "CAF\xae"));
    // These characters differ by 0x20, just as upper and lower case letters do, but they are not
    // letters and must stay distinct.
    EXPECT_FALSE(names_equal_ignoring_case("[", "{"));
}

TEST(Names, CatalogueOrderIgnoresCaseFirst) {
    EXPECT_TRUE(name_less("apple", "Banana"));
    EXPECT_TRUE(name_less("Banana", "cherry"));
    EXPECT_TRUE(name_less("ABC", "abc"));  // ties fall back to the bytes
    EXPECT_FALSE(name_less("abc", "ABC"));
    EXPECT_FALSE(name_less("abc", "abc"));
}

}  // namespace
}  // namespace cfyremote
