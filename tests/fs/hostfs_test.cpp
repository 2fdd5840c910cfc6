// The host side against a scripted calling remote on the fake line, on the simulated clock.
#include "fs/hostfs.h"
#include "fs/host_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/app.h"
#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/localfs.h"
#include "link/modem.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/dos.h"
#include "platform/dos_syscalls.h"
#include "screens/answer_status.h"
#include "screens/menus.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/calling_peer.h"
#include "tests/support/fake_modem.h"
#include "tests/support/fixture.h"
#include "tests/support/texts.h"
#include "tests/support/wire_remote.h"

namespace cfy::fs {
namespace {

using core::k_answer_status_dialog;
using screens::answer_status_state;
using screens::openAnswerStatus;
using screens::runAnswerMode;
namespace fsys = std::filesystem;
using cfy::testing::random_bytes;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;
using test::bytes_of;
using test::CallingPeer;
using test::count_of;
using test::trimmed;

// Control numbers that the tests press: Cancel on the Answer Status window, and the two answers to
// the Terminate question that follows when a call is on-line.
constexpr int k_cancel_button = 4;
constexpr int k_terminate_no = 1;
constexpr int k_terminate_yes = 4;
// One hour, counted on the simulated clock from the start of each serve(), so a script that hangs
// is cut off without an hour of real waiting.
constexpr std::int64_t k_watchdog_ms = 3'600'000;

// The E message's code, severity letter and text.
struct ErrorReply {
    int code = 0;
    char severity = 0;
    std::string text;
};
// The data of an "E" block are the code in two bytes, high byte first, then the severity letter,
// then the text: 0, 113, 'S' and the text give code 113, severity S. A frame of another type, or
// one with fewer than three data bytes, gives code 0, so a test that expects a code fails on its
// comparison instead of reading past the end.
ErrorReply error_of(const test::WireFrame& f) {
    if (f.type != 'E' || f.data.size() < 3) return {};
    return {f.data[0] * 256 + f.data[1], static_cast<char>(f.data[2]), std::string(f.data.begin() + 3, f.data.end())};
}

std::string text_of(const test::WireFrame& f) { return std::string(f.data.begin(), f.data.end()); }

// Fixture for one host and one scripted caller. A test first queues the caller's steps on `peer`,
// which sends nothing yet; serve() then runs Answer mode to its end, and each poll of the user
// ticks the caller through `hook`. The test afterwards reads what the host answered from the
// peer's exchanges, found by request type and a count from 0. Anything to be seen while the call
// is up has to be taken by a queued step or by `on_pump`.
class HostTest : public ::testing::Test, protected test::HostHome {
protected:
    HostTest() { begin_answer_mode(); }
    // The body runs before the members are destroyed, so the program's state is reset while the
    // fake line and the screen of `env` still exist.
    ~HostTest() override { test::reset_program_state(); }

    // Opens the screen and serves until Answer mode ends.
    void serve() {
        // Set afresh here because several tests serve more than once in a loop: each round gets
        // the watchdog's full time, and one that fired in an earlier round does not count against
        // this one.
        m_serve_started_ms = env.now_ms();
        m_watchdog_fired = false;
        ASSERT_EQ(openAnswerStatus(), 1);
        // The modem tests have no peer. Where there is one, it has to be started after its steps
        // are queued and before runAnswerMode(), which returns only when Answer mode has ended.
        if (peer) peer->start();
        runAnswerMode(left);
        EXPECT_FALSE(m_watchdog_fired) << "Answer mode had to be ended by the watchdog";
    }

    // Queues the steps with which most calls begin. The '2' matters to what follows: it settles
    // the record version, and without it the host refuses a request that carries a record, with
    // error 158.
    void log_on_with_parameters() {
        peer->call();
        peer->log_on("secret");
        peer->request('2');
    }

    [[nodiscard]] static std::string line(int n) {
        return trimmed(kit::kit_get_control_text(kit::top_dialog(k_answer_status_dialog), 4 + n));
    }

    // The user presses Cancel while the host waits for the next request, and answers the
    // Terminate question with `button`.
    void user_cancels_when_idle(int button) {
        // The pause lets the host finish its last reply and go back to waiting for a request, so
        // Cancel does not fall inside an exchange.
        peer->pause(500);
        peer->then([this, button] {
            env.kit.press(k_answer_status_dialog, k_cancel_button);
            env.kit.hold();
            env.kit.press(core::k_terminate_dialog, button);
        });
    }

    // Lines as they stood when the script reached this point.
    void note_lines(std::vector<std::string>& out) {
        peer->then([&out] { out = {line(1), line(2), line(3)}; });
    }

