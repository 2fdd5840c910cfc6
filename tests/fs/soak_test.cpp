// Months of calls on one running program: Answer mode serving call after call of the real
// caller program (log-on, catalogue, a get and a put of a few KB each, good-bye, and now
// and then a wrong password, a cut line or a caller that falls silent), and Control mode
// connecting, moving a file each way and disconnecting again and again against the real
// answering peer, both over the line simulator, unthrottled. After every clean call the
// program's open descriptors, resident memory and log are read: the descriptors at the
// 10th and the last call must be the same, every clean call must add the same number of
// log lines, and every file must be whole. The run's length is CFY_SOAK_CALLS and
// CFY_SOAK_CYCLES (short by default, for every test run); each run prints a "[soak]" line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/progress.h"
#include "platform/dos.h"
#include "screens/answer_status.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/calling_peer.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/soak_figures.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs {
namespace {

using core::k_answer_status_dialog;
using screens::openAnswerStatus;
using screens::runAnswerMode;
namespace fsys = std::filesystem;
using cfy::testing::random_bytes;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;
using test::expect_no_partial_files;
using test::k_soak_first_measured;
using test::SoakFigures;
using test::Usage;

constexpr std::size_t k_get_bytes = 10'000;
constexpr std::size_t k_put_bytes = 12'000;  // three blocks: a cut can fall inside the file
constexpr std::int16_t k_text = 41;

// ---- Answer mode

enum class CallKind { clean, wrong_password, cut_line, silent };

// Mostly clean calls; the faults seeded in between. The first calls and the last are
// clean, so that the figures compare like with like.
std::vector<CallKind> plan_calls(int calls, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<CallKind> plan;
    for (int call = 1; call <= calls; ++call) {
        const unsigned roll = gen() % 20;
        const bool measured = call <= k_soak_first_measured || call == calls;
        if (measured || roll > 2) plan.push_back(CallKind::clean);
        else plan.push_back(roll == 0 ? CallKind::wrong_password : roll == 1 ? CallKind::cut_line : CallKind::silent);
    }
    return plan;
}

class AnswerSoak : public ::testing::Test, protected test::FaultFolders {
protected:
    AnswerSoak() {
        test::reset_program_state();
        core::settings().mode = core::k_mode_answer;
        core::settings().set_password(test::k_fault_password);
        write_file(pc / "DOWN.BIN", m_down);
        write_file(pc / "UP.BIN", m_up);
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
    }
    ~AnswerSoak() override {
        m_call.reset();
        test::reset_program_state();
    }

    void start_line() {
        m_line.reset();
        m_line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{});
        ASSERT_TRUE(m_line->ready()) << "linesim did not start";
    }

    // Answers until every call has run. Answer mode that ended by itself (a line that
    // failed is fatal) is started again, as the user does with Connect.
    void serve(int calls) {
        m_plan = plan_calls(calls, 18);
        const std::int64_t started = test::real_ms();
        start_line();
        m_before = test::usage_of(0, diag::k_log_file_name);
        while (!m_finished) {
            (void)openAnswerStatus();
            runAnswerMode(m_left);
            ++m_answer_modes;
            if (m_answer_modes > calls + 1) {
                ADD_FAILURE() << "Answer mode keeps ending";
                break;
            }
        }
        m_call.reset();
        m_figures.print("answer", calls, (test::real_ms() - started) / 1000);
    }

    [[nodiscard]] CallKind kind() const { return m_plan[static_cast<std::size_t>(m_index)]; }
    [[nodiscard]] int call_number() const { return m_index + 1; }
    [[nodiscard]] fsys::path fetched() const { return mac / "fetched.bin"; }

    // Runs at every poll of the user: starts each call, acts on it while it runs, and
    // checks it once it has ended.
    void pump() {
        if (m_finished) return;
        if (!m_call) {
            if (m_index == static_cast<int>(m_plan.size())) return finish();
            start_call();
            return;
        }
        act_on_running_call();
        // Checked once the caller has ended and the host has let the call go.
        const bool let_go = m_call->process().ended() && link::link_status().link_State == link::k_offline;
        if (!let_go) {
            if (test::real_ms() < m_call_started_ms + test::k_call_limit_ms) return;
            ADD_FAILURE() << "call " << call_number() << " hung: " << m_call->process().output();
            m_call->process().kill();
        }
        const int status = m_call->process().wait(5000);
        const std::string output = m_call->process().output();
        m_call.reset();
        check_call(status, output);
        ++m_index;
    }

