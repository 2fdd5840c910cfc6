// The remote file system against the real peer program, `cfyremote answer`, over a
// loopback line (both ends connect to a relay in the test), with the real comm layer.
// Each test has its own folders, ports and peer process; waits block on the line.
#include "fs/remotefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/modules.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/entry_names.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/loopback_relay.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs {
namespace {

namespace fsys = std::filesystem;
using cfy::testing::names_in;
using cfy::testing::random_bytes;
using cfy::testing::read_file;
using cfy::testing::write_file;
using test::Bytes;

// Runs open, browse, fetch, store, translate and close requests through remotefs_Request and
// compares the files and listings they leave on both sides. SetUp builds the folder trees; a test
// then calls start_peer before open_both, because an open needs a peer on the line. The request
// `left` holds the PC's catalogue and `right` the remote's, and transfer joins them through the
// descriptor `d`. The global g_hook lets a test stop a transfer or kill the peer at a chosen poll.
// The last test stands apart from the fixture and scripts its remote's replies one by one.
constexpr const char* k_password = "ferry1";
// The default on both sides of get and put. With equal source and destination formats the bytes
// must arrive unchanged, which is why random data can be sent as "text".
constexpr std::int16_t k_text = 41;
constexpr std::int16_t k_rtf = 112;
constexpr int k_peer_connect_ms = 10000;

// Files of the sizes that matter: empty, one byte, across two 16 KiB buffers, 1 MiB.
struct Sample {
    const char* remote_name;
    const char* pc_name;
    std::size_t size;
};
// The third size is 32868 bytes: two full 16384-byte buffers and 100 bytes over, so the last
// buffer is only partly filled. The largest, 1048576 bytes, is long enough for a stop or a kill to
// fall in the middle of its transfer.
constexpr Sample k_samples[] = {{"zero.bin", "ZERO.BIN", 0},
                                {"one.bin", "ONE.BIN", 1},
                                {"mid.bin", "MID.BIN", 16384 * 2 + 100},
                                {"big.bin", "BIG.BIN", 1 << 20}};

// What the Conversion Status reports do at a given poll (counted from 1).
struct PollHook {
    int polls = 0;
    int stop_at = 0;  // ask to stop
    int kill_at = 0;  // kill the peer: the line goes dead
    // Not owned. It points at the fixture's peer, so the hook must be cleared before that process
    // is replaced.
    test::ChildProcess* victim = nullptr;
};
// Global because the poll callback is a plain function that gets nothing but an int. It outlives a
// test, so SetUp puts it back to its defaults.
PollHook g_hook;

// Counts before comparing, so a stop_at or kill_at of 0 never matches. With stop_at = 50, polls 1
// to 49 return 0, poll 50 returns 1 and poll 51 returns 0 again: the request to stop is made just
// once.
int hooked_poll(int) {
    ++g_hook.polls;
    if (g_hook.polls == g_hook.kill_at && g_hook.victim) g_hook.victim->kill();
    return g_hook.polls == g_hook.stop_at ? 1 : 0;
}

using test::names;

// Works on a copy, so that a listing can be checked for its names where their order is not part of
// the test.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The size is tested first, since std::equal would read past the end of a file shorter than the
// prefix.
bool starts_with(const Bytes& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

class RemoteFsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        test::begin_file_systems(hooked_poll, k_password);
        g_hook = PollHook{};
        for (const fsys::path& dir : {pc, mac, mac / "Docs" / "Inner", backup}) fsys::create_directories(dir);
        // The counter goes up in the first call, so the first sample gets 1 for the remote file
        // and 101 for the PC file, the last one 4 and 104. The two sides thus hold different data.
        for (unsigned i = 0; const Sample& s : k_samples) {
            write_file(mac / s.remote_name, random_bytes(s.size, ++i));
            // The extra "P" keeps the files to send apart from the fetched ones: BIG.BIN arrives
            // beside PBIG.BIN and does not replace it.
            write_file(pc / (std::string("P") + s.pc_name), random_bytes(s.size, 100 + i));
        }
        write_file(mac / "doc.txt", std::string("Hello from the Macintosh\rSecond line\r"));
        write_file(mac / "Docs" / "letter.txt", std::string("Dear PC"));
        write_file(mac / "Docs" / "Inner" / "deep.txt", std::string("deep"));
        write_file(backup / "backup.txt", std::string("kept safe"));
        write_file(pc / "NOTE.TXT", std::string("A note from the PC\r\n"));
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
    }
    // Runs even when a test ended early at a failed ASSERT. The result is dropped because the test
    // may have closed the connection already; the release comes before the reset, while peer and
    // relay still exist.
    void TearDown() override {
        (void)remotefs_Request(release_request());
        app::reset_file_systems();
    }

