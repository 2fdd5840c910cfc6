// The remote file system against the real peer program over the line simulator, with
// seeded bit errors and dropped bytes, a line cut in the middle of a file, and a peer
// that dies or falls silent. For every transfer: the file arrives identical, or the
// request fails with its code and text; the earlier file of that name stays as it was;
// no partial file remains; and the same process connects again and goes on working.
// Each run prints one "[faults]" line with what it moved (RELIABILITY.md collects them).
#include "fs/remotefs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/msg.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/texts.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs {
namespace {

namespace fsys = std::filesystem;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;
using test::expect_no_partial_files;

constexpr std::int16_t k_text = 41;
constexpr int k_open_attempts = 4;
constexpr int k_peer_end_ms = 10000;

// One transfer of a run: fetched from the Macintosh, or stored there.
struct Move {
    bool fetch;
    std::string source;
    std::string target;
};

// What a run tried and what held.
struct Tally {
    int transfers = 0;
    int intact = 0;
    int failed = 0;
    int connections = 0;
    std::uint64_t bytes = 0;  // file bytes that arrived whole
    std::map<int, int> codes;
    [[nodiscard]] std::string codes_text() const {
        std::string out;
        for (auto [code, n] : codes) out += (out.empty() ? "" : ",") + std::to_string(code) + "x" + std::to_string(n);
        return out.empty() ? "-" : out;
    }
};

// What the Conversion Status reports do at a given poll (counted from 1).
struct PollHook {
    int polls = 0;
    int act_at = 0;
    std::function<void()> action;
};
PollHook g_hook;

int hooked_poll(int) {
    if (++g_hook.polls == g_hook.act_at && g_hook.action) g_hook.action();
    return 0;
}

class FaultRun : public ::testing::Test, protected test::FaultFolders {
protected:
    void SetUp() override {
        test::begin_file_systems(hooked_poll, test::k_fault_password);
        g_hook = PollHook{};
        sources = test::fault_documents("small.bin");
        for (const char* name : {"letter.txt", "photo.bin", "small.bin"}) write_file(mac / name, sources[name]);
        for (const char* name : {"REPORT.TXT", "TABLE.BIN"}) write_file(pc / name, sources[name]);
        // The earlier files of the names that the transfers write.
        for (const char* name : {"LETTER.TXT", "PHOTO.BIN", "SMALL.BIN"}) write_file(pc / name, test::earlier(name));
        for (const char* name : {"report.txt", "table.bin"}) write_file(mac / name, test::earlier(name));
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
    }
    void TearDown() override { test::end_file_systems(left, right); }

    // A fresh line and peer on the same paths, as after a new call.
    void start(test::LineNoise noise, int version, int block) {
        peer.reset();
        line.reset();
        line = std::make_unique<test::SimulatedLine>(line_dir, noise);
        ASSERT_TRUE(line->ready()) << "linesim did not start";
        peer = std::make_unique<test::AnswerPeer>(line->end_b(), std::vector<std::string>{"MacHD=" + mac.string()},
                                                  test::k_fault_password, version, block, root.path() / "peer.log",
                                                  literal);
        ASSERT_TRUE(peer->ready()) << "the peer did not start";
    }

    int request(std::int16_t op) {
        right.op = op;
        return remotefs_Request(right);
    }

    // Connects unless the link is up; a failed attempt must give a code and its text.
    bool connect(Tally& tally) {
        if (remotefs_state().line_up && remotefs_state().linkError == 0) return true;
        for (int attempt = 0; attempt < k_open_attempts; ++attempt) {
            left.clear_lists();
            left.op = FS_OPEN;
            localfs_Request(left);
            EXPECT_EQ(left.fsError, 0);
            ++tally.connections;
            const int code = request(FS_OPEN);
            if (code == 0) return true;
            expect_reported(code);
            ++tally.codes[code];
        }
        return false;
    }