    // The log is closed before it is read, so that all that was written is in the file. Tests that
    // loop also call this just before a round and drop the result, which keeps the counts of the
    // round to its own lines.
    [[nodiscard]] static std::string log_text() {
        diag::log_close();
        std::ifstream f(diag::k_log_file_name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // A name that begins with a dot counts as a transfer's temporary file. Only the folder itself
    // is looked at, not those below it, and a test that puts a dot file there itself cannot use
    // this check.
    [[nodiscard]] static bool no_temporary_files(const fsys::path& dir) {
        for (const auto& e : fsys::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".")) return false;
        return true;
    }

    // The catalogue ids of the program's "C" replies to the nth "3".
    [[nodiscard]] std::vector<test::ParsedRecord> listing(int nth = 0) const {
        // A long catalogue comes in several "C" blocks, whose records are joined here in the order
        // they arrived. The closing "*" is passed over, so an empty catalogue gives an empty list.
        std::vector<test::ParsedRecord> out;
        for (const test::WireFrame& f : peer->exchange('3', nth).replies)
            if (f.type == 'C')
                for (auto& r : test::parse_records_1280(f.data)) out.push_back(r);
        return out;
    }

    // Has to stay above `hook` and `peer`: members are built in the order they are declared, and
    // both take `env` in their initialisers.
    test::LinkEnvironment env;
    bool m_watchdog_fired = false;
    std::int64_t m_serve_started_ms = 0;
    std::function<void()> on_pump;
    // Every wait of Answer mode passes here: a script that went wrong cannot run forever.
    test::PumpHook hook{env.kit, [this] {
                            // The test's own action runs before the caller's tick and outside it.
                            // That lets a test replace `peer` from here, which a step of the
                            // peer's own script could not do without destroying the object it runs
                            // in.
                            if (on_pump) on_pump();
                            if (peer) peer->tick();
                            if (!m_watchdog_fired && env.now_ms() > m_serve_started_ms + k_watchdog_ms) {
                                m_watchdog_fired = true;
                                // Asks both the host and the link to stop, since the script may
                                // hang during a call or while the host waits for one. It is done
                                // once, and serve() then reports it as a failure.
                                host_request_end();
                                link::link_status().general_Status = link::StopRequest::window_closed;
                            }
                        }};
    // Optional for two reasons: emplace() gives a test a new caller with an empty script and no
    // exchanges, so counts start from 0 again, and the modem tests take the caller away
    // altogether.
    std::optional<CallingPeer> peer{std::in_place, env};
    // The request that Answer mode works on. It belongs to the fixture, so a test can look at its
    // path and catalogue after serve() has returned.
    FsRequest left;
};

// ---- log-on and parameters

TEST_F(HostTest, LogOnAndParametersThenGoodbye) {
    // Opened before the call so that the log-on itself is traced; the check at the end that the
    // password is absent depends on that.
    diag::trace_open();
    log_on_with_parameters();
    peer->request('8');
    serve();

    const auto& logon = peer->exchange('1');
    ASSERT_EQ(logon.replies.size(), 1u);
    EXPECT_EQ(logon.replies[0].type, 'Y');
    const auto& params = peer->exchange('2');
    ASSERT_EQ(params.replies.size(), 4u);
    EXPECT_EQ(params.replies[0].type, 'M');
    EXPECT_EQ(text_of(params.replies[0]), "01");
    EXPECT_EQ(params.replies[1].type, 'V');
    EXPECT_EQ(text_of(params.replies[1]), "1280");
    EXPECT_EQ(params.replies[2].type, 'B');
    // The largest block on a line with no known faults. On a line that has shown a fault the same
    // reply says 128.
    EXPECT_EQ(text_of(params.replies[2]), "4096");
    EXPECT_EQ(params.replies[3].type, '*');
    EXPECT_EQ(fsutil_state().fsVersion, 1280);

    EXPECT_TRUE(left.path.empty()) << "the disconnect releases the path and the catalogue";
    EXPECT_TRUE(left.catalogue.empty());
    EXPECT_FALSE(env.line->port_open);
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
    EXPECT_EQ(kit::top_dialog(k_answer_status_dialog), 0);
    EXPECT_TRUE(env.kit.boxes.empty());

    const std::string log = log_text();
    const auto waiting = log.find("Waiting for Connection from Remote Macintosh");
    const auto initiating = log.find("Remote Macintosh is Initiating the Connection");
    const auto connected = log.find("Connected to Remote Macintosh");
    const auto disconnected = log.find("Disconnected");
    // Only the last line needs a check of its own. A text that is not found gives npos, the
    // largest value there is, so any of the three earlier ones missing makes one of the
    // comparisons below fail, while a missing last one would let them pass.
    ASSERT_NE(disconnected, std::string::npos);
    EXPECT_LT(waiting, initiating);
    EXPECT_LT(initiating, connected);
    EXPECT_LT(connected, disconnected);
    EXPECT_EQ(log.find("Not Connected"), std::string::npos) << "only shown, never logged";

    diag::trace_close();
    std::ifstream trace("Trace");
    std::stringstream ss;
    ss << trace.rdbuf();
    // Shows that the trace was really written, without which the absence of the password would
    // prove nothing.
    EXPECT_NE(ss.str().find("hostfs"), std::string::npos);
    EXPECT_EQ(ss.str().find("secret"), std::string::npos) << "the password never reaches the trace";
}

TEST_F(HostTest, WrongPasswordsAreRefusedAndTheNextCallIsServed) {
    // Each differs from "secret" in one way: another word, a capital, a space at the end, a letter
    // short, and nothing at all. The comparison must be exact, with no trimming, no folding of
    // case and no match on a beginning.
    const std::vector<std::string> wrong{"wrong", "Secret", "secret ", "secre", ""};
    for (const std::string& password : wrong) {
        peer->call();
        peer->log_on(password);
    }
    peer->call();
    peer->log_on("secret");
    peer->request('3');
    serve();

    // Every refused log-on is the '1' exchange of its own call, so the i-th password is found at
    // count i, and the right one at count 5.
    for (std::size_t i = 0; i < wrong.size(); ++i) {
        SCOPED_TRACE(wrong[i]);
        const auto& x = peer->exchange('1', static_cast<int>(i));
        ASSERT_TRUE(x.ended_with('E'));
        const ErrorReply e = error_of(x.replies.back());
        EXPECT_EQ(e.code, 113);
        EXPECT_EQ(e.severity, 'S');
        EXPECT_EQ(e.text, "Logon Rejected - Check Settigs and Password");
    }
    EXPECT_TRUE(peer->exchange('1', static_cast<int>(wrong.size())).ended_with('Y'));
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    // Each refusal closes the line and opens it again for the next call.
    EXPECT_EQ(env.line->opens, static_cast<int>(wrong.size()) + 1);
}

// Each refused log-on makes the next one on the line wait: 1, 2, 4, 8, 16, then 30 s, in
// the next call as in this one, while the user can still stop. Ten wrong passwords are
// ten lines of the log, without the password; the right one then logs on after its wait.
TEST_F(HostTest, WrongPasswordsInARowWaitLongerEachTimeAndAreLogged) {
    std::vector<std::int64_t> answered;  // when each log-on's reply had come
    // Queues a step that notes the simulated time at which the log-on queued just before it has
    // been answered.
    const auto note_time = [&] { peer->then([&] { answered.push_back(env.now_ms()); }); };
    for (int i = 0; i < 10; ++i) {
        peer->call();
        peer->log_on("guess" + std::to_string(i));
        note_time();
    }
    peer->call();
    peer->log_on("secret");
    note_time();
    peer->request('3');
    serve();

    for (int i = 0; i < 10; ++i) EXPECT_EQ(error_of(peer->exchange('1', i).replies.back()).code, 113);
    EXPECT_TRUE(peer->exchange('1', 10).ended_with('Y'));
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    ASSERT_EQ(answered.size(), 11u);
    EXPECT_GE(answered[9] - answered[0], 30'000) << "ten wrong passwords take at least 30 s";
    // Reply i comes after i refusals, so it must lie at least refusal_wait_ms(i) after the reply
    // before it: 1 s for the second log-on, 2 s for the third, 16 s for the sixth and 30 s from
    // the seventh on. This is a much closer check than the 30 s in all above, as those waits alone
    // add up to 151 s before the tenth reply.
    for (std::size_t i = 1; i < answered.size(); ++i)
        EXPECT_GE(answered[i] - answered[i - 1], refusal_wait_ms(static_cast<int>(i))) << i;
    // The wait has stopped growing: doubling on would have made it 512 s after ten refusals.
    EXPECT_EQ(refusal_wait_ms(10), 30'000);
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Log-on Refused"), 10) << log;
    EXPECT_EQ(count_of(log, "Call Ended"), 0) << "one line for each refusal";
    EXPECT_EQ(log.find("guess"), std::string::npos) << "never the password tried";
}

// The caller's "E" is met by the host's own "E": a caller that never acknowledges the
// refusal of its log-on leaves the host to give up (106), and the next call is served.
TEST_F(HostTest, ACallerThatNeverAcknowledgesItsRefusalEndsOnlyItsCall) {
    peer->call();
    // The caller ignores as many blocks as the host has tries, so every sending of the refusal is
    // lost on it. It is set in a step after the call, just before the log-on that will be refused.
    peer->then([this] { peer->peer().ignore_blocks = link::k_tries; });
    peer->log_on("wrong");
    // The next caller calls once the host has given up on this one.
    bool next_called = false;
    // The link is off-line before the first call as well, so that alone does not tell that the
    // host gave up. The retries do: the first sending is not one, so k_tries sendings count as
    // k_tries - 1 retries. Only when both hold does the second caller take over, and `next_called`
    // keeps that to one time.
    on_pump = [&] {
        if (next_called || link::link_status().link_State != link::k_offline ||
            diag::block_stats().sent_retries < link::k_tries - 1)
            return;
        next_called = true;
        peer.emplace(env);
        peer->call();
        peer->log_on("secret");
        peer->request('3');
        // serve() started only the first peer; this one was made while Answer mode was already
        // running.
        peer->start();
    };
    serve();
    EXPECT_EQ(diag::error_state().errorNo, 105) << "the user ended Answer mode";
    ASSERT_TRUE(next_called);
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 2);
    EXPECT_EQ(count_of(log_text(), "Log-on Refused"), 1);
}

// A caller that falls silent in the middle of a put is timed out by the block layer's
// own tries (not left to wait for ever), the file it sent is not kept, and the next call
// is served.
TEST_F(HostTest, ACallerSilentInTheMiddleOfAPutIsTimedOut) {
    write_file(pc() / "KEEP.BIN", bytes_of("kept"));
    log_on_with_parameters();
    // The last argument stops the caller after two pieces of 4096 bytes, where a file of 20000
    // bytes takes five, so the host is left waiting for the third.
    peer->put(test::record_1280(1, 3, 0, 20000, "KEEP.BIN"), random_bytes(20000, 6), 4096, 2);
    // Two and a half minutes of simulated silence, enough for the host to give up on the block,
    // close the call and open the line for the next one.
    peer->pause(150'000);
    peer->call();
    peer->log_on("secret");
    peer->request('3');
    serve();
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 2);
    EXPECT_EQ(read_file(pc() / "KEEP.BIN"), bytes_of("kept"));
    EXPECT_TRUE(no_temporary_files(pc()));
    EXPECT_EQ(count_of(log_text(), "Transfer Failed-> KEEP.BIN 120 Remote System Crash"), 1);
}

TEST_F(HostTest, RequestsBeforeLogOnAreRefusedAndEndTheCall) {
    write_file(pc() / "KEEP.TXT", bytes_of("old"));
    // Every request but the log-on '1' and the goodbye '8'. Each goes out in a call of its own,
    // because the refusal ends the call.
    const std::string requests = "2345679";
    for (char type : requests) {
        peer->call();
        Bytes data;
        // The requests that need data get data in good form, a folder number or a file record, so
        // the missing log-on is what has to refuse them. For '6' and '7' the record names a file
        // that exists, which must come through untouched.
        if (type == '5') data = bytes_of("0000");
        if (type == '6' || type == '7') data = test::record_1280(1, 3, 0, 3, "KEEP.TXT");
        peer->request(static_cast<std::uint8_t>(type), data);
    }
    peer->call();
    peer->log_on("secret");
    serve();

    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(std::string(1, requests[i]));
        // These calls have no log-on, so each adds just the one exchange and the i-th request is
        // found at index i.
        const auto& x = peer->exchanges.at(i);
        ASSERT_EQ(x.replies.size(), 1u);
        EXPECT_EQ(error_of(x.replies[0]).code, 113);
    }
    EXPECT_EQ(read_file(pc() / "KEEP.TXT"), bytes_of("old"));
    EXPECT_TRUE(no_temporary_files(pc()));
    EXPECT_EQ(env.line->opens, static_cast<int>(requests.size()) + 1);
}

// ---- catalogue and path

TEST_F(HostTest, FortyFilesGoOutAsThreeRecordBlocksEachAnswered) {
    // Each file is as many bytes long as the number in its name, so a record with the size of
    // another file shows up: FILE0007 must be listed with 7 bytes.
    for (int i = 1; i <= 40; ++i) write_file(pc() / cformat("FILE%04d", {i}), Bytes(static_cast<std::size_t>(i), 'x'));
    log_on_with_parameters();
    peer->request('3');
    serve();

    const auto& x = peer->exchange('3');
    ASSERT_EQ(x.replies.size(), 4u);
    // A record takes 28 bytes here. The blocks hold 17, 17 and 6 of them, which is 476, 476 and
    // 168 bytes and 40 records in all; a record is never split between two blocks.
    EXPECT_EQ(x.replies[0].data.size(), 476u);
    EXPECT_EQ(x.replies[1].data.size(), 476u);
    EXPECT_EQ(x.replies[2].data.size(), 168u);
    EXPECT_EQ(x.replies[3].type, '*');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x.replies[static_cast<std::size_t>(i)].type, 'C');
    const auto records = listing();
    ASSERT_EQ(records.size(), 40u);
    std::set<std::string> names;
    for (const auto& r : records) {
        EXPECT_EQ(r.kind, KIND_FILE);
        EXPECT_EQ(r.volume, 3);
        EXPECT_EQ(r.id, 0);
        EXPECT_EQ(r.size, std::stoi(r.name.substr(4)));
        names.insert(r.name);
    }
    // A set drops repeated names, so 40 names among 40 records means that none was listed twice at
    // a border between blocks and none left out.
    EXPECT_EQ(names.size(), 40u);
}

TEST_F(HostTest, EmptyCatalogueIsTheEndMarkAlone) {
    log_on_with_parameters();
    peer->request('3');
    serve();
    const auto& x = peer->exchange('3');
    ASSERT_EQ(x.replies.size(), 1u);
    EXPECT_EQ(x.replies[0].type, '*');
}

TEST_F(HostTest, FoldersOpenByIdAndThePathFollows) {
    fsys::create_directories(pc() / "LETTERS" / "OLD");
    write_file(pc() / "LETTERS" / "MEMO.TXT", bytes_of("memo"));
    write_file(pc() / "ROOT.TXT", bytes_of("r"));
    std::vector<std::string> in_letters, back_at_root;
    log_on_with_parameters();
    peer->request('3');
    peer->request('5', "1001");  // LETTERS, the only folder at the root
    peer->request('9');
    peer->request('3');
    note_lines(in_letters);  // the folder line of "5" and "9" is shown after their replies
    peer->request('5', "0000");
    peer->request('3');
    note_lines(back_at_root);
    serve();

    const auto root = listing(0);
    ASSERT_EQ(root.size(), 2u);
    const auto folder = std::find_if(root.begin(), root.end(), [](const auto& r) { return r.kind == KIND_FOLDER; });
    // Stops here if the folder was not listed, before the iterator is used.
    ASSERT_NE(folder, root.end());
    EXPECT_EQ(folder->name, "LETTERS");
    EXPECT_EQ(folder->id, 1001);
    EXPECT_TRUE(peer->exchange('5').ended_with('Y'));

    const auto& path = peer->exchange('9');
    ASSERT_EQ(path.replies.size(), 2u);
    const auto elements = test::parse_records_1280(path.replies[0].data);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].kind, KIND_VOLUME);
    EXPECT_EQ(elements[0].name, "C:");
    EXPECT_EQ(elements[1].name, "LETTERS");
    // In the path the folder is numbered 1, while the catalogue lists it as 1001, and it is the
    // catalogue's number that '5' takes to open it.
    EXPECT_EQ(elements[1].id, 1);
    EXPECT_EQ(path.replies[1].type, '*');