    FsRequest& release_request() {
        right.op = FS_RELEASE;
        return right;
    }

    // The old process goes first, so that two peers never share the relay. An ASSERT that fails in
    // here leaves only this helper; the test itself goes on.
    void start_peer(int version, int block) {
        peer.reset();
        peer = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{CFY_REMOTE_BIN, "answer", "--port", relay.peer_address(), "--volume",
                                     "MacHD=" + mac.string(), "--volume", "Backup=" + backup.string(), "--password",
                                     k_password, "--version", std::to_string(version), "--block",
                                     std::to_string(block)},
            root.path() / "peer.log");
        ASSERT_TRUE(peer->started());
        ASSERT_TRUE(relay.wait_for_peer(k_peer_connect_ms)) << "the peer never reached the line";
    }

    // Sets only the operation and its argument. The path, catalogue and descriptor in `right`
    // carry over from one request to the next.
    int request(std::int16_t op, std::int32_t arg = 0) {
        right.op = op;
        right.arg = arg;
        return remotefs_Request(right);
    }
    // Must come before get and put, which look their sources up in the two catalogues filled here.
    // The local result is read from fsError, the remote one from the return value.
    void open_both() {
        left.clear_lists();
        left.op = FS_OPEN;
        localfs_Request(left);
        ASSERT_EQ(left.fsError, 0);
        ASSERT_EQ(request(FS_OPEN), 0) << diag::error_state().error_Text;
    }

    // One file operation; the new entry is freed here when the request did not take it.
    int transfer(std::int16_t op, FileEntry* source, const std::string& new_name, std::int16_t src, std::int16_t dst) {
        // A name missing from the catalogue gives a null source. The failure is recorded and -1
        // returned, as ASSERT cannot be used in a function that returns a value.
        if (source == nullptr) {
            ADD_FAILURE() << "no source for " << new_name;
            return -1;
        }
        // A fresh descriptor also frees an entry that an earlier request did not take.
        d = TransferDescriptor{};
        d.srcFormat = src;
        d.dstFormat = dst;
        d.pcKind = 1;
        d.srcEntry = source;
        d.dstEntry = std::make_unique<FileEntry>();
        d.dstEntry->kind = KIND_FILE;
        d.dstEntry->name = new_name;
        d.dstEntry->size = source->size;
        // All three name the PC's request, for a fetch as well as for a send; the remote's side
        // comes in through `right`, which carries the descriptor.
        d.localFs = &left;
        d.srcFs = &left;
        d.dstFs = &left;
        // `d` is a member of the fixture and not a local, so this pointer is still good after the
        // return, also for the release in TearDown.
        right.descriptor = &d;
        return request(op);
    }
    // Finds the file only in the remote folder open at the moment, so a test has to be on the
    // right volume first.
    int get(const std::string& remote_name, const std::string& pc_name, std::int16_t src = k_text,
            std::int16_t dst = k_text) {
        return transfer(FS_GET_FILE, findByName(right.catalogue, remote_name), pc_name, src, dst);
    }
    int put(const std::string& pc_name, const std::string& remote_name, std::int16_t src = k_text,
            std::int16_t dst = k_text) {
        return transfer(FS_PUT_FILE, findByName(left.catalogue, pc_name), remote_name, src, dst);
    }

    // Nothing half-written is left in a folder: no temporary names beside the files.
    static void expect_no_partial_files(const fsys::path& dir) {
        for (const std::string& name : names_in(dir)) EXPECT_NE(name.front(), '.') << "left in " << dir << ": " << name;
    }

    cfy::testing::TempDir root;
    fsys::path pc = root.path() / "pc";
    fsys::path mac = root.path() / "mac";
    fsys::path backup = root.path() / "backup";
    test::TempCurrentDir cwd;
    test::LoopbackRelay relay;
    // Must be declared after the relay, whose address it reads: members are initialised in the
    // order of their declaration.
    test::ScopedEnv com1{"CFY_COM1", relay.program_address().c_str()};
    test::LinkEnvironment env{false};
    std::unique_ptr<test::ChildProcess> peer;
    FsRequest left;
    FsRequest right;
    TransferDescriptor d;
};

