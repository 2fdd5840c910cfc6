// Answer mode against the real caller program over the line simulator, with seeded bit
// errors and dropped bytes, a line cut in the middle of a file, and a caller that dies,
// falls silent or calls again in the middle of a call. For every transfer: the file
// arrives identical, or the caller reports the failure; the earlier file of that name
// stays as it was; no partial file remains; and the same program answers the next call
// and moves a file whole. The host runs here on the simulated clock; the caller's clock
// runs k_time_scale times faster and the host's waits keep pace (SilenceWarp), so the
// protocol's waits of seconds stay short. Each run prints one "[faults]" line.
#include "fs/hostfs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/dos.h"
#include "screens/answer_status.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/calling_peer.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"

namespace cfy::fs {
namespace {

using core::k_answer_status_dialog;
using screens::openAnswerStatus;
using screens::runAnswerMode;
namespace fsys = std::filesystem;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;
using test::expect_no_partial_files;

constexpr int k_most_answer_modes = 40;
constexpr int k_terminate_yes = 4;

// One transfer: the caller puts its file `source` on the PC as `target`, or gets the PC's
// `source` into its own file `target`.
struct Move {
    bool put;
    std::string source;
    std::string target;
};

// How a call ended: the caller's exit status and what it printed.
struct CallResult {
    int status = -1;
    std::string output;
};

// What the caller said when it failed, as a short word: "E" and the PC's code for an
// error the PC sent, else what the link did. Empty when it said nothing it should.
std::string failure_kind(const std::string& output) {
    static const std::pair<const char*, const char*> k_kinds[] = {
        {"no acknowledgement from the other side", "no_ack"},
        {"no valid block from the other side", "bad_blocks"},
        {"no reply from the other side", "no_reply"},
        {"the PC does not answer the call", "no_answer"},
        {"the PC rejected the log-on", "logon"},
        {"the line is closed", "closed"},
        {"the line does not take data", "closed"},
        {"unexpected reply", "bad_reply"},
        {"the other side restarted the link", "restart"},
    };
    const std::size_t at = output.find("cfyremote: ");
    if (at == std::string::npos) return {};
    const std::string said = output.substr(at + 11);
    if (said.rfind("error ", 0) == 0) return "E" + said.substr(6, said.find(' ', 6) - 6);
    for (auto [text, kind] : k_kinds)
        if (said.rfind(text, 0) == 0) return kind;
    return "other";
}

// What a run tried and what held.
struct Tally {
    int transfers = 0;
    int intact = 0;
    int failed = 0;
    int undetected = 0;       // files the caller took as whole that differ: its 8-bit sum missed a damage
    std::uint64_t bytes = 0;  // file bytes that arrived whole
    std::map<std::string, int> codes;
    [[nodiscard]] static std::string text_of(const std::map<std::string, int>& counts) {
        std::string out;
        for (const auto& [code, n] : counts) out += (out.empty() ? "" : ",") + code + "x" + std::to_string(n);
        return out.empty() ? "-" : out;
    }
};

// One call of the caller program in a run: its commands, what happens while it runs (at
// every poll of the user) and the check once it has ended.
struct Step {
    std::vector<std::string> commands;
    std::function<void()> while_running;
    std::function<void(const CallResult&)> check;
};

class AnswerFaultRun : public ::testing::Test, protected test::FaultFolders {
protected:
    AnswerFaultRun() {
        test::reset_program_state();
        core::settings().mode = core::k_mode_answer;
        core::settings().set_password(test::k_fault_password);
        sources = test::fault_documents("SMALL.BIN");
        for (const char* name : {"letter.txt", "photo.bin"}) write_file(mac / name, sources[name]);
        for (const char* name : {"REPORT.TXT", "TABLE.BIN", "SMALL.BIN"}) write_file(pc / name, sources[name]);
        // The earlier files of the names that the transfers write.
        for (const char* name : {"LETTER.TXT", "PHOTO.BIN"}) write_file(pc / name, test::earlier(name));
        for (const char* name : {"report.txt", "table.bin"}) write_file(mac / name, test::earlier(name));
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
    }
    ~AnswerFaultRun() override {
        call.reset();
        test::reset_program_state();
    }

