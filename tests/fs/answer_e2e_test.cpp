// Answer mode end to end: the host serves in this process with the real clock, over a
// line carried by loopback TCP; the real peer program calls it as a child process from
// the line's other end. A raw caller covers what the peer program never does.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/comm_syscalls.h"
#include "platform/dos.h"
#include "screens/answer_status.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/calling_peer.h"
#include "tests/support/fixture.h"
#include "tests/support/remote_process.h"
#include "tests/support/texts.h"

namespace cfy::fs {
namespace {

using core::k_answer_status_dialog;
using screens::openAnswerStatus;
using screens::runAnswerMode;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using cfy::testing::random_bytes;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;
using test::bytes_of;
using test::count_of;
using test::trimmed;

// More than the 60 s that one call of the peer program may take, so a stuck child is given up
// before the host is.
constexpr std::int64_t k_serve_limit_ms = 90'000;
constexpr std::int64_t k_settle_ms = 300;  // long enough for the host to be back in its idle wait

const std::string k_waiting = "Waiting for Connection from Remote Macintosh";

std::int64_t now_ms() { return platform::clock().now_ms(); }

// The host runs on the test's own thread inside serve(), and the caller's side on a second thread.
// m_done and m_host_ended pass between the two and are atomic; m_lines, m_closed and
// m_deadline_hit belong to the host's thread. What a scenario stores in a test's local variables
// is read after serve() has joined the thread. pc() holds the host's files and mac() the caller's.
class AnswerEndToEnd : public ::testing::Test, protected test::HostHome {
protected:
    using Lines = std::array<std::string, 3>;

    AnswerEndToEnd() {
        begin_answer_mode();
        // The caller is another process and cannot follow a simulated clock, so the host needs
        // real time.
        platform::set_clock(nullptr);
        platform::set_comm_opener({});
        platform::comm_syscalls_reset();
        link::comport_reset();
        link::msg_reset();
        fsys::create_directory(mac());
    }

    // The port is reset while line and com1 still exist, since members are destroyed after this
    // body.
    ~AnswerEndToEnd() override {
        link::comport_reset();
        test::reset_program_state();
    }

    [[nodiscard]] fsys::path mac() const { return home() / "mac"; }

    // One call of the peer program; it gives up once Answer mode has ended.
    test::ChildResult call(std::vector<std::string> commands, const std::string& password = "secret") {
        // Address 1 is the caller's end of the line; the host is pointed to address 0 through
        // CFY_COM1.
        std::vector<std::string> args{"call", "--port", line.address(1), "--password", password};
        args.insert(args.end(), commands.begin(), commands.end());
        // Without m_host_ended a child calling a host that is gone could run on to its 60 s, and
        // serve() would wait for it in join.
        return test::run_child(CFY_REMOTE_BIN, args, 60s, &m_host_ended);
    }

    // Serves while `scenario` runs in its own thread; then the user closes the window.
    void serve(const std::function<void()>& scenario) {
        // m_done is set however the scenario returns, so its early returns after a failed step
        // still end the serving. An exception leaving it would end the whole test program.
        std::thread remote([&] {
            scenario();
            m_done = true;
        });
        // EXPECT rather than ASSERT: a return from here would destroy a thread that is still
        // joinable, which terminates the program.
        EXPECT_EQ(openAnswerStatus(), 1);
        runAnswerMode(left);
        // Set before join, because the scenario may still be in call() or wait_for_press(), which
        // stop on it.
        m_host_ended = true;
        remote.join();
        EXPECT_FALSE(m_deadline_hit) << "Answer mode had to be ended by the time limit";
    }