class RemoteFsMatrix : public RemoteFsEndToEnd, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(RemoteFsMatrix, BrowsesAndMovesFilesBothWaysUnchanged) {
    const auto [version, block] = GetParam();
    start_peer(version, block);
    open_both();
    EXPECT_EQ(fsutil_state().fsVersion, version);
    EXPECT_EQ(remotefs_state().dataBlockSize, block);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD"}));
    EXPECT_EQ(sorted(names(right.catalogue)),
              (std::vector<std::string>{"Docs", "big.bin", "doc.txt", "mid.bin", "one.bin", "zero.bin"}));

    // Down two folders and back to the root, whose free space is refreshed.
    const std::int32_t root_id = right.path.first()->id;
    // A value the later check for 0 or more rejects, so that check passes only if the return to
    // the root wrote a new size.
    right.path.first()->size = -1;
    ASSERT_EQ(request(FS_OPEN_FOLDER, findByName(right.catalogue, "Docs")->id), 0);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD", "Docs"}));
    EXPECT_EQ(sorted(names(right.catalogue)), (std::vector<std::string>{"Inner", "letter.txt"}));
    ASSERT_EQ(request(FS_OPEN_FOLDER, findByName(right.catalogue, "Inner")->id), 0);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD", "Docs", "Inner"}));
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"deep.txt"}));
    ASSERT_EQ(request(FS_OPEN_FOLDER, root_id), 0);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD"}));
    EXPECT_GE(right.path.first()->size, 0);

    // Round the volumes.
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"Backup"}));
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"backup.txt"}));
    // With two volumes the second step wraps round to MacHD, where the samples fetched below are.
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD"}));

    for (const Sample& s : k_samples) {
        SCOPED_TRACE(s.remote_name);
        ASSERT_EQ(get(s.remote_name, s.pc_name), 0) << diag::error_state().error_Text;
        EXPECT_EQ(read_file(pc / s.pc_name), read_file(mac / s.remote_name));
        EXPECT_EQ(findByName(left.catalogue, s.pc_name)->size, static_cast<std::int32_t>(s.size));
        const std::string pc_name = std::string("P") + s.pc_name;
        const std::string remote_name = std::string("p") + s.remote_name;
        ASSERT_EQ(put(pc_name, remote_name), 0) << diag::error_state().error_Text;
        EXPECT_EQ(read_file(mac / remote_name), read_file(pc / pc_name));
    }

    // Translated on the remote: a Macintosh text fetched as RTF, a PC text stored as RTF,
    // and a PC text translated and stored back on the PC.
    ASSERT_EQ(get("doc.txt", "DOC.RTF", k_text, k_rtf), 0) << diag::error_state().error_Text;
    EXPECT_TRUE(starts_with(read_file(pc / "DOC.RTF"), "{\\rtf"));
    ASSERT_EQ(put("NOTE.TXT", "note.rtf", k_text, k_rtf), 0) << diag::error_state().error_Text;
    EXPECT_TRUE(starts_with(read_file(mac / "note.rtf"), "{\\rtf"));
    ASSERT_EQ(transfer(FS_TRANSLATE, findByName(left.catalogue, "NOTE.TXT"), "NOTE.RTF", k_text, k_rtf), 0)
        << diag::error_state().error_Text;
    const Bytes rtf = read_file(pc / "NOTE.RTF");
    EXPECT_TRUE(starts_with(rtf, "{\\rtf"));
    // The start of the file alone would not show that the text itself came through the
    // translation.
    EXPECT_NE(std::string(rtf.begin(), rtf.end()).find("A note from the PC"), std::string::npos);

    EXPECT_EQ(request(FS_CLOSE), 0);
    expect_no_partial_files(pc);
    EXPECT_FALSE(link::comport_state().com_is_open);
}

