/*
 * Checks cformat, a printf-style formatter that takes its arguments as a typed list and returns a
 * string.
 */
#include "platform/cformat.h"

#include <gtest/gtest.h>

namespace cfy {
namespace {

TEST(CFormat, Conversions) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // The sign counts towards the width, so -7 under %04d becomes -007 and not -0007.
    const Case cases[] = {
        {cformat("%d Unknown getString", {9999}), "9999 Unknown getString"},
        {cformat("%s at %s baud", {"COM1", "19200"}), "COM1 at 19200 baud"},
        {cformat("CHAR=%c<%02x>", {'A', 0x41}), "CHAR=A<41>"},
        {cformat("<%02x>", {5}), "<05>"},
        {cformat("%ld", {70000L}), "70000"},
        {cformat("%5d|%-4s|%04d", {42, "ab", -7}), "   42|ab  |-007"},
        {cformat("%X %u %%", {255, 3u}), "FF 3 %"},
        {cformat("%.3s", {"abcdef"}), "abc"},
        {cformat("Trace.%d", {0}), "Trace.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CFormat, HostileFormatsNeverReadPastTheArguments) {
    // The second %s and the %d have no argument and yield nothing, while %n is copied as text and
    // writes nowhere.
    EXPECT_EQ(cformat("%s%s%n%d", {"x"}), "x%n");
    EXPECT_EQ(cformat("%d", {"text"}), "text");
    EXPECT_EQ(cformat("100%", {}), "100%");
    // An enormous width is held to 1000 characters.
    EXPECT_EQ(cformat("%99999999999d", {1}).size(), 1000u);
    EXPECT_EQ(cformat("%s", {static_cast<const char*>(nullptr)}), "");
}

}  // namespace
}  // namespace cfy