    const auto inside = listing(1);
    ASSERT_EQ(inside.size(), 2u);
    for (const auto& r : inside) EXPECT_TRUE(r.name == "MEMO.TXT" || (r.name == "OLD" && r.kind == KIND_FOLDER));
    EXPECT_EQ(in_letters.at(1), "Directory-> C:\\LETTERS");
    EXPECT_EQ(back_at_root.at(1), "Directory-> C:");
    EXPECT_EQ(listing(2).size(), 2u);
}

TEST_F(HostTest, OpenFolderRepliesWithTheFreeSpaceInNineBytes) {
    // Blocks of 512 bytes: up to 65 535 of them a disk is counted in clusters of one block.
    struct Case {
        std::uint64_t blocks;
        std::uint64_t free_blocks;
        const char* reply;
    };
    // The reply is the free space in bytes as eight digits. 24112 blocks of 512 bytes are
    // 12345344; no free block still fills all eight places with zeros; and 4,000,000 blocks are
    // 2,048,000,000 bytes, too many for eight digits, so the reply stays at 99999999.
    for (const Case c :
         {Case{65535, 24112, "12345344"}, Case{65535, 0, "00000000"}, Case{4'000'000, 4'000'000, "99999999"}}) {
        SCOPED_TRACE(c.reply);
        // The case is captured by value, since this function stays installed after the round of
        // the loop that set it.
        platform::dos_syscalls().statvfs = [c](const std::string&, struct statvfs& out) {
            out = {};
            out.f_frsize = 512;
            out.f_bsize = 512;
            out.f_blocks = c.blocks;
            out.f_bavail = c.free_blocks;
            return 0;
        };
        peer.emplace(env);
        log_on_with_parameters();
        peer->request('5', "0000");
        peer->request('3');
        serve();
        const auto& x = peer->exchange('5');
        ASSERT_EQ(x.replies.size(), 1u);
        EXPECT_EQ(x.replies[0].type, 'Y');
        EXPECT_EQ(text_of(x.replies[0]), c.reply) << "the type byte and exactly eight digits";
        EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    }
}

TEST_F(HostTest, BadFolderIdsAreRefused) {
    // A number that no folder has, one with a letter inside, none at all, and one that is too long
    // though its value is only 1.
    for (const char* id : {"9999", "12x4", "", "0000000000001"}) {
        peer->call();
        peer->log_on("secret");
        peer->request('2');
        peer->request('5', id);
    }
    serve();
    for (int i = 0; i < 4; ++i) {
        // Every call sends one '5', so the i-th id is found at count i.
        const auto& x = peer->exchange('5', i);
        ASSERT_TRUE(x.ended_with('E'));
        EXPECT_EQ(error_of(x.replies.back()).code, 114);
    }
}

TEST_F(HostTest, RecordsBeforeParametersAreRefusedWithTheVersionError) {
    write_file(pc() / "A.TXT", bytes_of("a"));
    peer->call();
    peer->log_on("secret");
    peer->request('3');  // nothing listed yet: the end mark alone
    // The log-on is good but '2' was never sent, so the host does not know in which version the
    // record is written. It must refuse the record even though the file is there.
    peer->request('6', test::record_1280(1, 3, 0, 1, "A.TXT"));
    serve();
    EXPECT_EQ(peer->exchange('3').replies.size(), 1u);
    const auto& x = peer->exchange('6');
    ASSERT_TRUE(x.ended_with('E'));
    EXPECT_EQ(error_of(x.replies.back()).code, 158);
}

TEST_F(HostTest, NextVolumeMovesToTheNextDrive) {
    fsys::create_directory(home() / "d");
    write_file(home() / "d" / "ON_D.TXT", bytes_of("d"));
    // Drive numbers count from A: as 1, so 3 is C: and 4 is D:.
    platform::dos_set_drives(
        {{3, pc().string(), platform::DriveKind::fixed}, {4, (home() / "d").string(), platform::DriveKind::fixed}});
    log_on_with_parameters();
    peer->request('4');
    peer->request('9');
    peer->request('3');
    serve();
    EXPECT_TRUE(peer->exchange('4').ended_with('Y'));
    const auto path = test::parse_records_1280(peer->exchange('9').replies.at(0).data);
    // The volume alone: changing the drive leaves the caller at the root of the new one.
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].name, "D:");
    ASSERT_EQ(listing().size(), 1u);
    EXPECT_EQ(listing()[0].name, "ON_D.TXT");
}

// ---- files to the remote

TEST_F(HostTest, FilesOfEverySizeGoOutWhole) {
    // Sizes on both sides of a block's 4096 bytes. An empty file must go out as the closing "*"
    // without data, 4096 bytes fill one block exactly, and 4097 leave a single byte for a second.
    const std::vector<std::size_t> sizes{0, 1, 4095, 4096, 4097, 16384 * 2 + 100, 1 << 20};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        write_file(pc() / cformat("F%d.BIN", {static_cast<int>(i)}), random_bytes(sizes[i], static_cast<unsigned>(i)));
    log_on_with_parameters();
    // The record asks with a size of 0 each time. The host has to send what the file really holds
    // and not what the caller's record says.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        peer->request('6', test::record_1280(1, 3, 0, 0, cformat("F%d.BIN", {static_cast<int>(i)})));
    serve();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const auto& x = peer->exchange('6', static_cast<int>(i));
        EXPECT_TRUE(x.ended_with('*'));
        // The same size and seed give the same bytes again, so the expected content is made anew
        // instead of being kept.
        EXPECT_EQ(x.data_received(), random_bytes(sizes[i], static_cast<unsigned>(i)));
        for (const auto& f : x.replies) EXPECT_LE(f.data.size(), 4096u);
    }
}

// A line that has shown faults gets short blocks both ways for the whole call: "B" says
// so, and the host's own blocks keep to it even once the line has been clean a while.
TEST_F(HostTest, OnANoisyLineTheCallUsesShortBlocksBothWays) {
    const Bytes document = random_bytes(20000, 9);
    write_file(pc() / "NOISY.BIN", document);
    // The fault is noted before the call begins, because the host tells the caller its block size
    // early on, in the reply to '2'.
    link::line_fault_found();
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "NOISY.BIN"));
    peer->put(test::record_1280(1, 3, 0, 20000, "BACK.BIN"), document, link::k_noisy_line_block_bytes);
    peer->request('8');
    serve();
    // The third reply is "B", which says 4096 on a clean line.
    EXPECT_EQ(text_of(peer->exchange('2').replies[2]), "128");
    const auto& get = peer->exchange('6');
    EXPECT_EQ(get.data_received(), document);
    std::size_t blocks = 0;
    for (const auto& f : get.replies) {
        if (f.type != 'D') continue;
        ++blocks;
        EXPECT_LE(f.data.size(), 128u);
    }
    // At 128 bytes a block at most, 20000 bytes need at least 157 blocks. All of them must be
    // counted clean for a good part of the file, and the blocks must stay short all the same.
    EXPECT_GT(blocks, 2u * link::k_clean_blocks_window) << "long enough for the line to count as clean again";
    EXPECT_EQ(read_file(pc() / "BACK.BIN"), document);
}