    // A failure names its code, with the code's own text when it is this machine's.
    static void expect_reported(int code) {
        const std::string& text = diag::error_state().error_Text;
        EXPECT_FALSE(text.empty()) << "code " << code << " without a text";
        if (code >= 100 && code < 200 && diag::error_state().errorNo == code) {
            EXPECT_TRUE(text == core::getString(3000 + code)) << code << ": " << text;
        }
        EXPECT_NE(code, 4) << "a restart that nobody asked for: the ENQ pitfall";
    }

    fsys::path target_path(const Move& m) const { return (m.fetch ? pc : mac) / m.target; }

    int transfer(const Move& m) {
        FileEntry* source = findByName(m.fetch ? right.catalogue : left.catalogue, m.source);
        if (source == nullptr) {
            ADD_FAILURE() << "no " << m.source << " listed";
            return -1;
        }
        d = TransferDescriptor{};
        d.srcFormat = k_text;
        d.dstFormat = k_text;
        d.pcKind = 1;
        d.srcEntry = source;
        d.dstEntry = std::make_unique<FileEntry>();
        d.dstEntry->kind = KIND_FILE;
        d.dstEntry->name = m.target;
        d.dstEntry->type = {'T', 'E', 'X', 'T'};
        d.dstEntry->creator = {'t', 't', 'x', 't'};
        d.localFs = &left;
        right.descriptor = &d;
        return request(m.fetch ? FS_GET_FILE : FS_PUT_FILE);
    }

    // One transfer with every check; false when no connection could be made for it. Without
    // check_peer_folder the caller looks at the peer's folder itself, when the peer is done.
    bool move(const Move& m, Tally& tally, bool check_peer_folder = true) {
        SCOPED_TRACE(m.source + " -> " + m.target);
        if (!connect(tally)) return false;
        ++tally.transfers;
        const int code = transfer(m);
        const Bytes& wanted = sources[m.source];
        const Bytes now = read_file(target_path(m));
        if (code == 0) {
            EXPECT_TRUE(now == wanted) << "reported whole but arrived different (" << now.size() << " bytes of "
                                       << wanted.size() << ")";
            if (now == wanted) {
                ++tally.intact;
                tally.bytes += wanted.size();
            }
        } else {
            ++tally.failed;
            ++tally.codes[code];
            expect_reported(code);
            // The remote may have put a copy in place of its earlier file that was found
            // damaged or could not be read back: the code says so, and the user sends again.
            const bool copy_reported =
                !m.fetch && (code == core::k_stored_copy_damaged || code == core::k_stored_copy_unchecked);
            if (!copy_reported) {
                EXPECT_TRUE(now == test::earlier(m.target) || now == wanted)
                    << "the earlier " << m.target << " was touched";
            }
        }
        expect_no_partial_files(pc);
        if (check_peer_folder) expect_no_partial_files(mac);
        if (m.fetch) {
            EXPECT_NE(findByName(left.catalogue, m.target), nullptr) << "the catalogue lost a file it has";
        }
        return true;
    }

    // The peer is a process of its own that sees its line go, or a signal come, in its own
    // time: its exit status once it has ended by itself (-1 for a signal), nothing if it
    // still runs after a while.
    std::optional<int> peer_exit() { return peer->process().wait_for_exit(k_peer_end_ms); }

    // A killed peer leaves its own half-written file behind; the next peer does not see it.
    void forget_dead_peers_files() { test::remove_partial_files(mac); }

    void report(const std::string& kind, const Tally& t) {
        const std::string peer_log = cfy::testing::read_text(root.path() / "peer.log");
        int read_backs = 0;
        for (const char* name : {"fetch report.txt", "fetch table.bin"})
            for (std::size_t at = peer_log.find(name); at != std::string::npos; at = peer_log.find(name, at + 1))
                ++read_backs;
        std::printf(
            "[faults] %s%s: transfers=%d intact=%d failed=%d codes=%s file_bytes=%llu connections=%d read_backs=%d",
            literal ? "literal_" : "", kind.c_str(), t.transfers, t.intact, t.failed, t.codes_text().c_str(),
            static_cast<unsigned long long>(t.bytes), t.connections, read_backs);
        std::printf("%s\n", test::fault_counts(line.get()).c_str());
        std::fflush(stdout);
    }

