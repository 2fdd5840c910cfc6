// Runs the real program over real pseudo-terminals, the way the demo and the end-to-end
// tests use it.
#include "tests/tools/linesim/pty_io.h"
#include "tests/tools/linesim/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this; posix_spawn gets it so that the child inherits
// the test's environment.
extern char** environ;

namespace linesim {
namespace {

namespace fs = std::filesystem;

// The program with its standard output on a pipe.
class Process {
public:
    // The arguments are taken by value because argv needs pointers to writable characters, and the
    // strings must stay in place until the spawn is done. The binary's own path goes in front as
    // argv[0].
    explicit Process(std::vector<std::string> args) {
        args.insert(args.begin(), LINESIM_BINARY);
        int out[2];
        // Both pipe ends close on exec. The copy that adddup2 makes on standard output does not
        // carry that flag, so it is the one end the program keeps.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, LINESIM_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now. If it stayed open, read_to_end would not see
        // the end of the output when the program exits.
        m_stdout = out[0];
    }
    // A failed ASSERT returns from the test before finish is called; killing and reaping here
    // keeps the program from outliving its test.
    ~Process() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0) {
            ::close(m_stdout);
        }
    }
    // A copy would kill the same process and close the same descriptor a second time.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // read_until takes one byte at a time, so nothing after the newline is consumed and later
    // output is left for finish.
    [[nodiscard]] std::string wait_for_ready() { return test::read_until(m_stdout, "\n"); }

    // Waits for the program to end (asking it to, if `signal` is given); returns its exit
    // status, or -1 if it had to be killed.
    int finish(int signal = 0) {
        if (signal != 0) {
            ::kill(m_pid, signal);
        }
        // Drain the output before waiting: a program blocked on a full pipe could not exit. This
        // is also where the time limit sits, as the waitpid below has none.
        m_rest = read_to_end();
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, 0);
        // The process is reaped, and its number may be reused, so the destructor must not signal
        // it.
        m_pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    [[nodiscard]] const std::string& rest_of_output() const { return m_rest; }

private:
    // Returns at the end of the output. If the guard time runs out first, it kills the program, so
    // that the waitpid in finish returns and reports -1.
    std::string read_to_end() {
        std::string text;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::k_guard_ms);
        while (std::chrono::steady_clock::now() < give_up) {
            pollfd ready{m_stdout, POLLIN, 0};
            // Short waits of 100 ms let the loop look at its deadline even when the program stays
            // silent.
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
            if (n <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::kill(m_pid, SIGKILL);
        return text;
    }

    // -1 when there is no process left to kill or reap.
    pid_t m_pid = -1;
    int m_stdout = -1;
    // Output that came after whatever wait_for_ready had read; filled by finish.
    std::string m_rest;
};

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Multiplying by 167 alone would repeat every 256 bytes; the shifted index changes the
        // values every 512. With seed 1, byte 0 is 1 and byte 512 is 0. Different seeds keep the
        // two directions apart.
        bytes[i] = static_cast<char>((i * 167 + seed) ^ (i >> 9));
    }
    return bytes;
}