// A receiver that missed a block's start may take a lone 0x05 at its end, the check byte,
// for a restart of the link: no block of file data ends so.
TEST_F(HostTest, APieceWhoseCheckWouldBeAnEnqGoesAsTwoBlocks) {
    // The host's replies so far: "Y" to the log-on, then "M", "V", "B" and "*": the file's
    // block is its sixth.
    constexpr int seq = 0x35;
    Bytes document(100, 'a');
    // The check byte is the low byte of the sum of the sequence byte, the length (101, the type
    // byte and 100 data bytes), the type and the data. Without the last data byte that is 53 + 101
    // + 68 + 99 * 97 = 9825, low byte 97. A last byte of 164 brings it to 261, low byte 5, which
    // is ENQ. A change to the replies before the file changes the sequence byte and with it this
    // sum.
    const unsigned sum = static_cast<unsigned>(seq) + 101 + 'D' + 99 * 'a';
    document.back() = static_cast<std::uint8_t>(link::k_enq - sum);
    write_file(pc() / "ENQ.BIN", document);
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "ENQ.BIN"));
    serve();
    const auto& get = peer->exchange('6');
    EXPECT_EQ(get.data_received(), document);
    std::vector<std::size_t> sizes;
    for (const auto& f : get.replies) {
        if (f.type != 'D') continue;
        sizes.push_back(f.data.size());
        EXPECT_NE(f.check, link::k_enq);
    }
    // The split must really have happened: had the sum above been wrong, one block would have gone
    // out and the check of its last byte would have passed for nothing.
    EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(HostTest, AFileAskedForInAnotherCaseIsSent) {
    write_file(pc() / "REPORT.TXT", bytes_of("the report"));
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "report.TXT"));
    serve();
    EXPECT_EQ(peer->exchange('6').data_received(), bytes_of("the report"));
}

// Two names that differ only in letter case are two files to the caller: each is got and
// stored under exactly its own bytes, and a name that fits both only by case is refused.
TEST_F(HostTest, NamesThatDifferOnlyInCaseAreEachTheirOwnFile) {
    // This test needs a file system that tells case apart; on one that does not, the second write
    // would replace the first file.
    write_file(pc() / "A.TXT", bytes_of("upper"));
    write_file(pc() / "a.txt", bytes_of("lower"));
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "a.txt"));
    peer->request('6', test::record_1280(1, 3, 0, 0, "A.TXT"));
    peer->put(test::record_1280(1, 3, 0, 3, "a.txt"), bytes_of("new"));
    peer->put(test::record_1280(1, 3, 0, 3, "A.txt"), bytes_of("bad"));
    peer->request('6', test::record_1280(1, 3, 0, 0, "A.txt"));
    // The refused get before this is serious (111 is of severity S) and ended the call, so the
    // catalogue needs a new call with its own log-on. The refused put is only a warning, which is
    // why the get after it could follow on the same call.
    log_on_with_parameters();
    peer->request('3');
    serve();

    EXPECT_EQ(peer->exchange('6', 0).data_received(), bytes_of("lower"));
    EXPECT_EQ(peer->exchange('6', 1).data_received(), bytes_of("upper"));
    EXPECT_TRUE(peer->exchange('7', 0).ended_with('Y'));
    for (const char type : {'7', '6'}) {
        // The second '7' and the third '6' are the two requests for "A.txt", which fits both files
        // by case alone.
        const auto& refused = peer->exchange(type, type == '7' ? 1 : 2);
        ASSERT_EQ(refused.replies.size(), 1u) << type;
        EXPECT_EQ(error_of(refused.replies[0]).code, type == '7' ? 116 : 111);
    }
    EXPECT_EQ(read_file(pc() / "a.txt"), bytes_of("new"));
    EXPECT_EQ(read_file(pc() / "A.TXT"), bytes_of("upper"));
    const auto records = listing();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "A.TXT");
    EXPECT_EQ(records[0].size, 5);
    EXPECT_EQ(records[1].name, "a.txt");
    EXPECT_EQ(records[1].size, 3);
}

TEST_F(HostTest, FilesThatAreNotInTheCatalogueAreRefused) {
    fsys::create_directory(pc() / "SUB");
    write_file(pc() / "SUB" / "INNER.TXT", bytes_of("inner"));
    write_file(home() / "OUTSIDE.TXT", bytes_of("outside"));
    // Names of nothing, of a folder, of the folder above, with a path or a drive in them, with a
    // control character, with wildcards, and of files that exist but whose names may not be used.
    // All must get the same answer, so the caller learns nothing about which of them exist.
    const std::vector<std::string> names{"NOSUCH.TXT",
                                         "SUB",
                                         "..",
                                         "../OUTSIDE.TXT",
                                         "SUB/INNER.TXT",
                                         "SUB\\INNER.TXT",
                                         "C:INNER.TXT",
                                         std::string("A\x01.TXT"),
                                         ".hidden",
                                         "*.*",
                                         "NOTE?",
                                         "NOTE.",
                                         "NOTE "};
    // These files are really there, so their refusal comes from the name and not from a file that
    // was not found.
    for (const char* name : {".hidden", "NOTE.", "NOTE "}) write_file(pc() / name, bytes_of("not to be had"));
    for (const std::string& name : names) {
        // Error 111 ends the call, so each name needs a new call.
        log_on_with_parameters();
        peer->request('6', test::record_1280(1, 3, 0, 0, name));
    }
    serve();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto& x = peer->exchange('6', static_cast<int>(i));
        ASSERT_EQ(x.replies.size(), 1u) << "no data before the refusal";
        EXPECT_EQ(error_of(x.replies[0]).code, 111);
        EXPECT_EQ(error_of(x.replies[0]).severity, 'S');
    }
}

// ---- files from the remote

TEST_F(HostTest, FilesOfEverySizeArriveWhole) {
    const std::vector<std::size_t> sizes{0, 1, 4096, 5000, 16384 + 1, 1 << 20};
    log_on_with_parameters();
    // The first record has another kind than the rest, and all carry a volume of 7 and an id of
    // 4321, which mean something only to the caller. The host must make its own entry for the new
    // file; the listing below has to show kind file, volume 3 and id 0.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        peer->put(test::record_1280(i == 0 ? 2 : 1, 7, 4321, static_cast<std::int32_t>(sizes[i]),
                                    cformat("NEW%d.BIN", {static_cast<int>(i)})),
                  random_bytes(sizes[i], 100 + static_cast<unsigned>(i)));
    peer->request('3');
    serve();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(peer->exchange('7', static_cast<int>(i)).ended_with('Y'));
        EXPECT_EQ(read_file(pc() / cformat("NEW%d.BIN", {static_cast<int>(i)})),
                  random_bytes(sizes[i], 100 + static_cast<unsigned>(i)));
    }
    const auto records = listing();
    ASSERT_EQ(records.size(), sizes.size()) << "each new name appended once";
    for (const auto& r : records) {
        // The digit in the name is the index of the size: NEW3.BIN must be listed with sizes[3],
        // 5000 bytes. This holds for up to ten files.
        EXPECT_EQ(static_cast<std::size_t>(r.size), sizes.at(static_cast<std::size_t>(r.name[3] - '0')));
        EXPECT_EQ(r.kind, KIND_FILE);
        EXPECT_EQ(r.volume, 3);
        EXPECT_EQ(r.id, 0) << "numbered as a file of the root";
    }
    EXPECT_TRUE(no_temporary_files(pc()));
}

