/*
 * Checks the two text parsers and the FIFO that carries control lines. The parsers run from tables
 * that pair a line with its expected result, and a mismatch prints the line. The FIFO tests use
 * real files in the fixture's directory, write with plain system calls and read back through
 * ControlFifo.
 */
#include "tools/linesim/control_command.h"
#include "tests/tools/linesim/temp_dir.h"
#include "tools/linesim/control_fifo.h"
#include "tools/linesim/line_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace linesim {
namespace {

TEST(ControlCommand, ParsesTheCommandWords) {
    struct Case {
        std::string line;
        std::optional<ControlCommand> command;
    };
    // Blanks, tabs and a carriage return around a word are ignored, while case counts and a second
    // word refuses the line.
    const std::vector<Case> cases = {
        {"answer", ControlCommand::answer},
        {"busy", ControlCommand::busy},
        {" no-carrier\r", ControlCommand::no_carrier},
        {"no-answer", ControlCommand::no_answer},
        {"no-dialtone", ControlCommand::no_dialtone},
        {"\tring ", ControlCommand::ring},
        {"drop", ControlCommand::drop},
        {"", std::nullopt},
        {"BUSY", std::nullopt},
        {"busy now", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_control_command(c.line), c.command) << c.line;
    }
}

TEST(LineCommand, ParsesStallsBurstsAndReplugs) {
    using Kind = LineCommand::Kind;
    // The defaults are what a line that leaves an option out must yield, so "burst 100" expects
    // both ways and now; a refused row needs only its text and false.
    struct Case {
        std::string line;
        bool valid;
        Kind kind = Kind::stall;
        std::int64_t ms = 0;
        std::size_t bytes = 0;
        Ways ways = Ways::both;
        BurstMoment moment = BurstMoment::now;
        char end = 'a';
    };
    // Fields are filled in order, so a burst gives 0 for ms before its byte count. A burst takes
    // way and moment in either order, but a stall refuses a moment or a repeated way.
    const std::vector<Case> cases = {
        {"stall 20000", true, Kind::stall, 20000},
        {" stall  500 b-to-a\r", true, Kind::stall, 500, 0, Ways::b_to_a},
        {"stall 5 a-to-b", true, Kind::stall, 5, 0, Ways::a_to_b},
        {"burst 100", true, Kind::burst, 0, 100},
        {"burst 100 mid-block b-to-a", true, Kind::burst, 0, 100, Ways::b_to_a, BurstMoment::mid_block},
        {"burst 7 a-to-b between-blocks", true, Kind::burst, 0, 7, Ways::a_to_b, BurstMoment::between_blocks},
        {"replug", true, Kind::replug},
        {"replug b 3000", true, Kind::replug, 3000, 0, Ways::both, BurstMoment::now, 'b'},
        {"replug 250", true, Kind::replug, 250},
        {"stall", false},
        {"stall -1", false},
        {"stall 3600001", false},
        {"stall 10ms", false},
        {"stall 10 mid-block", false},
        {"stall 10 a-to-b a-to-b", false},
        {"burst 1048577", false},
        {"burst 10 sideways", false},
        {"replug c", false},
        {"replug a b", false},
        {"Stall 10", false},
        {"busy", false},
    };
    for (const Case& c : cases) {
        const auto command = parse_line_command(c.line);
        ASSERT_EQ(command.has_value(), c.valid) << c.line;
        if (!command) continue;
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->ms, c.ms) << c.line;
        EXPECT_EQ(command->bytes, c.bytes) << c.line;
        EXPECT_EQ(command->ways, c.ways) << c.line;
        EXPECT_EQ(command->moment, c.moment) << c.line;
        EXPECT_EQ(command->end, c.end) << c.line;
    }
}

using ControlFifoTest = test::TempDirTest;

TEST_F(ControlFifoTest, CollectsLinesFromWritersThatComeAndGo) {
    // Needs this-> because the new local hides the fixture's path() inside its own initializer.
    const std::string path = this->path("control");
    {
        ControlFifo fifo(path);
        // A line split over two writers, and an over-long line that is dropped.
        const std::vector<std::string> writes = {"busy\nri", "ng\n", std::string(300, 'x') + "\ndrop\n"};
        for (const std::string& text : writes) {
            // A non-blocking open for writing fails when a FIFO has no reader, so this also shows
            // that fifo keeps its read end open.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(writer);
        }
        // Read only after the last writer has closed: "ri" and "ng" still join, and the line after
        // the 300 x's survives.
        EXPECT_EQ(fifo.read_lines(), (std::vector<std::string>{"busy", "ring", "drop"}));
        EXPECT_TRUE(fifo.read_lines().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ControlFifoTest, ReplacesAStaleFifoButNoOrdinaryFile) {
    const std::string stale = path("stale");
    ASSERT_EQ(::mkfifo(stale.c_str(), 0600), 0);
    // Braces make a temporary here; parentheses would declare a variable named stale.
    EXPECT_NO_THROW(ControlFifo{stale});

    const std::string file = path("file");
    // The temporary stream closes when this statement ends, so the text is in the file before
    // ControlFifo meets it.
    std::ofstream(file) << "keep me";
    EXPECT_THROW(ControlFifo{file}, std::runtime_error);
    std::ifstream kept(file);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace linesim
