/*
 * Checks the two steps of remote control: turning a line into a command, and gathering lines from
 * a named pipe. ControlFifo creates the pipe at its path, hands out complete lines through
 * read_lines() and removes the pipe when destroyed. The pipe tests work in the fixture's temporary
 * folder.
 */
#include "tools/linesim/control_command.h"
#include "tests/tools/linesim/temp_dir.h"
#include "tools/linesim/control_fifo.h"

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
    // Blanks and a carriage return around the word are ignored, but the word must be lower case
    // and stand alone.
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

using ControlFifoTest = test::TempDirTest;

TEST_F(ControlFifoTest, CollectsLinesFromWritersThatComeAndGo) {
    const std::string path = this->path("control");
    {
        ControlFifo fifo(path);
        // A line split over two writers, and an over-long line that is dropped.
        const std::vector<std::string> writes = {"busy\nri", "ng\n", std::string(300, 'x') + "\ndrop\n"};
        for (const std::string& text : writes) {
            // A non-blocking open for writing fails with ENXIO when nobody reads, so this also
            // shows that the ControlFifo holds its end open. Each writer closes before the next
            // opens, so "ri" has to survive until "ng" arrives.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(writer);
        }
        EXPECT_EQ(fifo.read_lines(), (std::vector<std::string>{"busy", "ring", "drop"}));
        // Lines are handed out once, and an empty pipe returns at once.
        EXPECT_TRUE(fifo.read_lines().empty());
    }
    // Checked outside the inner scope, after the destructor has run.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ControlFifoTest, ReplacesAStaleFifoButNoOrdinaryFile) {
    const std::string stale = path("stale");
    ASSERT_EQ(::mkfifo(stale.c_str(), 0600), 0);
    EXPECT_NO_THROW(ControlFifo{stale});

    const std::string file = path("file");
    std::ofstream(file) << "keep me";
    EXPECT_THROW(ControlFifo{file}, std::runtime_error);
    // Read back to show that the refusal neither emptied nor removed the file.
    std::ifstream kept(file);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace linesim