    const std::vector<Move> k_moves{{true, "letter.txt", "LETTER.TXT"},
                                    {true, "photo.bin", "PHOTO.BIN"},
                                    {false, "REPORT.TXT", "report.txt"},
                                    {false, "TABLE.BIN", "table.bin"}};

    test::LinkEnvironment env{false};
    test::SilenceWarp warp;
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::AnswerPeer> peer;
    std::map<std::string, Bytes> sources;
    FsRequest left;
    FsRequest right;
    TransferDescriptor d;
    bool literal = false;  // the peer speaks the protocol exactly as written
};

struct NoiseCase {
    const char* name;
    test::LineNoise noise;
    int version;
    int block;
    bool fetch;  // the files go to the PC, else to the Macintosh
    bool literal = false;
};
// Test names say the case, not its bytes.
void PrintTo(const NoiseCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

class NoisyLine : public FaultRun, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoisyLine, EveryFileArrivesWholeOrFailsWithItsCodeAndTheEarlierFileStays) {
    const NoiseCase& c = GetParam();
    literal = c.literal;
    start(c.noise, c.version, c.block);
    Tally tally;
    for (int round = 0; round < 2; ++round)
        for (const Move& m : k_moves) {
            if (m.fetch != c.fetch) continue;
            ASSERT_TRUE(move(m, tally)) << "no connection after " << k_open_attempts << " tries";
        }
    // The same process goes on working: a small file comes whole.
    bool small_arrived = false;
    for (int attempt = 0; attempt < 3 && !small_arrived; ++attempt) {
        ASSERT_TRUE(move({true, "small.bin", "SMALL.BIN"}, tally));
        small_arrived = read_file(pc / "SMALL.BIN") == sources["small.bin"];
    }
    EXPECT_TRUE(small_arrived);
    EXPECT_EQ(request(FS_CLOSE), 0);
    report(c.name, tally);
}

INSTANTIATE_TEST_SUITE_P(Seeded, NoisyLine,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<NoiseCase>{
                             {"ber_1e-5_fetch", {1e-5, 0, 11}, 1280, 4096, true},
                             {"ber_1e-5_store", {1e-5, 0, 21}, 1280, 4096, false},
                             {"ber_1e-4_fetch", {1e-4, 0, 12}, 512, 512, true},
                             {"ber_1e-4_store", {1e-4, 0, 22}, 1024, 512, false},
                             {"drop_1e-4_fetch", {0, 1e-4, 13}, 257, 1024, true},
                             {"drop_1e-4_store", {0, 1e-4, 23}, 512, 1024, false}})),
                         [](const auto& info) {
                             return test::test_name_of((info.param.literal ? "literal_" : "") +
                                                       std::string(info.param.name));
                         });

// The line dies under a file in both directions: each side is cut at a block in the
// middle, then a new line and peer come, and the same process connects and works. The
// peer, on its side of the cut, ends the call and then itself: its folder is looked at
// once it has.
class EitherPeer : public FaultRun, public ::testing::WithParamInterface<bool> {
protected:
    EitherPeer() { literal = GetParam(); }
};

TEST_P(EitherPeer, ACutLineFailsTheFileLeavesTheEarlierOneAndTheNextConnectionWorks) {
    Tally tally;
    for (const Move& m : {k_moves[1], k_moves[3]}) {
        start({}, 1280, 512);
        g_hook = PollHook{.act_at = 30, .action = [this] { line->cut(); }};
        ASSERT_TRUE(move(m, tally, false));
        EXPECT_EQ(peer_exit(), 0) << "the peer did not end with its line";
        expect_no_partial_files(mac);
        EXPECT_NE(tally.codes.count(120) + tally.codes.count(106), 0u);
        EXPECT_EQ(read_file(target_path(m)), test::earlier(m.target));
        EXPECT_FALSE(remotefs_state().line_up);
        g_hook = PollHook{};
    }
    start({}, 1280, 512);
    for (const Move& m : k_moves) ASSERT_TRUE(move(m, tally));
    EXPECT_EQ(tally.intact, 4);
    EXPECT_EQ(request(FS_CLOSE), 0);
    report("line_cut", tally);
}