// Four versions by two block sizes make eight runs, with names such as V257B512.
INSTANTIATE_TEST_SUITE_P(VersionsAndBlockSizes, RemoteFsMatrix,
                         ::testing::Combine(::testing::Values(257, 512, 1024, 1280), ::testing::Values(512, 4096)),
                         [](const auto& info) {
                             return "V" + std::to_string(std::get<0>(info.param)) + "B" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(RemoteFsEndToEnd, AnUnknownTranslationIsTheRemotesErrorWithItsTextUnformatted) {
    start_peer(1280, 4096);
    open_both();
    EXPECT_EQ(get("doc.txt", "DOC.DIF", k_text, 9), 205);
    EXPECT_NE(diag::error_state().error_Text.find("%s"), std::string::npos);
    EXPECT_TRUE(link::comport_state().com_is_open) << "a warning keeps the link";
    // The whole folder is compared, so neither DOC.DIF nor a temporary file can have been left.
    EXPECT_EQ(names_in(pc), sorted({"NOTE.TXT", "PBIG.BIN", "PMID.BIN", "PONE.BIN", "PZERO.BIN"}));
    ASSERT_EQ(get("one.bin", "ONE.BIN"), 0);
}

TEST_F(RemoteFsEndToEnd, AStoppedTransferLeavesTheEarlierFileAndNoPartialFile) {
    write_file(pc / "BIG.BIN", std::string("the earlier file"));
    write_file(backup / "pbig.bin", std::string("the earlier remote file"));
    start_peer(512, 512);
    open_both();

    // Only stop_at is set, so polls already counted since SetUp go towards the 50. The send below
    // replaces the whole hook and counts from 0.
    g_hook.stop_at = 50;
    EXPECT_EQ(get("big.bin", "BIG.BIN"), 105);
    EXPECT_EQ(diag::error_state().error_Text, core::getString(3105));
    EXPECT_EQ(cfy::testing::read_text(pc / "BIG.BIN"), "the earlier file");
    expect_no_partial_files(pc);

    // The link stays up: a stopped send leaves the remote's file as it was too.
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    // Now on Backup, where the earlier pbig.bin is.
    g_hook = PollHook{.stop_at = 50};
    EXPECT_EQ(put("PBIG.BIN", "pbig.bin"), 105);
    EXPECT_EQ(cfy::testing::read_text(backup / "pbig.bin"), "the earlier remote file");
    expect_no_partial_files(backup);

    // And the same file comes whole at the next try.
    g_hook = PollHook{};
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    ASSERT_EQ(get("big.bin", "BIG.BIN"), 0);
    EXPECT_EQ(read_file(pc / "BIG.BIN"), read_file(mac / "big.bin"));
    EXPECT_EQ(request(FS_CLOSE), 0);
}

TEST_F(RemoteFsEndToEnd, ALineThatGoesDeadLeavesTheEarlierFileAndLatchesTheFailure) {
    write_file(pc / "BIG.BIN", std::string("the earlier file"));
    start_peer(1280, 4096);
    open_both();

    g_hook.kill_at = 20;
    g_hook.victim = peer.get();
    const int code = get("big.bin", "BIG.BIN");
    // The kill is not timed against the blocks on the line, so either code is accepted and the
    // later checks use the one that came: 120 goes with text 3120.
    EXPECT_TRUE(code == 106 || code == 120) << code;
    EXPECT_EQ(diag::error_state().error_Text, core::getString(3000 + code));
    EXPECT_EQ(remotefs_state().linkError, code);
    EXPECT_EQ(cfy::testing::read_text(pc / "BIG.BIN"), "the earlier file");
    expect_no_partial_files(pc);
    EXPECT_EQ(names(left.catalogue), sorted({"BIG.BIN", "NOTE.TXT", "PBIG.BIN", "PMID.BIN", "PONE.BIN", "PZERO.BIN"}));

    // Latched: the requests fail at once and the line is not touched.
    const int connections = relay.program_connections();
    EXPECT_EQ(request(FS_OPEN_FOLDER, 2), code);
    EXPECT_EQ(request(FS_NEXT_VOLUME), code);
    EXPECT_EQ(request(FS_CLOSE), 0);
    EXPECT_FALSE(link::comport_state().com_is_open);
    EXPECT_EQ(relay.program_connections(), connections);

    // A new peer on the line: the next open works and the file comes whole.
    g_hook = PollHook{};
    start_peer(1280, 4096);
    ASSERT_EQ(request(FS_OPEN), 0) << diag::error_state().error_Text;
    EXPECT_EQ(remotefs_state().linkError, 0);
    ASSERT_EQ(get("big.bin", "BIG.BIN"), 0);
    EXPECT_EQ(read_file(pc / "BIG.BIN"), read_file(mac / "big.bin"));
    EXPECT_EQ(request(FS_CLOSE), 0);
}

TEST_F(RemoteFsEndToEnd, AWrongPasswordIsRefusedAndTheNextOpenWithTheRightOneWorks) {
    start_peer(512, 512);
    // Changes the PC's side only; the peer keeps the password it was started with.
    core::settings().set_password("wrong");
    EXPECT_EQ(request(FS_OPEN), 113);
    EXPECT_FALSE(link::comport_state().com_is_open);
    core::settings().set_password(k_password);
    open_both();
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"MacHD"}));
}