// Sends `a_data` from a to b and `b_data` from b to a at the same time; returns what
// arrived at b and at a.
std::pair<std::string, std::string> exchange(int a, int b, const std::string& a_data, const std::string& b_data) {
    std::string at_b;
    std::string at_a;
    std::size_t a_sent = 0;
    std::size_t b_sent = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::k_guard_ms);
    // Sending and receiving take turns in one loop. Writing one side out completely before reading
    // could fill the buffers and leave both directions stuck. On a timeout the result is simply
    // shorter than expected.
    while ((at_b.size() < a_data.size() || at_a.size() < b_data.size()) && std::chrono::steady_clock::now() < give_up) {
        // POLLOUT is requested only while there is data to send; otherwise a writable end would
        // make poll return at once each time.
        pollfd fds[2] = {{a, static_cast<short>(POLLIN | (a_sent < a_data.size() ? POLLOUT : 0)), 0},
                         {b, static_cast<short>(POLLIN | (b_sent < b_data.size() ? POLLOUT : 0)), 0}};
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        const auto pass = [](int fd, short revents, const std::string& out, std::size_t& sent, std::string& in) {
            if ((revents & POLLOUT) != 0) {
                // The ends are opened non-blocking, so a write may take only part of the data or
                // fail for now; sent advances by what was really accepted.
                const ssize_t n = ::write(fd, out.data() + sent, std::min<std::size_t>(4096, out.size() - sent));
                sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if ((revents & POLLIN) != 0) {
                char buffer[65536];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                in.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            }
        };
        pass(a, fds[0].revents, a_data, a_sent, at_a);
        pass(b, fds[1].revents, b_data, b_sent, at_b);
    }
    // The order is what b received, then what a received, matching the order of the data
    // arguments.
    return {at_b, at_a};
}

std::string stat_line(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // The "=" is part of the match, so a key that is merely the beginning of a longer one does
        // not match.
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    // Not a number, so a comparison with an expected figure fails and shows why.
    return "missing";
}

using LinesimProcess = test::TempDirTest;