// A fetch takes its first long blocks on trust, each to be judged by what the line carries
// after it. A file that ends before they have been judged (it shrank on the Macintosh
// after it was listed) is refused and fetched again, confirmed, and arrives whole as it
// now is.
TEST_P(EitherPeer, AFileThatEndsBeforeItsBlocksTakenOnTrustAreJudgedIsFetchedAgain) {
    start({}, 1280, 4096);
    Tally tally;
    ASSERT_TRUE(connect(tally));
    sources["photo.bin"].resize(20000);
    write_file(mac / "photo.bin", sources["photo.bin"]);
    ASSERT_TRUE(move(k_moves[1], tally));
    EXPECT_EQ(tally.intact, 1);
    EXPECT_EQ(request(FS_CLOSE), 0);
    const std::string peer_log = cfy::testing::read_text(root.path() / "peer.log");
    EXPECT_EQ(test::count_of(peer_log, "fetch photo.bin"), 2) << peer_log;
    EXPECT_EQ(test::count_of(peer_log, "the PC reported an error"), 1) << peer_log;
}

// The peer dies (killed, or told to end) or falls silent (stopped) after a block of a
// file: the program gives up after its tries, as the time-outs run out on the simulated
// clock. Only a killed peer can leave its half-written file.
TEST_P(EitherPeer, APeerThatDiesOrFallsSilentAfterABlockFailsTheFileAndTheNextConnectionWorks) {
    Tally tally;
    const std::vector<std::pair<int, Move>> cases{{SIGKILL, k_moves[1]},
                                                  {SIGSTOP, k_moves[0]},
                                                  {SIGKILL, k_moves[3]},
                                                  {SIGSTOP, k_moves[2]},
                                                  {SIGTERM, k_moves[3]}};
    for (const auto& [sig, m] : cases) {
        start({}, 512, 512);
        g_hook = PollHook{.act_at = 12, .action = [this, sig = sig] {
                              peer->process().signal(sig);
                              warp.engage(true);
                          }};
        ASSERT_TRUE(move(m, tally, false));
        warp.engage(false);
        g_hook = PollHook{};
        EXPECT_FALSE(remotefs_state().line_up);
        EXPECT_EQ(read_file(target_path(m)), test::earlier(m.target));
        if (sig == SIGTERM) {
            EXPECT_EQ(peer_exit(), -1) << "the peer did not end by the signal it was sent";
            expect_no_partial_files(mac);
        }
        peer->process().kill();
        forget_dead_peers_files();
    }
    EXPECT_EQ(tally.failed, 5);
    start({}, 512, 512);
    for (const Move& m : k_moves) ASSERT_TRUE(move(m, tally));
    EXPECT_EQ(tally.intact, 4);
    EXPECT_EQ(request(FS_CLOSE), 0);
    report("peer_dead_or_silent", tally);
}

