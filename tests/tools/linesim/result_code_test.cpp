/*
 * Checks how modem results and information texts are turned into bytes, as words or as digits, and
 * how the result set changes what is told. Tables of cases go through format_result with profiles
 * built by profile_with, while reported_result is checked directly for the sets that turn a call
 * failure into no_carrier.
 */
#include "tools/linesim/result_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linesim {
namespace {

// Fields not named here keep their defaults, among them the registers for carriage return and line
// feed that the expected strings depend on.
ModemProfile profile_with(bool verbose, int result_set, bool quiet = false) {
    ModemProfile profile;
    profile.verbose = verbose;
    profile.result_set = result_set;
    profile.quiet = quiet;
    return profile;
}

TEST(ResultCode, WordsAndNumbers) {
    struct Case {
        Result result;
        std::string word;
        std::string number;
    };
    // The digits go from 4 to 6 because 5 belongs to a connect at 1200, covered by the next test.
    const std::vector<Case> cases = {
        {Result::ok, "\r\nOK\r\n", "0\r"},       {Result::connect, "\r\nCONNECT\r\n", "1\r"},
        {Result::ring, "\r\nRING\r\n", "2\r"},   {Result::no_carrier, "\r\nNO CARRIER\r\n", "3\r"},
        {Result::error, "\r\nERROR\r\n", "4\r"}, {Result::no_dialtone, "\r\nNO DIALTONE\r\n", "6\r"},
        {Result::busy, "\r\nBUSY\r\n", "7\r"},   {Result::no_answer, "\r\nNO ANSWER\r\n", "8\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_result(c.result, profile_with(true, 4)), c.word);
        EXPECT_EQ(format_result(c.result, profile_with(false, 4)), c.number);
        EXPECT_EQ(format_result(c.result, profile_with(true, 4, true)), "");
    }
}

TEST(ResultCode, ConnectCarriesTheSpeedFromX1On) {
    struct Case {
        std::uint32_t baud;
        int result_set;
        std::string word;
        std::string number;
    };
    // Set 0 hides the speed, so 19200 gives a bare CONNECT and 1, while set 1 gives 14. At 57600
    // the word has the speed but the digit falls back to 1; a baud of 0 leaves the speed out of
    // both.
    const std::vector<Case> cases = {
        {19200, 0, "\r\nCONNECT\r\n", "1\r"},       {19200, 1, "\r\nCONNECT 19200\r\n", "14\r"},
        {9600, 4, "\r\nCONNECT 9600\r\n", "12\r"},  {4800, 4, "\r\nCONNECT 4800\r\n", "11\r"},
        {2400, 4, "\r\nCONNECT 2400\r\n", "10\r"},  {1200, 4, "\r\nCONNECT 1200\r\n", "5\r"},
        {57600, 4, "\r\nCONNECT 57600\r\n", "1\r"}, {0, 4, "\r\nCONNECT\r\n", "1\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_result(Result::connect, profile_with(true, c.result_set), c.baud), c.word);
        EXPECT_EQ(format_result(Result::connect, profile_with(false, c.result_set), c.baud), c.number);
    }
}

TEST(ResultCode, ResultSetsHideCallFailures) {
    struct Case {
        Result result;
        int result_set;
        Result reported;
    };
    // The sets are not a rising scale: 2 tells no_dialtone but hides busy, 3 does the reverse, and
    // 4 tells both.
    const std::vector<Case> cases = {
        {Result::busy, 0, Result::no_carrier},
        {Result::busy, 2, Result::no_carrier},
        {Result::busy, 3, Result::busy},
        {Result::busy, 4, Result::busy},
        {Result::no_dialtone, 1, Result::no_carrier},
        {Result::no_dialtone, 2, Result::no_dialtone},
        {Result::no_dialtone, 3, Result::no_carrier},
        {Result::no_dialtone, 4, Result::no_dialtone},
        {Result::no_answer, 1, Result::no_carrier},
        {Result::no_answer, 3, Result::no_answer},
        {Result::connect, 0, Result::connect},
        {Result::ok, 0, Result::ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reported_result(c.result, c.result_set), c.reported)
            << static_cast<int>(c.result) << " at X" << c.result_set;
    }
}

TEST(ResultCode, InformationFollowsTheRegistersAndIgnoresQuiet) {
    ModemProfile profile = profile_with(true, 4, true);
    EXPECT_EQ(format_info("005", profile), "\r\n005\r\n");
    profile.verbose = false;
    EXPECT_EQ(format_info("005", profile), "005\r\n");
    profile.s[s_carriage_return] = '#';
    profile.s[s_line_feed] = '$';
    // Without verbose there is nothing before the text, and both registers follow it, so "x"
    // becomes "x#$".
    EXPECT_EQ(format_info("x", profile), "x#$");
    // A numeric result ends with the carriage return alone, unlike numeric information, which adds
    // the line feed.
    EXPECT_EQ(format_result(Result::ok, profile_with(false, 4)), "0\r");
}

}  // namespace
}  // namespace linesim