// The bar follows the local size of a file sent and the caller's size of a file received,
// and ends full at what moved; the log keeps only its own lines.
TEST_F(HostTest, TheBarFollowsAFileEachWayAndEndsFull) {
    write_file(pc() / "BIG.BIN", random_bytes(100'000, 5));
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "BIG.BIN"));
    // The record announces 8000 bytes and only 5000 come, so the two sizes can be told apart on
    // the screen: the bar starts with the announced one and must end at what arrived.
    peer->put(test::record_1280(1, 7, 4321, 8000, "NEW.BIN"), random_bytes(5000, 6));
    std::vector<std::string> amounts;
    std::vector<std::string> bars;
    // Keeps a text only when it differs from the one before, so the lists hold each state the
    // lines went through and not one entry for every poll.
    on_pump = [&] {
        if (amounts.empty() || amounts.back() != line(5)) amounts.push_back(line(5));
        if (bars.empty() || bars.back() != line(4)) bars.push_back(line(4));
    };
    serve();
    const auto seen = [&](const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(seen(amounts, "0 of 100,000 bytes")) << "the local size of a file sent";
    EXPECT_TRUE(seen(amounts, "100,000 of 100,000 bytes"));
    EXPECT_TRUE(seen(amounts, "0 of 8,000 bytes")) << "the caller's size of a file received";
    EXPECT_TRUE(seen(amounts, "5,000 of 5,000 bytes")) << "the end is what arrived";
    EXPECT_TRUE(seen(bars, "[...............................]   0%"));
    EXPECT_TRUE(seen(bars, "] 100%  0:00 left"));
    EXPECT_EQ(log_text().find("bytes/s"), std::string::npos);
}

// Without a screen the host serves as ever: nothing is shown, and the lines that only the
// screen logs are not logged.
TEST_F(HostTest, WithoutAScreenACallIsServedAndNothingIsShown) {
    // An empty set of screen functions takes the place of the real one. The host has to cope with
    // each of them missing, while the window itself is still opened by serve().
    host_screen() = HostScreen{};
    write_file(pc() / "BIG.BIN", random_bytes(10'000, 5));
    log_on_with_parameters();
    peer->request('6', test::record_1280(1, 3, 0, 0, "BIG.BIN"));
    peer->put(test::record_1280(1, 7, 4321, 5000, "NEW.BIN"), random_bytes(5000, 6));
    bool shown = false;
    on_pump = [&] {
        // Once a line has shown any text the flag stays set, so a text that was there for a single
        // poll is caught too.
        for (int n = 1; n <= 5; ++n) shown = shown || !line(n).empty();
    };
    serve();
    EXPECT_EQ(peer->exchange('6').data_received(), random_bytes(10'000, 5));
    EXPECT_TRUE(peer->exchange('7').ended_with('Y'));
    EXPECT_EQ(read_file(pc() / "NEW.BIN"), random_bytes(5000, 6));
    EXPECT_FALSE(shown);
    EXPECT_EQ(log_text().find("Connected to Remote Macintosh"), std::string::npos);
}

TEST_F(HostTest, AnExistingFileIsReplacedOnlyWhenTheWholeFileHasArrived) {
    write_file(pc() / "MEMO.TXT", bytes_of("old memo"));
    const Bytes fresh = random_bytes(10000, 3);
    log_on_with_parameters();
    peer->request('3');
    // Two pieces, then the remote calls again in the middle of the file.
    peer->put(test::record_1280(1, 3, 0, 10000, "memo.txt"), fresh, 4096, 2);
    // Two of the three pieces have arrived by now, and the earlier file must still be whole under
    // its name: the new data gather in another file until the end.
    peer->then([&] { EXPECT_EQ(read_file(pc() / "MEMO.TXT"), bytes_of("old memo")); });
    peer->call();
    peer->request('3');
    peer->put(test::record_1280(1, 3, 0, 10000, "memo.txt"), fresh);
    peer->request('3');
    serve();

    EXPECT_EQ(read_file(pc() / "MEMO.TXT"), fresh);
    EXPECT_TRUE(no_temporary_files(pc()));
    // The second '3' comes after the restart, so it shows whether the broken transfer changed the
    // entry; 8 is the length of "old memo".
    ASSERT_EQ(listing(1).size(), 1u) << "after the broken transfer";
    EXPECT_EQ(listing(1)[0].size, 8);
    ASSERT_EQ(listing(2).size(), 1u) << "a single entry for the replaced file";
    // The caller sent the name in small letters. The file keeps the name that it has on the disk,
    // and no second file appears beside it.
    EXPECT_EQ(listing(2)[0].name, "MEMO.TXT");
    EXPECT_EQ(listing(2)[0].size, 10000);
    EXPECT_EQ(env.line->opens, 1) << "the restart keeps the line";
}

TEST_F(HostTest, ABrokenTransferOfANewNameLeavesNoFileAndNoEntry) {
    log_on_with_parameters();
    // One piece of three is sent before the caller starts the link again.
    peer->put(test::record_1280(1, 3, 0, 10000, "PART.BIN"), random_bytes(10000, 4), 4096, 1);
    peer->call();
    peer->request('3');
    serve();
    EXPECT_FALSE(fsys::exists(pc() / "PART.BIN"));
    EXPECT_TRUE(no_temporary_files(pc()));
    EXPECT_TRUE(listing().empty());
}

TEST_F(HostTest, RefusedNamesForStoringGetAnErrorAndNothingIsWritten) {
    fsys::create_directory(pc() / "SUB");
    const std::vector<std::string> names{
        "..", "../ESCAPE.TXT", "SUB/X.TXT", "SUB\\X.TXT", "C:X.TXT", std::string("X\x07.TXT"), ".profile", "SUB",
        "",   "*.TXT",         "X?.TXT",    "X.",         "X "};
    log_on_with_parameters();
    // All the names go in one call, since 116 is only a warning. The '3' after them shows that the
    // call outlived every refusal.
    for (const std::string& name : names) peer->put(test::record_1280(1, 3, 0, 5, name), bytes_of("evil!"));
    peer->request('3');
    serve();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto& x = peer->exchange('7', static_cast<int>(i));
        ASSERT_EQ(x.replies.size(), 1u) << "refused in place of the Y";
        EXPECT_EQ(error_of(x.replies[0]).code, 116);
        EXPECT_EQ(error_of(x.replies[0]).severity, 'W');
    }
    EXPECT_FALSE(fsys::exists(home() / "ESCAPE.TXT"));
    // Looks through the folders below as well, so a file written into SUB by way of its path would
    // be found.
    std::vector<std::string> found;
    for (const auto& e : fsys::recursive_directory_iterator(pc())) found.push_back(e.path().filename().string());
    EXPECT_EQ(found, std::vector<std::string>{"SUB"});
    EXPECT_EQ(listing().size(), 1u) << "serving went on: SUB alone is listed";
}

TEST_F(HostTest, AFullDiskIsReportedAndTheOldFileStays) {
    write_file(pc() / "DATA.BIN", bytes_of("old data"));
    // Every write fails as on a full disk: -1 with errno set to ENOSPC.
    platform::dos_syscalls().write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    log_on_with_parameters();
    peer->request('3');
    peer->put(test::record_1280(1, 3, 0, 30000, "DATA.BIN"), random_bytes(30000, 5));
    peer->request('3');
    serve();
    const auto& x = peer->exchange('7');
    // The error may come after the first "Y", as the host finds out only when it writes, so the
    // last reply is the one to look at.
    ASSERT_TRUE(x.ended_with('E'));
    EXPECT_EQ(error_of(x.replies.back()).code, 126);
    EXPECT_EQ(error_of(x.replies.back()).severity, 'W');
    platform::dos_reset();
    EXPECT_EQ(read_file(pc() / "DATA.BIN"), bytes_of("old data"));
    EXPECT_TRUE(no_temporary_files(pc()));
    // 126 is a warning: the second catalogue is asked for on the same call, with no new log-on,
    // and still has the one old entry.
    EXPECT_EQ(listing(1).size(), 1u);
}

TEST_F(HostTest, UnexpectedBlockDuringReceiveIsABadResponse) {
    log_on_with_parameters();
    peer->request('7', test::record_1280(1, 3, 0, 3, "ODD.TXT"),
                  [](const test::WireFrame& f, CallingPeer::Exchange& x) {
                      // The frame is already among the exchange's replies when this runs, so a
                      // size of 1 means the host's first "Y". It is answered with a block that
                      // belongs to no put, and `true` ends the exchange there.
                      if (x.replies.size() == 1 && f.type == 'Y')
                          return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'Q', {}}, true};
                      return CallingPeer::Answer{{}, true};
                  });
    peer->call();
    peer->log_on("secret");
    serve();
    EXPECT_FALSE(fsys::exists(pc() / "ODD.TXT"));
    EXPECT_TRUE(no_temporary_files(pc()));
    EXPECT_EQ(env.line->opens, 2) << "119 is serious: the call ends";
    const std::string log = log_text();
    EXPECT_NE(log.find("Receiving File-> ODD.TXT"), std::string::npos);
}

// ---- the caller's errors and lost acknowledgements

// Where a caller's "E" stands in place of its nth answer within a request.
enum class Answering { parameters, catalogue, path, get, put_over, put_new };

// The caller answers as a calling remote does, but its `at`th answer is the error `e`.
CallingPeer::Responder failing_reply(int at, Bytes e) {
    // The count is held outside the lambda because its call operator is const, and it is shared so
    // that copies of the responder go on with the same count.
    auto answers = std::make_shared<int>(0);
    return [at, e = std::move(e), answers](const test::WireFrame& f, CallingPeer::Exchange& x) {
        const bool last = f.type == '*';
        // Nothing is answered to an error, nor to the "*" that closes parameters, a catalogue or a
        // path. Only a get has its "*" acknowledged by the caller, so there the "*" goes on to the
        // count below.
        if (f.type == 'E' || (last && x.request != '6')) return CallingPeer::Answer{{}, true};
        // For the file of three pieces, answers 1 to 3 are those to the "D" blocks and answer 4 is
        // the one to the closing "*".
        if (++*answers == at) return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'E', e}, true};
        return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'Y', {}}, last};
    };
}