    void start_line(test::LineNoise noise) {
        line.reset();
        line = std::make_unique<test::SimulatedLine>(line_dir, noise);
        ASSERT_TRUE(line->ready()) << "linesim did not start";
    }

    // Answers until every step has run. Answer mode that ended by itself (the block layer
    // gave up, which is fatal) is started again, as the user does with Connect.
    void serve() {
        m_started_ms = test::real_ms();
        for (;;) {
            (void)openAnswerStatus();
            runAnswerMode(left);
            if (m_finished) break;
            ++m_host_ends[std::to_string(diag::error_state().errorNo)];
            if (++m_answer_modes >= k_most_answer_modes) {
                ADD_FAILURE() << "Answer mode keeps ending";
                break;
            }
        }
        call.reset();
        expect_no_partial_files(pc);
    }

    // Runs at every poll of the user: starts each step's call in turn, and ends Answer
    // mode once all have run.
    void pump() {
        if (m_finished) return;
        if (!call) {
            if (steps.empty()) {
                finish();
                return;
            }
            call = std::make_unique<test::CallPeer>(line->end_b(), test::k_fault_password, test::k_time_scale,
                                                    steps.front().commands, root.path() / "calls.log", literal);
            m_call_started_ms = test::real_ms();
            return;
        }
        if (steps.front().while_running) steps.front().while_running();
        if (!call->process().ended()) {
            if (test::real_ms() < m_call_started_ms + test::k_call_limit_ms) return;
            ADD_FAILURE() << "a call hung: " << call->process().output();
            call->process().kill();
        }
        CallResult result{call->process().wait(5000), call->process().output()};
        call.reset();
        const Step step = std::move(steps.front());
        steps.pop_front();
        if (step.check) step.check(result);
    }

    // The user closes the Answer Status window; on-line, the Terminate question is answered yes.
    void finish() {
        m_finished = true;
        kit.close(k_answer_status_dialog);
        if (link::link_status().link_State != link::k_offline) {
            kit.hold();
            kit.press(core::k_terminate_dialog, k_terminate_yes);
        }
    }

    fsys::path target_path(const Move& m) const { return (m.put ? pc : mac) / m.target; }

    std::vector<std::string> commands_of(const Move& m) const {
        if (m.put) return {"put", (mac / m.source).string(), m.target};
        return {"get", m.source, (mac / m.target).string()};
    }

    // A transfer with every check once its call has ended.
    Step transfer(const Move& m, Tally& tally, std::function<void()> while_running = {}) {
        return Step{commands_of(m), std::move(while_running),
                    [this, m, &tally](const CallResult& r) { judge(m, r, tally); }};
    }

    void judge(const Move& m, const CallResult& r, Tally& tally) {
        SCOPED_TRACE((m.put ? "put " : "get ") + m.source + " -> " + m.target);
        ++tally.transfers;
        const Bytes& wanted = sources[m.source];
        const Bytes now = read_file(target_path(m));
        if (r.status == 0) {
            // The caller checks what it receives with the 8-bit sum alone, as a Macintosh does:
            // on a line noisy enough a damage gets past it, which the host cannot see. The host
            // confirms every block once the line has shown a fault, and a long one until a new
            // line has proved clean; only a damaged block that is the first sign of noise and
            // passes the sum and framing as well can get past it (short, or on a line that
            // carried 16 KiB clean first). Counted, and printed with the run.
            if (now != wanted) ++tally.undetected;
            if (!m_sum_may_miss) {
                EXPECT_TRUE(now == wanted)
                    << "reported whole but arrived different (" << now.size() << " bytes of " << wanted.size() << ")";
            }
            if (now == wanted) {
                ++tally.intact;
                tally.bytes += wanted.size();
            }
        } else {
            ++tally.failed;
            const std::string kind = failure_kind(r.output);
            EXPECT_FALSE(kind.empty()) << "a failure the caller did not report: " << r.output;
            ++tally.codes[kind.empty() ? "unreported" : kind];
            EXPECT_TRUE(now == test::earlier(m.target) || now == wanted)
                << "the earlier " << m.target << " was touched";
        }
        expect_no_partial_files(mac);
        // A host that still holds the transfer drops it when the next call starts.
        if (localfs_module().transfer.handle == 0) expect_no_partial_files(pc);
    }