    void start_call() {
        m_next_up = random_bytes(k_put_bytes, 1000 + static_cast<unsigned>(call_number()));
        write_file(mac / "up.bin", m_next_up);
        m_acted = false;
        m_silent_since_ms = -1;
        const std::vector<std::string> commands{
            "ls", "get", "DOWN.BIN", fetched().string(), "put", (mac / "up.bin").string(), "UP.BIN"};
        const char* password = kind() == CallKind::wrong_password ? "ferry2" : test::k_fault_password;
        m_call = std::make_unique<test::CallPeer>(m_line->end_b(), password, test::k_time_scale, commands,
                                                  root.path() / "calls.log");
        m_call_started_ms = test::real_ms();
    }

    // The cut falls after the first block of the put, the silence after the first block
    // of the get; a silent caller is killed once the host has let it go.
    void act_on_running_call() {
        const TransferFile& t = localfs_module().transfer;
        const bool under_way = t.handle != 0 && t.position > 0;
        if (!m_acted && under_way && kind() == CallKind::cut_line && t.created) {
            m_acted = true;
            m_line->cut();
            start_line();
        }
        if (!m_acted && under_way && kind() == CallKind::silent && !t.created) {
            m_acted = true;
            m_call->process().signal(SIGSTOP);
            m_warp.engage(true);
            m_silent_since_ms = m_env.now_ms();
        }
        if (m_silent_since_ms >= 0 && (link::link_status().link_State == link::k_offline ||
                                       m_env.now_ms() > m_silent_since_ms + test::k_patience_ms)) {
            m_warp.engage(false);
            m_silent_since_ms = -1;
            m_call->process().kill();
        }
    }

    void check_call(int status, const std::string& output) {
        SCOPED_TRACE("call " + std::to_string(call_number()));
        const Usage now = test::usage_of(0, diag::k_log_file_name);
        switch (kind()) {
        case CallKind::clean:
            ++m_figures.clean;
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(read_file(fetched()), m_down) << "the get arrived different";
            EXPECT_EQ(read_file(pc / "UP.BIN"), m_next_up) << "the put arrived different";
            m_up = m_next_up;
            m_figures.file_bytes += k_get_bytes + k_put_bytes;
            expect_no_partial_files(pc);
            m_figures.record(call_number(), static_cast<int>(m_plan.size()), m_before, now, m_last_was_clean);
            break;
        case CallKind::wrong_password:
            ++m_figures.refused;
            EXPECT_NE(status, 0);
            EXPECT_NE(output.find("error 113 (S) from the PC"), std::string::npos) << output;
            break;
        case CallKind::cut_line:
            ++m_figures.cut;
            EXPECT_NE(status, 0) << "a put cut in its middle was reported whole: " << output;
            EXPECT_TRUE(m_acted) << "the line was never cut";
            break;
        case CallKind::silent:
            ++m_figures.silent;
            EXPECT_TRUE(m_acted) << "the caller never fell silent";
            test::remove_partial_files(mac);
            break;
        }
        if (kind() != CallKind::clean) {
            EXPECT_EQ(read_file(pc / "UP.BIN"), m_up) << "the earlier UP.BIN was touched";
        }
        std::error_code ec;
        fsys::remove(fetched(), ec);
        m_last_was_clean = kind() == CallKind::clean;
        m_before = now;
    }

    // The user closes the Answer Status window; on-line, the Terminate question is answered yes.
    void finish() {
        m_finished = true;
        m_env.kit.close(k_answer_status_dialog);
        if (link::link_status().link_State != link::k_offline) {
            m_env.kit.hold();
            m_env.kit.press(core::k_terminate_dialog, 4);
        }
    }

    test::LinkEnvironment m_env{false};
    test::SilenceWarp m_warp{test::k_time_scale};
    test::PumpHook m_hook{m_env.kit, [this] { pump(); }};
    std::unique_ptr<test::SimulatedLine> m_line;
    std::unique_ptr<test::CallPeer> m_call;
    std::vector<CallKind> m_plan;
    const Bytes m_down = random_bytes(k_get_bytes, 7);
    Bytes m_up = random_bytes(k_put_bytes, 8);  // what UP.BIN on the PC holds now
    Bytes m_next_up;
    FsRequest m_left;
    SoakFigures m_figures;
    Usage m_before;
    int m_index = 0;
    int m_answer_modes = 0;
    bool m_finished = false;
    bool m_acted = false;
    bool m_last_was_clean = false;
    std::int64_t m_silent_since_ms = -1;
    std::int64_t m_call_started_ms = 0;
};