// A put of `file` in pieces of 4096 bytes and "*", whose `at`th block is the error `e`.
CallingPeer::Responder failing_put(const Bytes& file, int at, Bytes e) {
    auto answers = std::make_shared<std::size_t>(0);
    return [file, at, e = std::move(e), answers](const test::WireFrame& f, CallingPeer::Exchange&) {
        // Rounded up: 10000 bytes make (10000 + 4095) / 4096 = 3 pieces, the last of 1808 bytes.
        const std::size_t pieces = (file.size() + 4095) / 4096;
        const std::size_t sent = *answers;
        // `sent` is how many blocks went out before this "Y". With three pieces the first three
        // "Y" bring the pieces, the fourth, with `sent` at 3, the "*", and the fifth, with `sent`
        // at 4, ends the exchange. Any reply other than "Y" ends it at once.
        if (f.type != 'Y' || sent > pieces) return CallingPeer::Answer{{}, true};
        if (++*answers == static_cast<std::size_t>(at))
            return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'E', e}, true};
        if (sent == pieces) return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'*', {}}, false};
        const std::size_t offset = sent * 4096;
        const std::size_t n = std::min<std::size_t>(4096, file.size() - offset);
        Bytes piece(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + n));
        return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'D', std::move(piece)}, false};
    };
}

// An "E" in place of any answer the host waits for, of each severity. The host unwinds
// with the caller's severity: a warning serves the next request on the same call; a
// serious or fatal error ends the call, and the next one is served with no key pressed
// (no caller ends Answer mode). Line 3 shows the caller's text; nothing of a file that did
// not arrive whole is left, an earlier file of its name stays as it was, and the log has
// one line for the failure.
TEST_F(HostTest, ACallersErrorInPlaceOfAnyAnswerUnwindsWithItsSeverityAndLosesNothing) {
    struct Case {
        const char* name;
        Answering answering;
        int at;
    };
    const Case cases[] = {
        {"Y after M", Answering::parameters, 1},
        {"Y after V", Answering::parameters, 2},
        {"Y after B", Answering::parameters, 3},
        {"Y after the C block", Answering::catalogue, 1},
        {"Y after the P block", Answering::path, 1},
        {"Y after the first D", Answering::get, 1},
        {"Y after the second D", Answering::get, 2},
        {"Y after the last D", Answering::get, 3},
        {"Y after the closing *", Answering::get, 4},
        {"the first D over a file", Answering::put_over, 1},
        {"the second D over a file", Answering::put_over, 2},
        {"the last D over a file", Answering::put_over, 3},
        {"the closing * over a file", Answering::put_over, 4},
        {"the first D of a new name", Answering::put_new, 1},
        {"the second D of a new name", Answering::put_new, 2},
        {"the last D of a new name", Answering::put_new, 3},
        {"the closing * of a new name", Answering::put_new, 4},
    };
    struct Severity {
        char letter;
        int code;
        int value;
    };
    const Bytes big = random_bytes(10000, 7);  // three pieces either way
    const Bytes fresh = random_bytes(10000, 8);
    // The "%s" is there on purpose: the text comes from the other side and must be shown and
    // logged as it stands, never used as a format.
    const std::string text = "Macintosh says no %s";
    std::vector<std::string> shown;  // line 3, each new text while the screen is open
    on_pump = [&shown] {
        if (kit::top_dialog(k_answer_status_dialog) == 0) return;
        if (std::string now = line(3); shown.empty() || shown.back() != now) shown.push_back(now);
    };
    for (const Severity sev : {Severity{'W', 230, core::k_warning}, Severity{'S', 231, core::k_serious},
                               Severity{'F', 232, core::k_fatal}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", severity " + sev.letter);
            fsys::remove_all(pc());
            fsys::create_directory(pc());
            write_file(pc() / "BIG.BIN", big);
            write_file(pc() / "KEEP.BIN", bytes_of("kept"));
            // The line's count runs on through all the cases, so each one compares with where it
            // began.
            const int opens = env.line->opens;
            shown.clear();
            (void)log_text();  // the log of this case alone
            const Bytes e = test::error_data(sev.code, sev.letter, text);

            peer.emplace(env);
            peer->call();
            peer->log_on("secret");
            // When the parameters are what fails, the '2' itself gets the failing answers. In the
            // other cases it must succeed first, or the request under test would be refused for
            // lack of a record version.
            if (c.answering == Answering::parameters) {
                peer->request('2', {}, failing_reply(c.at, e));
            } else {
                peer->request('2');
            }
            switch (c.answering) {
            case Answering::parameters: break;
            case Answering::catalogue: peer->request('3', {}, failing_reply(c.at, e)); break;
            case Answering::path: peer->request('9', {}, failing_reply(c.at, e)); break;
            case Answering::get:
                peer->request('6', test::record_1280(1, 3, 0, 0, "BIG.BIN"), failing_reply(c.at, e));
                break;
            case Answering::put_over:
            case Answering::put_new: {
                const char* name = c.answering == Answering::put_over ? "KEEP.BIN" : "NEW.BIN";
                peer->request('7', test::record_1280(1, 3, 0, 10000, name), failing_put(fresh, c.at, e));
                break;
            }
            }
            std::vector<std::string> lines;
            int error_no = 0;
            const auto note = [&] {
                peer->then([&] {
                    lines = {line(1), line(2), line(3)};
                    error_no = diag::error_state().errorNo;
                });
            };
            // After a warning the same call goes on. The pause lets the host unwind and show the
            // error before the lines are noted, and parameters that were broken off are asked for
            // again, as the listing at the end needs them.
            if (sev.value == core::k_warning) {
                peer->pause(200);
                note();
                if (c.answering == Answering::parameters) peer->request('2');
            } else {
                // After a serious or fatal error a new call is made two seconds later. The lines
                // are noted before its log-on, which would write over them.
                peer->call(2000);
                note();
                peer->log_on("secret");
                peer->request('2');
            }
            peer->request('3');
            serve();
            const std::string log = log_text();
            // Exchange 0 is the log-on and 1 the parameters, so any other request under test is
            // exchange 2.
            const auto& failed = peer->exchanges.at(c.answering == Answering::parameters ? 1 : 2);
            // The error stands in place of answer number `at`, so the host had sent just that many
            // blocks; one more would mean that it went on after the error.
            EXPECT_EQ(failed.replies.size(), static_cast<std::size_t>(c.at))
                << "nothing more of that request after the error";
            const char* const logged = c.answering == Answering::get        ? "Sending File-> BIG.BIN"
                                       : c.answering == Answering::put_over ? "Receiving File-> KEEP.BIN"
                                       : c.answering == Answering::put_new  ? "Receiving File-> NEW.BIN"
                                                                            : nullptr;
            if (logged != nullptr) {
                EXPECT_NE(log.find(logged), std::string::npos);
            }

            EXPECT_TRUE(peer->finished);
            EXPECT_EQ(error_no, sev.code);
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[2], text);
            if (sev.value != core::k_warning) {
                EXPECT_EQ(lines[0], "Waiting for Connection from Remote Macintosh");
                EXPECT_EQ(lines[1], "Not Connected");
            }
            EXPECT_EQ(env.line->opens, opens + (sev.value == core::k_warning ? 1 : 2));
            // A transfer's failure is its line; a call that ends for another request has one.
            const char* const moved = c.answering == Answering::get        ? "BIG.BIN"
                                      : c.answering == Answering::put_over ? "KEEP.BIN"
                                      : c.answering == Answering::put_new  ? "NEW.BIN"
                                                                           : nullptr;
            const std::string failure = moved != nullptr
                                            ? cformat("Transfer Failed-> %s %d %s", {moved, sev.code, text})
                                            : cformat("Call Ended = %d %s", {sev.code, text});
            // A transfer logs its failure whatever the severity. For other requests a line appears
            // only when the call ends with it, so a warning there leaves none.
            EXPECT_EQ(count_of(log, failure), sev.value == core::k_warning && moved == nullptr ? 0 : 1) << log;
            EXPECT_EQ(count_of(log, "Call Ended"), moved == nullptr && sev.value != core::k_warning ? 1 : 0) << log;
            if (c.answering == Answering::parameters) {
                // Parameters that the caller refused are no connection.
                std::size_t connected = 0;
                for (auto at = log.find("Connected to Remote Macintosh"); at != std::string::npos;
                     at = log.find("Connected to Remote Macintosh", at + 1))
                    ++connected;
                // One connection in every case: either the call that failed had got past its
                // parameters and the next one sent none that count, or the refused parameters did
                // not count and the repeated ones did.
                EXPECT_EQ(connected, 1u) << log;
            }

            const auto& last = peer->exchanges.back();
            ASSERT_EQ(last.request, '3');
            ASSERT_TRUE(last.ended_with('*'));
            std::vector<std::string> listed;
            for (const test::WireFrame& f : last.replies)
                for (const auto& r : test::parse_records_1280(f.data)) {
                    listed.push_back(r.name);
                    EXPECT_EQ(r.size, r.name == "BIG.BIN" ? 10000 : 4) << r.name;
                }
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, (std::vector<std::string>{"BIG.BIN", "KEEP.BIN"})) << "no entry for a file not stored";
            EXPECT_EQ(read_file(pc() / "BIG.BIN"), big);
            EXPECT_EQ(read_file(pc() / "KEEP.BIN"), bytes_of("kept"));
            EXPECT_FALSE(fsys::exists(pc() / "NEW.BIN"));
            EXPECT_TRUE(no_temporary_files(pc()));
            EXPECT_EQ(localfs_module().transfer.handle, 0) << "the transfer file is closed";
        }
    }
}