    [[nodiscard]] static std::string log_text() {
        diag::log_close();
        std::ifstream f(diag::k_log_file_name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    [[nodiscard]] bool saw(const Lines& wanted) const {
        // A match needs all three texts in one sample, not spread over several.
        return std::find(m_lines.begin(), m_lines.end(), wanted) != m_lines.end();
    }

    // Runs on the host's thread at every poll of the user.
    void pump() {
        // Samples the three status texts and stores them only when they differ from the last
        // sample, so m_lines is the history of changes in order. The handle is 0 while the dialog
        // is not open.
        const kit::WindowId w = kit::top_dialog(k_answer_status_dialog);
        if (w != 0) {
            Lines now{trimmed(kit::kit_get_control_text(w, 5)), trimmed(kit::kit_get_control_text(w, 6)),
                      trimmed(kit::kit_get_control_text(w, 7))};
            if (m_lines.empty() || m_lines.back() != now) m_lines.push_back(now);
        }
        if (on_pump) on_pump();
        if (m_done && m_close_when_done && !m_closed) {
            // The flag keeps later polls from closing the window a second time.
            m_closed = true;
            kit.close(k_answer_status_dialog);
        }
        // Last resort when a scenario hangs: the host is told to end, and serve() reports the flag
        // as a failure.
        if (!m_deadline_hit && now_ms() > m_start_ms + k_serve_limit_ms) {
            m_deadline_hit = true;
            host_request_end();
            link::link_status().general_Status = link::StopRequest::window_closed;
        }
    }

    test::LoopbackLine line;
    test::ScopedEnv com1{"CFY_COM1", line.address(0).c_str()};
    kit::HeadlessBackend kit;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_host_ended{false};
    bool m_close_when_done = true;
    bool m_closed = false;
    bool m_deadline_hit = false;
    std::int64_t m_start_ms = now_ms();
    std::vector<Lines> m_lines;
    std::function<void()> on_pump;
    // Declared after the members pump() uses, so the hook is gone before they are destroyed.
    test::PumpHook hook{kit, [this] { pump(); }};
    FsRequest left;
};

TEST_F(AnswerEndToEnd, LogOnParametersPathAndCatalogue) {
    write_file(pc() / "A.TXT", bytes_of("hello"));
    fsys::create_directory(pc() / "SUB");
    test::ChildResult r;
    serve([&] { r = call({"ls", "path"}); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("machine 01\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("version 1280 block 4096\n"), std::string::npos);
    EXPECT_NE(r.out.find("F tttt/cccc 5 A.TXT\n"), std::string::npos);
    EXPECT_NE(r.out.find("D 1001 SUB\n"), std::string::npos);
    EXPECT_NE(r.out.find("V 3 "), std::string::npos);
    EXPECT_NE(r.out.find(" C:\n"), std::string::npos);
    EXPECT_NE(r.out.find("bye\n"), std::string::npos);
    EXPECT_TRUE(saw({"Connected to Remote Macintosh", "Directory-> C:", ""}));
}

TEST_F(AnswerEndToEnd, AWrongPasswordIsRefusedAndTheNextCallIsServed) {
    write_file(pc() / "A.TXT", bytes_of("hello"));
    test::ChildResult wrong, right;
    serve([&] {
        // Differs from the right password in one capital letter, so case counts.
        wrong = call({"ls"}, "Secret");
        right = call({"ls"});
    });
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("error 113 (S) from the PC: Logon Rejected - Check Settigs and Password"),
              std::string::npos)
        << wrong.err;
    EXPECT_EQ(wrong.out.find("A.TXT"), std::string::npos);
    ASSERT_EQ(right.status, 0) << right.err;
    EXPECT_NE(right.out.find("A.TXT"), std::string::npos);
}

TEST_F(AnswerEndToEnd, AfterGoodbyeTheSamePortServesASecondCall) {
    test::ChildResult first, second;
    serve([&] {
        first = call({"ls"});
        second = call({"path"});
    });
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const auto goodbye =
        std::find(m_lines.begin(), m_lines.end(), Lines{k_waiting, "Disconnected", "Remote System Disconnected"});
    // The second search starts from this match, which proves that "Not Connected" comes after
    // "Disconnected"; without a match there would be nowhere to start.
    ASSERT_NE(goodbye, m_lines.end());
    EXPECT_NE(std::find(goodbye, m_lines.end(), Lines{k_waiting, "Not Connected", "Remote System Disconnected"}),
              m_lines.end());
    EXPECT_EQ(count_of(log_text(), "Disconnected"), 2) << "one for each good-bye";
}

TEST_F(AnswerEndToEnd, FoldersAndTheDirectoryLine) {
    fsys::path deep = pc();
    for (const char* name : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "LASTNAME"}) {
        deep /= name;
        fsys::create_directory(deep);
    }
    write_file(deep / "MEMO.TXT", bytes_of("memo"));
    test::ChildResult r;
    serve([&] {
        r = call(
            {"cd", "1001", "cd", "1002", "cd", "1003", "cd", "1004", "cd", "1005", "cd", "1006", "ls", "cd-up", "ls"});
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "free "), 7);
    EXPECT_NE(r.out.find("F tttt/cccc 4 MEMO.TXT\n"), std::string::npos);
    EXPECT_NE(r.out.find("D 1006 LASTNAME\n"), std::string::npos) << "listed again after cd-up";
    const std::string log = log_text();
    // The prefix takes 12 characters, "C:" 2 and each folder 9. Four folders give 50 and are shown
    // in full; all six would give 68, over the limit of 60, so the middle is replaced by dots.
    EXPECT_NE(log.find("Directory-> C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Directory-> C:\\...\\LASTNAME"), std::string::npos);
    EXPECT_TRUE(saw({"Connected to Remote Macintosh", "Directory-> C:\\...\\LASTNAME", ""}));
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Directory->");
        if (at != std::string::npos) {
            EXPECT_LE(line.size() - at, 60u) << line;
        }
    }
}

TEST_F(AnswerEndToEnd, FilesBothWaysArriveIdentical) {
    // An empty file, one byte, exactly one block of 4096, 24 blocks and 1696 bytes, and 256 full
    // blocks.
    const std::vector<std::size_t> sizes{0, 1, 4096, 100'000, 1 << 20};
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string n = std::to_string(i);
        // The same size and seed give the same bytes again, so the checks below rebuild the
        // contents instead of keeping them. Seeds from 50 up keep the two directions apart.
        write_file(mac() / ("source" + n), random_bytes(sizes[i], static_cast<unsigned>(i)));
        write_file(pc() / ("PC" + n + ".BIN"), random_bytes(sizes[i], 50 + static_cast<unsigned>(i)));
        commands.insert(commands.end(), {"put", (mac() / ("source" + n)).string(), "MAC" + n + ".BIN"});
        // Asked for in small letters although the file is PC0.BIN and so on: the host matches
        // names regardless of case.
        commands.insert(commands.end(), {"get", "pc" + n + ".bin", (mac() / ("fetched" + n)).string()});
    }
    write_file(pc() / "OLD.TXT", bytes_of("old contents"));
    write_file(mac() / "new", bytes_of("new contents"));
    commands.insert(commands.end(), {"put", (mac() / "new").string(), "old.txt"});
    test::ChildResult r;
    serve([&] { r = call(commands); });
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string n = std::to_string(i);
        EXPECT_EQ(read_file(pc() / ("MAC" + n + ".BIN")), random_bytes(sizes[i], static_cast<unsigned>(i)));
        EXPECT_EQ(read_file(mac() / ("fetched" + n)), random_bytes(sizes[i], 50 + static_cast<unsigned>(i)));
    }
    EXPECT_EQ(read_file(pc() / "OLD.TXT"), bytes_of("new contents")) << "replaced under its own name";
    // On a file system that ignores case old.txt exists too, but then it must be the same file as
    // OLD.TXT.
    EXPECT_FALSE(fsys::exists(pc() / "old.txt") && !fsys::equivalent(pc() / "old.txt", pc() / "OLD.TXT"));
    for (const auto& e : fsys::directory_iterator(pc())) EXPECT_NE(e.path().filename().string().front(), '.');
}

TEST_F(AnswerEndToEnd, RefusedNamesLeaveEverythingInPlace) {
    // The file is there, so a refused get is due to its name and not to a missing file.
    write_file(home() / "outside.txt", bytes_of("not for the remote"));
    write_file(mac() / "evil", bytes_of("evil"));
    test::ChildResult up, down, control, listing;
    // A refusal ends the peer program with status 1, so each attempt makes its own call; the last
    // one shows that the host still serves.
    serve([&] {
        up = call({"put", (mac() / "evil").string(), "../ESCAPE.TXT"});
        down = call({"get", "../outside.txt", (mac() / "stolen").string()});
        control = call({"put", (mac() / "evil").string(), std::string("BAD\x01NAME")});
        listing = call({"ls"});
    });
    EXPECT_EQ(up.status, 1);
    EXPECT_NE(up.err.find("error 116 (W)"), std::string::npos) << up.err;
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("error 111 (S)"), std::string::npos) << down.err;
    EXPECT_EQ(control.status, 1);
    EXPECT_NE(control.err.find("error 116 (W)"), std::string::npos) << control.err;
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_FALSE(fsys::exists(home() / "ESCAPE.TXT"));
    EXPECT_FALSE(fsys::exists(mac() / "stolen"));
    EXPECT_TRUE(fsys::is_empty(pc()));
}

TEST_F(AnswerEndToEnd, RawCallsSeeTheLogOnGateAndTheRecordBlocks) {
    for (int i = 1; i <= 40; ++i)
        write_file(pc() / ("FILE" + std::string(i < 10 ? "000" : "00") + std::to_string(i)), bytes_of("x"));
    std::optional<test::WireFrame> early;
    std::vector<test::WireFrame> params, catalogue;
    bool logged_on = false;
    test::ChildResult after;
    serve([&] {
        {
            // Asks for the catalogue before logging on. The inner block ends this caller before
            // the next one connects.
            test::RawCaller raw(line.port(1));
            if (raw.connect() && raw.send('3', {})) early = raw.receive();
        }
        test::RawCaller raw(line.port(1));
        if (!raw.connect() || !raw.send('1', bytes_of("secret"))) return;
        const auto yes = raw.receive();
        logged_on = yes && yes->type == 'Y';
        if (!raw.send('2', {})) return;
        params = raw.receive_series();
        if (!raw.send('3', {})) return;
        catalogue = raw.receive_series();
        (void)raw.send('8', {});
        raw.close();
        after = call({"ls"});
    });
    ASSERT_TRUE(early);
    EXPECT_EQ(early->type, 'E');
    // The error number comes high byte first: 0x0071 is 113, the refused log-on, followed by the
    // letter that the peer program prints in brackets.
    EXPECT_EQ(Bytes(early->data.begin(), early->data.begin() + 3), (Bytes{0x00, 0x71, 'S'}));
    EXPECT_TRUE(logged_on);
    EXPECT_EQ(params.size(), 4u);
    ASSERT_EQ(catalogue.size(), 4u);
    // 40 files in 476 + 476 + 168 = 1120 bytes make 28 bytes for a file: 17, 17 and 6 records, so
    // no record is split between blocks. The * frame ends the series.
    EXPECT_EQ(catalogue[0].data.size(), 476u);
    EXPECT_EQ(catalogue[1].data.size(), 476u);
    EXPECT_EQ(catalogue[2].data.size(), 168u);
    EXPECT_EQ(catalogue[3].type, '*');
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(count_of(after.out, "F tttt/cccc 1 FILE00"), 40);
}

TEST_F(AnswerEndToEnd, ACallerThatCallsAgainMidCallIsAnsweredOnTheOpenLine) {
    write_file(pc() / "A.TXT", bytes_of("a"));
    test::ChildResult r;
    serve([&] {
        {
            // Logs on, takes the parameters and vanishes without good-bye.
            test::RawCaller raw(line.port(1));
            if (!raw.connect() || !raw.send('1', bytes_of("secret")) || !raw.receive()) return;
            if (!raw.send('2', {})) return;
            (void)raw.receive_series();
        }
        // The host was sent no '8', so it still holds the first call open when the peer program
        // logs on.
        r = call({"ls"});
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("A.TXT"), std::string::npos);
    EXPECT_EQ(count_of(log_text(), "Disconnected"), 1) << "only the peer program's good-bye disconnected";
}

TEST_F(AnswerEndToEnd, CancelWhileWaitingEndsAnswerMode) {
    // The empty scenario is done at once; the window would otherwise be closed before Cancel is
    // pressed.
    m_close_when_done = false;
    on_pump = [this] {
        if (!m_closed && now_ms() > m_start_ms + k_settle_ms) {
            m_closed = true;
            kit.press(k_answer_status_dialog, 4);
        }
    };
    serve([] {});
    EXPECT_EQ(diag::error_state().errorNo, 105);
    EXPECT_EQ(kit::top_dialog(k_answer_status_dialog), 0);
    EXPECT_NE(log_text().find(k_waiting), std::string::npos);
}

// The user presses Cancel while a raw caller is logged on and idle, and answers the
// Terminate question with `button`.
class CancelOnLine : public AnswerEndToEnd {
protected:
    // The hook runs inside pump() on the host's thread. Zero in m_online_since_ms means nobody has
    // logged on yet, and the wait after that lets the host go idle. m_pressed makes this happen
    // once; Cancel comes first because it brings up the question that button answers.
    void press_when_idle(int button) {
        on_pump = [this, button] {
            if (m_online_since_ms == 0 || m_pressed || now_ms() < m_online_since_ms + k_settle_ms) return;
            m_pressed = true;
            kit.press(k_answer_status_dialog, 4);
            kit.hold();
            kit.press(core::k_terminate_dialog, button);
        };
    }
    // Ends as well when the host has ended, so a press that did not happen cannot keep serve()
    // waiting in join. The extra pause gives the host time to act on the answer.
    void wait_for_press() const {
        while (!m_pressed && !m_host_ended) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(k_settle_ms));
    }
    std::atomic<std::int64_t> m_online_since_ms{0};
    std::atomic<bool> m_pressed{false};
};

TEST_F(CancelOnLine, NoKeepsTheCall) {
    press_when_idle(1);
    std::vector<test::WireFrame> listing;
    serve([&] {
        test::RawCaller raw(line.port(1));
        if (!raw.connect() || !raw.send('1', bytes_of("secret")) || !raw.receive()) return;
        m_online_since_ms = now_ms();
        wait_for_press();
        // The same connection is used again; pc() is empty, so the listing is just the closing *
        // frame.
        if (raw.send('3', {})) listing = raw.receive_series();
        (void)raw.send('8', {});
    });
    EXPECT_TRUE(m_pressed);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].type, '*') << "the call went on";
}

