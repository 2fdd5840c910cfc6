/*
 * Checks what the log functions leave in the log file, on standard error and in the trace. Lines
 * are written through log_line, log_close or comm_summary and the result is compared with exact
 * text. log_text reads the file back and also resets the log, so it comes after the last line a
 * test writes to that log. The expected dates and times are constants, so the tests rest on a
 * clock held at 09:26:53.
 */
#include "diag/log.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "diag/trace.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"

namespace cfy::diag {
namespace {

using LogTest = test::ProgramTest;

// Standard error into a file for its lifetime.
class CapturedStderr {
public:
    // Text still buffered for the old standard error must leave before the descriptor changes, or
    // it would land in the captured file.
    CapturedStderr() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    std::string text() {
        restore();
        return test::read_file(m_file);
    }

private:
    // Runs from both text() and the destructor; the -1 left behind makes the second run do nothing
    // instead of closing the descriptor number twice.
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    cfy::testing::TempDir m_dir;
    std::filesystem::path m_file = m_dir.path() / "stderr";
    int m_saved = -1;
};

// The reset ends the log without a closing line, so exact comparisons see just what the test
// wrote.
std::string log_text() {
    log_reset();
    return test::read_file(k_log_file_name);
}

// Its length is also used to strip the header, so it must match the program's header character for
// character.
constexpr const char* k_header = "Crossferry for Windows Log File 03/14/91 09:26:53\nCFYWIN 6.00\n\n";

// An event line starts with the time and a plain line with nothing; detail, and likewise style 7,
// starts with nine blanks, the width of "09:26:53 ".
TEST_F(LogTest, FirstLineReplacesOldLogAfterTheHeader) {
    test::write_file(k_log_file_name, "old run\n");
    log_line("Connected", k_log_event);
    log_line("detail", k_log_detail);
    log_line("plain", k_log_plain);
    log_line("other style", 7);
    EXPECT_EQ(log_text(), std::string(k_header) + "09:26:53 Connected\n         detail\nplain\n         other style\n");
}

TEST_F(LogTest, LongLinesAreBrokenAtTheirLastBlankWithinEightyOne) {
    struct Case {
        const char* what;
        std::string text;
        int style;
        std::string expected;
    };
    // The time stamp "09:26:53 " adds 9 characters; the line end counts as a character.
    const std::string a60 = std::string(60, 'a');
    // The first case is 9 + 60 + 1 + 30 + 1 + 19 = 120 characters. Its blanks are at offsets 69
    // and 100, so the break falls at 69, and the blank itself moves to the next line. Eighty
    // characters plus the line end make 81 and are broken; 79 plus the line end make 80 and fit.
    const Case cases[] = {
        {"120 characters, cut at the last blank", a60 + " " + std::string(30, 'b') + " " + std::string(19, 'c'),
         k_log_event, "09:26:53 " + a60 + "\n " + std::string(30, 'b') + " " + std::string(19, 'c') + "\n"},
        {"80 characters and the line end", std::string(40, 'x') + " " + std::string(39, 'y'), k_log_plain,
         std::string(40, 'x') + "\n " + std::string(39, 'y') + "\n"},
        {"no blank: cut at 80", std::string(100, 'q'), k_log_plain,
         std::string(80, 'q') + "\n" + std::string(20, 'q') + "\n"},
        {"79 characters fit", std::string(79, 'f'), k_log_plain, std::string(79, 'f') + "\n"},
    };
    for (const auto& c : cases) {
        log_reset();
        log_line(c.text, c.style);
        EXPECT_EQ(log_text().substr(std::string(k_header).size()), c.expected) << c.what;
    }
}

TEST_F(LogTest, TextIsCutAt240) {
    log_line(std::string(300, 'k'), k_log_plain);
    std::string body = log_text().substr(std::string(k_header).size());
    // A text without blanks is also broken into lines of 80, so the line ends go before the 240
    // characters are compared.
    body.erase(std::remove(body.begin(), body.end(), '\n'), body.end());
    EXPECT_EQ(body, std::string(240, 'k'));
}

TEST_F(LogTest, CloseWritesClosingLine) {
    log_line("x", k_log_plain);
    log_close();
    std::string text = test::read_file(k_log_file_name);
    EXPECT_EQ(text.substr(text.size() - 16), "Log File Closed\n");
    EXPECT_FALSE(log_state().log_Open);
}

TEST_F(LogTest, CloseWithoutLogWritesNothing) {
    log_close();
    EXPECT_FALSE(std::filesystem::exists(k_log_file_name));
}

TEST_F(LogTest, UncreatableLogShowsOneBoxAndLinesStillReachTheTrace) {
    // Opening a directory for writing fails whatever the user's rights, so this also works for
    // root.
    std::filesystem::create_directory(k_log_file_name);
    trace_state().trace_On = true;
    trace_open();
    log_line("first", k_log_event);
    log_line("second", k_log_event);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Could not open Log File CFYWIN.LOG: Is a directory");
    EXPECT_TRUE(log_state().log_Failed);
    trace_close();
    std::string trace = test::read_file("Trace");
    EXPECT_EQ(trace.find("Log:first"), std::string::npos);  // the failing line itself is not traced
    EXPECT_NE(trace.find("Log:second"), std::string::npos);
}

// A log planted as a link (to a file of someone else's, say) is not written through.
TEST_F(LogTest, ALogThatIsALinkIsRefusedByNameAndItsTargetKept) {
    cfy::testing::TempDir elsewhere;
    const std::filesystem::path precious = elsewhere.path() / "precious.txt";
    test::write_file(precious, "precious");
    std::filesystem::create_symlink(precious, k_log_file_name);
    log_line("first", k_log_event);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Could not open Log File CFYWIN.LOG: it is a link, which is not followed");
    EXPECT_EQ(test::read_file(precious), "precious");
}

// Without its file the service's copy on standard error is the whole record: every line
// still goes there.
TEST_F(LogTest, WithoutAFileEveryLineStillReachesStandardError) {
    std::filesystem::create_directory(k_log_file_name);
    log_state().to_stderr = true;
    CapturedStderr err;
    log_line("first", k_log_event);
    log_line("second", k_log_detail);
    EXPECT_EQ(err.text(), "09:26:53 first\n         second\n");
    EXPECT_EQ(m_kit.boxes.size(), 1u);
}

// Text from outside in a log line is shown escaped: one line stays one line.
TEST_F(LogTest, ControlCharactersInALineAreShownEscaped) {
    log_line("Receiving File-> lf\nforged\x1b[2J\x9b\xe2\x80\xae", k_log_event);
    EXPECT_EQ(log_text(), std::string(k_header) + "09:26:53 Receiving File-> lf\\x0aforged\\x1b[2J\\x9b\\u202e\n");
}

TEST_F(LogTest, SummaryWithZeroCounters) {
    comm_summary();
    std::string body = log_text().substr(std::string(k_header).size());
    EXPECT_EQ(body,
              "09:26:53 Communications Error Summary\n"
              "         Sent 0, naks=0, retries=0\n"
              "         Received 0, naks=0, retries=0\n"
              "         Errors: len=0, seq=0, bcc=0, repeat=0, flush=0\n");
}

TEST_F(LogTest, SummaryReportsEveryCounter) {
    // Eleven different values, so a counter printed in the wrong place shows up.
    block_stats() = BlockStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    comm_summary();
    std::string body = log_text();
    EXPECT_NE(body.find("Sent 1, naks=2, retries=3\n"), std::string::npos);
    EXPECT_NE(body.find("Received 4, naks=5, retries=6\n"), std::string::npos);
    EXPECT_NE(body.find("Errors: len=7, seq=8, bcc=9, repeat=10, flush=11\n"), std::string::npos);
}

TEST_F(LogTest, ASummaryRightAfterAnotherIsNotRepeated) {
    // Reads the file directly, since the reset in log_text would end the log in the middle of the
    // test.
    const auto summaries = [] {
        const std::string body = test::read_file(k_log_file_name);  // each line is flushed
        int n = 0;
        for (std::size_t at = body.find("Communications Error Summary"); at != std::string::npos;
             at = body.find("Communications Error Summary", at + 1))
            ++n;
        return n;
    };
    comm_summary();
    comm_summary();
    EXPECT_EQ(summaries(), 1);
    // A line in between lets the next summary through, even though the counters have not changed.
    log_line("Connected", k_log_event);
    comm_summary();
    EXPECT_EQ(summaries(), 2);
}

}  // namespace
}  // namespace cfy::diag