// An "E" after the parameters' closing "*" comes where the host waits for a request: it
// is no request and is ignored, whatever its severity, and the call goes on.
TEST_F(HostTest, ACallersErrorWhereARequestIsDueIsIgnored) {
    log_on_with_parameters();
    peer->request('E', test::error_data(232, 'F', "Macintosh says no"));
    peer->request('3');
    serve();
    // No reply at all. The error is not even refused, and the catalogue after it is served on the
    // same call.
    EXPECT_TRUE(peer->exchange('E').replies.empty());
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 1);
    EXPECT_NE(diag::error_state().errorNo, 232);
}

// A call with log-on, parameters, catalogue, a get and a put of three pieces each, and a
// last catalogue; each acknowledgement of a block, the host's or the caller's, is lost in
// turn. The sender's repeat makes it good: every block is taken once, the files arrive
// identical, the catalogue holds the new file once, and the call goes on to its end.
TEST_F(HostTest, ALostAcknowledgementEitherWayIsMadeGoodByTheRepeatAndNothingComesTwice) {
    const Bytes big = random_bytes(10000, 11);
    const Bytes fresh = random_bytes(10000, 12);
    using Seen = std::vector<std::pair<std::uint8_t, std::vector<std::pair<int, Bytes>>>>;
    struct Run {
        Seen seen;          // what the caller took from the host, request by request
        int host_acks = 0;  // of blocks, the answer to the ENQ not counted
        int caller_acks = 0;
        std::vector<test::ParsedRecord> listed;
    };
    // `k` is which acknowledgement gets lost, counted from 1, on the side that `host_loses` names;
    // 0 loses none and gives the run that the others are compared with.
    const auto run = [&](bool host_loses, int k) {
        fsys::remove_all(pc());
        fsys::create_directory(pc());
        write_file(pc() / "BIG.BIN", big);
        write_file(pc() / "KEEP.BIN", bytes_of("kept"));
        const int opens = env.line->opens;
        const diag::BlockStats before = diag::block_stats();
        peer.emplace(env);
        link::msg_state().health = link::LineHealth{};  // each run starts on a line taken as clean
        peer->repeat_after_ms = 11'000;                 // 200 ticks
        test::BlockPeer& blocks = peer->peer();
        // The host's first acknowledgement answers the ENQ that opens the call, so the one for its
        // k-th block is number k + 1. The caller has none of that kind and needs no shift.
        if (k > 0 && host_loses) blocks.drop_program_acks = {k + 1};
        if (k > 0 && !host_loses) blocks.drop_peer_acks = {k};
        log_on_with_parameters();
        peer->request('3');
        peer->request('6', test::record_1280(1, 3, 0, 0, "BIG.BIN"));
        peer->put(test::record_1280(1, 3, 0, 10000, "NEW.BIN"), fresh);
        peer->request('3');
        peer->pause(15'000);  // a last block of the host's that is repeated comes in this time
        serve();

        // A loss makes the line count as noisy, which shortens the blocks from then on:
        // the file data are compared joined, and "B" only as present.
        Run r;
        for (const CallingPeer::Exchange& x : peer->exchanges) {
            r.seen.push_back({x.request, {}});
            auto& replies = r.seen.back().second;
            for (const test::WireFrame& f : x.replies) {
                if (f.type == 'D' && !replies.empty() && replies.back().first == 'D') {
                    replies.back().second.insert(replies.back().second.end(), f.data.begin(), f.data.end());
                } else {
                    replies.emplace_back(f.type, f.type == 'B' ? Bytes{} : f.data);
                }
            }
        }
        // Takes off the answer to the ENQ again, so that the number is the highest `k` that the
        // loop below can use.
        r.host_acks = blocks.acks_from_program - 1;
        r.caller_acks = blocks.acks_of_peer;
        r.listed = listing(1);
        EXPECT_TRUE(peer->finished);
        EXPECT_EQ(peer->exchange('6').data_received(), big);
        EXPECT_EQ(read_file(pc() / "NEW.BIN"), fresh);
        EXPECT_EQ(read_file(pc() / "BIG.BIN"), big);
        EXPECT_TRUE(no_temporary_files(pc()));
        EXPECT_EQ(env.line->opens, opens + 1) << "one call from start to end";
        const diag::BlockStats& after = diag::block_stats();
        // The counters of the block layer run on through all the runs, so only the growth since
        // `before` belongs to this one. The repeats of either side are added up, as the side that
        // repeats depends on whose acknowledgement was lost.
        const int repeats = blocks.repeats_seen + (after.repeats - before.repeats) + (after.flushes - before.flushes);
        // Works both ways: a run with a loss must show a repeat, which proves that the loss really
        // happened, and the clean run must show none.
        EXPECT_EQ(repeats > 0, k > 0) << "the loss was seen and made good";
        return r;
    };
    const Run clean = run(false, 0);
    std::vector<std::string> names;
    for (const auto& rec : clean.listed) names.push_back(cformat("%s %d", {rec.name, static_cast<int>(rec.size)}));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"BIG.BIN 10000", "KEEP.BIN 4", "NEW.BIN 10000"}));
    // The loops below run up to these counts, so a count near zero would leave the test with
    // nothing tried.
    ASSERT_GT(clean.host_acks, 15);
    ASSERT_GT(clean.caller_acks, 15);
    for (const bool host_loses : {true, false}) {
        for (int k = 1; k <= (host_loses ? clean.host_acks : clean.caller_acks); ++k) {
            SCOPED_TRACE(std::string(host_loses ? "the host's ACK " : "the caller's ACK ") + std::to_string(k));
            const Run r = run(host_loses, k);
            EXPECT_EQ(r.seen, clean.seen) << "each reply taken once, as without the loss";
            ASSERT_EQ(r.listed.size(), clean.listed.size()) << "the new file is listed once";
            for (std::size_t i = 0; i < r.listed.size(); ++i) {
                EXPECT_EQ(r.listed[i].name, clean.listed[i].name);
                EXPECT_EQ(r.listed[i].size, clean.listed[i].size);
            }
        }
    }
}

// ---- the connection

TEST_F(HostTest, EnqInTheMiddleOfACallIsAnsweredAndTheLogOnHolds) {
    log_on_with_parameters();
    // The log-on is not repeated and the catalogue is still served, so an ENQ restarts the link
    // without ending the session.
    peer->call();  // no new log-on follows
    peer->request('3');
    serve();
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 1) << "the line stays open";
}

// The remote dies in the middle of a file the host sends and calls again: its ENQ comes
// while the host waits for the acknowledgement of a block. It is answered at once; the
// block is not sent again until the tries run out, which would end Answer mode.
TEST_F(HostTest, ACallAgainWhileTheHostWaitsForAnAcknowledgementIsAnsweredOnTheOpenLine) {
    write_file(pc() / "BIG.BIN", random_bytes(20000, 9));
    log_on_with_parameters();
    // The remote's acknowledgements: 1 the log-on's "Y", 2 to 5 the parameters, 6 and 7
    // the first two "D" blocks; the seventh never goes out.
    peer->peer().drop_peer_acks = {7};
    // The first "D" gets its "Y" and the caller waits for more; at the second it stops without an
    // answer, and its acknowledgement is the one dropped above. The host is then left waiting on
    // that block.
    peer->request('6', test::record_1280(1, 3, 0, 0, "BIG.BIN"),
                  [](const test::WireFrame& f, CallingPeer::Exchange& x) {
                      if (f.type == 'D' && x.replies.size() == 1)
                          return CallingPeer::Answer{std::pair<std::uint8_t, Bytes>{'Y', {}}, false};
                      return CallingPeer::Answer{{}, true};
                  });
    // Half a second, well before the host would send the block again, so the ENQ meets it in its
    // wait for the acknowledgement.
    peer->call(500);
    peer->request('3');
    serve();
    int data_blocks = 0;
    // Counts every frame that came in, repeats included, unlike the exchange's replies. A second
    // sending of the unacknowledged block would make it 3.
    for (const test::WireFrame& f : peer->peer().frames) data_blocks += f.type == 'D';
    EXPECT_EQ(data_blocks, 2) << "the unacknowledged block was sent again";
    EXPECT_EQ(listing().size(), 1u) << "the call goes on after the restart";
    EXPECT_EQ(env.line->opens, 1) << "the line stays open";
    EXPECT_EQ(localfs_module().transfer.handle, 0) << "the file is closed";
}