// The line misbehaves in the middle of a file and then carries on: it stalls (as a USB
// adapter that hangs or a port that sleeps), takes a burst of garbage inside a block or
// between two, or the PC's adapter is unplugged and plugged back. Every file arrives whole
// or fails with its code, nothing is left behind, and the next transfer moves the file
// whole. A stall shorter than the sender's tries is ridden out, and a line that only went
// silent keeps its block size. These run in real time: each case is a test of its own.
struct LineEventCase {
    const char* name;
    const char* command;  // linesim's
    bool fetch;
    bool literal = false;
};
// Test names say the case, not its bytes.
void PrintTo(const LineEventCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

// The line's speed in these runs: a block takes long enough for an event to fall inside it.
constexpr int k_event_line_baud = 115200;
constexpr int k_event_poll = 5;  // the Conversion Status poll at which the event comes

class ControlLineEvent : public FaultRun, public ::testing::WithParamInterface<LineEventCase> {};

TEST_P(ControlLineEvent, TheFileComesWholeOrFailsWithItsCodeAndTheNextOneComesWhole) {
    const LineEventCase& c = GetParam();
    literal = c.literal;
    const std::string command = c.command;
    const bool stall = command.rfind("stall", 0) == 0;
    const bool replug = command.rfind("replug", 0) == 0;
    const Move m = c.fetch ? k_moves[1] : k_moves[3];
    start({0, 0, 61, k_event_line_baud}, 1280, 4096);
    Tally tally;
    bool happened = false;
    g_hook = PollHook{.act_at = k_event_poll, .action = [this, command, &happened] {
                          line->command(command);
                          happened = true;
                      }};
    // A peer whose line went from under it looks at its folder again once the next call
    // has started: its folder is looked at after that.
    ASSERT_TRUE(move(m, tally, !replug));
    g_hook = PollHook{};
    EXPECT_TRUE(happened) << "the file was moved before the event";
    if (replug) {
        // As the user does, Connect is chosen again once the adapter is back.
        EXPECT_FALSE(remotefs_state().line_up);
        ASSERT_TRUE(line->wait_for_end_a(k_peer_end_ms)) << "the port did not come back";
    }
    // A peer built as written can still lose its step after a stall by its own rules (it
    // reads the line until it falls silent after a block met while it waits for an answer,
    // never acknowledges a long repeat again, and takes an 0x05 in the rest of a block that
    // broke off for a restart): the file then fails, reported (see RELIABILITY.md).
    if (stall && !literal) {
        EXPECT_EQ(tally.intact, 1) << "a stall within the sender's tries loses nothing";
        EXPECT_FALSE(link::line_noisy()) << "a line that went silent is no noisy line";
        EXPECT_EQ(link::data_block_bytes(4096), 4096);
    }
    if (tally.failed != 0 && literal) {
        // A peer built as written may still be in its own tries, or waiting without limit
        // for a block that will not come: its user starts it again (what the stopped one
        // was writing is its own business).
        start({0, 0, 62, k_event_line_baud}, 1280, 4096);
        forget_dead_peers_files();
    }
    ASSERT_TRUE(move(m, tally));
    expect_no_partial_files(mac);
    EXPECT_EQ(tally.intact, tally.transfers - tally.failed);
    EXPECT_EQ(read_file(target_path(m)), sources[m.source]) << "the transfer after the event moves the file whole";
    EXPECT_EQ(request(FS_CLOSE), 0);
    report(std::string("control_") + c.name, tally);
}

INSTANTIATE_TEST_SUITE_P(MidFile, ControlLineEvent,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<LineEventCase>{
                             {"stall_5s_fetch", "stall 5000", true},
                             {"stall_5s_store", "stall 5000", false},
                             {"stall_20s_fetch", "stall 20000", true},
                             {"stall_20s_store", "stall 20000", false},
                             {"stall_60s_fetch", "stall 60000", true},
                             {"stall_60s_store", "stall 60000", false},
                             {"burst_mid_block_fetch", "burst 100 b-to-a mid-block", true},
                             {"burst_mid_block_store", "burst 100 a-to-b mid-block", false},
                             {"burst_between_blocks_fetch", "burst 100 b-to-a between-blocks", true},
                             {"burst_between_blocks_store", "burst 100 a-to-b between-blocks", false},
                             {"replug_fetch", "replug a 500", true},
                             {"replug_store", "replug a 500", false},
                         })),
                         [](const auto& info) {
                             return (info.param.literal ? "literal_" : "") + std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(OursAndAsWritten, EitherPeer, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "literal" : "ours"); });

}  // namespace
}  // namespace cfy::fs
