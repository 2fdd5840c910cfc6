/*
 * Types text into a CommandReader one character at a time and compares the command lines that come
 * out, without their AT and line end. The reader keeps its state between characters, so each test
 * or table case starts with a new one. The profile goes along with every character, since its
 * registers choose the line end and the backspace.
 */
#include "tools/linesim/command_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linesim {
namespace {

std::vector<CommandLine> feed_all(CommandReader& reader, const std::string& typed, const ModemProfile& profile = {}) {
    std::vector<CommandLine> lines;
    for (char c : typed) {
        // A line comes out only on the character that completes it; unfinished text yields
        // nothing.
        if (auto line = reader.feed(static_cast<std::uint8_t>(c), profile)) {
            lines.push_back(*line);
        }
    }
    return lines;
}

TEST(CommandReader, FindsLinesAfterAtAndEditsThem) {
    struct Case {
        std::string typed;
        std::vector<std::string> bodies;
    };
    // The AT may mix cases while the body keeps its own, and in "AAT" the second A still starts a
    // command.
    const std::vector<Case> cases = {
        {"AT\r", {""}},
        {"ATZ\r", {"Z"}},
        {"at e0\r", {" e0"}},
        {"aTv1\rAtq0\r", {"v1", "q0"}},
        {"noise AT&F\r", {"&F"}},
        {"AAT\r", {""}},
        {"A T\r", {}},           // the A and T must be adjacent
        {"\r\rATH\r", {"H"}},    // empty lines are not commands
        {"ATX3\b4\r", {"X4"}},   // backspace takes back one character
        {"AT\b\bE1\r", {"E1"}},  // but never the AT itself
        {"ATE\n1\r", {"E1"}},    // control characters are ignored
        {"ATDT555\x01"
         "1234\r",
         {"DT5551234"}},
    };
    for (const Case& c : cases) {
        CommandReader reader;
        std::vector<std::string> bodies;
        for (const auto& line : feed_all(reader, c.typed)) {
            EXPECT_FALSE(line.too_long);
            bodies.push_back(line.body);
        }
        EXPECT_EQ(bodies, c.bodies) << "typed: " << c.typed;
    }
}

TEST(CommandReader, OverlongLineIsFlagged) {
    CommandReader reader;
    // The short command behind the long one shows that the flag does not stick to the next line.
    const auto lines = feed_all(reader, "ATDT" + std::string(300, '5') + "\rAT\r");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].too_long);
    EXPECT_FALSE(lines[1].too_long);
}

TEST(CommandReader, LineEndAndBackspaceFollowTheRegisters) {
    ModemProfile profile;
    profile.s[s_carriage_return] = '!';
    profile.s[s_backspace] = '~';
    CommandReader reader;
    // "Q1" loses its 1 to "~", takes the 0 and ends at "!". The "\r" no longer ends a line, hence
    // one result.
    const auto lines = feed_all(reader, "ATQ1~0!\r", profile);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].body, "Q0");
}

}  // namespace
}  // namespace linesim