    // What happens while a transfer runs: `action` once the host has begun to move the
    // file and has started on its `blocks`th block of file data.
    std::function<void()> after_blocks(const Move& m, int blocks, std::function<void()> action) {
        auto baseline = std::make_shared<int>(-1);
        return [m, blocks, action = std::move(action), baseline] {
            const diag::BlockStats& b = diag::block_stats();
            const int moved = m.put ? b.received : b.sent;
            if (*baseline == -1 && localfs_module().transfer.handle != 0) *baseline = moved;
            if (*baseline >= 0 && moved - *baseline == blocks) {
                *baseline = -2;
                action();
            }
        };
    }

    // A caller that was killed said nothing; the earlier file stays, and its own
    // half-written file is its own business (the next caller does not see it).
    void judge_killed(const Move& m, const CallResult& r, const Bytes& before, Tally& tally) {
        SCOPED_TRACE((m.put ? "put " : "get ") + m.source + " -> " + m.target + " (killed)");
        ++tally.transfers;
        ++tally.failed;
        ++tally.codes["killed"];
        EXPECT_EQ(r.status, -1) << r.output;
        EXPECT_EQ(read_file(target_path(m)), before) << "the earlier " << m.target << " was touched";
        test::remove_partial_files(mac);
    }

    // Gets the small file until it comes whole, at most `attempts` calls; `arrived` tells.
    void small_file_comes_whole(Tally& tally, bool& arrived, int attempts = 3) {
        const Move small{false, "SMALL.BIN", "small.bin"};
        steps.push_back(Step{commands_of(small), {}, [this, small, &tally, &arrived, attempts](const CallResult& r) {
                                 judge(small, r, tally);
                                 arrived = r.status == 0 && read_file(mac / "small.bin") == sources["SMALL.BIN"];
                                 if (!arrived && attempts > 1) small_file_comes_whole(tally, arrived, attempts - 1);
                             }});
    }

    // Moves `m` until it comes whole, at most `attempts` calls; `arrived` tells.
    void comes_whole(const Move& m, Tally& tally, bool& arrived, int attempts) {
        steps.push_back(Step{commands_of(m), {}, [this, m, &tally, &arrived, attempts](const CallResult& r) {
                                 judge(m, r, tally);
                                 arrived = r.status == 0 && read_file(target_path(m)) == sources[m.source];
                                 if (!arrived && attempts > 1) comes_whole(m, tally, arrived, attempts - 1);
                             }});
    }

    void report(const std::string& kind, const Tally& t) {
        std::printf(
            "[faults] %sanswer_%s: transfers=%d intact=%d failed=%d undetected=%d codes=%s file_bytes=%llu "
            "answer_modes=%d host_ends=%s seconds=%lld",
            literal ? "literal_" : "", kind.c_str(), t.transfers, t.intact, t.failed, t.undetected,
            Tally::text_of(t.codes).c_str(), static_cast<unsigned long long>(t.bytes), m_answer_modes + 1,
            Tally::text_of(m_host_ends).c_str(), static_cast<long long>((test::real_ms() - m_started_ms) / 1000));
        std::printf("%s\n", test::fault_counts(line.get()).c_str());
        std::fflush(stdout);
    }

    const std::vector<Move> k_moves{{false, "REPORT.TXT", "report.txt"},
                                    {false, "TABLE.BIN", "table.bin"},
                                    {true, "letter.txt", "LETTER.TXT"},
                                    {true, "photo.bin", "PHOTO.BIN"}};