TEST_F(CancelOnLine, TerminateEndsTheCallAndTheNextIsServed) {
    press_when_idle(4);
    test::ChildResult next;
    serve([&] {
        test::RawCaller raw(line.port(1));
        if (!raw.connect() || !raw.send('1', bytes_of("secret")) || !raw.receive()) return;
        m_online_since_ms = now_ms();
        wait_for_press();
        raw.close();
        next = call({"ls"});
    });
    EXPECT_TRUE(m_pressed);
    EXPECT_TRUE(saw({k_waiting, "Not Connected", "Remote System Disconnected"}));
    EXPECT_EQ(next.status, 0) << next.err;
}

// Terminate at the PC in the middle of a get: the caller program ends by itself, saying
// that the get failed and keeping no part of the file, rather than waiting to be killed.
TEST_F(CancelOnLine, TerminateInTheMiddleOfAGetEndsTheCaller) {
    test::write_file(pc() / "BIG.BIN", std::string(4'000'000, 'b'));
    on_pump = [this] {
        // A handle other than 0 means that the transfer has begun. 4,000,000 bytes are some 977
        // blocks of 4096, which leaves time to press in the middle of them.
        if (m_pressed || localfs_module().transfer.handle == 0) return;
        m_pressed = true;
        kit.press(k_answer_status_dialog, 4);
        kit.hold();
        kit.press(core::k_terminate_dialog, 4);
    };
    test::ChildResult got;
    serve([&] {
        // m_host_ended is not passed, so the harness stops this child at the 60 s limit and not
        // when the host ends; killed tells whether it came to that.
        got = test::run_child(CFY_REMOTE_BIN,
                              {"call", "--port", line.address(1), "--password", "secret", "--time-scale", "10", "get",
                               "BIG.BIN", (mac() / "big.bin").string()},
                              60s);
    });
    EXPECT_TRUE(m_pressed);
    EXPECT_FALSE(got.killed) << "the caller had to be killed";
    EXPECT_EQ(got.status, 1) << got.err;
    EXPECT_TRUE(fsys::is_empty(mac())) << "no part of the file is kept";
}

}  // namespace
}  // namespace cfy::fs
