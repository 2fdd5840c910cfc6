/*
 * Runs PtyEnd against real links and real opens of its path: the link's life from constructor to
 * destructor, the presence that follows from the watch's events, the bytes passed both ways, and
 * the line that the next program meets. The watch is declared before the end in every test, so the
 * end is destroyed first while the watch it was given still exists.
 */
#include "tools/linesim/pty_end.h"
#include "tests/tools/linesim/pty_io.h"
#include "tests/tools/linesim/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace linesim {
namespace {

using PtyEndTest = test::TempDirTest;
namespace fs = std::filesystem;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(PtyEndTest, LinkReplacesAStaleLinkAndGoesAwayWithTheEnd) {
    const std::string link = path("a");
    fs::create_symlink("/nonexistent/pts/99", link);
    {
        OpenWatch watch;
        PtyEnd end(link, watch);
        EXPECT_EQ(fs::read_symlink(link).string(), end.slave_path());
    }
    // symlink_status looks at the link itself. A plain exists would follow it, and would also say
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(PtyEndTest, NeverReplacesAnythingButALink) {
    const std::string file = path("file");
    std::ofstream(file) << "data";
    fs::create_directory(path("folder"));
    OpenWatch watch;
    EXPECT_THROW(PtyEnd(file, watch), std::runtime_error);
    EXPECT_THROW(PtyEnd(path("folder"), watch), std::runtime_error);
    EXPECT_EQ(fs::file_size(file), 4U);
    EXPECT_TRUE(fs::is_directory(path("folder")));
}

TEST_F(PtyEndTest, LeavesALinkThatSomeoneElseHasReplaced) {
    const std::string link = path("a");
    {
        OpenWatch watch;
        PtyEnd end(link, watch);
        // The swap happens while the end is alive, so its destructor finds a link at its path that
        // no longer leads to its own slave.
        fs::remove(link);
        fs::create_symlink("/dev/null", link);
    }
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
}

// Feeds the watch's events to the end; returns the presence it went through.
std::vector<bool> follow(OpenWatch& watch, PtyEnd& end) {
    std::vector<bool> seen;
    for (const WatchEvent& event : watch.take_events()) {
        if (end.apply(event)) {
            seen.push_back(end.user_present());
        }
    }
    return seen;
}

ByteQueue queue_of(const std::string& text) {
    ByteQueue queue;
    // The length comes from size(), so zero bytes inside the text go into the queue too.
    queue.append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return queue;
}

TEST_F(PtyEndTest, PresenceFollowsProgramsOpeningAndClosing) {
    OpenWatch watch;
    PtyEnd end(path("a"), watch);
    EXPECT_FALSE(end.user_present());
    EXPECT_TRUE(follow(watch, end).empty());

    const int first = test::open_end(path("a"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(follow(watch, end), std::vector<bool>{true});
    EXPECT_TRUE(test::is_raw(first));
    // Opened before the first one closes, so there is no moment without a program and no change to
    // report.
    const int second = test::open_end(path("a"));
    ::close(first);
    EXPECT_TRUE(follow(watch, end).empty());  // one of two programs left
    ::close(second);
    EXPECT_EQ(follow(watch, end), std::vector<bool>{false});
}

TEST_F(PtyEndTest, CloseAndImmediateReopenAreTwoChanges) {
    OpenWatch watch;
    PtyEnd end(path("a"), watch);
    ::close(test::open_end(path("a")));
    const int next = test::open_end(path("a"));
    // All three steps happen before the events are taken, so one batch has to yield every change;
    // looking only at the final state would show a single true.
    EXPECT_EQ(follow(watch, end), (std::vector<bool>{true, false, true}));
    ::close(next);
}

TEST_F(PtyEndTest, BytesPassBothWaysAndWhatAClosingProgramWroteIsKept) {
    OpenWatch watch;
    PtyEnd end(path("a"), watch);
    const int user = test::open_end(path("a"));
    ASSERT_GE(user, 0);
    // The explicit 9 counts five letters, \r, \n, the zero byte and \xff; without it the string
    // would stop at the zero.
    const std::string greeting("hello\r\n\x00\xff", 9);
    ByteQueue to_user = queue_of(greeting);
    end.write_from(to_user);
    EXPECT_TRUE(to_user.empty());
    EXPECT_EQ(test::read_some(user, greeting.size()), greeting);

    ASSERT_TRUE(test::write_all(user, "bye"));
    ::close(user);
    std::vector<std::uint8_t> left;
    end.read_into(left, 1000);
    EXPECT_EQ(text_of(left), "bye");
}

TEST_F(PtyEndTest, NextProgramGetsACleanRawLine) {
    OpenWatch watch;
    PtyEnd end(path("a"), watch);
    int user = test::open_end(path("a"));
    ASSERT_GE(user, 0);
    ByteQueue unread = queue_of("stale bytes");
    end.write_from(unread);
    termios cooked{};
    tcgetattr(user, &cooked);
    // is_raw rejects both of these flags, so the last check fails if they outlive this program.
    cooked.c_lflag |= ICANON | ECHO;
    tcsetattr(user, TCSANOW, &cooked);
    ::close(user);
    // Taken before the next open, so the end has already seen the first program leave when the
    // second arrives.
    EXPECT_EQ(follow(watch, end), (std::vector<bool>{true, false}));

    user = test::open_end(path("a"));
    ASSERT_GE(user, 0);
    EXPECT_TRUE(test::nothing_waiting(user));
    EXPECT_TRUE(test::is_raw(user));
    ::close(user);
}

}  // namespace
}  // namespace linesim