// The peer program only speaks the four record versions; a remote announcing another is
// played by a scripted peer on a pty, through the same comm layer.
TEST(RemoteFsEndToEndScripted, ARemoteAnnouncingVersion300FailsTheFirstRecordWith158) {
    // There is no fixture here to clear the shared state, so the test resets it at both ends.
    remotefs_reset();
    fsutil_reset();
    test::TempCurrentDir cwd;
    test::PtyPair pty;
    test::ScopedEnv com1{"CFY_COM1", pty.slave_path().c_str()};
    test::LinkEnvironment env{false};
    core::settings().set_password(k_password);
    test::PtyPeer remote(pty, [](test::BlockPeer& p) {
        p.reply_with('Y', {});
        p.reply_with('V', test::bytes_of("0300"));
        p.reply_with('B', test::bytes_of("4096"));
        p.reply_with('*', {});
        p.reply_with('P', Bytes(40, '1'));
    });
    FsRequest r;
    r.op = FS_OPEN;
    EXPECT_EQ(remotefs_Request(r), 158);
    // Stopped before its list of delivered frames is read, so that the list no longer grows during
    // the loop.
    remote.stop();
    std::string types;
    for (const test::WireFrame& f : remote.peer().delivered) types += static_cast<char>(f.type);
    EXPECT_EQ(types, "12YY9") << "released without a good-bye";
    EXPECT_EQ(remotefs_state().linkError, 0);
    EXPECT_FALSE(link::comport_state().com_is_open);
    remotefs_reset();
    fsutil_reset();
}

}  // namespace
}  // namespace cfy::fs
