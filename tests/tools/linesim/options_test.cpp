/*
 * Feeds command lines to parse_options and checks either the options it returns or the reason it
 * gives for refusing. A ParseResult holds options on success and an error text otherwise, so a
 * test looks at options before it reads a field. Two tables cover the accepted and the refused
 * lines, and separate tests cover the defaults and the two options that work without the ends.
 */
#include "tools/linesim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace linesim {
namespace {

// Lets a test write its arguments as a braced list. The views point at string literals, which live
// as long as the program.
ParseResult parse(std::vector<std::string_view> args) { return parse_options(args); }

TEST(Options, DefaultsWithOnlyTheEnds) {
    const ParseResult result = parse({"--a", "/tmp/a", "--b", "/tmp/b"});
    ASSERT_TRUE(result.options) << result.error;
    const Options& options = *result.options;
    EXPECT_EQ(options.a_path, "/tmp/a");
    EXPECT_EQ(options.b_path, "/tmp/b");
    EXPECT_EQ(options.line.baud, 0U);
    EXPECT_EQ(options.line.latency, Duration::zero());
    // The seed defaults to a fixed 1, not to something random, so runs without --seed start from
    // the same one.
    EXPECT_EQ(options.line.seed, 1U);
    EXPECT_EQ(options.line.faults.bit_error_rate, 0.0);
    EXPECT_EQ(options.line.faults.drop_rate, 0.0);
    EXPECT_FALSE(options.modem);
    EXPECT_FALSE(options.once);
}

// Each case adds its own arguments to a valid pair of ends and checks the fields they should
// change.
TEST(Options, EveryOptionReachesItsField) {
    struct Case {
        std::vector<std::string_view> extra;
        std::function<bool(const Options&)> check;
    };
    // Besides the plain form, the table covers "--baud=300", the shortened "--ba", and the largest
    // 64-bit seed. One speed has to reach both the line and the modem, and "--no-carrier" may come
    // before the "--modem" it depends on.
    const std::vector<Case> cases = {
        {{"--baud", "19200"},
         [](const Options& o) { return o.line.baud == 19200 && o.modem_config.line_baud == 19200; }},
        {{"--baud=300"}, [](const Options& o) { return o.line.baud == 300; }},
        {{"--ba", "1200"}, [](const Options& o) { return o.line.baud == 1200; }},
        {{"--latency", "25"}, [](const Options& o) { return o.line.latency == std::chrono::milliseconds(25); }},
        {{"--ber", "1e-4"}, [](const Options& o) { return o.line.faults.bit_error_rate == 1e-4; }},
        {{"--drop", "0.5"}, [](const Options& o) { return o.line.faults.drop_rate == 0.5; }},
        {{"--seed", "18446744073709551615"}, [](const Options& o) { return o.line.seed == UINT64_MAX; }},
        {{"--stats-file", "s.txt"}, [](const Options& o) { return o.stats_path == "s.txt"; }},
        {{"--once"}, [](const Options& o) { return o.once; }},
        {{"--modem"}, [](const Options& o) { return o.modem && o.modem_config.outcome == DialOutcome::answer; }},
        {{"--modem", "--busy"}, [](const Options& o) { return o.modem_config.outcome == DialOutcome::busy; }},
        {{"--no-carrier", "--modem"},
         [](const Options& o) { return o.modem_config.outcome == DialOutcome::no_carrier; }},
        {{"--modem", "--ring", "--ring-ms", "100"},
         [](const Options& o) {
             return o.modem_config.far_end_calls && o.modem_config.ring_interval == std::chrono::milliseconds(100);
         }},
        {{"--modem", "--dial-ms", "0"},
         [](const Options& o) { return o.modem_config.connect_delay == Duration::zero(); }},
        {{"--modem", "--control", "/tmp/ctl"}, [](const Options& o) { return o.control_path == "/tmp/ctl"; }},
        // The line's own commands need no modem.
        {{"--control", "/tmp/ctl"}, [](const Options& o) { return o.control_path == "/tmp/ctl" && !o.modem; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> args = {"--a", "x", "--b", "y"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ParseResult result = parse(args);
        // ASSERT, because the next line dereferences the options; the first argument names the
        // case that failed.
        ASSERT_TRUE(result.options) << c.extra[0] << ": " << result.error;
        EXPECT_TRUE(c.check(*result.options)) << c.extra[0];
    }
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string_view> args;
        // A fragment of the expected message, so the wording around it can change without breaking
        // the test.
        std::string error_part;
    };
    // Some cases need a second look. "--r" could mean --ring or --ring-ms and is refused as
    // unknown. After "--" an argument is no longer an option, so "--baud" there is unexpected.
    // "nan" is a number to the usual parsers but not a probability. 20,000,000 is above the upper
    // limit of 10,000,000 for the speed.
    const std::vector<Case> cases = {
        {{}, "--a PATH and --b PATH are required"},
        {{"--a", "x"}, "required"},
        {{"--a", "x", "--b", "x"}, "different paths"},
        {{"--a", "x", "--b", "y", "--baud", "0"}, "--baud 0"},
        {{"--a", "x", "--b", "y", "--baud", "fast"}, "--baud fast"},
        {{"--a", "x", "--b", "y", "--baud", "20000000"}, "1 to 10000000"},
        {{"--a", "x", "--b", "y", "--latency", "-5"}, "--latency -5"},
        {{"--a", "x", "--b", "y", "--ber", "1.5"}, "probability"},
        {{"--a", "x", "--b", "y", "--drop", "nan"}, "probability"},
        {{"--a", "x", "--b", "y", "--seed", "-1"}, "--seed"},
        {{"--a", "x", "--b", "y", "--baud"}, "needs a value"},
        {{"--a", "x", "--b", "y", "--modem=1"}, "takes no value"},
        {{"--a", "x", "--b", "y", "--speed", "9600"}, "unknown option: --speed"},
        {{"--a", "x", "--b", "y", "extra"}, "unexpected argument: extra"},
        {{"--a", "x", "--b", "y", "--", "--baud"}, "unexpected argument: --baud"},
        {{"--a", "x", "--b", "y", "-x"}, "unknown option: -x"},
        {{"--a", "x", "--b", "y", "--r"}, "unknown option: --r"},
        {{"--a", "x", "--b", "y", "--version=2"}, "--version takes no value"},
        {{"--a", "x", "--b", "y", "--stats-file"}, "--stats-file needs a value"},
        {{"--a", "x", "--b", "y", "--busy"}, "--busy needs --modem"},
        {{"--a", "x", "--b", "y", "--ring"}, "--ring needs --modem"},
        {{"--a", "x", "--b", "y", "--modem", "--busy", "--no-carrier"}, "exclude each other"},
        {{"--a", "x", "--b", "y", "--modem", "--ring-ms", "0"}, "--ring-ms 0"},
    };
    for (const Case& c : cases) {
        const ParseResult result = parse(c.args);
        // EXPECT lets the loop carry on, so one run reports all the cases that fail.
        EXPECT_FALSE(result.options);
        EXPECT_NE(result.error.find(c.error_part), std::string::npos)
            << "wanted \"" << c.error_part << "\", got \"" << result.error << "\"";
    }
}

// --help is accepted without --a and --b, which are otherwise required.
TEST(Options, HelpNeedsNothingElse) {
    const ParseResult result = parse({"--help"});
    ASSERT_TRUE(result.options);
    EXPECT_TRUE(result.options->help);
    EXPECT_NE(usage_text().find("--a PATH --b PATH"), std::string::npos);
}

TEST(Options, VersionNeedsNothingElse) {
    const ParseResult result = parse({"--version"});
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_TRUE(result.options->version);
    // The two flags are separate: asking for the version must not bring up the help as well.
    EXPECT_FALSE(result.options->help);
}

}  // namespace
}  // namespace linesim