    test::LinkEnvironment env{false};
    kit::HeadlessBackend& kit = env.kit;
    test::SilenceWarp warp{test::k_time_scale};
    test::PumpHook hook{env.kit, [this] { pump(); }};
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::CallPeer> call;
    std::deque<Step> steps;
    std::map<std::string, Bytes> sources;
    FsRequest left;
    bool m_finished = false;
    bool m_sum_may_miss = false;  // the line is noisy enough to fool an 8-bit sum now and then
    bool literal = false;         // the caller speaks the protocol exactly as written
    int m_answer_modes = 0;
    std::map<std::string, int> m_host_ends;
    std::int64_t m_started_ms = 0;
    std::int64_t m_call_started_ms = 0;
};

struct NoiseCase {
    const char* name;
    test::LineNoise noise;
    bool put;  // the files go to the PC, else from it
    bool literal = false;
};
// Test names say the case, not its bytes.
void PrintTo(const NoiseCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

class NoisyAnswerLine : public AnswerFaultRun, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoisyAnswerLine, EveryFileArrivesWholeOrItsFailureIsReportedAndTheEarlierFileStays) {
    const NoiseCase& c = GetParam();
    literal = c.literal;
    m_sum_may_miss = c.noise.ber > 1e-5;
    start_line(c.noise);
    Tally tally;
    for (int round = 0; round < 2; ++round)
        for (const Move& m : k_moves)
            if (m.put == c.put) steps.push_back(transfer(m, tally));
    // The same program goes on answering: a small file comes whole.
    bool small_arrived = false;
    small_file_comes_whole(tally, small_arrived);
    serve();
    EXPECT_TRUE(small_arrived);
    if (c.noise.ber <= 1e-5 && c.noise.drop == 0) {
        // A caller built as written takes an 0x05 among the data of a block whose end or
        // start a flip spoiled for a restart, and ends its call: about one flip in 300 in
        // binary data. Nothing the host sends can avoid that (see RELIABILITY.md).
        const int restarts = literal && tally.codes.count("restart") != 0 ? tally.codes.at("restart") : 0;
        EXPECT_EQ(tally.intact + restarts, tally.transfers) << "no file may be lost at this rate";
    }
    if (c.put) {
        EXPECT_LE(tally.undetected, 1) << "once the line has shown a fault every block the host takes is confirmed";
    }
    report(c.name, tally);
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, NoisyAnswerLine,
    ::testing::ValuesIn(test::with_literal_peer(std::vector<NoiseCase>{{"ber_1e-5_get", {1e-5, 0, 31}, false},
                                                                       {"ber_1e-5_put", {1e-5, 0, 41}, true},
                                                                       {"ber_1e-4_get", {1e-4, 0, 32}, false},
                                                                       {"ber_1e-4_put", {1e-4, 0, 42}, true},
                                                                       {"drop_1e-4_get", {0, 1e-4, 33}, false},
                                                                       {"drop_1e-4_put", {0, 1e-4, 43}, true}})),
    [](const auto& info) {
        return test::test_name_of((info.param.literal ? "literal_" : "") + std::string(info.param.name));
    });

// The caller dies (killed) or falls silent (stopped) after a block of a file, either way.
// A silent caller is killed once the host has had its time-outs (on the simulated clock);
// the next call, which starts the link again with ENQ on the line the host still holds,
// moves the same file whole.
struct DeadCallerCase {
    const char* name;
    int signal;
    bool put;
    bool literal = false;
};
// Test names say the case, not its bytes.
void PrintTo(const DeadCallerCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

class DeadCaller : public AnswerFaultRun, public ::testing::WithParamInterface<DeadCallerCase> {};

TEST_P(DeadCaller, TheEarlierFileStaysAndTheNextCallMovesTheFileWhole) {
    const DeadCallerCase& c = GetParam();
    literal = c.literal;
    const Move m = c.put ? k_moves[3] : k_moves[1];
    start_line({});
    Tally tally;
    struct Watch {
        Bytes before;
        int answer_modes = -1;
        std::int64_t silent_since_ms = -1;
    };
    auto watch = std::make_shared<Watch>();
    auto fault = after_blocks(m, 3, [this, &c, watch] {
        call->process().signal(c.signal);
        if (c.signal != SIGSTOP) return;
        warp.engage(true);
        watch->silent_since_ms = env.now_ms();
    });
    steps.push_back(Step{commands_of(m),
                         [this, m, fault, watch] {
                             if (watch->answer_modes < 0) {
                                 watch->answer_modes = m_answer_modes;
                                 watch->before = read_file(target_path(m));
                             }
                             fault();
                             // The host gave up (Answer mode ended), or it waits on for the next call.
                             const bool gave_up = m_answer_modes > watch->answer_modes;
                             if (watch->silent_since_ms >= 0 &&
                                 (gave_up || env.now_ms() > watch->silent_since_ms + test::k_patience_ms)) {
                                 warp.engage(false);
                                 watch->silent_since_ms = -1;
                                 call->process().kill();
                             }
                         },
                         [this, m, watch, &tally](const CallResult& r) { judge_killed(m, r, watch->before, tally); }});
    steps.push_back(transfer(m, tally));
    serve();
    EXPECT_EQ(tally.intact, 1) << "the call after the dead one moves its file whole";
    // A caller that falls silent leaves the host to give up on it (106 for a block of the
    // host's left unacknowledged, 120 for a reply that does not come): that ends the
    // call, never Answer mode.
    EXPECT_EQ(m_answer_modes, 0);
    report(c.name, tally);
}

INSTANTIATE_TEST_SUITE_P(
    AfterABlock, DeadCaller,
    ::testing::ValuesIn(test::with_literal_peer(std::vector<DeadCallerCase>{{"caller_killed_get", SIGKILL, false},
                                                                            {"caller_killed_put", SIGKILL, true},
                                                                            {"caller_silent_get", SIGSTOP, false},
                                                                            {"caller_silent_put", SIGSTOP, true}})),
    [](const auto& info) { return (info.param.literal ? "literal_" : "") + std::string(info.param.name); });

// The line misbehaves in the middle of a file and then carries on: it stalls (as a USB
// adapter that hangs or a port that sleeps), takes a burst of garbage inside a block or
// between two, or the PC's adapter is unplugged and plugged back. The commands are in real
// time: the caller's clock runs k_time_scale times faster, so a stall of 2000 ms is one of
// 20 s to both programs. Every file arrives whole or its failure is reported, nothing is
// left behind, and the next transfer moves the file whole. A stall shorter than the
// sender's tries is ridden out, and a line that only went silent keeps its block size.
struct LineEventCase {
    const char* name;
    const char* command;  // linesim's
    bool put;
    bool literal = false;
};
// Test names say the case, not its bytes.
void PrintTo(const LineEventCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

// The line's speed in these runs: a block takes long enough for an event to fall inside it.
constexpr int k_event_line_baud = 115200;

class AnswerLineEvent : public AnswerFaultRun, public ::testing::WithParamInterface<LineEventCase> {};

TEST_P(AnswerLineEvent, TheFileComesWholeOrFailsReportedAndTheNextOneComesWhole) {
    const LineEventCase& c = GetParam();
    literal = c.literal;
    const std::string command = c.command;
    const bool stall = command.rfind("stall", 0) == 0;
    const bool replug = command.rfind("replug", 0) == 0;
    const Move m = c.put ? k_moves[3] : k_moves[1];
    start_line({0, 0, 51, k_event_line_baud});
    Tally tally;
    auto before = std::make_shared<Bytes>(read_file(target_path(m)));
    auto replugged_at_ms = std::make_shared<std::int64_t>(-1);
    auto event = after_blocks(m, 3, [this, command, replugged_at_ms] {
        line->command(command);
        *replugged_at_ms = env.now_ms();
    });
    // A caller built as written waits for a block start without limit: after a replug that
    // cost it its call it is stopped, as its user would, once the host has waited in vain.
    const auto while_running = [this, event, replug, replugged_at_ms] {
        event();
        if (replug && literal && *replugged_at_ms >= 0 && env.now_ms() > *replugged_at_ms + test::k_patience_ms) {
            *replugged_at_ms = -1;
            call->process().kill();
        }
    };
    steps.push_back(Step{commands_of(m), while_running, [this, m, before, &tally](const CallResult& r) {
                             if (r.status == -1) {
                                 judge_killed(m, r, *before, tally);
                             } else {
                                 judge(m, r, tally);
                             }
                         }});
    // A caller built as written may take an 0x05 that the host still sends for the call
    // before for a restart: it calls again, as its user would.
    bool next_whole = false;
    comes_whole(m, tally, next_whole, literal ? 3 : 1);
    serve();
    EXPECT_TRUE(next_whole) << "the transfer after the event moves the file whole";
    if (replug) {
        // The lost port and its reason, and its return, are in the log.
        const std::string log = cfy::testing::read_text(diag::k_log_file_name);
        EXPECT_NE(log.find("Serial Port Read Error = 5"), std::string::npos) << log;
        EXPECT_NE(log.find("com1 (" + line->end_a() + "): Input/output error"), std::string::npos) << log;
        EXPECT_NE(log.find("Port Opened Again-> com1"), std::string::npos) << log;
    }
    // As written, a caller that receives takes an 0x05 in the rest of a block that broke
    // off for a restart of the link and ends its call, and its next call may find the host
    // still in its tries for the one before: those are reported, and counted in
    // RELIABILITY.md.
    if (stall && !literal) {
        EXPECT_EQ(tally.intact, tally.transfers) << "a stall within the sender's tries loses nothing";
        EXPECT_FALSE(link::line_noisy()) << "a line that went silent is no noisy line";
    }
    if (stall) {
        EXPECT_EQ(m_answer_modes, 0);
    }
    report(c.name, tally);
}

INSTANTIATE_TEST_SUITE_P(MidFile, AnswerLineEvent,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<LineEventCase>{
                             {"stall_5s_get", "stall 500", false},
                             {"stall_5s_put", "stall 500", true},
                             {"stall_20s_get", "stall 2000", false},
                             {"stall_20s_put", "stall 2000", true},
                             {"stall_60s_get", "stall 6000", false},
                             {"stall_60s_put", "stall 6000", true},
                             {"burst_mid_block_get", "burst 100 a-to-b mid-block", false},
                             {"burst_mid_block_put", "burst 100 b-to-a mid-block", true},
                             {"burst_between_blocks_get", "burst 100 a-to-b between-blocks", false},
                             {"burst_between_blocks_put", "burst 100 b-to-a between-blocks", true},
                             {"replug_get", "replug a 500", false},
                             {"replug_put", "replug a 500", true},
                         })),
                         [](const auto& info) {
                             return (info.param.literal ? "literal_" : "") + std::string(info.param.name);
                         });

// The line is cut (linesim killed) in the middle of a file both ways; a new line comes on
// the same path, and the same Answer mode, which opens the port again by itself, answers
// the next call and moves the file whole.
class EitherCaller : public AnswerFaultRun, public ::testing::WithParamInterface<bool> {
protected:
    EitherCaller() { literal = GetParam(); }
};

TEST_P(EitherCaller, ACutLineFailsTheFileLeavesTheEarlierOneAndTheNextCallWorks) {
    start_line({});
    Tally tally;
    for (const Move& m : {k_moves[1], k_moves[3]}) {
        steps.push_back(transfer(m, tally, after_blocks(m, 3, [this] {
                                     line->cut();
                                     start_line({});
                                 })));
        steps.push_back(transfer(m, tally));
    }
    serve();
    EXPECT_EQ(tally.failed, 2);
    EXPECT_EQ(tally.intact, 2);
    EXPECT_EQ(tally.codes["closed"], 2) << "the caller saw its line go";
    EXPECT_EQ(m_answer_modes, 0) << "no key pressed at the PC";
    report("line_cut", tally);
}

INSTANTIATE_TEST_SUITE_P(OursAndAsWritten, EitherCaller, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "literal" : "ours"); });

}  // namespace
}  // namespace cfy::fs