// The port's line goes (a receive fails: unplugged, the line simulator restarted) in the
// middle of a file that arrives, between requests, or while the host waits for a call;
// the device is not there for the next two opens. Nothing can come on the line any more:
// the host logs it, tries the port again every few seconds with no box to wait on, and
// answers the next call with no key pressed; the earlier file stays.
TEST_F(HostTest, APortThatGoesAndComesBackIsOpenedAgainForTheNextCall) {
    enum class When { in_a_file, between_requests, waiting_for_a_call };
    for (const When when : {When::in_a_file, When::between_requests, When::waiting_for_a_call}) {
        SCOPED_TRACE(static_cast<int>(when));
        write_file(pc() / "KEEP.BIN", bytes_of("kept"));
        (void)log_text();
        peer.emplace(env);
        std::vector<std::string> lines_while_gone;
        if (when == When::waiting_for_a_call) peer->pause(1000);
        else log_on_with_parameters();
        if (when == When::in_a_file)
            peer->put(test::record_1280(1, 3, 0, 20000, "KEEP.BIN"), random_bytes(20000, 6), 4096, 2);
        // The fault is set by a step of the script, so it strikes when the steps before it are
        // done. Four failed tries make the two failed opens, and the open after those succeeds.
        peer->then([this] {
            env.line->read_error = EIO;
            // Each open tries the device twice.
            env.line->open_results = {platform::k_comm_no_hardware, platform::k_comm_no_hardware,
                                      platform::k_comm_no_hardware, platform::k_comm_no_hardware};
        });
        peer->pause(5000);
        note_lines(lines_while_gone);
        // Receives have to work again before the caller calls, or its ENQ would never be read.
        peer->then([this] { env.line->read_error = 0; });
        peer->call();
        peer->log_on("secret");
        peer->request('3');
        serve();
        const std::string log = log_text();
        ASSERT_FALSE(peer->exchanges.empty()) << log;
        EXPECT_EQ(peer->exchanges.back().request, '3');
        EXPECT_TRUE(peer->exchanges.back().ended_with('*')) << "the next call is served: " << log;
        EXPECT_TRUE(env.kit.boxes.empty());
        ASSERT_EQ(lines_while_gone.size(), 3u);
        EXPECT_EQ(lines_while_gone[0], "Waiting for the Port = 124 That Port is Not Available");
        EXPECT_EQ(count_of(log, "Serial Port Read Error = 5"), 1) << log;
        // The port is tried more than once while it is away, but the state is logged only when it
        // begins, so a long absence does not fill the log.
        EXPECT_EQ(count_of(log, "Waiting for the Port = 124"), 1) << "once while the port is away: " << log;
        EXPECT_EQ(read_file(pc() / "KEEP.BIN"), bytes_of("kept"));
        EXPECT_TRUE(no_temporary_files(pc()));
    }
}

TEST_F(HostTest, AfterGoodbyeTheHostWaitsAgainAndServesASecondCall) {
    std::vector<std::string> between;
    log_on_with_parameters();
    peer->request('8');
    peer->call(2000);
    // Taken between the ENQ and the log-on: the new call has begun, but the screen still shows the
    // state in which the host waits. The two seconds before the call leave the host time to close
    // the line and open it again.
    note_lines(between);
    peer->log_on("secret");
    peer->request('2');
    peer->request('9');
    serve();
    ASSERT_EQ(between.size(), 3u);
    EXPECT_EQ(between[0], "Waiting for Connection from Remote Macintosh");
    EXPECT_EQ(between[1], "Not Connected");
    EXPECT_EQ(between[2], "Remote System Disconnected");
    EXPECT_TRUE(peer->exchange('1', 1).ended_with('Y'));
    EXPECT_TRUE(peer->exchange('9').ended_with('*'));
    EXPECT_EQ(env.line->opens, 2);
}

TEST_F(HostTest, OtherBlockTypesAreIgnored) {
    log_on_with_parameters();
    peer->request('Z');
    peer->request('D', bytes_of("stray"));
    peer->request('3');
    serve();
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 1);
}

// ---- the user

TEST_F(HostTest, CancelWhileWaitingEndsAnswerMode) {
    peer->then([this] { env.kit.press(k_answer_status_dialog, k_cancel_button); });
    // The test ends Answer mode itself, so the action that the peer takes at the end of its script
    // is removed; otherwise it could be the one that ended it.
    peer->on_finished = nullptr;
    serve();
    EXPECT_EQ(diag::error_state().errorNo, 105);
    EXPECT_FALSE(env.line->port_open);
    EXPECT_EQ(kit::top_dialog(k_answer_status_dialog), 0);
    EXPECT_TRUE(env.kit.boxes.empty());
    EXPECT_TRUE(kit::kit_menu_enabled(256)) << "the Control screen's menus are back";
}

TEST_F(HostTest, ClosingTheWindowWhileWaitingEndsAnswerMode) {
    peer->then([this] { env.kit.close(k_answer_status_dialog); });
    peer->on_finished = nullptr;
    serve();
    EXPECT_EQ(diag::error_state().errorNo, 105);
    EXPECT_EQ(answer_status_state().window, 0);
    EXPECT_NE(log_text().find("Communications Error Summary"), std::string::npos);
}

TEST_F(HostTest, CancelWhileOnLineAsksAndNoKeepsTheCall) {
    log_on_with_parameters();
    user_cancels_when_idle(k_terminate_no);
    // Leaves time for the question to be shown and answered before the next request comes.
    peer->pause(500);
    peer->request('3');
    serve();
    EXPECT_TRUE(peer->exchange('3').ended_with('*'));
    EXPECT_EQ(env.line->opens, 1);
}

TEST_F(HostTest, CancelWhileOnLineAndTerminateWaitsForTheNextCall) {
    std::vector<std::string> after;
    log_on_with_parameters();
    user_cancels_when_idle(k_terminate_yes);
    peer->call(2000);
    note_lines(after);
    peer->log_on("secret");
    serve();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], "Waiting for Connection from Remote Macintosh");
    EXPECT_EQ(after[2], "Remote System Disconnected");
    // The log-on at count 1 belongs to the second call. Terminate ended only the connection, and
    // Answer mode went on to serve the next caller.
    EXPECT_TRUE(peer->exchange('1', 1).ended_with('Y'));
    EXPECT_EQ(env.line->opens, 2);
}

TEST_F(HostTest, QuittingWhileOnLineEndsTheConnection) {
    // The question about quitting belongs to the screens and reaches the host only through this
    // hook, so the test has to connect the two.
    core::shell_hooks().end_answer_connection = host_end_connection;
    // Starts at a value that is not the expected answer, so a question that was never asked is
    // told from one answered yes.
    int quit = -1;
    log_on_with_parameters();
    peer->then([&] {
        env.kit.push([&] { quit = screens::confirm_quit(); });
        env.kit.hold();
        env.kit.answer_box(1);
    });
    peer->on_finished = nullptr;
    serve();
    EXPECT_EQ(quit, 1);
    EXPECT_FALSE(env.line->port_open);
    EXPECT_TRUE(left.path.empty());
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
    // Ending a call by Terminate opens the line again for the next one, which would make 2 here.
    EXPECT_EQ(env.line->opens, 1) << "Answer mode ended instead of waiting again";
}

// ---- opening the line

TEST_F(HostTest, APortThatDoesNotOpenEndsAnswerModeWithABox) {
    // One open tries the device twice, so two failures use up the first open. At the start of
    // Answer mode that ends it with a box, whereas a port lost later is tried again without one.
    env.line->open_results = {platform::k_comm_no_hardware, platform::k_comm_no_hardware};
    peer->on_finished = nullptr;
    serve();
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Connection Error = 124 That Port is Not Available");
    EXPECT_GE(env.kit.beeps, 2);
    EXPECT_EQ(diag::error_state().errorNo, 124);
}

// The same fixture with a modem on the line in place of the calling computer.
class HostModemTest : public HostTest {
protected:
    HostModemTest() {
        // The peer is removed so that only the fake modem answers what the host sends; serve() and
        // the poll hook both allow for its absence.
        peer.reset();
        core::settings().via = link::k_via_modem;
    }
};

TEST_F(HostModemTest, TheModemIsSetToAnswerAndHungUpAtTheEnd) {
    test::FakeModem modem(env);
    std::string line1_at_setup;
    // Notes what the screen said at the moment the set-up command arrived, since that line is
    // replaced as soon as the modem has answered.
    modem.on_command = [&](const std::string& command) {
        if (command.starts_with("ATE0")) line1_at_setup = line(1);
    };
    // Closes the window once the modem is set up and the host waits for a call, which is the only
    // end this test has, there being no script.
    on_pump = [this] {
        if (line(1) == "Waiting for Connection from Remote Macintosh" && kit::top_dialog(k_answer_status_dialog) != 0)
            env.kit.close(k_answer_status_dialog);
    };
    serve();
    EXPECT_EQ(line1_at_setup, "Looking for Modem");
    ASSERT_GE(modem.commands.size(), 3u);
    // In the Hayes command set S0=1 makes the modem pick up at the first ring, E0 stops its echo
    // and V0 makes its results digits, which the host then has to read.
    EXPECT_EQ(modem.commands[1], "ATE0V0X0Q0S0=1");
    EXPECT_NE(modem.sent_text().find("+++"), std::string::npos);
    // At the end "+++" brings the modem back to command mode, then H hangs up and S0=0 turns
    // answering off, so the modem does not go on picking up calls once Answer mode is over.
    EXPECT_TRUE(modem.sent_text().ends_with("ATHZS0=0\r"));
    EXPECT_TRUE(env.kit.boxes.empty());
    EXPECT_EQ(log_text().find("Looking for Modem"), std::string::npos) << "shown, not logged";
}

TEST_F(HostModemTest, ASilentModemEndsAnswerModeWithABox) {
    test::FakeModem modem(env);
    // The modem still takes commands but has no reply to any of them, so the host has to time out
    // and say so in a box.
    modem.answers.clear();
    serve();
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Connection Error = 117 Your Modem is not Responding - Check Comm Settings");
    EXPECT_FALSE(env.line->port_open);
}

}  // namespace
}  // namespace cfy::fs