TEST_F(LinesimProcess, RelaysBothWaysAndSurvivesEndsClosingAndReopening) {
    // A dangling link must not stop the start, unlike the regular file in
    // RefusesToReplaceAFileAndLeavesNothingBehind.
    fs::create_symlink("/dev/pts/no-such-slave", path("a"));  // left by an earlier run
    Process linesim({"--a", path("a"), "--b", path("b"), "--stats-file", path("stats")});
    ASSERT_EQ(linesim.wait_for_ready(), "ready\n");

    int a = test::open_end(path("a"));
    int b = test::open_end(path("b"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(test::is_raw(a));
    const std::string a_data = pattern(300'000, 1);
    const std::string b_data = pattern(200'000, 2);
    const auto [at_b, at_a] = exchange(a, b, a_data, b_data);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not hundreds of
    // kilobytes.
    EXPECT_TRUE(at_b == a_data) << at_b.size() << " of " << a_data.size() << " bytes";
    EXPECT_TRUE(at_a == b_data) << at_a.size() << " of " << b_data.size() << " bytes";

    // The program on end A exits and another one takes its place.
    ::close(a);
    a = test::open_end(path("a"));
    ASSERT_GE(a, 0);
    ASSERT_TRUE(test::write_all(b, "to the new A"));
    EXPECT_EQ(test::read_some(a, 12), "to the new A");
    ASSERT_TRUE(test::write_all(a, "from the new A"));
    EXPECT_EQ(test::read_some(b, 14), "from the new A");

    // And the same on end B.
    ::close(b);
    b = test::open_end(path("b"));
    ASSERT_GE(b, 0);
    ASSERT_TRUE(test::write_all(a, "again"));
    EXPECT_EQ(test::read_some(b, 5), "again");
    ::close(a);
    ::close(b);

    EXPECT_EQ(linesim.finish(SIGTERM), 0);
    const std::string& report = linesim.rest_of_output();
    // The bulk data plus "from the new A" (14) and "again" (5): 300,019 bytes, so closing and
    // reopening the ends lost and repeated nothing.
    EXPECT_EQ(stat_line(report, "a_to_b_bytes_out"), std::to_string(300'000 + 14 + 5));
    EXPECT_EQ(stat_line(report, "b_to_a_bytes_out"), std::to_string(200'000 + 12));
    EXPECT_EQ(stat_line(report, "a_to_b_bits_flipped"), "0");
    // symlink_status does not follow the link, so a link left dangling would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("a"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("b"))));
    std::ifstream stats_file(path("stats"));
    const std::string written((std::istreambuf_iterator<char>(stats_file)), {});
    // The ready line was already consumed, so what remains on standard output is the report alone
    // and can equal the file.
    EXPECT_EQ(written, report);
}

// The line's own faults on the control FIFO: a stall that holds the bytes until it ends,
// a burst of garbage, and a replug that hangs up the program on the end and makes the end
// again under the same name.
TEST_F(LinesimProcess, StallsBurstsAndReplugsOnTheControlFifo) {
    Process linesim({"--a", path("a"), "--b", path("b"), "--control", path("control")});
    ASSERT_EQ(linesim.wait_for_ready(), "ready\n");
    int a = test::open_end(path("a"));
    const int b = test::open_end(path("b"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The temporary stream closes at the end of the statement, which flushes the command into the
    // FIFO before the test goes on.
    const auto command = [&](const std::string& line) { std::ofstream(path("control")) << line << "\n"; };

    command("stall 400 a-to-b");
    ASSERT_TRUE(test::write_all(a, "held"));
    ASSERT_TRUE(test::write_all(b, "free"));
    EXPECT_EQ(test::read_some(a, 4), "free") << "the other way is not stalled";
    EXPECT_TRUE(test::nothing_waiting(b)) << "a stalled line carries nothing";
    EXPECT_EQ(test::read_some(b, 4), "held") << "what waited goes once the stall ends";

    command("burst 50 b-to-a");
    // Only the number of bytes is checked, as the content of a burst is arbitrary.
    EXPECT_EQ(test::read_some(a, 50).size(), 50u);

    command("replug a 200");
    // poll reports a hang-up whether or not it was requested, so asking for POLLIN is enough.
    pollfd hung{a, POLLIN, 0};
    ASSERT_EQ(::poll(&hung, 1, test::k_guard_ms), 1);
    EXPECT_NE(hung.revents & (POLLHUP | POLLERR), 0) << "the program on the end is hung up";
    ::close(a);
    a = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::k_guard_ms);
    // The name is gone for a while during the replug, so opening is retried about every 20 ms
    // until it works or the guard runs out.
    while (a < 0 && std::chrono::steady_clock::now() < give_up) {
        a = test::open_end(path("a"));
        if (a < 0) ::poll(nullptr, 0, 20);
    }
    ASSERT_GE(a, 0) << "the end came back under its name";
    // The end is made anew, so its raw settings have to be in place again.
    EXPECT_TRUE(test::is_raw(a));
    ASSERT_TRUE(test::write_all(a, "back"));
    EXPECT_EQ(test::read_some(b, 4), "back");
    ASSERT_TRUE(test::write_all(b, "welcome"));
    EXPECT_EQ(test::read_some(a, 7), "welcome");
    ::close(a);
    ::close(b);

    EXPECT_EQ(linesim.finish(SIGTERM), 0);
    EXPECT_EQ(stat_line(linesim.rest_of_output(), "b_to_a_bytes_injected"), "50");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("a"))));
}

TEST_F(LinesimProcess, ModemOnEndADialsConnectsAndResetsWhenEndACloses) {
    Process linesim({"--a", path("a"), "--b", path("b"), "--modem", "--baud", "19200", "--dial-ms", "0", "--control",
                     path("control")});
    ASSERT_EQ(linesim.wait_for_ready(), "ready\n");
    int a = test::open_end(path("a"));
    const int b = test::open_end(path("b"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    ASSERT_TRUE(test::write_all(a, "AT\r"));
    // The answer starts with the echoed command, "AT\r", followed by the framed result
    // "\r\nOK\r\n".
    EXPECT_EQ(test::read_until(a, "OK\r\n"), "AT\r\r\nOK\r\n");

    // Sets how the following dial ends; "answer" further down changes it back while the program
    // runs.
    std::ofstream(path("control")) << "busy\n";
    ASSERT_TRUE(test::write_all(a, "ATDT5551234\r"));
    EXPECT_EQ(test::read_until(a, "BUSY\r\n"), "ATDT5551234\r\r\nBUSY\r\n");

    std::ofstream(path("control")) << "answer\n";
    ASSERT_TRUE(test::write_all(a, "ATE0DT5551234\r"));
    // E0 turns the echo off, yet this line is still echoed, since its characters arrived before
    // the command was carried out.
    EXPECT_EQ(test::read_until(a, "19200\r\n"), "ATE0DT5551234\r\r\nCONNECT 19200\r\n");
    const auto [at_b, at_a] = exchange(a, b, "ping from A", "pong from B");
    EXPECT_EQ(at_b, "ping from A");  // none of the commands reached end B
    EXPECT_EQ(at_a, "pong from B");

    // Closing end A drops DTR: the call ends and the next program finds a fresh modem.
    ::close(a);
    a = test::open_end(path("a"));
    ASSERT_GE(a, 0);
    ASSERT_TRUE(test::write_all(a, "AT\r"));
    // The echo is back although E0 had switched it off, which shows that closing the end reset the
    // modem.
    EXPECT_EQ(test::read_until(a, "OK\r\n"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(test::write_all(b, "after the call"));
    ASSERT_TRUE(test::write_all(a, "ATI\r"));
    // An exact match, so it would also fail if the text written by end B after the call had come
    // through.
    EXPECT_EQ(test::read_until(a, "OK\r\n"), "ATI\r\r\nLINESIM\r\n\r\nOK\r\n");
    ::close(a);
    ::close(b);

    EXPECT_EQ(linesim.finish(SIGINT), 0);
    // The 14 bytes of "after the call" had no call to travel on.
    EXPECT_EQ(stat_line(linesim.rest_of_output(), "b_to_a_bytes_discarded"), "14");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("control"))));
}

TEST_F(LinesimProcess, OnceEndsWhenBothEndsHaveBeenUsedAndClosed) {
    Process linesim({"--a", path("a"), "--b", path("b"), "--once"});
    ASSERT_EQ(linesim.wait_for_ready(), "ready\n");
    const int a = test::open_end(path("a"));
    const int b = test::open_end(path("b"));
    ASSERT_TRUE(test::write_all(a, "x"));
    EXPECT_EQ(test::read_some(b, 1), "x");
    ::close(a);
    ::close(b);
    // No signal is sent: the program has to end by itself, or finish kills it after the guard time
    // and returns -1.
    EXPECT_EQ(linesim.finish(), 0);
    EXPECT_EQ(stat_line(linesim.rest_of_output(), "a_to_b_bytes_out"), "1");
}

TEST_F(LinesimProcess, RefusesToReplaceAFileAndLeavesNothingBehind) {
    std::ofstream(path("b")) << "precious";
    Process linesim({"--a", path("a"), "--b", path("b")});
    // The program fails before it is ready, so the test goes straight to finish. End A must be
    // gone too, although only the path for B was taken.
    EXPECT_EQ(linesim.finish(), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("a"))));
    // "precious" is 8 bytes long, so the file was neither truncated nor replaced.
    EXPECT_EQ(fs::file_size(path("b")), 8U);
}

TEST_F(LinesimProcess, BadCommandLineExitsWithUsage) {
    Process linesim({"--a", path("a")});
    EXPECT_EQ(linesim.finish(), 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("a"))));
    // Only standard output is on the pipe, so text on the error output does not show up here.
    EXPECT_EQ(linesim.rest_of_output(), "") << "the usage goes to the error output";
}

TEST_F(LinesimProcess, HelpAndVersionPrintAndSucceed) {
    Process help({"--help"});
    EXPECT_EQ(help.finish(), 0);
    // rfind with position 0 looks at the very start only, which makes this a prefix check.
    EXPECT_EQ(help.rest_of_output().rfind("usage: linesim --a PATH --b PATH", 0), 0U);
    Process version({"--version"});
    EXPECT_EQ(version.finish(), 0);
    EXPECT_EQ(version.rest_of_output(), std::string("linesim ") + CFY_VERSION + "\n");
}

}  // namespace
}  // namespace linesim