TEST_F(AnswerSoak, CallAfterCallHoldsNoMoreDescriptorsAndLogsTheSameLines) {
    const int calls = test::soak_length("CFY_SOAK_CALLS", 30);
    serve(calls);
    EXPECT_EQ(m_index, calls) << "not every call ran";
    m_figures.expect_steady();
    EXPECT_GT(m_figures.clean, k_soak_first_measured);
}

// ---- Control mode

class ControlSoak : public ::testing::Test, protected test::FaultFolders {
protected:
    void SetUp() override {
        test::reset_program_state();
        core::settings().set_password(test::k_fault_password);
        write_file(mac / "down.bin", m_down);
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
        m_line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{});
        ASSERT_TRUE(m_line->ready()) << "linesim did not start";
        m_peer = std::make_unique<test::AnswerPeer>(m_line->end_b(), std::vector<std::string>{"MacHD=" + mac.string()},
                                                    test::k_fault_password, 1280, 4096, root.path() / "peer.log");
        ASSERT_TRUE(m_peer->ready()) << "the peer did not start";
    }
    void TearDown() override {
        request(FS_RELEASE);
        test::reset_program_state();
    }

    int request(std::int16_t op) {
        m_right.op = op;
        return remotefs_Request(m_right);
    }

    int transfer(std::int16_t op, FileEntry* source, const std::string& target) {
        if (source == nullptr) {
            ADD_FAILURE() << "no source listed for " << target;
            return -1;
        }
        m_d = TransferDescriptor{};
        m_d.srcFormat = k_text;
        m_d.dstFormat = k_text;
        m_d.pcKind = 1;
        m_d.srcEntry = source;
        // A request that takes the new entry into a catalogue clears dstEntry.
        m_d.dstEntry = std::make_unique<FileEntry>();
        m_d.dstEntry->kind = KIND_FILE;
        m_d.dstEntry->name = target;
        m_d.localFs = &m_left;
        m_right.descriptor = &m_d;
        return request(op);
    }

    // Connect, a get and a put, DisConnect, with the Communications Error Summary that
    // the end of a connection writes to the log.
    void cycle(int n) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        const Bytes up = random_bytes(k_put_bytes, 2000 + static_cast<unsigned>(n));
        write_file(pc / "UP.BIN", up);
        m_left.clear_lists();
        m_left.op = FS_OPEN;
        localfs_Request(m_left);
        ASSERT_EQ(m_left.fsError, 0);
        ASSERT_EQ(request(FS_OPEN), 0) << diag::error_state().error_Text;
        EXPECT_EQ(transfer(FS_GET_FILE, findByName(m_right.catalogue, "down.bin"), "DOWN.BIN"), 0)
            << diag::error_state().error_Text;
        EXPECT_EQ(transfer(FS_PUT_FILE, findByName(m_left.catalogue, "UP.BIN"), "up.bin"), 0)
            << diag::error_state().error_Text;
        EXPECT_EQ(request(FS_CLOSE), 0) << diag::error_state().error_Text;
        diag::comm_summary();
        EXPECT_EQ(read_file(pc / "DOWN.BIN"), m_down);
        EXPECT_EQ(read_file(mac / "up.bin"), up);
        expect_no_partial_files(pc);
        expect_no_partial_files(mac);
        m_figures.file_bytes += k_get_bytes + k_put_bytes;
        ++m_figures.clean;
    }

    const Bytes m_down = random_bytes(k_get_bytes, 9);
    test::LinkEnvironment m_env{false};
    test::SilenceWarp m_warp;
    std::unique_ptr<test::SimulatedLine> m_line;
    std::unique_ptr<test::AnswerPeer> m_peer;
    FsRequest m_left;
    FsRequest m_right;
    TransferDescriptor m_d;
    SoakFigures m_figures;
};

TEST_F(ControlSoak, ConnectTransferDisconnectHoldsNoMoreDescriptorsAndLogsTheSameLines) {
    const int cycles = test::soak_length("CFY_SOAK_CYCLES", 10 + k_soak_first_measured);
    const std::int64_t started = test::real_ms();
    Usage before = test::usage_of(0, diag::k_log_file_name);
    for (int n = 1; n <= cycles && !HasFatalFailure(); ++n) {
        cycle(n);
        const Usage now = test::usage_of(0, diag::k_log_file_name);
        m_figures.record(n, cycles, before, now, n > 1);
        before = now;
    }
    m_figures.print("control", cycles, (test::real_ms() - started) / 1000);
    m_figures.expect_steady();
}

}  // namespace
}  // namespace cfy::fs
