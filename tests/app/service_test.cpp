// `cfywin --answer`, the real program without a terminal (standard input from /dev/null),
// over the line simulator against the real caller program: it serves calls, and SIGTERM
// ends it with status 0, in the middle of a put too, with the log closed and no
// temporary file left. Also its command line and what stops it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "core/settings.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/watched_process.h"

namespace cfy::app {
namespace {

namespace fsys = std::filesystem;
using test::WatchedProcess;

// The same text goes into the settings file through write_settings() and onto the caller's command
// line in call(), so the log-ons here succeed. A change to one use alone would have the calls
// refused.
constexpr const char* k_password = "ferry1";
constexpr int k_start_ms = 20'000;
constexpr int k_call_ms = 120'000;
constexpr int k_end_ms = 5'000;  // the most SIGTERM may take

// For runs that are expected to end by themselves: it blocks until the program exits, for at most
// k_start_ms, and hands back the status with everything printed. A host that goes on serving
// belongs in start_host(), which returns while the program is still running.
int run_cfywin(const std::vector<std::string>& args, const fsys::path& log, std::string& output) {
    std::vector<std::string> argv{CFYWIN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    WatchedProcess p(argv, log);
    const int status = p.wait(k_start_ms);
    output = p.output();
    return status;
}

class AnswerService : public ::testing::Test, protected test::ServiceWorld {
protected:
    // CFYWIN.DEF as Set Defaults writes it: Answer mode on COM1 by cable, with the password.
    void write_settings() {
        // The settings are global to the test process. The service is a process of its own and
        // sees them only through the file, so the write must come before the host starts.
        core::Settings& s = core::settings();
        s.mode = core::k_mode_answer;
        s.set_password(k_password);
        core::settings_write();
    }

    std::unique_ptr<WatchedProcess> start_host() {
        // Needs write_settings() first, since without the file the program ends with status 1 and
        // the wait fails.
        auto host =
            std::make_unique<WatchedProcess>(std::vector<std::string>{CFYWIN_BIN, "--answer"}, dir.path() / "host.out");
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function that returns the host. A test therefore goes on after a failed start and
        // fails again at its next step.
        EXPECT_TRUE(host->wait_for("Waiting for Connection from Remote Macintosh", k_start_ms)) << host->output();
        return host;
    }

    // Starts the caller and returns at once, so a test can act on the host while the call runs.
    // The line must exist by then, for its far end is the caller's port. Calls share call.out, so
    // read one caller's output before starting the next.
    std::unique_ptr<WatchedProcess> call(const std::vector<std::string>& commands) {
        std::vector<std::string> argv{CFY_REMOTE_BIN, "call", "--port", line->end_b(), "--password", k_password};
        argv.insert(argv.end(), commands.begin(), commands.end());
        return std::make_unique<WatchedProcess>(argv, dir.path() / "call.out");
    }

    static std::string log_text() { return test::read_file(diag_log()); }
    // A relative path: the log is looked for in the test's current directory.
    static fsys::path diag_log() { return "CFYWIN.LOG"; }
};

TEST_F(AnswerService, ServesACallAndEndsCleanlyOnSigterm) {
    ASSERT_TRUE(line->ready());
    write_settings();
    test::write_file(pc / "REPORT.TXT", "the PC's report\r\n");
    test::write_file(mac / "letter.txt", "a letter from the Macintosh\r");
    // 4 << 20 is 4,194,304 bytes, enough to keep the put running when the signal arrives. A file
    // of a few bytes could be whole before the host is told to stop.
    test::write_file(mac / "big.bin", std::string(4 << 20, 'x'));
    test::write_file(pc / "BIG.BIN", "the earlier big file");
    auto host = start_host();

    auto first = call({"get", "REPORT.TXT", (mac / "report.txt").string(), "put", (mac / "letter.txt").string(),
                       "LETTER.TXT", "bye"});
    // The first caller must have left the line before the second opens the same end of it.
    EXPECT_EQ(first->wait(k_call_ms), 0) << first->output();
    EXPECT_EQ(test::read_file(mac / "report.txt"), "the PC's report\r\n");
    EXPECT_EQ(test::read_file(pc / "LETTER.TXT"), "a letter from the Macintosh\r");

    // A second call is in the middle of a put when the service is told to stop.
    auto second = call({"put", (mac / "big.bin").string(), "BIG.BIN"});
    // The search covers the whole output, which is enough here because BIG.BIN is named in the
    // second call alone.
    ASSERT_TRUE(host->wait_for("Receiving File-> BIG.BIN", k_call_ms)) << host->output();
    const auto asked = std::chrono::steady_clock::now();
    host->signal(SIGTERM);
    // An empty result means the program was still running when the time ran out, which is told
    // apart from an exit with a wrong status.
    const std::optional<int> status = host->wait_for_exit(k_end_ms);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*status, 0) << host->output();
    EXPECT_LT(took, std::chrono::milliseconds(k_end_ms));
    second->kill();  // its line has gone with the host

    // The broken put must leave the earlier content, neither a part of the new file nor an empty
    // one.
    EXPECT_EQ(test::read_file(pc / "BIG.BIN"), "the earlier big file");
    test::expect_no_partial_files(pc);
    const std::string log = log_text();
    // The closing line must be the last one: the log is closed in order even though a transfer was
    // under way.
    EXPECT_TRUE(log.ends_with("Log File Closed\n")) << log;
    EXPECT_NE(host->output().find("Receiving File-> LETTER.TXT"), std::string::npos) << "log lines on standard error";
}

TEST_F(AnswerService, APortThatIsNotThereYetIsWaitedFor) {
    write_settings();
    // Removed before the host starts, so that its first attempt to open the port finds nothing.
    line.reset();  // no line yet: the device is not there
    auto host =
        std::make_unique<WatchedProcess>(std::vector<std::string>{CFYWIN_BIN, "--answer"}, dir.path() / "host.out");
    ASSERT_TRUE(host->wait_for("Waiting for the Port = 124", k_start_ms)) << host->output();
    // The new line is made in the same folder while the host runs. The same process has to find it
    // and go on to wait for a call, without a restart.
    line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{});
    ASSERT_TRUE(line->ready());
    ASSERT_TRUE(host->wait_for("Waiting for Connection from Remote Macintosh", k_start_ms)) << host->output();
    test::write_file(pc / "REPORT.TXT", "r");
    auto caller = call({"ls", "bye"});
    EXPECT_EQ(caller->wait(k_call_ms), 0) << caller->output();
    // SIGINT here, where the other tests send SIGTERM: both must end the service with status 0.
    host->signal(SIGINT);
    EXPECT_EQ(host->wait_for_exit(k_end_ms), std::optional<int>(0)) << host->output();
}

TEST_F(AnswerService, WithoutASettingsFileItSaysSoAndFails) {
    std::string output;
    EXPECT_EQ(run_cfywin({"--answer"}, dir.path() / "out", output), 1);
    EXPECT_NE(output.find("no settings file CFYWIN.DEF"), std::string::npos) << output;
}

TEST_F(AnswerService, ASettingsFileCutShortIsRefused) {
    write_settings();
    const std::string whole = test::read_file(core::k_settings_file);
    // The first 100 bytes hold the header record (44), the 4-byte head of the settings record and
    // 52 of its 84 bytes, so the cut falls inside the settings.
    test::write_file(core::k_settings_file, whole.substr(0, 100));
    std::string output;
    EXPECT_EQ(run_cfywin({"--answer"}, dir.path() / "out", output), 1);
    EXPECT_NE(output.find("is not a valid Settings File (4)"), std::string::npos) << output;
}

// The service runs at a speed given for it, above what Set Communications offers, and
// the settings file keeps what it held.
TEST_F(AnswerService, ASpeedGivenForTheRunIsUsed) {
    ASSERT_TRUE(line->ready());
    write_settings();
    const std::string before = test::read_file(core::k_settings_file);
    // Set before the host starts, because a child process takes its environment at its start.
    test::EnvVar trace_on{"NVTRACE", "on"};
    auto host = std::make_unique<WatchedProcess>(std::vector<std::string>{CFYWIN_BIN, "--answer", "--speed", "115200"},
                                                 dir.path() / "host.out");
    ASSERT_TRUE(host->wait_for("Waiting for Connection from Remote Macintosh", k_start_ms)) << host->output();
    auto caller = call({"ls", "bye"});
    EXPECT_EQ(caller->wait(k_call_ms), 0) << caller->output();
    host->signal(SIGTERM);
    EXPECT_EQ(host->wait_for_exit(k_end_ms), std::optional<int>(0)) << host->output();
    // Read after the host has ended. The line is looked for in two pieces, since what stands
    // between the port's name and the speed is not fixed by this test.
    EXPECT_NE(test::read_file("Trace").find("Opened com1 "), std::string::npos);
    EXPECT_NE(test::read_file("Trace").find(") at 115200"), std::string::npos);
    EXPECT_EQ(test::read_file(core::k_settings_file), before);
}

// There is no settings file in this folder, yet the wrong uses of --answer give 2 and not the 1 of
// a missing file: the arguments are judged before the settings are read.
TEST(CfywinCommandLine, HelpAndVersionPrintAndAnythingElseIsAUsageError) {
    test::TempCurrentDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // 14400 is refused although the larger 115200 is accepted above: a speed must be one of a
    // list, not just within a range. An empty value after --speed= is an error too and does not
    // fall back to the speed in the file.
    for (const Case& c : {Case{{"--help"}, 0, "--answer"}, Case{{"--version"}, 0, "cfywin 6."},
                          Case{{"--bogus"}, 2, "unknown argument --bogus"}, Case{{"--answer", "x"}, 2, "usage"},
                          Case{{"--answer", "--speed", "14400"}, 2, "BPS one of 300, 1200, 2400"},
                          Case{{"--answer", "--speed="}, 2, "57600 or 115200"}}) {
        SCOPED_TRACE(c.args[0]);
        std::string output;
        EXPECT_EQ(run_cfywin(c.args, dir.path() / "out", output), c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace cfy::app
